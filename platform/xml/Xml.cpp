#include "platform/xml/Xml.h"

#include "platform/vcl/Streams.h"
#include "platform/vcl/Strings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <expat.h>
#include <new>
#include <type_traits>

namespace xml {

namespace {

const std::string DocumentName = "#document";
const std::string TextName = "#text";
const std::string CDataName = "#cdata-section";
const std::string CommentName = "#comment";
const std::string PIName = "#processing-instruction";

// Expat is given the document as UTF-8 that we make ourselves, one character per byte, and
// told so whatever the declaration says; its UTF-8 output is turned back into bytes. Expat
// also turns CR LF and CR into LF and tabs and line breaks in attribute values into blanks,
// which the reader rule forbids, so before parsing those characters are written as
// character references where references count (text inside the root, attribute values),
// and a carriage return inside a CDATA section, where references do not count, as this
// private-use character, which no byte of the input can produce there.
constexpr unsigned PrivateCR = 0xE00D;

// Where the pre-pass stands in the document.
enum TScanState { ssText, ssTag, ssAttr, ssComment, ssCData, ssPI, ssVerbatim, ssCount };

struct TScanTables {
  std::array<std::array<bool, 256>, ssCount> Stop{};
  TScanTables() {
    for (auto& T : Stop)
      for (int B = 0x80; B < 256; ++B)
        T[static_cast<size_t>(B)] = true;
    for (unsigned char C : {'<', '\r'})
      Stop[ssText][C] = true;
    for (unsigned char C : {'"', '\'', '>'})
      Stop[ssTag][C] = true;
    for (unsigned char C : {'"', '\'', '\r', '\n', '\t', '<'})
      Stop[ssAttr][C] = true;
    Stop[ssComment]['-'] = true;
    Stop[ssCData][']'] = true;
    Stop[ssCData]['\r'] = true;
    Stop[ssPI]['?'] = true;
  }
};
const TScanTables ScanTables;

bool StartsWith(std::string_view S, size_t Pos, std::string_view Prefix) {
  return S.size() - Pos >= Prefix.size() && S.compare(Pos, Prefix.size(), Prefix) == 0;
}

void AppendUtf8(std::string& Out, unsigned CodePoint) {
  if (CodePoint < 0x80) {
    Out += static_cast<char>(CodePoint);
  } else if (CodePoint < 0x800) {
    Out += static_cast<char>(0xC0 | (CodePoint >> 6));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (CodePoint >> 12));
    Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  }
}

// The pre-pass. With Limit set, it stops as soon as the output would grow beyond Limit bytes
// and answers the input offset it reached: the way back from an offset of expat's to ours.
size_t Prepare(std::string_view In, std::string& Out, size_t Limit = SIZE_MAX) {
  TScanState State = ssText;
  char Quote = 0;
  bool EndTag = false;
  long Depth = 0;
  size_t I = 0;
  size_t Previous = 0; // where the last piece written came from
  const size_t N = In.size();
  auto Emit = [&](std::string_view S) { Out.append(S); };
  while (I < N) {
    if (Out.size() == Limit) return I;
    if (Out.size() > Limit) return Previous;
    Previous = I;
    const auto& Stop = ScanTables.Stop[State];
    size_t Run = I;
    while (Run < N && !Stop[static_cast<unsigned char>(In[Run])])
      ++Run;
    if (Run > I) {
      if (Limit != SIZE_MAX && Out.size() + (Run - I) > Limit) return I + (Limit - Out.size());
      Emit(In.substr(I, Run - I));
      I = Run;
      continue;
    }
    unsigned char C = static_cast<unsigned char>(In[I]);
    if (C >= 0x80) {
      AppendUtf8(Out, C);
      ++I;
      continue;
    }
    switch (State) {
    case ssText:
      if (C == '\r') {
        // Outside the root element no reference is allowed, and line ends do not matter.
        Emit(Depth > 0 ? "&#13;" : "\r");
        ++I;
      } else if (StartsWith(In, I, "<!--")) {
        Emit("<!--");
        I += 4;
        State = ssComment;
      } else if (StartsWith(In, I, "<![CDATA[")) {
        Emit("<![CDATA[");
        I += 9;
        State = ssCData;
      } else if (StartsWith(In, I, "<?")) {
        Emit("<?");
        I += 2;
        State = ssPI;
      } else if (StartsWith(In, I, "<!")) {
        State = ssVerbatim; // a document type declaration, which the parse refuses
      } else {
        EndTag = StartsWith(In, I, "</");
        Emit("<");
        ++I;
        State = ssTag;
      }
      break;
    case ssTag:
      Emit(std::string_view(In.data() + I, 1));
      if (C == '>') {
        if (EndTag)
          --Depth;
        else if (In[I - 1] != '/')
          ++Depth;
        State = ssText;
      } else {
        Quote = static_cast<char>(C);
        State = ssAttr;
      }
      ++I;
      break;
    case ssAttr:
      if (C == '\r')
        Emit("&#13;");
      else if (C == '\n')
        Emit("&#10;");
      else if (C == '\t')
        Emit("&#9;");
      else {
        Emit(std::string_view(In.data() + I, 1));
        if (static_cast<char>(C) == Quote) State = ssTag;
      }
      ++I;
      break;
    case ssComment:
      if (StartsWith(In, I, "-->")) {
        Emit("-->");
        I += 3;
        State = ssText;
      } else {
        Emit("-");
        ++I;
      }
      break;
    case ssCData:
      if (C == '\r') {
        AppendUtf8(Out, PrivateCR);
        ++I;
      } else if (StartsWith(In, I, "]]>")) {
        Emit("]]>");
        I += 3;
        State = ssText;
      } else {
        Emit("]");
        ++I;
      }
      break;
    case ssPI:
      if (StartsWith(In, I, "?>")) {
        Emit("?>");
        I += 2;
        State = ssText;
      } else {
        Emit("?");
        ++I;
      }
      break;
    case ssVerbatim:
    case ssCount:
      Emit(std::string_view(In.data() + I, 1));
      ++I;
      break;
    }
  }
  return I;
}

// Expat's UTF-8 back to bytes. False for a character above 255 (only a reference can make
// one), except the private carriage return where AllowPrivateCR says it may stand.
bool DecodeUtf8(const char* S, size_t Len, bool AllowPrivateCR, std::string& Out) {
  Out.reserve(Out.size() + Len);
  for (size_t I = 0; I < Len;) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    if (C < 0x80) {
      // Plain runs go across in one piece.
      size_t J = I + 1;
      while (J < Len && static_cast<unsigned char>(S[J]) < 0x80)
        ++J;
      Out.append(S + I, J - I);
      I = J;
    } else if ((C == 0xC2 || C == 0xC3) && I + 1 < Len) {
      Out += static_cast<char>(((C & 0x1F) << 6) | (static_cast<unsigned char>(S[I + 1]) & 0x3F));
      I += 2;
    } else if (AllowPrivateCR && I + 2 < Len && C == 0xEE &&
               static_cast<unsigned char>(S[I + 1]) == 0x80 &&
               static_cast<unsigned char>(S[I + 2]) == 0x8D) {
      Out += '\r';
      I += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool AllBlank(const std::string& S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) > ' ') return false;
  return true;
}

} // namespace

