/*
 * Tests palettes and their gadgets without a person or a visible window. Most tests build a
 * palette between InitPaletteKW and EndPaletteKW, adding gadgets placed relative to earlier ones,
 * then feed it made-up pointer input and watch the item's state or the events that reach the
 * palette's routine. The rest cover placement arithmetic, input qualifiers, drawing into bitmaps,
 * saved window positions and palette groups. Pens, window positions, the context menu hook and the
 * list of open palettes are shared by the whole process, so tests put back or clear what they
 * change.
 */
#include "platform/ui/gadget_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

TEST(GadgetPlacement, CodesPlaceRelativeToTheReference) {
  // Left 10, top 20, 40 wide and 16 high; the gadget is 30 by 12 with a gap of 4. Right of it is
  // 10 + 40 + 4 = 54, left of it 10 - 30 - 4 = -24, centred 10 + (40 - 30) / 2 = 15, below 20 + 16
  // + 4 = 40 and above 20 - 12 - 4 = 4. A code for one axis leaves the other aligned with the
  // reference's left or top, and codes for both can be combined.
  const KWRectT<int32_t> ref{10, 20, 40, 16};
  struct Case {
    int32_t place;
    KWRectT<int32_t> expected;
  } cases[] = {
      {kKWPlaceLeftAlign, {10, 20, 30, 12}},
      {kKWPlaceRightOf, {54, 20, 30, 12}},
      {kKWPlaceLeftOf, {-24, 20, 30, 12}},
      {kKWPlaceRightAlign, {20, 20, 30, 12}},
      {kKWPlaceHCentre, {15, 20, 30, 12}},
      {kKWPlaceBelow, {10, 40, 30, 12}},
      {kKWPlaceBelow | kKWPlaceRightAlign, {20, 40, 30, 12}},
      {kKWPlaceBottomAlign | kKWPlaceRightOf, {54, 24, 30, 12}},
      {kKWPlaceAbove, {10, 4, 30, 12}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceGadgetKW(c.place, &ref, 30, 12, 4), c.expected) << c.place;
  // Without a reference a gadget sits at the origin, whatever the code.
  EXPECT_EQ(PlaceGadgetKW(kKWPlaceBelow | kKWPlaceRightOf, nullptr, 30, 12, 4),
            (KWRectT<int32_t>{0, 0, 30, 12}));
}

TEST(GadgetPlacement, GroupsAndBackReferencesLayOutGadgets) {
  InitPaletteKW("Layout", nullptr);
  InitGroupKW();
  KWItem* a = AddGadgetLabelKW(1, 0, 0, kKWItemButton, 2, "A", nullptr);
  // A negative reference counts back from the gadget being added: -1 is the one just before. It is
  // stored resolved, so relativeTo becomes A's ID, 1.
  KWItem* b = AddGadgetLabelKW(2, kKWPlaceRightOf, -1, kKWItemButton, 2, "B", nullptr);
  // Two back is A, so C starts a new row under A and not under B.
  KWItem* c = AddGadgetLabelKW(3, kKWPlaceBelow, -2, kKWItemButton, 3, "C", nullptr);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  InitGroupKW();
  KWItem* d = AddGadgetLabelKW(4, 0, 0, kKWItemButton, 1, "D", nullptr);
  // For a group the reference counts groups, so -1 is the first group and D goes below its lowest
  // row, C.
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, nullptr);
  // A group left open at the end goes below the last one.
  InitGroupKW();
  KWItem* e = AddGadgetLabelKW(5, 0, 0, kKWItemButton, 1, "E", nullptr);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);
  int32_t w2 = 0, h = 0, w3 = 0;
  // Sizes, spacing and margin are asked for instead of written down, so the expected places hold
  // for any style.
  GetGadgetSizeKW(kKWItemButton, 2, &w2, &h);
  GetGadgetSizeKW(kKWItemButton, 3, &w3, nullptr);
  const int32_t s = GetStyleMetricKW(kKWMetricGadgetSpacing);
  const int32_t m = GetStyleMetricKW(kKWMetricPaletteMargin);
  EXPECT_EQ(a->left, m);
  EXPECT_EQ(a->top, m);
  EXPECT_EQ(b->left, m + w2 + s);
  EXPECT_EQ(b->relativeTo, 1u);
  EXPECT_EQ(c->left, m);
  EXPECT_EQ(c->top, m + h + s);
  // The second group goes below the first as a whole.
  EXPECT_EQ(d->left, m);
  EXPECT_EQ(d->top, c->top + c->height + s);
  EXPECT_EQ(e->top, d->top + d->height + s);
  // With the outermost palette ended, nothing is left under construction for later gadgets to
  // join.
  EXPECT_EQ(BuildingPaletteKW(), nullptr);
  ClosePaletteKW(palette);
}

