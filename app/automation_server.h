#pragma once

#include <cstdint>

class ZPAutomationBus;
class ZPAutomationLink;

// The automation server, through which another process drives the running application. It is
// registered suspended during start-up, resumed once the application runs, and stopped at
// exit. Main thread only.
//
// Start makes the process's automation link (ZPAutomationLink::GetCurrent). With a user
// interface it also writes the bus's service file and registers the automation object on
// the session bus; Resume takes the bus name, so clients find the application only once it
// runs. Without a session bus a diagnostic is written and the application runs on.

// 1 when the server is registered (it accepts no call until resumed).
int32_t StartAutomationServer();
void ResumeAutomationServer();
void StopAutomationServer();
// 1 while registered and resumed.
int32_t IsAutomationServerRunning();

// The server's link and bus object; null while stopped (the bus also without a user
// interface or a session bus).
ZPAutomationLink* GetAutomationLinkZP();
ZPAutomationBus* GetAutomationBusZP();
