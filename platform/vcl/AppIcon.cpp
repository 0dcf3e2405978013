/*
 * Keeps one copy of the icon's pixels and hands that same copy to the ui layer.
 */
#include "platform/vcl/AppIcon.h"

#include "platform/ui/AppIcon.h"

#include <cstddef>

namespace vcl {

namespace {
TIconImage gIcon;
bool gIconSet = false;
} // namespace

void SetApplicationIcon(const uint8_t* Rgba, int Width, int Height) {
  gIconSet = Rgba && Width > 0 && Height > 0;
  gIcon = {};
  if (gIconSet) {
    gIcon.Width = Width;
    gIcon.Height = Height;
    // Widened before multiplying, so the byte count is not computed in int.
    gIcon.Rgba.assign(Rgba, Rgba + static_cast<size_t>(Width) * Height * 4);
  }
  ui::SetApplicationIcon(gIconSet ? gIcon.Rgba.data() : nullptr, gIcon.Width, gIcon.Height);
}

const TIconImage* ApplicationIcon() {
  return gIconSet ? &gIcon : nullptr;
}

} // namespace vcl
