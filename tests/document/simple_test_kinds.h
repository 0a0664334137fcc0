#pragma once

// Operator kinds for the tests of the simple operators' render driver, selection blending
// and band rendering: a source with a fixed image and mask, a pass-through simple operator
// that paints a constant, a band-recording render operator and a mask-producing one.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "document/operator_reference.h"
#include "document/simple_op_params.h"
#include "document/simple_operator.h"
#include "document/simple_render_operator.h"
#include "platform/kw/processors.h"
#include "render/cache_manager.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"

namespace simple_test {

// ---- Pixels of every layout, written and read independently of the kernels ----

inline uint32_t MaxOf(KWBitmapType type) {
  switch (type) {
    case kwBitmapRGBA8:
      return 255;
    case kwBitmapRGBA10:
      return 1023;
    case kwBitmapRGBA12:
      return 4095;
    case kwBitmapRGBA16:
      return 65535;
    default:
      return 0;
  }
}

inline uint8_t* PixelAt(const KWBitmap& b, int32_t x, int32_t y) {
  return b.data + int64_t{y} * b.rowBytes + int64_t{x} * GetPackSizeKW(b.type);
}

// Integer components (types 1 to 4).
inline void PutInt(const KWBitmap& b, int32_t x, int32_t y, const uint32_t v[4]) {
  uint8_t* p = PixelAt(b, x, y);
  switch (b.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(v[c]);
      return;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        const uint16_t w = static_cast<uint16_t>(v[c]);
        std::memcpy(p + 2 * c, &w, 2);
      }
      return;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = b.type == kwBitmapRGBA10 ? 10 : 12;
      const int bytes = bits / 2;
      uint64_t packed = 0;
      for (int c = 0; c < 4; ++c) packed = packed << bits | v[c];
      for (int i = bytes - 1; i >= 0; --i, packed >>= 8) p[i] = static_cast<uint8_t>(packed);
      return;
    }
    default:
      return;
  }
}

inline void GetInt(const KWBitmap& b, int32_t x, int32_t y, uint32_t v[4]) {
  const uint8_t* p = PixelAt(b, x, y);
  switch (b.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) v[c] = p[c];
      return;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        uint16_t w;
        std::memcpy(&w, p + 2 * c, 2);
        v[c] = w;
      }
      return;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = b.type == kwBitmapRGBA10 ? 10 : 12;
      uint64_t packed = 0;
      for (int i = 0; i < bits / 2; ++i) packed = packed << 8 | p[i];
      for (int c = 3; c >= 0; --c, packed >>= bits)
        v[c] = static_cast<uint32_t>(packed & ((1u << bits) - 1));
      return;
    }
    default:
      return;
  }
}

inline void PutFloat(const KWBitmap& b, int32_t x, int32_t y, const float v[4]) {
  std::memcpy(PixelAt(b, x, y), v, 16);
}
inline void GetFloat(const KWBitmap& b, int32_t x, int32_t y, float v[4]) {
  std::memcpy(v, PixelAt(b, x, y), 16);
}

// Every pixel set to `fraction` of the layout's full scale in every component.
inline void FillFraction(const KWBitmap& b, float fraction) {
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) {
      if (b.type == kwBitmapRGBAFloat) {
        const float v[4] = {fraction, fraction, fraction, fraction};
        PutFloat(b, x, y, v);
      } else {
        const uint32_t value = static_cast<uint32_t>(fraction * MaxOf(b.type) + 0.5f);
        const uint32_t v[4] = {value, value, value, value};
        PutInt(b, x, y, v);
      }
    }
}

// Component `c` of a pixel as a fraction of full scale.
inline float FractionAt(const KWBitmap& b, int32_t x, int32_t y, int c) {
  if (b.type == kwBitmapRGBAFloat) {
    float v[4];
    GetFloat(b, x, y, v);
    return v[c];
  }
  uint32_t v[4] = {};
  GetInt(b, x, y, v);
  return static_cast<float>(v[c]) / static_cast<float>(MaxOf(b.type));
}

