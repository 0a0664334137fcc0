/*
 * Tests a view inside a running application, where its behaviour depends on objects it does not
 * own. All the tests make a PlainView current in pane 2 through ShowCurrent, then change one
 * source of that behaviour and read the result: the zoom limit in the application database, the
 * route and player behind a render request, the preference flags, or the view's own deletion. The
 * database entry and the flags belong to the application, so the tests that change them write a
 * value back at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/preference_manager.h"
#include "render/result_desc.h"
#include "tests/document/route_fixture.h"
#include "tests/support/test_view.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

// The view with the application around it: the view manager's zoom limit, render requests,
// the current view's destruction.

namespace {

class HostRecordingTracker : public ZPTrackerPalette {
 public:
  // Notes the call and then passes it on, so the palette behaves as it would without the
  // recording.
  void Set_Context(ZPTrackerContext* context, double frame) override {
    contexts.push_back({context, frame});
    ZPTrackerPalette::Set_Context(context, frame);
  }
  std::vector<std::pair<ZPTrackerContext*, double>> contexts;
};

// An operator whose frames are interlaced, field 2 first.
class FieldOperator : public RouteOperator {
 public:
  using RouteOperator::RouteOperator;
  void GetStaticFormat(ZPStaticFormat* format) override {
    // The base fills the format first; done the other way round, it could overwrite the field
    // order.
    RouteOperator::GetStaticFormat(format);
    format->fieldOrder = 2;
  }
};

class ViewHostTest : public RouteTest {
 protected:
  // A view current in pane 2; the pane owns it.
  PlainView* ShowCurrent(ZPRouteDesc* route = nullptr, ZPOperator* op = nullptr) {
    ZPViewManager* views = app_->GetViewManager();
    auto* view = new PlainView(TestViewerPane(views, 2), route, nullptr, op);
    views->ActivateView(view, 0, 0, false, false);
    return view;
  }
};

TEST_F(ViewHostTest, ZoomStopsAtTheMaxZoomLevelSetting) {
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  ASSERT_NE(db, nullptr);
  const ZPClassID id = app_->GetViewManager()->ClassID();
  // Returns a pointer to the stored value, with 256 for a new entry, so writing through it changes
  // the limit the view manager reads.
  int32_t* level = db->FindOrAddEntry<long>(1, &id, "ViewManager", "MaxZoomLevel", 256);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(*level, 256);
  *level = 8;
  PlainView* view = ShowCurrent();
  view->SetContentSize(0, 0, 10, 10);
  view->SetZoom(7.0);
  view->ZoomIn(-1, -1, 0);
  view->ZoomIn(-1, -1, 0);
  EXPECT_EQ(view->GetZoom(), 8.0);
  // The limit also bounds zooming out, by its reciprocal: with 8 the range is 1/8 to 8.
  view->SetZoom(1.0 / 8.0);
  view->ZoomOut(-1, -1, 0);
  EXPECT_EQ(view->GetZoom(), 1.0 / 8.0);
  *level = 0;  // a damaged setting still leaves zoom 1
  EXPECT_EQ(app_->GetViewManager()->MaxZoom(), 1u);
  *level = 256;
}

TEST_F(ViewHostTest, SetupResultDescAsksForTheCurrentFrame) {
  auto* op = new FieldOperator(7, 25.0, 100);
  Root(op);
  std::unique_ptr<ZPRouteDesc> route(app_->GetRouteManager()->CreateEasyRoute(op));
  PlainView* view = ShowCurrent(route.get(), op);

  ZPResultDesc none(KWTimeValue{0, 25});
  // Without an operator no packets are asked for.
  view->SetupResultDesc(none, nullptr, 0, 1);
  EXPECT_TRUE(none.GetRequestedPackets().empty());

  ZPResultDesc desc(KWTimeValue{0, 25});
  view->SetFieldMode(zpFieldViewField1);
  // The offset of 2.0 is added to the route's current frame; the expected field order 2 is the one
  // FieldOperator reports.
  view->SetupResultDesc(desc, op, 2.0, 1);
  EXPECT_EQ(desc.GetTimeValue().value, route->GetCurrentFrame() + 2.0);
  EXPECT_EQ(desc.GetTimeValue().rate, 25.0);
  EXPECT_EQ(desc.GetFieldOrder(), 2);
  EXPECT_EQ(desc.GetViewOptions(), view->GetViewOptions());
  std::vector<ZPPacketType> kinds;
  for (const auto& record : desc.GetRequestedPackets())
    kinds.push_back(record.kind);
  EXPECT_EQ(kinds, (std::vector<ZPPacketType>{kPacketBitmap, kPacketSelection}));

  // Playing: the player's frame; not the current view: no selection.
  view->GetPlayer()->SetPlayFrame(40);
  view->GetPlayer()->PlayForward();
  ASSERT_TRUE(view->IsPlaying());
  // Compared with the player's own frame rather than 40, so the check holds whatever starting to
  // play does to it.
  EXPECT_EQ(view->GetCurrentFrame(), view->GetPlayer()->GetPlayFrame());
  app_->GetViewManager()->DeactivateCurrentView();
  ZPResultDesc played(KWTimeValue{0, 25});
  view->SetupResultDesc(played, op, 1.0, 1);
  EXPECT_EQ(played.GetTimeValue().value, view->GetPlayer()->GetPlayFrame() + 1.0);
  EXPECT_EQ(played.GetRequestedPackets().size(), 1u);
  view->GetPlayer()->StopPlaying();
}

TEST_F(ViewHostTest, WireframeWhilePlayingFollowsTheBehaviorFlags) {
  PlainView* view = ShowCurrent();
  uint32_t* flags = app_->GetPreferenceManager()->BehaviorFlags;
  ASSERT_NE(flags, nullptr);
  const uint32_t saved = *flags;
  EXPECT_TRUE(view->DisplayWireframe());
  view->GetPlayer()->PlayForward();
  *flags = saved & ~kPrefShowWireframePlay;
  EXPECT_FALSE(view->DisplayWireframe());
  *flags = saved | kPrefShowWireframePlay;
  EXPECT_TRUE(view->DisplayWireframe());
  *flags = saved;
  view->GetPlayer()->StopPlaying();
}

TEST_F(ViewHostTest, DestroyingTheCurrentViewDetachesEverything) {
  ZPViewManager* views = app_->GetViewManager();
  auto tracker = std::make_unique<HostRecordingTracker>();
  // Taken before the move, since the manager owns the palette afterwards.
  HostRecordingTracker* probe = tracker.get();
  views->SetTrackerPalette(std::move(tracker));
  PlainView* view = ShowCurrent();
  ZPViewPane* pane = view->GetPane();
  ASSERT_EQ(views->GetCurrentView(), view);
  ASSERT_EQ(views->GetCurrentInputContext(), view->GetInputContext());
  // The pane owns the view, yet it is deleted directly here, so the deletion must clear the
  // pointers that the pane and the manager hold, or they would dangle.
  delete view;
  EXPECT_EQ(views->GetCurrentView(), nullptr);
  EXPECT_EQ(views->GetCurrentPane(), nullptr);
  EXPECT_EQ(views->GetCurrentInputContext(), nullptr);
  EXPECT_EQ(pane->GetView(), nullptr);
  // One call in all: the deletion's, with no context and frame 0. Making the view current sent
  // none.
  ASSERT_EQ(probe->contexts.size(), 1u);
  EXPECT_EQ(probe->contexts[0].first, nullptr);
  EXPECT_EQ(probe->contexts[0].second, 0.0);

  // Another view's end leaves the current view and the tracker alone.
  PlainView* current = ShowCurrent();
  delete new PlainView(TestViewerPane(views, 3));
  EXPECT_EQ(views->GetCurrentView(), current);
  EXPECT_EQ(probe->contexts.size(), 1u);
}

}  // namespace
