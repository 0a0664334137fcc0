#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/shm_framebuffer/shm_frame_layout.h"
#include "render/frame_buffer.h"

class KWSharedMemory;

// The output device of this platform: it writes the frames of the current view into an
// owner-only named shared-memory object in the layout of shm_frame_layout.h, for any other
// program to show. The object is "/vandrel-framebuffer-<uid>" unless VANDREL_FRAMEBUFFER
// names another.
class ShmFrameBuffer : public ZPFrameBuffer {
 public:
  ShmFrameBuffer();
  ~ShmFrameBuffer() override;

  // Creates the object; 0 (with a diagnostic line) when its name is taken: another instance,
  // or another user's object, which is left alone.
  int32_t Initialize() override;
  void Update(KWNativeBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy) override;
  void Update(KWBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy) override;
  void Clear() override;
  void DisplayCursor(int32_t x, int32_t y) override;
  void RemoveCursor() override;
  void SetVideoKey(int32_t on) override;

  // The object's name as the system knows it.
  static std::string ObjectName();
  ShmFrameHeader* Header() const;

 private:
  // Sets the frame size (clipped to the largest frame, with a diagnostic line) and the
  // region to write into it; false when nothing of the region is left.
  bool BeginFrame(int32_t width, int32_t height, KWRectT<int32_t>* rect, double sx, double sy,
                  KWRectT<int32_t>* region);
  void EndFrame();
  uint8_t* Pixels() const;

  std::unique_ptr<KWSharedMemory> memory_;
};

// The descriptor of "Shared memory output".
class ShmFrameBufferDesc : public ZPFrameBufferDesc {
 public:
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPSharedMemoryFrameBuffer"; }
  ZPFrameBuffer* CreateFrameBuffer() override;
  const char* GetFrameBufferName() override { return "Shared memory output"; }
};
