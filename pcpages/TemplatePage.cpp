/*
 * Renders and writes the PC pages from templates. Render copies the template, resolves the title
 * and date blocks, fills [HTMLTITLE] and [DATE], deletes the blocks the caller drops, then applies
 * each tag of a RepTagList in order, escaping each value by its TagKind. Write checks the target
 * path and the folders leading to it, creates any missing folders, and writes the rendered page
 * atomically, answering a WriteResult. The text helpers (HTML and script escaping, block deletion,
 * replace-all) and the link helpers (normalising, relative prefixes, URL encoding) serve both the
 * renderer and the page generators.
 */
#include "pcpages/TemplatePage.h"

#include <errno.h>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/Time.h"

namespace vexa::pcpages {

namespace {

// Cuts the message to at most 511 bytes with base::Utf8CutBytes, so the terminator always fits in
// the 512-byte buffer.
void CopyMessage(char (&buffer)[512], std::string_view message) {
  const std::string cut = base::Utf8CutBytes(message, sizeof buffer - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

// Builds a marker: ("DATE") gives "[DATE]", and ("DATE", ":JS") gives "[DATE:JS]".
std::string Bracketed(std::string_view name, std::string_view suffix = {}) {
  std::string s;
  s.reserve(name.size() + suffix.size() + 2);
  s += '[';
  s += name;
  s += suffix;
  s += ']';
  return s;
}

// A value as it goes into the page at an occurrence of its tag.
std::string Escaped(std::string_view value, TagKind kind) {
  // kRaw leaves the switch and the value is returned unchanged.
  switch (kind) {
    case TagKind::kValue: return EscapeHtml(value, true);
    case TagKind::kText: return EscapeHtml(value, false);
    case TagKind::kRaw: break;
  }
  return std::string(value);
}

// Fills "[name]" with the escaped value and "[name:JS]" (an occurrence inside
// a JavaScript string literal of an attribute) with the value made safe for
// the script first and for the attribute then.
void ApplyTag(std::string& text, std::string_view name, std::string_view value, TagKind kind) {
  // The plain marker can never match inside "[name:JS]", because ':' stands where ']' would be;
  // that is why each marker is replaced separately.
  ReplaceAll(text, Bracketed(name), Escaped(value, kind));
  const std::string js = Bracketed(name, ":JS");
  // Script escaping comes first and HTML escaping last, because the browser decodes the
  // attribute's character references before the script reads the literal. Example: O'Neil becomes
  // O\'Neil, then O\&#39;Neil inside the attribute.
  if (text.find(js) != std::string::npos) ReplaceAll(text, js, Escaped(EscapeJs(value), kind));
}

// Keeps or removes a block: with `keep` only its two markers go.
void ResolveBlock(std::string& text, std::string_view name, bool keep) {
  if (keep) {
    ReplaceAll(text, Bracketed(name), "");
    ReplaceAll(text, Bracketed("/" + std::string(name)), "");
  } else {
    DeleteBlocks(text, name);
  }
}

bool IsReadOnly(const std::string& path, const struct stat& st) {
  // Without any write bit a file or folder counts as read-only even for the
  // superuser, as the read-only attribute does.
  if ((st.st_mode & 0222) == 0) return true;
  // Creating or replacing an entry in a folder needs both write and search permission, so a folder
  // is tested for W_OK|X_OK and a file for W_OK alone.
  const int need = S_ISDIR(st.st_mode) ? (W_OK | X_OK) : W_OK;
  return access(path.c_str(), need) != 0;
}

}  // namespace

HtmlPageException::HtmlPageException(std::string_view message) { CopyMessage(message_, message); }
RepTagException::RepTagException(std::string_view message) { CopyMessage(message_, message); }

RepTag::RepTag(std::string_view n, std::string_view v, TagKind k) : name(n), value(v), kind(k) {
  if (name.empty()) throw RepTagException("Invalid tag");
}

bool RepTagList::Add(std::string_view name, std::string_view value, bool raw) {
  if (name.empty()) return false;
  tags_.emplace_back(name, value, raw ? TagKind::kRaw : TagKind::kValue);
  return true;
}

bool RepTagList::AddText(std::string_view name, std::string_view text) {
  if (name.empty()) return false;
  tags_.emplace_back(name, text, TagKind::kText);
  return true;
}

// Numbers go in as kValue; their digits and '-' need no escaping.
bool RepTagList::AddNumber(std::string_view name, long long number) {
  return Add(name, std::to_string(number));
}

// ---- Text helpers ---------------------------------------------------------------

std::string EscapeHtml(std::string_view text, bool protectTags) {
  std::string out;
  // Reserves an eighth extra for the references that lengthen the text.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '[':
        // Used for kValue. "&#91;" shows as "[" but can no longer start a tag, so a value filled
        // earlier is never refilled by a later tag.
        if (protectTags) {
          out += "&#91;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

std::string EscapeJs(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Works on unsigned bytes so that the comparisons with 0x7F and with the UTF-8 lead byte 0xE2
    // hold.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Writing '<' as \x3C keeps a value such as "</script>" from closing a script element around
      // the literal.
      case '<': out += "\\x3C"; break;
      default:
        // Any other control byte becomes \xNN; for example, byte 0x01 gives \x01.
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line inside older script engines.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          // All other bytes, including the rest of any multi-byte UTF-8, pass unchanged.
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string LongDate(const base::Clock& clock) { return base::LocaleDate(clock.LocalNow(), true); }

void DeleteBlocks(std::string& text, std::string_view name) {
  const std::string open = Bracketed(name);
  const std::string close = Bracketed("/" + std::string(name));
  for (;;) {
    const std::size_t start = text.find(open);
    const std::size_t end = text.find(close);
    // Each round searches again from the start. It stops when either marker is missing or when the
    // first close marker lies before the first open one. Example: "a[X]b[/X]c[X]d[/X]" becomes
    // "ac" after two rounds.
    if (start == std::string::npos || end == std::string::npos || start >= end) return;
    // Erases from the open marker through the end of the close marker.
    text.erase(start, end + close.size() - start);
  }
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // An empty pattern would match everywhere, so it changes nothing.
  if (what.empty()) return;
  std::size_t at = text.find(what);
  if (at == std::string::npos) return;
  std::string out;
  // Room for about four growing replacements; this is only a capacity hint.
  out.reserve(text.size() + (with.size() > what.size() ? with.size() - what.size() : 0) * 4);
  std::size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    out += with;
    // Searching resumes in the source after the matched text, never in the output, so `with` is
    // never searched again. Example: replacing "[N]" with "[N][N]" in "a[N]b" gives "a[N][N]b".
    from = at + what.size();
    at = text.find(what, from);
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
}

// ---- Template page -------------------------------------------------------------

TemplatePage::TemplatePage(std::string_view templateText) : template_(templateText) {}

std::string TemplatePage::Render(const RepTagList& tags, const std::vector<std::string>& drop) const {
  std::string text = template_;
  // The title-line block stays only when a title has been set; otherwise everything from
  // "[HTMLTITLELINE]" through "[/HTMLTITLELINE]" is deleted.
  ResolveBlock(text, "HTMLTITLELINE", !title_.empty());
  ApplyTag(text, "HTMLTITLE", title_, TagKind::kValue);
  // While dateLine_ holds its default "%#x", this block is kept.
  ResolveBlock(text, "DATELINE", !dateLine_.empty());
  // The clock is read only when the template contains "[DATE]".
  if (text.find("[DATE]") != std::string::npos) {
    ApplyTag(text, "DATE", LongDate(clock_ ? *clock_ : base::Clock::Real()), TagKind::kText);
  }
  for (const std::string& name : drop) {
    if (name.empty()) continue;
    // Blocks are deleted first. The ReplaceAll then removes any marker left without a partner, so
    // it does not show as text.
    DeleteBlocks(text, name);
    ReplaceAll(text, Bracketed(name), "");
  }
  // Tags are applied in the order they were added. A kText value added earlier can therefore carry
  // markers that later tags fill, as "Image [NUM] of [NUMPICS]" does before NUM and NUMPICS.
  for (const RepTag& tag : tags) ApplyTag(text, tag.name, tag.value, tag.kind);
  return text;
}

int TemplatePage::Write(std::string_view rawPath, const RepTagList& tags, const std::vector<std::string>& drop,
                        bool overwrite) const {
  if (rawPath.empty()) return kEmptyPath;
  // The path as given: it begins with the caller's folder, in whose name a
  // backslash is a character like any other (the generators join their own
  // folder and page names with "/").
  const std::string path(rawPath);

  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  // The checks follow the order of WriteResult: an existing path is refused without overwrite
  // before its type or permissions are examined.
  if (exists && !overwrite) return kFileExists;
  if (exists && S_ISDIR(st.st_mode)) return kPathIsFolder;
  if (exists && IsReadOnly(path, st)) return kFileReadOnly;

  // The folders on the way: the deepest one that exists is where the page
  // (or its first missing folder) is created.
  const bool absolute = path.front() == '/';
  // rawPath is not empty here, so front() has a character to read. deepest starts at the root or
  // the current folder and advances with each existing folder of parent. Example: for
  // "out/VIEW/a.htm" with only "out" present, parent is "out/VIEW", deepest becomes "out", and
  // MakeDirs later creates VIEW.
  std::string parent = base::DirName(path);
  if (parent.empty()) parent = absolute ? "/" : ".";
  std::string deepest = absolute ? "/" : ".";
  bool fileOnTheWay = false;
  std::string prefix = absolute ? "/" : "";
  for (std::size_t from = 0; from <= parent.size();) {
    std::size_t slash = parent.find('/', from);
    if (slash == std::string::npos) slash = parent.size();
    // Skips the empty components left by leading or doubled slashes.
    if (slash > from) {
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
      prefix.append(parent, from, slash - from);
      struct stat ps {};
      // The first missing component ends the walk; everything below it is created later.
      if (stat(prefix.c_str(), &ps) != 0) break;
      if (!S_ISDIR(ps.st_mode)) {
        fileOnTheWay = true;
        break;
      }
      deepest = prefix;
    }
    from = slash + 1;
  }
  struct stat ds {};
  // Tested before fileOnTheWay, so a read-only deepest folder reports kFolderReadOnly even when a
  // file also blocks the way.
  if (stat(deepest.c_str(), &ds) == 0 && IsReadOnly(deepest, ds)) return kFolderReadOnly;
  if (fileOnTheWay) return kFileOnTheWay;
  if (!base::DirExists(parent) && !base::MakeDirs(parent)) return kCannotMakeFolder;
  if (!base::WriteFileAtomic(path, Render(tags, drop))) return kCannotWrite;
  return kWritten;
}

// ---- Paths ---------------------------------------------------------------------------

std::string NormaliseLink(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    // A slash is dropped when the output already ends in one, so "a//b\c" becomes "a/b/c" in a
    // single pass.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string RelativePrefix(std::string_view folder) {
  std::string f(folder);
  // Appending '/' makes the last folder count even when the caller gives no trailing slash.
  // Leading slashes are skipped and doubled ones collapse. Examples: "VIEW/BROWSE/HTML" has three
  // slashes and gives "../../../"; "VIEW/" gives "../"; "" gives "".
  f += '/';
  std::size_t lead = 0;
  while (lead < f.size() && (f[lead] == '/' || f[lead] == '\\')) ++lead;
  const std::string normal = NormaliseLink(std::string_view(f).substr(lead));
  std::string out;
  for (char c : normal) {
    if (c == '/') out += "../";
  }
  return out;
}

std::string FileNameOf(std::string_view path) {
  // Both separators count, so "a\b/c.htm" gives "c.htm" and a name without a separator is returned
  // whole.
  const std::size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string UrlPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Normalised first, so every backslash is already '/' and is never encoded.
  const std::string normal = NormaliseLink(path);
  out.reserve(normal.size());
  for (char ch : normal) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Each listed byte becomes '%' and two upper-case hex digits: a blank gives "%20" and '#'
    // gives "%23". Bytes above 0x7F, as in UTF-8 names, are kept as they are.
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '#' || c == '%' || c == '?' || c == '<' || c == '>' ||
        c == '`' || c == '{' || c == '}' || c == '|' || c == '^') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace vexa::pcpages
