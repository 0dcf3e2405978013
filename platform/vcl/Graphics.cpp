/*
 * Draws shapes, text and pictures with cairo and Pango, either into a bitmap's own memory or onto
 * a device context. Drawing is written as a callback that TCanvas::Paint runs on the right target,
 * except that a single pixel of a bitmap is written directly. For a bitmap, Paint converts the
 * rows to a temporary cairo surface and back; for a device context it draws in place. Colours hold
 * red in the low byte, while bitmap rows hold blue, green, red, so conversions swap the two ends.
 * Changes are announced from the canvas to its bitmap and then to the canvas's own listener.
 */
#include "platform/vcl/Graphics.h"

#include "platform/ui/CairoDC.h"

#include <hb-ot.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vcl {

namespace {

// The classic light scheme of the system colours, by index.
ui::COLORREF SystemColor(int index) {
  switch (index) {
  case 5: // window
    return ui::RGB(255, 255, 255);
  case 8:  // window text
  case 18: // button text
    return ui::RGB(0, 0, 0);
  case 15: // button face
    return ui::RGB(240, 240, 240);
  case 16: // button shadow
    return ui::RGB(160, 160, 160);
  case 17: // grey text
    return ui::RGB(109, 109, 109);
  case 20: // button highlight
    return ui::RGB(255, 255, 255);
  case 21:
    return ui::RGB(105, 105, 105);
  case 22:
    return ui::RGB(227, 227, 227);
  case 24:
    return ui::RGB(255, 255, 225);
  // An index without an entry gets this light grey, so the lookup cannot fail.
  default:
    return ui::RGB(212, 208, 200);
  }
}

void SetSource(cairo_t* cr, TColor color) {
  // Red is the low byte: $00B39D85 gives red 133, green 157 and blue 179, which cairo takes as
  // fractions of 255.
  const ui::COLORREF c = ColorToRGB(color);
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

// Builds the text layout used for both drawing and measuring, so the two agree. The caller owns
// the result and must release it with g_object_unref.
PangoLayout* MakeLayout(cairo_t* cr, const TFont& font, const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.Name.c_str());
  // A negative height is the character height; a positive one the cell height, of which the
  // character takes about seven eighths.
  const int pixels = font.Height < 0 ? -font.Height : std::max(1, font.Height * 7 / 8);
  // An absolute size is in device units, so no screen resolution enters into it. A Height of -11
  // gives 11 pixels and one of 16 gives 16 * 7 / 8 = 14; a Height of 0 ends up as 1 pixel.
  pango_font_description_set_absolute_size(desc, std::max(1, pixels) * PANGO_SCALE);
  pango_font_description_set_weight(desc, (font.Style & fsBold) ? PANGO_WEIGHT_BOLD
                                                                : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, (font.Style & fsItalic) ? PANGO_STYLE_ITALIC
                                                                 : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  // 8-bit text in the system code page: valid UTF-8 is taken as such, anything else as
  // Windows-1252.
  std::string utf8 = text;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    // A lone byte E9, for example, is not valid UTF-8 and becomes the two bytes C3 A9. If the
    // conversion fails altogether the text is empty, and g_free accepts the null pointer.
    gsize written = 0;
    gchar* converted =
        g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), "UTF-8",
                                "WINDOWS-1252", "?", nullptr, &written, nullptr);
    utf8 = converted ? std::string(converted, written) : std::string();
    g_free(converted);
  }
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  // The list takes ownership of each attribute inserted, and a new attribute covers the whole
  // text. The layout keeps its own reference to the list, so ours is dropped below.
  PangoAttrList* attrs = pango_attr_list_new();
  // Every character keeps its own glyph: no "fi" or "fl" drawn as one, as the skin's texts expect.
  pango_attr_list_insert(attrs, pango_attr_font_features_new("liga=0, clig=0"));
  if (font.Style & fsUnderline)
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.Style & fsStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

// Where a line of text sits, as the class library's users expect: the cell's top at the point
// given, the baseline at the face's Windows ascent (usWinAscent) below it, and the cell as high
// as that ascent and the Windows descent together. Pango may place the baseline by the
// typographic ascent instead (Tahoma asks for that, and its is a quarter smaller).
struct TCell {
  int Ascent = 0;
  int Height = 0;
  double Shift = 0; // how far the layout moves down so that its baseline lands there
};

