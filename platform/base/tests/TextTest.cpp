#include "platform/base/Text.h"
#include "platform/base/ValidUtf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "tests/support/Checkers.h"

using namespace vexa::base;

TEST(Text, RoundTripsAcrossPlanes) {
  // ASCII, Latin-1, CJK, and a character outside the basic plane (surrogates).
  const std::string s = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
  const std::u16string w = Utf8ToUtf16(s);
  ASSERT_EQ(w, (std::u16string{u'a', 0x00E9, 0x65E5, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(w), s);
}

TEST(Text, BytesThatAreNotUtf8SurviveTheRoundTrip) {
  // Each byte outside a valid sequence becomes U+DC00 + byte and comes back
  // as that byte: a file name read from the file system reaches it again.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xFF", u"\xDCFF"},                              // never valid
      {"\xC3", u"\xDCC3"},                              // truncated
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                   // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},         // encoded surrogate
      {"a\x80" "b", u"a\xDC80" "b"},                     // stray continuation
      {"\xE9t\xE9.jpg", u"\xDCE9t\xDCE9.jpg"},          // a Latin-1 file name
      {"\xC3\xA9\xE9", u"\u00E9\xDCE9"},                // valid then not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.in)), c.in) << c.in;
  }
  // Every single byte and every pair of bytes survives.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string s{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << a << " " << b;
    }
  }
  // The escaped units come back as bytes; other lone surrogates cannot be
  // written as UTF-8 and become U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDCE9, u'x'}), "\xE9x");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC7F}), "\xEF\xBF\xBD");
}

