// Reading hive files: hand-written text, and files that are broken in
// one way or another (each fixture is named for its fault).
#include "platform/registry/tests/RegistryTestUtil.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/base/LocalSocket.h"
#include "tests/support/Waits.h"

using namespace vexa::reg;

namespace {
std::string Fixture(const std::string& name) {
  std::string text;
  EXPECT_TRUE(vexa::base::ReadFile(std::string(VEXA_TEST_SOURCE_DIR) + "/tests/data/" + name, &text))
      << name;
  return text;
}

struct BrokenFile {
  const char* name;
  int line;  // where the reader must say the fault is
};
const BrokenFile kBroken[] = {
    {"missing-header.reg", 1},       {"unterminated-string.reg", 4},    {"dword-too-long.reg", 3},
    {"value-before-key.reg", 2},     {"hex-continues-past-end.reg", 3}, {"unknown-root.reg", 2},
    {"bad-hex-byte.reg", 3},         {"unclosed-key.reg", 2},           {"short-hex4-dword.reg", 3},
    {"unsupported-hex-type.reg", 3}, {"text-after-string.reg", 3},
};
}  // namespace

TEST_F(RegistryTest, ReadsHandWrittenText) {
  WriteStoreFile("HKLM.reg",
                 "\xEF\xBB\xBFREGEDIT4\r\n"
                 "; comment before the first key\r\n"
                 "\r\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Hand]   ; trailing comment\r\n"
                 "@=\"default\"\r\n"
                 "\"Spaced\" = \"around the equals\"\r\n"
                 "\"Upper\"=DWORD:0000ABCD\r\n"
                 "\"Short\"=dword:7\r\n"
                 "\"Wrapped\"=hex:01,02,\\\r\n"
                 "    03,04\r\n"
                 "\"Dw\"=hex(4):78,56,34,12\r\n"
                 "\"Gone\"=\"x\"\r\n"
                 "\"Gone\"=-\r\n"
                 "[HKLM\\Software\\Hand\\Child]\r\n"
                 "[-HKEY_LOCAL_MACHINE\\Software\\Hand\\Child]\r\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Hand\\Empty]\r\n");
  const Hive lm = Hive::LocalMachine;
  EXPECT_EQ(GetString(lm, "Software\\Hand", ""), "default");
  EXPECT_EQ(GetString(lm, "Software\\Hand", "Spaced"), "around the equals");
  EXPECT_EQ(GetDword(lm, "Software\\Hand", "Upper"), 0xABCDu);
  EXPECT_EQ(GetDword(lm, "Software\\Hand", "Short"), 7u);
  EXPECT_EQ(GetDword(lm, "Software\\Hand", "Dw"), 0x12345678u);
  Value v;
  ASSERT_EQ(GetValue(lm, "Software\\Hand", "Wrapped", &v), Status::Ok);
  EXPECT_EQ(v, Value::Binary({1, 2, 3, 4}));
  EXPECT_EQ(GetValue(lm, "Software\\Hand", "Gone", &v), Status::NoValue);
  EXPECT_FALSE(KeyExists(lm, "Software\\Hand\\Child"));
  EXPECT_TRUE(KeyExists(lm, "Software\\Hand\\Empty"));
}

TEST_F(RegistryTest, BrokenHiveFileIsAnErrorAndIsNeverOverwritten) {
  for (const BrokenFile& b : kBroken) {
    SCOPED_TRACE(b.name);
    const std::string text = Fixture(b.name);
    WriteStoreFile("HKLM.reg", text);
    Value v;
    EXPECT_EQ(GetValue(Hive::LocalMachine, "Software", "x", &v), Status::BadFile);
    EXPECT_NE(LastError().find("HKLM.reg line " + std::to_string(b.line) + ":"), std::string::npos)
        << LastError();
    EXPECT_FALSE(KeyExists(Hive::LocalMachine, "Software"));
    EXPECT_EQ(SetValue(Hive::LocalMachine, "Software", "x", Value::Dword(1)), Status::BadFile);
    EXPECT_EQ(StoreFile("HKLM.reg"), text);
    // The other hive is still usable.
    EXPECT_EQ(SetValue(Hive::CurrentUser, "Software", "x", Value::Dword(1)), Status::Ok);
    EXPECT_EQ(GetDword(Hive::CurrentUser, "Software", "x"), 1u);
  }
}

