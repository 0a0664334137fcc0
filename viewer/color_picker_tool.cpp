/*
 * Turns presses, drags and releases over a view's picture into colours read from the bitmap behind
 * it. The packet picker base hands over a cache entry and a pixel position through SetPoint. The
 * general picker averages an area, adapts the result to the channel view mode and passes one
 * colour to SetFGColor or SetBGColor, which the simple picker directs to a colour channel. The box
 * picker instead passes on the pixels themselves, between BeginColors and EndColors. A general
 * pick runs from StartSampling to EndSampling, which have to pair up because cache damage and the
 * info palettes' state are changed in between.
 */
#include "viewer/color_picker_tool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "channels/color_channel.h"
#include "core/data_base.h"
#include "core/ml_matrix33.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/view_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/global_cache_manager.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "viewer/overlay.h"
#include "viewer/point_picker_tool.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kSelectPattern = 0x8888;
// The overlay's contrast colour and its marching-ants colour.
constexpr uint32_t kContrastColour = 0xFFFFFFFEu;
constexpr uint32_t kAntsColour = 0xFFFFFFFFu;

// ViewManagerZP is asked only once the host services exist, so callers test the result for null.
ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }

// Cuts towards zero, so 7.9 gives 7. NaN becomes 0 and the rest is held within 2^30 either way,
// because converting a double that does not fit an int32_t is undefined; the limit also leaves
// room for the px - 1 in Sample.
int32_t Truncated(double v) {
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741824.0));
}

// The largest level of a bitmap type: 1 for float.
double LevelMax(KWBitmapType type) {
  if (type == kwBitmapRGBAFloat)
    return 1.0;
  // 8 bits give 255 and 16 bits give 65535. A width of 0, or of 32 and more, falls back to 1,
  // since shifting a 32-bit value by 32 is undefined.
  const int32_t bits = GetBitsPerChannelKW(type);
  return bits > 0 && bits < 32 ? static_cast<double>((1u << bits) - 1u) : 1.0;
}

// The far edges are added in 64 bits so that left + width cannot overflow. The area {-1, -1, 3, 3}
// becomes {0, 0, 2, 2}, and one wholly outside gets a width or height of 0 instead of a negative
// one.
KWRectT<int32_t> Intersect(const KWRectT<int32_t>& a, int32_t width, int32_t height) {
  const int32_t left = std::max(a.left, 0);
  const int32_t top = std::max(a.top, 0);
  const int64_t right = std::min<int64_t>(int64_t{a.left} + a.width, width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.top} + a.height, height);
  return {left, top, static_cast<int32_t>(std::max<int64_t>(right - left, 0)),
          static_cast<int32_t>(std::max<int64_t>(bottom - top, 0))};
}

// The rectangle spanning two pixels, both included, whichever way the drag went.
KWRectT<int32_t> Span(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // A drag from column 5 back to column 2 gives left 2 and width 4; the + 1 counts both end
  // pixels.
  const int32_t left = std::min(x0, x1);
  const int32_t top = std::min(y0, y1);
  return {left, top, std::max(x0, x1) - left + 1, std::max(y0, y1) - top + 1};
}

// Sums of the opaque pixels of rows of one pixel type. The loops are plain so that the
// compiler vectorises them.
struct Sums {
  // Totals are in the bitmap's own levels, and count holds the pixels whose alpha is not 0. Both
  // are turned into fractions in AverageOpaquePixelsZP.
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  int64_t count = 0;
};

// The area must already be clipped to the bitmap, as no row or column is checked here.
void SumRows8(const KWBitmap& bitmap, const KWRectT<int32_t>& area, Sums* sums) {
  for (int32_t y = area.top; y < area.top + area.height; ++y) {
    const uint8_t* p = bitmap.data + y * bitmap.rowBytes + int64_t{area.left} * 4;
    uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
    for (int32_t x = 0; x < area.width; ++x, p += 4) {
      // A factor of 0 or 1 takes the place of a branch, so transparent pixels add nothing to the
      // colour sums or the count.
      const uint32_t keep = p[3] != 0 ? 1u : 0u;
      r += p[0] * keep;
      g += p[1] * keep;
      b += p[2] * keep;
      a += p[3];
      n += keep;
    }
    sums->r += static_cast<double>(r);
    sums->g += static_cast<double>(g);
    sums->b += static_cast<double>(b);
    sums->a += static_cast<double>(a);
    sums->count += static_cast<int64_t>(n);
  }
}

