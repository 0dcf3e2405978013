// Draws the launcher's skin: the window background and the five button strips, written as
// 8-bit RGB PNG files without alpha, and the application's icon (with alpha), into the folder
// named on the command line (resources/).
//
//   vesk_draw_skin <folder>
//
// The background carries the frames and troughs that the main window's controls sit in; their
// places below follow the main window's layout. Each strip holds four frames side by side:
// normal, pointer over, pressed, disabled.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb rgb(int r, int g, int b) {
  return {r / 255.0, g / 255.0, b / 255.0};
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, double f) {
  return {std::fmin(c.r * f, 1.0), std::fmin(c.g * f, 1.0), std::fmin(c.b * f, 1.0)};
}

// The window's own colours: label texts and the two bar colours of the layout.
constexpr Rgb kInfoText = rgb(94, 127, 143);
constexpr Rgb kLabelText = rgb(133, 157, 179);
constexpr Rgb kFileBar = rgb(62, 91, 150);
constexpr Rgb kTotalBar = rgb(151, 66, 69);
constexpr Rgb kBaseDeep = rgb(9, 12, 17);
constexpr Rgb kEdgeLight = rgb(70, 90, 110);
constexpr Rgb kEdgeDark = rgb(4, 6, 9);
constexpr Rgb kGold = rgb(196, 160, 92);

// Layout places (left, top, width, height) of the controls the background frames.
struct Box {
  double x, y, w, h;
};
constexpr Box kNews{10, 18, 637, 358};
constexpr Box kFileTrough{97, 414, 327, 5};
constexpr Box kTotalTrough{97, 429, 327, 5};
constexpr Box kStart{436, 393, 99, 46};
constexpr Box kCheck{547, 393, 99, 19};
constexpr Box kCancel{547, 420, 99, 19};
constexpr Box kMinimize{617, 3, 14, 14};
constexpr Box kClose{634, 3, 14, 14};

