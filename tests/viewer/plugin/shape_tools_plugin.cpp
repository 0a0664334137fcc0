// "Shape Canvas", an operator kind for the spline-shape tools in the started application: a
// plain grey source of 320 × 240 whose view offers the shape creation and edit tools, loaded
// from a test application folder's Plugins tree.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/class_id.h"
#include "core/scan_info.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/simple_op_params.h"
#include "document/simple_operator.h"
#include "platform/kw/bitmap.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"
#include "render/output_metrics.h"
#include "render/static_format.h"
#include "tests/viewer/shape_tools_kind.h"

namespace {

// Offers the host one operator descriptor during its scan; the descriptor creates the operator on
// request, handing itself over as the operator's descriptor. The operator then answers separate
// calls for its length, its output size, its pixels and its view's tools. It keeps no state of its
// own, and its pixels don't depend on time, so all frames look alike.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

class ShapeCanvasOperator : public ZPSimpleOperator {
 public:
  ShapeCanvasOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
      : ZPSimpleOperator(context, desc) {}

  void GetStaticFormat(ZPStaticFormat* format) override {
    // The base runs first so that the values set below win over its own: 24 frames at 30 per
    // second, or 0.8 seconds.
    ZPSimpleOperator::GetStaticFormat(format);
    if (!format) return;
    format->frameCount = 24;
    format->frameRate = 30.0;
  }
  void TransformOutputMetrics(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    double sx = 1.0, sy = 1.0;
    metrics->GetResolution(&sx, &sy);
    // The negated test also catches NaN, for which every comparison is false; rounding NaN or
    // infinity below would give no usable size.
    if (!(sx > 0.0) || !std::isfinite(sx)) sx = 1.0;
    if (!(sy > 0.0) || !std::isfinite(sy)) sy = 1.0;
    metrics->unscaledWidth = kWidth;
    metrics->unscaledHeight = kHeight;
    // Factors of 0.5 give 160 × 120; a factor of 0.001 would round 0.32 down to 0, so the size is
    // held at 1 or more.
    metrics->width = std::max<int32_t>(1, static_cast<int32_t>(std::lround(kWidth * sx)));
    metrics->height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(kHeight * sy)));
  }
  // Mid grey, so that the overlays' contrast colour shows on it.
  int32_t DoTheProcessing(ZPSimpleOpParams* params) override {
    KWBitmap* out = params->outPackets->Bitmap(kPacketBitmap);
    if (!out) return 0;
    constexpr double kGrey = 96.0 / 255.0;
    for (int32_t y = 0; y < out->height; ++y) {
      // Stepping by rowBytes keeps rows aligned even if they carry padding.
      uint8_t* row = out->data + y * out->rowBytes;
      for (int32_t x = 0; x < out->width; ++x)
        for (int c = 0; c < 4; ++c) {
          // The fourth channel is opaque alpha. Grey becomes 96 in 8 bits, 24672 in 16 bits and
          // about 0.376 in float; other bitmap types are left unwritten.
          const double v = c == 3 ? 1.0 : kGrey;
          if (out->type == kwBitmapRGBA8) {
            row[4 * x + c] = static_cast<uint8_t>(std::lround(v * 255.0));
          } else if (out->type == kwBitmapRGBA16) {
            const auto w = static_cast<uint16_t>(std::lround(v * 65535.0));
            std::memcpy(row + 8 * x + 2 * c, &w, 2);
          } else if (out->type == kwBitmapRGBAFloat) {
            const auto f = static_cast<float>(v);
            std::memcpy(row + 16 * x + 4 * c, &f, 4);
          }
        }
    }
    return 0;
  }
  void MakeToolCatalog(ZPView* view) override {
    shape_tools_kind::AddShapeTools(view, GetOperatorDesc());
  }
};

class ShapeCanvasDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("Shape Canvas", "Vandrel Tests"); }
  const char* ClassName() const override { return "Shape Canvas"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    // Null comes back for a missing context and for a failed allocation alike.
    return context ? new (std::nothrow) ShapeCanvasOperator(context, this) : nullptr;
  }
  void GetCategoryName(char* buffer) const override {
    std::strncpy(buffer, "Tests", kNameTextSize - 1);
  }
  void GetNameText(char* buffer) const override {
    std::strncpy(buffer, "Shape Canvas", kNameTextSize - 1);
  }
};

}  // namespace

VANDREL_PLUGIN_EXPORT void LibInit() {}

VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (!scanInfo) return;
  // Each call adds a fresh descriptor, to which this module keeps no pointer.
  scanInfo->AddOperatorDesc(new ShapeCanvasDesc);
}
