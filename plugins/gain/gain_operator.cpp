/*
 * Applies a gain and an offset to the colour components of a bitmap, one band at a time.
 * BeginRender takes the semaphore, checks the bitmaps, samples the channels at the render's time
 * and, for 8 bits, fills a lookup table. RenderBand chooses a loop by bitmap layout and works from
 * those sampled values, so all bands of a frame agree even if a channel changes meanwhile.
 * EndRender gives the semaphore back.
 */
#include "plugins/gain/gain_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "document/creation_context.h"
#include "palettes/additional_palette.h"
#include "palettes/auto_layout_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/packed_pixel.h"

namespace {

constexpr const char* kGainNames[3] = {"Red Gain", "Green Gain", "Blue Gain"};
constexpr const char* kOffsetNames[3] = {"Red Offset", "Green Offset", "Blue Offset"};
constexpr double kMaxGain = 10.0;

// Keeps NaN and infinity out of the pixel loops: std::clamp lets NaN through, and converting NaN
// to an integer is undefined.
float Finite(double value, float fallback) {
  return std::isfinite(value) ? static_cast<float>(value) : fallback;
}

// value × gain + offset on full scale `max`, clamped and rounded.
inline uint32_t Apply(uint32_t value, float gain, float offset, float max) {
  // Value 100 with gain 1.5 and offset 0.25 on a scale of 255 gives 150 + 63.75 = 213.75, stored
  // as 214.
  const float result = static_cast<float>(value) * gain + offset * max;
  // The half is added after the clamp, so the top value becomes max + 0.5 and truncates to max,
  // never beyond it.
  return static_cast<uint32_t>(std::clamp(result, 0.0f, max) + 0.5f);
}

// 8 bits: one table per component, built once per render.
void Band8(const KWBitmap& in, KWBitmap& out, const KWRectT<int32_t>& band,
           const uint8_t (&table)[3][256]) {
  for (int32_t y = band.top; y < band.top + band.height; ++y) {
    // Offsets are computed in 64 bits, because row times stride can pass the 32-bit range on large
    // bitmaps. Input and output each use their own stride.
    const uint8_t* src = in.data + int64_t{y} * in.rowBytes + int64_t{band.left} * 4;
    uint8_t* dst = out.data + int64_t{y} * out.rowBytes + int64_t{band.left} * 4;
    for (int32_t x = 0; x < band.width; ++x, src += 4, dst += 4) {
      dst[0] = table[0][src[0]];
      dst[1] = table[1][src[1]];
      dst[2] = table[2][src[2]];
      dst[3] = src[3];
    }
  }
}

// 16 bits and float: a plain loop over each row that the compiler vectorises.
void Band16(const KWBitmap& in, KWBitmap& out, const KWRectT<int32_t>& band, const float gain[3],
            const float offset[3]) {
  // Alpha gets gain 1 and offset 0, so it goes through the same formula unchanged and the loop
  // needs no branch. Each row starts on a whole pixel, which is why i & 3 names the component.
  const float g[4] = {gain[0], gain[1], gain[2], 1.0f};
  // Offsets are fractions of full scale, so they are scaled to 65535 once here instead of for each
  // sample.
  const float o[4] = {offset[0] * 65535.0f, offset[1] * 65535.0f, offset[2] * 65535.0f, 0.0f};
  for (int32_t y = band.top; y < band.top + band.height; ++y) {
    const auto* src = reinterpret_cast<const uint16_t*>(in.data + int64_t{y} * in.rowBytes) +
                      int64_t{band.left} * 4;
    auto* dst = reinterpret_cast<uint16_t*>(out.data + int64_t{y} * out.rowBytes) +
                int64_t{band.left} * 4;
    const int64_t count = int64_t{band.width} * 4;
    for (int64_t i = 0; i < count; ++i) {
      const float value = static_cast<float>(src[i]) * g[i & 3] + o[i & 3];
      dst[i] = static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f) + 0.5f);
    }
  }
}