void SumRowsFloat(const KWBitmap& bitmap, const KWRectT<int32_t>& area, Sums* sums) {
  for (int32_t y = area.top; y < area.top + area.height; ++y) {
    // The row offset is in bytes, but the column offset is added after the cast and therefore
    // counts floats, four to a pixel.
    const auto* p = reinterpret_cast<const float*>(bitmap.data + y * bitmap.rowBytes) +
                    int64_t{area.left} * 4;
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
    int64_t n = 0;
    for (int32_t x = 0; x < area.width; ++x, p += 4) {
      if (p[3] == 0.0f)
        continue;
      r += p[0];
      g += p[1];
      b += p[2];
      a += p[3];
      ++n;
    }
    sums->r += r;
    sums->g += g;
    sums->b += b;
    sums->a += a;
    sums->count += n;
  }
}

// Slower path for the remaining bitmap types, one ReadFloatPixelKW call per pixel. A pixel that
// cannot be read is passed over like a transparent one.
void SumGeneral(const KWBitmap& bitmap, const KWRectT<int32_t>& area, Sums* sums) {
  for (int32_t y = area.top; y < area.top + area.height; ++y)
    for (int32_t x = area.left; x < area.left + area.width; ++x) {
      float p[4];
      if (!ReadFloatPixelKW(&bitmap, x, y, p) || p[3] == 0.0f)
        continue;
      sums->r += p[0];
      sums->g += p[1];
      sums->b += p[2];
      sums->a += p[3];
      ++sums->count;
    }
}

}  // namespace

// Returns 0 and leaves *out as it was when there is no bitmap, the area misses it, or every pixel
// in the area is transparent. Sample takes that 0 as the sign to put the starting colours back.
int32_t AverageOpaquePixelsZP(const KWBitmap* bitmap, KWRectT<int32_t> area, KWFloatRGB* out) {
  if (!bitmap || !bitmap->data || !out)
    return 0;
  area = Intersect(area, bitmap->width, bitmap->height);
  if (area.width <= 0 || area.height <= 0)
    return 0;
  Sums sums;
  switch (bitmap->type) {
    case kwBitmapRGBA8: SumRows8(*bitmap, area, &sums); break;
    case kwBitmapRGBAFloat: SumRowsFloat(*bitmap, area, &sums); break;
    default: SumGeneral(*bitmap, area, &sums); break;
  }
  if (sums.count == 0)
    return 0;
  // The 8-bit path sums every alpha (a transparent pixel adds 0 to it).
  const double scale = 1.0 / (static_cast<double>(sums.count) * LevelMax(bitmap->type));
  // Two opaque 8-bit pixels with red 100 and 200 give 300 / (2 * 255), about 0.588. Transparent
  // pixels are not in the count, so they do not darken the average.
  out->red = sums.r * scale;
  out->green = sums.g * scale;
  out->blue = sums.b * scale;
  out->alpha = sums.a * scale;
  return 1;
}

// ---- Colour picker ----

ZPColorPickerTool::ZPColorPickerTool() : areaSample_(&ownAreaSample_) {
  AddToolFlags(kToolTemporary);
  SetTooltipID(kTooltip);
  // areaSample_ starts at the tool's own field, so the option works without a database; with one,
  // it points at the shared entry. Calls made in a constructor do not reach overrides, so a tool
  // derived from this one uses the same entry.
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    areaSample_ = db->FindOrAddEntry<int>(SuperClassID(), &id, ClassName(), "AreaSample", 0);
  }
}

ZPColorPickerTool::~ZPColorPickerTool() {
  // A pick cut short by the tool going must not leave the caches without damage.
  if (damageSuspended_)
    if (ZPGlobalCacheManager* caches = ZPGlobalCacheManager::GetInstance())
      caches->ResumeDamage();
  // Only state outside the tool is settled here. The colours are not put back, because a derived
  // class's SetFGColor can no longer be reached from this destructor.
  if (sampling_)
    if (ZPViewManager* views = Views())
      views->Info_SetColorPickerActive(0);
}

