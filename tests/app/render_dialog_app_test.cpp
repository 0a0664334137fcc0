// The "Render" command of the running application: the output settings dialog, a run started
// with its Process button, the bar filling, the dialog closing by itself and the files there.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "document/operator.h"
#include "document/output_info.h"
#include "document/workspace.h"
#include "palettes/output_settings_dlg.h"
#include "platform/kw/node_list.h"
#include "platform/kw/user_message.h"
#include "platform/media/clip.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"

namespace {

class RenderDialogAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetModalHookKW(previousHook_);
    gDialog = nullptr;
    StartedAppTest::TearDown();
  }

  // A selected PNG output of frames 0 to 9 on the workspace's first operator.
  ZPOutputInfo* AddOutput() {
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    if (!workspace)
      return nullptr;
    List& operators = workspace->GetOperatorList();
    MinNode* first = operators.lh_Head.ln_Succ;
    if (!first || !first->ln_Succ)
      return nullptr;
    ZPOperator* op = static_cast<ZPOperatorLink*>(first)->op;
    ZPOutputInfo* output = op ? op->AddOutputInfo(1) : nullptr;
    if (!output)
      return nullptr;
    output->SetAllOperatorInfo();
    output->SetVideoFormat(FindFormatKW("PNG"));
    std::filesystem::create_directories(folder_ + "/out");
    output->SetVideoOutputFile((folder_ + "/out/render.png").c_str());
    output->SetFirstFrame(0, 1);
    output->SetLastFrame(9, 1);
    return output;
  }

  void Hook(KWModalHook hook) { previousHook_ = SetModalHookKW(hook); }

  static inline ZPOutputSettingsDlg* gDialog = nullptr;
  static inline int32_t gBarEnd = 0;
  static inline bool gCloseDisabled = false;

 private:
  KWModalHook previousHook_ = nullptr;
};

TEST_F(RenderDialogAppTest, ProcessFillsTheBarClosesTheDialogAndWritesTheFiles) {
  ASSERT_NE(AddOutput(), nullptr);
  Hook([](KWCPalette* palette) {
    auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
    if (!dialog)
      return;
    gDialog = dialog;
    PushCurrentPaletteKW(dialog->GetPalette());
    KWItem* process = FindItemKW(ZPOutputSettingsDlg::kProcessButton);
    PopCurrentPaletteKW();
    ASSERT_NE(process, nullptr);
    InjectGadgetEventKW(process, kKWReasonRelease, 0);
    PushCurrentPaletteKW(dialog->GetPalette());
    KWItem* close = FindItemKW(ZPOutputSettingsDlg::kCloseButton);
    gCloseDisabled = close && close->IsDisabled();
    PopCurrentPaletteKW();
    for (int32_t i = 0; i < 200 && dialog->GetPalette(); ++i) {
      RunJobsKW();
      if (dialog->GetProgBarEnd() > 0)
        gBarEnd = dialog->GetProgBarEnd();
    }
  });
  // The run ends with a message naming the files; the test reads it rather than answers it.
  KWRecordingSink messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  app_->ActionHandler(kCmdRender, nullptr);
  SetMessageSinkKW(previous);
  ASSERT_NE(gDialog, nullptr);
  EXPECT_TRUE(gCloseDisabled);
  ASSERT_EQ(messages.Entries().size(), 1u);
  EXPECT_NE(messages.Entries()[0].text.find(folder_ + "/out/render.0000.png"), std::string::npos)
      << messages.Entries()[0].text;
  EXPECT_EQ(gBarEnd, 10);
  for (int32_t i = 0; i < 10; ++i) {
    const std::string name = "render.000" + std::to_string(i) + ".png";
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/out/" + name)) << name;
  }
}

TEST_F(RenderDialogAppTest, ABareNameTypedForTheOutputLandsInTheRenderFolder) {
  ZPOutputInfo* output = AddOutput();
  ASSERT_NE(output, nullptr);
  output->SetVideoFormat(FindFormatKW("TIFF"));
  char* render = app_->GetDirectorySetting(3);
  ASSERT_NE(render, nullptr);
  std::strcpy(render, (folder_ + "/renders/").c_str());
  Hook([](KWCPalette* palette) {
    auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
    if (!dialog)
      return;
    dialog->TypeOutputFile("out.tif");
    dialog->Close(0);
  });
  app_->ActionHandler(kCmdRender, nullptr);
  EXPECT_EQ(output->GetClip()->outputFile, folder_ + "/renders/out.tif");
}

}  // namespace
