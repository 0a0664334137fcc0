/*
 * Drives ZPTimer with a counter that the tests move by hand, so elapsed times are exact and no
 * test has to wait. The fixture installs TestFrequency and TestCount as the counter source before
 * each test; the timer then turns differences of gTicks into seconds by way of gFrequency.
 */
#include "core/timer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "platform/kwclass/kw_string.h"
#include "platform/os/performance_counter.h"

namespace {

// A counter of 1000 ticks a second that moves only when the test says so.
int64_t gTicks = 0;
// A variable rather than a constant, so that a test can set it to 0 and act as a machine without a
// counter.
int64_t gFrequency = 1000;
int64_t TestFrequency() { return gFrequency; }
int64_t TestCount() { return gTicks; }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gTicks = 5000;
    gFrequency = 1000;
    const KWPerformanceCounterSource source{&TestFrequency, &TestCount};
    SetPerformanceCounterSourceOS(&source);
  }
  void TearDown() override { SetPerformanceCounterSourceOS(nullptr); }
};

// Stopping does not move the start: the second Stop measures 500 ticks from it, 0.5 seconds, not
// the 250 since the first Stop.
TEST_F(TimerTest, StopMeasuresFromTheLastStartEvenWhenStopped) {
  ZPTimer timer;
  double now = 0.0;
  ASSERT_EQ(timer.Start(nullptr, &now), 1);
  EXPECT_DOUBLE_EQ(now, 5.0);
  gTicks += 250;
  double seconds = 0.0;
  EXPECT_EQ(timer.Stop(&seconds), 1);
  EXPECT_DOUBLE_EQ(seconds, 0.25);
  gTicks += 250;
  EXPECT_EQ(timer.Stop(&seconds), 1);
  EXPECT_DOUBLE_EQ(seconds, 0.5);
  EXPECT_EQ(timer.GetResult(&seconds), 1);
  EXPECT_DOUBLE_EQ(seconds, 0.5);
  EXPECT_EQ(timer.GetResult(nullptr), 0);
}

TEST_F(TimerTest, SnapShotNeedsARunningTimerWhileElapsedTimeDoesNot) {
  ZPTimer timer;
  ASSERT_EQ(timer.Start(), 1);
  gTicks += 100;
  double seconds = 0.0;
  EXPECT_EQ(timer.SnapShot(&seconds), 1);
  EXPECT_DOUBLE_EQ(seconds, 0.1);
  EXPECT_TRUE(timer.IsRunning());
  ASSERT_EQ(timer.Stop(), 1);
  gTicks += 100;
  EXPECT_EQ(timer.SnapShot(&seconds), 0);
  EXPECT_EQ(timer.ElapsedTime(seconds), 1);
  EXPECT_DOUBLE_EQ(seconds, 0.2);
}

// Failing calls have to leave the caller's 7.0 and text alone; only GetResult with a double
// succeeds, giving the 0.0 of a timer that never measured.
TEST_F(TimerTest, WithoutACounterNothingMeasures) {
  gFrequency = 0;
  ZPTimer timer;
  double seconds = 7.0;
  EXPECT_EQ(timer.Start(), 0);
  EXPECT_EQ(timer.Stop(&seconds), 0);
  EXPECT_EQ(timer.ElapsedTime(seconds), 0);
  EXPECT_EQ(timer.SnapShot(&seconds), 0);
  EXPECT_DOUBLE_EQ(seconds, 7.0);
  char text[64] = "untouched";
  EXPECT_EQ(timer.GetResult(text, sizeof(text), 3, false), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(timer.PrintResult(0), 0);
  EXPECT_EQ(timer.GetResult(&seconds), 1);
  EXPECT_DOUBLE_EQ(seconds, 0.0);
}

TEST_F(TimerTest, ResultTextInTheCLocaleCutToTheBuffer) {
  // A German locale writes 0,25 through printf; the text must not follow it.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ZPTimer timer;
  ASSERT_EQ(timer.Start("render"), 1);
  gTicks += 250;
  ASSERT_EQ(timer.Stop(), 1);

  struct Case {
    size_t size;
    int32_t digits;
    bool newline;
    const char* expected;
  };
  // The digits are an upper limit, so three give 0.25 without a trailing zero. A size of 8 leaves
  // seven characters; a requested newline keeps its place at the end, so it pushes out the colon.
  const Case cases[] = {
      {64, 3, false, "render: 0.25"},
      {64, 1, true, "render: 0.2\n"},
      {8, 3, false, "render:"},
      {8, 3, true, "render\n"},
  };
  for (const Case& c : cases) {
    char text[64];
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(timer.GetResult(text, c.size, c.digits, c.newline), 1);
    EXPECT_STREQ(text, c.expected) << c.size << " " << c.digits;
  }
  // One byte has room for the terminator only, which counts as failure.
  char tiny[1] = {'x'};
  EXPECT_EQ(timer.GetResult(tiny, sizeof(tiny), 3, false), 0);

  ZPTimer unlabelled;
  ASSERT_EQ(unlabelled.Start(), 1);
  gTicks += 1500;
  ASSERT_EQ(unlabelled.Stop(), 1);
  KWCString text;
  EXPECT_EQ(unlabelled.GetResult(text, 3, false), 1);
  EXPECT_STREQ(text.Get(), "Time Elapsed between Start and Stop: 1.5.");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