// Text read as text (not a name) is made valid instead: U+FFFD per stray byte.
TEST(Text, ToValidUtf8ReplacesStrayBytes) {
  EXPECT_EQ(ToValidUtf8("a\xE9" "b\xC3\xA9\xED\xA0\x80"), "a\xEF\xBF\xBD" "b\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToValidUtf8("plain \xE6\x97\xA5"), "plain \xE6\x97\xA5");
}

TEST(Text, EscapeForDisplayKeepsTextOnOneLineAndValid) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"back\\slash.jpg", "back\\slash.jpg"},
      {"\xC3\xA9t\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9.jpg"},  // valid UTF-8 stays
      {"\xE9t\xE9.jpg", "\\xE9t\\xE9.jpg"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1B[2J\x7F", "esc\\x1B[2J\\x7F"},
      {"c1\xC2\x85" "end", "c1\\u0085end"},
      {"ls\xE2\x80\xA8" "end", "ls\\u2028end"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForDisplay(c.in), c.out) << c.in;
}

// Which characters no XML 1.0 document can hold, as xmllint judges a
// document that holds each text, its characters written as references.
TEST(Text, CharactersXmlCannotHoldAreFoundAndNamed) {
  struct Case {
    std::string in;
    std::string bad;
  } cases[] = {
      {"/photos/beach.png", ""},
      {"tab\tline\nreturn\r.jpg", ""},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80.jpg", ""},
      {"del\x7F c1\xC2\x85.jpg", ""},
      {"esc\x1B.jpg", "U+001B at character 4"},
      {"bel\x07.jpg", "U+0007 at character 4"},
      {"\x01one.jpg", "U+0001 at character 1"},
      {"\xE6\x97\xA5\x1F", "U+001F at character 2"},
      {"ff\x0C vt\x0B", "U+000C at character 3"},
      {"nonchar\xEF\xBF\xBE", "U+FFFE at character 8"},
      {"nonchar\xEF\xBF\xBF", "U+FFFF at character 8"},
      // Bytes that are not UTF-8 are shown as \xNN, not held as they are.
      {"\xE9t\xE9\xFF\xFE.jpg", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CharacterXmlCannotHold(c.in), c.bad) << EscapeForDisplay(c.in);

  if (!vexa::testsupport::HaveProgram("xmllint")) {
    if (vexa::testsupport::CheckersRequired()) FAIL() << "xmllint missing";
    GTEST_SKIP() << "xmllint missing";
  }
  for (const Case& c : cases) {
    // Each character as a reference (one beyond the first plane as one
    // reference, not two halves); a byte that is not UTF-8 as the text
    // \xNN, as the album files show it.
    std::string text;
    const std::u16string w = Utf8ToUtf16(c.in);
    for (std::size_t i = 0; i < w.size(); ++i) {
      char32_t cp = w[i];
      if (cp >= 0xDC80 && cp <= 0xDCFF) {
        text += ByteEscape(static_cast<unsigned char>(cp & 0xFF));
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00);
      text += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    }
    const std::string file = std::string(::testing::TempDir()) + "/held.xml";
    std::ofstream(file) << "<?xml version=\"1.0\"?><a>" << text << "</a>\n";
    const int status = vexa::testsupport::Shell("xmllint --noout '" + file + "'");
    EXPECT_EQ(status == 0, c.bad.empty()) << EscapeForDisplay(c.in) << ": xmllint ended " << status;
  }
}

// Text meant to be read (a title line, a caption) is held to the same
// characters, and must be text too: a byte that is not UTF-8 (a surrogate
// written in UTF-8 is none either) is named as the byte it is. DEL and the
// C1 controls, which an album file holds, are no letters to read either;
// the characters just outside them are.
TEST(Text, TextToBeReadHoldsOnlyCharactersXmlCanHold) {
  const struct {
    std::string in;
    std::string bad;
    bool notText;
    bool control;
  } cases[] = {
      {"Summer 2002", "", false, false},
      {"tab\tline\nbreak\r", "", false, false},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 tilde~ nbsp\xC2\xA0 \xC2\xA1", "", false, false},
      {"A\x1B" "B", "U+001B at character 2", false, false},
      {"ff\x0C", "U+000C at character 3", false, false},
      {"\xEF\xBF\xBF", "U+FFFF at character 1", false, false},
      {"caf\xE9", "the byte \\xE9 at character 4", true, false},
      {"\xED\xA0\x80 lone", "the byte \\xED at character 1", true, false},
      {"\xC3\xA9t\xC3\xA9\x1B\xFF", "U+001B at character 4", false, false},
      {"del\x7F", "U+007F at character 4", false, true},
      {"\xC2\x80 pad", "U+0080 at character 1", false, true},
      {"\xC3\xA9 nel\xC2\x85", "U+0085 at character 6", false, true},
      {"csi\xC2\x9B" "2J", "U+009B at character 4", false, true},
      {"apc\xC2\x9F", "U+009F at character 4", false, true},
      // The first found is named, whatever its kind.
      {"a\xC2\x85\x1B", "U+0085 at character 2", false, true},
      {"a\x1B\xC2\x85", "U+001B at character 2", false, false},
  };
  for (const auto& c : cases) {
    bool notText = !c.notText, control = !c.control;
    EXPECT_EQ(CharacterTextCannotHold(c.in, &notText, &control), c.bad) << EscapeForDisplay(c.in);
    EXPECT_EQ(notText, c.notText) << EscapeForDisplay(c.in);
    EXPECT_EQ(control, c.control) << EscapeForDisplay(c.in);
  }
}

// A caption an album file stored keeps its DEL and C1 controls out of what
// is drawn, the next line U+0085 drawn as the line break it is, and each is
// named where it stood in the caption as given; what else a caption cannot
// hold is named where it stands in the caption as given too.
TEST(Text, AStoredCaptionIsDrawnWithoutItsControls) {
  const struct {
    std::string in;
    std::string drawn;
    std::vector<std::string> controls;
    std::string bad;  // CharacterStoredTextCannotHold
  } cases[] = {
      {"Hafen\xC2\x85" "Boote", "Hafen\nBoote", {"U+0085 at character 6"}, ""},
      {"del\x7F", "del", {"U+007F at character 4"}, ""},
      {"\xC2\x80\xC3\xA9t\xC3\xA9\xC2\x9F", "\xC3\xA9t\xC3\xA9", {"U+0080 at character 1", "U+009F at character 5"},
       ""},
      {"a\xC2\x90" "b\xC2\x85\xC2\x85" "c", "ab\n\nc",
       {"U+0090 at character 2", "U+0085 at character 4", "U+0085 at character 5"}, ""},
      // Just outside them, a tilde and a no-break space are letters.
      {"tilde~ nbsp\xC2\xA0 tab\tline\n", "tilde~ nbsp\xC2\xA0 tab\tline\n", {}, ""},
      // Other characters stay, for the check to name them.
      {"a\x7F" "b\x1B", "ab\x1B", {"U+007F at character 2"}, "U+001B at character 4"},
      {"\xC2\x85" "caf\xE9", "\ncaf\xE9", {"U+0085 at character 1"}, "the byte \\xE9 at character 5"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBE", {}, "U+FFFE at character 1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> controls{"stale"};
    EXPECT_EQ(StoredCaptionToDraw(c.in, &controls), c.drawn) << EscapeForDisplay(c.in);
    EXPECT_EQ(controls, c.controls) << EscapeForDisplay(c.in);
    EXPECT_EQ(CharacterStoredTextCannotHold(c.in), c.bad) << EscapeForDisplay(c.in);
  }
}

// Text from a command line is read in the character set of the user's
// locale: a Latin-1 locale's "café" is one byte a letter there, and UTF-8
// here. A UTF-8 or C locale's text, and one of a locale that is not
// installed, is taken as it is. The Latin-1 locale is compiled for the test.
TEST(Text, CommandLineTextIsReadInTheLocalesCharacterSet) {
  if (!vexa::testsupport::HaveProgram("localedef")) {
    if (vexa::testsupport::CheckersRequired()) FAIL() << "localedef missing";
    GTEST_SKIP() << "localedef missing";
  }
  const std::string folder = std::string(::testing::TempDir()) + "/vexa-text-locales";
  std::filesystem::create_directories(folder);
  const int made = vexa::testsupport::Shell("localedef -i de_DE -f ISO-8859-1 '" + folder +
                                            "/de_DE.ISO-8859-1' >/dev/null 2>&1");
  ASSERT_LE(made, 1) << "localedef failed";  // exit 1: warnings only
  const char* lcAll = std::getenv("LC_ALL");
  const std::string savedLcAll = lcAll ? lcAll : "";
  ::setenv("LOCPATH", folder.c_str(), 1);
  const struct {
    const char* locale;
    const char* set;
    std::string in, out;
  } cases[] = {
      {"de_DE.ISO-8859-1", "ISO-8859-1", "caf\xE9 \xE0 la M\xFC" "nchen", "caf\xC3\xA9 \xC3\xA0 la M\xC3\xBC" "nchen"},
      {"de_DE.ISO-8859-1", "ISO-8859-1", "Summer 2002", "Summer 2002"},
      {"C.UTF-8", "UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"C.UTF-8", "UTF-8", "caf\xE9", "caf\xE9"},
      {"C", "ANSI_X3.4-1968", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"xx_NOWHERE.ISO-8859-1", "ANSI_X3.4-1968", "caf\xE9", "caf\xE9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(LocaleCharacterSet(), c.set);
    EXPECT_EQ(LocaleTextToUtf8(c.in), c.out) << EscapeForDisplay(LocaleTextToUtf8(c.in));
  }
  if (lcAll) {
    ::setenv("LC_ALL", savedLcAll.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  ::unsetenv("LOCPATH");
}

TEST(Text, CutsNeverSplitACharacter) {
  const std::string s = "ab\xC3\xA9\xE6\x97\xA5";  // a b é 日 : 7 bytes, 4 chars
  EXPECT_EQ(Utf8CutBytes(s, 3), "ab");
  EXPECT_EQ(Utf8CutBytes(s, 4), "ab\xC3\xA9");
  EXPECT_EQ(Utf8CutBytes(s, 6), "ab\xC3\xA9");
  EXPECT_EQ(Utf8CutBytes(s, 7), s);
  EXPECT_EQ(Utf8CutChars(s, 3), "ab\xC3\xA9");
  EXPECT_EQ(Utf8CutChars(s, 10), s);
  EXPECT_EQ(Utf8Length(s), 4u);
}

TEST(Text, WhiteSpaceFoldsIntoOneSpaceBetweenWords) {
  struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"a line break", "Our summer\nholiday", "Our summer holiday"},
      {"an indented break, as an album file has", "Our summer\n      holiday", "Our summer holiday"},
      {"CR LF, tabs, form feed", "a\r\n\tb\fc\vd", "a b c d"},
      {"runs at the ends", "  \n Title \t\n", "Title"},
      {"NEL and the Unicode separators", "a\u0085b\u2028c\u2029d", "a b c d"},
      {"no-break and ideographic spaces stay", "a\u00A0b\u3000c", "a\u00A0b\u3000c"},
      {"only white space", " \n\t ", ""},
      {"a byte that is not UTF-8 survives", "a\xFF\n b", "a\xFF b"},
      {"nothing to fold", "Summer 2002", "Summer 2002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FoldWhiteSpace(c.in), c.out);
    EXPECT_EQ(Utf16ToUtf8(FoldWhiteSpace(Utf8ToUtf16(c.in))), c.out);
  }
  // A character of another plane is kept whole in UTF-16.
  EXPECT_EQ(FoldWhiteSpace(u"\U0001F600\n\U0001F600"), u"\U0001F600 \U0001F600");
}

TEST(Text, TheStartOfAFoldedText) {
  struct {
    const char* name;
    std::string in;
    std::size_t most;
    std::string out;
    bool more;
  } cases[] = {
      {"all of it", " a\n\n b ", 10, "a b", false},
      {"exactly", "ab\ncd", 5, "ab cd", false},
      {"cut after a word", "ab\ncd", 3, "ab", true},
      {"no room for the space's word", "ab \t cd", 2, "ab", true},
      {"cut inside a word", "abcdef", 4, "abcd", true},
      {"characters, not bytes", "\u00E9t\u00E9 \u00E9t\u00E9", 5, "\u00E9t\u00E9 \u00E9", true},
      {"no space at the end", "\u00E9t\u00E9 \u00E9t\u00E9", 4, "\u00E9t\u00E9", true},
      {"only white space", "\n\t\u2028", 4, "", false},
      {"nothing asked", "a", 0, "", true},
      {"a long run of spaces, then a word", std::string(1 << 20, ' ') + "end", 8, "end", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool more = !c.more;
    EXPECT_EQ(FoldWhiteSpaceStart(c.in, c.most, &more), c.out);
    EXPECT_EQ(more, c.more);
  }
}

TEST(Text, CaseInsensitiveComparison) {
  EXPECT_TRUE(EqualsNoCase("Log Size", "LOG size"));
  EXPECT_FALSE(EqualsNoCase("Log Size", "Log Sizes"));
  EXPECT_TRUE(LessNoCase("abc", "ABD"));
  EXPECT_FALSE(LessNoCase("ABD", "abc"));
}

// Names that differ only in letter case share one key, in every script and
// for the characters whose cases are not one-to-one; names that differ in
// anything else do not.
TEST(Text, NamesThatDifferOnlyInCaseShareOneKey) {
  const struct {
    std::u16string a, b;
    bool same;
  } pairs[] = {
      {u"photo.jpg", u"PHOTO.JPG", true},
      {u"\u00C9t\u00E9.jpg", u"\u00E9t\u00E9.JPG", true},        // Été, été
      {u"Trip", u"tRIP", true},
      {u"\u0399\u03A3", u"\u03B9\u03C2", true},                   // ΙΣ, ις (final sigma)
      {u"\u03C3", u"\u03C2", true},                                 // σ, ς
      {u"stra\u00DFe", u"STRASSE", true},                            // straße
      {u"\u1E9E", u"ss", true},                                      // capital sharp s
      {u"\u0131", u"I", true},                                       // dotless i
      {u"\u0131", u"i", true},
      {u"\u017F", u"S", true},                                       // long s
      {u"\u01C5", u"\u01C6", true},                                 // Dž, dž
      {u"\u0416\u0443\u043A", u"\u0436\u0423\u041A", true},     // Жук
      {u"\U00010400", u"\U00010428", true},                         // Deseret, outside the basic plane
      {u"photo1.jpg", u"photo2.jpg", false},
      {u"\u00E9", u"e\u0301", false},                               // composed, decomposed: not a case
      {u"\u0130", u"i", false},                                      // İ folds to i and a dot
      {u"a", u"\u00E0", false},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(FoldCaseKey(p.a) == FoldCaseKey(p.b), p.same) << Utf16ToUtf8(p.a) << " / " << Utf16ToUtf8(p.b);
  }
  // An unpaired surrogate is kept as it is.
  const std::u16string lone{u'a', char16_t(0xD800), u'B'};
  EXPECT_EQ(FoldCaseKey(lone), (std::u16string{u'a', char16_t(0xD800), u'b'}));
  EXPECT_EQ(FoldCaseKey(u""), u"");
}

TEST(Text, FormatGivesTheWholeResult) {
  EXPECT_EQ(Format("%s=%d", "n", 42), "n=42");
  EXPECT_EQ(Format("%s", ""), "");
  const std::string longText(100000, 'x');
  EXPECT_EQ(Format("[%s]", longText.c_str()), "[" + longText + "]");
}

// Only the whole text as a number inside the range is taken: nothing read
// in part, nothing wrapped, whatever the range's ends are.
TEST(Text, WholeNumbersAreReadWholeAndInRange) {
  constexpr long long kMin = std::numeric_limits<long long>::min(), kMax = std::numeric_limits<long long>::max();
  struct Case {
    const char* text;
    long long low, high;
    bool taken;
    long long value;
  } cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"007", 0, 10, true, 7},
      {"-5", -5, 5, true, -5},
      {"9223372036854775807", kMin, kMax, true, kMax},
      {"-9223372036854775808", kMin, kMax, true, kMin},
      {"2147483647", 0, 2147483647, true, 2147483647},
      {"11", 0, 10, false, 0},
      {"-6", -5, 5, false, 0},
      {"-1", 0, 10, false, 0},
      {"5", 6, 10, false, 0},
      {"-3", -10, -5, false, 0},
      {"2147483648", 0, 2147483647, false, 0},
      {"4294967297", 0, 2147483647, false, 0},
      {"9223372036854775808", kMin, kMax, false, 0},
      {"-9223372036854775809", kMin, kMax, false, 0},
      {"99999999999999999999999999", kMin, kMax, false, 0},
      {"", 0, 10, false, 0},
      {"-", 0, 10, false, 0},
      {"12x", 0, 100, false, 0},
      {"x12", 0, 100, false, 0},
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"+5", 0, 10, false, 0},
      {"0x1A", 0, 100, false, 0},
      {"1e3", 0, 10000, false, 0},
      {"1.0", 0, 10, false, 0},
      {"--5", -10, 10, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' in " + std::to_string(c.low) + ".." + std::to_string(c.high));
    long long value = 12345;
    EXPECT_EQ(ParseWholeNumber(c.text, c.low, c.high, &value), c.taken);
    EXPECT_EQ(value, c.taken ? c.value : 12345);
  }
}

TEST(Text, DataLinesLeaveOutLineEndsBlankLinesAndComments) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(DataLines(""), Lines{});
  EXPECT_EQ(DataLines("a\tb\r\n\r\n# note\nc\n"), (Lines{"a\tb", "c"}));
  EXPECT_EQ(DataLines("last without end"), Lines{"last without end"});
  EXPECT_EQ(DataLines(" # kept: not at the start\n\n\n"), Lines{" # kept: not at the start"});
  EXPECT_EQ(DataLines("\xEF\xBB\xBF# note after the byte-order mark\r\nd\n"), Lines{"d"});
}

// Picture lists in the list's own UTF-16 and in UTF-8, with and without a
// byte-order mark: the same paths come out, non-Latin ones included.
TEST(Text, PathListsAreReadInUtf16AndUtf8) {
  const std::string a = "/home/me/a.jpg", b = "/home/me/사진 b.png";
  auto utf16 = [](const std::string& s) {
    std::string out;
    for (char16_t u : Utf8ToUtf16(s)) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  };
  const std::string zero16(2, '\0');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-16", utf16(a) + zero16 + utf16(b) + zero16},
      {"UTF-16 with its mark", "\xFF\xFE" + utf16(a) + zero16 + utf16(b) + zero16},
      {"UTF-8, zero-ended", a + '\0' + b + '\0'},
      {"UTF-8 with its mark, zero-ended", "\xEF\xBB\xBF" + a + '\0' + b + '\0'},
      {"UTF-8, one a line", a + "\n" + b + "\n"},
      {"UTF-8 with its mark, CR LF lines, a blank one", "\xEF\xBB\xBF" + a + "\r\n\r\n" + b},
      // Odd path lengths put the zeros of a UTF-8 list at odd offsets.
      {"UTF-8, zeros at odd offsets", a + "x" + '\0' + b + '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PathList got = ReadPathList(c.bytes, 599);
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].path, std::string(c.name).find("odd") != std::string::npos ? a + "x" : a);
    EXPECT_EQ(got.entries[1].path, b);
    EXPECT_EQ(got.entries[1].units, Utf8ToUtf16(b).size());
    EXPECT_EQ(got.paths, 2u);
    EXPECT_EQ(got.empty, 0u);
    EXPECT_EQ(got.firstEmpty, std::string::npos);
  }
  // Text after the last zero is no path, in either encoding.
  EXPECT_EQ(ReadPathList(utf16(a) + zero16 + utf16(b), 599).paths, 1u);
  EXPECT_EQ(ReadPathList(a + '\0' + b, 599).paths, 1u);
  // A long path is whole, and counted apart; an empty entry is counted
  // where it stood (the caller reports it), not kept.
  const std::string longPath = "/" + std::string(3000, 'p') + ".jpg";
  const PathList got = ReadPathList(utf16(longPath) + zero16 + zero16 + utf16(a) + zero16 + zero16, 599);
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].path, longPath);
  EXPECT_EQ(got.entries[0].units, 3005u);
  EXPECT_EQ(got.entries[1].path, a);
  EXPECT_EQ(got.paths, 1u);
  EXPECT_EQ(got.tooLong, 1u);
  EXPECT_EQ(got.empty, 2u);
  EXPECT_EQ(got.firstEmpty, 1u);
}

// Text after a list's last zero is no path and is not taken, but it is kept
// to be named: a last path without its zero, in either encoding, a stray
// last byte of a UTF-16 list, text after white space. White space alone
// there (a line end in either encoding, one line-feed byte after a UTF-16
// list, blanks), and the ends of a list of lines, are nothing to name.
TEST(Text, TextAfterAListsLastZeroIsKeptToBeNamed) {
  auto utf16 = [](const std::string& s) {
    std::string out;
    for (char16_t u : Utf8ToUtf16(s)) out += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return out;
  };
  const std::string a = "/home/me/a.jpg", b = "/home/me/été b.png", z16(2, '\0');
  const std::string longPath = "/" + std::string(3000, 'p');
  const struct {
    const char* name;
    std::string bytes;
    std::size_t paths;
    std::string unended;
  } cases[] = {
      {"UTF-16, the last path without its zero", utf16(a) + z16 + utf16(b), 1, b},
      {"UTF-16 with its mark, no zero at all", "\xFF\xFE" + utf16(b), 0, b},
      {"UTF-16, a stray last byte", utf16(a) + z16 + "x", 1, "x"},
      {"UTF-16, half a path and a stray byte", utf16(a) + z16 + utf16("/b") + "\xC3", 1, "/b\xC3"},
      {"UTF-16, a line end after the last zero", utf16(a) + z16 + utf16("\r\n"), 1, ""},
      {"UTF-16, one line-feed byte after the last zero", utf16(a) + z16 + "\n", 1, ""},
      {"UTF-16, CR LF bytes after the last zero", utf16(a) + z16 + utf16(b) + z16 + "\r\n", 2, ""},
      {"UTF-16, blanks and a tab after the last zero", utf16(a) + z16 + utf16(" \t\n"), 1, ""},
      {"UTF-16, a path after a line end", utf16(a) + z16 + utf16("\n/b"), 1, "\n/b"},
      {"UTF-16, a stray byte after blanks", utf16(a) + z16 + utf16("  ") + "x", 1, "  x"},
      {"UTF-16, ended", utf16(a) + z16 + utf16(b) + z16, 2, ""},
      {"UTF-16, a long unended path is named by its start", utf16(a) + z16 + utf16(longPath), 1,
       longPath.substr(0, kMaxPathListUnits)},
      {"UTF-8, the last path without its zero", a + '\0' + b, 1, b},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + a + '\0' + b, 1, b},
      {"UTF-8, a line end after the last zero", a + '\0' + "\n", 1, ""},
      {"UTF-8, blanks and line ends after the last zero", a + '\0' + " \t\r\n ", 1, ""},
      {"UTF-8, a path after blanks", a + '\0' + "  /b", 1, "  /b"},
      {"UTF-8, ended", a + '\0' + b + '\0', 2, ""},
      {"UTF-8 lines, the last without its end", a + "\n" + b, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PathList got = ReadPathList(c.bytes, 599);
    EXPECT_EQ(got.paths, c.paths);
    EXPECT_EQ(got.unended, c.unended);
  }
}

// A list is read in one pass however many entries it has: millions of empty
// entries are a count, and paths past those the caller takes are counted,
// none of them kept.
TEST(Text, PathListsAreCountedNotKeptPastTheirBound) {
  const std::string zero16(2, '\0');
  std::string utf16;
  for (char c : std::string("/a.jpg")) utf16 += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string bytes;
    std::size_t keep, paths, empty, kept, firstEmpty;
  } cases[] = {
      {"a path, then empty entries to 7 MB", utf16 + zero16 + std::string((7 << 20) - 14, '\0'), 599, 1,
       ((7 << 20) - 14) / 2, 1, 1},
      {"empty entries, then paths", zero16 + zero16 + utf16 + zero16 + utf16 + zero16, 599, 2, 2, 2, 0},
      {"one path more than kept", [&] {
         std::string s;
         for (int i = 0; i < 600; ++i) s += utf16 + zero16;
         return s + zero16;
       }(),
       599, 600, 1, 0, std::string::npos},
      {"as many as kept", [&] {
         std::string s;
         for (int i = 0; i < 599; ++i) s += utf16 + zero16;
         return s;
       }(),
       599, 599, 0, 599, std::string::npos},
      {"a million one-letter lines in UTF-8", [] {
         std::string s;
         for (int i = 0; i < 1000000; ++i) s += "x\n";
         return s;
       }(),
       599, 1000000, 0, 0, std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PathList got = ReadPathList(c.bytes, c.keep);
    EXPECT_EQ(got.paths, c.paths);
    EXPECT_EQ(got.empty, c.empty);
    EXPECT_EQ(got.entries.size(), c.kept);
    EXPECT_EQ(got.firstEmpty, c.firstEmpty);
  }
}
