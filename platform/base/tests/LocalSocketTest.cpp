// Unix-domain sockets at paths of every length: bound in their own folder
// and reached by their full path, however deep the folder; a path that no
// address can take is refused with its length.
#include "platform/base/LocalSocket.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/Path.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/DeepFolders.h"

namespace vexa::base {
namespace {

using testsupport::MakeFolderOfLength;
using testsupport::ShortBase;

UniqueFd NewSocket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// How many descriptors the process holds.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// The name of the log server's socket: 43 bytes, as long as a socket name
// of the system gets.
const std::string kName = "{3ED54087-1700-4947-9722-B11D5DCD3A82}.sock";

TEST(LocalSocket, PathsOfEveryLengthAreBoundInTheirFolderAndReachedByTheirPath) {
  ShortBase base;
  ASSERT_FALSE(base.path().empty());
  const int before = OpenDescriptors();
  struct Case {
    const char* name;
    std::size_t length;  // of the socket's whole path
  } cases[] = {
      {"short", 70},
      {"just fitting an address", kLocalSocketAddressMax},
      // As the log server's socket under an XDG_RUNTIME_DIR of 59 bytes.
      {"one byte too long for an address", kLocalSocketAddressMax + 1},
      {"several hundred bytes", 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = MakeFolderOfLength(base.path(), c.length - 1 - kName.size());
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/" + kName;
    ASSERT_EQ(path.size(), c.length);
    EXPECT_EQ(LocalSocketPathProblem(path), "");

    // Nobody listens yet: the connection fails and says where.
    UniqueFd early = NewSocket();
    std::string error;
    EXPECT_FALSE(ConnectLocalSocket(early.Get(), path, &error));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(error, "cannot connect to the socket " + path + ": No such file or directory");

    UniqueFd server = NewSocket();
    ASSERT_TRUE(BindLocalSocket(server.Get(), path, &error)) << error;
    ASSERT_EQ(::listen(server.Get(), 4), 0);
    // The socket is in its own folder, the one its path names.
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // A second server is refused: the place is taken.
    UniqueFd second = NewSocket();
    EXPECT_FALSE(BindLocalSocket(second.Get(), path, &error));
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_EQ(error, "cannot bind the socket " + path + ": Address already in use");

    UniqueFd client = NewSocket();
    ASSERT_TRUE(ConnectLocalSocket(client.Get(), path, &error)) << error;
    const UniqueFd accepted(::accept4(server.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.Valid());
    ASSERT_EQ(::send(client.Get(), "x", 1, MSG_NOSIGNAL), 1);
    char got = 0;
    EXPECT_EQ(::recv(accepted.Get(), &got, 1, 0), 1);
    EXPECT_EQ(got, 'x');
    EXPECT_EQ(::unlink(path.c_str()), 0);
  }
  // No folder descriptor is left open by the calls.
  EXPECT_EQ(OpenDescriptors(), before);
}

// Where no address can take the socket, binding and connecting fail with
// ENAMETOOLONG, nothing is made, and the reason says the path is too long,
// with its length.
TEST(LocalSocket, APathNoAddressCanTakeIsRefusedWithItsLength) {
  ShortBase base;
  ASSERT_FALSE(base.path().empty());
  const std::string deep = MakeFolderOfLength(base.path(), 300);
  ASSERT_FALSE(deep.empty());
  const std::string longName(100, 'n');
  // A folder whose path is longer than the system takes (made a step at a
  // time, each step short).
  const std::string step(200, 'd');
  std::string beyond = base.path();
  std::vector<UniqueFd> chain;
  chain.emplace_back(::open(beyond.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  while (beyond.size() <= 4200) {
    ASSERT_EQ(::mkdirat(chain.back().Get(), step.c_str(), 0700), 0) << beyond.size();
    chain.emplace_back(::openat(chain.back().Get(), step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(chain.back().Valid());
    beyond += "/" + step;
  }
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {deep + "/" + longName,
       "the socket path " + deep + "/" + longName +
           " is too long: 401 bytes, where a socket address holds at most 107, and its file name alone (100 bytes) "
           "is too long to be reached through its folder"},
      {beyond + "/" + kName, "the socket path " + beyond + "/" + kName + " is too long: " +
                                 std::to_string(beyond.size() + 1 + kName.size()) +
                                 " bytes, where a socket address holds at most 107, and the path of its folder is "
                                 "longer than the system takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    EXPECT_EQ(LocalSocketPathProblem(c.path), c.why);
    std::string error;
    UniqueFd fd = NewSocket();
    EXPECT_FALSE(BindLocalSocket(fd.Get(), c.path, &error));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(error, c.why);
    EXPECT_FALSE(ConnectLocalSocket(fd.Get(), c.path, &error));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(error, c.why);
  }
  struct stat st {};
  EXPECT_NE(::lstat((deep + "/" + longName).c_str(), &st), 0);
  // The deep chain is taken down from its far end, a step at a time, before
  // the base goes.
  while (chain.size() > 1) {
    chain.pop_back();
    EXPECT_EQ(::unlinkat(chain.back().Get(), step.c_str(), AT_REMOVEDIR), 0);
  }
}

// A folder that cannot be opened is said as such, not as a length.
TEST(LocalSocket, AFolderThatIsNotThereIsSaid) {
  ShortBase base;
  ASSERT_FALSE(base.path().empty());
  const std::string deep = MakeFolderOfLength(base.path(), 200);
  ASSERT_FALSE(deep.empty());
  const std::string path = deep + "/gone/" + kName;
  EXPECT_EQ(LocalSocketPathProblem(path),
            "the folder " + deep + "/gone of the socket " + kName + " cannot be opened: No such file or directory");
  EXPECT_EQ(LocalSocketPathProblem(""), "no socket path was given");
}

}  // namespace
}  // namespace vexa::base
