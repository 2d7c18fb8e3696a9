// Text conversions. The system's "ANSI" text is UTF-8 here; text crossing
// component interfaces is UTF-16 (char16_t). Conversions never split a
// character.
//
// A file name is a string of bytes that need not be UTF-8. So that such a
// name survives the trip through UTF-16 and back, Utf8ToUtf16 turns each byte
// that is not part of a valid UTF-8 sequence into the lone surrogate
// U+DC80..U+DCFF (0xDC00 + the byte), and Utf16ToUtf8 turns exactly those
// back into the byte. Other lone surrogates become U+FFFD. Text meant for
// people (logs, messages) goes through EscapeForDisplay.
#pragma once

#include "platform/base/Export.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::base {

VEXA_BASE_API std::u16string Utf8ToUtf16(std::string_view utf8);
VEXA_BASE_API std::string Utf16ToUtf8(std::u16string_view utf16);

// Text a person gave on a command line, in the character set of the user's
// locale (LC_ALL, LC_CTYPE, LANG, as the C library reads them, whatever the
// program's own locale is), as UTF-8. Text of a UTF-8 or ASCII locale, of a
// locale that is not installed, and text that is not valid in the locale's
// character set come back as they are. For text only: a file name is bytes
// on Linux and is never converted, or the file would not be found.
VEXA_BASE_API std::string LocaleTextToUtf8(std::string_view text);
// The character set LocaleTextToUtf8 reads ("UTF-8", "ISO-8859-1", ...).
VEXA_BASE_API std::string LocaleCharacterSet();

// Valid UTF-8 that shows text on one line: a byte that is not valid UTF-8 is
// written \xNN, a line feed, carriage return and tab \n, \r and \t, other
// control characters \xNN, C1 controls and U+2028/U+2029 \uNNNN. Everything
// else, a backslash too, is kept as it is.
VEXA_BASE_API std::string EscapeForDisplay(std::string_view text);
// One byte as EscapeForDisplay shows it: the four characters \xNN.
VEXA_BASE_API std::string ByteEscape(unsigned char byte);

// The first character of a text that an XML 1.0 document cannot hold in
// any form, not even as a character reference: a control character other
// than tab, line feed and carriage return, U+FFFE or U+FFFF. Told as
// "U+001B at character 4" (characters counted from 1); "" when there is
// none. A byte that is not UTF-8 is no such character: the album files
// write it as the text \xNN.
VEXA_BASE_API std::string CharacterXmlCannotHold(std::string_view utf8);
// The same for a text meant to be read (a title line, a caption), which
// must also be text: a byte that is not UTF-8 (a lone surrogate of UTF-16
// text) is no character, and is told as "the byte \xE9 at character 4"
// (*notText set). A file name may hold such bytes; a title may not, as it
// would be drawn as something other than what was given. Nor may it hold
// DEL (U+007F) or a C1 control (U+0080 to U+009F), told as "U+0085 at
// character 4" (*control set): an album file holds them, but they are no
// letters to read, and would be drawn as boxes holding their codes.
VEXA_BASE_API std::string CharacterTextCannotHold(std::string_view utf8, bool* notText = nullptr,
                                                  bool* control = nullptr);
// The same for a caption an album file stored, whose DEL and C1 controls
// are taken and left out of what is drawn (StoredCaptionToDraw): only the
// other characters are named.
VEXA_BASE_API std::string CharacterStoredTextCannotHold(std::string_view utf8, bool* notText = nullptr);
// A stored caption as it is drawn: DEL and the C1 controls left out, and
// U+0085 (next line) written as the line break it is, "\n". Each of them
// is named in *controls, in order, as CharacterTextCannotHold names one
// ("U+0085 at character 6", counted in the caption as given). Bytes that
// are not UTF-8 are kept as they are.
VEXA_BASE_API std::string StoredCaptionToDraw(std::string_view utf8, std::vector<std::string>* controls);

// One line of text as a line that cannot break: each run of white space that
// would end or break a line or widen a gap (tab, line feed, vertical tab,
// form feed, carriage return, space, U+0085 NEL, U+2028 and U+2029) becomes
// one space, and runs at either end are dropped. Other spaces (no-break,
// ideographic) are kept as they are: a writer chose them. For the title
// lines, which a title picture and the printed pages draw on one line each.
VEXA_BASE_API std::string FoldWhiteSpace(std::string_view utf8);
VEXA_BASE_API std::u16string FoldWhiteSpace(std::u16string_view utf16);
// The first maxChars characters (code points) of FoldWhiteSpace(utf8),
// without a space at their end, reading the text only as far as they need:
// a long text costs what its start does. *more tells whether the folded
// text goes on beyond them.
VEXA_BASE_API std::string FoldWhiteSpaceStart(std::string_view utf8, std::size_t maxChars, bool* more);

// Cuts to at most maxBytes bytes without splitting a UTF-8 sequence.
VEXA_BASE_API std::string Utf8CutBytes(std::string_view utf8, std::size_t maxBytes);
// Cuts to at most maxChars characters (code points).
VEXA_BASE_API std::string Utf8CutChars(std::string_view utf8, std::size_t maxChars);
// Number of code points.
VEXA_BASE_API std::size_t Utf8Length(std::string_view utf8);

