#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "document/operator.h"
#include "render/cache_manager.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"

// Operator kinds for the render pull's tests. Each counts in 30 frames per second and
// produces bitmaps and Z buffers.

// The byte at `column` of row `row` of a frame rendered at `frame`: every byte of a row says
// when and which row was rendered, so a row taken from the wrong field, or copied in part,
// shows.
inline uint8_t PatternByte(double frame, int32_t row, int64_t column) {
  const int32_t halfFrames = static_cast<int32_t>(frame * 2.0 + 0.5);
  return static_cast<uint8_t>(halfFrames * 37 + row * 11 + column * 3 + 1);
}

// True when row `row` of `bitmap` is the pattern of a frame rendered at `frame`.
inline bool RowHasPattern(const KWBitmap& bitmap, int32_t row, double frame) {
  const uint8_t* data = bitmap.data + int64_t{row} * bitmap.rowBytes;
  for (int64_t column = 0; column < bitmap.rowBytes; ++column)
    if (data[column] != PatternByte(frame, row, column)) return false;
  return true;
}

// A kind whose pixels encode the frame they were rendered at and their row, for any bitmap
// type. It records every GetResultSub call.
class PatternOperator : public TestOperatorBase {
 public:
  struct Call {
    double frame;         // node-adjusted
    FieldOrder fieldOrder;
    std::vector<ZPPacketType> pending;  // outstanding kinds on entry, in order
    ZPProcessControl* control;
    bool interactive;
  };
  struct MetricsCall {
    KWTimeValue time;
    KWTimeValue nodeTime;
    FieldOrder fieldOrder;
    long customWidth;
  };

  explicit PatternOperator(uint32_t id) : TestOperatorBase(id) {
    metrics.width = 7;
    metrics.height = 5;  // odd, so the last row comes from the even field
  }

  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap || id->type == kPacketZBuffer;
  }
  uint32_t GetCapabilities() override { return capabilities; }
  bool IsPassThrough(const ZPResultDesc&) override { return passThrough; }

  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc* request) override {
    metricsCalls.push_back(MetricsCall{request->GetTimeValue(), request->GetNodeAdjustedTime(),
                                       request->GetFieldOrder(), request->GetCustomWidth()});
    *out = metrics;
  }

  void GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) override {
    Call call{request->GetNodeAdjustedTime().value, request->GetFieldOrder(), {}, control,
              control && control->IsInteractive()};
    for (const ZPPacketRequest::Request& r : request->GetPacketRequest()->GetRequests())
      call.pending.push_back(r.kind);
    calls.push_back(call);

    ZPCacheID id;
    if (KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id))
      *slot = RenderFrame(control, *request, id);
    if (KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketZBuffer, &id))
      *slot = GetCacheManager()->AllocCacheEntry(id, metrics);
  }

  // The frame's bitmap, or empty for none (the kind's duty on an abort: nothing stored).
  virtual KWCShdPtr<ZPBitmapCacheEntry> RenderFrame(ZPProcessControl*, const ZPResultDesc& request,
                                                    const ZPCacheID& id) {
    return Paint(request, id, metrics);
  }

  KWCShdPtr<ZPBitmapCacheEntry> Paint(const ZPResultDesc& request, const ZPCacheID& id,
                                      const ZPOutputMetrics& layout) {
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, layout, layout.bitmapType);
    if (!entry) return {};
    entry->StartTimer();
    KWBitmap& bitmap = *entry->GetBitmap();
    const double frame = request.GetNodeAdjustedTime().value;
    for (int32_t row = 0; row < bitmap.height; ++row)
      for (int64_t column = 0; column < bitmap.rowBytes; ++column)
        bitmap.data[int64_t{row} * bitmap.rowBytes + column] = PatternByte(frame, row, column);
    entry->StopTimer();
    return entry;
  }

  ZPOutputMetrics metrics;
  uint32_t capabilities = 0;
  bool passThrough = false;
  std::vector<Call> calls;
  std::vector<MetricsCall> metricsCalls;
};

// A kind whose frame render at `badFrame` gives no bitmap, or one of another size.
class BadFieldOperator : public PatternOperator {
 public:
  enum class Fault { kNoBitmap, kOtherSize };

  BadFieldOperator(uint32_t id, Fault fault, double badFrame)
      : PatternOperator(id), fault_(fault), badFrame_(badFrame) {}

  KWCShdPtr<ZPBitmapCacheEntry> RenderFrame(ZPProcessControl* control, const ZPResultDesc& request,
                                            const ZPCacheID& id) override {
    if (request.GetNodeAdjustedTime().value != badFrame_)
      return PatternOperator::RenderFrame(control, request, id);
    if (fault_ == Fault::kNoBitmap) return {};
    ZPOutputMetrics other = metrics;
    other.width += 2;
    return Paint(request, id, other);
  }

 private:
  Fault fault_;
  double badFrame_;
};

// A kind that aborts through the control in its n-th frame render (1 = the first), after it
// allocated that frame's entry; it then flushes the entry and stores nothing.
class AbortingOperator : public PatternOperator {
 public:
  AbortingOperator(uint32_t id, int32_t abortOn) : PatternOperator(id), abortOn_(abortOn) {}

  KWCShdPtr<ZPBitmapCacheEntry> RenderFrame(ZPProcessControl* control, const ZPResultDesc& request,
                                            const ZPCacheID& id) override {
    KWCShdPtr<ZPBitmapCacheEntry> entry = PatternOperator::RenderFrame(control, request, id);
    if (++renders_ != abortOn_) return entry;
    control->NeedToAbortProcessing();
    if (!control->CheckAbort()) return entry;
    GetCacheManager()->Flush(entry);
    return {};
  }

 private:
  int32_t abortOn_;
  int32_t renders_ = 0;
};

// A client: it renders fields itself (capability 0x1) by pulling the bitmap of its input with
// the same field order and copying it. An input that answers with an empty getter has no
// frame, and neither has the client.
class CopyOperator : public PatternOperator {
 public:
  CopyOperator(uint32_t id, ZPOperator* input) : PatternOperator(id), input_(input) {
    capabilities = ZPOperator::kCapRendersFields;
  }

  KWCShdPtr<ZPBitmapCacheEntry> RenderFrame(ZPProcessControl* control, const ZPResultDesc& request,
                                            const ZPCacheID& id) override {
    ZPResultDesc down(request.GetTimeValue());
    down.PrepareResultToPassDown(request);
    down.SetFieldOrder(request.GetFieldOrder());
    down.RequestBitmapPacket();
    if (input_->GetResult(control, down)) return {};
    KWCShdPtr<ZPBitmapCacheEntry> frame = down.GetBitmapPacket();
    if (!frame) {
      ++framesMissing;
      return {};
    }
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, frame->GetMetrics(), frame->GetBitmap()->type);
    if (!entry) return {};
    const KWBitmap& source = *frame->GetBitmap();
    std::memcpy(entry->GetBitmap()->data, source.data,
                static_cast<size_t>(source.rowBytes * source.height));
    return entry;
  }

  int32_t framesMissing = 0;

 private:
  ZPOperator* input_;
};
