#pragma once

// The user controllers of the application: one instance, made on first use and destroyed at
// exit. Main thread only.
class ZPControllerManager {
 public:
  ZPControllerManager(const ZPControllerManager&) = delete;
  ZPControllerManager& operator=(const ZPControllerManager&) = delete;

  // The instance, made when none exists (null when memory is short).
  static ZPControllerManager* GetManager();
  // Destroys the instance; nothing when none exists.
  static void DestroyManager();

 private:
  ZPControllerManager() = default;
  ~ZPControllerManager() = default;
};
