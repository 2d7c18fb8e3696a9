/*
 * Holds the built-in drive models and reads and writes the simulated recorder's drive.conf
 * settings. Profiles builds its table once, and FindProfile looks names up in it, which is how
 * ParseConfig checks a profile line. ParseConfig turns the text into a SimConfig line by line and
 * hands each fault value to ParseFault. ConfigText and FaultText write the same key = value form
 * back out. LoadConfig and SaveConfig only add the folder's drive.conf around that pair, and
 * SaveConfig keeps the folder and the file private to the user.
 */
#include "platform/scsi/SimConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/base/Path.h"

namespace vexa::scsi::sim {

// The lambda builds the table on the first call, and the table lasts for the rest of the program,
// so pointers into it stay valid. Most later profiles are copies of an earlier one with only what
// differs changed.
const std::vector<Profile>& Profiles() {
  static const std::vector<Profile> profiles = [] {
    std::vector<Profile> p;
    Profile cdrw;
    cdrw.name = "cdrw-writer";
    cdrw.vendor = "VEXASIM";
    cdrw.product = "CD-RW SIM 52X";
    cdrw.revision = "1.00";
    cdrw.writeSpeeds = {52, 48, 40, 32, 24, 16, 10, 4};
    p.push_back(cdrw);

    // An older writer: no feature list, so its write modes are found by
    // trying the write parameters page.
    Profile mmc2 = cdrw;
    mmc2.name = "mmc2-writer";
    mmc2.product = "CD-RW SIM MMC2";
    mmc2.mmc = 2;
    mmc2.writeSpeeds = {32, 24, 16, 8, 4};
    p.push_back(mmc2);

    Profile dvd = cdrw;
    dvd.name = "dvd-writer";
    dvd.product = "DVD-RW SIM 16X";
    dvd.dvdMinus = true;
    dvd.writeSpeeds = {48, 40, 32, 24, 16, 8};
    p.push_back(dvd);

    Profile dvdPlus = dvd;
    dvdPlus.name = "dvdplus-writer";
    dvdPlus.product = "DVD+RW SIM 8X";
    dvdPlus.dvdMinus = false;
    dvdPlus.dvdPlus = true;
    p.push_back(dvdPlus);

    Profile reader;
    reader.name = "reader";
    reader.vendor = "VEXASIM";
    reader.product = "CD-ROM SIM 48X";
    reader.revision = "1.00";
    // A reader starts from Profile's defaults, which are a writer's, so every write ability is
    // turned off here; its writeSpeeds stay empty.
    reader.cdr = reader.cdrw = false;
    reader.tao = reader.sao = reader.raw = reader.burnproof = reader.testWrite = false;
    reader.maxReadSpeed = 48;
    p.push_back(reader);

    // A reader from before MMC: page 0x2A is refused, the speed lives in the
    // vendor page 0x31 and audio is read with READ CD-DA.
    Profile old = reader;
    old.name = "old-reader";
    old.vendor = "PLEXTOR";
    old.product = "CD-ROM PX-40TS";
    old.revision = "1.04";
    old.mmc = 0;
    old.vendorSpeedPage = true;
    old.readCdDa = true;
    old.maxReadSpeed = 40;
    p.push_back(old);
    return p;
  }();
  return profiles;
}

// Linear search by exact, case-sensitive name. The result points into the static table, and
// nullptr means the name is unknown.
const Profile* FindProfile(const std::string& name) {
  for (const auto& p : Profiles()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

namespace {

// Strips spaces, tabs, CR and LF at both ends, so "  a b \r" gives "a b"; a line of only those
// gives an empty string.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool ParseInt(const std::string& text, int base, std::int64_t* out) {
  // strtoll on an empty text consumes nothing but leaves end on the terminator, which would pass
  // as 0, so an empty text is refused first.
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, base);
  // Any character left after the number fails the parse, so "12x" is refused; strtoll still takes
  // leading blanks, a sign and, in base 16, a 0x prefix.
  if (!end || *end) return false;
  *out = v;
  return true;
}

// Only these exact lowercase words are accepted, so "Yes" fails. The comma operator stores the
// value and then returns true.
bool ParseBool(const std::string& v, bool* out) {
  if (v == "yes" || v == "1" || v == "true" || v == "on") return *out = true, true;
  if (v == "no" || v == "0" || v == "false" || v == "off") return *out = false, true;
  return false;
}

}  // namespace

// The first word is the kind, and the rest are key=value items in any order, where a later
// duplicate overrides an earlier one. The Fault is built locally, so *fault changes only on
// success. For example, "busy op=35 count=3" gives op 0x35 and count 3.
bool ParseFault(const std::string& text, Fault* fault, std::string* error) {
  std::istringstream in(text);
  Fault f;
  if (!(in >> f.kind)) {
    if (error) *error = "empty fault";
    return false;
  }
  static const char* const kKinds[] = {"check",     "busy",        "page5", "nomedium",
                                       "attention", "nogetconfig", "slow",  "hang", "gone"};
  bool known = false;
  for (const char* k : kKinds) known = known || f.kind == k;
  if (!known) {
    if (error) *error = "unknown fault kind '" + f.kind + "'";
    return false;
  }
  std::string item;
  while (in >> item) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) {
      if (error) *error = "fault item without '=': " + item;
      return false;
    }
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    std::int64_t v = 0;
    bool ok = true;
    if (key == "op") {
      ok = ParseInt(value, 16, &v) && v >= 0 && v <= 0xFF;
      f.op = static_cast<int>(v);
    } else if (key == "lba") {
      ok = ParseInt(value, 10, &v);
      f.lba = v;
    } else if (key == "sense") {
      unsigned k = 0, a = 0, q = 0;
      char tail = 0;
      // The %c catches anything after the third number, so a match count of exactly 3 means the
      // value ended there; "2/3A/00;" scans 4 and is refused.
      ok = std::sscanf(value.c_str(), "%x/%x/%x%c", &k, &a, &q, &tail) == 3 && k <= 0xFF &&
           a <= 0xFF && q <= 0xFF;
      f.key = static_cast<int>(k);
      f.asc = static_cast<int>(a);
      f.ascq = static_cast<int>(q);
    } else if (key == "count") {
      ok = ParseInt(value, 10, &v) && v >= -1;
      f.count = static_cast<int>(v);
    } else if (key == "wt") {
      ok = ParseInt(value, 16, &v);
      f.writeType = static_cast<int>(v);
    } else if (key == "dbt") {
      ok = ParseInt(value, 10, &v);
      f.blockType = static_cast<int>(v);
    } else if (key == "test") {
      ok = ParseInt(value, 10, &v);
      f.testWrite = static_cast<int>(v);
    } else if (key == "ms") {
      ok = ParseInt(value, 10, &v) && v >= 0;
      f.ms = static_cast<int>(v);
    } else {
      ok = false;
    }
    if (!ok) {
      if (error) *error = "bad fault item '" + item + "'";
      return false;
    }
  }
  // A check fault needs a non-zero sense key. A missing sense item leaves key at 0 and is refused,
  // as is sense=0/...
  if (f.kind == "check" && f.key == 0) {
    if (error) *error = "a check fault needs sense=K/AA/QQ";
    return false;
  }
  *fault = f;
  return true;
}

