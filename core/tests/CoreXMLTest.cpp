// Album access over the album document model: value mappings, the
// still and audio records, and round trips through album files of both
// dialects.
#include "core/CoreXML.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/base/Path.h"

namespace vexa::core::test {
namespace {

using namespace vexa::com;

// Fixture that gives each test its own CVexaCoreUtil with a fake logger writing into log_; the
// tests read errors back as util_'s pending-error text and clear it between checks.
class CoreXMLTest : public CoreTest {
 protected:
  // The base SetUp runs first and the logger is swapped in afterwards, so every CVexaCoreXML the
  // test body builds from util_ already logs into log_.
  void SetUp() override {
    CoreTest::SetUp();
    log_ = std::make_shared<LogStore>();
    util_.SetLogger(MakeFakeLogger(log_));
  }
  // Fetches a still through the album's COM sequence; EXPECT is used because gtest's ASSERT needs
  // a void function. As the tests use it, the index is 1-based: Still(xml, 1) is the first still
  // added and Still(xml, 2) the second.
  ComPtr<IStillImage> Still(CVexaCoreXML& xml, LONG index) {
    ComPtr<ISeqOfStillImage> seq;
    EXPECT_EQ(xml.Album()->get_stillImages(seq.Put()), S_OK);
    ComPtr<IStillImage> still;
    EXPECT_EQ(seq->get_Item(index, still.Put()), S_OK);
    return still;
  }
  // Writes the album held by xml to path through a separately created StillsSlideShow1XML mapper,
  // so Init can load the same file back in a later step; the ASSERTs are allowed because the
  // function returns void.
  void Store(CVexaCoreXML& xml, const std::string& path) {
    ComPtr<IStillsSlideShow1XML> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_StillsSlideShow1XML, nullptr, CLSCTX_ALL, IID_IStillsSlideShow1XML,
                               mapper.PutVoid()),
              S_OK);
    // storeToFile takes a BSTR, so the UTF-8 path is converted first.
    Bstr p = Bstr::FromUtf8(path);
    ASSERT_EQ(mapper->storeToFile(p.Get(), xml.Album()), S_OK);
  }
  std::shared_ptr<LogStore> log_;
  CVexaCoreUtil util_;
};

// An empty path gives an empty album even with format 7, which is not a known format; with a real
// path, format 7 is refused, and a missing file fails with a message that differs between the two
// dialects.
TEST_F(CoreXMLTest, AnEmptyPathStartsAnEmptyAlbumAndAnUnknownFormatIsRefused) {
  CVexaCoreXML xml(util_);
  ASSERT_TRUE(xml.Init("", 7));
  std::vector<StillEntry> stills;
  EXPECT_TRUE(xml.GetAllStills(&stills));
  EXPECT_TRUE(stills.empty());
  // GetFirstAudioTrack succeeds on an album without audio and leaves its outputs alone, which the
  // preset "untouched" values and 42.0 show.
  std::string path = "untouched", source = "untouched";
  DATE when = 42.0;
  EXPECT_TRUE(xml.GetFirstAudioTrack(&path, &source, &when));
  EXPECT_EQ(path, "untouched");
  EXPECT_EQ(source, "untouched");
  EXPECT_EQ(when, 42.0);

  CVexaCoreXML bad(util_);
  EXPECT_FALSE(bad.Init(Path("album.xml"), 7));
  // The unknown format is matched exactly, as the only pending text; the two load failures below
  // are matched with find, so other text around them does not matter.
  EXPECT_EQ(util_.GetPendingErrors(), "CVexaCoreXML::Init() - Unknown XML file format.\r\n");
  // Cleared so that each check sees only the errors of its own Init.
  util_.ClearPendingErrors();
  EXPECT_FALSE(bad.Init(Path("missing.xml"), VEXACoreXML));
  EXPECT_NE(util_.GetPendingErrors().find("CVexaCoreXML::Init() - IVEXAXML::LoadFromURL() call failed.\r\n"),
            std::string::npos);
  util_.ClearPendingErrors();
  EXPECT_FALSE(bad.Init(Path("missing.xml"), VEXACoreCueXML));
  EXPECT_NE(util_.GetPendingErrors().find("CVexaCoreXML::Init() - Marwick IVEXAXML::LoadFromURL() call failed.\r\n"),
            std::string::npos);
}

