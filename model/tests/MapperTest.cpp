// The mappers with the installed stylesheets: store and load round trips,
// the partner format, the stylesheets' directory, and the failures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "model/Settings_p.h"
#include "model/tests/ModelTestUtil.h"
#include "platform/registry/Registry.h"

namespace vexa::model::test {
namespace {

// Registry key under LocalMachine where SetAppPath writes the APP_PATH value; the mappers and
// Settings take their stylesheet folder from it, so each test that changes it changes where every
// stylesheet is looked up.
constexpr char kProductKey[] = "SOFTWARE\\Tervane\\Kv Orlune Disc\\CurrentVersion";

// Paths below the data folder two levels above VEXA_TEST_SOURCE_DIR, where the stylesheets and the
// partner sample live; SourceData("xslt/MarwickInput.xsl") gives
// "<dir>/../../data/xslt/MarwickInput.xsl", and SourceData("") ends in a slash, so it can serve as
// an APP_PATH.
std::string SourceData(const std::string& relative) {
  return std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/" + relative;
}

// Fixture helpers: Internal turns a model into comparable text through the property bag, FullAlbum
// builds an album with most kinds of value set, and SetAppPath moves the stylesheet folder.
class MapperTest : public ModelTest {
 protected:
  // The model's internal document as text, with the generated identifiers
  // of the file references blanked when asked.
  std::string Internal(IUnknown* model, const char16_t* top, bool blankRefIds = false) {
    ComPtr<IXMLDOMDocument> doc;
    // The document is kept in doc so the identifiers can be selected from it after the bag has
    // written into root.
    auto root = NewTop(top, &doc);
    ComPtr<IPersistXMLPropertyBag> persist;
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void, and this one returns the text.
    EXPECT_EQ(model->QueryInterface(IID_IPersistXMLPropertyBag, persist.PutVoid()), S_OK);
    auto bag = Create<IXMLPropertyBag>(CLSID_XMLPropertyBag);
    // The bag writes every persisted property of the model below root, so two models with equal
    // text agree on all of them.
    EXPECT_EQ(bag->SaveToXMLTop(root.Get(), persist.Get()), S_OK);
    if (blankRefIds) {
      ComPtr<IXMLDOMNodeList> ids;
      // Only identifier elements that are grandchildren of the top element match; the top's own
      // identifier and any nested deeper keep their values.
      Bstr q(u"/vexa:AlbumManifest/*/vexa:identifier");
      EXPECT_EQ(doc->selectNodes(q.Get(), ids.Put()), S_OK);
      LONG n = 0;
      // If get_length fails, n stays 0 and nothing is blanked.
      ids->get_length(&n);
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IXMLDOMNode> id;
        ids->get_item(i, id.Put());
        // Emptying the text keeps the element itself, so the structure around the identifier is
        // still compared.
        id->put_text(nullptr);
      }
    }
    // Only the top element is serialized, without any declaration or prolog.
    return Xml(root.Get());
  }