// A right click asks for the context menu, and so does a left click with Control. Control without
// a button does not, as the last row shows.
TEST(InputQualifiers, TheTableMapsButtonsKeysAndClicks) {
  struct Case {
    uint32_t buttons;
    uint32_t keys;
    bool doubleClick;
    bool moved;
    uint32_t expected;
  } cases[] = {
      {0x1, 0, false, false, kKWQualLeft},
      {0x2, 0, false, false, kKWQualRight | kKWQualContext},
      {0x4, 0, false, false, kKWQualMiddle},
      {0x1, kKWModControl, false, false, kKWQualLeft | kKWQualControl | kKWQualContext},
      {0x1, kKWModShift, true, false, kKWQualLeft | kKWQualShift | kKWQualDoubleClick},
      {0x1, kKWModAlt, false, true, kKWQualLeft | kKWQualAlt | kKWQualMoved},
      {0, kKWModControl | kKWModAlt, false, false, kKWQualControl | kKWQualAlt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InputQualifiersKW(c.buttons, c.keys, c.doubleClick, c.moved), c.expected);
}

// A custom gadget that records what it is told and posts on press, drag and release.
std::vector<std::string> gLog;

// Logs each event as its code, an "m" if the pointer has moved, then x and dx. Press, drag and
// release are also posted on as gadget events. Returning 0 at creation, done here for an item
// whose user value is 99, refuses the item.
int32_t RecordingFunc(KWCustomEvent* event) {
  gLog.push_back(std::to_string(event->code) + (event->modifiers & kKWQualMoved ? "m" : "") +
                 " " + std::to_string(event->x) + "," + std::to_string(event->dx));
  switch (event->code) {
    case kKWCustomCreate: return event->item->user == 99 ? 0 : 1;
    case kKWCustomSizeQuery: event->item->width = 24; break;
    case kKWCustomPress: PostGadgetEventKW(event, event->item, kKWReasonPress); break;
    case kKWCustomDrag: PostGadgetEventKW(event, event->item, kKWReasonDrag); break;
    case kKWCustomRelease: PostGadgetEventKW(event, event->item, kKWReasonRelease); break;
    default: break;
  }
  return 1;
}

TEST(CustomGadgets, PointerInputBecomesCustomEventsAndRepliesBecomeGadgetEvents) {
  gLog.clear();
  InitPaletteKW("Custom", nullptr);
  // Tags carry plain integers, so the function travels as its address. TAG_DONE must end the list.
  const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&RecordingFunc)},
                          {kKWTagHeight, 10},
                          {TAG_DONE, 0}};
  KWItem* item = AddGadgetLabelKW(7, 0, 0, kKWItemCustom, 2, "", tags);
  const TagItem refused[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&RecordingFunc)},
                             {kKWTagUser, 99},
                             {TAG_DONE, 0}};
  // Creation failing refuses the item; the palette goes on without it.
  EXPECT_EQ(AddGadgetLabelKW(8, kKWPlaceBelow, -1, kKWItemCustom, 2, "", refused), nullptr);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(palette->FindItem(8), nullptr);
  // The size query's answer replaces the width that the gadget's size of 2 would have given, and
  // the bitmap is made to match it.
  EXPECT_EQ(item->width, 24);
  ASSERT_NE(item->bitmap, nullptr);
  EXPECT_EQ(item->bitmap->width, 24);

  std::vector<uint32_t> reasons;
  // The routine is a lambda without captures, so it reaches the test's data through the palette's
  // user pointer.
  palette->user = &reasons;
  palette->routine = [](KWPaletteEvent* event) {
    if (event->type == kKWPalGadget) {
      // The function has returned before its report arrives.
      gLog.push_back("report");
      static_cast<std::vector<uint32_t>*>(event->palette->user)->push_back(event->reason);
    }
    return 1;
  };
  // Drops what creation logged, so that the list below starts with the press.
  gLog.clear();
  const int32_t x = item->left + 5;
  const int32_t y = item->top + 2;
  InjectPointerKW(palette, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(palette, kKWPointerMove, x + 3, y, kKWQualLeft);
  InjectPointerKW(palette, kKWPointerMove, x + 100, y, kKWQualLeft);
  InjectPointerKW(palette, kKWPointerMove, x + 4, y, kKWQualLeft);
  InjectPointerKW(palette, kKWPointerRelease, x + 4, y, kKWQualLeft);
  // Positions are relative to the gadget and dx is the step since the last event: 5, 8, 105, 9
  // give steps of 3, 97 and -96. The gadget is 24 wide, so 105 lies outside; code 111 marks the
  // way out and 110 the way back, each sent ahead of its drag and neither posting a report. Drags
  // continue outside, and the moved mark stays on through the release. Each "report" comes after
  // the function's own entry because posted events wait for it to return.
  const std::vector<std::string> expected = {
      "108 5,0", "report", "109m 8,3", "report", "111m 105,0", "109m 105,97", "report",
      "110m 9,0", "109m 9,-96", "report", "107m 9,0", "report"};
  EXPECT_EQ(gLog, expected);
  EXPECT_EQ(reasons, (std::vector<uint32_t>{kKWReasonPress, kKWReasonDrag, kKWReasonDrag,
                                            kKWReasonDrag, kKWReasonRelease}));
  gLog.clear();
  ClosePaletteKW(palette);
  // Closing removes and disposes of the item.
  EXPECT_EQ(gLog, (std::vector<std::string>{"102 0,0", "103 0,0"}));
}

