// The marker dialog driven headlessly through the modal hook: the private copies, stepping
// through the markers, the time field in the user's units, the colour strip (its table and
// its pixels), OK as one undo step and Cancel as nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/marker_list.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "palettes/marker_dialog.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/channels/channel_fixture.h"

namespace {

std::function<void(KWCPalette*)> gUser;
void DriveMarkerDialog(KWCPalette* palette) {
  if (gUser)
    gUser(palette);
}

using Tuple = std::tuple<double, std::string, uint32_t, int32_t>;

std::vector<Tuple> Tuples(const ZPMarkerList& list) {
  std::vector<Tuple> out;
  for (auto it = list.GetBegin(); it != list.GetEnd(); ++it)
    out.emplace_back((*it)->GetTime(), (*it)->GetComment().Get(),
                     static_cast<uint32_t>((*it)->GetColor()), (*it)->IsLocked());
  return out;
}

class MarkerDialogTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    previous_ = SetModalHookKW(&DriveMarkerDialog);
    op_ = std::make_unique<RootedOperator>(7);
    bar_ = std::make_unique<ZPChannelFolder>(&op_->root, "bar", 0);
    bar_->SetOperator(op_.get());
    bar_->SetUseTimeBar(1);
    bar_->SetCanAddMarkers(1, 0);
    list_ = bar_->GetMarkerList();
    first_ = list_->AddMarker(10.0);
    first_->SetComment("first");
    second_ = list_->AddMarker(20.0);
    second_->SetComment("second");
    second_->SetColor(KWLONGCOLOR{0x3333CC});
    units_ = app_->GetPreferenceManager()->TimeUnits;
    ASSERT_NE(units_, nullptr);
    savedUnits_ = *units_;
    *units_ = kTimeUnitsFrames;
  }
  void TearDown() override {
    *units_ = savedUnits_;
    gUser = nullptr;
    SetModalHookKW(previous_);
    first_ = {};
    second_ = {};
    bar_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  static KWItem* Item(KWCPalette* palette, uint32_t id) {
    return palette->GetPalette()->FindItem(id);
  }
  static void Press(KWCPalette* palette, uint32_t id) {
    InjectGadgetEventKW(Item(palette, id), kKWReasonRelease, 0);
  }
  static void TypeTime(KWCPalette* palette, const char* text) {
    Item(palette, ZPMarkerDialog::kTimeGadget)->text = text;
    Press(palette, ZPMarkerDialog::kTimeGadget);
  }
  static void ClickStrip(KWCPalette* palette, int32_t x, int32_t y) {
    KWItem* strip = Item(palette, ZPMarkerDialog::kColorGadget);
    InjectPointerKW(palette->GetPalette(), kKWPointerPress, strip->left + x, strip->top + y, kKWQualLeft);
    InjectPointerKW(palette->GetPalette(), kKWPointerRelease, strip->left + x, strip->top + y, 0);
  }

  KWModalHook previous_ = nullptr;
  std::unique_ptr<RootedOperator> op_;
  std::unique_ptr<ZPChannelFolder> bar_;
  ZPMarkerList* list_ = nullptr;
  KWCShdPtr<ZPMarker> first_;
  KWCShdPtr<ZPMarker> second_;
  KWTimeUnits* units_ = nullptr;
  KWTimeUnits savedUnits_ = kTimeUnitsFrames;
};

TEST_F(MarkerDialogTest, AMarkerOfAnotherListIsACallerError) {
  ZPMarkerList other;
  const KWCShdPtr<ZPMarker> stranger = other.AddMarker(10.0);
  EXPECT_THROW(ZPMarkerDialog(*app_, *bar_, stranger), KWAssertFail);
  ZPChannelFolder bare(&op_->root, "bare", 0);
  EXPECT_THROW(ZPMarkerDialog(*app_, bare, first_), KWAssertFail);
}

