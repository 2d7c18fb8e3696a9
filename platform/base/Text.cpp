/*
 * Converts, checks and formats text. DecodeUtf8 sits underneath most of it: for a byte that starts
 * no valid sequence it returns U+FFFD and moves on by exactly one byte, so callers test "cp ==
 * 0xFFFD && i == at + 1" to tell a bad byte from a correctly encoded U+FFFD, which takes three
 * bytes. Utf8ToUtf16 and Utf16ToUtf8 carry such bytes through as lone surrogates U+DC80..U+DCFF,
 * so bytes that are not UTF-8 survive a round trip. The white-space folding, cutting, length,
 * display-escape and character checks walk text the same way, each bad byte counting as one
 * character. ReadPathList splits a list of paths given as UTF-8 lines, zero-separated UTF-8 or
 * UTF-16LE.
 */
#include "platform/base/Text.h"

#include "platform/base/ValidUtf8.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace vexa::base {
namespace {

// Decodes one code point at s[i]; advances i. Returns U+FFFD for an invalid
// or truncated sequence (consuming one byte), so decoding always progresses.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  // Callers keep i below s.size(), so s[i] is always in range; an empty view never gets here.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The lead byte gives the length and the top bits of the code point; C3 A9 gives cp 0x03, then
  // (0x03 << 6) | 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    // A stray continuation byte (0x80..0xBF) or a byte from 0xF8 up.
    ++i;
    return 0xFFFD;
  }
  // Only the lead byte is consumed, so the bytes after it are decoded again as sequences of their
  // own.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // A byte that is not 10xxxxxx ends the sequence early; it is not consumed and starts the next
    // decode.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are invalid.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length: C0 80 decodes to 0 and is below kMin[2] = 0x80; ED A0 80 gives
  // surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Callers pass only code points up to 0x10FFFF that are not surrogates; U+20AC, for example,
  // becomes E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A byte b of 0x80 or more is kept as 0xDC00 + b, so 0x80..0xFF land exactly in the range
// IsEscapedByte accepts.
constexpr char32_t kEscapedByteBase = 0xDC00;

