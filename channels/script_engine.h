#pragma once

#include "platform/kwclass/thread.h"

// The thread that evaluates channel expressions. Requests reach it through one request slot;
// the script manager owns the engine and starts its thread at start-up.
class ZPScriptEngine : public KWCThread {
 public:
  ZPScriptEngine() = default;
  // Stops the thread before the engine goes away.
  ~ZPScriptEngine() override;

 protected:
  void WorkProc() override;

 private:
  // Set when a request is waiting in the slot.
  KWCEvent request_{false};
};