// Starts with Pango's own baseline and line height, which remain the answer when the font cannot
// be loaded or has no usable Windows metrics.
TCell CellOf(PangoLayout* layout) {
  TCell cell;
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  cell.Ascent = int(std::lround(baseline));
  cell.Height = int(std::lround(double(logical.height) / PANGO_SCALE));
  const PangoFontDescription* desc = pango_layout_get_font_description(layout);
  PangoFont* font = desc ? pango_context_load_font(pango_layout_get_context(layout), desc) : nullptr;
  if (!font) return cell;
  // This font is borrowed from the Pango font and must not be destroyed here, unlike the one
  // created below and the Pango font itself.
  hb_font_t* scaled = pango_font_get_hb_font(font);
  hb_face_t* face = scaled ? hb_font_get_face(scaled) : nullptr;
  if (face) {
    hb_font_t* units = hb_font_create(face); // scaled to the face's own units
    hb_position_t ascent = 0, descent = 0;
    // The description holds a pixel size because MakeLayout sets an absolute one. At 16 pixels and
    // 2048 units to the em, an ascent of 2000 units is 15.6, rounded to 16, and a descent of 400
    // is 3, so the cell is 19 high. Had Pango's baseline been 12.5, the shift would be 3.5.
    const double pixels = double(pango_font_description_get_size(desc)) / PANGO_SCALE;
    const double perUnit = pixels / std::max(1u, hb_face_get_upem(face));
    if (hb_ot_metrics_get_position(units, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT, &ascent) &&
        hb_ot_metrics_get_position(units, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT,
                                   &descent) &&
        ascent > 0) {
      cell.Ascent = int(std::lround(ascent * perUnit));
      cell.Height = cell.Ascent + int(std::lround(std::abs(descent) * perUnit));
      cell.Shift = cell.Ascent - baseline;
    }
    hb_font_destroy(units);
  }
  g_object_unref(font);
  return cell;
}

// A context for measuring text when no target is at hand.
cairo_t* MeasureContext() {
  // Made at first use and kept for the life of the program. One pixel is enough, as nothing is
  // drawn on it, and the context holds its own reference to the surface.
  static cairo_t* cr = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* c = cairo_create(s);
    cairo_surface_destroy(s);
    return c;
  }();
  return cr;
}

} // namespace

ui::COLORREF ColorToRGB(TColor color) {
  // These two stand for no colour of their own and come out as black. They must be tested before
  // the top byte is looked at.
  if (color == clNone || color == clDefault) return 0;
  if (static_cast<uint32_t>(color) & 0xFF000000u) {
    // A top byte of FF marks a system colour whose index is the low byte: 0xFF00000F is index 15,
    // the button face. Any other nonzero top byte is simply dropped.
    if ((static_cast<uint32_t>(color) & 0xFF000000u) == 0xFF000000u)
      return SystemColor(color & 0xFF);
    return static_cast<ui::COLORREF>(color) & 0x00FFFFFFu;
  }
  return static_cast<ui::COLORREF>(color);
}

// --- TFont

int TFont::Size() const {
  return -Height * 72 / 96;
}
void TFont::SetSize(int points) {
  // Points are 1/72 inch and pixels 1/96 inch; adding 36, half the divisor, rounds to the nearest.
  // 8 points give 804 / 72 = 11, stored as -11 because a negative Height is a character height.
  Height = -(points * 96 + 36) / 72;
  Changed();
}
// The listener is not copied, so each font keeps its own, and it is called once, after all four
// values are in place.
void TFont::Assign(const TFont& other) {
  Name = other.Name;
  Height = other.Height;
  Color = other.Color;
  Style = other.Style;
  Changed();
}
void TFont::Changed() {
  if (OnChange) OnChange(this);
}

// --- TCanvas

TCanvas::TCanvas() = default;
TCanvas::TCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}
TCanvas::~TCanvas() = default;

void TCanvas::Changed() {
  if (FBitmap) FBitmap->Changed();
  if (OnChange) OnChange(this);
}

