// Operators for the tracking tests, loaded from a test application folder's Plugins tree:
// "Textured Square", a 32 × 32 square of band-limited texture on black placed by its 2-D point
// "Center", and "Anchor Shift", an effect that moves its input by "Target" − "Anchor".
//
// The square's texture is evaluated at each pixel's centre relative to "Center", so a
// sub-pixel move of the centre moves the texture exactly, without any resampling; only the
// square's hard edges fall on whole pixels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/point_channel.h"
#include "core/class_id.h"
#include "core/scan_info.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/simple_op_params.h"
#include "document/simple_operator.h"
#include "document/simple_render_operator.h"
#include "palettes/auto_layout_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/packed_pixel.h"
#include "render/output_metrics.h"
#include "render/static_format.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"

namespace {

// The picture's size in document pixels, which a reduced resolution scales down in
// TransformOutputMetrics.
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 120;
constexpr int32_t kFrames = 24;
constexpr double kFrameRate = 30.0;
// Half of the square's 32-pixel side, measured from "Center" in document pixels.
constexpr double kHalfSide = 16.0;

// One pixel's components as fractions of the type's range (float as it is).
void ReadPixel(const KWBitmap& bitmap, int32_t x, int32_t y, double rgba[4]) {
  const uint8_t* p = bitmap.data + y * bitmap.rowBytes + int64_t{x} * GetPackSizeKW(bitmap.type);
  switch (bitmap.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) rgba[c] = p[c] / 255.0;
      return;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(bitmap.type);
      uint32_t v[4];
      UnpackPixelKW(p, bits, v);
      for (int c = 0; c < 4; ++c) rgba[c] = v[c] / static_cast<double>(PackedMaxKW(bits));
      return;
    }
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        uint16_t w;
        // Copied as bytes, because p is a plain byte pointer with no promise of alignment for
        // wider types.
        std::memcpy(&w, p + 2 * c, 2);
        rgba[c] = w / 65535.0;
      }
      return;
    case kwBitmapRGBAFloat:
      for (int c = 0; c < 4; ++c) {
        float f;
        std::memcpy(&f, p + 4 * c, 4);
        rgba[c] = f;
      }
      return;
  }
  // Reached only for types the switch does not handle, which read as clear black, so rgba is set
  // on every path.
  for (int c = 0; c < 4; ++c) rgba[c] = 0.0;
}

// The reverse of ReadPixel. Integer types round to the nearest step, so a value read and written
// unchanged keeps its bits: 128 / 255 · 255 gives 128 again.
void WritePixel(KWBitmap& bitmap, int32_t x, int32_t y, const double rgba[4]) {
  uint8_t* p = bitmap.data + y * bitmap.rowBytes + int64_t{x} * GetPackSizeKW(bitmap.type);
  // Without the clamp, 1.2 · 255 = 306 would wrap to 50 in a byte. Float pixels skip it and keep
  // values outside 0 to 1.
  auto unit = [](double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };
  switch (bitmap.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(std::lround(unit(rgba[c]) * 255.0));
      return;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(bitmap.type);
      uint32_t v[4];
      for (int c = 0; c < 4; ++c)
        v[c] = static_cast<uint32_t>(std::lround(unit(rgba[c]) * PackedMaxKW(bits)));
      PackPixelKW(p, bits, v);
      return;
    }
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        const auto w = static_cast<uint16_t>(std::lround(unit(rgba[c]) * 65535.0));
        std::memcpy(p + 2 * c, &w, 2);
      }
      return;
    case kwBitmapRGBAFloat:
      for (int c = 0; c < 4; ++c) {
        const auto f = static_cast<float>(rgba[c]);
        std::memcpy(p + 4 * c, &f, 4);
      }
      return;
  }
}

// Keeps NaN and infinity from a channel out of the pixel arithmetic, where one such value would
// spread over the whole picture.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

// The metrics' resolution scale, 1 where it is not a positive number.
void Resolution(const ZPOutputMetrics& metrics, double* sx, double* sy) {
  metrics.GetResolution(sx, sy);
  // Written as !(x > 0) so that NaN is caught along with zero and negatives; isfinite then catches
  // infinity. Callers can divide by the result.
  if (!(*sx > 0.0) || !std::isfinite(*sx)) *sx = 1.0;
  if (!(*sy > 0.0) || !std::isfinite(*sy)) *sy = 1.0;
}

// A source operator that draws its picture from the "Center" point alone, evaluated at the
// requested time.
class TexturedSquareOperator : public ZPSimpleOperator {
 public:
  TexturedSquareOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
      : ZPSimpleOperator(context, desc) {
    ZPChannelFolder* root = GetRootChannel();
    // Without a root folder center_ stays null, and DoTheProcessing then draws the square around
    // (0, 0).
    if (!root) return;
    center_ = std::make_unique<ZPChannel2DPoint>(root, "Center", 60.0, 50.0, 1, 1);
    SetChannelOperators(root, this);
  }
  ~TexturedSquareOperator() override { center_.reset(); }

