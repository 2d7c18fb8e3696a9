// The mappers: files on disk to model objects and back, through an input
// and an output stylesheet around the internal document shape; Settings,
// which names the stylesheets' directory; and the record kept in a JPEG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "model/Dom_p.h"
#include "model/Model_p.h"
#include "model/Settings_p.h"
#include "platform/base/File.h"
#include "platform/base/OwnedTempDir.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/registry/Registry.h"
#include "idl/ProductKey.h"

using namespace vexa::com;

namespace vexa::model {
namespace {

// The value is read as a narrow string of at most this many bytes.
constexpr std::size_t kMaxSettingsPath = 1024;

// The most stills an album file may hold (kVEXAXMLMaxAlbumStills). A disc
// takes 599; a session of the wizard may gather more before it is cut down
// to a disc, and ten thousand (some sixteen discs) still load and store in
// a second or two and about a hundred megabytes. Each still is a model
// object and, when the album is stored, some twenty elements of a
// document: an album of millions of tiny entries, which fit in a file
// within the document bound, would take gigabytes.
constexpr LONG kMaxAlbumStills = kVEXAXMLMaxAlbumStills;

}  // namespace

// ---- Settings ------------------------------------------------------------------------

std::span<const DispatchEntry<CSettings>> CSettings::DispatchTable() {
  static const DispatchEntry<CSettings> t[] = {
      DispProperty<&CSettings::get_settingsDirectory, &CSettings::put_settingsDirectory>(
          3, u"settingsDirectory"),
  };
  return t;
}

std::string CSettings::Directory() {
  std::string dir;
  if (auto v = vexa::reg::GetString(vexa::reg::Hive::LocalMachine, kProductKey, "APP_PATH")) {
    if (v->size() <= kMaxSettingsPath) dir = *v;
  }
  return dir;
}

HRESULT CSettings::get_settingsDirectory(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Bstr::FromUtf8(Directory()).Detach();
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

namespace {

// A file below the configured folder: the folder and the built-in name
// below it are each made a path of this system on their own, so a Linux
// folder keeps its backslashes while the name's become separators.
std::string BelowFolder(const std::string& folder, const char* relative) {
  return vexa::base::ToNativePath(folder) + vexa::base::ToNativePath(relative);
}

}  // namespace

std::string CSettings::PathOf(const char* relative) { return BelowFolder(Directory(), relative); }

namespace {

// ---- The mapper template ------------------------------------------------------------------

// What a mapper class is: its identity, its model and its stylesheets.
// elementsAndText: the file is read keeping only elements, attributes and
// text (ReadElementsAndText). The system's own formats are read through a
// stylesheet that copies every node, which puts every selection of a node's
// attributes and children in document order: a file of millions of
// comments or processing instructions would take hours to order, and no
// model reads them. The partner format's stylesheet selects elements only
// and reads values as text, which costs time in the file's size alone; its
// values take in the text of the entity references they hold, so its files
// are read whole.
struct MapperSpec {
  const CLSID* classId;
  const IID* iid;
  const CLSID* modelClassId;
  const char16_t* topElement;
  const char* inputXsl;
  const char* outputXsl;
  bool elementsAndText;
};

constexpr MapperSpec kAlbumSpec{&CLSID_StillsSlideShow1XML, &IID_IStillsSlideShow1XML,
                                &CLSID_StillsSlideShow1, u"AlbumManifest",
                                "xslt\\SlideShow1Input.xsl", "xslt\\SlideShow1Output.xsl", true};
constexpr MapperSpec kMarwickSpec{&CLSID_MarwickXML, &IID_IMarwickXML, &CLSID_StillsSlideShow1,
                                  u"AlbumManifest", "xslt\\MarwickInput.xsl",
                                  "xslt\\MarwickOutput.xsl", false};
constexpr MapperSpec kManifestSpec{&CLSID_DiscManifestXML, &IID_IDiscManifestXML,
                                   &CLSID_DiscManifest, u"DiscManifest",
                                   "xslt\\DiscManifestInput.xsl", "xslt\\DiscManifestOutput.xsl", true};
constexpr MapperSpec kEmbedSpec{&CLSID_EmbedImageXML, &IID_IEmbedImageXML, &CLSID_EmbedImage,
                                u"EmbedImage", "xslt\\EmbedImageInput.xsl",
                                "xslt\\EmbedImageOutput.xsl", true};

template <typename I>
HRESULT Create(REFCLSID clsid, ComPtr<I>* out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<I>(), out->PutVoid());
}

// The stylesheet path: the settings directory joined with the relative
// path (BelowFolder). An empty directory gives "": without
// APP_PATH nothing is read from the current directory.
HRESULT StylesheetPath(const char* relative, std::string* path) {
  ComPtr<ISettings> settings;
  HRESULT hr = Create(CLSID_Settings, &settings);
  if (FAILED(hr)) return hr;
  Bstr dir;
  hr = settings->get_settingsDirectory(dir.Out());
  if (FAILED(hr)) return hr;
  path->clear();
  if (dir.Length() > 0) *path = BelowFolder(dir.Utf8(), relative);
  return S_OK;
}

// Loads a stylesheet document; a missing directory or file leaves it empty.
HRESULT LoadStylesheet(IXMLDOMDocument* xsl, const std::string& path, VARIANT_BOOL* ok) {
  *ok = VARIANT_FALSE;
  if (path.empty()) return S_FALSE;
  return xsl->load(Variant::Utf8(path), ok);
}

// Why a document did not load: the parser's reason, which names the file.
std::string LoadFailure(IXMLDOMDocument* doc) {
  Bstr reason;
  if (FAILED(doc->get_parseErrorReason(reason.Out())) || reason.Length() == 0) return "";
  return reason.Utf8();
}

// Why loading a stylesheet failed: no folder to find it in, or its load.
std::string StylesheetFailure(IXMLDOMDocument* xsl, const std::string& path) {
  if (path.empty()) return "no folder of stylesheets (APP_PATH is not set)";
  return LoadFailure(xsl);
}

// The text of the comment editor's error block, between its
// "<Description>" and "  </Description>".
std::string EditorText(const std::string& block) {
  const std::string open = "<Description>", close = "  </Description>";
  const std::size_t a = block.find(open);
  const std::size_t b = block.rfind(close);
  if (a == std::string::npos || b == std::string::npos || b < a + open.size()) return block;
  return block.substr(a + open.size(), b - a - open.size());
}

template <typename T, typename Itf, typename ModelItf>
class XMLMapper : public ComObjectRoot,
                  public DispatchImpl<T, Itf>,
                  public SupportErrorInfoImpl<Itf> {
 public:
  using Interfaces = InterfaceMap<Itf, Via<IDispatch, Itf>, ISupportErrorInfo>;
  static const TypeLibraryId& TypeLibrary() { return kVEXAXMLLib; }

  // Late-bound calls: loadFromURL gives the model as its result (or through
  // a by-reference last argument), storeToFile takes the path and the model.
  static std::span<const DispatchEntry<T>> DispatchTable() {
    static const DispatchEntry<T> t[] = {DispMethodOf<&T::loadFromURL>(T::kLoadId, u"loadFromURL"),
                                         DispMethodOf<&T::storeToFile>(T::kLoadId + 1, u"storeToFile")};
    return t;
  }

 protected:
  HRESULT Error(std::string_view text, HRESULT hr = E_FAIL) {
    return ModelError(*T::kSpec.classId, *T::kSpec.iid, text, hr);
  }
  // The system's text, then ": " and the cause ("" gives the text alone).
  HRESULT Error(std::string_view text, const std::string& cause, HRESULT hr = E_FAIL) {
    std::string full(text);
    if (!cause.empty()) full += (full.empty() ? "" : ": ") + cause;
    return Error(full, hr);
  }
  // The text, then what the failed call below reported.
  HRESULT ErrorFromBelow(std::string_view text, HRESULT hr = E_FAIL) {
    return Error(text, TakeError().Utf8Description(), hr);
  }

  HRESULT Load(BSTR path, ModelItf** out) { return LoadModel(path, out, -1, nullptr, nullptr); }

  // Load, and for an album's caller two things more: with maxStills 0 or
  // more, an album holding more stills than that comes without them (their
  // elements are counted, none is read into a still) and *stillsFound says
  // how many the file holds (else how many were loaded). An album whose
  // stills would be loaded is refused when they are more than
  // kMaxAlbumStills, none of them read. *fileFault says whether a failure
  // lay in the file itself (unreadable, too large, not well-formed, of
  // another format, too many stills or values no model takes) rather than
  // in the installation (a stylesheet).
  HRESULT LoadModel(BSTR path, ModelItf** out, LONG maxStills, LONG* stillsFound, bool* fileFault) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (stillsFound) *stillsFound = 0;
    bool noFault = false;
    bool& inFile = fileFault ? *fileFault : noFault;
    inFile = false;
    SetErrorInfo(0, nullptr);
    ComPtr<IDOMHelper> helper;
    if (FAILED(Create(CLSID_DOMHelper, &helper))) return Error("couldn't create DOMHelper");
    ComPtr<IXMLDOMDocument> in, xsl, result;
    if (FAILED(helper->createDocument(in.Put())) || FAILED(helper->createDocument(xsl.Put())) ||
        FAILED(helper->createDocument(result.Put())) || !in || !xsl || !result) {
      return Error("Unable to create XMLDOMDocument");
    }
    if (T::kSpec.elementsAndText) ReadElementsAndText(in.Get());
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (in->load(Variant::String(BstrView(path)), &ok) != S_OK || !ok) {
      inFile = true;
      return Error("Unable to load XML document", LoadFailure(in.Get()));
    }
    std::string xslPath;
    HRESULT hr = StylesheetPath(T::kSpec.inputXsl, &xslPath);
    if (FAILED(hr)) return hr;
    if (LoadStylesheet(xsl.Get(), xslPath, &ok) != S_OK || !ok) {
      return Error("Unable to load XML document", StylesheetFailure(xsl.Get(), xslPath));
    }
    if (FAILED(helper->transform(in.Get(), xsl.Get(), result.Get()))) return ErrorFromBelow("unable to convert");
    // From here on the stylesheet has done its work: what is wrong is the
    // document it was given.
    inFile = true;
    ComPtr<IXMLDOMElement> top;
    if (FAILED(result->get_documentElement(top.Put())) || !top) {
      return Error("couldn't get root element", "the document holds no album of this format");
    }
    Bstr name, ns;
    top->get_baseName(name.Out());
    top->get_namespaceURI(ns.Out());
    if (name.View() != T::kSpec.topElement || ns.View() != kVexaXmlNamespace) {
      return Error("top element doesn't match",
                   "the document's top element is " + name.Utf8() + " in the namespace " +
                       (ns.Length() ? ns.Utf8() : std::string("(none)")));
    }
    if (*T::kSpec.modelClassId == CLSID_StillsSlideShow1) {
      const LONG found = CountStills(helper.Get(), top.Get(), maxStills);
      if (stillsFound) *stillsFound = found;
      // Stills that are loaded are bounded: an album of more is refused
      // before any of them is read.
      const bool loaded = maxStills < 0 || found <= maxStills;
      if (loaded && found > kMaxAlbumStills) {
        return Error("too many stills", "the album holds " + std::to_string(found) + " pictures, more than the " +
                                            std::to_string(kMaxAlbumStills) + " an album may hold");
      }
    }
    ComPtr<IPersistXMLPropertyBag> model;
    ComPtr<IXMLPropertyBag> bag;
    ComPtr<ModelItf> typed;
    if (FAILED(Create(*T::kSpec.modelClassId, &model)) || FAILED(Create(CLSID_XMLPropertyBag, &bag)) ||
        FAILED(bag->LoadFromXMLTop(top.Get(), model.Get())) || FAILED(model.As(&typed))) {
      // This step has no text of its own: the cause is all there is to say.
      const std::string cause = TakeError().Utf8Description();
      return Error("", cause.empty() ? "the document's values could not be loaded into the model" : cause);
    }
    *out = typed.Detach();
    inFile = false;
    return S_OK;
  }

  // The stills of an album document (the element children of its
  // stillImages, as its collection counts them). When there are more than
  // maxStills (0 or more), the element is taken out of the document, so
  // that the album is loaded without them.
  static LONG CountStills(IDOMHelper* helper, IXMLDOMElement* top, LONG maxStills) {
    Bstr stillsName(u"stillImages"), ns(kVexaXmlNamespace);
    ComPtr<IXMLDOMElement> stills;
    if (FAILED(helper->getElement(top, stillsName.Get(), ns.Get(), stills.Put())) || !stills) return 0;
    LONG count = 0;
    ComPtr<IXMLDOMNode> child;
    stills->get_firstChild(child.Put());
    while (child) {
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      if (type == NODE_ELEMENT && count < std::numeric_limits<LONG>::max()) ++count;
      ComPtr<IXMLDOMNode> next;
      child->get_nextSibling(next.Put());
      child = next;
    }
    if (maxStills >= 0 && count > maxStills) top->removeChild(stills.Get(), nullptr);
    return count;
  }

  HRESULT Store(BSTR path, ModelItf* model) {
    SetErrorInfo(0, nullptr);
    if (!model) return E_POINTER;
    ComPtr<IDOMHelper> helper;
    if (FAILED(Create(CLSID_DOMHelper, &helper))) return Error("couldn't create DOMHelper");
    ComPtr<IXMLDOMDocument> doc;
    if (FAILED(helper->createDocument(doc.Put())) || !doc) {
      return Error("Unable to create XML parser object");
    }
    ComPtr<IXMLDOMElement> top;
    Bstr name(T::kSpec.topElement), ns(kVexaXmlNamespace);
    if (FAILED(helper->addDocumentElement(doc.Get(), name.Get(), ns.Get(), top.Put())) || !top) {
      return Error("couldn't add root element");
    }
    ComPtr<IPersistXMLPropertyBag> persist;
    HRESULT hr = model->QueryInterface(IidOf<IPersistXMLPropertyBag>(), persist.PutVoid());
    if (FAILED(hr)) return hr;
    persist->InitNew();
    ComPtr<IXMLPropertyBag> bag;
    if (FAILED(hr = Create(CLSID_XMLPropertyBag, &bag))) return hr;
    if (FAILED(hr = bag->SaveToXMLTop(top.Get(), persist.Get()))) return hr;
    ComPtr<IXMLDOMDocument> xsl;
    if (FAILED(Create(CLSID_DOMDocument30, &xsl))) return Error("cocreate failed");
    ComPtr<ISettings> settings;
    if (FAILED(Create(CLSID_Settings, &settings))) return Error("couldn't get settings");
    Bstr dir;
    if (FAILED(settings->get_settingsDirectory(dir.Out()))) return Error("couldn't get outputFilename");
    // Without a directory there is no stylesheet: the transform below fails.
    if (dir.Length() > 0) {
      VARIANT_BOOL ok = VARIANT_FALSE;
      const std::string xslPath = BelowFolder(dir.Utf8(), T::kSpec.outputXsl);
      if (FAILED(xsl->load(Variant::Utf8(xslPath), &ok))) return Error("load failed", LoadFailure(xsl.Get()));
    }
    ComPtr<IXMLDOMDocument> out;
    if (FAILED(helper->createDocument(out.Put())) || !out) return Error("Unable to create documentOut");
    if (FAILED(helper->transform(doc.Get(), xsl.Get(), out.Get()))) {
      // A stylesheet that did not load is why nothing could be converted.
      VARIANT_BOOL loaded = VARIANT_FALSE;
      ComPtr<IXMLDOMElement> sheet;
      xsl->get_documentElement(sheet.Put());
      loaded = sheet ? VARIANT_TRUE : VARIANT_FALSE;
      if (!loaded) {
        TakeError();
        const std::string xslPath = dir.Length() ? BelowFolder(dir.Utf8(), T::kSpec.outputXsl) : "";
        return Error("unable to convert", StylesheetFailure(xsl.Get(), xslPath));
      }
      return ErrorFromBelow("unable to convert");
    }
    // A disk without room keeps its own result code (NoRoomResult).
    if (const HRESULT saved = out->save(Variant::String(BstrView(path))); FAILED(saved)) {
      return ErrorFromBelow("Unable to store XML document", NoRoomResult(NoRoomErrorOf(saved)));
    }
    return S_OK;
  }
};

// What the two album mappers add to the template: the load of an album
// file for a caller that makes a disc (idl/vexaxml.h).
template <typename T, typename Itf>
class AlbumMapper : public XMLMapper<T, Itf, IStillsSlideShow1>, public IAlbumFileLoad {
 public:
  using Interfaces = InterfaceMap<Itf, Via<IDispatch, Itf>, ISupportErrorInfo, IAlbumFileLoad>;
  HRESULT loadAlbumFile(BSTR path, LONG maxStills, IStillsSlideShow1** out, LONG* stillsFound) override {
    if (!stillsFound) return E_POINTER;
    bool inFile = false;
    const HRESULT hr = this->LoadModel(path, out, maxStills, stillsFound, &inFile);
    return FAILED(hr) && inFile ? VEXAXML_E_ALBUMFILE : hr;
  }
};

class CStillsSlideShow1XML : public AlbumMapper<CStillsSlideShow1XML, IStillsSlideShow1XML> {
 public:
  static constexpr const MapperSpec& kSpec = kAlbumSpec;
  static constexpr DISPID kLoadId = 1;
  HRESULT loadFromURL(BSTR path, IStillsSlideShow1** out) override { return Load(path, out); }
  HRESULT storeToFile(BSTR path, IStillsSlideShow1* model) override { return Store(path, model); }
};

class CMarwickXML : public AlbumMapper<CMarwickXML, IMarwickXML> {
 public:
  static constexpr const MapperSpec& kSpec = kMarwickSpec;
  static constexpr DISPID kLoadId = 1;
  static std::span<const DispatchEntry<CMarwickXML>> DispatchTable() {
    using C = CMarwickXML;
    static const DispatchEntry<C> t[] = {
        DispMethodOf<&C::loadFromURL>(1, u"loadFromURL"),
        DispMethodOf<&C::storeToFile>(2, u"storeToFile"),
        DispMethodOf<&C::convertToStillsSlideShow1XML>(3, u"convertToStillsSlideShow1XML"),
    };
    return t;
  }
  HRESULT loadFromURL(BSTR path, IStillsSlideShow1** out) override { return Load(path, out); }
  HRESULT storeToFile(BSTR path, IStillsSlideShow1* model) override { return Store(path, model); }

