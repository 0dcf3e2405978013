/*
 * Feeds literal XML to TXmlDocument and checks the node tree, the attribute values and the error
 * positions that come out. The usual path is LoadXML, then DocumentNode or DocumentElement, then
 * ChildNodes, FindElement or GetAttr; the stream test enters through LoadFromStream instead. Nodes
 * are reached through const pointers that the tests never free, and a document that is loaded
 * again is asked for its nodes afresh. Bytes and line ends are compared exactly, so the expected
 * strings hold raw carriage returns and bytes above 0x7F.
 */
#include "platform/xml/Xml.h"
#include "platform/vcl/Streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using xml::TXmlDocument;
using xml::TXmlNode;

// Looks one level deep only, so the shape of a parent compares with one vector. Nodes that are no
// elements appear under fixed names such as "#text".
std::vector<std::string> ChildNames(const TXmlNode& Node) {
  std::vector<std::string> Names;
  for (const auto& Child : Node.ChildNodes())
    Names.push_back(Child->NodeName());
  return Names;
}

// The text of the one child of the root element.
std::string RootText(const std::string& Xml) {
  TXmlDocument D;
  D.LoadXML(Xml);
  const TXmlNode* Root = D.DocumentElement();
  // The marker turns a wrong child count into a readable mismatch and keeps front() away from an
  // empty list.
  if (Root == nullptr || Root->ChildNodes().size() != 1) return "<not one child>";
  // Copied into a string because the document, and the node with it, ends with this function.
  return std::string(Root->ChildNodes().front()->Text());
}

TEST(XmlReader, ListsEveryKindOfNodeInDocumentOrder) {
  TXmlDocument D;
  D.LoadXML("<?xml version=\"1.0\"?>\r\n<!-- top -->\r\n<r>a<!--c-->b<![CDATA[<x>&amp;]]>"
            "<e/><?pi some data?>tail</r>\r\n");
  // The declaration and the line breaks around the root leave no nodes, so two children remain.
  EXPECT_EQ(ChildNames(D.DocumentNode()), (std::vector<std::string>{"#comment", "r"}));
  const TXmlNode* R = D.DocumentNode().FindElement("r");
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R, D.DocumentElement());
  EXPECT_EQ(ChildNames(*R),
            (std::vector<std::string>{"#text", "#comment", "#text", "#cdata-section", "e",
                                      "#processing-instruction", "#text"}));
  // Copied into a vector so that the checks below can pick children by index.
  const std::vector<const TXmlNode*> C(R->ChildNodes().begin(), R->ChildNodes().end());
  EXPECT_EQ(C[0]->Text(), "a");
  EXPECT_EQ(C[1]->Text(), "c");
  // Inside CDATA neither the tag nor the reference is interpreted: "&amp;" stays five characters.
  EXPECT_EQ(C[3]->Text(), "<x>&amp;");
  EXPECT_EQ(C[3]->NodeType(), xml::ntCData);
  // The target "pi" and the blank after it are not part of the text.
  EXPECT_EQ(C[5]->Text(), "some data");
  EXPECT_EQ(C[6]->Text(), "tail");
  EXPECT_EQ(D.DocumentNode().NodeName(), "#document");
}

TEST(XmlReader, FindsElementsAndAttributesByExactName) {
  TXmlDocument D;
  // Two elements are called "archive" and one differs in case only. Finding filename='A' below
  // proves that the first exact match is returned, since the other "archive" has no attributes.
  D.LoadXML("<list><Archive n='1'/><archive filename='A' Size='1' size=''/><archive/></list>");
  const TXmlNode* List = D.DocumentNode().FindElement("list");
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(D.DocumentNode().FindElement("List"), nullptr);
  const TXmlNode* A = List->FindElement("archive");
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->GetAttr("filename"), "A");
  EXPECT_EQ(A->GetAttr("FileName", "dflt"), "dflt");
  EXPECT_EQ(A->GetAttr("Size"), "1");
  EXPECT_TRUE(A->HasAttr("size"));
  // The default is for absent attributes only: one that is present but empty yields its empty
  // value.
  EXPECT_EQ(A->GetAttr("size", "dflt"), "");
  EXPECT_FALSE(A->HasAttr("checksum"));
  EXPECT_EQ(A->GetAttr("checksum"), "");
  EXPECT_EQ(A->FindAttr("checksum"), nullptr);
  ASSERT_NE(A->FindAttr("size"), nullptr);
  EXPECT_EQ(A->FindAttr("size")->Value(), "");
  std::vector<std::pair<std::string, std::string>> Attrs;
  for (const xml::TXmlAttr& Attr : A->Attributes())
    Attrs.emplace_back(Attr.Name(), Attr.Value());
  EXPECT_EQ(Attrs, (std::vector<std::pair<std::string, std::string>>{
                       {"filename", "A"}, {"Size", "1"}, {"size", ""}}));
  EXPECT_TRUE(List->Attributes().empty());
  EXPECT_TRUE(D.DocumentNode().Attributes().empty());

  // Quotes of the other kind and ">" inside a value belong to the value.
  D.LoadXML("<r a='x>\"y' b=\"it's\r\n\"/>");
  EXPECT_EQ(D.DocumentElement()->GetAttr("a"), "x>\"y");
  EXPECT_EQ(D.DocumentElement()->GetAttr("b"), "it's\r\n");
  EXPECT_TRUE(D.DocumentElement()->ChildNodes().empty());
}

