/*
 * Feeds pointer, wheel and window actions into palette items and checks what comes out, then
 * covers item attributes and drawing into an item's bitmap. The event tests share one path: Record
 * is bound to an item, input or a window change makes the platform call it, and it appends a copy
 * of the event to the vector behind the item's eventUser pointer, which the test compares. The
 * attribute test goes through the current palette instead, and the bitmap tests draw between
 * DrawBeginKW and DrawEndKW and read single pixels back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

// Items with an event function (what view panes are): which events reach them, in what order,
// with which positions and qualifiers.

namespace {

// A copy of the event fields the tests look at, so that they can be compared after the call has
// returned.
struct Seen {
  uint16_t code;
  int32_t x;
  int32_t y;
  int32_t dx;
  int32_t dy;
  uint32_t modifiers;
  double stepY;
};

int32_t Record(KWCustomEvent* event) {
  // eventUser is the pointer given to SetItemEventFuncKW. It is untyped here, so whoever binds
  // Record must pass a vector of Seen.
  auto* seen = static_cast<std::vector<Seen>*>(event->item->eventUser);
  seen->push_back({event->code, event->x, event->y, event->dx, event->dy, event->modifiers,
                   event->stepY});
  return 1;
}

// A palette with one 40 × 30 custom item at (10, 20), bound to the recorder, and a label
// beside it.
struct Fixture {
  // The custom item covers x 10 to 49 and y 20 to 49, the label x 60 to 69 and y 20 to 29, so
  // points such as 2,2 belong to no item. The item keeps the address of seen, so a Fixture must
  // stay where it was constructed.
  Fixture() {
    palette = std::make_unique<KWPalette>();
    item = palette->AddGadget(1, "pane", 0, 10, 20, 40, 30);
    palette->AddGadget(2, "other", 0, 60, 20, 10, 10);
    SetItemEventFuncKW(item, Record, &seen);
  }
  // Codes in order of arrival, for tests that compare the sequence without the positions.
  std::vector<uint16_t> Codes() const {
    std::vector<uint16_t> codes;
    for (const Seen& s : seen)
      codes.push_back(s.code);
    return codes;
  }
  std::unique_ptr<KWPalette> palette;
  KWItem* item = nullptr;
  std::vector<Seen> seen;
};

using Codes = std::vector<uint16_t>;

TEST(ItemEvents, PressDragReleaseComeAsMouseEventsInItemCoordinates) {
  Fixture f;
  InjectPointerKW(f.palette.get(), kKWPointerPress, 15, 25, kKWQualLeft | kKWQualShift);
  InjectPointerKW(f.palette.get(), kKWPointerMove, 18, 27, kKWQualLeft | kKWQualShift);
  InjectPointerKW(f.palette.get(), kKWPointerRelease, 18, 27, kKWQualLeft | kKWQualShift);
  ASSERT_EQ(f.Codes(), (Codes{kKWItemMouseDown, kKWItemMouseMove, kKWItemMouseUp}));
  // Palette position minus the item's corner: 15 - 10 and 25 - 20.
  EXPECT_EQ(f.seen[0].x, 5);
  EXPECT_EQ(f.seen[0].y, 5);
  // 0x401 is the left button together with shift. The move adds 0x80, and the release keeps that
  // bit although it comes at the same spot as the move.
  EXPECT_EQ(f.seen[0].modifiers, 0x401u);
  // The deltas count from the press: 18 - 15 and 27 - 25.
  EXPECT_EQ(f.seen[1].dx, 3);
  EXPECT_EQ(f.seen[1].dy, 2);
  EXPECT_EQ(f.seen[1].modifiers, 0x481u);
  EXPECT_EQ(f.seen[2].modifiers, 0x481u);
}

TEST(ItemEvents, RightClickWithoutMovementAsksForTheContextualMenu) {
  struct Case {
    // 15 is the x of the press and means that no move is injected; 30 is another point inside the
    // item, reached by a drag.
    int32_t releaseX;
    uint32_t buttons;
    Codes expected;
  } cases[] = {
      // A right click: release, then the menu.
      {15, kKWQualRight, {kKWItemMouseDown, kKWItemMouseUp, kKWItemContextMenu}},
      // A right drag is a temporary pan: no menu.
      {30, kKWQualRight, {kKWItemMouseDown, kKWItemMouseMove, kKWItemMouseUp}},
      // A left click never opens it.
      {15, kKWQualLeft, {kKWItemMouseDown, kKWItemMouseUp}},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so that neither the recorded events nor a pressed state
    // carries over.
    Fixture f;
    InjectPointerKW(f.palette.get(), kKWPointerPress, 15, 25, c.buttons);
    if (c.releaseX != 15)
      InjectPointerKW(f.palette.get(), kKWPointerMove, c.releaseX, 25, c.buttons);
    InjectPointerKW(f.palette.get(), kKWPointerRelease, c.releaseX, 25, c.buttons);
    EXPECT_EQ(f.Codes(), c.expected) << c.releaseX << " " << c.buttons;
  }
}

TEST(ItemEvents, HoverEntersMovesAndLeaves) {
  Fixture f;
  InjectPointerKW(f.palette.get(), kKWPointerMove, 2, 2, 0);    // over no item
  InjectPointerKW(f.palette.get(), kKWPointerMove, 12, 22, 0);  // enters
  InjectPointerKW(f.palette.get(), kKWPointerMove, 14, 22, 0);
  InjectPointerKW(f.palette.get(), kKWPointerMove, 62, 22, 0);  // over the other item
  InjectPointerKW(f.palette.get(), kKWPointerMove, 12, 22, 0);
  InjectPointerLeaveKW(f.palette.get());                        // leaves the window
  InjectPointerLeaveKW(f.palette.get());
  // Coming in yields an enter and then a move, the step to 62 only a leave, and the second window
  // leave nothing, because by then the pointer is over no item.
  EXPECT_EQ(f.Codes(), (Codes{kKWItemEnter, kKWItemMouseMove, kKWItemMouseMove, kKWItemLeave,
                              kKWItemEnter, kKWItemMouseMove, kKWItemLeave}));
  // Index 2 is the move from 12 to 14.
  EXPECT_EQ(f.seen[2].dx, 2);
}

// A pressed item keeps receiving moves outside its bounds. Crossing its left edge at 10 puts a
// leave or an enter in front of the move that crossed it.
TEST(ItemEvents, LeavingAndComingBackWhilePressed) {
  Fixture f;
  InjectPointerKW(f.palette.get(), kKWPointerPress, 15, 25, kKWQualLeft);
  InjectPointerKW(f.palette.get(), kKWPointerMove, 5, 25, kKWQualLeft);
  InjectPointerKW(f.palette.get(), kKWPointerMove, 15, 25, kKWQualLeft);
  InjectPointerKW(f.palette.get(), kKWPointerRelease, 15, 25, kKWQualLeft);
  EXPECT_EQ(f.Codes(), (Codes{kKWItemMouseDown, kKWItemLeave, kKWItemMouseMove, kKWItemEnter,
                              kKWItemMouseMove, kKWItemMouseUp}));
  // Outside the item the position is still relative to it.
  EXPECT_EQ(f.seen[2].x, -5);
}

TEST(ItemEvents, WheelReachesTheItemUnderThePointer) {
  Fixture f;
  InjectWheelKW(f.palette.get(), 15, 25, 0.0, -2.0, kKWQualShift);
  InjectWheelKW(f.palette.get(), 2, 2, 0.0, 1.0, 0);  // no item there
  ASSERT_EQ(f.Codes(), (Codes{kKWItemWheel}));
  EXPECT_EQ(f.seen[0].stepY, -2.0);
  // No button is held, so shift is the only qualifier.
  EXPECT_EQ(f.seen[0].modifiers, kKWQualShift);
  EXPECT_EQ(f.seen[0].x, 5);
}

TEST(ItemEvents, OnlyTheLastQueuedMoveIsDelivered) {
  Fixture f;
  InjectPointerKW(f.palette.get(), kKWPointerPress, 15, 25, kKWQualLeft);
  QueuePointerMoveKW(f.palette.get(), 16, 25, kKWQualLeft);
  QueuePointerMoveKW(f.palette.get(), 17, 25, kKWQualLeft);
  // The second move replaces the first, so one is waiting and not two.
  EXPECT_EQ(MouseEventsQueuedKW(), 1);
  DeliverQueuedPointerMovesKW();
  EXPECT_EQ(MouseEventsQueuedKW(), 0);
  ASSERT_EQ(f.Codes(), (Codes{kKWItemMouseDown, kKWItemMouseMove}));
  EXPECT_EQ(f.seen[1].x, 7);
  // Measured from the last delivered position, the press at 15, and not from the replaced move to
  // 16: 17 - 15.
  EXPECT_EQ(f.seen[1].dx, 2);
  // A release delivers the move waiting before it.
  QueuePointerMoveKW(f.palette.get(), 20, 25, kKWQualLeft);
  // The waiting move has to go out first, or the item would see the release before the drag that
  // led to it.
  InjectPointerKW(f.palette.get(), kKWPointerRelease, 20, 25, kKWQualLeft);
  EXPECT_EQ(f.Codes(), (Codes{kKWItemMouseDown, kKWItemMouseMove, kKWItemMouseMove,
                              kKWItemMouseUp}));
  // A palette that goes drops its waiting move.
  QueuePointerMoveKW(f.palette.get(), 21, 25, 0);
  // A waiting move belongs to its palette, so it must not be delivered once the palette is gone.
  f.palette.reset();
  EXPECT_EQ(MouseEventsQueuedKW(), 0);
}

TEST(ItemEvents, SizingRedrawAndWindowEvents) {
  Fixture f;
  // A zero width is refused and sends no event, so the list below holds a single sized event.
  EXPECT_EQ(SizeItemKW(f.item, 0, 10), 0);
  ASSERT_EQ(SizeItemKW(f.item, 64, 48), 1);
  ASSERT_NE(f.item->bitmap, nullptr);
  // The bitmap follows the item's size, from 40 by 30 to 64 by 48.
  EXPECT_EQ(f.item->bitmap->width, 64);
  EXPECT_EQ(f.item->bitmap->height, 48);
  UpdateItemKW(f.item);
  EXPECT_EQ(f.Codes(), (Codes{kKWItemSized, kKWItemRedraw}));

  // A palette record shown, hidden and closed: its items with an event function hear of it.
  KWPalette* shown = InitPaletteKW("Panes", nullptr);
  // Has to outlive ClosePaletteKW, which still reports the closing window to this vector.
  std::vector<Seen> seen;
  KWItem* pane = shown->AddGadget(1, "pane", 0, 0, 0, 8, 8);
  SetItemEventFuncKW(pane, Record, &seen);
  EndPaletteKW(0, nullptr, nullptr);
  ASSERT_EQ(DisplayPaletteKW(shown, nullptr), 1);
  // Hiding arrives with the same code as closing, and showing again with the same code as the
  // first display.
  PaletteVisibleKW(shown, 0);
  PaletteVisibleKW(shown, 1);
  ClosePaletteKW(shown);
  // Redraws are filtered out, so the check does not depend on how often the pane is painted.
  std::vector<uint16_t> codes;
  for (const Seen& s : seen)
    if (s.code != kKWItemRedraw)
      codes.push_back(s.code);
  EXPECT_EQ(codes, (Codes{kKWItemWindowShown, kKWItemWindowClosed, kKWItemWindowShown,
                          kKWItemWindowClosed}));
}

TEST(ItemAttributes, CursorAndScrollBarsAreKeptClamped) {
  Fixture f;
  // ModifyItemKW takes an id but no palette and looks in the current one, so the fixture's palette
  // is made current for this test and the earlier one restored at the end.
  KWPalette* saved = SetCurrentPaletteKW(f.palette.get());
  ModifyItemKW(1, kKWTagCursor, kKWCursorSizeHor);
  EXPECT_EQ(f.item->cursor, static_cast<uint32_t>(kKWCursorSizeHor));
  // Range 0 to 100, page 40, position 90: the largest position is 100 - 40 = 60, so 90 is cut to
  // 60.
  KWScrollBarAttr bar{0, 100, 40, 90};
  ModifyItemKW(1, kKWTagHScrollBar, reinterpret_cast<uintptr_t>(&bar));
  EXPECT_TRUE(f.item->hScroll.shown);
  // The position stays where a whole page fits.
  EXPECT_EQ(f.item->hScroll.position, 60);
  // An inverted range: the maximum 5 is raised to the minimum 10. The range is then empty, so the
  // page of 50 shrinks to 0 and the position -3 is raised to 10.
  KWScrollBarAttr inverted{10, 5, 50, -3};
  ModifyItemKW(1, kKWTagVScrollBar, reinterpret_cast<uintptr_t>(&inverted));
  EXPECT_EQ(f.item->vScroll.maximum, 10);
  EXPECT_EQ(f.item->vScroll.page, 0);
  EXPECT_EQ(f.item->vScroll.position, 10);
  // A value of 0 in place of a pointer hides the bar.
  ModifyItemKW(1, kKWTagHScrollBar, 0);
  EXPECT_FALSE(f.item->hScroll.shown);
  SetCurrentPaletteKW(saved);
}

// A 2 × 2 bitmap of four colours.
KWNativeBitmap* FourColours(int32_t depth) {
  // The top row is red and green, the bottom row blue and white, so a flipped or swapped copy
  // shows. The caller owns the bitmap and frees it with FreeNativeBitmapKW.
  KWNativeBitmap* b = AllocNativeBitmapKW(depth, 2, 2);
  SetNativePixelKW(b, 0, 0, 0xFF0000);
  SetNativePixelKW(b, 1, 0, 0x00FF00);
  SetNativePixelKW(b, 0, 1, 0x0000FF);
  SetNativePixelKW(b, 1, 1, 0xFFFFFF);
  return b;
}

TEST(StretchBitmap, WholeRowsOfAnEqualBitmapGoInOneBlockWithinTheClipAndTheSource) {
  Fixture f;
  const KWNativeBitmap* out = f.item->bitmap;
  // As wide as the target, so that whole rows can be copied. The loop gives each pixel a distinct
  // value, 0x20004 at column 3 of row 2 for example, so a shift by one row or column is noticed.
  KWNativeBitmap* source = AllocNativeBitmapKW(32, out->width, 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < out->width; ++x)
      SetNativePixelKW(source, x, y, static_cast<uint32_t>(y * 0x10000 + x + 1));
  KWCDrawInfo* info = DrawBeginKW(f.item);
  ASSERT_NE(info, nullptr);
  // No source pixel has this colour, so it marks the rows the copy left alone.
  info->FillRect(0, 0, out->width, out->height, 0x101010);
  // Rows 2 to 9 asked from source row 1 on: source rows 1 to 5 exist, the clip ends at row 5.
  info->SetClip(0, 0, out->width, 6);
  // Target row y takes source row y - 1. Eight rows are asked for, the source can fill target rows
  // 2 to 6, and the clip cuts this to 2 to 5.
  StretchBitmapKW(info, source, 0, 1, out->width, 8, 0, 2, out->width, 8);
  DrawEndKW(info);
  // With a width of 40, steps of 13 sample columns 0, 13, 26 and 39, both edges included.
  for (int32_t y = 0; y < out->height; ++y)
    for (int32_t x = 0; x < out->width; x += 13) {
      const uint32_t expected =
          y >= 2 && y < 6 ? GetNativePixelKW(source, x, y - 1) : 0x101010u;
      EXPECT_EQ(GetNativePixelKW(out, x, y), expected) << x << ", " << y;
    }
  FreeNativeBitmapKW(source);
}

TEST(StretchBitmap, CopiesPixelForPixelAndScalesByNearestPixel) {
  Fixture f;
  KWNativeBitmap* source = FourColours(32);
  KWCDrawInfo* info = DrawBeginKW(f.item);
  ASSERT_NE(info, nullptr);
  info->FillRect(0, 0, 40, 30, 0x101010);
  StretchBitmapKW(info, source, 0, 0, 2, 2, 3, 4, 2, 2);
  // Twice the size: each source pixel fills a 2 by 2 block, so red covers columns 10 and 11 and
  // green starts at 12.
  StretchBitmapKW(info, source, 0, 0, 2, 2, 10, 10, 4, 4);
  // Clipped at the bitmap's right edge: only the first column shows.
  StretchBitmapKW(info, source, 0, 0, 2, 2, 39, 0, 2, 2);
  DrawEndKW(info);
  const KWNativeBitmap* out = f.item->bitmap;
  EXPECT_EQ(GetNativePixelKW(out, 3, 4), 0xFF0000u);
  EXPECT_EQ(GetNativePixelKW(out, 4, 4), 0x00FF00u);
  EXPECT_EQ(GetNativePixelKW(out, 3, 5), 0x0000FFu);
  EXPECT_EQ(GetNativePixelKW(out, 4, 5), 0xFFFFFFu);
  // One column to the right of the 2 by 2 copy, still background.
  EXPECT_EQ(GetNativePixelKW(out, 5, 4), 0x101010u);
  EXPECT_EQ(GetNativePixelKW(out, 11, 11), 0xFF0000u);
  EXPECT_EQ(GetNativePixelKW(out, 12, 11), 0x00FF00u);
  EXPECT_EQ(GetNativePixelKW(out, 13, 13), 0xFFFFFFu);
  // The last column of the 40 wide bitmap holds the left source column, whose lower pixel is blue.
  EXPECT_EQ(GetNativePixelKW(out, 39, 1), 0x0000FFu);

  // A 16-bit source goes through the general path; the clip holds.
  KWNativeBitmap* deep = FourColours(16);
  info = DrawBeginKW(f.item);
  // Columns 0 to 20 stay open, so of the two columns drawn at 20 and 21 only the first arrives.
  // The 40 exceeds the bitmap's 30 rows and cuts nothing off.
  info->SetClip(0, 0, 21, 40);
  StretchBitmapKW(info, deep, 0, 0, 2, 2, 20, 0, 2, 2);
  DrawEndKW(info);
  // Compared with the pixel read back from the source and not with 0xFF0000, because 16 bits
  // cannot hold every 24-bit colour exactly.
  EXPECT_EQ(GetNativePixelKW(out, 20, 0), GetNativePixelKW(deep, 0, 0));
  EXPECT_EQ(GetNativePixelKW(out, 21, 0), 0x101010u);
  FreeNativeBitmapKW(deep);
  FreeNativeBitmapKW(source);

  // Without an item there is nothing to draw on and null comes back; DrawEndKW accepts that null.
  EXPECT_EQ(DrawBeginKW(nullptr), nullptr);
  DrawEndKW(nullptr);
  EXPECT_EQ(SuggestedDepthKW(), 32);
}

}  // namespace
