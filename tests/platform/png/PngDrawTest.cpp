// A PNG image on the class library's canvas and bitmaps: opaque images cover, images with alpha
// blend with what lies beneath, nothing lands outside the image's rectangle, and the 24-bit
// bitmap conversions keep every colour.
#include "platform/png/PngImage.h"
#include "tests/platform/png/PngFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace png;

namespace {

// A 24-bit bitmap of Width x Height filled with one colour.
void Fill(vcl::TBitmap& B, int Width, int Height, vcl::TColor Color) {
  B.SetPixelFormat(vcl::pf24bit);
  B.SetSize(Width, Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      B.Canvas().SetPixel(x, y, Color);
}

// Compares the three 8-bit channels one at a time and lets each be off by one, so that blending
// may round either way: 0x7F0080 and 0x800080 count as equal although the whole numbers lie far
// apart.
void ExpectNear(vcl::TColor Actual, vcl::TColor Expected, const char* What) {
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_LE(std::abs((Actual >> shift & 0xFF) - (Expected >> shift & 0xFF)), 1)
        << What << std::hex << ": got " << Actual << ", want " << Expected;
}

void Load(TPngImage& Image, const std::string& File) {
  Image.LoadFromMemory(File.data(), File.size());
}

} // namespace

TEST(PngDraw, OpaqueCoversAndAlphaBlends) {
  TPngImage opaque, blended;
  Load(opaque, pngtest::EncodeRgb(2, 1, {0x0000FF, 0x00FF00}));
  Load(blended, pngtest::EncodeRgb(2, 1, {0x0000FF, 0xFFFFFF}, {128, 0}));

  vcl::TBitmap b1;
  Fill(b1, 4, 2, 0x404040);
  // The 2x1 image lands on (1,1) and (2,1), which leaves a grey pixel on either side and a grey
  // row above to show any spill.
  b1.Canvas().Draw(1, 1, &opaque);
  ExpectNear(b1.Canvas().Pixel(0, 1), 0x404040, "left of the image");
  ExpectNear(b1.Canvas().Pixel(1, 1), 0x0000FF, "opaque red");
  ExpectNear(b1.Canvas().Pixel(2, 1), 0x00FF00, "opaque green");
  ExpectNear(b1.Canvas().Pixel(3, 1), 0x404040, "right of the image");
  ExpectNear(b1.Canvas().Pixel(1, 0), 0x404040, "above the image");

  vcl::TBitmap b2;
  Fill(b2, 2, 1, 0xFF0000); // blue
  b2.Canvas().Draw(0, 0, &blended);
  // With alpha 128 red becomes 255 * 128 / 255 = 128 (0x80), and blue keeps 255 * 127 / 255 = 127
  // (0x7F).
  ExpectNear(b2.Canvas().Pixel(0, 0), 0x7F0080, "half red over blue");
  ExpectNear(b2.Canvas().Pixel(1, 0), 0xFF0000, "a transparent pixel leaves blue");
}

TEST(PngDraw, StretchesIntoALargerRectangle) {
  TPngImage image;
  Load(image, pngtest::EncodeRgb(1, 1, {0x00C0FF}));
  vcl::TBitmap b;
  Fill(b, 3, 3, 0);
  // Right and bottom are exclusive, so the single source pixel fills (0,0) to (1,1) and (2,2)
  // stays black.
  b.Canvas().StretchDraw(vcl::Rect(0, 0, 2, 2), &image);
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
    ExpectNear(b.Canvas().Pixel(x, y), 0x00C0FF, "inside");
  ExpectNear(b.Canvas().Pixel(2, 2), 0, "outside");
}

TEST(PngDraw, EmptyImageDrawsNothing) {
  vcl::TBitmap b;
  Fill(b, 1, 1, 0x112233);
  TPngImage empty;
  b.Canvas().Draw(0, 0, &empty);
  empty.Draw(b.Canvas(), vcl::Rect(0, 0, 1, 1));
  ExpectNear(b.Canvas().Pixel(0, 0), 0x112233, "untouched");
}

TEST(PngDraw, BitmapRoundTripKeepsColoursAndDropsAlpha) {
  TPngImage source;
  // Every alpha is below 255, the first even 0, so a conversion that blended or premultiplied
  // would change the colours compared below.
  Load(source, pngtest::EncodeRgb(3, 2, {0x010203, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0},
                                  {0, 50, 100, 150, 200, 250}));
  vcl::TBitmap bitmap;
  int changes = 0;
  // Set before AssignTo so that its notifications are counted; their exact number is left open.
  bitmap.OnChange = [&](vcl::TObject*) { ++changes; };
  source.AssignTo(bitmap);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(bitmap.PixelFormat(), vcl::pf24bit);
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 2);

  TPngImage back;
  back.AssignBitmap(bitmap);
  EXPECT_EQ(back.Header().ColorType, COLOR_RGB);
  EXPECT_EQ(back.Header().BitDepth, 8);
  EXPECT_FALSE(back.HasAlpha());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Exact equality here, unlike ExpectNear: copying 8-bit channels involves no rounding.
      EXPECT_EQ(bitmap.Canvas().Pixel(x, y), source.Pixel(x, y)) << x << "," << y;
      EXPECT_EQ(back.Pixel(x, y), source.Pixel(x, y)) << x << "," << y;
    }
}