TEST_F(RegistryTest, BrokenDefaultsFileIsAnError) {
  for (const BrokenFile& b : kBroken) {
    SCOPED_TRACE(b.name);
    UseDefaults({{"50-broken.reg", Fixture(b.name)}});
    Value v;
    EXPECT_EQ(GetValue(Hive::LocalMachine, "Software", "x", &v), Status::BadFile);
    EXPECT_NE(LastError().find("50-broken.reg line " + std::to_string(b.line) + ":"), std::string::npos)
        << LastError();
  }
}

TEST_F(RegistryTest, UnreadableOrForeignFilesAreErrors) {
  // A key of another hive inside a hive file.
  WriteStoreFile("HKLM.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"x\"=\"y\"\n");
  EXPECT_EQ(GetString(Hive::CurrentUser, "Software", "x"), std::nullopt);
  EXPECT_FALSE(KeyExists(Hive::LocalMachine, "Software"));
  EXPECT_NE(LastError().find("another hive"), std::string::npos) << LastError();

  // A UTF-16 export.
  const char16_t utf16[] = u"\xFEFFREGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n";
  WriteStoreFile("HKLM.reg", std::string(reinterpret_cast<const char*>(utf16), sizeof utf16 - 2));
  EXPECT_EQ(DeleteValue(Hive::LocalMachine, "Software", "x"), Status::BadFile);

  // Something that is not a file at all.
  ASSERT_EQ(::unlink((dir_ + "/HKLM.reg").c_str()), 0);
  ASSERT_EQ(::mkdir((dir_ + "/HKLM.reg").c_str(), 0755), 0);
  EXPECT_EQ(CreateKey(Hive::LocalMachine, "Software\\New"), Status::BadFile);
  EXPECT_NE(LastError().find("not a regular file"), std::string::npos) << LastError();

  // An empty file is an empty hive.
  vexa::base::RemoveAll(dir_ + "/HKLM.reg");
  WriteStoreFile("HKLM.reg", "");
  EXPECT_EQ(SetValue(Hive::LocalMachine, "Software", "x", Value::Dword(5)), Status::Ok);
  EXPECT_EQ(GetDword(Hive::LocalMachine, "Software", "x"), 5u);
}

TEST_F(RegistryTest, UnwritableStoreIsAnIoError) {
  // The writable folder's place is taken by a file.
  const std::string blocked = root_ + "/blocked";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(blocked, "x"));
  setenv("VEXA_REGISTRY_DIR", (blocked + "/store").c_str(), 1);
  EXPECT_EQ(SetValue(Hive::CurrentUser, "Software", "x", Value::Dword(1)), Status::IoError);
  EXPECT_EQ(GetDword(Hive::CurrentUser, "Software", "x"), std::nullopt);
}

