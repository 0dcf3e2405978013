// TPngImage: a PNG picture decoded by libpng, with its header, per-pixel colour access, its alpha
// rows, copying to and from 24-bit bitmaps and drawing onto a canvas (blended where the image has
// an alpha channel). Damaged or truncated data raises EPNGError and leaves the image as it was.
#pragma once

#include "platform/vcl/Graphics.h"
#include "platform/vcl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vcl {
class TStream;
} // namespace vcl

namespace png {

// PNG colour types, as the IHDR chunk stores them.
enum : uint8_t {
  COLOR_GRAYSCALE = 0,
  COLOR_RGB = 2,
  COLOR_PALETTE = 3,
  COLOR_GRAYSCALEALPHA = 4,
  COLOR_RGBALPHA = 6,
};

// A PNG that libpng refuses (bad signature, CRC, chunk order, truncated data, absurd sizes) or a
// named resource that does not exist.
class EPNGError : public vcl::Exception {
public:
  using Exception::Exception;
};

// The header fields as the file gave them; after an assignment from a bitmap, 8-bit RGB.
struct TChunkIHDR {
  int Width = 0;
  int Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t InterlaceMethod = 0;
};

class TPngImage : public vcl::TGraphic {
public:
  // The largest width or height accepted; a header asking for more is refused before any pixel
  // memory is taken.
  static constexpr int MaxDimension = 16384;

  TPngImage() = default;
  ~TPngImage() override = default;
  TPngImage(const TPngImage&) = delete;
  TPngImage& operator=(const TPngImage&) = delete;

  // Decoding. On failure the image keeps what it held before.
  void LoadFromMemory(const void* Data, size_t Size);
  // The rest of Stream from its position.
  void LoadFromStream(vcl::TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // A PNG built into the program under Name; raises EPNGError when there is none.
  void LoadFromResourceName(const std::string& Name);

  // Becomes a copy of Source (pixels, alpha and header). Loading and assigning fire OnChange.
  void Assign(const TPngImage& Source);
  // Becomes an 8-bit RGB image without alpha holding a 24-bit bitmap's pixels.
  void AssignBitmap(const vcl::TBitmap& Source);
  // Gives Dest this image's size and colours at 24 bits per pixel (alpha is dropped).
  void AssignTo(vcl::TBitmap& Dest) const;

  bool Empty() const noexcept override { return FHeader.Width <= 0 || FHeader.Height <= 0; }
  int Width() const noexcept override { return FHeader.Width; }
  int Height() const noexcept override { return FHeader.Height; }
  const TChunkIHDR& Header() const noexcept { return FHeader; }
  // Whether the file carried a transparency chunk (tRNS). Such transparency is not applied:
  // the image draws opaque.
  bool HasTransparencyChunk() const noexcept { return FHasTRNS; }

  // The colour at (X, Y) as 0x00BBGGRR; 0 outside the image.
  vcl::TColor Pixel(int X, int Y) const noexcept;
  void SetPixel(int X, int Y, vcl::TColor Color) noexcept;

  // Whether the image has an alpha channel (colour type 4 or 6).
  bool HasAlpha() const noexcept {
    return FHeader.ColorType == COLOR_GRAYSCALEALPHA || FHeader.ColorType == COLOR_RGBALPHA;
  }
  // Row Y of the alpha channel, one byte per pixel (255 opaque); nullptr when the image has no
  // alpha channel or Y lies outside it.
  uint8_t* AlphaScanline(int Y) noexcept;
  const uint8_t* AlphaScanline(int Y) const noexcept;
  // Gives the image an alpha channel, fully opaque (grey becomes grey with alpha, any other
  // colour type RGB with alpha); an image that has one keeps it.
  void CreateAlpha();

  // Draws the image into Rect (at its own size when Rect has it, else scaled): blended with what
  // lies beneath where it has an alpha channel, opaque otherwise. An empty image draws nothing.
  void Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect) const override;

  // Row Y of the colour data: three bytes a pixel, red, green, blue.
  const uint8_t* Scanline(int Y) const noexcept;

private:
  TChunkIHDR FHeader;
  bool FHasTRNS = false;
  std::vector<uint8_t> FRgb;   // Width * Height * 3, rows top to bottom
  std::vector<uint8_t> FAlpha; // Width * Height when HasAlpha(), else empty
};

} // namespace png
