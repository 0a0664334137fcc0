// Image files written on the worker pool while the render goes on: results in the order the
// frames were added, a failed write reported in its place without losing the others, and
// the compression level a render asks for.

#include "platform/media/image_write_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "platform/media/image_file.h"

namespace {

namespace fs = std::filesystem;

class ImageWriteQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("image_write_queue_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Frame `n`'s pixels: a gradient whose size grows with n, so that the writes take
  // different times and may finish out of order.
  static std::vector<uint8_t> Pixels(int32_t n, KWBitmap* bitmap) {
    const int32_t width = 64 + 97 * (n % 5);
    const int32_t height = 48;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + n);
    *bitmap = KWBitmap{};
    bitmap->type = kwBitmapRGBA8;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->rowBytes = int64_t{width} * 4;
    bitmap->data = pixels.data();
    return pixels;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(ImageWriteQueueTest, ResultsComeInTheOrderAddedAndAFailureInItsPlace) {
  KWImageWriteQueue queue(3);
  std::vector<std::string> added;
  std::vector<KWImageWriteQueue::Result> results;
  for (int32_t n = 0; n < 12; ++n) {
    KWBitmap bitmap;
    std::vector<uint8_t> pixels = Pixels(n, &bitmap);
    // Frame 5's folder does not exist: its write fails, the others go on.
    const std::string path = n == 5 ? Path("missing/f.0005.png")
                                     : Path("f." + std::to_string(n) + ".png");
    added.push_back(path);
    if (n % 2)
      queue.AddCopy(path, bitmap, nullptr, 0);
    else
      queue.Add(path, bitmap, std::move(pixels), nullptr, 0);
    for (KWImageWriteQueue::Result& result : queue.TakeDone()) results.push_back(result);
  }
  for (KWImageWriteQueue::Result& result : queue.Finish()) results.push_back(result);
  EXPECT_EQ(queue.Pending(), 0u);

  ASSERT_EQ(results.size(), added.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].path, added[i]);
    EXPECT_EQ(results[i].written, i != 5) << i;
    EXPECT_EQ(results[i].error.empty(), i != 5) << i;
    if (i == 5) continue;
    // Whole files of the frame's size.
    KWImageFileInfo info;
    ASSERT_EQ(GetImageFileInfoKW(added[i].c_str(), &info), 1) << added[i];
    EXPECT_EQ(info.width, 64 + 97 * static_cast<int32_t>(i % 5));
  }
}

TEST_F(ImageWriteQueueTest, CompressionLevelsChangeTheSizeAndOutOfRangeIsRefused) {
  KWBitmap bitmap;
  const std::vector<uint8_t> pixels = Pixels(4, &bitmap);
  struct Case {
    const char* name;
    int32_t level;
  };
  const Case cases[] = {{"none.png", 0}, {"small.png", 9}, {"default.png", -1},
                        {"none.tif", 0}, {"small.tif", 9}, {"none.exr", 0}, {"small.exr", 9}};
  for (const Case& c : cases)
    ASSERT_EQ(WriteImageFileKW(Path(c.name).c_str(), &bitmap, nullptr, 0, c.level), 1)
        << c.name << ": " << GetImageFileErrorKW();
  for (const char* ext : {"png", "tif", "exr"})
    EXPECT_GT(fs::file_size(Path(std::string("none.") + ext)),
              fs::file_size(Path(std::string("small.") + ext)))
        << ext;
  EXPECT_TRUE(TakesCompressionKW(nullptr, "x.png"));
  EXPECT_TRUE(TakesCompressionKW(nullptr, "x.exr"));
  EXPECT_FALSE(TakesCompressionKW(nullptr, "x.jpg"));

  for (int32_t level : {-2, 10})
    EXPECT_EQ(WriteImageFileKW(Path("bad.png").c_str(), &bitmap, nullptr, 0, level), 0)
        << level;
  EXPECT_FALSE(fs::exists(Path("bad.png")));
}

