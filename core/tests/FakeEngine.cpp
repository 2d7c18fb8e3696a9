#include "core/tests/FakeEngine.h"

#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace vexa::core::test {

using namespace vexa::com;

// The name is matched whole against the set, so listing "StartBurn" fails StartBurn and nothing
// else.
bool FakeEngineScript::Fails(const std::string& name) {
  std::lock_guard lock(mutex);
  return failing.count(name) > 0;
}

// Takes the text by value and moves it in under the lock; the order in calls is the order in which
// calling threads took the lock.
void FakeEngineScript::Record(std::string call) {
  std::lock_guard lock(mutex);
  calls.push_back(std::move(call));
}

// Returns a copy taken under the lock, so a test can walk it while the engine keeps recording.
std::vector<std::string> FakeEngineScript::Calls() {
  std::lock_guard lock(mutex);
  return calls;
}

// compare(0, prefix.size(), prefix) checks only the first prefix.size() characters, so "StartBurn"
// matches "StartBurn 8|0|0|-1"; an empty prefix matches any recorded call, and nothing matches
// when no call is recorded.
bool FakeEngineScript::CalledWith(const std::string& prefix) {
  std::lock_guard lock(mutex);
  for (const auto& c : calls) {
    if (c.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

namespace {

// Reads the front and pops only while more than one answer remains, so the last answer repeats:
// {Busy, OK} yields Busy, OK, OK and so on. The queue must not be empty, and every caller here
// holds the script's mutex.
template <typename T>
T Next(std::deque<T>& q) {
  T v = q.front();
  if (q.size() > 1) q.pop_front();
  return v;
}

// One object stands behind every interface: the getters hand out this same object cast to the
// interface asked for, so all the views share polls_, stopping_, told_ and last_. The Via entries
// in Interfaces name an interface that is reached through another base.
class FakeEngine : public ComObjectRoot,
                   public IVEXAEngine,
                   public IVEXAStoryboardStillsSlideshow1,
                   public IVEXAPremaster,
                   public IVEXABurner,
                   public IVEXADriveMgr,
                   public IVEXADrive,
                   public IVEXABurnProcessTracker,
                   public IVEXAProcessEvents,
                   public IVEXABurnHostError,
                   public IVEXAWorkRoom,
                   public IPrintTitleFit {
 public:
  using Interfaces =
      InterfaceMap<IVEXAEngine, IVEXAStoryboardStillsSlideshow1, IVEXAPremaster, IVEXABurner,
                   Via<IVEXAMediaFormat, IVEXABurner>, IVEXADriveMgr, IVEXADrive, IVEXABurnProcessTracker,
                   Via<IVEXAProcessTracker, IVEXABurnProcessTracker>, IVEXAProcessEvents, IVEXABurnHostError, IVEXAWorkRoom,
                   IPrintTitleFit>;

  // Each engine made counts in both made and alive; tests check alive is back to 0 once the driver
  // has let every engine go.
  explicit FakeEngine(std::shared_ptr<FakeEngineScript> s) : s_(std::move(s)) {
    ++s_->alive;
    ++s_->made;
  }
  // Only alive drops, so made keeps the total count of engines created.
  ~FakeEngine() { --s_->alive; }

  // ---- helpers ----
  HRESULT Call(const char* name, std::string args = {}) {
    // The call is recorded before the failure check, so a failed call still appears in calls and
    // tests can count it; arguments follow the name after one space.
    s_->Record(args.empty() ? std::string(name) : std::string(name) + " " + args);
    // failWith is read in its own locked scope because Fails takes the same non-recursive mutex
    // and has already released it.
    if (s_->Fails(name)) {
      HRESULT hr = E_FAIL;
      {
        std::lock_guard lock(s_->mutex);
        hr = s_->failWith;
      }
      // The description begins with the method's name, which is how tests tell the engine's line
      // from the driver's line in the pending errors.
      return SetError(Utf8ToUtf16(std::string(name) + " failed in the fake engine"), u"Vexasdk.VEXAEngine.1",
                      IID_IVEXAEngine, hr);
    }
    return S_OK;
  }
  static std::u16string Utf8ToUtf16(const std::string& s) { return base::Utf8ToUtf16(s); }
  template <typename I>
  HRESULT Give(I** out) {
    if (!out) return E_POINTER;
    *out = static_cast<I*>(this);
    (*out)->AddRef();
    return S_OK;
  }

  // ---- IVEXAEngine ----
  HRESULT get_StoryboardStillsSlideshow1(IVEXAStoryboardStillsSlideshow1** p) override {
    // The failure is checked before Give, so a failed getter leaves *p unwritten.
    HRESULT hr = Call("get_StoryboardStillsSlideshow1");
    return FAILED(hr) ? hr : Give(p);
  }
  HRESULT get_Premaster(IVEXAPremaster** p) override {
    HRESULT hr = Call("get_Premaster");
    return FAILED(hr) ? hr : Give(p);
  }
  HRESULT get_Burner(IVEXABurner** p) override {
    HRESULT hr = Call("get_Burner");
    return FAILED(hr) ? hr : Give(p);
  }
  HRESULT get_DriveMgr(IVEXADriveMgr** p) override {
    HRESULT hr = Call("get_DriveMgr");
    return FAILED(hr) ? hr : Give(p);
  }
  HRESULT SetTempDirectory(BSTR path) override { return Call("SetTempDirectory", BstrToUtf8(path)); }
  // The state is written before Call, so a caller sees it even when the call is made to fail.
  HRESULT get_EngineState(VEXAEngineState* v) override {
    *v = VEXAEngineSpecifySources;
    return Call("get_EngineState");
  }
  // Written even when Call fails. lastResult is set by a refused StartPremaster or StartBurn, or
  // directly by the test.
  HRESULT GetLastResultCode(VEXAEngineResult* v) override {
    HRESULT hr = Call("GetLastResultCode");
    std::lock_guard lock(s_->mutex);
    *v = s_->lastResult;
    return hr;
  }
  // The message is copied in a scope that ends before Call, because Call takes the same
  // non-recursive mutex again.
  HRESULT GetLastResultMsg(BSTR* v) override {
    {
      std::lock_guard lock(s_->mutex);
      *v = SysAllocString(s_->lastResultMessage.c_str());
    }
    return Call("GetLastResultMsg");
  }
  HRESULT GetLastResultMethod(BSTR* v) override {
    *v = SysAllocString(u"");
    return Call("GetLastResultMethod");
  }
  // Bypasses Call: it is never logged and cannot be made to fail.
  HRESULT GetSpecVersion(BSTR* v) override {
    *v = SysAllocString(kVEXAEngineSpecVersion);
    return S_OK;
  }

  // ---- IVEXAWorkRoom ----
  HRESULT GetWorkRoomShort(LONGLONG* freeBytes, LONGLONG* neededBytes) override {
    // neededBytes 0 means nothing was measured: free is reported as 0 and the answer is S_FALSE.
    // With needed 5000 and free 1000 the answers are 1000, 5000 and S_OK. Never logged.
    std::lock_guard lock(s_->mutex);
    *freeBytes = s_->workNeededBytes > 0 ? s_->workFreeBytes : 0;
    *neededBytes = s_->workNeededBytes;
    return s_->workNeededBytes > 0 ? S_OK : S_FALSE;
  }

  // ---- storyboard ----
  HRESULT SetStillDelay(LONG v) override { return Call("SetStillDelay", std::to_string(v)); }
  HRESULT SetStillTitleVisibleTime(LONG v) override { return Call("SetStillTitleVisibleTime", std::to_string(v)); }
  HRESULT SetTVSystem(VEXATVSystem v) override { return Call("SetTVSystem", std::to_string(v)); }
  HRESULT SetFileSystemSupport(VEXAFileSystemSupport v) override {
    return Call("SetFileSystemSupport", std::to_string(v));
  }
  // The three lines are joined with "|", so an empty line shows as two bars side by side.
  HRESULT SetTitleLines(BSTR a, BSTR b, BSTR c) override {
    return Call("SetTitleLines", BstrToUtf8(a) + "|" + BstrToUtf8(b) + "|" + BstrToUtf8(c));
  }
  HRESULT AddAudioTrack(BSTR file, DATE) override { return Call("AddAudioTrack", BstrToUtf8(file)); }
  // joliet is the only argument allowed to be null; it is logged as "(null)".
  HRESULT AddFile(BSTR source, BSTR d83, BSTR joliet, DATE) override {
    return Call("AddFile", BstrToUtf8(source) + "|" + BstrToUtf8(d83) + "|" + (joliet ? BstrToUtf8(joliet) : "(null)"));
  }
  // The caption is stored before Call, so a failed AddStill still leaves its caption in captions.
  // std::to_string logs VARIANT_TRUE as -1.
  HRESULT AddStill(BSTR stillFile, BSTR srcPath, BSTR caption, DATE, VEXAPictureSizingBehaviour sizing, LONG rotate,
                   VARIANT_BOOL isTitle, BSTR, DATE) override {
    {
      std::lock_guard lock(s_->mutex);
      s_->captions.push_back(BstrToUtf8(caption));
    }
    return Call("AddStill", BstrToUtf8(stillFile) + "|" + BstrToUtf8(srcPath) + "|" + std::to_string(sizing) + "|" +
                                std::to_string(rotate) + "|" + std::to_string(isTitle));
  }
  HRESULT AddTitleStill() override { return Call("AddTitleStill"); }
  HRESULT SetPaperSize(VEXAPaperSize v) override { return Call("SetPaperSize", std::to_string(v)); }
  // On a failed call nothing is written.
  HRESULT StartRead(BSTR cda, BSTR wav) override {
    HRESULT hr = Call("StartRead", BstrToUtf8(cda) + "|" + BstrToUtf8(wav));
    if (FAILED(hr)) return hr;
    bool write = false;
    std::string data;
    {
      std::lock_guard lock(s_->mutex);
      // The flag and data are copied under the lock so that the file is written outside it; the
      // WAV path is the one the caller passed.
      write = s_->ripWritesFile;
      data = s_->ripData;
    }
    if (write) base::WriteFileAtomic(BstrToUtf8(wav), data);
    return S_OK;
  }
  // All three outputs are filled from the script even when Call fails.
  HRESULT GetTrackInfo(BSTR cda, LONG* size, double* play, LONG* rip) override {
    HRESULT hr = Call("GetTrackInfo", BstrToUtf8(cda));
    std::lock_guard lock(s_->mutex);
    *size = s_->trackSize;
    *play = s_->playTime;
    *rip = s_->timeToRip;
    return hr;
  }

  // ---- end of work ----
  HRESULT AdviseProcessDone(IVEXAProcessDoneSink* sink) override {
    // With tellsEnd off, nothing is stored and the answer is E_NOTIMPL. The sink is kept in the
    // script, not in the object, so EndWorkNow can reach it.
    std::lock_guard lock(s_->mutex);
    if (!s_->tellsEnd) return E_NOTIMPL;
    s_->sink = sink;
    return S_OK;
  }
  // The sink hears of the end once, outside the script's lock.
  void TellEnd(bool done) {
    // A poll that is not done returns at once. told_ turns true on the first done poll and is
    // cleared by each start, so repeated done polls in one run tell the sink once.
    ComPtr<IVEXAProcessDoneSink> sink;
    {
      std::lock_guard lock(s_->mutex);
      if (!done || told_) return;
      told_ = true;
      sink = s_->sink;
    }
    if (sink) sink->OnProcessDone();
  }

  // ---- premaster ----
  HRESULT GetPrintedTitleLines(std::vector<PrintedTitleLine>* lines) override {
    std::lock_guard lock(s_->mutex);
    *lines = s_->printedTitles;
    return S_OK;
  }

  // Refuses only when Call succeeded. Each refusal counts premastersTooSmall down: with 2, the
  // first two starts are refused and the third goes ahead. A refusal also sets the message
  // GetLastResultMsg returns, and it leaves polls_, stopping_ and last_ as they were.
  HRESULT StartPremaster() override {
    HRESULT hr = Call("StartPremaster");
    std::lock_guard lock(s_->mutex);
    if (SUCCEEDED(hr) && s_->premastersTooSmall > 0) {
      --s_->premastersTooSmall;
      s_->lastResult = VEXAEngineResultDiscTooSmall;
      s_->lastResultMessage = Utf8ToUtf16(s_->premasterTooSmallText);
      return SetError(s_->lastResultMessage, u"Vexasdk.VEXAEngine.1", IID_IVEXAEngine, E_FAIL);
    }
    // The run's counters reset whenever the too-small refusal does not apply, even when Call
    // failed.
    polls_ = 0;
    stopping_ = -1;
    told_ = false;
    s_->workEnded = false;
    last_ = Last::Premaster;
    return hr;
  }
  HRESULT IsPremasterDone(VARIANT_BOOL* v) override {
    HRESULT hr = Call("IsPremasterDone");
    bool done;
    {
      std::lock_guard lock(s_->mutex);
      // Without a cancel, ++polls_ > premasterPolls with 2 gives not done, not done, done. After a
      // cancel sets stopping_ to 2, stopping_-- == 0 gives not done, not done, done, leaving it at
      // -1. workEnded overrides both.
      done = s_->workEnded || (stopping_ >= 0 ? stopping_-- == 0 : ++polls_ > s_->premasterPolls);
      *v = done ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // The sink is told after the lock is released.
    TellEnd(done);
    return hr;
  }
  // Casting through IVEXABurnProcessTracker matches the Via entry, so premaster and burn share one
  // tracker; which values it reports depends on last_.
  HRESULT get_PremasterProcessTracker(IVEXAProcessTracker** p) override {
    HRESULT hr = Call("get_PremasterProcessTracker");
    if (FAILED(hr)) return hr;
    *p = static_cast<IVEXAProcessTracker*>(static_cast<IVEXABurnProcessTracker*>(this));
    (*p)->AddRef();
    return S_OK;
  }
  HRESULT CancelPremaster(VARIANT_BOOL) override {
    HRESULT hr = Call("CancelPremaster");
    std::lock_guard lock(s_->mutex);
    // The worker stops a little later: two more polls.
    if (last_ == Last::Premaster && stopping_ < 0) stopping_ = 2;
    return hr;
  }

  // ---- burner ----
  HRESULT GetMediaFormat(VEXAMediaFormat* v) override {
    *v = VEXAMediaVCD;
    return S_OK;
  }
  HRESULT StartBurn(LONG speed, VARIANT_BOOL test, VARIANT_BOOL verify, VARIANT_BOOL safe) override {
    HRESULT hr = Call("StartBurn", std::to_string(speed) + "|" + std::to_string(test) + "|" + std::to_string(verify) +
                                       "|" + std::to_string(safe));
    std::lock_guard lock(s_->mutex);
    // Unlike the premaster refusal, this one leaves lastResultMessage unchanged; the text goes
    // only into the error description.
    if (SUCCEEDED(hr) && s_->burnsTooSmall > 0) {
      --s_->burnsTooSmall;
      s_->lastResult = VEXAEngineResultDiscTooSmall;
      return SetError(Utf8ToUtf16(s_->tooSmallText), u"Vexasdk.VEXAEngine.1", IID_IVEXAEngine, E_FAIL);
    }
    polls_ = 0;
    stopping_ = -1;
    told_ = false;
    s_->workEnded = false;
    last_ = Last::Burn;
    // burns and burning change only on success; burning stays set until IsBurnDone reports done.
    if (SUCCEEDED(hr)) {
      ++s_->burns;
      s_->burning = true;
    }
    return hr;
  }
  // erasePolls_ resets even when the call fails; erases counts only successful starts.
  HRESULT StartErase(VARIANT_BOOL full) override {
    HRESULT hr = Call("StartErase", std::to_string(full));
    std::lock_guard lock(s_->mutex);
    erasePolls_ = 0;
    if (SUCCEEDED(hr)) ++s_->erases;
    return hr;
  }
  // cancels counts every request, failed ones included. While burning, each cancel sets the
  // countdown back to 2.
  HRESULT CancelBurn(VARIANT_BOOL wait) override {
    HRESULT hr = Call("CancelBurn", std::to_string(wait));
    std::lock_guard lock(s_->mutex);
    ++s_->cancels;
    // The worker stops a little later: two more polls.
    if (s_->burning) stopping_ = 2;
    return hr;
  }
  HRESULT IsBurnDone(VARIANT_BOOL* v) override {
    HRESULT hr = Call("IsBurnDone");
    bool done;
    {
      std::lock_guard lock(s_->mutex);
      // Done works as in IsPremasterDone, using burnPolls, and it also clears burning, so a later
      // Eject is no longer flagged.
      done = s_->workEnded || (stopping_ >= 0 ? stopping_-- == 0 : ++polls_ > s_->burnPolls);
      if (done) s_->burning = false;
      *v = done ? VARIANT_TRUE : VARIANT_FALSE;
    }
    TellEnd(done);
    return hr;
  }
  HRESULT get_BurnProcessTracker(IVEXABurnProcessTracker** p) override {
    HRESULT hr = Call("get_BurnProcessTracker");
    return FAILED(hr) ? hr : Give(p);
  }
  HRESULT CancelErase(VARIANT_BOOL) override { return E_NOTIMPL; }
  // -1 never reports done. With 3, polls one to three answer false and the fourth answers true.
  HRESULT IsEraseDone(VARIANT_BOOL* v) override {
    HRESULT hr = Call("IsEraseDone");
    std::lock_guard lock(s_->mutex);
    ++erasePolls_;
    *v = s_->erasePolls >= 0 && erasePolls_ > s_->erasePolls ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
  HRESULT UseDrive(IVEXADrive*) override { return E_NOTIMPL; }

  // ---- drive manager ----
  HRESULT EnumDrives(LONG, VARIANT*) override { return E_NOTIMPL; }
  // prev is logged only as "drive" or "null". handedOut_ is counted per object: with drives 2, the
  // first two calls hand out this object and the third returns S_OK with a null *out. A failed
  // call leaves *out unwritten.
  HRESULT GetNextDrive(IVEXADrive* prev, LONG format, IVEXADrive** out) override {
    HRESULT hr = Call("GetNextDrive", std::string(prev ? "drive" : "null") + "|" + std::to_string(format));
    if (FAILED(hr)) return hr;
    *out = nullptr;
    std::lock_guard lock(s_->mutex);
    if (handedOut_ < s_->drives) {
      ++handedOut_;
      *out = static_cast<IVEXADrive*>(this);
      (*out)->AddRef();
    }
    return S_OK;
  }
  HRESULT GetDrive(LONG, IVEXADrive**) override { return E_NOTIMPL; }

  // ---- drive ----
  HRESULT GetDriveCaps(LONG* v) override {
    *v = VEXACapCDR | VEXACapCDRW | VEXACapWriteTAO;
    return Call("GetDriveCaps");
  }
  // An empty inquiry comes back as a null BSTR, not an empty one.
  HRESULT GetInquiry(BSTR* v) override {
    HRESULT hr = Call("GetInquiry");
    if (FAILED(hr)) return hr;
    std::lock_guard lock(s_->mutex);
    *v = s_->inquiry.empty() ? nullptr : SysAllocString(s_->inquiry.c_str());
    return S_OK;
  }
  HRESULT GetDrivePath(BSTR* v) override {
    HRESULT hr = Call("GetDrivePath");
    if (FAILED(hr)) return hr;
    std::lock_guard lock(s_->mutex);
    *v = s_->drivePath.empty() ? nullptr : SysAllocString(s_->drivePath.c_str());
    return S_OK;
  }
  HRESULT GetDriveNum(LONG* v) override {
    *v = 0;
    return Call("GetDriveNum");
  }
  HRESULT SetBlocking(VEXADriveBlocking v) override { return Call("SetBlocking", std::to_string(v)); }
  HRESULT LockDrive(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return Call("LockDrive");
  }
  HRESULT UnlockDrive(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return Call("UnlockDrive");
  }
  HRESULT GetDriveStatus(VEXADriveStatus* v) override {
    HRESULT hr = Call("GetDriveStatus");
    std::lock_guard lock(s_->mutex);
    *v = Next(s_->driveStatus);
    return hr;
  }
  HRESULT Eject(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    HRESULT hr = Call("Eject");
    std::lock_guard lock(s_->mutex);
    // Records whether a burn was still going when the disc came out.
    if (s_->burning) s_->calls.push_back("EjectWhileBurning");
    return hr;
  }
  HRESULT Load(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return Call("Load");
  }
  HRESULT IsDiscBlank(VARIANT_BOOL* v) override {
    HRESULT hr = Call("IsDiscBlank");
    std::lock_guard lock(s_->mutex);
    *v = Next(s_->blank) ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
  // A fixed capacity, written before Call.
  HRESULT GetDiscCapacity(LONG* v) override {
    *v = 359847;
    return Call("GetDiscCapacity");
  }
  HRESULT GetDiscType(VEXADiscType* v) override {
    HRESULT hr = Call("GetDiscType");
    std::lock_guard lock(s_->mutex);
    *v = Next(s_->discType);
    return hr;
  }
  HRESULT GetDriveSpeeds(VARIANT* v) override {
    HRESULT hr = Call("GetDriveSpeeds");
    if (FAILED(hr)) return hr;
    std::lock_guard lock(s_->mutex);
    // The hook runs with the script's mutex held, so it must not call Fails, Record, Calls or
    // CalledWith on this script.
    if (s_->speedsVariant) {
      s_->speedsVariant(v);
      return S_OK;
    }
    // A VT_I4 array with one element per speed. Detach passes ownership of the array to the
    // VARIANT, which VariantInit clears first.
    SafeArray a(VT_I4, static_cast<ULONG>(s_->speeds.size()));
    for (std::size_t i = 0; i < s_->speeds.size(); ++i) {
      const LONG index = static_cast<LONG>(i);
      SafeArrayPutElement(a.Get(), &index, &s_->speeds[i]);
    }
    VariantInit(v);
    v->vt = VT_ARRAY | VT_I4;
    v->parray = a.Detach();
    return S_OK;
  }
  // The logging methods do nothing, and they are never logged.
  HRESULT SetCOMSLog(BSTR) override { return S_OK; }
  HRESULT StartCOMSLogging(VARIANT_BOOL) override { return S_OK; }
  HRESULT StopCOMSLogging() override { return S_OK; }
  HRESULT GetMaxBurnSpeed(LONG* v) override {
    HRESULT hr = Call("GetMaxBurnSpeed");
    std::lock_guard lock(s_->mutex);
    *v = s_->maxSpeed;
    return hr;
  }

  // ---- tracker (the worker started last) ----
  HRESULT CancelProcess(VARIANT_BOOL) override { return E_NOTIMPL; }
  // Always done and never logged; a run's progress is read from IsPremasterDone and IsBurnDone
  // instead.
  HRESULT IsProcessDone(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetLastProcessResultCode(VEXAEngineResult* v) override {
    HRESULT hr = Call("GetLastProcessResultCode");
    std::lock_guard lock(s_->mutex);
    *v = last_ == Last::Burn ? s_->burnResult : s_->premasterResult;
    return hr;
  }
  HRESULT GetLastProcessResultMsg(BSTR* v) override {
    std::lock_guard lock(s_->mutex);
    *v = SysAllocString((last_ == Last::Burn ? s_->burnMessage : s_->premasterMessage).c_str());
    return S_OK;
  }
  HRESULT GetBurnHostError(LONG* v) override {
    std::lock_guard lock(s_->mutex);
    *v = last_ == Last::Burn ? s_->burnHostError : 0;
    return S_OK;
  }
  HRESULT GetProgressPercent(LONG* v) override {
    HRESULT hr = Call("GetProgressPercent");
    std::lock_guard lock(s_->mutex);
    *v = last_ == Last::Burn ? s_->burnPercent : s_->premasterPercent;
    return hr;
  }
  HRESULT GetElapsedTime(LONG* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT GetEstimatedTimeRemaining(LONG* v) override {
    HRESULT hr = Call("GetEstimatedTimeRemaining");
    std::lock_guard lock(s_->mutex);
    *v = last_ == Last::Burn ? Next(s_->burnRemaining) : Next(s_->premasterRemaining);
    return hr;
  }
  // A fixed speed, never logged.
  HRESULT GetWriteSpeed(LONG* v) override {
    *v = 8;
    return S_OK;
  }

 private:
  // Set by each start that is not refused; it picks which result, message, progress and time the
  // tracker reports.
  enum class Last { Premaster, Burn };
  std::shared_ptr<FakeEngineScript> s_;
  // Done polls counted since the last start; the count is not advanced while a stop countdown
  // runs.
  int polls_ = 0;
  // Erase polls since the last StartErase, compared with the script's erasePolls.
  int erasePolls_ = 0;
  // Drives already handed out by this object, capped by the script's drives.
  int handedOut_ = 0;
  // -1 means no cancel is pending; from 2 it counts down once per done poll to 0, the poll that
  // reports done.
  int stopping_ = -1;
  // Set once the sink has been told about the current run.
  bool told_ = false;
  Last last_ = Last::Premaster;
};

}  // namespace

// Sets workEnded, so every later IsPremasterDone or IsBurnDone answers done whatever the counts,
// until the next start clears it. The sink is copied under the lock and called outside it.
void FakeEngineScript::EndWorkNow() {
  ComPtr<IVEXAProcessDoneSink> told;
  {
    std::lock_guard lock(mutex);
    workEnded = true;
    told = sink;
  }
  if (told) told->OnProcessDone();
}

EngineFactory FakeEngineFactory(std::shared_ptr<FakeEngineScript> script) {
  // The lambda holds the shared script, so the script outlives every engine the driver creates
  // through it.
  return [script](IVEXAEngine** engine) -> HRESULT {
    script->Record("CreateEngine");
    // "CreateEngine" is logged and checked like any method name; a refusal nulls *engine and
    // answers E_FAIL with an empty source.
    if (script->Fails("CreateEngine")) {
      *engine = nullptr;
      return SetError(u"CreateEngine failed in the fake engine", u"", IID_IVEXAEngine, E_FAIL);
    }
    return ComObject<FakeEngine>::Create(engine, script);
  };
}

}  // namespace vexa::core::test
