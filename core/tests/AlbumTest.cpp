// Album input and files: album files in both dialects, further copies from
// the kept album, the include folder, files on the writer's disc and on
// removable media, and the work directory's clean-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>

#include "core/CoreFiles.h"
#include "core/CoreXML.h"
#include "core/tests/CoreFixture.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace vexa::core::test {
namespace {

using namespace vexa::com;

// Each test gets its objects, fake engine, scripted user interface and log from CoreFixture; these
// helpers only read what the fake engine recorded.
class AlbumTest : public CoreFixture {
 protected:
  // A disc run with test mode and verify off and burn-safe on, as the three flags reach the engine
  // unchanged; the HRESULT is CreateVCD's own.
  HRESULT Run() { return core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE); }
  // The engine calls that make up a disc's content (the title picture's
  // temporary name left out).
  std::vector<std::string> Content() {
    // Only the calls that decide what the disc shows are kept, in the order the engine got them;
    // calls such as AddFile or SetTempDirectory are dropped, so two runs can be compared by
    // content alone.
    std::vector<std::string> out;
    for (const auto& c : engine_->Calls()) {
      // An AddStill call ending in "|-1" is the title picture, whose path is a temporary name that
      // differs from run to run; it is recorded as a fixed word so the two runs compare equal.
      if (c.rfind("AddStill ", 0) == 0 && c.size() > 3 && c.substr(c.size() - 3) == "|-1") {
        out.push_back("title still");
      } else if (c.rfind("AddStill", 0) == 0 || c.rfind("AddAudioTrack", 0) == 0 || c.rfind("SetStill", 0) == 0 ||
                 c.rfind("SetTVSystem", 0) == 0 || c.rfind("SetTitleLines", 0) == 0 || c.rfind("SetPaperSize", 0) == 0) {
        out.push_back(c);
      }
    }
    return out;
  }
  // Writes the album through the slide-show XML mapper's storeToFile, the same route an album file
  // is written by, so the core later reads a file in the system's own dialect.
  void StoreAlbum(CVexaCoreXML& xml, const std::string& path) {
    ComPtr<IStillsSlideShow1XML> mapper;
    // An ASSERT in a void helper returns only from the helper, so a test using it goes on; later
    // reads of the missing file then fail in the test itself.
    ASSERT_EQ(CoCreateInstance(CLSID_StillsSlideShow1XML, nullptr, CLSCTX_ALL, IID_IStillsSlideShow1XML,
                               mapper.PutVoid()),
              S_OK);
    Bstr p = Bstr::FromUtf8(path);
    ASSERT_EQ(mapper->storeToFile(p.Get(), xml.Album()), S_OK);
  }
};

TEST_F(AlbumTest, BothDialectsOfTheSameAlbumGiveTheSameDisc) {
  // The partner sample beside its photos and music.
  std::string sample;
  ASSERT_TRUE(base::ReadFile(base::JoinPath(base::ShareDir(), "samples/marwick-album.xml"), &sample));
  base::MakeDirs(Path("album"));
  ASSERT_TRUE(base::WriteFileAtomic(Path("album/marwick.xml"), sample));
  Photo("album/photos/arrival.jpg");
  Photo("album/photos/the pier.jpg");
  Photo("album/photos/sunset.jpg");
  Photo("album/music/theme.mp3");

  // The same album in the system's own format, with absolute paths.
  CVexaCoreUtil util;
  // The second album is built in code with its own CVexaCoreXML and utility, apart from the object
  // under test.
  CVexaCoreXML own(util);
  ASSERT_TRUE(own.Init("", VEXACoreXML));
  ASSERT_TRUE(own.SetTitleLines(u"Summer 2002", u"At the lake house", u""));
  ASSERT_TRUE(own.SetTVSystem(VEXACoreTVPAL));
  ASSERT_TRUE(own.SetStillDelay(5));
  ASSERT_TRUE(own.SetStillTitleVisibleTime(3));
  ASSERT_TRUE(own.SetPaperSize(VEXACorePaperSizeInvalid));
  // The ampersand in the caption has to survive XML escaping on store and read; captions do not
  // show up in the engine's AddStill lines, whose last fields are all 0 here.
  Bstr arrival(u"Arrival"), pier(u"On the pier & the boat");
  ASSERT_TRUE(own.AddStill("", Path("album/photos/arrival.jpg"), -1, -1.0, arrival.Get(), 0, VARIANT_FALSE));
  ASSERT_TRUE(own.AddStill("", Path("album/photos/the pier.jpg"), -1, -1.0, pier.Get(), 0, VARIANT_FALSE));
  // No caption (nullptr) for the third picture, so an album picture without a title is also part
  // of the comparison.
  ASSERT_TRUE(own.AddStill("", Path("album/photos/sunset.jpg"), -1, -1.0, nullptr, 0, VARIANT_FALSE));
  ASSERT_TRUE(own.AddAudioTrack("", Path("album/music/theme.mp3"), -1.0));
  StoreAlbum(own, Path("album/own.xml"));

  std::vector<std::vector<std::string>> discs;
  // Each pass reads one of the two album files with its own format value; both must end with the
  // same content.
  for (auto [file, format] : {std::pair{"album/marwick.xml", VEXACoreCueXML}, std::pair{"album/own.xml", VEXACoreXML}}) {
    // A fresh fake engine per pass keeps Calls() to this pass's disc only, since Content() reads
    // every call the engine has recorded.
    engine_ = std::make_shared<FakeEngineScript>();
    ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
    Bstr album = Bstr::FromUtf8(Path(file));
    // On failure the whole log is appended to the message, so the reason an album was refused can
    // be seen without a debugger.
    ASSERT_EQ(core_->AddAlbumFile(album.Get(), format), S_OK) << file << ": " << ErrorText() << [&] {
      std::string all;
      for (const auto& l : log_->lines) all += l.type + " " + l.text + "\n";
      return all;
    }();
    ASSERT_EQ(Run(), S_OK) << ErrorText();
    discs.push_back(Content());
    // The object is released before the next pass, so its work folder and engine driver do not
    // carry into the second album.
    core_.Reset();
  }
  EXPECT_EQ(discs[0], discs[1]);
  const std::vector<std::string> expected = {
      "SetTVSystem 2",
      "SetStillDelay 5000",
      "SetStillTitleVisibleTime 3000",
      "SetTitleLines Summer 2002|At the lake house|",
      "title still",
      "AddStill " + Path("album/photos/arrival.jpg") + "|" + Path("album/photos/arrival.jpg") + "|0|0|0",
      "AddStill " + Path("album/photos/the pier.jpg") + "|" + Path("album/photos/the pier.jpg") + "|0|0|0",
      "AddStill " + Path("album/photos/sunset.jpg") + "|" + Path("album/photos/sunset.jpg") + "|0|0|0",
      "AddAudioTrack " + Path("album/music/theme.mp3"),
      "SetPaperSize 0",
  };
  // The expected order shows what a run sends: TV system, delays turned from seconds to
  // milliseconds (5 becomes 5000, 3 becomes 3000), title lines, the title picture, the album's
  // pictures in order, the music, and the paper size last.
  EXPECT_EQ(discs[0], expected);
}