// By default there is no background picking, and the two empty methods below let StartSampling and
// PutBack call them without asking. A tool that returns 1 here needs its own versions of both.
int32_t ZPColorPickerTool::AllowBGPick() { return 0; }
void ZPColorPickerTool::GetBGColor(ZPView* /*view*/, KWFloatRGB* /*colour*/) {}
void ZPColorPickerTool::SetBGColor(ZPView* /*view*/, KWFloatRGB* /*colour*/,
                                   uint32_t /*modifiers*/) {}

void ZPColorPickerTool::GetPixelColor(KWCShdPtr<ZPBitmapCacheEntry> packet, int32_t x,
                                      int32_t y, KWFloatRGB* colour) {
  // Without a bitmap or a readable pixel the colour is left untouched, so the caller has to give
  // it a value first.
  const KWBitmap* bitmap = packet ? packet->GetBitmap() : nullptr;
  if (!bitmap || !colour)
    return;
  float p[4];
  if (!ReadFloatPixelKW(bitmap, x, y, p))
    return;
  const double max = LevelMax(bitmap->type);
  *colour = {p[0] / max, p[1] / max, p[2] / max, p[3] / max};
}

// Gives two results: `colour` is what gets picked, `shown` is what the info palettes display, with
// -1 for a component they leave out. It returns 0 only in transparent mode for an alpha of 0,
// where nothing is to be picked.
int32_t ZPColorPickerTool::AdjustColorByViewMode(ZPChannelViewMode mode, KWFloatRGB* colour,
                                                 KWFloatRGB* shown) {
  *shown = *colour;
  KWFloatRGB& c = *colour;
  KWFloatRGB& s = *shown;
  switch (mode) {
    case zpChannelViewTransparent: return c.alpha != 0.0 ? 1 : 0;
    case zpChannelViewColorOnly: s.alpha = -1.0; return 1;
    // For the colour (0.8, 0.2, 0.1, 1) the picked colour becomes the grey 0.8, 0.8, 0.8, as seen
    // on screen, while red 0.8 alone is shown.
    case zpChannelViewRed:
      c.green = c.blue = c.red;
      s.green = s.blue = s.alpha = -1.0;
      return 1;
    case zpChannelViewGreen:
      c.red = c.blue = c.green;
      s.red = s.blue = s.alpha = -1.0;
      return 1;
    case zpChannelViewBlue:
      c.red = c.green = c.blue;
      s.red = s.green = s.alpha = -1.0;
      return 1;
    case zpChannelViewAlpha:
      c.red = c.green = c.blue = c.alpha;
      s.red = s.green = s.blue = -1.0;
      return 1;
    case zpChannelViewInvertedAlpha:
      // An alpha of 0.25 is picked as the grey 0.75, but the alpha shown stays 0.25.
      c.red = c.green = c.blue = 1.0 - c.alpha;
      s.red = s.green = s.blue = -1.0;
      return 1;
    default: return 1;
  }
}

void ZPColorPickerTool::GetWanted(ZPView* view, ZPOperator** op, uint32_t* packet,
                                  ZPViewOptions** options) {
  // Remembered here because the sampling methods get no view of their own.
  view_ = view;
  *op = view ? view->GetDisplayOperator(nullptr) : nullptr;
  *packet = kPacketBitmap;
  *options = view ? view->GetViewOptions() : nullptr;
}

void ZPColorPickerTool::Activate(ZPView* view) {
  ZPPacketPickerTool::Activate(view);
  SetCursor(kCursor);
}

void ZPColorPickerTool::Deactivate(ZPView* view) {
  // EndSampling comes first so that cache damage is on again when the colours are put back. It
  // keeps the saved colours, which PutBack needs, and the release flag marks this as the last
  // change of the pick.
  if (sampling_) {
    EndSampling();
    PutBack(kMouseRelease);
  }
  CancelPicking();
  draggingRegion_ = 0;
  ZPPacketPickerTool::Deactivate(view);
}

void ZPColorPickerTool::Abort(ZPView* view) {
  if (sampling_) {
    EndSampling();
    PutBack(kMouseRelease);
  }
  CancelPicking();
  draggingRegion_ = 0;
  ZPPacketPickerTool::Abort(view);
}

