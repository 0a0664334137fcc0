// Display generation: placing the image, erasing the border, slicing the update over the
// worker pool and the per-slice set-up the kernels share.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/display_generator.h"
#include "display/display_kernels.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/fork.h"
#include "platform/kw/native_bitmap.h"

namespace {

// Doubles become integers only inside these bounds, so every conversion is defined and sums
// of two converted values cannot overflow 32 bits.
constexpr double kIntLimit = 1073741824.0;  // 2^30
constexpr double kPositionLimit = 1125899906842624.0;  // 2^50

// Truncates toward zero after clamping (NaN as 0).
int32_t Trunc(double value) {
  if (!(value == value))
    return 0;
  return static_cast<int32_t>(std::clamp(value, -kIntLimit, kIntLimit));
}

int64_t Trunc64(double value) {
  if (!(value == value))
    return 0;
  return static_cast<int64_t>(std::clamp(value, -kPositionLimit, kPositionLimit));
}

int32_t CeilInt(double value) { return Trunc(std::ceil(value)); }

// The job every slice gets: the update rectangle is in source coordinates.
struct GenerateJob {
  KWBitmap* source;
  KWNativeBitmap* display;
  KWRectT<int32_t> update;
};

bool BitmapDrawable(const KWBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->data == nullptr)
    return false;
  const int32_t pixelBytes = GetPackSizeKW(bitmap->type);
  return pixelBytes != 0 && bitmap->width >= 1 && bitmap->height >= 1 &&
         bitmap->width <= ZPDisplayGenerator::kMaxExtent &&
         bitmap->height <= ZPDisplayGenerator::kMaxExtent &&
         bitmap->rowBytes >= int64_t{bitmap->width} * pixelBytes;
}

bool DisplayDrawable(const KWNativeBitmap* display) {
  if (display == nullptr || display->bits == nullptr)
    return false;
  const int32_t pixelBytes = NativePixelBytesKW(display->depth);
  return pixelBytes != 0 && display->width >= 1 && display->height >= 1 &&
         display->width <= ZPDisplayGenerator::kMaxExtent &&
         display->height <= ZPDisplayGenerator::kMaxExtent &&
         display->rowBytes >= int64_t{display->width} * pixelBytes;
}

bool PositiveFinite(double value) { return std::isfinite(value) && value > 0.0; }

// How many of `count` samples starting at `first`, `step` apart (16.16), stay below pixel
// `extent`: the largest n ≤ count with first + step × (n − 1) < extent << 16, in 64 bits.
int64_t SamplesInside(int64_t first, int64_t step, int64_t count, int32_t extent) {
  const int64_t end = int64_t{extent} << 16;
  if (count <= 0 || first >= end)
    return 0;
  return std::min(count, (end - 1 - first) / step + 1);
}

}  // namespace

bool ZPDisplayGenerator::SettingsDrawable() const {
  return zoom_ > 0 && PositiveFinite(pixelAspect_) && PositiveFinite(resolutionX_) &&
         PositiveFinite(resolutionY_) && std::isfinite(panX_) && std::isfinite(panY_) &&
         std::isfinite(overlayOpacity_);
}

void ZPDisplayGenerator::BuildTables() {
  const uint32_t bg[3] = {bgColor_ >> 16 & 0xFF, bgColor_ >> 8 & 0xFF, bgColor_ & 0xFF};
  const uint32_t checker[6] = {checker1_ >> 16 & 0xFF, checker1_ >> 8 & 0xFF, checker1_ & 0xFF,
                               checker2_ >> 16 & 0xFF, checker2_ >> 8 & 0xFF, checker2_ & 0xFF};
  for (uint32_t a = 0; a < 256; ++a) {
    for (int32_t c = 0; c < 3; ++c)
      bgTable_[a][c] = static_cast<uint16_t>(bg[c] * (255 - a));
    for (int32_t c = 0; c < 6; ++c)
      checkerTable_[a][c] = static_cast<uint16_t>(checker[c] * (255 - a));
  }
}

