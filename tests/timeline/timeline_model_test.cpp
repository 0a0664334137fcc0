/*
 * Exercises the timeline's own state over the fixture's tree: the list of selected keys, the
 * stepping between keyframes, the selection of rows on request and the re-evaluation of changed
 * channels. Rows and keys are selected separately, and many calls start from the selected rows, so
 * the tests select those first. Some behaviour also depends on whether the timeline's input
 * context is the view manager's current one, which Activate arranges, and on settings kept in the
 * application's database.
 */
#include <gtest/gtest.h>

#include <vector>

#include "channels/channel_engine.h"
#include "channels/expression.h"
#include "core/data_base.h"
#include "platform/kwclass/kw_string.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/timeline.h"
#include "timeline/timeline_input_context.h"
#include "timeline/timeline_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"

namespace {

using Node = TimelineSelectionNode;

// The application's timeline over the workspace tree (see TimelineTreeTest).
class TimelineModelTest : public TimelineTreeTest {
 protected:
  // The view manager must let go of the timeline's context before the base fixture is torn down.
  // The null checks cover a SetUp that stopped early.
  void TearDown() override {
    if (app_ && app_->GetViewManager()) app_->GetViewManager()->SetCurrentInputContext(nullptr);
    TimelineTreeTest::TearDown();
  }
  void Activate() {
    app_->GetViewManager()->SetCurrentInputContext(timeline_->GetInputContext());
  }
};

// A selection node is matched to its key again by frame: the key recreated on 10 keeps its node,
// which then points at the new ChannelData, while the node for the deleted key on 20 goes. A node
// with a null key needs only its channel's row, so the one for e_ stays.
TEST_F(TimelineModelTest, ValidationFindsRecreatedKeysAndDropsWhatIsGone) {
  k_->InsertKeyframe(10, 1.0, 0, 0, 0);
  k_->InsertKeyframe(20, 2.0, 0, 0, 0);
  Node* at10 = TLAddEntrySelectionNode(timeline_, Row(k_), GetKeyframe(k_, 10), Node::kKey);
  TLAddEntrySelectionNode(timeline_, Row(k_), GetKeyframe(k_, 20), Node::kKey);
  ChannelHeader gone;  // a channel without a row
  // The dragged node belongs to a channel without a row, so validation removes it and must also
  // clear draggedNode, which would otherwise point at a removed node.
  timeline_->draggedNode = TLAddSelectionNode(timeline_, &gone, nullptr, Node::kSlide);
  Node* expression = TLAddEntrySelectionNode(timeline_, Row(e_), nullptr, Node::kKey);

  DeleteKeyframe(k_, 10);
  k_->InsertKeyframe(10, 5.0, 0, 0, 0);
  DeleteKeyframe(k_, 20);
  TLValidateSelection(timeline_);

  std::vector<Node*> left;
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  Node* cursor = nullptr;
  while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) left.push_back(cursor);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], at10);
  EXPECT_EQ(at10->key, GetKeyframe(k_, 10));
  EXPECT_EQ(left[1], expression);
  EXPECT_EQ(timeline_->draggedNode, nullptr);
}

TEST_F(TimelineModelTest, ValidationOverManyChannelsKeepsThoseWithRows) {
  // Past a few channels the rows are found by one walk over the tree.
  ChannelHeader gone;
  // Nine channels with rows and one without go in; the survivors must come out in the order they
  // were added, since the vectors are compared element by element.
  const std::vector<ChannelHeader*> shown = {k_, e_, p_, fk_, bar_, child_, v1_, v2_, sk_};
  for (ChannelHeader* channel : shown) TLAddSelectionNode(timeline_, channel, nullptr, Node::kKey);
  TLAddSelectionNode(timeline_, &gone, nullptr, Node::kKey);
  TLValidateSelection(timeline_);
  std::vector<ChannelHeader*> left;
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  Node* cursor = nullptr;
  while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) left.push_back(channel);
  EXPECT_EQ(left, shown);
}

TEST_F(TimelineModelTest, RouteRatesCountOnlyBeyondThreeHundredthsOfAFrame) {
  // At rate 1 the row's scale, local / rate, is the local rate itself, which is how the test reads
  // it.
  b_->rate = 1.0;
  const double local = GetEntryTimeScale(Row(v1_));  // the time manager's local rate
  ASSERT_GT(local, 1.0);
  const struct {
    double rate;
    // The cases sit 1e-6 on either side of a difference of 0.031, so rounding in the subtraction
    // cannot tip them over. Within the limit the scale is exactly 1, not local / rate.
    bool scaled;
  } cases[] = {{local + 0.031 - 1e-6, false},
               {local - 0.031 + 1e-6, false},
               {local + 0.031 + 1e-6, true},
               {local - 0.031 - 1e-6, true}};
  for (const auto& c : cases) {
    b_->rate = c.rate;
    double offset = -1.0;
    double scale = -1.0;
    GetEntryTimeMapping(Row(v1_), &offset, &scale);
    EXPECT_EQ(offset, 0.0) << c.rate;
    EXPECT_DOUBLE_EQ(scale, c.scaled ? local / c.rate : 1.0) << c.rate;
  }
}