// Leaves out fields still at their defaults. op and wt are written in hex with no prefix, which
// ParseInt base 16 reads back. Sense is written only for check, and count only for check, busy and
// hang, so a check with op 0x2A, sense 5/24/0 and count 3 gives "check op=2a sense=05/24/00
// count=3".
std::string FaultText(const Fault& f) {
  std::string s = f.kind;
  char buf[64];
  if (f.op >= 0) {
    std::snprintf(buf, sizeof buf, " op=%02x", f.op);
    s += buf;
  }
  if (f.lba >= 0) s += " lba=" + std::to_string(f.lba);
  if (f.kind == "check") {
    std::snprintf(buf, sizeof buf, " sense=%02x/%02x/%02x", f.key, f.asc, f.ascq);
    s += buf;
  }
  if (f.writeType >= 0) {
    std::snprintf(buf, sizeof buf, " wt=%x", f.writeType);
    s += buf;
  }
  if (f.blockType >= 0) s += " dbt=" + std::to_string(f.blockType);
  if (f.testWrite >= 0) s += " test=" + std::to_string(f.testWrite);
  if (f.ms) s += " ms=" + std::to_string(f.ms);
  if (f.kind == "check" || f.kind == "busy" || f.kind == "hang") s += " count=" + std::to_string(f.count);
  return s;
}

bool LoadConfig(const std::string& folder, SimConfig* config, std::string* error) {
  std::string text;
  const std::string path = base::JoinPath(folder, "drive.conf");
  // A missing file is not an error: the text stays empty and ParseConfig returns the defaults.
  // Only a file that exists but cannot be read fails.
  if (base::FileExists(path) && !base::ReadFile(path, &text)) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  return ParseConfig(text, path, config, error);
}