void ZPDisplayGenerator::Generate(KWBitmap* source, KWNativeBitmap* display,
                                  KWRectT<int32_t>* update) {
  layout_ = Layout();
  if (!DisplayDrawable(display) || !BitmapDrawable(source) || !SettingsDrawable())
    return;
  // Without layers the source places the image. (A layer list keeps its active bitmap.)
  if (layerTables_ == nullptr || activeLayer_ == nullptr)
    activeLayer_ = source;
  if (!BitmapDrawable(activeLayer_))
    return;
  const int32_t W = activeLayer_->width;
  const int32_t H = activeLayer_->height;
  const int32_t DW = display->width;
  const int32_t DH = display->height;

  // Derived scales. Every 16.16 quantity must be representable: a zoom so small that a
  // display pixel would span 2^14 source pixels or more draws nothing.
  const double zoom = zoom_ / 65536.0;
  const double zx = zoom_ * pixelAspect_ * resolutionX_;
  const double zy = zoom_ * resolutionY_;
  sx_ = zoom * pixelAspect_ * resolutionX_;
  sy_ = zoom * resolutionY_;
  if (!(zx >= 1.0 && zx < 2147483648.0 && zy >= 1.0 && zy < 2147483648.0) ||
      !(65536.0 / sx_ < kIntLimit && 65536.0 / sy_ < kIntLimit))
    return;
  zx16_ = static_cast<int32_t>(zx);
  zy16_ = static_cast<int32_t>(zy);
  const double zxf = zx16_ / 65536.0;
  const double zyf = zy16_ / 65536.0;

  // The update rectangle in source pixels, clipped to the source so that widening it below
  // cannot overflow (the intersection with the visible rectangle clips it there anyway).
  KWRectT<int32_t> U{0, 0, W, H};
  if (redrawAll_ == 0 && update != nullptr) {
    KWRectT<int32_t> given = *update;
    given.Intersect(U);
    U = given;
  }

  // The visible part of the source.
  const double sourceLeft = W / 2 - panX_ / resolutionX_ - (DW / sx_) * 0.5;
  const double sourceTop = H / 2 - panY_ / resolutionY_ - (DH / sy_) * 0.5;
  visible_ = {Trunc(sourceLeft), Trunc(sourceTop), CeilInt(DW / sx_), CeilInt(DH / sy_)};
  visible_.Intersect({0, 0, W, H});
  sourceLeft_ = sourceLeft > 0.0 ? sourceLeft : 0.0;
  sourceTop_ = sourceTop > 0.0 ? sourceTop : 0.0;

  // Field display: the update starts and ends on rows of the shown field's parity.
  int32_t parity = -1;
  if (fieldMode_ == zpFieldViewField1)
    parity = fieldOrder_ == 1 ? 1 : fieldOrder_ == 2 ? 0 : -1;
  else if (fieldMode_ == zpFieldViewField2)
    parity = fieldOrder_ == 1 ? 0 : fieldOrder_ == 2 ? 1 : -1;
  if (parity >= 0 && U.width > 0 && U.height > 0) {
    if ((U.top & 1) != parity) {
      --U.top;
      ++U.height;
    }
    if (((U.top + U.height - 1) & 1) != parity)
      ++U.height;
  }

  if (!U.Intersect(visible_)) {
    if (visible_.width > 0 && visible_.height > 0)
      return;  // none of the update is visible
    // The image lies wholly outside the display.
    FillBitmapKW(display, kKWFillWindowColor);
    KWRectT<int32_t> all{0, 0, W, H};
    Draw_Title(display, &all);
    redrewBorder_ = 1;
    return;
  }

  // Where the whole image lands on the display.
  const int32_t IW = Trunc(W * zxf + 0.9999999);
  const int32_t IH = Trunc(H * zyf + 0.9999999);
  KWRectT<int32_t> image{Trunc(sx_ * panX_ / resolutionX_ - IW * 0.5 + DW * 0.5),
                         Trunc(sy_ * panY_ / resolutionY_ - IH * 0.5 + DH * 0.5), IW, IH};
  image.Intersect({0, 0, DW, DH});
  if (destX_ == kUnsetOffset)
    destX_ = image.left;
  if (destY_ == kUnsetOffset)
    destY_ = image.top;

  if (borderErase_ != 0)
    EraseBorder(display, image);

  // The tables and the LUT's renderers are made here, before the fork: the slices only read
  // them.
  BuildTables();
  LayOut(display, U);
  SetupRenderers(source);

  // One slice per kPixelsPerSlice display pixels of the update, plus one; never more slices
  // than update rows, as a slice of no rows would draw nothing.
  const int64_t pixels =
      int64_t{Trunc(U.width * zxf + 0.9999999)} * Trunc(U.height * zyf + 0.9999999);
  const int32_t pieces =
      static_cast<int32_t>(std::min<int64_t>(pixels / kPixelsPerSlice + 1, U.height));
  GenerateJob job{source, display, U};
  if (Use_Threads() != 0) {
    // Forked only where the drawing outweighs the fork: about a tenth of a nanosecond per
    // source byte of every display pixel and layer on one processor, as the display
    // benchmarks' serial runs take (an 8-bit frame about 0.3 ns a pixel, a float one 1.4 ns).
    const int64_t bytes = BytesPerPixelKW(activeLayer_->type);
    const int64_t nanoseconds = pixels * std::max<int64_t>(layerCount_, 1) * bytes / 10;
    ForkSizedKW(nanoseconds, pieces, [this, &job](int32_t slice, int32_t slices) {
      Generate2(slice + 1, slices, &job);
    });
  } else {
    Generate2(1, 1, &job);
  }
  ReleaseRenderers();

  for (const ZPDisplayAid* aid : {grid_, ruler_, guides_})
    if (aid != nullptr && aid->IsShown() != 0)
      aid->Draw(W, H, display);

  // What the slices wrote: the columns and rows the set-up laid out for the whole update.
  drawn_ = {layout_.x0, layout_.y0, layout_.nx, layout_.ny};
  KWRectT<int32_t> overTitle = drawn_;
  if (overTitle.Intersect(titleRect_))
    titleChanged_ = 1;
  if ((titleChanged_ != 0 || redrewBorder_ != 0) && title_[0] != '\0')
    Draw_Title(display, nullptr);

  titleChanged_ = 0;
  redrawAll_ = 0;
  previousPanX_ = panX_;
  previousPanY_ = panY_;
  layout_.valid = false;
}

