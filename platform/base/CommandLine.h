// The command line of a small program, read by the usual conventions, so
// that every tool takes its arguments the same way:
//   - options may stand anywhere among the operands;
//   - "--" ends the options: everything after it is an operand, however it
//     looks (a file named "-x");
//   - "--name=value" is "--name value" (for an option that takes a value);
//   - a value is the next argument as it is, even when it begins with "-";
//   - "-" alone is an operand (standard input or output);
//   - "-h" and "--help" ask for the usage;
//   - an option given twice counts once, as given last ("-q 99 -q 8" is
//     "-q 8"), unless the program takes it once for each value (a title
//     line, a file);
//   - an option the program does not take is refused by name.
// An argument that looks like a negative number ("-90") is an operand,
// unless the program has an option that looks like one ("-1").
//
// The reader only reads: what is said about a refused line, and where, is
// the program's.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"

namespace vexa::base {

// An option a program takes, named as it is typed: "-q", "--title".
struct CommandOption {
  std::string_view name;
  bool takesValue = false;
  // Given again, it adds a value ("--still A --still B": two stills);
  // otherwise the one given last replaces the earlier.
  bool repeats = false;
};

// How options are written.
enum class OptionStyle {
  kDashes,      // "-q", "--title": matched exactly
  kSlashesToo,  // "/v" or "-v", matched without regard to case (the names
                // are declared with either); "/?" asks for the usage too
};

struct VEXA_BASE_API CommandLine {
  struct Given {
    std::string name;   // as the program declared it
    std::string value;  // "" for an option without a value
  };
  // In the order given; an option that does not repeat is kept once, in
  // the place it was given last.
  std::vector<Given> options;
  std::vector<std::string> operands;  // in the order given
  bool help = false;                  // the usage was asked for
  // Why the line cannot be read ("" when it can), naming the argument as
  // given (not escaped): "unknown option --bogus", "--title needs a value",
  // "--a4 takes no value". The first such fault.
  std::string error;

  bool Has(std::string_view name) const;
  // The value given last for name, or fallback when it was not given.
  std::string Value(std::string_view name, std::string_view fallback = {}) const;
  // Every value given for name, in order.
  std::vector<std::string> Values(std::string_view name) const;
  // The first option given that is not among names ("" when none is): for a
  // program whose commands take different options.
  std::string NotAmong(std::initializer_list<std::string_view> names) const;
};

// Text given on a command line to be read (a title line, a caption), typed
// in the character set of the user's locale, as UTF-8 (LocaleTextToUtf8;
// a file name is bytes and never goes through here). Text the disc cannot
// hold (CharacterTextCannotHold: a control character other than a tab or a
// line break, DEL and the C1 controls included, U+FFFE, U+FFFF, a byte that
// is no text in the locale's character set) is refused: *refusal then says
// why, naming what the text was given as (`what`: "title line 1",
// "--title"), the character and its place and the text as given, escaped,
// for the program to say with status 2. *refusal is "" when the text is
// taken.
VEXA_BASE_API std::string CommandLineText(std::string_view given, std::string_view what, std::string* refusal);

// Reads args (the program's name not among them) against the options the
// program takes.
VEXA_BASE_API CommandLine ReadCommandLine(std::span<const std::string> args, std::span<const CommandOption> options,
                                          OptionStyle style = OptionStyle::kDashes);
// The same for argv[first] to argv[argc - 1].
VEXA_BASE_API CommandLine ReadCommandLine(int argc, const char* const* argv, std::span<const CommandOption> options,
                                          int first = 1, OptionStyle style = OptionStyle::kDashes);

}  // namespace vexa::base
