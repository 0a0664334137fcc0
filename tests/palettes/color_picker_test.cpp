/*
 * Checks the colour picker from its arithmetic up to the open dialog. The first group covers
 * conversion, value ranges, the shared picker state and window placement without opening anything.
 * The second opens real pickers: a modal hook hands the open palette to a function set by the
 * test, which types, drags and presses in the user's place and then closes the dialog. The picker
 * call returns after that, and the test looks at its result and at the colour it wrote back.
 */
#include "palettes/color_picker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "palettes/monitor_palettes.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

TEST(PickerColour, HSVRoundTripsInEverySector) {
  // One hue for each sixth of the circle: times six they give 0.3, 1.2, 2.4, 3.3, 4.2 and 5.4, so
  // each branch of the conversion is taken once.
  const double hues[] = {0.05, 0.2, 0.4, 0.55, 0.7, 0.9};
  for (double hue : hues) {
    double r, g, b, h, s, v;
    HSVToRGBZP(hue, 0.8, 0.6, &r, &g, &b);
    RGBToHSV(r, g, b, &h, &s, &v);
    EXPECT_NEAR(h, hue, 1e-9) << hue;
    EXPECT_NEAR(s, 0.8, 1e-9) << hue;
    EXPECT_NEAR(v, 0.6, 1e-9) << hue;
  }
  // A full turn stops just short of red again; grey has no hue.
  double r, g, b;
  HSVToRGBZP(1.0, 1.0, 1.0, &r, &g, &b);
  EXPECT_DOUBLE_EQ(r, 1.0);
  EXPECT_DOUBLE_EQ(g, 0.0);
  // A blue of 6/360, or 1/60, is what a hue of 359 degrees gives, so a hue of 1.0 is held there
  // instead of wrapping to pure red.
  EXPECT_NEAR(b, 6.0 / 360.0, 1e-12);
  // With no saturation the hue of 0.3 must not show: the three channels equal the value exactly.
  HSVToRGBZP(0.3, 0.0, 0.5, &r, &g, &b);
  EXPECT_EQ(r, 0.5);
  EXPECT_EQ(g, 0.5);
  EXPECT_EQ(b, 0.5);
}

TEST(PickerColour, RangesByBitmapType) {
  // Integer types run to the highest number their bits hold, and the step grows with the depth: 4
  // for 10 bits, 16 for 12, 256 for 16. Float runs from 0 to 1 with two decimals. Types the picker
  // does not know, such as 0 and 77, are treated as 8 bit.
  const struct {
    int32_t type;
    double range, step;
    int32_t digits;
  } cases[] = {{0, 255, 1, 0},       {kwBitmapRGBA8, 255, 1, 0},     {kwBitmapRGBA10, 1023, 4, 0},
               {kwBitmapRGBA12, 4095, 16, 0}, {kwBitmapRGBA16, 65535, 256, 0},
               {kwBitmapRGBAFloat, 1, 0.01, 2}, {77, 255, 1, 0}};
  for (const auto& c : cases) {
    const PickerRange range = PickerRangeZP(c.type);
    EXPECT_EQ(range.range, c.range) << c.type;
    EXPECT_EQ(range.step, c.step) << c.type;
    EXPECT_EQ(range.digits, c.digits) << c.type;
  }
}

TEST(PickerColour, OpeningClampsAndDerivesHSV) {
  SetPickerColorZP({1.5, std::nan(""), -2.0, 3.0});
  // Taken once and read again after the second call, because the picker keeps one shared state and
  // changes it in place.
  const PickerState& state = GetPickerStateZP();
  EXPECT_EQ(state.red, 1.0);
  EXPECT_EQ(state.green, 0.0);
  EXPECT_EQ(state.blue, 0.0);
  EXPECT_EQ(state.alpha, 1.0);
  EXPECT_EQ(state.saturation, 1.0);
  SetPickerColorZP({0.5, 0.5, 0.5, 1.0});
  // Grey has no hue of its own, so the hue left from the red before it must be replaced by 0.
  EXPECT_EQ(state.hue, 0.0);
  EXPECT_EQ(state.saturation, 0.0);
  EXPECT_EQ(state.value, 0.5);
}

