// TFileItem: one game file of the patch list (its path relative to the home directory, its
// CRC-32 and size, and the packed file date recorded when it was last found correct), or, as
// the base of TPatchItem, the archive that carries it.
#pragma once

#include "platform/vcl/Persistent.h"

#include <cstdint>
#include <string>

class TFileItem : public vcl::TPersistent {
public:
  // Copies the four fields into Dest when it is a TFileItem (a TPatchItem included); any other
  // destination, nil included, is left alone without an error.
  void AssignTo(vcl::TPersistent* Dest) const override;

  std::string FFileName; // backslashes as separators, exactly as listed
  uint32_t FCrc = 0;
  int64_t FSize = 0;
  int32_t FFileDate = 0; // 0: none recorded
};