bool IsEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Length of the complete UTF-8 sequence starting at s[i] (1 for invalid).
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  std::size_t j = i;
  // An invalid byte counts as a sequence of length 1, the same as in the decoders.
  DecodeUtf8(s, j);
  return j - i;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Each byte gives at most one code unit (four bytes give two), so the byte count is an upper
  // bound.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t at = i;
    char32_t cp = DecodeUtf8(utf8, i);
    // A genuine U+FFFD takes three bytes, so it is stored as itself, not escaped.
    if (cp == 0xFFFD && i == at + 1) {
      // A byte that starts no valid sequence (always 0x80 or above) is kept
      // as the lone surrogate U+DC80..U+DCFF, which Utf16ToUtf8 turns back
      // into that byte.
      out += static_cast<char16_t>(kEscapedByteBase + static_cast<unsigned char>(utf8[at]));
      continue;
    }
    // U+1F600 becomes 0xF600, then D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A low surrogate right after a high one is always read as the second half of the pair, even
      // if it lies in DC80..DCFF.
      if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (IsEscapedByte(static_cast<char16_t>(c))) {
      // DC80 writes back the raw byte 0x80; this is the inverse of the escape in Utf8ToUtf16.
      out += static_cast<char>(c - kEscapedByteBase);
      continue;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // Lone low surrogates outside the escaped-byte range, like unpaired high ones, become
      // U+FFFD.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t cp = DecodeUtf8(text, i);
    // Each bad byte becomes EF BF BD; valid sequences, a real U+FFFD among them, are copied byte
    // for byte.
    if (cp == 0xFFFD && i == at + 1) {
      AppendUtf8(out, 0xFFFD);
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

std::string ByteEscape(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The byte 0x1B gives the four characters \x1B.
  return {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
}

std::string EscapeForDisplay(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t cp = DecodeUtf8(text, i);
    // A bad byte shows as \xHH, so "\xFF" stays visible and never reaches the display raw.
    if (cp == 0xFFFD && i == at + 1) {
      out += ByteEscape(static_cast<unsigned char>(text[at]));
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      // cp is below 0x80 here, so the cast keeps its value: 0x1B shows as \x1B and DEL as \x7F.
      out += ByteEscape(static_cast<unsigned char>(cp));
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      // C1 controls and the Unicode line and paragraph separators.
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

namespace {

bool FoldsAsSpace(char32_t cp) {
  // Tab, LF, VT, FF, CR, space, NEL and the line and paragraph separators; the no-break space
  // U+00A0 is not folded.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Keeps each character that is no white space, and one space for each run
// of them between two such characters. next(i) reads the character at i and
// moves i past it; the text between the positions is copied as it stands, so
// bytes that are not UTF-8 (and lone surrogates) survive unchanged.
template <class String, class Next>
String Fold(const String& text, const Next& next) {
  String out;
  out.reserve(text.size());
  bool gap = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    if (FoldsAsSpace(next(i))) {
      gap = true;
      continue;
    }
    // A space is written only before a kept character and never at the start, so leading and
    // trailing white space vanish: "  a \t b  " becomes "a b".
    if (gap && !out.empty()) out += typename String::value_type(' ');
    gap = false;
    out.append(text, at, i - at);
  }
  return out;
}

}  // namespace

std::string FoldWhiteSpace(std::string_view utf8) {
  // Copied into a std::string because Fold appends with append(text, pos, count).
  const std::string text(utf8);
  return Fold(text, [&](std::size_t& i) { return DecodeUtf8(text, i); });
}

std::string FoldWhiteSpaceStart(std::string_view utf8, std::size_t maxChars, bool* more) {
  std::string out;
  std::size_t chars = 0, i = 0;
  bool gap = false;
  *more = false;
  while (i < utf8.size()) {
    const std::size_t at = i;
    if (FoldsAsSpace(DecodeUtf8(utf8, i))) {
      gap = true;
      continue;
    }
    // The space that stands for a run of white space counts as one character toward maxChars. With
    // "ab  cd" and maxChars 3, 'c' needs 2 more, so the result is "ab" and *more is true; trailing
    // white space alone never sets *more. more must not be null.
    const std::size_t needed = gap && !out.empty() ? 2 : 1;
    if (chars + needed > maxChars) {
      *more = true;
      break;
    }
    if (needed == 2) out += ' ';
    gap = false;
    chars += needed;
    out.append(utf8.substr(at, i - at));
  }
  return out;
}

std::u16string FoldWhiteSpace(std::u16string_view utf16) {
  // None of the characters folded lies outside the first plane, so a code
  // unit at a time is enough: a surrogate is never white space.
  const std::u16string text(utf16);
  // A surrogate is copied as one unit and is never folded, so pairs and lone surrogates pass
  // through unchanged.
  return Fold(text, [&](std::size_t& i) { return static_cast<char32_t>(text[i++]); });
}

std::string LocaleCharacterSet() {
  // The user's locale as the environment names it, read without changing
  // the program's own: a program that set LC_ALL to "" would write numbers
  // of its files with a decimal comma.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return "ANSI_X3.4-1968";  // a locale that is not installed reads as C
  const char* set = nl_langinfo_l(CODESET, loc);
  // The name is copied before freelocale, because the string nl_langinfo_l returns belongs to loc.
  std::string name = set ? set : "";
  freelocale(loc);
  return name;
}

std::string LocaleTextToUtf8(std::string_view text) {
  const std::string set = LocaleCharacterSet();
  // For UTF-8, ASCII, an unknown set, all-ASCII text, a set iconv cannot open or a conversion that
  // does not finish, the text comes back unchanged.
  if (set.empty() || EqualsNoCase(set, "UTF-8") || EqualsNoCase(set, "ANSI_X3.4-1968")) return std::string(text);
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);
  iconv_t cd = iconv_open("UTF-8", set.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  // Four output bytes per input byte plus some slack; if that is not enough, iconv fails with
  // E2BIG, whole is false and the original text is returned.
  std::string in(text), out(text.size() * 4 + 16, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t fromLeft = in.size(), toLeft = out.size();
  const std::size_t done = iconv(cd, &from, &fromLeft, &to, &toLeft);
  const bool whole = done != static_cast<std::size_t>(-1) && fromLeft == 0 &&
                     iconv(cd, nullptr, nullptr, &to, &toLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!whole) return std::string(text);
  // toLeft is the unused room at the end of out.
  out.resize(out.size() - toLeft);
  return out;
}

namespace {

// "U+0085 at character 6".
std::string CharacterAt(char32_t cp, std::size_t position) {
  char text[48];
  // %04X pads to at least four digits: 0x85 gives "U+0085", while 0x1F600 gives "U+1F600".
  std::snprintf(text, sizeof text, "U+%04X at character %zu", static_cast<unsigned>(cp), position);
  return text;
}

// The first character no XML document can hold, with textToo the first
// byte that is not UTF-8 too, and with controlsToo DEL or a C1 control too,
// as CharacterXmlCannotHold, CharacterStoredTextCannotHold and
// CharacterTextCannotHold tell them.
std::string FirstUnheldCharacter(std::string_view utf8, bool textToo, bool controlsToo, bool* notText,
                                 bool* controlFound) {
  if (notText) *notText = false;
  if (controlFound) *controlFound = false;
  std::size_t i = 0;
  // position counts characters from 1, each bad byte being one.
  for (std::size_t position = 1; i < utf8.size(); ++position) {
    const std::size_t at = i;
    const char32_t cp = DecodeUtf8(utf8, i);
    const bool notUtf8 = cp == 0xFFFD && i == at + 1;
    // C0 controls other than tab, LF and CR.
    const bool c0Control = cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r';
    if (notUtf8 && textToo) {
      if (notText) *notText = true;
      return "the byte " + ByteEscape(static_cast<unsigned char>(utf8[at])) + " at character " +
             std::to_string(position);
    }
    const bool textControl = controlsToo && cp >= 0x7F && cp <= 0x9F;
    // Without textToo a bad byte is skipped, not reported; U+FFFE and U+FFFF are always reported.
    // The result is "" when nothing is found.
    if (textControl || (!notUtf8 && (c0Control || cp == 0xFFFE || cp == 0xFFFF))) {
      if (textControl && controlFound) *controlFound = true;
      return CharacterAt(cp, position);
    }
  }
  return "";
}

}  // namespace

std::string CharacterXmlCannotHold(std::string_view utf8) {
  // Only C0 controls (other than tab, LF and CR) and U+FFFE/U+FFFF count; bytes that are not
  // UTF-8, DEL and C1 pass.
  return FirstUnheldCharacter(utf8, false, false, nullptr, nullptr);
}

std::string CharacterTextCannotHold(std::string_view utf8, bool* notText, bool* control) {
  // Every check applies; *control is set only for DEL or a C1 control.
  return FirstUnheldCharacter(utf8, true, true, notText, control);
}

std::string CharacterStoredTextCannotHold(std::string_view utf8, bool* notText) {
  // Bad bytes and C0 controls are reported; DEL and C1 controls pass.
  return FirstUnheldCharacter(utf8, true, false, notText, nullptr);
}

std::string StoredCaptionToDraw(std::string_view utf8, std::vector<std::string>* controls) {
  if (controls) controls->clear();
  std::string drawn;
  drawn.reserve(utf8.size());
  std::size_t i = 0;
  for (std::size_t position = 1; i < utf8.size(); ++position) {
    const std::size_t at = i;
    const char32_t cp = DecodeUtf8(utf8, i);
    const bool notUtf8 = cp == 0xFFFD && i == at + 1;
    // Bad bytes and everything outside DEL..U+009F are kept as they stand.
    if (notUtf8 || cp < 0x7F || cp > 0x9F) {
      drawn.append(utf8, at, i - at);
      continue;
    }
    if (controls) controls->push_back(CharacterAt(cp, position));
    // Only NEL is drawn, as a line break; the other C1 controls and DEL are dropped. "a", NEL, "b"
    // gives "a\nb" and records "U+0085 at character 2".
    if (cp == 0x85) drawn += '\n';
  }
  return drawn;
}

std::string Utf8CutBytes(std::string_view utf8, std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t n = SequenceLength(utf8, i);
    // A sequence is never split: "é" (two bytes) with maxBytes 1 gives "".
    if (i + n > maxBytes) break;
    i += n;
  }
  return std::string(utf8.substr(0, i));
}

std::string Utf8CutChars(std::string_view utf8, std::size_t maxChars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < utf8.size() && chars < maxChars; ++chars) {
    // Each bad byte counts as one character, as in Utf8Length.
    i += SequenceLength(utf8, i);
  }
  return std::string(utf8.substr(0, i));
}

std::size_t Utf8Length(std::string_view utf8) {
  std::size_t n = 0;
  // "a", "é" and a byte 0xFF give 3.
  for (std::size_t i = 0; i < utf8.size(); ++n) i += SequenceLength(utf8, i);
  return n;
}

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::u16string FoldCaseKey(std::u16string_view utf16) {
  std::u16string upper;
  upper.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) {
    char32_t c = utf16[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < utf16.size() && utf16[i] >= 0xDC00 && utf16[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i++] - 0xDC00);
    }
    // Simple upper-casing of each code point comes first; a lone surrogate passes through it
    // unchanged.
    const auto u = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
    if (u >= 0x10000) {
      upper += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
      upper += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      upper += static_cast<char16_t>(u);
    }
  }
  // Full folding makes a character at most three.
  std::u16string folded(upper.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<std::int32_t>(folded.size()),
                                       reinterpret_cast<const UChar*>(upper.data()),
                                       static_cast<std::int32_t>(upper.size()), U_FOLD_CASE_DEFAULT, &status);
  // If ICU fails, the upper-cased text is returned as the key. "Straße" and "STRASSE" both fold to
  // "strasse", since full folding turns ß into "ss".
  if (U_FAILURE(status) || n < 0) return upper;
  folded.resize(static_cast<std::size_t>(n));
  return folded;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  // Only A..Z change; bytes of 0x80 and above, and so all multibyte UTF-8, are left as they are.
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), UpperAscii);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters match regardless of case; "É" and "é" differ.
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        // Bytes compare unsigned, so bytes of 0x80 and above sort
                                        // after all ASCII: "a" < "B" < "é".
                                        return static_cast<unsigned char>(LowerAscii(x)) <
                                               static_cast<unsigned char>(LowerAscii(y));
                                      });
}

