/*
 * Exercises the custom gadgets without a window: the info list, both colour swatches, the arrows,
 * the time bar and the move field. Tests add items to a palette owned by the fixture, send them
 * press, drag, release, draw and state events, then look at the item's fields, its private data,
 * its bitmap and the list of reported events. Pure helpers for layout, packing and drag arithmetic
 * are also called directly with fixed numbers. The report list, allocation failure injection,
 * string tables and the picker and numeric hooks are global, so tests reset or restore them around
 * their use.
 */
#include "palettes/custom_gadgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "palettes/ask_numeric.h"
#include "palettes/color_picker.h"
#include "platform/kw/memory.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

// One gadget event as the palette's routine saw it; an id of 0 stands for an event that carried no
// item.
struct Reported {
  uint32_t id;
  uint32_t reason;
};
// Global because the palette's routine is a plain function with no access to the fixture. SetUp
// empties it, so counts start from zero in each test.
std::vector<Reported> g_reported;

// Keeps gadget events and drops other palette events, so a test can count reports exactly. It
// copies the id and reason because the event pointer belongs to the caller.
int32_t RecordGadgetEvents(KWPaletteEvent* event) {
  if (event->type == kKWPalGadget)
    g_reported.push_back({event->item ? event->item->id : 0u, event->reason});
  return 1;
}

// A palette made current for the test, recording the gadget events its items post.
class GadgetTest : public ::testing::Test {
 protected:
  // The palette is made current because the state functions used below take just a gadget id and
  // no palette.
  void SetUp() override {
    g_reported.clear();
    palette_.routine = RecordGadgetEvents;
    saved_ = SetCurrentPaletteKW(&palette_);
  }
  // Runs even when an ASSERT leaves a test early, so a pending allocation failure or the fixture's
  // palette cannot leak into the next test.
  void TearDown() override {
    SetCurrentPaletteKW(saved_);
    InjectAllocFailureKW(0);
  }

  // Builds an item by hand and hands it to the palette, which owns it from then on; the returned
  // pointer is borrowed. The result is null when the gadget function refuses the item, as the
  // allocation tests expect.
  KWItem* Add(uint32_t id, KWCustomFunc func, int32_t width, int32_t height,
              std::vector<TagItem> tags = {}, uint32_t flags = 0) {
    auto item = std::make_unique<KWItem>();
    item->id = id;
    item->kind = kKWItemCustom;
    item->customFunc = func;
    item->width = width;
    item->height = height;
    item->flags = flags;
    // The tag list is read up to its terminator, so TAG_DONE must come last, even when the caller
    // passes no tags.
    tags.push_back({TAG_DONE, 0});
    item->tags = tags;
    return palette_.AddItem(std::move(item));
  }
  // A numeric item for the arrows to step. Its value is held to realMin and realMax, unlike the
  // integer item below, which uses intMin and intMax.
  KWItem* AddReal(uint32_t id, double value, double min, double max) {
    auto item = std::make_unique<KWItem>();
    item->id = id;
    item->kind = kKWItemReal;
    item->value = value;
    item->realMin = min;
    item->realMax = max;
    return palette_.AddItem(std::move(item));
  }
  // Sets both value and intValue, since the arrows keep a fractional value for integer items too
  // and tests read both.
  KWItem* AddInteger(uint32_t id, int32_t value, int32_t min, int32_t max) {
    auto item = std::make_unique<KWItem>();
    item->id = id;
    item->kind = kKWItemInteger;
    item->value = value;
    item->intValue = value;
    item->intMin = min;
    item->intMax = max;
    return palette_.AddItem(std::move(item));
  }
  // Delivers one event straight to the item, skipping pointer dispatch. The caller therefore
  // supplies what dispatch would work out: dx for a drag, and kKWQualMoved in modifiers once the
  // pointer has moved.
  int32_t Send(KWItem* item, uint16_t code, int32_t x = 0, int32_t y = 0, uint32_t modifiers = 0,
               int32_t dx = 0) {
    KWCustomEvent event;
    event.code = code;
    event.x = x;
    event.y = y;
    event.dx = dx;
    event.modifiers = modifiers;
    return SendCustomEventKW(item, &event);
  }
  // Marks a pixel so that a test can tell whether the item was drawn since.
  static void Mark(KWItem* item) { SetNativePixelKW(item->bitmap, 3, 3, 0x123456); }
  // True as long as nothing has repainted pixel (3, 3) since Mark. Both need an item with a bitmap
  // of at least 4 by 4 pixels.
  static bool Marked(KWItem* item) { return GetNativePixelKW(item->bitmap, 3, 3) == 0x123456; }

  KWPalette palette_;
  KWPalette* saved_ = nullptr;
};

// ---- Info list --------------------------------------------------------------------------

using InfoGadget = GadgetTest;