void ZPColorPickerTool::MouseDown(ZPView* view, double x, double y, uint32_t modifiers) {
  // Set before the base class sees the press, since SetPoint and Sample depend on it. The mode
  // then stays the same until the next press.
  regionMode_ = (modifiers & kRegionModifiers) ? 1 : 0;
  draggingRegion_ = regionMode_;
  ZPPacketPickerTool::MouseDown(view, x, y, modifiers);
}

void ZPColorPickerTool::MouseMove(ZPView* view, double x, double y, uint32_t modifiers) {
  // The rectangle follows the mouse directly, without waiting for a packet. If the position cannot
  // be converted, the last corner stays.
  if (draggingRegion_ && view) {
    double cx = x;
    double cy = y;
    if (view->DoctoOriginalCoords(&cx, &cy, view->GetDisplayOperator(nullptr))) {
      cornerX_ = cx;
      cornerY_ = cy;
      Draw_SelectRect(view);
    }
  }
  ZPPacketPickerTool::MouseMove(view, x, y, modifiers);
}

void ZPColorPickerTool::MouseUp(ZPView* view, double x, double y, uint32_t modifiers) {
  // Only the dragging ends here; regionMode_ is kept, because a last sample may still have to be
  // taken as a region.
  draggingRegion_ = 0;
  ZPPacketPickerTool::MouseUp(view, x, y, modifiers);
}

void ZPColorPickerTool::UpdateOverlay(ZPView* view, int32_t /*arg*/) {
  if (sampling_ && regionMode_)
    Draw_SelectRect(view);
}

void ZPColorPickerTool::Update_Region(const ZPBitmapCacheEntry& entry, double x, double y,
                                      bool press) {
  const KWBitmap* bitmap = entry.GetBitmap();
  // The inner max keeps the upper limit from falling below 0 for an empty bitmap, which clamp does
  // not allow. In a bitmap 100 wide, x = 120 becomes 99.
  double cx = std::clamp(x, 0.0, std::max(bitmap->width - 1.0, 0.0));
  double cy = std::clamp(y, 0.0, std::max(bitmap->height - 1.0, 0.0));
  // A copy is inverted, so the entry's metrics stay as they are. The inverse leads from bitmap
  // pixels back to the coordinates in which the rectangle is kept.
  MLMatrix33 toDoc = entry.GetMetrics().transform;
  toDoc.Invert();
  const double dx = toDoc.Get(0, 0) * cx + toDoc.Get(0, 1) * cy + toDoc.Get(0, 2);
  const double dy = toDoc.Get(1, 0) * cx + toDoc.Get(1, 1) * cy + toDoc.Get(1, 2);
  if (press) {
    startX_ = dx;
    startY_ = dy;
    // The press pixel is kept unclamped, as AverageOpaquePixelsZP clips the finished area itself.
    pressPixelX_ = x;
    pressPixelY_ = y;
  }
  cornerX_ = dx;
  cornerY_ = dy;
}

// A press starts the pick and samples, a drag samples again, and a release commits the last
// working colour.
void ZPColorPickerTool::SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x, double y,
                                 uint32_t modifiers) {
  KWCShdPtr<ZPBitmapCacheEntry> entry = CacheEntryCast<ZPBitmapCacheEntry>(packet);
  if (!entry || !entry->GetBitmap())
    return;
  const bool press = (modifiers & kMousePress) != 0;
  // Must run before Sample, which spans its region from the press pixel stored here.
  Update_Region(*entry, x, y, press);
  if (press)
    StartSampling(modifiers);
  if (sampling_ && (modifiers & (kMousePress | kMouseDragging)))
    Sample(entry, x, y, modifiers);
  // A release with no pick running, for instance after Deactivate ended it, stops here and changes
  // nothing.
  if (!sampling_ || !(modifiers & kMouseRelease))
    return;
  // Damage has to be resumed before the final colour is set, so that with real-time updates off
  // this last change still reaches the caches.
  EndSampling();
  if (ViewMode() == zpChannelViewTransparent && working_.alpha == 0.0) {
    PutBack(kMouseRelease);
    return;
  }
  KWFloatRGB colour = working_;
  if (pickBackground_)
    SetBGColor(view_, &colour, kMouseRelease);
  else
    SetFGColor(view_, &colour, kMouseRelease);
}

