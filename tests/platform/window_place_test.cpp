// Where a remembered main window goes on the screens present now, and the busy hook's calls.

#include <gtest/gtest.h>

#include <vector>

#include "platform/kw/env.h"
#include "platform/ui/application.h"

namespace {

using PlaceRect = KWRectT<int32_t>;

TEST(WindowPlaceTest, ARememberedFrameIsFittedOntoTheScreenItOverlapsMost) {
  const std::vector<PlaceRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    PlaceRect wanted;
    bool placed;
    PlaceRect expected;
  };
  const Case cases[] = {
      {{40, 30, 900, 640}, true, {40, 30, 900, 640}},          // as it was
      {{1800, 100, 900, 600}, true, {1920, 100, 900, 600}},    // mostly on the second screen
      {{1600, 100, 500, 600}, true, {1420, 100, 500, 600}},    // mostly on the first: pulled in
      {{100, 100, 2500, 1500}, true, {0, 0, 1920, 1080}},      // larger than its screen: shrunk
      {{5000, 5000, 800, 600}, false, {}},                     // off every screen
      {{-900, 0, 800, 600}, false, {}},
      {{0, 0, 100000, 600}, false, {}},                        // no screen is that large
      {{0, 0, 0, 600}, false, {}},
  };
  for (const Case& c : cases) {
    PlaceRect placed{};
    EXPECT_EQ(FitWindowOnScreensKW(c.wanted, screens, &placed), c.placed)
        << c.wanted.left << "," << c.wanted.top << "," << c.wanted.width;
    if (c.placed) {
      EXPECT_EQ(placed, c.expected) << c.wanted.left << "," << c.wanted.top;
    }
  }
  EXPECT_FALSE(FitWindowOnScreensKW({0, 0, 100, 100}, {}, nullptr));
}

std::vector<int32_t>* gCalls = nullptr;

TEST(WindowPlaceTest, TheBusyHookHearsOnlyTheOutermostBusyAndItsEnd) {
  std::vector<int32_t> calls;
  gCalls = &calls;
  const KWBusyHook previous = SetBusyHookKW([](int32_t busy) { gCalls->push_back(busy); });
  BusyKW();
  BusyKW();
  NotBusyKW();
  NotBusyKW();
  NotBusyKW();  // unbalanced: no call, and the next BusyKW still counts
  BusyKW();
  NotBusyKW();
  SetBusyHookKW(previous);
  gCalls = nullptr;
  EXPECT_EQ(calls, (std::vector<int32_t>{1, 0, 1, 0}));
}

}  // namespace