// Runs fn on a cairo context for whichever target the canvas has, then announces the change once.
// An empty bitmap or a missing device context means that fn is not run and nothing is announced.
// For a bitmap each call converts every pixel twice, so several shapes are cheaper in one call.
void TCanvas::Paint(const std::function<void(cairo_t*)>& fn) {
  if (FBitmap) {
    TBitmap& b = *FBitmap;
    if (b.FWidth <= 0 || b.FHeight <= 0) return;
    const bool alpha = b.FPixelFormat == pf32bit;
    cairo_surface_t* s = cairo_image_surface_create(
        alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, b.FWidth, b.FHeight);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int bpp = b.BytesPerPixel();
    for (int y = 0; y < b.FHeight; ++y) {
      const uint8_t* src = b.ScanLine(y);
      auto* dst = reinterpret_cast<uint32_t*>(data + y * stride);
      for (int x = 0; x < b.FWidth; ++x) {
        const uint8_t* p = src + x * bpp;
        uint32_t a = alpha ? p[3] : 255;
        // cairo wants premultiplied alpha.
        auto pm = [&](uint8_t v) { return static_cast<uint32_t>((v * a + 127) / 255); };
        // Cairo's pixel is a 32-bit word with alpha at the top and blue at the bottom. Without an
        // alpha channel a is 255 and the colours pass unchanged.
        dst[x] = (a << 24) | (pm(p[2]) << 16) | (pm(p[1]) << 8) | pm(p[0]);
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_t* cr = cairo_create(s);
    fn(cr);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before the memory is read directly; likewise it was told
    // above that the pixels had been written behind its back.
    cairo_surface_flush(s);
    for (int y = 0; y < b.FHeight; ++y) {
      uint8_t* out = b.ScanLine(y);
      const auto* src = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int x = 0; x < b.FWidth; ++x) {
        const uint32_t v = src[x];
        // Undoes the premultiplying: 100 at alpha 128 gives (25500 + 64) / 128 = 199. A fully
        // transparent pixel comes back as black, because its colour was lost in the
        // multiplication.
        const uint32_t a = alpha ? v >> 24 : 255;
        auto un = [&](uint32_t c) {
          return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a));
        };
        uint8_t* p = out + x * bpp;
        p[0] = un(v & 0xFF);
        p[1] = un((v >> 8) & 0xFF);
        p[2] = un((v >> 16) & 0xFF);
        if (alpha) p[3] = static_cast<uint8_t>(a);
      }
    }
    cairo_surface_destroy(s);
    Changed();
    return;
  }
  if (cairo_t* cr = ui::DCContext(FHandle)) {
    // Save and restore keep the callback's clip, colour, line width and transform from leaking
    // into later drawing on the same context.
    cairo_save(cr);
    fn(cr);
    cairo_restore(cr);
    Changed();
  }
}

TColor TCanvas::Pixel(int x, int y) {
  if (FBitmap) {
    const uint8_t* row = FBitmap->ScanLine(y);
    // The row is null when y is outside the bitmap, so both coordinates are checked before any
    // address is formed. Outside points read as clNone.
    if (!row || x < 0 || x >= FBitmap->FWidth) return clNone;
    const uint8_t* p = row + x * FBitmap->BytesPerPixel();
    return p[2] | (p[1] << 8) | (p[0] << 16);
  }
  cairo_t* cr = ui::DCContext(FHandle);
  if (!cr) return clNone;
  cairo_surface_t* s = cairo_get_target(cr);
  // Only an image surface has memory that can be read here; other kinds of target answer clNone.
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return clNone;
  double dx = x, dy = y;
  // The context may be moved or scaled, so the point is first turned into the surface's own pixel
  // position.
  cairo_user_to_device(cr, &dx, &dy);
  const int ix = static_cast<int>(dx), iy = static_cast<int>(dy);
  cairo_surface_flush(s);
  if (ix < 0 || iy < 0 || ix >= cairo_image_surface_get_width(s) ||
      iy >= cairo_image_surface_get_height(s))
    return clNone;
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      iy * cairo_image_surface_get_stride(s));
  const uint32_t v = row[ix];
  // Swaps red and blue and drops the top byte: 0xFF336699 becomes 0x00996633.
  return static_cast<TColor>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  // Written straight into the row, since Paint would convert the whole bitmap for one pixel. The
  // pixel becomes opaque where the format has alpha.
  if (FBitmap) {
    uint8_t* row = FBitmap->ScanLine(y);
    if (!row || x < 0 || x >= FBitmap->FWidth) return;
    const ui::COLORREF c = ColorToRGB(color);
    uint8_t* p = row + x * FBitmap->BytesPerPixel();
    p[0] = (c >> 16) & 0xFF;
    p[1] = (c >> 8) & 0xFF;
    p[2] = c & 0xFF;
    if (FBitmap->FPixelFormat == pf32bit) p[3] = 255;
    Changed();
    return;
  }
  Paint([&](cairo_t* cr) {
    SetSource(cr, color);
    cairo_rectangle(cr, x, y, 1, 1);
    cairo_fill(cr);
  });
}