// Follows one row through set, draw, set again and clear. kInfoRowChanged is added to the caller's
// flags when the text differs and removed by the update that draws the row.
TEST_F(InfoGadget, RowsChangeOnlyWhenTheirTextDoes) {
  KWItem* item = Add(1, InfoCustomFunc, 200, 100);
  ASSERT_NE(item, nullptr);
  auto* data = static_cast<InfoGadgetData*>(GetCustomStructKW(1));
  ASSERT_NE(data, nullptr);

  SetInfoGadgetState(1, 3, kInfoFirstColumn, "%d x %d", 720, 486);
  EXPECT_STREQ(data->texts[3], "720 x 486");
  EXPECT_EQ(data->flags[3], kInfoFirstColumn | kInfoRowChanged);
  Send(item, kKWCustomUpdate);
  EXPECT_EQ(data->flags[3], kInfoFirstColumn);  // drawn: no longer marked

  SetInfoGadgetState(1, 3, kInfoFirstColumn, "%d x %d", 720, 486);
  EXPECT_EQ(data->flags[3], kInfoFirstColumn);  // same text: not marked
  Mark(item);
  Send(item, kKWCustomUpdate);
  EXPECT_TRUE(Marked(item));  // an update draws nothing then

  // The cast gives the null the type of a text argument. A null text empties the row, and since
  // the row had text before, it is marked so that the next update erases it.
  SetInfoGadgetState(1, 3, 0, static_cast<const char*>(nullptr));
  EXPECT_EQ(data->texts[3], nullptr);
  EXPECT_EQ(data->flags[3], kInfoRowChanged);
  SetInfoGadgetState(1, 3, 0, "%s", "again");
  EXPECT_EQ(data->flags[3], kInfoRowChanged);  // no text before: marked

  // A formatted text keeps its first 255 characters.
  const std::string longText(300, 'x');
  SetInfoGadgetState(1, 39, 0, "%s", longText.c_str());
  EXPECT_EQ(std::strlen(data->texts[39]), kInfoRowChars);

  // Other rows, other gadgets and missing gadgets are left alone.
  SetInfoGadgetState(1, 40, 0, "no");
  // Valid rows run from 0 to 39: row 39 was accepted above, while 40 and -1 fall just outside the
  // arrays.
  SetInfoGadgetState(1, -1, 0, "no");
  SetInfoGadgetState(99, 0, 0, "no");
  Add(2, ColorCustomFunc, 20, 20);
  // Gadget 2 holds swatch data, which is not laid out as an InfoGadgetData, so the call must
  // notice the gadget's kind before it writes a row.
  SetInfoGadgetState(2, 0, 0, "not an info list");
  EXPECT_EQ(data->texts[0], nullptr);
}

TEST_F(InfoGadget, StringIdFormsTakeTheLocaleFormat) {
  ClearStringTablesKW();
  const char table[] = "7001 \"%d frames\"\n";
  // The length leaves out the terminating zero of the array, because the parser is given a size
  // and not a C string.
  ASSERT_EQ(ParseStringTableKW(table, sizeof table - 1, "test"), 1);
  Add(1, InfoCustomFunc, 200, 100);
  auto* data = static_cast<InfoGadgetData*>(GetCustomStructKW(1));
  SetInfoGadgetState(1, 0, 0, 7001u, 12);
  EXPECT_STREQ(data->texts[0], "12 frames");
  // Row 0 still holds "12 frames" here, so a null text afterwards proves that an unknown id clears
  // the old text instead of keeping it.
  SetInfoGadgetState(1, 0, 0, 7002u);  // no such string: the row empties
  EXPECT_EQ(data->texts[0], nullptr);
  ClearStringTablesKW();
}

// Flags 0 and 1 share one line, flags 2 to 4 share the next. The low byte of 0x050A gives the
// first column 10 characters and the next byte gives the middle 5. With a left inset of 6 the
// columns end at 6 + 10 × 7 = 76 and 76 + 5 × 7 = 111, and the right edge is 300 - 7 = 293.
TEST_F(InfoGadget, ColumnsShareTheLineOfTheRowBefore) {
  uint32_t flags[kInfoRows] = {};
  flags[0] = kInfoFirstColumn | kInfoRightAligned;  // 0x82
  flags[1] = kInfoSecondColumn;                     // 0x04
  flags[2] = kInfoFirstOfThree;
  flags[3] = kInfoMiddleColumn | kInfoCentred;
  flags[4] = kInfoLastColumn;
  InfoRowPlace places[kInfoRows];
  // First column 10 characters, middle 5; characters 7 × 13.
  LayoutInfoRows(flags, 300, 100, 0x050A, 7, 13, 20, places);
  EXPECT_EQ(places[0].top, 4);
  EXPECT_EQ(places[0].left, 6);
  EXPECT_EQ(places[0].right, 76);
  // Right alignment subtracts the text width from the column's end: 76 - 30 = 46.
  EXPECT_EQ(InfoTextX(places[0], flags[0], 30), 46);  // the label ends at the column's end
  EXPECT_EQ(places[1].top, 4);
  EXPECT_EQ(places[1].left, 76);
  EXPECT_EQ(places[1].right, 293);
  EXPECT_EQ(InfoTextX(places[1], flags[1], 30), 76);  // the value starts after it
  EXPECT_EQ(places[2].top, 17);
  EXPECT_EQ(places[3].top, 17);
  EXPECT_EQ(places[3].left, 76);
  EXPECT_EQ(places[3].right, 111);
  // Centring halves the free space: the column is 111 - 76 = 35 wide, the text 15, so it starts at
  // 76 + 20 / 2 = 86.
  EXPECT_EQ(InfoTextX(places[3], flags[3], 15), 86);
  EXPECT_EQ(places[4].top, 17);
  EXPECT_EQ(places[4].left, 111);
  EXPECT_EQ(places[5].top, 30);  // empty rows take a line
  EXPECT_EQ(places[5].left, 6);
  EXPECT_EQ(places[5].right, 293);

  LayoutInfoRows(flags, 300, 20, 0, 7, 13, 20, places);
  EXPECT_EQ(places[0].top, 3);  // a gadget of the standard height starts a line higher
}