TEST(StandardGadgets, StatesFollowInputAndRadiosExcludeEachOther) {
  InitPaletteKW("Standard", nullptr);
  const TagItem cycle[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>("One,Two,Three")},
                           {TAG_DONE, 0}};
  KWItem* check = AddGadgetLabelKW(1, 0, 0, kKWItemCheck, 2, "Check", nullptr);
  KWItem* cycler = AddGadgetLabelKW(2, kKWPlaceBelow, -1, kKWItemCycle, 3, "", cycle);
  KWItem* r1 = AddGadgetLabelKW(3, kKWPlaceBelow, -1, kKWItemRadio, 2, "A", nullptr);
  KWItem* r2 = AddGadgetLabelKW(4, kKWPlaceRightOf, -1, kKWItemRadio, 2, "B", nullptr);
  // Gadgets 3 to 4 form one set in which switching one on switches the others off.
  SetItemExclusionRangeKW(3, 4);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  // Presses and releases on the same pixel just inside the gadget, which makes a complete click.
  auto click = [&](KWItem* item, uint32_t modifiers = kKWQualLeft) {
    InjectPointerKW(palette, kKWPointerPress, item->left + 1, item->top + 1, modifiers);
    InjectPointerKW(palette, kKWPointerRelease, item->left + 1, item->top + 1, modifiers);
  };
  click(check);
  EXPECT_EQ(check->intValue, 1);
  // Choices count from 1, so an untouched cycle stands at the first.
  EXPECT_EQ(cycler->intValue, 1);
  click(cycler);
  EXPECT_EQ(cycler->intValue, 2);
  // Shift steps backwards: from 2 to 1, then round to 3.
  click(cycler, kKWQualLeft | kKWQualShift);
  click(cycler, kKWQualLeft | kKWQualShift);
  EXPECT_EQ(cycler->intValue, 3);  // backwards past the first wraps to the last
  click(r1);
  click(r2);
  EXPECT_EQ(r1->intValue, 0);
  EXPECT_EQ(r2->intValue, 1);
  EnableGadgetKW(1, 0);
  click(check);
  EXPECT_EQ(check->intValue, 1);  // a disabled gadget takes no input
  ClosePaletteKW(palette);
}