// Float results are not clamped: 0.8 with gain 2 stays 1.6, and negative values survive as well.
void BandFloat(const KWBitmap& in, KWBitmap& out, const KWRectT<int32_t>& band,
               const float gain[3], const float offset[3]) {
  const float g[4] = {gain[0], gain[1], gain[2], 1.0f};
  const float o[4] = {offset[0], offset[1], offset[2], 0.0f};
  for (int32_t y = band.top; y < band.top + band.height; ++y) {
    const auto* src = reinterpret_cast<const float*>(in.data + int64_t{y} * in.rowBytes) +
                      int64_t{band.left} * 4;
    auto* dst =
        reinterpret_cast<float*>(out.data + int64_t{y} * out.rowBytes) + int64_t{band.left} * 4;
    const int64_t count = int64_t{band.width} * 4;
    for (int64_t i = 0; i < count; ++i) dst[i] = src[i] * g[i & 3] + o[i & 3];
  }
}

// 10 and 12 bits: the four components packed big-endian in 5 or 6 bytes.
void BandPacked(const KWBitmap& in, KWBitmap& out, const KWRectT<int32_t>& band, int bits,
                const float gain[3], const float offset[3]) {
  // Four components of `bits` bits fill bits * 4 / 8 bytes: 5 for 10 bits, 6 for 12.
  const int bytes = bits / 2;
  const float max = static_cast<float>(PackedMaxKW(bits));
  for (int32_t y = band.top; y < band.top + band.height; ++y) {
    const uint8_t* src = in.data + int64_t{y} * in.rowBytes + int64_t{band.left} * bytes;
    uint8_t* dst = out.data + int64_t{y} * out.rowBytes + int64_t{band.left} * bytes;
    for (int32_t x = 0; x < band.width; ++x, src += bytes, dst += bytes) {
      uint32_t v[4];
      UnpackPixelKW(src, bits, v);
      // The loop stops before v[3], so alpha is packed again just as it was unpacked.
      for (int c = 0; c < 3; ++c) v[c] = Apply(v[c], gain[c], offset[c], max);
      PackPixelKW(dst, bits, v);
    }
  }
}

// The gain's parameter palette: the sliders lay themselves out.
class GainPalette : public ZPAutoLayoutPalette {
 public:
  explicit GainPalette(ZPRouteDesc* route) : ZPAutoLayoutPalette(route, 0) { Init(); }
  const char* GetName() const override { return "Gain"; }
  uint32_t GetID() const override { return GainOperator::kPaletteId; }
  ZPClassID ClassID() const override {
    static const ZPClassID id("Gain Palette", "Vandrel Sample Plug-ins");
    return id;
  }
  const char* ClassName() const override { return "GainPalette"; }
};

}  // namespace

GainOperator::GainOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
    : ZPSimpleRenderOperator(context, desc) {
  SetRenderOrder("h");
  ZPChannelFolder* root = GetRootChannel();
  // Without a root folder the channel pointers stay null, which is why BeginRender and AddPalettes
  // test each one.
  if (!root) return;
  for (uint32_t c = 0; c < 3; ++c) {
    gain_[c] = std::make_unique<ZPChannelPercent>(root, kGainNames[c], 1.0, 1, c + 1);
    gain_[c]->SetMinMax(0.0, kMaxGain);
  }
  // Ids follow on from the gains: c + 1 gave 1 to 3, c + 4 gives 4 to 6.
  for (uint32_t c = 0; c < 3; ++c)
    offset_[c] = std::make_unique<ZPChannelSignedPercent>(root, kOffsetNames[c], 0.0, 1, c + 4);
  SetChannelOperators(root, this);
}

GainOperator::~GainOperator() {
  for (auto& channel : offset_) channel.reset();
  for (auto& channel : gain_) channel.reset();
}

