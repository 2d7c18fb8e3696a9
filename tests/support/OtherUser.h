// Running the build's programs as another user (as root, through setpriv),
// from wherever the checkout lies. A checkout inside a folder that only its
// owner may enter (root's home, a private home folder, a mktemp -d folder)
// hides the build tree's programs and libraries from every other user, so
// the other user is given a copy of them (bin/, lib/ and share/ of the build
// tree: the programs find their modules and data beside themselves) in a
// fresh folder they can reach, made once per test program and removed when
// it ends. Where the build tree can be reached as it is, it is used as it
// is. Where neither can be arranged, OtherUserBuild says why, and the test
// skips with that reason rather than failing for something that is not the
// code under test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/Checkers.h"

namespace vexa::testsupport {

// The unprivileged user the tests act as.
inline constexpr uid_t kNobodyId = 65534;

namespace detail {

inline std::string SetprivWords(uid_t uid) {
  return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) + " --clear-groups ";
}

}  // namespace detail

// True when user uid can reach path: read it when it is a file, enter and
// read it when it is a folder (every folder above it entered on the way).
inline bool UserReaches(uid_t uid, const std::string& path) {
  const std::string q = "'" + path + "'";  // test paths hold no quote
  return Shell(detail::SetprivWords(uid) + "sh -c 'test -r \"$0\" && { test ! -d \"$0\" || test -x \"$0\"; }' " +
               q) == 0;
}

namespace detail {

struct StagedBuild {
  std::string dir;     // the build tree the other user runs, "" when none
  std::string why;     // why there is none
  std::string staged;  // the copy this process made, removed at its end
  pid_t owner = 0;
};

// Never destroyed: the removal at exit runs after the destructors of the
// statics made later than its registration.
inline StagedBuild& Staged() {
  static StagedBuild* s = new StagedBuild;
  return *s;
}

inline void RemoveStagedCopy() {
  StagedBuild& s = Staged();
  if (s.staged.empty() || ::getpid() != s.owner) return;
  std::error_code ec;
  std::filesystem::remove_all(s.staged, ec);
}

inline StagedBuild MakeStagedBuild() {
  StagedBuild s;
  if (::geteuid() != 0) {
    s.why = "acting as another user needs root";
    return s;
  }
  if (::access("/usr/bin/setpriv", X_OK) != 0) {
    s.why = "setpriv (util-linux) is not installed";
    return s;
  }
  const std::string build = VEXA_BUILD_DIR;
  if (UserReaches(kNobodyId, build + "/bin") && UserReaches(kNobodyId, build + "/lib/vexa") &&
      UserReaches(kNobodyId, build + "/share/vexa")) {
    s.dir = build;
    return s;
  }
  // /tmp is open to every user; the copy's own folders are opened to them.
  std::string folder = "/tmp/vexa-other-user-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    s.why = "no folder for a copy of the build tree could be made in /tmp";
    return s;
  }
  s.staged = folder;
  s.owner = ::getpid();
  std::atexit(RemoveStagedCopy);
  std::string said;
  if (Shell("cp -a '" + build + "/bin' '" + build + "/lib' '" + build + "/share' '" + folder +
                "/' && chmod -R go+rX,go-w '" + folder + "'",
            &said) != 0) {
    s.why = "the build tree could not be copied to " + folder + ": " + said;
    return s;
  }
  if (!UserReaches(kNobodyId, folder + "/lib/vexa")) {
    s.why = "user " + std::to_string(kNobodyId) + " cannot reach " + folder + " either";
    return s;
  }
  s.dir = folder;
  return s;
}

}  // namespace detail

// The build tree the unprivileged user runs programs from: the real one
// when they can reach it, else a copy made for them; "" with *why set when
// neither is possible (not root, no setpriv, /tmp closed to them).
inline std::string OtherUserBuildDir(std::string* why = nullptr) {
  static const bool made = (detail::Staged() = detail::MakeStagedBuild(), true);
  (void)made;
  if (why) *why = detail::Staged().why;
  return detail::Staged().dir;
}

