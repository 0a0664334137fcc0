#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "core/descriptor.h"

class ZPCaptureDevice;

// The descriptor of a capture device kind (a video source that records footage). Plug-ins
// register them; the library registers its own built-in one. The capture-device manager lists
// them by name and makes the selected device through it.
//
// Plug-in modules compile against this class: its virtual operations keep this order.
class ZPCaptureDeviceDesc : public ZPDescriptor {
 public:
  // Defined in the library, so its vtable and type information exist once for plug-ins too:
  // the manager recognises a plug-in's descriptor by its type.
  ~ZPCaptureDeviceDesc() override;

  uint32_t SuperClassID() const override { return kSuperClassCaptureDeviceDesc; }

  // A new device, owned by the caller; null when none can be made.
  virtual ZPCaptureDevice* CreateCaptureDevice() = 0;
  // The name shown to the user and stored in the "CaptureDeviceName" setting.
  virtual const char* GetDeviceName() = 0;
};

// One capture device. The manager calls it on the main thread only.
//
// Plug-in modules compile against this class: its virtual operations keep this order.
class ZPCaptureDevice {
 public:
  ZPCaptureDevice() = default;
  ZPCaptureDevice(const ZPCaptureDevice&) = delete;
  ZPCaptureDevice& operator=(const ZPCaptureDevice&) = delete;
  virtual ~ZPCaptureDevice();

  // Called right after creation; 0 when the device cannot be used (it is deleted then).
  virtual int32_t Initialize();
  // Runs the device's capture user interface.
  virtual int32_t Capture() = 0;
  // Whether Options shows a dialog of the device's own (0 by default).
  virtual int32_t HasOptions();
  virtual void Options();
  virtual void CleanupDevice();
};