  ComPtr<IStillsSlideShow1> FullAlbum() {
    auto album = Create<IStillsSlideShow1>(CLSID_StillsSlideShow1);
    // A fixed identifier, so two serializations of this album, or of a copy loaded from a file,
    // give the same text.
    Bstr id(u"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
    album->put_identifier(id.Get());
    album->put_tvSystem(VEXAXMLTVNTSC);
    album->put_stillDelay(4000);
    ComPtr<ITitleSlide> title;
    album->get_titleSlide(title.Put());
    // A two-byte UTF-8 character together with the characters XML must escape, so a store and load
    // round trip also checks encoding and escaping.
    Bstr line = Bstr::FromUtf8("Caf\xC3\xA9 <&> \"quoted\"");
    title->put_line2(line.Get());
    ComPtr<ISeqOfStillImage> stills;
    album->get_stillImages(stills.Put());
    for (int i = 0; i < 3; ++i) {
      ComPtr<IStillImage> s;
      stills->AddStillImage(s.Put());
      // Names with a slash and a space; "dir/photo 1.jpg" is searched for in the stored text by a
      // later test.
      Bstr name = Bstr::FromUtf8("dir/photo " + std::to_string(i) + ".jpg");
      s->put_originalFilename(name.Get());
      // The first still keeps kNoDate, and the others get 37513.0 and 37514.0 (i = 1 and 2).
      s->put_destCTime(i == 0 ? kNoDate : 37512.0 + i);
      // Only the third still (i == 2) is flagged as the title still.
      s->put_isTitleStill(i == 2 ? VARIANT_TRUE : VARIANT_FALSE);
      s->put_width(1600);
    }
    ComPtr<ISeqOfAudio> audios;
    album->get_audios(audios.Put());
    ComPtr<IAudio> a;
    audios->AddAudio(a.Put());
    return album;
  }

  // Points APP_PATH at another folder for this test's registry layer.
  void SetAppPath(const std::string& value) {
    // ASSERT is allowed here because the helper returns void; an empty string is written rather
    // than the value removed, and the mappers report that as APP_PATH not being set.
    ASSERT_EQ(vexa::reg::SetValue(vexa::reg::Hive::LocalMachine, kProductKey, "APP_PATH",
                                  vexa::reg::Value::String(value)),
              vexa::reg::Status::Ok);
  }
};

// Each of the three mappers stores its model and loads it back unchanged, the files are
// well-formed by xmllint, and each installed Input and Output stylesheet copies its file unchanged
// under xsltproc.
TEST_F(MapperTest, EachMapperStoresAndLoadsItsModel) {
  auto albumMapper = Create<IStillsSlideShow1XML>(CLSID_StillsSlideShow1XML);
  auto album = FullAlbum();
  Bstr albumPath = Bstr::FromUtf8(Path("album.xml"));
  ASSERT_EQ(albumMapper->storeToFile(albumPath.Get(), album.Get()), S_OK) << LastError();
  ComPtr<IStillsSlideShow1> loadedAlbum;
  ASSERT_EQ(albumMapper->loadFromURL(albumPath.Get(), loadedAlbum.Put()), S_OK) << LastError();
  // Equal internal text means every persisted property came through the file.
  EXPECT_EQ(Internal(loadedAlbum.Get(), u"AlbumManifest"), Internal(album.Get(), u"AlbumManifest"));
  // The file on disk is the internal shape.
  std::string file;
  ASSERT_TRUE(vexa::base::ReadFile(albumPath.Utf8(), &file));
  // A search rather than an equality check, because the file may hold more than the top element,
  // such as a declaration.
  EXPECT_NE(file.find(Internal(album.Get(), u"AlbumManifest")), std::string::npos);

  auto manifestMapper = Create<IDiscManifestXML>(CLSID_DiscManifestXML);
  auto manifest = Create<IDiscManifest>(CLSID_DiscManifest);
  Bstr volume(u"ORLDISC_2002");
  manifest->put_volumeIdentifier(volume.Get());
  ComPtr<ISeqOfAlbumInfo> albums;
  manifest->get_albums(albums.Put());
  ComPtr<IAlbumInfo> info;
  // One album entry with default values, so the sequence is not empty in the round trip.
  albums->AddAlbumInfo(info.Put());
  Bstr manifestPath = Bstr::FromUtf8(Path("discinfo.xml"));
  ASSERT_EQ(manifestMapper->storeToFile(manifestPath.Get(), manifest.Get()), S_OK) << LastError();
  ComPtr<IDiscManifest> loadedManifest;
  ASSERT_EQ(manifestMapper->loadFromURL(manifestPath.Get(), loadedManifest.Put()), S_OK);
  EXPECT_EQ(Internal(loadedManifest.Get(), u"DiscManifest"), Internal(manifest.Get(), u"DiscManifest"));

  auto embedMapper = Create<IEmbedImageXML>(CLSID_EmbedImageXML);
  auto record = Create<IEmbedImage>(CLSID_EmbedImage);
  Bstr original(u"a-source-id");
  record->put_originalIdentifier(original.Get());
  record->put_resolution(VEXAXMLStillImageThumbResolution);
  Bstr recordPath = Bstr::FromUtf8(Path("record.xml"));
  ASSERT_EQ(embedMapper->storeToFile(recordPath.Get(), record.Get()), S_OK);
  ComPtr<IEmbedImage> loadedRecord;
  ASSERT_EQ(embedMapper->loadFromURL(recordPath.Get(), loadedRecord.Put()), S_OK);
  EXPECT_EQ(Internal(loadedRecord.Get(), u"EmbedImage"), Internal(record.Get(), u"EmbedImage"));

  VEXA_NEED_CHECKER("xmllint");
  for (const Bstr* p : {&albumPath, &manifestPath, &recordPath}) {
    std::string out;
    // The path is quoted so the shell passes it as one argument; xmllint --noout prints nothing
    // and exits with 0 for a well-formed file.
    EXPECT_EQ(Shell("xmllint --noout '" + p->Utf8() + "'", &out), 0) << out;
  }
  // The installed pairs are identities, as an independent processor agrees.
  VEXA_NEED_CHECKER("xsltproc");
  // Each file paired with its stylesheet stem; "SlideShow1" with "Input" gives
  // xslt/SlideShow1Input.xsl.
  const std::pair<const Bstr*, const char*> pairs[] = {
      {&albumPath, "SlideShow1"}, {&manifestPath, "DiscManifest"}, {&recordPath, "EmbedImage"}};
  for (const auto& [path, name] : pairs) {
    std::string file, viaInput, viaOutput;
    ASSERT_TRUE(vexa::base::ReadFile(path->Utf8(), &file));
    for (const char* dir : {"Input", "Output"}) {
      std::string out;
      const std::string xsl = SourceData(std::string("xslt/") + name + dir + ".xsl");
      ASSERT_EQ(Shell("xsltproc '" + xsl + "' '" + path->Utf8() + "'", &out), 0) << out;
      // Byte-for-byte equality with the mapper's own file, for both directions.
      EXPECT_EQ(out, file) << name << dir;
    }
  }
}

// Every mapper through IDispatch: members found by name at their DISPIDs,
// a store and a load round trip late-bound, the model coming back as the
// result or through a by-reference argument.
TEST_F(MapperTest, LateBoundStoreAndLoad) {
  // Per ProgID: the model class the mapper loads and the DISPID of loadFromURL, with storeToFile
  // expected at the next DISPID; for DiscManifestXML these are 5 and 6, for the others 1 and 2.
  // MarwickXML loads the same album class as the album mapper.
  const struct {
    const char16_t* progId;
    const CLSID* model;
    DISPID load;
  } mappers[] = {{u"Vexaxml.StillsSlideShow1XML", &CLSID_StillsSlideShow1, 1},
                 {u"Vexaxml.MarwickXML", &CLSID_StillsSlideShow1, 1},
                 {u"Vexaxml.DiscManifestXML", &CLSID_DiscManifest, 5},
                 {u"Vexaxml.EmbedImageXML", &CLSID_EmbedImage, 1}};
  for (const auto& m : mappers) {
    // The ProgIDs are ASCII, so copying each char16_t into a char keeps them readable in failure
    // messages.
    const std::string what(m.progId, m.progId + std::char_traits<char16_t>::length(m.progId));
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(m.progId, &clsid), S_OK) << what;
    ComPtr<IDispatch> mapper;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, mapper.PutVoid()), S_OK);
    for (const auto& [name, id] : {std::pair<std::u16string, DISPID>{u"loadFromURL", m.load},
                                   {u"storeToFile", m.load + 1}}) {
      // GetIDsOfNames takes a non-const LPOLESTR array, so the name is copied into a writable
      // string.
      std::u16string n = name;
      LPOLESTR names[] = {n.data()};
      DISPID got = DISPID_UNKNOWN;
      EXPECT_EQ(mapper->GetIDsOfNames(GUID_NULL, names, 1, 0, &got), S_OK) << what;
      EXPECT_EQ(got, id) << what;
    }
    ComPtr<IDispatch> model;
    ASSERT_EQ(CoCreateInstance(*m.model, nullptr, CLSCTX_ALL, IID_IDispatch, model.PutVoid()), S_OK);
    const std::string file = Path("late.xml");
    // IDispatch takes arguments in reverse order, so rgvarg[0], the model, is the last parameter
    // and the path the first: storeToFile(path, model) in source order.
    std::vector<Variant> store = {Variant::Dispatch(model.Get()), Variant::Utf8(file)};
    // Two positional arguments and no named ones.
    DISPPARAMS storeParams{store.data(), nullptr, 2, 0};
    Variant none;
    ASSERT_EQ(mapper->Invoke(m.load + 1, GUID_NULL, 0, DISPATCH_METHOD, &storeParams, none.Out(),
                             nullptr, nullptr),
              S_OK)
        << what << LastError();
    // loadFromURL is called with the path alone here, and the model must come back as the call's
    // result.
    Variant path = Variant::Utf8(file), result;
    DISPPARAMS loadParams{&path, nullptr, 1, 0};
    ASSERT_EQ(mapper->Invoke(m.load, GUID_NULL, 0, DISPATCH_METHOD, &loadParams, result.Out(), nullptr,
                             nullptr),
              S_OK)
        << what << LastError();
    ASSERT_EQ(result.vt, VT_DISPATCH) << what;
    ComPtr<IPersistXMLPropertyBag> loaded;
    ASSERT_EQ(result.pdispVal->QueryInterface(IID_IPersistXMLPropertyBag, loaded.PutVoid()), S_OK);
    CLSID loadedClass;
    // The class ID shows which model came back; for the partner mapper it is the album class.
    loaded->GetClassID(&loadedClass);
    EXPECT_EQ(loadedClass, *m.model) << what;
    // The out argument by reference.
    Variant slot, ref;
    // A by-reference variant pointing at slot; as rgvarg[0] it is the last parameter, so the
    // mapper writes the model through it and slot is checked afterwards.
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &slot;
    std::vector<Variant> byRef = {ref, Variant::Utf8(file)};
    DISPPARAMS refParams{byRef.data(), nullptr, 2, 0};
    ASSERT_EQ(mapper->Invoke(m.load, GUID_NULL, 0, DISPATCH_METHOD, &refParams, none.Out(), nullptr,
                             nullptr),
              S_OK)
        << what;
    EXPECT_EQ(slot.vt, VT_DISPATCH) << what;
    // A missing file fails with the mapper's own message.
    Variant missing = Variant::Utf8(Path("missing.xml"));
    DISPPARAMS missingParams{&missing, nullptr, 1, 0};
    EXPECT_EQ(mapper->Invoke(m.load, GUID_NULL, 0, DISPATCH_METHOD, &missingParams, result.Out(),
                             nullptr, nullptr),
              E_FAIL)
        << what;
    // rfind(prefix, 0) == 0 holds only when LastError begins with the prefix, so whatever reason
    // follows it is not fixed here.
    EXPECT_EQ(LastError().rfind("Unable to load XML document: cannot open '" + Path("missing.xml") + "'", 0), 0u)
        << what;
  }
}

