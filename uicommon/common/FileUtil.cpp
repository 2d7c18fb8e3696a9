/*
 * Supplies string parsing helpers, file times kept as 100-nanosecond ticks since 1601 in two
 * 32-bit halves, file records filled from statx, a recursive folder walker, and a reader and
 * writer for a text list of quoted paths with options. Stat fills a FindData, and CFileInfo::Init
 * copies it into the record. The enumerator lists and sorts each folder once, then hands out files
 * depth-first, opening a child enumerator for each subfolder. The list writer is used as Open,
 * then AddFile any number of times, then Close. It writes into a temporary file beside the target
 * and renames it over the target only on a successful Close.
 */
#include "uicommon/common/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace vexa::ui {

namespace fs = std::filesystem;

// ---- String ----------------------------------------------------------------

String String::ParseHead(char c) const {
  // Returns the text before the first c, or the whole string when c does not occur. For example,
  // "12-34" gives "12".
  const std::size_t at = find(c);
  return at == npos ? *this : String(substr(0, at));
}

// Returns the text after the first c, so "12-34" gives "34". When c is absent it returns the whole
// string, just as ParseHead does.
String String::ParseTail(char c) const {
  const std::size_t at = find(c);
  return at == npos ? *this : String(substr(at + 1));
}

int String::ToInteger() const { return std::atoi(c_str()); }
String String::ToString(int value) { return String(std::to_string(value)); }
void String::Print(std::ostream& out) const { out << *this << '\n'; }
void String::Print(String& s, std::ostream& out) { s.Print(out); }

// ---- CFileTime ---------------------------------------------------------------

namespace {
constexpr std::uint64_t kEpochDifference = 11644473600ULL;  // 1601 to 1970, seconds
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

std::uint64_t Ticks(std::uint32_t low, std::uint32_t high) {
  return (std::uint64_t(high) << 32) | low;
}
}  // namespace

// Reads the "high-low" form that ToString writes. Each half goes through a signed int and back to
// uint32, so "-1" restores 0xFFFFFFFF.
CFileTime::CFileTime(const String& text) {
  m_high = static_cast<std::uint32_t>(text.ParseHead('-').ToInteger());
  m_low = static_cast<std::uint32_t>(text.ParseTail('-').ToInteger());
}

CFileTime CFileTime::FromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  // A file time counts 100-nanosecond ticks from 1601 in 63 bits: a time
  // before 1601 is its first tick, one past the last it holds its last.
  constexpr std::int64_t kFirst = -std::int64_t(kEpochDifference);
  constexpr std::int64_t kLastTick = INT64_MAX;
  // This is the first whole second whose tick count no longer fits: 922337203685 - 11644473600 =
  // 910692730085.
  constexpr std::int64_t kLast = kLastTick / std::int64_t(kTicksPerSecond) - std::int64_t(kEpochDifference);
  // Clamping keeps an out-of-range nanosecond field within a single second. Dividing by 100
  // truncates to whole ticks.
  const std::int64_t ns = std::clamp<std::int64_t>(nanoseconds, 0, 999999999);
  std::uint64_t ticks;
  if (seconds < kFirst) {
    ticks = 0;
  } else if (seconds >= kLast) {
    ticks = std::uint64_t(kLastTick);
  } else {
    // Unix second 0 gives 11644473600 * 10^7 = 116444736000000000 ticks. Below kLast, the product
    // plus at most 9999999 ticks stays within INT64_MAX.
    ticks = std::uint64_t(seconds - kFirst) * kTicksPerSecond + std::uint64_t(ns / 100);
  }
  return CFileTime(FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)});
}

// Comparing the high halves and then the low halves, both unsigned, orders the same way as
// comparing the full 64-bit tick counts.
int CFileTime::Compare(const CFileTime& o) const {
  if (m_high != o.m_high) return m_high > o.m_high ? 1 : -1;
  if (m_low != o.m_low) return m_low > o.m_low ? 1 : -1;
  return 0;
}

unsigned CFileTime::Diff(const CFileTime& o) const {
  const std::uint64_t a = Ticks(m_low, m_high), b = Ticks(o.m_low, o.m_high);
  const std::uint64_t seconds = (a > b ? a - b : b - a) / kTicksPerSecond;
  return seconds > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<unsigned>(seconds);
}

String CFileTime::ToString() const {
  return String(std::to_string(static_cast<std::int32_t>(m_high)) + "-" +
                std::to_string(static_cast<std::int32_t>(m_low)));
}

// ---- CFileInfo ---------------------------------------------------------------

