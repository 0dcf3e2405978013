// A PNG image on the class library's canvas and bitmaps: drawing (blended where the image has
// alpha), and conversion to and from 24-bit bitmaps.
#include "platform/png/PngImage.h"

#include <cairo.h>

namespace png {

namespace {

// The image as straight-alpha RGBA rows, as the canvas takes them.
std::vector<uint8_t> Rgba(const TPngImage& Image) {
  const int w = Image.Width(), h = Image.Height();
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* rgb = Image.Scanline(y);
    const uint8_t* a = Image.AlphaScanline(y);
    uint8_t* o = &out[size_t(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      o[4 * x] = rgb[3 * x];
      o[4 * x + 1] = rgb[3 * x + 1];
      o[4 * x + 2] = rgb[3 * x + 2];
      o[4 * x + 3] = a ? a[x] : 255;
    }
  }
  return out;
}

} // namespace

void TPngImage::Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect) const {
  if (Empty() || Rect.Width() <= 0 || Rect.Height() <= 0) return;
  const std::vector<uint8_t> rgba = Rgba(*this);
  const int w = Width(), h = Height();
  if (Rect.Width() == w && Rect.Height() == h) {
    Canvas.DrawRGBA(Rect.Left, Rect.Top, w, h, rgba.data(), w * 4, HasAlpha());
    return;
  }
  // Another size: let cairo scale a surface of the image into the rectangle.
  Canvas.Paint([&](cairo_t* cr) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        const uint32_t a = HasAlpha() ? p[3] : 255;
        row[x] = a << 24 | (p[0] * a + 127) / 255 << 16 | (p[1] * a + 127) / 255 << 8 |
                 (p[2] * a + 127) / 255;
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_save(cr);
    cairo_rectangle(cr, Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
    cairo_clip(cr);
    cairo_translate(cr, Rect.Left, Rect.Top);
    cairo_scale(cr, double(Rect.Width()) / w, double(Rect.Height()) / h);
    cairo_set_source_surface(cr, s, 0, 0);
    // Edge pixels stretch out to the rectangle's edges instead of fading into nothing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
  });
}

void TPngImage::AssignBitmap(const vcl::TBitmap& Source) {
  const int w = Source.Width(), h = Source.Height();
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  const int bpp = Source.BytesPerPixel();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = Source.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // Bitmap rows are blue, green, red.
      rgb[(size_t(y) * w + x) * 3] = row[x * bpp + 2];
      rgb[(size_t(y) * w + x) * 3 + 1] = row[x * bpp + 1];
      rgb[(size_t(y) * w + x) * 3 + 2] = row[x * bpp];
    }
  }
  FHeader = TChunkIHDR{w, h, 8, COLOR_RGB, 0};
  FHasTRNS = false;
  FRgb = std::move(rgb);
  FAlpha.clear();
  Changed();
}

void TPngImage::AssignTo(vcl::TBitmap& Dest) const {
  Dest.SetPixelFormat(vcl::pf24bit);
  Dest.SetSize(Width(), Height());
  for (int y = 0; y < Height(); ++y) {
    uint8_t* row = Dest.ScanLine(y);
    const uint8_t* rgb = Scanline(y);
    for (int x = 0; x < Width(); ++x) {
      row[3 * x] = rgb[3 * x + 2];
      row[3 * x + 1] = rgb[3 * x + 1];
      row[3 * x + 2] = rgb[3 * x];
    }
  }
  Dest.Modified();
}

} // namespace png
