#include "engine/Options.h"

#include "platform/vcl/Strings.h"
#include "platform/xml/Xml.h"
#include "support/RegistryUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

vcl::TFormatSettings MakeOptionsFormatSettings() {
  vcl::TFormatSettings S;
  S.DateSeparator = '.';
  S.TimeSeparator = ':';
  S.ShortDateFormat = "dd.mm.yyyy";
  S.LongTimeFormat = "hh:nn:ss";
  return S;
}

// The element text: the texts and CDATA sections of the element and of its child elements at
// any depth, in document order, the empty ones left out and the rest joined by one blank.
// Walked with a stack of our own, so that no nesting depth can exhaust the thread's stack.
std::string ElementText(const xml::TXmlNode& Element) {
  std::string Result;
  bool Any = false;
  using TChildIter = xml::TXmlNodeList::const_iterator;
  std::vector<std::pair<TChildIter, TChildIter>> Stack;
  Stack.emplace_back(Element.ChildNodes().begin(), Element.ChildNodes().end());
  while (!Stack.empty()) {
    auto& Top = Stack.back();
    if (Top.first == Top.second) {
      Stack.pop_back();
      continue;
    }
    const xml::TXmlNode& Node = **Top.first++;
    switch (Node.NodeType()) {
    case xml::ntElement:
      Stack.emplace_back(Node.ChildNodes().begin(), Node.ChildNodes().end());
      break;
    case xml::ntText:
    case xml::ntCData:
      if (!Node.Text().empty()) {
        if (Any) Result += ' ';
        Result += Node.Text();
        Any = true;
      }
      break;
    default:
      break; // comments and processing instructions
    }
  }
  return Result;
}

void ReadMasks(const xml::TXmlNode& Element, vcl::TObjectList& Masks) {
  Masks.Clear();
  for (const auto& Child : Element.ChildNodes())
    if (Child->NodeType() == xml::ntElement && Child->NodeName() == "mask")
      Masks.Add(new TMaskPair(ElementText(*Child)));
}

bool AnyMaskMatches(const vcl::TObjectList& Masks, const std::string& Name) {
  for (int I = 0; I < Masks.Count(); ++I)
    if (static_cast<const TMaskPair*>(Masks.Items(I))->Matches(Name)) return true;
  return false;
}

// Whether two date-times lie at least a millisecond apart. A day count carries a rounding of
// up to one step of the double (under a microsecond today, some 40 near the year 9999), so a
// millisecond added to a date can come out a hair short: that step of the larger value is
// allowed for, and nothing more, so that anything truly under a millisecond stays the same.
// A value that is not finite never differs.
bool DiffersByAMillisecond(vcl::TDateTime A, vcl::TDateTime B) {
  const double Larger = std::max(std::fabs(A), std::fabs(B));
  const double Step = std::nextafter(Larger, HUGE_VAL) - Larger;
  return std::fabs(A - B) >= vcl::OneMillisecond - Step;
}

std::unique_ptr<TUpdaterOptions> GUpdaterOptions;

// Value in the registry's text form, when that text reads back as a date-time.
bool StoredDateText(vcl::TDateTime Value, std::string& Text) {
  // Far outside the years a day count holds, or no number at all: nothing to decode.
  if (!(std::fabs(Value) < 4e6)) return false;
  Text = vcl::DateTimeToStr(Value, OptionsFormatSettings);
  vcl::TDateTime Back;
  return vcl::TryStrToDateTime(Text, OptionsFormatSettings, Back);
}

} // namespace

const vcl::TFormatSettings OptionsFormatSettings = MakeOptionsFormatSettings();

TMaskPair::TMaskPair(const std::string& MaskText)
    : FMask(std::make_unique<vcl::TMask>(MaskText)), FMaskText(MaskText) {}

TMaskPair::~TMaskPair() = default;

TOptions::TOptions() {
  FFlags.Include(ofCloseUpdater);
}

TOptions::~TOptions() = default;

void TOptions::LoadFromStream(vcl::TStream& Stream) {
  xml::TXmlDocument Document;
  Document.LoadFromStream(Stream);
  if (const xml::TXmlNode* Root = Document.DocumentNode().FindElement("options")) Apply(*Root);
}