int32_t GainOperator::BeginRender(ZPSimpleRenderParams* params) {
  // EndRender follows every BeginRender, a failed one too.
  rendering_.acquire();
  // The early returns leave the semaphore held; releasing it here as well would let two renders in
  // at once.
  if (!params || !params->inputBitmap || !params->outputBitmap) return 0;
  const KWBitmap& in = *params->inputBitmap;
  const KWBitmap& out = *params->outputBitmap;
  // The bands use the same coordinates and pixel size for both bitmaps, so a mismatch would read
  // or write outside one of them. Row strides may differ.
  if (in.type != out.type || in.width != out.width || in.height != out.height) return 0;
  for (int c = 0; c < 3; ++c) {
    // A missing channel counts as gain 1 and offset 0, which leaves the component as it is.
    gainNow_[c] = gain_[c] ? Finite(gain_[c]->GetValue(params->timeValue), 1.0f) : 1.0f;
    offsetNow_[c] = offset_[c] ? Finite(offset_[c]->GetValue(params->timeValue), 0.0f) : 0.0f;
  }
  // The table costs 768 evaluations per render and spares the float arithmetic for every 8-bit
  // pixel. It must be complete before the first band reads it.
  if (in.type == kwBitmapRGBA8) {
    for (int c = 0; c < 3; ++c)
      for (uint32_t v = 0; v < 256; ++v)
        table8_[c][v] = static_cast<uint8_t>(Apply(v, gainNow_[c], offsetNow_[c], 255.0f));
  }
  return 1;
}

// Must be called exactly once per BeginRender: a missing call blocks the next render for good.
void GainOperator::EndRender() { rendering_.release(); }

// Does nothing when the palette is already there, so repeated calls add no second set.
void GainOperator::AddPalettes(ZPRouteDesc* route) {
  if (FindPalette(kPaletteId)) return;
  auto palette = std::make_unique<GainPalette>(route);
  // The slider covers 0 to 2, a narrower span than the channel's own limit of kMaxGain.
  for (auto& gain : gain_)
    if (gain) palette->NewSlider(*gain, true)->SetSliderMinMax(0.0, 2.0);
  for (auto& offset : offset_)
    if (offset) palette->NewSlider(*offset, true)->SetSliderMinMax(-1.0, 1.0);
  AddViewPalette(palette.release());
  // The set-up strip (preview, presets, snapshots) beside the sliders.
  AddViewPalette(new ZPAdditionalPalette(route, 0));
}

// Uses the bitmaps without null checks, relying on BeginRender having refused such a render.
// Answers 0 for a layout it has no loop for.
int32_t GainOperator::RenderBand(ZPSimpleRenderParams* params) {
  const KWBitmap& in = *params->inputBitmap;
  KWBitmap& out = *params->outputBitmap;
  switch (in.type) {
    case kwBitmapRGBA8:
      Band8(in, out, params->band, table8_);
      return 1;
    case kwBitmapRGBA10:
      BandPacked(in, out, params->band, 10, gainNow_, offsetNow_);
      return 1;
    case kwBitmapRGBA12:
      BandPacked(in, out, params->band, 12, gainNow_, offsetNow_);
      return 1;
    case kwBitmapRGBA16:
      Band16(in, out, params->band, gainNow_, offsetNow_);
      return 1;
    case kwBitmapRGBAFloat:
      BandFloat(in, out, params->band, gainNow_, offsetNow_);
      return 1;
  }
  return 0;
}

const ZPClassID& GainDesc::ID() {
  static const ZPClassID id("Gain", "Vandrel Sample Plug-ins");
  return id;
}

// Answers null for a null context, and also when the operator's memory cannot be allocated.
ZPOperator* GainDesc::CreateOperator(ZPCreationContext* context) {
  return context ? new (std::nothrow) GainOperator(context, this) : nullptr;
}

void GainDesc::GetCategoryName(char* buffer) const {
  // strncpy fills the whole length given, with zeros after the text, so the buffer must hold
  // kNameTextSize - 1 bytes even for a short name.
  std::strncpy(buffer, "Color", kNameTextSize - 1);
}

void GainDesc::GetNameText(char* buffer) const {
  std::strncpy(buffer, "Gain", kNameTextSize - 1);
}
