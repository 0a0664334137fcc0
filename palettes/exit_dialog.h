#pragma once

#include <cstdint>

class KWCApplication;

// The save-changes question asked before the workspace closes: Save, Don't Save or Cancel.
// Its answer: 1 to go on (the workspace was saved, or the user chose to discard the changes),
// 0 to stay (the user cancelled, or the save failed, so nothing is lost).
class ZPExitDialog {
 public:
  // `messageId`: the string asking the question, with one placeholder for the workspace's
  // name. Without `allowCancel` the question has no Cancel button: it must be answered.
  ZPExitDialog(KWCApplication* app, uint32_t messageId, int32_t allowCancel);
  ZPExitDialog(const ZPExitDialog&) = delete;
  ZPExitDialog& operator=(const ZPExitDialog&) = delete;
  virtual ~ZPExitDialog() = default;

  int32_t DoModal();
  int32_t AllowsCancel() const { return allowCancel_; }

 private:
  KWCApplication* app_;
  uint32_t messageId_;
  int32_t allowCancel_;
};