// The rows tag overrides the height of 10 passed in: three lines of text plus 8 pixels. The
// release is reported although the item lacks kKWItemReportRelease, which the swatches need.
TEST_F(InfoGadget, SizeQueryPressReleaseAndRefusal) {
  KWItem* item = Add(1, InfoCustomFunc, 200, 10, {{kKWTagRows, 3}});
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->height, CharHeightKW() * 3 + 8);

  Send(item, kKWCustomRelease);
  EXPECT_TRUE(g_reported.empty());  // no press before
  Send(item, kKWCustomPress);
  EXPECT_TRUE(g_reported.empty());
  Send(item, kKWCustomRelease);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].id, 1u);
  EXPECT_EQ(g_reported[0].reason, kKWReasonRelease);

  // Without memory for its data the item is refused; the palette keeps the others.
  for (KWCustomFunc func : {InfoCustomFunc, ColorCustomFunc, ColorCustomFuncNew, MoveCustomFunc}) {
    InjectAllocFailureKW(1);
    EXPECT_EQ(Add(5, func, 40, 20), nullptr);
    // A refused item must leave no entry behind, or a later lookup of id 5 would find an item
    // without data.
    EXPECT_EQ(palette_.FindItem(5), nullptr);
  }
  InjectAllocFailureKW(0);
  EXPECT_EQ(palette_.FindItem(1), item);
}

// ---- Swatches ---------------------------------------------------------------------------

using Swatch = GadgetTest;

// The two packings differ for 0.5: 0.5 × 255 = 127.5 rounds to 0x80 but truncates to 0x7F.
// Likewise 0.999 × 255 = 254.745 truncates to 0xFE. Values above 1 clamp to 0xFF, and negative
// values and NaN give 0.
TEST_F(Swatch, PackingRoundsOrTruncatesAndClamps) {
  EXPECT_EQ(PackColorRounded({1.0, 0.5, 0.0, 1.0}), 0xFF8000u);
  EXPECT_EQ(PackColorTruncated({1.0, 0.5, 0.0, 1.0}), 0xFF7F00u);
  EXPECT_EQ(PackColorTruncated({0.999, 0.999, 0.999, 1.0}), 0xFEFEFEu);
  EXPECT_EQ(PackColorRounded({2.0, -1.0, std::nan(""), 1.0}), 0xFF0000u);
  const KWFloatRGB unpacked = UnpackColor(0x00FF3300);
  EXPECT_EQ(unpacked.red, 1.0);
  EXPECT_EQ(unpacked.green, 0x33 / 255.0);
  EXPECT_EQ(unpacked.blue, 0.0);
  EXPECT_EQ(unpacked.alpha, 1.0);
}

TEST_F(Swatch, PackedSwatchRedrawsOnlyWhenItsBytesChange) {
  KWItem* item = Add(1, ColorCustomFunc, 30, 20);
  ASSERT_NE(item, nullptr);
  SetColorGadgetState(1, 0x336699u);
  EXPECT_EQ(GetColorGadgetState(1), 0x336699u);
  Mark(item);
  // An offset of 0.001 is 0.255 of a byte step, so red 51.255 and blue 152.745 round back to 51
  // and 153. The packed bytes are equal and the swatch is not redrawn; the alpha of 0.2 plays no
  // part.
  KWFloatRGB same{0x33 / 255.0 + 0.001, 0x66 / 255.0, 0x99 / 255.0 - 0.001, 0.2};
  SetColorGadgetState(1, &same);
  EXPECT_TRUE(Marked(item));
  // One step less in blue is enough for a redraw, which happens inside the call, without a draw
  // event.
  SetColorGadgetState(1, KWLONGCOLOR{0x336698});
  EXPECT_FALSE(Marked(item));

  // The packed swatch stores no alpha, so the 0.5 already in the output is overwritten with 1.0.
  KWFloatRGB out{0, 0, 0, 0.5};
  GetColorGadgetState(1, &out);
  EXPECT_EQ(out.alpha, 1.0);
  EXPECT_EQ(out.blue, 0x98 / 255.0);
  KWFloatRGB untouched{0.1, 0.2, 0.3, 0.4};
  // A missing gadget leaves the output unwritten, so callers must fill it beforehand if they rely
  // on it.
  GetColorGadgetState(42, &untouched);
  EXPECT_EQ(untouched.red, 0.1);
  EXPECT_EQ(untouched.alpha, 0.4);
  SetColorGadgetState(42, 0xFFFFFFu);  // ignored
}

// Kind 0 takes a pointer to a float colour, kind 2 a packed colour, and the other kinds tried here
// give black. The result says whether the state changed: the packed swatch compares and can return
// 0, while the float swatch returns 1 even for the same colour.
TEST_F(Swatch, SetStateKinds) {
  Add(1, ColorCustomFunc, 30, 20);
  KWFloatRGB colour{1.0, 0.0, 0.5, 1.0};
  EXPECT_EQ(SetCustomStateKW(1, 0, reinterpret_cast<uintptr_t>(&colour)), 1);
  EXPECT_EQ(GetColorGadgetState(1), 0xFF0080u);  // rounded
  EXPECT_EQ(SetCustomStateKW(1, 0, reinterpret_cast<uintptr_t>(&colour)), 0);
  EXPECT_EQ(SetCustomStateKW(1, 2, 0x102030), 1);
  EXPECT_EQ(GetColorGadgetState(1), 0x102030u);
  EXPECT_EQ(SetCustomStateKW(1, 7, 0x102030), 1);  // any other kind: black
  EXPECT_EQ(GetColorGadgetState(1), 0u);
  KWCustomEvent event;
  event.code = kKWCustomSetState;  // no state: kind 1, black
  // A colour other than black is set first; otherwise going to black would be no change and
  // event.changed would prove nothing.
  SetColorGadgetState(1, 0x111111u);
  SendCustomEventKW(palette_.FindItem(1), &event);
  EXPECT_EQ(event.changed, 1);
  EXPECT_EQ(GetColorGadgetState(1), 0u);

  KWItem* fl = Add(2, ColorCustomFuncNew, 30, 20);
  EXPECT_EQ(fl->customKind, kFloatColorGadgetKind);
  KWFloatRGB half{0.5, 0.25, 0.999, 0.3};
  EXPECT_EQ(SetCustomStateKW(2, 0, reinterpret_cast<uintptr_t>(&half)), 1);
  EXPECT_EQ(static_cast<FloatColorGadgetData*>(fl->customData)->colour.alpha, 0.3);
  // The float swatch packs by truncation: 127.5, 63.75 and 254.745 become 0x7F, 0x3F and 0xFE.
  EXPECT_EQ(GetColorGadgetState(2), 0x7F3FFEu);  // truncated
  EXPECT_EQ(SetCustomStateKW(2, 0, reinterpret_cast<uintptr_t>(&half)), 1);  // always changed
  EXPECT_EQ(SetCustomStateKW(2, 1, 0), 1);
  EXPECT_EQ(GetColorGadgetState(2), 0u);
  EXPECT_EQ(SetCustomStateKW(2, 2, 0xFF0000), 1);
  EXPECT_EQ(GetColorGadgetState(2), 0xFF0000u);
}

