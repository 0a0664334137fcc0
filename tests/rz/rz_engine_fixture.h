#pragma once

// The engine started through the C interface from the build's application folder, with its
// settings in a private folder of the test's own, which also holds the files the test writes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "include/zephal/rz.h"

class RZEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rz-engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    ASSERT_EQ(RZ_Initialize2(VANDREL_APP_DIR), 1);
  }
  void TearDown() override {
    RZ_Cleanup();
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
};