// The sample partner album reads as the album a user would build by hand,
// and the partner mapper writes back what it reads.
TEST_F(MapperTest, PartnerSampleIsTheAlbumBuiltByHand) {
  // Built by hand to match the sample file's content; both sides are compared with identifiers
  // blanked.
  auto expected = Create<IStillsSlideShow1>(CLSID_StillsSlideShow1);
  expected->put_tvSystem(VEXAXMLTVPAL);
  expected->put_stillDelay(5000);
  expected->put_stillTitleVisibleTime(3000);
  ComPtr<ITitleSlide> title;
  expected->get_titleSlide(title.Put());
  Bstr l1(u"Summer 2002"), l2(u"At the lake house");
  title->put_line1(l1.Get());
  title->put_line2(l2.Get());
  ComPtr<ISeqOfStillImage> stills;
  expected->get_stillImages(stills.Put());
  // The second caption carries an '&' through the partner stylesheet, and the third photo has an
  // empty caption.
  const char* photos[][2] = {{"photos/arrival.jpg", "Arrival"},
                             {"photos/the pier.jpg", "On the pier & the boat"},
                             {"photos/sunset.jpg", ""}};
  for (const auto& p : photos) {
    ComPtr<IStillImage> s;
    stills->AddStillImage(s.Put());
    Bstr path = Bstr::FromUtf8(p[0]), caption = Bstr::FromUtf8(p[1]);
    s->put_originalFilename(path.Get());
    s->put_title(caption.Get());
  }
  ComPtr<ISeqOfAudio> audios;
  expected->get_audios(audios.Put());
  ComPtr<IAudio> track;
  audios->AddAudio(track.Put());
  Bstr theme(u"music/theme.mp3");
  track->put_originalFilename(theme.Get());

  auto partner = Create<IMarwickXML>(CLSID_MarwickXML);
  Bstr sample = Bstr::FromUtf8(SourceData("samples/marwick-album.xml"));
  ComPtr<IStillsSlideShow1> loaded;
  ASSERT_EQ(partner->loadFromURL(sample.Get(), loaded.Put()), S_OK) << LastError();
  // Blanked identifiers on both sides, since the hand-built album and the loaded one do not share
  // them.
  const std::string want = Internal(expected.Get(), u"AlbumManifest", true);
  EXPECT_EQ(Internal(loaded.Get(), u"AlbumManifest", true), want);

  // Written back in the partner format and read again: the same album.
  Bstr partnerOut = Bstr::FromUtf8(Path("partner.xml"));
  // Stored in the partner format and reloaded, then compared with the same text, so this round
  // trip loses nothing.
  ASSERT_EQ(partner->storeToFile(partnerOut.Get(), loaded.Get()), S_OK) << LastError();
  ComPtr<IStillsSlideShow1> again;
  ASSERT_EQ(partner->loadFromURL(partnerOut.Get(), again.Put()), S_OK) << LastError();
  EXPECT_EQ(Internal(again.Get(), u"AlbumManifest", true), want);

  // Converted without a model, the file loads with the album mapper.
  Bstr converted = Bstr::FromUtf8(Path("converted.xml"));
  // Converts from the partner file straight to an album file, with no model in between; the album
  // mapper must then load the result.
  ASSERT_EQ(partner->convertToStillsSlideShow1XML(sample.Get(), converted.Get()), S_OK) << LastError();
  auto albumMapper = Create<IStillsSlideShow1XML>(CLSID_StillsSlideShow1XML);
  ComPtr<IStillsSlideShow1> fromConverted;
  ASSERT_EQ(albumMapper->loadFromURL(converted.Get(), fromConverted.Put()), S_OK) << LastError();
  EXPECT_EQ(Internal(fromConverted.Get(), u"AlbumManifest", true), want);

  // Our transform gives what an independent processor gives with the same
  // stylesheet.
  VEXA_NEED_CHECKER("xsltproc");
  std::string theirs, ours;
  ASSERT_EQ(Shell("xsltproc '" + SourceData("xslt/MarwickInput.xsl") + "' '" + sample.Utf8() + "'",
                    &theirs),
            0)
      << theirs;
  ASSERT_TRUE(vexa::base::ReadFile(converted.Utf8(), &ours));
  // The mapper's input conversion must equal xsltproc's output with the same stylesheet, byte for
  // byte.
  EXPECT_EQ(ours, theirs);
  // The output direction: xsltproc applies MarwickOutput.xsl to an album file, and the partner
  // mapper must write the same text for the same model; theirs is reused for this second output.
  const std::string album = Path("album.xml");
  ASSERT_EQ(albumMapper->storeToFile(Bstr::FromUtf8(album).Get(), fromConverted.Get()), S_OK);
  ASSERT_EQ(Shell("xsltproc '" + SourceData("xslt/MarwickOutput.xsl") + "' '" + album + "'", &theirs), 0);
  std::string partnerText;
  // Overwrites the partner file written earlier.
  ASSERT_EQ(partner->storeToFile(partnerOut.Get(), fromConverted.Get()), S_OK);
  ASSERT_TRUE(vexa::base::ReadFile(partnerOut.Utf8(), &partnerText));
  EXPECT_EQ(partnerText, theirs);
}