  void GetStaticFormat(ZPStaticFormat* format) override {
    // The base fills the format first, so the frame count and rate set below are the ones that
    // stand.
    ZPSimpleOperator::GetStaticFormat(format);
    // A source has no input to take its rate from.
    if (!format) return;
    format->frameCount = kFrames;
    format->frameRate = kFrameRate;
  }
  // The picture at the request's resolution (a view may ask for a reduced one).
  void TransformOutputMetrics(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    double sx = 1.0, sy = 1.0;
    Resolution(*metrics, &sx, &sy);
    metrics->unscaledWidth = kWidth;
    metrics->unscaledHeight = kHeight;
    // At scale 0.5 the width is 100. The lower bound matters for tiny scales: 200 · 0.001 rounds
    // to 0, which becomes 1.
    metrics->width = std::max<int32_t>(1, static_cast<int32_t>(std::lround(kWidth * sx)));
    metrics->height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(kHeight * sy)));
  }
  int32_t DoTheProcessing(ZPSimpleOpParams* params) override {
    KWBitmap* out = params->outPackets->Bitmap(kPacketBitmap);
    // Returns 0 here just as after a finished picture, so having no bitmap to draw into is not
    // reported as an error.
    if (!out) return 0;
    double cx = 0.0, cy = 0.0;
    if (center_) center_->GetPoint(params->timeValue, &cx, &cy);
    cx = Finite(cx);
    cy = Finite(cy);
    // A reduced resolution keeps the document position of each pixel's centre.
    double rx = 1.0, ry = 1.0;
    if (params->metrics) Resolution(*params->metrics, &rx, &ry);
    // The inverse scale leads from output pixels back to document pixels.
    const double sx = 1.0 / rx, sy = 1.0 / ry;
    for (int32_t y = 0; y < out->height; ++y)
      for (int32_t x = 0; x < out->width; ++x) {
        // Adding 0.5 takes the pixel's centre. At scale 0.5, x = 10 stands for document position
        // 10.5 · 2 = 21, which is −39 from a centre at 60.
        const double u = (x + 0.5) * sx - cx;
        const double v = (y + 0.5) * sy - cy;
        double value = 0.0;
        // With the centre at 60 and full resolution this takes x = 44 to 75, offsets −15.5 to
        // 15.5, which makes 32 pixels. The texture stays within 0.5 ± 0.35, so it is never clipped
        // and never as dark as the background.
        if (std::fabs(u) < kHalfSide && std::fabs(v) < kHalfSide)
          value = 0.5 + 0.2 * std::sin(u / 2.1) * std::cos(v / 2.9) + 0.15 * std::sin((u + v) / 3.3);
        const double rgba[4] = {value, value, value, 1.0};
        WritePixel(*out, x, y, rgba);
      }
    return 0;
  }

 private:
  std::unique_ptr<ZPChannel2DPoint> center_;
};

// The shift's parameter palette: the two points with their pickers, laid out as the gain's
// sliders are.
class AnchorShiftPalette : public ZPAutoLayoutPalette {
 public:
  // Init is called from this constructor because virtual calls made during the base constructor
  // would not reach the overrides below.
  explicit AnchorShiftPalette(ZPRouteDesc* route) : ZPAutoLayoutPalette(route, 0) { Init(); }
  const char* GetName() const override { return "Anchor Shift"; }
  // AddPalettes looks for this same number to tell whether the palette is already there.
  uint32_t GetID() const override { return 1; }
  ZPClassID ClassID() const override {
    static const ZPClassID id("Anchor Shift Palette", "Vandrel Tracking Tests");
    return id;
  }
  const char* ClassName() const override { return "AnchorShiftPalette"; }
};

// BeginRender works out the shift once for a picture and stores it in dx_ and dy_; RenderBand only
// reads them, so it must not run before BeginRender has returned 1.
class AnchorShiftOperator : public ZPSimpleRenderOperator {
 public:
  AnchorShiftOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
      : ZPSimpleRenderOperator(context, desc) {
    SetRenderOrder("h");
    ZPChannelFolder* root = GetRootChannel();
    if (!root) return;
    anchor_ = std::make_unique<ZPChannel2DPoint>(root, "Anchor", 0.0, 0.0, 1, 1);
    target_ = std::make_unique<ZPChannel2DPoint>(root, "Target", 0.0, 0.0, 1, 2);
    SetChannelOperators(root, this);
  }
  ~AnchorShiftOperator() override {
    target_.reset();
    anchor_.reset();
  }

  void AddPalettes(ZPRouteDesc* route) override {
    // Makes repeated calls harmless: a second one finds the palette and adds nothing.
    if (FindPalette(1)) return;
    auto palette = std::make_unique<AnchorShiftPalette>(route);
    if (anchor_) palette->NewPoint(*anchor_, true);
    if (target_) palette->NewPoint(*target_, true);
    // release() passes ownership on, so the local pointer no longer deletes the palette.
    AddViewPalette(palette.release());
  }

