#pragma once

#include <cstdint>

// The automation server, through which another process drives the running application. It is
// registered suspended during start-up, resumed once the application runs, and stopped at
// exit. Main thread only.

// 1 when the server is registered (it accepts no call until resumed).
int32_t StartAutomationServer();
void ResumeAutomationServer();
void StopAutomationServer();
// 1 while registered and resumed.
int32_t IsAutomationServerRunning();
