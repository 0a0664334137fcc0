#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/kw_color.h"
#include "core/ml_matrix33.h"
#include "platform/kw/bitmap.h"
#include "render/cache_id.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"
#include "viewer/color_picker_tool.h"
#include "viewer/operator_view.h"

// A render kind whose pixels tell where and when they were rendered: pixel (x, y) of frame f
// is red x, green y, blue f (levels of 8 bits, or those levels / 255 in float), alpha 255 (1),
// except where `transparentBelowY` makes rows transparent. Its result carries `transform`
// (document to pixels) and may fail to render.
class PositionOperator : public TestOperatorBase {
 public:
  explicit PositionOperator(uint32_t id, ZPChannelFolder* root = nullptr)
      : TestOperatorBase(id) {
    SetRootChannel(root);
  }

  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = width;
    out->height = height;
    out->bitmapType = type;
    out->transform = transform;
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    ++renders;
    frames.push_back(request->GetNodeAdjustedTime().value);
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot || failing)
      return;
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry = GetCacheManager()->AllocBitmapCacheEntry(id, metrics, type);
    if (!entry)
      return;
    Fill(*entry->GetBitmap(), static_cast<int32_t>(request->GetNodeAdjustedTime().value));
    *slot = entry;
  }

  void Fill(KWBitmap& bitmap, int32_t frame) const {
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x) {
        const bool clear = y >= transparentBelowY;
        const double levels[4] = {double(x & 0xFF), double(y & 0xFF), double(frame & 0xFF),
                                  clear ? 0.0 : 255.0};
        uint8_t* p = bitmap.data + y * bitmap.rowBytes + int64_t{x} * GetPackSizeKW(bitmap.type);
        for (int c = 0; c < 4; ++c) {
          if (bitmap.type == kwBitmapRGBAFloat) {
            const float v = static_cast<float>(levels[c] / 255.0);
            std::memcpy(p + 4 * c, &v, 4);
          } else {
            p[c] = static_cast<uint8_t>(levels[c]);
          }
        }
      }
  }

  int32_t width = 120;
  int32_t height = 120;
  KWBitmapType type = kwBitmapRGBA8;
  MLMatrix33 transform;
  bool failing = false;
  int32_t transparentBelowY = 1 << 30;
  int32_t renders = 0;
  std::vector<double> frames;
};

// An operator view whose original coordinates may be shifted or refuse to convert.
class PickerTestView : public ZPOperatorView {
 public:
  using ZPOperatorView::ZPOperatorView;
  int32_t DoctoOriginalCoords(double* x, double* y, ZPOperator* op) override {
    if (refuse)
      return 0;
    if (op) {
      *x += shift;
      *y += shift;
    }
    return 1;
  }
  int32_t OriginaltoDocCoords(double* x, double* y, ZPOperator* op) override {
    if (op) {
      *x -= shift;
      *y -= shift;
    }
    return 1;
  }
  bool refuse = false;
  double shift = 0.0;
};

// Records the box picker's calls as text: "B<mods>", "A<r>,<g>,<b>" (8-bit levels of the
// fractions), "E<mods>".
class RecordingBoxPicker : public ZPBoxColorPickerTool {
 public:
  using ZPBoxColorPickerTool::ZPBoxColorPickerTool;
  void BeginColors(uint32_t modifiers) override { calls.push_back("B" + Hex(modifiers)); }
  void AddColor(KWFloatRGB* c) override {
    calls.push_back("A" + Level(c->red) + "," + Level(c->green) + "," + Level(c->blue));
  }
  void EndColors(uint32_t modifiers) override { calls.push_back("E" + Hex(modifiers)); }
  ZPViewOptions* GetViewOptions() override { return nullptr; }

  std::vector<std::string> calls;

 private:
  static std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
  }
  static std::string Level(double v) { return std::to_string(static_cast<int>(v * 255.0 + 0.5)); }
};
