/*
 * These tests cover ZPBufferManager's spill folder and its queue of buffers to store, each test
 * working in a temporary folder of its own. Without a path, stores are ignored; with one, they are
 * numbered and queued, yet the buffers stay in memory and the folder stays empty. A manager makes
 * itself the current instance when constructed, so each test keeps just one, on its stack.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "render/buffer_manager.h"
#include "render/managed_buffer.h"

namespace {

class SpillBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "spill-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so folder_ can be set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(SpillBufferTest, SetPathMakesAPrivateFolder) {
  ZPBufferManager manager;
  EXPECT_EQ(ZPBufferManager::GetInstance(), &manager);
  const std::filesystem::path spill = folder_ / "cache" / "spill";
  ASSERT_TRUE(manager.SetPath(spill.c_str()));
  struct stat info {};
  ASSERT_EQ(stat(spill.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask leaves the permission bits: access for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(manager.SpillFileName(3), spill.string() + "/entry3.cache");

  EXPECT_TRUE(manager.SetPath(""));
  EXPECT_EQ(manager.GetPath(), "");
}

TEST_F(SpillBufferTest, WithoutAFolderStoresDoNothing) {
  ZPBufferManager manager;
  ZPManagedBuffer buffer(64);
  ZPManagedBuffer* held = &buffer;
  // The counter is static and outlives each manager, so the tests compare it with an earlier
  // reading rather than a fixed number.
  const int32_t counter = ZPBufferManager::GetFileCounter();
  manager.StoreAsync(held);
  manager.StoreSync(held);
  EXPECT_EQ(manager.QueuedCount(), 0);
  EXPECT_EQ(ZPBufferManager::GetFileCounter(), counter);
  EXPECT_FALSE(manager.AbortStoreAsync(held));
}

TEST_F(SpillBufferTest, StoresQueueNumberAndLeaveTheBufferAlone) {
  ZPBufferManager manager;
  ASSERT_TRUE(manager.SetPath(folder_.c_str()));
  ZPManagedBuffer first(64);
  ZPManagedBuffer second(64);
  ASSERT_NE(first.GetBytes(), nullptr);
  std::memset(first.GetBytes(), 0x5a, 64);
  ZPManagedBuffer* a = &first;
  ZPManagedBuffer* b = &second;
  EXPECT_FALSE(manager.AbortStoreAsync(a));

  const int32_t counter = ZPBufferManager::GetFileCounter();
  manager.StoreAsync(a);
  manager.StoreAsync(b);
  EXPECT_EQ(ZPBufferManager::GetFileCounter(), counter + 2);
  EXPECT_EQ(manager.QueuedCount(), 2);
  EXPECT_TRUE(manager.AbortStoreAsync(b));
  EXPECT_FALSE(manager.AbortStoreAsync(b));

  // No worker drains the queue: a synchronous store runs at once and replaces the queued one.
  manager.StoreSync(a);
  EXPECT_EQ(manager.QueuedCount(), 0);
  manager.StoreAsync(a);
  EXPECT_EQ(manager.Pump(), 1);

  EXPECT_TRUE(first.IsInRam());
  EXPECT_FALSE(first.IsStored());
  EXPECT_FALSE(first.IsInQueue());
  // The last byte still holds the pattern, so storing left the contents alone.
  EXPECT_EQ(first.GetBytes()[63], 0x5a);
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
