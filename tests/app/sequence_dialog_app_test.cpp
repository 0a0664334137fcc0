// The sequence dialog in the running application: opening one file of a numbered run asks how
// to import it, and accepting the run brings its range at the guessed rate; with a composition
// being worked on, the run is offered at the composition's rate, and Return alone brings the
// picture picked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host_app.h"
#include "document/operator.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "render/file_request.h"
#include "render/static_format.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"

namespace {

class OneFile final : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer& answer) override {
    answer.files = {file};
    return 1;
  }
  std::string file;
};

// Without a workspace: no composition gives its rate, the pictures' size does.
class SequenceDialogAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override { return {}; }
  void TearDown() override {
    SetModalHookKW(previousHook_);
    SetFileDialogSinkKW(previousSink_);
    StartedAppTest::TearDown();
  }

  static void Press(KWCPalette* palette, uint32_t id) {
    PushCurrentPaletteKW(palette->GetPalette());
    KWItem* item = FindItemKW(id);
    PopCurrentPaletteKW();
    ASSERT_NE(item, nullptr) << id;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }

  // Pictures `stem`0001.png to `stem`NNNN.png of `count` files in folder_.
  void WriteRun(const std::string& stem, int32_t count, int32_t width, int32_t height) {
    for (int32_t i = 1; i <= count; ++i) {
      KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, width, height);
      std::string number = std::to_string(i);
      number.insert(0, 4 - number.size(), '0');
      const std::string path = folder_ + "/" + stem + number + ".png";
      ASSERT_EQ(WriteImageFileKW(path.c_str(), picture, FindFormatKW("PNG")), 1);
      FreeBitmapKW(picture);
    }
  }

  OneFile files_;
  KWFileDialogSink* previousSink_ = nullptr;
  KWModalHook previousHook_ = nullptr;
  static inline int32_t gShown = 0;
};

TEST_F(SequenceDialogAppTest, AcceptingTheRunImportsItsRangeAtTheGuessedRate) {
  WriteRun("shot.", 3, 720, 576);
  files_.file = folder_ + "/shot.0002.png";
  previousSink_ = SetFileDialogSinkKW(&files_);
  previousHook_ = SetModalHookKW([](KWCPalette* palette) {
    ++gShown;
    Press(palette, ZPSequenceDialogModel::kImportSequence);
    Press(palette, ZPSequenceDialogModel::kOk);
  });

  ZPMultiSource request(ZPFileRequest::kLruImport, true, 10);
  ASSERT_TRUE(request.RequestSources(ZPFileRequest::kModeImport, ZPFileRequest::kFilterFootage,
                                     nullptr, kTimeUnitsTimecode));
  EXPECT_EQ(gShown, 1);
  ASSERT_EQ(request.GetCount(), 1);
  const ZPMultiSource::Source& source = request.GetSource(0);
  EXPECT_EQ(source.rate, 25.0);
  EXPECT_EQ(source.first, 0.0);
  EXPECT_DOUBLE_EQ(source.last, 3.0 / 25.0);
}

// What the sequence dialog showed when it came up.
struct DialogShown {
  bool sequenceChosen = false;
  bool singleChosen = false;
  double rate = 0.0;
};

// On the example workspace, whose Gain plays at 24 frames per second.
class SequenceDialogInWorkspaceAppTest : public SequenceDialogAppTest {
 protected:
  std::string Workspace() override { return started_app::StartedAppTest::Workspace(); }
  void SetUp() override {
    SequenceDialogAppTest::SetUp();
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
  }
  void TearDown() override {
    SetChoiceDialogSinkKW(previousChoice_);
    SequenceDialogAppTest::TearDown();
  }

  static inline DialogShown gDialog;

  PlainFootageChoice choice_;
  KWChoiceDialogSink* previousChoice_ = nullptr;
};

// File > Open Footage on the first of a run of 24 pictures (a size whose guess is 30 frames
// per second): the run is offered at the workspace's 24, and Return at once brings the picture
// picked, which the dialog shows chosen at start.
TEST_F(SequenceDialogInWorkspaceAppTest, TheRunIsOfferedAtTheWorkspacesRate) {
  ZPOperator* before = ShownOperator();
  ASSERT_NE(before, nullptr);
  WriteRun("shot.", 24, 16, 8);
  files_.file = folder_ + "/shot.0001.png";
  previousSink_ = SetFileDialogSinkKW(&files_);
  previousHook_ = SetModalHookKW([](KWCPalette* palette) {
    ++gShown;
    PushCurrentPaletteKW(palette->GetPalette());
    gDialog.sequenceChosen = GetGadgetStateKW(ZPSequenceDialogModel::kImportSequence) != 0;
    gDialog.singleChosen = GetGadgetStateKW(ZPSequenceDialogModel::kImportSingle) != 0;
    KWItem* rate = FindItemKW(ZPSequenceDialogModel::kRate);
    gDialog.rate = rate ? rate->value : 0.0;
    QWidget* window = qt_input::ItemWidget(FindItemKW(ZPSequenceDialogModel::kOk));
    PopCurrentPaletteKW();
    EXPECT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Return, {}, window));
  });

  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  EXPECT_EQ(gShown, 1);
  EXPECT_FALSE(gDialog.sequenceChosen);
  EXPECT_TRUE(gDialog.singleChosen);
  EXPECT_DOUBLE_EQ(gDialog.rate, 24.0);
  ZPOperator* footage = ShownOperator();
  ASSERT_NE(footage, nullptr);
  EXPECT_NE(footage, before);
}

}  // namespace
