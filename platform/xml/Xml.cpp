#include "platform/xml/Xml.h"

#include "platform/vcl/Streams.h"
#include "platform/vcl/Strings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <expat.h>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_set>
#include <vector>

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

// The pre-pass, run in pieces: each step appends to Out until it holds Limit bytes (a piece
// of several bytes may pass the limit) or the input ends.
class TPrepass {
public:
  explicit TPrepass(std::string_view In) : In(In) {}
  bool Done() const noexcept { return I >= In.size(); }
  void Step(std::string& Out, size_t Limit);
  // The input offset reached, and where the last piece written came from.
  size_t Position() const noexcept { return I; }
  size_t PieceStart() const noexcept { return Previous; }

private:
  std::string_view In;
  TScanState State = ssText;
  char Quote = 0;
  bool EndTag = false;
  long Depth = 0;
  size_t I = 0;
  size_t Previous = 0;
};

void TPrepass::Step(std::string& Out, size_t Limit) {
  const size_t N = In.size();
  auto Emit = [&](std::string_view S) { Out.append(S); };
  while (I < N) {
    if (Out.size() >= Limit) return;
    Previous = I;
    const auto& Stop = ScanTables.Stop[State];
    size_t Run = I;
    while (Run < N && !Stop[static_cast<unsigned char>(In[Run])])
      ++Run;
    if (Run > I) {
      const size_t Take = std::min(Run - I, Limit - Out.size());
      Emit(In.substr(I, Take));
      I += Take;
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
}

// The offset in In of byte At of its prepared form: the way back from an offset of expat's.
size_t SourceOffset(std::string_view In, size_t At) {
  TPrepass Pass(In);
  std::string Scratch;
  Pass.Step(Scratch, At);
  return Scratch.size() > At && !Pass.Done() ? Pass.PieceStart() : Pass.Position();
}

// Expat's UTF-8 back to bytes, into Out, which has room for Len bytes: the length written, or
// -1 for a character above 255 (only a reference can make one), except the private carriage
// return where AllowPrivateCR says it may stand.
ptrdiff_t DecodeUtf8(const char* S, size_t Len, bool AllowPrivateCR, char* Out) {
  char* const Start = Out;
  for (size_t I = 0; I < Len;) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    if (C < 0x80) {
      // Plain runs go across in one piece.
      size_t J = I + 1;
      while (J < Len && static_cast<unsigned char>(S[J]) < 0x80)
        ++J;
      std::memcpy(Out, S + I, J - I);
      Out += J - I;
      I = J;
    } else if ((C == 0xC2 || C == 0xC3) && I + 1 < Len) {
      *Out++ = static_cast<char>(((C & 0x1F) << 6) | (static_cast<unsigned char>(S[I + 1]) & 0x3F));
      I += 2;
    } else if (AllowPrivateCR && I + 2 < Len && C == 0xEE &&
               static_cast<unsigned char>(S[I + 1]) == 0x80 &&
               static_cast<unsigned char>(S[I + 2]) == 0x8D) {
      *Out++ = '\r';
      I += 3;
    } else {
      return -1;
    }
  }
  return Out - Start;
}

bool AllBlank(const std::string& S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) > ' ') return false;
  return true;
}

bool Ascii(const char* S, size_t Len) {
  for (size_t I = 0; I < Len; ++I)
    if (static_cast<unsigned char>(S[I]) >= 0x80) return false;
  return true;
}

struct TNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>{}(S); }
};

// Expat takes at most INT_MAX bytes a call; pieces of this size keep its buffer and ours small.
constexpr size_t ParseChunk = size_t{1} << 20;

} // namespace

// Everything a loaded document holds: its nodes, attributes and texts in large blocks, and
// each distinct name once. A document's memory is then a small multiple of its size instead
// of an allocation (with its overhead) for every node, name, attribute and text.
struct TXmlStore {
  TXmlNode Document;
  std::vector<std::unique_ptr<std::max_align_t[]>> Blocks;
  char* Cursor = nullptr;
  size_t Left = 0;
  std::unordered_set<std::string, TNameHash, std::equal_to<>> Names;

  static constexpr size_t BlockBytes = 256 * 1024;
  // Larger requests get a block of their own, so that a block's unused end stays small.
  static constexpr size_t LargeBytes = 32 * 1024;

  char* NewBlock(size_t Bytes) {
    const size_t Units = (Bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    Blocks.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(Units));
    return reinterpret_cast<char*>(Blocks.back().get());
  }