void ZPColorPickerTool::StartSampling(uint32_t modifiers) {
  // A second press without a release closes the first pick, which keeps SuspendDamage and
  // ResumeDamage in pairs.
  if (sampling_)
    EndSampling();
  ZPPreferenceManager* prefs = GetHostServicesZP() ? PreferenceManagerZP() : nullptr;
  // When the preference is 0, the colours set during the drag cause no cache damage until
  // EndSampling. damageSuspended_ records that a resume is owed.
  if (prefs && prefs->RealTimeUpdates && *prefs->RealTimeUpdates == 0)
    if (ZPGlobalCacheManager* caches = ZPGlobalCacheManager::GetInstance()) {
      caches->SuspendDamage();
      damageSuspended_ = 1;
    }
  // Cleared first because the getters may leave their argument alone, as the empty GetBGColor
  // does.
  savedFG_ = KWFloatRGB{};
  savedBG_ = KWFloatRGB{};
  GetFGColor(view_, &savedFG_);
  GetBGColor(view_, &savedBG_);
  sampling_ = 1;
  pickBackground_ = (modifiers & kBackgroundModifier) && AllowBGPick() ? 1 : 0;
  // Starting from the saved colour means that a pick which never finds a usable pixel commits the
  // colour that was there before.
  working_ = pickBackground_ ? savedBG_ : savedFG_;
  if (ZPViewManager* views = Views())
    views->Info_SetColorPickerActive(1);

  // 255 serves when there is no operator. Otherwise the range follows the operator's output type:
  // 65535 for 16 bits a channel, 1 for float.
  valueRange_ = 255;
  if (ZPOperator* op = GetWantedOperator()) {
    ZPRouteDesc* route = view_ ? view_->GetRoute() : nullptr;
    ZPResultDesc request(KWTimeValue{0.0, route ? route->GetFrameRate() : 0.0});
    request.SetGlobalOptionsToUse(UIRenderQualityZP());
    ZPOutputMetrics metrics;
    op->GetOutputMetrics(&metrics, request);
    valueRange_ = static_cast<uint32_t>(LevelMax(metrics.bitmapType));
  }
}

void ZPColorPickerTool::Sample(const KWCShdPtr<ZPBitmapCacheEntry>& entry, double x, double y,
                               uint32_t modifiers) {
  const KWBitmap* bitmap = entry->GetBitmap();
  const int32_t px = Truncated(x);
  const int32_t py = Truncated(y);
  KWRectT<int32_t> area;
  if (regionMode_) {
    Draw_SelectRect(view_);
    area = Span(Truncated(pressPixelX_), Truncated(pressPixelY_), px, py);
  } else if (*areaSample_ == 0) {
    // One pixel counts as an area of one: a transparent pixel restores, as in an area.
    area = {px, py, 1, 1};
  } else {
    // Pixel (10, 20) averages columns 9 to 11 and rows 19 to 21. At the corner (0, 0) clipping
    // leaves two by two pixels.
    area = {px - 1, py - 1, 3, 3};
  }
  KWFloatRGB colour;
  if (!AverageOpaquePixelsZP(bitmap, area, &colour)) {
    PutBack(modifiers);
    return;
  }
  KWFloatRGB shown;
  if (!AdjustColorByViewMode(ViewMode(), &colour, &shown)) {
    PutBack(modifiers);
    return;
  }
  // Shown before alpha is set to 1 below, so the palettes display the measured alpha while the
  // picked colour is opaque.
  ShowInfo(shown);
  colour.alpha = 1.0;
  working_ = colour;
  Apply(colour, modifiers);
}

void ZPColorPickerTool::Apply(KWFloatRGB colour, uint32_t modifiers) {
  if (pickBackground_)
    SetBGColor(view_, &colour, modifiers);
  else
    SetFGColor(view_, &colour, modifiers);
}

// Copies are passed because the setters take a pointer they could write through. working_ goes
// back as well; otherwise a release over a transparent spot would commit the colour sampled before
// it.
void ZPColorPickerTool::PutBack(uint32_t modifiers) {
  KWFloatRGB fg = savedFG_;
  KWFloatRGB bg = savedBG_;
  SetFGColor(view_, &fg, modifiers);
  SetBGColor(view_, &bg, modifiers);
  working_ = pickBackground_ ? savedBG_ : savedFG_;
  ShowInfo(working_);
}

