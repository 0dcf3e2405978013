// Bitmaps, canvas and colours without a display, and resources embedded by name.
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Resources.h"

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