void ZPDisplayGenerator::LayOut(const KWNativeBitmap* display, const KWRectT<int32_t>& U) {
  Layout layout;
  layout.update = U;
  layout.sourceWidth = activeLayer_->width;
  layout.sourceHeight = activeLayer_->height;

  // Field display reads source row ((fy >> 16) AND mask) OR bit: one field, line-doubled.
  if ((fieldMode_ == zpFieldViewField1 && fieldOrder_ == 1) ||
      (fieldMode_ == zpFieldViewField2 && fieldOrder_ == 2))
    layout.rowMask = ~1u;
  else if ((fieldMode_ == zpFieldViewField1 && fieldOrder_ == 2) ||
           (fieldMode_ == zpFieldViewField2 && fieldOrder_ == 1))
    layout.rowBit = 1;

  // The update's first display pixel relative to the destination offset.
  const int64_t cx = std::max(CeilInt((U.left - sourceLeft_) * sx_), 0);
  const int64_t cy = std::max(CeilInt((U.top - sourceTop_) * sy_), 0);

  // Its sampling position; where the image is cut at the display's edge, the fraction of the
  // first visible source pixel is kept.
  int64_t fx0 = (int64_t{visible_.left} << 16) + Trunc64(cx * 65536.0 / zx16_ * 65536.0);
  if (destX_ == 0)
    fx0 = Trunc64((sourceLeft_ - std::floor(sourceLeft_)) * 65536.0 + fx0);
  int64_t fy0 = (int64_t{visible_.top} << 16) + Trunc64(cy * 65536.0 / zy16_ * 65536.0);
  if (destY_ == 0)
    fy0 = Trunc64((sourceTop_ - std::floor(sourceTop_)) * 65536.0 + fy0);

  int64_t x0 = cx + destX_;
  int64_t y0 = cy + destY_;
  int64_t nx = std::min<int64_t>(Trunc(zx16_ / 65536.0 * U.width + 0.9999999),
                                 display->width - x0);
  int64_t ny = std::min<int64_t>(Trunc(zy16_ / 65536.0 * U.height + 0.9999999),
                                 display->height - y0);
  const int64_t stepX = Trunc64(65536.0 / sx_ + 0.9999999999);
  const int64_t stepY = Trunc64(65536.0 / sy_ + 0.9999999999);

  // A destination offset set by the caller may lie before the display: skip those pixels
  // rather than write outside the bitmap.
  if (x0 < 0) {
    fx0 += -x0 * stepX;
    nx += x0;
    x0 = 0;
  }
  if (y0 < 0) {
    fy0 += -y0 * stepY;
    ny += y0;
    y0 = 0;
  }
  // The last sample must fall inside the source (64-bit products: near the 32767 limit they
  // pass 2^31).
  nx = SamplesInside(fx0, stepX, nx, layout.sourceWidth);
  ny = SamplesInside(fy0, stepY, ny, layout.sourceHeight);

  // A caller's offset may lie past the display: then nothing is drawn and the corner is kept
  // inside it.
  layout.x0 = static_cast<int32_t>(std::min<int64_t>(x0, display->width));
  layout.y0 = static_cast<int32_t>(std::min<int64_t>(y0, display->height));
  layout.valid = nx > 0 && ny > 0;
  if (layout.valid) {
    layout.nx = static_cast<int32_t>(nx);
    layout.ny = static_cast<int32_t>(ny);
    layout.fx0 = static_cast<int32_t>(fx0);
    layout.fy0 = static_cast<int32_t>(fy0);
    layout.stepX = static_cast<int32_t>(stepX);
    layout.stepY = static_cast<int32_t>(stepY);
  }
  layout_ = layout;
}