  int32_t BeginRender(ZPSimpleRenderParams* params) override {
    if (!params || !params->inputBitmap || !params->outputBitmap) return 0;
    const KWBitmap& in = *params->inputBitmap;
    const KWBitmap& out = *params->outputBitmap;
    // RenderBand checks none of this itself; it relies on both bitmaps having the same type and
    // size.
    if (in.type != out.type || in.width != out.width || in.height != out.height) return 0;
    double ax = 0.0, ay = 0.0, tx = 0.0, ty = 0.0;
    if (anchor_) anchor_->GetPoint(params->timeValue, &ax, &ay);
    if (target_) target_->GetPoint(params->timeValue, &tx, &ty);
    // Document pixels to this resolution's pixels.
    dx_ = Finite(tx - ax) * params->xScale;
    dy_ = Finite(ty - ay) * params->yScale;
    return 1;
  }
  // Each output pixel takes the input bilinearly at itself less the shift; outside is clear.
  int32_t RenderBand(ZPSimpleRenderParams* params) override {
    const KWBitmap& in = *params->inputBitmap;
    KWBitmap& out = *params->outputBitmap;
    const KWRectT<int32_t>& band = params->band;
    for (int32_t y = band.top; y < band.top + band.height; ++y)
      for (int32_t x = band.left; x < band.left + band.width; ++x) {
        // Works backwards from output to input. With dx_ = 2.25, output x = 10 reads 7.75: a
        // quarter of column 7 and three quarters of column 8.
        const double sx = x - dx_, sy = y - dy_;
        const double fx0 = std::floor(sx), fy0 = std::floor(sy);
        double result[4] = {0.0, 0.0, 0.0, 0.0};
        // A floor of −1 still counts, as its right or lower neighbour is pixel 0; at −2 nothing
        // would be reached. Testing the doubles first also keeps huge shifts from overflowing the
        // int32_t casts.
        if (fx0 > -2.0 && fy0 > -2.0 && fx0 < in.width && fy0 < in.height) {
          const auto x0 = static_cast<int32_t>(fx0);
          const auto y0 = static_cast<int32_t>(fy0);
          const double fx = sx - fx0, fy = sy - fy0;
          const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
          for (int32_t k = 0; k < 4; ++k) {
            // Bit 0 of k steps right and bit 1 steps down, in the same order as the weights array.
            const int32_t px = x0 + (k & 1), py = y0 + (k >> 1);
            // A neighbour outside the input adds nothing and the weights are not rescaled, so
            // colour and alpha fade together at the border.
            if (px < 0 || py < 0 || px >= in.width || py >= in.height) continue;
            double rgba[4];
            ReadPixel(in, px, py, rgba);
            for (int c = 0; c < 4; ++c) result[c] += weights[k] * rgba[c];
          }
        }
        // Runs for pixels outside the input too, which clears whatever the output held before.
        WritePixel(out, x, y, result);
      }
    return 1;
  }
  void EndRender() override {}

 private:
  std::unique_ptr<ZPChannel2DPoint> anchor_;
  std::unique_ptr<ZPChannel2DPoint> target_;
  double dx_ = 0.0;
  double dy_ = 0.0;
};

// Describes the operator to the host and creates it. Each operator is given a pointer to its
// descriptor.
class TexturedSquareDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("Textured Square", "Vandrel Tests"); }
  const char* ClassName() const override { return "Textured Square"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    // The nothrow form turns a failed allocation into null, the same answer as for a null context.
    return context ? new (std::nothrow) TexturedSquareOperator(context, this) : nullptr;
  }
  void GetCategoryName(char* buffer) const override {
    // The buffer must hold at least kNameTextSize − 1 bytes. strncpy fills the rest of that length
    // with zeros, which ends this shorter text.
    std::strncpy(buffer, "Tests", kNameTextSize - 1);
  }
  void GetNameText(char* buffer) const override {
    std::strncpy(buffer, "Textured Square", kNameTextSize - 1);
  }
};

class AnchorShiftDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("Anchor Shift", "Vandrel Tests"); }
  const char* ClassName() const override { return "Anchor Shift"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    return context ? new (std::nothrow) AnchorShiftOperator(context, this) : nullptr;
  }
  void GetCategoryName(char* buffer) const override {
    std::strncpy(buffer, "Tests", kNameTextSize - 1);
  }
  void GetNameText(char* buffer) const override {
    std::strncpy(buffer, "Anchor Shift", kNameTextSize - 1);
  }
};

}  // namespace

VANDREL_PLUGIN_EXPORT void LibInit() {}

// Reports the engine version from the shared plug-in code, not a number of this plug-in's own.
VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

// Both descriptors are allocated here and handed to scanInfo; nothing in this plug-in deletes
// them. A null scanInfo registers nothing.
VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (!scanInfo) return;
  scanInfo->AddOperatorDesc(new TexturedSquareDesc);
  scanInfo->AddOperatorDesc(new AnchorShiftDesc);
}
