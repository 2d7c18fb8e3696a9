// DOMHelper: the few DOM steps the bag, the mappers and the JPEG record
// need, with the program's fixed document set-up.
#include <climits>
#include <cstdlib>
#include <string_view>

#include "model/DomNodes_p.h"
#include "model/Model_p.h"
#include "platform/base/Text.h"

using namespace vexa::com;

namespace vexa::model {
namespace {

// True when nothing is left after trimming XML white space, so an empty string also counts as
// space only.
bool IsSpaceOnly(std::u16string_view s) { return TrimXmlSpace(s).empty(); }

// Absent and empty namespace URIs both mean "no namespace".
bool SameNamespace(BSTR a, BSTR b) { return BstrView(a) == BstrView(b); }

// COM object for IDOMHelper: early-bound callers use the methods directly, late-bound callers
// reach the same methods through DispatchTable, and every named failure goes through Error.
class CDOMHelper : public ComObjectRoot,
                   public DispatchImpl<CDOMHelper, IDOMHelper>,
                   public SupportErrorInfoImpl<IDOMHelper> {
 public:
  using Interfaces = InterfaceMap<IDOMHelper, Via<IDispatch, IDOMHelper>, ISupportErrorInfo>;
  static const TypeLibraryId& TypeLibrary() { return kVEXAXMLLib; }

  // Late-bound calls: arguments in the order of the interface; a method's
  // out value is its result, or goes to a by-reference last argument.
  static std::span<const DispatchEntry<CDOMHelper>> DispatchTable() {
    using C = CDOMHelper;
    // Each entry pairs a dispatch id and a name with one method; a late-bound caller that asks for
    // an id reaches the method listed with it here.
    static const DispatchEntry<C> t[] = {
        DispMethodOf<&C::addElement>(1, u"addElement"),
        DispMethodOf<&C::addLongContent>(2, u"addLongContent"),
        DispMethodOf<&C::addDocumentElement>(3, u"addDocumentElement"),
        DispMethodOf<&C::getDocumentElement>(4, u"getDocumentElement"),
        DispMethodOf<&C::getElement>(5, u"getElement"),
        DispMethodOf<&C::createDocument>(6, u"createDocument"),
        DispMethodOf<&C::getLongContent>(7, u"getLongContent"),
        DispMethodOf<&C::addTextContent>(8, u"addTextContent"),
        DispMethodOf<&C::getTextContent>(9, u"getTextContent"),
        DispMethodOf<&C::getElementByIndex>(10, u"getElementByIndex"),
        DispMethodOf<&C::hasText>(11, u"hasText"),
        DispMethodOf<&C::transform>(12, u"transform"),
    };
    return t;
  }

  // Creates the element in the parent's owner document and appends it after the parent's existing
  // children. The out pointer is cleared first, so it stays null on every failure, and it may be
  // null when the caller only wants the element added.
  HRESULT addElement(IXMLDOMElement* parent, BSTR localName, BSTR nsURI,
                     IXMLDOMElement** addedElement) override {
    if (addedElement) *addedElement = nullptr;
    if (!parent) return E_POINTER;
    ComPtr<IXMLDOMDocument> doc;
    if (FAILED(parent->get_ownerDocument(doc.Put())) || !doc) {
      return Error("couldn't get owner document");
    }
    ComPtr<IXMLDOMNode> node;
    if (FAILED(doc->createNode(Variant::I4(NODE_ELEMENT), localName, nsURI, node.Put())) || !node) {
      return Error("Unable to create Element");
    }
    if (FAILED(parent->appendChild(node.Get(), nullptr))) {
      return Error("Unable to add childXML to parentXML");
    }
    ComPtr<IXMLDOMElement> element;
    if (FAILED(node.As(&element))) return Error("couldn't qi from node to element");
    // Detach hands the element's reference to the caller, who must release it.
    if (addedElement) *addedElement = element.Detach();
    return S_OK;
  }

  // The value is appended in decimal form, so -42 becomes the text "-42"; it is added as a new
  // text node next to any text already there.
  HRESULT addLongContent(IXMLDOMElement* parent, LONG value) override {
    return AppendText(parent, Bstr::FromUtf8(std::to_string(value)), "Unable to add text to LineXML");
  }

  // Makes a new element the root of pDoc and optionally returns it; as in addElement, the out
  // pointer is null on every failure.
  HRESULT addDocumentElement(IXMLDOMDocument* pDoc, BSTR localName, BSTR nsURI,
                             IXMLDOMElement** ppDocumentElement) override {
    if (ppDocumentElement) *ppDocumentElement = nullptr;
    if (!pDoc) return E_POINTER;
    ComPtr<IXMLDOMNode> node;
    if (FAILED(pDoc->createNode(Variant::I4(NODE_ELEMENT), localName, nsURI, node.Put())) || !node) {
      return Error("Unable to create Element");
    }
    ComPtr<IXMLDOMElement> element;
    if (FAILED(node.As(&element))) return Error("couldn't qi from node to element");
    if (FAILED(pDoc->putref_documentElement(element.Get()))) return Error("Unable to add root");
    if (ppDocumentElement) *ppDocumentElement = element.Detach();
    return S_OK;
  }

  HRESULT getDocumentElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppDocumentElement) override {
    if (!ppDocumentElement) return E_POINTER;
    *ppDocumentElement = nullptr;
    if (!pDoc) return E_POINTER;
    HRESULT hr = pDoc->get_documentElement(ppDocumentElement);
    // A document without a root counts as a failure, not as success with a null element.
    if (FAILED(hr) || !*ppDocumentElement) return Error("Unable to get document Element");
    return S_OK;
  }

