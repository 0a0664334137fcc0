/*
 * Checks that a list of curve entries and the key plot beside it agree on which curve is topmost,
 * which are shown and which keys are selected. The fixture builds channels under one operator,
 * places the editor's list and plot on a palette and injects pointer presses there. The palette's
 * routine hands list events to ClickList, and the tests read the outcome from the list entries,
 * the plot's records and the walk over selected keys. Teardown runs against the order of set-up:
 * palette, editor, then operator.
 */
#include "timeline/buttoned_chan_editor.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "channels/channel.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/channels/channel_fixture.h"

namespace {

// Indexed by curve; the six colours in the two tables all differ, so a record's colour identifies
// both its curve and its state.
constexpr uint32_t kNormal[] = {0x100000, 0x200000, 0x300000};
constexpr uint32_t kActive[] = {0x0000A0, 0x0000B0, 0x0000C0};

// Three curves (channels with 1, 3 and 2 keys) in an editor whose list and plot sit on a
// palette of their own; list events reach ClickList as the owner forwards them.
class CurveListTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    info_.min = -std::numeric_limits<double>::infinity();
    info_.max = std::numeric_limits<double>::infinity();
    info_.valueMul = 1;
    op_ = std::make_unique<RootedOperator>(1);
    const char* names[] = {"x", "y", "z"};
    for (int32_t i = 0; i < 3; ++i) {
      channels_[i] = new ZPChannel(&op_->root, names[i], &values_[i], &info_, 1, 10 + i);
      channels_[i]->SetDynamicAllocation(1);  // the folder frees it
      // The bound is the last key's index: curve 1 has bound 2, giving frames 0, 10 and 20 with
      // values 0, 1 and 2.
      for (int32_t k = 0; k <= (i == 1 ? 2 : i == 2 ? 1 : 0); ++k)
        channels_[i]->InsertKeyframe(k * 10, k, 1, 0, 0);
    }
    editor_ = std::make_unique<ZPButtonedChanEditor>(nullptr, 20, 100, 200, 120, 3);
    palette_ = InitPaletteKW("Curves", nullptr);
    // Runs between InitPaletteKW and EndPaletteKW so that the items land on this palette; the plot
    // gets id 20 and the list id 21.
    editor_->Initialize(0, 0);
    EndPaletteKW(0, nullptr, nullptr);
    palette_->user = this;
    // The lambda captures nothing, so it finds the fixture through the palette's user pointer,
    // which must be set before any input arrives.
    palette_->routine = [](KWPaletteEvent* event) {
      auto* test = static_cast<CurveListTest*>(event->palette->user);
      // Plot events carry id 20 and are not forwarded, which is why the last test calls ClickCurve
      // itself.
      if (event->type == kKWPalGadget && event->item && event->item->id == 21)
        test->editor_->ClickList(event->reason);
      return int32_t{1};
    };
    for (int32_t i = 0; i < 3; ++i)
      editor_->AddChannel(channels_[i], kActive[i], kNormal[i], 0);
  }
  void TearDown() override {
    if (palette_)
      ClosePaletteKW(palette_);
    // The editor refers to the channels, so it goes before the operator whose folder frees them.
    editor_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  // A press on entry `row`: on its icon or on its text.
  void Click(int32_t row, bool icon, uint32_t modifiers = 0) {
    KWItem* list = palette_->FindItem(21);
    ASSERT_NE(list, nullptr);
    // Offset 8 lands on the icon and 40 on the text; 2 pixels below the row's top keeps the point
    // inside that row.
    const int32_t x = list->left + (icon ? 8 : 40);
    const int32_t y = list->top + row * editor_->GetList().GetRowHeight() + 2;
    InjectPointerKW(palette_, kKWPointerPress, x, y, kKWQualLeft | modifiers);
    InjectPointerKW(palette_, kKWPointerRelease, x, y, kKWQualLeft | modifiers);
  }
  // The plot's records, front to back, as channel indexes.
  std::vector<int32_t> Drawn() const {
    // A hidden curve has no record, so its index is missing here.
    std::vector<int32_t> order;
    for (const auto& record : editor_->GetRecords())
      for (int32_t i = 0; i < 3; ++i)
        if (record.channel == channels_[i])
          order.push_back(i);
    return order;
  }
  // Counts keys, not channels: curve 1 fully selected gives 3.
  int32_t SelectedCount() {
    int32_t count = 0;
    ZPChannel* channel = nullptr;
    ChannelData* key = nullptr;
    for (bool more = editor_->GetFirstSelected(channel, key); more;
         more = editor_->GetNextSelected(channel, key))
      ++count;
    return count;
  }
  uint32_t ColourOf(int32_t i) const {
    for (const auto& record : editor_->GetRecords())
      if (record.channel == channels_[i])
        return record.colour;
    // Matches no colour in the tables, so a curve without a record fails a colour comparison.
    return 0xFFFFFFFF;
  }

  // Shared by all three channels, which also point into values_; both are declared before op_ and
  // so outlive it.
  ChannelInfo info_{};
  double values_[3] = {};
  ZPChannel* channels_[3] = {};
  std::unique_ptr<RootedOperator> op_;
  std::unique_ptr<ZPButtonedChanEditor> editor_;
  KWPalette* palette_ = nullptr;
};