TEST_F(CoreXMLTest, TVSystemAndPaperSizeMapBothWays) {
  CVexaCoreXML xml(util_);
  ASSERT_TRUE(xml.Init("", VEXACoreXML));
  struct Case {
    LONG in;
    VEXAXMLTVSystem stored;
    LONG out;
  };
  // Each case sets a core value, then reads the raw album value and the value mapped back: FILM is
  // stored as NTSC, SECAM as PAL, INVALID passes through, and 9, which has no mapping, is stored
  // and read as NTSC.
  for (const Case& c : {Case{VEXACoreTVNTSC, VEXAXMLTVNTSC, VEXACoreTVNTSC}, Case{VEXACoreTVFILM, VEXAXMLTVNTSC, VEXACoreTVNTSC},
                        Case{VEXACoreTVPAL, VEXAXMLTVPAL, VEXACoreTVPAL}, Case{VEXACoreTVSECAM, VEXAXMLTVPAL, VEXACoreTVPAL},
                        Case{VEXACoreTVINVALID, VEXAXMLTVINVALID, VEXACoreTVINVALID}, Case{9, VEXAXMLTVNTSC, VEXACoreTVNTSC}}) {
    ASSERT_TRUE(xml.SetTVSystem(c.in));
    VEXAXMLTVSystem stored = VEXAXMLTVINVALID;
    ASSERT_EQ(xml.Album()->get_tvSystem(&stored), S_OK);
    EXPECT_EQ(stored, c.stored) << c.in;
    LONG out = -1;
    ASSERT_TRUE(xml.GetTVSystem(&out));
    EXPECT_EQ(out, c.out) << c.in;
  }
  // SECAM and FILM as the album holds them.
  ASSERT_EQ(xml.Album()->put_tvSystem(VEXAXMLTVSECAM), S_OK);
  // A SECAM or FILM value written straight into the album, as a loaded file could hold it, reads
  // back as PAL or NTSC.
  LONG tv = -1;
  ASSERT_TRUE(xml.GetTVSystem(&tv));
  EXPECT_EQ(tv, VEXACoreTVPAL);
  ASSERT_EQ(xml.Album()->put_tvSystem(VEXAXMLTVFILM), S_OK);
  ASSERT_TRUE(xml.GetTVSystem(&tv));
  EXPECT_EQ(tv, VEXACoreTVNTSC);

  // SetPaperSize succeeds for every value tried; 0 and 1 round-trip, while 2 and 5 read back as
  // VEXACorePaperSizeInvalid.
  for (LONG paper : {0, 1, 2, 5}) {
    ASSERT_TRUE(xml.SetPaperSize(paper));
    LONG out = -1;
    ASSERT_TRUE(xml.GetPaperSize(&out));
    EXPECT_EQ(out, paper <= 1 ? paper : VEXACorePaperSizeInvalid) << paper;
  }
}

