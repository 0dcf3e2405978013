// A registry store of the test's own in a fresh temporary folder, removed afterwards; shared
// by the options and patch-list tests.
#pragma once

#include "tests/tools/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.Ok());
    setenv("VESK_REGISTRY", (FDir + "/registry.db").c_str(), 1);
  }
  void TearDown() override { unsetenv("VESK_REGISTRY"); }
  vesktest::TempDir FTemp;
  std::string FDir = FTemp.Path();
};
