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

const char* const kPrograms[] = {"vexa",        "vexainst",      "vexa-reg",     "vexalog-send",  "vexa-img",
                                 "vexa-album",  "vidlathe-cli",  "isofs-mkimage", "cdrsim",       "cdr-cli",
                                 "aras-cat",    "vcd-encode",    "vcd-lists",    "vcd-mkimage",   "vexapc-make",
                                 "pdf-demo",    "vexaprt-make",  "vexasdk-cli",  "uicommon-demo", "gallery-demo",
                                 "vexacore-status-demo"};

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
      {"vexaprt-make: a photo named -x", "", bin("vexaprt-make") + " out -- -x", 1, "", "vexaprt-make: -x: "},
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
       "usage: vexalog-send"},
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
