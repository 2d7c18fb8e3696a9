// gallery-demo under a virtual X display on a folder of photos: the control
// hosted by class id shows their thumbnails, and a second run finds them in
// the cache folder; the screenshot is kept as an artifact
// (build/artifacts/gallery-demo.png).
#include <QImage>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/Path.h"
#include "tests/support/FileTree.h"
#include "tests/support/Waits.h"

#include "uicommon/tests/UiTestSupport.h"


using namespace vexa::ui::testing;

namespace {

TEST(GalleryDemoTest, ShowsTheFolderSortedAndTurned) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/xvfb-run");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  TempDir temp;
  const std::string photos = temp.Path("photos");
  std::filesystem::create_directories(photos);
  for (int i = 1; i <= 6; ++i)
    ASSERT_EQ(RunCommand("/usr/bin/convert -seed " + std::to_string(i) + " -size 1200x800 plasma:fractal " +
                         Quote(photos + "/photo" + std::to_string(i) + ".jpg")), 0);
  const std::string build = VEXA_BUILD_DIR;
  std::filesystem::create_directories(build + "/artifacts");
  const std::string shot = build + "/artifacts/gallery-demo.png";
  std::filesystem::remove(shot);
  // Two runs over the same cache folder: the second takes the first one's
  // files, so the folder holds one file per picture and angle.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove(shot);
    std::string out;
    const int rc = RunCommand("ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb timeout 120 /usr/bin/xvfb-run -a "
                              "-s '-screen 0 1024x768x24' " + Quote(build + "/bin/gallery-demo") + " " +
                              Quote(photos) + " --cache " + Quote(temp.Path("cache")) +
                              " --captions --rotate-first --sort name --screenshot " + Quote(shot), &out);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("ContentsChanged"), std::string::npos) << out;
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 480));
    int cached = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp.Path("cache")))
      cached += e.path().extension() == ".bmp";
    EXPECT_EQ(cached, 7);  // six photos, and the first one turned
  }
}

// Without --cache the demo keeps its thumbnails in a folder of its own in
// TMPDIR that names its owner: it is gone when the demo ends, by itself or
// by a stop signal, and one a killed demo left is taken back by the next.
TEST(GalleryDemoTest, ItsOwnCacheFolderGoesWithItAndOneAKilledDemoLeftIsTakenBack) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  TempDir temp;
  const std::string photos = temp.Path("photos"), tmp = temp.Path("tmp");
  std::filesystem::create_directories(photos);
  std::filesystem::create_directories(tmp);
  for (int i = 1; i <= 2; ++i)
    ASSERT_EQ(RunCommand("/usr/bin/convert -size 320x240 xc:" + std::string(i == 1 ? "red" : "blue") + " " +
                         Quote(photos + "/photo" + std::to_string(i) + ".jpg")), 0);
  // The folder of a demo killed outright: made, filled, and its owner gone.
  std::string left;
  ASSERT_EQ(RunCommand("echo leave | " + Quote(std::string(VEXA_BUILD_DIR) + "/tests/owned-temp-probe") + " hold " +
                           Quote(tmp) + " gallery-demo-cache",
                       &left),
            0)
      << left;
  while (!left.empty() && left.back() == '\n') left.pop_back();
  ASSERT_TRUE(vexa::base::WriteFileAtomic(left + "/thumb.bmp", "a thumbnail"));
  ASSERT_EQ(vexa::testsupport::FileTree(tmp).size(), 3u);

  const std::string demo = std::string(VEXA_BUILD_DIR) + "/bin/gallery-demo";
  const std::string env = "TMPDIR=" + Quote(tmp) + " QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ";
  std::string out;
  ASSERT_EQ(RunCommand(env + Quote(demo) + " " + Quote(photos) + " --screenshot " + Quote(temp.Path("shot.png")), &out),
            0)
      << out;
  EXPECT_TRUE(vexa::testsupport::FileTree(tmp).empty()) << "left in TMPDIR";

  // Stopped while it shows its thumbnails.
  std::string command = "exec env " + env + Quote(demo) + " " + Quote(photos) + " >/dev/null";
  std::string shell = "/bin/sh", dashC = "-c";
  char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
  pid_t stopped = -1;
  ASSERT_EQ(::posix_spawn(&stopped, shell.c_str(), nullptr, nullptr, argv, environ), 0);
  const bool showing = vexa::testsupport::WaitUntil([&] {
    for (const auto& [path, what] : vexa::testsupport::FileTree(tmp)) {
      if (std::filesystem::path(path).extension() == ".bmp") return true;
    }
    return false;
  });
  EXPECT_TRUE(showing) << vexa::testsupport::InVain("a thumbnail in the demo's cache folder");
  ASSERT_EQ(::kill(stopped, SIGTERM), 0);
  const vexa::testsupport::ChildEnd end = vexa::testsupport::WaitChild(stopped, "gallery-demo");
  ASSERT_TRUE(end.ended) << end.failure;
  EXPECT_EQ(end.Code(), 128 + SIGTERM);
  EXPECT_TRUE(vexa::testsupport::FileTree(tmp).empty()) << "left in TMPDIR";
}