void TOptions::Apply(const xml::TXmlNode& Root) {
  for (const auto& ChildPtr : Root.ChildNodes()) {
    const xml::TXmlNode& Child = *ChildPtr;
    if (Child.NodeType() != xml::ntElement) continue;
    const std::string& Name = Child.NodeName();
    if (Name == "uid") {
      FUid = ElementText(Child);
    } else if (Name == "title") {
      FTitle = ElementText(Child);
    } else if (Name == "options") {
      FOptionsUrl = ElementText(Child);
    } else if (Name == "news") {
      FNewsUrl = ElementText(Child);
    } else if (Name == "patchlist") {
      FPatchListUrl = ElementText(Child);
    } else if (Name == "updater") {
      FUpdaterUrl = ElementText(Child);
    } else if (Name == "full_check") {
      if (Child.HasAttr("days")) FFullCheckDays = vcl::StrToInt(Child.GetAttr("days"));
      for (const auto& Sub : Child.ChildNodes())
        if (Sub->NodeType() == xml::ntElement && Sub->NodeName() == "reload_patchlist")
          FFlags.Include(ofReloadPatchList);
    } else if (Name == "restore_homedir") {
      FFlags.Include(ofRestoreHomeDir);
    } else if (Name == "run") {
      for (const auto& Sub : Child.ChildNodes()) {
        if (Sub->NodeType() != xml::ntElement) continue;
        const std::string& SubName = Sub->NodeName();
        if (SubName == "program")
          FProgramName = ElementText(*Sub);
        else if (SubName == "params")
          FParams = ElementText(*Sub);
        else if (SubName == "close_updater")
          FFlags.Include(ofCloseUpdater);
        else if (SubName == "allow_multiple_run")
          FFlags.Include(ofAllowMultipleRun);
      }
    } else if (Name == "hard_check") {
      ReadMasks(Child, FHardCheckMasks);
    } else if (Name == "soft_check") {
      ReadMasks(Child, FSoftCheckMasks);
    }
  }
}

TUpdaterOptions::TUpdaterOptions(os::HKEY RootKey, const std::string& KeyPath)
    : FRootKey(RootKey), FKeyPath(KeyPath) {
  SetDefaults();
  LoadFromRegistry();
}

TUpdaterOptions::~TUpdaterOptions() = default;

bool TUpdaterOptions::IsHardCheckFile(const std::string& Name) const {
  return AnyMaskMatches(FHardCheckMasks, Name);
}

bool TUpdaterOptions::IsSoftCheckFile(const std::string& Name) const {
  return AnyMaskMatches(FSoftCheckMasks, Name);
}

bool TUpdaterOptions::IsFullCheckDue() const {
  if (FFullCheckDays <= 0) return false;
  return std::trunc(std::fabs(vcl::Now() - FLastFullCheck)) >= FFullCheckDays;
}

void TUpdaterOptions::SetDefaults() {
  FFullCheckDays = 7;
  FFlags = TOptionFlags{};
  FFlags.Include(ofCloseUpdater);
  FHardCheckMasks.Clear();
  FSoftCheckMasks.Clear();
}

void TUpdaterOptions::LoadFromRegistry() {
  if (FUid.empty()) return;
  const std::string Key = RegistryKey() + "\\";
  std::string Text;
  ReadRegistryString(FRootKey, Key + "HomeDir", Text);
  if (!Text.empty()) FHomeDir = Text;
  ReadRegistryString(FRootKey, Key + "LastUpdate", Text);
  if (!Text.empty()) FLastUpdate = vcl::StrToDateTime(Text, OptionsFormatSettings);
  ReadRegistryString(FRootKey, Key + "LastFullCheck", Text);
  if (!Text.empty()) FLastFullCheck = vcl::StrToDateTime(Text, OptionsFormatSettings);
}

void TUpdaterOptions::SetHomeDir(const std::string& Dir) {
  std::string Value = Dir;
  if (Value.empty() || Value.back() != '/') Value += '/';
  if (Value == FHomeDir) return;
  FHomeDir = std::move(Value);
  if (!FUid.empty()) WriteRegistryString(FRootKey, RegistryKey() + "\\HomeDir", FHomeDir);
}

void TUpdaterOptions::SetDate(vcl::TDateTime& Field, vcl::TDateTime Value, const char* ValueName) {
  // A value that LoadFromRegistry could not read back (a year past 9999 or before 1, or no
  // number at all) is not taken: once stored, it would stop every later start.
  std::string Text;
  if (!StoredDateText(Value, Text)) return;
  if (!DiffersByAMillisecond(Value, Field)) return;
  Field = Value;
  if (!FUid.empty()) WriteRegistryString(FRootKey, RegistryKey() + "\\" + ValueName, Text);
}

void TUpdaterOptions::SetLastUpdate(vcl::TDateTime Value) {
  SetDate(FLastUpdate, Value, "LastUpdate");
}

void TUpdaterOptions::SetLastFullCheck(vcl::TDateTime Value) {
  SetDate(FLastFullCheck, Value, "LastFullCheck");
}

void TUpdaterOptions::ClearRegistry() {
  if (FUid.empty()) return;
  DeleteRegistryKey(FRootKey, RegistryKey() + "\\PatchList");
  DeleteRegistryKey(FRootKey, RegistryKey());
}

TUpdaterOptions& UpdaterOptions() {
  if (!GUpdaterOptions)
    GUpdaterOptions = std::make_unique<TUpdaterOptions>(os::HKEY_CURRENT_USER,
                                                        "Software\\Quenmoor\\VeskUpdater\\");
  return *GUpdaterOptions;
}

void FreeUpdaterOptions() noexcept {
  GUpdaterOptions.reset();
}