std::string FormatV(const char* format, std::va_list args) {
  std::va_list copy;
  // The measuring call uses up a va_list, so it gets a copy and the second call uses the original.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    // Size + 1 lets vsnprintf write its closing zero into the terminator slot std::string keeps.
    // When n is 0 or negative (a formatting error), the result is empty.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  return out;
}

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

std::vector<std::string_view> DataLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A leading UTF-8 byte order mark is skipped.
  std::size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After the last line pos passes text.size(), which ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The views point into text, which must outlive them; a line that starts with a blank before
    // '#' is kept.
    if (!line.empty() && line.front() != '#') lines.push_back(line);
  }
  return lines;
}

namespace {

// White space alone after a list's last zero (an editor's last line end,
// one byte of it after a UTF-16 list, or blanks) names nothing: no path was
// cut short there. In a UTF-16 list the zero high bytes of white-space
// characters are white space too.
bool OnlyWhiteSpace(std::string_view bytes) {
  for (const char c : bytes) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != '\0') return false;
  }
  return true;
}

bool LooksLikeUtf16(std::string_view b) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  for (std::size_t i = 0; i + 3 < b.size(); i += 2) {
    // Two units in a row, at an even offset, each with a nonzero low byte and a zero high byte;
    // "a\0b\0" matches. Only little-endian order is recognised.
    if (at(i) != 0 && at(i + 1) == 0 && at(i + 2) != 0 && at(i + 3) == 0) return true;
  }
  return false;
}

}  // namespace

