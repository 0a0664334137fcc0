// The tracker palette on a scripted source: contexts, the tracker set, its hiding of the
// target objects and its undo records.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "document/route_desc.h"
#include "tests/support/test_view.h"
#include "tests/tracker/tracker_palette_fixture.h"
#include "tracker/tracking_control.h"
#include "viewer/point_picker_tool.h"
#include "viewer/time_manager.h"

namespace {

using tracker_palette_test::FakeContext;
using tracker_palette_test::FakeObject;
using tracker_palette_test::TrackerPaletteTest;
using tracker_palette_test::UndoEntries;

// ---- The palette ----

TEST_F(TrackerPaletteTest, SetFrameKeepsWholeFramesAndNegativeOnes) {
  // The step to the next frame lies between 12.94 and 12.95, so a value a hair below a whole frame
  // counts as that frame. −0.3 must give 0, so negative fractions are not simply floored, yet −1
  // and −2 must stay put. The results are whole numbers, which makes exact comparison sound.
  const std::pair<double, double> cases[] = {
      {12.94, 12.0}, {12.95, 13.0}, {-0.3, 0.0}, {-1.0, -1.0}, {-2.0, -2.0}, {7.0, 7.0}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    palette_->Set_Frame(in);
    EXPECT_EQ(palette_->Get_Frame(), out);
  }
}

TEST_F(TrackerPaletteTest, SettingsDefaultAndBoxColoursWrap) {
  EXPECT_EQ(palette_->GetFlags(), ZPTrackerPalette::kDefaultFlags);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 4);
  EXPECT_EQ(palette_->GetMagnifyMode(), 1u);
  EXPECT_STREQ(palette_->GetLoadDirectory(), "");
  // Numbers 16 apart share a colour, so a high tracker number still gets one.
  EXPECT_EQ(palette_->GetBoxColor(17), palette_->GetBoxColor(1));
  EXPECT_EQ(palette_->GetBoxColor(1), 0xFFFFFFu);
}

TEST_F(TrackerPaletteTest, CreateTrackersPairsAndUnpairs) {
  // The second object lies 5 pixels from the right edge on purpose, to bring out the clamping here
  // and the reversed offset of its partner further down.
  FakeContext* context = Attached({{50.0, 40.0}, {195.0, 60.0}}, 0x1);
  std::vector<ZPTracker*> singles = context->Trackers();
  ASSERT_EQ(singles.size(), 2u);
  EXPECT_EQ(context->TrackFlags(), 0x1u);
  EXPECT_EQ(singles[0]->number, 1);
  EXPECT_EQ(singles[1]->number, 2);
  EXPECT_EQ(singles[0]->selection, 1);
  EXPECT_EQ(singles[1]->selection, 0);
  EXPECT_EQ(context->currentTracker, singles[0]);
  EXPECT_EQ(singles[0]->GetRefX(0.0), 50.0);
  // Clamped into the source (200 wide) less 10 on each side.
  EXPECT_EQ(singles[1]->GetRefX(0.0), 189.0);
  EXPECT_EQ(palette_->GetFlags() & ZPTrackerPalette::kFlagShowBoxes,
            ZPTrackerPalette::kFlagShowBoxes);

  // Adding the second kind must keep the trackers already there and put each new partner directly
  // behind its own, so the old second tracker moves from position 1 to 2 and all are renumbered.
  ASSERT_EQ(palette_->Create_Trackers(0x1 | 0x2), 1);
  std::vector<ZPTracker*> pairs = context->Trackers();
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], singles[0]);
  EXPECT_EQ(pairs[2], singles[1]);
  EXPECT_EQ(pairs[1]->partner, pairs[0]);
  EXPECT_EQ(pairs[0]->partner, pairs[1]);
  EXPECT_EQ(pairs[1]->object, pairs[0]->object);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(pairs[i]->number, i + 1);
  // Offset by one reference box; past the right edge it goes the other way.
  EXPECT_EQ(pairs[1]->GetRefX(0.0), 70.0);
  EXPECT_EQ(pairs[1]->GetRefY(0.0), 60.0);
  EXPECT_EQ(pairs[3]->GetRefX(0.0), 169.0);
  EXPECT_EQ(pairs[3]->GetFolder()->GetParent(), root_.get());

  // Dropping the kind removes only the partners. The survivors are the same tracker objects, with
  // the partner link cleared and the number closed up from 3 to 2; `pairs[1]` and `pairs[3]` must
  // not be used from here on.
  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  std::vector<ZPTracker*> back = context->Trackers();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], singles[0]);
  EXPECT_EQ(back[1], singles[1]);
  EXPECT_EQ(back[0]->partner, nullptr);
  EXPECT_EQ(back[1]->number, 2);
  EXPECT_EQ(context->TrackFlags(), 0x1u);
}

