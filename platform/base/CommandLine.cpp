#include "platform/base/CommandLine.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/base/Text.h"

namespace vexa::base {

namespace {

bool LooksLikeNegativeNumber(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(arg[1])) ||
          (arg[1] == '.' && arg.size() > 2 && std::isdigit(static_cast<unsigned char>(arg[2]))));
}

// Whether name, as typed, is the declared option: exactly, or in the slash
// style by what follows its first character, without regard to case.
bool Names(std::string_view typed, std::string_view declared, OptionStyle style) {
  if (style == OptionStyle::kDashes) return typed == declared;
  if (typed.size() < 2 || declared.size() < 2) return false;
  const auto prefix = [](char c) { return c == '-' || c == '/'; };
  if (!prefix(typed[0]) || !prefix(declared[0])) return false;
  return EqualsNoCase(typed.substr(1), declared.substr(1));
}

const CommandOption* Find(std::string_view typed, std::span<const CommandOption> options, OptionStyle style) {
  for (const CommandOption& o : options) {
    if (Names(typed, o.name, style)) return &o;
  }
  return nullptr;
}

bool IsHelp(std::string_view arg, OptionStyle style) {
  if (arg == "-h" || arg == "--help") return true;
  return style == OptionStyle::kSlashesToo && (arg == "/?" || EqualsNoCase(arg, "/h") || EqualsNoCase(arg, "-h") ||
                                               EqualsNoCase(arg, "--help"));
}

// The byte where reading text given in the character set `set` stops, told
// as CharacterTextCannotHold tells a byte ("the byte \xFF at character 2",
// the characters of that set counted from 1); "" when it all reads. The
// text read as UTF-8 would often name a letter of the set before it.
std::string FirstByteNotIn(std::string_view given, const std::string& set) {
  iconv_t cd = iconv_open("UTF-8", set.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in(given), out(given.size() * 4 + 16, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t fromLeft = in.size(), toLeft = out.size();
  const bool stopped = iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1) &&
                       (errno == EILSEQ || errno == EINVAL);
  iconv_close(cd);
  if (!stopped || fromLeft == 0) return "";
  const std::size_t read = Utf8Length(std::string_view(out.data(), out.size() - toLeft));
  return "the byte " + ByteEscape(static_cast<unsigned char>(*from)) + " at character " + std::to_string(read + 1);
}

}  // namespace

std::string CommandLineText(std::string_view given, std::string_view what, std::string* refusal) {
  refusal->clear();
  std::string text = LocaleTextToUtf8(given);
  bool notText = false, control = false;
  std::string bad = CharacterTextCannotHold(text, &notText, &control);
  if (bad.empty()) return text;
  // An ASCII locale's text is read as UTF-8, as LocaleTextToUtf8 reads it.
  std::string set = LocaleCharacterSet();
  if (set.empty() || EqualsNoCase(set, "ANSI_X3.4-1968")) set = "UTF-8";
  // Text that is not all text in another set came back as given: the byte
  // named is the one where that set's reading stops.
  if (notText && !EqualsNoCase(set, "UTF-8")) {
    if (std::string stop = FirstByteNotIn(given, set); !stop.empty()) bad = std::move(stop);
  }
  const std::string held = notText   ? "a byte that is not " + set + " text"
                           : control ? std::string("a control character")
                                     : std::string("a character that the disc cannot hold");
  *refusal = std::string(what) + " holds " + held + " (" + bad + "): " + EscapeForDisplay(given);
  return {};
}

bool CommandLine::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const Given& g) { return g.name == name; });
}

std::string CommandLine::Value(std::string_view name, std::string_view fallback) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  return std::string(fallback);
}

std::vector<std::string> CommandLine::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const Given& g : options) {
    if (g.name == name) values.push_back(g.value);
  }
  return values;
}

std::string CommandLine::NotAmong(std::initializer_list<std::string_view> names) const {
  for (const Given& g : options) {
    if (std::find(names.begin(), names.end(), g.name) == names.end()) return g.name;
  }
  return std::string();
}

CommandLine ReadCommandLine(std::span<const std::string> args, std::span<const CommandOption> options,
                            OptionStyle style) {
  CommandLine line;
  const bool numbersAreOptions = std::any_of(options.begin(), options.end(), [](const CommandOption& o) {
    return LooksLikeNegativeNumber(o.name);
  });
  auto fault = [&line](std::string why) {
    if (line.error.empty()) line.error = std::move(why);
  };
  // The last of an option counts: an earlier one is dropped, as getopt
  // programs let a later option override.
  auto give = [&line](const CommandOption& option, std::string value) {
    if (!option.repeats) {
      std::erase_if(line.options, [&](const CommandLine::Given& g) { return g.name == option.name; });
    }
    line.options.push_back({std::string(option.name), std::move(value)});
  };
  bool ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool slash = style == OptionStyle::kSlashesToo && arg.size() > 1 && arg[0] == '/';
    const bool dash = arg.size() > 1 && arg[0] == '-';
    if (ended || !(dash || slash) || (dash && !numbersAreOptions && LooksLikeNegativeNumber(arg))) {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    std::string_view typed = arg;
    const std::string* value = nullptr;
    std::string attached;
    // "--name=value": the long form's value in the same argument.
    if (const auto eq = typed.find('='); typed.rfind("--", 0) == 0 && eq != std::string_view::npos) {
      attached = std::string(typed.substr(eq + 1));
      typed = typed.substr(0, eq);
      value = &attached;
    }
    const CommandOption* option = Find(typed, options, style);
    if (!option) {
      if (!value && IsHelp(typed, style)) {
        line.help = true;
      } else {
        fault("unknown option " + std::string(typed));
      }
      continue;
    }
    if (!option->takesValue) {
      if (value) fault(std::string(typed) + " takes no value");
      give(*option, std::string());
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        fault(std::string(typed) + " needs a value");
        continue;
      }
      value = &args[++i];
    }
    give(*option, *value);
  }
  return line;
}

CommandLine ReadCommandLine(int argc, const char* const* argv, std::span<const CommandOption> options, int first,
                            OptionStyle style) {
  std::vector<std::string> args;
  for (int i = first; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return ReadCommandLine(args, options, style);
}

}  // namespace vexa::base