  // Room for Bytes bytes at the given alignment (at most that of max_align_t).
  void* Allocate(size_t Bytes, size_t Align) {
    if (Bytes > LargeBytes) return NewBlock(Bytes);
    const size_t Pad = (Align - reinterpret_cast<uintptr_t>(Cursor) % Align) % Align;
    if (Cursor == nullptr || Pad + Bytes > Left) {
      Cursor = NewBlock(BlockBytes);
      Left = BlockBytes;
    } else {
      Cursor += Pad;
      Left -= Pad;
    }
    void* At = Cursor;
    Cursor += Bytes;
    Left -= Bytes;
    return At;
  }

  // Hands back the unused end of the last allocation, when it came from the current block.
  void GiveBack(const char* End, size_t Unused) {
    if (End == Cursor) {
      Cursor -= Unused;
      Left += Unused;
    }
  }

  const std::string* Intern(std::string_view Name) {
    auto Found = Names.find(Name);
    if (Found == Names.end()) Found = Names.emplace(Name).first;
    return &*Found;
  }
};

struct XmlBuilder {
  XML_Parser Parser = nullptr;
  TXmlStore& Store;
  // The open elements, the document first, each with the last child it has so far.
  struct TOpen {
    TXmlNode* Node;
    TXmlNode* Last;
  };
  std::vector<TOpen> Open;
  std::string PendingText; // expat's UTF-8, gathered from its fragments
  XML_Index PendingStart = 0;
  std::string PendingCData;
  bool InCData = false;
  std::string Scratch;
  std::string Failure; // a refusal of our own, when set
  XML_Index FailureByte = 0;
  std::exception_ptr Error; // what a handler raised; expat's C frames must not see it

  explicit XmlBuilder(TXmlStore& Store) : Store(Store) {
    Open.push_back({&Store.Document, nullptr});
  }

  bool Stopped() const { return !Failure.empty() || Error; }

  void Fail(const char* What, XML_Index At) {
    if (Stopped()) return;
    Failure = What;
    FailureByte = At;
    XML_StopParser(Parser, XML_FALSE);
  }
  void Fail(const char* What) { Fail(What, XML_GetCurrentByteIndex(Parser)); }

  // A new last child of the innermost open element; nil after a failure.
  TXmlNode* Append(TXmlNodeType Type) {
    TOpen& Parent = Open.back();
    if (Parent.Node->FChildCount == UINT32_MAX) {
      Fail("too many child nodes");
      return nullptr;
    }
    TXmlNode* Node = new (Store.Allocate(sizeof(TXmlNode), alignof(TXmlNode))) TXmlNode();
    Node->FType = Type;
    if (Parent.Last)
      Parent.Last->FNext = Node;
    else
      Parent.Node->FFirstChild = Node;
    Parent.Last = Node;
    ++Parent.Node->FChildCount;
    return Node;
  }

  // The bytes of expat's UTF-8 text, kept in the store. At is where the text began, when that
  // is not the current event.
  bool Keep(const char* S, size_t Len, bool AllowPrivateCR, const char*& Kept, size_t& KeptLen,
            XML_Index At = -1) {
    if (Len == 0) {
      Kept = nullptr;
      KeptLen = 0;
      return true;
    }
    char* Out = static_cast<char*>(Store.Allocate(Len, 1));
    const ptrdiff_t Written = DecodeUtf8(S, Len, AllowPrivateCR, Out);
    if (Written < 0) {
      Fail("character reference above 255", At >= 0 ? At : XML_GetCurrentByteIndex(Parser));
      return false;
    }
    Store.GiveBack(Out + Len, Len - static_cast<size_t>(Written));
    Kept = Out;
    KeptLen = static_cast<size_t>(Written);
    return true;
  }

  // A name, shared with every other use of it in the document; nil after a failure.
  const std::string* Name(const char* S) {
    const size_t Len = std::strlen(S);
    if (Ascii(S, Len)) return Store.Intern(std::string_view(S, Len));
    Scratch.resize(Len);
    const ptrdiff_t Written = DecodeUtf8(S, Len, false, Scratch.data());
    if (Written < 0) {
      Fail("character reference above 255");
      return nullptr;
    }
    return Store.Intern(std::string_view(Scratch.data(), static_cast<size_t>(Written)));
  }

