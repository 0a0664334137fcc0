#pragma once

#include <cstdint>

// The capture devices of the application: one instance, made on first use and destroyed at
// exit.
//
// Main thread only.
class ZPCaptureDeviceManager {
 public:
  ZPCaptureDeviceManager(const ZPCaptureDeviceManager&) = delete;
  ZPCaptureDeviceManager& operator=(const ZPCaptureDeviceManager&) = delete;

  // The instance, made when none exists (null when memory is short).
  static ZPCaptureDeviceManager* GetManager();
  // Destroys the instance; nothing when none exists.
  static void DestroyManager();

  // Non-zero when a capture device is available.
  int32_t IsCaptureMenuEnabled() const;
  // Runs the current device's capture; nothing without a device.
  void DoCapture();

 private:
  ZPCaptureDeviceManager() = default;
  ~ZPCaptureDeviceManager() = default;
};
