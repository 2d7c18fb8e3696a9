// vexa and vexasdk-cli over the simulated recorder when things go wrong:
// delays and burn speeds no disc or writer can take, a drive that stays
// busy, a second run on a recorder in use, a burn killed mid-way, a run
// stopped by a signal, test writes, and the failures whose messages must say
// why. Each case ends in bounded time with its result and a message that
// names the cause.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "apps/tests/AppTestUtil.h"
#include "platform/base/File.h"
#include "platform/base/OwnedTempDir.h"
#include "platform/base/Text.h"
#include "tests/support/OtherUser.h"

namespace vexa::app::testing {
namespace {

const std::string kSamples = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples";
const std::string kPhoto = kSamples + "/photos/arrival.jpg";

// Waits until done() holds, asking again at each change of the file name in
// folder (of any file there when name is empty); false, with a failure
// naming the file, when it has not held within the bound (a run that went
// wrong). The watch is set before the first question, so no change is
// missed.
template <typename Check>
bool WaitForFile(const std::string& folder, const std::string& name, Check done,
                 std::chrono::milliseconds bound = testsupport::kWaitBound) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) return false;
  if (done()) return true;
  const testsupport::Deadline deadline(bound);
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    if (testsupport::PollUntil(fd, POLLIN, deadline) <= 0) {
      ADD_FAILURE() << "the awaited state of " << folder << "/" << (name.empty() ? "*" : name)
                    << " did not come within " << deadline.BoundText();
      return false;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len && (name.empty() || name == e->name) && done()) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

// The most slide show a disc holds, as the engine words it.
const char kMostADiscHolds[] = "a disc holds at most 4797 seconds (79 min 57 s) of slide show";

// Runs of vexa that go on at once, each in a sandbox of its own (registry,
// data folder with its log, runtime and temporary folders, recorder): a
// status run spends most of its time showing its steps, so runs side by
// side take about as long as one. The test process's registry stays that
// of the sandbox given.
class RunsAtOnce {
 public:
  struct Run {
    std::unique_ptr<Sandbox> box;
    std::string sim;  // its recorder's folder, made by the test
    ProgramResult result;
    std::string Log() const {
      std::string log;
      base::ReadFile(box->data() + "vexalog.txt", &log);
      return log;
    }
  };
  RunsAtOnce(std::size_t n, const Sandbox& home) : home_(home) {
    for (std::size_t i = 0; i < n; ++i) {
      Run& run = runs_.emplace_back();
      run.box = std::make_unique<Sandbox>();
      run.sim = run.box->root() + "/cdrsim";
      base::MakeDirs(run.box->root() + "/tmp");
    }
    ::setenv("VEXA_REGISTRY_DIR", (home_.root() + "/registry").c_str(), 1);
  }
  ~RunsAtOnce() {
    runs_.clear();
    ::setenv("VEXA_REGISTRY_DIR", (home_.root() + "/registry").c_str(), 1);
  }
  RunsAtOnce(const RunsAtOnce&) = delete;
  RunsAtOnce& operator=(const RunsAtOnce&) = delete;

  std::size_t size() const { return runs_.size(); }
  Run& operator[](std::size_t i) { return runs_[i]; }

  // Starts vexa in every run, each with its arguments, and waits for all.
  void Vexa(const std::vector<std::vector<std::string>>& args) {
    std::vector<pid_t> started;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const Run& run = runs_[i];
      started.push_back(SpawnProgram(ProgramPath("vexa"), args[i],
                                     run.box->Env({{"VEXA_SCSI_TRANSPORT", "sim:" + run.sim},
                                                   {"TMPDIR", run.box->root() + "/tmp"}}),
                                     run.box->root() + "/scratch"));
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      runs_[i].result = WaitProgram(started[i], runs_[i].box->root() + "/scratch");
    }
  }

 private:
  const Sandbox& home_;
  std::vector<Run> runs_;
};

class DriveFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = box_.root() + "/cdrsim";
    base::MakeDirs(box_.root() + "/tmp");
    Cdrsim({"create", sim_, "--media", "cdr"});
  }

  void Cdrsim(const std::vector<std::string>& args, int expected = 0) {
    const ProgramResult r = RunProgram(ProgramPath("cdrsim"), args, {}, box_.root() + "/scratch");
    ASSERT_EQ(r.status, expected) << r.out << r.err;
  }
  std::map<std::string, std::string> VexaEnv() const {
    return box_.Env({{"VEXA_SCSI_TRANSPORT", "sim:" + sim_}, {"TMPDIR", box_.root() + "/tmp"}});
  }
  ProgramResult Vexa(const std::vector<std::string>& args, const std::string& cwd = "") {
    return RunProgram(ProgramPath("vexa"), args, VexaEnv(), box_.root() + "/scratch", cwd);
  }
  std::string Log() const {
    std::string log;
    base::ReadFile(box_.data() + "vexalog.txt", &log);
    return log;
  }
  // The world of a run as another user: its registry, data, runtime and
  // temporary folders and home, in a folder of its own made that user's.
  // Empty when it cannot be made.
  static std::string OtherUserWorld(const char* prefix) {
    const std::string world = testsupport::OtherUserReachableTempDir(prefix);
    if (world.empty()) return "";
    for (const char* d : {"/registry", "/data/vexa", "/run", "/tmp", "/home", "/config", "/cache", "/state"}) {
      base::MakeDirs(world + d);
    }
    if (::chmod((world + "/run").c_str(), 0700) != 0) return "";
    if (testsupport::Shell("chown -R " + std::to_string(testsupport::kNobodyId) + ":" +
                           std::to_string(testsupport::kNobodyId) + " '" + world + "'") != 0) {
      return "";
    }
    return world;
  }
  // What the recorder's tray holds, as cdrsim describes it.
  std::string Disc() const {
    return RunProgram(ProgramPath("cdrsim"), {"disc", sim_}, {}, box_.root() + "/scratch").out;
  }
  // The image files the recorder (the fixture's unless named) has made.
  int Images(const std::string& sim = "") const {
    int n = 0;
    for (const char* ext : {".bin", ".cue", ".iso"}) {
      for (int i = 1; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/disc-%04d%s", i, ext);
        if (base::FileExists((sim.empty() ? sim_ : sim) + name)) ++n;
      }
    }
    return n;
  }
  // The work folders of the orchestrator and the engine in the runs'
  // temporary folder.
  std::vector<std::string> WorkFolders() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(box_.root() + "/tmp")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("vexaCoreTemp", 0) == 0 || name.rfind("zzz", 0) == 0) names.push_back(name);
    }
    return names;
  }
  bool BurnUnderWay() const {
    std::string state;
    base::ReadFile(sim_ + "/disc.state", &state);
    return state.find("status 1") != std::string::npos;
  }
  static std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
  }
  // Whether a program can run in a mount namespace of its own, where a
  // small file system of its own is mounted for it.
  bool SmallDisksCanBeMounted() const {
    return !Which("unshare").empty() &&
           RunProgram(Which("unshare"), {"-rm", "true"}, {}, box_.root() + "/scratch").status == 0;
  }
  // The room (in bytes) the runs keep free in their work folders.
  bool SetMinTempSpace(const std::string& bytes) const {
    const ProgramResult set = RunProgram(ProgramPath("vexa-reg"),
                                         {"add", "HKLM\\SOFTWARE\\Tervane\\Kv Orlune Disc\\CurrentVersion", "/v",
                                          "MIN_TEMP_SPACE", "/t", "REG_DWORD", "/d", bytes, "/f"},
                                         VexaEnv(), box_.root() + "/scratch");
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    return set.status == 0;
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = box_.root() + "/" + name;
    EXPECT_TRUE(base::WriteFileAtomic(path, text));
    return path;
  }

  Sandbox box_;
  std::string sim_;
};

// ---- A still delay or show that no disc holds ----------------------------------------------