  void AppendText(TXmlNodeType Type, const char* S, size_t Len, bool AllowPrivateCR,
                  XML_Index At = -1) {
    const char* Kept = nullptr;
    size_t KeptLen = 0;
    if (!Keep(S, Len, AllowPrivateCR, Kept, KeptLen, At)) return;
    if (TXmlNode* Node = Append(Type)) {
      Node->FData = Kept;
      Node->FLength = KeptLen;
    }
  }

  void FlushText() {
    if (PendingText.empty()) return;
    if (!AllBlank(PendingText))
      AppendText(ntText, PendingText.data(), PendingText.size(), false, PendingStart);
    PendingText.clear();
  }

  void Start(const XML_Char* ElementName, const XML_Char** Atts) {
    FlushText();
    if (Stopped()) return;
    const std::string* ElementNameKept = Name(ElementName);
    if (ElementNameKept == nullptr) return;
    size_t Count = 0;
    while (Atts[2 * Count])
      ++Count;
    if (Count >= (size_t{1} << 24)) {
      Fail("too many attributes");
      return;
    }
    TXmlNode* E = Append(ntElement);
    if (E == nullptr) return;
    E->FName = ElementNameKept;
    Open.push_back({E, nullptr});
    if (Count == 0) return;
    auto* Attrs =
        static_cast<TXmlAttr*>(Store.Allocate(Count * sizeof(TXmlAttr), alignof(TXmlAttr)));
    for (size_t I = 0; I < Count; ++I) {
      TXmlAttr* A = new (Attrs + I) TXmlAttr();
      A->FName = Name(Atts[2 * I]);
      if (A->FName == nullptr ||
          !Keep(Atts[2 * I + 1], std::strlen(Atts[2 * I + 1]), false, A->FValue, A->FLength))
        return;
    }
    E->FData = Attrs;
    E->FAttrCount = static_cast<uint32_t>(Count);
  }

  void End(const XML_Char*) {
    FlushText();
    if (Open.size() > 1) Open.pop_back();
  }

  void Chars(const XML_Char* S, int Len) {
    if (InCData) {
      PendingCData.append(S, static_cast<size_t>(Len));
      return;
    }
    if (PendingText.empty()) PendingStart = XML_GetCurrentByteIndex(Parser);
    PendingText.append(S, static_cast<size_t>(Len));
  }

  void CDataStart() {
    FlushText();
    InCData = true;
    PendingCData.clear();
  }

  void CDataEnd() {
    InCData = false;
    AppendText(ntCData, PendingCData.data(), PendingCData.size(), true);
    PendingCData.clear();
  }

  void Comment(const XML_Char* S) {
    FlushText();
    AppendText(ntComment, S, std::strlen(S), true);
  }

  void PI(const XML_Char*, const XML_Char* S) {
    FlushText();
    AppendText(ntProcessingInstruction, S, std::strlen(S), true);
  }

  // Entities declared in a DTD would be expanded, and undeclared ones dropped silently.
  void Doctype(const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Fail("document type declarations are not supported");
  }

  // Expat calls plain functions; what a handler raises is kept for after the parse.
  template <auto Handler, typename... Args> static void On(void* Data, Args... A) {
    XmlBuilder& B = *static_cast<XmlBuilder*>(Data);
    if (B.Error) return;
    try {
      (B.*Handler)(A...);
    } catch (...) {
      B.Error = std::current_exception();
      XML_StopParser(B.Parser, XML_FALSE);
    }
  }
};

EXmlParseError::EXmlParseError(const std::string& What, int Line, int Column)
    : vcl::Exception(vcl::Format("XML syntax error at line %s, column %s: %s",
                                 {vcl::IntToStr(Line), vcl::IntToStr(Column), What})),
      FLine(Line), FColumn(Column) {}

const std::string& TXmlNode::NodeName() const noexcept {
  switch (NodeType()) {
  case ntDocument:
    return DocumentName;
  case ntElement:
    return *FName;
  case ntText:
    return TextName;
  case ntCData:
    return CDataName;
  case ntComment:
    return CommentName;
  case ntProcessingInstruction:
    return PIName;
  }
  return DocumentName;
}

std::string_view TXmlNode::Text() const noexcept {
  if (FType == ntDocument || FType == ntElement || FLength == 0) return {};
  return {static_cast<const char*>(FData), FLength};
}

std::span<const TXmlAttr> TXmlNode::Attributes() const noexcept {
  if (FType != ntElement || FAttrCount == 0) return {};
  return {static_cast<const TXmlAttr*>(FData), FAttrCount};
}

