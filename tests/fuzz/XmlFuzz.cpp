// The XML reader on any bytes. A failed load leaves the document empty and names a position
// inside the input; a document that loads, written out again with references for what the
// reader would otherwise change, loads into the same tree. And the same bytes, cut at their
// zero bytes into values and written as attribute values, texts and CDATA sections with no
// more escaping than XML needs, read back exactly: line ends, tabs and bytes above 127 as
// they stand.
#include "platform/xml/Xml.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Escaping '>' everywhere keeps a text from ever holding a literal "]]>", which XML forbids there.
// Quotes, line feeds and tabs become references only in attribute values, while a carriage return
// becomes one in texts too.
void Escape(std::string& Out, std::string_view Text, bool Attribute) {
  for (char C : Text) {
    switch (C) {
    case '&': Out += "&amp;"; break;
    case '<': Out += "&lt;"; break;
    case '>': Out += "&gt;"; break;
    case '"': Out += Attribute ? "&quot;" : "\""; break;
    case '\r': Out += "&#13;"; break;
    case '\n': Out += Attribute ? "&#10;" : "\n"; break;
    case '\t': Out += Attribute ? "&#9;" : "\t"; break;
    default: Out += C;
    }
  }
}

// Appends the node and, by recursion, its subtree in document order. An element always gets a
// start and an end tag, so one read from <a/> goes out as <a></a> and has to load as the same
// tree.
void Write(std::string& Out, const xml::TXmlNode& Node) {
  switch (Node.NodeType()) {
  case xml::ntDocument:
    for (const xml::TXmlNode* Child : Node.ChildNodes())
      Write(Out, *Child);
    break;
  case xml::ntElement:
    Out += '<';
    Out += Node.NodeName();
    for (const xml::TXmlAttr& A : Node.Attributes()) {
      Out += ' ';
      Out += A.Name();
      Out += "=\"";
      Escape(Out, A.Value(), true);
      Out += '"';
    }
    Out += '>';
    for (const xml::TXmlNode* Child : Node.ChildNodes())
      Write(Out, *Child);
    Out += "</";
    Out += Node.NodeName();
    Out += '>';
    break;
  case xml::ntText:
    Escape(Out, Node.Text(), false);
    break;
  case xml::ntCData:
    // References mean nothing inside CDATA sections, comments and processing instructions, so
    // their text goes out raw. That relies on a parsed node not holding its own terminator, which
    // would have ended it while it was read.
    Out += "<![CDATA[";
    Out += Node.Text();
    Out += "]]>";
    break;
  case xml::ntComment:
    Out += "<!--";
    Out += Node.Text();
    Out += "-->";
    break;
  case xml::ntProcessingInstruction:
    // The target is not kept; any name but "xml" will do.
    Out += "<?pi ";
    Out += Node.Text();
    Out += "?>";
    break;
  }
}

// Compares two subtrees in order: the same attributes in a different order count as a difference.
bool Same(const xml::TXmlNode& A, const xml::TXmlNode& B) {
  if (A.NodeType() != B.NodeType() || A.NodeName() != B.NodeName() || A.Text() != B.Text())
    return false;
  const auto AA = A.Attributes(), BA = B.Attributes();
  if (AA.size() != BA.size()) return false;
  for (size_t I = 0; I < AA.size(); ++I)
    if (AA[I].Name() != BA[I].Name() || AA[I].Value() != BA[I].Value()) return false;
  const auto AC = A.ChildNodes(), BC = B.ChildNodes();
  if (AC.size() != BC.size()) return false;
  // Counting the steps also checks that iterating the children visits as many nodes as size()
  // reports.
  size_t Walked = 0;
  for (auto I = AC.begin(), J = BC.begin(); I != AC.end(); ++I, ++J, ++Walked)
    if (J == BC.end() || !Same(**I, **J)) return false;
  return Walked == AC.size();
}

// Bytes that no XML document may hold, not even as a reference.
bool Forbidden(char C) {
  // Where char is signed, a byte above 127 is negative and would pass for a control character
  // without this cast.
  const unsigned char U = static_cast<unsigned char>(C);
  return U < 0x20 && U != '\t' && U != '\n' && U != '\r';
}

