/*
 * Checks that TimetToStringZP writes month/day/year and a 12-hour clock, gives an empty string for
 * a time it cannot convert, and cuts the text to the buffer. The fixture pins the zone to UTC, so
 * local time matches the UTC times the tests build.
 */
#include "core/time_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

// Runs a test in one fixed time zone and puts the process's zone back afterwards.
class TimeStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    if (const char* zone = std::getenv("TZ")) previousZone_ = zone;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (previousZone_)
      setenv("TZ", previousZone_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Takes ordinary calendar numbers; tm counts years from 1900 and months from 0, so 2005 and 1
  // become 105 and 0.
  static time_t At(int year, int month, int day, int hour, int minute) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    return timegm(&when);
  }

  std::optional<std::string> previousZone_;
};

TEST_F(TimeStringTest, TwelveHourClock) {
  struct Case {
    int hour;
    int minute;
    const char* expected;
  };
  const Case cases[] = {
      {0, 5, "1/2/2005 12:05 AM"},
      {13, 0, "1/2/2005 1:00 PM"},
      {12, 59, "1/2/2005 12:59 PM"},
      {11, 9, "1/2/2005 11:09 AM"},
  };
  for (const Case& c : cases) {
    char text[kTimetTextSize];
    TimetToStringZP(text, sizeof(text), At(2005, 1, 2, c.hour, c.minute));
    EXPECT_STREQ(text, c.expected);
  }
}

TEST_F(TimeStringTest, UnconvertibleTimeAndShortBuffer) {
  char text[kTimetTextSize] = "untouched";
  TimetToStringZP(text, sizeof(text), std::numeric_limits<time_t>::max());
  EXPECT_STREQ(text, "");

  // Past 2038, which a 32-bit time could not reach.
  TimetToStringZP(text, sizeof(text), At(2100, 12, 31, 23, 0));
  EXPECT_STREQ(text, "12/31/2100 11:00 PM");

  // Seven bytes hold six characters and the terminator.
  char shortText[7];
  TimetToStringZP(shortText, sizeof(shortText), At(2005, 1, 2, 0, 5));
  EXPECT_STREQ(shortText, "1/2/20");
}

}  // namespace