PathList ReadPathList(std::string_view bytes, std::size_t keep) {
  PathList list;
  auto add = [&](std::u16string_view units) {
    if (units.empty()) {
      // firstEmpty is the index the next entry would take, set for the first empty entry only, and
      // only while the list is still within keep.
      if (list.empty++ == 0 && list.paths <= keep) list.firstEmpty = list.entries.size();
      return;
    }
    // An entry longer than kMaxPathListUnits counts in tooLong instead of paths, but it is still
    // kept.
    ++(units.size() > kMaxPathListUnits ? list.tooLong : list.paths);
    // From then on every later path keeps the count growing while entries stay empty. With keep 2
    // and three paths, paths ends as 3 and entries is empty.
    if (list.paths > keep) {
      // Refused by the caller: nothing more is kept, and what was is let go.
      if (!list.entries.empty()) std::vector<PathListEntry>().swap(list.entries);
      list.firstEmpty = std::string::npos;
      return;
    }
    list.entries.push_back({Utf16ToUtf8(units), units.size()});
  };
  const bool utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  const bool utf16Mark = bytes.substr(0, 2) == "\xFF\xFE";
  if (utf16Mark || (!utf8Mark && LooksLikeUtf16(bytes))) {
    std::u16string entry;
    std::size_t entryStart = utf16Mark ? 2 : 0;
    for (std::size_t i = entryStart; i + 1 < bytes.size(); i += 2) {
      // Low byte first; a zero unit alone ends an entry, and line ends are part of the path.
      const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (unit != 0) {
        entry += unit;
        continue;
      }
      add(entry);
      entry.clear();
      entryStart = i + 2;
    }
    // With an odd byte count the last byte is never read as part of a unit.
    const bool oddByte = (bytes.size() - (utf16Mark ? 2 : 0)) % 2 != 0;
    if (!OnlyWhiteSpace(bytes.substr(entryStart))) {
      list.unended = Utf16ToUtf8(std::u16string_view(entry).substr(0, kMaxPathListUnits));
      // The odd byte is appended raw to the UTF-8 text, and only when the entry was not cut.
      if (oddByte && entry.size() <= kMaxPathListUnits) list.unended += bytes.back();
    }
    return list;
  }
  std::string_view text = utf8Mark ? bytes.substr(3) : bytes;
  // Any zero byte makes the whole text zero-separated; otherwise it splits into lines.
  const bool byLines = text.find('\0') == std::string_view::npos;
  while (!text.empty()) {
    std::size_t end = text.find(byLines ? '\n' : '\0');
    // Text after the last zero ends no path; a last line does.
    if (end == std::string_view::npos && !byLines) {
      if (!OnlyWhiteSpace(text)) list.unended = Utf8CutChars(text, kMaxPathListUnits);
      break;
    }
    if (end == std::string_view::npos) end = text.size();
    std::string_view path = text.substr(0, end);
    // min keeps end + 1 from passing the end when the last line has no line end.
    text.remove_prefix(std::min(text.size(), end + 1));
    if (byLines) {
      if (!path.empty() && path.back() == '\r') path.remove_suffix(1);
      // Blank lines are skipped, but in a zero-separated list an empty entry reaches add and is
      // counted in list.empty.
      if (path.empty()) continue;
    }
    add(Utf8ToUtf16(path));
  }
  return list;
}

