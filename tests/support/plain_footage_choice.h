#pragma once

// The answer a user gives the open-as dialog when a file should come in as a footage operator
// and nothing over it: its "Footage" choice. For tests only.

#include <cstdint>

#include "platform/ui/choice_dialog.h"

// The open-as dialog answered with `choice`, whatever it asks.
template <int32_t choice>
class OpenAsChoice final : public KWChoiceDialogSink {
 public:
  int32_t Answer(const KWChoiceDialogRequest&, int32_t& chosen) override {
    chosen = choice;
    return 1;
  }
};

inline constexpr int32_t kOpenAsFootage = 113;
using PlainFootageChoice = OpenAsChoice<kOpenAsFootage>;
