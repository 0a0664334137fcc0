#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "core/descriptor.h"
#include "platform/kw/rect.h"

struct KWBitmap;
struct KWNativeBitmap;
class ZPFrameBuffer;

// The descriptor of an external frame-buffer device (a video output card or monitor that
// mirrors the current view). A driver plug-in registers one; the frame-buffer manager lists
// them by name and makes the selected device through it.
//
// Plug-in modules compile against this class: its virtual operations keep this order.
class ZPFrameBufferDesc : public ZPDescriptor {
 public:
  // Defined in the library, so its vtable and type information exist once for plug-ins too:
  // the manager recognises a plug-in's descriptor by its type.
  ~ZPFrameBufferDesc() override;

  uint32_t SuperClassID() const override { return kSuperClassFrameBufferDesc; }

  // A new device, owned by the caller; null when none can be made.
  virtual ZPFrameBuffer* CreateFrameBuffer() = 0;
  // The device name shown to the user and stored in the settings.
  virtual const char* GetFrameBufferName() = 0;
};

// One frame-buffer device. The manager calls it on the main thread only.
//
// Plug-in modules compile against this class: its virtual operations keep this order.
class ZPFrameBuffer {
 public:
  ZPFrameBuffer() = default;
  ZPFrameBuffer(const ZPFrameBuffer&) = delete;
  ZPFrameBuffer& operator=(const ZPFrameBuffer&) = delete;
  // Defined in the library, so its vtable and type information exist once for plug-ins too.
  virtual ~ZPFrameBuffer();

  // Called right after creation; 0 when the device cannot be used (it is deleted then).
  virtual int32_t Initialize();
  // Shows region `rect` (null: all) of a display bitmap, or of an image; `sx` and `sy` are the
  // view's horizontal and vertical scale.
  virtual void Update(KWNativeBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy) = 0;
  virtual void Update(KWBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy) = 0;
  virtual void Clear() = 0;
  virtual void DisplayCursor(int32_t x, int32_t y) = 0;
  virtual void RemoveCursor() = 0;
  // Keys the output over live video; no effect by default.
  virtual void SetVideoKey(int32_t on);
  // Whether Options shows a dialog of the driver's own (0 by default).
  virtual int32_t HasOptions();
  virtual void Options();

  // 1 when the device can key its output over video (set by the driver).
  int32_t CanKeyOverVideo() const { return canKeyOverVideo_; }

 protected:
  int32_t canKeyOverVideo_ = 0;
  // Free for the driver.
  int32_t driverWord1_ = 0;
  int32_t driverWord2_ = 0;
};
