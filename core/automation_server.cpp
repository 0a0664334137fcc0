#include "core/automation_server.h"

// No outside channel exists yet: the server keeps only its state, so that start-up and exit
// follow their order.
namespace {
int32_t gRegistered = 0;
int32_t gResumed = 0;
}  // namespace

int32_t StartAutomationServer() {
  gRegistered = 1;
  gResumed = 0;
  return 1;
}

void ResumeAutomationServer() { gResumed = gRegistered; }

void StopAutomationServer() {
  gRegistered = 0;
  gResumed = 0;
}

int32_t IsAutomationServerRunning() { return gRegistered && gResumed; }