void ZPColorPickerTool::ShowInfo(const KWFloatRGB& shown) {
  ZPViewManager* views = Views();
  if (!views)
    return;
  // The info palettes take red, green and blue in levels of the value range and alpha as a
  // fraction (they scale it to the range themselves); a component of -1 is not shown.
  const double range = static_cast<double>(valueRange_);
  // With a range of 255, 0.5 becomes 127.5. The mark -1 is passed through, since scaling would
  // turn it into -255 and it would no longer be recognised.
  const auto level = [range](double v) { return v == -1.0 ? -1.0 : v * range; };
  const KWFloatRGB levels{level(shown.red), level(shown.green), level(shown.blue), shown.alpha};
  views->Info_SetColor(&levels, 1, static_cast<int32_t>(valueRange_));
}

// Leaves working_, pickBackground_ and the saved colours alone, because callers commit or put back
// a colour right after this.
void ZPColorPickerTool::EndSampling() {
  if (damageSuspended_) {
    if (ZPGlobalCacheManager* caches = ZPGlobalCacheManager::GetInstance())
      caches->ResumeDamage();
    damageSuspended_ = 0;
  }
  ClearOverlay();
  if (view_)
    view_->GetOverlayManager().Update();
  if (ZPViewManager* views = Views())
    views->Info_SetColorPickerActive(0);
  sampling_ = 0;
}

ZPChannelViewMode ZPColorPickerTool::ViewMode() const {
  return view_ ? view_->GetChannelViewMode() : zpChannelViewNormal;
}

void ZPColorPickerTool::Draw_SelectRect(ZPView* view) {
  ZPOverlay* overlay = GetOverlay();
  if (!view || !overlay)
    return;
  ZPOperator* op = view->GetDisplayOperator(nullptr);
  // The corners go round the rectangle: start (1, 2) and corner (5, 6) give (1, 2), (1, 6), (5,
  // 6), (5, 2). The % 4 in the drawing loop joins the last one to the first.
  const double xs[4] = {startX_, startX_, cornerX_, cornerX_};
  const double ys[4] = {startY_, cornerY_, cornerY_, startY_};
  double vx[4];
  double vy[4];
  // Every corner is converted separately, so the outline still fits when the conversion does not
  // keep the sides upright.
  for (int i = 0; i < 4; ++i) {
    double x = xs[i];
    double y = ys[i];
    if (op)
      view->OriginaltoDocCoords(&x, &y, op);
    view->DoctoViewCoords(&x, &y);
    vx[i] = Truncated(x);
    vy[i] = Truncated(y);
  }
  // The whole outline is redrawn on each move, so the previous one has to go first.
  overlay->Clear();
  for (int i = 0; i < 4; ++i)
    overlay->DrawLine(vx[i], vy[i], vx[(i + 1) % 4], vy[(i + 1) % 4], kContrastColour,
                      kSelectPattern);
  view->GetOverlayManager().Update();
}

void ZPColorPickerTool::MakeOptions() {
  InitGroupKW();
  const TagItem tags[] = {{kKWTagValue, static_cast<uintptr_t>(*areaSample_ ? 1 : 0)},
                          {TAG_DONE, 0}};
  AddGadgetKW(kAreaSampleGadget, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemCheck, 0,
              kAreaSampleLabel, tags);
  EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
}

void ZPColorPickerTool::OptionsHandler(ZPView* /*view*/, KWEvent* event) {
  if (!event || event->command != kAreaSampleGadget)
    return;
  // The options palette is made current so that the gadget is looked up there, and the pop below
  // must match this push. Sample reads the setting through the pointer each time, so a change
  // applies from the next sample on.
  KWPalette* options = GetOptionsPalette();
  if (options)
    PushCurrentPaletteKW(options);
  *areaSample_ = GetGadgetStateKW(kAreaSampleGadget) ? 1 : 0;
  if (options)
    PopCurrentPaletteKW();
}

// ---- Simple colour picker ----

ZPSimpleColorPickerTool::ZPSimpleColorPickerTool(ZPViewPalette* owner,
                                                 ZPChannelFolderRGBColor* channel)
    : channel_(channel) {
  AddToolFlags(kToolToggleBack);
  if (owner)
    owner->AddTool(this, kToolId, kIconId, 0, 0);
}

