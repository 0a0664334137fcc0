/*
 * Checks the tracker's channel kinds against the static ChannelInfo record each one has: its
 * limits, its steps and its value names. Values are written and read back through real channels,
 * and the records are compared with those of the general kinds. Cloning is tested on a single
 * channel and on a whole tracker folder. The reference-mode names sit in one static record that
 * outlives a test, so tests that look at them clear the pointer first.
 */
#include "tracker/tracker_channels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <typeinfo>
#include <memory>
#include <string>

#include "channels/channel_folder.h"
#include "platform/kw/strings.h"
#include "tracker/tracker.h"

namespace {

class TrackerChannelsTest : public ::testing::Test {
 protected:
  // Runs once before the first test; the name checks compare with GetStringKW, which reads this
  // table.
  static void SetUpTestSuite() {
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
  }
};

// Evaluation clamps to each kind's record, whether or not its limits flag is set.
TEST_F(TrackerChannelsTest, EvaluationClampsToTheKindsLimits) {
  ZPChannelFolder root(nullptr, "root", 1);
  ChannelTrans trans(&root, "trans", 0.0, 1, 0);
  ChannelSize size(&root, "size", 0.0, 1, 0);
  ChannelPercentHigh percent(&root, "percent", 0.0, 1, 0);
  ChannelRefMode mode(&root, "mode", 1.0, 1, 0);
  struct Case {
    ZPChannel* channel;
    double set;
    double expected;
  } cases[] = {
      {&size, 5.0, 8.0},        {&size, 200.0, 200.0},    {&percent, 1.3, 1.0},
      {&percent, -0.2, 0.0},    {&percent, 0.37, 0.37},   {&mode, 3.0, 2.0},
      {&mode, 0.0, 1.0},        {&trans, -5000.0, -5000.0}, {&trans, 1e31, 1e30},
  };
  // Rows may share a channel because each value is read back before the next is written. A size of
  // 5 reads as 8, its minimum, and a mode of 3 reads as 2, its maximum.
  for (const Case& c : cases) {
    c.channel->SetValue(c.set, 4.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
    EXPECT_DOUBLE_EQ(c.channel->GetValue(4.0), c.expected)
        << c.channel->GetName() << " set to " << c.set;
  }
}

TEST_F(TrackerChannelsTest, RecordsDifferFromTheGeneralKindsOnlyWhereTheyShould) {
  const ChannelInfo& d = ZPChannelDouble::chInfoDouble_;
  const ChannelInfo& t = ChannelTrans::_trans;
  // A byte comparison, so pointer members such as enumNames must hold the same address, not just
  // equal text.
  EXPECT_EQ(std::memcmp(&d, &t, sizeof(ChannelInfo)), 0);

  const ChannelInfo& s = ChannelSize::_size;
  EXPECT_EQ(s.infoFlags, 0u);
  EXPECT_EQ(s.min, 8.0);
  EXPECT_EQ(s.max, d.max);
  EXPECT_EQ(s.step, d.step);

  // A copy, because its step is overwritten below to leave the step as the one permitted
  // difference; the shared record must stay as it is.
  ChannelInfo p = ChannelPercentHigh::_percent;
  EXPECT_EQ(p.step, 0.01);
  p.step = ZPChannelPercent::chInfoPercent_.step;
  EXPECT_EQ(std::memcmp(&p, &ZPChannelPercent::chInfoPercent_, sizeof(ChannelInfo)), 0);

  const ChannelInfo& m = ChannelRefMode::_refMode;
  EXPECT_EQ(m.infoFlags, 1u);
  EXPECT_EQ(m.min, 1.0);
  EXPECT_EQ(m.max, 2.0);
  EXPECT_EQ(m.decDigits, 0);
  EXPECT_EQ(m.valueMul, 50.0);
  EXPECT_EQ(m.step, d.step);
}

// The names come from the string table through the string-id constructor and the copy that
// takes a name; the others leave them alone.
TEST_F(TrackerChannelsTest, ReferenceModeNamesComeFromTheStringTable) {
  ZPChannelFolder root(nullptr, "root", 1);
  ChannelRefMode::_refMode.enumNames = nullptr;
  ChannelRefMode byName(&root, "byName", 1.0, 0, 0);
  EXPECT_EQ(ChannelRefMode::_refMode.enumNames, nullptr);
  ChannelRefMode byId(&root, 5765u, 1.0, 0, 0);
  ASSERT_NE(byId.GetCSVText(), nullptr);
  EXPECT_STREQ(byId.GetCSVText(), GetStringKW(5658));

  // The string-id constructor has just filled the shared pointer, so without this reset the check
  // on the clone would pass even if CloneSub set nothing.
  ChannelRefMode::_refMode.enumNames = nullptr;
  std::unique_ptr<ZPChannelBase> clone(byName.CloneSub(&root, "clone"));
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(static_cast<ZPChannel*>(clone.get())->GetCSVText(), GetStringKW(5658));
}

// A cloned tracker folder has channels of the same classes, with the same unique ids, in the
// same places, and the reference-mode names.
TEST_F(TrackerChannelsTest, ClonedTrackerFolderKeepsClassesAndIds) {
  ZPChannelFolder root(nullptr, "root", 1);
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, &root);
  // Cleared after the tracker is built, so the names found at the end must have been set by
  // cloning.
  ChannelRefMode::_refMode.enumNames = nullptr;
  std::unique_ptr<ZPChannelBase> clone(tracker.GetFolder()->Clone(&root, "copy"));
  ASSERT_NE(clone, nullptr);
  auto* copy = dynamic_cast<ZPChannelFolder*>(clone.get());
  ASSERT_NE(copy, nullptr);

  // Walks both trees in step.
  std::function<void(const ZPChannelFolder&, const ZPChannelFolder&)> compare =
      [&](const ZPChannelFolder& a, const ZPChannelFolder& b) {
        auto ia = a.GetChannels().begin();
        auto ib = b.GetChannels().begin();
        for (; ia != a.GetChannels().end(); ++ia, ++ib) {
          // Stops this level before a missing channel is dereferenced; a fatal assertion in a
          // lambda leaves only that call.
          ASSERT_FALSE(ib == b.GetChannels().end());
          EXPECT_EQ(ia->GetID(), ib->GetID()) << ia->GetName();
          EXPECT_STREQ(ia->GetName(), ib->GetName());
          EXPECT_EQ(typeid(*ia), typeid(*ib)) << ia->GetName();
          if (auto* fa = dynamic_cast<const ZPChannelFolder*>(&*ia))
            compare(*fa, dynamic_cast<const ZPChannelFolder&>(*ib));
        }
        // Catches extra channels at the end of the clone, which the loop over the original would
        // not reach.
        EXPECT_TRUE(ib == b.GetChannels().end());
      };
  // Comparison starts at the children, so the new name given to the top folder does not count as a
  // difference.
  compare(*tracker.GetFolder(), *copy);

  auto* type = dynamic_cast<ChannelRefMode*>(copy->FindChannel(ZPTracker::kRefFolderID) ?
      static_cast<ZPChannelFolder*>(copy->FindChannel(ZPTracker::kRefFolderID))
          ->FindChannel(ZPTracker::kTypeID) : nullptr);
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->GetCSVText(), GetStringKW(5658));
  // The clone's reference keys came along.
  auto* refX = dynamic_cast<ChannelTrans*>(
      static_cast<ZPChannelFolder*>(copy->FindChannel(ZPTracker::kRefFolderID))
          ->FindChannel(ZPTracker::kXID));
  ASSERT_NE(refX, nullptr);
  // Frame 10 is the second argument the tracker was built with.
  EXPECT_NE(refX->GetKeyframe(10), nullptr);
}

}  // namespace
