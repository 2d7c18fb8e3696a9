// The settings file: what a read finds, and what a rewrite writes, checked
// byte for byte against expected files with cmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "platform/base/Path.h"
#include "wizard/session/SettingsFile.h"
#include "tests/support/Waits.h"
#include "wizard/tests/PlainTestSupport.h"

using namespace vexa::wiz;
using vexa::wiz::testing::Quote;
using vexa::wiz::testing::ReadAll;
using vexa::wiz::testing::RunCommand;

namespace {

class SettingsFileTest : public vexa::wiz::testing::PlainTest {
 protected:
  std::string Fixture(const std::string& name) {
    const std::string copy = m_temp.Path(name);
    std::string bytes;
    EXPECT_TRUE(vexa::base::ReadFile(std::string(VEXA_TEST_SOURCE_DIR) + "/data/" + name, &bytes));
    EXPECT_TRUE(vexa::base::WriteFileAtomic(copy, bytes));
    return copy;
  }
  // cmp's verdict on two files (skipped when cmp is missing).
  void ExpectSameBytes(const std::string& path, const std::string& expectedFixture) {
    VEXA_WIZ_REQUIRE_TOOL("/usr/bin/cmp");
    std::string out;
    EXPECT_EQ(RunCommand("/usr/bin/cmp " + Quote(path) + " " +
                             Quote(std::string(VEXA_TEST_SOURCE_DIR) + "/data/" + expectedFixture),
                         &out),
              0)
        << out;
  }
};

TEST_F(SettingsFileTest, ReadsSectionsKeysAndWholeValues) {
  CvexaSettingsFile f(4);
  ASSERT_TRUE(f.Open(Fixture("mixed.ini"), false, false, true, false));
  // Of duplicate keys the last wins; of duplicate sections the first.
  EXPECT_EQ(f.GetValue("settings", "selectedBurnSpeed", "d"), "16");
  EXPECT_EQ(f.GetValue("SETTINGS", "SELECTEDBURNSPEED", "d"), "16");
  EXPECT_EQ(f.GetValue("settings", "other", "d"), "d");
  // A value keeps everything after its ';': paths may hold one.
  EXPECT_EQ(f.GetValue("settings", "path", "d"), "/home/a;b/c.mp3 ;comment");
  // The unnamed leading section, and a key read from a line without '='.
  EXPECT_EQ(f.GetValue("", "leading", "d"), "1");
  EXPECT_EQ(f.GetValue("", "noequals", "d"), "");
  // A header without entries leaves no section.
  EXPECT_EQ(f.GetValue("empty", "", "none"), "none");
  EXPECT_EQ(f.GetValue("setupAudio", "optionSelected", ""), "preInstalled");
  EXPECT_EQ(f.GetValue("missing", "x", "fallback"), "fallback");
}

TEST_F(SettingsFileTest, AnUnchangedFileStaysByteIdentical) {
  const std::string path = Fixture("mixed.ini");
  {
    CvexaSettingsFile f(4);
    ASSERT_TRUE(f.Open(path, true, true, true, false));
    f.SetValue("settings", "selectedBurnSpeed", "16");  // the same value
    EXPECT_FALSE(f.Changed());
  }
  ExpectSameBytes(path, "mixed.ini");
}

TEST_F(SettingsFileTest, ARewriteKeepsEveryLineInItsWrittenForm) {
  const std::string path = Fixture("mixed.ini");
  {
    CvexaSettingsAccess access;
    ASSERT_TRUE(access.Open(path));
    access.WriteNumber("SETTINGS", "SelectedBurnSpeed", 12);
    long n = 0;
    EXPECT_TRUE(access.ReadNumber("settings", "selectedBurnSpeed", &n));
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(access.ReadNumber("settings", "nothing", &n));
  }
  ExpectSameBytes(path, "mixed-speed12.ini");
}

TEST_F(SettingsFileTest, AChangeOfLetterCaseIsSaved) {
  const std::string path = Fixture("case-before.ini");
  {
    CvexaSettingsAccess access;
    ASSERT_TRUE(access.Open(path));
    access.WriteString("setupaudio", "CUSTOMAUDIOFILEPATH", "/music/song.mp3");
    // A change, so written (at once here, where no event loop runs).
    EXPECT_NE(ReadAll(path).find("/music/song.mp3"), std::string::npos);
    access.WriteString("addContent", "lastDirSelected", "/photos");
  }
  ExpectSameBytes(path, "case-after.ini");
}

TEST_F(SettingsFileTest, AMissingFileIsCreatedEmptyAtOnce) {
  const std::string path = m_temp.Path("new.ini");
  CvexaSettingsFile f(4);
  EXPECT_FALSE(f.Open(path, true, false, true, false));
  EXPECT_FALSE(vexa::base::FileExists(path));
  ASSERT_TRUE(f.Open(path, true, true, true, false));
  EXPECT_TRUE(vexa::base::FileExists(path));
  EXPECT_EQ(ReadAll(path), "");
  f.SetValue("settings", "selectedBurnSpeed", "4");
  f.Close();
  EXPECT_EQ(ReadAll(path), "[settings]\r\nselectedBurnSpeed=4\r\n");
}

// A settings file larger than any the wizard writes (sparse: nothing of it
// on the disk), or one that is no regular file, is not read, and a change
// is not written over it.
TEST_F(SettingsFileTest, AFileLargerThanAnySettingsOrNoFileIsNeitherReadNorReplaced) {
  const vexa::testsupport::Watchdog dog("the settings files' open and close", std::chrono::seconds(120));
  const std::string huge = m_temp.Path("huge.ini"), fifo = m_temp.Path("fifo.ini"), link = m_temp.Path("link.ini"),
                    target = m_temp.Path("target.ini");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(huge, "[settings]\r\nselectedBurnSpeed=4\r\n"));
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{10} << 30), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link to what is no file is not one either.
  ASSERT_TRUE(vexa::base::WriteFileAtomic(target, "[settings]\r\nselectedBurnSpeed=4\r\n"));
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  char* resolved = ::realpath(fifo.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string linked = resolved;
  std::free(resolved);
  const struct {
    std::string path;
    std::string error;
    mode_t kind;
  } cases[] = {
      {huge, "'" + huge + "' is too large to be read: 10 GB, more than the 1.0 MB a file of its kind may be", S_IFREG},
      {fifo, "'" + fifo + "' is a FIFO, not a regular file", S_IFIFO},
      {link, "'" + link + "' is a symbolic link to '" + linked + "', a FIFO, not a regular file", S_IFLNK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CvexaSettingsFile f(4);
    EXPECT_FALSE(f.Open(c.path, true, true, true, false));
    EXPECT_EQ(f.Error(), c.error);
    EXPECT_EQ(f.Path(), "");
    EXPECT_EQ(f.GetValue("settings", "selectedBurnSpeed", "none"), "none");
    f.SetValue("settings", "selectedBurnSpeed", "8");
    f.Close();
    struct stat st {};
    ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    if (c.path == huge) {
      EXPECT_EQ(st.st_size, std::int64_t{10} << 30);
    }
  }
  EXPECT_EQ(ReadAll(target), "[settings]\r\nselectedBurnSpeed=4\r\n");
}

// A settings file kept elsewhere and linked into place (as dotfile managers
// keep them) is read through the link, and a change is written in place of
// the file it leads to: the link stays.
TEST_F(SettingsFileTest, ASettingsFileKeptAsALinkIsReadAndWrittenThroughIt) {
  const std::string target = m_temp.Path("dotfiles.ini"), link = m_temp.Path("orlunedisc.ini");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(target, "[settings]\r\nselectedBurnSpeed=4\r\n"));
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  {
    CvexaSettingsFile f(4);
    ASSERT_TRUE(f.Open(link, true, true, true, false)) << f.Error();
    EXPECT_EQ(f.GetValue("settings", "selectedBurnSpeed", "none"), "4");
    f.SetValue("settings", "selectedBurnSpeed", "8");
    f.Close();
  }
  EXPECT_EQ(ReadAll(target), "[settings]\r\nselectedBurnSpeed=8\r\n");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A value with a line break (a music or folder path, a title) is written on
// its line, escaped, and read back whole: it never cuts itself short nor
// turns its rest into lines of their own (a header, another setting).
TEST_F(SettingsFileTest, ValuesWithLineBreaksAreReadBackWhole) {
  const std::string path = m_temp.Path("orlunedisc.ini");
  const struct {
    const char* key;
    std::string value;
  } entries[] = {
      {"customAudioFilePath", "/music/two\nlines.mp3"},
      {"lastDirSelected", "/photos/x\r\n[settings]\r\nselectedBurnSpeed=1"},
      {"title1", "back\\slash\nand \\n as text"},
      {"title2", "ends with a break\r"},
      {"title3", "\n"},
      {"plain", "C:\\new\\raw;comment"},
      {"odd*", "a key that ends with the mark"},
  };
  {
    CvexaSettingsFile f(4);
    ASSERT_TRUE(f.Open(path, true, true, true, false));
    f.SetValue("settings", "selectedBurnSpeed", "16");
    for (const auto& e : entries) f.SetValue("setupAudio", e.key, e.value);
  }
  const std::string text = ReadAll(path);
  // One line each: two headers and eight entries; only the values that need
  // it are escaped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
  EXPECT_NE(text.find("\r\ncustomAudioFilePath*=/music/two\\nlines.mp3\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nplain=C:\\new\\raw;comment\r\n"), std::string::npos) << text;
  CvexaSettingsFile f(4);
  ASSERT_TRUE(f.Open(path, false, false, true, false));
  EXPECT_EQ(f.GetValue("settings", "selectedBurnSpeed", ""), "16");
  for (const auto& e : entries) EXPECT_EQ(f.GetValue("setupAudio", e.key, "missing"), e.value) << e.key;
  EXPECT_EQ(f.GetValue("setupAudio", "odd", "missing"), "missing");

  // A file written before values were escaped reads as it always did:
  // backslashes are plain text there.
  const std::string older = m_temp.Path("older.ini");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(older, "[setupAudio]\r\ncustomAudioFilePath=/music/a\\nb.mp3\r\n"));
  CvexaSettingsFile o(4);
  ASSERT_TRUE(o.Open(older, false, false, true, false));
  EXPECT_EQ(o.GetValue("setupAudio", "customAudioFilePath", ""), "/music/a\\nb.mp3");
}

TEST_F(SettingsFileTest, NumberedCopiesCountOnFromTheHighest) {
  const std::string path = m_temp.Path("orlunedisc.ini");
  vexa::base::WriteFileAtomic(path, "a=1\r\n");
  vexa::base::WriteFileAtomic(path + ".004", "old");
  CvexaSettingsFile f(4);
  ASSERT_TRUE(f.Open(path, true, true, true, true));
  f.SetValue("", "a", "2");
  EXPECT_EQ(f.Write(true), path + ".005");
  EXPECT_EQ(ReadAll(path + ".005"), "a=1\r\n");
  EXPECT_EQ(ReadAll(path), "a=2\r\n");
  // Nothing changed since: nothing written.
  EXPECT_EQ(f.Write(true), "");
}

}  // namespace