void setSource(cairo_t* cr, Rgb c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void fillBox(cairo_t* cr, Box b, Rgb c, double alpha = 1.0) {
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  setSource(cr, c, alpha);
  cairo_fill(cr);
}

void verticalGradient(cairo_t* cr, Box b, Rgb top, Rgb bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, b.y, 0, b.y + b.h);
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// A one-pixel bevel just outside a box: dark above and left, light below and right (sunken),
// or the other way round (raised).
void bevel(cairo_t* cr, Box b, Rgb topLeft, Rgb bottomRight) {
  cairo_set_line_width(cr, 1);
  setSource(cr, topLeft);
  cairo_move_to(cr, b.x - 0.5, b.y + b.h + 0.5);
  cairo_line_to(cr, b.x - 0.5, b.y - 0.5);
  cairo_line_to(cr, b.x + b.w + 0.5, b.y - 0.5);
  cairo_stroke(cr);
  setSource(cr, bottomRight);
  cairo_move_to(cr, b.x + b.w + 0.5, b.y - 0.5);
  cairo_line_to(cr, b.x + b.w + 0.5, b.y + b.h + 0.5);
  cairo_line_to(cr, b.x - 0.5, b.y + b.h + 0.5);
  cairo_stroke(cr);
}

Box grow(Box b, double d) {
  return {b.x - d, b.y - d, b.w + 2 * d, b.h + 2 * d};
}

// Draws a line of text and answers its logical width, so that texts can follow one another.
double text(cairo_t* cr, const char* font, const std::string& s, double x, double y, Rgb c,
            double alpha = 1.0, bool centred = false, double letterSpacing = 0) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (letterSpacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(letterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, s.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  if (centred) {
    // (x, y) is the centre of the ink, so that capitals sit in the middle of a button face.
    x -= ink.x + ink.width / 2.0;
    y -= ink.y + ink.height / 2.0;
  }
  cairo_move_to(cr, std::round(x), std::round(y));
  setSource(cr, c, alpha);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  return logical.width;
}

// Writes 8-bit rows of the given PNG colour type (RGB or RGB with alpha) as a PNG file.
void writeRows(const std::vector<png_byte>& rows, int w, int h, int colourType,
               const std::string& path) {
  const size_t rowBytes = rows.size() / size_t(h);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("cannot write " + path);
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, &rows[size_t(y) * rowBytes]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// Writes an RGB24 surface as an 8-bit RGB PNG (colour type 2) without alpha or transparency.
// The background must never hold the window's transparent colour, lime (0, 255, 0): such a pixel
// would punch a hole into the window's shape, so it is nudged to (0, 254, 0).
void writePng(cairo_surface_t* s, const std::string& path) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::vector<png_byte> rows(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    png_byte* dst = &rows[size_t(y) * w * 3];
    for (int x = 0; x < w; ++x) {
      png_byte r = (src[x] >> 16) & 0xFF, g = (src[x] >> 8) & 0xFF, b = src[x] & 0xFF;
      if (r == 0 && g == 255 && b == 0) g = 254;
      dst[3 * x] = r;
      dst[3 * x + 1] = g;
      dst[3 * x + 2] = b;
    }
  }
  writeRows(rows, w, h, PNG_COLOR_TYPE_RGB, path);
}

// Writes an ARGB32 surface (premultiplied, as cairo keeps it) as an 8-bit RGBA PNG (colour
// type 6) with straight alpha.
void writeRgbaPng(cairo_surface_t* s, const std::string& path) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::vector<png_byte> rows(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    png_byte* dst = &rows[size_t(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      const unsigned a = src[x] >> 24;
      auto straight = [a](unsigned c) { return png_byte(a ? (c * 255 + a / 2) / a : 0); };
      dst[4 * x] = straight((src[x] >> 16) & 0xFF);
      dst[4 * x + 1] = straight((src[x] >> 8) & 0xFF);
      dst[4 * x + 2] = straight(src[x] & 0xFF);
      dst[4 * x + 3] = png_byte(a);
    }
  }
  writeRows(rows, w, h, PNG_COLOR_TYPE_RGB_ALPHA, path);
}

// ---- the background ---------------------------------------------------------------------

void drawEmblem(cairo_t* cr, double cx, double cy, double r, double alpha) {
  // A faint crest in the middle of the news area: it shows until the news page has loaded.
  cairo_save(cr);
  cairo_set_line_width(cr, 2);
  setSource(cr, kLabelText, alpha);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1);
  cairo_arc(cr, cx, cy, r - 6, 0, 2 * M_PI);
  cairo_stroke(cr);
  // A four-pointed star inside the rings.
  cairo_move_to(cr, cx, cy - r + 12);
  cairo_line_to(cr, cx + 9, cy - 9);
  cairo_line_to(cr, cx + r - 12, cy);
  cairo_line_to(cr, cx + 9, cy + 9);
  cairo_line_to(cr, cx, cy + r - 12);
  cairo_line_to(cr, cx - 9, cy + 9);
  cairo_line_to(cr, cx - r + 12, cy);
  cairo_line_to(cr, cx - 9, cy - 9);
  cairo_close_path(cr);
  setSource(cr, kGold, alpha * 0.9);
  cairo_fill(cr);
  cairo_restore(cr);
}

void drawTrough(cairo_t* cr, Box bar, Rgb colour) {
  // The bar itself paints black with its colour over it; around it a sunken groove and a faint
  // tint of its colour, so the empty bar still reads as a bar.
  Box groove = grow(bar, 1);
  fillBox(cr, grow(groove, 1), mix(kBaseDeep, colour, 0.08));
  bevel(cr, groove, kEdgeDark, mix(kEdgeLight, colour, 0.3));
  fillBox(cr, groove, rgb(0, 0, 0));
  fillBox(cr, bar, rgb(0, 0, 0));
}

cairo_surface_t* drawBackground() {
  const int W = 670, H = 503;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* cr = cairo_create(s);

  // Body: deep slate, a touch lighter towards the top.
  verticalGradient(cr, {0, 0, W, H}, rgb(26, 33, 45), kBaseDeep);
  // A soft light from the top-centre.
  {
    cairo_pattern_t* p = cairo_pattern_create_radial(W / 2.0, -80, 40, W / 2.0, -80, 520);
    cairo_pattern_add_color_stop_rgba(p, 0, kFileBar.r, kFileBar.g, kFileBar.b, 0.22);
    cairo_pattern_add_color_stop_rgba(p, 1, kFileBar.r, kFileBar.g, kFileBar.b, 0);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }

  // Title strip along the top edge: the window drags from anywhere on the background.
  verticalGradient(cr, {1, 1, W - 2.0, 16}, rgb(40, 50, 66), rgb(22, 28, 38));
  setSource(cr, kEdgeDark);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, 1, 17.5);
  cairo_line_to(cr, W - 1, 17.5);
  cairo_stroke(cr);
  const double brand = text(cr, "DejaVu Sans Bold 7", "VESK", 12, 3, kGold, 1.0, false, 1.5);
  text(cr, "DejaVu Sans 7", "UPDATER", 12 + brand + 4, 3, kLabelText, 0.9, false, 1.5);
  // The recess that holds the minimise and close buttons.
  {
    Box pocket{kMinimize.x - 2, kMinimize.y - 1, kClose.x + kClose.w - kMinimize.x + 4, 16};
    fillBox(cr, pocket, kBaseDeep);
    bevel(cr, pocket, kEdgeDark, rgb(52, 66, 82));
  }

  // The news area: framed and sunken, with the crest until the page shows.
  {
    Box frame = grow(kNews, 1);
    bevel(cr, grow(frame, 1), rgb(48, 62, 80), rgb(30, 38, 50));
    bevel(cr, frame, kEdgeDark, rgb(58, 74, 92));
    verticalGradient(cr, kNews, rgb(14, 19, 27), rgb(10, 13, 19));
    cairo_pattern_t* p =
        cairo_pattern_create_radial(kNews.x + kNews.w / 2, kNews.y + kNews.h / 2, 10,
                                    kNews.x + kNews.w / 2, kNews.y + kNews.h / 2, kNews.w / 1.6);
    cairo_pattern_add_color_stop_rgba(p, 0, kFileBar.r, kFileBar.g, kFileBar.b, 0.18);
    cairo_pattern_add_color_stop_rgba(p, 1, kFileBar.r, kFileBar.g, kFileBar.b, 0);
    cairo_rectangle(cr, kNews.x, kNews.y, kNews.w, kNews.h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    const double cx = kNews.x + kNews.w / 2, cy = kNews.y + kNews.h / 2 - 18;
    drawEmblem(cr, cx, cy, 46, 0.35);
    text(cr, "DejaVu Sans Bold 15", "VESK", cx, cy + 66, kLabelText, 0.45, true, 6);
  }

  // The control deck under the news area: status line, labels, bars and the big buttons.
  {
    Box deck{6, 384, W - 12.0, 62};
    verticalGradient(cr, deck, rgb(30, 38, 51), rgb(18, 23, 31));
    bevel(cr, deck, rgb(56, 72, 92), kEdgeDark);
    // A gold hairline on top of the deck, fading out to both sides.
    cairo_pattern_t* p = cairo_pattern_create_linear(deck.x, 0, deck.x + deck.w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, kGold.r, kGold.g, kGold.b, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.5, kGold.r, kGold.g, kGold.b, 0.75);
    cairo_pattern_add_color_stop_rgba(p, 1, kGold.r, kGold.g, kGold.b, 0);
    cairo_rectangle(cr, deck.x, deck.y, deck.w, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // The status line (96, 396) and the labels (13, 409 and 13, 424) are transparent text: keep
    // the deck calm and dark behind them. A faint lane marks where the status text runs.
    fillBox(cr, {92, 394, 338, 15}, kBaseDeep, 0.45);
    drawTrough(cr, kFileTrough, kFileBar);
    drawTrough(cr, kTotalTrough, kTotalBar);

    // Sockets behind the buttons, one pixel larger: a dark rim that frames each face.
    for (Box b : {kStart, kCheck, kCancel}) {
      fillBox(cr, grow(b, 1), kEdgeDark);
      bevel(cr, grow(b, 1), kEdgeDark, rgb(60, 76, 96));
    }
  }

  // Footer: a thin ornament and the maker's mark.
  {
    const double y = 470;
    cairo_pattern_t* p = cairo_pattern_create_linear(40, 0, W - 40, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, kEdgeLight.r, kEdgeLight.g, kEdgeLight.b, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.5, kEdgeLight.r, kEdgeLight.g, kEdgeLight.b, 0.6);
    cairo_pattern_add_color_stop_rgba(p, 1, kEdgeLight.r, kEdgeLight.g, kEdgeLight.b, 0);
    cairo_rectangle(cr, 40, y, W - 80, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_save(cr);
    cairo_translate(cr, W / 2.0, y + 0.5);
    cairo_rotate(cr, M_PI / 4);
    cairo_rectangle(cr, -3, -3, 6, 6);
    setSource(cr, kGold, 0.8);
    cairo_fill(cr);
    cairo_restore(cr);
    text(cr, "DejaVu Sans 7", "QUENMOOR", W / 2.0, y + 17, kInfoText, 0.8, true, 2);
  }

  // The window's own edge: light outside, dark inside.
  bevel(cr, {1, 1, W - 2.0, H - 2.0}, rgb(64, 82, 104), rgb(36, 46, 60));
  bevel(cr, {2, 2, W - 4.0, H - 4.0}, kEdgeDark, kEdgeDark);

  cairo_destroy(cr);
  return s;
}

// ---- the button strips ------------------------------------------------------------------

enum State { Normal, Over, Down, Disabled };

// A text button face of one frame at (x0, 0): a glossy bevelled face in the accent colour.
void drawFace(cairo_t* cr, double x0, double w, double h, State st, Rgb accent,
              const std::string& label, const char* font) {
  Box face{x0, 0, w, h};
  const Rgb grey = rgb(62, 66, 74);
  const Rgb base = st == Disabled ? grey : accent;
  Rgb top, bottom;
  switch (st) {
  case Normal:
    top = scale(base, 1.15), bottom = scale(base, 0.55);
    break;
  case Over:
    top = scale(base, 1.55), bottom = scale(base, 0.8);
    break;
  case Down:
    top = scale(base, 0.4), bottom = scale(base, 0.75);
    break;
  case Disabled:
    top = scale(base, 0.9), bottom = scale(base, 0.6);
    break;
  }
  verticalGradient(cr, face, top, bottom);

  // Gloss on the upper half, not on a pressed or disabled face.
  if (st == Normal || st == Over) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h / 2);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, st == Over ? 0.28 : 0.16);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.02);
    cairo_rectangle(cr, x0 + 1, 1, w - 2, h / 2);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  // A pressed face has its shadow inside, along the top.
  if (st == Down) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 5);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_rectangle(cr, x0, 0, w, 5);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }

  // Rims: raised for normal and over, sunken when pressed, flat when disabled.
  Box inner{x0 + 1, 1, w - 2, h - 2};
  switch (st) {
  case Normal:
    bevel(cr, inner, scale(base, 1.7), scale(base, 0.35));
    break;
  case Over:
    bevel(cr, inner, mix(scale(base, 2.0), rgb(255, 255, 255), 0.35), scale(base, 0.45));
    break;
  case Down:
    bevel(cr, inner, scale(base, 0.25), scale(base, 0.9));
    break;
  case Disabled:
    bevel(cr, inner, scale(base, 1.1), scale(base, 0.5));
    break;
  }
  // Outer line: a bright glow when the pointer is over the button.
  cairo_rectangle(cr, x0 + 0.5, 0.5, w - 1, h - 1);
  cairo_set_line_width(cr, 1);
  setSource(cr, st == Over       ? mix(accent, kGold, 0.6)
                : st == Disabled ? rgb(30, 32, 36)
                                 : rgb(6, 8, 12));
  cairo_stroke(cr);

  // The label: pressed text moves one pixel down and right, as if pushed into the face.
  const double cx = x0 + w / 2.0 + (st == Down ? 1 : 0);
  const double cy = h / 2.0 + (st == Down ? 1 : 0);
  if (st != Disabled) text(cr, font, label, cx, cy + 1, rgb(0, 0, 0), 0.6, true, 1);
  const Rgb ink = st == Over       ? rgb(255, 248, 228)
                  : st == Down     ? rgb(214, 206, 190)
                  : st == Disabled ? rgb(118, 122, 130)
                                   : rgb(236, 230, 214);
  text(cr, font, label, cx, cy, ink, 1.0, true, 1);
}

