/*
 * Owns the process's automation link and bus object and takes them through start, resume and stop.
 * Starting builds the link, then a bus object that refers to it; resuming asks for the bus name,
 * and stopping tears both down.
 */
#include "app/automation_server.h"

#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "app/automation_dbus.h"
#include "app/automation_link.h"
#include "app/host_app.h"

namespace {

int32_t gRegistered = 0;
int32_t gResumed = 0;
std::unique_ptr<ZPAutomationLink> gLink;
std::unique_ptr<ZPAutomationBus> gBus;

// The running executable, which the bus starts for a client; empty when unknown.
std::string Executable() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  // readlink writes no terminating zero, so the returned length bounds the string; -1 on failure
  // gives the empty path.
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

}  // namespace

int32_t StartAutomationServer() {
  StopAutomationServer();
  gLink = std::make_unique<ZPAutomationLink>();
  ZPAutomationLink::SetCurrent(gLink.get());
  gRegistered = 1;
  gResumed = 0;
  if (Host == nullptr || !Host->GetUserInterface())
    return 1;
  WriteAutomationServiceFileZP(Executable());
  gBus = std::make_unique<ZPAutomationBus>(*gLink);
  if (!gBus->Register())
    gBus.reset();
  return 1;
}

void ResumeAutomationServer() {
  gResumed = gRegistered;
  if (gResumed && gBus)
    gBus->RequestName();
}

void StopAutomationServer() {
  // The bus object was built on *gLink, so it goes first; the current pointer is cleared before
  // the link it names is destroyed.
  gBus.reset();
  if (ZPAutomationLink::GetCurrent() == gLink.get())
    ZPAutomationLink::SetCurrent(nullptr);
  gLink.reset();
  gRegistered = 0;
  gResumed = 0;
}

int32_t IsAutomationServerRunning() { return gRegistered && gResumed; }

ZPAutomationLink* GetAutomationLinkZP() { return gLink.get(); }
ZPAutomationBus* GetAutomationBusZP() { return gBus.get(); }
