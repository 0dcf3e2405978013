#include "engine/PatchItem.h"

#include "platform/vcl/Strings.h"
#include "platform/xml/Xml.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"

#include <string_view>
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
  std::string Read;
  std::vector<std::string_view> Fields; // as SplitByChar gives them, the whole text first
  for (const os::RegValue& Value : Values) {
    // The listing of names stops at one that the registry's name buffer cannot hold.
    if (Value.name.size() >= MaxValueNameLength) break;
    std::string_view Text;
    if (Value.name.find('\\') != std::string::npos) {
      // A name with a backslash is read as a path below the key, as a value named by path is.
      ReadRegistryString(Root, KeyPath + Value.name, Read);
      Text = Read;
    } else if (Value.type == REG_SZ && !Value.data.empty()) {
      // The stored text ends with its terminating zero.
      Text = std::string_view(Value.data).substr(0, Value.data.size() - 1);
    } else {
      continue; // not a text, or an empty one: not a record
    }
    SplitFields(Text, Fields);
    // A value cut short is skipped like any other value that is not a record.
    if (Fields.size() < 7 || !vcl::SameText(Fields[1], "archive")) continue;
    TFileItem File;
    File.FFileName = Fields[2];
    File.FCrc = HexField(Fields[4]);
    File.FSize = Int64Field(Fields[5]);
    File.FFileDate = Int32Field(Fields[6]);
    auto Patch = std::make_unique<TPatchItem>(File);
    Patch->FFileName = File.FFileName + ArchiveSuffix;
    Patch->FCrc = HexField(Fields[3]);
    PutRecord(Map, File.FFileName, std::move(Patch));
  }
}
