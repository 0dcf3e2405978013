// TPatchItem, the archive of one game file, and the patch list's readers and writer: the
// patch-list document of the server, and the cache of the list in the registry. All of them
// work on the patch map, a tStringHash from the file's relative path (letter case aside) to
// its TPatchItem; the map never owns the records, its owner frees them.
#pragma once

#include "engine/FileItem.h"
#include "platform/os/Registry.h"

#include <memory>
#include <string>

namespace vcl {
class TStream;
}
class tStringHash;

// Appended to a file's name to make its archive's name.
inline constexpr const char* ArchiveSuffix = ".lzma";

class TPatchItem : public TFileItem {
public:
  // FFileItem becomes a copy of FileItem; the archive's own name and CRC-32 start empty.
  explicit TPatchItem(const TFileItem& FileItem);
  ~TPatchItem() override;

  // Assigns this record's file record into Dest's when Dest is a TPatchItem; Dest's archive
  // name and CRC-32 stay. Any other destination is left alone.
  void AssignTo(vcl::TPersistent* Dest) const override;

  std::unique_ptr<TFileItem> FFileItem;
};

// Adds one entry per "archive" element of the document's top-level "list" element, read from
// the stream's position. A later entry replaces an earlier one of the same name, letter case
// aside. A document that does not parse raises xml::EXmlParseError; a missing or malformed
// "original", "size" or "checksum" raises EConvertError "'%s' is not a valid integer value".
// Entries added before a failure stay in the map.
void ReadPatchListXml(vcl::TStream& Stream, tStringHash& Map);

// Writes one value per entry below KeyPath (which ends with a backslash), named 1, 2, ... in
// the map's order, as "archive|<file name>|<archive CRC>|<file CRC>|<size>|<file date>".
// All the values go to the registry in one transaction. Nothing is reported; old values
// numbered above the map's count stay.
void SavePatchListCache(os::HKEY Root, const std::string& KeyPath, tStringHash& Map);

// Adds one entry per value of KeyPath whose first field is "archive" (letter case aside) and
// that has all six fields; other values are skipped. A malformed number raises
// EConvertError, with the entries read before it in the map. A missing key adds nothing.
void LoadPatchListCache(os::HKEY Root, const std::string& KeyPath, tStringHash& Map);
