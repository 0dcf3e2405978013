#include "platform/vcl/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <filesystem>

namespace vcl {

const char* const TahomaFontFile = "/usr/share/wine/fonts/tahoma.ttf";

bool AddProcessFontFile(const std::string& FileName) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(FileName, error)) return false;
  FcConfig* config = FcConfigGetCurrent();
  if (!config ||
      !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(FileName.c_str())))
    return false;
  // Pango keeps what it has found so far: a font map made before this call forgets it.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return true;
}

bool UseProcessFonts() {
  static const bool added = [] {
    const bool regular = AddProcessFontFile(TahomaFontFile);
    if (regular) AddProcessFontFile("/usr/share/wine/fonts/tahomabd.ttf");
    return regular;
  }();
  return added;
}

} // namespace vcl