TEST_F(DriveFaultsTest, ADelayNoDiscHoldsIsRefusedOnEveryRoadBeforeEncoding) {
  const std::string own = WriteFile(
      "own.xml",
      "<?xml version=\"1.0\"?>\n<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
      "  <stillDelay>2147483647</stillDelay>\n  <stillImages><StillImage><originalFilename>" +
          kPhoto + "</originalFilename></StillImage></stillImages>\n</AlbumManifest>\n");
  const std::string partner = WriteFile(
      "partner.xml", "<?xml version=\"1.0\"?>\n<marwickAlbum version=\"1\">\n  <delay>2147483647</delay>\n  <still><path>" +
                         kPhoto + "</path></still>\n</marwickAlbum>\n");
  const std::vector<std::vector<std::string>> roads = {
      {"/r:silent", own},
      {"/r:silent", "/q", partner},
  };
  for (const auto& args : roads) {
    SCOPED_TRACE(args[1]);
    base::RemoveAll(box_.data() + "vexalog.txt");
    const ProgramResult r = Vexa(args);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string log = Log();
    EXPECT_NE(log.find("IVEXAStoryboardStillsSlideshow1::SetStillDelay - Delay must be at most 4797000 msec: " +
                       std::string(kMostADiscHolds)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("CreateVCD - PrepareVCD"), std::string::npos) << log;
    EXPECT_EQ(Images(), 0);
  }

  // The engine's own interface, by way of vexasdk-cli (whose own reader
  // takes any whole number of seconds an int holds and leaves the engine to
  // judge it).
  const ProgramResult r =
      RunProgram(ProgramPath("vexasdk-cli"), {"make-disc", "--delay", "2147483", kPhoto}, VexaEnv(),
                 box_.root() + "/scratch");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Delay must be at most 4797000 msec: " + std::string(kMostADiscHolds)), std::string::npos)
      << r.err;
  EXPECT_EQ(Images(), 0);

  // The command line refuses such a delay itself: it counts as not given,
  // the status output says so, and the disc is made with the default.
  base::RemoveAll(box_.data() + "vexalog.txt");
  const std::string one = WriteFile("one.lst", ListOf({kPhoto}));
  const ProgramResult line = Vexa({"/r:status", "/p:2147483", "/p:99999999999", "/i:" + one});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_NE(line.err.find("   /p:2147483 - a picture is shown a whole number of seconds, 2 to 4797; treated as not "
                          "given\n   /p:99999999999 - a picture is shown a whole number of seconds, 2 to 4797; "
                          "treated as not given\n"),
            std::string::npos)
      << line.err;
  const std::string log = Log();
  EXPECT_NE(log.find("CVexaCommandLineInfo::ParseParam - Invalid delay = 2147483."), std::string::npos) << log;
  EXPECT_EQ(log.find("SetStillDelay - Delay must be at most"), std::string::npos) << log;
  EXPECT_NE(log.find("Still Delay = 5."), std::string::npos) << log;
  EXPECT_EQ(Images(), 2);
}

TEST_F(DriveFaultsTest, AShowNoDiscHoldsIsRefusedBeforeEncoding) {
  // Two stills of 40 minutes: each fits, the two do not.
  const ProgramResult r = Vexa({"/r:silent", "/p:2400", "/d:" + kSamples + "/photos"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = Log();
  EXPECT_NE(log.find("IVEXAPremaster::StartPremaster - The slide show of 14400 seconds (6 pictures) cannot fit on "
                     "the disc: " +
                     std::string(kMostADiscHolds)),
            std::string::npos)
      << log;
  EXPECT_EQ(Images(), 0);
}

// ---- Burn speed ---------------------------------------------------------------------------

TEST_F(DriveFaultsTest, AHugeBurnSpeedIsTheWritersHighest) {
  const ProgramResult r = Vexa({"/r:silent", "/b:99999999999", "/i:" + WriteFile("one.lst", ListOf({kPhoto}))});
  ASSERT_EQ(r.status, 0) << r.err << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("CVEXACore::CheckBurnSpeed - Input burn speed 2147483647 is above the highest speed of the "
                     "writer. Using its highest speed 52."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("No match for speed"), std::string::npos);
  EXPECT_NE(log.find("CVEXACore1::DoBurn - starting burn at 52x"), std::string::npos);
  EXPECT_NE(Disc().find(", complete,"), std::string::npos) << Disc();
}

// ---- The recorder's own faults and states ---------------------------------------------------

// Every WRITE answered "busy": the burn gives up in time with the drive's
// words.
TEST_F(DriveFaultsTest, ADriveThatStaysBusyFailsTheBurnWithItsSenseText) {
  Cdrsim({"fault", sim_, "add", "busy op=2a count=-1"});
  const ProgramResult r = Vexa({"/r:silent", "/i:" + WriteFile("one.lst", ListOf({kPhoto}))});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = Log();
  EXPECT_NE(log.find("CVexaODBase::BurnSucceeded - Burn failed with error code 1003. The writer reported: Write "
                     "failed: the drive was still busy after 60 s: LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS"),
            std::string::npos)
      << log;
}

// Burn failures as the drive reports them: the message carries its words.
TEST_F(DriveFaultsTest, EveryBurnFailureSaysWhatTheDriveSaid) {
  struct Case {
    const char* name;
    std::vector<std::string> create;  // cdrsim create options
    const char* fault;                // "" for none
    const char* said;
  } cases[] = {
      {"write error", {"--media", "cdr"}, "check op=2a lba=400 sense=03/0c/00", "Write failed: WRITE ERROR"},
      {"medium removed", {"--media", "cdr"}, "check op=2a lba=400 sense=02/3a/00", "Write failed: MEDIUM NOT PRESENT"},
      // A disc too small for the image is refused before writing; a drive that
      // still runs out of room part-way says so in its own words.
      {"disc full", {"--media", "cdr"}, "check op=2a lba=400 sense=05/63/00",
       "Write failed: END OF USER AREA ENCOUNTERED ON THIS TRACK"},
      // The CLOSE SESSION's own answer, not the refusal of its retry.
      {"close session refused", {"--media", "cdr"}, "check op=5b sense=03/0c/00 count=-1",
       "Close session failed: WRITE ERROR"},
      {"close session timed out", {"--media", "cdr"}, "hang op=5b count=-1",
       "Close session failed: NO ANSWER FROM THE DRIVE: the command timed out"},
  };
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::RemoveAll(sim_);
    std::vector<std::string> create = {"create", sim_};
    create.insert(create.end(), c.create.begin(), c.create.end());
    Cdrsim(create);
    if (*c.fault) Cdrsim({"fault", sim_, "add", c.fault});
    base::RemoveAll(box_.data() + "vexalog.txt");
    const ProgramResult r = Vexa({"/r:silent", "/i:" + list});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string log = Log();
    EXPECT_NE(log.find(std::string("Burn failed with error code 1003. The writer reported: ") + c.said),
              std::string::npos)
        << log;
  }
}

// A writer unplugged or switched off during the burn is said to be gone,
// on the status lines and in the log, whichever command met its absence:
// never a buffer underrun to be cured by a slower speed.
TEST_F(DriveFaultsTest, AWriterThatGoesAwayMidBurnIsSaidToBeGone) {
  struct Case {
    const char* name;
    const char* fault;
    const char* said;  // what the writer reported
  } cases[] = {
      {"a write of the image track", "gone op=2a lba=200", "Write failed: "},
      // The track of a 40-second show runs from sector 2177 to 5247, more
      // than the track writer's queue of 2048 sectors holds: at sector 2500
      // the writer meets the drive's absence while the show is still being
      // handed to it, and the next sectors are refused.
      {"a write of the photo show's track", "gone op=2a lba=2500", "Write failed: "},
      {"the flush at the end of a track", "gone op=35", "Flush failed: "},
      {"closing the session", "gone op=5b", "Close session failed: "},
  };
  const std::string gone = "NO ANSWER FROM THE DRIVE: the drive is gone (disconnected or switched off)";
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  // Each writer on a recorder of its own, the runs at once.
  RunsAtOnce runs(std::size(cases), box_);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Cdrsim({"create", runs[i].sim, "--media", "cdr"});
    Cdrsim({"fault", runs[i].sim, "add", cases[i].fault});
  }
  runs.Vexa(std::vector<std::vector<std::string>>(runs.size(), {"/r:status", "/p:40", "/i:" + list}));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProgramResult& r = runs[i].result;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("The CD writer is gone: it was disconnected or switched off while the disc was written."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(std::string("The writer reported: ") + c.said + gone), std::string::npos) << r.err;
    for (const char* wrong : {"buffer underrun", "slower", "stopped answering"}) {
      EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
    }
    const std::string log = runs[i].Log();
    EXPECT_NE(log.find(std::string("Burn failed with error code 1003. The writer reported: ") + c.said + gone),
              std::string::npos)
        << log;
  }
}

// A disc the writer will not write to is said to be write-protected, on the
// status lines with what to do about it and in the run's last line, whether
// the drive answers DATA PROTECT or ILLEGAL REQUEST with it (any sense key
// with ASC 0x27): never a buffer underrun to be cured by a slower speed,
// nor an unknown error.
TEST_F(DriveFaultsTest, AWriteProtectedDiscIsSaidToBeWriteProtected) {
  struct Case {
    const char* sense;
    const char* said;  // what the writer reported
  } cases[] = {
      {"07/27/00", "Write failed: WRITE PROTECTED"},
      {"05/27/00", "Write failed: WRITE PROTECTED"},
  };
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  // Each disc in a recorder of its own, the runs at once.
  RunsAtOnce runs(std::size(cases), box_);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Cdrsim({"create", runs[i].sim, "--media", "cdr"});
    Cdrsim({"fault", runs[i].sim, "add", std::string("check op=2a sense=") + cases[i].sense + " count=-1"});
  }
  runs.Vexa(std::vector<std::vector<std::string>>(runs.size(), {"/r:status", "/i:" + list}));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.sense);
    const ProgramResult& r = runs[i].result;
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& text :
         {std::string("The disc in the CD writer is write-protected: the writer will not write to it."),
          std::string("The writer reported: ") + c.said,
          std::string("Insert a blank CD-R or CD-RW disc, or remove the disc's write protection")}) {
      EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    }
    for (const char* wrong : {"buffer underrun", "slower", "UNKNOWN ERROR"}) {
      EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
    }
    EXPECT_EQ(LastLine(r.err),
              std::string("The run failed: CVexaODBase::BurnSucceeded - Burn failed with error code 1003. The writer "
                          "reported: ") +
                  c.said)
        << r.err;
  }
}

