// Small PNG files made on the spot with libpng's writer, for the decoder and skin tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

struct PngPicture {
  int Width = 0;
  int Height = 0;
  int ColorType = 2; // as in IHDR
  int BitDepth = 8;
  bool Interlaced = false;
  // The rows as the file stores them before filtering: packed samples, 16-bit ones big-endian.
  std::vector<uint8_t> Rows;
  std::vector<uint8_t> Palette; // three bytes an entry
  std::vector<uint8_t> Trns;    // palette alphas, or the one grey / RGB sample
};

// The encoded file.
std::string EncodePng(const PngPicture& Picture);

// An 8-bit RGB (or RGBA when Alpha is given) image from 0x00BBGGRR colours.
std::string EncodeRgb(int Width, int Height, const std::vector<uint32_t>& Colors,
                      const std::vector<uint8_t>& Alpha = {});

// Offsets of the chunks of an encoded file: the 4-byte type of each chunk and where its length
// field starts.
struct ChunkAt {
  std::string Type;
  size_t Offset;
  uint32_t Length;
};
std::vector<ChunkAt> Chunks(const std::string& File);

} // namespace pngtest
