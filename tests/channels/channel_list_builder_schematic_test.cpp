/*
 * Checks how schematic data attached to channels is saved, by capturing the text a chunk writer
 * produces. A small data class writes one tagged line, so the expected text shows which entry was
 * written and inside which plugin frame. One test saves a data list by itself; the other hangs
 * lists on a channel and on an operator's root, then saves through the channel writer and through
 * the operator.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/schematic_chan_data.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/script_manager.h"
#include "tests/channels/channel_fixture.h"
#include "tests/document/writer_capture.h"

namespace {

// Schematic data that writes one line with its tag.
class TaggedData : public ZPSchematicChanData {
 public:
  explicit TaggedData(int32_t tag) : tag_(tag) {}
  // The tag is the second half of the class id, so FindData can tell entries of this one C++ type
  // apart.
  ZPClassID ClassID() const override { return ZPClassID(0x100u, static_cast<uint32_t>(tag_)); }
  ZPSchematicChanData* Clone() const override { return new TaggedData(tag_); }
  int32_t Save(ZPChunkWriter* writer) override {
    // The chain stops at the first writer call that fails, and the result is then 0.
    return writer->StartChunk("Tag") && writer->WriteLong(tag_) && writer->EndChunk();
  }

 private:
  int32_t tag_;
};

const std::string kOpen = "SetCurrentPlugin 0x781833fa 0x5d223a2f\r\n";
const std::string kClose = "SetCurrentPlugin 0x00000000 0x00000000\r\n";

}  // namespace

TEST(SchematicChanDataTest, EachEntryIsFramedOnItsOwnAndAnEmptyListWritesNothing) {
  ZPSchematicChanDataList list;
  {
    WriterCapture capture;
    EXPECT_EQ(list.MainSave(&capture.writer), 1);
    EXPECT_EQ(capture.Text(), "");
  }
  list.AddChanData(new TaggedData(1));
  list.AddChanData(new TaggedData(2));
  WriterCapture capture;
  EXPECT_EQ(list.MainSave(&capture.writer), 1);
  EXPECT_EQ(capture.Text(), kOpen + "Tag 1\r\n" + kClose + kOpen + "Tag 2\r\n" + kClose);

  // Tag 2 was added last, so it must be the tail; tag 3 was not added and gives null.
  EXPECT_EQ(list.FindData(ZPClassID(0x100u, 2u)), list.GetList().GetTail());
  EXPECT_EQ(list.FindData(ZPClassID(0x100u, 3u)), nullptr);
  std::unique_ptr<ZPSchematicChanDataList> copy(list.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetList().Entries(), 2);
  // The clone must be deep: both lists hold tag 1, at different addresses.
  EXPECT_NE(copy->FindData(ZPClassID(0x100u, 1u)), list.FindData(ZPClassID(0x100u, 1u)));
}

using SchematicSaveTest = ChannelHostTest;

TEST_F(SchematicSaveTest, ChannelsMoveToTheirDataAndBackAndTheRootIsLeftToTheOperator) {
  RootedOperator op(7);
  ZPChannelDouble value(&op.root, "value", 1.0, 1, 0u);
  value.SetOperator(&op);
  value.SetSkipResetChannel(1);
  value.defaultValue = 1.0;
  value.schematicData = std::make_unique<ZPSchematicChanDataList>();
  value.schematicData->AddChanData(new TaggedData(4));
  op.root.schematicData = std::make_unique<ZPSchematicChanDataList>();
  op.root.schematicData->AddChanData(new TaggedData(9));

  app_->GetScriptManager()->SetScramble(0);
  WriterCapture capture;
  capture.writer.SetCurrentChannel(&op.root);
  capture.writer.WriteChannels(&op.root);
  capture.writer.SetCurrentChannel(nullptr);
  const std::string text = capture.Text();
  EXPECT_EQ(text.find("Tag 9"), std::string::npos);
  const size_t cd = text.find("CD value\r\n");
  ASSERT_NE(cd, std::string::npos) << text;
  // The comparison runs to the end of the text, so nothing may follow the closing CD line.
  EXPECT_EQ(text.substr(cd), "CD value\r\n" + kOpen + "Tag 4\r\n" + kClose + "CD :\r\n");

  // The operator writes its root channel's data right after its name lines.
  WriterCapture section;
  ASSERT_EQ(op.MainSave(&section.writer), 1);
  const std::string lines = section.Text();
  const size_t name = lines.find("SetOperatorName");
  const size_t data = lines.find("\t" + kOpen + "\tTag 9\r\n\t" + kClose);
  ASSERT_NE(name, std::string::npos) << lines;
  // npos is the largest size_t, so missing data would pass the order check below and needs this
  // one.
  EXPECT_NE(data, std::string::npos) << lines;
  EXPECT_LT(name, data);
}