int32_t ZPDisplayGenerator::DestRow(int32_t sourceRow) const {
  int32_t y = sourceRow;
  SrcCoords_to_DestCoords(nullptr, &y);
  return y;
}

void ZPDisplayGenerator::Make_Display_Setup(KWNativeBitmap* display, const KWRectT<int32_t>* slice,
                                            int32_t* fx0, int32_t* fy0, int32_t* x0, int32_t* y0,
                                            int32_t* nx, int32_t* ny, int32_t* stepX,
                                            int32_t* stepY, uint8_t** firstPixel,
                                            uint32_t* rowMask, uint32_t* rowBit) {
  const Layout& L = layout_;
  // Rows of this slice: from where its first source row maps to where the next slice's does,
  // the first slice from the update's first row and the last to its end. Every display row
  // thus belongs to exactly one slice and samples the same source row as a single slice
  // would, so the picture does not depend on how the update is cut.
  int64_t first = L.y0;
  int64_t end = int64_t{L.y0} + L.ny;
  if (L.valid && slice != nullptr) {
    const int64_t updateEnd = int64_t{L.update.top} + L.update.height;
    const int64_t sliceEnd = int64_t{slice->top} + slice->height;
    if (slice->top > L.update.top)
      first = std::clamp<int64_t>(DestRow(slice->top), L.y0, end);
    if (sliceEnd < updateEnd)
      end = std::clamp<int64_t>(DestRow(static_cast<int32_t>(sliceEnd)), L.y0, end);
  }
  const bool empty = !L.valid || slice == nullptr || display == nullptr || end <= first;
  *fx0 = L.fx0;
  *fy0 = empty ? L.fy0 : static_cast<int32_t>(L.fy0 + (first - L.y0) * L.stepY);
  if (x0 != nullptr)
    *x0 = L.x0;
  if (y0 != nullptr)
    *y0 = static_cast<int32_t>(first);
  *nx = empty ? 0 : L.nx;
  *ny = empty ? 0 : static_cast<int32_t>(end - first);
  *stepX = L.stepX;
  *stepY = L.stepY;
  *firstPixel = empty ? nullptr : NativePixelAddressKW(display, L.x0, static_cast<int32_t>(first));
  *rowMask = L.rowMask;
  *rowBit = L.rowBit;
}

bool ZPDisplayGenerator::SetupSlice8(KWBitmap* source, KWNativeBitmap* display,
                                     KWRectT<int32_t>* slice, ZPKernelSlice* k) {
  uint8_t* first = nullptr;
  Make_Display_Setup(display, slice, &k->fx0, &k->fy0, &k->x0, &k->y0, &k->nx, &k->ny,
                     &k->stepX, &k->stepY, &first, &k->rowMask, &k->rowBit);
  // The set-up placed the samples inside the active layer bitmap: this must be that bitmap.
  if (k->nx <= 0 || k->ny <= 0 || source == nullptr || display == nullptr ||
      source->width != layout_.sourceWidth || source->height != layout_.sourceHeight ||
      source->data == nullptr)
    return false;
  k->source = source->data;
  k->sourceRowBytes = source->rowBytes;
  k->sourceHeight = source->height;
  k->display = first;
  k->displayRowBytes = display->rowBytes;
  k->depth = display->depth;
  return true;
}

