#include "platform/kw/fences.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// The handshake the fences exist for: each side stores its flag, fences, then reads the
// other's. Without a store-load order on both sides, both reads can miss both stores (each
// store still sitting in its processor's store buffer); with it, at least one read sees. The
// two sides start each round together, released by spinning on a round counter, so that
// their stores and loads overlap as often as the machine allows.
int32_t RoundsWhereBothMissed(int32_t rounds) {
  struct alignas(64) Line {
    std::atomic<int32_t> value{0};
  };
  Line often, rarely, start, done;
  int32_t sawOften = 0;
  int32_t bothMissed = 0;
  std::thread rare([&] {
    for (int32_t i = 1; i <= rounds; ++i) {
      while (start.value.load(std::memory_order_acquire) != i) {
      }
      rarely.value.store(i, std::memory_order_relaxed);
      HeavyFenceKW();
      sawOften = often.value.load(std::memory_order_relaxed);
      done.value.store(i, std::memory_order_release);
    }
  });
  for (int32_t i = 1; i <= rounds; ++i) {
    start.value.store(i, std::memory_order_release);
    often.value.store(i, std::memory_order_relaxed);
    LightFenceKW();
    const int32_t sawRarely = rarely.value.load(std::memory_order_relaxed);
    while (done.value.load(std::memory_order_acquire) != i) {
    }
    if (sawRarely != i && sawOften != i) ++bothMissed;
  }
  rare.join();
  return bothMissed;
}

TEST(FencesTest, OneSideAlwaysSeesTheOther) { EXPECT_EQ(RoundsWhereBothMissed(10000), 0); }

// A child made by fork starts without the parent's registration for the heavy fence; the
// handshake still holds there.
TEST(FencesTest, HoldsInAForkedChild) {
  HeavyFenceKW();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(RoundsWhereBothMissed(2000) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
