#include "engine/PatchItem.h"

#include "platform/vcl/Strings.h"
#include "platform/xml/Xml.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Value names as long as this or longer end a listing of the registry's value names.
constexpr size_t MaxValueNameLength = 1024;

[[noreturn]] void NotAnInteger(const std::string& Text) {
  throw vcl::EConvertError(vcl::Format("'%s' is not a valid integer value", {Text}));
}

// A CRC-32 field: 1 to 8 significant hexadecimal digits and nothing else. It goes through the
// library conversion with "$" in front, which is also the text an error names.
uint32_t HexField(std::string_view Text) {
  std::string Dollar;
  Dollar.reserve(Text.size() + 1);
  Dollar += '$';
  Dollar += Text;
  int32_t Value;
  if (vcl::TryStrToInt(Dollar, Value)) return static_cast<uint32_t>(Value);
  return static_cast<uint32_t>(vcl::StrToInt(Dollar));
}

// A decimal field: blanks in front, an optional sign and digits. The library conversion would
// also take its "$" form of hexadecimal, which a decimal field does not allow.
int64_t Int64Field(std::string_view Text) {
  if (!Text.empty() && Text[0] == '$') NotAnInteger(std::string(Text));
  int64_t Value;
  if (vcl::TryStrToInt64(Text, Value)) return Value;
  return vcl::StrToInt64(std::string(Text));
}

int32_t Int32Field(std::string_view Text) {
  if (!Text.empty() && Text[0] == '$') NotAnInteger(std::string(Text));
  int32_t Value;
  if (vcl::TryStrToInt(Text, Value)) return Value;
  return vcl::StrToInt(std::string(Text));
}

// SplitByChar('|', ...) over a view: Parts[0] is S, Parts[1..] the pieces between the bars.
void SplitFields(std::string_view S, std::vector<std::string_view>& Parts) {
  Parts.clear();
  Parts.push_back(S);
  size_t start = 0;
  for (size_t cut; (cut = S.find('|', start)) != std::string_view::npos; start = cut + 1)
    Parts.push_back(S.substr(start, cut - start));
  Parts.push_back(S.substr(start));
}

// An attribute of an entry; a missing one reads as the empty text.
std::string Attr(const xml::TXmlNode& Node, std::string_view Name) { return Node.GetAttr(Name); }

// Puts a finished record into the map. A record it replaces (the same name, letter case
// aside) is freed here: the map hands back neither the old value nor its ownership, and the
// replaced record is unreachable afterwards.
void PutRecord(tStringHash& Map, const std::string& Name, std::unique_ptr<TPatchItem> Record) {
  vcl::TObject* Replaced = Map.Get(Name);
  Map.Put(Name, Record.get());
  Record.release();
  delete Replaced;
}

// The record that the text of a cache value holds; none for a text that is not a record (too
// few fields, or another first field). A malformed number raises EConvertError.
std::unique_ptr<TPatchItem> RecordOf(std::string_view Text, std::vector<std::string_view>& Fields) {
  SplitFields(Text, Fields);
  if (Fields.size() < 7 || !vcl::SameText(Fields[1], "archive")) return nullptr;
  // The file record is filled in place: a hundred thousand records are read at every run.
  auto Patch = std::make_unique<TPatchItem>(TFileItem());
  TFileItem& File = *Patch->FFileItem;
  File.FFileName = Fields[2];
  File.FCrc = HexField(Fields[4]);
  File.FSize = Int64Field(Fields[5]);
  File.FFileDate = Int32Field(Fields[6]);
  Patch->FFileName.reserve(File.FFileName.size() + std::char_traits<char>::length(ArchiveSuffix));
  Patch->FFileName.assign(File.FFileName).append(ArchiveSuffix);
  Patch->FCrc = HexField(Fields[3]);
  return Patch;
}

// What one cached value reads as: a record or none, the error that reading it raised, or, for
// a name with a backslash, nothing yet: it is read by its path, in its turn.
struct TCachedValue {
  std::unique_ptr<TPatchItem> Record;
  std::exception_ptr Error;
  bool ByPath = false;
};

} // namespace

TPatchItem::TPatchItem(const TFileItem& FileItem) : FFileItem(std::make_unique<TFileItem>()) {
  FFileItem->Assign(&FileItem);
}

TPatchItem::~TPatchItem() = default;

void TPatchItem::AssignTo(vcl::TPersistent* Dest) const {
  if (auto* Patch = dynamic_cast<TPatchItem*>(Dest)) Patch->FFileItem->Assign(FFileItem.get());
}

