// CVexaCommandLineInfo: what vexa's command line asks for.
//
// An argument that begins with "/" or "-" is a switch when the rest of it
// has one of the forms of the switch table (matched case-insensitively);
// otherwise an argument that begins with "/" and holds a further "/" is a
// path (an absolute album file), and anything else that begins with "/" or
// "-" is a bad parameter. "--" ends the switches: every argument after it
// is a plain argument, so a path such as "/t1/album.xml" can be given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::app {

class CVexaCommandLineInfo {
 public:
  // Values of the TV system and paper choices.
  enum : std::int32_t { kTVNTSC = 0, kTVPAL = 1, kTVNotGiven = 2 };
  enum : std::int32_t { kPaperLetter = 0, kPaperA4 = 1, kPaperNotGiven = 2 };

  bool defaultTitle = false;         // /td
  bool statusMode = false;           // /r:status
  bool silentMode = false;           // /r:silent
  std::int32_t tvSystem = kTVNotGiven;
  std::int32_t paperSize = kPaperNotGiven;
  bool help = false;                 // /h, and /?, /help, --help as people type them
  bool badParameter = false;
  std::int32_t stillDelay = -1;      // -1: not given
  std::int32_t burnSpeed = -1;
  std::int32_t startScreen = -1;
  std::string musicFile;
  std::string imageListFile;
  // One entry per /d: argument, in the order given; a directory's name is
  // taken whole, whatever characters it holds.
  std::vector<std::string> imageDirectories;
  // UTF-8, read in the character set of the user's locale; the file names
  // above and the album file are the bytes given.
  std::string title1, title2, title3;
  std::string albumFile;
  bool marwick = false;              // /q
  bool emptyMusic = false;           // /m: with nothing behind it
  bool noMusicGiven = true;          // cleared by /m:<file>
  // The arguments refused (unknown switches and refused values), as given.
  std::vector<std::string> refused;
  // What the command line gives that the run will not use, each naming its
  // argument and why, for the person who reads the status output: every
  // refused argument, a value given again later, and music and title lines
  // that will not be used (ParseCommandLine adds those once it has seen the
  // whole line).
  std::vector<std::string> notTaken;
  // Every /m:<file> given, in order: a disc plays one of them.
  std::vector<std::string> musicGiven;

  // Takes one switch (param without its leading "/" or "-", isFlag true) or
  // one plain argument (isFlag false). Refused values are logged through the
  // log routine and count as not given.
  void ParseParam(std::string_view param, bool isFlag);

  // True when body (a switch without its leading character) has one of the
  // switch table's forms.
  static bool IsSwitchForm(std::string_view body);

  // Why ParseParam refused the switch it was given last ("" when it took
  // it), and whether it logged a line that names the value.
  std::string refusedWhy;
  bool refusalLogged = false;

 private:
  void Refuse(std::string why, std::string line = "");
};

// Parses the arguments that follow the program's name.
void ParseCommandLine(const std::vector<std::string>& args, CVexaCommandLineInfo* info);

// A decimal integer from the leading sign and digits of text, after any
// leading white space; 0 when there are none; held to the 32-bit range.
std::int32_t LeadingInteger(std::string_view text);

// The longest a picture can be shown, in seconds: a disc holds at most
// 359,849 sectors of slide show at 75 sectors a second. A longer delay
// makes a show that no disc holds, so the command line refuses it.
inline constexpr std::int32_t kLongestStillDelay = 359849 / 75;

// A whole number of seconds written as such: digits only, after an
// optional sign ("1e3", "12s", "5.5" and "" are none). Answers false for
// anything else or a value outside the 32-bit range.
bool WholeNumber(std::string_view text, std::int32_t* value);

}  // namespace vexa::app
