#pragma once

#include <cstdint>

#include "viewer/onion_skin.h"

// The onion-skin settings dialog of a bitmap view: the earlier frames (count, opacity, falloff,
// drawn under or on top), the current frame's opacity and the later frames, plus a button that
// brings back the defaults. It edits a copy; OK copies the whole copy back. Main thread only.

// Gadgets of the dialog (also the ids tests and scripts find them by).
inline constexpr uint32_t kOnionBeforeCount = 32105;
inline constexpr uint32_t kOnionBeforeOpacity = 32106;
inline constexpr uint32_t kOnionBeforeFalloff = 32107;
inline constexpr uint32_t kOnionBeforeOnTop = 32109;
inline constexpr uint32_t kOnionCurrentOpacity = 32111;
inline constexpr uint32_t kOnionAfterCount = 32114;
inline constexpr uint32_t kOnionAfterOpacity = 32115;
inline constexpr uint32_t kOnionAfterFalloff = 32116;
inline constexpr uint32_t kOnionAfterOnTop = 32118;
inline constexpr uint32_t kOnionReset = 32119;

// What the dialog decides, free of any window. Percent gadgets show a value × 100 and store
// what is typed × 0.01, clamped to 0–100 percent; counts are whole frames 0–100; the two
// pop-ups show 1 (under the current frame) or 2 (on top).
class ZPOnionSkinDialogModel {
 public:
  static constexpr int32_t kMaxCount = 100;

  explicit ZPOnionSkinDialogModel(const ZPOnionSkinSettings& settings) : settings_(settings) {}

  const ZPOnionSkinSettings& GetSettings() const { return settings_; }
  // What gadget `id` shows; 0 for an id that is not one of the dialog's values.
  double GetGadgetValue(uint32_t id) const;
  // The user left gadget `id` with `value` (a pop-up: its 1-based item). A value that is not
  // finite changes nothing.
  void SetGadgetValue(uint32_t id, double value);
  // The copy takes the default settings (the reset button).
  void Reset() { settings_ = ZPOnionSkinSettings{}; }

  static bool IsPercentGadget(uint32_t id);
  static bool IsCountGadget(uint32_t id);
  static bool IsPopUpGadget(uint32_t id);

 private:
  ZPOnionSkinSettings settings_;
};

// Shows the dialog modally on a copy of `*settings`. 1 on OK (the copy written back), 0 when
// cancelled or without a user interface (nothing changed). The modal hook of platform/ui
// stands in for the user in tests.
int32_t RunOnionSkinDialogZP(ZPOnionSkinSettings* settings);