  // A partner album file turned into an album file by the input stylesheet
  // alone, without a model.
  HRESULT convertToStillsSlideShow1XML(BSTR inputFile, BSTR outputFile) override {
    ComPtr<IDOMHelper> helper;
    if (FAILED(Create(CLSID_DOMHelper, &helper))) return Error("couldn't create DOMHelper");
    ComPtr<IXMLDOMDocument> in, out, xsl;
    if (FAILED(helper->createDocument(in.Put())) || !in) {
      return Error("Unable to create XML parser object");
    }
    if (FAILED(helper->createDocument(out.Put())) || !out) return Error("cocreate failed");
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (in->load(Variant::String(BstrView(inputFile)), &ok) != S_OK || !ok) {
      return Error("Unable to load XML document", LoadFailure(in.Get()));
    }
    if (FAILED(Create(CLSID_DOMDocument30, &xsl))) return Error("cocreate failed");
    std::string xslPath;
    HRESULT hr = StylesheetPath(kSpec.inputXsl, &xslPath);
    if (FAILED(hr)) return hr;
    if (FAILED(LoadStylesheet(xsl.Get(), xslPath, &ok))) return Error("load failed", LoadFailure(xsl.Get()));
    if (FAILED(helper->transform(in.Get(), xsl.Get(), out.Get()))) {
      if (!ok) {
        TakeError();
        return Error("unable to convert", StylesheetFailure(xsl.Get(), xslPath));
      }
      return ErrorFromBelow("unable to convert");
    }
    if (FAILED(out->save(Variant::String(BstrView(outputFile))))) {
      return ErrorFromBelow("Unable to store XML document");
    }
    return S_OK;
  }
};

class CDiscManifestXML : public XMLMapper<CDiscManifestXML, IDiscManifestXML, IDiscManifest> {
 public:
  static constexpr const MapperSpec& kSpec = kManifestSpec;
  static constexpr DISPID kLoadId = 5;
  HRESULT loadFromURL(BSTR path, IDiscManifest** out) override { return Load(path, out); }
  HRESULT storeToFile(BSTR path, IDiscManifest* model) override { return Store(path, model); }
};

// A scratch file in a folder of its own in the system's temp folder, removed
// with it when it goes. The folder names its owner, so one a killed run left
// (with the careful writer's half-written copy in it) is taken back by the
// next run; its files are never kept, so they are not synced.
struct TempFile {
  std::string folder = vexa::base::MakeOwnedTempDir(vexa::base::TempDirectory(), "vexaxml-");
  int error = folder.empty() ? errno : 0;  // why no folder could be made
  std::string path = folder.empty() ? std::string() : vexa::base::JoinPath(folder, "BV.xml");
  TempFile() {
    if (!folder.empty()) vexa::base::MarkWorkFolder(folder);
  }
  ~TempFile() {
    if (folder.empty()) return;
    vexa::base::UnmarkWorkFolder(folder);
    vexa::base::RemoveTreeNoFollow(folder);
  }
};

class CEmbedImageXML : public XMLMapper<CEmbedImageXML, IEmbedImageXML, IEmbedImage> {
 public:
  static constexpr const MapperSpec& kSpec = kEmbedSpec;
  static constexpr DISPID kLoadId = 1;
  static std::span<const DispatchEntry<CEmbedImageXML>> DispatchTable() {
    using C = CEmbedImageXML;
    static const DispatchEntry<C> t[] = {
        DispMethodOf<&C::loadFromURL>(1, u"loadFromURL"),
        DispMethodOf<&C::storeToFile>(2, u"storeToFile"),
        DispMethodOf<&C::loadFromJPEG>(3, u"loadFromJPEG"),
        DispMethodOf<&C::storeToJPEG>(4, u"storeToJPEG"),
        DispMethodOf<&C::getMarker>(5, u"getMarker"),
    };
    return t;
  }
  HRESULT loadFromURL(BSTR path, IEmbedImage** out) override { return Load(path, out); }
  HRESULT storeToFile(BSTR path, IEmbedImage* model) override { return Store(path, model); }

