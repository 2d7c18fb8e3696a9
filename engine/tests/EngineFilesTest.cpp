// The engine's plain file routines and results, without the COM class: the
// work directory and its folders, a file's time, removing a tree,
// temporary names and the worker states' codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/EngineFiles.h"
#include "platform/base/File.h"
#include "platform/base/Path.h"

namespace vexa::engine {
namespace {

class EngineFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::MakeTempDir(base::TempDirectory(), "vexa-engine-files-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { base::RemoveAll(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

std::string Cwd() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

TEST_F(EngineFilesTest, WorkFoldersAreMadeInsideTheFolderGiven) {
  const std::string cwd = Cwd();
  for (const std::string& given : {dir_, dir_ + "/", dir_ + "/./"}) {
    WorkFolders f;
    const Result r = MakeWorkFolders(given, &f);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(Cwd(), cwd);
    EXPECT_EQ(std::filesystem::path(f.root).parent_path(), std::filesystem::path(dir_)) << f.root;
    EXPECT_EQ(std::filesystem::path(f.root).filename().string().substr(0, 3), "zzz");
    for (const std::string* folder : {&f.vexaxml, &f.vexaprt, &f.vexaod, &f.content, &f.thumb, &f.webres, &f.original,
                                      &f.vexapc}) {
      EXPECT_TRUE(base::DirExists(*folder)) << *folder;
      EXPECT_EQ(folder->rfind(f.root + "/", 0), 0u) << *folder;
    }
    EXPECT_EQ(f.original, f.root + "/vexaod/original");
    EXPECT_EQ(f.pageMirror, f.root + "/vexapc/ORLDISC/ALBUM_A/");
    EXPECT_TRUE(f.ready());
  }
  for (const std::string& missing : {std::string(), Path("missing")}) {
    WorkFolders f;
    const Result r = MakeWorkFolders(missing, &f);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.code(), EngineCode::kTemporaryDirFail);
    EXPECT_EQ(r.message(), "IVEXAEngine::SetTempDirectory - Can not change to temporary directory");
    EXPECT_TRUE(f.root.empty());
  }
}

// A work folder given with a backslash in its name is that folder: the run
// is made inside it, never inside the folders the backslash would give were
// it a separator (here there too).
TEST_F(EngineFilesTest, AWorkFolderNamedWithABackslashIsThatFolder) {
  ASSERT_TRUE(base::MakeDirs(Path("t\\w")));
  ASSERT_TRUE(base::MakeDirs(Path("t/w")));
  const std::string cwd = Cwd();
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  WorkFolders f;
  const Result r = MakeWorkFolders("t\\w", &f);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(std::filesystem::path(f.root).parent_path(), std::filesystem::path(Path("t\\w"))) << f.root;
  EXPECT_TRUE(std::filesystem::is_empty(Path("t/w")));
}

TEST_F(EngineFilesTest, SharedRoutines) {
  EXPECT_EQ(CleanDirectory("").kind(), Result::Kind::kRefused);
  EXPECT_EQ(CleanDirectory("").message(), "IVEXAEngine::CleanDirectory - invalid parameter startPath");
  const std::string tree = Path("tree");
  base::MakeDirs(tree + "/a/b");
  base::WriteFileAtomic(tree + "/a/b/f", "x");
  base::WriteFileAtomic(tree + "/g", "y");
  // A link below the tree goes, what it points at stays.
  const std::string outside = Path("outside");
  base::WriteFileAtomic(outside, "z");
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/a/link").c_str()), 0);
  EXPECT_TRUE(CleanDirectory(tree).ok());
  EXPECT_FALSE(base::FileExists(tree));
  EXPECT_TRUE(base::FileExists(outside));

  SYSTEMTIME st{};
  Result r = GetModifiedSystemTime("", &st);
  EXPECT_EQ(r.code(), EngineCode::kParameterInvalid);
  EXPECT_EQ(r.method(), "IVEXAEngine::GetModifiedSystemTime");
  r = GetModifiedSystemTime(Path("nothing"), &st);
  EXPECT_EQ(r.code(), EngineCode::kParameterInvalid);
  EXPECT_NE(r.message().find("IVEXAEngine::GetModifiedSystemTime - Can not get find data for srcFile"), std::string::npos);
  EXPECT_TRUE(GetModifiedSystemTime(outside, &st).ok());
  EXPECT_GE(st.wYear, 2024);

  std::string name;
  r = GenerateTemporaryFileName("", &name);
  EXPECT_EQ(r.message(), "VEXAEngine::GenerateTemporaryFileName - m_TempDirectory not set");
  EXPECT_EQ(r.method(), "VEXAEngine::GenerateTemporaryFileName");
  ASSERT_TRUE(GenerateTemporaryFileName(dir_, &name).ok());
  EXPECT_TRUE(base::FileExists(name));
  EXPECT_EQ(std::filesystem::path(name).filename().string().substr(0, 4), "sdkt");

  EXPECT_TRUE(HasTempSpace(dir_, 0));
  EXPECT_FALSE(HasTempSpace(dir_, UINT64_MAX));
  // A folder that cannot be asked passes.
  EXPECT_TRUE(HasTempSpace(Path("missing"), UINT64_MAX));
}

// A file's time is taken whatever it is: before 1970, with parts of a
// second, and past 2262 (where counting nanoseconds of the system clock
// would overflow), each as the calendar time it names.
TEST_F(EngineFilesTest, FileTimesFarFromNowAreTakenAsTheyAre) {
  const char* oldZone = std::getenv("TZ");
  const std::string savedZone = oldZone ? oldZone : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  const struct {
    std::int64_t seconds;
    long nanoseconds;
    SYSTEMTIME want;
  } times[] = {
      {-2147483648, 0, {1901, 12, 5, 13, 20, 45, 52, 0}},       // the oldest time many file systems hold
      {-1, 500000000, {1969, 12, 3, 31, 23, 59, 59, 500}},
      {1031875263, 250000000, {2002, 9, 5, 13, 0, 1, 3, 250}},
      {9223372037, 0, {2262, 4, 5, 11, 23, 47, 17, 0}},         // past the system clock's nanoseconds
      {10413792000, 0, {2300, 1, 1, 1, 0, 0, 0, 0}},
      {15032385534, 999999999, {2446, 5, 4, 10, 22, 38, 54, 999}},  // near the latest ext4 holds
  };
  const std::string file = Path("dated");
  base::WriteFileAtomic(file, "x");
  for (const auto& t : times) {
    struct timespec ts[2] = {{t.seconds, t.nanoseconds}, {t.seconds, t.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), ts, 0), 0) << t.seconds;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A time this folder's file system cannot hold is not what is shown.
    if (st.st_mtim.tv_sec != t.seconds || st.st_mtim.tv_nsec != t.nanoseconds) continue;
    SYSTEMTIME got{};
    const Result r = GetModifiedSystemTime(file, &got);
    ASSERT_TRUE(r.ok()) << t.seconds << ": " << r.message();
    const SYSTEMTIME& w = t.want;
    EXPECT_EQ(std::vector<int>({got.wYear, got.wMonth, got.wDayOfWeek, got.wDay, got.wHour, got.wMinute, got.wSecond,
                                got.wMilliseconds}),
              std::vector<int>({w.wYear, w.wMonth, w.wDayOfWeek, w.wDay, w.wHour, w.wMinute, w.wSecond,
                                w.wMilliseconds}))
        << t.seconds << " s " << t.nanoseconds << " ns";
  }
  if (oldZone) ::setenv("TZ", savedZone.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(EngineResultTest, WorkerStatesAndChainedTexts) {
  struct Case {
    std::int32_t state;
    EngineCode code;
  } cases[] = {{0, EngineCode::kSuccess},        {1, EngineCode::kBrellPending},   {2, EngineCode::kBrellReadFail},
               {3, EngineCode::kBrellWriteFail}, {4, EngineCode::kBrellCancel},    {5, EngineCode::kBrellException},
               {6, EngineCode::kBrellOtherFail}, {7, EngineCode::kBrellDLLError},  {8, EngineCode::kBrellUnknown},
               {-1, EngineCode::kBrellUnknown}};
  for (const auto& c : cases) EXPECT_EQ(EngineCodeFromWorkerState(c.state), c.code) << c.state;
  EXPECT_EQ(AfterWhy("", "outer"), "outer");
  EXPECT_EQ(Result::Fail(EngineCode::kNamingFail, "inner").Then("outer"), "inner\nouter");
  EXPECT_TRUE(Result::Ok().ok());
  EXPECT_FALSE(Result::Refuse("x").ok());
}

}  // namespace
}  // namespace vexa::engine
