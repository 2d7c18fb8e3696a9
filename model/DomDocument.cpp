// The DOM's documents: parsing, serialising and the factory methods of
// new nodes.
#include <libxslt/xsltutils.h>

#include <cstdint>

#include "model/DomNodes_p.h"
#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace vexa::model {

HRESULT CDomDocument::Reset(xmlDocPtr doc, std::shared_ptr<CompiledStylesheet> style) {
  // A null document is replaced by an empty version 1.0 document, so after a successful Reset the
  // holder always has a document; only a failed allocation leaves the previous holder in place.
  if (!doc) doc = xmlNewDoc(X("1.0"));
  if (!doc) return E_OUTOFMEMORY;
  auto h = std::make_shared<DocHolder>();
  h->doc = doc;
  h->outputStyle = std::move(style);
  holder_ = std::move(h);
  return S_OK;
}

// Appends a node at document level. An XML declaration is not linked but copied into the
// document's version and encoding. A second element and any text are refused. Other nodes are
// moved from wherever they are to the end.
HRESULT CDomDocument::AppendToDocument(xmlNodePtr child) {
  xmlDocPtr doc = holder_->doc;
  if (child->type == XML_PI_NODE && xmlStrEqual(child->name, X("xml"))) {
    // The declaration is the document's version and encoding, never a node.
    const std::string data = child->content ? reinterpret_cast<const char*>(child->content) : "";
    const std::string version = PseudoAttribute(data, "version");
    const std::string encoding = PseudoAttribute(data, "encoding");
    // An absent pseudo-attribute keeps the current value. For example, `encoding="ISO-8859-1"`
    // alone sets only the encoding, and the version stays as it was.
    if (!version.empty()) {
      if (doc->version) xmlFree(const_cast<xmlChar*>(doc->version));
      doc->version = xmlStrdup(X(version));
    }
    if (!encoding.empty()) {
      if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
      doc->encoding = xmlStrdup(X(encoding));
    }
    // The declaration node is not erased from the detached set, so it stays owned by the holder
    // and is freed with it.
    return S_OK;
  }
  if (child->type == XML_ELEMENT_NODE && xmlDocGetRootElement(doc)) return E_FAIL;
  if (child->type == XML_TEXT_NODE) return E_FAIL;
  // Unlinking from the old parent and leaving the detached set must both happen before linking.
  // Otherwise the node would sit in two places, or be freed with the holder while still in the
  // tree.
  if (child->parent) Unlink(*holder_, child);
  holder_->detached.erase(child);
  LinkLast(reinterpret_cast<xmlNodePtr>(doc), child);
  return S_OK;
}

HRESULT CDomDocument::get_documentElement(IXMLDOMElement** element) {
  return WrapAs(this, holder_, xmlDocGetRootElement(holder_->doc), element);
}

HRESULT CDomDocument::putref_documentElement(IXMLDOMElement* element) {
  xmlNodePtr n = nullptr;
  std::shared_ptr<DocHolder> h;
  // Only an element of this same holder can become the root; an element from another document is
  // refused, not imported.
  if (!Access(element, &n, &h) || h != holder_ || n->type != XML_ELEMENT_NODE) {
    return E_INVALIDARG;
  }
  if (n == xmlDocGetRootElement(holder_->doc)) return S_OK;
  if (n->parent) Unlink(*holder_, n);
  holder_->detached.erase(n);
  // The replaced root comes back unlinked. It goes into the detached set so the holder still frees
  // it, and it is counted in unlinks.
  xmlNodePtr old = xmlDocSetRootElement(holder_->doc, n);
  if (old) {
    ++holder_->unlinks;
    holder_->detached.insert(old);
  }
  // Rebinds the namespace references of the moved subtree to the declarations in scope at its new
  // place.
  xmlReconciliateNs(holder_->doc, n);
  return S_OK;
}

HRESULT CDomDocument::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  Variant t;
  // The type is coerced to a 4-byte integer, so a numeric string such as "1" selects an element
  // like the number 1 does.
  if (FAILED(VariantChangeType(&t, &type, 0, VT_I4))) return E_INVALIDARG;
  switch (t.lVal) {
    case NODE_ELEMENT: return NewElement(ToUtf8(name), ToUtf8(namespaceURI), node);
    // For text the name is the node's content, and namespaceURI is ignored.
    case NODE_TEXT: return createTextNode(name, node);
    case NODE_COMMENT: {
      if (HRESULT hr = CheckXmlText(BstrView(name), "the comment"); FAILED(hr)) return hr;
      xmlNodePtr c = xmlNewDocComment(holder_->doc, X(ToUtf8(name)));
      return Adopt(c, node);
    }
    default: return E_INVALIDARG;
  }
}

