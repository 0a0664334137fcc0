/*
 * Checks how pixels in the timeline's bar and graph views turn into hit codes, rows and keys, and
 * how the frame range, snapping, rubber band and marker stepping read the same rows. The fixture
 * builds a list gadget over the tree's rows and lends it to the timeline, so a test can work out
 * where a channel's row lies and click there. Bars get their in, out and media frames from the
 * b_->trims table, which tests rewrite between calls. With ten pixels a frame and no scroll, frame
 * f lies at x = 15 + 10f, so frame 20 is at 215.
 */
#include <gtest/gtest.h>

#include <memory>

#include "channels/expression.h"
#include "channels/marker_list.h"
#include "core/data_base.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/rubber_band.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_input_context.h"
#include "viewer/view_manager.h"

namespace {

using Node = TimelineSelectionNode;

// The timeline's rows in a list gadget of their own, frames 10 pixels apart from x = 15.
class TimelineHitTest : public TimelineTreeTest {
 protected:
  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    rowsGadget_ = std::make_unique<CountingListGad>(nullptr, 2, *rows_);
    hitPalette_ = InitPaletteKW("Rows", nullptr);
    const TagItem tags[] = {{kKWTagWidth, 200u},
                            {kKWTagHeight, static_cast<uintptr_t>(14 * kRow + 2)},
                            {TAG_DONE, 0}};
    rowsGadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    timeline_->rowsGadget = rowsGadget_.get();
    // The height comes from the gadget built above, so that rows computed from the timeline line
    // up with those of the list.
    timeline_->rowHeight = rowsGadget_->GetRowHeight();
    timeline_->timeAreaLeft = 0;
    timeline_->timeAreaWidth = 800;
    timeline_->pixelsPerFrame = 10.0;
    timeline_->scroll = 0;
  }
  void TearDown() override {
    // The timeline holds a plain pointer to the gadget, so it is cleared before the gadget is
    // destroyed. The null checks cover a SetUp that stopped early.
    if (timeline_ != nullptr) timeline_->rowsGadget = nullptr;
    if (hitPalette_ != nullptr) ClosePaletteKW(hitPalette_);
    rowsGadget_.reset();
    TimelineTreeTest::TearDown();
  }
  // The top of `channel`'s row in the time area.
  int32_t RowTop(ChannelHeader* channel) {
    // Counts rows from the first one scrolled into view: entry 5 with entry 2 on top gives three
    // row heights. A row scrolled off the top gives a negative result.
    return (rows_->GetEntryIndex(Row(channel)) - rowsGadget_->TopEntry()) * timeline_->rowHeight;
  }
  int32_t Bar(int32_t x, ChannelHeader* channel, uint32_t qualifiers = 0,
              ZPFoldEntry** entry = nullptr, ChannelData** key = nullptr) {
    return TLBarHitTest(timeline_, x, RowTop(channel) + 5, qualifiers, entry, key, nullptr);
  }
  int32_t KeyLine(int32_t x, ChannelHeader* channel, ZPFoldEntry** entry = nullptr,
                  ChannelData** key = nullptr) {
    return TLBarHitTest(timeline_, x, RowTop(channel) + kTLKeyLineOffset, 0, entry, key, nullptr);
  }

  std::unique_ptr<CountingListGad> rowsGadget_;
  KWPalette* hitPalette_ = nullptr;
};