// A failing text leaves *config unchanged, because the result is copied out only after every line
// is good. A later line overrides an earlier one with the same key, except fault lines, which add
// up.
bool ParseConfig(const std::string& text, const std::string& path, SimConfig* config, std::string* error) {
  SimConfig c;
  std::istringstream in(text);
  std::string line;
  // Every line is counted, blank and comment lines too, so the number in an error is the file's
  // own line number.
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const auto hash = line.find('#');
    // A '#' anywhere ends the line's content, so no value can hold one.
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const auto eq = line.find('=');
    auto fail = [&](const std::string& why) {
      if (error) *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    if (eq == std::string::npos) return fail("expected key = value");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    std::int64_t v = 0;
    if (key == "profile") {
      if (!FindProfile(value)) return fail("unknown profile '" + value + "'");
      c.profile = value;
    } else if (key == "vendor") {
      c.vendor = value;
    } else if (key == "product") {
      c.product = value;
    } else if (key == "revision") {
      c.revision = value;
    } else if (key == "media") {
      static const char* const kMedia[] = {"none", "cdr", "cdrw", "dvdr", "dvdrw", "dvdprw"};
      // "rom:" must be followed by at least one character, so "rom:" alone is refused.
      bool ok = value.rfind("rom:", 0) == 0 && value.size() > 4;
      for (const char* m : kMedia) ok = ok || value == m;
      if (!ok) return fail("unknown media '" + value + "'");
      c.media = value;
    } else if (key == "autoblank") {
      if (!ParseBool(value, &c.autoBlank)) return fail("autoblank is yes or no");
    } else if (key == "throttle") {
      if (!ParseBool(value, &c.throttle)) return fail("throttle is yes or no");
    } else if (key == "capacity") {
      if (!ParseInt(value, 10, &v) || v < 1000 || v > 2300000) return fail("bad capacity");
      c.capacity = static_cast<std::int32_t>(v);
    } else if (key == "writespeeds") {
      c.writeSpeeds.clear();
      std::istringstream list(value);
      std::string item;
      // Each comma-separated item is trimmed and must be 1 to 255, so an empty item, as in
      // "52,,48", fails. An empty value gives no items and fails the count check below.
      while (std::getline(list, item, ',')) {
        if (!ParseInt(Trim(item), 10, &v) || v < 1 || v > 255) return fail("bad write speed '" + item + "'");
        c.writeSpeeds.push_back(static_cast<int>(v));
      }
      if (c.writeSpeeds.empty() || c.writeSpeeds.size() > 64) return fail("writespeeds needs 1 to 64 speeds");
      // Reverse iterators sort the list highest first, so "32, 52,48" is kept as 52,48,32.
      std::sort(c.writeSpeeds.rbegin(), c.writeSpeeds.rend());
    } else if (key == "fault") {
      Fault f;
      std::string why;
      if (!ParseFault(value, &f, &why)) return fail(why);
      c.faults.push_back(f);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  *config = c;
  return true;
}

// Always writes profile, media, autoblank, capacity and throttle. The INQUIRY strings and
// writespeeds are written only when set, since empty means the profile's and a missing line reads
// back as empty.
std::string ConfigText(const SimConfig& c) {
  std::ostringstream out;
  out << "# Simulated recorder (see platform/scsi/SimConfig.h)\n";
  out << "profile = " << c.profile << "\n";
  if (!c.vendor.empty()) out << "vendor = " << c.vendor << "\n";
  if (!c.product.empty()) out << "product = " << c.product << "\n";
  if (!c.revision.empty()) out << "revision = " << c.revision << "\n";
  out << "media = " << c.media << "\n";
  out << "autoblank = " << (c.autoBlank ? "yes" : "no") << "\n";
  out << "capacity = " << c.capacity << "\n";
  out << "throttle = " << (c.throttle ? "yes" : "no") << "\n";
  if (!c.writeSpeeds.empty()) {
    out << "writespeeds = ";
    for (std::size_t i = 0; i < c.writeSpeeds.size(); ++i) out << (i ? "," : "") << c.writeSpeeds[i];
    out << "\n";
  }
  for (const auto& f : c.faults) out << "fault = " << FaultText(f) << "\n";
  return out.str();
}

bool SaveConfig(const std::string& folder, const SimConfig& c, std::string* error) {
  const std::string text = ConfigText(c);
  // The recorder's folder and files are the user's alone, like a disc in
  // the user's own drive: they hold the titles and pictures burned.
  if (!base::MakePrivateDirs(folder)) {
    // errno is saved at once, before building the message can change it.
    const int made = errno;
    if (error) *error = "cannot create " + folder + ": " + std::strerror(made);
    return false;
  }
  // The reason names the file.
  return base::WritePrivateFileAtomic(base::JoinPath(folder, "drive.conf"), text, error);
}

}  // namespace vexa::scsi::sim