// An album file read into the model through the stylesheet that copies
// every node: its comments, processing instructions and entity references,
// between elements or inside values, change nothing of what it loads. The
// partner format's values take in the text of their entity references, as
// its stylesheet reads them.
TEST_F(MapperTest, CommentsInstructionsAndEntityReferencesChangeNothingLoaded) {
  auto albumMapper = Create<IStillsSlideShow1XML>(CLSID_StillsSlideShow1XML);
  auto album = FullAlbum();
  const std::string clean = Path("clean.xml");
  // The clean file is read back as text so that markup can be spliced into it.
  ASSERT_EQ(albumMapper->storeToFile(Bstr::FromUtf8(clean).Get(), album.Get()), S_OK) << LastError();
  std::string text;
  ASSERT_TRUE(vexa::base::ReadFile(clean, &text));
  // Markup after every tag, a comment and a reference inside a value.
  const std::size_t top = text.find("<AlbumManifest");
  ASSERT_NE(top, std::string::npos);
  std::string marked = text.substr(0, top) + "<!DOCTYPE AlbumManifest [<!ENTITY e 'E'>]><!--c--><?p x?>";
  const std::size_t end = text.rfind("</AlbumManifest>");
  ASSERT_NE(end, std::string::npos);
  // Every '>' from the top tag up to the closing tag is followed by a comment, a reference to e
  // and an instruction; "<tvSystem>" becomes "<tvSystem><!--c-->&e;<?p x?>". The closing tag
  // itself is left out of the loop and handled below.
  for (std::size_t i = top; i < end; ++i) {
    marked += text[i];
    if (text[i] == '>') marked += "<!--c-->&e;<?p x?>";
  }
  marked += text.substr(end) + "<!--c--><?p x?>";
  const std::size_t value = marked.find("dir/photo 1.jpg");
  ASSERT_NE(value, std::string::npos);
  // "dir/photo" is the first 9 characters; the replacement reads "dir/ph", a comment, "o", &e;,
  // "to", so the loaded name equals "dir/photo 1.jpg" only if the comment and &e; add nothing to
  // the value.
  marked.replace(value, 9, "dir/ph<!--c-->o&e;to");
  const std::string markedPath = Path("marked.xml");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(markedPath, marked));
  ComPtr<IStillsSlideShow1> loaded;
  ASSERT_EQ(albumMapper->loadFromURL(Bstr::FromUtf8(markedPath).Get(), loaded.Put()), S_OK) << LastError();
  EXPECT_EQ(Internal(loaded.Get(), u"AlbumManifest"), Internal(album.Get(), u"AlbumManifest"));

  auto partner = Create<IMarwickXML>(CLSID_MarwickXML);
  const std::string partnerPath = Path("partner-marked.xml");
  // Unlike the album case, &d; must add its text "photos/" to the values: the path must load as
  // "photos/arrival.jpg" and the caption as "Arrival photos/", while the comments and instructions
  // add nothing, so the title line loads as "Summer".
  ASSERT_TRUE(vexa::base::WriteFileAtomic(
      partnerPath,
      "<?xml version='1.0'?><!DOCTYPE marwickAlbum [<!ENTITY d 'photos/'>]><!--c--><marwickAlbum><!--c-->"
      "<titleLine>Sum<!--c-->mer<?p?></titleLine><still><path>&d;arr<!--c-->ival.jpg</path>"
      "<caption>Arri<?p x?>val &d;</caption></still><!--c--></marwickAlbum>"));
  ComPtr<IStillsSlideShow1> fromPartner;
  ASSERT_EQ(partner->loadFromURL(Bstr::FromUtf8(partnerPath).Get(), fromPartner.Put()), S_OK) << LastError();
  const std::string internal = Internal(fromPartner.Get(), u"AlbumManifest");
  // Substring checks, since the rest of this album keeps its defaults.
  for (const char* held : {"<line1>Summer</line1>", "<originalFilename>photos/arrival.jpg</originalFilename>",
                           "<title>Arrival photos/</title>"}) {
    EXPECT_NE(internal.find(held), std::string::npos) << held << "\n" << internal;
  }
}