// The writable layer's files are the user's state: a FIFO, a folder, a
// socket or a symbolic link to a FIFO in place of a hive file or of the
// lock is refused by its path and what it is, at once (a FIFO's open would
// wait for a writer for good), and is left as it is.
TEST_F(RegistryTest, SpecialFilesInTheWritableLayerAreRefusedWithoutWaiting) {
  const vexa::testsupport::Watchdog dog("every read and write of the store to end", std::chrono::seconds(120));
  const std::string good = root_ + "/good.reg", pipe = root_ + "/elsewhere.fifo";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(good, "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"x\"=\"linked\"\n"));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  char* resolved = ::realpath(pipe.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string linkSaid = "a symbolic link to '" + std::string(resolved) + "', a FIFO";
  std::free(resolved);
  enum Kind { kFifo, kFolder, kSocket, kLink };
  const struct {
    Kind kind;
    const char* said;
  } kinds[] = {{kFifo, "a FIFO"}, {kFolder, "a folder"}, {kSocket, "a socket"}, {kLink, linkSaid.c_str()}};
  for (const char* name : {"HKLM.reg", "HKCU.reg", ".lock"}) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(name) + " as " + k.said);
      vexa::base::RemoveAll(dir_);
      ASSERT_TRUE(vexa::base::MakeDirs(dir_));
      const std::string path = dir_ + "/" + name;
      int sock = -1;
      switch (k.kind) {
        case kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case kFolder: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
        case kSocket: {
          sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
          ASSERT_TRUE(vexa::base::BindLocalSocket(sock, path));
          break;
        }
        case kLink: ASSERT_EQ(::symlink(pipe.c_str(), path.c_str()), 0); break;
      }
      struct stat before {};
      ASSERT_EQ(::lstat(path.c_str(), &before), 0);
      const bool lock = std::string(name) == ".lock";
      const Hive hive = std::string(name) == "HKLM.reg" ? Hive::LocalMachine : Hive::CurrentUser;
      const std::string refusal = "'" + path + "' is " + k.said + ", not a regular file";
      if (lock) {
        // Reads take no lock; a write is refused.
        EXPECT_EQ(GetString(hive, "Software", "x"), std::nullopt);
        EXPECT_EQ(SetValue(hive, "Software", "x", Value::String("new")), Status::IoError);
        EXPECT_NE(LastError().find(path), std::string::npos) << LastError();
      } else {
        Value v;
        EXPECT_EQ(GetValue(hive, "Software", "x", &v), Status::BadFile);
        EXPECT_EQ(LastError(), refusal);
        EXPECT_EQ(SetValue(hive, "Software", "x", Value::String("new")), Status::BadFile);
        EXPECT_EQ(LastError(), refusal);
      }
      if (k.kind != kFolder) {
        EXPECT_NE(LastError().find(k.said), std::string::npos) << LastError();
      }
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      if (sock >= 0) ::close(sock);
    }
  }
  std::string text;
  ASSERT_TRUE(vexa::base::ReadFile(good, &text));
  EXPECT_NE(text.find("linked"), std::string::npos);
}

// A hive file or the lock kept as a link to a file of the user's own (a
// dotfile manager's) is read and written through it: the file it leads to
// is replaced, and the link stays. A link to nothing, or to another user's
// file, is refused, and nothing is made through it.
TEST_F(RegistryTest, WritableFilesKeptAsLinksAreReadAndWrittenThroughThem) {
  const std::string dotfiles = root_ + "/dotfiles";
  ASSERT_TRUE(vexa::base::MakeDirs(dotfiles));
  WriteStoreFile("HKCU.reg", "");
  const std::string hkcu = dir_ + "/HKCU.reg", lock = dir_ + "/.lock";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dotfiles + "/HKCU.reg",
                                          "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"x\"=\"linked\"\n"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dotfiles + "/lock", ""));
  ASSERT_EQ(::unlink(hkcu.c_str()), 0);
  ASSERT_EQ(::symlink((dotfiles + "/HKCU.reg").c_str(), hkcu.c_str()), 0);
  ASSERT_EQ(::symlink((dotfiles + "/lock").c_str(), lock.c_str()), 0);
  EXPECT_EQ(GetString(Hive::CurrentUser, "Software", "x"), "linked");
  ASSERT_EQ(SetValue(Hive::CurrentUser, "Software", "x", Value::String("new")), Status::Ok) << LastError();
  EXPECT_EQ(GetString(Hive::CurrentUser, "Software", "x"), "new");
  for (const std::string& link : {hkcu, lock}) {
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  std::string text;
  ASSERT_TRUE(vexa::base::ReadFile(dotfiles + "/HKCU.reg", &text));
  EXPECT_NE(text.find("\"x\"=\"new\""), std::string::npos) << text;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dotfiles)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HKCU.reg", "lock"}));

  // A link to nothing: refused, and no file is made where it leads.
  ASSERT_EQ(::unlink(hkcu.c_str()), 0);
  ASSERT_EQ(::symlink((dotfiles + "/gone.reg").c_str(), hkcu.c_str()), 0);
  EXPECT_EQ(SetValue(Hive::CurrentUser, "Software", "x", Value::String("lost")), Status::BadFile);
  EXPECT_EQ(LastError(), "'" + hkcu + "' is a symbolic link that leads to no file");
  EXPECT_FALSE(vexa::base::FileExists(dotfiles + "/gone.reg"));
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to set up";
  ASSERT_EQ(::unlink(hkcu.c_str()), 0);
  ASSERT_EQ(::symlink((dotfiles + "/HKCU.reg").c_str(), hkcu.c_str()), 0);
  ASSERT_EQ(::chown((dotfiles + "/HKCU.reg").c_str(), 12345, 12345), 0);
  Value v;
  EXPECT_EQ(GetValue(Hive::CurrentUser, "Software", "x", &v), Status::BadFile);
  EXPECT_NE(LastError().find("a file of the user 12345, not of this user"), std::string::npos) << LastError();
  EXPECT_EQ(SetValue(Hive::CurrentUser, "Software", "x", Value::String("mine")), Status::BadFile);
  std::string after;
  ASSERT_TRUE(vexa::base::ReadFile(dotfiles + "/HKCU.reg", &after));
  EXPECT_EQ(after, text);
}

