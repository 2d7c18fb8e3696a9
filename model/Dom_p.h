// The server's DOM over libxml2 and libxslt: documents, elements and other
// nodes as COM objects (idl/vexaxml.h), with the parser and the transformer
// set up for untrusted input.
//
// Node objects are made on demand and hold the tree they point into alive;
// nodes taken out of a tree are kept until the tree goes, so a node object
// never dangles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "idl/vexaxml.h"

struct _xmlDoc;
struct _xmlNode;
struct _xsltStylesheet;

namespace vexa::model {

// A compiled stylesheet, shared by the documents it produced.
struct CompiledStylesheet {
  _xsltStylesheet* style = nullptr;
  ~CompiledStylesheet();
};

// One libxml2 tree and the nodes detached from it.
struct DocHolder {
  _xmlDoc* doc = nullptr;
  std::unordered_set<_xmlNode*> detached;
  // Counts the nodes taken out of their place in the tree. Appending adds
  // after the last child and moves nothing; only a node taken out changes
  // the positions of the nodes after it, so a walk that remembers where it
  // stopped may go on from there while this count is unchanged.
  std::uint64_t unlinks = 0;
  // The stylesheet whose result this tree is: its output method serialises it.
  std::shared_ptr<CompiledStylesheet> outputStyle;
  ~DocHolder();
};

// Reaches the library node behind any DOM object of this server.
struct IDomNodeAccess : IUnknown {
  virtual _xmlNode* LibNode() = 0;
  virtual std::shared_ptr<DocHolder> LibHolder() = 0;

 protected:
  ~IDomNodeAccess() = default;
};

// The largest file a document is loaded from. The largest documents the
// system reads are album files: a disc takes 599 pictures and the title
// picture, and one picture's entry, as the model writes it, holds at most
// five paths of 4,096 bytes, six names on the disc of up to 255 characters,
// a title and its element names: some 26 KiB, so about 15 MiB for the
// fullest album. Twice that leaves room for escaped characters and for
// layout; a larger file is refused by its size before any of it is read
// (a sparse file of gigabytes would otherwise be read whole).
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{32} << 20;

// How many node objects the DOM has made in this process so far: the work
// of a walk over a tree is that many objects, which tests count.
std::uint64_t DomNodeObjectsMade();

// A new, empty document (version 1.0, no element).
HRESULT CreateDomDocument(IXMLDOMDocument** out);

// Makes every later load of the document (one of this server's) keep only
// elements, their attributes and text: comments, processing instructions
// and entity references make no node, and the text on either side of one
// becomes one text node. No model reads those nodes, and they are what
// makes a transform slow: libxslt puts a selection in document order, and
// libxml2 orders two nodes that are not elements by walking back through
// their siblings to the nearest element, so a run of them (a file can hold
// millions of comments) costs time in the square of its length. With only
// elements and text no two such nodes stand side by side, so ordering them
// is one step each. False when the document is not one of this server's.
bool ReadElementsAndText(IXMLDOMDocument* doc);

// The built-in identity stylesheet: copies every node and attribute.
extern const char kIdentityStylesheet[];

// Where text holds a character that an XML document cannot carry (control
// characters other than tab, line feed and carriage return; U+FFFE, U+FFFF;
// a surrogate without its pair): a description such as "U+0001 at
// character 5", or "" when every character can be written.
std::string CharacterXmlCannotCarry(std::u16string_view text);
// Refuses such text: E_INVALIDARG with error information naming the
// character and where it is; S_OK for text XML can carry.
HRESULT CheckXmlText(std::u16string_view text, std::string_view what);

// Trims XML white space at both ends.
std::u16string_view TrimXmlSpace(std::u16string_view s);

}  // namespace vexa::model

namespace vexa::com {
template <>
struct InterfaceId<vexa::model::IDomNodeAccess> {
  static constexpr IID value = Guid("{3B8A9F55-B8AC-4862-8811-1E01C14D41F5}");
};
}  // namespace vexa::com