void ZPDisplayGenerator::Generate2(int32_t piece, int32_t pieces, void* data) {
  auto* job = static_cast<GenerateJob*>(data);
  if (job == nullptr || pieces < 1 || piece < 1 || piece > pieces)
    return;
  const KWRectT<int32_t>& U = job->update;
  KWRectT<int32_t> S = U;
  S.top = static_cast<int32_t>(U.top + int64_t{piece - 1} * U.height / pieces);
  S.height = static_cast<int32_t>(U.top + int64_t{piece} * U.height / pieces - S.top);

  if (IsLayeredDisplay() != 0) {
    switch (channelMode_) {
    case zpChannelViewNormal: Make_Display_Normal_Onion(job->display, &S); break;
    case zpChannelViewTransparent: Make_Display_Transparent_Onion(job->display, &S); break;
    case zpChannelViewAlphaOverlay: Make_Display_AlphaOverlay_Onion(job->display, &S); break;
    case zpChannelViewColorOnly: Make_Display_ColorOnly_Onion(job->display, &S); break;
    case zpChannelViewRed: Make_Display_Red_Onion(job->display, &S); break;
    case zpChannelViewGreen: Make_Display_Green_Onion(job->display, &S); break;
    case zpChannelViewBlue: Make_Display_Blue_Onion(job->display, &S); break;
    case zpChannelViewAlpha: Make_Display_Alpha_Onion(job->display, &S, 0); break;
    case zpChannelViewInvertedAlpha: Make_Display_Alpha_Onion(job->display, &S, 1); break;
    }
  } else {
    KWBitmap* source = job->source;
    switch (channelMode_) {
    case zpChannelViewNormal: Make_Display_Normal(source, job->display, &S); break;
    case zpChannelViewTransparent: Make_Display_Transparent(source, job->display, &S); break;
    case zpChannelViewAlphaOverlay: Make_Display_AlphaOverlay(source, job->display, &S); break;
    case zpChannelViewColorOnly: Make_Display_ColorOnly(source, job->display, &S); break;
    case zpChannelViewRed: Make_Display_Red(source, job->display, &S); break;
    case zpChannelViewGreen: Make_Display_Green(source, job->display, &S); break;
    case zpChannelViewBlue: Make_Display_Blue(source, job->display, &S); break;
    case zpChannelViewAlpha: Make_Display_Alpha(source, job->display, &S, 0); break;
    case zpChannelViewInvertedAlpha: Make_Display_Alpha(source, job->display, &S, 1); break;
    }
  }
  if (safeZones_ != 0)
    DrawSafeZones(job->display, S);
}

void ZPDisplayGenerator::DrawSafeZones(KWNativeBitmap* display, const KWRectT<int32_t>& slice) {
  const int32_t W = activeLayer_->width;
  const int32_t H = activeLayer_->height;
  const KWRectT<int32_t> titleSafe = SafeZone(titleSafe_, 20, W, H);
  const KWRectT<int32_t> actionSafe = SafeZone(actionSafe_, 10, W, H);
  // Labels only where they fit: the two tops far enough apart for a label's height, and each
  // zone at least four labels wide on the display.
  int32_t titleTop = titleSafe.top;
  int32_t actionTop = actionSafe.top;
  SrcCoords_to_DestCoords(nullptr, &titleTop);
  SrcCoords_to_DestCoords(nullptr, &actionTop);
  const auto wideEnough = [this](const KWRectT<int32_t>& zone) {
    int32_t left = zone.left;
    int32_t right = zone.left + zone.width - 1;
    SrcCoords_to_DestCoords(&left, nullptr);
    SrcCoords_to_DestCoords(&right, nullptr);
    return (int64_t{right} - left) / 4 >= kLabelWidth;
  };
  const bool labels = std::abs(int64_t{titleTop} - actionTop) >= kLabelHeight &&
                      wideEnough(titleSafe) && wideEnough(actionSafe);
  Draw_Zone(display, &titleSafe, &slice, labels ? kTitleLabel.data() : nullptr, 1);
  Draw_Zone(display, &actionSafe, &slice, labels ? kActionLabel.data() : nullptr, 0);
}

KWRectT<int32_t> ZPDisplayGenerator::SafeZone(int32_t percent, int32_t fallbackMargin,
                                              int32_t width, int32_t height) {
  int64_t m = 100 - int64_t{percent};
  if (m < 0 || m > 100)
    m = fallbackMargin;
  m /= 2;
  const int64_t W = width;
  const int64_t H = height;
  KWRectT<int32_t> rect;
  rect.SetRB(static_cast<int32_t>(W * m / 100), static_cast<int32_t>(H * m / 100),
             static_cast<int32_t>((100 - m) * W / 100 - 1),
             static_cast<int32_t>((100 - m) * H / 100 - 1));
  return rect;
}