// An album file that cannot be read at all (a mistyped name, a folder), or
// whose content is no album (cut short, too large, another document, the
// other format), is said as such in the error message with where and why,
// never as the general problem with its advice to reboot and reinstall.
TEST_F(AlbumTest, AnAlbumFileThatCannotBeReadIsNamedWithTheReason) {
  // A folder given an album file's name, to be reported as a folder rather than as a file that
  // cannot be opened.
  base::MakeDirs(Path("a folder.xml"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {Path("albun.xml"), "cannot open '" + Path("albun.xml") + "': No such file or directory"},
      {Path("a folder.xml"), "'" + Path("a folder.xml") + "' is a folder, not a file"},
  };
  // A new object per case keeps each case's pending error text and messages apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK);
    Bstr album = Bstr::FromUtf8(c.path);
    EXPECT_EQ(core_->AddAlbumFile(album.Get(), VEXACoreXML), E_FAIL);
    EXPECT_EQ(Code(), VEXACoreFailure);
    // The client's text is the method's prefix, the reason, and ".\r\n", with no earlier text in
    // front of it for a file that cannot be opened.
    EXPECT_EQ(ErrorText(), "CVEXACore1::AddAlbumFile - The album file cannot be read: " + c.reason + ".\r\n");
    // Exactly one message is shown to the person, and it is an error.
    ASSERT_EQ(ui_->messages.size(), 1u);
    EXPECT_TRUE(ui_->messages[0].isError);
    EXPECT_EQ(ui_->messages[0].text, "The album file cannot be read:\r\n\r\n" + c.reason +
                                         "\r\n\r\nCheck the file's name and folder, then try again.");
    core_.Reset();
  }

  std::string sample;
  ASSERT_TRUE(base::ReadFile(base::JoinPath(base::ShareDir(), "samples/album.xml"), &sample));
  ASSERT_TRUE(base::WriteFileAtomic(Path("cut.xml"), sample.substr(0, 600)));
  ASSERT_TRUE(base::WriteFileAtomic(Path("own.xml"), sample));
  ASSERT_TRUE(base::WriteFileAtomic(Path("notes.xml"), "<notes/>\n"));
  // Sparse: nothing of it is on the disk.
  ASSERT_TRUE(base::WriteFileAtomic(Path("huge.xml"), sample));
  // Truncating to 10 << 30 bytes (10,737,418,240) makes a sparse file said to be 10 GB, above the
  // 32 MB limit, so the size is refused without reading the content.
  ASSERT_EQ(::truncate(Path("huge.xml").c_str(), std::int64_t{10} << 30), 0);
  struct Content {
    std::string path;
    VEXACoreAlbumFormat format;
    std::string reason;  // its start
  };
  // Each reason is only the start of the text; the cases are matched by find and rfind, because
  // readers may add more after it.
  const Content contents[] = {
      {Path("cut.xml"), VEXACoreXML, Path("cut.xml") + ", line 12, column 29: Premature end of data"},
      {Path("huge.xml"), VEXACoreXML,
       "'" + Path("huge.xml") + "' is too large to be read: 10 GB, more than the 32 MB a file of its kind may be"},
      {Path("huge.xml"), VEXACoreCueXML,
       "'" + Path("huge.xml") + "' is too large to be read: 10 GB, more than the 32 MB a file of its kind may be"},
      {Path("notes.xml"), VEXACoreXML, "the document's top element is notes in the namespace (none)"},
      {Path("own.xml"), VEXACoreCueXML, "the document holds no album of this format"},
  };
  // The same file is tried in both dialects where the reason must not depend on the format, and
  // own.xml is read as the partner format to meet the wrong-dialect reason.
  for (const Content& c : contents) {
    SCOPED_TRACE(c.path + (c.format == VEXACoreCueXML ? " as a partner album" : ""));
    ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK);
    Bstr album = Bstr::FromUtf8(c.path);
    EXPECT_EQ(core_->AddAlbumFile(album.Get(), c.format), E_FAIL);
    EXPECT_EQ(Code(), VEXACoreFailure);
    const std::string text = ErrorText();
    const std::string line = "CVEXACore1::AddAlbumFile - The album file cannot be read: " + c.reason;
    // The reason line is searched after a line break because, for content errors, other text comes
    // before AddAlbumFile's own line.
    EXPECT_NE(text.find("\r\n" + line), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), ".\r\n") << text;
    ASSERT_EQ(ui_->messages.size(), 1u);
    EXPECT_TRUE(ui_->messages[0].isError);
    const std::string& shown = ui_->messages[0].text;
    EXPECT_EQ(shown.rfind("The album file cannot be read:\r\n\r\n" + c.reason, 0), 0u) << shown;
    // Content errors get different advice from files that cannot be opened: correct the file or
    // choose one made by this software or its partner.
    EXPECT_NE(shown.find("\r\n\r\nCorrect the file, or choose an album file that this software or its partner "
                         "service made, then try again."),
              std::string::npos)
        << shown;
    // "einstall" matches both "Reinstall" and "reinstall", so no wording of the general advice to
    // reinstall may appear.
    EXPECT_EQ(shown.find("einstall"), std::string::npos) << shown;
    core_.Reset();
  }
}

