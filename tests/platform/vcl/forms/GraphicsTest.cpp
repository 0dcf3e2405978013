// Bitmaps, canvas and colours without a display, and resources embedded by name.
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Fonts.h"
#include "platform/vcl/Resources.h"

#include "platform/ui/CairoDC.h"

#include <cairo.h>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace vcl;

TEST(ColorTest, ValuesAndConversion) {
  struct Case {
    TColor color;
    ui::COLORREF rgb;
  };
  const Case cases[] = {
      {clLime, 0x00FF00},
      {clRed, 0x0000FF},
      {static_cast<TColor>(0x00123456), 0x123456},
      {clNone, 0},
      {clBtnFace, ui::RGB(240, 240, 240)},
      {clGrayText, ui::RGB(109, 109, 109)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
  EXPECT_EQ(clNone, 0x1FFFFFFF);
  EXPECT_EQ(static_cast<uint32_t>(clBtnShadow), 0xFF000010u);
  EXPECT_EQ(static_cast<uint32_t>(clBtnHighlight), 0xFF000014u);
}

TEST(BitmapTest, RowMemoryIsBlueGreenRedAndCanvasWritesThrough) {
  TBitmap b;
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 3);
  EXPECT_EQ(b.RowBytes(), 16); // 15 bytes padded to 4
  ASSERT_NE(b.ScanLine(2), nullptr);
  EXPECT_EQ(b.ScanLine(3), nullptr);
  EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), 16);
  changes = 0;
  // Drawing on the canvas lands in the rows, and notifies.
  b.Canvas().Brush.Color = static_cast<TColor>(0x00102030); // red 0x30, green 0x20, blue 0x10
  b.Canvas().FillRect(Rect(1, 1, 3, 2));
  EXPECT_GE(changes, 1);
  const uint8_t* row = b.ScanLine(1);
  EXPECT_EQ(row[3], 0x10);
  EXPECT_EQ(row[4], 0x20);
  EXPECT_EQ(row[5], 0x30);
  EXPECT_EQ(row[0] | row[1] | row[2], 0); // pixel 0 untouched
  EXPECT_EQ(b.ScanLine(0)[3], 0);
  // Rows written directly read back through the canvas.
  uint8_t* last = b.ScanLine(2);
  last[12] = 0xAA; // blue of pixel 4
  last[13] = 0xBB;
  last[14] = 0xCC;
  EXPECT_EQ(b.Canvas().Pixel(4, 2), 0xAABBCC);
  EXPECT_EQ(b.Canvas().Pixel(5, 2), clNone);
  // Assignment copies everything and notifies.
  TBitmap copy;
  int copied = 0;
  copy.OnChange = [&](TObject*) { ++copied; };
  copy.Assign(b);
  EXPECT_EQ(copied, 1);
  EXPECT_EQ(copy.Width(), 5);
  EXPECT_EQ(copy.PixelFormat(), pf24bit);
  EXPECT_EQ(copy.Canvas().Pixel(4, 2), 0xAABBCC);
  EXPECT_EQ(copy.Canvas().Pixel(1, 1), 0x102030);
}

TEST(BitmapTest, DrawingOneBitmapOnAnother) {
  TBitmap source, target;
  for (TBitmap* b : {&source, &target})
    b->SetPixelFormat(pf24bit);
  source.SetSize(2, 2);
  source.Canvas().SetPixel(1, 1, clLime);
  target.SetSize(4, 4);
  target.Canvas().Draw(2, 2, &source);
  EXPECT_EQ(target.Canvas().Pixel(3, 3), clLime);
  EXPECT_EQ(target.Canvas().Pixel(2, 2), clBlack);
  EXPECT_EQ(target.Canvas().Pixel(1, 1), clBlack);
}