TEST(XmlReader, DecodesPredefinedEntitiesAndByteSizedReferences) {
  // Each content is tried as element text and as an attribute value, and both must decode alike.
  struct Case {
    const char* Content;
    // A numeric reference up to 255 becomes one byte: &#xe9; gives 0xE9, and &#0000067; gives "C"
    // despite its leading zeros. That expected literal is split before the C because C is a hex
    // digit and would be taken into the \xff escape.
    std::string Text;
  } Cases[] = {
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#65;&#x42;&#xe9;&#255;&#0000067;", "AB\xe9\xff"
                                            "C"},
      {"a&#13;&#10;b", "a\r\nb"},
      {" x&#32; ", " x  "},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(RootText(std::string("<r>") + C.Content + "</r>"), C.Text) << C.Content;
    TXmlDocument D;
    D.LoadXML(std::string("<r a=\"") + C.Content + "\"/>");
    EXPECT_EQ(D.DocumentElement()->GetAttr("a"), C.Text) << C.Content;
  }
}

TEST(XmlReader, TakesBytesAsTheyStandWhateverTheDeclarationSays) {
  for (const char* Decl : {"", "<?xml version='1.0'?>", "<?xml version='1.0' encoding='UTF-8'?>",
                           "<?xml version='1.0' encoding='UTF-16'?>",
                           "<?xml version='1.0' encoding='windows-1252'?>"}) {
    TXmlDocument D;
    // The value mixes a lone 0xE9, which is not valid UTF-8 here, with the valid pair 0xC3 0xA9,
    // so a conversion between encodings would show up as changed bytes.
    D.LoadXML(std::string(Decl) + "<r a='\xe9\xc3\xa9'>\xfc\xc3\xbc\x80</r>");
    EXPECT_EQ(D.DocumentElement()->GetAttr("a"), "\xe9\xc3\xa9") << Decl;
    EXPECT_EQ(D.DocumentElement()->ChildNodes().front()->Text(), "\xfc\xc3\xbc\x80") << Decl;
  }
  // Names may hold such bytes too.
  TXmlDocument D;
  D.LoadXML("<r\xe9 \xe4ttr='1'/>");
  EXPECT_EQ(D.DocumentElement()->NodeName(), "r\xe9");
  EXPECT_EQ(D.DocumentElement()->GetAttr("\xe4ttr"), "1");
  // A byte-order mark in front is no text.
  D.LoadXML("\xEF\xBB\xBF<r>x</r>");
  EXPECT_EQ(D.DocumentElement()->NodeName(), "r");
}

TEST(XmlReader, KeepsLineEndsTabsAndBlanksAsTheyStand) {
  struct Case {
    std::string Xml;
    std::string Text; // of the root's one child, or of its attribute a
    bool Attribute;
  } Cases[] = {
      {"<r>a\r\nb</r>", "a\r\nb", false},
      {"<r>a\rb\nc</r>", "a\rb\nc", false},
      {"<r>\r\n    value\r\n  </r>", "\r\n    value\r\n  ", false},
      {"<r><![CDATA[x\r\n\ty\r]]></r>", "x\r\n\ty\r", false},
      {"<r a='1\r\n\t2 \r3\n'/>", "1\r\n\t2 \r3\n", true},
      {"<r\r\n  a=\"v\"\r\n  b='w'\r\n/>", "v", true},
  };
  for (const auto& C : Cases) {
    TXmlDocument D;
    // The declaration before the root and the line break after it must not affect what the root
    // holds.
    D.LoadXML("<?xml version='1.0'?>\r\n" + C.Xml + "\r\n");
    const TXmlNode* R = D.DocumentElement();
    ASSERT_NE(R, nullptr);
    if (C.Attribute) {
      EXPECT_EQ(R->GetAttr("a"), C.Text) << C.Xml;
    } else {
      ASSERT_EQ(R->ChildNodes().size(), 1u) << C.Xml;
      EXPECT_EQ(R->ChildNodes().front()->Text(), C.Text) << C.Xml;
    }
  }
}