// Every file fails with E_FAIL and an error message, and leaves the album null.
TEST_F(MapperTest, LoadFailures) {
  // Well-formed, and in the album namespace, but topped by the wrong element.
  vexa::base::WriteFileAtomic(Path("manifest.xml"),
                              "<DiscManifest xmlns='http://schemas.vexa.example/go/di-cv-vexa-1-6'/>");
  vexa::base::WriteFileAtomic(Path("other-ns.xml"), "<AlbumManifest xmlns='urn:other'/>");
  vexa::base::WriteFileAtomic(Path("no-ns.xml"), "<AlbumManifest/>");
  vexa::base::WriteFileAtomic(Path("broken.xml"), "<AlbumManifest");
  // More attributes on one element than the libraries read in linear time.
  std::string crowded = "<?xml version='1.0'?>\n<AlbumManifest xmlns='http://schemas.vexa.example/go/di-cv-vexa-1-6'";
  // 5000 attributes on one element, far above the 256 the expected message names.
  for (int i = 0; i < 5000; ++i) crowded += " a" + std::to_string(i) + "='1'";
  vexa::base::WriteFileAtomic(Path("crowded.xml"), crowded + "><tvSystem>2</tvSystem></AlbumManifest>");
  // More elements than any album holds, after its pictures.
  {
    std::string many = "<?xml version='1.0'?>\n<AlbumManifest xmlns='http://schemas.vexa.example/go/di-cv-vexa-1-6'>"
                       "<stillImages><StillImage><originalFilename>a.jpg</originalFilename></StillImage>"
                       "</stillImages>\n";
    for (int i = 0; i < 1000000; ++i) many += "<x/>";
    vexa::base::WriteFileAtomic(Path("many.xml"), many + "</AlbumManifest>");
  }
  // Larger than any album (a sparse file: nothing of it is on the disk),
  // and files that are no regular files.
  std::ofstream(Path("huge.xml")) << "<AlbumManifest/>";
  // The temporary ofstream is flushed and closed at the end of its statement, so truncate sees the
  // file; 10 << 30 bytes extends it to 10 GiB, reported as "10 GB".
  ASSERT_EQ(::truncate(Path("huge.xml").c_str(), std::int64_t{10} << 30), 0);
  // A FIFO with no writer; the expected message rejects it by its type, as not a regular file.
  ASSERT_EQ(::mkfifo(Path("fifo.xml").c_str(), 0600), 0);
  // The system's text, then why: what the top element is, or the parser's
  // reason naming the file and where in it the parser stopped.
  struct Case {
    const char* file;
    std::string error;
  } cases[] = {
      {"manifest.xml",
       "top element doesn't match: the document's top element is DiscManifest in the namespace "
       "http://schemas.vexa.example/go/di-cv-vexa-1-6"},
      {"other-ns.xml", "top element doesn't match: the document's top element is AlbumManifest in the namespace urn:other"},
      {"no-ns.xml", "top element doesn't match: the document's top element is AlbumManifest in the namespace (none)"},
      {"broken.xml",
       "Unable to load XML document: " + Path("broken.xml") + ", line 1, column 15: Couldn't find end of Start Tag"},
      {"missing.xml", "Unable to load XML document: cannot open '" + Path("missing.xml") + "'"},
      {"huge.xml", "Unable to load XML document: '" + Path("huge.xml") +
                       "' is too large to be read: 10 GB, more than the 32 MB a file of its kind may be"},
      {"fifo.xml", "Unable to load XML document: '" + Path("fifo.xml") + "' is a FIFO, not a regular file"},
      {"crowded.xml",
       "Unable to load XML document: " + Path("crowded.xml") + ": an element carries more than 256 attributes (line 2)"},
      {"many.xml",
       "Unable to load XML document: " + Path("many.xml") + ": the document holds more than 1000000 elements (line 3)"},
  };
  auto mapper = Create<IStillsSlideShow1XML>(CLSID_StillsSlideShow1XML);
  for (const auto& c : cases) {
    Bstr path = Bstr::FromUtf8(Path(c.file));
    ComPtr<IStillsSlideShow1> album;
    EXPECT_EQ(mapper->loadFromURL(path.Get(), album.Put()), E_FAIL) << c.file;
    const std::string error = LastError();
    // Messages starting "Unable" are checked as prefixes, so text after them may vary; the
    // top-element messages must match whole.
    if (c.error.rfind("Unable", 0) == 0) {
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.file;
    } else {
      EXPECT_EQ(error, c.error) << c.file;
    }
    // A failed load leaves the output pointer null.
    EXPECT_FALSE(album) << c.file;
  }
  // The partner mapper's input stylesheet makes nothing of an album file.
  auto partner = Create<IMarwickXML>(CLSID_MarwickXML);
  Bstr manifest = Bstr::FromUtf8(Path("manifest.xml"));
  ComPtr<IStillsSlideShow1> album;
  // The partner mapper finds no album in a DiscManifest file and says so in its own words, matched
  // whole.
  EXPECT_EQ(partner->loadFromURL(manifest.Get(), album.Put()), E_FAIL);
  EXPECT_EQ(LastError(), "couldn't get root element: the document holds no album of this format");
}

