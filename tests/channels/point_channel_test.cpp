/*
 * Checks a channel that joins two value channels, X and Y, into one point: reading and writing
 * both together, copying, deleting keys and recording undo. An edit recorded for undo makes one
 * entry for the whole point, whose item names two script files with the state before and after the
 * edit. The undo tests read these back through the host's undo manager. Without an operator the
 * edit still takes place but leaves no entry.
 */
#include "channels/point_channel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/undo_manager.h"
#include "document/script_manager.h"
#include "platform/kw/strings.h"
#include "tests/channels/channel_fixture.h"

namespace {

class PointChannelTest : public ChannelHostTest {
 protected:
  ZPUndoManager* undo() { return app_->GetUndoManager(); }
};

TEST_F(PointChannelTest, ComponentsAndValues) {
  ZPChannel2DPoint point(nullptr, "center", 3.0, 4.0, 1, 7);
  EXPECT_STREQ(point.GetNameX(), "X");
  EXPECT_STREQ(point.GetNameY(), "Y");
  // The children are numbered within the point, so they have ids 1 and 2 although the point itself
  // has id 7.
  EXPECT_EQ(point.GetX().GetID(), 1u);
  EXPECT_EQ(point.GetY().GetID(), 2u);
  double x = 0.0;
  double y = 0.0;
  point.GetPoint(0.0, &x, &y);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, 4.0);
  point.GetPoint(0.0, nullptr, &y);  // either output may be left out

  point.SetPoint(10.0, 20.0, 5.0, nullptr, 1, 0);
  ZPChannel2DPoint copy(nullptr, "copy", point);
  ASSERT_NE(copy.GetY().GetKeyframe(5), nullptr);
  copy.GetPoint(5.0, &x, &y);
  EXPECT_EQ(y, 20.0);

  ZPChannel2DPoint target(nullptr, "target", 0.0, 0.0, 1, 8);
  target = point;
  // Assignment brings over values and keys, but the target keeps its own name.
  EXPECT_STREQ(target.GetName(), "target");
  ASSERT_NE(target.GetX().GetKeyframe(5), nullptr);
  EXPECT_EQ(target.GetX().GetKeyframe(5)->value, 10.0);
}

TEST_F(PointChannelTest, DeleteKeyframeRemovesYsKeyWhenXHasNone) {
  ZPChannel2DPoint point(nullptr, "p", 0.0, 0.0, 1, 7);
  point.GetY().InsertKeyframe(6, 2.0, 0, 0, 0);
  point.GetX().InsertKeyframe(9, 1.0, 0, 0, 0);
  // Y has a key at 6 and X has not, so each child must be handled separately: stopping when X has
  // nothing to delete would leave Y's key behind.
  point.DeleteKeyframe(6);
  EXPECT_EQ(point.GetY().GetKeyframe(6), nullptr);
  EXPECT_NE(point.GetX().GetKeyframe(9), nullptr);
}

TEST_F(PointChannelTest, SetPointWithUndoRecordsOneEntry) {
  RootedOperator op(5);
  ZPChannel2DPoint point(&op.root, "p", 0.0, 0.0, 1, 0);
  point.SetOperators(&op);
  point.SetPoint(1.0, 2.0, 3.0, &op, 1, 1);
  // Two children change, but a single undo step has to cover both, hence one entry with one item.
  ASSERT_EQ(undo()->GetUndoList().Entries(), 1);
  ZPUndoEntry* entry = undo()->GetLastEntry();
  EXPECT_EQ(entry->GetItems().Entries(), 1);
  EXPECT_STREQ(entry->GetName(), GetStringKW(6033));
  ASSERT_NE(point.GetX().GetKeyframe(3), nullptr);

  point.AnimatePoint(4.0, 5.0, 3.0, &op, 1, 1);
  EXPECT_EQ(undo()->GetUndoList().Entries(), 2);
}

// Binary mode keeps the \r\n the callers look for. A file that cannot be opened gives an empty
// string, which then fails their prefix check.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(PointChannelTest, TheScriptsCaptureThePointBeforeAndAfterTheEdit) {
  ZPScriptManager::GetManager()->SetScramble(0);
  RootedOperator op(5);
  ZPChannel2DPoint point(&op.root, "p", 0.0, 0.0, 1, 0);
  point.SetOperators(&op);
  point.SetPoint(1.0, 2.5, 3.0, &op, 1, 1);
  ZPUndoEntry* entry = undo()->GetLastEntry();
  ASSERT_NE(entry, nullptr);
  auto* item = static_cast<ZPChannel2DPoint::UndoItem*>(entry->GetItems().GetHead());
  const std::string before = ReadText(item->GetUndoScript());
  const std::string after = ReadText(item->GetRedoScript());
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test.
  EXPECT_EQ(before.rfind("\r\nCD", 0), 0u) << before;
  EXPECT_EQ(after.rfind("\r\nCD", 0), 0u) << after;
  // 2.5 is the new Y value and the point began at 0, 0, so the number belongs in the second script
  // alone.
  EXPECT_EQ(before.find("2.5"), std::string::npos);
  EXPECT_NE(after.find("2.5"), std::string::npos) << after;
  EXPECT_EQ(item->GetOperatorID(), 5u);
  EXPECT_EQ(item->IsUndoNext(), 1);
  undo()->Undo();
  EXPECT_EQ(item->IsUndoNext(), 0);
}

TEST_F(PointChannelTest, AnEditThatCannotBeCapturedRecordsNothingAndStillHappens) {
  // No operator: no script can name the point, so nothing is recorded.
  ZPChannel2DPoint point(nullptr, "p", 0.0, 0.0, 1, 7);
  point.SetPoint(1.0, 2.0, 3.0, nullptr, 1, 1);
  EXPECT_EQ(undo()->GetUndoList().Entries(), 0);
  double y = 0.0;
  point.GetPoint(3.0, nullptr, &y);
  EXPECT_EQ(y, 2.0);
}

}  // namespace