  HRESULT getMarker(IJPEGCOM* jpeg, LONG* pIndex, VARIANT* pBytes) override {
    return FindRecord(jpeg, pIndex, pBytes, nullptr);
  }

  HRESULT loadFromJPEG(BSTR pathToJPEG, IEmbedImage** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
      ComPtr<IJPEGCOM> jpeg;
      if (FAILED(Create(CLSID_JPEGCOM, &jpeg))) return Error("cocreate failed");
      if (FAILED(jpeg->put_fromFilename(pathToJPEG))) return Error("put_fromFilename failed");
      if (FAILED(jpeg->start())) return Error("", EditorCause());
      LONG index = 0;
      Variant bytes;
      Damage damage;
      if (FAILED(FindRecord(jpeg.Get(), &index, &bytes, &damage))) return ErrorFromBelow("");
      if (index == 0) {
        // No record: a fresh one. A damaged record reads as none, and is
        // said.
        ComPtr<IEmbedImage> fresh;
        if (FAILED(Create(CLSID_EmbedImage, &fresh))) return ErrorFromBelow("");
        *out = fresh.Detach();
        if (damage.index > 0) return Error(damage.Text() + "; a fresh record is read in its place", S_FALSE);
        return S_OK;
      }
      TempFile tmp;
      if (tmp.path.empty() || !WriteBytes(tmp.path, bytes)) return Error("couldn't create the tmp file");
      Bstr tmpPath = Bstr::FromUtf8(tmp.path);
      if (FAILED(loadFromURL(tmpPath.Get(), out))) return ErrorFromBelow("couldn't loadFromURL");
      return S_OK;
    } catch (const std::exception&) {
      return Error("exception thrown");
    }
  }