TEST_F(TimelineHitTest, TimeBarCodes) {
  ASSERT_GE(rowsGadget_->GetVisibleRows(), 12);
  // The bar spans frames 10 .. 20 (pixels 115 .. 215), its media frames 0 .. 30 (15 .. 315).
  struct Case {
    uint32_t flags;
    int32_t x;
    int32_t code;
  };
  // How far left of the in point the trim handle is still hit. It depends on the row height, so
  // the trim-in case below is computed and not a fixed pixel.
  const int32_t handle = timeline_->rowHeight - 5;
  const Case cases[] = {
      {0, 150, kTLHitSlide},
      {kTrimNoSlide, 150, kTLHitForbidden},
      {0, 115 - handle, kTLHitTrimIn},
      {kTrimNoTrimIn, 113, kTLHitForbidden},
      {0, 216, kTLHitTrimOut},
      {kTrimNoTrimOut, 216, kTLHitForbidden},
      {kTrimSlip, 250, kTLHitSlip},
      {0, 250, kTLHitForbidden},
      {0, 400, kTLHitNothing},
      {0, 17, kTLHitTimeCursor},  // the cursor's column wins over the media bar
  };
  for (const Case& c : cases) {
    // Replaces the bar's trim data before each click. At x = 250 the click is past the out point
    // at 215 but still within the media, which ends at 315, so only the slip flag decides between
    // slip and forbidden.
    b_->trims[bar_] = {c.flags, 10, 20, 0, 30};
    ZPFoldEntry* entry = nullptr;
    EXPECT_EQ(Bar(c.x, bar_, 0, &entry), c.code) << c.x << " flags " << c.flags;
  }
  EXPECT_EQ(TLBarHitTest(timeline_, 15, 3, 0, nullptr, nullptr, nullptr), kTLHitTimeCursor);
}

TEST_F(TimelineHitTest, KeysExpressionsMarkersAndFolderKeys) {
  // The keys lie at x = 215 and 415. So 213 is two pixels from a key, 300 falls between the two,
  // and 500 is past the last one.
  Keys(v1_, {20, 40});
  ZPFoldEntry* entry = nullptr;
  ChannelData* key = nullptr;
  EXPECT_EQ(KeyLine(213, v1_, &entry, &key), kTLHitKey);
  EXPECT_EQ(key, GetKeyframe(v1_, 20));
  EXPECT_EQ(KeyLine(300, v1_), kTLHitCurve);
  EXPECT_EQ(KeyLine(500, v1_), kTLHitNothing);
  // The key's box is drawn 7 pixels high around the key line: a click reaches the key as far
  // above the line as below it.
  ASSERT_GT(timeline_->rowHeight, kTLKeyLineOffset + 5);
  for (const int32_t dy : {-5, 5})
    EXPECT_EQ(TLBarHitTest(timeline_, 213, RowTop(v1_) + kTLKeyLineOffset + dy, 0, nullptr, nullptr,
                           nullptr),
              kTLHitKey)
        << dy;
  for (const int32_t dy : {-6, 6})
    EXPECT_NE(TLBarHitTest(timeline_, 213, RowTop(v1_) + kTLKeyLineOffset + dy, 0, nullptr, nullptr,
                           nullptr),
              kTLHitKey)
        << dy;

  const KWCString script("frame");
  ASSERT_EQ(v2_->CreateExpression(&script), 1);
  // The text's width depends on the font, so it is measured. The first click lands in the middle
  // of the text, the second just past its end.
  const int32_t width = TextWidthOfKW("frame", kKWFontStandard);
  EXPECT_EQ(KeyLine(12 + width / 2, v2_), kTLHitExpression);
  EXPECT_EQ(KeyLine(14 + width, v2_), kTLHitNothing);

  // A folder's summary row shows its descendants' keys.
  Keys(sk_, {30});
  // Frame 30 is at x = 315, three pixels from the click. The entry returned is the descendant's
  // row, not that of the folder clicked.
  EXPECT_EQ(KeyLine(318, sf_, &entry, &key), kTLHitFolderKey);
  EXPECT_EQ(entry, Row(sk_));
  EXPECT_EQ(key, GetKeyframe(sk_, 30));

  // Markers on a folder's bar, and the spot for a new one.
  b_->trims[fb_] = {0, 0, 60, 0, 60};
  fb_->SetCanAddMarkers(1, 0);
  fb_->GetMarkerList()->AddMarker(50.0);
  EXPECT_EQ(Bar(515, fb_), kTLHitMarker);
  EXPECT_EQ(Bar(400, fb_, kTLQualNewMarker), kTLHitNewMarker);
}