// An album of more pictures than a disc holds is refused before any of its
// pictures is added, saying how many to remove: one more than a disc
// holds, with the title picture or without, and an album of 100,000
// pictures, refused by their count without reading them.
TEST_F(AlbumTest, AnAlbumOfMorePicturesThanADiscHoldsIsRefusedBeforeAnyIsAdded) {
  const std::string photo = Photo("album/photo.jpg");
  struct Case {
    int pictures;
    bool titled;
    std::string says;
  } cases[] = {
      {599, true, "this disc would have 600 (599 pictures and the title picture). Remove 1 of the pictures."},
      {600, false, "this disc would have 600 (600 pictures). Remove 1 of the pictures."},
      {100000, true,
       "this disc would have 100001 (100000 pictures and the title picture). Remove 99402 of the pictures."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pictures);
    engine_ = std::make_shared<FakeEngineScript>();
    // The one photo named that many times.
    const std::string one = "<StillImage><originalFilename>" + photo + "</originalFilename></StillImage>";
    std::string xml = "<AlbumManifest xmlns='http://schemas.vexa.example/go/di-cv-vexa-1-6'><stillImages>";
    // Space for all copies is reserved up front, so building the 100,000-picture document does not
    // keep reallocating.
    xml.reserve(one.size() * static_cast<std::size_t>(c.pictures) + 200);
    for (int i = 0; i < c.pictures; ++i) xml += one;
    // An empty first line gives no title picture, which is what sets the cases without one apart.
    xml += std::string("</stillImages><titleSlide><line1>") + (c.titled ? "Many" : "") + "</line1></titleSlide>";
    ASSERT_TRUE(base::WriteFileAtomic(Path("album/own.xml"), xml + "</AlbumManifest>"));
    ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
    Bstr album = Bstr::FromUtf8(Path("album/own.xml"));
    EXPECT_EQ(core_->AddAlbumFile(album.Get(), VEXACoreXML), E_FAIL);
    // Too many pictures has its own code, unlike the general failure of an unreadable album.
    EXPECT_EQ(Code(), VEXACoreTooManyStills);
    const std::string text = ErrorText();
    // AddStills' text with its counts comes first, then AddAlbumFile's line saying the call
    // failed, so the caller keeps the callee's text.
    EXPECT_NE(text.find("CVEXACore1::AddStills - Too many pictures: a disc holds at most 599, the title picture "
                        "included; " + c.says + "\r\nCVEXACore1::AddAlbumFile - AddStills call failed.\r\n"),
              std::string::npos)
        << text;
    // The title picture only.
    EXPECT_EQ(Count("AddStill"), c.titled ? 1 : 0);
    core_.Reset();
  }
}