// The frames waiting to be written stay within the queue's byte bound, however many writes
// its count would let in and however slow the writer: with room for two and a half frames of
// grain (slow to deflate at level 9), Add waits for a write to finish before it holds a
// third. The frames are counted where they live, in the images the queue holds (they are
// freed once written), in its buffers and in the copies it makes. A frame larger than the
// bound is still written, alone.
TEST_F(ImageWriteQueueTest, TheFramesHeldStayWithinTheByteBound) {
  constexpr int32_t kWidth = 512;
  constexpr int32_t kHeight = 512;
  constexpr uint64_t kFrame = uint64_t{kWidth} * kHeight * 4;
  const uint64_t bound = kFrame * 5 / 2;
  // Frames alive outside the test's hands: images not yet let go by the queue.
  std::atomic<int32_t> live{0};
  std::atomic<int32_t> mostLive{0};
  const auto grain = [](int32_t n, uint8_t* pixels) {
    uint32_t state = 2463534242u + static_cast<uint32_t>(n);
    for (uint64_t i = 0; i < kFrame; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      pixels[i] = static_cast<uint8_t>(state);
    }
  };
  const auto image = [&](int32_t n) {
    auto* bitmap = new KWBitmap{};
    bitmap->type = kwBitmapRGBA8;
    bitmap->width = kWidth;
    bitmap->height = kHeight;
    bitmap->rowBytes = int64_t{kWidth} * 4;
    bitmap->data = new uint8_t[kFrame];
    grain(n, bitmap->data);
    mostLive.store(std::max(mostLive.load(), live.fetch_add(1) + 1));
    return std::shared_ptr<const KWBitmap>(bitmap, [&live](const KWBitmap* done) {
      live.fetch_sub(1);
      delete[] done->data;
      delete done;
    });
  };

  KWImageWriteQueue queue(16, bound);
  std::vector<std::string> paths;
  for (int32_t n = 0; n < 12; ++n) {
    paths.push_back(Path("grain." + std::to_string(n) + ".png"));
    if (n % 2 == 0) {
      queue.Add(paths.back(), image(n), nullptr, 0, 9);
    } else {
      std::vector<uint8_t> pixels = queue.TakeBuffer(kFrame);
      grain(n, pixels.data());
      KWBitmap bitmap{};
      bitmap.type = kwBitmapRGBA8;
      bitmap.width = kWidth;
      bitmap.height = kHeight;
      bitmap.rowBytes = int64_t{kWidth} * 4;
      bitmap.data = pixels.data();
      if (n % 4 == 1)
        queue.Add(paths.back(), bitmap, std::move(pixels), nullptr, 0, 9);
      else
        queue.AddCopy(paths.back(), bitmap, nullptr, 0, 9);
    }
    EXPECT_LE(queue.HeldBytes(), bound) << n;
  }
  // One image is the test's own while Add waits for room; two fit the bound.
  EXPECT_LE(mostLive.load(), 3);
  EXPECT_LE(queue.PeakHeldBytes(), bound);

  queue.SetMaxBytes(kFrame / 2);
  paths.push_back(Path("alone.png"));
  queue.Add(paths.back(), image(99), nullptr, 0, 1);
  const std::vector<KWImageWriteQueue::Result> results = queue.Finish();
  ASSERT_EQ(results.size(), paths.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_TRUE(results[i].written) << results[i].path << ": " << results[i].error;
    EXPECT_EQ(results[i].path, paths[i]);
  }
  EXPECT_EQ(live.load(), 0);
  // What is left are spare buffers within the last bound, or none.
  EXPECT_LE(queue.HeldBytes(), kFrame);
}

TEST(WorkerPoolPostTest, TasksRunOffTheCallerAndAlongsideForks) {
  constexpr int32_t kTasks = 64;
  std::atomic<int32_t> ran{0};
  std::atomic<int32_t> elsewhere{0};
  const std::thread::id caller = std::this_thread::get_id();
  KWWorkerPool& pool = KWWorkerPool::Instance();
  for (int32_t i = 0; i < kTasks; ++i) {
    // Posted from inside a fork's slice too: the pool must not wait on itself.
    ForkProcessorsKW(4, [&](int32_t slice, int32_t) {
      if (slice != 0) return;
      pool.Post([&] {
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        ran.fetch_add(1);
      });
    });
  }
  for (int32_t wait = 0; wait < 10000 && ran.load() < kTasks; ++wait) usleep(1000);
  EXPECT_EQ(ran.load(), kTasks);
  if (pool.Threads() > 0 && !pool.IsSerial()) { EXPECT_EQ(elsewhere.load(), kTasks); }
}

}  // namespace
