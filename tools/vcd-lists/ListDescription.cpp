/*
 * Parses the vcd-lists text description line by line into a play-sequence menu made through the
 * DISCPAK table. A 'max' line must come first and creates the menu. Each later play, sel or end
 * line adds one list and applies its name=value fields to it. Numbers go through Number, with the
 * upper bound for each field taken from FieldHigh, and comma lists go through Split. Every refusal
 * leaves through one exit that records the line number and deletes the menu built so far.
 */
#include "tools/vcd-lists/ListDescription.h"

#include <sstream>
#include <vector>

#include "platform/base/Text.h"

namespace vexa::vcdlists {

namespace {

// A number of the description, read whole and within what its field holds
// on the disc: "12x", "+3" or a number past the field is refused, never read
// in part or wrapped into another value.
bool Number(const std::string& s, long long high, long* out) {
  long long v = 0;
  if (!base::ParseWholeNumber(s, 0, high, &v)) return false;
  *out = static_cast<long>(v);
  return true;
}

constexpr long long kWord = 0xFFFF;  // list identifiers, play items, the playing time
constexpr long long kByte = 0xFF;    // waits, the loop, selection counts

// What a field of a list holds on the disc.
long long FieldHigh(const std::string& name) {
  // Only these five names are one byte wide on the disc, so "wait=256" is refused while links,
  // play items, time and item take up to 65535.
  for (const char* byte : {"wait", "autowait", "loop", "count", "base"}) {
    if (name == byte) return kByte;
  }
  return kWord;
}

// A trailing separator adds no part, so "2,3," gives two parts, but "2,,3" gives three with an
// empty middle part; an empty value gives no parts at all.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

}  // namespace

I_VCDClass20Menu* BuildMenu(const std::string& text, const DISCPAK_LibObject& discpak, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  I_VCDClass20Menu* menu = nullptr;
  // lineNo is captured by reference, so the message names the line being read when the failure
  // happens.
  auto fail = [&](const std::string& why) -> I_VCDClass20Menu* {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    if (menu) discpak.DeleteVCDClass20Menu(menu);
    return nullptr;
  };
  while (std::getline(lines, line)) {
    ++lineNo;
    std::istringstream words(line);
    std::string kind;
    // The extraction succeeded, so kind has at least one character and kind[0] can be read; lines
    // that are blank or contain only spaces are skipped here.
    if (!(words >> kind) || kind[0] == '#') continue;
    std::string idText;
    words >> idText;
    long id = 0;
    // The identifier is read before the kind is checked, so the value after 'max' is also limited
    // to 65535.
    if (!Number(idText, kWord, &id)) return fail("a number is expected after '" + kind + "'");
    if (kind == "max") {
      if (menu) return fail("'max' given twice");
      menu = discpak.NewVCDClass20Menu(static_cast<std::uint16_t>(id));
      if (!menu) return fail("no menu object");
      continue;
    }
    if (!menu) return fail("the first line must be 'max M'");
    const auto listId = static_cast<std::uint16_t>(id);
    I_VCD20PlayList* play = nullptr;
    I_VCD20SelList* sel = nullptr;
    if (kind == "play") {
      play = menu->NewPlayList(listId);
    } else if (kind == "sel") {
      sel = menu->NewSelList(listId);
    } else if (kind == "end") {
      if (!menu->NewEndList(listId)) return fail("list " + idText + " cannot be made (0, above max, or taken)");
      continue;
    } else {
      return fail("unknown list kind '" + kind + "'");
    }
    // A null list from NewPlayList or NewSelList is reported with the same reason as a refused end
    // list.
    if (!play && !sel) return fail("list " + idText + " cannot be made (0, above max, or taken)");
    std::string field;
    std::vector<std::string> targets;
    // These values are collected across the whole line and applied after it, so their order on the
    // line does not matter. With no count given, "targets=2,3,4" and base 1 give count 3 and fill
    // selections 1, 2 and 3.
    long count = 0, base = 1, wait = 0, autoWait = 0;
    bool haveCount = false;
    while (words >> field) {
      const auto eq = field.find('=');
      if (eq == std::string::npos) return fail("'" + field + "' is not name=value");
      const std::string name = field.substr(0, eq), value = field.substr(eq + 1);
      long v = 0;
      // The item count is set before any item, so SetItem can use indices 0 to size-1.
      if (name == "items" && play) {
        const std::vector<std::string> items = Split(value, ',');
        if (!play->SetItemCount(static_cast<std::int32_t>(items.size())))
          return fail("more than 100 items");
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (!Number(items[i], kWord, &v) || !play->SetItem(static_cast<std::int32_t>(i), static_cast<std::int32_t>(v)))
            return fail("bad play item '" + items[i] + "'");
        }
        continue;
      }
      if (name == "targets" && sel) {
        targets = Split(value, ',');
        continue;
      }
      if (!Number(value, FieldHigh(name), &v)) {
        return fail("'" + name + "' takes a whole number from 0 to " + std::to_string(FieldHigh(name)) + ", not '" +
                    base::EscapeForDisplay(value) + "'");
      }
      const auto link = static_cast<std::uint16_t>(v);
      static const char* kLinks[] = {"prev", "next", "return", "default", "timeout"};
      int linkKind = -1;
      // linkKind is the position in kLinks and is passed straight to SetLink; a zero return means
      // that link does not belong to this kind of list.
      for (int k = 0; k < 5; ++k) {
        if (name == kLinks[k]) linkKind = k;
      }
      if (linkKind >= 0) {
        const std::int32_t ok = play ? play->SetLink(linkKind, link) : sel->SetLink(linkKind, link);
        if (!ok) return fail("'" + name + "' is not a link of a " + kind + " list");
      } else if (play && name == "time") {
        play->SetPlayingTime(static_cast<std::int32_t>(v));
      } else if (play && name == "wait") {
        wait = v;
      } else if (play && name == "autowait") {
        autoWait = v;
      } else if (sel && name == "count") {
        count = v;
        haveCount = true;
      } else if (sel && name == "base") {
        base = v;
      } else if (sel && name == "item") {
        sel->SetItem(static_cast<std::int32_t>(v));
      } else if (sel && name == "wait") {
        sel->SetWaitTime(static_cast<std::int32_t>(v));
      } else if (sel && name == "loop") {
        sel->SetLoop(static_cast<std::int32_t>(v));
      } else {
        return fail("unknown field '" + name + "' for a " + kind + " list");
      }
    }
    // Both waits are applied together, and each is 0 when it was not given.
    if (play) play->SetWaitTimes(static_cast<std::int32_t>(wait), static_cast<std::int32_t>(autoWait));
    if (sel) {
      if (!haveCount) count = static_cast<long>(targets.size());
      if (!sel->SetSelections(static_cast<std::int32_t>(count), static_cast<std::int32_t>(base)))
        return fail("selections: count + base must stay below 100 and base above 0");
      // The targets are applied only after SetSelections has accepted the count and base, and each
      // one goes to selection number base + i.
      for (std::size_t i = 0; i < targets.size(); ++i) {
        long t = 0;
        if (!Number(targets[i], kWord, &t) ||
            !sel->SetSelection(static_cast<std::int32_t>(base + static_cast<long>(i)), static_cast<std::uint16_t>(t)))
          return fail("bad selection target '" + targets[i] + "'");
      }
    }
  }
  // Text with no list lines, such as an empty description or one holding only comments, never
  // creates a menu and ends here.
  if (!menu) {
    *error = "the description has no 'max M' line";
    return nullptr;
  }
  return menu;
}

}  // namespace vexa::vcdlists