// A channel with an expression contributes one node with a null key, standing for the expression
// text; a keyed channel contributes one node per key.
TEST_F(TimelineModelTest, SelectAllKeysTakesEveryKeyOnceAndTheExpressionText) {
  k_->InsertKeyframe(1, 1.0, 0, 0, 0);
  k_->InsertKeyframe(2, 2.0, 0, 0, 0);
  ASSERT_EQ(e_->CreateExpression(), 1);
  rows_->SelectEntry(Row(k_), false, false);
  rows_->SelectEntry(Row(e_), false, false);
  TLSelectAllKeys(timeline_);
  std::vector<std::pair<ChannelHeader*, ChannelData*>> keys;
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  Node* cursor = nullptr;
  while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) keys.emplace_back(channel, key);
  const std::vector<std::pair<ChannelHeader*, ChannelData*>> expected = {
      {k_, GetKeyframe(k_, 1)}, {k_, GetKeyframe(k_, 2)}, {e_, nullptr}};
  EXPECT_EQ(keys, expected);
}

TEST_F(TimelineModelTest, NextAndPreviousKeyframeOfTheSelectedRows) {
  Keys(v1_, {5, 30});
  Keys(v2_, {12, 40});
  rows_->SelectEntry(Row(v1_), false, false);
  rows_->SelectEntry(Row(v2_), false, false);
  double t = 10.0;
  EXPECT_EQ(timeline_->GetNextKeyframe(t), 0) << "only while the timeline's context is current";

  Activate();
  SetTime(10.0);
  KWTimeValue next{0.0, 0.0};
  // The search starts from the manager's time, 10, and not from the 0 in next, which would have
  // found v1's key on 5. Of the candidates 30 and 12 the nearer one wins.
  app_->GetTimeManager()->GetNextKeyframe(&next);
  EXPECT_EQ(next.value, 12.0);
  t = 35.0;
  // Going back from 35, v1 offers 30 and v2 offers 12, so the later one is taken.
  ASSERT_EQ(timeline_->GetPrevKeyframe(t), 1);
  EXPECT_EQ(t, 30.0);
}

// The two shares tell the roundings apart: flooring 12.5 would give 12 instead of 13, and rounding
// 12.7 would give 13 instead of 12.
TEST_F(TimelineModelTest, NextKeyframeRoundsAndPreviousFloors) {
  // Normalised time: a key's timeline frame is its share of the key range in percent.
  k_->SetNormalizedTime(1);
  for (const int32_t frame : {0, 1, 8}) k_->InsertKeyframe(frame, 1.0, 0, 0, 0);
  p_->SetNormalizedTime(1);
  for (const int32_t frame : {0, 127, 1000}) p_->InsertKeyframe(frame, 1.0, 0, 0, 0);
  Activate();
  rows_->SelectEntry(Row(k_), false, false);
  double t = 5.0;  // k's frame 0.4: the next key is at 1, 12.5 %
  ASSERT_EQ(timeline_->GetNextKeyframe(t), 1);
  EXPECT_EQ(t, 13.0);
  // k has to leave the selection, because its key at 12.5 % would also floor to 12 and could hide
  // a wrong answer for p.
  rows_->DeselectAll(false);
  rows_->SelectEntry(Row(p_), false, false);
  t = 50.0;  // p's frame 500: the previous key is at 127, 12.7 %
  ASSERT_EQ(timeline_->GetPrevKeyframe(t), 1);
  EXPECT_EQ(t, 12.0);
}