TEST_F(TimelineHitTest, GraphTiesGoToTheRecordMetFirstWalkingBackwards) {
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  const ZPClassID id = timeline_->ClassID();
  // The graph switch lives in the application's database, which outlives this test, so it is set
  // back to 0 at the end.
  int* graph = db->FindOrAddEntry<int>(timeline_->SuperClassID(), &id, "Timeline", "GraphView", 0);
  *graph = 1;
  auto record = [&](int32_t x, double y, ChannelData* key) {
    auto made = std::make_unique<GraphKeyRecord>();
    made->flags = GraphKeyRecord::kKeyDrawn;
    made->keyX = x;
    made->keyY = y;
    made->key = key;
    made->channel = v1_;
    made->entry = Row(v1_);
    timeline_->graphKeyList.push_back(std::move(made));
  };
  // The records keep pointers to these local keys, so the list has to be emptied before the test
  // returns.
  ChannelData first;
  ChannelData second;
  record(198, 100.0, &first);   // dx = -1
  record(200, 100.0, &second);  // dx = 1: as near, met first walking backwards
  ChannelData* key = nullptr;
  EXPECT_EQ(TLGraphHitTest(timeline_, 200, 100, nullptr, &key, nullptr, nullptr), kTLHitKey);
  EXPECT_EQ(key, &second);
  // Nearer wins whatever the order.
  EXPECT_EQ(TLGraphHitTest(timeline_, 198, 100, nullptr, &key, nullptr, nullptr), kTLHitKey);
  // Measured as in the notes above, a click at 198 lies 1 from the first record and 3 from the
  // second, so the one met later wins.
  EXPECT_EQ(key, &first);
  EXPECT_EQ(TLGraphHitTest(timeline_, -1, 100, nullptr, nullptr, nullptr, nullptr),
            kTLHitLeftOfTime);
  timeline_->graphKeyList.clear();
  *graph = 0;
}

}  // namespace

namespace {

TEST_F(TimelineHitTest, TheFrameRangeCoversTheVisibleKeysAndBars) {
  Keys(v1_, {-20, 250});
  b_->trims[bar_] = {0, 10, 20, -50, 300};
  SetMinMaxFrames(timeline_);
  EXPECT_EQ(timeline_->startFrame, -50);  // the bar's media
  // The end frame is one past the last frame covered: media up to 300 gives 301.
  EXPECT_EQ(timeline_->endFrame, 301);
  timeline_->fitToLayer = 1;  // the bar's in and out points instead
  SetMinMaxFrames(timeline_);
  EXPECT_EQ(timeline_->startFrame, -20);
  EXPECT_EQ(timeline_->endFrame, 251);
  // A hidden bar adds nothing, so the start stays at the key on -20 even though the media range
  // from -50 would count again.
  b_->trims[bar_].flags = kTrimHidden;
  timeline_->fitToLayer = 0;
  SetMinMaxFrames(timeline_);
  EXPECT_EQ(timeline_->startFrame, -20);

  // A new workspace refits once.
  timeline_->refitPending = 1;
  timeline_->UpdateMinMaxFrameOnNewWorkspace();
  EXPECT_EQ(timeline_->refitPending, 0);
  const double zoom = timeline_->pixelsPerFrame;
  // A second refit would move the end to 901, so an end still at 251 shows that the pending flag
  // was used up by the first call.
  Keys(v1_, {-20, 900});
  timeline_->UpdateMinMaxFrameOnNewWorkspace();
  EXPECT_EQ(timeline_->endFrame, 251) << "refitted again without a new workspace";
  EXPECT_EQ(timeline_->pixelsPerFrame, zoom);
}

TEST_F(TimelineHitTest, SnappingReachesKeysAndBarPointsOfTheVisibleRows) {
  Keys(v1_, {40});
  Keys(sk_, {70});
  b_->trims[bar_] = {0, 10, 20, 0, 30};
  // At ten pixels a frame the 14-pixel radius is 1.4 frames: 40.8 is 0.8 from the key and snaps,
  // while 43.0 is 3 away and stays.
  EXPECT_EQ(TLSnapFrame(timeline_, 40.8, kSnapKeys), 40.0);
  EXPECT_EQ(TLSnapFrame(timeline_, 69.5, kSnapKeys), 70.0);  // a folder row's descendant
  EXPECT_EQ(TLSnapFrame(timeline_, 20.6, kSnapBarPoints), 20.0);
  EXPECT_EQ(TLSnapFrame(timeline_, 20.6, kSnapKeys), 20.6);
  EXPECT_EQ(TLSnapFrame(timeline_, 43.0, kSnapKeys), 43.0);  // beyond 14 pixels
}

TEST_F(TimelineHitTest, ABandOverABarSelectsItsSlideOrTheTrimHandlesItTouches) {
  b_->trims[bar_] = {0, 10, 20, 0, 30};
  const int32_t top = RowTop(bar_) + 2;
  TLRubberBand band;
  band.Init(timeline_);
  // From 150 to 170 the band lies inside the bar, which runs from 115 to 215, and touches neither
  // end, so it selects the slide part.
  band.Begin(150, top, 0);
  band.Track(170, top + 12, 0);
  band.End();
  Node* slide = TLFindSelectionNode(timeline_, bar_, nullptr, Node::kSlide);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->flags, 0) << "committed";
  EXPECT_TRUE(rows_->IsEntrySelected(Row(bar_)));