// A folder of photos that is not there, is no folder or holds no picture is
// refused at once, in either mode, with its name and status 1: no window, no
// screenshot of an empty gallery, no cache.
TEST(GalleryDemoTest, AFolderWithoutPicturesIsRefusedAtOnce) {
  TempDir temp;
  const std::string empty = temp.Path("empty"), texts = temp.Path("texts"), inside = temp.Path("inside");
  std::filesystem::create_directories(empty);
  std::filesystem::create_directories(texts);
  std::filesystem::create_directories(inside + "/deeper");
  ASSERT_TRUE(WriteAll(texts + "/notes.txt", "no picture"));
  ASSERT_TRUE(WriteAll(inside + "/deeper/photo.jpg", "a picture in a folder inside, not searched"));
  ASSERT_TRUE(WriteAll(temp.Path("photo.jpg"), "a file"));
  ASSERT_EQ(::mkfifo(temp.Path("pipe").c_str(), 0600), 0);
  // The kinds shown are the registry's file filter, named in brackets.
  const std::string none = " holds no pictures (*.";
  struct Case {
    std::string folder;
    std::string said;
  } const cases[] = {
      {temp.Path("missing"), "cannot open the folder '" + temp.Path("missing") + "': No such file or directory"},
      {temp.Path("photo.jpg"), "'" + temp.Path("photo.jpg") + "' is a regular file, not a folder of photos"},
      {temp.Path("pipe"), "'" + temp.Path("pipe") + "' is a FIFO, not a folder of photos"},
      {empty, "'" + empty + "'" + none},
      {texts, "'" + texts + "'" + none},
      {inside, "'" + inside + "'" + none},
  };
  const std::string demo = "QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 " +
                           Quote(std::string(VEXA_BUILD_DIR) + "/bin/gallery-demo") + " ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    for (const std::string& run : {Quote(c.folder) + " --screenshot " + Quote(temp.Path("shot.png")),
                                   "--fill-cache " + Quote(c.folder) + " " + Quote(temp.Path("cache"))}) {
      std::string out;
      EXPECT_EQ(RunCommand(demo + run, &out), 1) << run << "\n" << out;
      // One line, that begins with why.
      EXPECT_EQ(out.rfind("gallery-demo: " + c.said, 0), 0u) << run << "\n" << out;
      EXPECT_EQ(out.find('\n'), out.size() - 1) << run << "\n" << out;
      EXPECT_FALSE(std::filesystem::exists(temp.Path("shot.png"))) << run;
      EXPECT_FALSE(std::filesystem::exists(temp.Path("cache"))) << run;
    }
  }
}

}  // namespace