// A cycle's names text splits at its commas, but not at one written \, (a decimal comma);
// every choice written through ItemNameKW comes back whole.
TEST(StandardGadgets, CycleChoicesKeepTheirEscapedCommas) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(SplitItemNamesKW("One,Two"), (Names{"One", "Two"}));
  // The doubled backslash is C++ spelling; the text holds 29\,97, which stays one choice with the
  // backslash removed.
  EXPECT_EQ(SplitItemNamesKW("25,29\\,97,30"), (Names{"25", "29,97", "30"}));
  // Here the text is a\\,b: the first backslash escapes the second, so the comma is free to split.
  EXPECT_EQ(SplitItemNamesKW("a\\\\,b"), (Names{"a\\", "b"}));
  // A backslash before any other character stands for itself, and a comma at the end opens one
  // more, empty choice.
  EXPECT_EQ(SplitItemNamesKW("a\\b,"), (Names{"a\\b", ""}));
  const Names choices = {"29,97 fps", "C:\\x", "", "a,,b\\,"};
  std::string names;
  // The comma is left out only while names is still empty, so the first choice in the list must
  // not be an empty one.
  for (const std::string& choice : choices) names += (names.empty() ? "" : ",") + ItemNameKW(choice);
  EXPECT_EQ(SplitItemNamesKW(names), choices);

  InitPaletteKW("Rates", nullptr);
  // Kept in a named string because the tag holds only the address of its characters, which must
  // still be there when the gadget is added.
  const std::string rates = "25," + ItemNameKW("29,97") + ",30";
  const TagItem cycle[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(rates.c_str())},
                           {TAG_DONE, 0}};
  KWItem* cycler = AddGadgetLabelKW(2, 0, 0, kKWItemCycle, 3, "", cycle);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  EXPECT_EQ(cycler->choices, (Names{"25", "29,97", "30"}));
  ClosePaletteKW(palette);
}

// A scroll bar keeps its position inside its range and carries a marker the user drags on its
// own; a button with a menu offers the menu instead of reporting itself.
TEST(StandardGadgets, ScrollBarMarkersAndButtonMenus) {
  InitPaletteKW("Strip", nullptr);
  KWItem* scroller = AddGadgetLabelKW(4, 0, 0, kKWItemScroller, 2, "", nullptr);
  KWItem* button = AddGadgetLabelKW(1, kKWPlaceBelow, -1, kKWItemButton, 2, "Menu", nullptr);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(scroller, nullptr);
  ASSERT_NE(button, nullptr);
  struct Heard {
    std::vector<uint32_t> reasons;
    std::vector<uint32_t> commands;
  } heard;
  palette->user = &heard;
  palette->routine = [](KWPaletteEvent* event) {
    auto* log = static_cast<Heard*>(event->palette->user);
    if (event->type == kKWPalGadget)
      log->reasons.push_back(event->reason);
    if (event->type == kKWPalMenu)
      log->commands.push_back(event->command);
    return 1;
  };
  PushCurrentPaletteKW(palette);
  // The range is 0 to 20 with a page of 5, and the position asked for, 30, is brought back to 20.
  SetScrollerKW(4, 0, 20, 5, 30);
  EXPECT_EQ(scroller->intValue, 20);
  EXPECT_EQ(scroller->page, 5);
  SetScrollerMarkerKW(4, 3);
  EXPECT_EQ(GetScrollerMarkerKW(4), 3);
  // Values set by the program are not reported; only what the user does is.
  EXPECT_TRUE(heard.reasons.empty());
  // The last argument says whether the drag has ended: false is reported as a drag, true as a
  // release. The marker is bounded like the position, so 99 becomes 20. The marker bit lets a
  // routine tell these reports from those of the bar itself.
  InjectScrollerMarkerKW(scroller, 7, false);
  InjectScrollerMarkerKW(scroller, 99, true);
  EXPECT_EQ(scroller->marker, 20);
  EXPECT_EQ(heard.reasons, (std::vector<uint32_t>{kKWReasonMarker | kKWReasonDrag,
                                                  kKWReasonMarker | kKWReasonRelease}));

  InitPopupMenuKW(nullptr);
  AddMenuItemKW(11, "Eleven", 11);
  // The test keeps ownership and the gadget is given only a pointer, so the menu has to outlive
  // the attachment, which is undone before the end.
  std::unique_ptr<KWMenu> menu = EndPopupMenuKW();
  AttachGadgetMenuKW(1, menu.get());
  // Static because the hook is a plain function pointer and its lambda can capture nothing.
  static uint32_t answer = 0;
  const KWContextMenuHook previous = SetContextMenuHookKW([](KWMenu*) { return answer; });
  heard.reasons.clear();
  // The hook's answer is the chosen command, with 0 for a menu closed without a choice. Two clicks
  // therefore give a single menu event, and neither gives the release report an ordinary button
  // would send.
  for (const uint32_t chosen : {11u, 0u}) {
    answer = chosen;
    InjectPointerKW(palette, kKWPointerPress, button->left + 1, button->top + 1, kKWQualLeft);
    InjectPointerKW(palette, kKWPointerRelease, button->left + 1, button->top + 1, kKWQualLeft);
  }
  EXPECT_EQ(heard.commands, (std::vector<uint32_t>{11}));
  EXPECT_TRUE(std::none_of(heard.reasons.begin(), heard.reasons.end(),
                           [](uint32_t reason) { return (reason & kKWReasonRelease) != 0; }));
  SetContextMenuHookKW(previous);
  AttachGadgetMenuKW(1, nullptr);
  PopCurrentPaletteKW();
  ClosePaletteKW(palette);
}

