// The DOM's nodes: library set-up and error capture, the text and tree
// helpers, and the objects that stand for elements and other nodes.
#include <libxml/xmlerror.h>
#include <libxslt/extensions.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "model/DomNodes_p.h"
#include "platform/base/Text.h"

namespace vexa::model {

// ---- Library set-up and error capture ---------------------------------------------

// The last message the XML libraries reported on this thread. The libraries
// would print to stderr by default; a library of ours never does.
std::string& LastLibError() {
  // Each thread keeps its own string, so messages reported while another thread parses never mix
  // into this thread's text.
  thread_local std::string text;
  return text;
}

// The generic sink may be called several times for one message, so each formatted fragment is
// appended rather than stored. vsnprintf cuts a fragment to 511 bytes.
void CaptureGeneric(void*, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  LastLibError() += buf;
  // Keeps only the newest 4096 bytes. At 4100 bytes, for example, the first 4 are erased.
  if (LastLibError().size() > 4096) LastLibError().erase(0, LastLibError().size() - 4096);
}

namespace {

void CaptureStructured(void*, xmlErrorPtr error) {
  if (error && error->message) {
    LastLibError() = error->message;
    while (!LastLibError().empty() && LastLibError().back() == '\n') LastLibError().pop_back();
    if (error->line > 0) LastLibError() += " (line " + std::to_string(error->line) + ")";
  }
}
}  // namespace

// A thread must call this before it parses, evaluates XPath or serialises. The libxml2 sinks below
// are per thread, while the libxslt set-up and its generic sink run once for the process.
void PrepareThread() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // libxslt makes its global locks on first use without a lock of its
    // own: made here, once, before worker threads transform documents. Its
    // extension lock comes from xsltInitGlobals, which every new stylesheet
    // and transform context calls; two first transforms at once made two.
    xsltInitGlobals();
    xsltInit();
    xsltSetGenericErrorFunc(nullptr, CaptureGeneric);
  });
  // Set only on the first call on each thread, so later calls cost a flag test.
  thread_local bool prepared = false;
  if (!prepared) {
    xmlSetGenericErrorFunc(nullptr, CaptureGeneric);
    xmlSetStructuredErrorFunc(nullptr, CaptureStructured);
    prepared = true;
  }
}

// A null library string yields an empty string, not an error.
std::u16string FromXml(const xmlChar* s) {
  return s ? vexa::base::Utf8ToUtf16(reinterpret_cast<const char*>(s)) : std::u16string();
}

// The BSTR is allocated with the exact length, so any embedded zero characters survive. A null out
// gives E_POINTER.
HRESULT OutString(const std::u16string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

// Recurses only through element children. Comments, processing instructions and entity references
// add nothing. n must not be null, and a text node passed as n adds nothing because it has no
// children.
void CollectText(xmlNodePtr n, std::string* out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out->append(reinterpret_cast<const char*>(c->content));
    } else if (c->type == XML_ELEMENT_NODE) {
      CollectText(c, out);
    }
  }
}

// Walks parent links upward from node. The result is true when candidate is node itself or any
// ancestor, which appendChild uses to refuse a move into the node's own subtree.
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (xmlNodePtr p = node; p; p = p->parent) {
    if (p == candidate) return true;
  }
  return false;
}

namespace {

// Repoints element and attribute namespace references through the whole subtree, so no node still
// points at `from` once it is freed.
void RedirectNs(xmlNodePtr n, xmlNsPtr from, xmlNsPtr to) {
  if (n->type != XML_ELEMENT_NODE) return;
  if (n->ns == from) n->ns = to;
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    if (a->ns == from) a->ns = to;
  }
  for (xmlNodePtr c = n->children; c; c = c->next) RedirectNs(c, from, to);
}
}  // namespace

// A declaration on n is removed when its prefix already resolves from the parent to the same URI.
// Its users are redirected to the in-scope binding and the declaration is freed. n is skipped when
// it has no element parent, but its children are still visited.
void TidyNamespaces(xmlDocPtr doc, xmlNodePtr n) {
  if (n->type != XML_ELEMENT_NODE) return;
  if (n->parent && n->parent->type == XML_ELEMENT_NODE) {
    // link holds the pointer to the current declaration, so a removal only rewrites that pointer.
    // It advances only past a declaration that is kept.
    xmlNsPtr* link = &n->nsDef;
    while (*link) {
      xmlNsPtr d = *link;
      xmlNsPtr inScope = xmlSearchNs(doc, n->parent, d->prefix);
      if (inScope && xmlStrEqual(inScope->href, d->href)) {
        *link = d->next;
        // Detaches d from the chain before it is freed.
        d->next = nullptr;
        RedirectNs(n, d, inScope);
        xmlFreeNs(d);
      } else {
        link = &d->next;
      }
    }
  }
  for (xmlNodePtr c = n->children; c; c = c->next) TidyNamespaces(doc, c);
}

