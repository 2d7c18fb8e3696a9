// vexaprt-make: the three PDFs of a disc (CONTACT.PDF, INSERT.PDF,
// PRINTS.PDF) for a set of photos, made through the print front exactly as
// the disc engine calls it, for tests and by hand.
//
//   vexaprt-make OUT_DIR [--a4] [--tmp DIR] [--title1 T] [--title2 T] [--title3 T] PHOTO|FOLDER...
//
// A folder stands for its .jpg files in name order. The print copies go to a
// new private folder under --tmp (default: the system's temporary folder),
// removed at the end, so that nothing already there is replaced. A PDF that
// would be written over a photo (by any name, or by its bytes: the photo
// seen through another mount, or a copy) is refused, and so is an OUT_DIR
// that is or holds a photo or folder given. A photo that cannot be read (no
// picture, a damaged or truncated one, a FIFO) is named with the reason,
// and nothing is written.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "idl/ProductKey.h"
#include "idl/vexaprt.h"
#include "platform/base/CommandLine.h"
#include "platform/base/Overlap.h"
#include "platform/base/OwnedTempDir.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/imaging/Codec.h"
#include "platform/scsi/SimFolder.h"

using vexa::com::Bstr;

namespace {

constexpr char kUsage[] =
    "usage: vexaprt-make OUT_DIR [--a4] [--tmp DIR] [--title1 T] [--title2 T] [--title3 T] PHOTO|FOLDER...\n";

// A name given on the command line as messages show it.
std::string Shown(const std::string& path) { return vexa::base::EscapeForDisplay(path); }

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "vexaprt-make: %s\n", Shown(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// A stop removes the working folder and the PDF being written, so a failure
// then is the stop's, which is what the tool ends with.
int Failed(const char* what, HRESULT hr) {
  vexa::base::EndIfStopping();
  const std::string text = vexa::com::TakeError().Utf8Description();
  std::fprintf(stderr, "vexaprt-make: %s: %s\n", what, text.empty() ? HresultName(hr).c_str() : text.c_str());
  return 1;
}

// Why a photo cannot be printed ("" when it can): the print products draw
// a picture they cannot read as an empty cell, without a word. It is read
// by the decoders they use, at the smallest size (a FIFO or a folder is
// refused unread; a damaged or truncated picture as its decoder says).
std::string UnreadablePhoto(const std::string& path) {
  vexa::imaging::Bitmap picture;
  const vexa::imaging::Status s = vexa::imaging::Load(path, &picture, {1, 1});
  if (s) return "";
  return std::string(s.Text()) + (s.detail().empty() ? "" : " (" + s.detail() + ")");
}

void Expand(const std::string& arg, std::vector<std::string>* photos) {
  if (!vexa::base::DirExists(arg)) {
    photos->push_back(arg);
    return;
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(arg.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (vexa::base::EqualsNoCase(vexa::base::Extension(name), ".jpg")) names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) photos->push_back(vexa::base::JoinPath(arg, n));
}

int Run(ICoVexaPrt* prt, const std::string& out, const std::string& tmp, bool a4, const std::string titles[3],
        const std::vector<std::string>& photos) {
  HRESULT hr = prt->SetTemporaryDirectory(Bstr::FromUtf8(tmp).Get());
  if (FAILED(hr)) return Failed("SetTemporaryDirectory", hr);
  if (FAILED(hr = prt->SetPaperSize(a4 ? 1 : 0))) return Failed("SetPaperSize", hr);
  Bstr t1 = Bstr::FromUtf8(titles[0]), t2 = Bstr::FromUtf8(titles[1]), t3 = Bstr::FromUtf8(titles[2]);
  if (FAILED(hr = prt->SetTitleLines(t1.Get(), t2.Get(), t3.Get()))) return Failed("SetTitleLines", hr);
  Bstr empty(u"");
  for (const std::string& p : photos) {
    if (FAILED(hr = prt->AddStill(Bstr::FromUtf8(p).Get(), empty.Get(), 0, 0, empty.Get(), 0))) {
      return Failed(p.c_str(), hr);
    }
  }
  Bstr prefix(u"IM_A");
  if (FAILED(hr = prt->MakeContactSheet(Bstr::FromUtf8(vexa::base::JoinPath(out, "CONTACT.PDF")).Get(),
                                        prefix.Get(), 4))) {
    return Failed("MakeContactSheet", hr);
  }
  if (FAILED(hr = prt->MakeCdInsert(Bstr::FromUtf8(vexa::base::JoinPath(out, "INSERT.PDF")).Get()))) {
    return Failed("MakeCdInsert", hr);
  }
  if (FAILED(hr = prt->MakePrintAlbum(Bstr::FromUtf8(vexa::base::JoinPath(out, "PRINTS.PDF")).Get()))) {
    return Failed("MakePrintAlbum", hr);
  }
  return 0;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  constexpr vexa::base::CommandOption kOptions[] = {
      {"--a4"}, {"--tmp", true}, {"--title1", true}, {"--title2", true}, {"--title3", true}};
  const vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kOptions);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (line.operands.size() < 2) return Usage();
  const std::string out = line.operands[0];
  const std::string tmp = line.Value("--tmp");
  // Title lines are text in the locale's character set; the photos and the
  // folders are file names, taken as the bytes given.
  std::string titles[3];
  for (int i = 0; i < 3; ++i) {
    std::string refused;
    titles[i] = vexa::base::CommandLineText(line.Value("--title" + std::to_string(i + 1)),
                                            "title line " + std::to_string(i + 1), &refused);
    if (!refused.empty()) {
      std::fprintf(stderr, "vexaprt-make: %s\n", refused.c_str());
      return 2;
    }
  }
  const bool a4 = line.Has("--a4");
  std::vector<std::string> photos, given(line.operands.begin() + 1, line.operands.end());
  for (const std::string& a : given) Expand(a, &photos);
  for (const char* pdf : {"CONTACT.PDF", "INSERT.PDF", "PRINTS.PDF"}) {
    const std::string target = vexa::base::JoinPath(out, pdf);
    const std::string held = vexa::base::OverlappedInput(target, photos);
    if (!held.empty()) {
      std::fprintf(stderr, "vexaprt-make: %s would be written over the photo %s; choose another OUT_DIR\n",
                   Shown(target).c_str(), Shown(held).c_str());
      return 2;
    }
  }
  // The PDFs replace what OUT_DIR holds under their names: a folder of the
  // photos (or one that holds them) is refused as a whole, whatever else is
  // in it.
  given.insert(given.end(), photos.begin(), photos.end());
  if (const std::string held = vexa::base::OverlappedInput(out, given); !held.empty()) {
    std::fprintf(stderr, "vexaprt-make: the output folder %s is or holds %s, which it was given to read; "
                         "choose another OUT_DIR\n", Shown(out).c_str(), Shown(held).c_str());
    return 2;
  }
  // A photo seen through another mount (an overlay of its folder) has an
  // identity of its own: its bytes tell.
  for (const char* pdf : {"CONTACT.PDF", "INSERT.PDF", "PRINTS.PDF"}) {
    const std::string target = vexa::base::JoinPath(out, pdf);
    if (const std::string same = vexa::base::InputWithSameContent(target, photos); !same.empty()) {
      std::fprintf(stderr,
                   "vexaprt-make: %s holds the same bytes as the photo %s (the same file seen through another "
                   "mount, or a copy); choose another OUT_DIR\n",
                   Shown(target).c_str(), Shown(same).c_str());
      return 2;
    }
  }
  // Never among a simulated recorder's files, which are that drive's: not
  // the PDFs, not the working folder.
  for (const std::string& why : {vexa::scsi::sim::RecorderOutputFolderRefusal(out, kProductKey),
                                 tmp.empty() ? std::string()
                                             : vexa::scsi::sim::RecorderOutputFolderRefusal(tmp, kProductKey,
                                                                                            "the working folder")}) {
    if (why.empty()) continue;
    std::fprintf(stderr, "vexaprt-make: %s\n", why.c_str());
    return 2;
  }
  // Every photo that cannot be read is named, before anything is made.
  bool unreadable = false;
  for (const std::string& photo : photos) {
    if (const std::string why = UnreadablePhoto(photo); !why.empty()) {
      std::fprintf(stderr, "vexaprt-make: the photo %s cannot be read: %s\n", Shown(photo).c_str(), Shown(why).c_str());
      unreadable = true;
    }
  }
  if (unreadable) return 1;
  if (!vexa::base::DirExists(out) && !vexa::base::MakeDirs(out)) {
    std::fprintf(stderr, "vexaprt-make: cannot make %s: %s\n", Shown(out).c_str(), std::strerror(errno));
    return 1;
  }
  // A folder that takes no files (read-only, not the user's) is named with
  // the system's reason before any work is done.
  if (::access(out.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "vexaprt-make: cannot write in %s: %s\n", Shown(out).c_str(), std::strerror(errno));
    return 1;
  }
  // The folder is this run's until it ends: a second run into it at the
  // same time is refused rather than mixing its PDFs with this one's.
  bool inUse = false;
  std::string why;
  const vexa::base::UniqueFd hold = vexa::base::HoldFolder(out, &inUse, &why);
  if (!hold && inUse) {
    std::fprintf(stderr, "vexaprt-make: %s; try again when it is done\n", Shown(why).c_str());
    return 1;
  }
  // An owned folder: a stop signal removes it, and one a killed run left
  // is taken back by the next run.
  const std::string madeTmp =
      vexa::base::MakeOwnedTempDir(tmp.empty() ? vexa::base::TempDirectory() : tmp, "vexaprt-make-");
  if (madeTmp.empty()) {
    std::fprintf(stderr, "vexaprt-make: cannot make a working folder in %s\n",
                 Shown(tmp.empty() ? vexa::base::TempDirectory() : tmp).c_str());
    return 1;
  }
  CoInitialize(nullptr);
  int rc;
  {
    vexa::com::ComPtr<ICoVexaPrt> prt;
    HRESULT hr = CoCreateInstance(CLSID_CoVexaPrt, nullptr, CLSCTX_ALL, IID_ICoVexaPrt, prt.PutVoid());
    rc = FAILED(hr) ? Failed("CoVexaPrt", hr) : Run(prt.Get(), out, madeTmp, a4, titles, photos);
  }
  CoUninitialize();
  vexa::base::RemoveTreeNoFollow(madeTmp);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  return vexa::base::StatusUnlessStopping(Main(argc, argv));
}