TEST_F(Swatch, FloatSwatchStoresAlphaOneFromPackedForms) {
  KWItem* item = Add(1, ColorCustomFuncNew, 30, 20);
  auto* data = static_cast<FloatColorGadgetData*>(item->customData);
  // Written straight into the data, so that the 1.0 found later must come from the packed setter.
  data->colour.alpha = 0.25;
  SetColorGadgetState(1, 0x8040C0u);
  EXPECT_EQ(data->colour.alpha, 1.0);
  EXPECT_EQ(data->colour.red, 0x80 / 255.0);
  KWFloatRGB out;
  GetColorGadgetState(1, &out);
  EXPECT_EQ(out.blue, 0xC0 / 255.0);

  // A float colour whose red, green and blue are unchanged is not taken (nor redrawn).
  Mark(item);
  KWFloatRGB sameRgb = data->colour;
  // The comparison leaves alpha out, so this new alpha is dropped along with the unchanged colour.
  // SetCustomStateKW with kind 0 does store alpha, as the 0.3 above shows.
  sameRgb.alpha = 0.5;
  SetColorGadgetState(1, &sameRgb);
  EXPECT_EQ(data->colour.alpha, 1.0);
  EXPECT_TRUE(Marked(item));
}

// What the scripted picker saw and what it should answer. transient starts at -1, which differs
// from both 0 and 1, the values the tests expect.
struct PickerCall {
  int32_t transient = -1;
  int32_t calls = 0;
  int32_t answer = 1;
  KWPalette* currentDuring = nullptr;
};
PickerCall g_picker;

// Stands in for the colour dialog. It writes the colour just when it accepts, so a cancelled call
// leaves the caller's value as it was.
int32_t ScriptedPicker(KWFloatRGB* colour, int32_t, int32_t channels, int32_t transient) {
  ++g_picker.calls;
  g_picker.transient = transient;
  g_picker.currentDuring = GetCurrentPaletteKW();
  EXPECT_EQ(channels, 0);
  if (g_picker.answer)
    *colour = KWFloatRGB{0.0, 1.0, 0.0, 0.5};
  return g_picker.answer;
}

// A release after a press opens the picker and stores its colour, alpha included. The middle
// button or the control key asks for the transient form. The hook is global, so the previous one
// is put back at the end.
TEST_F(Swatch, FloatSwatchReleaseRunsThePicker) {
  g_picker = PickerCall();
  const ZPColorPickerHook previous = SetColorPickerHookZP(ScriptedPicker);
  KWItem* item = Add(1, ColorCustomFuncNew, 30, 20, {}, kKWItemReportRelease);
  auto* data = static_cast<FloatColorGadgetData*>(item->customData);

  Send(item, kKWCustomRelease);  // no press: nothing
  EXPECT_EQ(g_picker.calls, 0);
  Send(item, kKWCustomPress);
  EXPECT_EQ(item->pressed, 1);
  Send(item, kKWCustomRelease);
  EXPECT_EQ(g_picker.calls, 1);
  EXPECT_EQ(g_picker.transient, 0);
  EXPECT_EQ(item->pressed, 0);
  EXPECT_EQ(data->colour.green, 1.0);
  EXPECT_EQ(data->colour.alpha, 0.5);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].reason, kKWReasonRelease);
  EXPECT_EQ(GetCurrentPaletteKW(), &palette_);

  g_picker.answer = 0;
  // Changes the data without drawing, so the red pixel checked below must have been painted by the
  // events that follow.
  data->colour = KWFloatRGB{1.0, 0.0, 0.0, 1.0};
  for (uint32_t modifier : {kKWQualMiddle, kKWQualControl}) {
    Send(item, kKWCustomPress);
    Send(item, kKWCustomRelease, 0, 0, modifier);
    EXPECT_EQ(g_picker.transient, 1);
  }
  EXPECT_EQ(data->colour.red, 1.0);  // cancelled: unchanged
  // The picked colour shows raised in the item.
  EXPECT_EQ(GetNativePixelKW(item->bitmap, 10, 10), 0xFF0000u);

  item->flags |= kKWItemDisabled;
  Send(item, kKWCustomPress);
  EXPECT_EQ(item->pressed, 0);
  SetColorPickerHookZP(previous);
}