// A bitmap cache entry outside any cache.
inline KWCShdPtr<ZPBitmapCacheEntry> MakeEntry(KWBitmapType type, int32_t width, int32_t height,
                                               ZPPacketType kind = kPacketBitmap) {
  ZPCacheID id;
  id.type = kind;
  ZPOutputMetrics metrics;
  metrics.width = width;
  metrics.height = height;
  metrics.bitmapType = type;
  KWCShdPtr<ZPBitmapCacheEntry> entry(ZPBitmapCacheEntry::Create(id, metrics, type));
  if (entry)
    std::memset(entry->GetBitmap()->data, 0, static_cast<size_t>(entry->GetAllocatedSize()));
  return entry;
}

// ---- Operator kinds ----

// A source of a fixed image and, when `maskWidth` is above 0, a fixed mask, 100 frames long.
// It counts its renders and the kinds each asked for.
class SourceOperator : public TestOperatorBase {
 public:
  explicit SourceOperator(uint32_t id) : TestOperatorBase(id) {}

  void GetStaticFormat(ZPStaticFormat* format) override {
    format->frameRate = 30.0;
    format->frameCount = 100;
  }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap || (id->type == kPacketSelection && maskWidth > 0);
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    out->width = width;
    out->height = height;
    out->bitmapType = type;
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    std::vector<ZPPacketType> kinds;
    for (const ZPPacketRequest::Request& r : request->GetPacketRequest()->GetRequests())
      kinds.push_back(r.kind);
    renders.push_back(kinds);
    ZPCacheID id;
    if (auto* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
        slot && produceBitmap) {
      ZPOutputMetrics m;
      GetOutputMetricsSub(&m, request);
      auto entry = GetCacheManager()->AllocBitmapCacheEntry(id, m, type);
      if (entry) FillFraction(*entry->GetBitmap(), value);
      lastBitmap = entry;
      *slot = entry;
    }
    if (auto* slot = request->GetPacketRequest()->RemovePacket(kPacketSelection, &id)) {
      ZPOutputMetrics m;
      m.width = maskWidth;
      m.height = maskHeight;
      auto entry = GetCacheManager()->AllocBitmapCacheEntry(id, m, kSelectionBitmapType);
      if (entry) {
        const KWBitmap& b = *entry->GetBitmap();
        for (int32_t y = 0; y < b.height; ++y)
          for (int32_t x = 0; x < b.width; ++x)
            b.data[int64_t{y} * b.rowBytes + x] = maskAt ? maskAt(x, y) : maskValue;
      }
      lastMask = entry;
      *slot = entry;
    }
  }

  int32_t width = 8;
  int32_t height = 6;
  KWBitmapType type = kwBitmapRGBA8;
  float value = 1.0f;
  bool produceBitmap = true;
  int32_t maskWidth = 0;
  int32_t maskHeight = 0;
  uint8_t maskValue = 255;
  uint8_t (*maskAt)(int32_t x, int32_t y) = nullptr;
  std::vector<std::vector<ZPPacketType>> renders;
  KWCShdPtr<ZPBitmapCacheEntry> lastBitmap;
  KWCShdPtr<ZPBitmapCacheEntry> lastMask;
};

// A simple operator that paints its output bitmap with `value` (a fraction of full scale),
// or fails or aborts when told to. Its output is the input's type.
class PaintingOperator : public ZPSimpleOperator {
 public:
  enum class Outcome { kPaint, kFail, kAbort };

  PaintingOperator() : ZPSimpleOperator(nullptr, nullptr) {}

  int32_t DoTheProcessing(ZPSimpleOpParams* params) override {
    ++processed;
    lastInputMask = params->inPackets->Bitmap(kPacketSelection) != nullptr;
    if (outcome == Outcome::kAbort) {
      params->control->NeedToAbortProcessing();
      params->control->CheckAbort();
      return 1;
    }
    if (outcome == Outcome::kFail) return 1;
    if (KWBitmap* out = params->outPackets->Bitmap(kPacketBitmap)) FillFraction(*out, value);
    return 0;
  }

  Outcome outcome = Outcome::kPaint;
  float value = 0.0f;
  int32_t processed = 0;
  bool lastInputMask = false;
};