TEST(XmlReader, DropsRunsOfBlanksAndLineBreaksOnly) {
  TXmlDocument D;
  D.LoadXML("<r>\r\n\t <a> </a>\r\n <!-- c -->\n <b/> x </r>");
  const TXmlNode* R = D.DocumentElement();
  // The three blank runs between the children vanish, and so does the one inside <a>. The last run
  // holds an x, so it stays a text node with its outer blanks kept.
  EXPECT_EQ(ChildNames(*R), (std::vector<std::string>{"a", "#comment", "b", "#text"}));
  EXPECT_TRUE(R->FindElement("a")->ChildNodes().empty());
  EXPECT_EQ((*std::next(R->ChildNodes().begin(), 3))->Text(), " x ");
  // A blank CDATA section is no text run and stays.
  EXPECT_EQ(RootText("<r><![CDATA[ ]]></r>"), " ");
}

// Line and Column count from 1, and Column counts bytes: in the second case two blanks, "<a>", two
// 0xE9 bytes and "</" fill columns 1 to 9, so the wrong name stands at 10. A "\r\n" pair counts as
// one line end. What needs to be only a part of the message.
struct TBadCase {
  std::string Xml;
  int Line, Column;
  std::string What;
};

TEST(XmlReader, SyntaxErrorsSayWhatAndWhere) {
  const TBadCase Cases[] = {
      {"<a></b>", 1, 6, "mismatched tag"},
      {"<r>\r\n  <a>\xe9\xe9</b></r>", 2, 10, "mismatched tag"},
      {"<r a='\r\n'>\r\n\r\n&foo;</r>", 4, 1, "undefined entity"},
      {"<r>&nbsp;</r>", 1, 4, "undefined entity"},
      {"<r>&#256;</r>", 1, 4, "character reference above 255"},
      {"<r a='&#x100;'/>", 1, 1, "character reference above 255"},
      {"<r>\x01</r>", 1, 4, "not well-formed"},
      {"<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", 1, 13, "document type"},
      {"<r>&#X43;</r>", 1, 6, "not well-formed"},
      {"<r>&#0;</r>", 1, 4, "reference to invalid character"},
      {"", 1, 1, "no element found"},
      {"<r>", 1, 4, "no element found"},
      {"<r/><s/>", 1, 5, "junk after document element"},
      {"<r a='1' a='2'/>", 1, 10, "duplicate attribute"},
      {"<r>]]></r>", 1, 6, "not well-formed"},
  };
  for (const auto& C : Cases) {
    TXmlDocument D;
    try {
      D.LoadXML(C.Xml);
      // Reached only when the load did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << C.Xml;
    } catch (const xml::EXmlParseError& E) {
      EXPECT_EQ(E.Line(), C.Line) << C.Xml << ": " << E.Message();
      EXPECT_EQ(E.Column(), C.Column) << C.Xml << ": " << E.Message();
      EXPECT_NE(E.Message().find(C.What), std::string::npos) << E.Message();
      // rfind with position 0 can match only at the front, so this tests the prefix.
      EXPECT_EQ(E.Message().rfind("XML syntax error at line ", 0), 0u) << E.Message();
    }
    EXPECT_EQ(D.DocumentElement(), nullptr) << C.Xml;
  }
}

TEST(XmlReader, AFailedLoadEmptiesTheDocument) {
  TXmlDocument D;
  D.LoadXML("<r/>");
  // The error comes at the end of input, after the root was opened, so neither the earlier tree
  // nor the partly read one may remain.
  EXPECT_THROW(D.LoadXML("<r>"), xml::EXmlParseError);
  EXPECT_TRUE(D.DocumentNode().ChildNodes().empty());
}