  band.Begin(100, top, 0);
  // Marks change while the band is dragged, before End. This one reaches the in point at 115 but
  // not the out point at 215, and the slide selected by the earlier band is dropped.
  band.Track(120, top + 12, TLRubberBand::kQualTrimParts);
  EXPECT_EQ(TLFindSelectionNode(timeline_, bar_, nullptr, Node::kSlide), nullptr);
  EXPECT_NE(TLFindSelectionNode(timeline_, bar_, nullptr, Node::kTrimIn), nullptr);
  EXPECT_EQ(TLFindSelectionNode(timeline_, bar_, nullptr, Node::kTrimOut), nullptr);
  // Shrunk off the bar: what the band marked goes again.
  band.Track(101, top + 1, TLRubberBand::kQualTrimParts);
  EXPECT_EQ(TLFindSelectionNode(timeline_, bar_, nullptr, Node::kTrimIn), nullptr);
  band.End();
}

TEST_F(TimelineHitTest, NextAndPreviousMarkerOfTheSelectedFolders) {
  fb_->SetCanAddMarkers(1, 0);
  fb_->GetMarkerList()->AddMarker(12.0);
  fb_->GetMarkerList()->AddMarker(30.0);
  rows_->SelectEntry(Row(fb_), false, false);
  ASSERT_TRUE(rows_->IsEntrySelected(Row(fb_)));
  double out = 0.0;
  EXPECT_EQ(timeline_->GetNextMarker(15.0, out, 0), 0) << "only while the context is current";
  app_->GetViewManager()->SetCurrentInputContext(timeline_->GetInputContext());
  ASSERT_EQ(timeline_->GetNextMarker(15.0, out, 0), 1);
  EXPECT_EQ(out, 30.0);
  ASSERT_EQ(timeline_->GetPrevMarker(15.0, out, 0), 1);
  EXPECT_EQ(out, 12.0);
  EXPECT_EQ(timeline_->GetNextMarker(31.0, out, 0), 0);
  // The context belongs to the timeline, so the view manager lets go of it before the fixture is
  // torn down.
  app_->GetViewManager()->SetCurrentInputContext(nullptr);
}

}  // namespace