// The album file a disc is made of: an album of more stills than a bound
// comes without them, none read, with how many the file holds; a failure in
// the file is told from one of the installation.
TEST_F(MapperTest, AnAlbumFileLoadsWithinItsBoundOfStills) {
  const std::string ns = "xmlns='http://schemas.vexa.example/go/di-cv-vexa-1-6'";
  const std::string good = "<StillImage><originalFilename>a.jpg</originalFilename></StillImage>";
  // Three stills and a title line, like partner.xml below; both files must load with the PAL TV
  // system and the title "Title".
  vexa::base::WriteFileAtomic(Path("own.xml"), "<AlbumManifest " + ns + "><tvSystem>2</tvSystem><stillImages>" + good +
                                                   good + good + "</stillImages><titleSlide><line1>Title</line1>"
                                                   "</titleSlide></AlbumManifest>");
  vexa::base::WriteFileAtomic(Path("partner.xml"), "<marwickAlbum><titleLine>Title</titleLine><tvSystem>PAL</tvSystem>"
                                                   "<still><path>a.jpg</path></still><still><path>b.jpg</path></still>"
                                                   "<still><path>c.jpg</path></still></marwickAlbum>");
  // The same two mapper classes, reached through IAlbumFileLoad.
  auto own = Create<IAlbumFileLoad>(CLSID_StillsSlideShow1XML);
  auto partner = Create<IAlbumFileLoad>(CLSID_MarwickXML);
  // When the file holds more stills than the bound, none are loaded but all are counted: bound 2
  // or 0 against 3 stills gives found 3, loaded 0. A bound of 3 loads all 3, and -1 loads all as
  // if there were no bound.
  struct Case {
    IAlbumFileLoad* mapper;
    const char* file;
    LONG bound;
    HRESULT hr;
    LONG found;
    LONG loaded;
  } cases[] = {
      {own.Get(), "own.xml", 2, S_OK, 3, 0},
      {own.Get(), "own.xml", 0, S_OK, 3, 0},
      {own.Get(), "own.xml", 3, S_OK, 3, 3},
      {own.Get(), "own.xml", -1, S_OK, 3, 3},
      {partner.Get(), "partner.xml", 2, S_OK, 3, 0},
      {partner.Get(), "partner.xml", 3, S_OK, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " within " + std::to_string(c.bound));
    ComPtr<IStillsSlideShow1> album;
    // Starts at -1 so a mapper that leaves it unset fails the check.
    LONG found = -1;
    Bstr path = Bstr::FromUtf8(Path(c.file));
    EXPECT_EQ(c.mapper->loadAlbumFile(path.Get(), c.bound, album.Put(), &found), c.hr) << LastError();
    if (FAILED(c.hr)) {
      EXPECT_FALSE(album);
      continue;
    }
    EXPECT_EQ(found, c.found);
    ASSERT_TRUE(album);
    ComPtr<ISeqOfStillImage> stills;
    album->get_stillImages(stills.Put());
    LONG n = -1;
    stills->get_Count(&n);
    EXPECT_EQ(n, c.loaded);
    // Everything else of the album is there.
    VEXAXMLTVSystem tv = VEXAXMLTVINVALID;
    album->get_tvSystem(&tv);
    EXPECT_EQ(tv, VEXAXMLTVPAL);
    ComPtr<ITitleSlide> title;
    album->get_titleSlide(title.Put());
    Bstr line;
    title->get_line1(line.Out());
    EXPECT_EQ(line.Utf8(), "Title");
  }

  // Stills that are loaded are bounded: an album of more than 10,000 is
  // refused before any is read, unless its caller refuses it by its count.
  for (const int count : {10000, 10001}) {
    SCOPED_TRACE(count);
    std::string many = "<AlbumManifest " + ns + "><stillImages>";
    for (int i = 0; i < count; ++i) many += "<StillImage/>";
    vexa::base::WriteFileAtomic(Path("many.xml"), many + "</stillImages></AlbumManifest>");
    Bstr path = Bstr::FromUtf8(Path("many.xml"));
    ComPtr<IStillsSlideShow1> album;
    LONG found = -1;
    EXPECT_EQ(own->loadAlbumFile(path.Get(), 599, album.Put(), &found), S_OK) << LastError();
    EXPECT_EQ(found, count);
    auto mapper = Create<IStillsSlideShow1XML>(CLSID_StillsSlideShow1XML);
    EXPECT_EQ(mapper->loadFromURL(path.Get(), album.Put()), count > 10000 ? E_FAIL : S_OK);
    // The file's own fault is reported as VEXAXML_E_ALBUMFILE.
    EXPECT_EQ(own->loadAlbumFile(path.Get(), 20000, album.Put(), &found),
              count > 10000 ? VEXAXML_E_ALBUMFILE : S_OK);
    if (count > 10000) {
      EXPECT_EQ(LastError(), "too many stills: the album holds 10001 pictures, more than the 10000 an album may hold");
    }
  }

  // Faults of the file, and one of the installation.
  vexa::base::WriteFileAtomic(Path("cut.xml"), "<AlbumManifest " + ns + "><stillImages>" + good.substr(0, 30));
  // A well-formed file whose top element is neither format's.
  vexa::base::WriteFileAtomic(Path("notes.xml"), "<notes/>");
  struct Fault {
    IAlbumFileLoad* mapper;
    const char* file;
    HRESULT hr;
    std::string error;
  } faults[] = {
      {own.Get(), "missing.xml", VEXAXML_E_ALBUMFILE,
       "Unable to load XML document: cannot open '" + Path("missing.xml") + "': No such file or directory"},
      {own.Get(), "cut.xml", VEXAXML_E_ALBUMFILE,
       "Unable to load XML document: " + Path("cut.xml") + ", line 1, column 113: "},
      {own.Get(), "notes.xml", VEXAXML_E_ALBUMFILE,
       "top element doesn't match: the document's top element is notes in the namespace (none)"},
      {partner.Get(), "own.xml", VEXAXML_E_ALBUMFILE, "couldn't get root element"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.file);
    ComPtr<IStillsSlideShow1> album;
    LONG found = -1;
    Bstr path = Bstr::FromUtf8(Path(f.file));
    EXPECT_EQ(f.mapper->loadAlbumFile(path.Get(), 599, album.Put(), &found), f.hr);
    // Prefix comparison, so a parser's reason after the column may vary.
    EXPECT_EQ(LastError().substr(0, f.error.size()), f.error);
  }
  // With no stylesheet folder, the partner mapper fails with plain E_FAIL, not
  // VEXAXML_E_ALBUMFILE, so a caller tells the installation's fault from the file's.
  SetAppPath("");
  ComPtr<IStillsSlideShow1> album;
  LONG found = -1;
  Bstr path = Bstr::FromUtf8(Path("partner.xml"));
  EXPECT_EQ(partner->loadAlbumFile(path.Get(), 599, album.Put(), &found), E_FAIL);
  EXPECT_EQ(LastError(), "Unable to load XML document: no folder of stylesheets (APP_PATH is not set)");
}