// A memory stream is parsed where it lies, any other stream is read: both from the position
// on, and both leave the position at the end.
TEST(XmlReader, LoadsFromTheStreamPositionToItsEnd) {
  const std::string Bytes = "junk<r>ok</r>";
  vcl::TMemoryStream Memory;
  Memory.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // A writable array, because mkdtemp replaces the X's in place.
  char Dir[] = "/tmp/vesk-xml-XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  const std::string Path = std::string(Dir) + "/doc.xml";
  Memory.SaveToFile(Path);
  {
    // The inner block closes the file before its folder is removed.
    vcl::TFileStream File(Path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    for (vcl::TStream* S : {static_cast<vcl::TStream*>(&Memory), static_cast<vcl::TStream*>(&File)}) {
      // Skips the four bytes of "junk", which stand outside any element and would make the parse
      // fail.
      S->SetPosition(4);
      TXmlDocument D;
      D.LoadFromStream(*S);
      EXPECT_EQ(D.DocumentElement()->ChildNodes().front()->Text(), "ok");
      EXPECT_EQ(S->Position(), static_cast<int64_t>(Bytes.size()));
      // At the end there is nothing left to parse.
      EXPECT_THROW(D.LoadFromStream(*S), xml::EXmlParseError);
    }
  }
  std::filesystem::remove_all(Dir);
}

// The reader hands the document to the parser in pieces of about a megabyte: values, line
// ends and error positions must come out as if it were one piece, wherever the cuts fall.
TEST(XmlReader, LargeDocumentsReadAsOnePiece) {
  const int Count = 60000; // about 3 MB, entries of varying length
  std::string Xml = "<list>\r\n";
  // The runs of I % 7 and I % 5 bytes vary the entry length, so that cuts can fall at different
  // places within an entry.
  for (int I = 0; I < Count; ++I)
    Xml += "<e a='" + std::to_string(I) + "\r\n" + std::string(I % 7, '\xe9') + "'>t" +
           std::string(I % 5, '\r') + "</e>\r\n";
  {
    TXmlDocument D;
    // Xml itself stays without its end tag, so the second half of the test can append a faulty
    // entry to the same text.
    D.LoadXML(Xml + "</list>");
    const auto Entries = D.DocumentElement()->ChildNodes();
    ASSERT_EQ(Entries.size(), static_cast<size_t>(Count));
    int I = 0;
    for (const TXmlNode* E : Entries) {
      // ASSERT stops at the first wrong entry instead of reporting thousands that follow from it.
      ASSERT_EQ(E->GetAttr("a"), std::to_string(I) + "\r\n" + std::string(I % 7, '\xe9')) << I;
      ASSERT_EQ(E->ChildNodes().front()->Text(), "t" + std::string(I % 5, '\r')) << I;
      ++I;
    }
  }
  TXmlDocument D;
  try {
    D.LoadXML(Xml + "  <e></f></list>");
    ADD_FAILURE();
  } catch (const xml::EXmlParseError& E) {
    // Each entry ends two lines (in its value and after it), and each of its lone carriage
    // returns one more.
    int Lines = 1 + 1;
    // Counting starts at 2 because of the line break after <list>. Entry 4, for instance, adds 2 +
    // 4 = 6 lines.
    for (int I = 0; I < Count; ++I)
      Lines += 2 + I % 5;
    EXPECT_EQ(E.Line(), Lines);
    // Two blanks, "<e>" and "</" take seven columns, so the mismatched name f is at 8.
    EXPECT_EQ(E.Column(), 8);
  }
}

TEST(XmlReader, SurvivesDeepNestingAndLongTexts) {
  // Deep enough that a parser or destructor recursing once per level could exhaust the stack. The
  // block below ends the document's life too, so tearing the tree down is part of the test.
  const int Depth = 200000;
  std::string Xml;
  for (int I = 0; I < Depth; ++I)
    Xml += "<e>";
  Xml += "x";
  for (int I = 0; I < Depth; ++I)
    Xml += "</e>";
  {
    TXmlDocument D;
    D.LoadXML(Xml);
    const TXmlNode* N = D.DocumentElement();
    int Levels = 0;
    // Descends by loop rather than by recursion and stops at the innermost text node, so Levels
    // counts elements only.
    while (N != nullptr && N->NodeType() == xml::ntElement) {
      ++Levels;
      N = N->ChildNodes().empty() ? nullptr : N->ChildNodes().front();
    }
    EXPECT_EQ(Levels, Depth);
  }
  // 32 << 20 is 33,554,432 bytes, far more than one piece handed to the parser. The text must
  // still arrive as a single node, with the lone carriage return at index 12345 unchanged.
  std::string Long(32 << 20, 'a');
  Long[12345] = '\r';
  TXmlDocument D;
  D.LoadXML("<r>" + Long + "</r>");
  EXPECT_EQ(D.DocumentElement()->ChildNodes().front()->Text(), Long);
}

} // namespace