// The dialog edits copies: previous and next step through them in time order, a time moved
// past the neighbour re-orders them, and Cancel leaves the folder's markers as they were.
TEST_F(MarkerDialogTest, StepsThroughCopiesAndCancelAppliesNothing) {
  const std::vector<Tuple> before = Tuples(*list_);
  ZPMarkerDialog dialog(*app_, *bar_, first_);
  EXPECT_NE(dialog.GetCurrentMarker().get(), first_.get());
  EXPECT_EQ(dialog.GetMarkers().GetDefaultColor(), KWLONGCOLOR{0xFFFF66});
  gUser = [&](KWCPalette* palette) {
    EXPECT_EQ(Item(palette, ZPMarkerDialog::kCommentGadget)->text, "first");
    EXPECT_EQ(Item(palette, ZPMarkerDialog::kTimeGadget)->text, "10");
    EXPECT_TRUE(Item(palette, ZPMarkerDialog::kPreviousGadget)->IsDisabled());
    EXPECT_FALSE(Item(palette, ZPMarkerDialog::kNextGadget)->IsDisabled());

    TypeTime(palette, "25");
    // The copy moved behind the second marker: it is the last now.
    EXPECT_FALSE(Item(palette, ZPMarkerDialog::kPreviousGadget)->IsDisabled());
    EXPECT_TRUE(Item(palette, ZPMarkerDialog::kNextGadget)->IsDisabled());
    Press(palette, ZPMarkerDialog::kPreviousGadget);
    EXPECT_EQ(Item(palette, ZPMarkerDialog::kCommentGadget)->text, "second");
    EXPECT_EQ(Item(palette, ZPMarkerDialog::kTimeGadget)->text, "20");

    // A typing slip moves nothing.
    TypeTime(palette, "2x");
    EXPECT_EQ(Item(palette, ZPMarkerDialog::kTimeGadget)->text, "20");
    EXPECT_EQ(dialog.GetCurrentMarker()->GetTime(), 20.0);

    // Locked, the time cannot be typed.
    Item(palette, ZPMarkerDialog::kLockGadget)->intValue = 1;
    Press(palette, ZPMarkerDialog::kLockGadget);
    EXPECT_TRUE(Item(palette, ZPMarkerDialog::kTimeGadget)->IsDisabled());
    Press(palette, kKWDialogCancel);
  };
  EXPECT_EQ(dialog.DoModal(0), 0);
  EXPECT_EQ(Tuples(*list_), before);
}

// OK writes every copy back as one undo step: the folder's list holds the edited markers in
// time order, and one Undo brings back the originals.
TEST_F(MarkerDialogTest, OkWritesTheCopiesBackAsOneUndoStep) {
  const std::vector<Tuple> before = Tuples(*list_);
  ZPMarkerDialog dialog(*app_, *bar_, first_);
  std::vector<Tuple> edited;
  gUser = [&](KWCPalette* palette) {
    Item(palette, ZPMarkerDialog::kCommentGadget)->text = "moved";
    TypeTime(palette, "30");
    ClickStrip(palette, 0, 3);
    Press(palette, ZPMarkerDialog::kPreviousGadget);
    Item(palette, ZPMarkerDialog::kLockGadget)->intValue = 1;
    Press(palette, ZPMarkerDialog::kLockGadget);
    Press(palette, kKWDialogOk);
  };
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t entries = undo->GetUndoList().Entries();
  EXPECT_EQ(dialog.DoModal(0), 1);
  const std::vector<Tuple> expected = {Tuple{20.0, "second", 0x3333CC, 1},
                                       Tuple{30.0, "moved", 0xCC6699, 0}};
  EXPECT_EQ(Tuples(*list_), expected);
  EXPECT_EQ(list_->GetDefaultColor(), KWLONGCOLOR{0xCC6699});
  EXPECT_EQ(undo->GetUndoList().Entries(), entries + 1);
  EXPECT_NE(app_->IsWorkspaceDirty(), 0);
  undo->Undo();
  EXPECT_EQ(Tuples(*bar_->GetMarkerList()), before);
}

// With "TimeUnits" 3 the field counts from 1; a time between frames shows its whole frame.
TEST_F(MarkerDialogTest, TheTimeFieldCountsInTheUsersUnits) {
  *units_ = kTimeUnitsFramesBias1;
  first_->SetTime(0.0);
  second_->SetTime(12.7);
  ZPMarkerDialog dialog(*app_, *bar_, first_);
  gUser = [&](KWCPalette* palette) {
    EXPECT_EQ(Item(palette, ZPMarkerDialog::kTimeGadget)->text, "1");
    Press(palette, ZPMarkerDialog::kNextGadget);
    EXPECT_EQ(Item(palette, ZPMarkerDialog::kTimeGadget)->text, "13");
    Press(palette, ZPMarkerDialog::kPreviousGadget);
    TypeTime(palette, "1");
    EXPECT_EQ(dialog.GetCurrentMarker()->GetTime(), 0.0);
    TypeTime(palette, "5");
    EXPECT_EQ(dialog.GetCurrentMarker()->GetTime(), 4.0);
    Press(palette, kKWDialogCancel);
  };
  dialog.DoModal(0);
}