// child must already be out of any tree. An empty parent (last null) makes child its first child
// as well.
void LinkLast(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

// Given "version='1.0' encoding=\"UTF-8\"" and "encoding", spaces around '=' are skipped and
// "UTF-8" is returned. A match with no '=' and quote, or with an unclosed quote, resumes the
// search after the name. Finding nothing returns "".
std::string PseudoAttribute(const std::string& data, const std::string& name) {
  std::size_t pos = 0;
  while ((pos = data.find(name, pos)) != std::string::npos) {
    std::size_t i = pos + name.size();
    while (i < data.size() && data[i] == ' ') ++i;
    if (i < data.size() && data[i] == '=') {
      ++i;
      while (i < data.size() && data[i] == ' ') ++i;
      if (i < data.size() && (data[i] == '\'' || data[i] == '"')) {
        const char q = data[i];
        const std::size_t end = data.find(q, i + 1);
        if (end != std::string::npos) return data.substr(i + 1, end - i - 1);
      }
    }
    pos += name.size();
  }
  return {};
}

// Fails for null p, for an object without IDomNodeAccess, or for a null node. On a successful
// query both outputs are written even when the node is null.
bool Access(IUnknown* p, xmlNodePtr* node, std::shared_ptr<DocHolder>* holder) {
  if (!p) return false;
  ComPtr<IDomNodeAccess> a;
  if (FAILED(p->QueryInterface(IidOf<IDomNodeAccess>(), a.PutVoid()))) return false;
  *node = a->LibNode();
  *holder = a->LibHolder();
  return *node != nullptr;
}

// The owner is reached through IXMLDOMDocument2 and cast to CDomDocument. Without an owner the
// result is empty.
std::u16string CDomOtherNode::SelectionNamespaces() {
  ComPtr<IXMLDOMDocument2> d;
  if (owner_ && SUCCEEDED(owner_->QueryInterface(IidOf<IXMLDOMDocument2>(), d.PutVoid()))) {
    return static_cast<CDomDocument*>(d.Get())->SelectionNamespaces();
  }
  return {};
}

std::u16string CDomElement::SelectionNamespaces() {
  ComPtr<IXMLDOMDocument2> d;
  if (owner_ && SUCCEEDED(owner_->QueryInterface(IidOf<IXMLDOMDocument2>(), d.PutVoid()))) {
    return static_cast<CDomDocument*>(d.Get())->SelectionNamespaces();
  }
  return {};
}

namespace {
// Relaxed order is used because the value is only a tally read on its own.
std::atomic<std::uint64_t> gNodeObjectsMade{0};
}  // namespace

std::uint64_t DomNodeObjectsMade() { return gNodeObjectsMade.load(std::memory_order_relaxed); }

// A document node hands back the owner itself instead of a new object. Elements become CDomElement
// and every other kind becomes CDomOtherNode. A null n gives S_FALSE with *out null, and only
// calls with a non-null n are counted.
HRESULT WrapNode(IXMLDOMDocument* owner, std::shared_ptr<DocHolder> holder, xmlNodePtr n,
                 IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!n) return S_FALSE;
  gNodeObjectsMade.fetch_add(1, std::memory_order_relaxed);
  if (n->type == XML_DOCUMENT_NODE) {
    if (!owner) return S_FALSE;
    return owner->QueryInterface(IidOf<IXMLDOMNode>(), reinterpret_cast<void**>(out));
  }
  if (n->type == XML_ELEMENT_NODE) {
    return ComObject<CDomElement>::Create(out, ComPtr<IXMLDOMDocument>(owner), std::move(holder), n);
  }
  return ComObject<CDomOtherNode>::Create(out, ComPtr<IXMLDOMDocument>(owner), std::move(holder), n);
}

// Detached nodes that were appended again have a parent and are left to the document. The rest are
// freed before the document.
DocHolder::~DocHolder() {
  for (xmlNodePtr n : detached) {
    if (!n->parent) xmlFreeNode(n);
  }
  if (doc) xmlFreeDoc(doc);
}

// Rejects control characters other than tab, LF and CR, U+FFFE, U+FFFF and unpaired surrogates.
// The position is 1-based in UTF-16 units, so u"a\x01" gives "U+0001 at character 2".
std::string CharacterXmlCannotCarry(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    bool bad = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;  // a pair: one character beyond the first plane
        continue;
      }
      bad = true;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      bad = true;
    }
    if (bad) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "U+%04X at character %zu", static_cast<unsigned>(c), i + 1);
      return buf;
    }
  }
  return "";
}

// For example "the text holds U+0001 at character 2, which XML cannot carry", with E_INVALIDARG.
HRESULT CheckXmlText(std::u16string_view text, std::string_view what) {
  const std::string bad = CharacterXmlCannotCarry(text);
  if (bad.empty()) return S_OK;
  return ReportError(CLSID_DOMDocument30, std::string(what) + " holds " + bad + ", which XML cannot carry",
                     IID_IXMLDOMDocument, E_INVALIDARG);
}

// Trims only the four XML space characters. The result views s, so s must outlive it, and
// all-space input gives an empty view.
std::u16string_view TrimXmlSpace(std::u16string_view s) {
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace vexa::model
