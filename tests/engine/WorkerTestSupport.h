// What the worker tests share: a scratch folder, file helpers and a recorder of progress calls.
#pragma once

#include "tests/tools/ProgressRecorder.h"
#include "tests/tools/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace worktest {

using ScratchDir = vesktest::TempDir;
using vesktest::ReadFile;
using vesktest::WriteFile;

// Bytes that are neither constant nor random, so that they pack but still exercise the coder.
inline std::string SampleBytes(size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) : 'a' + (i / 13) % 26);
  }
  return s;
}

using vesktest::ProgressCall;
using vesktest::ProgressRecorder;

} // namespace worktest
