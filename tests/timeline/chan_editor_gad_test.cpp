#include "timeline/chan_editor_gad.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "channels/channel.h"
#include "tests/channels/channel_fixture.h"

namespace {

// Two keyed channels of one operator, shown in a curve editor without a palette.
class ChanEditorGadTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    info_.min = -std::numeric_limits<double>::infinity();
    info_.max = std::numeric_limits<double>::infinity();
    op_ = std::make_unique<RootedOperator>(1);
    a_ = new ZPChannel(&op_->root, "a", &aValue_, &info_, 1, 2);
    b_ = new ZPChannel(&op_->root, "b", &bValue_, &info_, 1, 3);
    for (int32_t frame : {10, 0, 20})
      a_->InsertKeyframe(frame, frame, 1, 0, 0);
    b_->InsertKeyframe(5, 1, 1, 0, 0);
    editor_ = std::make_unique<ZPChanEditorGad>(nullptr, 7);
  }
  void TearDown() override {
    editor_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  std::vector<int32_t> SelectedFrames() {
    std::vector<int32_t> frames;
    ZPChannel* channel = nullptr;
    ChannelData* key = nullptr;
    for (bool more = editor_->GetFirstSelected(channel, key); more;
         more = editor_->GetNextSelected(channel, key))
      frames.push_back(channel == a_ ? key->frame : 1000 + key->frame);
    return frames;
  }

  ChannelInfo info_{};
  double aValue_ = 0;
  double bValue_ = 0;
  std::unique_ptr<RootedOperator> op_;
  ZPChannel* a_ = nullptr;
  ZPChannel* b_ = nullptr;
  std::unique_ptr<ZPChanEditorGad> editor_;
};

TEST_F(ChanEditorGadTest, RecordsKeepDrawingOrder) {
  editor_->AddChannel(nullptr, 1);
  editor_->AddChannel(a_, 0xFF0000);
  editor_->AddChannel(b_, 0x00FF00);
  // Added at the front: b is drawn first.
  ASSERT_EQ(editor_->GetRecords().size(), 2u);
  EXPECT_EQ(editor_->get_first_channel(), b_);
  editor_->MakeChannelActive(b_);
  EXPECT_EQ(editor_->GetRecords().back().channel, b_);
  editor_->ChangeChannelColor(b_, 0x0000FF);
  EXPECT_EQ(editor_->GetRecords().back().colour, 0x0000FFu);
  editor_->RemoveChannel(a_);
  EXPECT_EQ(editor_->get_first_channel(), b_);
  editor_->RemoveChannel(a_);  // not shown: nothing happens
  EXPECT_EQ(editor_->GetRecords().size(), 1u);
}

TEST_F(ChanEditorGadTest, SelectionsIterateByRecordThenFrame) {
  ZPChannel* channel = nullptr;
  ChannelData* key = nullptr;
  EXPECT_FALSE(editor_->GetFirstSelected(channel, key));  // no records
  editor_->AddChannel(a_, 1);
  editor_->AddChannel(b_, 2);
  editor_->SelectAll();
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{1005, 0, 10, 20}));
  editor_->SelectChannel(a_);
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{0, 10, 20}));
  editor_->MakeChannelActive(b_);
  editor_->SelectAll();
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{0, 10, 20, 1005}));
  editor_->SelectNone();
  EXPECT_TRUE(SelectedFrames().empty());
}

TEST_F(ChanEditorGadTest, DeletedKeysLeaveTheSelection) {
  editor_->AddChannel(a_, 1);
  editor_->SelectChannel(a_);
  // Deleted behind the editor's back; a key moved in place is re-sorted.
  a_->DeleteKeyframe(10);
  a_->GetKeyframe(0)->frame = 30;
  a_->GetKeyframe(20)->frame = 0;
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{0, 30}));
}

}  // namespace
