#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kw/rect.h"

struct KWBitmap;
struct KWNativeBitmap;

// Holds the one selected external frame-buffer device (a video output mirroring the current
// view) and forwards the views' updates, clears and cursor positions to it. The view manager
// owns it. Until frame-buffer devices exist no device is ever selected, so every forward is
// inert.
//
// Main thread only.
class ZPFrameBufferManager : public ZPClassInfo {
 public:
  ZPFrameBufferManager() = default;
  ZPFrameBufferManager(const ZPFrameBufferManager&) = delete;
  ZPFrameBufferManager& operator=(const ZPFrameBufferManager&) = delete;
  ~ZPFrameBufferManager() override;

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ZPFrameBufferManager"; }

  // True while a device is selected.
  bool HasDevice() const { return false; }

  // Shows an image region (scale sx, sy) on the device; `interactive` for updates during
  // interactive changes.
  void Update(KWBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy,
              int32_t interactive);
  void Update(KWNativeBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy,
              int32_t interactive);
  void Clear();
  void DisplayCursor(int32_t x, int32_t y);
  void RemoveCursor();
};
