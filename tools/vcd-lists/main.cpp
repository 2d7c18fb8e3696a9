// vcd-lists: builds LOT.VCD and PSD.VCD of a Video CD 2.0 disc from a text
// description of its play, selection and end lists (see ListDescription.h).
//
//   vcd-lists DESCRIPTION LOT.VCD PSD.VCD
//
// LOT.VCD is padded to its 65536 bytes with 0xFF as the disc holds it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "disclib/vcd/DiscpakLibrary.h"
#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/File.h"
#include "platform/base/Overlap.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/scsi/SimFolder.h"
#include "tools/vcd-lists/ListDescription.h"

namespace {

// The largest description a menu could use: PSD.VCD holds at most 232 KiB,
// and a line gives at most about 3 characters of text for each of its
// bytes (a play item "65535," is 6 characters for 2 bytes), so 0.7 MB
// describes the fullest one; 4 MiB leaves room for comments and blank
// lines. A larger description is refused by its size before it is read.
constexpr std::uint64_t kMaxDescriptionBytes = std::uint64_t{4} << 20;

// A path with its folder resolved (links followed), or as given when the
// folder cannot be.
std::string Resolved(const std::string& path) {
  std::string folder = vexa::base::DirName(path);
  if (folder.empty()) folder = ".";
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return path;
  std::string resolved = std::string(real) + "/" + vexa::base::BaseName(path);
  std::free(real);
  return resolved;
}

// Whether two outputs are one file: the same file by any hard link when
// both are there, else the same name in the same folder.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return Resolved(a) == Resolved(b);
}

// Both files go through the system's output file: a symbolic link or
// another user's file at either path is refused, and each appears whole.
bool WriteList(const std::string& path, const std::uint8_t* data, std::size_t size, std::size_t padTo) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() < padTo) bytes.resize(padTo, static_cast<char>(0xFF));
  std::string why;
  if (vexa::base::WriteFileAtomic(path, bytes, &why)) return true;
  vexa::base::EndIfStopping();
  std::fprintf(stderr, "vcd-lists: %s\n", why.c_str());
  return false;
}

}  // namespace

namespace {

constexpr char kUsage[] = "usage: vcd-lists DESCRIPTION LOT.VCD PSD.VCD\n";

int Run(int argc, char** argv) {
  const vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, {});
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty() || line.operands.size() != 3) {
    if (!line.error.empty()) std::fprintf(stderr, "vcd-lists: %s\n", vexa::base::EscapeForDisplay(line.error).c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string description = line.operands[0], lotPath = line.operands[1], psdPath = line.operands[2];
  for (const std::string& output : {lotPath, psdPath}) {
    if (const std::string held = vexa::base::OutputInputRefusal(output, {description}, "the output", "the description");
        !held.empty()) {
      std::fprintf(stderr, "vcd-lists: %s; give another output\n", held.c_str());
      return 2;
    }
    for (const std::string& why :
         {vexa::base::OutputRefusal(output), vexa::scsi::sim::RecorderOutputRefusal(output, kProductKey)}) {
      if (why.empty()) continue;
      std::fprintf(stderr, "vcd-lists: %s\n", why.c_str());
      return 2;
    }
  }
  // The second would be written over the first.
  if (SameFile(lotPath, psdPath)) {
    std::fprintf(stderr, "vcd-lists: the outputs %s and %s are one file; give two outputs\n",
                 vexa::base::EscapeForDisplay(lotPath).c_str(), vexa::base::EscapeForDisplay(psdPath).c_str());
    return 2;
  }
  // Only a regular file no larger than any description is read: a FIFO
  // would wait for ever, a device never end.
  std::string text, why;
  if (!vexa::base::ReadRegularFile(description, kMaxDescriptionBytes, &text, &why)) {
    std::fprintf(stderr, "vcd-lists: cannot read the description: %s\n", why.c_str());
    return 1;
  }
  auto* discpak = static_cast<DISCPAK_LibObject*>(DLL_LL_GetLibObject("DISCPAK"));
  if (!discpak || discpak->version != kDiscpakVersion) {
    std::fprintf(stderr, "vcd-lists: no DISCPAK library object\n");
    return 1;
  }
  std::string error;
  I_VCDClass20Menu* menu = vexa::vcdlists::BuildMenu(text, *discpak, &error);
  if (!menu) {
    std::fprintf(stderr, "vcd-lists: %s: %s\n", vexa::base::EscapeForDisplay(description).c_str(), error.c_str());
    DLL_LL_ReleaseObject(discpak);
    return 1;
  }
  int rc = 0;
  std::int32_t lotSize = 0, psdSize = 0;
  const std::uint8_t* lot = menu->BuildLOT(&lotSize);
  if (!lot) {
    std::fprintf(stderr, "vcd-lists: %s\n", menu->GetError());
    rc = 1;
  } else if (!WriteList(lotPath, lot, static_cast<std::size_t>(lotSize), 65536)) {
    rc = 1;
  }
  const std::uint8_t* psd = rc == 0 ? menu->BuildPSD(&psdSize) : nullptr;
  if (rc == 0 && !psd) {
    std::fprintf(stderr, "vcd-lists: %s\n", menu->GetError());
    rc = 1;
  } else if (rc == 0 && !WriteList(psdPath, psd, static_cast<std::size_t>(psdSize), 0)) {
    rc = 1;
  }
  if (rc == 0) std::printf("LOT.VCD %d bytes (65536 written), PSD.VCD %d bytes\n", lotSize, psdSize);
  discpak->DeleteVCDClass20Menu(menu);
  DLL_LL_ReleaseObject(discpak);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  return vexa::base::StatusUnlessStopping(Run(argc, argv));
}