  // The record becomes (or replaces) a comment of the photo. The edited
  // copy is made in a temporary file and replaces the photo in one step,
  // only when everything before succeeded.
  HRESULT storeToJPEG(BSTR pathToJPEG, IEmbedImage* model) override {
    try {
      std::string xml;
      {
        TempFile a;
        Bstr aPath = Bstr::FromUtf8(a.path);
        if (a.path.empty()) {
          return Error("couldn't store the file", "no temporary file can be made", NoRoomResult(a.error));
        }
        if (const HRESULT hr = storeToFile(aPath.Get(), model); FAILED(hr)) {
          return ErrorFromBelow("couldn't store the file", NoRoomResult(NoRoomErrorOf(hr)));
        }
        std::string why;
        if (!vexa::base::ReadFile(a.path, &xml, &why)) return Error("couldn't open the tmp file", why);
      }
      SafeArray array(VT_UI1, static_cast<ULONG>(xml.size()));
      void* data = nullptr;
      if (!array.Get() || FAILED(SafeArrayAccessData(array.Get(), &data))) return Error("", "out of memory");
      std::copy(xml.begin(), xml.end(), static_cast<char*>(data));
      SafeArrayUnaccessData(array.Get());
      Variant bytes;
      bytes.vt = VT_ARRAY | VT_UI1;
      bytes.parray = array.Detach();

      TempFile b;
      if (b.path.empty()) return Error("", "no temporary file can be made", NoRoomResult(b.error));
      std::string edited;
      std::vector<Found> found;
      {
        ComPtr<IJPEGCOM> jpeg;
        if (FAILED(Create(CLSID_JPEGCOM, &jpeg))) return Error("cocreate failed");
        if (FAILED(jpeg->put_fromFilename(pathToJPEG))) return Error("put_fromFilename failed");
        Bstr bPath = Bstr::FromUtf8(b.path);
        if (FAILED(jpeg->put_toFilename(bPath.Get())) || FAILED(jpeg->start())) return Error("", EditorCause());
        // Every record the photo holds, damaged ones too (a photo passed
        // through several tools may hold more than one), gives way to the
        // one new record, in the place of the first; every other comment
        // stays as it was.
        if (FAILED(FindRecords(jpeg.Get(), true, &found, nullptr))) return ErrorFromBelow("");
        if (!found.empty()) {
          if (FAILED(jpeg->replaceMarker(found[0].index, bytes))) {
            return Error("couldn't replace embedxml marker", EditorCause());
          }
          for (std::size_t i = found.size(); i-- > 1;) {
            if (FAILED(jpeg->removeMarker(found[i].index))) {
              return Error("couldn't remove embedxml marker", EditorCause());
            }
          }
        } else if (FAILED(jpeg->insertMarker(1, bytes))) {
          return Error("couldn't insert embedxml marker", EditorCause());
        }
        if (const HRESULT hr = jpeg->commit(); FAILED(hr)) {
          return Error("couldn't commit", EditorCause(), NoRoomResult(NoRoomErrorOf(hr)));
        }
      }
      std::string why;
      if (!vexa::base::ReadFile(b.path, &edited, &why)) return Error("couldn't commit", why);
      // The photo is replaced only as the shared output helper allows (a
      // link, a file the user may not write are refused, with the reason).
      if (int error = 0; !vexa::base::WriteFileAtomic(BstrToUtf8(pathToJPEG), edited, &why, &error)) {
        return Error("couldn't write to dest file", why, NoRoomResult(error));
      }
      if (const std::string replaced = ReplacedText(found); !replaced.empty()) return Error(replaced, S_FALSE);
      return S_OK;
    } catch (const std::exception&) {
      return Error("", "exception thrown");
    }
  }

