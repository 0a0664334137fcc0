// A stepped slider that shows its value keeps room for its readout to the right of its track:
// gadgets and groups placed beside it and the palette's width leave that room. A value typed
// into the readout is read in the C locale, with or without its unit, and held to the
// slider's range and step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

constexpr uint32_t kDegree = 0xB0;

struct SliderSpec {
  double min;
  double max;
  double step;
  uint32_t flags;
  uint32_t units;
  uint32_t digits;
};

KWItem* AddSlider(uint32_t id, int32_t place, int32_t reference, const SliderSpec& spec) {
  const TagItem tags[] = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&spec.min)},
                          {kKWTagRealMax, reinterpret_cast<uintptr_t>(&spec.max)},
                          {kKWTagStep, reinterpret_cast<uintptr_t>(&spec.step)},
                          {kKWTagSliderFlags, spec.flags},
                          {kKWTagUnits, spec.units},
                          {kKWTagDigits, spec.digits},
                          {TAG_DONE, 0}};
  return AddGadgetLabelKW(id, place, reference, kKWItemSlider, 3, "", tags);
}

TEST(SliderReadout, GadgetsGroupsAndThePaletteLeaveRoomForIt) {
  InitPaletteKW("Readouts", nullptr);
  InitGroupKW();
  const SliderSpec percent{0.0, 200.0, 1.0, kKWSliderShowValue, '%', 0};
  KWItem* shown = AddSlider(1, 0, 0, percent);
  KWItem* beside = AddGadgetLabelKW(2, kKWPlaceRightOf, -1, kKWItemButton, 1, "B", nullptr);
  // No readout: the flag unset, or a slider without steps.
  KWItem* quiet = AddSlider(3, kKWPlaceBelow, 1, {0.0, 1.0, 0.1, 0, 0, 1});
  const TagItem plain[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 100}, {kKWTagSliderFlags, 1},
                           {TAG_DONE, 0}};
  KWItem* unstepped = AddGadgetLabelKW(4, kKWPlaceBelow, -1, kKWItemSlider, 3, "", plain);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  // A group of a slider alone, and a group to its right.
  InitGroupKW();
  KWItem* right = AddSlider(5, 0, 0, percent);
  EndGroupKW(2, kKWPlaceRightOf, -1, nullptr, nullptr);
  InitGroupKW();
  KWItem* last = AddGadgetLabelKW(6, 0, 0, kKWItemButton, 1, "L", nullptr);
  EndGroupKW(3, kKWPlaceRightOf, -1, nullptr, nullptr);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);

  const int32_t s = GetStyleMetricKW(kKWMetricGadgetSpacing);
  const int32_t m = GetStyleMetricKW(kKWMetricPaletteMargin);
  const int32_t room = SliderReadoutWidthKW(shown);
  // Room for "200%" as the interface font writes it, after the spacing.
  EXPECT_GE(room, s + TextWidthOfKW("200%", kKWFontStandard));
  EXPECT_EQ(SliderReadoutWidthKW(quiet), 0);
  EXPECT_EQ(SliderReadoutWidthKW(unstepped), 0);
  EXPECT_EQ(SliderReadoutWidthKW(beside), 0);
  // The track keeps its size class; what stands beside it starts past the readout.
  int32_t track = 0;
  GetGadgetSizeKW(kKWItemSlider, 3, &track, nullptr);
  EXPECT_EQ(shown->width, track);
  EXPECT_EQ(beside->left, shown->left + shown->width + room + s);
  EXPECT_EQ(right->left, beside->left + beside->width + s);
  EXPECT_EQ(last->left, right->left + right->width + room + s);
  EXPECT_EQ(palette->GetContentWidth(), last->left + last->width + m);
  ClosePaletteKW(palette);
}

TEST(SliderReadout, TypedTextsBecomeValuesInTheRangeAndStep) {
  InitPaletteKW("Typed", nullptr);
  KWItem* gain = AddSlider(1, 0, 0, {0.0, 200.0, 1.0, kKWSliderShowValue, '%', 0});
  KWItem* tenths = AddSlider(2, kKWPlaceBelow, -1, {-5.0, 5.0, 0.1, 0x23, 0, 1});
  KWItem* angle = AddSlider(3, kKWPlaceBelow, -1, {-180.0, 180.0, 1.0, 0x23, kDegree, 0});
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);

  struct Case {
    KWItem* slider;
    const char* text;
    bool number;
    double value;
  } cases[] = {
      {gain, "37", true, 37.0},
      {gain, "37%", true, 37.0},
      {gain, " 37 % ", true, 37.0},
      {gain, "37.4", true, 37.0},
      {gain, "250", true, 200.0},
      {gain, "-3", true, 0.0},
      {tenths, "1,26", true, 1.3},
      {tenths, "-2.04", true, -2.0},
      {tenths, "1e1", true, 5.0},
      {angle, "45\u00b0", true, 45.0},
      {angle, "-90", true, -90.0},
      {gain, "", false, 0.0},
      {gain, "%", false, 0.0},
      {gain, "abc", false, 0.0},
      {gain, "12abc", false, 0.0},
      {gain, "nan", false, 0.0},
      {gain, "inf", false, 0.0},
      {angle, "45%", false, 0.0},
      // A thousand or a decimal? Neither is guessed.
      {gain, "1,000", false, 0.0},
  };
  for (const Case& c : cases) {
    double value = -1234.0;
    EXPECT_EQ(SliderValueFromTextKW(c.slider, c.text, &value), c.number) << c.text;
    if (c.number)
      EXPECT_NEAR(value, c.value, 1e-9) << c.text;
    else
      EXPECT_EQ(value, -1234.0) << c.text;
  }

  // The readout writes the value with its digits and unit, the degree sign in UTF-8.
  angle->value = -45.0;
  EXPECT_EQ(SliderValueTextKW(angle), "-45\u00b0");
  tenths->value = 1.26;
  EXPECT_EQ(SliderValueTextKW(tenths), "1.3");
  gain->value = 100.0;
  EXPECT_EQ(SliderValueTextKW(gain), "100%");
  // The widest readout sets the palette's width.
  int32_t widest = 0;
  for (const KWItem* slider : {gain, tenths, angle})
    widest = std::max(widest, slider->left + slider->width + SliderReadoutWidthKW(slider));
  EXPECT_EQ(palette->GetContentWidth(), widest + GetStyleMetricKW(kKWMetricPaletteMargin));
  ClosePaletteKW(palette);
}

}  // namespace