HRESULT CDomDocument::createElement(BSTR tagName, IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  ComPtr<IXMLDOMNode> n;
  // No namespace is passed, so a prefixed tag such as "a:b" is refused by NewElement.
  HRESULT hr = NewElement(ToUtf8(tagName), std::string(), n.Put());
  if (FAILED(hr)) return hr;
  return n->QueryInterface(IidOf<IXMLDOMElement>(), reinterpret_cast<void**>(element));
}

HRESULT CDomDocument::createTextNode(BSTR data, IXMLDOMNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  if (HRESULT hr = CheckXmlText(BstrView(data), "the text"); FAILED(hr)) return hr;
  return Adopt(xmlNewDocText(holder_->doc, X(ToUtf8(data))), node);
}

HRESULT CDomDocument::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  const std::string t = ToUtf8(target);
  // The target must be a non-empty name without a colon. A target of "xml" passes, and
  // AppendToDocument then takes it as the declaration.
  if (t.empty() || xmlValidateNCName(X(t), 0) != 0) return E_INVALIDARG;
  if (HRESULT hr = CheckXmlText(BstrView(data), "the processing instruction"); FAILED(hr)) return hr;
  return Adopt(xmlNewDocPI(holder_->doc, X(t), X(ToUtf8(data))), node);
}

HRESULT CDomDocument::load(VARIANT source, VARIANT_BOOL* success) {
  // Cleared first, so every early return leaves success false.
  if (success) *success = VARIANT_FALSE;
  std::string bytes;
  std::string url;
  VARIANT view = source;
  // One level of by-reference variant is unwrapped; deeper nesting falls through to E_INVALIDARG.
  if (view.vt == (VT_BYREF | VT_VARIANT) && view.pvarVal) view = *view.pvarVal;
  if (view.vt == VT_BSTR) {
    std::string path = BstrToUtf8(view.bstrVal);
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    url = path;
    // Only a regular file is read (a pipe or a device could hold the load
    // for ever), and only one no larger than any document of the system
    // could be: a larger one is refused by its size before it is read.
    std::string why;
    if (!vexa::base::ReadRegularFile(path, kMaxDocumentBytes, &bytes, &why)) {
      // A failed read still replaces the tree with an empty document. S_FALSE with the reason in
      // parseError_ is the failure result, not an error code.
      Reset(nullptr, nullptr);
      parseError_ = why.empty() ? path + ": cannot be read" : why;
      return S_FALSE;
    }
  } else if (view.vt == (VT_ARRAY | VT_UI1) && view.parray) {
    SAFEARRAY* sa = view.parray;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &data))) return E_INVALIDARG;
    // The bytes are copied unchanged, and their encoding is worked out by Parse.
    bytes.assign(static_cast<const char*>(data), sa->rgsabound[0].cElements);
    SafeArrayUnaccessData(sa);
  } else {
    return E_INVALIDARG;
  }
  return Parse(bytes, url, success);
}

HRESULT CDomDocument::loadXML(BSTR xml, VARIANT_BOOL* success) {
  if (success) *success = VARIANT_FALSE;
  // The BSTR is already converted to UTF-8, so a declared encoding such as UTF-16 would misread
  // it. UTF-8 is forced instead.
  return Parse(BstrToUtf8(xml), std::string(), success, /*ignoreDeclaredEncoding=*/true);
}

HRESULT CDomDocument::get_parseErrorReason(BSTR* reason) {
  return OutString(vexa::base::Utf8ToUtf16(parseError_), reason);
}