// The stylesheets come from APP_PATH only: a missing stylesheet or a
// missing APP_PATH fails, and nothing is taken from the current directory.
TEST_F(MapperTest, StylesheetsComeFromAppPathOnly) {
  auto album = FullAlbum();
  auto mapper = Create<IStillsSlideShow1XML>(CLSID_StillsSlideShow1XML);
  Bstr good = Bstr::FromUtf8(Path("good.xml"));
  // Stored before APP_PATH is changed below, so this store can succeed.
  ASSERT_EQ(mapper->storeToFile(good.Get(), album.Get()), S_OK);

  // A decoy stylesheet where a relative path would find it.
  const std::string cwd = Path("cwd");
  ASSERT_TRUE(vexa::base::MakeDirs(cwd + "/xslt"));
  std::string identity;
  // The decoys hold the real identity stylesheet, so if either were used the load would succeed
  // and the E_FAIL check below would fail.
  ASSERT_TRUE(vexa::base::ReadFile(SourceData("xslt/SlideShow1Input.xsl"), &identity));
  for (const char* name : {"SlideShow1Input.xsl", "SlideShow1Output.xsl"}) {
    vexa::base::WriteFileAtomic(cwd + "/xslt/" + name, identity);
    vexa::base::WriteFileAtomic(cwd + "/xslt\\" + name, identity);
  }
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The working directory is the decoy folder until restored below, so a relative lookup would
  // find the decoys.
  ASSERT_EQ(chdir(cwd.c_str()), 0);

  auto settings = Create<ISettings>(CLSID_Settings);
  struct Case {
    const char* appPath;
    const char* why;
    const char* input;
    const char* output;
  } cases[] = {
      {"", "no folder of stylesheets (APP_PATH is not set)", "", ""},
      {"/nonexistent-vexa-dir/", "cannot open '/nonexistent-vexa-dir/xslt/",
       "SlideShow1Input.xsl': No such file or directory", "SlideShow1Output.xsl': No such file or directory"},
  };
  for (const auto& c : cases) {
    SetAppPath(c.appPath);
    Bstr dir;
    // settingsDirectory reports the registry value as written, slash included.
    EXPECT_EQ(settings->get_settingsDirectory(dir.Out()), S_OK);
    EXPECT_EQ(dir.Utf8(), c.appPath);
    ComPtr<IStillsSlideShow1> loaded;
    EXPECT_EQ(mapper->loadFromURL(good.Get(), loaded.Put()), E_FAIL) << c.appPath;
    EXPECT_EQ(LastError(), std::string("Unable to load XML document: ") + c.why + c.input);
    Bstr out = Bstr::FromUtf8(Path("out.xml"));
    EXPECT_EQ(mapper->storeToFile(out.Get(), album.Get()), E_FAIL) << c.appPath;
    EXPECT_EQ(LastError(), std::string("unable to convert: ") + c.why + c.output);
    // A failed store creates no output file.
    EXPECT_FALSE(vexa::base::FileExists(out.Utf8()));
  }
  ASSERT_EQ(chdir(previous), 0);
  // The folder cannot be set through Settings; it comes from the registry only.
  EXPECT_EQ(settings->put_settingsDirectory(nullptr), E_NOTIMPL);
}