// Pixel (0, 0) tells the border's state: shadow when sunken, shine when raised. Leaving with the
// button held raises the swatch and entering sinks it again. Just the item with
// kKWItemReportRelease reports, and for its release alone, not its press.
TEST_F(Swatch, PackedSwatchPressLooksAndReleaseReport) {
  KWItem* quiet = Add(1, ColorCustomFunc, 30, 20);
  KWItem* loud = Add(2, ColorCustomFunc, 30, 20, {}, kKWItemReportRelease);
  Send(quiet, kKWCustomPress);
  const uint32_t sunkenCorner = GetNativePixelKW(quiet->bitmap, 0, 0);
  EXPECT_EQ(sunkenCorner, GetStylePenKW(kKWPenShadowBorder));
  Send(quiet, kKWCustomLeave);
  EXPECT_EQ(GetNativePixelKW(quiet->bitmap, 0, 0), GetStylePenKW(kKWPenShineBorder));
  Send(quiet, kKWCustomEnter);
  EXPECT_EQ(GetNativePixelKW(quiet->bitmap, 0, 0), sunkenCorner);
  Send(quiet, kKWCustomRelease);
  EXPECT_TRUE(g_reported.empty());
  EXPECT_EQ(GetNativePixelKW(quiet->bitmap, 0, 0), GetStylePenKW(kKWPenShineBorder));
  Send(loud, kKWCustomPress);
  Send(loud, kKWCustomRelease);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].id, 2u);
}

// ---- Arrows -----------------------------------------------------------------------------

using Arrows = GadgetTest;

// The triangle is 0.4 of the height less 8, truncated and then made odd so that it has a single
// middle row for its tip. For a height of 4 the product is negative and the result is still 1.
TEST_F(Arrows, SizeAndTriangle) {
  EXPECT_EQ(ArrowsWidth(20), 6);  // 20 / 3 + 1 = 7, down to even
  EXPECT_EQ(ArrowsWidth(24), 8);
  EXPECT_EQ(ArrowsTriangleHeight(20), 5);  // trunc(12 × 0.4) = 4, made odd
  EXPECT_EQ(ArrowsTriangleHeight(23), 7);  // trunc(15 × 0.4) = 6 → 7
  EXPECT_EQ(ArrowsTriangleHeight(21), 5);  // 5.2 → 5
  EXPECT_EQ(ArrowsTriangleHeight(4), 1);
}

TEST_F(Arrows, ReleaseStepsTheTarget) {
  struct Case {
    int32_t x;
    uint32_t modifiers;
    double step;
  };
  // The width is 18, so x = 9 already belongs to the right half and steps up. The middle button
  // multiplies by 10, the right one by 100, and both together by 1000.
  const Case cases[] = {{2, 0, -1},     {9, 0, 1},      {10, kKWQualRight, 100},
                        {0, kKWQualMiddle, -10}, {15, kKWQualRight | kKWQualMiddle, 1000}};
  for (const Case& c : cases) EXPECT_EQ(ArrowsReleaseStep(c.x, 18, c.modifiers), c.step) << c.x;
  // A drag moves real targets by 0.2 a pixel and integer targets by 0.5, and the middle button
  // multiplies by 10 here too: 1 × 0.5 × 10 = 5.
  EXPECT_EQ(ArrowsDragDelta(3, true, 0), 3 * 0.2);
  EXPECT_EQ(ArrowsDragDelta(-3, false, 0), -1.5);
  EXPECT_EQ(ArrowsDragDelta(1, false, kKWQualMiddle), 5.0);

  KWItem* real = AddReal(1, 0.5, 0.0, 1.0);
  KWItem* arrows = Add(2, ArrowsCustomFunc, 18, 20);
  // relativeTo names the item to change as long as the user word is 0. Reports carry the target's
  // id, 1, and not the arrows' own.
  arrows->relativeTo = 1;
  Send(arrows, kKWCustomPress);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].id, 1u);
  EXPECT_EQ(g_reported[0].reason, kKWReasonPress);
  Send(arrows, kKWCustomRelease, 12, 5, kKWQualMiddle);
  EXPECT_EQ(real->value, 1.0);  // 0.5 + 10, clamped
  EXPECT_EQ(real->intValue, 1);
  ASSERT_EQ(g_reported.size(), 2u);
  EXPECT_EQ(g_reported[1].reason, kKWReasonRelease);

  // The user word names the target first; a moved release leaves it alone.
  KWItem* integer = AddInteger(3, 5, -50, 50);
  arrows->user = 3;
  Send(arrows, kKWCustomPress);
  Send(arrows, kKWCustomRelease, 1, 5, kKWQualMoved);
  EXPECT_EQ(integer->intValue, 5);
  Send(arrows, kKWCustomPress);
  Send(arrows, kKWCustomRelease, 1, 5, kKWQualRight);
  // x = 1 is the left half and the right button gives 100, so 5 - 100 = -95 is held at the lower
  // limit of -50.
  EXPECT_EQ(integer->value, -50);  // integer limits
  EXPECT_EQ(real->value, 1.0);

  // Drags: half a unit a pixel on integer targets, rounded half away from zero.
  Send(arrows, kKWCustomPress);
  Send(arrows, kKWCustomDrag, 0, 0, kKWQualMoved, 3);
  // Three pixels at 0.5 add 1.5 to -50. The value keeps the fraction, so slow drags add up, while
  // intValue is rounded to -49.
  EXPECT_EQ(integer->value, -48.5);
  EXPECT_EQ(integer->intValue, -49);
  EXPECT_EQ(g_reported.back().reason, kKWReasonDrag);
  Send(arrows, kKWCustomRelease, 1, 5, kKWQualMoved);
  Send(arrows, kKWCustomDrag, 0, 0, kKWQualMoved, 3);  // not pressed: nothing
  EXPECT_EQ(integer->value, -48.5);
}