cairo_surface_t* drawTextStrip(int fw, int h, Rgb accent, const std::string& label,
                               const char* font) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, fw * 4, h);
  cairo_t* cr = cairo_create(s);
  for (int st = 0; st < 4; ++st) {
    cairo_save(cr);
    cairo_rectangle(cr, st * fw, 0, fw, h);
    cairo_clip(cr);
    drawFace(cr, st * fw, fw, h, State(st), accent, label, font);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  return s;
}

// The small caption buttons: a dark square with a drawn glyph, minimise bar or close cross.
cairo_surface_t* drawGlyphStrip(bool close) {
  const int fw = 14, h = 14;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, fw * 4, h);
  cairo_t* cr = cairo_create(s);
  const Rgb hot = close ? kTotalBar : kFileBar;
  for (int st = 0; st < 4; ++st) {
    const double x0 = st * fw;
    cairo_save(cr);
    cairo_rectangle(cr, x0, 0, fw, h);
    cairo_clip(cr);
    Box face{x0, 0, double(fw), double(h)};
    Rgb glyph;
    switch (State(st)) {
    case Normal:
      verticalGradient(cr, face, rgb(50, 62, 78), rgb(26, 33, 44));
      bevel(cr, {x0 + 1, 1, fw - 2.0, h - 2.0}, rgb(82, 100, 122), rgb(16, 20, 27));
      glyph = rgb(200, 210, 222);
      break;
    case Over:
      verticalGradient(cr, face, scale(hot, 1.6), scale(hot, 0.9));
      bevel(cr, {x0 + 1, 1, fw - 2.0, h - 2.0}, scale(hot, 2.2), scale(hot, 0.5));
      glyph = rgb(255, 255, 255);
      break;
    case Down:
      verticalGradient(cr, face, scale(hot, 0.45), scale(hot, 0.8));
      bevel(cr, {x0 + 1, 1, fw - 2.0, h - 2.0}, scale(hot, 0.25), scale(hot, 1.1));
      glyph = rgb(220, 220, 226);
      break;
    case Disabled:
      // Flat, washed-out grey: no bevel and a dim glyph, nothing like the dark live face.
      fillBox(cr, face, rgb(74, 76, 80));
      glyph = rgb(120, 122, 126);
      break;
    }
    cairo_rectangle(cr, x0 + 0.5, 0.5, fw - 1, h - 1);
    cairo_set_line_width(cr, 1);
    setSource(cr, st == Over ? mix(hot, kGold, 0.5) : rgb(6, 8, 12));
    cairo_stroke(cr);

    const double d = st == Down ? 1 : 0;
    setSource(cr, glyph);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    if (close) {
      cairo_set_line_width(cr, 1.6);
      cairo_move_to(cr, x0 + 4.5 + d, 4.5 + d);
      cairo_line_to(cr, x0 + 9.5 + d, 9.5 + d);
      cairo_move_to(cr, x0 + 9.5 + d, 4.5 + d);
      cairo_line_to(cr, x0 + 4.5 + d, 9.5 + d);
      cairo_stroke(cr);
    } else {
      cairo_rectangle(cr, x0 + 4 + d, 9 + d, 6, 2);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  return s;
}

// ---- the application's icon ------------------------------------------------------------

// The crest of the news area on a small dark tile with the window's bevelled edge: what the
// window and the notification area show for the updater.
cairo_surface_t* drawIcon(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  const double k = size / 48.0;
  const double r = 8 * k, inset = 1.5 * k, side = size - 2 * inset;
  auto tile = [&](double d) {
    const double x = inset + d, y = inset + d, w = side - 2 * d, rr = std::fmax(r - d, 1);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - rr, y + rr, rr, -M_PI / 2, 0);
    cairo_arc(cr, x + w - rr, y + w - rr, rr, 0, M_PI / 2);
    cairo_arc(cr, x + rr, y + w - rr, rr, M_PI / 2, M_PI);
    cairo_arc(cr, x + rr, y + rr, rr, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  };
  tile(0);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, inset, 0, size - inset);
  const Rgb top = rgb(30, 40, 54), bottom = kBaseDeep;
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, std::fmax(1, 1.2 * k));
  setSource(cr, kEdgeDark);
  cairo_stroke(cr);
  tile(1.2 * k);
  cairo_set_line_width(cr, std::fmax(0.8, k));
  setSource(cr, kEdgeLight, 0.8);
  cairo_stroke(cr);

  // The rings and the four-pointed star, in the crest's colours at full strength.
  const double c = size / 2.0, ring = 16 * k;
  cairo_set_line_width(cr, 1.6 * k);
  setSource(cr, kLabelText);
  cairo_arc(cr, c, c, ring, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.9 * k);
  cairo_arc(cr, c, c, ring - 3 * k, 0, 2 * M_PI);
  cairo_stroke(cr);
  const double tip = ring - 2 * k, waist = 3.6 * k;
  cairo_move_to(cr, c, c - tip);
  cairo_line_to(cr, c + waist, c - waist);
  cairo_line_to(cr, c + tip, c);
  cairo_line_to(cr, c + waist, c + waist);
  cairo_line_to(cr, c, c + tip);
  cairo_line_to(cr, c - waist, c + waist);
  cairo_line_to(cr, c - tip, c);
  cairo_line_to(cr, c - waist, c - waist);
  cairo_close_path(cr);
  setSource(cr, kGold);
  cairo_fill(cr);
  cairo_destroy(cr);
  return s;
}

void emit(cairo_surface_t* s, const std::string& dir, const char* name) {
  writePng(s, dir + "/" + name);
  cairo_surface_destroy(s);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    emit(drawBackground(), dir, "background.png");
    emit(drawTextStrip(99, 46, kTotalBar, "START", "DejaVu Sans Bold 13"), dir, "start.png");
    emit(drawTextStrip(99, 19, kFileBar, "CHECK", "DejaVu Sans Bold 7.5"), dir, "check.png");
    emit(drawTextStrip(99, 19, rgb(84, 96, 112), "CANCEL", "DejaVu Sans Bold 7.5"), dir,
         "cancel.png");
    emit(drawGlyphStrip(false), dir, "minimize.png");
    emit(drawGlyphStrip(true), dir, "close.png");
    cairo_surface_t* icon = drawIcon(48);
    writeRgbaPng(icon, dir + "/icon.png");
    cairo_surface_destroy(icon);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
