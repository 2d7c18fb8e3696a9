// Every program of the system reads its command line the same way: -h or
// --help prints the usage on standard output (status 0); an option it does
// not take is named on standard error with the usage (status 2); options
// stand anywhere among the operands; "--" ends them, so a file may be named
// "-x"; "--name=value" is "--name value". vexa keeps its own "/x:"
// switches (its usage is asked the same way); vexainst its "/k" tokens.
// And the programs with windows where no window system answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Path.h"
#include "tests/support/Checkers.h"

namespace {

const std::string kBuild = VEXA_BUILD_DIR;
const std::string kSamples = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples";

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Read(const std::string& path) {
  std::string s;
  vexa::base::ReadFile(path, &s);
  return s;
}

// A program of the build, by name.
std::string Bin(const std::string& program) {
  return Quote(kBuild + (program == "vexacore-status-demo" ? "/tests/" : "/bin/") + program);
}

const char* const kPrograms[] = {"vexa",        "vexainst",      "vexa-reg",     "vexalog",       "vexalog-send",
                                 "vexa-img",    "vexa-album",    "vidlathe-cli", "isofs-mkimage", "cdrsim",
                                 "cdr-cli",     "aras-cat",      "vcd-encode",   "vcd-lists",     "vcd-mkimage",
                                 "vexapc-make", "pdf-demo",      "vexaprt-make", "vexasdk-cli",   "uicommon-demo",
                                 "gallery-demo", "vexacore-status-demo"};

struct Case {
  std::string name;
  std::string setup;    // shell commands run first in the case's folder (their output is not kept)
  std::string command;  // run in the case's folder
  int status = 0;
  std::string out = "";    // found in standard output ("" for any)
  std::string err = "";    // found in standard error ("" for any)
  std::string made = "";   // a file the command makes in the folder ("" for none)
  std::string check = "";  // a shell command that must then succeed ("" for none)
};

class ToolCommandLines : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-cmdlines-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { vexa::base::RemoveAll(root_); }

  void Run(const Case& c, int n) {
    SCOPED_TRACE(c.name);
    const std::string folder = root_ + "/case" + std::to_string(n);
    ASSERT_TRUE(vexa::base::MakeDirs(folder));
    const std::string cd = "cd " + Quote(folder) + " && ";
    if (!c.setup.empty()) {
      ASSERT_EQ(vexa::testsupport::Shell(cd + c.setup), 0) << c.setup;
    }
    int status = -1;
    const std::string out = vexa::testsupport::ShellOutput(
        cd + "timeout 300 sh -c " + Quote(c.command) + " 2>" + Quote(root_ + "/err" + std::to_string(n)), &status);
    const std::string err = Read(root_ + "/err" + std::to_string(n));
    EXPECT_EQ(status, c.status) << "standard output:\n" << out << "standard error:\n" << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << "standard output:\n" << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << "standard error:\n" << err;
    if (!c.made.empty()) {
      EXPECT_TRUE(vexa::base::FileExists(folder + "/" + c.made)) << c.made << "\n" << err;
    }
    if (!c.check.empty()) {
      EXPECT_EQ(vexa::testsupport::Shell(cd + c.check), 0) << c.check;
    }
  }

  std::string root_;
};

// The usage on standard output when asked for, and nothing on standard
// error; an option no program takes named on standard error, with nothing
// on standard output and nothing done.
TEST_F(ToolCommandLines, HelpAndAnUnknownOptionAreTheSameEverywhere) {
  int n = 0;
  for (const std::string program : kPrograms) {
    const std::string bin = Bin(program);
    Case help{program + " --help", "", bin + " --help", 0, program == "vexa" ? "Usage: vexa" : "usage: " + program};
    Run(help, ++n);
    EXPECT_EQ(Read(root_ + "/err" + std::to_string(n)), "") << program;
    // vexa logs a switch it does not take and goes on without it.
    if (program == "vexa") continue;
    const std::string named = program + (program == "vexainst" ? ": unknown switch --bogus\n"
                                         : program == "vexa-reg" ? "ERROR: unknown option --bogus\n"
                                                                 : ": unknown option --bogus\n");
    Case bogus{program + " --bogus", "", bin + " --bogus x y", 2, "", named.substr(program == "vexa-reg" ? 8 : 0)};
    Run(bogus, ++n);
    EXPECT_EQ(vexa::base::FileExists(root_ + "/case" + std::to_string(n) + "/x"), false);
  }
}