TEST(DrawInfo, PensShadesAndPolygonsDrawIntoOurBitmaps) {
  // Pens are shared by the process, so the test starts from the defaults and returns to them after
  // changing one.
  ResetStylePensKW();
  EXPECT_EQ(ResolveColorKW(KWPen(kKWPenWindowBackground)), 0x383838u);
  // The top byte is not part of the colour and is dropped.
  EXPECT_EQ(ResolveColorKW(0x12345678u), 0x345678u);
  EXPECT_EQ(ShadeColorKW(0x808080, 0.5), 0x404040u);
  // Each channel stops at FF: F0 doubled would otherwise run over into its neighbour.
  EXPECT_EQ(ShadeColorKW(0xF0F0F0, 2.0), 0xFFFFFFu);
  // Per channel (0xFF + 0x38) / 2 is 155.5, which is cut to 155, or 0x9B.
  EXPECT_EQ(DisableColorKW(0xFFFFFF), 0x9B9B9Bu);  // halfway to the window background
  SetStylePenKW(kKWPenHilight, 0x00FF00);
  EXPECT_EQ(GetColorKW(kKWPenHilight), 0x00FF00u);
  ResetStylePensKW();

  KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, 10, 10);
  KWCDrawInfo info(bitmap);
  // A rectangle reaching past the bitmap is cut to it, so this clears all of it to black.
  info.FillRect(-5, -5, 100, 100, 0x000000);
  info.SetClip(2, 2, 6, 6);
  // The fill covers the whole bitmap, but only pixels inside the clip may change: (2, 2) turns red
  // while (1, 1) and (8, 8) stay black.
  info.FillRect(0, 0, 10, 10, 0xFF0000);
  EXPECT_EQ(GetNativePixelKW(bitmap, 1, 1), 0u);
  EXPECT_EQ(GetNativePixelKW(bitmap, 2, 2), 0xFF0000u);
  EXPECT_EQ(GetNativePixelKW(bitmap, 8, 8), 0u);
  info.ClearClip();
  // The pixel centres inside the triangle: x + y < 4.
  info.FillRect(0, 0, 10, 10, 0);
  // The corners are (0, 0), (5, 0) and (0, 5). The rows hold 4, 3, 2 and 1 pixels, 10 in all;
  // centres lying exactly on the slanted edge, where x + y is 4, are not filled.
  const int32_t triangle[] = {0, 0, 5, 0, 0, 5};
  info.FillPolygon(triangle, 3, 0x0000FF);
  int32_t filled = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      filled += GetNativePixelKW(bitmap, x, y) == 0x0000FFu;
  EXPECT_EQ(filled, 10);
  // The end point is part of the line, so the last pixel of the row is painted as well.
  info.DrawLine(0, 9, 9, 9, KWPen(kKWPenLightText));
  EXPECT_EQ(GetNativePixelKW(bitmap, 9, 9), 0xFFFFFFu);
  // The light pen goes along the top left and the dark one along the bottom right, over the line
  // just drawn.
  DrawShineBorderKW(&info, 0, 0, 10, 10);
  EXPECT_EQ(GetNativePixelKW(bitmap, 0, 0), GetStylePenKW(kKWPenShineBorder));
  EXPECT_EQ(GetNativePixelKW(bitmap, 9, 9), GetStylePenKW(kKWPenShadowBorder));
  FreeNativeBitmapKW(bitmap);
}

