#include "platform/base/Path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/Module.h"
#include "platform/base/Overlap.h"

using namespace vexa::base;

TEST(Path, SplitsOnSlashOnly) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
  } cases[] = {
      {"/tmp/x/y.tar.gz", "/tmp/x", "y.tar.gz", ".gz"},
      // A backslash is part of a name.
      {"/photos/back\\slash.jpg", "/photos", "back\\slash.jpg", ".jpg"},
      {"/photos\\2002/a.jpg", "/photos\\2002", "a.jpg", ".jpg"},
      {"dir\\name", "", "dir\\name", ""},
      {"plain", "", "plain", ""},
      {"/top", "/", "top", ""},
      {"dir/.hidden", "dir", ".hidden", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirName(c.path), c.dir) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(Extension(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(JoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(JoinPath("a\\", "b"), "a\\/b");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

// A configured path written the Windows way has its backslashes made
// separators; a Linux path is taken as written, its backslashes characters
// of its names.
TEST(Path, OnlyPathsWrittenTheWindowsWayAreConverted) {
  const struct {
    const char* given;
    const char* native;
  } cases[] = {
      // Linux paths: absolute, or holding a '/'.
      {"/home/me/da=ta*\\n", "/home/me/da=ta*\\n"},
      {"/srv/vexa\\share\\", "/srv/vexa\\share\\"},
      {"data/sub\\dir", "data/sub\\dir"},
      {"/plain/path/", "/plain/path/"},
      {"plain", "plain"},
      {"", ""},
      // Windows ones: a drive letter, a leading backslash, or backslashes
      // and no '/' in a relative name.
      {"C:\\vexa\\data\\", "C:/vexa/data/"},
      {"d:\\photos/2002\\x", "d:/photos/2002/x"},
      {"\\\\server\\share", "//server/share"},
      {"\\vexa\\data", "/vexa/data"},
      {"xslt\\a.xsl", "xslt/a.xsl"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToNativePath(c.given), c.native) << c.given;
    EXPECT_EQ(IsWindowsStylePath(c.given), std::string(c.given) != c.native) << c.given;
  }
}

// A folder a registry value names is one every program finds alike: a
// value that is relative once read (the Windows way or not), or that names
// a network share, is refused with the value named and what to do.
TEST(Path, AConfiguredFolderIsRefusedWhereItNamesNoFolderOfThisSystem) {
  const std::string relative =
      "which names no folder of this system: read the Windows way it is relative, so it would name another folder "
      "in each folder a program runs in; give the folder's whole path, from /";
  const struct {
    const char* value;
    const char* folder;  // "" when refused
    std::string said;
  } cases[] = {
      {"/home/me/da\\ta/", "/home/me/da\\ta/", ""},
      {"\\vexa\\data\\", "/vexa/data/", ""},
      {"C:\\x\\y", "", "'C:\\x\\y', " + relative},
      {"d:rel\\x", "", "'d:rel\\x', " + relative},
      {"a\\b", "", "'a\\b', " + relative},
      {"a/b\\c", "", "'a/b\\c', which names no folder of this system: it is relative, so it would name another "
                      "folder in each folder a program runs in; give the folder's whole path, from /"},
      {"\\\\server\\share", "",
       "'\\\\server\\share', which names no folder of this system: read the Windows way it names a network "
       "share; give the folder's whole path, from /"},
      {"C:\\x\ny", "", "'C:\\x\\ny', " + relative},  // shown on one line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string why;
    EXPECT_EQ(ConfiguredFolder("APP_PATH_DATA", c.value, &why), c.folder);
    EXPECT_EQ(why, c.said.empty() ? "" : "the registry value APP_PATH_DATA is " + c.said);
  }
}

// Folders made for a path given are named by it as it is: a backslash in a
// relative name (read the Windows way only in a registry value) is a
// character of the folder's name.
TEST(Path, FoldersAreMadeWhereThePathGivenNamesThem) {
  const std::string dir = MakeTempDir("", "vexa-given-");
  ASSERT_FALSE(dir.empty());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_TRUE(MakeDirs("made\\by"));
  EXPECT_TRUE(MakePrivateDirs("private\\by"));
  EXPECT_TRUE(DirExists(dir + "/made\\by"));
  EXPECT_TRUE(DirExists(dir + "/private\\by"));
  EXPECT_FALSE(DirExists(dir + "/made"));
  EXPECT_FALSE(DirExists(dir + "/private"));
  ASSERT_EQ(chdir(cwd), 0);
  RemoveAll(dir);
}

TEST(Path, TempFilesAreUniqueAndEmpty) {
  const std::string dir = MakeTempDir("", "vexa-test-");
  ASSERT_FALSE(dir.empty());
  const std::string a = MakeTempFile(dir, "lg", ".tmp");
  const std::string b = MakeTempFile(dir, "lg", ".tmp");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  std::string content = "x";
  ASSERT_TRUE(ReadFile(a, &content));
  EXPECT_EQ(content, "");
  EXPECT_EQ(Extension(a), ".tmp");
  EXPECT_TRUE(RemoveAll(dir));
  EXPECT_FALSE(DirExists(dir));
}

TEST(Path, AtomicWriteReplacesWholeFile) {
  const std::string dir = MakeTempDir("", "vexa-test-");
  const std::string f = JoinPath(dir, "file.txt");
  ASSERT_TRUE(WriteFileAtomic(f, "first"));
  ASSERT_TRUE(WriteFileAtomic(f, "second version"));
  std::string s;
  ASSERT_TRUE(ReadFile(f, &s));
  EXPECT_EQ(s, "second version");
  // A folder that does not exist: failure, nothing created.
  EXPECT_FALSE(WriteFileAtomic(JoinPath(dir, "no/such/file"), "x"));
  RemoveAll(dir);
}

// A bounded read takes a regular file up to the bound and refuses, by name
// and before reading, what is larger (a sparse file costs nothing to make)
// or is no regular file at all (a FIFO would block, /dev/zero never ends).
TEST(Path, ABoundedReadRefusesWhatIsTooLargeOrNoRegularFile) {
  const std::string dir = MakeTempDir("", "vexa-test-");
  const std::string small = JoinPath(dir, "small.xml");
  const std::string sparse = JoinPath(dir, "huge.jpg");
  const std::string fifo = JoinPath(dir, "pipe.jpg");
  const std::string justOver = JoinPath(dir, "over.reg");
  ASSERT_TRUE(WriteFileAtomic(small, "<a/>"));
  for (const auto& [path, size] : {std::pair{sparse, 100LL << 30}, std::pair{justOver, (8LL << 20) + 1}}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::uint64_t bound;
    const char* said;  // "" when the read succeeds
  } cases[] = {
      {small, 4, ""},
      {small, 3, "is too large to be read: 4 bytes, more than the 3 bytes"},
      {sparse, 64u << 20, "is too large to be read: 100 GB, more than the 64 MB"},
      // Sizes whose words read alike are given in bytes.
      {justOver, 8u << 20, "is too large to be read: 8388609 bytes, more than the 8388608 bytes a file"},
      {fifo, 64u << 20, "is a FIFO, not a regular file"},
      {"/dev/zero", 64u << 20, "is a character device, not a regular file"},
      {dir, 64u << 20, "is a folder"},
      {JoinPath(dir, "missing.jpg"), 64u << 20, "cannot open"},
  };
  for (const Case& c : cases) {
    std::string data = "unchanged", why;
    const bool read = ReadRegularFile(c.path, c.bound, &data, &why);
    if (*c.said == 0) {
      EXPECT_TRUE(read) << c.path << ": " << why;
      EXPECT_EQ(data, "<a/>");
    } else {
      EXPECT_FALSE(read) << c.path;
      EXPECT_EQ(data, "unchanged") << c.path;
      EXPECT_NE(why.find(c.said), std::string::npos) << why;
      EXPECT_NE(why.find(c.path), std::string::npos) << why;
    }
  }
  EXPECT_EQ(SizeInWords(1), "1 byte");
  EXPECT_EQ(SizeInWords(1536), "1.5 KB");
  EXPECT_EQ(SizeInWords(3ull << 30), "3.0 GB");
  RemoveAll(dir);
}

// An output overlaps an input when writing or emptying it reaches the input:
// the same file by any name, or a folder above it by any name.
TEST(Path, OutputOverlapsInputByIdentityNotByName) {
  const std::string root = MakeTempDir("", "overlap-");
  ASSERT_FALSE(root.empty());
  const std::string photos = root + "/photos", photo = photos + "/a.jpg", elsewhere = root + "/elsewhere";
  ASSERT_TRUE(MakeDirs(photos + "/sub"));
  ASSERT_TRUE(MakeDirs(elsewhere));
  ASSERT_TRUE(WriteFileAtomic(photo, "jpeg"));
  ASSERT_TRUE(WriteFileAtomic(elsewhere + "/target.jpg", "jpeg"));
  ASSERT_EQ(::link(photo.c_str(), (root + "/hard.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(photo.c_str(), (root + "/soft.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(photos.c_str(), (root + "/album").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere + "/target.jpg").c_str(), (photos + "/linked.jpg").c_str()), 0);
  struct Case {
    std::string output, input;
    bool overlaps;
  } cases[] = {
      {photo, photo, true},
      {root + "/hard.jpg", photo, true},
      {root + "/soft.jpg", photo, true},
      {photo, root + "/soft.jpg", true},
      {photos, photo, true},
      {root, photo, true},
      {"/", photo, true},
      {root + "/album", photo, true},
      {photos, root + "/album/a.jpg", true},
      {photos + "/sub/../", photo, true},
      {photos, photos, true},
      {photos, photos + "/linked.jpg", true},  // the link itself is in the folder
      {elsewhere, photos + "/linked.jpg", true},  // and what it names is here
      {photos + "/sub", photo, false},
      {elsewhere, photo, false},
      {root + "/new.wav", photo, false},
      {photo, root + "/missing.jpg", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputOverlapsInput(c.output, c.input), c.overlaps) << c.output << " / " << c.input;
  }
  EXPECT_EQ(OverlappedInput(photos, {elsewhere + "/target.jpg", photo}), photo);
  EXPECT_EQ(OverlappedInput(photos + "/sub", {elsewhere + "/target.jpg", photo}), "");

  const int fd = ::open((root + "/hard.jpg").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(DescriptorIsInput(fd, photo));
  EXPECT_FALSE(DescriptorIsInput(fd, elsewhere + "/target.jpg"));
  ::close(fd);
  RemoveAll(root);
}

// What identity cannot tell (a file seen through another mount has a device
// and inode of its own) its bytes do: two regular files of one size, not
// empty, with the same bytes. A difference in the last byte past the first
// block read counts; a FIFO is never waited on.
TEST(Path, SameContentComparesBytesOfFilesOfOneSize) {
  const std::string root = MakeTempDir("", "same-");
  ASSERT_FALSE(root.empty());
  std::string big(3 * 65536 + 17, 'p');
  ASSERT_TRUE(WriteFileAtomic(root + "/big.jpg", big));
  ASSERT_TRUE(WriteFileAtomic(root + "/big-copy.jpg", big));
  big.back() = 'q';
  ASSERT_TRUE(WriteFileAtomic(root + "/big-last.jpg", big));
  ASSERT_TRUE(WriteFileAtomic(root + "/short.jpg", big.substr(0, 100)));
  ASSERT_TRUE(WriteFileAtomic(root + "/empty1", ""));
  ASSERT_TRUE(WriteFileAtomic(root + "/empty2", ""));
  ASSERT_EQ(::symlink((root + "/big.jpg").c_str(), (root + "/link.jpg").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  ASSERT_TRUE(MakeDirs(root + "/folder"));
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"/big.jpg", "/big-copy.jpg", true},
      {"/big.jpg", "/link.jpg", true},
      {"/big.jpg", "/big.jpg", true},
      {"/big.jpg", "/big-last.jpg", false},
      {"/big.jpg", "/short.jpg", false},
      {"/empty1", "/empty2", false},
      {"/big.jpg", "/missing", false},
      {"/empty1", "/fifo", false},
      {"/fifo", "/big.jpg", false},
      {"/folder", "/folder", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameContent(root + c.a, root + c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(InputWithSameContent(root + "/big.jpg", {root + "/short.jpg", root + "/big-last.jpg", root + "/link.jpg"}),
            root + "/link.jpg");
  EXPECT_EQ(InputWithSameContent(root + "/big.jpg", {root + "/fifo", root + "/folder", root + "/big-last.jpg"}), "");
  EXPECT_EQ(InputWithSameContent(root + "/empty1", {root + "/empty2"}), "");
  EXPECT_EQ(InputWithSameContent(root + "/missing", {root + "/big.jpg"}), "");
  RemoveAll(root);
}

// The words every program gives for an output that would destroy an input:
// identity first (the same file, or a folder above it), bytes next, nothing
// for a new output or one that differs; names with control characters or
// bytes that are not UTF-8 are shown escaped.
TEST(Path, OutputInputRefusalSaysWhichInputAndHow) {
  const std::string root = MakeTempDir("", "refusal-");
  ASSERT_FALSE(root.empty());
  const std::string odd = root + "/\x1b[31m\a\xc2\x9b\xff.jpg", oddShown = root + "/\\x1B[31m\\x07\\u009B\\xFF.jpg";
  ASSERT_TRUE(WriteFileAtomic(root + "/photo.jpg", "jpeg bytes"));
  ASSERT_TRUE(WriteFileAtomic(odd, "jpeg bytes"));
  ASSERT_TRUE(WriteFileAtomic(root + "/other.jpg", "other bytes"));
  ASSERT_EQ(::link((root + "/photo.jpg").c_str(), (root + "/hard.jpg").c_str()), 0);
  const std::string sameBytes = " (the same file seen through another mount, or a copy)";
  struct Case {
    std::string output;
    std::vector<std::string> inputs;
    std::string said;
  } cases[] = {
      {root + "/hard.jpg", {root + "/other.jpg", root + "/photo.jpg"},
       "the output '" + root + "/hard.jpg' is the input '" + root + "/photo.jpg'"},
      {root, {root + "/other.jpg"}, "the output '" + root + "' is the input '" + root + "/other.jpg'"},
      {odd, {root + "/photo.jpg"},
       "the output '" + oddShown + "' holds the same bytes as the input '" + root + "/photo.jpg'" + sameBytes},
      {root + "/photo.jpg", {odd}, "the output '" + root + "/photo.jpg' holds the same bytes as the input '" +
                                       oddShown + "'" + sameBytes},
      {root + "/other.jpg", {root + "/photo.jpg", odd}, ""},
      {root + "/new.jpg", {root + "/photo.jpg"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputInputRefusal(c.output, c.inputs), c.said) << c.output;
  EXPECT_EQ(OutputInputRefusal(root + "/hard.jpg", {root + "/photo.jpg"}, "the log", "the picture"),
            "the log '" + root + "/hard.jpg' is the picture '" + root + "/photo.jpg'");
  RemoveAll(root);
}

TEST(Path, InstallLayoutFollowsTheLibrary) {
  // The test binary links lib/vexa/libvexa_base.so of the build tree.
  EXPECT_EQ(LibDir(), JoinPath(InstallPrefix(), "lib/vexa"));
  EXPECT_TRUE(DirExists(LibDir())) << LibDir();
  EXPECT_TRUE(DirExists(ShareDir())) << ShareDir();
}

TEST(Path, RuntimeDirectoryIsPrivate) {
  const std::string dir = RuntimeDirectory();
  ASSERT_FALSE(dir.empty());
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A runtime folder that cannot be used is refused with the folder, the
// reason and what to do: a missing XDG_RUNTIME_DIR, a file in the folder's
// place, a folder of another user.
TEST(Path, AnUnusableRuntimeDirectorySaysWhyAndWhatToDo) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  const std::string root = MakeTempDir("", "vexa-runtime-");
  ASSERT_FALSE(root.empty());
  const std::string mine = root + "/mine";
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  const std::string fileInPlace = root + "/file";
  ASSERT_EQ(mkdir(fileInPlace.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomic(fileInPlace + "/vexa", "x"));
  const std::string foreign = root + "/foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((foreign + "/vexa").c_str(), 0700), 0);
  // Only root can give a folder to another user.
  const bool canGive = chown((foreign + "/vexa").c_str(), getuid() + 1, static_cast<gid_t>(-1)) == 0;
  struct Case {
    std::string base;
    std::string said;
  } cases[] = {
      {root + "/missing", "the runtime folder " + root + "/missing/vexa cannot be made: No such file or directory"},
      {fileInPlace, "the runtime folder " + fileInPlace + "/vexa is not a folder"},
      {foreign, "the runtime folder " + foreign + "/vexa belongs to user " + std::to_string(getuid() + 1) +
                    ", not to this user (" + std::to_string(getuid()) + ")"},
  };
  for (const Case& c : cases) {
    if (c.base == foreign && !canGive) continue;
    SCOPED_TRACE(c.base);
    setenv("XDG_RUNTIME_DIR", c.base.c_str(), 1);
    std::string why;
    EXPECT_EQ(RuntimeDirectory(&why), "");
    EXPECT_EQ(why, c.said + "; set XDG_RUNTIME_DIR to a folder of your own (it is " + c.base + ").");
  }
  setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
  std::string why;
  EXPECT_EQ(RuntimeDirectory(&why), mine + "/vexa");
  EXPECT_EQ(why, "");
  if (saved) {
    setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  RemoveAll(root);
}

// A private folder is the caller's alone: made 0700, an open one of the
// caller's closed, and anything another user could have planted (a link,
// their folder, a file) refused and left as it was.
TEST(Path, PrivateFoldersAreTheCallersAlone) {
  const std::string dir = MakeTempDir("", "vexa-private-");
  ASSERT_FALSE(dir.empty());
  auto mode = [](const std::string& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode;
  };
  ASSERT_TRUE(MakePrivateDir(dir + "/new"));
  EXPECT_EQ(mode(dir + "/new") & 07777, 0700u);
  MakeDirs(dir + "/open");
  chmod((dir + "/open").c_str(), 0777);
  ASSERT_TRUE(MakePrivateDir(dir + "/open"));
  EXPECT_EQ(mode(dir + "/open") & 07777, 0700u);

  MakeDirs(dir + "/elsewhere");
  chmod((dir + "/elsewhere").c_str(), 0777);
  symlink("elsewhere", (dir + "/link").c_str());
  WriteFileAtomic(dir + "/file", "x");
  EXPECT_FALSE(MakePrivateDir(dir + "/link"));
  EXPECT_FALSE(MakePrivateDir(dir + "/file"));
  EXPECT_FALSE(MakePrivateDir(dir + "/no/parent"));
  EXPECT_TRUE(S_ISLNK(mode(dir + "/link")));
  EXPECT_EQ(mode(dir + "/elsewhere") & 07777, 0777u);
  if (geteuid() == 0) {
    MakeDirs(dir + "/theirs");
    chmod((dir + "/theirs").c_str(), 0777);
    ASSERT_EQ(chown((dir + "/theirs").c_str(), 12345, 12345), 0);
    EXPECT_FALSE(MakePrivateDir(dir + "/theirs"));
    EXPECT_EQ(mode(dir + "/theirs") & 07777, 0777u);
  }
  RemoveAll(dir);
}

// The user's own data (logs, settings, a simulated recorder): the folders
// made for it are 0700 at every level made, folders already there keep their
// mode; a file written new is 0600, a file replaced keeps its own mode.
TEST(Path, FoldersAndFilesMadeForTheUsersDataAreTheirsAlone) {
  const mode_t savedMask = umask(022);
  const std::string dir = MakeTempDir("", "vexa-private-");
  ASSERT_FALSE(dir.empty());
  auto mode = [](const std::string& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  ASSERT_TRUE(MakeDirs(dir + "/shared"));
  ASSERT_EQ(chmod((dir + "/shared").c_str(), 0755), 0);
  EXPECT_TRUE(MakePrivateDirs(dir + "/shared/a/b/"));
  EXPECT_EQ(mode(dir + "/shared"), 0755u);
  EXPECT_EQ(mode(dir + "/shared/a"), 0700u);
  EXPECT_EQ(mode(dir + "/shared/a/b"), 0700u);
  EXPECT_TRUE(MakePrivateDirs(dir + "/shared/a/b"));
  // A file in the way: false, with the reason.
  ASSERT_TRUE(WriteFileAtomic(dir + "/file", "x"));
  errno = 0;
  EXPECT_FALSE(MakePrivateDirs(dir + "/file/below"));
  EXPECT_EQ(errno, ENOTDIR);

  const std::string data = dir + "/shared/a/b/values";
  ASSERT_TRUE(WritePrivateFileAtomic(data, "one"));
  EXPECT_EQ(mode(data), 0600u);
  ASSERT_EQ(chmod(data.c_str(), 0640), 0);
  ASSERT_TRUE(WritePrivateFileAtomic(data, "two"));
  EXPECT_EQ(mode(data), 0640u);
  std::string read;
  ASSERT_TRUE(ReadFile(data, &read));
  EXPECT_EQ(read, "two");
  // The plain writer still makes what the umask allows.
  ASSERT_TRUE(WriteFileAtomic(dir + "/plain", "x"));
  EXPECT_EQ(mode(dir + "/plain"), 0644u);
  umask(savedMask);
  RemoveAll(dir);
}

TEST(Module, NamesMapToLibraryFiles) {
  EXPECT_EQ(ModuleFileName("vidlathe.dll"), "libvidlathe.so");
  EXPECT_EQ(ModuleFileName("C:\\x\\discpakb.DLL"), "libdiscpakb.so");
  EXPECT_EQ(ModuleFileName("vexa_base"), "libvexa_base.so");
  Module base = Module::Load("vexa_base.dll");
  ASSERT_TRUE(base.IsLoaded()) << base.Error();
  EXPECT_EQ(base.Symbol("no_such_symbol_anywhere"), nullptr);
  Module missing = Module::Load("no-such-module.dll");
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_FALSE(missing.Error().empty());
}

// A folder held for one run: a second hold, from this process or another,
// is told the folder is in use; one that is no folder cannot be held.
TEST(Path, AHeldFolderIsInUseUntilItIsLetGo) {
  const std::string dir = MakeTempDir(TempDirectory(), "hold-");
  ASSERT_FALSE(dir.empty());
  bool inUse = true;
  std::string why;
  UniqueFd first = HoldFolder(dir, &inUse, &why);
  ASSERT_TRUE(first) << why;
  EXPECT_FALSE(inUse);
  EXPECT_FALSE(HoldFolder(dir, &inUse, &why));
  EXPECT_TRUE(inUse);
  EXPECT_EQ(why, "the folder " + dir + " is in use by another run");
  first.Reset();
  EXPECT_TRUE(HoldFolder(dir, &inUse, &why));
  EXPECT_FALSE(HoldFolder(dir + "/none", &inUse, &why));
  EXPECT_FALSE(inUse);
  EXPECT_NE(why.find("cannot open the folder " + dir + "/none"), std::string::npos) << why;
  RemoveAll(dir);
}
