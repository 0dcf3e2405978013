// The XML document reader: a document is parsed whole into a tree of nodes, which the
// options and patch-list readers walk. The bytes are taken as 8-bit text as they stand:
// no code-page conversion, whatever the XML declaration names, and no change of line ends,
// in text, CDATA sections and attribute values alike. The declaration, processing
// instructions, comments and CDATA sections are accepted; the five predefined entities and
// numeric character references up to 255 are decoded; any other entity name, a reference
// above 255, a control byte other than tab, line feed and carriage return, a document type
// declaration, or an end tag that does not repeat its start tag is a syntax error.
#pragma once

#include "platform/vcl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vcl {
class TStream;
}

namespace xml {

// A document that cannot be parsed: what went wrong and where, as
// "XML syntax error at line 3, column 7: mismatched tag"; line and column count from 1, the
// column in bytes.
class EXmlParseError : public vcl::Exception {
public:
  EXmlParseError(const std::string& What, int Line, int Column);
  int Line() const noexcept { return FLine; }
  int Column() const noexcept { return FColumn; }

private:
  int FLine;
  int FColumn;
};

enum TXmlNodeType : unsigned char {
  ntDocument,
  ntElement,
  ntText,
  ntCData,
  ntComment,
  ntProcessingInstruction
};

struct XmlBuilder;
struct TXmlStore;
class TXmlNode;

// An attribute of an element: its name and its value, both held by the document.
class TXmlAttr {
public:
  const std::string& Name() const noexcept { return *FName; }
  std::string_view Value() const noexcept { return {FValue, FLength}; }

private:
  friend struct XmlBuilder;
  const std::string* FName = nullptr;
  const char* FValue = nullptr;
  std::size_t FLength = 0;
};

// The child nodes of a node, in document order: a sequence of node pointers, walked from the
// first through each node's next sibling.
class TXmlNodeList {
public:
  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = const TXmlNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = const TXmlNode* const*;
    using reference = const TXmlNode*;
    const_iterator() = default;
    explicit const_iterator(const TXmlNode* At) : FAt(At) {}
    const TXmlNode* operator*() const noexcept { return FAt; }
    const_iterator& operator++() noexcept;
    const_iterator operator++(int) noexcept {
      const_iterator Old = *this;
      ++*this;
      return Old;
    }
    bool operator==(const const_iterator&) const = default;

  private:
    const TXmlNode* FAt = nullptr;
  };
  TXmlNodeList(const TXmlNode* First, std::size_t Count) : FFirst(First), FCount(Count) {}
  const_iterator begin() const noexcept { return const_iterator(FFirst); }
  const_iterator end() const noexcept { return const_iterator(); }
  std::size_t size() const noexcept { return FCount; }
  bool empty() const noexcept { return FCount == 0; }
  const TXmlNode* front() const noexcept { return FFirst; }

private:
  const TXmlNode* FFirst;
  std::size_t FCount;
};

// A node of a document. Nodes, their texts and attributes live in the document's own store
// (names are held once for the whole document), and are valid as long as the document holds
// what it loaded.
class TXmlNode {
public:
  TXmlNodeType NodeType() const noexcept { return static_cast<TXmlNodeType>(FType); }
  // The element's name; for the other kinds a name that no element can have: "#document",
  // "#text", "#cdata-section", "#comment", "#processing-instruction".
  const std::string& NodeName() const noexcept;
  // The characters of a text, CDATA or comment node, the data of a processing instruction;
  // empty for elements and the document. A text node never consists of characters at or
  // below the blank alone: such runs are dropped while parsing.
  std::string_view Text() const noexcept;

  // Child nodes in document order.
  TXmlNodeList ChildNodes() const noexcept { return {FFirstChild, FChildCount}; }
  // The node after this one in its parent, or nil.
  const TXmlNode* NextSibling() const noexcept { return FNext; }
  // The first child element named exactly Name (with case), or nil.
  const TXmlNode* FindElement(std::string_view Name) const noexcept;

  // Attributes by exact name.
  bool HasAttr(std::string_view Name) const noexcept { return FindAttr(Name) != nullptr; }
  std::string GetAttr(std::string_view Name, std::string_view Default = {}) const;
  // The attribute, or nil when there is none of that name.
  const TXmlAttr* FindAttr(std::string_view Name) const noexcept;
  std::span<const TXmlAttr> Attributes() const noexcept;

private:
  friend struct XmlBuilder;
  friend struct TXmlStore;
  TXmlNode() = default;
  // Forty bytes a node, each allocated once: what a node holds depends on its kind.
  const TXmlNode* FFirstChild = nullptr;
  const TXmlNode* FNext = nullptr;
  const void* FData = nullptr; // elements: their attributes; text kinds: their characters
  union {
    const std::string* FName = nullptr; // elements
    std::size_t FLength;                // text kinds: the number of characters
  };
  uint32_t FChildCount = 0;
  uint32_t FAttrCount : 24 = 0;
  uint32_t FType : 8 = ntDocument;
};

class TXmlDocument {
public:
  TXmlDocument();
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Parses Bytes as the whole document, replacing what the document held. Raises
  // EXmlParseError, and then the document is empty.
  void LoadXML(std::string_view Bytes);
  // The same for the bytes from Stream's position to its end.
  void LoadFromStream(vcl::TStream& Stream);

  // The top-level nodes are its children.
  const TXmlNode& DocumentNode() const noexcept;
  // The top-level element, or nil while nothing is loaded.
  const TXmlNode* DocumentElement() const noexcept;

private:
  std::unique_ptr<TXmlStore> FStore;
};

inline TXmlNodeList::const_iterator& TXmlNodeList::const_iterator::operator++() noexcept {
  FAt = FAt->NextSibling();
  return *this;
}

} // namespace xml
