#include "support/Crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// The buffer is read as 8-byte words dealt round-robin to kLanes independent running values, so
// that the processor works on several lookup chains at once instead of waiting on one. Each
// lookup still handles one byte; the tables only fold in how far that byte's effect has to travel
// before its lane meets data again.
constexpr int kLanes = 6;
constexpr int kWord = 8;

using Table = std::array<uint32_t, 256>;

constexpr Table MakeByteTable() {
  Table t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

constexpr Table kByte = MakeByteTable();
static_assert(kByte[1] == 0x77073096u && kByte[255] == 0x2D02EF8Du);

// kLane[k][v]: byte v at place k of a word, carried past the rest of its word and the words of
// the other lanes, so that it lands where its lane's next word begins.
constexpr std::array<Table, kWord> MakeLaneTables() {
  std::array<Table, kWord> t{};
  for (int k = 0; k < kWord; ++k)
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t c = kByte[v];
      for (int zero = 0; zero < kWord - k - 1 + (kLanes - 1) * kWord; ++zero)
        c = kByte[c & 0xFF] ^ (c >> 8);
      t[k][v] = c;
    }
  return t;
}

constexpr std::array<Table, kWord> kLane = MakeLaneTables();

inline uint64_t LoadWord(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline uint32_t Bytes(uint32_t crc, const unsigned char* p, size_t n) {
  while (n--)
    crc = kByte[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

inline uint32_t Word(uint32_t crc, uint64_t word) {
  uint64_t w = word ^ crc;
  for (int k = 0; k < kWord; ++k)
    w = kByte[w & 0xFF] ^ (w >> 8);
  return static_cast<uint32_t>(w);
}

inline uint32_t LaneStep(uint64_t w) {
  return kLane[0][w & 0xFF] ^ kLane[1][(w >> 8) & 0xFF] ^ kLane[2][(w >> 16) & 0xFF] ^
         kLane[3][(w >> 24) & 0xFF] ^ kLane[4][(w >> 32) & 0xFF] ^ kLane[5][(w >> 40) & 0xFF] ^
         kLane[6][(w >> 48) & 0xFF] ^ kLane[7][w >> 56];
}

} // namespace

uint32_t UpdateCrc32(uint32_t Crc, const void* Buffer, int32_t Len) noexcept {
  if (Len <= 0) return Crc;
  const auto* p = static_cast<const unsigned char*>(Buffer);
  size_t n = static_cast<size_t>(Len);
  constexpr size_t kBlock = kLanes * kWord;
  if (n < 2 * kBlock) return Bytes(Crc, p, n);

  // Bytes up to a word boundary first, so that the words are read aligned.
  const size_t head = (kWord - reinterpret_cast<uintptr_t>(p) % kWord) % kWord;
  Crc = Bytes(Crc, p, head);
  p += head;
  n -= head;

  size_t blocks = n / kBlock;
  uint32_t lane[kLanes] = {Crc};
  // All blocks but the last run in lanes; the last one joins the lanes up again, one word
  // after another, in the order the data stands.
  for (; blocks > 1; --blocks, p += kBlock) {
    uint64_t w[kLanes];
#pragma GCC unroll 8
    for (int j = 0; j < kLanes; ++j)
      w[j] = LoadWord(p + j * kWord) ^ lane[j];
#pragma GCC unroll 8
    for (int j = 0; j < kLanes; ++j)
      lane[j] = LaneStep(w[j]);
  }
  Crc = 0;
  for (int j = 0; j < kLanes; ++j)
    Crc = Word(Crc ^ lane[j], LoadWord(p + j * kWord));
  p += kBlock;
  n %= kBlock;
  return Bytes(Crc, p, n);
}