const TXmlNode* TXmlNode::FindElement(std::string_view Name) const noexcept {
  for (const TXmlNode* Child : ChildNodes())
    if (Child->FType == ntElement && *Child->FName == Name) return Child;
  return nullptr;
}

std::string TXmlNode::GetAttr(std::string_view Name, std::string_view Default) const {
  const TXmlAttr* A = FindAttr(Name);
  return std::string(A ? A->Value() : Default);
}

const TXmlAttr* TXmlNode::FindAttr(std::string_view Name) const noexcept {
  for (const TXmlAttr& A : Attributes())
    if (A.Name() == Name) return &A;
  return nullptr;
}

TXmlDocument::TXmlDocument() : FStore(std::make_unique<TXmlStore>()) {}

TXmlDocument::~TXmlDocument() = default;

const TXmlNode& TXmlDocument::DocumentNode() const noexcept { return FStore->Document; }

const TXmlNode* TXmlDocument::DocumentElement() const noexcept {
  for (const TXmlNode* Child : FStore->Document.ChildNodes())
    if (Child->NodeType() == ntElement) return Child;
  return nullptr;
}

void TXmlDocument::LoadXML(std::string_view Bytes) {
  FStore = std::make_unique<TXmlStore>();
  // A byte-order mark names an encoding and is not text; it is the one thing dropped.
  const size_t Skipped = StartsWith(Bytes, 0, "\xEF\xBB\xBF") ? 3 : 0;
  std::string_view Source = Bytes.substr(Skipped);

  auto Store = std::make_unique<TXmlStore>();
  XmlBuilder B(*Store);
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> Parser(
      XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!Parser) throw std::bad_alloc();
  B.Parser = Parser.get();
  XML_SetUserData(B.Parser, &B);
  XML_SetElementHandler(B.Parser, XmlBuilder::On<&XmlBuilder::Start, const XML_Char*, const XML_Char**>,
                        XmlBuilder::On<&XmlBuilder::End, const XML_Char*>);
  XML_SetCharacterDataHandler(B.Parser, XmlBuilder::On<&XmlBuilder::Chars, const XML_Char*, int>);
  XML_SetCdataSectionHandler(B.Parser, XmlBuilder::On<&XmlBuilder::CDataStart>,
                             XmlBuilder::On<&XmlBuilder::CDataEnd>);
  XML_SetCommentHandler(B.Parser, XmlBuilder::On<&XmlBuilder::Comment, const XML_Char*>);
  XML_SetProcessingInstructionHandler(
      B.Parser, XmlBuilder::On<&XmlBuilder::PI, const XML_Char*, const XML_Char*>);
  XML_SetStartDoctypeDeclHandler(
      B.Parser,
      XmlBuilder::On<&XmlBuilder::Doctype, const XML_Char*, const XML_Char*, const XML_Char*, int>);

  // The prepared text goes to expat a piece at a time, so that neither it nor expat's buffer
  // ever holds the whole document.
  TPrepass Pass(Source);
  std::string Piece;
  bool Ok = true;
  do {
    Piece.clear();
    Pass.Step(Piece, ParseChunk);
    Ok = XML_Parse(B.Parser, Piece.data(), static_cast<int>(Piece.size()), Pass.Done()) ==
         XML_STATUS_OK;
  } while (Ok && !Pass.Done());
  if (B.Error) std::rethrow_exception(B.Error);

  if (!Ok || B.Stopped()) {
    std::string What = B.Failure;
    XML_Index At = B.FailureByte;
    if (What.empty()) {
      What = XML_ErrorString(XML_GetErrorCode(B.Parser));
      At = XML_GetCurrentByteIndex(B.Parser);
    }
    // Back from expat's offset to the offset in the caller's bytes, then to line and column.
    size_t Offset = Skipped;
    if (At > 0) Offset += SourceOffset(Source, static_cast<size_t>(At));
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
  FStore = std::move(Store);
}

void TXmlDocument::LoadFromStream(vcl::TStream& Stream) {
  // A document in memory is parsed where it lies, without a copy of its own.
  if (auto* Memory = dynamic_cast<vcl::TMemoryStream*>(&Stream)) {
    const int64_t Size = Memory->Size();
    const int64_t From = std::min(Memory->Position(), Size);
    Memory->Seek(0, vcl::soEnd);
    LoadXML(std::string_view(static_cast<const char*>(Memory->Memory()) + From,
                             static_cast<size_t>(Size - From)));
    return;
  }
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
