#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"

// Runs a fuzz target's entry over every file of fuzz/corpus/<topic>/, so that every input that
// ever crashed stays a regression test in the default run.
#define VANDREL_FUZZ_REPLAY_TEST(topic)                                                      \
  int VANDREL_FUZZ_ENTRY_NAME(topic)(const uint8_t* data, size_t size);                      \
  TEST(FuzzReplay, topic) {                                                                  \
    namespace fs = std::filesystem;                                                          \
    const fs::path corpus = fs::path(VANDREL_SOURCE_DIR) / "fuzz" / "corpus" / #topic;       \
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;                                         \
    int files = 0;                                                                           \
    for (const auto& entry : fs::directory_iterator(corpus)) {                               \
      if (!entry.is_regular_file()) continue;                                                \
      std::ifstream in(entry.path(), std::ios::binary);                                      \
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),                       \
                                 std::istreambuf_iterator<char>());                          \
      SCOPED_TRACE(entry.path().string());                                                   \
      VANDREL_FUZZ_ENTRY_NAME(topic)(bytes.data(), bytes.size());                            \
      ++files;                                                                               \
    }                                                                                        \
    EXPECT_GT(files, 0);                                                                     \
  }
