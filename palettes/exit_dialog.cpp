#include "palettes/exit_dialog.h"

#include <string>

#include "core/services.h"
#include "platform/kw/user_message.h"

ZPExitDialog::ZPExitDialog(KWCApplication* app, uint32_t messageId, int32_t allowCancel)
    : app_(app), messageId_(messageId), allowCancel_(allowCancel) {}

// The platform's requester answers yes or no: yes saves, no discards. A save that fails keeps
// the application open, so the changes are never lost behind the user's back.
int32_t ZPExitDialog::DoModal() {
  if (!AskUserKW(static_cast<int32_t>(messageId_)))
    return 1;
  return SaveWorkspaceZP() ? 1 : 0;
}
