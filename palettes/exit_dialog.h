#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/palette.h"

class KWCApplication;

// The save-changes question asked before the workspace closes: Don't Save (100), Save (101)
// and Cancel (102), with the keys D, S and C. Its modal result: 1 to go on (the workspace was
// saved, or the user chose to discard the changes), 0 to stay (the user cancelled, or the save
// failed, so nothing is lost).
//
// Without a user interface no window opens: the question goes to the message sink, which
// answers for the absent user, unless a modal hook drives the dialog (tests). Main thread only.
class ZPExitDialog : public KWCDialog {
 public:
  static constexpr uint32_t kDontSaveGadget = 100;
  static constexpr uint32_t kSaveGadget = 101;
  static constexpr uint32_t kCancelGadget = 102;
  static constexpr uint32_t kMessageGadget = 104;

  // `messageId`: the string asking the question, with one placeholder for the workspace's
  // name. Without `allowCancel` Cancel is disabled and C answers as D: the question must be
  // answered.
  ZPExitDialog(KWCApplication* app, uint32_t messageId, int32_t allowCancel);
  ZPExitDialog(const ZPExitDialog&) = delete;
  ZPExitDialog& operator=(const ZPExitDialog&) = delete;
  ~ZPExitDialog() override = default;

  const char* GetName() const override { return title_.c_str(); }
  int32_t DoModal(int32_t placement = 0) override;
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnKey(KWPaletteEvent* event) override;
  // Return saves.
  uint32_t GetDefaultGadget() const override { return kSaveGadget; }
  // The window's close button cancels (or answers as Don't Save when cancel is not allowed).
  int32_t OnAskClose(KWPaletteEvent* event) override;

  int32_t AllowsCancel() const { return allowCancel_; }
  // The question as shown: the message with the workspace's name.
  std::string GetMessage() const;

 private:
  void Save();
  void CancelOrDontSave();

  uint32_t messageId_;
  int32_t allowCancel_;
  std::string title_;
};