  // Finds the first direct child element whose local name and namespace both match; deeper
  // descendants are not searched, and no match gives E_FAIL with no error message.
  HRESULT getElement(IXMLDOMElement* parent, BSTR name, BSTR nsURI,
                     IXMLDOMElement** ppElement) override {
    if (!ppElement) return E_POINTER;
    *ppElement = nullptr;
    if (!parent) return E_POINTER;
    // A model reads each of its properties by name from the children of
    // its element, so a document whose element holds millions of other
    // children (a file can) is walked once a property. In this server's
    // own trees the walk compares the library's names in place: a step
    // per child, no node object made and no name converted.
    if (ComPtr<IDomNodeAccess> access;
        SUCCEEDED(parent->QueryInterface(IidOf<IDomNodeAccess>(), access.PutVoid())) && access) {
      // Converted once per call, so each child costs only two byte comparisons.
      const std::string wanted = vexa::base::Utf16ToUtf8(BstrView(name));
      const std::string wantedNs = vexa::base::Utf16ToUtf8(BstrView(nsURI));
      // A null name or null namespace href compares as the empty string, so an element with no
      // namespace matches an empty nsURI, the same rule SameNamespace applies below.
      const auto same = [](const xmlChar* s, const std::string& want) {
        const char* c = s ? reinterpret_cast<const char*>(s) : "";
        return std::string_view(c) == want;
      };
      for (xmlNodePtr c = access->LibNode()->children; c; c = c->next) {
        // The library keeps the prefix apart from the name, so "p:Item" matches the wanted name
        // "Item".
        if (c->type != XML_ELEMENT_NODE || !same(c->name, wanted)) continue;
        if (!same(c->ns ? c->ns->href : nullptr, wantedNs)) continue;
        ComPtr<IXMLDOMDocument> owner;
        parent->get_ownerDocument(owner.Put());
        // Wraps the matched library node as an element of the parent's owner document.
        return WrapAs(owner.Get(), access->LibHolder(), c, ppElement);
      }
      return E_FAIL;
    }
    // Any other DOM implementation is walked through its interfaces, one node object per sibling.
    ComPtr<IXMLDOMNode> child;
    parent->get_firstChild(child.Put());
    while (child) {
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      if (type == NODE_ELEMENT) {
        Bstr base, uri;
        // baseName is the local name without its prefix, matching what the fast path compares.
        child->get_baseName(base.Out());
        child->get_namespaceURI(uri.Out());
        if (base.View() == BstrView(name) && SameNamespace(uri.Get(), nsURI)) {
          return child->QueryInterface(IidOf<IXMLDOMElement>(), reinterpret_cast<void**>(ppElement));
        }
      }
      ComPtr<IXMLDOMNode> next;
      child->get_nextSibling(next.Put());
      child = next;
    }
    return E_FAIL;
  }