TEST(PickerColour, TransientPlacementStaysInsideThePointersMonitor) {
  KWMonitorInfo monitors;
  monitors.count = 2;
  monitors.monitors[0] = {0, 0, 1920, 1080};
  // Starts at 1920 and is 1280 wide, so its right edge is 3200. A 200 by 150 window at 3190, 1020
  // therefore moves to 3200 - 200 = 3000 and 1024 - 150 = 874.
  monitors.monitors[1] = {1920, 0, 1280, 1024};
  const struct {
    int32_t x, y, left, top;
  } cases[] = {
      {100, 100, 100, 100},      // fits
      {1900, 500, 1720, 500},    // moved left inside the first monitor
      {3190, 1020, 3000, 874},   // moved left and up inside the second
      {5000, 5000, 5000, 5000},  // no monitor holds the pointer
  };
  for (const auto& c : cases) {
    const KWRectT<int32_t> frame = PlaceTransientPickerZP(c.x, c.y, 200, 150, monitors);
    EXPECT_EQ(frame.left, c.left) << c.x;
    EXPECT_EQ(frame.top, c.top) << c.x;
  }
}

// Drives the open picker as its user would.
std::function<void(KWCPalette*)> g_user;
void RunUser(KWCPalette* palette) {
  if (g_user)
    g_user(palette);
}

// Installs the hook that plays the user. g_user must be cleared after a test, because its function
// may refer to locals of the test body.
class PickerDialog : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetModalHookKW(RunUser); }
  void TearDown() override {
    SetModalHookKW(previous_);
    g_user = nullptr;
  }
  // Types `value` into field `id` and reports it as a finished edit.
  static void Type(KWPalette* window, uint32_t id, double value) {
    KWItem* item = window->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    // Both copies are set, since a field may be read through either, but the cast drops the
    // fraction: 65535 / 4 is 16383.75 and becomes 16383. The test expects exactly 0.25 for it, so
    // the picker has to read the fractional one.
    item->value = value;
    item->intValue = static_cast<int32_t>(value);
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }
  static void Press(KWPalette* window, uint32_t id) {
    InjectGadgetEventKW(window->FindItem(id), kKWReasonRelease, 0);
  }
  KWModalHook previous_ = nullptr;
};