// The strip's cells and which a click picks: x 0 and 1 pick the first, right of the last cell
// the last; a colour not in the table shows under the first, and picking the first leaves it.
TEST_F(MarkerDialogTest, TheColourStripPicksByCell) {
  second_->SetColor(KWLONGCOLOR{0x123456});
  ZPMarkerDialog dialog(*app_, *bar_, second_);
  gUser = [&](KWCPalette* palette) {
    const int32_t c = dialog.GetCellSize();
    ASSERT_GT(c, 2);
    const int32_t step = c + 2;
    const struct {
      int32_t x;
      int32_t index;
    } table[] = {{0, 0}, {1, 0}, {step, 0}, {step + 1, 1}, {3 * step + 1, 3},
                 {10 * step + 1, 10}, {11 * step - 1, 10}, {11 * step + 40, 10}};
    for (const auto& row : table)
      EXPECT_EQ(dialog.ColorIndexAt(row.x), row.index) << "x " << row.x;

    EXPECT_EQ(dialog.GetArrowX(), step / 2 - 4);
    ClickStrip(palette, 1, 3);
    EXPECT_EQ(dialog.GetCurrentMarker()->GetColor(), KWLONGCOLOR{0x123456});
    ClickStrip(palette, 5 * step + 3, 3);
    EXPECT_EQ(dialog.GetCurrentMarker()->GetColor(), KWLONGCOLOR{ZPMarkerDialog::kColors[5]});
    EXPECT_EQ(dialog.GetArrowX(), 5 * step + step / 2 - 4);

    // Dragging the arrow follows the pointer; a drag from elsewhere does not.
    KWPalette* window = palette->GetPalette();
    KWItem* strip = Item(palette, ZPMarkerDialog::kColorGadget);
    const int32_t ax = strip->left + dialog.GetArrowX() + 4;
    const int32_t ay = strip->top + dialog.GetArrowY() - 3;
    InjectPointerKW(window, kKWPointerPress, ax, ay, kKWQualLeft);
    InjectPointerKW(window, kKWPointerMove, strip->left + 8 * step + 3, ay, kKWQualLeft);
    InjectPointerKW(window, kKWPointerRelease, strip->left + 8 * step + 3, ay, 0);
    EXPECT_EQ(dialog.GetCurrentMarker()->GetColor(), KWLONGCOLOR{ZPMarkerDialog::kColors[8]});
    Press(palette, kKWDialogCancel);
  };
  dialog.DoModal(0);
  EXPECT_EQ(second_->GetColor(), KWLONGCOLOR{0x123456});
}

// The strip's pixels: each cell's colour between a black left edge and a white right edge,
// the arrow in style pen 6 under the current colour.
TEST_F(MarkerDialogTest, TheColourStripDrawsItsCellsAndTheArrow) {
  ZPMarkerDialog dialog(*app_, *bar_, second_);
  gUser = [&](KWCPalette* palette) {
    const KWItem* strip = Item(palette, ZPMarkerDialog::kColorGadget);
    ASSERT_NE(strip->bitmap, nullptr);
    const KWNativeBitmap* bitmap = strip->bitmap;
    ASSERT_EQ(bitmap->depth, 32);
    const auto pixel = [&](int32_t x, int32_t y) {
      const uint8_t* p = bitmap->bits + y * bitmap->rowBytes + 4 * x;
      return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    };
    const int32_t c = dialog.GetCellSize();
    const int32_t step = c + 2;
    EXPECT_EQ(bitmap->width, 11 * step);
    EXPECT_EQ(bitmap->height, c + 7);
    for (int32_t i = 0; i < 11; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pixel(i * step, c / 2), 0x000000u);
      EXPECT_EQ(pixel(i * step + 1, 1), ZPMarkerDialog::kColors[static_cast<size_t>(i)]);
      EXPECT_EQ(pixel(i * step + c, c), ZPMarkerDialog::kColors[static_cast<size_t>(i)]);
      EXPECT_EQ(pixel(i * step + c + 1, c / 2), 0xFFFFFFu);
    }
    EXPECT_EQ(pixel(5, 0), 0x000000u);
    EXPECT_EQ(pixel(5, c + 1), 0xFFFFFFu);
    // The second marker's colour is the tenth: the arrow stands under it.
    const int32_t x = dialog.GetArrowX();
    EXPECT_EQ(x, 9 * step + step / 2 - 4);
    EXPECT_EQ(pixel(x + 4, bitmap->height - 3), ResolveColorKW(0xFF000006u));
    EXPECT_EQ(pixel(x - 2, bitmap->height - 2), ResolveColorKW(0xFF000001u));
    EXPECT_EQ(pixel(x + 10, bitmap->height - 2), ResolveColorKW(0xFF000001u));
    Press(palette, kKWDialogCancel);
  };
  dialog.DoModal(0);
}

}  // namespace
