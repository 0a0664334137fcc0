/*
 * Stores the settings, title and source layers that a later Generate draws from. Float colours,
 * the zoom and layer opacities become integers as they are stored, with NaN and out-of-range
 * values caught before the cast. Reset has to precede the AddSourceLayer calls of a redraw, since
 * it drops the layers along with the settings. The first added layer allocates the tables whose
 * presence marks the display as layered; FreeLayers undoes that for both Reset and the destructor.
 */
#include "display/display_generator.h"

#include <cmath>
#include <cstring>

#include "core/kw_color.h"
#include "platform/kw/memory.h"

namespace {

// A component in [0, 1] as a byte: × 255 truncated, NaN as 0.
uint32_t ComponentByte(double value) {
  // Negated so that NaN, which fails every comparison, returns here; `value <= 0.0` would let it
  // reach the cast, where the result is undefined.
  if (!(value > 0.0))
    return 0;
  if (value >= 1.0)
    return 255;
  return static_cast<uint32_t>(value * 255.0);
}

uint32_t PackFloatColor(const KWFloatRGB* color) {
  if (color == nullptr)
    return 0;
  // Red 1.0, green 0.5, blue 0 gives 255, 127, 0, packed as 0xFF7F00.
  return ComponentByte(color->red) << 16 | ComponentByte(color->green) << 8 |
         ComponentByte(color->blue);
}

}  // namespace

void* ZPSourceLayer::operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocMemKW(size, 0);
}

void ZPSourceLayer::operator delete(void* block) noexcept { FreeMemKW(block); }

ZPDisplayGenerator::ZPDisplayGenerator() {
  Reset();
  BuildTables();
}

ZPDisplayGenerator::~ZPDisplayGenerator() { FreeLayers(); }

void ZPDisplayGenerator::FreeLayers() {
  // RemHead unlinks each node before it is deleted; the bitmaps are not owned and stay.
  while (KWCMinNode* node = layers_.RemHead())
    delete static_cast<ZPSourceLayer*>(node);
  FreeMemKW(layerTables_);
  // Null makes IsLayeredDisplay return 0 and the next AddSourceLayer allocate afresh.
  layerTables_ = nullptr;
  layerCount_ = 0;
  activeLayer_ = nullptr;
}

void ZPDisplayGenerator::Reset() {
  drawn_.width = 0;
  drawn_.height = 0;
  visible_.width = 0;
  visible_.height = 0;
  panX_ = 0.0;
  panY_ = 0.0;
  destX_ = kUnsetOffset;
  destY_ = kUnsetOffset;
  zoom_ = 0x10000;
  channelMode_ = zpChannelViewNormal;
  fieldMode_ = zpFieldViewFrame;
  fieldOrder_ = 0;
  pixelAspect_ = 1.0;
  resolutionX_ = 1.0;
  resolutionY_ = 1.0;
  bgColor_ = 0;
  checker1_ = 0xCCCCCC;
  checker2_ = 0xFFFFFF;
  checkerSize_ = 8;
  borderErase_ = 1;
  // title_ itself stays, so setting the same text after a Reset does not raise the flag again.
  titleChanged_ = 0;
  titleColor_ = 0xFFFFFF;
  overlayColor_ = 0xFF0000;
  overlayOpacity_ = 0.5;
  titleSafe_ = 80;
  actionSafe_ = 90;
  safeColor_ = 0x8080FF;
  safeZones_ = 0;
  FreeLayers();
  grid_ = nullptr;
  ruler_ = nullptr;
  guides_ = nullptr;
  rulerSize_ = 0;
}

void ZPDisplayGenerator::SetZoomLevel(double zoom) {
  // 1.5 becomes 98304.
  const double zoom16 = zoom * 65536.0;
  // Out of range (NaN included) stores 0: Generate draws nothing for it.
  zoom_ = zoom16 > -2147483648.0 && zoom16 < 2147483648.0 ? static_cast<int32_t>(zoom16) : 0;
}

void ZPDisplayGenerator::GetResolutionScale(double* x, double* y) const {
  if (x != nullptr)
    *x = resolutionX_;
  if (y != nullptr)
    *y = resolutionY_;
}

void ZPDisplayGenerator::SetBGColor(const KWFloatRGB* color) { bgColor_ = PackFloatColor(color); }

void ZPDisplayGenerator::SetPatternColors(const KWFloatRGB* color1, const KWFloatRGB* color2) {
  checker1_ = PackFloatColor(color1);
  checker2_ = PackFloatColor(color2);
}

void ZPDisplayGenerator::SetSafeColor(const KWFloatRGB* color) {
  safeColor_ = PackFloatColor(color);
}

void ZPDisplayGenerator::SetTitle(const char* title) {
  // Zero-filled and one byte longer than the copy, because strncpy adds no terminator to a title
  // of 255 or more characters. Titles that differ only beyond that length compare equal.
  char text[kMaxTitle + 1] = {};
  if (title != nullptr)
    std::strncpy(text, title, kMaxTitle);
  if (std::strcmp(text, title_) == 0)
    return;
  std::memcpy(title_, text, sizeof title_);
  titleChanged_ = 1;
}

void ZPDisplayGenerator::SetTitleColor(uint32_t color) {
  // Masked before the comparison, so a difference in the top byte alone is no change.
  color &= 0xFFFFFF;
  if (color == titleColor_)
    return;
  titleColor_ = color;
  titleChanged_ = 1;
}

void ZPDisplayGenerator::GetDestOffset(int32_t* x, int32_t* y) const {
  if (x != nullptr)
    *x = destX_;
  if (y != nullptr)
    *y = destY_;
}

void ZPDisplayGenerator::GetSourceOrigin(double* left, double* top) const {
  if (left != nullptr)
    *left = sourceLeft_;
  if (top != nullptr)
    *top = sourceTop_;
}

int32_t ZPDisplayGenerator::AddSourceLayer(KWBitmap* bitmap, double opacity,
                                           int32_t expectedLayers, int32_t active,
                                           int32_t offsetX, int32_t offsetY,
                                           ZPEdgeMode edgeMode) {
  // Only the first call's count sizes the tables: 3 expected layers give 4 × 256 entries, 2048
  // bytes.
  if (layerTables_ == nullptr) {
    // One 256-entry table per layer the caller announced, plus one.
    const size_t layers = static_cast<size_t>(expectedLayers > 0 ? expectedLayers : 0) + 1;
    layerTables_ =
        static_cast<uint16_t*>(AllocMemKW(layers * 256 * sizeof(uint16_t), kwMemClear));
    if (layerTables_ == nullptr)
      return 0;
  }
  ++layerCount_;
  // With several active layers the last one added wins.
  if (active != 0)
    activeLayer_ = bitmap;
  // Opacity × 256 truncated, the opacity clamped to [0, 1] first (NaN as 0) so that the
  // layered kernels' weights stay within a byte's blend.
  const double clamped = opacity > 0.0 ? (opacity < 1.0 ? opacity : 1.0) : 0.0;
  // Opacity 0.5 is stored as 128 and 1.0 as 256.
  ZPSourceLayer* layer = new (std::nothrow)
      ZPSourceLayer(bitmap, static_cast<int32_t>(clamped * 256.0), offsetX, offsetY, edgeMode);
  if (layer != nullptr)
    layers_.AddTail(layer);
  return 1;
}
