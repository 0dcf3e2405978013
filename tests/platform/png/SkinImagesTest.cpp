// The skin images in resources/: the sizes and format the window and its buttons are laid out
// for, a background that never holds the window's transparent colour, and four frames per strip
// that a player can tell apart.
#include "platform/png/PngImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace png;

namespace {

constexpr vcl::TColor kLime = 0x0000FF00;

void LoadSkin(TPngImage& Image, const std::string& Name) {
  Image.LoadFromFile(std::string(VESK_SOURCE_DIR) + "/resources/" + Name);
}

// Share of the pixels of two frames of a strip that differ clearly (by more than 24 in a channel).
double Difference(const TPngImage& Strip, int FrameWidth, int A, int B) {
  int differ = 0;
  for (int y = 0; y < Strip.Height(); ++y)
    for (int x = 0; x < FrameWidth; ++x) {
      const vcl::TColor p = Strip.Pixel(A * FrameWidth + x, y),
                        q = Strip.Pixel(B * FrameWidth + x, y);
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 24) {
          ++differ;
          break;
        }
    }
  return double(differ) / (FrameWidth * Strip.Height());
}

} // namespace

TEST(SkinImages, HaveTheLayoutSizesAsOpaqueEightBitRgb) {
  const struct {
    const char* File;
    int Width, Height;
  } images[] = {{"background.png", 670, 503}, {"start.png", 396, 46},   {"check.png", 396, 19},
                {"cancel.png", 396, 19},      {"minimize.png", 56, 14}, {"close.png", 56, 14}};
  for (const auto& i : images) {
    SCOPED_TRACE(i.File);
    TPngImage image;
    LoadSkin(image, i.File);
    EXPECT_EQ(image.Width(), i.Width);
    EXPECT_EQ(image.Height(), i.Height);
    EXPECT_EQ(image.Header().ColorType, COLOR_RGB);
    EXPECT_EQ(image.Header().BitDepth, 8);
    EXPECT_FALSE(image.HasTransparencyChunk());
  }
}

TEST(SkinImages, BackgroundHoldsNoLimePixel) {
  TPngImage image;
  LoadSkin(image, "background.png");
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x)
      ASSERT_NE(image.Pixel(x, y), kLime) << x << "," << y;
}

TEST(SkinImages, EveryStateOfAStripLooksDifferent) {
  for (const char* file : {"start.png", "check.png", "cancel.png", "minimize.png", "close.png"}) {
    SCOPED_TRACE(file);
    TPngImage strip;
    LoadSkin(strip, file);
    const int fw = strip.Width() / 4;
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        EXPECT_GT(Difference(strip, fw, a, b), 0.2) << "frames " << a << " and " << b;
  }
}
