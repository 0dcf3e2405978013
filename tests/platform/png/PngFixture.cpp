/*
 * Builds PNG files in memory with libpng's writer and lists the chunks of a finished file.
 * EncodeRgb turns colours into a PngPicture and hands it to EncodePng, which sets up the header,
 * palette, transparency and rows before libpng writes everything through Append into a string.
 * Chunks then walks such a string by its length fields, so that a test can find the bytes it wants
 * to change.
 */
#include "tests/platform/png/PngFixture.h"

#include <png.h>

#include <stdexcept>

namespace pngtest {

namespace {

void Append(png_structp Png, png_bytep Data, png_size_t Length) {
  static_cast<std::string*>(png_get_io_ptr(Png))->append(reinterpret_cast<char*>(Data), Length);
}

// Given a null flush function, libpng would fall back on its stdio one, which takes the I/O
// pointer for a FILE.
void NoFlush(png_structp) {}

int SamplesOf(int ColorType) {
  switch (ColorType) {
  case 0:
  case 3:
    return 1;
  case 2:
    return 3;
  case 4:
    return 2;
  default:
    return 4;
  }
}

} // namespace

std::string EncodePng(const PngPicture& Picture) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Bits are rounded up to whole bytes: two 1-bit grey pixels take (2 + 7) / 8 = 1 byte.
  const size_t rowBytes =
      (size_t(Picture.Width) * SamplesOf(Picture.ColorType) * Picture.BitDepth + 7) / 8;
  // libpng gets bare row pointers and can't check their length, so the size has to match exactly.
  if (Picture.Rows.size() != rowBytes * Picture.Height) throw std::logic_error("bad fixture rows");
  std::vector<png_bytep> rows(Picture.Height);
  for (int y = 0; y < Picture.Height; ++y)
    rows[y] = const_cast<png_bytep>(Picture.Rows.data() + y * rowBytes);
  // An error inside libpng jumps back to this point with a nonzero value and leaves as a C++
  // exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng refused the fixture");
  }
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_IHDR(png, info, Picture.Width, Picture.Height, Picture.BitDepth, Picture.ColorType,
               Picture.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (size_t i = 0; i + 2 < Picture.Palette.size(); i += 3)
    palette.push_back({Picture.Palette[i], Picture.Palette[i + 1], Picture.Palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!Picture.Trns.empty()) {
    if (Picture.ColorType == 3) {
      png_set_tRNS(png, info, Picture.Trns.data(), int(Picture.Trns.size()), nullptr);
    } else {
      // Without a palette the chunk names one colour: a single sample is grey, three are red,
      // green and blue.
      png_color_16 c{};
      c.gray = Picture.Trns[0];
      if (Picture.Trns.size() >= 3)
        c.red = Picture.Trns[0], c.green = Picture.Trns[1], c.blue = Picture.Trns[2];
      png_set_tRNS(png, info, nullptr, 0, &c);
    }
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string EncodeRgb(int Width, int Height, const std::vector<uint32_t>& Colors,
                      const std::vector<uint8_t>& Alpha) {
  PngPicture s;
  s.Width = Width;
  s.Height = Height;
  s.ColorType = Alpha.empty() ? 2 : 6;
  for (size_t i = 0; i < Colors.size(); ++i) {
    // Red is the low byte: 0x00C0FF is stored as FF, C0, 00.
    s.Rows.push_back(uint8_t(Colors[i]));
    s.Rows.push_back(uint8_t(Colors[i] >> 8));
    s.Rows.push_back(uint8_t(Colors[i] >> 16));
    if (!Alpha.empty()) s.Rows.push_back(Alpha[i]);
  }
  return EncodePng(s);
}

std::vector<ChunkAt> Chunks(const std::string& File) {
  std::vector<ChunkAt> out;
  // Starts after the 8-byte signature. Length, type and CRC take 12 bytes around the data, so IHDR
  // at 8 with 13 data bytes puts the next chunk at 33.
  for (size_t at = 8; at + 12 <= File.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(File.data() + at);
    const uint32_t len = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    out.push_back({File.substr(at + 4, 4), at, len});
    at += 12 + size_t(len);
  }
  return out;
}

} // namespace pngtest
