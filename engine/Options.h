// The updater's options and the per-installation state: TOptions as read from an options
// document, TUpdaterOptions with the home directory and the dates kept in the registry, the
// file masks of the hard and soft checks, the process-wide UpdaterOptions, and the date-time
// text form of the registry values.
#pragma once

#include "platform/os/Registry.h"
#include "platform/vcl/DateUtils.h"
#include "platform/vcl/Lists.h"
#include "platform/vcl/Masks.h"
#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vcl {
class TStream;
}
namespace xml {
class TXmlNode;
}

enum TOptionFlag : uint8_t {
  ofReloadPatchList = 0,
  ofRestoreHomeDir = 1,
  ofCloseUpdater = 2,
  ofAllowMultipleRun = 3,
};

// A set of TOptionFlag, one bit each, in one byte.
struct TOptionFlags {
  uint8_t Bits = 0;
  bool Contains(TOptionFlag Flag) const noexcept { return (Bits >> Flag) & 1u; }
  void Include(TOptionFlag Flag) noexcept { Bits = static_cast<uint8_t>(Bits | (1u << Flag)); }
  friend bool operator==(TOptionFlags, TOptionFlags) = default;
};

// The date-time text form of the registry values and the help box: "dd.mm.yyyy", and a blank
// and "hh:nn:ss" unless the time of day is 00:00:00.
extern const vcl::TFormatSettings OptionsFormatSettings;

// One file mask of the hard-check or soft-check list.
class TMaskPair : public vcl::TObject {
public:
  // Raises EMaskException for an invalid mask.
  explicit TMaskPair(const std::string& MaskText);
  ~TMaskPair() override;
  bool Matches(const std::string& FileName) const { return FMask->Matches(FileName); }

  std::unique_ptr<vcl::TMask> FMask;
  std::string FMaskText;
};

class TOptions : public vcl::TObject {
public:
  TOptions();
  ~TOptions() override;

  // Reads one options document from Stream's position to its end and applies it over the
  // current values. A document that does not parse raises xml::EXmlParseError and changes
  // nothing; a days value that is not a number (EConvertError) or an invalid mask
  // (EMaskException) raises with what came before it applied.
  void LoadFromStream(vcl::TStream& Stream);

  bool CloseUpdater() const noexcept { return FFlags.Contains(ofCloseUpdater); }
  bool ReloadPatchList() const noexcept { return FFlags.Contains(ofReloadPatchList); }
  bool RestoreHomeDir() const noexcept { return FFlags.Contains(ofRestoreHomeDir); }
  bool AllowMultipleRun() const noexcept { return FFlags.Contains(ofAllowMultipleRun); }

  std::string FUid;
  std::string FTitle;
  std::string FOptionsUrl;
  std::string FNewsUrl;
  std::string FPatchListUrl;
  std::string FUpdaterUrl;
  vcl::TObjectList FHardCheckMasks{true}; // of TMaskPair, owned
  vcl::TObjectList FSoftCheckMasks{true}; // of TMaskPair, owned
  int32_t FFullCheckDays = 7;
  TOptionFlags FFlags;
  std::string FProgramName;
  std::string FParams;

private:
  void Apply(const xml::TXmlNode& Root);
};

class TUpdaterOptions : public TOptions {
public:
  // Runs SetDefaults, then LoadFromRegistry, which reads nothing while the uid is empty.
  TUpdaterOptions(os::HKEY RootKey, const std::string& KeyPath);
  ~TUpdaterOptions() override;

  const std::string& HomeDir() const noexcept { return FHomeDir; }
  vcl::TDateTime LastUpdate() const noexcept { return FLastUpdate; }
  vcl::TDateTime LastFullCheck() const noexcept { return FLastFullCheck; }
  // The installation's key path, FKeyPath followed by the uid, without a trailing backslash.
  std::string RegistryKey() const { return FKeyPath + FUid; }

  // Whether a mask of the list matches Name; the first match ends the search.
  bool IsHardCheckFile(const std::string& Name) const;
  bool IsSoftCheckFile(const std::string& Name) const;
  // FFullCheckDays above 0 and at least that many whole days between now and the last full
  // check, in either direction.
  bool IsFullCheckDue() const;

  void SetDefaults();
  // Reads HomeDir, LastUpdate and LastFullCheck, when the uid is known. A date text that does
  // not read raises EConvertError "'%s' is not a valid date and time"; what was read before
  // it keeps its new value.
  void LoadFromRegistry();
  // Stores Dir with a trailing "/" and writes HomeDir when that changes the value.
  void SetHomeDir(const std::string& Dir);
  // Store Value when it differs by at least a millisecond, then write the registry value.
  void SetLastUpdate(vcl::TDateTime Value);
  void SetLastFullCheck(vcl::TDateTime Value);
  // Deletes the installation key's PatchList subkey, then the key. Failures are not reported.
  void ClearRegistry();

  os::HKEY FRootKey;
  std::string FKeyPath;
  std::string FHomeDir;
  vcl::TDateTime FLastUpdate = 0;
  vcl::TDateTime FLastFullCheck = 0;

private:
  void SetDate(vcl::TDateTime& Field, vcl::TDateTime Value, const char* ValueName);
};

// The process-wide options, created on first use for HKEY_CURRENT_USER and
// "Software\Quenmoor\VeskUpdater\". FreeUpdaterOptions ends it at exit.
TUpdaterOptions& UpdaterOptions();
void FreeUpdaterOptions() noexcept;