// The conventions at work in each program: "--" before a file named "-x",
// "--name=value", options after the operands, and what each program kept.
TEST_F(ToolCommandLines, OptionsStandAnywhereAndDoubleDashEndsThem) {
  auto bin = [](const char* program) { return Bin(program); };
  const std::string photo = Quote(kSamples + "/photos/boats.jpg"), music = Quote(kSamples + "/music/theme.mp3");
  const std::string photoAsX = "cp " + photo + " ./-x";
  const std::vector<Case> cases = {
      {"aras-cat: a file named -x.mp3 after --", "cp " + music + " ./-x.mp3", bin("aras-cat") + " -- -x.mp3", 0,
       "durationMs="},
      {"aras-cat: -x.mp3 without -- is an option", "cp " + music + " ./-x.mp3", bin("aras-cat") + " -q -x.mp3", 2, "",
       "aras-cat: unknown option -x.mp3\n"},
      {"isofs-mkimage: --volume=ID and a folder named -x", "mkdir ./-x && echo a > ./-x/a.txt",
       bin("isofs-mkimage") + " --volume=DASHED -- -x out.iso", 0, "", "", "out.iso", "grep -aq DASHED out.iso"},
      {"vcd-lists: a description named -x", "printf 'max 2\\nplay 1 items=1000 next=2\\nend 2\\n' > ./-x", bin("vcd-lists") + " -- -x LOT.VCD PSD.VCD",
       0, "", "", "PSD.VCD"},
      {"vcd-mkimage: the option first", "cp " + photo + " b.jpg && printf 'fs 1\\nfile b.jpg /B.JPG\\n' > ./-x",
       bin("vcd-mkimage") + " --no-pad -- -x out.bin", 0, "", "", "out.cue"},
      {"vcd-encode: an output named -x, options anywhere", "",
       bin("vcd-encode") + " -q 20 video -f 3 -- -x " + photo, 0, "", "", "-x"},
      {"vidlathe-cli: --quant=Q and a picture named -x", photoAsX,
       bin("vidlathe-cli") + " still 5 out.mpg --quant=20 -- -x", 0, "", "", "out.mpg"},
      {"vidlathe-cli: --ms=MS is read", photoAsX, bin("vidlathe-cli") + " still 5 out.mpg --ms=0 -- -x", 2, "",
       "vidlathe-cli: --ms takes a display time from 1 to 1000000 ms, not '0'\n"},
      {"vexa-img: a picture named -x", photoAsX, bin("vexa-img") + " info -- -x", 0, "-x type "},
      {"vexa-img: --matte=R,G,B", photoAsX, bin("vexa-img") + " resize --matte=0,0,0 -- -x small.jpg 64 48", 0, "",
       "", "small.jpg", "test \"$(" + bin("vexa-img") + " info small.jpg)\" = 'small.jpg type 101 64x48'"},
      {"vexa-img: an option after the operands", photoAsX, bin("vexa-img") + " resize ./-x small.jpg 64 48 --box", 0,
       "", "", "small.jpg"},
      {"vexa-img: a negative angle is an operand", photoAsX, bin("vexa-img") + " rotate -- -x r.jpg -90", 1, "",
       "degrees must be > 0 and <= 360"},
      {"vexa-album: --title=T and an album named -x", "",
       bin("vexa-album") + " new --title=Summer -- -x && " + bin("vexa-album") + " dump -- -x", 0,
       "titleSlide.line1: Summer\n"},
      {"vexa-album: --from-partner before the files", "",
       bin("vexa-album") + " convert --from-partner " + Quote(kSamples + "/marwick-album.xml") + " out.xml", 0, "",
       "", "out.xml"},
      {"vexa-album: an option another command takes", "", bin("vexa-album") + " new out.xml --from-partner", 2, "",
       "vexa-album: new takes no --from-partner\n"},
      {"pdf-demo: --title=T and an output named -x", "", bin("pdf-demo") + " --title=Dashed --no-compress -- -x", 0,
       "", "", "-x", "grep -aq '/Title (Dashed)' ./-x"},
      {"vexaprt-make: --tmp=DIR is read", "", bin("vexaprt-make") + " out --tmp=nowhere/x " + photo, 1, "",
       "vexaprt-make: cannot make a working folder in nowhere/x\n"},
      {"vexaprt-make: a photo named -x", "", bin("vexaprt-make") + " out -- -x", 1, "",
       "vexaprt-make: the photo -x cannot be read: "},
      {"vexapc-make: a photo named -x", "", bin("vexapc-make") + " pc -- -x", 1, "",
       "vexapc-make: no such photo or folder: -x\n"},
      {"vexasdk-cli: a picture named -x", "", bin("vexasdk-cli") + " names -- -x", 0, "-x\n"},
      {"vexasdk-cli: --delay=S is read", "", bin("vexasdk-cli") + " make-disc --delay=1 " + photo, 2, "",
       "vexasdk-cli: --delay takes a whole number from 2 to 2147483647, not '1'\n"},
      {"cdrsim: --media=M and a recorder named -x", "",
       bin("cdrsim") + " create --media=cdrw -- -x && " + bin("cdrsim") + " disc -- -x", 0, "media cdrw"},
      {"cdr-cli: --sim=F, --log=F and a file named -x",
       bin("cdrsim") + " create sim --media cdr >/dev/null && head -c 6144 /dev/zero > ./-x",
       bin("cdr-cli") + " write --sim=sim --log=coms.log -- -x", 0, "", "", "coms.log"},
      {"vexa-reg: a value named -x, the key after --", "",
       bin("vexa-reg") + " add 'HKCU\\Software\\Dashed' /v -x /d 1 /f && " + bin("vexa-reg") +
           " query -- 'HKCU\\Software\\Dashed'",
       0, "    -x    REG_SZ    1\n"},
      {"vexa-reg: -h", "", bin("vexa-reg") + " -h", 0, "usage: vexa-reg"},
      {"vexa-reg: a command it cannot take", "", bin("vexa-reg") + " query", 2, "", "usage: vexa-reg"},
      {"vexalog-send: --reset and --path together", "", bin("vexalog-send") + " --reset --path", 2, "",
       "vexalog-send: --reset and --path are two commands; give one of them\nusage: vexalog-send"},
      {"vexainst: a switch in the wrong case", "", bin("vexainst") + " /K", 2, "", "vexainst: unknown switch /K\n"},
      {"vexainst: a token that is no switch", "", bin("vexainst") + " '/s k'", 2, "", "vexainst: unknown switch k\n"},
      {"uicommon-demo: --screenshot=F and --caption=T", "",
       bin("uicommon-demo") + " --caption=-x --screenshot=shot.png", 0, "", "", "shot.png"},
      {"gallery-demo: --screenshot=F and a folder named -x", "mkdir ./-x && cp " + photo + " ./-x/",
       bin("gallery-demo") + " --screenshot=shot.png -- -x", 0, "", "", "shot.png"},
  };
  int n = 0;
  for (const Case& c : cases) Run(c, ++n);
}

