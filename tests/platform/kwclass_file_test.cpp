/*
 * Checks file specs, file reads and writes, and the containers that draw on the platform
 * allocator. The file tests work in a temporary folder made for each test and removed afterwards,
 * and they expect failures to come back as results, with GetErrorKW giving the reason.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <string>

#include "platform/kw/memory.h"
#include "platform/kwclass/file.h"
#include "platform/kwclass/stl.h"

namespace {

class KWCFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("kwclass_file_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

TEST_F(KWCFileTest, SpecParts) {
  const KWCFileSpec spec(PathOf("clip.vws").c_str());
  ASSERT_TRUE(spec.IsValid());
  EXPECT_EQ(spec.GetPath(), PathOf("clip.vws"));
  EXPECT_EQ(spec.GetFileName(), "clip.vws");
  EXPECT_EQ(spec.GetFolder(), folder_.string());
  // A spec is only a path: it is valid before any file exists there.
  EXPECT_FALSE(spec.Exists());
  const KWCFileSpec copy = spec;
  EXPECT_EQ(copy.GetPath(), spec.GetPath());

  const KWCFileSpec empty("");
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetPath(), "");
  EXPECT_FALSE(empty.Exists());
}

TEST_F(KWCFileTest, CreateWriteReadBack) {
  const KWCFileSpec spec(PathOf("data.bin").c_str());
  KWCFile file;
  ASSERT_EQ(file.Create(spec, kwFileWrite, 0x54455854, 0x3F3F3F3F), 1);
  ASSERT_EQ(file.Write("hello world", 11), 1);
  ASSERT_EQ(file.Close(), 1);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(spec.Exists());

  ASSERT_EQ(file.Open(spec, kwFileRead), 1);
  EXPECT_EQ(file.GetLength(), 11);
  // Seek answers the new position. Offset 6 is where "world" begins in "hello world", and the five
  // bytes read next end exactly at the length of 11.
  EXPECT_EQ(file.Seek(6, kwSeekSet), 6);
  // Zero-filled and one byte longer than the read, so the word is terminated for the string
  // comparison.
  char word[6] = {};
  ASSERT_EQ(file.Read(word, 5), 1);
  EXPECT_STREQ(word, "world");
  EXPECT_EQ(file.Read(word, 1), 0);  // past the end
  // Opening again on an open object closes the first file.
  ASSERT_EQ(file.Open(spec, kwFileRead), 1);
  // Moving by 0 from the current place reports the position: 0 proves a fresh open, as the earlier
  // read had stopped at 11.
  EXPECT_EQ(file.Seek(0, kwSeekCurrent), 0);
}

TEST_F(KWCFileTest, FailuresAreResults) {
  KWCFile file;
  EXPECT_EQ(file.Open(KWCFileSpec(PathOf("missing").c_str()), kwFileRead), 0);
  EXPECT_NE(GetErrorKW(), 0);
  EXPECT_EQ(file.Open(KWCFileSpec(), kwFileRead), 0);
  EXPECT_FALSE(file.IsOpen());
  char byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 0);
  EXPECT_EQ(GetErrorKW(), kwFileErrBadParam);
  EXPECT_EQ(file.Write(&byte, 1), 0);
  // Failure is -1 here and for GetLength, because 0 is a valid position and a valid length.
  EXPECT_EQ(file.Seek(0, kwSeekSet), -1);
  EXPECT_EQ(file.GetLength(), -1);
  // Closing a file that isn't open counts as success.
  EXPECT_EQ(file.Close(), 1);
}

TEST(KWSTLTest, ContainersUseThePlatformAllocator) {
  KWSTLVector<int> numbers{1, 2, 3};
  KWSTLMap<int, KWSTLList<int>> map;
  map[1].push_back(4);
  EXPECT_EQ(map[1].front() + numbers[2], 7);
  InjectAllocFailureKW(1);
  // Growing to 1000 elements needs a new block, which meets the injected failure. The vector must
  // throw and keep its three elements.
  EXPECT_THROW(numbers.reserve(1000), std::bad_alloc);
  // Switched off again so that later allocations in this process don't fail.
  InjectAllocFailureKW(0);
  EXPECT_EQ(numbers.size(), 3u);
}

}  // namespace