ZPSimpleColorPickerTool::~ZPSimpleColorPickerTool() = default;

void ZPSimpleColorPickerTool::GetFGColor(ZPView* /*view*/, KWFloatRGB* colour) {
  double frame = 0.0;
  // Reading and writing both use the current route's frame. Without a channel or a frame the
  // colour stays as the caller set it.
  if (channel_ && colour && CurrentRouteFrameZP(&frame))
    channel_->GetColor(frame, *colour);
}

void ZPSimpleColorPickerTool::SetFGColor(ZPView* /*view*/, KWFloatRGB* colour,
                                         uint32_t modifiers) {
  double frame = 0.0;
  if (!channel_ || !colour || !CurrentRouteFrameZP(&frame))
    return;
  // The colour before the press is what one undo step brings back: the press records it, the
  // colours taken while the button is held and at its release add nothing.
  channel_->AnimateColor(*colour, frame, channel_->GetOperator(),
                         (modifiers & kMouseRelease) ? 1 : 0, (modifiers & kMousePress) ? 1 : 0);
}

// ---- Box colour picker ----

ZPBoxColorPickerTool::ZPBoxColorPickerTool(ZPOperator* op) : op_(op) {
  SetToolFlags(kToolOwnedByPalette | kToolToggleBack);
}

ZPBoxColorPickerTool::~ZPBoxColorPickerTool() = default;

void ZPBoxColorPickerTool::Activate(ZPView* view) {
  ZPPacketPickerTool::Activate(view);
  SetCursor(ZPColorPickerTool::kCursor);
}

// Asks for the bitmap of op_ rather than of the operator on display, so the colours come from that
// operator whatever the view shows.
void ZPBoxColorPickerTool::GetWanted(ZPView* view, ZPOperator** op, uint32_t* packet,
                                     ZPViewOptions** options) {
  view_ = view;
  *op = op_;
  *packet = kPacketBitmap;
  *options = GetViewOptions();
}

void ZPBoxColorPickerTool::UpdateOverlay(ZPView* /*view*/, int32_t /*arg*/) {
  if (dragging_ && regionMode_ && drawRegion_)
    DrawRegion();
}

void ZPBoxColorPickerTool::SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x, double y,
                                    uint32_t modifiers) {
  KWCShdPtr<ZPBitmapCacheEntry> entry = CacheEntryCast<ZPBitmapCacheEntry>(packet);
  const KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
  if (!bitmap)
    return;
  const double cx = std::clamp(x, 0.0, std::max(bitmap->width - 1.0, 0.0));
  const double cy = std::clamp(y, 0.0, std::max(bitmap->height - 1.0, 0.0));
  MLMatrix33 toDoc = entry->GetMetrics().transform;
  toDoc.Invert();
  // Same conversion as in Update_Region, but cut to whole units, as the region's corners are kept
  // as integers here.
  const int32_t docX = Truncated(toDoc.Get(0, 0) * cx + toDoc.Get(0, 1) * cy + toDoc.Get(0, 2));
  const int32_t docY = Truncated(toDoc.Get(1, 0) * cx + toDoc.Get(1, 1) * cy + toDoc.Get(1, 2));
  const bool press = (modifiers & kMousePress) != 0;
  if (press) {
    pressX_ = docX;
    pressY_ = docY;
    regionMode_ = (modifiers & 0x200) ? 1 : 0;
    pressPixelX_ = Truncated(x);
    pressPixelY_ = Truncated(y);
  }
  currentX_ = docX;
  currentY_ = docY;
  currentPixelX_ = Truncated(x);
  currentPixelY_ = Truncated(y);
  // The mode is set at the press and holds for the whole drag, so later events draw the region
  // whatever modifiers they carry.
  if (regionMode_ && drawRegion_)
    DrawRegion();
  // Has to come before the release branch below, which clears the region mode that SetColors
  // depends on.
  SetColors(bitmap, modifiers);
  if (modifiers & kMouseRelease) {
    dragging_ = 0;
    regionMode_ = 0;
    ClearOverlay();
    if (view_)
      view_->GetOverlayManager().Update();
  } else if (press) {
    dragging_ = 1;
  }
}