void TCanvas::FillRect(const TRect& r) {
  if (Brush.Style == bsClear) return;
  Paint([&](cairo_t* cr) {
    SetSource(cr, Brush.Color);
    cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_fill(cr);
  });
}

void TCanvas::FrameRect(const TRect& r) {
  Paint([&](cairo_t* cr) {
    SetSource(cr, Brush.Color);
    cairo_set_line_width(cr, 1);
    // A line is centred on its path, so the half pixel makes it cover whole pixels: with Left at
    // 10 the path runs at 10.5 and fills 10 to 11. The frame takes the brush's colour, not the
    // pen's.
    cairo_rectangle(cr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(cr);
  });
}

void TCanvas::Rectangle(const TRect& r) {
  Paint([&](cairo_t* cr) {
    if (Brush.Style != bsClear) {
      SetSource(cr, Brush.Color);
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
      cairo_fill(cr);
    }
    SetSource(cr, Pen.Color);
    cairo_set_line_width(cr, Pen.Width);
    // The path is set in by half the pen so that the outline stays inside r. With a pen of 2 and a
    // rectangle from 0 to 10, it runs from 1 to 9 and covers 0 to 2 and 8 to 10.
    cairo_rectangle(cr, r.Left + Pen.Width / 2.0, r.Top + Pen.Width / 2.0, r.Width() - Pen.Width,
                    r.Height() - Pen.Width);
    cairo_stroke(cr);
  });
}

void TCanvas::MoveTo(int x, int y) {
  FPenPos = {x, y};
}

void TCanvas::LineTo(int x, int y) {
  const TPoint from = FPenPos;
  Paint([&](cairo_t* cr) {
    SetSource(cr, Pen.Color);
    cairo_set_line_width(cr, Pen.Width);
    cairo_move_to(cr, from.X + 0.5, from.Y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5);
    cairo_stroke(cr);
  });
  // The pen moves even when nothing could be painted, so a chain of lines keeps its positions.
  FPenPos = {x, y};
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  Paint([&](cairo_t* cr) {
    PangoLayout* layout = MakeLayout(cr, Font, text);
    const TCell cell = CellOf(layout);
    if (Brush.Style != bsClear) {
      int w, h;
      pango_layout_get_pixel_size(layout, &w, &h);
      SetSource(cr, Brush.Color);
      cairo_rectangle(cr, x, y, w, cell.Height);
      cairo_fill(cr);
    }
    SetSource(cr, Font.Color);
    // Cairo's point is the top of the layout, so adding the shift puts the baseline at the cell's
    // ascent below y.
    cairo_move_to(cr, x, y + cell.Shift);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  });
  FPenPos = {x + TextWidth(text), y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  Paint([&](cairo_t* cr) {
    cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    // Clipping comes first so that the background, painted over the whole clip, and the text both
    // stay within r. The clip ends with this Paint call.
    cairo_clip(cr);
    if (Brush.Style != bsClear) {
      SetSource(cr, Brush.Color);
      cairo_paint(cr);
    }
    PangoLayout* layout = MakeLayout(cr, Font, text);
    SetSource(cr, Font.Color);
    cairo_move_to(cr, x, y + CellOf(layout).Shift);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  });
}

TPoint TCanvas::TextExtent(const std::string& text) {
  // Without a device context to measure on, the shared measuring context serves. The height is
  // that of the cell, matching the background that TextOut fills.
  cairo_t* cr = ui::DCContext(FHandle);
  PangoLayout* layout = MakeLayout(cr ? cr : MeasureContext(), Font, text);
  int w, h;
  pango_layout_get_pixel_size(layout, &w, &h);
  const int height = CellOf(layout).Height;
  g_object_unref(layout);
  return {w, height};
}

void TCanvas::Draw(int x, int y, const TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic* graphic) {
  if (graphic && !graphic->Empty()) graphic->Draw(*this, rect);
}

// The part of rect that painting can reach, in the canvas's coordinates. It is an empty rectangle
// at zero when there is no overlap or no target, which callers take as nothing to draw.
TRect TCanvas::VisiblePart(const TRect& rect) {
  TRect limit{};
  if (FBitmap) {
    limit = Rect(0, 0, FBitmap->FWidth, FBitmap->FHeight);
  } else if (cairo_t* cr = ui::DCContext(FHandle)) {
    double x1, y1, x2, y2;
    // The clip is rounded outwards so that partly covered pixels count, and held within a thousand
    // million either way so that the conversion to int cannot overflow.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    limit = Rect(static_cast<int>(std::floor(std::max(x1, -1e9))),
                 static_cast<int>(std::floor(std::max(y1, -1e9))),
                 static_cast<int>(std::ceil(std::min(x2, 1e9))),
                 static_cast<int>(std::ceil(std::min(y2, 1e9))));
  }
  const TRect r = Rect(std::max(rect.Left, limit.Left), std::max(rect.Top, limit.Top),
                       std::min(rect.Right, limit.Right), std::min(rect.Bottom, limit.Bottom));
  return r.Right > r.Left && r.Bottom > r.Top ? r : TRect{};
}

void TCanvas::DrawRGBA(int x, int y, int width, int height, const uint8_t* rgba, int stride,
                       bool blend) {
  if (width <= 0 || height <= 0 || !rgba) return;
  // Only the pixels that the paint can change are converted: a paint of a few rows of a large
  // picture costs those rows.
  const TRect part = VisiblePart(Bounds(x, y, width, height));
  if (part.Width() <= 0 || part.Height() <= 0) return;
  // Skips to the first visible source pixel, and so must run before x and y are replaced. With y
  // at -10 and the visible part starting at 0, ten rows are skipped; each column skipped is 4
  // bytes.
  rgba += static_cast<ptrdiff_t>(part.Top - y) * stride + static_cast<ptrdiff_t>(part.Left - x) * 4;
  x = part.Left;
  y = part.Top;
  width = part.Width();
  height = part.Height();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int out = cairo_image_surface_get_stride(s);
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = rgba + static_cast<ptrdiff_t>(row) * stride;
    auto* dst = reinterpret_cast<uint32_t*>(data + row * out);
    for (int col = 0; col < width; ++col) {
      const uint8_t* p = src + col * 4;
      // Without blending the alpha byte is ignored and each pixel is opaque. The source is red,
      // green, blue, alpha and not premultiplied, so the multiplying is done here.
      const uint32_t a = blend ? p[3] : 255;
      auto pm = [&](uint8_t v) { return static_cast<uint32_t>((v * a + 127) / 255); };
      dst[col] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  Paint([&](cairo_t* cr) {
    // The surface's own origin is placed at x, y; without that its pixels would be taken from the
    // canvas's origin.
    cairo_set_source_surface(cr, s, x, y);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
  });
  cairo_surface_destroy(s);
}

void TCanvas::Frame3D(TRect& r, TColor topLeft, TColor bottomRight) {
  const TRect f = r;
  Paint([&](cairo_t* cr) {
    cairo_set_line_width(cr, 1);
    SetSource(cr, topLeft);
    cairo_move_to(cr, f.Left + 0.5, f.Bottom - 1);
    cairo_line_to(cr, f.Left + 0.5, f.Top + 0.5);
    cairo_line_to(cr, f.Right - 1, f.Top + 0.5);
    cairo_stroke(cr);
    // Drawn second and over the full length, so the top right and bottom left corner pixels take
    // this colour.
    SetSource(cr, bottomRight);
    cairo_move_to(cr, f.Right - 0.5, f.Top);
    cairo_line_to(cr, f.Right - 0.5, f.Bottom - 0.5);
    cairo_line_to(cr, f.Left, f.Bottom - 0.5);
    cairo_stroke(cr);
  });
  // Hands back the inside of the frame, so that a second call draws the next ring: 0, 0, 100, 50
  // becomes 1, 1, 99, 49.
  r = Rect(f.Left + 1, f.Top + 1, f.Right - 1, f.Bottom - 1);
}

// --- TBitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == FWidth && height == FHeight) return;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, stored as 16. The new
  // memory starts as zeros, so added area is black.
  std::vector<uint8_t> bits(static_cast<size_t>((width * BytesPerPixel() + 3) & ~3) * height);
  // Keep what overlaps, as resizing a bitmap does.
  const int keepRows = std::min(height, FHeight);
  const int keepBytes = std::min(width, FWidth) * BytesPerPixel();
  const int newRow = (width * BytesPerPixel() + 3) & ~3;
  for (int y = 0; y < keepRows; ++y)
    memcpy(bits.data() + static_cast<size_t>(y) * newRow, ScanLine(y), keepBytes);
  // The members change only after the copying, because ScanLine finds the old rows by the old
  // size.
  FBits = std::move(bits);
  FWidth = width;
  FHeight = height;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FPixelFormat) return;
  // The old pixel and row sizes must be read before the format changes, as both are worked out
  // from it.
  const int oldBpp = BytesPerPixel();
  const int oldRow = RowBytes();
  FPixelFormat = format;
  if (BytesPerPixel() != oldBpp) {
    std::vector<uint8_t> bits(static_cast<size_t>(RowBytes()) * FHeight);
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x) {
        const uint8_t* s = FBits.data() + static_cast<size_t>(y) * oldRow + x * oldBpp;
        uint8_t* d = bits.data() + static_cast<size_t>(y) * RowBytes() + x * BytesPerPixel();
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // Pixels that gain an alpha channel start opaque; those that lose one just drop it.
        if (BytesPerPixel() == 4) d[3] = 255;
      }
    FBits = std::move(bits);
  }
  Changed();
}