// ---- Time bar ---------------------------------------------------------------------------

using TimeBar = GadgetTest;

// The bar is 240 - 2 × 20 = 200 wide, and frame f lies at f × 200 / 100 + 9: 25 gives 59 and 75
// gives 159. The 9 leaves room for the start handle on the left. With a count of 1 the last frame
// is still 1, which avoids a division by zero: 1 × 80 / 1 + 9 = 89.
TEST_F(TimeBar, GeometryAndHits) {
  // 101 frames over a bar of 200 pixels.
  const TimeBarGeometry g = GetTimeBarGeometry(101, 240, 20, 25, 75);
  EXPECT_EQ(g.lastFrame, 100);
  EXPECT_EQ(g.barWidth, 200);
  EXPECT_EQ(g.startPixel, 59);
  EXPECT_EQ(g.endPixel, 159);
  EXPECT_EQ(GetTimeBarGeometry(101, 240, 20, 75, 25).endPixel, 159);  // e raised to s
  // A count of 1 behaves as a count of 2.
  const TimeBarGeometry one = GetTimeBarGeometry(1, 100, 10, 1, 1);
  EXPECT_EQ(one.lastFrame, GetTimeBarGeometry(2, 100, 10, 1, 1).lastFrame);
  EXPECT_EQ(one.startPixel, 89);

  struct Case {
    int32_t m;
    int32_t mode;
  };
  // Both sides of each boundary. The start handle takes pixels 59 - 11 to 59 + 2, the end handle
  // 159 - 2 to 159 + 11, and the range what lies between them.
  const Case cases[] = {{47, kTimeBarDragNone}, {48, kTimeBarDragStart}, {61, kTimeBarDragStart},
                        {62, kTimeBarDragRange}, {156, kTimeBarDragRange}, {157, kTimeBarDragEnd},
                        {170, kTimeBarDragEnd}, {171, kTimeBarDragNone}};
  for (const Case& c : cases) EXPECT_EQ(TimeBarHitMode(c.m, 59, 159), c.mode) << c.m;
}

// Positions are worked out from the press and not from the previous event, so press holds the
// range and pixels at that moment. A range drag that hits either end keeps its length of 50
// frames.
TEST_F(TimeBar, DragsKeepTheRangeValid) {
  const TimeBarGeometry g = GetTimeBarGeometry(101, 240, 20, 25, 75);
  TimeBarData press{};
  press.pressX = 100;
  press.start = 25;
  press.end = 75;
  press.startPixel = 59;
  press.endPixel = 159;

  // The whole range by 20 pixels: 10 frames.
  TimeBarRange r = TimeBarDrag(g, kTimeBarDragRange, press, 120, 25, 75, 0);
  EXPECT_EQ(r.start, 35);
  EXPECT_EQ(r.end, 85);
  r = TimeBarDrag(g, kTimeBarDragRange, press, -100, 25, 75, 0);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.end, 50);
  r = TimeBarDrag(g, kTimeBarDragRange, press, 400, 25, 75, 0);
  EXPECT_EQ(r.start, 50);
  EXPECT_EQ(r.end, 100);

  // The start handle past the end stops at the end; before the bar at frame 0.
  r = TimeBarDrag(g, kTimeBarDragStart, press, 300, 25, 75, 0);
  EXPECT_EQ(r.start, 75);
  EXPECT_EQ(r.end, 75);
  r = TimeBarDrag(g, kTimeBarDragStart, press, 0, 25, 75, 0);
  EXPECT_EQ(r.start, 0);
  // The span limit holds the start back.
  r = TimeBarDrag(g, kTimeBarDragStart, press, 0, 25, 75, 30);
  // The limit counts both ends: 75 - 30 + 1 = 46, and frames 46 to 75 are 30 frames. For the end
  // handle a limit of 10 gives 25 + 10 - 1 = 34.
  EXPECT_EQ(r.start, 46);
  EXPECT_EQ(r.end, 75);

  // The end handle: not below the start, not past the bar, within the span.
  r = TimeBarDrag(g, kTimeBarDragEnd, press, -200, 25, 75, 0);
  EXPECT_EQ(r.end, 25);
  r = TimeBarDrag(g, kTimeBarDragEnd, press, 1000, 25, 75, 0);
  EXPECT_EQ(r.end, 100);
  r = TimeBarDrag(g, kTimeBarDragEnd, press, 1000, 25, 75, 10);
  EXPECT_EQ(r.end, 34);

  // Without room for a bar nothing moves.
  const TimeBarGeometry none = GetTimeBarGeometry(101, 30, 20, 25, 75);
  // 30 - 2 × 20 is negative, so pixels cannot be turned into frames and the range passed in comes
  // back.
  EXPECT_LE(none.barWidth, 0);
  r = TimeBarDrag(none, kTimeBarDragRange, press, 120, 25, 75, 0);
  EXPECT_EQ(r.start, 25);
  EXPECT_EQ(r.end, 75);
}

// Fills the item's fields directly instead of using tags. The user word carries the address of the
// rate, so the double must stay alive while the bar is used; null is accepted.
KWItem* MakeTimeBar(KWPalette& palette, uint32_t id, int32_t width, int32_t count, double* rate) {
  auto item = std::make_unique<KWItem>();
  item->id = id;
  item->kind = kKWItemCustom;
  item->customFunc = TimeBarCustomFunc;
  item->width = width;
  item->height = 30;
  item->count = count;
  item->intMin = 25;
  item->intMax = 75;
  item->user = reinterpret_cast<uintptr_t>(rate);
  return palette.AddItem(std::move(item));
}

