#pragma once

#include <cstdint>

#include "platform/ui/palette.h"

class TLMathOperations;
class Timeline;

// The keyframe math dialog: the user picks an operation and its parameters and sees the
// selected channels previewed as they change. Every change restores the channels from the
// state saved when the dialog opened, applies the operation again and saves the result as
// the preview state; OK records the saved state for undo and keeps the preview, cancel puts
// the saved state back.
//
// Main thread only; run by Timeline::DisplayMathOpsRequestor, which owns the preview clones.
class TLMathOpsDialog : public KWCDialog {
 public:
  // Radios choose the operation (7 is none and has no gadget); the fields hold parameters.
  static constexpr uint32_t kNegate = 1;
  static constexpr uint32_t kReverse = 2;
  static constexpr uint32_t kAverage = 3;
  static constexpr uint32_t kSimplify = 4;
  static constexpr uint32_t kScale = 5;
  static constexpr uint32_t kRemoveJitter = 6;
  static constexpr uint32_t kNone = 7;
  static constexpr uint32_t kConvertEP = 8;
  static constexpr uint32_t kAddNoise = 9;
  static constexpr uint32_t kConvertExpression = 10;
  static constexpr uint32_t kAverageWindow = 11;
  static constexpr uint32_t kJitterWindow = 12;
  static constexpr uint32_t kNoiseAmount = 15;
  static constexpr uint32_t kTimeFactor = 16;
  static constexpr uint32_t kValueFactor = 17;
  static constexpr uint32_t kInPeriods = 19;
  static constexpr uint32_t kOutPeriods = 20;
  static constexpr uint32_t kTolerance = 21;
  static constexpr uint32_t kPreview = 22;
  static constexpr uint32_t kOkButton = 32101;
  static constexpr uint32_t kCancelButton = 32102;

  TLMathOpsDialog(Timeline* timeline, TLMathOperations* operations);

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  // The OK and cancel commands: their ids are radios' here.
  int32_t OnAction(KWPaletteEvent* event) override;
  int32_t OnOk() override;
  uint32_t GetDefaultGadget() const override { return kOkButton; }
  int32_t OnCancel() override;

  // The field shown with each radio, and what it may hold.
  struct FieldRange {
    uint32_t field;
    uint32_t radio;
    double min;
    double max;
    int32_t digits;
  };
  static const FieldRange* FindField(uint32_t id);

 private:
  // Shows each field while its radio is chosen.
  void ShowFields();
  void ChooseOperation(uint32_t radio);
  // Stores the field's value (clamped into its range, shown clamped) into its parameter.
  void StoreField(uint32_t id, double value);
  // Restores the saved state, applies the chosen operation and saves the preview.
  void ApplyPreview();
  // A redraw of the timeline and its views.
  void Redraw();

  Timeline* timeline_ = nullptr;
  TLMathOperations* operations_ = nullptr;
  uint32_t chosen_ = kNone;
};