// A status run with an empty tray and nobody at the keyboard (standard
// input is not a terminal): the question for a disc is shown once and takes
// its default; nobody can put one in, so the run ends there, once, with that
// cause. Never the advice to clean or reseat a disc that is not there.
TEST_F(DriveFaultsTest, AnEmptyTrayWithNobodyAtTheKeyboardIsAskedForOnce) {
  base::RemoveAll(sim_);
  Cdrsim({"create", sim_, "--media", "none"});
  const ProgramResult r = Vexa({"/r:status", "/i:" + WriteFile("one.lst", ListOf({kPhoto}))});
  EXPECT_EQ(r.status, 1) << r.err;
  std::size_t asked = 0;
  for (std::size_t at = r.err.find("There is no disc in the CD Writer."); at != std::string::npos;
       at = r.err.find("There is no disc in the CD Writer.", at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, 1u) << r.err;
  for (const char* wrong : {"cannot read the disc", "clean and not scratched", "Nobody can change the disc"}) {
    EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("The run failed: "), r.err.rfind("The run failed: ")) << r.err;
  EXPECT_EQ(LastLine(r.err), "The run failed: CVEXACore1::IsDiscOK - Disc is not present.") << r.err;
  EXPECT_EQ(Images(), 0);
}

// A disc nothing can be written to is named for what it is before the photo
// show is made, on the status lines of a run without a display (where
// nobody can change it, so it is said once) and in the log of a silent run;
// vexasdk-cli checks it before its premaster too. Never a buffer underrun,
// a "read only" disc or nobody to change it.
TEST_F(DriveFaultsTest, ADiscThatCannotBeWrittenIsNamedBeforeTheShowIsMade) {
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  struct Case {
    const char* name;
    std::vector<std::string> create;
    // Makes the disc's state: a burn with this fault before the run ("" none).
    const char* before;
    const char* shown;    // on the status lines
    const char* logged;   // in the log
    const char* tool;     // what vexasdk-cli says
  } cases[] = {
      {"blank DVD-R in a DVD writer", {"--profile", "dvd-writer", "--media", "dvdr"}, nullptr,
       "The disc in the CD writer is not a CD: it is a DVD",
       "CVEXACore1::PrepareForWriting - The disc in the CD writer is not a CD (a DVD?)",
       "the disc is not a CD (a DVD?): only CD-R and CD-RW discs can be written; put in a blank CD-R"},
      {"incomplete CD-R", {"--media", "cdr"}, "check op=2a lba=400 sense=03/0c/00",
       "The CD-R disc in the CD writer has been written to, or was left incomplete",
       "CVEXACore1::IsDiscBlank - The disc in the CD writer is not blank: a CD-R that has been written to cannot be "
       "written again.",
       "the CD-R has been written to, or was left incomplete, and cannot be written again; put in a blank CD-R"},
      {"written CD-R", {"--media", "cdr"}, "",
       "The disc in the CD writer is closed: nothing more can be written to it.",
       "CVEXACore1::IsDiscBlank - The disc in the CD writer is not blank: it is closed and cannot be written to.",
       "the disc is closed and cannot be written to; put in a blank CD-R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::RemoveAll(sim_);
    std::vector<std::string> create = {"create", sim_};
    create.insert(create.end(), c.create.begin(), c.create.end());
    Cdrsim(create);
    if (c.before) {
      if (*c.before) Cdrsim({"fault", sim_, "add", c.before});
      Vexa({"/r:silent", "/i:" + list});
      Cdrsim({"fault", sim_, "clear"});
    }
    const std::string before = Disc();
    for (const char* mode : {"/r:status", "/r:silent"}) {
      SCOPED_TRACE(mode);
      base::RemoveAll(box_.data() + "vexalog.txt");
      const ProgramResult r = Vexa({mode, "/i:" + list});
      EXPECT_EQ(r.status, 1) << r.err;
      const std::string log = Log();
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(log.find("CVEXACore1::DoPremaster"), std::string::npos) << log;
      EXPECT_EQ(log.find("Nobody can change the disc"), std::string::npos) << log;
      if (std::string(mode) == "/r:status") {
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Insert a blank CD-R or CD-RW disc"), std::string::npos) << r.err;
        for (const char* wrong : {"buffer underrun", "read only", "[y/n"}) {
          EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
        }
      } else {
        EXPECT_EQ(r.err, "");
      }
    }
    const ProgramResult tool =
        RunProgram(ProgramPath("vexasdk-cli"), {"make-disc", kPhoto}, VexaEnv(), box_.root() + "/scratch");
    EXPECT_EQ(tool.status, 1) << tool.out << tool.err;
    EXPECT_NE(tool.err.find(c.tool), std::string::npos) << tool.err;
    EXPECT_EQ(tool.out.find("premaster"), std::string::npos) << tool.out;
    EXPECT_EQ(Disc(), before);
  }
}

// An image list in UTF-8, as printf or an editor writes one, makes the disc
// as the list's own UTF-16 does; a path too long for a list stops a silent
// run with its length, not as some other, cut path.
TEST_F(DriveFaultsTest, Utf8ListsMakeTheDiscAndOverlongPathsAreNamed) {
  const std::string second = kSamples + "/photos/the pier.jpg";
  const std::string tooLong = "/" + std::string(2100, 'x') + ".jpg";
  struct Case {
    const char* name;
    std::string list;
    int status;
    std::string logged;
  } cases[] = {
      {"UTF-8, zero-ended", kPhoto + '\0' + second + '\0', 0, "NUMBER OF IMAGES = 2."},
      {"UTF-8 with a byte-order mark, one a line", "\xEF\xBB\xBF" + kPhoto + "\r\n" + second + "\r\n", 0,
       "NUMBER OF IMAGES = 2."},
      {"an over-long path", ListOf({tooLong, kPhoto}), 1,
       "CVEXACore1::AddImageListFile - A path in the list is 2105 characters long, more than the 2047 a path may "
       "have; it is left out: /" + std::string(59, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::RemoveAll(sim_);
    Cdrsim({"create", sim_, "--media", "cdr"});
    base::RemoveAll(box_.data() + "vexalog.txt");
    const ProgramResult r = Vexa({"/r:silent", "/i:" + WriteFile("list.lst", c.list)});
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string log = Log();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("User had no images"), std::string::npos) << log;
    EXPECT_EQ(Disc().find(", complete,") != std::string::npos, c.status == 0) << Disc();
  }
}

// A disc that is already written says so, not that a question failed.
TEST_F(DriveFaultsTest, AWrittenDiscIsNamedAsNotBlank) {
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  ASSERT_EQ(Vexa({"/r:silent", "/i:" + list}).status, 0) << Log();
  base::RemoveAll(box_.data() + "vexalog.txt");
  const ProgramResult r = Vexa({"/r:silent", "/i:" + list});
  EXPECT_EQ(r.status, 1);
  const std::string log = Log();
  EXPECT_NE(log.find("CVEXACore1::IsDiscBlank - The disc in the CD writer is not blank: it is closed and cannot be "
                     "written to. Put in a blank CD-R."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("IsDiscBlank call failed"), std::string::npos) << log;
}

// A used CD-RW in the status mode, with the user at the keyboard: the first
// erase fails (the drive refuses BLANK once), the user keeps the disc in
// (OK) and erases again, which works; the disc the run has made blank is
// then written.
TEST_F(DriveFaultsTest, AFailedEraseAndASuccessfulOneWriteTheNowBlankDisc) {
  base::RemoveAll(sim_);
  Cdrsim({"create", sim_, "--media", "cdrw"});
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  ASSERT_EQ(Vexa({"/r:silent", "/i:" + list}).status, 0) << Log();
  ASSERT_EQ(Images(), 2);
  Cdrsim({"fault", sim_, "add", "check op=a1 sense=03/31/00 count=1"});
  base::RemoveAll(box_.data() + "vexalog.txt");
  // Each question gets its answer once: Yes to erasing, OK to keeping the
  // disc in after the failed erase.
  std::size_t erasesAsked = 0, failuresSeen = 0;
  const ProgramResult r = box_.RunWithStderr(
      "vexa", {"/r:status", "/i:" + list}, {{"VEXA_SCSI_TRANSPORT", "sim:" + sim_}, {"TMPDIR", box_.root() + "/tmp"}},
      true, [&](const std::string& screen) -> std::string {
        std::size_t asked = 0, failed = 0;
        for (std::size_t at = screen.find("Yes or No?"); at != std::string::npos; at = screen.find("Yes or No?", at + 1)) {
          ++asked;
        }
        for (std::size_t at = screen.find("OK or Cancel?"); at != std::string::npos;
             at = screen.find("OK or Cancel?", at + 1)) {
          ++failed;
        }
        if (asked > erasesAsked) {
          erasesAsked = asked;
          return "y\n";
        }
        if (failed > failuresSeen) {
          failuresSeen = failed;
          return "\n";
        }
        return "";
      });
  const std::string log = Log();
  EXPECT_EQ(r.status, 0) << r.err << log;
  EXPECT_EQ(erasesAsked, 2u) << r.err;
  EXPECT_EQ(failuresSeen, 1u) << r.err;
  EXPECT_NE(log.find("Erase Completed in "), std::string::npos) << log;
  EXPECT_EQ(log.find("giving up"), std::string::npos) << log;
  // The first disc's image and the second's.
  EXPECT_EQ(Images(), 4);
  EXPECT_NE(Disc().find(", complete,"), std::string::npos) << Disc();
}

// Two runs at once on one recorder: one disc, and one run told the writer
// is busy.
TEST_F(DriveFaultsTest, TwoRunsOnOneRecorderMakeOneDiscAndOneBusy) {
  // Each WRITE takes a little longer, so the first run still has the
  // recorder when the second asks for it.
  Cdrsim({"fault", sim_, "add", "slow ms=2 op=2a"});
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  base::MakeDirs(box_.root() + "/scratch1");
  base::MakeDirs(box_.root() + "/scratch2");
  const pid_t first = SpawnProgram(ProgramPath("vexa"), {"/r:silent", "/i:" + list}, VexaEnv(), box_.root() + "/scratch1");
  ASSERT_GT(first, 0);
  // The first run holds the recorder once its process number is in the lock.
  const bool held = WaitForFile(sim_, "drive.lock", [&] {
    std::string holder;
    base::ReadFile(sim_ + "/drive.lock", &holder);
    return holder == std::to_string(first) + "\n";
  });
  const ProgramResult second =
      RunProgram(ProgramPath("vexa"), {"/r:silent", "/i:" + list}, VexaEnv(), box_.root() + "/scratch2");
  const ProgramResult firstResult = WaitProgram(first, box_.root() + "/scratch1");
  ASSERT_TRUE(held);
  EXPECT_EQ(firstResult.status, 0) << firstResult.err;
  EXPECT_EQ(second.status, 1) << second.err;
  const std::string log = Log();
  EXPECT_NE(log.find("IVEXADriveMgr::GetNextDrive - No CD writer can be used: the recorder " + sim_ +
                     " is busy: process " + std::to_string(first) + " is using it"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CVEXACore1::Init - Cannot find a CD-Writer."), std::string::npos);
  // One disc: one image, the disc complete.
  EXPECT_EQ(Images(), 2);  // its .bin and .cue
  EXPECT_NE(Disc().find(", complete,"), std::string::npos) << Disc();
}

// The writing process killed outright (SIGKILL) in the middle of the burn:
// the CD-R is incomplete, never blank again, and the next run says so.
TEST_F(DriveFaultsTest, ABurnKilledMidwayLeavesTheDiscIncomplete) {
  Cdrsim({"fault", sim_, "add", "slow ms=2 op=2a"});
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  base::MakeDirs(box_.root() + "/scratch1");
  const pid_t run = SpawnProgram(ProgramPath("vexa"), {"/r:silent", "/i:" + list}, VexaEnv(), box_.root() + "/scratch1");
  ASSERT_GT(run, 0);
  const bool writing = WaitForFile(sim_, "disc.state", [&] {
    std::string state;
    base::ReadFile(sim_ + "/disc.state", &state);
    return state.find("status 1") != std::string::npos;
  });
  ::kill(run, SIGKILL);
  const ProgramResult killed = WaitProgram(run, box_.root() + "/scratch1");
  ASSERT_TRUE(writing);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  const std::string disc = Disc();
  EXPECT_NE(disc.find("media cdr, incomplete"), std::string::npos) << disc;
  EXPECT_NE(disc.find("(being written)"), std::string::npos) << disc;
  // The killed run could not remove its work folder.
  const std::vector<std::string> left = WorkFolders();
  ASSERT_EQ(left.size(), 1u);
  // A work folder of a run that is still going (this test's process).
  const std::string live = box_.root() + "/tmp/vexaCoreTempLive01";
  ASSERT_TRUE(base::MakeDirs(live));
  ASSERT_TRUE(base::WriteFileAtomic(live + "/" + base::kTempOwnerFile,
                                    std::to_string(::getpid()) + " " +
                                        std::to_string(base::ProcessStartTime(::getpid())) + "\n"));

  base::RemoveAll(box_.data() + "vexalog.txt");
  const ProgramResult again = Vexa({"/r:silent", "/i:" + list});
  EXPECT_EQ(again.status, 1);
  const std::string log = Log();
  EXPECT_NE(log.find("CVEXACore1::IsDiscBlank - The disc in the CD writer is not blank: a CD-R that has been written "
                     "to cannot be written again. Put in a blank CD-R."),
            std::string::npos)
      << log;
  // The next run removed the killed run's folder, not the live one's.
  EXPECT_EQ(WorkFolders(), std::vector<std::string>{"vexaCoreTempLive01"});
}

// A run stopped by SIGTERM, SIGINT or SIGHUP, as soon as its work folder is
// there or in the middle of the burn, cancels its work, removes its work
// folder, leaves the disc as the drive left it (never blank once writing
// began) and ends with 128 + N, through its normal end rather than the
// last-resort one. The recorder writes as slowly as a real drive at 1x to
// 8x, so a burn whose writer wrote out all it had queued before stopping
// (half a minute at 1x) would be ended by the last resort.
// The grace period the stop tests give the programs: the unwinding is not
// raced against the last resort (which VexaInstStopTest and
// VexaProgramTest.ACallThatNeverReturnsEndsByTheLastResort cover).
constexpr char kUnhurriedStop[] = "240";

TEST_F(DriveFaultsTest, AStoppedRunEndsWithTheSignalAndLeavesNoWorkFolder) {
  struct Case {
    const char* program;
    int sig;
    bool midBurn;
    int speed;
  };
  const Case cases[] = {
      {"vexa", SIGTERM, false, 8},       {"vexa", SIGINT, false, 8},  {"vexa", SIGTERM, true, 1},
      {"vexa", SIGINT, true, 4},         {"vexa", SIGHUP, true, 8},   {"vexasdk-cli", SIGINT, false, 8},
      {"vexasdk-cli", SIGTERM, true, 1}, {"vexasdk-cli", SIGHUP, true, 8},
  };
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  int n = 0;
  for (const Case& c : cases) {
    const bool vexa = std::string(c.program) == "vexa";
    SCOPED_TRACE(std::string(c.program) + " signal " + std::to_string(c.sig) + (c.midBurn ? " mid-burn" : " early") +
                 " at " + std::to_string(c.speed) + "x");
    base::RemoveAll(sim_);
    Cdrsim({"create", sim_, "--media", "cdr", "--throttle"});
    std::string conf;
    ASSERT_TRUE(base::ReadFile(sim_ + "/drive.conf", &conf));
    ASSERT_TRUE(base::WriteFileAtomic(sim_ + "/drive.conf", conf + "writespeeds = 8,4,2,1\n"));
    base::RemoveAll(box_.data() + "vexalog.txt");
    const std::string scratch = box_.root() + "/scratch-stop" + std::to_string(++n);
    base::MakeDirs(scratch);
    const std::string speed = std::to_string(c.speed);
    const std::vector<std::string> args =
        vexa ? std::vector<std::string>{"/r:silent", "/b:" + speed, "/i:" + list}
             : std::vector<std::string>{"make-disc", "--speed", speed, kPhoto};
    // The normal unwinding is what is checked here, however long a busy
    // machine makes it take: the last resort waits longer than the test.
    auto env = VexaEnv();
    env["VEXA_STOP_GRACE_SECONDS"] = kUnhurriedStop;
    const pid_t run = SpawnProgram(ProgramPath(c.program), args, env, scratch);
    ASSERT_GT(run, 0);
    const bool reached = c.midBurn ? WaitForFile(sim_, "disc.state", [&] { return BurnUnderWay(); })
                                   : WaitForFile(box_.root() + "/tmp", "", [&] { return !WorkFolders().empty(); });
    ::kill(run, c.sig);
    const ProgramResult r = WaitProgram(run, scratch);
    ASSERT_TRUE(reached);
    EXPECT_EQ(r.status, 128 + c.sig) << r.out << r.err;
    EXPECT_EQ(r.err.find("removing temporary folders"), std::string::npos) << r.err;
    EXPECT_EQ(WorkFolders(), std::vector<std::string>{});
    const std::string disc = Disc();
    if (c.midBurn) {
      // Stopped before the disc was complete, and left as the drive left it.
      EXPECT_NE(disc.find("media cdr, incomplete"), std::string::npos) << disc;
      EXPECT_NE(disc.find("(being written)"), std::string::npos) << disc;
    }
    if (vexa) {
      const std::string log = Log();
      EXPECT_NE(log.find("CVexaApp::InitInstance - Run stopped by signal " + std::to_string(c.sig) + "."),
                std::string::npos)
          << log;
      // A signal is logged as the signal, never as a press of Cancel.
      EXPECT_EQ(log.find("User pressed Cancel"), std::string::npos) << log;
      if (c.midBurn) {
        const char* name = c.sig == SIGTERM ? "SIGTERM" : c.sig == SIGINT ? "SIGINT" : "SIGHUP";
        EXPECT_NE(log.find("Burn Cancelled. Stopped by signal " + std::to_string(c.sig) + " (" + name + ")."),
                  std::string::npos)
            << log;
      }
    }
  }
}

// A run started with a stop signal ignored (nohup, a shell's background job)
// keeps ignoring it: the signal sent in the middle of the burn changes
// nothing, the burn goes on at the recorder's real pace and the disc is
// finished and readable.
TEST_F(DriveFaultsTest, ASignalTheRunWasStartedWithIgnoredLeavesTheBurnToFinish) {
  const bool haveChecker = testsupport::HaveProgram("vcd-info");
  if (!haveChecker && CheckersRequired()) FAIL() << "vcd-info missing";
  struct Case {
    const char* program;
    int sig;
  };
  const Case cases[] = {
      {"vexa", SIGHUP}, {"vexa", SIGINT}, {"vexasdk-cli", SIGHUP}, {"vexasdk-cli", SIGTERM},
  };
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  int n = 0;
  for (const Case& c : cases) {
    const bool vexa = std::string(c.program) == "vexa";
    SCOPED_TRACE(std::string(c.program) + " started with signal " + std::to_string(c.sig) + " ignored");
    base::RemoveAll(sim_);
    Cdrsim({"create", sim_, "--media", "cdr", "--throttle"});
    base::RemoveAll(box_.data() + "vexalog.txt");
    const std::string scratch = box_.root() + "/scratch-ignored" + std::to_string(++n);
    base::MakeDirs(scratch);
    // At 52x, as fast as a drive of its kind: the burn takes seconds.
    const std::vector<std::string> args = vexa ? std::vector<std::string>{"/r:silent", "/b:52", "/i:" + list}
                                               : std::vector<std::string>{"make-disc", "--speed", "52", kPhoto};
    pid_t run = -1;
    {
      const StartedIgnoring ignoring(c.sig);
      run = SpawnProgram(ProgramPath(c.program), args, VexaEnv(), scratch);
    }
    ASSERT_GT(run, 0);
    const bool reached = WaitForFile(sim_, "disc.state", [&] { return BurnUnderWay(); });
    // The program has not been waited for yet, so the signal reaches it,
    // or the zombie it left.
    ::kill(run, c.sig);
    const ProgramResult r = WaitProgram(run, scratch);
    ASSERT_TRUE(reached);
    EXPECT_EQ(r.status, 0) << r.out << r.err << Log();
    EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;
    EXPECT_EQ(WorkFolders(), std::vector<std::string>{});
    const std::string disc = Disc();
    EXPECT_NE(disc.find("media cdr, complete"), std::string::npos) << disc;
    EXPECT_EQ(disc.find("(being written)"), std::string::npos) << disc;
    if (vexa) {
      EXPECT_EQ(Log().find("Stopped by signal"), std::string::npos) << Log();
    }
    if (haveChecker) {
      std::string said;
      EXPECT_EQ(testsupport::Shell("vcd-info --cue-file='" + sim_ + "/disc-0001.cue' -B", &said), 0) << said;
    }
  }
}

// A test write (vexasdk-cli --test) goes through the whole burn and leaves
// the disc blank, with no image.
TEST_F(DriveFaultsTest, ATestWriteLeavesTheDiscBlank) {
  const ProgramResult r = RunProgram(ProgramPath("vexasdk-cli"), {"make-disc", "--test", kPhoto}, VexaEnv(),
                                     box_.root() + "/scratch");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(Disc().find("media cdr, blank"), std::string::npos) << Disc();
  EXPECT_EQ(Images(), 0);
}

// The wizard stopped by SIGTERM while it waits for its user closes as its
// Cancel does: the run ends with 143 and leaves no work folder.
TEST_F(DriveFaultsTest, AStoppedWizardClosesAndLeavesNoWorkFolder) {
  auto env = VexaEnv();
  env["QT_QPA_PLATFORM"] = "offscreen";
  env["VEXA_STOP_GRACE_SECONDS"] = kUnhurriedStop;
  const std::string scratch = box_.root() + "/scratch-wizard";
  base::MakeDirs(scratch);
  const pid_t run = SpawnProgram(ProgramPath("vexa"), {"/i:" + WriteFile("one.lst", ListOf({kPhoto}))}, env, scratch);
  ASSERT_GT(run, 0);
  const bool made = WaitForFile(box_.root() + "/tmp", "", [&] { return !WorkFolders().empty(); });
  ::kill(run, SIGTERM);
  const ProgramResult r = WaitProgram(run, scratch);
  ASSERT_TRUE(made);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.err.find("removing temporary folders"), std::string::npos) << r.err;
  EXPECT_EQ(WorkFolders(), std::vector<std::string>{});
  EXPECT_NE(Log().find("CVexaApp::InitInstance - Run stopped by signal 15."), std::string::npos) << Log();
}

// The wizard stopped by SIGTERM while a window of its own loop is up (a
// question before the sheet, a dialog over the sheet) ends as promptly as
// without one: the window closes, nobody is said to have answered it, the
// stop is logged and the run ends with 143 through its normal end, never by
// the last resort. Each stop is sent once the window is about to come up
// (the line logged just before it): a stop that comes earlier must not let
// the window hold the program either. The session is what the wizard last
// went on with: a start stopped at its first question writes none, and a
// stop over the sheet leaves the pictures and the title lines, which only
// the person's own end of the wizard clears.
TEST_F(DriveFaultsTest, AStopWhileTheWizardShowsAWindowEndsTheRunAndIsLogged) {
  const std::string photos = box_.root() + "/photos";
  base::MakeDirs(photos);
  std::filesystem::copy_file(kPhoto, photos + "/arrival.jpg");
  ASSERT_TRUE(base::WriteFileAtomic(photos + "/broken.jpg", "not a picture\n"));
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  struct Case {
    const char* window;
    std::vector<std::string> args;
    const char* dueDate;  // the date of the last update check
    const char* before;   // the line logged just before the window comes up
  };
  const Case cases[] = {
      {"the question about pictures it cannot use, before the sheet", {"/s:1", "/d:" + photos, "/t1:Keep me"},
       nullptr, "CVEXAWizard1::DealWithInvalidStills - User exited with some valid and some invalid images."},
      {"the update prompt over the sheet", {"/s:1", "/i:" + list, "/t1:Keep me"}, "01/01/2000",
       "CVexaWizUtil: Time to check for a new version, prompting user"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    base::RemoveAll(box_.data() + "vexalog.txt");
    reg::SetValue(reg::Hive::CurrentUser, kProductKey, "DateLastCheckedForUpdate",
                  reg::Value::String(c.dueDate ? c.dueDate : "01/01/2100"));
    auto env = VexaEnv();
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["VEXA_STOP_GRACE_SECONDS"] = kUnhurriedStop;
    const std::string config = box_.root() + "/config-window" + std::to_string(n + 1);
    env["XDG_CONFIG_HOME"] = config;
    const std::string scratch = box_.root() + "/scratch-window" + std::to_string(++n);
    base::MakeDirs(scratch);
    const pid_t run = SpawnProgram(ProgramPath("vexa"), c.args, env, scratch);
    ASSERT_GT(run, 0);
    const bool shown = WaitForFile(box_.data(), "vexalog.txt", [&] { return Log().find(c.before) != std::string::npos; });
    ::kill(run, SIGTERM);
    const ProgramResult r = WaitProgram(run, scratch);
    ASSERT_TRUE(shown) << Log();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    // The last resort says so on standard error; the normal end does not.
    EXPECT_EQ(r.err.find("removing temporary folders"), std::string::npos) << r.err;
    EXPECT_EQ(WorkFolders(), std::vector<std::string>{});
    const std::string log = Log();
    EXPECT_NE(log.find("CVexaApp::InitInstance - Run stopped by signal 15."), std::string::npos) << log;
    for (const char* answer : {"User pressed", "User decided"}) {
      EXPECT_EQ(log.find(answer), std::string::npos) << log;
    }
    std::string album;
    const bool written = base::ReadFile(config + "/vexa/lastAlbum.xml", &album);
    if (!c.dueDate) {
      EXPECT_FALSE(written) << album;
      continue;
    }
    ASSERT_TRUE(written) << "no session album";
    for (const std::string& held : {std::string(kPhoto), std::string(">Keep me<")})
      EXPECT_NE(album.find(held), std::string::npos) << held << " is not in the session album:\n" << album;
  }
}

// A status run stopped by SIGTERM while it asks the person (here about a
// picture it cannot use), in a window or on the terminal, ends as promptly
// as the wizard does: the question closes as Escape closes it, nobody is
// said to have answered, the stop is logged and the run ends with 143
// through its normal end, never by the last resort.
TEST_F(DriveFaultsTest, AStopWhileAStatusRunAsksEndsTheRunAndIsLogged) {
  const std::string photos = box_.root() + "/photos";
  base::MakeDirs(photos);
  std::filesystem::copy_file(kPhoto, photos + "/arrival.jpg");
  ASSERT_TRUE(base::WriteFileAtomic(photos + "/broken.jpg", "not a picture\n"));
  const std::string asked = "CVEXACore1::DealWithInvalidStills - User added some invalid images.";
  const std::vector<std::string> args = {"/r:status", "/m:", "/d:" + photos};
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window ? "in a window" : "on the terminal");
    base::RemoveAll(box_.data() + "vexalog.txt");
    auto env = VexaEnv();
    env["VEXA_STOP_GRACE_SECONDS"] = kUnhurriedStop;
    const std::string scratch = box_.root() + (window ? "/scratch-asks-window" : "/scratch-asks-terminal");
    base::MakeDirs(scratch);
    ProgramResult r;
    bool shown = false;
    if (window) {
      env["QT_QPA_PLATFORM"] = "offscreen";
      const pid_t run = SpawnProgram(ProgramPath("vexa"), args, env, scratch);
      ASSERT_GT(run, 0);
      shown = WaitForFile(box_.data(), "vexalog.txt", [&] { return Log().find(asked) != std::string::npos; });
      ::kill(run, SIGTERM);
      r = WaitProgram(run, scratch);
    } else {
      // The question's prompt on the terminal is what the stop answers.
      pid_t run = -1;
      r = RunOnStderr(
          ProgramPath("vexa"), args, env, scratch, true,
          [&](const std::string& said) {
            if (!shown && said.find("OK or Cancel?") != std::string::npos && run > 0) {
              shown = true;
              ::kill(run, SIGTERM);
            }
            return std::string();
          },
          testsupport::kWaitBound, &run);
    }
    ASSERT_TRUE(shown) << Log() << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.err.find("removing temporary folders"), std::string::npos) << r.err;
    EXPECT_EQ(WorkFolders(), std::vector<std::string>{});
    const std::string log = Log();
    EXPECT_NE(log.find("CVexaApp::InitInstance - Run stopped by signal 15."), std::string::npos) << log;
    EXPECT_EQ(log.find("User pressed"), std::string::npos) << log;
    EXPECT_EQ(Images(), 0);
  }
}

// A wizard killed outright (a crash, a logout) on whatever page it started
// leaves its session album: the pictures and title lines it was started
// with are in lastAlbum.xml as soon as its sheet is up, for the next wizard
// to open with.
TEST_F(DriveFaultsTest, AWizardKilledOnAnyPageLeavesItsPicturesAndTitle) {
  const std::string photos = box_.root() + "/photos";
  base::MakeDirs(photos);
  std::filesystem::copy_file(kPhoto, photos + "/first.jpg");
  std::filesystem::copy_file(kSamples + "/photos/sunset.jpg", photos + "/second.jpg");
  // A due update prompt comes once the sheet is up and has turned its loop:
  // the line logged before it tells the test so.
  const char kSheetUp[] = "CVexaWizUtil: Time to check for a new version, prompting user";
  int n = 0;
  for (const char* page : {"/s:0", "/s:1", "/s:5"}) {
    SCOPED_TRACE(std::string("started with ") + page);
    base::RemoveAll(box_.data() + "vexalog.txt");
    reg::SetValue(reg::Hive::CurrentUser, kProductKey, "DateLastCheckedForUpdate", reg::Value::String("01/01/2000"));
    const std::string config = box_.root() + "/config" + std::to_string(++n);
    auto env = VexaEnv();
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["XDG_CONFIG_HOME"] = config;
    const std::string scratch = box_.root() + "/scratch-killed" + std::to_string(n);
    base::MakeDirs(scratch);
    const pid_t run = SpawnProgram(ProgramPath("vexa"), {page, "/d:" + photos, "/t1:Keep me"}, env, scratch);
    ASSERT_GT(run, 0);
    const bool up = WaitForFile(box_.data(), "vexalog.txt", [&] { return Log().find(kSheetUp) != std::string::npos; });
    ::kill(run, SIGKILL);
    const ProgramResult r = WaitProgram(run, scratch);
    ASSERT_TRUE(up) << Log();
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
    std::string album;
    ASSERT_TRUE(base::ReadFile(config + "/vexa/lastAlbum.xml", &album)) << "no session album";
    for (const std::string& held : {photos + "/first.jpg", photos + "/second.jpg", std::string(">Keep me<")}) {
      EXPECT_NE(album.find(held), std::string::npos) << held << " is not in the session album:\n" << album;
    }
  }
}

// ---- Settings and folders that say what is wrong ---------------------------------------------

TEST_F(DriveFaultsTest, AWrongTransportSettingSaysWhatIsWrong) {
  struct Case {
    std::string setting;
    std::string said;
  } cases[] = {
      {"floppy", "the setting VEXA_SCSI_TRANSPORT=\"floppy\" cannot be used: unknown SCSI transport 'floppy' (sg or "
                 "sim:FOLDER)"},
      {"sim:" + box_.root() + "/nowhere",
       "the setting VEXA_SCSI_TRANSPORT=\"sim:" + box_.root() + "/nowhere\" cannot be used: simulator folder " +
           box_.root() + "/nowhere does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    base::RemoveAll(box_.data() + "vexalog.txt");
    auto env = VexaEnv();
    env["VEXA_SCSI_TRANSPORT"] = c.setting;
    const ProgramResult r =
        RunProgram(ProgramPath("vexa"), {"/r:silent", "/d:" + kSamples + "/photos"}, env, box_.root() + "/scratch");
    EXPECT_EQ(r.status, 1);
    const std::string log = Log();
    EXPECT_NE(log.find("IVEXADriveMgr::GetNextDrive - No CD writer can be used: " + c.said), std::string::npos)
        << log;
  }
}

// Without a display, a status run that cannot start says why on its status
// lines and what to do, instead of ending with nothing said.
TEST_F(DriveFaultsTest, AStatusRunThatCannotStartSaysWhyWithoutADisplay) {
  const std::string reader = box_.root() + "/reader";
  Cdrsim({"create", reader, "--profile", "reader", "--media", "cdr"});
  const std::string empty = box_.root() + "/empty";
  base::MakeDirs(empty);
  // The recorder held as another program holds it.
  const int held = ::open((sim_ + "/drive.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // The number replaces what an earlier holder wrote, as the recorder does:
  // a longer number left there would show through after it.
  const std::string me = std::to_string(::getpid()) + "\n";
  ASSERT_EQ(::ftruncate(held, 0), 0);
  ASSERT_EQ(::pwrite(held, me.data(), me.size(), 0), static_cast<ssize_t>(me.size()));
  struct Case {
    const char* name;
    std::string transport;
    std::string folder;
    std::vector<std::string> said;
  } cases[] = {
      {"unknown transport", "floppy", kSamples + "/photos",
       {"cannot use the CD writer", "unknown SCSI transport 'floppy' (sg or sim:FOLDER)", "correct the setting"}},
      {"missing simulator folder", "sim:" + box_.root() + "/nowhere", kSamples + "/photos",
       {"cannot use the CD writer", "simulator folder " + box_.root() + "/nowhere does not exist"}},
      {"writer in use", "sim:" + sim_, kSamples + "/photos",
       {"cannot use the CD writer", "is busy: process " + std::to_string(::getpid()) + " is using it",
        "Wait until the other program that uses the writer has ended"}},
      {"no writer", "sim:" + reader, kSamples + "/photos",
       {"could not find a CD writer on your system", "VEXA_SCSI_TRANSPORT=sim:FOLDER"}},
      {"empty folder", "", empty, {"The folder " + empty + " holds no pictures.", "Choose the folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = VexaEnv();
    // The empty folder is met after the writer is found: a free recorder.
    const std::string free = box_.root() + "/free";
    if (c.transport.empty() && !base::DirExists(free)) Cdrsim({"create", free, "--media", "cdr"});
    env["VEXA_SCSI_TRANSPORT"] = c.transport.empty() ? "sim:" + free : c.transport;
    const ProgramResult r =
        RunProgram(ProgramPath("vexa"), {"/r:status", "/d:" + c.folder}, env, box_.root() + "/scratch");
    EXPECT_EQ(r.status, 1);
    for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    // The last line says that the run failed, and why.
    EXPECT_EQ(LastLine(r.err).rfind("The run failed: ", 0), 0u) << r.err;
  }
  ::close(held);
}

// A status run that fails on its input ends, on standard error, with the
// cause the log has: a folder that is not there (also shown as a message),
// an album whose captions stay longer than its pictures, and a mistyped
// album name (shown as such, never as the general problem with its advice to
// reboot and reinstall).
TEST_F(DriveFaultsTest, AFailedStatusRunEndsWithItsCause) {
  const std::string folder = box_.root() + "/no such folder";
  const std::string mistyped = box_.root() + "/albun.xml";
  const std::string captions = WriteFile(
      "captions.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
      "  <stillTitleVisibleTime>6</stillTitleVisibleTime>\n  <stillDelay>3</stillDelay>\n"
      "  <stillImages><StillImage><originalFilename>" + kPhoto + "</originalFilename></StillImage></stillImages>\n"
      "</AlbumManifest>\n");
  // A folder of files that claim to be pictures and cannot be read.
  const std::string broken = box_.root() + "/broken";
  base::MakeDirs(broken);
  WriteFile("broken/a.jpg", std::string(3000, '\x5A'));
  WriteFile("broken/b.png", "not a picture");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string last;
    std::string shown;
  };
  const Case cases[] = {
      {"a folder of files none of which can be read", {"/r:status", "/d:" + broken},
       "The run failed: CVEXACore1::DealWithInvalidStills - User had no valid images.",
       "could not process any of your image files.\n\nMake sure that your pictures are in a supported format (JPEG, "
       "BMP, PNG, TIFF, GIF or PICT) and that the files are not damaged, then try again.\n\nThese files could not be "
       "used:\n" + broken + "/a.jpg - "},
      {"a folder that is not there", {"/r:status", "/d:" + folder},
       "The run failed: CVEXACore1::AddImageDirectory - Invalid image directory or directory does not exist: " + folder +
           " (there is no such folder)",
       "The folder " + folder + " cannot be used: there is no such folder."},
      {"captions longer than the pictures", {"/r:status", captions},
       "The run failed: CVEXACore1::SetStillTitleVisibleTime - Delay for captions must be <= the delay for image and "
       ">= 0. Caption delay = 6. Image delay = 3.",
       ""},
      {"a mistyped album name", {"/r:status", mistyped},
       "The run failed: CVEXACore1::AddAlbumFile - The album file cannot be read: cannot open '" + mistyped +
           "': No such file or directory.",
       "The album file cannot be read:\n\ncannot open '" + mistyped + "': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = Vexa(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(LastLine(r.err), c.last) << r.err;
    if (!c.shown.empty()) {
      EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("Reboot"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Images(), 0);
}

// A status run that goes on without some of what it was given names each
// part left out, and why, on standard error and in the log: switches it does
// not take, music the audio reader finds no audio in, a picture of a kind no
// reader takes, music given beside an album's own, and an album's music that
// will not play with /m: music beside it (which plays in its place, or, when
// it will not play either, leaves the question whether to go on without
// music). The disc is made.
TEST_F(DriveFaultsTest, AStatusRunNamesWhatItLeavesOutAndMakesTheDisc) {
  const std::string folder = box_.root() + "/folder";
  base::MakeDirs(folder);
  std::string photo;
  ASSERT_TRUE(base::ReadFile(kPhoto, &photo));
  WriteFile("folder/arrival.jpg", photo);
  WriteFile("folder/lake.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(24, '\0'));
  WriteFile("folder/notes.txt", "Summer 2002\n");
  // MP3 by its name, and no MPEG audio in it.
  const std::string noise = WriteFile("noise.mp3", std::string(4000, '\x5A'));
  const std::string other = WriteFile("other.mp3", "ID3");
  const std::string album = WriteFile(
      "album.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
                   "  <stillImages><StillImage><originalFilename>" + kPhoto +
                       "</originalFilename></StillImage></stillImages>\n"
                   "  <audios><Audio><originalFilename>" + kSamples +
                       "/music/theme.mp3</originalFilename></Audio></audios>\n</AlbumManifest>\n");
  const std::string flac = WriteFile("song.flac", "fLaC");
  const std::string flacAlbum = WriteFile(
      "flac-album.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
                        "  <stillImages><StillImage><originalFilename>" + kPhoto +
                            "</originalFilename></StillImage></stillImages>\n"
                        "  <audios><Audio><originalFilename>" + flac +
                            "</originalFilename></Audio></audios>\n</AlbumManifest>\n");
  const std::string theme = kSamples + "/music/theme.mp3";
  const std::string notTaken = "it is not a kind of music the disc takes (MP3, WMA, WAV or an audio-CD track)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> shown;   // on standard error
    std::vector<std::string> logged;  // in the log
    std::vector<std::string> notShown = {};
  };
  const Case cases[] = {
      {"switches, music and a picture not taken",
       {"/r:status", "/f:SECAM", "/l:A3", "/x:foo", "/m:" + noise, "/d:" + folder},
       {"Not taken from the command line:\n"
        "   /f:SECAM - the TV system is NTSC or PAL; treated as not given\n"
        "   /l:A3 - the paper is A4 or Letter; treated as not given\n"
        "   /x:foo - not a switch vexa takes (vexa /h lists them); treated as not given\n",
        "The folder " + folder + " holds pictures of kinds the disc does not take (it takes JPEG, BMP, PNG, TIFF, GIF "
        "or PICT); they are left out:\n" + folder + "/lake.webp - WebP\n",
        "The music " + noise + " will not play: no MPEG audio frame was found in it.\n"},
       {"CVexaCommandLineInfo::ParseParam - Invalid TV system = SECAM.",
        "CVexaCommandLineInfo::ParseParam - Invalid paper size = A3.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /x:foo.",
        "CVEXACore1::AddImageDirectory - A picture of a kind the disc does not take (WebP), passed over: " + folder +
            "/lake.webp.",
        "CVEXACore::AddAudioTrack - AddAudioTrack call failed. The music " + noise +
            " will not play: no MPEG audio frame was found in it."}},
      {"music beside an album's own", {"/r:status", "/m:" + other, album},
       {"A disc plays one music file: " + kSamples + "/music/theme.mp3 plays.\nLeft out: " + other + ".\n"},
       {"CVEXACore1::AddAudioTrack - A disc plays one music file: " + kSamples + "/music/theme.mp3 plays; " + other +
        " is left out."}},
      {"an album's music that will not play, /m: music in its place", {"/r:status", "/m:" + theme, flacAlbum},
       {"The album's music " + flac + " will not play: " + notTaken + ".\n\n" + theme +
        " will play in its place.\n\nClick OK to create a orlune disc with " + theme + " as its music.\n"},
       {"CVEXACore1::AddAudioTrack - A disc plays one music file: " + theme + " plays in place of the album's " + flac +
            ", which is left out: it will not play: " + notTaken + ".",
        "AUDIO Original Track = " + theme + "."},
       {"without an audio file"}},
      {"an album's music and /m: music, neither plays", {"/r:status", "/m:" + noise, flacAlbum},
       {"The music " + flac + " will not play: " + notTaken + ".\nThe music " + noise +
            " will not play: no MPEG audio frame was found in it.\n\nThe orlune disc creator software could not "
            "process your audio file.",
        "Click OK to create a orlune disc without an audio file."},
       {"CVEXACore1::AddAudioTrack - Incorrect file type. The music " + flac + " will not play: " + notTaken + ".",
        "CVEXACore::AddAudioTrack - AddAudioTrack call failed. The music " + noise +
            " will not play: no MPEG audio frame was found in it."},
       {"in its place"}},
  };
  // Each on a recorder of its own, the runs at once.
  RunsAtOnce runs(std::size(cases), box_);
  std::vector<std::vector<std::string>> args;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Cdrsim({"create", runs[i].sim, "--media", "cdr"});
    args.push_back(cases[i].args);
  }
  runs.Vexa(args);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProgramResult& r = runs[i].result;
    const std::string log = runs[i].Log();
    EXPECT_EQ(r.status, 0) << r.err << log;
    for (const std::string& text : c.shown) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    for (const std::string& text : c.logged) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    for (const std::string& text : c.notShown) EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    EXPECT_EQ(r.err.find("notes.txt"), std::string::npos) << r.err;
    EXPECT_EQ(Images(runs[i].sim), 2);
  }
}

// The temporary folder on a disk without room for the slide show (a small
// file system of its own, mounted in a namespace of the run): the run says
// that the space is short, where, and how much is needed, before encoding.
TEST_F(DriveFaultsTest, ATemporaryDiskWithoutRoomSaysWhereAndHowMuch) {
  if (!SmallDisksCanBeMounted()) {
    GTEST_SKIP() << "no mount namespace for a small file system here";
  }
  const std::string tmp = box_.root() + "/tmp";
  // 230 MB: above the 200 MB the work needs free to start, below the
  // stream of a 1400-second show.
  const ProgramResult r = RunProgram(
      Which("unshare"),
      {"-rm", "sh", "-c", "mount -t tmpfs -o size=230m tmpfs \"$0\" && exec \"$1\" /r:silent /p:1400 \"/i:$2\"", tmp,
       ProgramPath("vexa"), WriteFile("one.lst", ListOf({kPhoto}))},
      VexaEnv(), box_.root() + "/scratch");
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = Log();
  const std::size_t at = log.find(
      "IVEXAPremaster::StartPremaster - Not enough space for the slide show in the temporary folder " + tmp +
      "/vexaCoreTemp");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\r', at) - at);
  EXPECT_NE(line.find(" MB free on its disk, about 246 MB needed"), std::string::npos) << line;
  EXPECT_NE(log.find("CVEXACore1::DoPremaster - Insufficient temp space returned from Premaster."), std::string::npos);
  EXPECT_EQ(Images(), 0);
}

// The data folder, where the log goes, on a disk that is full (a small file
// system of its own, filled, mounted in a namespace of the run): the run
// makes its disc, and says once on standard error that it cannot be logged,
// where and why.
TEST_F(DriveFaultsTest, AFullLogFolderIsSaidOnceAndTheDiscIsStillMade) {
  if (!SmallDisksCanBeMounted()) {
    GTEST_SKIP() << "no mount namespace for a small file system here";
  }
  const std::string data = box_.data().substr(0, box_.data().size() - 1);
  const ProgramResult r = RunProgram(
      Which("unshare"),
      {"-rm", "sh", "-c",
       "mount -t tmpfs -o size=64k tmpfs \"$0\" && { head -c 1048576 /dev/zero > \"$0/fill\"; "
       "exec \"$1\" /r:silent \"/i:$2\"; }",
       data, ProgramPath("vexa"), WriteFile("one.lst", ListOf({kPhoto}))},
      VexaEnv(), box_.root() + "/scratch");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string said = "vexa: this run cannot be logged, and goes on without its log: " + data +
                           "/vexalog.txt cannot be written: No space left on device. Free space on the disk of " +
                           data + ".\n";
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("cannot be logged"), r.err.rfind("cannot be logged")) << r.err;
  EXPECT_NE(Disc().find("media cdr, complete"), std::string::npos) << Disc();
}

// The free space the engine keeps in its work folder is MIN_TEMP_SPACE: a
// lower value lets a small disk make the disc, a higher one stops the
// premaster with the folder, what is free and what must stay free.
TEST_F(DriveFaultsTest, TheWorkFolderKeepsMinTempSpaceFreeAndSaysWhereAndHowMuch) {
  if (!SmallDisksCanBeMounted()) {
    GTEST_SKIP() << "no mount namespace for a small file system here";
  }
  const std::string tmp = box_.root() + "/tmp";
  struct Case {
    const char* minimum;
    int status;
    std::string said;
  } cases[] = {
      // 16 MB on a disk of 64 MB: below the 200 MB kept before.
      {"16000000", 0, "the disc is finished"},
      {"100000000", 1, "vexasdk-cli: premastering failed: VEXAVCDEngine::StartPremaster - Free temporary space limit "
                       "reached: the temporary folder " + tmp + "/zzz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum);
    base::RemoveAll(sim_);
    Cdrsim({"create", sim_, "--media", "cdr"});
    ASSERT_TRUE(SetMinTempSpace(c.minimum));
    const ProgramResult r = RunProgram(
        Which("unshare"),
        {"-rm", "sh", "-c", "mount -t tmpfs -o size=64m tmpfs \"$0\" && exec \"$1\" make-disc --temp \"$0\" \"$2\"",
         tmp, ProgramPath("vexasdk-cli"), kPhoto},
        VexaEnv(), box_.root() + "/scratch");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(" MB free on its disk, and 100 MB must stay free (MIN_TEMP_SPACE)"), std::string::npos)
          << r.err;
      EXPECT_EQ(Images(), 0);
    }
  }
}

// A work folder whose disk runs out of room while the photos are copied
// into it (a small file system of its own, mounted in a namespace of the
// run, with MIN_TEMP_SPACE low enough to start): the run ends as a failure
// that names the folder, the system's reason and what is free, in the
// status mode as in the silent one. No photo is put to the person as
// unsupported or damaged, and no disc is made without them.
TEST_F(DriveFaultsTest, AWorkFolderThatFillsWhilePhotosAreAddedEndsTheRunNamingTheFolderAndTheSpace) {
  if (!SmallDisksCanBeMounted()) {
    GTEST_SKIP() << "no mount namespace for a small file system here";
  }
  ASSERT_TRUE(SetMinTempSpace("1000"));
  // Twelve photos: their copies and pictures take about 3 MB.
  const std::string photos = box_.root() + "/twelve";
  ASSERT_TRUE(base::MakeDirs(photos));
  int n = 0;
  for (int round = 0; round < 2; ++round) {
    for (const char* sample : {"arrival", "boats", "lighthouse", "mountains", "sunset", "the pier"}) {
      std::string bytes;
      ASSERT_TRUE(base::ReadFile(kSamples + "/photos/" + sample + ".jpg", &bytes));
      char name[32];
      std::snprintf(name, sizeof name, "/photo%02d.jpg", ++n);
      ASSERT_TRUE(base::WriteFileAtomic(photos + name, bytes));
    }
  }
  const std::string tmp = box_.root() + "/tmp";
  const std::string work = tmp + "/vexaCoreTemp";
  for (const char* mode : {"/r:silent", "/r:status"}) {
    SCOPED_TRACE(mode);
    base::RemoveAll(box_.data() + "vexalog.txt");
    const ProgramResult r = RunProgram(
        Which("unshare"),
        {"-rm", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$1\" \"$2\" \"/d:$3\"", tmp,
         ProgramPath("vexa"), mode, photos},
        VexaEnv(), box_.root() + "/scratch");
    const std::string log = Log();
    EXPECT_EQ(r.status, 1) << r.err << log;
    // The log names the folder, the reason and what is free, and the
    // engine's line the photo and the system's reason.
    // (The orchestrator's work folder is vexaCoreTemp and six characters.)
    const std::size_t at = log.find("CVEXACore1::AddStill - The temporary folder " + work);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\r', at) - at);
    EXPECT_EQ(line.find(" has no room left (No space left on device; "), work.size() + 50) << line;
    EXPECT_NE(line.find(" MB free on its disk): The copy of " + photos + "/photo"), std::string::npos) << line;
    EXPECT_NE(line.find(" could not be written there, and no disc is made without it."), std::string::npos) << line;
    EXPECT_NE(log.find("IVEXAStoryboardStillsSlideshow1::AddStill - No room left in the temporary folder " + work),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": No space left on device; "), std::string::npos) << log;
    EXPECT_EQ(log.find("invalid images"), std::string::npos) << log;
    EXPECT_EQ(log.find("Invalid still path"), std::string::npos) << log;
    if (std::string(mode) == "/r:status") {
      const std::size_t shown = r.err.find("The temporary folder " + work);
      ASSERT_NE(shown, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(" has no room left: No space left on device; ", shown), shown + work.size() + 27) << r.err;
      EXPECT_NE(r.err.find("No disc is made without it."), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("may not be supported"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("corrupt"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Images(), 0);
  }
}

// The recorder's folder on a disk that fills while the disc is written (a
// small file system of its own, mounted in a namespace of the run): each
// program that burns says that the folder could not take the image, with the
// folder (vcd-mkimage: its output) and the system's reason, and fails; none
// blames the disc, a buffer or the speed. No cue sheet is left beside an
// image whose disc was never closed, and vcd-mkimage leaves nothing.
TEST_F(DriveFaultsTest, AFullRecorderFolderIsToldAsSuchByEveryProgram) {
  if (!SmallDisksCanBeMounted()) {
    GTEST_SKIP() << "no mount namespace for a small file system here";
  }
  const std::string list = WriteFile("one.lst", ListOf({kPhoto}));
  // A file larger than the small disk, for cdr-cli (sparse: it costs no room
  // where it is).
  const std::string data = WriteFile("data.bin", "d");
  ASSERT_EQ(::truncate(data.c_str(), 16 << 20), 0);
  const std::string description = WriteFile("disc.txt", "fs 1\nfile " + kPhoto + " /PHOTO.JPG\n");
  // Each case has a small disk of its own (@F), with the recorder's folder
  // @F/recorder made on it unless the program makes its own.
  const std::string inRecorder = " in the simulated recorder's folder '@F/recorder': No space left on device";
  struct Case {
    std::vector<std::string> command;
    std::string said;  // on standard error (and in vexa's log)
    bool recorder;
  } cases[] = {
      {{ProgramPath("vexa"), "/r:status", "/i:" + list}, "cannot write disc-0001.bin" + inRecorder, true},
      {{ProgramPath("vexasdk-cli"), "make-disc", kPhoto}, "cannot write disc-0001.bin" + inRecorder, true},
      {{ProgramPath("cdr-cli"), "--sim", "@F/recorder", "write", data}, "cannot write disc-0001.bin" + inRecorder,
       true},
      {{ProgramPath("vcd-mkimage"), description, "@F/out.bin"},
       "track failed: cannot write '@F/out.bin': No space left on device", false},
  };
  auto placed = [](std::string text, const std::string& full) {
    for (std::size_t at; (at = text.find("@F")) != std::string::npos;) text.replace(at, 2, full);
    return text;
  };
  // The disk of 8 MB (a one-photo disc's first two tracks fit, its padding
  // does not), the recorder made on it, the command, and then what is left
  // on the disk (which goes with the namespace).
  const std::string script =
      "mount -t tmpfs -o size=8m tmpfs \"$0\" || exit 90; "
      "if [ \"$1\" = yes ]; then \"$2\" create \"$0/recorder\" --media cdr >/dev/null || exit 91; fi; "
      "shift 2; \"$@\"; status=$?; echo; echo LEFT:; (cd \"$0\" && find . -mindepth 1 | sort); exit $status";
  // The runs at once: the status run spends most of its time showing its
  // steps.
  std::vector<pid_t> started;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string full = box_.root() + "/full" + std::to_string(i);
    ASSERT_TRUE(base::MakeDirs(full));
    ASSERT_TRUE(base::MakeDirs(full + "-scratch"));
    std::vector<std::string> args = {"-rm", "sh", "-c", script, full, c.recorder ? "yes" : "no",
                                     ProgramPath("cdrsim")};
    for (const std::string& a : c.command) args.push_back(placed(a, full));
    auto env = VexaEnv();
    env["VEXA_SCSI_TRANSPORT"] = "sim:" + full + "/recorder";
    started.push_back(SpawnProgram(Which("unshare"), args, env, full + "-scratch"));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.command[0]);
    const std::string full = box_.root() + "/full" + std::to_string(i);
    const ProgramResult r = WaitProgram(started[i], full + "-scratch");
    ASSERT_LT(r.status, 90) << r.out << r.err;
    ASSERT_NE(r.out.rfind("LEFT:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.status, 0) << r.out << r.err;
    const std::string said = placed(c.said, full);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    for (const char* blamed : {"underrun", "slower", "WRITE ERROR"}) {
      EXPECT_EQ(r.err.find(blamed), std::string::npos) << blamed << "\n" << r.err;
    }
    if (i == 0) {
      EXPECT_NE(Log().find(said), std::string::npos) << Log();
    }
    const std::string left = r.out.substr(r.out.rfind("LEFT:\n") + 6);
    EXPECT_EQ(left.find(".cue"), std::string::npos) << left;
    if (c.recorder) {
      EXPECT_NE(left.find("./recorder/disc-0001.bin\n"), std::string::npos) << left;
    } else {
      EXPECT_EQ(left, "") << "an output was left";
    }
  }
}

// A copy into the work folder that its disk cuts short part-way (a photo or
// the music larger than the room left on a small file system of the run's
// own) ends the run as a full work folder, whenever in the copy the disk
// fills: status 1, the folder and the system's reason on the status output
// and in the log, and no disc. The photo is not put to the person as
// damaged, nor the music as music that will not play, and the run does not
// go on without them.
TEST_F(DriveFaultsTest, ACopyTheDiskCutsShortEndsTheRunAsAFullWorkFolder) {
  if (!SmallDisksCanBeMounted()) {
    GTEST_SKIP() << "no mount namespace for a small file system here";
  }
  ASSERT_TRUE(SetMinTempSpace("1000"));
  // A photo beside a 9.6 MB BMP, and 10 MB of music, for 8 MB of room: a
  // disc of the photo alone would fit.
  auto little = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const std::uint32_t width = 2000, height = 1600, pixels = width * height * 3;
  std::string bmp = "BM" + little(54 + pixels) + little(0) + little(54) + little(40) + little(width) +
                    little(height) + std::string("\x01\x00\x18\x00", 4) + little(0) + little(pixels) +
                    little(2835) + little(2835) + little(0) + little(0);
  bmp.resize(54 + pixels, '\x40');
  const std::uint32_t sound = 10000000;
  std::string wav = "RIFF" + little(36 + sound) + "WAVEfmt " + little(16) + std::string("\x01\x00\x02\x00", 4) +
                    little(44100) + little(176400) + std::string("\x04\x00\x10\x00", 4) + "data" + little(sound);
  wav.resize(44 + sound, '\0');
  const std::string photos = box_.root() + "/photos", one = box_.root() + "/one";
  ASSERT_TRUE(base::MakeDirs(photos));
  ASSERT_TRUE(base::MakeDirs(one));
  std::string photo;
  ASSERT_TRUE(base::ReadFile(kPhoto, &photo));
  ASSERT_TRUE(base::WriteFileAtomic(photos + "/arrival.jpg", photo));
  ASSERT_TRUE(base::WriteFileAtomic(photos + "/noise.bmp", bmp));
  ASSERT_TRUE(base::WriteFileAtomic(one + "/arrival.jpg", photo));
  const std::string music = WriteFile("theme.wav", wav);
  const std::string work = box_.root() + "/tmp/vexaCoreTemp";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string method, what;
  } cases[] = {
      {"a photo", {"/r:status", "/d:" + photos}, "CVEXACore1::AddStill", "The copy of " + photos + "/"},
      {"the music", {"/r:status", "/d:" + one, "/m:" + music}, "CVEXACore1::AddAudioTrack",
       "The copy of " + music},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::RemoveAll(box_.data() + "vexalog.txt");
    base::RemoveAll(sim_);
    Cdrsim({"create", sim_, "--media", "cdr"});
    std::vector<std::string> args = {"-rm", "sh", "-c", "mount -t tmpfs -o size=8m tmpfs \"$0\" && exec \"$@\"",
                                     box_.root() + "/tmp", ProgramPath("vexa")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunProgram(Which("unshare"), args, VexaEnv(), box_.root() + "/scratch");
    const std::string log = Log();
    EXPECT_EQ(r.status, 1) << r.err << log;
    const std::size_t at = log.find(c.method + " - The temporary folder " + work);
    EXPECT_NE(at, std::string::npos) << log;
    const std::string line = at == std::string::npos ? "" : log.substr(at, log.find('\r', at) - at);
    EXPECT_NE(line.find(" has no room left (No space left on device; "), std::string::npos) << line;
    EXPECT_NE(line.find(" MB free on its disk): " + c.what), std::string::npos) << line;
    EXPECT_EQ(log.find("Input/output error"), std::string::npos) << log;
    EXPECT_EQ(log.find("will not play"), std::string::npos) << log;
    EXPECT_EQ(log.find("invalid images"), std::string::npos) << log;
    EXPECT_NE(r.err.find("The temporary folder " + work), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" has no room left: No space left on device; "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("corrupt"), std::string::npos) << r.err;
    EXPECT_EQ(Images(), 0);
  }
}

TEST_F(DriveFaultsTest, AWorkFolderThatCannotBeMadeIsNamedWithTheReason) {
  auto env = VexaEnv();
  env["TMPDIR"] = box_.root() + "/nowhere";
  const ProgramResult r =
      RunProgram(ProgramPath("vexa"), {"/r:silent", "/d:" + kSamples + "/photos"}, env, box_.root() + "/scratch");
  EXPECT_EQ(r.status, 1);
  const std::string log = Log();
  EXPECT_NE(log.find("CVexaCoreUtil::GetTempFilePath - Couldn't create temp dir! " + box_.root() +
                     "/nowhere/vexaCoreTempXXXXXX: No such file or directory"),
            std::string::npos)
      << log;
}

// A run that cannot go on says the real cause beside the system's own line,
// on standard error in the status mode (no display) and in the log in the
// silent mode (on standard error too where there is no log to write): a
// language whose texts are not installed, a data folder the user may not
// write, a photo folder the user may not read, a path longer than Linux
// takes, no picture at all and a folder whose pictures lie only in a folder
// inside it. None of them is met with advice to reboot or reinstall. The
// cases of permissions run as another user, whose world (registry, data,
// runtime and temporary folders, recorder) lies in a folder of its own.
TEST_F(DriveFaultsTest, ARunThatCannotGoOnNamesTheRealCause) {
  std::string noOtherUser;
  const bool otherUser = ::geteuid() == 0 && !testsupport::OtherUserBuildDir(&noOtherUser).empty();
  if (::geteuid() != 0) noOtherUser = "acting as another user needs root";
  std::string world;
  if (otherUser) {
    world = OtherUserWorld("vexa-causes-");
    ASSERT_FALSE(world.empty());
  }
  const auto nobodyEnv = [&] {
    auto env = box_.Env({{"VEXA_REGISTRY_DIR", world + "/registry"}, {"XDG_RUNTIME_DIR", world + "/run"},
                         {"TMPDIR", world + "/tmp"}, {"HOME", world + "/home"}, {"XDG_DATA_HOME", world + "/data"},
                         {"XDG_CONFIG_HOME", world + "/config"}, {"XDG_CACHE_HOME", world + "/cache"},
                         {"XDG_STATE_HOME", world + "/state"},
                         {"VEXA_SCSI_TRANSPORT", "sim:" + world + "/cdrsim"}});
    for (const auto& [name, value] : testsupport::OtherUserSanitizerOptions()) env[name] = value;
    return env;
  };
  const auto asNobody = [&](const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"--reuid=" + std::to_string(testsupport::kNobodyId),
                               "--regid=" + std::to_string(testsupport::kNobodyId), "--clear-groups",
                               testsupport::OtherUserProgram(program)});
    return RunProgram("/usr/bin/setpriv", args, nobodyEnv(), box_.root() + "/scratch");
  };
  if (otherUser) {
    const ProgramResult made = asNobody("cdrsim", {"create", world + "/cdrsim", "--media", "cdr"});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // Photo folders: one the other user may not read, one whose picture lies
  // in a folder inside it, and a path of 5332 bytes.
  const std::string unreadable = world + "/unreadable", outer = box_.root() + "/outer";
  if (otherUser) {
    base::MakeDirs(unreadable);
    ASSERT_TRUE(base::WriteFileAtomic(unreadable + "/a.jpg", std::string(100, 'x')));
    ASSERT_EQ(::chmod(unreadable.c_str(), 0700), 0);  // root's, closed to others
  }
  base::MakeDirs(outer + "/sub");
  std::string photo;
  ASSERT_TRUE(base::ReadFile(kPhoto, &photo));
  ASSERT_TRUE(base::WriteFileAtomic(outer + "/sub/a.jpg", photo));
  std::string longPath = box_.root();
  while (longPath.size() + 201 < 5332) longPath += "/" + std::string(200, 'd');
  longPath += "/" + std::string(5332 - longPath.size() - 1, 'e');
  ASSERT_EQ(longPath.size(), 5332u);

  const std::string langLine =
      "CVEXACore1::FinalConstruct - Cannot load a resource dll. The texts of the language DEU that APP_LANG_ABBRV "
      "names are not installed: cannot open '";
  const std::string unreadableLine = "CVEXACore1::AddImageDirectory - No files in image directory: " + unreadable +
                                     " (its contents cannot be read: Permission denied)";
  const std::string longLine = "CVEXACore1::AddImageDirectory - Invalid image directory or directory does not exist: " +
                               longPath + " (the path is 5332 bytes long, more than the 4095 a path may have)";
  const std::string nothingLine = "CVEXACore1::DealWithInvalidStills - User had no images. No picture was given.";
  const std::string outerLine = "CVEXACore1::DealWithInvalidStills - User had no images. No picture was given: the "
                                "folder " + outer + " holds no pictures the disc takes; the folder in it (sub) is not "
                                "searched.";
  struct Case {
    const char* name;
    bool asNobody;
    std::vector<std::string> args;  // after the mode
    int status;
    // Each on standard error (status mode) and in the log (silent mode); a
    // text that starts with "shown:" is the message's alone, with "logged:"
    // the log's alone.
    std::vector<std::string> said;
    std::string last;               // the status mode's last line
    bool noLog;                     // no log can be written: standard error in both modes
    std::string wrongCause;         // what was said in the real cause's place
  } cases[] = {
      {"a language without its texts", false, {"/d:" + kSamples + "/photos"}, 2,
       {langLine, "vexacoreDEU.txt': No such file or directory (installed: ENU; set APP_LANG_ABBRV to one of them)."},
       "", false, "Reboot"},
      {"a data folder that may not be written", true, {"/d:" + kSamples + "/photos"}, 2,
       {"IVexaLogger::FinalConstruct; log file creation failed: " + world + "/data/vexa/vexalog.txt cannot be opened: "
        "Permission denied. Make " + world + "/data/vexa/ a folder this user can write to"},
       "", true, "Reboot"},
      // The folder may be written; the log in it is root's.
      {"a log that is another user's file", true, {"/d:" + kSamples + "/photos"}, 2,
       {"IVexaLogger::FinalConstruct; log file creation failed: " + world + "/data/vexa/vexalog.txt cannot be opened: "
        "Permission denied: it is a file of the user root (0), not of this user, the user nobody (65534). Move it out "
        "of the way, or name another folder in the registry value APP_PATH_DATA."},
       "", true, "a folder this user can write to"},
      {"a photo folder that may not be read", true, {"/d:" + unreadable}, 1,
       {"shown:The folder " + unreadable + " cannot be used: its contents cannot be read: Permission denied.",
        unreadableLine},
       "The run failed: " + unreadableLine, false, "holds no pictures"},
      {"a path longer than Linux takes", false, {"/d:" + longPath}, 1, {longLine}, "The run failed: " + longLine,
       false, "File name too long"},
      {"no picture at all", false, {"/m:"}, 1, {"shown:\n\nNo picture was given.\n", nothingLine},
       "The run failed: " + nothingLine, false, "Reboot"},
      {"pictures only in a folder inside", false, {"/d:" + outer}, 1,
       {outerLine, "logged:CVEXACore1::AddImageDirectory - A folder, not searched (only the pictures of the folder itself "
                   "are taken): " + outer + "/sub."},
       "The run failed: " + outerLine, false, "Reboot"},
  };
  for (const Case& c : cases) {
    if (c.asNobody && !otherUser) {
      std::printf("skipped: %s (%s)\n", c.name, noOtherUser.c_str());
      continue;
    }
    const bool language = std::string(c.name).find("language") != std::string::npos;
    const bool othersLog = std::string(c.name).find("another user's file") != std::string::npos;
    Sandbox::SetProductString("APP_LANG_ABBRV", language ? "DEU" : "ENU");
    if (c.noLog && !othersLog) {
      ASSERT_EQ(::chmod((world + "/data/vexa").c_str(), 0500), 0);
    }
    for (const std::string mode : {"/r:status", "/r:silent"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const std::string logFile = c.asNobody ? world + "/data/vexa/vexalog.txt" : box_.data() + "vexalog.txt";
      base::RemoveAll(logFile);
      if (othersLog) {
        ASSERT_TRUE(base::WritePrivateFileAtomic(logFile, "root's log\n"));
      }
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), mode);
      const ProgramResult r = c.asNobody ? asNobody("vexa", args) : Vexa(args);
      EXPECT_EQ(r.status, c.status) << r.err;
      std::string log;
      base::ReadFile(logFile, &log);
      // What cannot start is said on standard error in either mode.
      const bool onStderr = mode == "/r:status" || c.status == 2;
      for (std::string text : c.said) {
        const bool shownOnly = text.rfind("shown:", 0) == 0, loggedOnly = text.rfind("logged:", 0) == 0;
        if (shownOnly || loggedOnly) text.erase(0, text.find(':') + 1);
        if (onStderr && !loggedOnly) {
          EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
        }
        if (!c.noLog && !shownOnly) {
          EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
        }
      }
      if (mode == "/r:status" && !c.last.empty()) {
        EXPECT_EQ(LastLine(r.err), c.last) << r.err;
      }
      EXPECT_EQ(r.err.find(c.wrongCause), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("reinstall"), std::string::npos) << r.err;
    }
    if (c.noLog && !othersLog) {
      ASSERT_EQ(::chmod((world + "/data/vexa").c_str(), 0700), 0);
    }
  }
  Sandbox::SetProductString("APP_LANG_ABBRV", "ENU");
  if (!world.empty()) base::RemoveAll(world);
  EXPECT_EQ(Images(), 0);
}

// A start that fails on a folder or file of the user's own (a temporary
// folder that is not there or that the user may not write in, a registry
// file that a program run as another user, root through sudo, made) says
// that folder or file, the system's reason and what to do about it, without
// the advice to reboot and reinstall, which mends none of them. The cases
// of permissions run as another user, whose world lies in a folder of its
// own.
TEST_F(DriveFaultsTest, AFolderOrFileOfTheUsersThatCannotBeUsedIsSaidWithWhatToDo) {
  std::string noOtherUser;
  const bool otherUser = ::geteuid() == 0 && !testsupport::OtherUserBuildDir(&noOtherUser).empty();
  if (::geteuid() != 0) noOtherUser = "acting as another user needs root";
  std::string world;
  if (otherUser) {
    world = OtherUserWorld("vexa-own-causes-");
    ASSERT_FALSE(world.empty());
    // A folder of the test's user, open to others to read and enter only.
    base::MakeDirs(world + "/closed");
    ASSERT_EQ(::chmod((world + "/closed").c_str(), 0755), 0);
    const ProgramResult made = RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(testsupport::kNobodyId), "--regid=" + std::to_string(testsupport::kNobodyId),
         "--clear-groups", testsupport::OtherUserProgram("cdrsim"), "create", world + "/cdrsim", "--media", "cdr"},
        [] {
          std::map<std::string, std::string> env;
          for (const auto& [name, value] : testsupport::OtherUserSanitizerOptions()) env[name] = value;
          return env;
        }(),
        box_.root() + "/scratch");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::string nobody = base::UserName(testsupport::kNobodyId), me = base::UserName(::geteuid());
  const std::string hive = world + "/registry/HKCU.reg";
  const std::string ownHive = box_.root() + "/registry/HKCU.reg";
  const std::string missing = box_.root() + "/no-such-folder";
  const std::string tmpAdvice =
      ".\n\nThe run's work files are made in it. Make it a folder this user can write to, or set TMPDIR to one, then "
      "try again.";
  struct Case {
    const char* name;
    bool asNobody;
    std::string tmp;     // TMPDIR
    bool othersHive;     // HKCU.reg made by the test's user, readable by it alone
    int status;
    std::string said;    // on standard error in the status mode (and in the silent mode, for status 2)
    std::string logged;  // in the log ("" when none can be written)
  } cases[] = {
      {"a temporary folder that is not there", false, missing, false, 1,
       "The temporary folder " + missing + " cannot be used: No such file or directory" + tmpAdvice,
       "Couldn't create temp dir! " + missing + "/vexaCoreTempXXXXXX: No such file or directory"},
      {"a temporary folder the user may not write in", true, world + "/closed", false, 1,
       "The temporary folder " + world + "/closed cannot be used: Permission denied" + tmpAdvice,
       "Couldn't create temp dir! " + world + "/closed/vexaCoreTempXXXXXX: Permission denied"},
      {"a registry file another user made", true, world + "/tmp", true, 2,
       "the registry cannot be read: cannot open '" + hive + "': Permission denied: it belongs to " + me +
           ", not to " + nobody + ", who runs this program. Give it back to " + nobody + " (as root: chown " +
           nobody + " '" + hive + "')\n",
       ""},
      // The user's own file, which a reinstall leaves as it is.
      {"a registry file of the user's with a malformed line", false, box_.root() + "/scratch", false, 2,
       "the registry cannot be read: " + ownHive + " line 1: the first line must be REGEDIT4. It is this user's own "
       "registry file: mend that line, or move the file out of the way to start again from the defaults (the "
       "settings it holds go with it)\n",
       ""},
  };
  for (const Case& c : cases) {
    if (c.asNobody && !otherUser) {
      std::printf("skipped: %s (%s)\n", c.name, noOtherUser.c_str());
      continue;
    }
    if (c.othersHive) {
      ASSERT_TRUE(base::WriteFileAtomic(hive, "Windows Registry Editor Version 5.00\r\n"));
      ASSERT_EQ(::chmod(hive.c_str(), 0600), 0);
    }
    const bool malformed = std::string(c.name).find("malformed") != std::string::npos;
    std::string ownHiveText;
    if (malformed) {
      base::ReadFile(ownHive, &ownHiveText);
      ASSERT_TRUE(base::WriteFileAtomic(ownHive, "Windows Registry Editor Version 5.00\r\n"));
    }
    for (const std::string mode : {"/r:status", "/r:silent"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const std::string logFile = c.asNobody ? world + "/data/vexa/vexalog.txt" : box_.data() + "vexalog.txt";
      base::RemoveAll(logFile);
      const std::vector<std::string> args = {mode, "/m:", "/d:" + kSamples + "/photos"};
      ProgramResult r;
      if (c.asNobody) {
        auto env = box_.Env({{"VEXA_REGISTRY_DIR", world + "/registry"}, {"XDG_RUNTIME_DIR", world + "/run"},
                             {"TMPDIR", c.tmp}, {"HOME", world + "/home"}, {"XDG_DATA_HOME", world + "/data"},
                             {"XDG_CONFIG_HOME", world + "/config"}, {"XDG_CACHE_HOME", world + "/cache"},
                             {"XDG_STATE_HOME", world + "/state"}, {"VEXA_SCSI_TRANSPORT", "sim:" + world + "/cdrsim"}});
        for (const auto& [name, value] : testsupport::OtherUserSanitizerOptions()) env[name] = value;
        std::vector<std::string> all = {"--reuid=" + std::to_string(testsupport::kNobodyId),
                                        "--regid=" + std::to_string(testsupport::kNobodyId), "--clear-groups",
                                        testsupport::OtherUserProgram("vexa")};
        all.insert(all.end(), args.begin(), args.end());
        r = RunProgram("/usr/bin/setpriv", all, env, box_.root() + "/scratch");
      } else {
        auto env = VexaEnv();
        env["TMPDIR"] = c.tmp;
        r = RunProgram(ProgramPath("vexa"), args, env, box_.root() + "/scratch");
      }
      EXPECT_EQ(r.status, c.status) << r.err;
      if (mode == "/r:status" || c.status == 2) {
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.said << "\n---\n" << r.err;
      }
      if (!c.logged.empty()) {
        std::string log;
        base::ReadFile(logFile, &log);
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n---\n" << log;
      }
      for (const char* wrong : {"Reboot", "reinstall"}) {
        EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
      }
    }
    if (c.othersHive) base::RemoveAll(hive);
    if (malformed) {
      ASSERT_TRUE(base::WriteFileAtomic(ownHive, ownHiveText));
    }
  }
  if (!world.empty()) base::RemoveAll(world);
  EXPECT_EQ(Images(), 0);
}

// A language whose texts are not installed stops the wizard (no /r:) as it
// stops a status run: each says the language, the file it lacks and the
// languages installed, without the advice to reboot and reinstall, on
// standard error where there is no display to show the box on.
TEST_F(DriveFaultsTest, TheWizardWithoutItsLanguageSaysWhyAsTheCommandLineDoes) {
  Sandbox::SetProductString("APP_LANG_ABBRV", "DEU");
  auto env = VexaEnv();
  env["QT_QPA_PLATFORM"] = "offscreen";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string line;
    std::string file;
  } cases[] = {
      {"the wizard", {"/d:" + kSamples + "/photos"}, "CVEXAWizard1::FinalConstruct - Cannot load a resource dll. ",
       "/vexawizDEU/strings.txt"},
      {"a status run", {"/r:status", "/d:" + kSamples + "/photos"},
       "CVEXACore1::FinalConstruct - Cannot load a resource dll. ", "/vexacoreDEU.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::RemoveAll(box_.data() + "vexalog.txt");
    const ProgramResult r = RunProgram(ProgramPath("vexa"), c.args, env, box_.root() + "/scratch");
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string said = c.line + "The texts of the language DEU that APP_LANG_ABBRV names are not installed: "
                                      "cannot open '";
    const std::string why =
        c.file + "': No such file or directory (installed: ENU; set APP_LANG_ABBRV to one of them).";
    for (const std::string& text : {said, why}) {
      EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
      EXPECT_NE(Log().find(text), std::string::npos) << text << "\n" << Log();
    }
    EXPECT_EQ(r.err.find("Reboot"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("reinstall"), std::string::npos) << r.err;
  }
  Sandbox::SetProductString("APP_LANG_ABBRV", "ENU");
  EXPECT_EQ(Images(), 0);
}

}  // namespace
}  // namespace vexa::app::testing