 private:
  // What the comment editor's failed call said.
  static std::string EditorCause() { return EditorText(TakeError().Utf8Description()); }

  // A comment that begins as the record does (its start tag, after an XML
  // declaration) and names its namespace, but does not parse: a record
  // damaged since it was written. Other text that merely mentions the
  // namespace is no record at all.
  struct Damage {
    LONG index = 0;   // the comment's position, 0: none
    std::string why;  // the parser's reason
    std::string Text() const {
      return "the embedxml marker (comment " + std::to_string(index) + ") cannot be parsed" +
             (why.empty() ? std::string() : ": " + why);
    }
  };

  // A comment that is the record, or a damaged one (Damage), with its
  // position.
  struct Found {
    LONG index = 0;
    bool damaged = false;
    std::string why;  // a damaged one's parser's reason
  };

  // The getMarker of the interface; with damage, also the first damaged
  // record when no comment is the record.
  HRESULT FindRecord(IJPEGCOM* jpeg, LONG* pIndex, VARIANT* pBytes, Damage* damage) {
    if (!jpeg || !pIndex || !pBytes) return E_POINTER;
    *pIndex = 0;
    VariantClear(pBytes);
    std::vector<Found> found;
    if (HRESULT hr = FindRecords(jpeg, false, &found, pBytes); FAILED(hr)) return hr;
    for (const Found& f : found) {
      if (!f.damaged) {
        *pIndex = f.index;
        if (damage) *damage = {};
        return S_OK;
      }
      if (damage && damage->index == 0) *damage = {f.index, f.why};
    }
    return S_OK;
  }