TEST_F(PickerDialog, IntegerFieldsTakeTheTypesRange) {
  // Typed numbers are divided by the type's range, so 1023 at 10 bits is 1.0, while the percent
  // field divides by 100 for any type. Transparency is the inverse of alpha: a quarter of the
  // range gives an alpha of 0.75.
  const struct {
    int32_t type;
    uint32_t field;
    double typed;
    int32_t channels;
    double red, alpha;
  } cases[] = {
      {kwBitmapRGBA10, kPickerRedInt, 1023, kPickerAll, 1.0, 1.0},
      {kwBitmapRGBA16, kPickerRedInt, 65535.0 / 4, kPickerAll, 0.25, 1.0},
      {kwBitmapRGBAFloat, kPickerRedInt, 0.5, kPickerAll, 0.5, 1.0},
      {kwBitmapRGBA8, kPickerRedPercent, 40, kPickerAll, 0.4, 1.0},
      // One channel's integer field runs over the type's range too.
      {kwBitmapRGBA10, kPickerTransparencyInt, 1023.0 / 4, kPickerTransparency, 0.0, 0.75},
      {kwBitmapRGBA12, kPickerAlphaInt, 4095, kPickerAlpha, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    g_user = [&](KWCPalette* palette) {
      KWPalette* window = palette->GetPalette();
      ASSERT_NE(window, nullptr);
      // The pickers for a single channel have no red field, so this limit check applies just where
      // one is found.
      if (KWItem* integer = window->FindItem(kPickerRedInt)) {
        if (c.type == kwBitmapRGBAFloat)
          EXPECT_EQ(integer->realMax, 1.0);
        else
          EXPECT_EQ(integer->intMax, static_cast<int32_t>(PickerRangeZP(c.type).range));
      }
      Type(window, c.field, c.typed);
      Press(window, kPickerAccept);
    };
    KWFloatRGB colour{0.0, 0.0, 0.0, 1.0};
    ASSERT_EQ(ColorPickerZP(&colour, c.type, c.channels), 1);
    EXPECT_NEAR(colour.red, c.red, 1e-12);
    EXPECT_NEAR(colour.alpha, c.alpha, 1e-12);
  }
}

TEST_F(PickerDialog, CancelLeavesTheColourBitIdentical) {
  g_user = [](KWCPalette* palette) {
    KWPalette* window = palette->GetPalette();
    // Makes a change first, so that Escape has something to throw away.
    Type(window, kPickerRedPercent, 10);
    InjectKeyKW(window, kKWPalKeyEscape, 0, 0);
  };
  // Holds values that opening the picker clamps. They show that the clamping happens on the
  // picker's own state and that the caller's colour is left as it was.
  KWFloatRGB colour{0.3, std::nan(""), 7.0, -1.0};
  KWFloatRGB before = colour;
  EXPECT_EQ(ColorPickerZP(&colour, kwBitmapRGBA8, 0), 0);
  // Compares bytes because not-a-number is unequal to itself.
  EXPECT_EQ(std::memcmp(&colour, &before, sizeof(colour)), 0);
}

TEST_F(PickerDialog, HueOnGreyStaysGreyAndTheModesAreRemembered) {
  g_user = [](KWCPalette* palette) {
    KWPalette* window = palette->GetPalette();
    EXPECT_DOUBLE_EQ(window->FindItem(kPickerValue)->value, 50.0);
    EXPECT_DOUBLE_EQ(window->FindItem(kPickerSaturation)->value, 0.0);
    // Turning the hue at zero saturation must not tint the grey.
    Type(window, kPickerHue, 360);
    window->FindItem(kPickerDisplayMode)->intValue = kPickerShowHSV;
    Press(window, kPickerDisplayMode);
    EXPECT_TRUE(window->FindItem(kPickerRedPercent)->flags & kKWItemHidden);
    EXPECT_FALSE(window->FindItem(kPickerHue)->flags & kKWItemHidden);
    Press(window, kPickerAccept);
  };
  KWFloatRGB grey{0.5, 0.5, 0.5, 1.0};
  ASSERT_EQ(ColorPickerZP(&grey, kwBitmapRGBA8, 0), 1);
  EXPECT_EQ(grey.red, 0.5);
  EXPECT_EQ(grey.green, 0.5);
  EXPECT_EQ(GetPickerStateZP().displayMode, kPickerShowHSV);
  // The display mode outlives the dialog, so it is put back for the tests that follow.
  GetPickerStateZP().displayMode = kPickerShowPercent;
}

uint32_t Pixel(const KWItem* item, int32_t x, int32_t y) {
  const KWNativeBitmap* bitmap = item->bitmap;
  // Rows are rowBytes apart, which may be more than the width times four, so the offset is taken
  // in bytes before the cast. The top byte of the pixel is masked off.
  const auto* row = reinterpret_cast<const uint32_t*>(bitmap->bits + y * bitmap->rowBytes);
  return row[x] & 0xFFFFFFu;
}

TEST_F(PickerDialog, FieldOnWhiteRunsFromRedToWhiteWithABlackRingBottomLeft) {
  g_user = [](KWCPalette* palette) {
    KWPalette* window = palette->GetPalette();
    KWItem* field = window->FindItem(kPickerField);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->bitmap, nullptr);
    // UpdateGadgetKW takes an id alone and looks in the current palette, so the picker is made
    // current for the call and the former one restored.
    KWPalette* previous = SetCurrentPaletteKW(window);
    UpdateGadgetKW(kPickerField);
    SetCurrentPaletteKW(previous);
    // The left edge is hue 0 and the top row full saturation, hence red. White has no saturation,
    // so its ring sits in the bottom left corner.
    EXPECT_EQ(Pixel(field, 0, 0), 0xFF0000u);
    // Starts at 8 to stay clear of that ring.
    for (int32_t x = 8; x < field->width; x += 37)
      EXPECT_EQ(Pixel(field, x, field->height - 1), 0xFFFFFFu) << x;
    // The ring's rows 0x38 and 0x101 around (0, height - 1), clipped.
    EXPECT_EQ(Pixel(field, 4, field->height - 2), 0x000000u);
    EXPECT_EQ(Pixel(field, 0, field->height - 5), 0x000000u);
    Press(window, kPickerCancel);
  };
  KWFloatRGB white{1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(ColorPickerZP(&white, kwBitmapRGBA8, 0), 0);
}

TEST_F(PickerDialog, DraggingTheFieldSetsHueAndSaturation) {
  g_user = [](KWCPalette* palette) {
    KWPalette* window = palette->GetPalette();
    KWItem* field = window->FindItem(kPickerField);
    const int32_t x = field->left + (field->width - 1) / 3;  // hue 1/3: green
    InjectPointerKW(window, kKWPointerPress, x, field->top + 5, kKWQualLeft);
    // The press lands five rows below the top, short of full saturation; the move to the top row
    // completes it. The value stays at 1 from the white it started with, so the result is pure
    // green.
    InjectPointerKW(window, kKWPointerMove, x, field->top, kKWQualLeft);
    InjectPointerKW(window, kKWPointerRelease, x, field->top, kKWQualLeft);
    Press(window, kPickerAccept);
  };
  KWFloatRGB colour{1.0, 1.0, 1.0, 1.0};
  ASSERT_EQ(ColorPickerZP(&colour, kwBitmapRGBA8, 0), 1);
  EXPECT_NEAR(colour.red, 0.0, 1e-9);
  EXPECT_NEAR(colour.green, 1.0, 1e-9);
  EXPECT_NEAR(colour.blue, 0.0, 1e-9);
}

TEST_F(PickerDialog, TransientReadoutStepsItsDisplayAndClickingAwayAccepts) {
  g_user = [](KWCPalette* palette) {
    KWPalette* window = palette->GetPalette();
    KWItem* readout = window->FindItem(kPickerReadout);
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(window->FindItem(kPickerRedPercent), nullptr);
    auto* data = static_cast<InfoColorValuesData*>(readout->customData);
    EXPECT_EQ(data->range, 65535);
    EXPECT_EQ(GetInfoColorValuesPercent(readout), 1);
    // Each press moves the readout one display on, from percent to HSV and then to range values.
    // None of this may alter the colour.
    Press(window, kPickerReadout);
    EXPECT_EQ(GetInfoColorValuesMode(readout), 0) << "HSV after percent";
    Press(window, kPickerReadout);
    EXPECT_EQ(GetInfoColorValuesMode(readout), 1);
    EXPECT_EQ(GetInfoColorValuesPercent(readout), 0) << "range values after HSV";
    // Clicking outside arrives as a deactivation. For this picker it counts as accepting, so the
    // call returns 1.
    KWPaletteEvent away;
    away.type = kKWPalDeactivate;
    away.palette = window;
    window->Send(away);
  };
  KWFloatRGB colour{0.2, 0.4, 0.6, 1.0};
  EXPECT_EQ(TransientColorPickerZP(&colour, kwBitmapRGBA16, 0), 1);
  EXPECT_DOUBLE_EQ(colour.blue, 0.6);
}

// A picker of one channel (a plug-in may ask for one) keeps its buttons clear of the field
// shown in either display mode.
TEST_F(PickerDialog, OneChannelsButtonsStandBelowItsField) {
  // Strict comparisons let boxes touch: one ending at 20 and another starting at 20 do not
  // overlap.
  const auto overlap = [](const KWItem* a, const KWItem* b) {
    return a->left < b->left + b->width && b->left < a->left + a->width &&
           a->top < b->top + b->height && b->top < a->top + a->height;
  };
  g_user = [&](KWCPalette* palette) {
    KWPalette* window = palette->GetPalette();
    ASSERT_NE(window, nullptr);
    for (const uint32_t button : {kPickerAccept, kPickerCancel}) {
      const KWItem* pressed = window->FindItem(button);
      ASSERT_NE(pressed, nullptr);
      // Both fields are tested, whichever one the current display mode shows, so switching modes
      // cannot bring a field up under a button.
      for (const uint32_t field : {kPickerAlphaPercent, kPickerAlphaInt}) {
        const KWItem* item = window->FindItem(field);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(overlap(pressed, item)) << button << " over " << field;
      }
    }
    Press(window, kPickerAccept);
  };
  KWFloatRGB colour{0.0, 0.0, 0.0, 0.5};
  ASSERT_EQ(ColorPickerZP(&colour, kwBitmapRGBA8, kPickerAlpha), 1);
}

}  // namespace