void ReadPatchListXml(vcl::TStream& Stream, tStringHash& Map) {
  xml::TXmlDocument Document;
  Document.LoadFromStream(Stream);
  const xml::TXmlNode* List = Document.DocumentNode().FindElement("list");
  if (List == nullptr) return;
  for (const auto& Node : List->ChildNodes()) {
    if (Node->NodeType() != xml::ntElement || Node->NodeName() != "archive") continue;
    TFileItem File;
    File.FFileName = Attr(*Node, "filename");
    File.FCrc = HexField(Attr(*Node, "original"));
    File.FSize = Int64Field(Attr(*Node, "size"));
    auto Patch = std::make_unique<TPatchItem>(File);
    Patch->FFileName = File.FFileName + ArchiveSuffix;
    Patch->FCrc = HexField(Attr(*Node, "checksum"));
    PutRecord(Map, File.FFileName, std::move(Patch));
  }
}

void SavePatchListCache(os::HKEY Root, const std::string& KeyPath, tStringHash& Map) {
  // One transaction for the whole save: a value costs a write inside it instead of a commit
  // of its own, and a process that dies meanwhile loses this save and nothing else.
  os::RegistryBatch Batch;
  int64_t N = 0;
  std::string Text;
  for (auto It = Map.GetIterator(); It->Value() != nullptr; It->Next()) {
    const auto* Patch = static_cast<const TPatchItem*>(It->Value());
    const TFileItem& File = *Patch->FFileItem;
    Text.assign("archive|");
    Text += File.FFileName;
    Text += '|';
    Text += vcl::IntToHex(Patch->FCrc, 8);
    Text += '|';
    Text += vcl::IntToHex(File.FCrc, 8);
    Text += '|';
    Text += vcl::IntToStr(File.FSize);
    Text += '|';
    Text += vcl::IntToStr(File.FFileDate);
    WriteRegistryString(Root, KeyPath + vcl::IntToStr(++N), Text);
  }
  Batch.Commit();
}

void LoadPatchListCache(os::HKEY Root, const std::string& KeyPath, tStringHash& Map) {
  // Every value of the key in one read: names, types and texts together.
  std::vector<os::RegValue> Values;
  if (!os::RegEnumValues(Root, KeyPath, Values)) return;
  // The listing of names stops at one that the registry's name buffer cannot hold.
  size_t Count = 0;
  while (Count < Values.size() && Values[Count].name.size() < MaxValueNameLength)
    ++Count;

  // The texts are read into records by a few threads, each a part of the values; the records
  // then go into the map in the values' order, and the first error is raised where it stands.
  std::vector<TCachedValue> Read(Count);
  auto ReadPart = [&](size_t Begin, size_t End) {
    std::vector<std::string_view> Fields;
    for (size_t i = Begin; i < End; ++i) {
      const os::RegValue& Value = Values[i];
      if (Value.name.find('\\') != std::string::npos) {
        Read[i].ByPath = true;
        continue;
      }
      if (Value.type != REG_SZ || Value.data.empty()) continue; // not a text: not a record
      try {
        // The stored text ends with its terminating zero.
        Read[i].Record = RecordOf(std::string_view(Value.data).substr(0, Value.data.size() - 1), Fields);
      } catch (...) {
        Read[i].Error = std::current_exception();
      }
    }
  };
  const unsigned Cores = std::thread::hardware_concurrency();
  const size_t Parts = Count < 8192 || Cores < 2 ? 1 : std::min(4u, Cores - 1) + 1;
  std::vector<std::thread> Threads;
  size_t Started = 1; // the parts from 1 on that threads read
  try {
    for (; Started < Parts; ++Started)
      Threads.emplace_back(ReadPart, Count * Started / Parts, Count * (Started + 1) / Parts);
  } catch (const std::system_error&) {
    // The parts that found no thread are read here.
  }
  ReadPart(0, Count / Parts);
  ReadPart(Count * Started / Parts, Count);
  for (std::thread& Thread : Threads)
    Thread.join();

  std::string ByPath;
  std::vector<std::string_view> Fields;
  for (size_t i = 0; i < Count; ++i) {
    TCachedValue& Value = Read[i];
    if (Value.ByPath) {
      // A name with a backslash is read as a path below the key, as a value named by path is.
      ReadRegistryString(Root, KeyPath + Values[i].name, ByPath);
      Value.Record = RecordOf(ByPath, Fields);
    }
    if (Value.Error) std::rethrow_exception(Value.Error);
    if (Value.Record) {
      const std::string& Name = Value.Record->FFileItem->FFileName;
      PutRecord(Map, Name, std::move(Value.Record));
    }
  }
}