TEST_F(CoreXMLTest, StillsKeepTheirValuesAndTheirSizing) {
  CVexaCoreXML xml(util_);
  ASSERT_TRUE(xml.Init("", VEXACoreXML));
  Bstr title(u"Caption");
  // Every value is set on the first still: a working path, rotation 90, time 40000.5, a title,
  // crop sizing and no title flag.
  ASSERT_TRUE(xml.AddStill("/work/a.jpg", "/photos/a.jpg", 90, 40000.5, title.Get(), VEXACoreCropPicture, VARIANT_FALSE));
  // The second still carries the unset forms: an empty working path, -1 rotation and time, and a
  // null title.
  ASSERT_TRUE(xml.AddStill("", "/photos/b.jpg", -1, -1.0, nullptr, VEXACoreResizePicture, VARIANT_TRUE));

  // Unset rotation and time keep the document's defaults; the flag and the
  // sizing are always written.
  ComPtr<IStillImage> second = Still(xml, 2);
  // A new StillImage supplies the document's own defaults, so the test compares against them and
  // does not hard-code them.
  ComPtr<IStillImage> fresh;
  ASSERT_EQ(CoCreateInstance(CLSID_StillImage, nullptr, CLSCTX_ALL, IID_IStillImage, fresh.PutVoid()), S_OK);
  LONG rotate = 0, defaultRotate = 0;
  DATE when = 0, defaultWhen = 0;
  ASSERT_EQ(second->get_destRotate(&rotate), S_OK);
  ASSERT_EQ(fresh->get_destRotate(&defaultRotate), S_OK);
  EXPECT_EQ(rotate, defaultRotate);
  ASSERT_EQ(second->get_destCTime(&when), S_OK);
  ASSERT_EQ(fresh->get_destCTime(&defaultWhen), S_OK);
  EXPECT_EQ(when, defaultWhen);
  VARIANT_BOOL isTitle = VARIANT_FALSE;
  ASSERT_EQ(second->get_isTitleStill(&isTitle), S_OK);
  EXPECT_EQ(isTitle, VARIANT_TRUE);
  VEXAXMLPictureSizingBehavior sizing = VEXAXMLPictureDefault;
  ASSERT_EQ(second->get_destSizingBehavior(&sizing), S_OK);
  EXPECT_EQ(sizing, VEXAXMLPictureResize);
  // Crop on the core side is stored as Clip in the album, while Resize stays Resize.
  ASSERT_EQ(Still(xml, 1)->get_destSizingBehavior(&sizing), S_OK);
  EXPECT_EQ(sizing, VEXAXMLPictureClip);

  // GetAllStills returns the stills in the order they were added and maps the album's sizing back
  // to core values (Clip back to Crop).
  std::vector<StillEntry> stills;
  ASSERT_TRUE(xml.GetAllStills(&stills));
  ASSERT_EQ(stills.size(), 2u);
  EXPECT_EQ(stills[0].fullResPath, "/work/a.jpg");
  EXPECT_EQ(stills[0].originalFilename, "/photos/a.jpg");
  EXPECT_EQ(stills[0].title, "Caption");
  EXPECT_EQ(stills[0].rotation, 90);
  EXPECT_EQ(stills[0].creationTime, 40000.5);
  EXPECT_EQ(stills[0].sizingBehaviour, VEXACoreCropPicture);
  EXPECT_EQ(stills[0].isTitleStill, VARIANT_FALSE);
  // Without a working copy the still's source stands in.
  EXPECT_EQ(stills[1].fullResPath, "/photos/b.jpg");
  EXPECT_EQ(stills[1].sizingBehaviour, VEXACoreResizePicture);
  EXPECT_EQ(stills[1].isTitleStill, VARIANT_TRUE);

  // After ResetStills the album has no stills, and GetAllStills still succeeds with an empty
  // vector.
  ASSERT_TRUE(xml.ResetStills());
  stills.clear();
  ASSERT_TRUE(xml.GetAllStills(&stills));
  EXPECT_TRUE(stills.empty());
}

