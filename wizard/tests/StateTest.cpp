// The pages' state without any window: the music choice, the disc settings,
// the title lines and the finish page's summary, driven as plain objects
// over a real session album and settings file. This program links Qt's core
// only (no widgets, no GUI), which is the point of keeping the state apart.
#include <filesystem>
#include <fstream>
#include <memory>

#include "wizard/common/WizUtil.h"
#include "wizard/session/DiscEstimate.h"
#include "wizard/session/ODVisual.h"
#include "wizard/session/SettingsFile.h"
#include "wizard/session/WizXML.h"
#include "wizard/state/DiscSettings.h"
#include "wizard/state/DiscSummary.h"
#include "wizard/state/MusicChoice.h"
#include "wizard/state/TitleLines.h"
#include "wizard/tests/PlainTestSupport.h"

namespace {

using namespace vexa::wiz;

class StateTest : public vexa::wiz::testing::PlainTest {
 protected:
  std::string Path(const std::string& name) const { return m_temp.Path(name); }
  std::string File(const std::string& name) {
    const std::string path = Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
    return path;
  }
  // The session: a settings file and an empty session album.
  void OpenSession() {
    m_wiz.settings = std::make_unique<CvexaSettingsAccess>();
    ASSERT_TRUE(m_wiz.settings->Open(Path("orlunedisc.ini")));
    m_wiz.sessionAlbum = std::make_unique<CVexaWizXML>(m_wiz);
    ASSERT_TRUE(m_wiz.sessionAlbum->Init(Path("lastAlbum.xml"), true));
  }
  CvexaSettingsAccess& Settings() { return *m_wiz.settings; }
  CVexaWizXML& Album() { return *m_wiz.sessionAlbum; }
};

// ---- Music ------------------------------------------------------------------------------------

TEST_F(StateTest, MusicOptionsAreStoredByTheirNames) {
  const std::pair<MusicOption, const char*> cases[] = {{MusicOption::None, "noAudio"},
                                                       {MusicOption::PreInstalled, "preInstalled"},
                                                       {MusicOption::MyFile, "customSelected"},
                                                       {MusicOption::AudioCD, "fromAudioCD"}};
  for (auto [option, name] : cases) {
    EXPECT_STREQ(MusicChoice::OptionName(option), name);
    EXPECT_EQ(MusicChoice::OptionFromName(name), option) << name;
  }
  // A missing or unknown option is the music that came with the product.
  EXPECT_EQ(MusicChoice::OptionFromName(""), MusicOption::PreInstalled);
  EXPECT_EQ(MusicChoice::OptionFromName("NOAUDIO"), MusicOption::PreInstalled);
}

TEST_F(StateTest, PreInstalledMusicIsFoundPatternByPatternWithExactExtensions) {
  for (const char* name : {"music/Waltz.mp3", "music/air.MP3", "music/brook.wav", "music/c.mp3x", "music/notes.txt"})
    File(name);
  MusicChoice music;
  music.FindPreInstalled(Path("music"), "*.mp3;;*.wav");
  ASSERT_EQ(music.preInstalled.size(), 3u);
  EXPECT_EQ(music.preInstalled[0].title, "Waltz");
  EXPECT_EQ(music.preInstalled[1].title, "air");
  EXPECT_EQ(music.preInstalled[1].path, Path("music/air.MP3"));
  EXPECT_EQ(music.preInstalled[2].title, "brook");
  EXPECT_EQ(music.selected, 0);

  music.SelectStoredTitle("BRO");
  EXPECT_EQ(music.SelectedTitle(), "brook");
  music.SelectStoredTitle("nothing like it");
  EXPECT_EQ(music.SelectedTitle(), "brook");
  EXPECT_EQ(music.SelectedPath(), Path("music/brook.wav"));
}

TEST_F(StateTest, TheControlsFollowTheOption) {
  MusicChoice music;
  struct Case {
    MusicOption option;
    bool tracks, file, cd;
    MusicChoice::Controls on;
  } cases[] = {
      {MusicOption::None, true, true, true, {false, false, false, false, true}},
      // No pre-installed music: neither Play nor Next.
      {MusicOption::PreInstalled, false, false, false, {true, false, false, false, false}},
      {MusicOption::PreInstalled, true, false, false, {true, false, false, true, true}},
      {MusicOption::MyFile, true, false, true, {false, false, true, false, false}},
      {MusicOption::MyFile, false, true, false, {false, false, true, true, true}},
      {MusicOption::AudioCD, true, true, false, {false, true, false, false, false}},
      {MusicOption::AudioCD, false, false, true, {false, true, false, true, true}},
  };
  for (const Case& c : cases) {
    music.option = c.option;
    music.preInstalled.clear();
    if (c.tracks) music.preInstalled.push_back({"a", "/m/a.mp3"});
    music.file = c.file ? "/m/mine.mp3" : "";
    music.cdTrack = c.cd ? "/cd/Track01.cda" : "";
    const MusicChoice::Controls on = music.Enabled();
    SCOPED_TRACE(MusicChoice::OptionName(c.option));
    EXPECT_EQ(on.list, c.on.list);
    EXPECT_EQ(on.cdTrack, c.on.cdTrack);
    EXPECT_EQ(on.file, c.on.file);
    EXPECT_EQ(on.play, c.on.play);
    EXPECT_EQ(on.next, c.on.next);
  }
}

TEST_F(StateTest, TheAlbumsTrackWinsOverTheStoredChoice) {
  const std::string waltz = File("music/Waltz.mp3");
  const std::string mine = File("mine/song.wav");
  std::filesystem::create_directories(Path("cdrom"));
  MusicChoice music;
  music.FindPreInstalled(Path("music"), "*.mp3");
  struct Case {
    std::string track;
    bool present;
    MusicOption option;
    std::string selected;
  } cases[] = {
      {"", true, MusicOption::None, ""},
      {waltz, true, MusicOption::PreInstalled, waltz},
      {Path("cdrom/Track03.CDA"), true, MusicOption::AudioCD, Path("cdrom/Track03.CDA")},
      {mine, true, MusicOption::MyFile, mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    music.option = MusicOption::PreInstalled;
    music.TakeAlbumTrack(c.track, c.present);
    EXPECT_EQ(music.option, c.option);
    EXPECT_EQ(music.SelectedPath(), c.selected);
  }
  // A track whose file is gone leaves the choice as it was.
  music.option = MusicOption::None;
  music.TakeAlbumTrack(Path("gone.mp3"), true);
  EXPECT_EQ(music.option, MusicOption::None);
  // So does an audio-CD track of a drive that is not there.
  music.TakeAlbumTrack(Path("nodrive/Track01.cda"), true);
  EXPECT_EQ(music.option, MusicOption::None);
}

TEST_F(StateTest, TheMusicChoiceGoesToTheSettingsAndTheAlbum) {
  OpenSession();
  const std::string mine = File("mine/song.mp3");
  Settings().WriteString("setupAudio", "optionSelected", "customSelected");
  Settings().WriteString("setupAudio", "customAudioFilePath", mine);
  MusicChoice music;
  music.Load(m_wiz);
  EXPECT_EQ(music.option, MusicOption::MyFile);
  EXPECT_EQ(music.SelectedPath(), mine);

  music.Save(m_wiz);
  std::string track;
  DATE date = 0;
  bool present = false;
  ASSERT_TRUE(Album().GetFirstAudioTrack(&track, &date, &present));
  EXPECT_TRUE(present);
  EXPECT_EQ(track, mine);

  // No music: the album gets an empty track, which the next start reads as
  // "no music" whatever the settings say.
  music.option = MusicOption::None;
  music.Save(m_wiz);
  EXPECT_EQ(Settings().ReadString("setupAudio", "optionSelected"), "noAudio");
  ASSERT_TRUE(Album().GetFirstAudioTrack(&track, &date, &present));
  EXPECT_TRUE(present);
  EXPECT_EQ(track, "");
  Settings().WriteString("setupAudio", "optionSelected", "customSelected");
  MusicChoice again;
  again.Load(m_wiz);
  EXPECT_EQ(again.option, MusicOption::None);
}

// ---- Disc settings --------------------------------------------------------------------------

TEST_F(StateTest, DelayAndTVSystemComeFromTheAlbum) {
  OpenSession();
  struct Case {
    LONG delay;
    int shown;
  } delays[] = {{7, 7}, {2, 2}, {10, 10}, {15, 5}, {1, 5}};
  for (const Case& c : delays) {
    ASSERT_TRUE(Album().SetStillDelay(c.delay));
    DiscSettings settings;
    int failures = 0;
    settings.Load(m_wiz, [&] { ++failures; });
    EXPECT_EQ(settings.delay, c.shown) << c.delay;
    EXPECT_EQ(failures, 0);
  }
  // The album's own TV system, as the disc is made: FILM as NTSC, SECAM as PAL.
  const std::pair<LONG, bool> tvs[] = {{VEXAWizTVNTSC, false}, {VEXAWizTVFILM, false}, {VEXAWizTVPAL, true}};
  for (auto [tv, pal] : tvs) {
    ASSERT_TRUE(Album().SetTVSystem(tv));
    DiscSettings settings;
    settings.Load(m_wiz, nullptr);
    EXPECT_EQ(settings.pal, pal) << tv;
    EXPECT_EQ(IsNTSC(m_wiz), !pal) << tv;
  }
  // Without an album the title picture is made for NTSC.
  m_wiz.sessionAlbum.reset();
  EXPECT_TRUE(IsNTSC(m_wiz));
}

// One delay from the album to the disc. An album's stored delay is read by
// the albums' one rule (1000 or more is milliseconds, as an older disc
// wrote it) and held to the settings page's choices (2 to 10 seconds; any
// other is 5): the settings page shows it, the summary says it, the
// estimate counts it and the disc is made with it.
TEST_F(StateTest, OneDelayFromTheStoredAlbumToTheDisc) {
  const struct {
    LONG stored;
    LONG seconds;
  } cases[] = {{2, 2},     {5, 5},     {10, 10}, {1000, 5}, {2000, 2},    {5000, 5},  {10000, 10},
               {0, 5},     {1, 5},     {11, 5},  {999, 5},  {15000, 5},   {-1, 5},    {2147483647, 5}};
  const std::string photo = Photo("a.jpg");
  // A file large enough to lift the disc above the least a Video CD takes,
  // where the show's length shows in the estimate.
  const std::string large = FileOfSize("large.xyz", std::size_t{160} << 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The album as a file holds it, opened as the session album is.
    OpenSession();
    ASSERT_TRUE(Album().AddStill(photo, 0, 0.0, "", VEXAWizResizePicture, VARIANT_FALSE));
    ASSERT_TRUE(Album().AddStill(large, 0, 0.0, "", VEXAWizResizePicture, VARIANT_FALSE));
    ASSERT_EQ(Album().Album()->put_stillDelay(c.stored), S_OK);
    const std::string file = Path("stored" + std::to_string(c.stored) + ".xml");
    ASSERT_TRUE(Album().WriteOutSessionXML(file));
    m_wiz.sessionAlbum = std::make_unique<CVexaWizXML>(m_wiz);
    ASSERT_TRUE(Album().Init(file, true));
    Fake().Reset();
    m_wiz.burner = std::make_unique<CVexaODVisual>(m_wiz);
    ASSERT_TRUE(m_wiz.burner->Init());

    DiscSettings settings;
    settings.Load(m_wiz, nullptr);
    EXPECT_EQ(settings.delay, c.seconds);

    std::string summary;
    ASSERT_TRUE(BuildDiscSummary(m_wiz, &summary));
    EXPECT_NE(summary.find("\r\nDisplay Time: " + std::to_string(c.seconds) + "\r\n"), std::string::npos) << summary;

    const std::int64_t estimate = GetDiscSpaceUsed(m_wiz, nullptr);

    Fake().calls.clear();
    ASSERT_TRUE(m_wiz.burner->CreateVCD());
    ASSERT_EQ(Fake().Calls("SetStillDelay").size(), 1u);
    EXPECT_EQ(Fake().Calls("SetStillDelay")[0].args[0], std::to_string(c.seconds));

    // The estimate is the one of an album that holds the disc's delay.
    ASSERT_TRUE(Album().SetStillDelay(c.seconds));
    EXPECT_EQ(GetDiscSpaceUsed(m_wiz, nullptr), estimate);
    m_wiz.burner.reset();
  }
}

// An album that names no TV system takes the locale's, wherever the wizard
// starts: the settings page shows it, the titles page draws the title
// picture for it, the summary names it and the disc is made in it.
TEST_F(StateTest, OneTVSystemForAnAlbumThatNamesNone) {
  OpenSession();
  Fake();
  ASSERT_EQ(CoCreateInstance(CLSID_VexaLogger, nullptr, CLSCTX_ALL, IID_IVexaLogger, m_wiz.logger.PutVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_VEXALocUtil, nullptr, CLSCTX_ALL, IID_IVEXALocUtil, m_wiz.locUtil.PutVoid()), S_OK);
  const struct {
    LONG locale;  // the locale utility's answer
    VEXAXMLTVSystem album;
    bool pal;
  } cases[] = {
      {VEXALocTVPAL, VEXAXMLTVINVALID, true},   {VEXALocTVNTSC, VEXAXMLTVINVALID, false},
      {1, VEXAXMLTVINVALID, true},              {VEXALocTVPAL, VEXAXMLTVNTSC, false},
      {VEXALocTVPAL, VEXAXMLTVFILM, false},     {VEXALocTVNTSC, VEXAXMLTVPAL, true},
      {VEXALocTVNTSC, VEXAXMLTVSECAM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "locale " << c.locale << ", album " << c.album);
    Fake().tvSystem = c.locale;
    ASSERT_EQ(Album().Album()->put_tvSystem(c.album), S_OK);
    DiscSettings settings;
    settings.Load(m_wiz, nullptr);
    EXPECT_EQ(settings.pal, c.pal);
    EXPECT_EQ(IsNTSC(m_wiz), !c.pal);
    std::string summary;
    ASSERT_TRUE(BuildDiscSummary(m_wiz, &summary));
    EXPECT_NE(summary.find(c.pal ? "Video CD Format: PAL/SECAM\r\n" : "Video CD Format: NTSC\r\n"), std::string::npos)
        << summary;
    CVexaODVisual driver(m_wiz);
    ASSERT_TRUE(driver.Init());
    Fake().calls.clear();
    ASSERT_TRUE(driver.SetTVSystem());
    const auto sent = Fake().Calls("SetTVSystem");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args[0], c.pal ? "2" : "0");
  }
}

TEST_F(StateTest, WithoutAnAlbumTheProblemIsReportedOnce) {
  DiscSettings settings;
  int failures = 0;
  settings.Load(m_wiz, [&] { ++failures; });
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(settings.delay, DiscSettings::kDefaultDelay);
  EXPECT_FALSE(settings.pal);
  failures = 0;
  settings.Save(m_wiz, [&] { ++failures; });
  EXPECT_EQ(failures, 1);
}

TEST_F(StateTest, WithoutAWriterTheDefaultSpeedIsTheOnlyChoiceAndIsStored) {
  OpenSession();
  DiscSettings settings;
  int listed = 0;
  EXPECT_FALSE(settings.LoadSpeeds(m_wiz, [&] { ++listed; }));
  EXPECT_EQ(listed, 1);
  ASSERT_EQ(settings.speeds, std::vector<LONG>{2});
  EXPECT_EQ(settings.speedIndex, 0);

  settings.delay = 8;
  settings.pal = true;
  settings.Save(m_wiz, nullptr);
  LONG delay = 0, tv = -1;
  ASSERT_TRUE(Album().GetStillDelay(&delay));
  ASSERT_TRUE(Album().GetTVSystem(&tv));
  EXPECT_EQ(delay, 8);
  EXPECT_EQ(tv, VEXAWizTVPAL);
  EXPECT_EQ(Settings().ReadString("settings", "selectedBurnSpeed"), "2");
  // Without a chosen speed nothing is written.
  Settings().WriteString("settings", "selectedBurnSpeed", "16");
  settings.speedIndex = -1;
  settings.Save(m_wiz, nullptr);
  EXPECT_EQ(Settings().ReadString("settings", "selectedBurnSpeed"), "16");
}

// ---- Title lines ----------------------------------------------------------------------------

TEST_F(StateTest, AClippedTitleLineGoesBackToItsLastFittingText) {
  TitleLines titles;
  titles.lines = {"Summer", "Lake", ""};
  EXPECT_EQ(titles.TakePicture({false, false, false}), -1);
  titles.lines = {"Summer 2026", "Lake Orlune and the far shore", "x"};
  EXPECT_EQ(titles.TakePicture({false, true, false}), 1);
  EXPECT_EQ(titles.lines[0], "Summer 2026");
  EXPECT_EQ(titles.lines[1], "Lake");
  EXPECT_EQ(titles.lines[2], "x");
  // Two lines clipped at once: the first is the one the user is told of.
  titles.lines = {"Summer 2026 and more", "Lake", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
  EXPECT_EQ(titles.TakePicture({true, false, true}), 0);
  EXPECT_EQ(titles.lines[0], "Summer 2026");
  EXPECT_EQ(titles.lines[2], "x");
  // Both stay cut, through pictures where everything fits, until each is
  // changed by the user.
  EXPECT_EQ(titles.TakePicture({false, false, false}), -1);
  EXPECT_EQ(titles.FirstCut(), 0);
  titles.Edited(0);
  EXPECT_EQ(titles.FirstCut(), 1);  // from the picture before
  titles.Edited(1);
  EXPECT_EQ(titles.FirstCut(), 2);
  titles.Edited(2);
  EXPECT_EQ(titles.FirstCut(), -1);
}

// Where a line was cut, later text is refused without a picture; text put
// anywhere else, or taken away, is tried as usual.
TEST_F(StateTest, TextTypedWhereALineWasCutIsRefused) {
  TitleLines titles;
  titles.lines = {"Our wonderful summ", "", ""};
  titles.TakePicture({false, false, false});
  titles.lines[0] = "Our wonderful summe";
  EXPECT_EQ(titles.TakePicture({true, false, false}), 0);
  EXPECT_EQ(titles.cutAt[0], 18);
  const struct {
    const char* text;
    bool refused;
  } cases[] = {
      {"Our wonderful summr", true},   // a narrower letter in place of the refused one
      {"Our wonderful summer", true},  // more of what was typed
      {"Our wonderful sum", false},    // a letter taken away
      {"Our  wonderful summ", false},  // a letter put elsewhere
      {"Summer", false},               // the line replaced
      {"Our wonderful summ", false},   // the line as it stands
  };
  for (const auto& c : cases) EXPECT_EQ(titles.Refuses(0, c.text), c.refused) << c.text;
  EXPECT_FALSE(titles.Refuses(1, "anything"));
  titles.Edited(0);
  EXPECT_FALSE(titles.Refuses(0, "Our wonderful summr"));

  // The place is where a character starts, never inside one.
  EXPECT_EQ(TitleLines::InsertionPoint("\xC3\xA9", "\xC3\xA8\xC3\xA9"), 0);  // è before é
  EXPECT_EQ(TitleLines::InsertionPoint("Caf", "Caf\xC3\xA9"), 3);
  EXPECT_EQ(TitleLines::InsertionPoint("abc", "abxc"), 2);
  EXPECT_EQ(TitleLines::InsertionPoint("abc", "xyzw"), -1);
  EXPECT_EQ(TitleLines::InsertionPoint("abc", "ab"), -1);
  // A long paste over the whole line, refused, leaves no place: what is
  // typed next is tried.
  titles.lines[0] = "A pasted line far too long for the title picture";
  titles.TakePicture({true, false, false});
  EXPECT_EQ(titles.cutAt[0], -1);
  EXPECT_FALSE(titles.Refuses(0, "Our wonderful summ!"));
}

// A refused paste (more than one letter put in at once) leaves the line as
// it was and no place that refuses what is typed next: the line takes a
// letter again as soon as it fits. Only a refused typed letter makes its
// place refuse the letters typed after it.
TEST_F(StateTest, OnlyARefusedTypedLetterRefusesTheLettersAfterIt) {
  const struct {
    const char* name;
    const char* before;  // the line as it fitted
    const char* tried;   // the text the picture did not take
    bool refusesMore;    // text put in at the same place is refused unseen
  } cases[] = {
      {"a letter typed at the end", "Our wonderful summ", "Our wonderful summe", true},
      {"a letter typed inside", "Our summer", "Our Wsummer", true},
      {"an accented letter", "Caf", "Caf\xC3\xA9", true},
      {"a paste into an empty line", "", "Our wonderful summer holiday in the mountains", false},
      {"a paste at the end", "Our", "Our wonderful summer holiday in the mountains", false},
      {"a paste inside", "Our holiday", "Our wonderful summer holiday", false},
      {"two letters at once", "Our wonderful summ", "Our wonderful summer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TitleLines titles;
    titles.lines = {c.before, "Lake", ""};
    ASSERT_EQ(titles.TakePicture({false, false, false}), -1);
    titles.lines[0] = c.tried;
    EXPECT_EQ(titles.TakePicture({true, false, false}), 0);
    EXPECT_EQ(titles.lines[0], c.before);
    // The user is still told of the line, and must change it to go on.
    EXPECT_EQ(titles.FirstCut(), 0);
    const std::string before = c.before;
    // One more letter where the text went in.
    const int place = TitleLines::InsertionPoint(before, c.tried);
    ASSERT_GE(place, 0);
    const std::string typed = before.substr(0, static_cast<std::size_t>(place)) + "S" +
                              before.substr(static_cast<std::size_t>(place));
    EXPECT_EQ(titles.Refuses(0, typed), c.refusesMore) << typed;
  }
}

TEST_F(StateTest, TitleLinesGoToTheSettingsAndTheAlbum) {
  OpenSession();
  TitleLines titles;
  titles.lines = {"One", "", "Three"};
  titles.Save(m_wiz);
  EXPECT_EQ(Settings().ReadString("setupTitles", "title1"), "One");
  EXPECT_EQ(Settings().ReadString("setupTitles", "title3"), "Three");
  TitleLines loaded;
  loaded.Load(m_wiz);
  EXPECT_EQ(loaded.lines, titles.lines);
}

// ---- Summary --------------------------------------------------------------------------------

TEST_F(StateTest, CountTextsTakeTheirNumberWhereTheMarkStands) {
  EXPECT_EQ(FormatCountText("%ldx", 16), "16x");
  EXPECT_EQ(FormatCountText("Images: %d", 3), "Images: 3");
  EXPECT_EQ(FormatCountText("Speed ", 4), "Speed 4");
}

TEST_F(StateTest, TheSummaryOfAnEmptyAlbumWithoutAWriter) {
  OpenSession();
  ASSERT_TRUE(Album().SetStillDelay(-1));
  ASSERT_TRUE(Album().SetTVSystem(VEXAWizTVFILM));
  ASSERT_TRUE(Album().SetTitleLines("Holiday", "", ""));
  ASSERT_TRUE(Album().AddAudioTrack(Path("music/Waltz.mp3"), 0.0));
  std::string text;
  ASSERT_TRUE(BuildDiscSummary(m_wiz, &text));
  EXPECT_EQ(text,
            "Number of Images: 0\r\n\r\n"
            "Title1: Holiday\r\nTitle2: none\r\nTitle3: none\r\n\r\n"
            "Music: Waltz.mp3\r\n\r\n"
            "Display Time: 5\r\n"
            "Recording Speed: 2x\r\n"
            "Video CD Format: NTSC\r\n"
            "CD Writer: None\r\n\r\n\r\n");
  // The speed shown is the one written back for the burn.
  EXPECT_EQ(Settings().ReadString("settings", "selectedBurnSpeed"), "2");

  // Without a session album there is no summary.
  m_wiz.sessionAlbum.reset();
  EXPECT_FALSE(BuildDiscSummary(m_wiz, &text));
}

// A title line written over several lines (an album file's line, a /t1:
// with a line break) or with tabs is one line on the title picture, with
// each run of breaks, tabs and spaces one space; the summary shows it so,
// one row per line, and a line of nothing but white space, which draws
// nothing, as "none". The album keeps each line as it was written.
TEST_F(StateTest, TheSummaryShowsEachTitleLineOnOneRowAsThePictureDrawsIt) {
  OpenSession();
  const struct {
    const char* name;
    std::string given[3];
    const char* shown;  // the summary's title rows
  } cases[] = {
      {"an album file's line over two lines",
       {"Our summer\n      holiday", "2024", ""},
       "Title1: Our summer holiday\r\nTitle2: 2024\r\nTitle3: none\r\n\r\n"},
      {"breaks, tabs and spaces at the ends and between",
       {"\r\n\tSea\t\tside  \r\n", "Day\r\none", " \t Last\nline \n"},
       "Title1: Sea side\r\nTitle2: Day one\r\nTitle3: Last line\r\n\r\n"},
      {"lines of only white space",
       {"   ", "\n", "\t\r\n "},
       "Title1: none\r\nTitle2: none\r\nTitle3: none\r\n\r\n"},
      {"line and paragraph separators, a kept no-break space",
       {"A\u2028B", "C\u2029D\u0085E", "10\u00a0km"},
       "Title1: A B\r\nTitle2: C D E\r\nTitle3: 10\u00a0km\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Album().SetTitleLines(c.given[0], c.given[1], c.given[2]));
    std::string text;
    ASSERT_TRUE(BuildDiscSummary(m_wiz, &text));
    const std::size_t from = text.find("Title1: ");
    const std::size_t to = text.find("Music: ");
    ASSERT_NE(from, std::string::npos) << text;
    ASSERT_NE(to, std::string::npos) << text;
    EXPECT_EQ(text.substr(from, to - from), c.shown);
    EXPECT_EQ(text.rfind("Number of Images: 0\r\n\r\n", 0), 0u) << text;
    std::string stored[3];
    ASSERT_TRUE(Album().GetTitleLines(&stored[0], &stored[1], &stored[2]));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[i], c.given[i]);
  }
}

}  // namespace