// Row 0 is the top one, and a row outside the bitmap gives null. The pointer is good only until
// the pixels are replaced by a new size, format or assignment. Writing through it announces
// nothing, so the writer has to call Changed.
uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= FHeight) return nullptr;
  return FBits.data() + static_cast<size_t>(y) * RowBytes();
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight) return nullptr;
  return FBits.data() + static_cast<size_t>(y) * RowBytes();
}

void TBitmap::Assign(const TBitmap& source) {
  // Assigning a bitmap to itself copies nothing but still notifies: that is how an owner is
  // told to apply its own settings to the current image again.
  if (&source != this) {
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FPixelFormat = source.FPixelFormat;
    FBits = source.FBits;
  }
  Changed();
}

TCanvas& TBitmap::Canvas() {
  // Made at first use and owned by the bitmap, to which it points back. Assign leaves it alone, so
  // a reference to it stays good across assignments.
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return *FCanvas;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
  if (Empty()) return;
  if (rect.Width() == FWidth && rect.Height() == FHeight) {
    // Unscaled: only the part that the paint can change is converted.
    const TRect part = canvas.VisiblePart(rect);
    if (part.Width() <= 0 || part.Height() <= 0) return;
    // Offsets of the visible part within the bitmap: drawn at -20 with the part starting at 0,
    // copying begins at column 20.
    const int left = part.Left - rect.Left, top = part.Top - rect.Top, w = part.Width();
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * part.Height() * 4);
    for (int y = 0; y < part.Height(); ++y) {
      const uint8_t* p = ScanLine(top + y) + left * BytesPerPixel();
      uint8_t* d = rgba.data() + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x, p += BytesPerPixel(), d += 4) {
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
        // A bitmap's alpha is not used when it is drawn: the pixels go out opaque here and in the
        // scaled case below.
        d[3] = 255;
      }
    }
    canvas.DrawRGBA(part.Left, part.Top, w, part.Height(), rgba.data(), w * 4, false);
    return;
  }
  // Another size: row memory to RGBA, then one scaled blit.
  std::vector<uint8_t> rgba(static_cast<size_t>(FWidth) * FHeight * 4);
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* row = ScanLine(y);
    for (int x = 0; x < FWidth; ++x) {
      const uint8_t* p = row + x * BytesPerPixel();
      uint8_t* d = rgba.data() + (static_cast<size_t>(y) * FWidth + x) * 4;
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
      d[3] = 255;
    }
  }
  // Scaled: through cairo's filter.
  std::vector<uint32_t> px(static_cast<size_t>(FWidth) * FHeight);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = 0xFF000000u | (rgba[i * 4] << 16) | (rgba[i * 4 + 1] << 8) | rgba[i * 4 + 2];
  // The surface uses the memory of px without copying it, so px must outlive it; it is released
  // below while px still exists.
  cairo_surface_t* img = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_RGB24, FWidth, FHeight, FWidth * 4);
  canvas.Paint([&](cairo_t* cr) {
    // Moving before scaling keeps the offset in canvas units. A bitmap 100 wide drawn into 50 gets
    // a factor of 0.5, and nothing is painted beyond the picture's edges.
    cairo_translate(cr, rect.Left, rect.Top);
    cairo_scale(cr, static_cast<double>(rect.Width()) / FWidth,
                static_cast<double>(rect.Height()) / FHeight);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
  });
  cairo_surface_destroy(img);
}

} // namespace vcl