namespace {

// Fills a find record from a path; false when it cannot be looked at.
bool Stat(const std::string& path, const std::string& name, FindData* out) {
  struct statx sx {};
  // Flags 0 make statx follow symbolic links. The birth time is requested, but a filesystem may
  // leave it out, which is why the mask is checked before it is used.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  out->name = name;
  out->directory = S_ISDIR(sx.stx_mode);
  out->hidden = !name.empty() && name[0] == '.' && name != "." && name != "..";
  const CFileTime written = CFileTime::FromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  const CFileTime created = (sx.stx_mask & STATX_BTIME)
                                ? CFileTime::FromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                : written;
  out->lastWriteTime = written.GetFILETIME();
  out->creationTime = created.GetFILETIME();
  // Folders always report size 0.
  out->size = out->directory ? 0 : sx.stx_size;
  return true;
}

}  // namespace

CFileInfo::CFileInfo() = default;
CFileInfo::CFileInfo(const FindData* data) { Init(data); }
CFileInfo::CFileInfo(const String& name, const String& folder) { Init(name, folder); }
CFileInfo::~CFileInfo() = default;

// Returns false only when data is null. It does not set the path; the callers set it.
bool CFileInfo::Init(const FindData* data) {
  if (!data) return false;
  SetFileName(data->name);
  SetCreationTime(CFileTime(data->creationTime));
  SetLastModifyTime(CFileTime(data->lastWriteTime));
  SetSize(data->size);
  SetDirectory(data->directory);
  SetHidden(data->hidden);
  return true;
}

bool CFileInfo::Init(const String& name, const String& folder) {
  FindData data;
  if (!Stat(vexa::base::JoinPath(folder, name), name, &data)) return false;
  SetPath(folder);
  return Init(&data);
}

bool CFileInfo::UsefulFile() const {
  return !(m_Hidden || m_FileName == "." || m_FileName == "..");
}

// Adds the file as little-endian 32-bit words, wrapping modulo 2^32. A last 1 to 3 bytes that do
// not fill a word are never added, so a 6-byte file sums only its first four bytes.
bool CFileInfo::CalcChecksum(unsigned& sum) const {
  sum = 0;
  std::ifstream in(vexa::base::JoinPath(m_Path, m_FileName), std::ios::binary);
  if (!in) return false;
  std::uint32_t total = 0;
  char buf[65536];
  std::size_t carry = 0;
  unsigned char word[4];
  while (in) {
    in.read(buf, sizeof buf);
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
      word[carry++] = static_cast<unsigned char>(buf[i]);
      if (carry == 4) {
        total += std::uint32_t(word[0]) | (std::uint32_t(word[1]) << 8) |
                 (std::uint32_t(word[2]) << 16) | (std::uint32_t(word[3]) << 24);
        carry = 0;
      }
    }
  }
  sum = total;
  return true;
}

// ---- CFileEnumerator -----------------------------------------------------------

CFileEnumerator::CFileEnumerator(const String& folder) : m_folder(folder) {}

CFileEnumerator::CFileEnumerator(const String& folder, CFileInfo& subfolder)
    : m_folder(vexa::base::JoinPath(folder, subfolder.GetFileName())) {}

CFileEnumerator::~CFileEnumerator() = default;

