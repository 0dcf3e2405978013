/*
 * Passes the application's icon and title to the installed backend; a null picture or a size of
 * zero or less becomes nullptr with 0 × 0.
 */
#include "platform/ui/AppIcon.h"

#include "platform/ui/Backend.h"

namespace ui {

void SetApplicationIcon(const uint8_t* rgba, int width, int height) {
  Backend* backend = GetBackend();
  if (!backend) return; // headless: nothing shows an icon
  const bool valid = rgba && width > 0 && height > 0;
  backend->SetApplicationIcon(valid ? rgba : nullptr, valid ? width : 0, valid ? height : 0);
}

void SetApplicationTitle(const std::string& title) {
  if (Backend* backend = GetBackend()) backend->SetApplicationTitle(title);
}

} // namespace ui
