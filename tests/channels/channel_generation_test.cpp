/*
 * Runs edits against a small tree and compares generation numbers taken before and after. One test
 * walks a table of edits on a channel, the other changes the group's child list and then replaces
 * a channel. The fixture owns the tree and builds it top down, since a child links itself to its
 * parent on construction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "core/undo_manager.h"
#include "tests/channels/channel_fixture.h"

namespace {

// root / group / c, d: every edit below the root moves the generations of the channel and of
// every folder above it; reading values moves nothing.
class ChannelGenerationTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    op_ = std::make_unique<RootedOperator>(7);
    group_ = std::make_unique<ZPChannelFolder>(&op_->root, "group", 0u);
    c_ = std::make_unique<ZPChannelDouble>(group_.get(), "c", 0.25, 1, 0);
    d_ = std::make_unique<ZPChannelDouble>(group_.get(), "d", 0.5, 1, 0);
  }
  // Children go before their folders, and the tree goes before the base fixture's teardown. Left
  // to the members' destructors, the tree would live on until after that teardown.
  void TearDown() override {
    d_.reset();
    c_.reset();
    group_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  std::unique_ptr<RootedOperator> op_;
  std::unique_ptr<ZPChannelFolder> group_;
  std::unique_ptr<ZPChannelDouble> c_;
  std::unique_ptr<ZPChannelDouble> d_;
};

TEST_F(ChannelGenerationTest, EveryEditMovesTheChannelAndItsFoldersButNotItsSibling) {
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  struct Edit {
    const char* what;
    std::function<void()> run;
  };
  // Rows run in order on the same channel and build on one another: undo and redo need the key
  // insert before them, and the delete needs the key at 10.
  const std::vector<Edit> edits = {
      {"static value", [&] { c_->SetValue(2.0, op_.get(), 1, 0, 0u); }},
      {"key insert", [&] { c_->SetValue(3.0, 10.0, op_.get(), 1, 1, 0u); }},
      {"undo of the key", [&] { undo->Undo(); }},
      {"redo of the key", [&] { undo->Redo(); }},
      {"key value through the engine",
       [&] {
         double v = 4.0;
         InsertKeyframe(c_.get(), 10, kKeyTagValue, &v, 0);
       }},
      {"key delete", [&] { DeleteKeyframe(c_.get(), 10); }},
      {"extrapolation", [&] { c_->SetExtrapolation(kEpolCycle, kEpolCycle); }},
      {"rename", [&] { c_->SetName("renamed"); }},
      {"new id", [&] { c_->SetUniqueID(99); }},
      {"disabled", [&] { c_->Disable(); }},
      {"expression", [&] { c_->CreateExpression(); }},
      {"expression removed", [&] { c_->RemoveExpression(); }},
      {"all keys freed",
       [&] {
         // The earlier delete left no keys, so one is put at frame 3 to give the next call
         // something to free.
         c_->SetValue(1.0, 3.0, op_.get(), 1, 0, 0u);
         FreeChannelKeys(c_.get());
       }},
  };
  for (const Edit& edit : edits) {
    const uint64_t root = op_->root.GetGeneration(), group = group_->GetGeneration();
    const uint64_t channel = c_->GetGeneration(), sibling = d_->GetGeneration();
    edit.run();
    EXPECT_NE(c_->GetGeneration(), channel) << edit.what;
    EXPECT_NE(group_->GetGeneration(), group) << edit.what;
    EXPECT_NE(op_->root.GetGeneration(), root) << edit.what;
    EXPECT_EQ(d_->GetGeneration(), sibling) << edit.what;
  }
}

TEST_F(ChannelGenerationTest, ChildListChangesMoveTheFolderAndReadingMovesNothing) {
  const uint64_t before = op_->root.GetGeneration();
  double sum = 0;
  for (double t : {0.0, 5.0, 10.0}) sum += c_->GetValue(t) + GetChannelValue(d_.get(), t, 0);
  // Each pass adds 0.25 + 0.5, and these fractions are exact in binary, so the sum of 2.25 can be
  // compared without a tolerance.
  EXPECT_EQ(sum, 3 * 0.75);
  EXPECT_EQ(op_->root.GetGeneration(), before);

  uint64_t last = before;
  // Compares with the number seen at the previous call and then stores the new one, so each call
  // judges just the step before it. It also needs the root to show the same number as the group.
  auto moved = [&] {
    const uint64_t now = group_->GetGeneration();
    const bool changed = now != last && op_->root.GetGeneration() == now;
    last = now;
    return changed;
  };
  group_->RemoveChannel(*d_);
  EXPECT_TRUE(moved()) << "removal";
  group_->AddChannelFront(*d_);
  EXPECT_TRUE(moved()) << "insertion";
  group_->MoveChannel(*d_, ChannelHeader::InsertAtTail, nullptr);
  EXPECT_TRUE(moved()) << "move";
  d_.reset();
  EXPECT_TRUE(moved()) << "deletion";

  // A channel made where another was keeps no generation the old one had.
  const uint64_t oldC = c_->GetGeneration();
  c_.reset();
  c_ = std::make_unique<ZPChannelDouble>(group_.get(), "c", 0.25, 1, 0);
  // The allocator may reuse the old address, so a larger number is what tells the new channel from
  // the old one.
  EXPECT_GT(c_->GetGeneration(), oldC);
}

}  // namespace