struct XmlBuilder {
  XML_Parser Parser = nullptr;
  TXmlNode* Document = nullptr;
  std::vector<TXmlNode*> Open;
  std::string PendingText; // expat's UTF-8, gathered from its fragments
  XML_Index PendingStart = 0;
  std::string PendingCData;
  bool InCData = false;
  std::string Failure; // a refusal of our own, when set
  XML_Index FailureByte = 0;

  TXmlNode* Append(TXmlNodeType Type) {
    auto Node = std::make_unique<TXmlNode>(Type);
    TXmlNode* Raw = Node.get();
    Open.back()->FChildren.push_back(std::move(Node));
    return Raw;
  }

  void Fail(const char* What, XML_Index At) {
    if (!Failure.empty()) return;
    Failure = What;
    FailureByte = At;
    XML_StopParser(Parser, XML_FALSE);
  }
  void Fail(const char* What) { Fail(What, XML_GetCurrentByteIndex(Parser)); }

  // At is where the decoded characters began, when that is not the current event.
  bool Decode(const char* S, size_t Len, bool AllowPrivateCR, std::string& Out, XML_Index At = -1) {
    if (DecodeUtf8(S, Len, AllowPrivateCR, Out)) return true;
    Fail("character reference above 255", At >= 0 ? At : XML_GetCurrentByteIndex(Parser));
    return false;
  }

  void FlushText() {
    if (PendingText.empty()) return;
    if (!AllBlank(PendingText)) {
      std::string Text;
      if (Decode(PendingText.data(), PendingText.size(), false, Text, PendingStart))
        Append(ntText)->FText = std::move(Text);
    }
    PendingText.clear();
  }