// The six stylesheet paths of Settings: APP_PATH followed by the path below
// it.
TEST_F(MapperTest, SettingsNamesTheSixStylesheets) {
  using Getter = std::string (*)();
  // Each getter is a static function of CSettings that builds its path from the current APP_PATH.
  const std::pair<Getter, const char*> paths[] = {
      {&CSettings::SlideShow1InputPath, "xslt/SlideShow1Input.xsl"},
      {&CSettings::SlideShow1OutputPath, "xslt/SlideShow1Output.xsl"},
      {&CSettings::MarwickInputPath, "xslt/MarwickInput.xsl"},
      {&CSettings::MarwickOutputPath, "xslt/MarwickOutput.xsl"},
      {&CSettings::DiscManifestInputPath, "xslt/DiscManifestInput.xsl"},
      {&CSettings::DiscManifestOutputPath, "xslt/DiscManifestOutput.xsl"},
  };
  // A Linux folder keeps its backslashes; one written the Windows way has
  // them made separators.
  const std::pair<const char*, const char*> folders[] = {
      {"/opt/vexa\\share\\", "/opt/vexa\\share\\"}, {"C:\\vexa\\share\\", "C:/vexa/share/"}, {"", ""}, {"/srv/", "/srv/"}};
  // A folder starting with '/' keeps its backslashes; one with a drive letter has them turned into
  // slashes, so "C:\vexa\share\" with "xslt/SlideShow1Input.xsl" gives
  // "C:/vexa/share/xslt/SlideShow1Input.xsl". An empty folder leaves the bare relative path.
  for (const auto& [appPath, dir] : folders) {
    SetAppPath(appPath);
    for (const auto& [get, relative] : paths) EXPECT_EQ(get(), dir + std::string(relative)) << appPath;
  }
  // Every path names a stylesheet the installation has.
  SetAppPath(SourceData(""));
  for (const auto& [get, relative] : paths) {
    EXPECT_TRUE(vexa::base::FileExists(get())) << get();
  }
}

TEST_F(MapperTest, FailedStoreLeavesTheTargetAlone) {
  auto album = FullAlbum();
  auto mapper = Create<IStillsSlideShow1XML>(CLSID_StillsSlideShow1XML);
  // None of these folders exist; the message names the containing folder, then the target.
  Bstr nowhere = Bstr::FromUtf8(Path("no/such/dir/album.xml"));
  EXPECT_EQ(mapper->storeToFile(nowhere.Get(), album.Get()), E_FAIL);
  EXPECT_EQ(LastError(), "Unable to store XML document: cannot create a file in '" + Path("no/such/dir") + "' for '" +
                             Path("no/such/dir/album.xml") + "': No such file or directory");
  // A broken output stylesheet: the existing file stays as it was.
  const std::string share = Path("share/");
  ASSERT_TRUE(vexa::base::MakeDirs(share + "xslt"));
  // A stylesheet cut after its 15 characters, so the parser stops at column 16.
  vexa::base::WriteFileAtomic(share + "xslt/SlideShow1Output.xsl", "<xsl:stylesheet");
  // share ends in '/', so share + "xslt/..." is the path the expected message names.
  SetAppPath(share);
  const std::string target = Path("kept.xml");
  // The existing content must survive the failed store unchanged.
  vexa::base::WriteFileAtomic(target, "previous");
  EXPECT_EQ(mapper->storeToFile(Bstr::FromUtf8(target).Get(), album.Get()), E_FAIL);
  EXPECT_EQ(LastError(), "unable to convert: " + share +
                             "xslt/SlideShow1Output.xsl, line 1, column 16: Couldn't find end of Start Tag "
                             "stylesheet line 1");
  std::string kept;
  vexa::base::ReadFile(target, &kept);
  EXPECT_EQ(kept, "previous");
}

}  // namespace
}  // namespace vexa::model::test
