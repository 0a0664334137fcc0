// The application started on the example workspace (frames 0 to 47): the gain's "Red Gain" keys
// at 0 and 47 selected in the Timeline palette and scaled in time by 2 in the keyframe math
// dialog with the preview on, so the palette shows the key at 94 while the dialog is open; then
// cancelled.
#include <gtest/gtest.h>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/math_operations.h"
#include "timeline/math_ops_dialog.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;
using Ops = TLMathOperations;
using D = TLMathOpsDialog;

class MathOpsAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetModalHookKW(previousHook_);
    current_ = nullptr;
    // The dialog's choices are the process's: the next dialog must open as the first did.
    Ops::previewFlag = savedPreview_;
    Ops::scale.timeFactor = 1.0;
    Ops::scale.valueFactor = 1.0;
    StartedAppTest::TearDown();
  }

  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }

  // The key box on the Red Gain row at `frame`.
  bool KeyBoxAt(int32_t frame) {
    Settle();
    Grab grab(palette_->GetPalette());
    Timeline* timeline = app_->GetTimeline();
    KWItem* item = palette_->GetTimelineGadget()->GetItem();
    const int32_t keyY =
        item->top + timeline->topMargin + visibleRow_ * timeline->rowHeight + kTLKeyLineOffset;
    return KeyBoxInGrab(grab, item, timeline, frame, keyY);
  }

  // (Public: the modal hook is a plain function that reaches the test through current_.)
 public:
  // What the user does in the open dialog: Scale, time factor 2, preview on; the palette is
  // looked at while the dialog is up; then Cancel.
  void InDialog(KWCPalette* palette) {
    ++dialogs_;
    auto* dialog = dynamic_cast<D*>(palette);
    ASSERT_NE(dialog, nullptr);
    KWPalette* page = dialog->GetPalette();
    ASSERT_NE(page, nullptr);
    KWItem* scale = page->FindItem(D::kScale);
    KWItem* timeFactor = page->FindItem(D::kTimeFactor);
    KWItem* preview = page->FindItem(D::kPreview);
    KWItem* cancel = page->FindItem(D::kCancelButton);
    ASSERT_TRUE(scale && timeFactor && preview && cancel);
    EXPECT_EQ(scale->flags & kKWItemDisabled, 0u);

    scale->intValue = 1;
    InjectGadgetEventKW(scale, kKWReasonRelease, 0);
    EXPECT_EQ(timeFactor->flags & kKWItemHidden, 0u);
    timeFactor->value = 2.0;
    InjectGadgetEventKW(timeFactor, kKWReasonRelease, 0);
    preview->intValue = 1;
    InjectGadgetEventKW(preview, kKWReasonRelease, 0);
    EXPECT_EQ(Ops::previewFlag, 1);

    EXPECT_EQ(GetKeyframe(red_, 47), nullptr);
    ASSERT_NE(GetKeyframe(red_, 94), nullptr);
    // The workspace's frames end at 47: the view is zoomed out, as with the palette's zoom
    // button, until the moved key is in it.
    Timeline* timeline = app_->GetTimeline();
    Settle();
    for (int32_t step = 0; step < 4 && EndFrame(timeline) < 94; ++step) {
      TLZoomStep(timeline, 0.5);
      Settle();
    }
    ASSERT_GE(EndFrame(timeline), 94) << EndFrame(timeline);
    EXPECT_TRUE(KeyBoxAt(94));
    EXPECT_FALSE(KeyBoxAt(47));

    InjectGadgetEventKW(cancel, kKWReasonRelease, 0);
  }

 protected:
  TLTimelinePalette* palette_ = nullptr;
  ChannelHeader* red_ = nullptr;
  int32_t visibleRow_ = 0;
  int32_t dialogs_ = 0;
  int32_t savedPreview_ = Ops::previewFlag;
  KWModalHook previousHook_ = nullptr;
  static inline MathOpsAppTest* current_ = nullptr;
};

TEST_F(MathOpsAppTest, ScaledKeysPreviewInThePaletteAndCancelPutsThemBack) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  red_ = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red_, nullptr);
  ASSERT_NE(GetKeyframe(red_, 0), nullptr);
  ASSERT_NE(GetKeyframe(red_, 47), nullptr);

  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, red_, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  palette_ = shown.palette;
  ZPFoldEntryListManager* rows = shown.rows;
  ZPFoldEntry* row = shown.row;
  visibleRow_ = shown.visibleRow;

  // The row and both its keys selected, as a click on the row and a band over its keys leave
  // them.
  rows->DeselectAll(false);
  rows->SelectEntry(row, false, false);
  ClearAllSelections(timeline);
  for (const int32_t frame : {0, 47})
    ASSERT_NE(TLAddEntrySelectionNode(timeline, row, GetKeyframe(red_, frame),
                                      TimelineSelectionNode::kKey),
              nullptr);
  EXPECT_TRUE(KeyBoxAt(47));

  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  const ZPUndoEntry* lastUndo = undo->GetLastEntry();
  const double value47 = GetKeyframe(red_, 47)->value;

  current_ = this;
  previousHook_ = SetModalHookKW([](KWCPalette* palette) { current_->InDialog(palette); });
  EXPECT_EQ(timeline->DisplayMathOpsRequestor(), 0);
  EXPECT_EQ(dialogs_, 1);

  ASSERT_NE(GetKeyframe(red_, 47), nullptr);
  EXPECT_EQ(GetKeyframe(red_, 47)->value, value47);
  EXPECT_NE(GetKeyframe(red_, 0), nullptr);
  EXPECT_EQ(GetKeyframe(red_, 94), nullptr);
  EXPECT_EQ(undo->GetLastEntry(), lastUndo);
  EXPECT_TRUE(KeyBoxAt(47));
  EXPECT_FALSE(KeyBoxAt(94));
}

}  // namespace
