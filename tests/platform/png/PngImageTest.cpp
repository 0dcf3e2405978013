// Decoding PNG files of every colour type, and refusing damaged ones without harm.
#include "platform/png/PngImage.h"
#include "platform/vcl/Streams.h"
#include "tests/platform/png/PngFixture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

using namespace png;
using pngtest::EncodePng;
using pngtest::PngPicture;

namespace {

void Load(TPngImage& Image, const std::string& File) {
  Image.LoadFromMemory(File.data(), File.size());
}

// Rewrites the CRC of the chunk starting at Offset after its bytes were changed on purpose.
void FixCrc(std::string& File, const pngtest::ChunkAt& C) {
  // The CRC covers the type and the data but not the length field. For IHDR at offset 8 it runs
  // over 17 bytes from 12 and is stored big-endian at 29.
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(File.data() + C.Offset + 4), C.Length + 4);
  for (int i = 0; i < 4; ++i)
    File[C.Offset + 8 + C.Length + i] = char(crc >> (24 - 8 * i));
}

struct Decoding {
  const char* Name;
  PngPicture Picture;
  // Expected colours of pixels (0,0), (1,0) and (0,1) and their alphas (255 = no channel).
  vcl::TColor Colors[3];
  // Compared only for colour types 4 and 6; for the others the test expects a null alpha row
  // instead.
  uint8_t Alphas[3];
};

} // namespace

