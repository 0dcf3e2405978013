/*
 * Checks the incremental CRC-32 pair UpdateCrc32 and FinishCrc32 against fixed values, against
 * zlib and against itself. A computation starts at 0xFFFFFFFF, hands the running value through one
 * or more UpdateCrc32 calls and ends with FinishCrc32. The random bytes come from fixed seeds, so
 * a failure repeats with the same data.
 */
#include "support/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

uint32_t Crc(const std::string& s) {
  return FinishCrc32(UpdateCrc32(0xFFFFFFFFu, s.data(), static_cast<int32_t>(s.size())));
}

TEST(Crc32, KnownValues) {
  struct Case {
    std::string data;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Crc(c.data), c.crc) << '"' << c.data << '"';
}

// Every length around the 16-byte steps, at every alignment, against zlib's independent code.
TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  std::vector<unsigned char> data(4096 + 64);
  for (auto& b : data)
    b = static_cast<unsigned char>(rng());
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t len = 0; len <= 300; ++len) {
      uint32_t ours =
          FinishCrc32(UpdateCrc32(0xFFFFFFFFu, data.data() + offset, static_cast<int32_t>(len)));
      // zlib's crc32 does the inversion before and after itself, so it starts from 0 where
      // UpdateCrc32 starts from 0xFFFFFFFF.
      uint32_t zlib = static_cast<uint32_t>(crc32(0, data.data() + offset, len));
      ASSERT_EQ(ours, zlib) << "offset " << offset << " length " << len;
    }
}

TEST(Crc32, AnySplitGivesTheSameValue) {
  std::mt19937 rng(11);
  std::string data(70000, '\0');
  for (auto& c : data)
    c = static_cast<char>(rng());
  const uint32_t whole = Crc(data);
  for (int trial = 0; trial < 50; ++trial) {
    uint32_t running = 0xFFFFFFFFu;
    size_t pos = 0;
    while (pos < data.size()) {
      // A draw is 0 to 19999, so the 70000 bytes take at least four pieces. A zero draw leaves pos
      // alone and the loop draws again.
      size_t piece = std::min<size_t>(rng() % 20000, data.size() - pos); // zero-length pieces too
      running = UpdateCrc32(running, data.data() + pos, static_cast<int32_t>(piece));
      pos += piece;
    }
    ASSERT_EQ(FinishCrc32(running), whole);
  }
}

TEST(Crc32, NonPositiveLengthLeavesTheValueAlone) {
  const char byte = 'x';
  EXPECT_EQ(UpdateCrc32(0x12345678u, &byte, 0), 0x12345678u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, &byte, -5), 0x12345678u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32, FinishingTwiceRestoresTheRunningValue) {
  const uint32_t running = UpdateCrc32(0xFFFFFFFFu, "abc", 3);
  // Finishing is its own inverse, so a finished value can be turned back into a running one and
  // continued.
  EXPECT_EQ(FinishCrc32(FinishCrc32(running)), running);
  EXPECT_NE(FinishCrc32(running), running);
}

} // namespace
