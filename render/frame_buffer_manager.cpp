#include "render/frame_buffer_manager.h"

ZPFrameBufferManager::~ZPFrameBufferManager() = default;

ZPClassID ZPFrameBufferManager::ClassID() const {
  static const ZPClassID id(0x03272232u, 0x1b9a7d78u);
  return id;
}

// No device can be selected yet: every forward has nowhere to go.
void ZPFrameBufferManager::Update(KWBitmap* /*bitmap*/, KWRectT<int32_t>* /*rect*/, double /*sx*/,
                                  double /*sy*/, int32_t /*interactive*/) {}
void ZPFrameBufferManager::Update(KWNativeBitmap* /*bitmap*/, KWRectT<int32_t>* /*rect*/,
                                  double /*sx*/, double /*sy*/, int32_t /*interactive*/) {}
void ZPFrameBufferManager::Clear() {}
void ZPFrameBufferManager::DisplayCursor(int32_t /*x*/, int32_t /*y*/) {}
void ZPFrameBufferManager::RemoveCursor() {}