// The key under which names that differ only in letter case are one name,
// as file systems that ignore case compare them: each character's simple
// upper-case form, then full Unicode case folding ("Été" and "été", "I" and
// "ı", "STRASSE" and "straße" have one key). Unpaired surrogates are kept.
VEXA_BASE_API std::u16string FoldCaseKey(std::u16string_view utf16);

// ASCII case folding; other characters compare as they are.
VEXA_BASE_API std::string ToLowerAscii(std::string_view s);
VEXA_BASE_API std::string ToUpperAscii(std::string_view s);
VEXA_BASE_API bool EqualsNoCase(std::string_view a, std::string_view b);
VEXA_BASE_API bool LessNoCase(std::string_view a, std::string_view b);

// The lines of a text file that carry data: a leading UTF-8 byte-order mark
// dropped, without their line ends ("\n" or "\r\n"), empty lines and lines
// that start with '#' left out. The views point into text.
VEXA_BASE_API std::vector<std::string_view> DataLines(std::string_view text);

// A picture-list file (the command line's /i: and the wizard's list). Its
// own form is UTF-16 little-endian with each path ended by a zero
// character; a UTF-8 list is read too, each path ended by a zero byte or,
// in a list without any, by a line end ("\n" or "\r\n"; empty lines are
// skipped). A leading byte-order mark names the encoding; without one, the
// list is UTF-16 when two characters in a row have a zero high byte there
// (as a '/' or the '.' of an extension has), else UTF-8. Text after the
// last zero is no path (PathList::unended keeps it to be named), but white
// space alone there names nothing (a line end after the last zero, in
// either encoding, or as single bytes after a UTF-16 list); a last line
// without its line end is a path.
//
// The most UTF-16 code units a path of a list may have (2,048 with its
// end): a longer one is named and left out, never cut to another path.
inline constexpr std::size_t kMaxPathListUnits = 2047;
// The most bytes a list may have: the longest list a disc could use is as
// many paths as a disc takes pictures (599), each of kMaxPathListUnits and
// its end, 4 KiB a path in UTF-16 and at most 8 KiB in UTF-8, so under
// 5 MiB. A larger list is refused by its size before any of it is read.
inline constexpr std::uint64_t kMaxPathListBytes = std::uint64_t{8} << 20;

// One path of a list; units is its length in UTF-16 code units.
struct PathListEntry {
  std::string path;  // UTF-8
  std::size_t units = 0;
};
// What a list holds, read in one pass whatever the number of its entries:
// its paths in order, but only while they are no more than `keep` (a list
// that names more is refused by the caller, so none of them is kept once
// they are more: an 8 MB list can name four million); the count of paths
// in all; the empty entries, counted, not kept, and where the first one
// stood.
struct PathList {
  std::vector<PathListEntry> entries;  // every non-empty entry when paths <= keep, else none
  std::size_t paths = 0;               // non-empty entries of at most kMaxPathListUnits
  std::size_t tooLong = 0;             // entries longer than that
  std::size_t empty = 0;               // empty entries
  // How many of entries came before the first empty entry; npos for none.
  std::size_t firstEmpty = std::string::npos;
  // Text after the last zero of a list whose paths end in zeros: no path
  // of the list (a path cut short, a last path without its end), so it is
  // not taken, but it is not passed over unsaid. Its start (at most
  // kMaxPathListUnits characters; a stray last byte of a UTF-16 list kept
  // as the byte); "" when the list ends with its zero, with white space
  // after it, or with line ends.
  std::string unended;
};
VEXA_BASE_API PathList ReadPathList(std::string_view bytes, std::size_t keep);

// Files named for the person where some are refused or passed over: a
// message or a log line names this many before it counts the rest.
inline constexpr std::size_t kRefusedShown = 10;
// Refused files, one a line (each after a line break, "\r\n"), with why
// when it is known ("FILE - why"); past `most`, a count of the others
// ("... and N more."), said to be named in the log when `logNamesAll`
// ("... and N more (the log names them all).").
VEXA_BASE_API std::string RefusedList(const std::vector<std::string>& paths, const std::vector<std::string>& whys,
                                      std::size_t most, bool logNamesAll = true);
// One log text for the files passed over for one reason: "ONE: file." for
// one, else "SEVERAL, N files: a; b; ... and M more." naming at most `most`.
VEXA_BASE_API std::string PassedOverText(const std::string& one, const std::string& several,
                                         const std::vector<std::string>& files, std::size_t most);

// Reads the escapes of a text-table value: \r, \n, \t and \\ become the
// character; any other backslash, a last one too, is kept as it is.
VEXA_BASE_API std::string Unescape(std::string_view text);

// A whole number from low to high read from the whole of text: decimal
// digits with at most a leading '-', nothing before, between or after them
// (no blank, no '+', no other base), and no value outside the range, however
// many digits it has. False otherwise, *value unchanged. For numbers a
// person types (command lines, description files): "12x", " 5" or a number
// past the range is refused, never read in part or wrapped.
VEXA_BASE_API bool ParseWholeNumber(std::string_view text, long long low, long long high, long long* value);

// printf into a string: the whole result, however long; empty when the
// format cannot be used.
VEXA_BASE_API std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
VEXA_BASE_API std::string FormatV(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace vexa::base