// A paint of part of a window (a clip, and a control's origin moved as its parent does) gets a
// picture's own pixels exactly there, and nothing else on the window changes.
TEST(CanvasTest, APaintOfPartOfAWindowDrawsThePictureThereAlone) {
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(40, 30);
  // A colour is 0x00BBGGRR; the window's pixels are 0x00RRGGBB.
  auto shade = [](int x, int y) { return static_cast<uint32_t>(x * 6) << 16 | (y * 8) << 8 | 200; };
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      picture.Canvas().SetPixel(x, y, static_cast<TColor>(200 << 16 | (y * 8) << 8 | x * 6));
  struct Case {
    const char* what;
    int originX, originY; // where the control's painting starts on the window
    TRect clip;           // what is painted, in the control's coordinates
    int drawX, drawY;     // where the control draws the picture
  } const cases[] = {
      {"a few rows inside", 0, 0, Rect(5, 4, 15, 9), 3, 2},
      {"a control moved to its place", 10, 7, Rect(0, 0, 8, 3), 1, 1},
      {"across the picture's edge", 0, 0, Rect(35, 25, 50, 40), 0, 0},
      {"beside the picture", 0, 0, Rect(45, 0, 55, 10), 0, 0},
      {"everything", 0, 0, Rect(0, 0, 60, 50), 4, 6},
  };
  // The same picture as RGBA rows with room to spare at each row's end.
  constexpr int kStride = 40 * 4 + 12;
  std::vector<uint8_t> rows(static_cast<size_t>(kStride) * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = rows.data() + y * kStride + x * 4;
      p[0] = static_cast<uint8_t>(x * 6);
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = 200;
      p[3] = 255;
    }
  constexpr uint32_t kUntouched = 0x123456;
  for (const Case& c : cases)
    for (const bool asRows : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (asRows ? ", as RGBA rows" : ", as a bitmap"));
      cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 50);
      cairo_t* cr = cairo_create(window);
      cairo_set_source_rgb(cr, 0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0);
      cairo_paint(cr);
      cairo_translate(cr, c.originX, c.originY);
      cairo_rectangle(cr, c.clip.Left, c.clip.Top, c.clip.Width(), c.clip.Height());
      cairo_clip(cr);
      ui::HDC dc = ui::CreateCairoDC(cr);
      {
        TCanvas canvas;
        canvas.SetHandle(dc);
        if (asRows)
          canvas.DrawRGBA(c.drawX, c.drawY, 40, 30, rows.data(), kStride, true);
        else
          canvas.Draw(c.drawX, c.drawY, &picture);
        canvas.SetHandle(nullptr);
      }
      ui::DeleteCairoDC(dc);
      cairo_destroy(cr);
      cairo_surface_flush(window);
      const unsigned char* data = cairo_image_surface_get_data(window);
      const int stride = cairo_image_surface_get_stride(window);
      int wrong = 0;
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
          const int lx = x - c.originX, ly = y - c.originY; // in the control
          const int px = lx - c.drawX, py = ly - c.drawY;   // in the picture
          const bool painted = lx >= c.clip.Left && lx < c.clip.Right && ly >= c.clip.Top &&
                               ly < c.clip.Bottom && px >= 0 && px < 40 && py >= 0 && py < 30;
          uint32_t expected = kUntouched;
          if (painted) expected = shade(px, py);
          const uint32_t got =
              reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x] &
              0xFFFFFFu;
          if (got != expected && wrong++ < 3)
            ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for "
                          << expected;
        }
      EXPECT_EQ(wrong, 0);
      cairo_surface_destroy(window);
    }
}

TEST(CanvasTest, TextExtentGrowsWithTextAndFont) {
  TCanvas c;
  c.Font.Name = "Tahoma";
  c.Font.Height = -11;
  const TPoint one = c.TextExtent("File Progress:");
  const TPoint two = c.TextExtent("File Progress: File Progress:");
  EXPECT_GT(one.X, 30);
  EXPECT_GT(two.X, one.X);
  EXPECT_GE(one.Y, 11);
  c.Font.Height = -22;
  EXPECT_GT(c.TextExtent("File Progress:").Y, one.Y);
  EXPECT_EQ(c.TextExtent("").X, 0);
}

// Tahoma asks for its typographic metrics, which put the baseline 2.6 pixels higher at this size;
// a line of text keeps the cell of the face's Windows metrics: ascent 11, descent 2.
TEST(CanvasTest, TextSitsOnTheWindowsAscentOfItsFace) {
  ASSERT_TRUE(UseProcessFonts()) << TahomaFontFile;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(60, 30);
  TCanvas& c = b.Canvas();
  c.Brush.Color = clWhite;
  c.FillRect(Rect(0, 0, 60, 30));
  c.Font.Name = "Tahoma";
  c.Font.Height = -11;
  c.Font.Color = clBlack;
  c.Brush.Style = bsClear;
  EXPECT_EQ(c.TextExtent("Hg").Y, 13);
  c.TextOut(2, 5, "HH");
  int top = -1, bottom = -1;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x)
      if ((c.Pixel(x, y) & 0xFF) < 0x80) { // mostly ink
        if (top < 0) top = y;
        bottom = y;
      }
  EXPECT_EQ(bottom, 5 + 11 - 1); // the last row of ink sits on the baseline
  EXPECT_EQ(top, 5 + 11 - 8);    // capitals are 8 pixels high at this size
}

// Letters keep their own glyphs: "fi" is drawn as "f" and then "i".
TEST(CanvasTest, TextHasNoLigatures) {
  ASSERT_TRUE(UseProcessFonts()) << TahomaFontFile;
  auto draw = [](const std::vector<std::string>& parts) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(60, 40);
    TCanvas& c = b->Canvas();
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 0, 60, 40));
    c.Brush.Style = bsClear;
    c.Font.Name = "Tahoma";
    c.Font.Height = -22;
    int x = 2;
    for (const std::string& part : parts) {
      c.TextOut(x, 2, part);
      x += c.TextWidth(part);
    }
    return b;
  };
  const auto whole = draw({"fi"});
  const auto apart = draw({"f", "i"});
  int differ = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) differ += whole->Canvas().Pixel(x, y) != apart->Canvas().Pixel(x, y);
  EXPECT_EQ(differ, 0);
}

TEST(ResourceTest, EmbeddedFilesAreFoundByNameInAnyCase) {
  const std::string_view* hello = FindResource("HELLO");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(*hello, "Hello");
  EXPECT_EQ(FindResource("hello"), hello);
  const std::string_view* empty = FindResource("Empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(FindResource("MISSING"), nullptr);
}