TEST_F(TrackerPaletteTest, ASecondContextIsRefusedWhileTheFirstHasTrackers) {
  FakeContext* first = Attached({{50.0, 40.0}}, 0x1);
  FakeContext* second = MakeContext({{80.0, 40.0}});
  // The refusal is silent: the call returns nothing, so only the unchanged context shows it.
  palette_->Set_Context(second, 3.0);
  EXPECT_EQ(palette_->Get_Context(), first);
  palette_->Delete_All_Trackers();
  EXPECT_EQ(first->TrackFlags(), 0u);
  EXPECT_EQ(first->ObjectCount(), 0);
  palette_->Set_Context(second, 3.0);
  EXPECT_EQ(palette_->Get_Context(), second);
  // The frame passed along with the accepted context is the one in force.
  EXPECT_EQ(palette_->Get_Frame(), 3.0);
  EXPECT_GT(second->updates, 0);
}

TEST_F(TrackerPaletteTest, DeleteTrackerDropsAnUnusedObjectAndAVanishedSourceDeletesAll) {
  FakeContext* context = Attached({{50.0, 40.0}, {100.0, 60.0}}, 0x1);
  // The cookie is both the position of the walk, starting from null, and the handle that
  // Delete_Tracker takes. All are collected before anything is deleted, so the walk never
  // continues from a removed tracker.
  std::vector<void*> cookies;
  ZPTrackerObject* object = nullptr;
  void* cookie = nullptr;
  while (palette_->GetNextTrackerInfo(&object, &cookie)) cookies.push_back(cookie);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(object, nullptr);
  palette_->Delete_Tracker(cookies[0]);
  EXPECT_EQ(context->Trackers().size(), 1u);
  EXPECT_EQ(context->ObjectCount(), 1);
  // The object left over keeps its own index 1 although it is now first in the list.
  EXPECT_EQ(context->Object(0)->index, 1);
  EXPECT_EQ(context->TrackFlags(), 0x1u);

  // The source is gone at the next structural notification.
  ZPRouteDesc route(op_);
  palette_->ResetRouteDesc(&route);
  // A width of zero gives the source an empty picture, which the notification has to treat like a
  // missing source.
  op_->width = 0;
  palette_->Notification(0x100000);
  EXPECT_TRUE(context->Trackers().empty());
  EXPECT_EQ(context->TrackFlags(), 0u);
  EXPECT_EQ(context->ObjectCount(), 0);
}

TEST_F(TrackerPaletteTest, HidingObjectsShowsThemAgainWhenTrackersGo) {
  // The flag is set before the trackers exist, so creating them must hide the object without any
  // toggle.
  palette_->SetFlags(palette_->GetFlags() | ZPTrackerPalette::kFlagHideObjects);
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  EXPECT_EQ(context->Object(0)->hidden, 1);
  EXPECT_TRUE(context->Flags() & ZPTrackerContext::kObjectsHidden);
  FakeObject* object = context->Object(0);
  palette_->ToggleHideObjects();
  EXPECT_EQ(object->hidden, 0);
  palette_->ToggleHideObjects();
  EXPECT_EQ(object->hidden, 1);
}

TEST_F(TrackerPaletteTest, BackupAllTrackersOpensExactlyOneUndoEntry) {
  FakeContext* context = Attached({{50.0, 40.0}, {100.0, 60.0}}, 0x1 | 0x4);
  // Two kinds on two objects make four trackers.
  ASSERT_EQ(context->Trackers().size(), 4u);
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t before = UndoEntries(undo);
  palette_->Backup_All_Trackers(5778);
  EXPECT_EQ(UndoEntries(undo), before + 1);
  // The sum matches the number of trackers, not of objects, while the undo list still grows by
  // one.
  EXPECT_EQ(context->Object(0)->backups + context->Object(1)->backups, 4);
}

TEST_F(TrackerPaletteTest, DestroyingTheAttachedContextWhileAnalysingDetachesIt) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  palette_->Set_Frame(5.0);
  // Sets the state directly instead of running render jobs, so the context can be destroyed at a
  // known point in an analysis.
  context->flags |= ZPTrackerContext::kAnalysing;
  palette_->SetEndFrame(ZPTrackerPalette::kEndOfPlayRange);
  EXPECT_EQ(palette_->Is_Analyzing(), 1);
  // `context` dangles after this, so the checks below ask only the palette, which must be back at
  // its idle values: frame 0, end frame −1 and no analysed tracker.
  contexts_.clear();
  EXPECT_EQ(palette_->Get_Context(), nullptr);
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  EXPECT_EQ(palette_->Get_Frame(), 0.0);
  EXPECT_EQ(palette_->GetEndFrame(), -1.0);
  EXPECT_EQ(palette_->GetAnalysedTracker(), nullptr);
}

}  // namespace