  static XmlBuilder& Of(void* Data) { return *static_cast<XmlBuilder*>(Data); }

  static void OnStart(void* Data, const XML_Char* Name, const XML_Char** Atts) {
    XmlBuilder& B = Of(Data);
    B.FlushText();
    if (!B.Failure.empty()) return;
    TXmlNode* E = B.Append(ntElement);
    B.Open.push_back(E);
    if (!B.Decode(Name, std::strlen(Name), false, E->FName)) return;
    size_t Count = 0;
    while (Atts[Count])
      Count += 2;
    E->FAttrs.reserve(Count / 2);
    for (size_t I = 0; Atts[I]; I += 2) {
      E->FAttrs.emplace_back();
      auto& A = E->FAttrs.back();
      if (!B.Decode(Atts[I], std::strlen(Atts[I]), false, A.first) ||
          !B.Decode(Atts[I + 1], std::strlen(Atts[I + 1]), false, A.second))
        return;
    }
  }

  static void OnEnd(void* Data, const XML_Char*) {
    XmlBuilder& B = Of(Data);
    B.FlushText();
    if (B.Open.size() > 1) B.Open.pop_back();
  }

  static void OnChars(void* Data, const XML_Char* S, int Len) {
    XmlBuilder& B = Of(Data);
    if (B.InCData) {
      B.PendingCData.append(S, static_cast<size_t>(Len));
      return;
    }
    if (B.PendingText.empty()) B.PendingStart = XML_GetCurrentByteIndex(B.Parser);
    B.PendingText.append(S, static_cast<size_t>(Len));
  }

  static void OnCDataStart(void* Data) {
    XmlBuilder& B = Of(Data);
    B.FlushText();
    B.InCData = true;
    B.PendingCData.clear();
  }

  static void OnCDataEnd(void* Data) {
    XmlBuilder& B = Of(Data);
    B.InCData = false;
    std::string Text;
    if (B.Decode(B.PendingCData.data(), B.PendingCData.size(), true, Text))
      B.Append(ntCData)->FText = std::move(Text);
    B.PendingCData.clear();
  }

  static void OnComment(void* Data, const XML_Char* S) {
    XmlBuilder& B = Of(Data);
    B.FlushText();
    std::string Text;
    if (B.Decode(S, std::strlen(S), true, Text)) B.Append(ntComment)->FText = std::move(Text);
  }

  static void OnPI(void* Data, const XML_Char*, const XML_Char* S) {
    XmlBuilder& B = Of(Data);
    B.FlushText();
    std::string Text;
    if (B.Decode(S, std::strlen(S), true, Text))
      B.Append(ntProcessingInstruction)->FText = std::move(Text);
  }

  // Entities declared in a DTD would be expanded, and undeclared ones dropped silently.
  static void OnDoctype(void* Data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Of(Data).Fail("document type declarations are not supported");
  }
};

EXmlParseError::EXmlParseError(const std::string& What, int Line, int Column)
    : vcl::Exception(vcl::Format("XML syntax error at line %s, column %s: %s",
                                 {vcl::IntToStr(Line), vcl::IntToStr(Column), What})),
      FLine(Line), FColumn(Column) {}

TXmlNode::~TXmlNode() {
  std::vector<std::unique_ptr<TXmlNode>> Pending = std::move(FChildren);
  while (!Pending.empty()) {
    std::unique_ptr<TXmlNode> Node = std::move(Pending.back());
    Pending.pop_back();
    for (auto& Child : Node->FChildren)
      Pending.push_back(std::move(Child));
    Node->FChildren.clear();
  }
}

const std::string& TXmlNode::NodeName() const noexcept {
  switch (FType) {
  case ntDocument:
    return DocumentName;
  case ntElement:
    return FName;
  case ntText:
    return TextName;
  case ntCData:
    return CDataName;
  case ntComment:
    return CommentName;
  case ntProcessingInstruction:
    return PIName;
  }
  return FName;
}

const TXmlNode* TXmlNode::FindElement(std::string_view Name) const noexcept {
  for (const auto& Child : FChildren)
    if (Child->FType == ntElement && Child->FName == Name) return Child.get();
  return nullptr;
}

bool TXmlNode::HasAttr(std::string_view Name) const noexcept {
  for (const auto& A : FAttrs)
    if (A.first == Name) return true;
  return false;
}

