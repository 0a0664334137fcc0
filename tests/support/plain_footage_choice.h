#pragma once

// The answer a user gives the open-as dialog when a file should come in as a footage operator
// and nothing over it: its "Footage" choice. For tests only.

#include <cstdint>

#include "platform/ui/choice_dialog.h"

inline constexpr int32_t kOpenAsFootage = 113;

class PlainFootageChoice final : public KWChoiceDialogSink {
 public:
  int32_t Answer(const KWChoiceDialogRequest&, int32_t& chosen) override {
    chosen = kOpenAsFootage;
    return 1;
  }
};
