#pragma once

#include <cstdint>

#include "platform/kw/env.h"
#include "platform/ui/application.h"

// From now on every modal Qt dialog (Qt's file dialog, message boxes) is kept from being
// minimised as it shows (window_type_qt.h). Once per application object; nothing without one.
void KeepModalDialogsFromMinimisingKW();

// Raises the modal-dialog flag of the environment while a dialog runs, so that commands that
// must not run under a dialog are held back; nested dialogs leave it to the outermost. Every
// modal dialog runs in one, which keeps the dialog from being minimised on its own.
// Internal to platform/ui.
class KWModalScope {
 public:
  KWModalScope() : previous_(GetEnvKW().modalState.fetch_or(kKWModalDialog)) {
    KeepModalDialogsFromMinimisingKW();
  }
  ~KWModalScope() {
    if (!(previous_ & kKWModalDialog))
      GetEnvKW().modalState.fetch_and(~kKWModalDialog);
  }
  KWModalScope(const KWModalScope&) = delete;
  KWModalScope& operator=(const KWModalScope&) = delete;

 private:
  int32_t previous_;
};
