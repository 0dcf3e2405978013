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

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

enum TXmlNodeType { ntDocument, ntElement, ntText, ntCData, ntComment, ntProcessingInstruction };

struct XmlBuilder;

class TXmlNode {
public:
  explicit TXmlNode(TXmlNodeType Type) : FType(Type) {}
  // Frees the subtree without recursion, however deep the document nests.
  ~TXmlNode();
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;

  TXmlNodeType NodeType() const noexcept { return FType; }
  // The element's name; for the other kinds a name that no element can have: "#document",
  // "#text", "#cdata-section", "#comment", "#processing-instruction".
  const std::string& NodeName() const noexcept;
  // The characters of a text, CDATA or comment node, the data of a processing instruction;
  // empty for elements and the document. A text node never consists of characters at or
  // below the blank alone: such runs are dropped while parsing.
  const std::string& Text() const noexcept { return FText; }

  // Child nodes in document order.
  const std::vector<std::unique_ptr<TXmlNode>>& ChildNodes() const noexcept { return FChildren; }
  // The first child element named exactly Name (with case), or nil.
  const TXmlNode* FindElement(std::string_view Name) const noexcept;

  // Attributes by exact name.
  bool HasAttr(std::string_view Name) const noexcept;
  std::string GetAttr(std::string_view Name, std::string_view Default = {}) const;
  // The value itself, or nil for a missing attribute; valid as long as the node.
  const std::string* FindAttr(std::string_view Name) const noexcept;
  const std::vector<std::pair<std::string, std::string>>& Attributes() const noexcept {
    return FAttrs;
  }

private:
  friend struct XmlBuilder;
  TXmlNodeType FType;
  std::string FName; // elements only
  std::string FText;
  std::vector<std::pair<std::string, std::string>> FAttrs;
  std::vector<std::unique_ptr<TXmlNode>> FChildren;
};

class TXmlDocument {
public:
  TXmlDocument();
  ~TXmlDocument();

  // Parses Bytes as the whole document, replacing what the document held. Raises
  // EXmlParseError, and then the document is empty.
  void LoadXML(std::string_view Bytes);
  // The same for the bytes from Stream's position to its end.
  void LoadFromStream(vcl::TStream& Stream);

  // The top-level nodes are its children.
  const TXmlNode& DocumentNode() const noexcept { return *FDocument; }
  // The top-level element, or nil while nothing is loaded.
  const TXmlNode* DocumentElement() const noexcept;

private:
  std::unique_ptr<TXmlNode> FDocument;
};

} // namespace xml