  // Builds an empty MSXML 3.0 document that starts with an XML declaration and whose queries use
  // XPath with the program's namespace prefix already bound.
  HRESULT createDocument(IXMLDOMDocument** ppDocument) override {
    if (!ppDocument) return E_POINTER;
    *ppDocument = nullptr;
    // Clears error info left on this thread by an earlier call, so a failure returned here as a
    // bare HRESULT is not read with a stale message.
    SetErrorInfo(0, nullptr);
    // Takes the form xmlns:prefix='uri', the syntax the SelectionNamespaces property expects.
    const std::u16string decl = std::u16string(u"xmlns:") + kVexaXmlSelectionPrefix + u"='" +
                                kVexaXmlNamespace + u"'";
    ComPtr<IXMLDOMDocument> doc;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                doc.PutVoid())) ||
        !doc) {
      return Error("Unable to create XML parser object");
    }
    ComPtr<IXMLDOMNode> pi;
    Bstr target(u"xml"), data(u"version='1.0'");
    HRESULT hr = doc->createProcessingInstruction(target.Get(), data.Get(), pi.Put());
    if (FAILED(hr)) return hr;
    if (FAILED(doc->appendChild(pi.Get(), nullptr))) return Error("can't add pi node");
    ComPtr<IXMLDOMDocument2> doc2;
    if (FAILED(doc.As(&doc2))) return Error("can't qi to Document2");
    Bstr language(u"SelectionLanguage"), namespaces(u"SelectionNamespaces");
    // Set before the namespace mapping, switching queries from the 3.0 default syntax to XPath.
    hr = doc2->setProperty(language.Get(), Variant::String(u"XPath"));
    if (FAILED(hr)) return hr;
    // Its result is not checked, so a failure here still hands back the document.
    doc2->setProperty(namespaces.Get(), Variant::String(decl));
    *ppDocument = doc.Detach();
    return S_OK;
  }

  // get_text returns the text of the element and all its descendants joined together; that text is
  // then read as a decimal number.
  HRESULT getLongContent(IXMLDOMElement* parent, LONG* pContent) override {
    if (!pContent) return E_POINTER;
    if (!parent) return E_POINTER;
    Bstr text;
    if (FAILED(parent->get_text(text.Out()))) return Error("Couldn't get text from node");
    // Leading decimal digits, after white space and a sign; none give 0.
    const std::string s = text.Utf8();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Examples: " -12abc" gives -12, "abc" gives 0, "99999999999" gives INT_MAX and "-99999999999"
    // gives INT_MIN.
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i++] - '0');
      // Capping at INT_MAX + 1 keeps the long long from overflowing on long digit runs while still
      // letting a negative value reach INT_MIN exactly.
      if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    // Only a positive value can still be INT_MAX + 1 here, and it is clamped to INT_MAX.
    if (v > INT_MAX) v = INT_MAX;
    *pContent = static_cast<LONG>(v);
    return S_OK;
  }

  HRESULT addTextContent(IXMLDOMElement* parent, BSTR content) override {
    // A null or empty BSTR has length 0, so nothing is added and S_OK is returned even when parent
    // is null.
    if (SysStringLen(content) == 0) return S_OK;
    return AppendText(parent, Bstr(BstrView(content)), "Unable to add text to element");
  }

  // *pContent must be null or a BSTR this method may free. It is replaced by the first direct text
  // child that is not all white space; if there is none, it is left as passed and S_OK is still
  // returned.
  HRESULT getTextContent(IXMLDOMElement* parent, BSTR* pContent) override {
    if (!pContent) return E_POINTER;
    if (!parent) return E_POINTER;
    ComPtr<IXMLDOMNode> child;
    parent->get_firstChild(child.Put());
    while (child) {
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      // Only direct children of text type count; elements and other node kinds are passed over.
      if (type == NODE_TEXT) {
        Bstr raw;
        child->get_nodeValue(raw.Out());
        // White space between elements is not text of the element.
        if (!IsSpaceOnly(raw.View())) {
          Bstr text;
          if (FAILED(child->get_text(text.Out()))) return Error("Couldn't get text from node");
          SysFreeString(*pContent);
          *pContent = text.Detach();
          return S_OK;
        }
      }
      ComPtr<IXMLDOMNode> next;
      child->get_nextSibling(next.Put());
      child = next;
    }
    return S_OK;
  }

  // index counts element children only, starting at 1: with children text, element, text, element,
  // index 2 gives the second element. An index of 0 or less never matches and gives E_FAIL.
  HRESULT getElementByIndex(IXMLDOMElement* parent, LONG index,
                            IXMLDOMElement** ppElement) override {
    if (!ppElement) return E_POINTER;
    *ppElement = nullptr;
    if (!parent) return E_POINTER;
    LONG count = 0;
    ComPtr<IXMLDOMNode> child;
    parent->get_firstChild(child.Put());
    while (child) {
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      if (type == NODE_ELEMENT && ++count == index) {
        return child->QueryInterface(IidOf<IXMLDOMElement>(), reinterpret_cast<void**>(ppElement));
      }
      ComPtr<IXMLDOMNode> next;
      child->get_nextSibling(next.Put());
      child = next;
    }
    return E_FAIL;
  }

  // Reports true on the first direct text child that is not all white space. An element child seen
  // before that is an error, and no such text at all gives E_FAIL with the result false. Children
  // after the first real text are not checked.
  HRESULT hasText(IXMLDOMElement* pElement, VARIANT_BOOL* theResult) override {
    if (!theResult) return E_POINTER;
    *theResult = VARIANT_FALSE;
    if (!pElement) return E_POINTER;
    ComPtr<IXMLDOMNode> child;
    pElement->get_firstChild(child.Put());
    while (child) {
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      if (type == NODE_ELEMENT) return Error("should only have text");
      if (type == NODE_TEXT) {
        Bstr raw;
        child->get_nodeValue(raw.Out());
        if (!IsSpaceOnly(raw.View())) {
          *theResult = VARIANT_TRUE;
          return S_OK;
        }
      }
      ComPtr<IXMLDOMNode> next;
      child->get_nextSibling(next.Put());
      child = next;
    }
    return E_FAIL;
  }

  HRESULT transform(IXMLDOMDocument* inDoc, IXMLDOMDocument* xslDoc,
                    IXMLDOMDocument* outDoc) override {
    if (!inDoc || !xslDoc || !outDoc) return E_POINTER;
    ComPtr<IDispatch> out;
    // The result document is passed as IDispatch inside a VARIANT, which is how
    // transformNodeToObject takes an object target; outDoc is filled in place.
    if (FAILED(outDoc->QueryInterface(IidOf<IDispatch>(), out.PutVoid()))) {
      return Error("transformNode failed");
    }
    if (FAILED(inDoc->transformNodeToObject(xslDoc, Variant::Dispatch(out.Get())))) {
      return Error("transformNode failed");
    }
    return S_OK;
  }

 private:
  // Tags each failure with this class and interface, using E_FAIL as the code.
  HRESULT Error(std::string_view text) {
    return ModelError(CLSID_DOMHelper, IID_IDOMHelper, text, E_FAIL);
  }

  // Shared by addLongContent and addTextContent. The text node is made by the parent's owner
  // document and appended last, so repeated calls leave several adjacent text nodes.
  HRESULT AppendText(IXMLDOMElement* parent, const Bstr& text, std::string_view appendFailed) {
    if (!parent) return E_POINTER;
    ComPtr<IXMLDOMDocument> doc;
    if (FAILED(parent->get_ownerDocument(doc.Put())) || !doc) {
      return Error("couldn't get owner document");
    }
    ComPtr<IXMLDOMNode> node;
    if (FAILED(doc->createTextNode(text.Get(), node.Put())) || !node) {
      return Error("Unable to create text element");
    }
    if (FAILED(parent->appendChild(node.Get(), nullptr))) return Error(appendFailed);
    return S_OK;
  }
};

