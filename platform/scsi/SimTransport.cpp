/*
 * Builds a transport of simulated recorders from a ";"-separated folder list, opening one SimDrive
 * per folder in list order, so device n is the nth named folder. A folder another program holds
 * becomes a slot without a drive. Its commands fail with EBUSY, and its Problem is the reason Open
 * gave. Other calls reach the slot's drive directly.
 */
#include "platform/scsi/SimTransportOpen.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/scsi/SimDrive.h"
#include "platform/scsi/Transport.h"

namespace vexa::scsi {

namespace {

// One simulated recorder per folder. A folder another program holds is a
// device of the list whose commands fail as a busy node's do.
class SimTransport final : public Transport {
 public:
  // Only a slot without a drive uses info and problem; an open drive reports its own Info.
  struct Slot {
    std::unique_ptr<sim::SimDrive> drive;  // null while another program holds the folder
    DeviceInfo info;
    std::string problem;
  };
  explicit SimTransport(std::vector<Slot> slots) : slots_(std::move(slots)) {}
  std::string Kind() const override { return "sim"; }
  int DeviceCount() const override { return static_cast<int>(slots_.size()); }
  const DeviceInfo* Device(int n) const override {
    if (n < 0 || n >= DeviceCount()) return nullptr;
    return slots_[n].drive ? &slots_[n].drive->Info() : &slots_[n].info;
  }
  Result Execute(int device, const Command& command) override {
    Result r;
    if (!Device(device)) {
      r.sysError = ENODEV;
      return r;
    }
    // A held folder answers like a busy device node: a system error with no status or sense, and
    // nothing reaches the drive.
    if (!slots_[device].drive) {
      r.sysError = EBUSY;
      return r;
    }
    return slots_[device].drive->Execute(command);
  }
  bool SetExclusive(int device, bool exclusive) override {
    return Device(device) && slots_[device].drive && slots_[device].drive->SetExclusive(exclusive);
  }
  bool SetDeviceMode(int device, bool flag) override {
    return Device(device) && slots_[device].drive && slots_[device].drive->SetDeviceMode(flag);
  }
  bool CheckDeviceMode(int device) override {
    return Device(device) && slots_[device].drive && slots_[device].drive->CheckDeviceMode();
  }
  std::string Problem(int device) const override {
    return Device(device) ? slots_[device].problem : std::string();
  }

 private:
  std::vector<Slot> slots_;
};

}  // namespace

std::unique_ptr<Transport> OpenSimTransport(std::string_view folders, std::string* error) {
  std::vector<std::string> names;
  for (std::string_view rest = folders; !rest.empty();) {
    const auto semi = rest.find(';');
    // Empty entries are skipped, so "a;;b;" names two folders, a and b.
    if (semi != 0) names.emplace_back(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
  // The recorder layer numbers at most kMaxSimRecorders devices: a longer
  // list is refused whole, before any folder is opened, rather than cut.
  if (names.size() > kMaxSimRecorders) {
    if (error) {
      *error = "sim: names " + std::to_string(names.size()) + " folders; the recorder layer takes at most " +
               std::to_string(kMaxSimRecorders) + " recorders";
    }
    return nullptr;
  }
  std::vector<SimTransport::Slot> slots;
  for (const std::string& folder : names) {
    SimTransport::Slot slot;
    bool busy = false;
    std::string why;
    // Busy is only set when another program holds the folder's lock.
    slot.drive = sim::SimDrive::Open(folder, &why, &busy);
    if (!slot.drive) {
      // Any other failure refuses the whole list. Drives already opened are destroyed along with
      // slots, which releases their folder locks.
      if (!busy) {
        if (error) *error = why;
        return nullptr;
      }
      slot.info.path = folder;
      slot.info.busText = "IDE//USB";
      slot.problem = why;
    }
    slots.push_back(std::move(slot));
  }
  // An empty list, or one of semicolons only, leaves no slots.
  if (slots.empty()) {
    if (error) *error = "sim: names no folder";
    return nullptr;
  }
  return std::make_unique<SimTransport>(std::move(slots));
}

}  // namespace vexa::scsi
