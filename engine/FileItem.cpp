/*
 * Copies one file entry's values onto another.
 */
#include "engine/FileItem.h"

void TFileItem::AssignTo(vcl::TPersistent* Dest) const {
  // A null Dest also casts to null.
  if (auto* Item = dynamic_cast<TFileItem*>(Dest)) {
    Item->FFileName = FFileName;
    Item->FCrc = FCrc;
    Item->FSize = FSize;
    Item->FFileDate = FFileDate;
  }
}
