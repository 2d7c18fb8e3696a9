// The command-line reader every small program uses: options anywhere, "--"
// ending them, "--name=value", values taken as they are, negative numbers
// as operands, the slash style, and the faults named as given.
#include "platform/base/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexa::base;

namespace {

// "name=value" or "name" for each option read, in order.
std::vector<std::string> Options(const CommandLine& line) {
  std::vector<std::string> out;
  // An option given with an empty value shows here as its bare name, so "--title=" reads like a
  // flag, "--title"; the cases rely on that to check that an empty value was kept.
  for (const auto& g : line.options) out.push_back(g.value.empty() ? g.name : g.name + "=" + g.value);
  return out;
}

// Each case gives the arguments, the option table they are read against, and the operands,
// options, help flag and first error the reader must give back for them.
TEST(CommandLine, ReadsByTheUsualConventions) {
  // An entry whose second field is true takes a value (--title, -d); -q and --a4 are flags.
  constexpr CommandOption kTool[] = {{"-q"}, {"--title", true}, {"--a4"}, {"-d", true}};
  // Because this table declares an option that looks like a negative number, "-1" is read as that
  // option taking "T", and "-5", which is not declared, is named as an unknown option rather than
  // kept as an operand.
  constexpr CommandOption kNumbered[] = {{"-1", true}, {"-m", true}};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::span<const CommandOption> options;
    std::vector<std::string> operands;
    std::vector<std::string> given;
    bool help;
    std::string error;
  } const cases[] = {
      {"options anywhere", {"a", "-q", "b", "--title", "T", "c"}, kTool, {"a", "b", "c"}, {"-q", "--title=T"}, false, ""},
      {"-- ends the options", {"-q", "--", "-x", "--title", "--"}, kTool, {"-x", "--title", "--"}, {"-q"}, false, ""},
      {"--name=value", {"--title=A=B", "x"}, kTool, {"x"}, {"--title=A=B"}, false, ""},
      {"an empty value after =", {"--title=", "x"}, kTool, {"x"}, {"--title"}, false, ""},
      {"a value is the next argument as it is", {"--title", "-q", "-d", "--"}, kTool, {}, {"--title=-q", "-d=--"},
       false, ""},
      {"an option given twice counts as given last", {"-d", "1", "-d", "2"}, kTool, {}, {"-d=2"}, false, ""},
      {"a lone dash is an operand", {"-", "-q"}, kTool, {"-"}, {"-q"}, false, ""},
      {"an empty argument is an operand", {"", "-q"}, kTool, {""}, {"-q"}, false, ""},
      {"negative numbers are operands", {"rotate", "-90", "-0.5", "-.5"}, kTool, {"rotate", "-90", "-0.5", "-.5"},
       {}, false, ""},
      {"unless an option looks like one", {"-1", "T", "-5"}, kNumbered, {}, {"-1=T"}, false, "unknown option -5"},
      {"-h asks for the usage", {"x", "-h"}, kTool, {"x"}, {}, true, ""},
      {"--help asks for the usage", {"--help", "--bogus"}, kTool, {}, {}, true, "unknown option --bogus"},
      {"--help after -- is an operand", {"--", "--help"}, kTool, {"--help"}, {}, false, ""},
      {"an unknown long option", {"x", "--bogus"}, kTool, {"x"}, {}, false, "unknown option --bogus"},
      {"an unknown option with a value", {"--bogus=1"}, kTool, {}, {}, false, "unknown option --bogus"},
      {"an unknown short option", {"-x", "y"}, kTool, {"y"}, {}, false, "unknown option -x"},
      {"options are matched exactly", {"--A4", "-Q"}, kTool, {}, {}, false, "unknown option --A4"},
      {"a value missing at the end", {"x", "--title"}, kTool, {"x"}, {}, false, "--title needs a value"},
      {"a value for an option without one", {"--a4=yes"}, kTool, {}, {"--a4"}, false, "--a4 takes no value"},
      {"short options take no =value", {"-d=5"}, kTool, {}, {}, false, "unknown option -d=5"},
      {"the first fault is named", {"--one", "--two"}, kTool, {}, {}, false, "unknown option --one"},
  };
  // SCOPED_TRACE adds the case's name to every failure inside the loop, so a failed expectation
  // says which case broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This overload takes the arguments alone, with no program name before them, so every element
    // is read.
    const CommandLine line = ReadCommandLine(c.args, c.options);
    EXPECT_EQ(line.operands, c.operands);
    EXPECT_EQ(Options(line), c.given);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CommandLine, TheSlashStyleTakesEitherPrefixInAnyCase) {
  // /v takes a value; /ve and /f are flags. The table is written in lower case with slashes, yet
  // "/V", "-VE" and "-f" below match it.
  constexpr CommandOption kReg[] = {{"/v", true}, {"/ve"}, {"/f"}};
  // Traced: "/V" is /v taking "/d" as it is, "-VE" is /ve, "HKCU\\X" is an operand, "-f" is /f,
  // and after "--" the last "/f" is an operand.
  const std::vector<std::string> args = {"add", "/V", "/d", "-VE", "HKCU\\X", "-f", "--", "/f"};
  const CommandLine line = ReadCommandLine(args, kReg, OptionStyle::kSlashesToo);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"add", "HKCU\\X", "/f"}));
  EXPECT_EQ(Options(line), (std::vector<std::string>{"/v=/d", "/ve", "/f"}));
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(ReadCommandLine(std::vector<std::string>{"/x"}, kReg, OptionStyle::kSlashesToo).error, "unknown option /x");
  // Each of these four words asks for the usage in the slash style.
  for (const char* help : {"/?", "/h", "-H", "--help"}) {
    EXPECT_TRUE(ReadCommandLine(std::vector<std::string>{help}, kReg, OptionStyle::kSlashesToo).help) << help;
  }
  // In the usual style a slash begins a name, not an option.
  EXPECT_EQ(ReadCommandLine(std::vector<std::string>{"/v"}, kReg).operands, (std::vector<std::string>{"/v"}));
}

