// The save-changes dialog in the running application: closing a modified workspace shows it,
// and each of its buttons does its thing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/host_app.h"
#include "palettes/exit_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"

namespace {

class SaveChangesDialogAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    previous_ = SetModalHookKW(&Answer);
    gButton = 0;
    gShown = 0;
  }
  void TearDown() override {
    SetModalHookKW(previous_);
    StartedAppTest::TearDown();
  }

  // What the user sees and presses: the dialog's window with its question and three buttons.
  static void Answer(KWCPalette* dialog) {
    KWPalette* window = dialog->GetPalette();
    if (dynamic_cast<ZPExitDialog*>(dialog) == nullptr || window == nullptr)
      return;
    ++gShown;
    EXPECT_TRUE(IsPaletteWindowShownKW(window));
    EXPECT_EQ(window->title, "Save Changes");
    for (const uint32_t id : {ZPExitDialog::kDontSaveGadget, ZPExitDialog::kSaveGadget,
                              ZPExitDialog::kCancelGadget}) {
      const KWItem* button = window->FindItem(id);
      ASSERT_NE(button, nullptr);
      EXPECT_FALSE(button->IsDisabled());
    }
    const started_app::Grab grab(window);
    EXPECT_TRUE(grab.Valid());
    InjectGadgetEventKW(window->FindItem(gButton), kKWReasonRelease, 0);
  }

  void Close(uint32_t button) {
    gButton = button;
    app_->ActionHandler(kCmdCloseWorkspace, nullptr);
  }

  static std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static inline uint32_t gButton = 0;
  static inline int32_t gShown = 0;
  KWModalHook previous_ = nullptr;
};

TEST_F(SaveChangesDialogAppTest, ClosingAModifiedWorkspaceAsksAndEachButtonDoesItsThing) {
  const std::string opened = app_->GetWorkspaceFullName();
  ASSERT_FALSE(opened.empty());

  // Cancel keeps the modified workspace open with its changes.
  app_->DirtyWorkspace();
  Close(ZPExitDialog::kCancelGadget);
  EXPECT_EQ(gShown, 1);
  EXPECT_EQ(app_->GetWorkspaceFullName(), opened);
  EXPECT_NE(app_->IsWorkspaceDirty(), 0);

  // Save writes the workspace to its file and closes it.
  const std::string saved = folder_ + "/saved.vwk";
  app_->SetWorkspacePath(saved.c_str());
  Close(ZPExitDialog::kSaveGadget);
  EXPECT_EQ(gShown, 2);
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_NE(Read(saved).find("NewOperator"), std::string::npos);
  EXPECT_NE(app_->GetWorkspaceFullName(), saved);

  // Don't Save closes it and leaves the file as it was.
  ASSERT_EQ(app_->OpenWorkspace(saved.c_str()), 1);
  const std::string before = Read(saved);
  app_->DirtyWorkspace();
  Close(ZPExitDialog::kDontSaveGadget);
  EXPECT_EQ(gShown, 3);
  EXPECT_NE(app_->GetWorkspaceFullName(), saved);
  EXPECT_EQ(Read(saved), before);

  // Without changes nothing is asked.
  ASSERT_EQ(app_->OpenWorkspace(saved.c_str()), 1);
  ASSERT_EQ(app_->IsWorkspaceDirty(), 0);
  Close(ZPExitDialog::kCancelGadget);
  EXPECT_EQ(gShown, 3);
  EXPECT_NE(app_->GetWorkspaceFullName(), saved);
}

}  // namespace