// A hive file is bounded: one larger than any the system writes (sparse
// here, nothing of it on the disk) is refused by its name and size before
// it is read, and a write that would make one is refused before anything
// is written.
TEST_F(RegistryTest, AHiveFileLargerThanAnyIsRefusedBySize) {
  const vexa::testsupport::Watchdog dog("the huge hive's refusal", std::chrono::seconds(120));
  WriteStoreFile("HKCU.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"x\"=\"y\"\n");
  const std::string hkcu = dir_ + "/HKCU.reg";
  ASSERT_EQ(::truncate(hkcu.c_str(), std::int64_t{10} << 30), 0);
  Value v;
  EXPECT_EQ(GetValue(Hive::CurrentUser, "Software", "x", &v), Status::BadFile);
  EXPECT_EQ(LastError(),
            "'" + hkcu + "' is too large to be read: 10 GB, more than the 8.0 MB a file of its kind may be");
  // One byte over: the sizes are told apart in bytes.
  ASSERT_EQ(::truncate(hkcu.c_str(), (std::int64_t{8} << 20) + 1), 0);
  EXPECT_EQ(GetValue(Hive::CurrentUser, "Software", "x", &v), Status::BadFile);
  EXPECT_EQ(LastError(), "'" + hkcu + "' is too large to be read: 8388609 bytes, more than the 8388608 bytes a file "
                         "of its kind may be");
  ASSERT_EQ(::truncate(hkcu.c_str(), std::int64_t{10} << 30), 0);
  EXPECT_EQ(SetValue(Hive::CurrentUser, "Software", "x", Value::String("z")), Status::BadFile);
  struct stat st {};
  ASSERT_EQ(::stat(hkcu.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, std::int64_t{10} << 30);
  // The other hive is still usable, but not with a value no file may hold.
  EXPECT_EQ(SetValue(Hive::LocalMachine, "Software", "small", Value::Dword(1)), Status::Ok);
  const std::string hklm = StoreFile("HKLM.reg");
  EXPECT_EQ(SetValue(Hive::LocalMachine, "Software", "big", Value::Binary(std::vector<BYTE>(3u << 20, 0xAB))),
            Status::IoError);
  EXPECT_NE(LastError().find(dir_ + "/HKLM.reg would hold "), std::string::npos) << LastError();
  EXPECT_NE(LastError().find("more than the 8.0 MB a registry file may be; the registry was not changed"),
            std::string::npos)
      << LastError();
  EXPECT_EQ(StoreFile("HKLM.reg"), hklm);
  EXPECT_EQ(GetDword(Hive::LocalMachine, "Software", "small"), 1u);
}