void CheckValuesReadBack(std::string_view Bytes) {
  std::vector<std::string> Values;
  // Starting with one empty value keeps back() valid and gives even empty input a value to test.
  // The bytes "a", 0, 0, "b" make three values: "a", "" and "b".
  Values.emplace_back();
  for (char C : Bytes) {
    if (C == '\0')
      Values.emplace_back();
    else if (!Forbidden(C))
      Values.back() += C;
  }
  std::string Doc = "<r>";
  for (const std::string& V : Values) {
    Doc += "<e a=\"";
    for (char C : V)
      Doc += C == '&' ? "&amp;" : C == '<' ? "&lt;" : C == '"' ? "&quot;" : std::string(1, C);
    Doc += "\">";
    for (char C : V)
      Doc += C == '&' ? "&amp;" : C == '<' ? "&lt;" : C == '>' ? "&gt;" : std::string(1, C);
    Doc += "</e>";
    // A value holding "]]>" would close the section early, so it gets no <c> element. The reading
    // loop below repeats this condition to stay in step with the children.
    if (V.find("]]>") == std::string::npos) Doc += "<c><![CDATA[" + V + "]]></c>";
  }
  Doc += "</r>";
  xml::TXmlDocument D;
  try {
    D.LoadXML(Doc);
  } catch (const xml::EXmlParseError&) {
    FUZZ_CHECK(false, "a document of escaped values loads");
  }
  auto Node = D.DocumentElement()->ChildNodes().begin();
  for (const std::string& V : Values) {
    const xml::TXmlNode* E = *Node++;
    FUZZ_CHECK(E->GetAttr("a") == V, "an attribute value reads back as written");
    // An empty value counts as blank as well. A tab and a space leave <e> without children, but "
    // a" must keep its leading space.
    bool Blank = true;
    for (char C : V)
      Blank = Blank && static_cast<unsigned char>(C) <= ' ';
    if (Blank)
      FUZZ_CHECK(E->ChildNodes().empty(), "a blank text is dropped");
    else
      FUZZ_CHECK(E->ChildNodes().size() == 1 && E->ChildNodes().front()->Text() == V,
                 "a text reads back as written");
    if (V.find("]]>") == std::string::npos) {
      const xml::TXmlNode* C = *Node++;
      // Unlike a text, a CDATA section must survive as a node even when it is blank or empty.
      FUZZ_CHECK(C->ChildNodes().size() == 1 && C->ChildNodes().front()->NodeType() == xml::ntCData &&
                     C->ChildNodes().front()->Text() == V,
                 "a CDATA section reads back as written");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  CheckValuesReadBack(Bytes);
  xml::TXmlDocument Document;
  // Gives the document content first, so that the failure check below shows that a failed load
  // clears it.
  Document.LoadXML("<held>before</held>");
  try {
    Document.LoadXML(Bytes);
  } catch (const xml::EXmlParseError& E) {
    FUZZ_CHECK(Document.DocumentElement() == nullptr && Document.DocumentNode().ChildNodes().empty(),
               "a failed load leaves the document empty");
    // A CR directly before an LF is not counted, so the pair makes one line end: "a\r\nb\rc" has 3
    // lines.
    size_t Lines = 1;
    for (size_t I = 0; I < Size; ++I)
      Lines += Bytes[I] == '\n' || (Bytes[I] == '\r' && (I + 1 == Size || Bytes[I + 1] != '\n'));
    FUZZ_CHECK(E.Line() >= 1 && static_cast<size_t>(E.Line()) <= Lines && E.Column() >= 1 &&
                   static_cast<size_t>(E.Column()) <= Size + 1,
               "the error names a place in the input");
    return 0;
  }
  FUZZ_CHECK(Document.DocumentElement() != nullptr, "a loaded document has its element");
  std::string Again;
  Write(Again, Document.DocumentNode());
  xml::TXmlDocument Reread;
  try {
    Reread.LoadXML(Again);
  } catch (const xml::EXmlParseError&) {
    FUZZ_CHECK(false, "a loaded document, written out, loads again");
  }
  // The trees are compared, not the bytes, because Write changes spellings such as empty-element
  // tags and instruction targets.
  FUZZ_CHECK(Same(Document.DocumentNode(), Reread.DocumentNode()),
             "a loaded document, written out, loads into the same tree");
  return 0;
}
