#pragma once

// What the application tells the connected automation client about its workspace. The
// automation server installs a notifier while a client is connected; without one the calls
// do nothing. Main thread only.
class ZPAutomationNotifier {
 public:
  virtual ~ZPAutomationNotifier() = default;
  // The workspace closed; the client is forgotten afterwards.
  virtual void DocumentClosed() = 0;
  // The workspace was saved to `path` (native form).
  virtual void WorkspaceSaved(const char* path) = 0;
};

// Installs `notifier` (not owned; null removes it) and answers the previous one.
ZPAutomationNotifier* SetAutomationNotifierZP(ZPAutomationNotifier* notifier);
ZPAutomationNotifier* GetAutomationNotifierZP();

// Tells the client that the document closed, then forgets the client (removes the notifier).
void HLXNotifyDocumentClosed();
// Tells the client the path a workspace was saved to; nothing for a null or empty path.
void HLXNotifyWorkspaceSaved(const char* path);