TEST_F(CoreXMLTest, TheAlbumHoldsOneAudioTrackTheLastOneAdded) {
  CVexaCoreXML xml(util_);
  ASSERT_TRUE(xml.Init("", VEXACoreXML));
  ASSERT_TRUE(xml.AddAudioTrack("/work/first.wav", "/music/first.mp3", 100.0));
  // The second add replaces the first: the count stays 1 and the first track carries the second
  // call's paths and time.
  ASSERT_TRUE(xml.AddAudioTrack("/work/second.wav", "/music/second.mp3", 200.25));
  ComPtr<ISeqOfAudio> audios;
  ASSERT_EQ(xml.Album()->get_audios(audios.Put()), S_OK);
  LONG count = 0;
  ASSERT_EQ(audios->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  std::string path, source;
  DATE when = 0;
  ASSERT_TRUE(xml.GetFirstAudioTrack(&path, &source, &when));
  EXPECT_EQ(path, "/work/second.wav");
  EXPECT_EQ(source, "/music/second.mp3");
  EXPECT_EQ(when, 200.25);
  // The sequence object fetched before the reset reads 0 afterwards, so the reset empties the
  // album's own sequence.
  ASSERT_TRUE(xml.ResetAudios());
  ASSERT_EQ(audios->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

// Delay, title time, TV system, paper size, title lines, a still and a track go through a stored
// file; working paths are not kept, so after loading the source paths stand in for them.
TEST_F(CoreXMLTest, AnAlbumFileRoundTripsInSecondsAndLosesItsWorkingCopies) {
  CVexaCoreXML xml(util_);
  ASSERT_TRUE(xml.Init("", VEXACoreXML));
  ASSERT_TRUE(xml.SetStillDelay(7));
  ASSERT_TRUE(xml.SetStillTitleVisibleTime(3));
  ASSERT_TRUE(xml.SetTVSystem(VEXACoreTVPAL));
  ASSERT_TRUE(xml.SetPaperSize(VEXACorePaperSizeA4));
  // An empty second line and a third line with non-ASCII characters check both the empty case and
  // UTF-16 text through the file.
  ASSERT_TRUE(xml.SetTitleLines(u"Summer", u"", u"2002 \u00e9t\u00e9"));
  Bstr none;
  // An empty Bstr gives a still with no title.
  ASSERT_TRUE(xml.AddStill("/work/a.jpg", "/photos/a.jpg", 270, 38000.0, none.Get(), VEXACoreCropPicture, VARIANT_FALSE));
  ASSERT_TRUE(xml.AddAudioTrack("/work/song.wav", "/music/song.mp3", 0.0));
  Store(xml, Path("album.xml"));

  CVexaCoreXML loaded(util_);
  // On failure the pending errors are printed with the assertion.
  ASSERT_TRUE(loaded.Init(Path("album.xml"), VEXACoreXML)) << util_.GetPendingErrors();
  LONG delay = 0, titleTime = 0, tv = 0, paper = 0;
  ASSERT_TRUE(loaded.GetStillDelay(&delay));
  ASSERT_TRUE(loaded.GetStillTitleVisibleTime(&titleTime));
  ASSERT_TRUE(loaded.GetTVSystem(&tv));
  ASSERT_TRUE(loaded.GetPaperSize(&paper));
  EXPECT_EQ(delay, 7);
  EXPECT_EQ(titleTime, 3);
  EXPECT_EQ(tv, VEXACoreTVPAL);
  EXPECT_EQ(paper, VEXACorePaperSizeA4);
  std::u16string l1, l2, l3;
  ASSERT_TRUE(loaded.GetTitleLines(&l1, &l2, &l3));
  EXPECT_EQ(l1, u"Summer");
  EXPECT_EQ(l2, u"");
  EXPECT_EQ(l3, u"2002 \u00e9t\u00e9");
  std::vector<StillEntry> stills;
  ASSERT_TRUE(loaded.GetAllStills(&stills));
  ASSERT_EQ(stills.size(), 1u);
  // The working copy of the run that wrote the file is gone: the source stands in.
  EXPECT_EQ(stills[0].fullResPath, "/photos/a.jpg");
  EXPECT_EQ(stills[0].rotation, 270);
  EXPECT_EQ(stills[0].sizingBehaviour, VEXACoreCropPicture);
  std::string path, source;
  DATE when = -5;
  ASSERT_TRUE(loaded.GetFirstAudioTrack(&path, &source, &when));
  // The audio track loses its working path as the still does: both path and source are the source
  // file.
  EXPECT_EQ(path, "/music/song.mp3");
  EXPECT_EQ(source, "/music/song.mp3");

  // An album written in milliseconds (by the old engine) reads as seconds.
  ASSERT_TRUE(xml.SetStillDelay(5000));
  // A delay of 5000 and a title time of 2000 come back as 5 and 2, while 7 and 3 above came back
  // unchanged, so the loader reads values this large as milliseconds.
  ASSERT_TRUE(xml.SetStillTitleVisibleTime(2000));
  Store(xml, Path("old.xml"));
  CVexaCoreXML old(util_);
  ASSERT_TRUE(old.Init(Path("old.xml"), VEXACoreXML));
  ASSERT_TRUE(old.GetStillDelay(&delay));
  ASSERT_TRUE(old.GetStillTitleVisibleTime(&titleTime));
  EXPECT_EQ(delay, 5);
  EXPECT_EQ(titleTime, 2);
}

// The partner-dialect sample from the share directory: its delay, title time and TV system arrive
// in core units, with two title lines, three stills and one audio track.
TEST_F(CoreXMLTest, ThePartnerSampleLoadsWithItsSettingsInSeconds) {
  const std::string sample = base::JoinPath(base::ShareDir(), "samples/marwick-album.xml");
  CVexaCoreXML xml(util_);
  ASSERT_TRUE(xml.Init(sample, VEXACoreCueXML)) << util_.GetPendingErrors();
  LONG delay = 0, titleTime = 0, tv = -1;
  ASSERT_TRUE(xml.GetStillDelay(&delay));
  ASSERT_TRUE(xml.GetStillTitleVisibleTime(&titleTime));
  ASSERT_TRUE(xml.GetTVSystem(&tv));
  EXPECT_EQ(delay, 5);
  EXPECT_EQ(titleTime, 3);
  EXPECT_EQ(tv, VEXACoreTVPAL);
  std::u16string l1, l2, l3;
  ASSERT_TRUE(xml.GetTitleLines(&l1, &l2, &l3));
  EXPECT_EQ(l1, u"Summer 2002");
  EXPECT_EQ(l2, u"At the lake house");
  std::vector<StillEntry> stills;
  ASSERT_TRUE(xml.GetAllStills(&stills));
  ASSERT_EQ(stills.size(), 3u);
  // Only the file name is checked, with find, so whatever directory the loader puts before it does
  // not matter; the title keeps its ampersand as text.
  EXPECT_NE(stills[1].originalFilename.find("the pier.jpg"), std::string::npos);
  EXPECT_EQ(stills[1].title, "On the pier & the boat");
  EXPECT_EQ(stills[1].fullResPath, stills[1].originalFilename);
  std::string path, source;
  DATE when = 0;
  ASSERT_TRUE(xml.GetFirstAudioTrack(&path, &source, &when));
  EXPECT_NE(source.find("theme.mp3"), std::string::npos);
}

// An album file of more stills than a disc takes (599) is loaded without
// them, in both formats: they are counted, none is read; the rest of the
// album is there. Up to 599 every still is loaded.
TEST_F(CoreXMLTest, AnAlbumOfMoreStillsThanADiscTakesIsLoadedWithoutThem) {
  // format is the dialect, stills the number written into the file, notLoaded the expected
  // StillsNotLoaded() and loaded the expected size of GetAllStills; 599 is the largest count that
  // still loads.
  struct Case {
    LONG format;
    int stills;
    LONG notLoaded;
    std::size_t loaded;
  } cases[] = {
      {VEXACoreXML, 599, 0, 599},
      {VEXACoreXML, 600, 600, 0},
      {VEXACoreXML, 20000, 20000, 0},
      {VEXACoreCueXML, 599, 0, 599},
      {VEXACoreCueXML, 600, 600, 0},
  };
  for (const Case& c : cases) {
    // Labels any failure with the count and the dialect of the case.
    SCOPED_TRACE(std::to_string(c.stills) + (c.format == VEXACoreXML ? " in the own format" : " partner"));
    std::string text;
    // The file is built by hand with the same still repeated c.stills times, plus a title line
    // that must survive even when the stills are dropped.
    if (c.format == VEXACoreXML) {
      text = "<AlbumManifest xmlns='http://schemas.vexa.example/go/di-cv-vexa-1-6'><stillImages>";
      for (int i = 0; i < c.stills; ++i) text += "<StillImage><originalFilename>a.jpg</originalFilename></StillImage>";
      text += "</stillImages><titleSlide><line1>Many</line1></titleSlide></AlbumManifest>";
    } else {
      text = "<marwickAlbum><titleLine>Many</titleLine>";
      for (int i = 0; i < c.stills; ++i) text += "<still><path>a.jpg</path></still>";
      text += "</marwickAlbum>";
    }
    // Each case overwrites the same file before loading it.
    ASSERT_TRUE(base::WriteFileAtomic(Path("many.xml"), text));
    CVexaCoreXML xml(util_);
    ASSERT_TRUE(xml.Init(Path("many.xml"), c.format)) << util_.GetPendingErrors();
    EXPECT_EQ(xml.StillsNotLoaded(), c.notLoaded);
    std::vector<StillEntry> stills;
    ASSERT_TRUE(xml.GetAllStills(&stills));
    EXPECT_EQ(stills.size(), c.loaded);
    std::u16string l1, l2, l3;
    ASSERT_TRUE(xml.GetTitleLines(&l1, &l2, &l3));
    // The title line is read in every case, including those whose stills were not loaded.
    EXPECT_EQ(l1, u"Many");
  }
}

}  // namespace
}  // namespace vexa::core::test