  // The comments that are the record or a damaged one, in order: every one
  // (all), or up to the first that is the record, whose bytes go to
  // *recordBytes.
  HRESULT FindRecords(IJPEGCOM* jpeg, bool all, std::vector<Found>* found, VARIANT* recordBytes) {
    try {
      found->clear();
      LONG n = 0;
      if (FAILED(jpeg->get_numMarkers(&n))) return Error("", EditorCause());
      ComPtr<IDOMHelper> helper;
      if (FAILED(Create(CLSID_DOMHelper, &helper))) return Error("createdoc failed");
      bool recordSeen = false;
      for (LONG i = 1; i <= n; ++i) {
        Variant bytes;
        if (FAILED(jpeg->getMarker(i, &bytes))) {
          // An empty comment holds no record; a comment that cannot be
          // read at all is a failure, not "no record".
          const std::string why = EditorCause();
          if (why == "the marker is empty") continue;
          return Error("couldn't get marker", why);
        }
        ComPtr<IXMLDOMDocument> doc;
        if (FAILED(helper->createDocument(doc.Put())) || !doc) return Error("createdoc failed");
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (doc->load(bytes, &ok) != S_OK || !ok) {
          // Not a document: not the record, whatever text it holds.
          if (BeginsAsTheRecord(bytes)) found->push_back({i, true, LoadFailure(doc.Get())});
          continue;
        }
        ComPtr<IXMLDOMElement> top;
        if (FAILED(helper->getDocumentElement(doc.Get(), top.Put()))) return Error("no doc element?");
        Bstr name, ns;
        if (FAILED(top->get_baseName(name.Out())) || FAILED(top->get_namespaceURI(ns.Out()))) {
          return Error("", "the comment's top element cannot be read");
        }
        if (name.View() == kSpec.topElement && ns.View() == kVexaXmlNamespace) {
          found->push_back({i, false, {}});
          if (!recordSeen && recordBytes) *recordBytes = bytes.Detach();
          recordSeen = true;
          if (!all) return S_OK;
        }
      }
      return S_OK;
    } catch (const std::exception&) {
      return Error("exception thrown");
    }
  }

