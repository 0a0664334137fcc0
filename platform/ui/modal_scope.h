#pragma once

#include <cstdint>

#include "platform/kw/env.h"
#include "platform/ui/application.h"

// Raises the modal-dialog flag of the environment while a dialog runs, so that commands that
// must not run under a dialog are held back; nested dialogs leave it to the outermost.
// Internal to platform/ui.
class KWModalScope {
 public:
  KWModalScope() : previous_(GetEnvKW().modalState.fetch_or(kKWModalDialog)) {}
  ~KWModalScope() {
    if (!(previous_ & kKWModalDialog))
      GetEnvKW().modalState.fetch_and(~kKWModalDialog);
  }
  KWModalScope(const KWModalScope&) = delete;
  KWModalScope& operator=(const KWModalScope&) = delete;

 private:
  int32_t previous_;
};
