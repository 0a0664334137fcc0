#include "core/automation_notify.h"

namespace {

ZPAutomationNotifier* _notifier = nullptr;

}  // namespace

ZPAutomationNotifier* SetAutomationNotifierZP(ZPAutomationNotifier* notifier) {
  ZPAutomationNotifier* previous = _notifier;
  _notifier = notifier;
  return previous;
}

ZPAutomationNotifier* GetAutomationNotifierZP() { return _notifier; }

void HLXNotifyDocumentClosed() {
  ZPAutomationNotifier* notifier = _notifier;
  // Forgotten first: a client that disconnects from inside the call must not be told twice.
  _notifier = nullptr;
  if (notifier)
    notifier->DocumentClosed();
}

void HLXNotifyWorkspaceSaved(const char* path) {
  if (_notifier && path && *path)
    _notifier->WorkspaceSaved(path);
}