bool ParseWholeNumber(std::string_view text, long long low, long long high, long long* value) {
  // from_chars takes a leading '-' and nothing else before the digits (no
  // blank, no '+'), reads base 10 only and says when the number overflows.
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, v);
  // *value is left untouched on failure; empty text fails, and "007" reads as 7.
  if (error != std::errc() || stop != end || v < low || v > high) return false;
  if (value) *value = v;
  return true;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps both characters: "\q" stays "\q".
      default: out += '\\'; out += text[i]; break;
    }
  }
  return out;
}

std::string RefusedList(const std::vector<std::string>& paths, const std::vector<std::string>& whys,
                        std::size_t most, bool logNamesAll) {
  std::string text;
  for (std::size_t i = 0; i < paths.size() && i < most; ++i) {
    // Every entry, the first included, starts with CRLF; a reason is added after " - " when one is
    // given and not empty.
    text += "\r\n" + paths[i];
    if (i < whys.size() && !whys[i].empty()) text += " - " + whys[i];
  }
  if (paths.size() > most) {
    // With five paths and most 3, three lines follow, then "... and 2 more.".
    text += Format(logNamesAll ? "\r\n... and %zu more (the log names them all)." : "\r\n... and %zu more.",
                   paths.size() - most);
  }
  return text;
}

std::string PassedOverText(const std::string& one, const std::string& several, const std::vector<std::string>& files,
                           std::size_t most) {
  // Any count other than one, zero included, takes the plural form: "Skipped, 4 files: a; b and 2
  // more." with most 2.
  if (files.size() == 1) return one + ": " + files[0] + ".";
  std::string text = Format("%s, %zu files: ", several.c_str(), files.size());
  for (std::size_t i = 0; i < files.size() && i < most; ++i) text += (i == 0 ? "" : "; ") + files[i];
  if (files.size() > most) text += Format(" and %zu more", files.size() - most);
  return text + ".";
}

}  // namespace vexa::base
