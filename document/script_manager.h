#pragma once

#include <memory>

class ZPScriptEngine;

// The command-script interpreter and workspace writer. It owns the script engine, built with
// the manager and started by the application; deleting the manager stops the engine's
// thread.
//
// Main thread only.
class ZPScriptManager {
 public:
  ZPScriptManager();
  ZPScriptManager(const ZPScriptManager&) = delete;
  ZPScriptManager& operator=(const ZPScriptManager&) = delete;
  virtual ~ZPScriptManager();

  // The engine, null when it could not be made.
  ZPScriptEngine* GetScriptEngine() const { return engine_.get(); }

 private:
  std::unique_ptr<ZPScriptEngine> engine_;
};