// A fresh folder (mode 0755) named prefix + six characters, for a test
// whose files the unprivileged user acts on too: in TMPDIR when that user
// can reach it there, else in /tmp, as a TMPDIR inside a folder only its
// owner may enter (a mktemp -d folder) hides everything below it. "" when
// no folder could be made. The caller removes it.
inline std::string OtherUserReachableTempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  for (const std::string& parent : {base, std::string("/tmp")}) {
    std::string folder = parent + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(folder.data())) continue;
    ::chmod(folder.c_str(), 0755);
    if (::geteuid() != 0 || parent == "/tmp" || UserReaches(kNobodyId, folder)) return folder;
    ::rmdir(folder.c_str());
  }
  return "";
}

namespace detail {

// The copies of the sanitizers' suppression files made for the other user,
// removed when the process that made them ends.
struct SuppressionCopies {
  std::string folder;
  pid_t owner = 0;
};

inline SuppressionCopies& Copies() {
  static SuppressionCopies* c = new SuppressionCopies;
  return *c;
}

inline void RemoveSuppressionCopies() {
  SuppressionCopies& c = Copies();
  if (c.folder.empty() || ::getpid() != c.owner) return;
  std::error_code ec;
  std::filesystem::remove_all(c.folder, ec);
}

// path itself when the unprivileged user can read it, else a copy of it in
// a folder under /tmp they can read ("" when none could be made).
inline std::string ReachableSuppressions(const std::string& path) {
  if (UserReaches(kNobodyId, path)) return path;
  SuppressionCopies& c = Copies();
  if (c.folder.empty()) {
    std::string folder = "/tmp/vexa-other-user-supp-XXXXXX";
    if (!::mkdtemp(folder.data())) return "";
    ::chmod(folder.c_str(), 0755);
    c.folder = folder;
    c.owner = ::getpid();
    std::atexit(RemoveSuppressionCopies);
  }
  static int made = 0;
  const std::string copy = c.folder + "/" + std::to_string(++made) + ".supp";
  std::error_code ec;
  if (!std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec)) return "";
  ::chmod(copy.c_str(), 0644);
  return copy;
}

}  // namespace detail

// The sanitizers' options (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS,
// TSAN_OPTIONS) as this process has them, with every suppression file the
// unprivileged user cannot read (one inside a checkout in a private folder)
// replaced by a copy they can: a sanitizer that cannot read its
// suppressions ends the program, whatever the program did. Only the options
// that changed are given; none when not root.
inline std::map<std::string, std::string> OtherUserSanitizerOptions() {
  static const std::map<std::string, std::string> options = [] {
    std::map<std::string, std::string> changed;
    if (::geteuid() != 0) return changed;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* given = std::getenv(name);
      if (!given) continue;
      std::string value = given;
      bool rewritten = false;
      const std::string key = "suppressions=";
      for (std::size_t at = value.find(key); at != std::string::npos; at = value.find(key, at + 1)) {
        const std::size_t start = at + key.size(), end = value.find(':', start);
        const std::string path = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (path.empty()) continue;
        const std::string reachable = detail::ReachableSuppressions(path);
        if (reachable.empty() || reachable == path) continue;
        value.replace(start, path.size(), reachable);
        rewritten = true;
      }
      if (rewritten) changed[name] = value;
    }
    return changed;
  }();
  return options;
}

// The shell words that run what follows as user id uid with group id uid
// and no supplementary groups, with the sanitizers' options that user can
// follow (OtherUserSanitizerOptions).
inline std::string AsUser(uid_t uid) {
  std::string words;
  for (const auto& [name, value] : OtherUserSanitizerOptions()) words += "env " + name + "='" + value + "' ";
  return words + detail::SetprivWords(uid);
}

// The path of a program of the build tree as the unprivileged user runs it.
inline std::string OtherUserProgram(const std::string& name) { return OtherUserBuildDir() + "/bin/" + name; }

}  // namespace vexa::testsupport