// An option given again replaces what was given before, as in programs
// read by getopt, so that a later word overrides an earlier one (an alias,
// a script's default): the earlier one is neither used nor refused. One the
// program takes once for each value keeps them all, in order.
TEST(CommandLine, TheLastOfAnOptionGivenAgainCounts) {
  // The third field marks --still as an option taken once for each value: all its values stay, in
  // order, while the other options keep only their last.
  constexpr CommandOption kTool[] = {{"-q"}, {"--title", true}, {"-d", true}, {"--still", true, true}};
  constexpr CommandOption kReg[] = {{"/v", true}, {"/ve"}, {"/f"}};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::span<const CommandOption> options;
    OptionStyle style;
    std::vector<std::string> given;
    std::vector<std::string> operands;
  } const cases[] = {
      {"a value", {"--title", "A", "--title", "B"}, kTool, OptionStyle::kDashes, {"--title=B"}, {}},
      {"a value given both ways", {"--title=A", "x", "--title", "B"}, kTool, OptionStyle::kDashes, {"--title=B"},
       {"x"}},
      {"an empty value last", {"--title", "A", "--title="}, kTool, OptionStyle::kDashes, {"--title"}, {}},
      {"a value that looks like the option", {"--title", "--title"}, kTool, OptionStyle::kDashes, {"--title=--title"},
       {}},
      {"a flag", {"-q", "x", "-q"}, kTool, OptionStyle::kDashes, {"-q"}, {"x"}},
      {"in the place given last", {"-q", "--title", "A", "-d", "1", "-q", "-d", "2"}, kTool, OptionStyle::kDashes,
       {"--title=A", "-q", "-d=2"}, {}},
      {"an option that repeats keeps every value", {"--still", "a", "-q", "--still", "a", "--still", "b"}, kTool,
       OptionStyle::kDashes, {"--still=a", "-q", "--still=a", "--still=b"}, {}},
      {"after -- nothing is an option", {"-d", "1", "--", "-d", "2"}, kTool, OptionStyle::kDashes, {"-d=1"},
       {"-d", "2"}},
      {"either prefix, any case", {"/v", "A", "-V", "B", "/f", "/F"}, kReg, OptionStyle::kSlashesToo, {"/v=B", "/f"},
       {}},
  };
  // Options come out in the order of the place each was last given: in "in the place given last"
  // -q moves after --title, and -d after -q.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = ReadCommandLine(c.args, c.options, c.style);
    EXPECT_EQ(Options(line), c.given);
    EXPECT_EQ(line.operands, c.operands);
    // No case has a fault: giving an option again is never an error, whichever way its value was
    // written.
    EXPECT_EQ(line.error, "");
  }
  // A fault in an option given before is still named.
  EXPECT_EQ(ReadCommandLine(std::vector<std::string>{"--bogus", "-q", "-q"}, kTool).error, "unknown option --bogus");
}

TEST(CommandLine, AnswersWhatWasGiven) {
  constexpr CommandOption kOptions[] = {{"--title", true}, {"--still", true, true}, {"--a4"}};
  const char* argv[] = {"tool", "--title", "A", "x", "--title", "B", "--still", "s1", "--still", "s2"};
  // This overload takes argc and argv and skips argv[0]: "tool" is not among the operands.
  const CommandLine line = ReadCommandLine(static_cast<int>(std::size(argv)), argv, kOptions);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(line.Has("--title"));
  EXPECT_FALSE(line.Has("--a4"));
  // Value gives the last value of an option given twice; Values, for one that repeats, gives all
  // of them.
  EXPECT_EQ(line.Value("--title"), "B");
  // The second argument comes back when the option was not given at all.
  EXPECT_EQ(line.Value("--a4", "none"), "none");
  EXPECT_EQ(line.Values("--still"), (std::vector<std::string>{"s1", "s2"}));
  // NotAmong names a given option outside the list, or "" when every given one is in it; --a4 was
  // not given, so it is never named.
  EXPECT_EQ(line.NotAmong({"--title", "--still"}), "");
  // Here --still was given but is not in the list, so it is the one named.
  EXPECT_EQ(line.NotAmong({"--title"}), "--still");
}

}  // namespace