// On the first call it reads the whole folder. Folders whose stat fails and links to folders are
// dropped, and the rest are sorted by name. Later calls resume at m_next, and a subfolder's files
// are handed out in its sorted position before the walk moves on. Hidden entries are skipped, so
// hidden folders are never entered.
bool CFileEnumerator::GetFile(CFileInfo& info) {
  for (;;) {
    if (m_child) {
      if (m_child->GetFile(info)) return true;
      m_child.reset();
    }
    if (m_first) {
      m_first = false;
      std::error_code ec;
      // An error while listing ends the listing quietly, leaving the entries gathered so far.
      for (fs::directory_iterator it(m_folder.Chars(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        FindData data;
        if (!Stat(it->path().string(), name, &data)) continue;
        // A link to a folder could lead back up the tree: it is not walked.
        if (data.directory && it->is_symlink(ec)) continue;
        m_entries.push_back(std::move(data));
      }
      std::sort(m_entries.begin(), m_entries.end(),
                [](const FindData& a, const FindData& b) { return a.name < b.name; });
    }
    if (m_next >= m_entries.size()) return false;
    const FindData& entry = m_entries[m_next++];
    CFileInfo candidate(&entry);
    if (!candidate.UsefulFile()) continue;
    if (entry.directory) {
      m_child = std::make_unique<CFileEnumerator>(m_folder, candidate);
      continue;
    }
    info = candidate;
    info.SetPath(m_folder);
    return true;
  }
}

// ---- File lists ----------------------------------------------------------------

CFileSpecList CFileListReader::Read(std::string path, CFileSpecList* missing) {
  CFileSpecList result;
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;
  std::string line;
  if (!std::getline(in, line)) return result;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  int major = -1, minor = -1;
  char dot = 0, extra = 0;
  std::istringstream version(line);
  if (!(version >> major >> dot >> minor) || dot != '.' || major != 1 || minor != 0 ||
      (version >> extra))
    return result;

  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '"') continue;
    const std::size_t close = line.rfind('"');
    // A line holding a single quote has no closing quote and is skipped.
    if (close == 0) continue;
    CFileSpec entry;
    entry.path = line.substr(1, close - 1);
    const std::string options = line.substr(close + 1);
    bool anyOption = false;
    for (std::size_t at = options.find(" -"); at != std::string::npos;
         at = options.find(" -", at + 1)) {
      std::size_t end = options.find_first_of(" \t", at + 1);
      std::string token = vexa::base::ToLowerAscii(
          options.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
      anyOption = true;
      if (token == "-f") entry.flags |= FILESPEC_F;
      else if (token == "-i") entry.flags |= FILESPEC_I;
      else if (token == "-t") entry.flags |= FILESPEC_T;
      else if (token.rfind("-n", 0) == 0) entry.count = std::atoi(token.c_str() + 2);
    }
    // Only a line with no options at all gets F. Unknown options still count as options, so they
    // suppress this default.
    if (!anyOption) entry.flags = FILESPEC_F;
    struct stat st {};
    if (::stat(entry.path.c_str(), &st) == 0) {
      entry.modified = st.st_mtime;
      result.push_back(entry);
    } else if (missing) {
      entry.modified = 0;
      missing->push_back(entry);
    }
  }
  result.sort();  // stable: equal times keep their order in the list
  return result;
}

CFileListWriter::CFileListWriter() = default;
CFileListWriter::~CFileListWriter() { Abandon(); }

// Closes the stream and deletes the temporary file, leaving the target as it was. Because the
// destructor calls it, a writer that is never closed leaves nothing behind.
void CFileListWriter::Abandon() {
  if (m_out.is_open()) m_out.close();
  if (!m_temp.empty()) {
    std::error_code ec;
    fs::remove(m_temp, ec);
    m_temp.clear();
  }
}

// The temporary file, ".<name>.<...>.tmp", is made in the target's own folder so that the final
// rename stays within one filesystem. Opening a writer that is already open first closes, and so
// commits, the previous list.
bool CFileListWriter::Open(std::string path) {
  if (m_out.is_open()) Close();
  std::string dir = vexa::base::DirName(path);
  if (dir.empty()) dir = ".";
  m_temp = vexa::base::MakeTempFile(dir, "." + vexa::base::BaseName(path) + ".", ".tmp");
  if (m_temp.empty()) return false;
  m_path = std::move(path);
  m_out.open(m_temp, std::ios::binary | std::ios::trunc);
  m_out << 1 << '.' << 0 << '\n';
  if (!m_out) {
    Abandon();
    return false;
  }
  return true;
}

// F takes precedence over I, and a count is written only when it is above 1. Flags F|T with count
// 3 give "x.mpg" -F -T -N3. A failed write abandons the whole file, and any later call returns
// false.
bool CFileListWriter::AddFile(std::string path, std::uint8_t flags, int count) {
  if (!m_out.is_open()) return false;
  std::string line = "\"" + path + "\"";
  if (flags & FILESPEC_F) line += " -F";
  else if (flags & FILESPEC_I) line += " -I";
  if (flags & FILESPEC_T) line += " -T";
  if (count > 1) line += " -N" + std::to_string(count);
  m_out << line << '\n';
  if (!m_out) {
    Abandon();
    return false;
  }
  return true;
}

bool CFileListWriter::Close() {
  if (!m_out.is_open()) return false;
  m_out.flush();
  const bool ok = static_cast<bool>(m_out);
  m_out.close();
  std::error_code ec;
  // The rename replaces the target in one step. If the flush, the close or the rename fails, the
  // temporary file is removed and the old target stays.
  if (ok && !m_out.fail()) fs::rename(m_temp, m_path, ec);
  if (!ok || m_out.fail() || ec) {
    Abandon();
    return false;
  }
  m_temp.clear();
  return true;
}

}  // namespace vexa::ui