TEST_F(TimelineModelTest, DisplayChannelsSelectsTheirRowsUnlessAGuardHolds) {
  const std::vector<ChannelHeader*> channels = {k_, p_};
  // This key node is the marker for the whole test: a call that goes through empties the key
  // selection, so a list that still has entries shows that a guard stopped it.
  TLAddEntrySelectionNode(timeline_, Row(e_), nullptr, Node::kKey);
  auto untouched = [&](const char* why) {
    EXPECT_FALSE(rows_->IsEntrySelected(Row(k_))) << why;
    EXPECT_FALSE(List_Empty(&timeline_->selectionList)) << why;
  };
  DisplayChannelsZP(nullptr, std::vector<ChannelHeader*>{});
  untouched("no channels");
  ChannelHeader stranger;
  DisplayChannelsZP(nullptr, std::vector<ChannelHeader*>{&stranger});
  untouched("no row found");

  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  // The setting is the integer stored under the timeline's class IDs; writing through the returned
  // pointer switches the behaviour off and on.
  ASSERT_NE(db, nullptr);
  const ZPClassID id = timeline_->ClassID();
  int* context = db->FindOrAddEntry<int>(timeline_->SuperClassID(), &id, "Timeline", "Context", 1);
  *context = 0;
  DisplayChannelsZP(nullptr, channels);
  untouched("context off");
  *context = 1;

  Activate();
  DisplayChannelsZP(nullptr, channels);
  untouched("the timeline is being worked in");
  app_->GetViewManager()->SetCurrentInputContext(nullptr);

  // A connections notification still pending means the rows may be replaced, so the call does
  // nothing until the notification is cleared.
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyConnections);
  DisplayChannelsZP(nullptr, channels);
  untouched("rows about to be rebuilt");
  app_->GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);

  DisplayChannelsZP(nullptr, channels);
  EXPECT_TRUE(rows_->IsEntrySelected(Row(k_)));
  EXPECT_TRUE(rows_->IsEntrySelected(Row(p_)));
  EXPECT_TRUE(List_Empty(&timeline_->selectionList));

  // Everything shown is selected already: nothing changes.
  TLAddEntrySelectionNode(timeline_, Row(e_), nullptr, Node::kKey);
  DisplayChannelsZP(nullptr, channels);
  EXPECT_FALSE(List_Empty(&timeline_->selectionList));
}

// The two constructors read different settings: the timeline built over a tree reports graph view,
// the application's does not. The input context exists only after Init.
TEST_F(TimelineModelTest, TheListFormBindsTheCustomSettingsAndWorkspaceCloseArmsTheRefit) {
  Timeline custom(*tree_);
  EXPECT_EQ(custom.IsGraphView(), 1);
  EXPECT_EQ(custom.GetInputContext(), nullptr) << "not initialised";
  custom.Init();
  EXPECT_NE(custom.GetInputContext(), nullptr);
  EXPECT_EQ(timeline_->IsGraphView(), 0);
  // Cleared first, so that the 1 seen afterwards can only come from WorkspaceClose.
  timeline_->refitPending = 0;
  TLAddSelectionNode(timeline_, k_, nullptr, Node::kKey);
  timeline_->WorkspaceClose();
  EXPECT_EQ(timeline_->refitPending, 1);
  EXPECT_TRUE(List_Empty(&timeline_->selectionList));
}

TEST_F(TimelineModelTest, ChangedChannelsAreEvaluatedAtTheTimeManagersTime) {
  // A graph of a normalised-time channel: the timeline's frame is a percentage.
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  const ZPClassID id = timeline_->ClassID();
  int* graph = db->FindOrAddEntry<int>(timeline_->SuperClassID(), &id, "Timeline", "GraphView", 0);
  *graph = 1;
  sk_->SetNormalizedTime(1);
  rows_->SelectEntry(Row(sk_), false, false);
  // With the graph view on and a normalised channel selected, the timeline stops counting in
  // frames, so its current frame no longer equals the time manager's 40.
  EXPECT_EQ(timeline_->IsTimeBased(), 0);
  SetTime(40.0);
  v1_->InsertKeyframe(0, 0.0, 0, 0, 0);
  v1_->InsertKeyframe(100, 100.0, 0, 0, 0);
  // v2 reads v1: evaluated once, it follows v1's changes.
  const KWCString script(("VN.GetChannelValue('" + PathOf(v1_, 0) + "')").c_str());
  ASSERT_EQ(v2_->CreateExpression(&script), 1);
  // This evaluation has to come before the change is reported, as it ties v2 to v1; the later
  // check on v2 relies on it.
  EXPECT_DOUBLE_EQ(GetChannelValue(v2_, 40.0, 1), GetUnmappedChannelValue(v1_, 40.0, 0));
  timeline_->UpdateCurrentFrame();
  ASSERT_NE(timeline_->GetCurrentFrame(), 40);
  timeline_->HandleChannelChange(v1_, 0);
  EXPECT_DOUBLE_EQ(v1_->CurrentValue(), GetUnmappedChannelValue(v1_, 40.0, 0));
  EXPECT_DOUBLE_EQ(v2_->CurrentValue(), GetUnmappedChannelValue(v1_, 40.0, 0));
  // Guards against a false pass: evaluating at the timeline's percentage frame would give another
  // value than evaluating at 40.
  EXPECT_NE(v2_->CurrentValue(), GetUnmappedChannelValue(v1_, timeline_->GetCurrentFrame(), 0));
  EXPECT_EQ(CurrentFrameZP(), 40.0);
  *graph = 0;
}

}  // namespace
