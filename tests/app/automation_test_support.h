#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/automation_link.h"
#include "render/cache_entry.h"
#include "render/cache_id.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"

// An automation client that records the link's callbacks and fails those it is told to.
class FakeAutomationClient : public ZPAutomationClient {
 public:
  ZPAutomationStatus DocumentClosed() override { return Answer(failClosed); }
  ZPAutomationStatus FrameReady(int32_t complete) override {
    frames.push_back(complete);
    if (onFrame)
      onFrame(*this);
    return Answer(failFrame);
  }
  ZPAutomationStatus WorkspaceSaved(const std::string& path) override {
    saved.push_back(path);
    return Answer(failSaved);
  }
  ZPAutomationStatus BeforeTimeChange() override {
    ++beforeTimeChange;
    return Answer(failBeforeTimeChange);
  }
  ZPAutomationStatus DocumentOpened(int32_t id) override {
    opened.push_back(id);
    return Answer(failOpened);
  }

  bool failClosed = false;
  bool failFrame = false;
  bool failSaved = false;
  bool failBeforeTimeChange = false;
  bool failOpened = false;
  std::vector<int32_t> frames;
  std::vector<std::string> saved;
  std::vector<int32_t> opened;
  int32_t beforeTimeChange = 0;
  std::function<void(FakeAutomationClient&)> onFrame;
  // Filled by onFrame handlers.
  std::vector<uint8_t> pixels;
  uint32_t mode = 0;
  int32_t depthDuringFrame = -1;

 private:
  static ZPAutomationStatus Answer(bool fail) {
    return fail ? ZPAutomationStatus::Fail("org.example.Refused", "refused") : ZPAutomationStatus::Done();
  }
};

// An operator with a settable rate, frame count and output metrics.
class AutomationTestOperator : public TestOperatorBase {
 public:
  explicit AutomationTestOperator(uint32_t id) : TestOperatorBase(id) {
    metrics.width = 4;
    metrics.height = 4;
  }
  void GetStaticFormat(ZPStaticFormat* format) override {
    format->frameRate = rate;
    format->frameCount = frameCount;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override { *out = metrics; }

  double rate = 30.0;
  int32_t frameCount = 100;
  ZPOutputMetrics metrics;
  // The resolution scale of the frames the tests make for it.
  double frameScale = 1.0;
};

// The bytes of pixel `p` of every test frame: distinct in every channel.
inline uint8_t AutomationFrameByte(size_t byte) { return static_cast<uint8_t>(byte * 7 + 3); }

// A frame entry of the size and type whose bytes follow AutomationFrameByte, with the
// resolution scale in its metrics' transform.
inline KWCShdPtr<ZPBitmapCacheEntry> MakeAutomationFrame(int32_t width, int32_t height,
                                                         KWBitmapType type, double scale = 1.0) {
  ZPOutputMetrics metrics;
  metrics.width = width;
  metrics.height = height;
  metrics.bitmapType = type;
  metrics.transform.Scale(scale, scale);
  ZPCacheID id;
  id.type = 1;
  KWCShdPtr<ZPBitmapCacheEntry> entry(ZPBitmapCacheEntry::Create(id, metrics, type));
  if (!entry || !entry->GetBitmap())
    return {};
  KWBitmap& bitmap = *entry->GetBitmap();
  for (int64_t i = 0; i < bitmap.rowBytes * bitmap.height; ++i)
    bitmap.data[i] = AutomationFrameByte(static_cast<size_t>(i));
  return entry;
}
