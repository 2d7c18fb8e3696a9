#include "apps/vexa/VexaCommandLineInfo.h"

#include <limits>
#include <map>
#include <utility>

#include "apps/vexa/VexaUtil.h"
#include "platform/base/Text.h"

namespace vexa::app {

namespace {

// Switches of more than two characters are told apart by their first two.
constexpr std::string_view kLongPrefixes[] = {"d:", "i:", "l:", "f:", "t1", "t2",
                                              "t3", "m:", "p:", "b:", "s:"};
constexpr std::string_view kShortSwitches[] = {"h", "q", "td", "m:", "?"};
// The switches that set one value: given again, the last one is used.
constexpr std::string_view kOneValue[] = {"p:", "b:", "s:", "f:", "l:", "i:", "t1", "t2", "t3"};
// The other ways people ask a program for its usage: /?, /help, -help, --help.
constexpr std::string_view kHelpWords[] = {"?", "help", "-help"};

}  // namespace

std::int32_t LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

bool WholeNumber(std::string_view text, std::int32_t* value) {
  // A '+' may lead, as a '-' may; nothing else may stand beside the digits.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  long long n = 0;
  if (!base::ParseWholeNumber(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                              &n)) {
    return false;
  }
  *value = static_cast<std::int32_t>(n);
  return true;
}

void CVexaCommandLineInfo::Refuse(std::string why, std::string line) {
  badParameter = true;
  refusedWhy = std::move(why);
  if (!line.empty()) {
    CVexaUtil::Log(line, false);
    refusalLogged = true;
  }
}

bool CVexaCommandLineInfo::IsSwitchForm(std::string_view body) {
  const std::string lower = vexa::base::ToLowerAscii(body);
  if (lower.size() <= 2) {
    for (std::string_view s : kShortSwitches) {
      if (lower == s) return true;
    }
    return false;
  }
  if (lower == "r:status" || lower == "r:silent") return true;
  for (std::string_view w : kHelpWords) {
    if (lower == w) return true;
  }
  for (std::string_view p : kLongPrefixes) {
    if (lower.compare(0, 2, p) == 0) return true;
  }
  return false;
}

void CVexaCommandLineInfo::ParseParam(std::string_view param, bool isFlag) {
  refusedWhy.clear();
  refusalLogged = false;
  if (!isFlag) {
    albumFile = std::string(param);
    return;
  }
  const std::string lower = vexa::base::ToLowerAscii(param);
  for (std::string_view w : kHelpWords) {
    if (lower == w) {
      help = true;
      return;
    }
  }
  if (lower.size() <= 2) {
    if (lower == "h") {
      help = true;
    } else if (lower == "q") {
      marwick = true;
    } else if (lower == "td") {
      defaultTitle = true;
    } else if (lower == "m:") {
      emptyMusic = true;
    } else if (lower == "d:") {
      Refuse("no folder after it");
    } else if (lower == "i:") {
      Refuse("no list file after it");
    } else if (lower == "p:" || lower == "b:" || lower == "s:") {
      Refuse("no number after it");
    } else if (lower == "t1" || lower == "t2" || lower == "t3") {
      Refuse("a title line is given as /" + lower + ":TEXT");
    } else {
      Refuse("not a switch vexa takes (vexa /h lists them)");
    }
    return;
  }
  if (lower == "r:status") {
    statusMode = true;
    silentMode = false;
    return;
  }
  if (lower == "r:silent") {
    silentMode = true;
    statusMode = false;
    return;
  }
  const std::string_view key = std::string_view(lower).substr(0, 2);
  const std::string_view value = param.substr(2);
  const std::string given(value);
  if (key == "t1" || key == "t2" || key == "t3") {
    // Only "/tN:text" sets a line.
    if (param[2] != ':') {
      Refuse("a title line is given as /" + std::string(key) + ":TEXT");
      return;
    }
    // A title is text, typed in the character set of the user's locale;
    // the components take UTF-8. (File names stay the bytes they are.)
    std::string& line = key == "t1" ? title1 : key == "t2" ? title2 : title3;
    line = vexa::base::LocaleTextToUtf8(param.substr(3));
  } else if (key == "d:") {
    imageDirectories.emplace_back(value);
  } else if (key == "i:") {
    imageListFile = std::string(value);
  } else if (key == "l:") {
    if (vexa::base::EqualsNoCase(value, "Letter")) {
      paperSize = kPaperLetter;
    } else if (vexa::base::EqualsNoCase(value, "A4")) {
      paperSize = kPaperA4;
    } else {
      Refuse("the paper is A4 or Letter",
             CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Invalid paper size = %s.", given.c_str()));
    }
  } else if (key == "f:") {
    if (vexa::base::EqualsNoCase(value, "NTSC")) {
      tvSystem = kTVNTSC;
    } else if (vexa::base::EqualsNoCase(value, "PAL")) {
      tvSystem = kTVPAL;
    } else {
      Refuse("the TV system is NTSC or PAL",
             CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Invalid TV system = %s.", given.c_str()));
    }
  } else if (key == "m:") {
    musicFile = given;
    musicGiven.push_back(given);
    noMusicGiven = false;
  } else if (key == "p:") {
    // A whole number of seconds, no more than a disc's whole show: "1e3"
    // or "12s" is no delay, and a longer one would end the run where it
    // counts as not given. A delay the orchestrator finds too short is
    // left for it to refuse.
    std::int32_t delay = 0;
    if (!WholeNumber(value, &delay) || delay <= 0 || delay > kLongestStillDelay) {
      // The value as it was given: "abc" is no number, not a 0. Refused,
      // it counts as not given: a delay given before it stays.
      Refuse(CVexaUtil::Format("a picture is shown a whole number of seconds, 2 to %d", kLongestStillDelay),
             CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Invalid delay = %s.", given.c_str()));
    } else {
      stillDelay = delay;
    }
  } else if (key == "b:") {
    const std::int32_t speed = LeadingInteger(value);
    if (speed > 0) {
      burnSpeed = speed;
    } else {
      Refuse("the burn speed is a number above 0",
             CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Invalid burn speed = %s.", given.c_str()));
    }
  } else if (key == "s:") {
    const std::int32_t screen = LeadingInteger(value);
    if (screen >= 0 && screen <= 5) {
      startScreen = screen;
    } else {
      Refuse("the start page is a number from 0 to 5",
             CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Invalid start screen = %d.", screen));
    }
  } else if (key == "r:") {
    Refuse("the run is /r:status or /r:silent");
  } else {
    Refuse("not a switch vexa takes (vexa /h lists them)");
  }
}

void ParseCommandLine(const std::vector<std::string>& args, CVexaCommandLineInfo* info) {
  // A setting given more than once keeps the last value taken; the earlier
  // ones are named, never dropped without a word. By setting: the argument
  // in effect, as given.
  std::map<std::string, std::string> taken;
  auto take = [&](const std::string& setting, const std::string& arg) {
    auto [at, first] = taken.try_emplace(setting, arg);
    if (first) return;
    CVexaUtil::Log(CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Not used = %s: %s, given after it, is used.",
                                     at->second.c_str(), arg.c_str()),
                   false);
    info->notTaken.push_back(at->second + " - " + arg + ", given after it, is used");
    at->second = arg;
  };
  auto plain = [&](const std::string& arg) {
    info->ParseParam(arg, false);
    take("album", arg);
  };
  bool switchesEnded = false;
  for (const std::string& arg : args) {
    if (switchesEnded) {
      plain(arg);
      continue;
    }
    if (arg == "--") {
      switchesEnded = true;
      continue;
    }
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
      const std::string_view body = std::string_view(arg).substr(1);
      if (!CVexaCommandLineInfo::IsSwitchForm(body) && arg[0] == '/' &&
          body.find('/') != std::string_view::npos) {
        plain(arg);  // an absolute path
      } else {
        // Each refused switch is kept as it was given, for a run that
        // cannot start to name it, and named in the log with why.
        const bool seen = info->badParameter;
        info->badParameter = false;
        info->ParseParam(body, true);
        if (info->badParameter) {
          info->refused.push_back(arg);
          if (!info->refusalLogged) {
            CVexaUtil::Log(CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Invalid switch = %s.", arg.c_str()),
                           false);
          }
          info->notTaken.push_back(arg + " - " + info->refusedWhy + "; treated as not given");
        } else {
          const std::string setting = vexa::base::ToLowerAscii(body.substr(0, 2));
          for (std::string_view one : kOneValue) {
            if (setting == one) take(setting, arg);
          }
        }
        info->badParameter = info->badParameter || seen;
      }
      continue;
    }
    plain(arg);
  }
  // The default title stands in for the title lines.
  if (info->defaultTitle) {
    for (const char* line : {"t1", "t2", "t3"}) {
      const auto at = taken.find(line);
      if (at == taken.end()) continue;
      CVexaUtil::Log(CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Not used = %s: /td asks for the default "
                                       "title.",
                                       at->second.c_str()),
                     false);
      info->notTaken.push_back(at->second + " - /td asks for the default title");
    }
  }
  // A disc plays one music file: an empty /m: anywhere asks for none, else
  // the last file given plays. The others are named, never dropped without
  // a word.
  const std::vector<std::string>& music = info->musicGiven;
  for (std::size_t i = 0; i < music.size(); ++i) {
    std::string why;
    if (info->emptyMusic) {
      why = "/m: with nothing after it asks for no music";
    } else if (i + 1 < music.size()) {
      why = "a disc plays one music file: " + music.back() + ", given after it, plays";
    } else {
      continue;
    }
    CVexaUtil::Log(CVexaUtil::Format("CVexaCommandLineInfo::ParseParam - Music not used = %s: %s.", music[i].c_str(),
                                     why.c_str()),
                   false);
    info->notTaken.push_back("/m:" + music[i] + " - " + why);
  }
}

}  // namespace vexa::app