void ZPBoxColorPickerTool::ReadPixel(const KWBitmap* bitmap, int32_t x, int32_t y,
                                     KWFloatRGB* colour) const {
  float p[4];
  if (!ReadFloatPixelKW(bitmap, x, y, p))
    return;
  const double max = LevelMax(bitmap->type);
  *colour = {p[0] / max, p[1] / max, p[2] / max, p[3] / max};
  // Red 0.8 with alpha 0.5 becomes 0.4; alpha itself stays unchanged.
  if (premultiply_) {
    colour->red *= colour->alpha;
    colour->green *= colour->alpha;
    colour->blue *= colour->alpha;
  }
}

// For a single pixel, one run of BeginColors, AddColor and EndColors stretches from press to
// release, and hasColor_ tells whether it is open. For a region, every event sends a complete run
// over the whole rectangle.
void ZPBoxColorPickerTool::SetColors(const KWBitmap* bitmap, uint32_t modifiers) {
  if (!bitmap)
    return;
  const bool press = (modifiers & kMousePress) != 0;
  const bool release = (modifiers & kMouseRelease) != 0;
  if (!regionMode_) {
    const bool inside = currentPixelX_ >= 0 && currentPixelY_ >= 0 &&
                        currentPixelX_ < bitmap->width && currentPixelY_ < bitmap->height;
    if (!inside) {
      // Outside the bitmap a drag adds nothing, but a release must still close the open run.
      if (release && hasColor_) {
        EndColors(modifiers);
        hasColor_ = 0;
      }
      return;
    }
    KWFloatRGB pixel;
    ReadPixel(bitmap, currentPixelX_, currentPixelY_, &pixel);
    if (press)
      hasColor_ = 1;
    // After a press outside the bitmap no run was opened, so dragging into it adds no colours.
    if (!hasColor_)
      return;
    if (press)
      BeginColors(modifiers);
    AddColor(&pixel);
    if (release) {
      EndColors(modifiers);
      hasColor_ = 0;
    }
    return;
  }
  // In a bitmap 100 wide, a press at column 90 and a drag to 120 give left 90 and width min(31,
  // 10) = 10, so columns 90 to 99 are read.
  const int32_t maxX = std::max(bitmap->width - 1, 0);
  const int32_t maxY = std::max(bitmap->height - 1, 0);
  const int32_t left = std::clamp(std::min(pressPixelX_, currentPixelX_), 0, maxX);
  const int32_t top = std::clamp(std::min(pressPixelY_, currentPixelY_), 0, maxY);
  const int32_t width =
      std::min(std::abs(pressPixelX_ - currentPixelX_) + 1, bitmap->width - left);
  const int32_t height =
      std::min(std::abs(pressPixelY_ - currentPixelY_) + 1, bitmap->height - top);
  BeginColors(modifiers);
  // The pixels are passed on column by column, each from top to bottom.
  for (int32_t x = left; x < left + width; ++x)
    for (int32_t y = top; y < top + height; ++y) {
      KWFloatRGB pixel;
      ReadPixel(bitmap, x, y, &pixel);
      AddColor(&pixel);
    }
  EndColors(modifiers);
}

void ZPBoxColorPickerTool::DrawRegion() {
  ZPOverlay* overlay = GetOverlay();
  if (!view_ || !overlay)
    return;
  const double xs[4] = {double(pressX_), double(pressX_), double(currentX_), double(currentX_)};
  const double ys[4] = {double(pressY_), double(currentY_), double(currentY_), double(pressY_)};
  double vx[4];
  double vy[4];
  for (int i = 0; i < 4; ++i) {
    double x = xs[i];
    double y = ys[i];
    if (op_)
      view_->OriginaltoDocCoords(&x, &y, op_);
    view_->DoctoViewCoords(&x, &y);
    // Rounds to the nearest whole view position, halves upwards: 2.5 gives 3 and -0.5 gives 0.
    vx[i] = std::floor(x + 0.5);
    vy[i] = std::floor(y + 0.5);
  }
  overlay->Clear();
  for (int i = 0; i < 4; ++i)
    overlay->DrawLine(vx[i], vy[i], vx[(i + 1) % 4], vy[(i + 1) % 4], kAntsColour,
                      kSelectPattern);
  view_->GetOverlayManager().Update();
}
