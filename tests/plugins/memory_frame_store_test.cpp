#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/native_bitmap.h"
#include "platform/os/memory_probe.h"
#include "plugins/memory_player/frame_store.h"

// The memory player's frames: the room the cache's policy leaves them, how many fit, and
// copies that refuse a display of another size rather than write past it; cleared frames
// leave the process.

namespace {

struct RoomCase {
  uint64_t limit;
  uint64_t usage;
  double cache;
  uint64_t room;
};

TEST(MemoryFrameStore, RoomIsTheLimitLessWhatTheProcessHoldsBesidesTheCaches) {
  const RoomCase cases[] = {
      {1000, 300, 0.0, 700},
      {1000, 300, 200.0, 900},     // cache entries can be purged to make room
      {1000, 1500, 100.0, 0},      // the rest of the process is over the limit
      {1000, 100, 400.0, 1000},    // a cache larger than the reading counts as all of it
      {1000, 0, 0.0, 1000},        // no reading
      {1000, 300, -5.0, 700},      // a damaged cache size counts as nothing purgeable
  };
  for (const RoomCase& c : cases)
    EXPECT_EQ(MemoryFrameStore::RoomUnder(c.limit, c.usage, c.cache), c.room)
        << c.limit << " " << c.usage << " " << c.cache;
}

TEST(MemoryFrameStore, FramesThatFitNeverExceedTheRange) {
  EXPECT_EQ(MemoryFrameStore::FramesThatFit(1000, 100, 48), 10);
  EXPECT_EQ(MemoryFrameStore::FramesThatFit(1099, 100, 48), 10);
  EXPECT_EQ(MemoryFrameStore::FramesThatFit(uint64_t(1) << 40, 100, 48), 48);
  EXPECT_EQ(MemoryFrameStore::FramesThatFit(99, 100, 48), 0);
  EXPECT_EQ(MemoryFrameStore::FramesThatFit(1000, 0, 48), 48);
  EXPECT_EQ(MemoryFrameStore::FramesThatFit(1000, 100, 0), 0);
  EXPECT_EQ(MemoryFrameStore::FramesThatFit(1000, 100, -3), 0);
}

// A 4 × 2 display of 32 bits whose bytes are `fill`.
struct Display {
  Display(int32_t width, int32_t height, uint8_t fill)
      : pixels(size_t(width) * height * 4, fill), bitmap{32, width, height, width * 4, nullptr} {
    bitmap.bits = pixels.data();
  }
  std::vector<uint8_t> pixels;
  KWNativeBitmap bitmap;
};

TEST(MemoryFrameStore, FramesComeBackAsTakenAndOnlyIntoADisplayOfTheirSize) {
  const uint64_t before = MemoryFrameStore::TotalHeldBytes();
  {
    MemoryFrameStore store;
    Display first(4, 2, 11);
    Display second(4, 2, 22);
    ASSERT_TRUE(store.Add(first.bitmap));
    ASSERT_TRUE(store.Add(second.bitmap));
    Display wider(5, 2, 0);
    EXPECT_FALSE(store.Add(wider.bitmap)) << "one size for all the frames";
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(MemoryFrameStore::TotalHeldBytes(), before + 2 * 32);

    Display shown(4, 2, 0);
    ASSERT_TRUE(store.CopyOut(1, shown.bitmap));
    EXPECT_EQ(shown.pixels, second.pixels);
    ASSERT_TRUE(store.CopyOut(0, shown.bitmap));
    EXPECT_EQ(shown.pixels, first.pixels);
    EXPECT_FALSE(store.CopyOut(2, shown.bitmap));
    EXPECT_FALSE(store.CopyOut(-1, shown.bitmap));
    EXPECT_FALSE(store.CopyOut(0, wider.bitmap)) << "the pane changed size";
    EXPECT_EQ(wider.pixels, std::vector<uint8_t>(40, 0));
    Display shorter(4, 1, 0);
    EXPECT_FALSE(store.CopyOut(0, shorter.bitmap));
  }
  {
    // A frame of a few megabytes, its size no multiple of a cache line, is copied out in
    // slices over the processors: every byte comes back, none past the end.
    MemoryFrameStore store;
    Display large(1001, 701, 0);
    for (size_t i = 0; i < large.pixels.size(); ++i) large.pixels[i] = uint8_t(i * 7 + i / 251);
    ASSERT_TRUE(store.Add(large.bitmap));
    Display shown(1001, 701, 0);
    shown.pixels.push_back(0x5A);
    shown.bitmap.bits = shown.pixels.data();
    ASSERT_TRUE(store.CopyOut(0, shown.bitmap));
    EXPECT_EQ(shown.pixels.back(), 0x5A);
    shown.pixels.pop_back();
    EXPECT_EQ(shown.pixels, large.pixels);
  }
  EXPECT_EQ(MemoryFrameStore::TotalHeldBytes(), before) << "the frames go with their store";
}

// The resident size of this process, as /proc/self/statm gives it.
uint64_t Resident() {
  std::ifstream file("/proc/self/statm");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return kw::ParseStatmResident(text).value_or(0) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Forty frames of 2 MB, with the process allocating meanwhile as the application does: once
// cleared, their pages are the system's again, and the resident size falls back.
TEST(MemoryFrameStore, ClearedFramesGiveTheirPagesBackToTheSystem) {
  constexpr uint64_t kMB = uint64_t{1} << 20;
  Display display(1024, 512, 7);
  // A render before this one, whose frames came and went.
  {
    MemoryFrameStore earlier;
    ASSERT_TRUE(earlier.Add(display.bitmap));
  }
  const uint64_t before = Resident();
  ASSERT_GT(before, 0u);
  MemoryFrameStore store;
  std::vector<std::unique_ptr<char[]>> meanwhile;
  for (int32_t n = 0; n < 40; ++n) {
    ASSERT_TRUE(store.Add(display.bitmap));
    meanwhile.emplace_back(new char[64]);
  }
  ASSERT_GT(Resident(), before + 70 * kMB) << "the frames are resident while held";
  store.Clear();
  EXPECT_LT(Resident(), before + 8 * kMB) << "cleared frames stay in the process";
}

}  // namespace
