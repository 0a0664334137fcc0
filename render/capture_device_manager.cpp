#include "render/capture_device_manager.h"

#include <new>

namespace {
ZPCaptureDeviceManager* gManager = nullptr;
}  // namespace

ZPCaptureDeviceManager* ZPCaptureDeviceManager::GetManager() {
  if (!gManager)
    gManager = new (std::nothrow) ZPCaptureDeviceManager();
  return gManager;
}

void ZPCaptureDeviceManager::DestroyManager() {
  delete gManager;
  gManager = nullptr;
}

// No capture device descriptor is chosen yet.
int32_t ZPCaptureDeviceManager::IsCaptureMenuEnabled() const { return 0; }

void ZPCaptureDeviceManager::DoCapture() {}