// Every colour type and depth the skin could be saved in comes out as the same colours, with the
// file's own header kept.
TEST(PngImage, DecodesEachColourTypeToTheSameColours) {
  // Each picture lists width, height, colour type, bit depth, interlacing, rows and palette. In
  // the 1-bit case 0x40 is binary 01000000, so the first row is black then white, and 0x80 starts
  // the second row with white. In the palette case 0x01 holds the indices 0 and 1, and 0x20 starts
  // with index 2. A 16-bit sample is expected as its high byte: 0x12, 0x34 gives 0x12.
  const Decoding cases[] = {
      {"grey 1-bit",
       {2, 2, 0, 1, false, {0x40, 0x80}},
       {0x000000, 0xFFFFFF, 0xFFFFFF},
       {255, 255, 255}},
      {"grey 8-bit",
       {2, 2, 0, 8, false, {0x10, 0xF0, 0x80, 0x00}},
       {0x101010, 0xF0F0F0, 0x808080},
       {255, 255, 255}},
      {"grey 16-bit",
       {2, 2, 0, 16, false, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x00, 0xFF, 0xFF}},
       {0x121212, 0xABABAB, 0x000000},
       {255, 255, 255}},
      {"RGB 8-bit",
       {2, 2, 2, 8, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
       {0x030201, 0x060504, 0x090807},
       {255, 255, 255}},
      {"RGB 16-bit",
       {2, 1, 2, 16, false, {0x11, 0, 0x22, 0, 0x33, 0, 0xAA, 0, 0xBB, 0, 0xCC, 0}},
       {0x332211, 0xCCBBAA, 0},
       {255, 255, 255}},
      {"palette 4-bit",
       {2, 2, 3, 4, false, {0x01, 0x20}, {255, 0, 0, 0, 255, 0, 0, 0, 255}},
       {0x0000FF, 0x00FF00, 0xFF0000},
       {255, 255, 255}},
      {"grey with alpha",
       {2, 2, 4, 8, false, {0x20, 0x00, 0x40, 0x80, 0x60, 0xFF, 0x00, 0x00}},
       {0x202020, 0x404040, 0x606060},
       {0x00, 0x80, 0xFF}},
      {"RGB with alpha",
       {1, 2, 6, 8, false, {10, 20, 30, 40, 50, 60, 70, 80}},
       {0x1E140A, 0, 0x463C32},
       {40, 0, 80}},
      {"RGB with alpha 16-bit",
       {1, 1, 6, 16, false, {0xFE, 0, 0x7F, 0, 0x01, 0, 0x80, 0}},
       {0x017FFE, 0, 0},
       {0x80, 0, 0}},
  };
  for (const Decoding& c : cases) {
    SCOPED_TRACE(c.Name);
    TPngImage image;
    Load(image, EncodePng(c.Picture));
    EXPECT_EQ(image.Width(), c.Picture.Width);
    EXPECT_EQ(image.Height(), c.Picture.Height);
    // The header must go on describing the file, even though pixels of every type are read as the
    // same kind of colour.
    EXPECT_EQ(image.Header().ColorType, c.Picture.ColorType);
    EXPECT_EQ(image.Header().BitDepth, c.Picture.BitDepth);
    const int xy[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const bool alpha = c.Picture.ColorType == 4 || c.Picture.ColorType == 6;
    EXPECT_EQ(image.HasAlpha(), alpha);
    for (int i = 0; i < 3; ++i) {
      // Some pictures are only one pixel wide or high; the zeros in their table rows are fillers
      // for pixels that don't exist.
      if (xy[i][0] >= c.Picture.Width || xy[i][1] >= c.Picture.Height) continue;
      EXPECT_EQ(image.Pixel(xy[i][0], xy[i][1]), c.Colors[i]) << "pixel " << i;
      if (alpha) {
        EXPECT_EQ(image.AlphaScanline(xy[i][1])[xy[i][0]], c.Alphas[i]) << "alpha " << i;
      } else {
        EXPECT_EQ(image.AlphaScanline(xy[i][1]), nullptr);
      }
    }
  }
}

TEST(PngImage, InterlacedImageMatchesThePlainOne) {
  // Neither side is a multiple of 8, so the 8x8 pattern of Adam7 is cut off at the right and
  // bottom edges. The rows are given in plain order both times; libpng's writer does the
  // interlacing.
  PngPicture picture{9, 7, 2, 8, false, {}};
  // 7 is odd and there are only 189 samples, so no byte value occurs twice and a misplaced pixel
  // can't go unnoticed.
  for (int i = 0; i < 9 * 7 * 3; ++i)
    picture.Rows.push_back(uint8_t(i * 7));
  TPngImage plain, interlaced;
  Load(plain, EncodePng(picture));
  picture.Interlaced = true;
  Load(interlaced, EncodePng(picture));
  EXPECT_EQ(interlaced.Header().InterlaceMethod, 1);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      ASSERT_EQ(interlaced.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
}

// A transparency chunk is reported but never turned into an alpha channel: the image is opaque.
TEST(PngImage, TransparencyChunkGivesNoAlphaChannel) {
  PngPicture palette{2, 1, 3, 8, false, {0, 1}, {10, 20, 30, 40, 50, 60}, {0, 128}};
  // The transparent colour equals the only pixel, so applying the chunk would make the whole image
  // transparent.
  PngPicture rgb{1, 1, 2, 8, false, {1, 2, 3}, {}, {1, 2, 3}};
  for (const PngPicture& picture : {palette, rgb}) {
    TPngImage image;
    Load(image, EncodePng(picture));
    EXPECT_TRUE(image.HasTransparencyChunk());
    EXPECT_FALSE(image.HasAlpha());
    EXPECT_EQ(image.AlphaScanline(0), nullptr);
    EXPECT_EQ(image.Header().ColorType, picture.ColorType);
  }
}

TEST(PngImage, PixelOutsideTheImageIsZeroAndWritesAreDropped) {
  TPngImage image;
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Pixel(0, 0), 0);
  Load(image, pngtest::EncodeRgb(2, 1, {0x112233, 0x445566}));
  EXPECT_FALSE(image.Empty());
  // One position just beyond each edge of the 2x1 image: left, right, above and below.
  for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 1}})
    EXPECT_EQ(image.Pixel(x, y), 0) << x << "," << y;
  image.SetPixel(2, 0, 0xFFFFFF);
  image.SetPixel(-1, 0, 0xFFFFFF);
  // A write inside the image does take effect, which shows that the two before it were dropped for
  // their position alone.
  image.SetPixel(1, 0, 0xABCDEF);
  EXPECT_EQ(image.Pixel(0, 0), 0x112233);
  EXPECT_EQ(image.Pixel(1, 0), 0xABCDEF);
}