// An option given twice counts as given last, in every tool, as in programs
// read by getopt: the earlier value is neither used nor refused.
TEST_F(ToolCommandLines, AnOptionGivenTwiceCountsAsGivenLast) {
  auto bin = [](const char* program) { return Bin(program); };
  const std::string photo = Quote(kSamples + "/photos/boats.jpg");
  const std::string reg = bin("vexa-reg") + " add 'HKCU\\Software\\Twice' ";
  const std::string query = " && " + bin("vexa-reg") + " query 'HKCU\\Software\\Twice'";
  const std::vector<Case> cases = {
      {"cdrsim: --capacity", "", bin("cdrsim") + " create sim --media cdr --capacity 5 --capacity 2000", 0, "", "",
       "sim/drive.conf", "grep -qx 'capacity = 2000' sim/drive.conf"},
      {"vcd-encode: -q", "", bin("vcd-encode") + " video -q 99 -f 3 -q 8 out.mpg " + photo, 0, "", "", "out.mpg"},
      {"vidlathe-cli: --quant", "", bin("vidlathe-cli") + " still 5 out.mpg --quant 99 --quant 8 " + photo, 0, "", "",
       "out.mpg"},
      {"vexa-reg: /v", "", reg + "/v A /d 1 /v B /f" + query, 0, "    B    REG_SZ    1\n"},
      {"vexa-reg: /v, then /ve", "", reg + "/v A /ve /d 2 /f" + query, 0, "    (Default)    REG_SZ    2\n"},
      {"vexalog-send: --path", "", bin("vexalog-send") + " --path --path extra", 2, "",
       "vexalog-send: --path takes nothing more, not 'extra'\n"},
      {"gallery-demo: --fill-cache", "mkdir photos && cp " + photo + " photos/",
       bin("gallery-demo") + " --fill-cache --fill-cache photos cache", 0, "1 of 1 photos"},
  };
  int n = 0;
  for (const Case& c : cases) Run(c, ++n);
}

