// The save-changes dialog on a headless host, driven through the modal hook: what each button
// and key does, the dialog without Cancel, and a failing save.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "palettes/exit_dialog.h"
#include "platform/kw/user_message.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/support/host_app_fixture.h"

namespace {

std::function<void(KWCPalette*)> gUser;
void DriveExitDialog(KWCPalette* palette) {
  if (gUser)
    gUser(palette);
}

class ExitDialogTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<RecordingHost>();
    app_->CreateNewCurrentWorkspace();
    app_->SetWorkspacePath("/jobs/shot.vwk");
    app_->DirtyWorkspace();
    previous_ = SetModalHookKW(&DriveExitDialog);
  }
  void TearDown() override {
    gUser = nullptr;
    SetModalHookKW(previous_);
    app_.reset();
    HostAppTest::TearDown();
  }

  // Runs the dialog with `act` done in it; answers the result and what was shown.
  int32_t Run(int32_t allowCancel, const std::function<void(KWCPalette*)>& act,
              std::string* message = nullptr, bool* cancelEnabled = nullptr) {
    ZPExitDialog dialog(app_.get(), 5883, allowCancel);
    gUser = [&](KWCPalette* palette) {
      KWPalette* window = palette->GetPalette();
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->title, "Save Changes");
      if (message)
        *message = window->FindItem(ZPExitDialog::kMessageGadget)->label;
      if (cancelEnabled)
        *cancelEnabled = !window->FindItem(ZPExitDialog::kCancelGadget)->IsDisabled();
      act(palette);
    };
    return dialog.DoModal();
  }
  static std::function<void(KWCPalette*)> Press(uint32_t id) {
    return [id](KWCPalette* palette) {
      InjectGadgetEventKW(palette->GetPalette()->FindItem(id), kKWReasonRelease, 0);
    };
  }

  std::unique_ptr<RecordingHost> app_;
  KWModalHook previous_ = nullptr;
};

bool IsWholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                                : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
      return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    i += length;
  }
  return true;
}

// A long name is shortened between characters, never inside one: the last "é" that does not
// fit goes whole.
TEST_F(ExitDialogTest, ALongNameIsCutBetweenCharacters) {
  std::string name(250, 'a');
  for (int i = 0; i < 20; ++i)
    name += "\xC3\xA9";  // é
  app_->SetWorkspacePath(("/jobs/" + name + ".vwk").c_str());
  ZPExitDialog dialog(app_.get(), 5883, 1);
  const std::string message = dialog.GetMessage();
  EXPECT_TRUE(IsWholeUtf8(message)) << message;
  EXPECT_NE(message.find(std::string(250, 'a') + "\xC3\xA9\xC3\xA9"), std::string::npos);
  EXPECT_EQ(message.find(std::string(250, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9"), std::string::npos);
}

// Each button: Don't Save goes on without saving, Save saves to the workspace's file and goes
// on only when that worked, Cancel stays. The message names the workspace.
TEST_F(ExitDialogTest, EachButtonDoesWhatItSays) {
  std::string message;
  bool cancelEnabled = false;
  EXPECT_EQ(Run(1, Press(ZPExitDialog::kDontSaveGadget), &message, &cancelEnabled), 1);
  EXPECT_EQ(message, "The workspace shot has changed. Save the changes before closing it?");
  EXPECT_TRUE(cancelEnabled);
  EXPECT_TRUE(app_->saved.empty());

  EXPECT_EQ(Run(1, Press(ZPExitDialog::kCancelGadget)), 0);
  EXPECT_TRUE(app_->saved.empty());

  // The recording host's save fails: the dialog closes as cancelled, nothing is lost.
  EXPECT_EQ(Run(1, Press(ZPExitDialog::kSaveGadget)), 0);
  EXPECT_EQ(app_->saved, std::vector<std::string>{"/jobs/shot.vwk"});
  EXPECT_NE(app_->IsWorkspaceDirty(), 0);

  // A save that works goes on.
  const std::string file = folder_ + "/shot.vwk";
  app_->SetWorkspacePath(file.c_str());
  app_->realSaves = true;
  EXPECT_EQ(Run(1, Press(ZPExitDialog::kSaveGadget)), 1);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
}

// The keys: C (or Escape) cancels, D discards, S (or Return) saves; letters typed into a
// text field and keys with Control or Alt do nothing. Without Cancel, C answers as D.
TEST_F(ExitDialogTest, KeysFollowTheButtonsAndLeaveTextFieldsAlone) {
  struct Case {
    int32_t allowCancel;
    int32_t key;
    uint32_t modifiers;
    int32_t result;  // -1: still open (ends as no answer, 0)
    bool saves;
  } const cases[] = {
      {1, 'c', 0, 0, false},  {1, 'C', 0, 0, false},  {1, kKWPalKeyEscape, 0, 0, false},
      {1, 'd', 0, 1, false},  {1, 'D', 0, 1, false},  {1, 's', 0, 0, true},
      {1, 'S', 0, 0, true},   {1, kKWPalKeyReturn, 0, 0, true}, {1, kKWPalKeyEnter, 0, 0, true},
      {1, 'd', kKWQualTextEditing, -1, false}, {1, 's', kKWKeyQualControl, -1, false},
      {1, 'c', kKWKeyQualAlt, -1, false},     {1, 'x', 0, -1, false},
      {0, 'c', 0, 1, false},  {0, kKWPalKeyEscape, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " modifiers " + std::to_string(c.modifiers) +
                 " cancel " + std::to_string(c.allowCancel));
    app_->saved.clear();
    bool open = false;
    const int32_t result = Run(c.allowCancel, [&](KWCPalette* palette) {
      EXPECT_EQ(InjectKeyKW(palette->GetPalette(), c.key, 0, c.modifiers), 1);
      open = palette->GetPalette() != nullptr;
    });
    EXPECT_EQ(open, c.result < 0);
    EXPECT_EQ(result, c.result < 0 ? 0 : c.result);
    EXPECT_EQ(app_->saved.size(), c.saves ? 1u : 0u);
  }
}

// Without Cancel the button is disabled, and pressed anyway it answers as Don't Save.
TEST_F(ExitDialogTest, WithoutCancelTheQuestionMustBeAnswered) {
  bool cancelEnabled = true;
  EXPECT_EQ(Run(0, Press(ZPExitDialog::kCancelGadget), nullptr, &cancelEnabled), 1);
  EXPECT_FALSE(cancelEnabled);
  EXPECT_TRUE(app_->saved.empty());
}

// AskCloseWorkspace asks only when there are changes, and goes on as the dialog answers.
TEST_F(ExitDialogTest, AskCloseWorkspaceShowsTheDialogOnlyForChanges) {
  int32_t shown = 0;
  gUser = [&](KWCPalette* palette) {
    ++shown;
    InjectGadgetEventKW(palette->GetPalette()->FindItem(ZPExitDialog::kDontSaveGadget),
                        kKWReasonRelease, 0);
  };
  EXPECT_EQ(app_->AskCloseWorkspace(), 1);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(GetRecordingSinkKW()->Entries().empty()) << "the dialog, not the sink, asked";

  app_->realSaves = true;
  const std::string file = folder_ + "/clean.vwk";
  ASSERT_EQ(app_->SaveWorkspace(file.c_str()), 1);
  ASSERT_EQ(app_->IsWorkspaceDirty(), 0);
  EXPECT_EQ(app_->AskCloseWorkspace(), 1);
  EXPECT_EQ(shown, 1);
}

}  // namespace