TEST(PngImage, CreateAlphaIsOpaqueAndKeepsAnExistingChannel) {
  TPngImage rgb, grey, rgba;
  Load(rgb, pngtest::EncodeRgb(3, 2, {1, 2, 3, 4, 5, 6}));
  Load(grey, EncodePng({2, 1, 0, 8, false, {7, 9}}));
  Load(rgba, pngtest::EncodeRgb(1, 1, {0x010203}, {77}));
  rgb.CreateAlpha();
  grey.CreateAlpha();
  // This image already has a channel, so its alpha of 77 must survive instead of being reset to
  // 255.
  rgba.CreateAlpha();
  EXPECT_EQ(rgb.Header().ColorType, COLOR_RGBALPHA);
  EXPECT_EQ(grey.Header().ColorType, COLOR_GRAYSCALEALPHA);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(rgb.AlphaScanline(y)[x], 255);
  EXPECT_EQ(grey.AlphaScanline(0)[1], 255);
  EXPECT_EQ(rgba.AlphaScanline(0)[0], 77);
  // Adding the channel must not disturb the colours: (2,1) is the sixth pixel and still holds 6.
  EXPECT_EQ(rgb.Pixel(2, 1), 6);
}

TEST(PngImage, AssignMakesAnIndependentCopy) {
  TPngImage a, b;
  Load(a, pngtest::EncodeRgb(2, 1, {0x0000FF, 0x00FF00}, {10, 20}));
  b.Assign(a);
  // Changes the colours and the alpha of the source after the copy; if b shared either buffer, the
  // checks below would see the zeros.
  a.SetPixel(0, 0, 0);
  a.AlphaScanline(0)[1] = 0;
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Header().ColorType, COLOR_RGBALPHA);
  EXPECT_EQ(b.Pixel(0, 0), 0x0000FF);
  EXPECT_EQ(b.AlphaScanline(0)[1], 20);
  // Assigning an image to itself must not clear the data before it is copied.
  b.Assign(b);
  EXPECT_EQ(b.Pixel(1, 0), 0x00FF00);
  TPngImage empty;
  // An empty source empties the target rather than leaving the old picture in place.
  b.Assign(empty);
  EXPECT_TRUE(b.Empty());
}

TEST(PngImage, LoadsFromTheStreamPosition) {
  const std::string file = pngtest::EncodeRgb(1, 1, {0x00C0FFEE});
  vcl::TMemoryStream stream;
  stream.WriteBuffer("junk", 4);
  stream.WriteBuffer(file.data(), int64_t(file.size()));
  // Writing left the position at the end. Loading has to begin at the current position, here just
  // past the four junk bytes, and not at the start of the stream.
  stream.SetPosition(4);
  TPngImage image;
  image.LoadFromStream(stream);
  EXPECT_EQ(image.Pixel(0, 0), 0x00C0FFEE);
}