// Title lines and captions are text in the character set of the user's
// locale: "café" typed in a Latin-1 locale (the é one byte, 0xE9) comes out
// as UTF-8 "café" in what each program writes, read back by a tool of the
// output's own kind (isoinfo and xmllint on the disc, xmllint on the page,
// pdftotext and pdfinfo on the PDFs; where the text is drawn, ImageMagick's
// compare and ffmpeg against the same text given in a UTF-8 locale). File
// names stay the bytes given, so a photo named in Latin-1 is found. Text
// the disc cannot hold (a byte that is no text in the locale's character
// set, a control character, U+FFFF) is refused before anything is written,
// with status 2 and the character named. The Latin-1 and Greek locales are
// compiled for the test.
TEST_F(ToolCommandLines, TextIsReadInTheCharacterSetOfTheLocale) {
  for (const char* tool : {"localedef", "convert", "compare", "isoinfo", "xmllint", "pdftotext", "pdfinfo", "ffmpeg"}) {
    if (vexa::testsupport::HaveProgram(tool)) continue;
    if (vexa::testsupport::CheckersRequired()) FAIL() << tool << " missing";
    GTEST_SKIP() << tool << " missing";
  }
  auto bin = [](const char* program) { return Bin(program); };
  const std::string locales = root_ + "/locale";
  ASSERT_TRUE(vexa::base::MakeDirs(locales));
  ASSERT_LE(vexa::testsupport::Shell("localedef -i de_DE -f ISO-8859-1 " + Quote(locales + "/de_DE.ISO-8859-1") +
                                     " >/dev/null 2>&1"),
            1);  // 1: warnings only
  ASSERT_LE(vexa::testsupport::Shell("localedef -i el_GR -f ISO-8859-7 " + Quote(locales + "/el_GR.ISO-8859-7") +
                                     " >/dev/null 2>&1"),
            1);
  // What glibc keeps of the search path it built for LOCPATH, and the font
  // caches of the programs that draw text, live as long as the process: not
  // leaks of the programs'.
  const std::string lsan = "LSAN_OPTIONS=" + Quote("suppressions=" + std::string(VEXA_TEST_SOURCE_DIR) +
                                                   "/../../apps/tests/lsan.supp:print_suppressions=0:use_tls=0") +
                           " ";
  const std::string latin1 = lsan + "LC_ALL=de_DE.ISO-8859-1 LANG=de_DE.ISO-8859-1 LOCPATH=" + Quote(locales) + " ";
  const std::string greek = lsan + "LC_ALL=el_GR.ISO-8859-7 LOCPATH=" + Quote(locales) + " ";
  const std::string utf8 = lsan + "LC_ALL=C.UTF-8 ", ascii = lsan + "LC_ALL=C ";
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  const std::string cafe = "caf\xE9", cafeUtf8 = "caf\xC3\xA9";
  // A photo, and the same photo under a Latin-1 name.
  const std::string photo = "convert -size 96x64 gradient:navy-orange p.jpg && cp p.jpg \"$(printf '\\351t\\351.jpg')\"";
  const std::string latinPhoto = Quote("\xE9t\xE9.jpg");
  const std::string sim = bin("cdrsim") + " create sim --media cdr && mkdir work";
  const std::string disc = "VEXA_SCSI_TRANSPORT=sim:\"$PWD/sim\" " + bin("vexasdk-cli") + " make-disc --temp work ";
  // The text of an element of an XML file, and the equality of two pictures
  // (the count of pixels that differ) and of two streams' decoded frames.
  auto xmlText = [&](const std::string& file, const std::string& element, bool html = false) {
    return "test \"$(xmllint " + std::string(html ? "--html " : "") + "--xpath 'normalize-space(//*[local-name()=\"" +
           element + "\"])' " + file + " 2>/dev/null)\" = " + Quote(cafeUtf8);
  };
  auto samePicture = [](const std::string& a, const std::string& b) {
    return "test \"$(compare -metric AE " + a + " " + b + " null: 2>&1)\" = 0";
  };
  auto frames = [](const std::string& mpg) { return "$(ffmpeg -v error -i " + mpg + " -map 0:v -f framemd5 - | md5sum)"; };
  const std::vector<Case> cases = {
      {"vexasdk-cli: a title line on the disc", photo + " && " + sim, latin1 + disc + "-1 " + Quote(cafe) + " " + latinPhoto,
       0, "the disc is finished", "", "sim/disc-0001.cue",
       "/usr/bin/python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); open(sys.argv[2], 'wb').write(b''.join("
       "d[i + 24:i + 2072] for i in range(0, len(d) - 2351, 2352)))\" sim/disc-0001.bin disc.iso && "
       "isoinfo -J -i disc.iso -x '/ORLDISC/ALBUM_A/ALBUM.XML;1' > album.xml && " + xmlText("album.xml", "line1")},
      {"vexapc-make: a title line on the pages", photo,
       latin1 + bin("vexapc-make") + " -1 " + Quote(cafe) + " pc " + latinPhoto, 0, "", "", "pc/VIEW/ALBUM.HTM",
       // A page is UTF-8 as it declares (an HTML reader takes a byte that is
       // not as Latin-1).
       xmlText("pc/VIEW/ALBUM.HTM", "title", true) + " && iconv -f UTF-8 -t UTF-8 pc/VIEW/ALBUM.HTM >/dev/null"},
      {"vexaprt-make: a title line in the PDFs", photo,
       latin1 + bin("vexaprt-make") + " prt --title1 " + Quote(cafe) + " " + latinPhoto, 0, "", "", "prt/INSERT.PDF",
       "pdftotext -enc UTF-8 prt/INSERT.PDF - | grep -q " + Quote(cafeUtf8)},
      {"vexa-img title: a title line drawn", utf8 + bin("vexa-img") + " title ref.jpg " + Quote(cafeUtf8) + " '' ''",
       latin1 + bin("vexa-img") + " title t.jpg " + Quote(cafe) + " '' ''", 0, "", "", "t.jpg",
       samePicture("t.jpg", "ref.jpg")},
      {"pdf-demo: the document's title", "", latin1 + bin("pdf-demo") + " --title " + Quote(cafe) + " out.pdf", 0, "",
       "", "out.pdf", "pdfinfo -enc UTF-8 out.pdf | grep -q " + Quote("^Title: *" + cafeUtf8 + "$")},
      {"vexa-album: a title line of the album", "",
       latin1 + bin("vexa-album") + " new a.xml --title " + Quote(cafe), 0, "", "", "a.xml", xmlText("a.xml", "line1")},
      {"vcd-encode: a caption drawn", photo + " && " + utf8 + bin("vcd-encode") + " video -f 3 ref.mpg p.jpg::" +
                                          Quote(cafeUtf8),
       latin1 + bin("vcd-encode") + " video -f 3 out.mpg " + latinPhoto + "::" + Quote(cafe), 0, "", "", "out.mpg",
       "test \"" + frames("out.mpg") + "\" = \"" + frames("ref.mpg") + "\""},
      {"uicommon-demo: a caption drawn",
       utf8 + noDisplay + bin("uicommon-demo") + " --caption " + Quote(cafeUtf8) + " --screenshot ref.png",
       latin1 + noDisplay + bin("uicommon-demo") + " --caption " + Quote(cafe) + " --screenshot shot.png", 0, "", "",
       "shot.png", samePicture("shot.png", "ref.png")},
      // Refused, and nothing written.
      {"vexasdk-cli: a byte that is no UTF-8", photo + " && " + sim, utf8 + disc + "-1 " + Quote(cafe) + " p.jpg", 2, "",
       "vexasdk-cli: title line 1 holds a byte that is not UTF-8 text (the byte \\xE9 at character 4): caf\\xE9\n", "",
       "test ! -e sim/disc-0001.bin"},
      {"vexapc-make: an escape in Latin-1", photo,
       latin1 + bin("vexapc-make") + " -2 " + Quote("a\x1B" "b") + " pc p.jpg", 2, "",
       "vexapc-make: title line 2 holds a character that the disc cannot hold (U+001B at character 2): a\\x1Bb\n", "",
       "test ! -e pc"},
      {"vexaprt-make: a byte that is no text in the C locale", photo,
       ascii + bin("vexaprt-make") + " prt --title3 " + Quote(cafe) + " p.jpg", 2, "",
       "vexaprt-make: title line 3 holds a byte that is not UTF-8 text (the byte \\xE9 at character 4): caf\\xE9\n", "",
       "test ! -e prt"},
      {"vexa-img title: a bell in Latin-1", "", latin1 + bin("vexa-img") + " title t.jpg a b " + Quote("\a"), 2, "",
       "vexa-img: title line 3 holds a character that the disc cannot hold (U+0007 at character 1): \\x07\n", "",
       "test ! -e t.jpg"},
      // DEL and the C1 controls: a Latin-1 byte 0x85 is U+0085.
      {"vexa-img title: a C1 control in Latin-1", "", latin1 + bin("vexa-img") + " title t.jpg a " + Quote("b\x85") + " c",
       2, "", "vexa-img: title line 2 holds a control character (U+0085 at character 2): b\\x85\n", "",
       "test ! -e t.jpg"},
      {"vexa-album: DEL", "", utf8 + bin("vexa-album") + " new a.xml --title " + Quote("a\x7F"), 2, "",
       "vexa-album: title line 1 holds a control character (U+007F at character 2): a\\x7F\n", "", "test ! -e a.xml"},
      {"vcd-encode: a caption with a C1 control", photo,
       utf8 + bin("vcd-encode") + " video out.mpg p.jpg::" + Quote("csi\xC2\x9B" "2J"), 2, "",
       "vcd-encode: the caption of p.jpg holds a control character (U+009B at character 4): csi\\u009B2J\n", "",
       "test ! -e out.mpg"},
      {"pdf-demo: U+FFFF", "", utf8 + bin("pdf-demo") + " --title " + Quote("x\xEF\xBF\xBF") + " out.pdf", 2, "",
       "pdf-demo: --title holds a character that the disc cannot hold (U+FFFF at character 2): x\xEF\xBF\xBF\n", "",
       "test ! -e out.pdf"},
      // Alpha, then 0xFF, no letter of ISO-8859-7: the byte where that
      // set's reading stops is named, not the alpha, which read as UTF-8
      // would begin a broken sequence.
      {"vexa-album: a byte that is no text in ISO-8859-7", "",
       greek + bin("vexa-album") + " new a.xml --title " + Quote("\xE1\xFF"), 2, "",
       "vexa-album: title line 1 holds a byte that is not ISO-8859-7 text (the byte \\xFF at character 2): "
       "\\xE1\\xFF\n",
       "", "test ! -e a.xml"},
      {"vexa-album: the second title line", "",
       latin1 + bin("vexa-album") + " new a.xml --title " + Quote(cafe) + " --title " + Quote("\x1B"), 2, "",
       "vexa-album: title line 2 holds a character that the disc cannot hold (U+001B at character 1): \\x1B\n", "",
       "test ! -e a.xml"},
      {"vcd-encode: a caption with a byte that is no UTF-8", photo,
       utf8 + bin("vcd-encode") + " video out.mpg p.jpg::" + Quote(cafe), 2, "",
       "vcd-encode: the caption of p.jpg holds a byte that is not UTF-8 text (the byte \\xE9 at character 4): "
       "caf\\xE9\n",
       "", "test ! -e out.mpg"},
  };
  int n = 0;
  for (const Case& c : cases) Run(c, ++n);
}