TEST_F(TimeBar, EventsMoveTheRangeAndReport) {
  double rate = 25.0;
  KWItem* bar = MakeTimeBar(palette_, 1, 300, 101, &rate);
  ASSERT_NE(bar, nullptr);
  auto* data = static_cast<TimeBarData*>(bar->customData);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->strip, nullptr);
  EXPECT_EQ(bar->position, -1);
  const TimeBarGeometry g = GetTimeBarGeometry(101, 300, data->margin, 25, 75);
  // 9 pixels on either side of the bar, plus one because the last frame sits at barWidth + 9 and
  // needs a pixel of its own.
  EXPECT_EQ(data->strip->width, g.barWidth + 19);
  EXPECT_EQ(data->strip->height, 9);

  // Grab the range in its middle and drag it to the right by its own frames' worth.
  const int32_t middle = (g.startPixel + g.endPixel) / 2 + data->margin - 9;
  Send(bar, kKWCustomPress, middle, 4);
  EXPECT_EQ(data->mode, kTimeBarDragRange);
  // Far past the end, so the range stops at the last frame, 100, and its length of 50 puts the
  // start at 50.
  Send(bar, kKWCustomDrag, middle + 1000, 4, kKWQualMoved);
  EXPECT_EQ(bar->intMin, 50);
  EXPECT_EQ(bar->intMax, 100);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].reason, kKWReasonDrag);
  Mark(bar);
  Send(bar, kKWCustomDraw);
  EXPECT_TRUE(Marked(bar));  // no drawing while a drag goes on
  Send(bar, kKWCustomRelease, middle + 1000, 4, kKWQualMoved);
  EXPECT_EQ(data->mode, kTimeBarDragNone);
  EXPECT_EQ(bar->pressed, 0);
  EXPECT_EQ(g_reported.back().reason, kKWReasonRelease);

  // Presses below the strip and on a disabled bar start nothing.
  Send(bar, kKWCustomPress, middle, 20);
  EXPECT_EQ(bar->pressed, 0);
  bar->flags |= kKWItemDisabled;
  Send(bar, kKWCustomPress, middle, 4);
  EXPECT_EQ(bar->pressed, 0);
}

// A width of 4 leaves no bar between the margins. The item is still created, and a press and a
// drag change and report nothing. This differs from a strip that could not be allocated, which
// refuses the item.
TEST_F(TimeBar, WithoutRoomItDrawsNoBarAndIgnoresDrags) {
  KWItem* bar = MakeTimeBar(palette_, 1, 4, 101, nullptr);
  ASSERT_NE(bar, nullptr);  // kept, but without a strip
  auto* data = static_cast<TimeBarData*>(bar->customData);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->strip, nullptr);
  Send(bar, kKWCustomPress, 2, 4);
  Send(bar, kKWCustomDrag, 3, 4, kKWQualMoved, 1);
  EXPECT_EQ(bar->intMin, 25);
  EXPECT_EQ(bar->intMax, 75);
  EXPECT_TRUE(g_reported.empty());
  Send(bar, kKWCustomDraw);
  for (int32_t x = 0; x < bar->width; ++x)
    EXPECT_EQ(GetNativePixelKW(bar->bitmap, x, 4), GetColorKW(1));

  // Data or a strip that cannot be allocated refuses the item (the item's own bitmap comes
  // first, then the data, then the strip).
  for (int64_t failing : {2, 3}) {
    InjectAllocFailureKW(failing);
    EXPECT_EQ(MakeTimeBar(palette_, 2, 300, 101, nullptr), nullptr) << failing;
    InjectAllocFailureKW(0);
  }
  // The same id works once the failures are switched off, so the refused attempts left nothing
  // behind.
  EXPECT_NE(MakeTimeBar(palette_, 2, 300, 101, nullptr), nullptr);
}

// ---- Move field -------------------------------------------------------------------------

using MoveField = GadgetTest;

// Counts the calls to AcceptSeven.
int32_t g_askedWith = 0;
// Answers the numeric request with 7 in the first channel and accepts it by returning 1.
int32_t AcceptSeven(const char*, ChannelHeader* a, ChannelHeader*, ChannelHeader*) {
  ++g_askedWith;
  *a->value = 7.0;
  return 1;
}

