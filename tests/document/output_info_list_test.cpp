/*
 * Checks how an operator keeps its list of outputs through adding, copying, moving, removing,
 * selecting, undoing and saving. Outputs are reached by pointer or by index, and the unique ID
 * shows that the same output is back after a move or an undo. The undo tests make an item between
 * StartUndoSequence and EndUndoSequence, then drive it through the manager. The round trip saves
 * two operators, replaces the workspace, loads the text and expects a second save to match.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/undo_manager.h"
#include "document/add_delete_oi_undo_item.h"
#include "document/output_info.h"
#include "tests/document/output_info_fixture.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/document/writer_capture.h"

namespace {

class OutputListTest : public OutputInfoTest {
 protected:
  void SetUp() override {
    OutputInfoTest::SetUp();
    app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ScriptKindDesc>());
  }

  // Writes the NewOperator lines first and then the operators' own sections, both in the order of
  // `ids`. Each ID must belong to a living operator, since Op gives null for others.
  std::string SaveAll(const std::vector<uint32_t>& ids) {
    WriterCapture capture;
    for (uint32_t id : ids) ZPScriptManager::WriteNewOperator(&capture.writer, Op(id));
    for (uint32_t id : ids) Op(id)->MainSave(&capture.writer);
    return capture.Text();
  }
  ZPOperator* Op(uint32_t id) {
    return app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(id);
  }
  void Load(const std::string& text) {
    scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0, nullptr);
  }
  static std::string NewOperatorLine(uint32_t id) {
    char line[96];
    std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x %u\n",
                  ScriptKindDesc::kID.PartA(), ScriptKindDesc::kID.PartB(), id);
    return line;
  }
};

TEST_F(OutputListTest, ListOperationsKeepOrderAndCount) {
  MetricsOperator* op = Make(1);
  ZPOutputInfo* a = op->AddOutputInfo(1);
  ZPOutputInfo* b = op->AddOutputInfo(0);
  EXPECT_STREQ(a->GetName(), "Output 1");
  EXPECT_STREQ(b->GetName(), "Output 2");
  EXPECT_EQ(a->Parent(), op);
  EXPECT_EQ(op->GetNextOutputInfo(nullptr), a);
  EXPECT_EQ(op->GetNextOutputInfo(a), b);
  EXPECT_EQ(op->GetNextOutputInfo(b), nullptr);
  EXPECT_EQ(op->GetOutputIndex(b), 1);
  // A null output has index -1, an index below zero finds no output, and a null source to copy
  // adds nothing.
  EXPECT_EQ(op->GetOutputIndex(nullptr), -1);
  EXPECT_EQ(op->GetOutputInfo(-2), nullptr);
  EXPECT_EQ(op->AddOutputInfo(1, nullptr), nullptr);

  b->SetVideoOutputFile("/r/b.tif");
  ZPOutputInfo* copy = op->AddOutputInfo(1, b);
  EXPECT_STREQ(copy->GetName(), "Output 3");
  EXPECT_EQ(copy->GetClip()->outputFile, "") << "copies drop the file";

  op->RemoveOutputInfo(a);
  op->RemoveOutputInfo(7);
  EXPECT_EQ(op->GetOutputEntries(), 2);
  EXPECT_EQ(op->GetOutputInfo(0), b);
  op->RemoveAllOutputInfo();
  EXPECT_EQ(op->GetOutputEntries(), 0);
}

// A move keeps the output itself: its transfer and encoder data and its identity.
TEST_F(OutputListTest, MoveKeepsTheOutputItself) {
  MetricsOperator* op = Make(1);
  ZPOutputInfo* a = op->AddOutputInfo(1);
  ZPOutputInfo* b = op->AddOutputInfo(1);
  FTPData ftp;
  ftp.server = "host";
  b->SetFtpData(ftp);
  b->EnableBravela(1);
  b->SetSourceName("src");
  const uint32_t instance = b->GetUniqueID();
  // The 1 moves towards the front, and the result is the new index. At the front another such move
  // stays at 0, a 0 moves back to 1, and a null output or an index past the end gives -1.
  EXPECT_EQ(op->MoveOutputInfo(b, 1), 0);
  EXPECT_EQ(op->GetOutputInfo(0), b);
  EXPECT_EQ(b->GetFtpData().server, "host");
  EXPECT_EQ(b->isBravelaEnabled(), 1);
  EXPECT_STREQ(b->GetSourceName(), "src");
  EXPECT_EQ(b->GetUniqueID(), instance);
  EXPECT_EQ(op->MoveOutputInfo(0, 1), 0);
  EXPECT_EQ(op->MoveOutputInfo(0, 0), 1);
  EXPECT_EQ(op->GetOutputInfo(0), a);
  EXPECT_EQ(op->MoveOutputInfo(nullptr, 1), -1);
  EXPECT_EQ(op->MoveOutputInfo(5, 0), -1);
}

TEST_F(OutputListTest, SelectionPropagatesToTheOperator) {
  MetricsOperator* op = Make(1);
  ZPOutputInfo* a = op->AddOutputInfo(1);
  ZPOutputInfo* b = op->AddOutputInfo(0);
  // The second argument passes the change on to the operator. With `a` off and `b` added
  // unselected, the operator is off too; the last call passes 0 and leaves the operator selected.
  a->SetSelected(0, 1);
  EXPECT_EQ(op->IsSelected(), 0);
  EXPECT_STREQ(a->GetStatus(), "Not Queued");
  b->SetSelected(1, 1);
  EXPECT_EQ(op->IsSelected(), 1);
  b->SetSelected(0, 0);
  EXPECT_EQ(op->IsSelected(), 1);
}

// Outputs may share a name: undo and redo follow the output they recorded.
TEST_F(OutputListTest, UndoFollowsTheOutputNotItsName) {
  MetricsOperator* op = Make(1);
  ZPOutputInfo* a = op->AddOutputInfo(1);
  ZPOutputInfo* b = op->AddOutputInfo(0);
  ZPOutputInfo* c = op->AddOutputInfo(0);
  b->SetName(a->GetName());
  b->SetTake("b's take");
  const uint32_t instance = b->GetUniqueID();
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_TRUE(undo->CanRecord());
  undo->StartUndoSequence();
  // Made before the removal, while the output still exists to be recorded. The 0 marks a deletion,
  // where the next test's 1 marks an addition.
  auto* item = new ZPAddDeleteOIUndoItem(b, 0, "Delete Output", 0);
  undo->EndUndoSequence("Delete Output");
  op->RemoveOutputInfo(b);
  ASSERT_FALSE(item->GetScriptPath().empty());

  undo->Undo();
  ASSERT_EQ(op->GetOutputEntries(), 3);
  // Undo puts it back between `a` and `c`. The unique ID is compared and not the pointer, since
  // `b` was removed.
  ZPOutputInfo* back = op->GetOutputInfo(1);
  EXPECT_EQ(op->GetOutputInfo(0), a);
  EXPECT_EQ(op->GetOutputInfo(2), c);
  EXPECT_EQ(back->GetUniqueID(), instance);
  EXPECT_STREQ(back->GetTake(), "b's take");
  EXPECT_STREQ(back->GetName(), a->GetName());

  // Both names are equal now, so a search by name could take `a` at index 0; the redo must remove
  // index 1.
  undo->Redo();
  ASSERT_EQ(op->GetOutputEntries(), 2);
  EXPECT_EQ(op->GetOutputInfo(0), a);
  EXPECT_EQ(op->GetOutputInfo(1), c);
}

TEST_F(OutputListTest, UndoOfAnAddRemovesItAndRedoAppendsItAgain) {
  MetricsOperator* op = Make(1);
  op->AddOutputInfo(1);
  ZPUndoManager* undo = app_->GetUndoManager();
  undo->StartUndoSequence();
  ZPOutputInfo* added = op->AddOutputInfo(1);
  added->SetJobName("added");
  new ZPAddDeleteOIUndoItem(added, 1, "Add Output", 0);
  undo->EndUndoSequence("Add Output");
  // Another output arrives meanwhile: the re-created one never overwrites it.
  undo->Undo();
  ASSERT_EQ(op->GetOutputEntries(), 1);
  op->AddOutputInfo(0)->SetJobName("other");
  // The list now holds the first output and "other". The redo puts "added" back at index 1, where
  // it was, and "other" moves to 2.
  undo->Redo();
  ASSERT_EQ(op->GetOutputEntries(), 3);
  EXPECT_STREQ(op->GetOutputInfo(1)->GetJobName(), "added");
  EXPECT_STREQ(op->GetOutputInfo(2)->GetJobName(), "other");
}

// Two operators with two outputs each: saved, read back and saved again byte for byte.
TEST_F(OutputListTest, WorkspaceSectionsRoundTripByteForByte) {
  Load(NewOperatorLine(1) + NewOperatorLine(2));
  for (uint32_t id : {1u, 2u}) {
    ZPOperator* op = Op(id);
    ASSERT_NE(op, nullptr);
    for (int n = 0; n < 2; ++n) {
      ZPOutputInfo* output = op->AddOutputInfo(n);
      int32_t found = 0;
      output->SetVideoFormatName(n ? "OpenEXR" : "PNG", &found);
      KWHandle options;
      // Six bytes are no whole number of 4-byte words: saved options are padded with zeros to 8,
      // and the second save must still match.
      options.bytes = {static_cast<uint8_t>(id), 7, 0, 255, 1, 2};
      output->SetVideoFormatOptions(&options);
      output->SetAudioFormatName("FLAC", &found);
      output->SetVideoClipAudioFormatOptions(&options);
      output->SetMaxFrames(500);
      output->SetFirstFrame(static_cast<int32_t>(id) * 10, 1);
      output->SetLastFrame(300 + n, 1);
      output->SetFrameIncrement(n + 1);
      output->SetFrameRenderTime(12);
      output->SetVideoOutputFile(("/renders/op" + std::to_string(id) + "_" + std::to_string(n)).c_str());
      FTPData ftp;
      ftp.server = "ftp host";
      ftp.port = 2100 + n;
      ftp.user = "u";
      ftp.folder = "dir \"q\"";
      ftp.flag = 1;
      output->SetFtpData(ftp);
      output->EnableFtp(1);
      bravelaData encoder;
      std::strcpy(encoder.text1, "a*b");
      std::strcpy(encoder.text3, "three");
      encoder.flag = 2;
      output->SetBravelaData(encoder);
      output->EnableBravela(n);
      output->SetOutputPreset(ZPOutputInfo::kOutputPresetCustom);
      output->SetOriginalWidth(720);
      output->SetOriginalHeight(486);
      // With the aspect lock on, 361 × 486 / 720 = 243.675 is no whole number, so the height
      // settled here must come through the reload unchanged.
      output->SetCustomWidth(361);
    }
  }
  // A moved output keeps what it had.
  Op(2)->MoveOutputInfo(1, 1);
  const std::string first = SaveAll({1, 2});
  EXPECT_NE(first.find("OutputInfo.Ftp on \"ftp host\" 2101"), std::string::npos);

  // The old operators have to be gone before the load, or the second save could show them.
  // `workspace_` must follow the new workspace because its log is read below.
  app_->DeleteCurrentWorkspace();
  workspace_ = app_->CreateNewCurrentWorkspace();
  ASSERT_EQ(Op(1), nullptr);
  Load(first);
  ASSERT_NE(Op(2), nullptr);
  ASSERT_EQ(Op(2)->GetOutputEntries(), 2);
  // Operator 2 had its outputs swapped, so port 2100 + 1 comes first.
  EXPECT_EQ(Op(2)->GetOutputInfo(0)->GetFtpData().port, 2101);
  EXPECT_EQ(Op(2)->GetOutputInfo(0)->isBravelaEnabled(), 1);
  EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().LogCount(), 0);
  EXPECT_EQ(SaveAll({1, 2}), first);
}

}  // namespace
