#include "engine/PatchItem.h"

#include "platform/vcl/Strings.h"
#include "platform/xml/Xml.h"
#include "support/RegistryUtils.h"
#include "support/StringHash.h"

#include <string_view>
#include <vector>

namespace {

[[noreturn]] void NotAnInteger(const std::string& Text) {
  throw vcl::EConvertError(vcl::Format("'%s' is not a valid integer value", {Text}));
}

// A CRC-32 field: 1 to 8 significant hexadecimal digits and nothing else. It goes through the
// library conversion with "$" in front, which is also the text an error names.
uint32_t HexField(const std::string& Text) {
  return static_cast<uint32_t>(vcl::StrToInt("$" + Text));
}

// A decimal field: blanks in front, an optional sign and digits. The library conversion would
// also take its "$" form of hexadecimal, which a decimal field does not allow.
int64_t Int64Field(const std::string& Text) {
  if (!Text.empty() && Text[0] == '$') NotAnInteger(Text);
  return vcl::StrToInt64(Text);
}

int32_t Int32Field(const std::string& Text) {
  if (!Text.empty() && Text[0] == '$') NotAnInteger(Text);
  return vcl::StrToInt(Text);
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
  std::vector<std::string> Names;
  if (!EnumRegistryValueNames(Root, KeyPath, Names)) return;
  // The values are read in one transaction as well: the key is looked up once instead of once
  // a value. It is begun only now that the key is known to exist, so that a missing store is
  // not created by a reader.
  os::RegistryBatch Batch;
  std::string Text;
  std::vector<std::string> Fields; // Fields[0] is the whole text, the fields count from 1
  for (const std::string& Name : Names) {
    ReadRegistryString(Root, KeyPath + Name, Text);
    SplitByChar('|', Text, Fields);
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