HRESULT CDomDocument::save(VARIANT destination) {
  PrepareThread();
  if (destination.vt != VT_BSTR || !destination.bstrVal) return E_INVALIDARG;
  const std::string path = BstrToUtf8(destination.bstrVal);
  if (path.empty()) return E_INVALIDARG;
  std::string text;
  // The text is built before the file is touched, so a failed serialisation leaves any existing
  // file as it was.
  HRESULT hr = Serialise(&text);
  if (FAILED(hr)) return hr;
  std::string why;
  int error = 0;
  if (vexa::base::WriteFileAtomic(path, text, &why, &error)) return S_OK;
  // A folder that is not there is no matter of permission, nor is a disk
  // without room.
  const std::string folder = vexa::base::DirName(path);
  // For example, "/no/such/dir/a.xml" gives STG_E_PATHNOTFOUND when "/no/such/dir" is missing, and
  // a full disk gives NoRoomResult's code. Every other failure gives E_ACCESSDENIED.
  hr = !folder.empty() && !vexa::base::DirExists(folder) ? STG_E_PATHNOTFOUND
       : vexa::base::IsNoRoomError(error)                 ? NoRoomResult(error)
                                                            : E_ACCESSDENIED;
  return ReportError(CLSID_DOMDocument30, why.empty() ? path + ": cannot be written" : why, IID_IXMLDOMDocument, hr);
}

