// A registry store of the test's own in a fresh temporary folder, removed afterwards; shared
// by the options and patch-list tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    char Template[] = "/tmp/vesk-engine-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    FDir = Template;
    setenv("VESK_REGISTRY", (FDir + "/registry.db").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VESK_REGISTRY");
    std::filesystem::remove_all(FDir);
  }
  std::string FDir;
};
