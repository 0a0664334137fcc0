// The application started on the example workspace: the host's next-keyframe command asks the
// timeline first while the timeline's input context is current.
#include <gtest/gtest.h>

#include <cmath>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kwclass/kw_string.h"
#include "tests/app/started_app_fixture.h"
#include "timeline/timeline.h"
#include "timeline/timeline_input_context.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

class TimelineAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    if (views_) views_->SetCurrentInputContext(nullptr);
    StartedAppTest::TearDown();
  }
  // The colour at the middle of the image the first pane shows.
  bool ShowsAtCentre(const Rgb& colour, Rgb* shown) {
    ZPViewPane* pane = views_->GetViewerPane(0);
    if (pane == nullptr || pane->GetView() == nullptr) return false;
    double x = 320;
    double y = 180;
    pane->GetView()->DoctoViewCoords(&x, &y);
    Grab grab(pane->Gadget()->palette);
    const int32_t gx = pane->Gadget()->left + pane->GetRect().left + static_cast<int32_t>(x);
    const int32_t gy = pane->Gadget()->top + pane->GetRect().top + static_cast<int32_t>(y);
    if (!grab.Valid() || !grab.Contains(gx, gy)) return false;
    *shown = grab.At(gx, gy);
    return Near(*shown, colour);
  }
};

TEST_F(TimelineAppTest, NextKeyFrameGoesToTheSelectedRowsNextKey) {
  ASSERT_NE(views_, nullptr);
  ZPViewPane* pane = views_->GetViewerPane(0);
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(pane->GetView(), nullptr);
  ZPOperator* gain = pane->GetView()->GetRoute() ? pane->GetView()->GetRoute()->GetOperator()
                                                 : nullptr;
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);

  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  ZPFoldEntryListManager* rows = timeline->GetListManager();
  ASSERT_NE(rows, nullptr);
  rows->UnfoldAll();
  ZPFoldEntry* row = rows->FindEntry(red, static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(row, nullptr);
  rows->SelectEntry(row, true, true);
  views_->SetCurrentInputContext(timeline->GetInputContext());

  ZPTimeManager* time = app_->GetTimeManager();
  const KWTimeValue ten{10.0, time->GetFrameRate()};
  time->SetTime(&ten, 0);
  double answer = 10.0;
  ASSERT_EQ(timeline->GetNextKeyframe(answer), 1);
  EXPECT_EQ(answer, 47.0);

  app_->ActionHandler(kCmdNextKeyFrame, nullptr);
  KWTimeValue now{0.0, 0.0};
  time->GetTime(&now);
  EXPECT_EQ(now.value, 47.0);
  const Rgb frame47{26, 77, 128};
  Rgb shown{};
  EXPECT_TRUE(RunUntil([&] { return ShowsAtCentre(frame47, &shown); })) << Text(shown);
}

}  // namespace