// A render operator that records every call; RenderBand adds 1 to the first byte of every
// pixel of its band (8-bit output), so a pixel rendered twice or never shows.
class BandRecordingOperator : public ZPSimpleRenderOperator {
 public:
  struct Band {
    int32_t pass;
    KWRectT<int32_t> rect;
    bool operator<(const Band& o) const {
      return std::tie(pass, rect.top, rect.left, rect.width, rect.height) <
             std::tie(o.pass, o.rect.top, o.rect.left, o.rect.width, o.rect.height);
    }
    bool operator==(const Band& o) const { return pass == o.pass && rect == o.rect; }
  };

  explicit BandRecordingOperator(const char* order) : ZPSimpleRenderOperator(nullptr, nullptr) {
    SetRenderOrder(order);
  }

  int32_t BeginRender(ZPSimpleRenderParams* params) override {
    ++begins;
    region = params->region;
    return beginResult;
  }
  int32_t RenderBand(ZPSimpleRenderParams* params) override {
    const int32_t index = bandCalls.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(mutex);
      bands.push_back(Band{params->passIndex, params->band});
    }
    if (KWBitmap* out = params->outputBitmap; out && out->type == kwBitmapRGBA8) {
      for (int32_t y = params->band.top; y < params->band.top + params->band.height; ++y)
        for (int32_t x = params->band.left; x < params->band.left + params->band.width; ++x)
          ++PixelAt(*out, x, y)[0];
    }
    // The control belongs to the render's thread: only a band there asks for the abort.
    if (abortAt >= 0 && index >= abortAt && std::this_thread::get_id() == owner)
      params->control->NeedToAbortProcessing();
    return index == failAt ? 0 : 1;
  }
  void EndRender() override { ++ends; }
  void GetTransferLut(double time, ZPTransferLutCacheEntry* input,
                      ZPTransferLutCacheEntry* output) override {
    ++lutCalls;
    lutTime = time;
    lutInput = input;
    lutOutput = output;
  }

  std::vector<Band> SortedBands() {
    std::vector<Band> sorted = bands;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  int32_t beginResult = 1;
  // The band of this call number fails.
  int32_t failAt = -1;
  // From this call number on, a band on the thread that made the operator asks the control
  // to abort.
  int32_t abortAt = -1;
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<int32_t> begins{0};
  std::atomic<int32_t> ends{0};
  std::atomic<int32_t> bandCalls{0};
  std::mutex mutex;
  std::vector<Band> bands;
  KWRectT<int32_t> region;
  int32_t lutCalls = 0;
  double lutTime = 0.0;
  ZPTransferLutCacheEntry* lutInput = nullptr;
  ZPTransferLutCacheEntry* lutOutput = nullptr;
};

// A render operator that produces a selection mask of `value` instead of an image, combined
// with the input's selection by `mode`.
class MaskOperator : public ZPSimpleRenderOperator {
 public:
  MaskOperator() : ZPSimpleRenderOperator(nullptr, nullptr) { SetRenderOrder("h"); }

  uint32_t EnumOutPackets(int32_t index, const ZPResultDesc*) override {
    return index == 0 ? kPacketSelection : 0;
  }
  uint32_t GetSelectionMode() override { return mode; }
  int32_t BeginRender(ZPSimpleRenderParams* params) override {
    sawOutputBitmap = params->outputBitmap != nullptr;
    return 1;
  }
  int32_t RenderBand(ZPSimpleRenderParams* params) override {
    const KWBitmap& mask = *params->outputMask;
    for (int32_t y = params->band.top; y < params->band.top + params->band.height; ++y)
      std::memset(mask.data + int64_t{y} * mask.rowBytes + params->band.left, value,
                  static_cast<size_t>(params->band.width));
    return 1;
  }
  void EndRender() override {}

  uint32_t mode = 1;
  uint8_t value = 0;
  bool sawOutputBitmap = false;
};

// Installs a processor count for the scope of a test.
class ScopedProcessors : public KWProcessorCount {
 public:
  explicit ScopedProcessors(int32_t count) : count_(count) {
    previous_ = SetProcessorCountKW(this);
  }
  ~ScopedProcessors() override { SetProcessorCountKW(previous_); }
  ScopedProcessors(const ScopedProcessors&) = delete;
  ScopedProcessors& operator=(const ScopedProcessors&) = delete;
  int32_t InUse() override { return count_; }

 private:
  int32_t count_;
  KWProcessorCount* previous_ = nullptr;
};

}  // namespace simple_test
