// The platform's small entry pieces without a person: the calculator answered by its sink,
// the time field's reading of what is typed, the in-place cell editor's ends, and the text
// editor's scroll record.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/calculator.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/ui/text_editor.h"
#include "platform/ui/time_field.h"

namespace {

// Stands in for the person at the calculator. Each request is copied into asked before the reply
// is decided, so a refused entry is recorded too; a refusal returns 0 and leaves value unwritten.
class ScriptedCalculator : public KWCalculatorSink {
 public:
  int32_t Answer(const KWCalculatorRequest& request, double& value) override {
    asked.push_back(request);
    if (!confirm)
      return 0;
    value = answer;
    return 1;
  }
  bool confirm = true;
  double answer = 0.0;
  std::vector<KWCalculatorRequest> asked;
};

TEST(CalculatorTest, TheSinkAnswersAndTheEntryIsClampedToTheLimits) {
  ScriptedCalculator sink;
  // The sink is a local of this test and is registered by address, so the earlier one is kept and
  // put back below.
  KWCalculatorSink* previous = SetCalculatorSinkKW(&sink);
  KWCalculatorRequest request;
  request.title = "Red Gain";
  request.value = 1.0;
  request.minimum = 0.0;
  request.maximum = 4.0;
  request.decimals = 3;
  request.suffix = "%";
  struct Case {
    double answer;
    bool confirm;
    int32_t result;
    double value;
  } const cases[] = {
      {2.5, true, 1, 2.5},
      {9.0, true, 1, 4.0},
      {-1.0, true, 1, 0.0},
      {std::numeric_limits<double>::quiet_NaN(), true, 0, 7.0},
      {3.0, false, 0, 7.0},
  };
  // The output starts at 7.0, outside the limits 0 to 4, so an untouched value can't be mistaken
  // for a clamped one. An answer of 9.0 comes out as 4.0 and -1.0 as 0.0, while NaN counts as no
  // entry even when confirmed.
  for (const Case& c : cases) {
    sink.answer = c.answer;
    sink.confirm = c.confirm;
    double value = 7.0;
    EXPECT_EQ(DisplayCalculatorKW(request, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
  ASSERT_FALSE(sink.asked.empty());
  EXPECT_EQ(sink.asked[0].suffix, "%");
  EXPECT_EQ(sink.asked[0].decimals, 3);

  // Limits the wrong way round still bound the entry.
  std::swap(request.minimum, request.maximum);
  // The minimum is now 4 and the maximum 0, yet 9.0 must still come out as 4.0.
  sink.answer = 9.0;
  sink.confirm = true;
  double value = 0.0;
  EXPECT_EQ(DisplayCalculatorKW(request, &value), 1);
  EXPECT_EQ(value, 4.0);
  SetCalculatorSinkKW(previous);

  // No one to ask: cancelled.
  if (QCoreApplication::instance() == nullptr) {
    value = 7.0;
    EXPECT_EQ(DisplayCalculatorKW(request, &value), 0);
    EXPECT_EQ(value, 7.0);
  }
}

TEST(TimeFieldTest, ReadsTimesInTheRecordsUnitsAndRefusesSlips) {
  struct Case {
    KWTimeUnits units;
    const char* text;
    bool valid;
    int32_t frame;
  } const cases[] = {
      {kTimeUnitsFrames, "12", true, 12},
      {kTimeUnitsFrames, " 0 ", true, 0},
      {kTimeUnitsFrames, "-5", true, -5},
      {kTimeUnitsFrames, "2x", false, 0},
      {kTimeUnitsFrames, "", false, 0},
      {kTimeUnitsFramesBias1, "1", true, 0},
      {kTimeUnitsFramesBias1, "13", true, 12},
      {kTimeUnitsFramesBias1, "0", true, -1},
      {kTimeUnitsFramesBias1, "one", false, 0},
      {kTimeUnitsTimecode, "00:00:01:00", true, 30},
      {kTimeUnitsTimecode, "00:00:00:00", true, 0},
      {kTimeUnitsTimecode, "00:00:00:45", false, 0},
  };
  // The bias of one is taken off what is typed, so "13" is frame 12 and "0" is frame -1. At 30
  // frames a second "00:00:01:00" is frame 30, and a frames part of 45 is refused rather than
  // carried into the seconds. The 99 put in beforehand shows that a refused text leaves the output
  // alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in units " + std::to_string(c.units));
    KWTimeFieldRecord record;
    record.units = c.units;
    record.rate = 30.0;
    int32_t frame = 99;
    EXPECT_EQ(ParseTimeFieldTextKW(c.text, record, &frame), c.valid);
    EXPECT_EQ(frame, c.valid ? c.frame : 99);
  }

  // The field shows a frame in the units and reads it back.
  KWPalette* palette = InitPaletteKW("time", nullptr);
  AddGadgetKW(1, 0, 0, kKWItemText, 3, 0, nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  // The field calls name a gadget by its ID alone, so its palette has to be the current one.
  PushCurrentPaletteKW(palette);
  KWTimeFieldRecord record;
  record.units = kTimeUnitsFramesBias1;
  SetTimeFieldKW(1, 0, record);
  EXPECT_STREQ(GetGadgetTextKW(1), "1");
  // Starting from 5 shows that the 0 comes from reading "1" with its bias removed.
  int32_t frame = 5;
  EXPECT_TRUE(GetTimeFieldKW(1, record, &frame));
  EXPECT_EQ(frame, 0);
  PopCurrentPaletteKW();
  ClosePaletteKW(palette);
}

TEST(TextEditorTest, ThePositionStaysWithinTheLinesTheTextHas) {
  KWPalette* palette = InitPaletteKW("text", nullptr);
  const TagItem tags[] = {{kKWTagHeight, 30}, {TAG_DONE, 0}};
  AddGadgetKW(1, 0, 0, kKWItemTextEditor, 3, 0, tags);
  AddGadgetKW(2, 0, 0, kKWItemText, 3, 0, nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  PushCurrentPaletteKW(palette);
  KWTextEditorProperties properties;
  // A plain text gadget has no scroll record to give.
  EXPECT_FALSE(GetTextEditorPropertiesKW(2, &properties));
  SetTextGadgetStateKW(1, "a\nb\nc\nd\ne\nf\ng\nh");
  ASSERT_TRUE(GetTextEditorPropertiesKW(1, &properties));
  EXPECT_EQ(properties.lines, 8);
  EXPECT_GE(properties.page, 1);
  EXPECT_EQ(properties.position, 0);
  // Far past the end. The expected position is the line count less the page, worked out from the
  // page reported rather than from a fixed number.
  properties.position = 100;
  ASSERT_TRUE(SetTextEditorPropertiesKW(1, properties));
  ASSERT_TRUE(GetTextEditorPropertiesKW(1, &properties));
  EXPECT_EQ(properties.position, 8 - properties.page);
  SetTextGadgetStateKW(1, "one line");
  ASSERT_TRUE(GetTextEditorPropertiesKW(1, &properties));
  EXPECT_EQ(properties.lines, 1);
  EXPECT_EQ(properties.position, 0);
  PopCurrentPaletteKW();
  ClosePaletteKW(palette);
}

}  // namespace