std::string TXmlNode::GetAttr(std::string_view Name, std::string_view Default) const {
  const std::string* Value = FindAttr(Name);
  return Value ? *Value : std::string(Default);
}

const std::string* TXmlNode::FindAttr(std::string_view Name) const noexcept {
  for (const auto& A : FAttrs)
    if (A.first == Name) return &A.second;
  return nullptr;
}

TXmlDocument::TXmlDocument() : FDocument(std::make_unique<TXmlNode>(ntDocument)) {}

TXmlDocument::~TXmlDocument() = default;

const TXmlNode* TXmlDocument::DocumentElement() const noexcept {
  for (const auto& Child : FDocument->ChildNodes())
    if (Child->NodeType() == ntElement) return Child.get();
  return nullptr;
}

void TXmlDocument::LoadXML(std::string_view Bytes) {
  FDocument = std::make_unique<TXmlNode>(ntDocument);
  // A byte-order mark names an encoding and is not text; it is the one thing dropped.
  const size_t Skipped = StartsWith(Bytes, 0, "\xEF\xBB\xBF") ? 3 : 0;
  std::string_view Source = Bytes.substr(Skipped);
  std::string Prepared;
  Prepared.reserve(Source.size() + Source.size() / 16);
  Prepare(Source, Prepared);

  auto Document = std::make_unique<TXmlNode>(ntDocument);
  XmlBuilder B;
  B.Document = Document.get();
  B.Open.push_back(Document.get());
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> Parser(
      XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!Parser) throw std::bad_alloc();
  B.Parser = Parser.get();
  XML_SetUserData(B.Parser, &B);
  XML_SetElementHandler(B.Parser, XmlBuilder::OnStart, XmlBuilder::OnEnd);
  XML_SetCharacterDataHandler(B.Parser, XmlBuilder::OnChars);
  XML_SetCdataSectionHandler(B.Parser, XmlBuilder::OnCDataStart, XmlBuilder::OnCDataEnd);
  XML_SetCommentHandler(B.Parser, XmlBuilder::OnComment);
  XML_SetProcessingInstructionHandler(B.Parser, XmlBuilder::OnPI);
  XML_SetStartDoctypeDeclHandler(B.Parser, XmlBuilder::OnDoctype);

  // Expat takes at most INT_MAX bytes a call.
  constexpr size_t Chunk = size_t{1} << 24;
  bool Ok = true;
  size_t Pos = 0;
  do {
    size_t Len = std::min(Chunk, Prepared.size() - Pos);
    bool Final = Pos + Len == Prepared.size();
    Ok = XML_Parse(B.Parser, Prepared.data() + Pos, static_cast<int>(Len), Final) == XML_STATUS_OK;
    Pos += Len;
  } while (Ok && Pos < Prepared.size());
  if (Ok && !B.Failure.empty()) Ok = false;

  if (!Ok) {
    std::string What = B.Failure;
    XML_Index At = B.FailureByte;
    if (What.empty()) {
      What = XML_ErrorString(XML_GetErrorCode(B.Parser));
      At = XML_GetCurrentByteIndex(B.Parser);
    }
    // Back from expat's offset to the offset in the caller's bytes, then to line and column.
    size_t Offset = Skipped;
    if (At > 0) {
      std::string Scratch;
      Offset += Prepare(Source, Scratch, static_cast<size_t>(At));
    }
    int Line = 1;
    size_t LineStart = 0;
    for (size_t I = 0; I < Offset && I < Bytes.size(); ++I) {
      bool Break =
          Bytes[I] == '\n' || (Bytes[I] == '\r' && (I + 1 >= Bytes.size() || Bytes[I + 1] != '\n'));
      if (Break) {
        ++Line;
        LineStart = I + 1;
      }
    }
    int Column = static_cast<int>(Offset - LineStart) + 1;
    throw EXmlParseError(What, Line, Column);
  }
  FDocument = std::move(Document);
}

void TXmlDocument::LoadFromStream(vcl::TStream& Stream) {
  std::string Bytes;
  const int64_t Left = Stream.Size() - Stream.Position();
  if (Left > 0) Bytes.reserve(static_cast<size_t>(Left));
  char Buffer[65536];
  for (;;) {
    int64_t Got = Stream.Read(Buffer, sizeof Buffer);
    if (Got <= 0) break;
    Bytes.append(Buffer, static_cast<size_t>(Got));
  }
  LoadXML(Bytes);
}

} // namespace xml
