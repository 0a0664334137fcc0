#pragma once

#include <cstdint>

class KWCApplication;

// The save-changes question asked before the workspace closes. Its answer: 1 to go on (the
// workspace was saved, or the user chose to discard the changes), 0 to stay (the save
// failed).
class ZPExitDialog {
 public:
  // `messageId`: the string asking the question.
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