TEST_F(MoveField, DragsClampAndClicksAskForTheChannel) {
  // The drag adds pixels times step, then clamps: 1 + 3 × 0.5 = 2.5, and 1 - 30 × 0.5 = -14
  // becomes 0.
  EXPECT_EQ(MoveFieldDrag(1.0, 3, 0.5, 0.0, 10.0), 2.5);
  EXPECT_EQ(MoveFieldDrag(1.0, -30, 0.5, 0.0, 10.0), 0.0);

  auto item = std::make_unique<KWItem>();
  item->id = 1;
  item->kind = kKWItemCustom;
  item->customFunc = MoveCustomFunc;
  item->width = 80;
  item->height = 20;
  item->realMin = -5;
  item->realMax = 5;
  item->label = "Gain";
  KWItem* field = palette_.AddItem(std::move(item));
  ASSERT_NE(field, nullptr);
  auto* data = static_cast<MoveGadgetData*>(GetCustomStructKW(1));
  // The item's real limits are taken into the gadget's data when it is added. The step starts at
  // 1.0, so changing it has to wait until the item exists.
  EXPECT_EQ(data->min, -5);
  EXPECT_EQ(data->max, 5);
  EXPECT_EQ(data->step, 1.0);
  data->step = 0.25;

  Send(field, kKWCustomPress);
  EXPECT_EQ(g_reported.back().reason, kKWReasonPress);
  Send(field, kKWCustomDrag, 0, 0, 0, 4);  // not moved yet: nothing
  EXPECT_EQ(field->value, 0.0);
  Send(field, kKWCustomDrag, 0, 0, kKWQualMoved, 10);
  EXPECT_EQ(field->value, 2.5);
  // 10 × 0.25 = 2.5 gives an intValue of 2, not 3; the arrows round such halves away from zero
  // instead.
  EXPECT_EQ(field->intValue, 2);
  EXPECT_EQ(g_reported.back().reason, kKWReasonDrag);
  Send(field, kKWCustomDrag, 0, 0, kKWQualMoved, 100);
  EXPECT_EQ(field->value, 5.0);
  Send(field, kKWCustomRelease, 0, 0, kKWQualMoved);
  EXPECT_EQ(g_reported.back().reason, kKWReasonRelease);

  ChannelInfo info;
  info.valueMul = 2.0;
  info.valueScale = 0.5;
  info.min = -100;
  info.max = 100;
  double current = 1.0;
  ChannelHeader channel;
  channel.info = &info;
  channel.value = &current;
  // The user word points at a channel. A release without movement then asks for a number, while a
  // release after a drag does not.
  field->user = reinterpret_cast<uintptr_t>(&channel);
  const ZPAskNumericHook previous = SetAskNumericHookZP(AcceptSeven);
  g_askedWith = 0;
  Send(field, kKWCustomPress);
  Send(field, kKWCustomRelease, 0, 0, kKWQualMoved);  // a drag does not ask
  EXPECT_EQ(g_askedWith, 0);
  Send(field, kKWCustomPress);
  Send(field, kKWCustomRelease);
  EXPECT_EQ(g_askedWith, 1);
  EXPECT_EQ(field->value, 7.0);  // 7 × 2 × 0.5
  info.valueScale = 1.5;
  Send(field, kKWCustomPress);
  Send(field, kKWCustomRelease);
  // The answer is scaled by both factors, 7 × 2 × 1.5 = 21. That lies beyond the field's own limit
  // of 5, so those limits hold drags but not entered values.
  EXPECT_EQ(field->value, 21.0);
  EXPECT_EQ(field->intValue, 21);
  SetAskNumericHookZP(previous);
}

TEST_F(MoveField, TextShowsLabelDigitsAndSuffix) {
  MoveGadgetData data{0, 1, 1, 2, {'%', '\0'}};
  EXPECT_EQ(MoveFieldText("Opacity", 12.345, 12, &data), "Opacity 12.35%");  // 12.345 rounds up in binary
  // With a value of 0.0 the text comes from the integer argument, shown without its sign: -3 gives
  // 3.00.
  EXPECT_EQ(MoveFieldText("", 0.0, -3, &data), "3.00%");
  data.suffix[1] = 'x';
  // The suffix may fill both characters; a zero in the second one ends it early, as in the cases
  // above.
  EXPECT_EQ(MoveFieldText("", 1.5, 1, &data), "1.50%x");
  // Without gadget data there are no digits and no suffix, so 1.5 is shown as 2.
  EXPECT_EQ(MoveFieldText("A", 1.5, 1, nullptr), "A 2");
}

}  // namespace

namespace {

// The gadgets driven through the platform's pointer dispatch, as the window drives them.
TEST_F(GadgetTest, PointerInputThroughThePalette) {
  // The target covers x 0 to 39 and the arrows start at 50, so the pointer reaches the arrows
  // alone. Here dispatch works out the local coordinates, the movement and kKWQualMoved, which
  // Send leaves to the caller.
  KWItem* target = AddInteger(1, 10, 0, 100);
  target->left = 0;
  target->top = 0;
  target->width = 40;
  target->height = 20;
  KWItem* arrows = Add(2, ArrowsCustomFunc, 18, 20);
  arrows->left = 50;
  arrows->relativeTo = 1;
  // A click on the right half steps up; a drag moves by half a unit a pixel.
  InjectPointerKW(&palette_, kKWPointerPress, 60, 10, kKWQualLeft);
  InjectPointerKW(&palette_, kKWPointerRelease, 60, 10, kKWQualLeft);
  // x = 60 is 10 inside the arrows, past their middle at 9, so the click adds 1 to 10.
  EXPECT_EQ(target->intValue, 11);
  InjectPointerKW(&palette_, kKWPointerPress, 55, 10, kKWQualLeft);
  InjectPointerKW(&palette_, kKWPointerMove, 59, 10, kKWQualLeft);
  InjectPointerKW(&palette_, kKWPointerRelease, 59, 10, kKWQualLeft);
  // From 55 to 59 is 4 pixels at 0.5, so 11 becomes 13.
  EXPECT_EQ(target->value, 13.0);  // moved: the release adds no step

  auto item = std::make_unique<KWItem>();
  item->id = 3;
  item->kind = kKWItemCustom;
  item->customFunc = MoveCustomFunc;
  item->left = 0;
  item->top = 30;
  item->width = 60;
  item->height = 20;
  item->realMin = 0;
  item->realMax = 100;
  KWItem* field = palette_.AddItem(std::move(item));
  ASSERT_NE(field, nullptr);
  InjectPointerKW(&palette_, kKWPointerPress, 10, 40, kKWQualLeft);
  InjectPointerKW(&palette_, kKWPointerMove, 17, 40, kKWQualLeft);
  InjectPointerKW(&palette_, kKWPointerRelease, 17, 40, kKWQualLeft);
  // 7 pixels at the default step of 1.0, within the limits of 0 to 100.
  EXPECT_EQ(field->value, 7.0);
  EXPECT_EQ(g_reported.back().id, 3u);
  EXPECT_EQ(g_reported.back().reason, kKWReasonRelease);
}

}  // namespace
