/*
 * Checks that the wall clock and the screen pointer can be replaced and put back. Both setters
 * hand back what was installed before, and a test must restore it before its local clock or table
 * goes out of scope.
 */
#include "platform/kw/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/kw/display_info.h"

namespace {

class FixedClock : public KWClock {
 public:
  explicit FixedClock(int64_t ms) : ms_(ms) {}
  int64_t Milliseconds() override { return ms_; }

 private:
  int64_t ms_;
};

TEST(WallClock, ATestClockFixesTheDateAndTheSystemsComesBack) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(before, GetWallSecondsKW());
  // Two seconds of slack allow for a slow run between the two readings.
  EXPECT_LE(GetWallSecondsKW() - before, 2);

  FixedClock fixed(1700000000123);
  EXPECT_EQ(SetWallClockKW(&fixed), nullptr);
  EXPECT_EQ(GetWallTimeKW(), 1700000000123);
  EXPECT_EQ(GetWallSecondsKW(), 1700000000);
  // The steady clock is another source.
  EXPECT_NE(GetTimeKW(), 1700000000123);
  // A moment before 1970 falls in the second it belongs to.
  FixedClock early(-1);
  // Rounding goes down, not towards zero: -1 ms is second -1, where plain integer division would
  // give 0.
  EXPECT_EQ(SetWallClockKW(&early), &fixed);
  EXPECT_EQ(GetWallSecondsKW(), -1);
  EXPECT_EQ(SetWallClockKW(nullptr), &early);
  EXPECT_GE(GetWallSecondsKW(), before);
}

int32_t PointerAt(int32_t* x, int32_t* y) {
  *x = -300;
  *y = 40;
  return 1;
}

TEST(ScreenPointer, TheHookTellsWhereThePointerIs) {
  int32_t x = 5;
  int32_t y = 5;
  // No display, no pointer.
  EXPECT_EQ(GetScreenPointerKW(&x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Starts from the complete headless table and swaps one entry, so the other hooks stay usable.
  KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
  hooks.getPointer = &PointerAt;
  const KWDisplayHooks previous = SetDisplayHooksKW(&hooks);
  EXPECT_EQ(GetScreenPointerKW(&x, &y), 1);
  EXPECT_EQ(x, -300);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(GetScreenPointerKW(nullptr, nullptr), 1);
  SetDisplayHooksKW(&previous);
}

}  // namespace