// Damaged files: every one is refused with a message that says so, and the image keeps what it
// showed before.
TEST(PngImage, DamagedDataRaisesAndKeepsThePreviousImage) {
  PngPicture picture{8, 8, 2, 8, false, {}};
  for (int i = 0; i < 8 * 8 * 3; ++i)
    picture.Rows.push_back(uint8_t(i * 31));
  const std::string good = EncodePng(picture);
  const auto chunks = pngtest::Chunks(good);
  ASSERT_EQ(chunks.front().Type, "IHDR");
  // With no palette or transparency in the picture, the pixel data follows the header directly.
  // The offsets used below depend on that, hence the assertions.
  const auto idat = chunks[1];
  ASSERT_EQ(idat.Type, "IDAT");

  // Each case changes its own copy of the good file. With fixCrc the checksum is made to match
  // again, so the decoder has to object to the value itself and not to the CRC.
  auto withByte = [&](size_t at, char value, bool fixCrc, const pngtest::ChunkAt& c) {
    std::string f = good;
    f[at] = value;
    if (fixCrc) FixCrc(f, c);
    return f;
  };
  auto withSize = [&](uint32_t w, uint32_t h) {
    std::string f = good;
    for (int i = 0; i < 4; ++i) {
      // Width starts at byte 16, after the signature, the chunk length and the type, and height
      // follows at 20, both big-endian. Bit depth is byte 24 and colour type byte 25, which the
      // cases below change directly.
      f[16 + i] = char(w >> (24 - 8 * i));
      f[20 + i] = char(h >> (24 - 8 * i));
    }
    FixCrc(f, chunks[0]);
    return f;
  };
  // In the deflate case 0x55 replaces the first zlib byte, whose low four bits must be 8 for
  // deflate and are now 5. The last case claims 16000 * 16000 * 3 = 768 million bytes of pixels
  // from a file made for 8x8.
  struct Case {
    const char* Name;
    std::string File;
  } cases[] = {
      {"empty", ""},
      {"signature only", good.substr(0, 8)},
      {"bad signature", withByte(1, 'Q', false, chunks[0])},
      {"cut inside the header", good.substr(0, 20)},
      {"cut inside the pixel data", good.substr(0, idat.Offset + 8 + idat.Length / 2)},
      {"cut before the end chunk", good.substr(0, chunks.back().Offset)},
      {"header CRC wrong", withByte(17, 9, false, chunks[0])},
      {"pixel data CRC wrong", withByte(idat.Offset + 10, 0x55, false, idat)},
      {"pixel data not deflate", withByte(idat.Offset + 8, 0x55, true, idat)},
      {"colour type 5", withByte(25, 5, true, chunks[0])},
      {"bit depth 3", withByte(24, 3, true, chunks[0])},
      {"width 0", withSize(0, 8)},
      {"width beyond the limit", withSize(TPngImage::MaxDimension + 1, 8)},
      {"size out of all proportion to the data", withSize(16000, 16000)},
  };

  TPngImage image;
  // Loaded once before all the cases, so the checks at the end of the loop also catch damage that
  // an earlier refusal left behind.
  Load(image, pngtest::EncodeRgb(1, 1, {0x123456}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      Load(image, c.File);
      ADD_FAILURE() << "accepted";
    } catch (const EPNGError& e) {
      // Searching backwards from position 0 can only match at the very start, which makes this a
      // prefix test. An exception of an unrelated type isn't caught here and fails the test.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot decode PNG image: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Pixel(0, 0), 0x123456);
  }
}

// Every possible cut of a small file is refused cleanly (the sanitizer build watches the reads).
TEST(PngImage, EveryTruncationIsRefused) {
  // Interlaced and with alpha, so that cuts also fall between and inside the passes.
  PngPicture picture{5, 4, 6, 8, true, {}};
  for (int i = 0; i < 5 * 4 * 4; ++i)
    picture.Rows.push_back(uint8_t(i * 13));
  const std::string good = EncodePng(picture);
  TPngImage image;
  // Runs from no bytes at all to a file that lacks only the last byte of the end chunk's CRC.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_THROW(image.LoadFromMemory(good.data(), n), EPNGError) << "length " << n;
    // Nothing has been loaded into this image yet, so a refused file must not leave a partly
    // decoded one behind.
    EXPECT_TRUE(image.Empty());
  }
  // The same object still accepts the complete file after all those refusals.
  Load(image, good);
  EXPECT_EQ(image.Width(), 5);
}

TEST(PngImage, MissingFileRaisesTheStreamError) {
  TPngImage image;
  // A file that can't be opened raises the stream's own error, whereas damaged content raises
  // EPNGError.
  EXPECT_THROW(image.LoadFromFile("/nonexistent/skin.png"), vcl::EFOpenError);
}