void ZPDisplayGenerator::SrcCoords_to_DestCoords(int32_t* x, int32_t* y) const {
  const double zoom = zoom_ / 65536.0;
  const double scaleX = zoom * resolutionX_ * pixelAspect_;
  if (x != nullptr)
    *x = Trunc((static_cast<double>(*x) - visible_.left) * scaleX + destX_);
  if (y != nullptr)
    *y = Trunc(zoom * resolutionY_ * (static_cast<double>(*y) - visible_.top) + destY_);
}

bool ZPDisplayGenerator::ProbeIsBackground(const KWNativeBitmap* display, int32_t x,
                                           int32_t y) const {
  if (x < 0 || y < 0 || x >= display->width || y >= display->height)
    return false;
  const uint32_t color = GetEnvKW().windowColor.load();
  const uint8_t* pixel = NativePixelAddressKW(display, x, y);
  uint32_t red, green, blue;
  if (display->depth == 16) {
    const uint32_t word = uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8;
    red = (pixel[1] & 0x7Cu) << 1;
    green = word >> 2 & 0xF8;
    blue = (pixel[0] & 0x1Fu) << 3;
  } else {
    blue = pixel[0];
    green = pixel[1];
    red = pixel[2];
  }
  return red == (color >> 16 & 0xFF) && green == (color >> 8 & 0xFF) && blue == (color & 0xFF);
}

void ZPDisplayGenerator::EraseBorder(KWNativeBitmap* display, const KWRectT<int32_t>& I) {
  const int32_t DW = display->width;
  const int32_t DH = display->height;
  const int32_t mx = (I.width + 2 * I.left - 1) / 2;
  const int32_t my = (I.height + 2 * I.top - 1) / 2;
  if (panX_ != previousPanX_ || panY_ != previousPanY_)
    redrawAll_ = 1;
  const bool force = titleChanged_ != 0 || redrawAll_ != 0;
  auto band = [&](bool exists, int32_t probeX, int32_t probeY, KWRectT<int32_t> rect) {
    if (!exists || (!force && ProbeIsBackground(display, probeX, probeY)))
      return;
    Erase_Rect(display, &rect);
    redrewBorder_ = 1;
  };
  const int32_t bottom = I.top + I.height;
  const int32_t right = I.left + I.width;
  band(I.top > 0, mx, I.top - 1, {0, 0, DW, I.top});
  band(bottom < DH, mx, bottom, {0, bottom, DW, DH - bottom});
  band(I.left > 0, I.left - 1, my, {0, I.top, I.left, I.height});
  band(right < DW, right, my, {right, I.top, DW - right, I.height});
}

void ZPDisplayGenerator::Erase_Rect(KWNativeBitmap* display, const KWRectT<int32_t>* rect) {
  if (!DisplayDrawable(display) || rect == nullptr)
    return;
  KWRectT<int32_t> area = *rect;
  if (!area.Intersect({0, 0, display->width, display->height}))
    return;
  const uint32_t color = GetEnvKW().windowColor.load();
  const uint8_t red = static_cast<uint8_t>(color >> 16);
  const uint8_t green = static_cast<uint8_t>(color >> 8);
  const uint8_t blue = static_cast<uint8_t>(color);
  const uint32_t word = uint32_t{red} >> 3 << 10 | uint32_t{green} >> 3 << 5 | uint32_t{blue} >> 3;
  const int32_t pixelBytes = display->depth / 8;
  for (int32_t y = area.top; y < area.top + area.height; ++y) {
    uint8_t* pixel = NativePixelAddressKW(display, area.left, y);
    for (int32_t x = 0; x < area.width; ++x, pixel += pixelBytes) {
      if (display->depth == 16) {
        pixel[0] = static_cast<uint8_t>(word);
        pixel[1] = static_cast<uint8_t>(word >> 8);
      } else {
        // The fourth byte of a 32-bit pixel is not ours to change.
        pixel[0] = blue;
        pixel[1] = green;
        pixel[2] = red;
      }
    }
  }
}

int32_t ZPDisplayGenerator::Use_Threads() { return 1; }
