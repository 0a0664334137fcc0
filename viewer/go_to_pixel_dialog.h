#pragma once

#include <cstdint>

// The small modal dialog that asks for an exact guide position in document pixels. Main
// thread only.

// The dialog's number gadget (also the id tests find it by).
inline constexpr uint32_t kGoToPixelValue = 32103;

// What the dialog keeps, free of any window: the number shown and typed.
class ZPGoToPixelModel {
 public:
  explicit ZPGoToPixelModel(double value) : value_(value) {}
  double GetValue() const { return value_; }
  // The user left the number gadget with `value`; a value that is not finite changes nothing.
  void SetGadgetValue(uint32_t id, double value);

 private:
  double value_;
};

// Shows the dialog modally, starting from `*value` truncated to a whole pixel. 1 on OK with
// the typed number in `*value`; 0 when cancelled or without a user interface (`*value`
// unchanged). The modal hook of platform/ui stands in for the user in tests.
int32_t RunGoToPixelDialogZP(double* value);