HRESULT CDomDocument::setProperty(BSTR name, VARIANT value) {
  const std::u16string_view n = BstrView(name);
  Variant text;
  // The value is read as a string before the name is checked, so an unconvertible value fails with
  // E_INVALIDARG even for an unknown name.
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return E_INVALIDARG;
  if (n == u"SelectionLanguage") {
    if (BstrView(text.bstrVal) != u"XPath") return E_FAIL;
    return S_OK;
  }
  if (n == u"SelectionNamespaces") {
    // Stored as given; it is not parsed or validated here.
    selectionNamespaces_ = std::u16string(BstrView(text.bstrVal));
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT CDomDocument::getProperty(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  // Initialised first, so a refused name leaves the caller an empty variant rather than garbage.
  VariantInit(value);
  const std::u16string_view n = BstrView(name);
  std::u16string v;
  if (n == u"SelectionLanguage") v = u"XPath";
  else if (n == u"SelectionNamespaces") v = selectionNamespaces_;
  else return E_INVALIDARG;
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
  return S_OK;
}

// The tree as text: through the output method of the stylesheet that
// produced it, else as XML in UTF-8.
HRESULT CDomDocument::Serialise(std::string* out) {
  xmlChar* buf = nullptr;
  int len = 0;
  if (holder_->outputStyle) {
    // With a stylesheet, its output settings (method, encoding, indentation) decide the text
    // rather than the XML dumper.
    if (xsltSaveResultToString(&buf, &len, holder_->doc, holder_->outputStyle->style) != 0) {
      return E_FAIL;
    }
  } else {
    // Format 0 means no indentation is added.
    xmlDocDumpFormatMemoryEnc(holder_->doc, &buf, &len, "UTF-8", 0);
  }
  // A null buffer leaves *out untouched.
  if (buf) {
    out->assign(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    xmlFree(buf);
  }
  return S_OK;
}

HRESULT CDomDocument::Parse(const std::string& bytes, const std::string& url, VARIANT_BOOL* success,
              bool ignoreDeclaredEncoding) {
  PrepareThread();
  parseError_.clear();
  LastLibError().clear();
  // The parser takes the length as an int, so anything above INT32_MAX is refused before it is
  // read.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    Reset(nullptr, nullptr);
    parseError_ = "document too large";
    return S_FALSE;
  }
  // An element with more attributes than the libraries read in linear
  // time is refused before they see it (kMaxAttributes).
  std::string breach = DocumentTooManyAttributes(bytes, ignoreDeclaredEncoding);
  if (!breach.empty()) {
    Reset(nullptr, nullptr);
    parseError_ = url.empty() ? breach : url + ": " + breach;
    return S_FALSE;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return E_OUTOFMEMORY;
  // elementsAndText_ drops comments, processing instructions and entity references as they are
  // parsed.
  xmlDocPtr doc = ReadWithAttributeBounds(ctxt, bytes, url.empty() ? nullptr : url.c_str(),
                                          ignoreDeclaredEncoding ? "UTF-8" : nullptr, &breach, elementsAndText_);
  // Set by the SAX bounds (attribute defaults, entity text, namespaces in scope, element count).
  // The partial document is already freed by then.
  if (!breach.empty()) {
    xmlFreeParserCtxt(ctxt);
    Reset(nullptr, nullptr);
    parseError_ = url.empty() ? breach : url + ": " + breach;
    return S_FALSE;
  }
  // A document that is not well-formed, or that has no root element, is discarded as if parsing
  // had failed.
  if (doc && (!ctxt->wellFormed || !xmlDocGetRootElement(doc))) {
    xmlFreeDoc(doc);
    doc = nullptr;
    if (LastLibError().empty()) LastLibError() = "the document has no element";
  }
  if (!doc) {
    xmlErrorPtr e = xmlCtxtGetLastError(ctxt);
    // The parser's last error is preferred; the library's own last message is the fallback.
    parseError_ = e && e->message ? e->message : LastLibError();
    while (!parseError_.empty() && parseError_.back() == '\n') parseError_.pop_back();
    if (parseError_.empty()) parseError_ = "not well-formed";
    // Where, then why: the file, and the line and column the parser
    // stopped at when it knows them.
    std::string where = url;
    if (e && e->line > 0) {
      where += (where.empty() ? "" : ", ") + std::string("line ") + std::to_string(e->line);
      if (e->int2 > 0) where += ", column " + std::to_string(e->int2);
    }
    if (!where.empty()) parseError_ = where + ": " + parseError_;
  }
  // The context is freed only now, because e points into it.
  xmlFreeParserCtxt(ctxt);
  if (!doc) {
    Reset(nullptr, nullptr);
    return S_FALSE;
  }
  Reset(doc, nullptr);
  if (success) *success = VARIANT_TRUE;
  return S_OK;
}

HRESULT CDomDocument::NewElement(const std::string& qname, const std::string& uri, IXMLDOMNode** node) {
  // A QName such as "x:item" splits at its first colon into prefix "x" and local name "item". A
  // prefix without a URI is refused.
  if (qname.empty() || xmlValidateQName(X(qname), 0) != 0) return E_INVALIDARG;
  std::string prefix, local = qname;
  const auto colon = qname.find(':');
  if (colon != std::string::npos) {
    prefix = qname.substr(0, colon);
    local = qname.substr(colon + 1);
    if (uri.empty()) return E_INVALIDARG;
  }
  xmlNodePtr e = xmlNewDocNode(holder_->doc, nullptr, X(local), nullptr);
  if (!e) return E_OUTOFMEMORY;
  if (!uri.empty()) {
    // Declared on the element itself; appending drops the declaration
    // again where the new parent already has the same binding in scope.
    xmlNsPtr ns = xmlNewNs(e, X(uri), prefix.empty() ? nullptr : X(prefix));
    if (!ns) {
      // The node is not adopted yet, so nothing else would free it.
      xmlFreeNode(e);
      return E_OUTOFMEMORY;
    }
    xmlSetNs(e, ns);
  }
  return Adopt(e, node);
}

// A new node that is not in the tree yet: kept with the tree until it is
// appended or the tree goes.
HRESULT CDomDocument::Adopt(xmlNodePtr n, IXMLDOMNode** out) {
  // Callers pass an xmlNew* result straight in, so null stands for a failed allocation.
  if (!n) return E_OUTOFMEMORY;
  // The detached set owns the node until it is linked into the tree.
  holder_->detached.insert(n);
  return WrapNode(this, holder_, n, out);
}

HRESULT CreateDomDocument(IXMLDOMDocument** out) {
  return ComObject<CDomDocument>::Create(out);
}

bool ReadElementsAndText(IXMLDOMDocument* doc) {
  xmlNodePtr n = nullptr;
  std::shared_ptr<DocHolder> holder;
  ComPtr<IXMLDOMDocument2> ours;
  // Only the document node of this implementation qualifies. Any other node, or a foreign object,
  // returns false.
  if (!Access(doc, &n, &holder) || n->type != XML_DOCUMENT_NODE ||
      FAILED(doc->QueryInterface(IidOf<IXMLDOMDocument2>(), ours.PutVoid()))) {
    return false;
  }
  // Affects only later loads, because Parse passes the flag to the parser; the current tree is
  // unchanged.
  static_cast<CDomDocument*>(ours.Get())->SetElementsAndText(true);
  return true;
}

// The server's class table reaches the document class through this.
HRESULT CreateDomDocumentForFactory(REFIID iid, void** ppv) {
  return ComObject<CDomDocument>::CreateInstance(iid, ppv);
}

}  // namespace vexa::model