// The programs with windows, where no window system answers: a screenshot
// is drawn offscreen and made; a window is refused with why (status 2),
// where Qt would end the program with an abort.
TEST_F(ToolCommandLines, WindowsWithoutADisplay) {
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  const std::string photos = "mkdir photos && cp " + Quote(kSamples + "/photos/boats.jpg") + " photos/";
  const std::string why = "no display to show the window on: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset.";
  const std::vector<Case> cases = {
      {"uicommon-demo: a screenshot", "", noDisplay + Bin("uicommon-demo") + " --screenshot shot.png", 0, "", "",
       "shot.png"},
      {"uicommon-demo: a window", "", noDisplay + Bin("uicommon-demo"), 2, "", "uicommon-demo: " + why},
      {"gallery-demo: a screenshot", photos, noDisplay + Bin("gallery-demo") + " photos --screenshot shot.png", 0, "",
       "", "shot.png"},
      {"gallery-demo: a window", photos, noDisplay + Bin("gallery-demo") + " photos", 2, "", "gallery-demo: " + why},
      {"vexacore-status-demo: its dialog", "", noDisplay + Bin("vexacore-status-demo") + " shot.png", 2, "",
       "vexacore-status-demo: no display to show the dialog on: "},
  };
  int n = 0;
  for (const Case& c : cases) Run(c, ++n);
}

}  // namespace
