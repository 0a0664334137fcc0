#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_id.h"
#include "render/capture_device.h"
#include "render/device_selection.h"

class KWCHook;
template <class T>
class KWCObserver;

// The capture devices of the application: one instance, made on first use and destroyed at
// exit. It holds the selected device, remembers its name ("CaptureDeviceName") and restores it
// once the plug-ins have been loaded.
//
// Main thread only.
class ZPCaptureDeviceManager : public ZPClassInfo {
 public:
  ZPCaptureDeviceManager(const ZPCaptureDeviceManager&) = delete;
  ZPCaptureDeviceManager& operator=(const ZPCaptureDeviceManager&) = delete;

  // The instance, made when none exists (null when memory is short).
  static ZPCaptureDeviceManager* GetManager();
  // Destroys the instance; nothing when none exists.
  static void DestroyManager();

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "CaptureDeviceManager"; }

  // Appends every registered capture descriptor, in registration order.
  void GetCaptureDeviceList(std::vector<ZPCaptureDeviceDesc*>& list);
  // Selects the device `desc` makes (null: none); see ZPDeviceSelection::Select.
  void SetCaptureDevice(ZPCaptureDeviceDesc* desc);
  ZPCaptureDeviceDesc* GetCaptureDeviceDesc() const { return selection_.GetDescriptor(); }
  ZPCaptureDevice* GetCaptureDevice() const { return selection_.GetDevice(); }
  const char* GetCaptureDeviceName() const { return name_; }

  // Runs the device's capture; without a device, user message 5877.
  void DoCapture();
  // Non-zero while a device is selected.
  int32_t IsCaptureMenuEnabled() const;
  // Selects the descriptor named as "CaptureDeviceName", ignoring case.
  void PluginsLoadedCallBack(KWCHook* hook);

 private:
  ZPCaptureDeviceManager();
  ~ZPCaptureDeviceManager() override;

  struct Traits {
    static ZPCaptureDevice* Create(ZPCaptureDeviceDesc* desc) {
      return desc->CreateCaptureDevice();
    }
    static const char* Name(ZPCaptureDeviceDesc* desc) { return desc->GetDeviceName(); }
  };
  using Selection = ZPDeviceSelection<ZPCaptureDeviceDesc, ZPCaptureDevice, Traits>;

  char* name_ = nullptr;
  std::unique_ptr<KWCObserver<ZPCaptureDeviceManager>> observer_;
  // The value in use without a settings database.
  char ownName_[128] = {};
  Selection selection_{ownName_, sizeof(ownName_)};
};