TEST_F(AlbumTest, AnAlbumsShortDelayAndUnsetValuesLeaveTheDefaults) {
  CVexaCoreUtil util;
  CVexaCoreXML xml(util);
  // The album stores a short delay of 2, a title time of 0 and invalid TV and paper values; each
  // must leave the run's own default.
  ASSERT_TRUE(xml.Init("", VEXACoreXML));
  ASSERT_TRUE(xml.SetStillDelay(2));
  ASSERT_TRUE(xml.SetStillTitleVisibleTime(0));
  ASSERT_TRUE(xml.SetTVSystem(VEXACoreTVINVALID));
  ASSERT_TRUE(xml.SetPaperSize(VEXACorePaperSizeInvalid));
  ASSERT_TRUE(xml.AddStill("", Photo("a.jpg"), -1, -1.0, nullptr, 0, VARIANT_FALSE));
  StoreAlbum(xml, Path("short.xml"));
  // The fixture's locale values stand behind the TV and paper defaults the run falls back to.
  localeTv_ = 2;
  localePaper_ = 0;
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  Bstr album = Bstr::FromUtf8(Path("short.xml"));
  ASSERT_EQ(core_->AddAlbumFile(album.Get(), VEXACoreXML), S_OK) << ErrorText();
  // Reading the album sends no delay or TV call at all; the values are settled at the run.
  EXPECT_EQ(Count("SetStillDelay"), 0);
  EXPECT_EQ(Count("SetTVSystem"), 0);
  ASSERT_EQ(Run(), S_OK) << ErrorText();
  // The defaults show at CreateVCD: a 5-second delay, a 2-second title time, TV system 2 from the
  // locale, and paper size 1.
  EXPECT_EQ(EngineCalls("SetStillDelay"), std::vector<std::string>{"SetStillDelay 5000"});
  EXPECT_EQ(EngineCalls("SetStillTitleVisibleTime"), std::vector<std::string>{"SetStillTitleVisibleTime 2000"});
  EXPECT_EQ(EngineCalls("SetTVSystem"), std::vector<std::string>{"SetTVSystem 2"});
  EXPECT_EQ(EngineCalls("SetPaperSize"), std::vector<std::string>{"SetPaperSize 1"});
  core_.Reset();

  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  Bstr none(u"");
  // An empty path is refused as an invalid input file before any read, with its own code, not the
  // unreadable-album failure.
  EXPECT_EQ(core_->AddAlbumFile(none.Get(), VEXACoreXML), E_FAIL);
  EXPECT_EQ(Code(), VEXACoreInvalidFile);
  EXPECT_EQ(ErrorText(), "CVEXACore1::AddAlbumFile - Invalid input file.\r\n");
  Bstr missing = Bstr::FromUtf8(Path("missing.xml"));
  // A missing file is a failure that names the path and the system's reason.
  EXPECT_EQ(core_->AddAlbumFile(missing.Get(), VEXACoreXML), E_FAIL);
  EXPECT_EQ(Code(), VEXACoreFailure);
  EXPECT_EQ(ErrorText(), "CVEXACore1::AddAlbumFile - The album file cannot be read: cannot open '" +
                             Path("missing.xml") + "': No such file or directory.\r\n");
  // A file that is there but no album still fails in the album reader.
  ASSERT_TRUE(base::WriteFileAtomic(Path("not an album.xml"), "<notes/>\n"));
  Bstr notes = Bstr::FromUtf8(Path("not an album.xml"));
  EXPECT_EQ(core_->AddAlbumFile(notes.Get(), VEXACoreXML), E_FAIL);
  EXPECT_NE(ErrorText().find("CVEXACore1::AddAlbumFile - The album file cannot be read: the document's top element "
                             "is notes in the namespace (none).\r\n"),
            std::string::npos);
}