TEST_F(CurveListTest, TheListSitsBesideThePlot) {
  KWItem* list = palette_->FindItem(21);
  KWItem* plot = palette_->FindItem(20);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(list->kind, kKWItemList);
  EXPECT_GT(plot->left, list->left);
  EXPECT_EQ(plot->width, 200);
  EXPECT_EQ(editor_->GetList().GetEntryCount(), 3);
  EXPECT_EQ(editor_->GetTopmostCurve(), nullptr);
  // Entries are numbered 0 to 2, so 3, one past the last, stands for none.
  EXPECT_EQ(editor_->GetList().GetCurEntryId(), 3);  // no current entry
  EXPECT_EQ(editor_->GetList().GetEntry(1)->GetText(), "y");
}

TEST_F(CurveListTest, TheTopmostEntryClickedAgainSelectsItsKeys) {
  Click(1, false);
  EXPECT_EQ(editor_->GetTopmostCurve(), channels_[1]);
  EXPECT_EQ(ColourOf(1), kActive[1]);
  EXPECT_EQ(Drawn().back(), 1);
  EXPECT_EQ(SelectedCount(), 0);
  Click(1, false);
  EXPECT_EQ(SelectedCount(), 3);
  // Another curve on top: the first returns to its normal colour.
  Click(2, false);
  EXPECT_EQ(ColourOf(1), kNormal[1]);
  EXPECT_EQ(ColourOf(2), kActive[2]);
  EXPECT_EQ(SelectedCount(), 0);
}

TEST_F(CurveListTest, HidingTheCurrentEntryLeavesNoTopmostCurve) {
  Click(1, false);
  Click(1, true);  // its icon: hidden
  EXPECT_EQ(editor_->GetTopmostCurve(), nullptr);
  EXPECT_EQ(Drawn(), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(editor_->GetList().GetCurEntryId(), 3);
  // Made topmost while hidden: back at the bottom of the drawing order, in its active colour.
  editor_->MakeChannelActive(channels_[1]);
  // Topmost and last drawn part ways here: curve 1 is the topmost curve yet comes first in the
  // order.
  EXPECT_EQ(Drawn(), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(ColourOf(1), kActive[1]);
  EXPECT_TRUE(editor_->GetList().GetEntry(1)->IsSelected());
  EXPECT_EQ(editor_->GetTopmostCurve(), channels_[1]);
}

// Shift leaves only the clicked curve shown and Control brings all back; an entry's selected state
// follows its curve's visibility.
TEST_F(CurveListTest, SoloAndAllModifiers) {
  Click(0, false, kKWQualShift);
  EXPECT_EQ(Drawn(), (std::vector<int32_t>{0}));
  EXPECT_FALSE(editor_->GetList().GetEntry(2)->IsSelected());
  Click(0, false, kKWQualControl);
  EXPECT_EQ(Drawn().size(), 3u);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_TRUE(editor_->GetList().GetEntry(i)->IsSelected()) << i;
}

TEST_F(CurveListTest, SelectedChannelsAreReportedOncePerKey) {
  editor_->SelectChannel(channels_[1]);
  editor_->ChangeSelectedChannels(op_.get(), 1);
  // Curve 1 has three keys, hence three reports; the 1 passed above arrives as each report's final
  // flag.
  ASSERT_EQ(op_->changes.size(), 3u);
  for (const auto& change : op_->changes) {
    EXPECT_EQ(change.channel, channels_[1]);
    EXPECT_EQ(change.final, 1);
  }
  // A press in the plot that left a key of z selected makes z the topmost.
  editor_->SelectChannel(channels_[2]);
  editor_->ClickCurve();
  EXPECT_EQ(editor_->GetTopmostCurve(), channels_[2]);
}

}  // namespace
