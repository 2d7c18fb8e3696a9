/*
 * Points the configuration, cache and temporary folders of each test into its scratch folder,
 * registers the logger, orchestrator and locale utility class ids under the current user so that
 * creating them loads the `vexawiz_fakes` module, and starts COM. The fakes' shared `FakeState` is
 * fetched from that module and reset for each test. Helpers write product registry values and make
 * picture files or files of a given size. `RunInChild` and `RunUnderXvfb` run one test of this
 * program again in a child. The child is told apart by a command-line flag, so it runs the test
 * body instead of starting another child.
 */
#include "wizard/tests/WizTestSupport.h"

#include <QColor>
#include <QImage>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "idl/vexalog.h"
#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "wizard/common/WizUtil.h"

namespace vexa::wiz::testing {

void WizTest::SetUp() {
  UiTest::SetUp();
  ::setenv("XDG_CONFIG_HOME", m_temp.Path("config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", m_temp.Path("cache").c_str(), 1);
  ::setenv("TMPDIR", m_temp.dir().c_str(), 1);
  // Each class id gets an `InprocServer32` default value naming the fakes module, so a later
  // `CoCreateInstance` for it resolves to the fakes.
  for (const CLSID* clsid : {&CLSID_VexaLogger, &CLSID_VEXACore1, &CLSID_VEXALocUtil}) {
    const std::string key = "Software\\Classes\\CLSID\\" + vexa::com::GuidToString(*clsid) + "\\InprocServer32";
    vexa::reg::SetValue(vexa::reg::Hive::CurrentUser, key, "", vexa::reg::Value::String("vexawiz_fakes"));
  }
  // Static, so the module is loaded once per process and its state outlives each test; this is why
  // `Reset` runs in every `SetUp`.
  static vexa::base::Module fakes = vexa::base::Module::Load("vexawiz_fakes");
  ASSERT_TRUE(fakes) << fakes.Error();
  m_fake = fakes.Function<FakeState* (*)()>("VexaWizFakeState")();
  m_fake->Reset();
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
}

void WizTest::TearDown() {
  // Undone in reverse order of `SetUp`: COM first, the base fixture last.
  CoUninitialize();
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("TMPDIR");
  UiTest::TearDown();
}

void WizTest::SetProductString(const char* name, const std::string& value) {
  vexa::reg::SetValue(vexa::reg::Hive::LocalMachine, kWizProductKey, name, vexa::reg::Value::String(value));
}

void WizTest::SetProductDword(const char* name, DWORD value) {
  vexa::reg::SetValue(vexa::reg::Hive::LocalMachine, kWizProductKey, name, vexa::reg::Value::Dword(value));
}

std::string WizTest::Photo(const std::string& name, int w, int h) {
  const std::string path = m_temp.Path(name);
  vexa::base::MakeDirs(vexa::base::DirName(path));
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  const std::string ext = vexa::base::Extension(name);
  // The match is case-sensitive, so any other extension, such as ".JPG" or ".PNG", is saved as
  // JPEG.
  const char* format = ext == ".png" ? "PNG" : ext == ".bmp" ? "BMP" : "JPG";
  image.save(QString::fromStdString(path), format);
  return path;
}

std::string WizTest::FileOfSize(const std::string& name, std::size_t bytes) {
  const std::string path = m_temp.Path(name);
  vexa::base::MakeDirs(vexa::base::DirName(path));
  std::ofstream out(path, std::ios::binary);
  // A sparse file costs nothing on disk.
  if (bytes > 0) {
    // Seeking to `bytes - 1` and writing one byte gives exactly `bytes` bytes; for example, 10
    // seeks to 9 and writes 1. Zero bytes is skipped because `bytes - 1` would wrap the unsigned
    // size.
    out.seekp(static_cast<std::streamoff>(bytes - 1));
    out.put('\0');
  }
  return path;
}

namespace {

// Whether this program's command line holds the flag. Told by a flag, never
// by the environment, so an inner run cannot start another.
bool HasFlag(const std::string& flag) {
  // Arguments are separated by NUL bytes, and each whole argument is compared with the flag. For
  // "prog\0--in-child\0", "prog" fails at offset 0 and "--in-child" matches at offset 5; a last
  // argument with no NUL is compared up to the end.
  const std::string args = vexa::ui::testing::ReadAll("/proc/self/cmdline");
  std::size_t at = 0;
  while (at < args.size()) {
    const std::size_t end = args.find('\0', at);
    if (args.compare(at, end == std::string::npos ? std::string::npos : end - at, flag) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

std::string SelfPath() {
  char self[4096] = {};
  // `readlink` writes no terminator, so the string is built from `len`; a failure yields empty,
  // and the callers then return -1.
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return len > 0 ? std::string(self, static_cast<std::size_t>(len)) : std::string();
}

}  // namespace

bool InXvfb() { return HasFlag("--in-xvfb"); }

bool InChild() { return HasFlag("--in-child") || InXvfb(); }

int RunInChild(const std::string& test, const std::string& env, std::string* out) {
  using vexa::ui::testing::Quote;
  const std::string self = SelfPath();
  if (self.empty()) return -1;
  // `timeout 300` bounds the child's run. The `--in-child` flag makes the child's `InChild()`
  // true, so it runs the test body instead of spawning again.
  return vexa::ui::testing::RunCommand("timeout 300 env QT_QPA_PLATFORM=offscreen " + env + " " + Quote(self) +
                                           " --gtest_filter=" + Quote(test) + " --in-child",
                                       out);
}

std::string ShotFolder() {
  const std::string folder = std::string(VEXA_BUILD_DIR) + "/artifacts/vexawiz";
  vexa::base::MakeDirs(folder);
  return folder;
}

int RunUnderXvfb(const std::string& test, const std::string& env, bool windowManager, std::string* out,
                 const std::string& screen) {
  using vexa::ui::testing::Quote;
  const std::string self = SelfPath();
  if (self.empty()) return -1;
  const std::string run = "env QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0 " + env +
                          " " + Quote(self) + " --gtest_filter=" + Quote(test) + " --in-xvfb";
  const std::string folder = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "xvfbrun");
  std::string command;
  // `xvfb-run`'s status would be openbox's, so the script saves the test's output and exit status
  // to files, then ends openbox.
  if (windowManager) {
    // The test starts once openbox manages the display, and ends it.
    const std::string script = folder + "/run.sh";
    vexa::ui::testing::WriteAll(script, "#!/bin/sh\n" + run + " > " + Quote(folder + "/out") + " 2>&1\necho $? > " +
                                            Quote(folder + "/rc") + "\nopenbox --exit\n");
    ::chmod(script.c_str(), 0755);
    command = "timeout 300 /usr/bin/xvfb-run -a -s " + Quote("-screen 0 " + screen) +
              " /usr/bin/openbox --sm-disable --startup " + Quote(script);
  } else {
    command = "timeout 300 /usr/bin/xvfb-run -a -s " + Quote("-screen 0 " + screen) + " " + run;
  }
  std::string output;
  int rc = vexa::ui::testing::RunCommand(command, &output);
  if (windowManager) {
    output += vexa::ui::testing::ReadAll(folder + "/out");
    const std::string status = vexa::ui::testing::ReadAll(folder + "/rc");
    // An empty or missing status file, for example when the script never ran, gives -1.
    rc = status.empty() ? -1 : std::atoi(status.c_str());
  }
  vexa::base::RemoveAll(folder);
  if (out) *out = output;
  return rc;
}

}  // namespace vexa::wiz::testing