// An album's still delay of 2 seconds or less leaves the run's delay, and
// the log says so with the delay the run keeps (one set before the album,
// or the default); a longer delay is taken, and an album that gives none
// says nothing.
TEST_F(AlbumTest, AnAlbumsShortDelayIsNamedInTheLogWithTheDelayKept) {
  // The table pairs each stored delay with the log line (or none) and the single SetStillDelay the
  // disc is made with.
  const struct {
    const char* name;
    LONG stored;     // the album's stillDelay as written; kAlbumDelayNotGiven: none
    LONG setBefore;  // a delay set before the album, 0 for none
    std::string logged;  // "" when nothing is said
    const char* engine;  // the delay the disc is made with
  } cases[] = {
      {"2 seconds", 2, 0, "of 2 seconds is not taken: a delay of 2 seconds or less in an album leaves the run's delay "
                          "(5 seconds unless one is set).", "SetStillDelay 5000"},
      {"2 seconds written in milliseconds", 2000, 0, "of 2 seconds is not taken: a delay of 2 seconds or less in an "
                                                     "album leaves the run's delay (5 seconds unless one is set).",
       "SetStillDelay 5000"},
      {"no delay", 0, 0, "of 0 seconds is not taken: a delay of 2 seconds or less in an album leaves the run's delay "
                         "(5 seconds unless one is set).", "SetStillDelay 5000"},
      {"a negative delay", -4, 0, "of -4 seconds is not taken: a delay of 2 seconds or less in an album leaves the "
                                  "run's delay (5 seconds unless one is set).", "SetStillDelay 5000"},
      {"1 second after a delay was set", 1, 7, "of 1 seconds is not taken: a delay of 2 seconds or less in an album "
                                               "leaves the run's delay (7 seconds).", "SetStillDelay 7000"},
      {"3 seconds", 3, 0, "", "SetStillDelay 3000"},
      {"none given", kAlbumDelayNotGiven, 0, "", "SetStillDelay 5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVexaCoreUtil util;
    CVexaCoreXML xml(util);
    ASSERT_TRUE(xml.Init("", VEXACoreXML));
    // No SetStillDelay on the album leaves its delay absent, which must log nothing and keep the
    // default.
    if (c.stored != kAlbumDelayNotGiven) {
      ASSERT_TRUE(xml.SetStillDelay(c.stored));
    }
    ASSERT_TRUE(xml.AddStill("", Photo("a.jpg"), -1, -1.0, nullptr, 0, VARIANT_FALSE));
    StoreAlbum(xml, Path("delay.xml"));
    // The fixture's engine is not remade in this loop, so its calls pile up across cases; the
    // count taken now marks where this case's calls begin.
    const std::size_t delaysBefore = EngineCalls("SetStillDelay").size();
    ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
    if (c.setBefore) {
      ASSERT_EQ(core_->SetStillDelay(c.setBefore), S_OK) << ErrorText();
    }
    // The log is cleared after setup, so only lines written by AddAlbumFile are checked.
    log_->lines.clear();
    Bstr album = Bstr::FromUtf8(Path("delay.xml"));
    ASSERT_EQ(core_->AddAlbumFile(album.Get(), VEXACoreXML), S_OK) << ErrorText();
    std::vector<std::string> said;
    for (const auto& l : log_->lines) {
      if (l.text.find("still delay") != std::string::npos) said.push_back(l.type + " " + l.text);
    }
    if (c.logged.empty()) {
      EXPECT_TRUE(said.empty()) << said[0];
    } else {
      EXPECT_EQ(said, std::vector<std::string>{"INFO CVEXACore1::AddAlbumFile - The album's still delay " + c.logged});
    }
    ASSERT_EQ(Run(), S_OK) << ErrorText();
    const std::vector<std::string> delays = EngineCalls("SetStillDelay");
    // Only the calls after delaysBefore are compared, and each run must have sent exactly one
    // delay.
    EXPECT_EQ(std::vector<std::string>(delays.begin() + static_cast<std::ptrdiff_t>(delaysBefore), delays.end()),
              std::vector<std::string>{c.engine});
    core_.Reset();
  }
}

// A call the object makes of itself that fails raises its texts at once: a
// caller that appends the callee's text keeps them, in order, before its own
// line; one that does not ends with its own line alone.
TEST_F(AlbumTest, AFailedInnerCallsTextsReachTheClientOnlyWhereTheCallerAppendsThem) {
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  AddPhotos(1);
  // The fake engine fails SetStillDelay, so the failure passes through the driver, the object's
  // own SetStillDelay, and CreateVCD.
  engine_->failing = {"SetStillDelay"};
  EXPECT_EQ(Run(), E_FAIL);
  EXPECT_EQ(Code(), VEXACoreFailure);
  const std::string kept = ErrorText();
  std::size_t at = 0;
  // The texts must come in this order, from the engine outward, each caller appending after its
  // callee's text.
  for (const char* line : {"SetStillDelay failed in the fake engine\r\n",
                           "CVexaODBase::SetStillDelay - SetStillDelay call failed for value 5.\r\n",
                           "CVEXACore1::SetStillDelay - ODBase SetStillDelay call failed for value 5.\r\n",
                           "CVEXACore1::CreateVCD - Still Delay not set; using default:5.\r\n"}) {
    at = kept.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in order in:\n" << kept;
  }
  // CreateVCD's line ends the text, so nothing comes after the outermost caller.
  EXPECT_EQ(at + std::string("CVEXACore1::CreateVCD - Still Delay not set; using default:5.\r\n").size(), kept.size());
  core_.Reset();

  CVexaCoreUtil util;
  CVexaCoreXML xml(util);
  ASSERT_TRUE(xml.Init("", VEXACoreXML));
  ASSERT_TRUE(xml.SetTVSystem(VEXACoreTVPAL));
  StoreAlbum(xml, Path("pal.xml"));
  engine_ = std::make_shared<FakeEngineScript>();
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  // Here the album's TV system fails in the engine, and AddAlbumFile does not append the callee's
  // text.
  engine_->failing = {"SetTVSystem"};
  Bstr album = Bstr::FromUtf8(Path("pal.xml"));
  EXPECT_EQ(core_->AddAlbumFile(album.Get(), VEXACoreXML), E_FAIL);
  EXPECT_EQ(Code(), VEXACoreFailure);
  // The whole text is AddAlbumFile's single line; the texts of the engine and driver are gone.
  EXPECT_EQ(ErrorText(), "CVEXACore1::AddAlbumFile - SetTVSystem call failed.\r\n");
  // Nothing of the dropped texts is left over for the next failure.
  EXPECT_EQ(core_->SetBurnSpeed(0), E_FAIL);
  EXPECT_EQ(ErrorText(), "CVEXACore1::SetBurnSpeed - Burn speed must be positive. Speed set = 0.\r\n");
}

TEST_F(AlbumTest, ACopyIsBuiltAgainFromTheKeptAlbumWithOneEngineAndOneWorkFolder) {
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  const std::string photo = Photo("crop.jpg");
  Bstr p = Bstr::FromUtf8(photo), t(u"Cropped");
  // A cropped picture rotated by 180 degrees, whose settings the copy has to carry over.
  ASSERT_EQ(core_->AddStill(p.Get(), p.Get(), t.Get(), 36000.0, VEXACoreCropPicture, 180, VARIANT_FALSE), S_OK);
  const std::string song = Photo("song.wav");
  Bstr s = Bstr::FromUtf8(song);
  ASSERT_EQ(core_->AddAudioTrack(s.Get(), s.Get(), 0.0), S_OK);
  Bstr l1(u"Copy me"), e(u"");
  ASSERT_EQ(core_->SetTitleLines(l1.Get(), e.Get(), e.Get()), S_OK);
  ASSERT_EQ(core_->SetStillDelay(7), S_OK);
  ASSERT_EQ(Run(), S_OK) << ErrorText();
  // The work folder of the first run, which the copy must reuse.
  const std::string work = Object(core_.Get())->WorkDirectory();

  ASSERT_EQ(core_->MakeDuplicate(VARIANT_FALSE), S_OK) << ErrorText();
  // The copy made a second engine, but only one was alive at a time, and it burned a second disc.
  EXPECT_EQ(engine_->made, 2);
  EXPECT_EQ(engine_->alive, 1);
  EXPECT_EQ(engine_->burns, 2);
  EXPECT_EQ(Object(core_.Get())->WorkDirectory(), work);
  // Each engine was given the same work folder.
  EXPECT_EQ(EngineCalls("SetTempDirectory"), (std::vector<std::string>{"SetTempDirectory " + work, "SetTempDirectory " + work}));
  // The copy keeps each picture's crop, the delay, the music and the title.
  const auto stills = EngineCalls("AddStill " + photo);
  ASSERT_EQ(stills.size(), 2u);
  EXPECT_EQ(stills[0], stills[1]);
  // The copy's AddStill line matches the first run's, with crop and rotation in the same fields.
  EXPECT_EQ(stills[1], "AddStill " + photo + "|" + photo + "|1|180|0");
  EXPECT_EQ(EngineCalls("SetStillDelay"), (std::vector<std::string>{"SetStillDelay 7000", "SetStillDelay 7000"}));
  EXPECT_EQ(EngineCalls("AddAudioTrack"), (std::vector<std::string>{"AddAudioTrack " + song, "AddAudioTrack " + song}));
  // The title is sent twice, once per disc.
  EXPECT_EQ(Count("SetTitleLines Copy me||"), 2);
}

TEST_F(AlbumTest, TheIncludeFolderPutsItsFilesAtTheDiscRoot) {
  Photo("include/notes.txt");
  Photo("include/b.dat");
  Photo("include/sub/skip.txt");
  // The trailing slash in the include path must still give root paths such as /B.DAT.
  SetProductString("CORE_INCLUDE_PATH", Path("include/"));
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  AddPhotos(1);
  ASSERT_EQ(Run(), S_OK) << ErrorText();
  // Only the folder's own files go, in name order and in upper case at the disc root, with no
  // Joliet name; the subfolder's file is left out.
  EXPECT_EQ(EngineCalls("AddFile"),
            (std::vector<std::string>{"AddFile " + Path("include/b.dat") + "|/B.DAT|(null)",
                                      "AddFile " + Path("include/notes.txt") + "|/NOTES.TXT|(null)"}));
  core_.Reset();

  // An include path that does not exist fails the run at AddExtraODFiles, with CreateVCD's line
  // after it.
  SetProductString("CORE_INCLUDE_PATH", Path("nowhere"));
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  AddPhotos(1);
  EXPECT_EQ(Run(), E_FAIL);
  EXPECT_EQ(ErrorText(), "CVEXACore1::AddExtraODFiles - not a real directory = " + Path("nowhere") +
                             ".\r\nCVEXACore1::CreateVCD - AddExtraODFiles call failed.\r\n");

  Bstr missing = Bstr::FromUtf8(Path("missing.txt")), dest(u"/X.TXT");
  // AddFile checks that the source exists and refuses with the path; the Joliet path is left out
  // here.
  EXPECT_EQ(core_->AddFile(missing.Get(), dest.Get(), nullptr, 0.0), E_FAIL);
  EXPECT_EQ(ErrorText(), "CVEXACore1::AddFile - File does not exist = " + Path("missing.txt") + ".\r\n");
}

// A page of the include folder whose disc copy cannot be written ends the
// run with the page's name and the system's reason: here the work folder
// is a file by the time the copy is made.
TEST_F(AlbumTest, AnIncludePageWhoseCopyCannotBeWrittenIsNamedWithTheSystemsReason) {
  ASSERT_TRUE(base::MakeDirs(Path("include")));
  ASSERT_TRUE(base::WriteFileAtomic(Path("include/PAGE.HTM"), "Photos[TITLE] and a title[/TITLE].\n"));
  SetProductString("CORE_INCLUDE_PATH", Path("include/"));
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  AddPhotos(1);
  // Init has already made the work folder; replacing it with a file makes every copy into it fail.
  const std::string work = Path("work/vexaCoreTemp");
  base::RemoveAll(work);
  ASSERT_TRUE(base::WriteFileAtomic(work, "not a folder"));
  EXPECT_EQ(Run(), E_FAIL);
  const std::string said = ErrorText();
  EXPECT_NE(said.find("CVEXACore1::AddExtraODFiles - Cannot write this disc's copy of file PAGE.HTM: no file for it "
                      "can be made in the temporary folder " + work + ": Not a directory.\r\n"),
            std::string::npos)
      << said;
  // The underlying call's failure is also kept with errno 20 and its name.
  EXPECT_NE(said.find("GetTempFileName() call failed, error code: 20 (Not a directory)"), std::string::npos) << said;
}

// A page of the include folder with blocks goes on the disc as this disc's
// copy: it tells of the title picture and the music only when the disc has
// them. A page without blocks and any other file go as they are.
TEST_F(AlbumTest, TheIncludeFoldersPagesTellOnlyWhatTheDiscHolds) {
  // The page holds both sides of the title and music blocks; each run must keep one side of each.
  const std::string page =
      "Photos.\n[TITLE]A title picture.\n[/TITLE][NOTITLE]No title picture.\n[/NOTITLE]"
      "The show[MUSIC] with music[/MUSIC][NOMUSIC] without music[/NOMUSIC].\n";
  ASSERT_TRUE(base::MakeDirs(Path("include")));
  ASSERT_TRUE(base::WriteFileAtomic(Path("include/PAGE.HTM"), page));
  ASSERT_TRUE(base::WriteFileAtomic(Path("include/plain.txt"), "The same on every disc.\n"));
  // data.bin holds the same blocks yet goes on the disc from its own path, so the blocks are not
  // applied to every file that holds them.
  ASSERT_TRUE(base::WriteFileAtomic(Path("include/data.bin"), page));
  SetProductString("CORE_INCLUDE_PATH", Path("include/"));
  const std::string song = Photo("song.wav");
  struct Case {
    bool title, music;
    const char* expected;
  };
  const Case cases[] = {
      {true, true, "Photos.\nA title picture.\nThe show with music.\n"},
      {false, true, "Photos.\nNo title picture.\nThe show with music.\n"},
      {true, false, "Photos.\nA title picture.\nThe show without music.\n"},
      {false, false, "Photos.\nNo title picture.\nThe show without music.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title ? "title" : "no title") + (c.music ? ", music" : ", no music"));
    // The engine's AddFile calls accumulate across cases; the count taken first marks where this
    // case's calls begin.
    const std::size_t before = EngineCalls("AddFile ").size();
    ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
    AddPhotos(1);
    Bstr s = Bstr::FromUtf8(song), l1(u"Title"), e(u"");
    if (c.music) {
      ASSERT_EQ(core_->AddAudioTrack(s.Get(), s.Get(), 0.0), S_OK);
    }
    if (c.title) {
      ASSERT_EQ(core_->SetTitleLines(l1.Get(), e.Get(), e.Get()), S_OK);
    }
    ASSERT_EQ(Run(), S_OK) << ErrorText();
    std::map<std::string, std::string> sources;  // disc path -> the file added
    const std::vector<std::string> calls = EngineCalls("AddFile ");
    for (std::size_t i = before; i < calls.size(); ++i) {
      const std::string& call = calls[i];
      const std::size_t bar = call.find('|');
      // Each call reads "AddFile source|disc path|Joliet"; the 8 characters of "AddFile " are
      // skipped to reach the source, and the map is keyed by disc path.
      sources[call.substr(bar + 1, call.find('|', bar + 1) - bar - 1)] = call.substr(8, bar - 8);
    }
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources["/PLAIN.TXT"], Path("include/plain.txt"));
    EXPECT_EQ(sources["/DATA.BIN"], Path("include/data.bin"));
    // The copy lies in the run's work folder until the object goes.
    const std::string copy = sources["/PAGE.HTM"];
    // The rewritten page lives in the run's work folder, not in the include folder.
    EXPECT_TRUE(IsBelow(copy, Object(core_.Get())->WorkDirectory())) << copy;
    std::string text;
    ASSERT_TRUE(base::ReadFile(copy, &text)) << copy;
    EXPECT_EQ(text, c.expected);
    core_.Reset();
    // Releasing the object removes the copy along with the work folder.
    EXPECT_FALSE(base::FileExists(copy));
  }
  std::string shipped;
  ASSERT_TRUE(base::ReadFile(Path("include/PAGE.HTM"), &shipped));
  // The shipped page is never written back to; every run works on its own copy.
  EXPECT_EQ(shipped, page);
}

TEST_F(AlbumTest, AFileOnTheWritersDiscIsCopiedBeforeTheBurnReplacesIt) {
  base::MakeDirs(Path("drive"));
  // The fake engine reports this folder as the writer's drive, so files below it count as being on
  // the disc the burn replaces.
  engine_->drivePath = base::Utf8ToUtf16(Path("drive"));
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  const std::string onDisc = Photo("drive/pic.jpg");
  // "drivex" starts with the drive's name but is not below it; it must not be taken as a file on
  // the drive.
  const std::string offDisc = Photo("drivex/pic.jpg");
  Bstr a = Bstr::FromUtf8(onDisc), b = Bstr::FromUtf8(offDisc), none(u"");
  ASSERT_EQ(core_->AddStill(a.Get(), a.Get(), none.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), S_OK);
  ASSERT_EQ(core_->AddStill(b.Get(), b.Get(), none.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), S_OK);
  const auto stills = EngineCalls("AddStill");
  ASSERT_EQ(stills.size(), 2u);
  // The first AddStill's source follows the 9 characters of "AddStill "; it must be a copy in the
  // work folder with the same extension and the same bytes.
  const std::string copy = stills[0].substr(9, stills[0].find('|') - 9);
  EXPECT_EQ(base::DirName(copy), Object(core_.Get())->WorkDirectory());
  EXPECT_EQ(base::Extension(copy), ".jpg");
  std::string original, copied;
  ASSERT_TRUE(base::ReadFile(onDisc, &original));
  ASSERT_TRUE(base::ReadFile(copy, &copied));
  EXPECT_EQ(original, copied);
  // The second field still names the picture on the drive, so only the source read by the engine
  // changes.
  EXPECT_EQ(stills[0], "AddStill " + copy + "|" + onDisc + "|0|0|0");
  // A file elsewhere, even one whose name begins like the drive's, stays.
  EXPECT_EQ(stills[1], "AddStill " + offDisc + "|" + offDisc + "|0|0|0");
}

TEST_F(AlbumTest, AMissingPictureOnRemovableMediaIsWaitedForAfterTheUsersOk) {
  base::MakeDirs(Path("drive"));
  engine_->drivePath = base::Utf8ToUtf16(Path("drive"));
  const std::string later = Path("drive/later.jpg");
  int pumps = 0;
  // The person answers OK to the first question and Cancel to the next; the sixth pump after a
  // message makes the file appear, so the wait has to keep pumping the user interface while it
  // looks.
  scriptUi_ = [&](ScriptedUi& ui) {
    ui.QueueAnswer(kIDOK);
    ui.QueueAnswer(kIDCANCEL);
    ui.onPump = [&] {
      // The disc comes back some seconds after the user's OK.
      if (!ui.messages.empty() && ++pumps == 6) Photo("drive/later.jpg");
    };
  };
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK);
  Bstr p = Bstr::FromUtf8(later), none(u"");
  ASSERT_EQ(core_->AddStill(p.Get(), p.Get(), none.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), S_OK)
      << ErrorText();
  // The missing picture asked once for the disc to be put back, then was found and added.
  ASSERT_EQ(ui_->messages.size(), 1u);
  EXPECT_EQ(ui_->messages[0].text, "You have removed the disc with your images.\r\n\r\nPlease reinsert that disc into drive " +
                                       Path("drive") + ".\r\n\r\nClick OK to continue.");
  EXPECT_NE(std::find(ui_->Dialog()->texts.begin(), ui_->Dialog()->texts.end(), "Locating the file on your drive."),
            ui_->Dialog()->texts.end());

  // A second missing picture on the drive gets the queued Cancel, which ends the call as
  // cancelled.
  Bstr gone = Bstr::FromUtf8(Path("drive/gone.jpg"));
  EXPECT_EQ(core_->AddStill(gone.Get(), gone.Get(), none.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(Code(), VEXACoreCancelled);
  EXPECT_TRUE(log_->Has("INFO", "CVEXACore::CheckIfFileExists - User pressed Cancel"));
  // A missing file on a fixed disk is simply missing: no question.
  Bstr fixed = Bstr::FromUtf8(Path("fixed/none.jpg"));
  // A path not on the writer's drive is an invalid file at once: no second question, so the
  // message count stays at 2.
  EXPECT_EQ(core_->AddStill(fixed.Get(), fixed.Get(), none.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(Code(), VEXACoreInvalidFile);
  EXPECT_EQ(ui_->messages.size(), 2u);
  // A pipe on the disc is no disc taken out: refused at once, saying what
  // it is, with no question and no wait.
  ASSERT_EQ(::mkfifo(Path("drive/pipe.jpg").c_str(), 0644), 0);
  Bstr pipe = Bstr::FromUtf8(Path("drive/pipe.jpg"));
  EXPECT_EQ(core_->AddStill(pipe.Get(), pipe.Get(), none.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(ui_->messages.size(), 2u);
  EXPECT_NE(ErrorText().find("is a FIFO, not a regular file"), std::string::npos) << ErrorText();
}

TEST_F(AlbumTest, TheWorkFolderGoesWithAllItsContentReadOnlyOnesIncluded) {
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusNothing), S_OK);
  const std::string work = Object(core_.Get())->WorkDirectory();
  Photo("work/vexaCoreTemp/locked/inner.txt");
  Photo("work/vexaCoreTemp/plain.txt");
  ::chmod(Path("work/vexaCoreTemp/plain.txt").c_str(), S_IRUSR);
  ::chmod(Path("work/vexaCoreTemp/locked").c_str(), S_IRUSR | S_IXUSR);
  // A link out of the folder is removed, never followed.
  Photo("keep/precious.txt");
  // A link to a folder outside the work folder must be removed as a link, leaving its target
  // alone.
  std::filesystem::create_directory_symlink(Path("keep"), Path("work/vexaCoreTemp/link"));
  core_.Reset();
  // Releasing the object removes the whole work folder, while the link's target survives.
  EXPECT_FALSE(base::DirExists(work));
  EXPECT_TRUE(base::FileExists(Path("keep/precious.txt")));

  // doClean off keeps it.
  core_ = Make();
  Bstr dir = Bstr::FromUtf8(Path("kept/"));
  // doClean off at Init keeps the vexaCoreTemp folder made inside the given folder after the
  // object is released.
  ASSERT_EQ(core_->Init(VEXACoreShowStatusNothing, dir.Get(), VARIANT_FALSE), S_OK);
  core_.Reset();
  EXPECT_TRUE(base::DirExists(Path("kept/vexaCoreTemp")));
}

}  // namespace
}  // namespace vexa::core::test