// Reports failures the same way as CDOMHelper::Error for the free function below, which has no
// object.
HRESULT IdentityError(std::string_view text) {
  return ModelError(CLSID_DOMHelper, IID_IDOMHelper, text, E_FAIL);
}

}  // namespace

// Creates a CDOMHelper and returns it as the interface named by iid.
HRESULT CreateDOMHelper(REFIID iid, void** ppv) {
  return ComObject<CDOMHelper>::CreateInstance(iid, ppv);
}

// Loads the document at input, runs it through the built-in identity stylesheet into a third
// document and saves that document to output; the stylesheet is loaded before the input.
HRESULT CopyThroughIdentity(std::u16string_view input, std::u16string_view output) {
  ComPtr<IXMLDOMDocument> in, style, out;
  if (FAILED(CreateDomDocument(in.Put())) || FAILED(CreateDomDocument(style.Put())) ||
      FAILED(CreateDomDocument(out.Put()))) {
    return IdentityError("cocreate failed");
  }
  VARIANT_BOOL ok = VARIANT_FALSE;
  Bstr styleText = Bstr::FromUtf8(kIdentityStylesheet);
  // load and loadXML report a parse failure with S_FALSE and a false flag rather than a failing
  // HRESULT, so both the exact S_OK and the flag are checked.
  if (style->loadXML(styleText.Get(), &ok) != S_OK || !ok) return IdentityError("load failed");
  if (in->load(Variant::String(input), &ok) != S_OK || !ok) return IdentityError("load failed");
  ComPtr<IDispatch> outDispatch;
  out.As(&outDispatch);
  if (FAILED(in->transformNodeToObject(style.Get(), Variant::Dispatch(outDispatch.Get())))) {
    return IdentityError("transformNode failed");
  }
  if (FAILED(out->save(Variant::String(output)))) return IdentityError("save failed");
  return S_OK;
}

}  // namespace vexa::model