TEST(WindowPrefs, DamagedLinesAreSkippedAndTheRestRoundTrips) {
  // Positions are kept for the whole process, so any left by earlier tests would upset the count
  // and the saved list.
  FreeWindowPrefsKW();
  const std::vector<std::string> lines = {
      "Workspace=10,20,300,400", "=1,2,3,4",        "Broken=1,2,3",     "Wide=1,2,0,4",
      "Tail=1,2,3,4x",           "Neg=-5,-6,7,8",   "Over=1,2,3,99999999999", "NoEquals"};
  // Only "Workspace" and "Neg" count. The others lack a name, a fourth number or the equals sign,
  // have a width of 0, carry text after the last number, or hold a number too large for 32 bits.
  // Negative positions are allowed.
  EXPECT_EQ(LoadWindowPrefsKW(lines), 2);
  KWRectT<int32_t> frame;
  ASSERT_TRUE(GetWindowPrefKW("Neg", &frame));
  EXPECT_EQ(frame, (KWRectT<int32_t>{-5, -6, 7, 8}));
  EXPECT_FALSE(GetWindowPrefKW("Broken", nullptr));
  // Saving orders the entries by name, not by the order they were loaded in, so "Neg" comes first.
  EXPECT_EQ(SaveWindowPositionsKW(),
            (std::vector<std::string>{"Neg=-5,-6,7,8", "Workspace=10,20,300,400"}));
  FreeWindowPrefsKW();
  EXPECT_TRUE(SaveWindowPositionsKW().empty());
}

TEST(PaletteGroups, HidingTabsAndClosingTheLastMemberClosesTheGroup) {
  // Palettes nest while being built: A and B are begun before the group is ended, and each
  // EndPaletteKW ends the innermost one, so both become members in that order.
  KWPalette* group = InitPaletteKW("Group", nullptr);
  group->isGroup = true;
  KWPalette* a = InitPaletteKW("A", nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  KWPalette* b = InitPaletteKW("B", nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  EndPaletteKW(0x605, "Group", nullptr);
  ASSERT_EQ(group->members, (std::vector<KWPalette*>{a, b}));
  EXPECT_EQ(a->group, group);
  const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
  // Showing the group shows its members too and brings the first tab to the front.
  DisplayPaletteKW(group, description);
  EXPECT_TRUE(a->displayed && b->displayed);
  EXPECT_EQ(group->currentTab, a);
  // The front tab cannot be a hidden one, so hiding A moves the group on to B.
  PaletteVisibleKW(a, 0);
  EXPECT_EQ(group->currentTab, b);
  ClosePaletteKW(b);
  EXPECT_EQ(group->members, std::vector<KWPalette*>{a});
  // A reference, not a copy: the same name is searched again after the last close and has to show
  // the list as it is then. A is hidden but still a member, which is enough to keep the group
  // open.
  const auto& open = GetOpenPalettesKW();
  EXPECT_NE(std::find(open.begin(), open.end(), group), open.end());
  ClosePaletteKW(a);
  // Only the pointer's value is compared here, since the group may no longer exist.
  EXPECT_EQ(std::find(open.begin(), open.end(), group), open.end());
}

}  // namespace

namespace {

TEST(PaletteGroups, APaletteClosedByItsOwnGadgetGoesOnceTheEventIsOver) {
  KWPalette* palette = InitPaletteKW("Closing", nullptr);
  KWItem* button = AddGadgetLabelKW(1, 0, 0, kKWItemButton, 2, "Close", nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  // The close comes from inside the palette's own event, while the code delivering it is still
  // using the palette. It therefore leaves the open list at once, but its memory has to last until
  // the delivery is over.
  palette->routine = [](KWPaletteEvent* event) {
    if (event->type == kKWPalGadget)
      ClosePaletteKW(event->palette);
    return 1;
  };
  const TagItem description[] = {{TAG_DONE, 0}};
  DisplayPaletteKW(palette, description);
  InjectPointerKW(palette, kKWPointerPress, button->left + 1, button->top + 1, kKWQualLeft);
  // The button's place is read again after the press has been delivered, so the item must still
  // exist at this point.
  InjectPointerKW(palette, kKWPointerRelease, button->left + 1, button->top + 1, kKWQualLeft);
  const auto& open = GetOpenPalettesKW();
  EXPECT_EQ(std::find(open.begin(), open.end(), palette), open.end());
  // The next safe point frees it.
  DeliverPeriodicEventsKW();
}

}  // namespace
