#pragma once

#include <cstdint>
#include <string>

#include "core/class_id.h"
#include "render/frame_buffer.h"

// The devices of the test module (tests/render/plugins): "Test Output" records what it is
// asked to do; "Failing Output" cannot be started. The test reads a device's record through
// this class, which the module and the tests both compile.
class RecordingFrameBuffer : public ZPFrameBuffer {
 public:
  explicit RecordingFrameBuffer(bool starts) : starts_(starts) { canKeyOverVideo_ = 1; }

  int32_t Initialize() override { return starts_ ? 1 : 0; }
  void Update(KWNativeBitmap*, KWRectT<int32_t>*, double, double) override { ++displayUpdates; }
  void Update(KWBitmap*, KWRectT<int32_t>*, double sx, double sy) override {
    ++imageUpdates;
    lastScaleX = sx;
    lastScaleY = sy;
  }
  void Clear() override { ++clears; }
  void DisplayCursor(int32_t x, int32_t y) override {
    cursorX = x;
    cursorY = y;
  }
  void RemoveCursor() override { cursorX = cursorY = -1; }
  void SetVideoKey(int32_t on) override { videoKey = on; }
  int32_t HasOptions() override { return 1; }
  void Options() override { ++options; }

  int32_t displayUpdates = 0;
  int32_t imageUpdates = 0;
  int32_t clears = 0;
  int32_t cursorX = -1;
  int32_t cursorY = -1;
  int32_t videoKey = -1;
  int32_t options = 0;
  double lastScaleX = 0.0;
  double lastScaleY = 0.0;

 private:
  bool starts_;
};

inline constexpr const char* kTestOutputName = "Test Output";
inline constexpr const char* kFailingOutputName = "Failing Output";

class RecordingFrameBufferDesc : public ZPFrameBufferDesc {
 public:
  RecordingFrameBufferDesc(const char* name, bool starts) : name_(name), starts_(starts) {}
  ZPClassID ClassID() const override { return ZPClassID(name_.c_str(), "TestFrameBuffer"); }
  const char* ClassName() const override { return name_.c_str(); }
  ZPFrameBuffer* CreateFrameBuffer() override { return new RecordingFrameBuffer(starts_); }
  const char* GetFrameBufferName() override { return name_.c_str(); }

 private:
  std::string name_;
  bool starts_;
};