  // What storeToJPEG says of the records it replaced: "" for none or one
  // that was the record, the damage of a damaged one, and of several
  // which they were and where the fresh one went.
  static std::string ReplacedText(const std::vector<Found>& found) {
    if (found.empty() || (found.size() == 1 && !found[0].damaged)) return {};
    if (found.size() == 1) {
      return Damage{found[0].index, found[0].why}.Text() + "; a fresh record is written in its place";
    }
    std::string list;
    for (std::size_t i = 0; i < found.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + std::to_string(found[i].index);
    }
    std::string text = "comments " + list + " are embedxml markers; one fresh record is written in place of comment " +
                       std::to_string(found[0].index) + " and the other" + (found.size() > 2 ? "s are" : " is") +
                       " removed";
    for (const Found& f : found) {
      if (f.damaged) text += "; " + Damage{f.index, f.why}.Text();
    }
    return text;
  }

  // True when the bytes begin as the record's text does: after a byte-order
  // mark, white space, an XML declaration and comments, the start tag of the
  // record's top element (with any prefix), and the record's namespace is
  // named.
  static bool BeginsAsTheRecord(const VARIANT& bytes) {
    if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) return false;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(bytes.parray, &data))) return false;
    const std::string text(static_cast<const char*>(data), bytes.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(bytes.parray);
    std::string_view rest(text);
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    const auto skipSpace = [&] {
      while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n')) {
        rest.remove_prefix(1);
      }
    };
    for (;;) {
      skipSpace();
      std::string_view end;
      if (rest.starts_with("<?")) {
        end = "?>";
      } else if (rest.starts_with("<!--")) {
        end = "-->";
      } else {
        break;
      }
      const std::size_t at = rest.find(end);
      if (at == std::string_view::npos) return false;
      rest.remove_prefix(at + end.size());
    }
    if (!rest.starts_with("<")) return false;
    rest.remove_prefix(1);
    std::size_t nameEnd = 0;
    while (nameEnd < rest.size() && !std::strchr(" \t\r\n/>", rest[nameEnd])) ++nameEnd;
    std::string_view name = rest.substr(0, nameEnd);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    const std::string top = vexa::base::Utf16ToUtf8(kSpec.topElement);
    return name == top && text.find(vexa::base::Utf16ToUtf8(kVexaXmlNamespace)) != std::string::npos;
  }

  static bool WriteBytes(const std::string& path, const VARIANT& bytes) {
    if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) return false;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(bytes.parray, &data))) return false;
    const std::string content(static_cast<const char*>(data), bytes.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(bytes.parray);
    return vexa::base::WriteFileAtomic(path, content);
  }
};

}  // namespace

HRESULT CreateSettings(REFIID iid, void** ppv) { return ComObject<CSettings>::CreateInstance(iid, ppv); }
HRESULT CreateStillsSlideShow1XML(REFIID iid, void** ppv) {
  return ComObject<CStillsSlideShow1XML>::CreateInstance(iid, ppv);
}
HRESULT CreateMarwickXML(REFIID iid, void** ppv) {
  return ComObject<CMarwickXML>::CreateInstance(iid, ppv);
}
HRESULT CreateDiscManifestXML(REFIID iid, void** ppv) {
  return ComObject<CDiscManifestXML>::CreateInstance(iid, ppv);
}
HRESULT CreateEmbedImageXML(REFIID iid, void** ppv) {
  return ComObject<CEmbedImageXML>::CreateInstance(iid, ppv);
}

}  // namespace vexa::model
