/*
 * Checks the conversion of frame numbers to text and back: exact results, round trips, refused
 * text and short buffers. A value comes back unchanged when both directions use the same rate and
 * unit. Text that cannot be used reads as 0, which the result alone does not tell apart from frame
 * zero.
 */
#include "platform/kw/timecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Write(double frame, double rate, KWTimeUnits units) {
  char text[kTimecodeTextSize];
  const KWTimeValue time{frame, rate};
  TimecodeToStringKW(text, sizeof(text), &time, units, 0);
  return text;
}

int32_t Read(const char* text, double rate, KWTimeUnits units) {
  return StringToTimecodeKW(text, rate, units, 0);
}

TEST(Timecode, WritesEachUnit) {
  struct Case {
    double frame;
    double rate;
    KWTimeUnits units;
    const char* expected;
  };
  // Plain frames round down, so -0.5 becomes -1, while 23.976 counts 24 labels to the second. At
  // 29.97, ten minutes of 30 * 600 = 18000 labels lose 2 in nine of the minutes, so frame 17982 is
  // 00:10:00;00. The unknown unit 9 is written as timecode.
  const Case cases[] = {
      {0, 30, kTimeUnitsTimecode, "00:00:00:00"},
      {30 * 3661 + 7, 30, kTimeUnitsTimecode, "01:01:01:07"},
      {24, 23.976, kTimeUnitsTimecode, "00:00:01:00"},
      {-26, 25, kTimeUnitsTimecode, "-00:00:01:01"},
      {12.7, 25, kTimeUnitsFrames, "12"},
      {-0.5, 25, kTimeUnitsFrames, "-1"},
      {0, 25, kTimeUnitsFramesBias1, "1"},
      {-6, 25, kTimeUnitsFramesBias1, "-5"},
      // Drop-frame: labels 00 and 01 of each minute are skipped, except every tenth minute.
      {1799, 29.97, kTimeUnitsTimecode, "00:00:59;29"},
      {1800, 29.97, kTimeUnitsTimecode, "00:01:00;02"},
      {17982, 29.97, kTimeUnitsTimecode, "00:10:00;00"},
      {3600, 59.94, kTimeUnitsTimecode, "00:01:00;04"},
      {-1800, 30000.0 / 1001.0, kTimeUnitsTimecode, "-00:01:00;02"},
      {5, 30, static_cast<KWTimeUnits>(9), "00:00:00:05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.frame, c.rate, c.units), c.expected) << c.frame << " at " << c.rate;
  }
}

TEST(Timecode, EveryUnitRoundTripsAtCommonRates) {
  const double rates[] = {24.0, 25.0, 30.0, 29.97};
  const KWTimeUnits units[] = {kTimeUnitsTimecode, kTimeUnitsFrames, kTimeUnitsFramesBias1};
  // At 29.97, 1800 and 17982 open a new minute and a tenth minute. One-based, 2147483647 is
  // written as 2147483648, so the reader must take off the bias before it checks the int32_t
  // range.
  const int32_t frames[] = {0,    1,    23,    24,      29,         1799,
                            1800, 1801, 17981, 17982,   107892,     2000000,
                            -1,   -5,   -1800, -107892, 2147483647, -2147483647};
  for (const double rate : rates) {
    for (const KWTimeUnits unit : units) {
      for (const int32_t frame : frames) {
        const std::string text = Write(frame, rate, unit);
        EXPECT_EQ(Read(text.c_str(), rate, unit), frame) << text << " at " << rate;
      }
    }
  }
}

TEST(Timecode, ReaderKeepsTheSignAndTakesEitherForm) {
  struct Case {
    const char* text;
    double rate;
    KWTimeUnits units;
    int32_t expected;
  };
  // The form of the text outranks the unit: a bare number is a frame count even under timecode,
  // and a label is not shifted by the one-based unit. The rate, not the separator, decides
  // drop-frame: 00:01:00:02 at 29.97 is 60 * 30 + 2 - 2 = 1800.
  const Case cases[] = {
      {"-5", 25, kTimeUnitsFrames, -5},
      {"  +12\t", 25, kTimeUnitsFrames, 12},
      {"-5", 25, kTimeUnitsFramesBias1, -6},
      {"-5", 25, kTimeUnitsTimecode, -5},
      {"00:00:01:00", 25, kTimeUnitsFrames, 25},
      {"00:00:01:00", 25, kTimeUnitsFramesBias1, 25},
      {"00:01:00:02", 29.97, kTimeUnitsTimecode, 1800},
      {"00;01;00;02", 29.97, kTimeUnitsTimecode, 1800},
      {"01:00;05", 24, kTimeUnitsTimecode, 24 * 60 + 5},
      {"90:00", 24, kTimeUnitsTimecode, 24 * 90},
      {"-00:00:02:00", 30, kTimeUnitsTimecode, -60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.text, c.rate, c.units), c.expected) << c.text;
  }
}

TEST(Timecode, TextThatDoesNotParseReadsAsZero) {
  // At this rate 99999 hours overflow int32_t, and the eleven-digit field is refused although its
  // value is only 1.
  const char* texts[] = {"",
                         "   ",
                         "abc",
                         "12a",
                         "-",
                         "+-3",
                         "1.5",
                         "00:61:00:00",
                         "00:00:60:00",
                         "00:00:00:30",
                         "00:00::00",
                         ":",
                         "1:2:3:4:5",
                         "2147483648",
                         "-2147483650",
                         "99999:00:00:00",
                         "00000000001:00"};
  for (const char* text : texts) {
    EXPECT_EQ(Read(text, 30, kTimeUnitsTimecode), 0) << text;
    EXPECT_EQ(Read(text, 30, kTimeUnitsFrames), 0) << text;
  }
  EXPECT_EQ(Read(nullptr, 30, kTimeUnitsFrames), 0);
  // The view's end is the text's end: nothing after it is read.
  EXPECT_EQ(StringToTimecodeKW(std::string_view("123", 2), 30, kTimeUnitsFrames, 0), 12);
}

TEST(Timecode, WriterCutsToTheBuffer) {
  // Five characters and the terminator fit, so 00:00:01:00 is cut after 00:00; the null time must
  // then overwrite that text.
  char text[6];
  const KWTimeValue time{30, 30};
  TimecodeToStringKW(text, sizeof(text), &time, kTimeUnitsTimecode, 0);
  EXPECT_STREQ(text, "00:00");
  TimecodeToStringKW(text, sizeof(text), nullptr, kTimeUnitsTimecode, 0);
  EXPECT_STREQ(text, "");
}

}  // namespace
