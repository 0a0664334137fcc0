/*
 * Gets the overlays of one view onto the screen and keeps them in stacking order. Overlays change
 * the display bitmap in memory and grow one shared damage rectangle; Update later copies that
 * rectangle to the pane and empties it. The list runs from newest to oldest, so Clear starts at
 * the head and undoes the topmost drawing first, while Redraw starts at the tail. While overlays
 * are inhibited, Update and Redraw return early and the damage stays as it is.
 */
#include "viewer/overlay_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "viewer/overlay.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"

namespace {

// The gamma tables, computed once: i / 255 as i × 0.00392156862745098, truncated toward zero.
struct GammaTables {
  uint8_t encode[256];
  uint8_t linear[256];
  GammaTables() {
    for (int i = 0; i < 256; ++i) {
      const double v = i * 0.00392156862745098;
      // Truncation makes the tables only near inverses: encode[128] is 186, but linear[186] is
      // 127.
      encode[i] = static_cast<uint8_t>(255.0 * std::pow(v, 0.45454545454545453));
      linear[i] = static_cast<uint8_t>(255.0 * std::pow(v, 2.2));
    }
  }
};

const GammaTables& Tables() {
  static const GammaTables tables;
  return tables;
}

ZPOverlay* OverlayOf(KWCMinNode* node) { return static_cast<ZPOverlay*>(node); }

// trunc(v) as an int32_t, clamped first so that the conversion is defined.
int32_t TruncClamped(double v) {
  // Both limits are exact as doubles. A NaN would pass through the clamp, so callers test for
  // finite values first.
  constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(std::clamp(v, kMin, kMax));
}

}  // namespace

ZPOverlayManager::ZPOverlayManager(ZPView* view, uint32_t flags)
    : flags_(flags), view_(view), encode_(Tables().encode), linear_(Tables().linear) {}

ZPOverlayManager::~ZPOverlayManager() {
  while (KWCMinNode* node = list_.RemHead())
    delete OverlayOf(node);
}

void ZPOverlayManager::Update() {
  if (!view_ || !view_->GetPane() || damage_.width <= 0 || damage_.height <= 0 || IsInhibit())
    return;
  KWNativeBitmap* bitmap = view_->GetDisplayBitmap();
  if (!bitmap) {
    if (flags_ & kOverlayManagerRefreshView)
      view_->Notification(kOverlayRefreshNotification);
    ClearDamage();
    return;
  }
  // The far edges are taken in, so that a rectangle grown pixel by pixel is never a pixel
  // short; the copy keeps to the view.
  const int64_t x0 = std::max<int64_t>(damage_.left, 0);
  const int64_t y0 = std::max<int64_t>(damage_.top, 0);
  // With left 10 and width 5, x1 is 15 and w becomes 6. The sum is made in 64 bits because left
  // plus width can exceed an int32_t.
  const int64_t x1 = std::min<int64_t>(int64_t{damage_.left} + damage_.width, view_->Width() - 1);
  const int64_t y1 = std::min<int64_t>(int64_t{damage_.top} + damage_.height, view_->Height() - 1);
  const int64_t w = x1 - x0 + 1;
  const int64_t h = y1 - y0 + 1;
  if (w <= 0 || h <= 0)
    return;
  ZPViewPane* pane = view_->GetPane();
  if (KWCDrawInfo* info = pane->DrawBegin()) {
    const auto sx = static_cast<int32_t>(x0);
    const auto sy = static_cast<int32_t>(y0);
    const auto sw = static_cast<int32_t>(w);
    const auto sh = static_cast<int32_t>(h);
    StretchBitmapKW(info, bitmap, sx, sy, sw, sh, sx + view_->Left(), sy + view_->Top(), sw, sh);
    pane->DrawEnd(info);
  }
  ClearDamage();
}

void ZPOverlayManager::GetDamage(KWRectT<int32_t>* rect) const {
  if (rect)
    *rect = damage_;
}

void ZPOverlayManager::AddToDamage(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y))
    return;
  damage_.Union(TruncClamped(x), TruncClamped(y));
}

void ZPOverlayManager::AddToDamage(int32_t x, int32_t y) { damage_.Union(x, y); }

void ZPOverlayManager::ClearDamage() {
  // Zero extents alone mark the damage as empty for Update; left and top keep their old values.
  damage_.width = 0;
  damage_.height = 0;
}

void ZPOverlayManager::Clear() {
  for (KWCMinNode* node = list_.GetHead(); node; node = node->GetNext())
    OverlayOf(node)->Clear();
}

void ZPOverlayManager::Inhibit(int32_t on) {
  // Clearing comes before the flag is stored, because an overlay's guard gives no bitmap once the
  // manager is inhibited.
  if (on)
    Clear();
  inhibit_ = on;
}

int32_t ZPOverlayManager::IsInhibit() const {
  if (view_ && view_->GetHideOverlays())
    return 1;
  return inhibit_;
}

void ZPOverlayManager::Redraw(KWRectT<int32_t>* docRect) {
  if (!view_ || !view_->GetPane() || IsInhibit() || !docRect)
    return;
  double l = docRect->left;
  double t = docRect->top;
  double r = static_cast<double>(docRect->left) + docRect->width + 1;
  double b = static_cast<double>(docRect->top) + docRect->height + 1;
  view_->DoctoViewCoords(&l, &t);
  view_->DoctoViewCoords(&r, &b);
  if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b))
    return;
  KWRectT<int32_t> rect;
  rect.left = TruncClamped(std::min(l, r));
  rect.top = TruncClamped(std::min(t, b));
  // The subtraction is done in double and clamped again: a left of -2147483648 and a right of
  // 2147483647 would give 4294967295, which becomes 2147483647.
  rect.width = TruncClamped(static_cast<double>(TruncClamped(std::max(l, r))) - rect.left);
  rect.height = TruncClamped(static_cast<double>(TruncClamped(std::max(t, b))) - rect.top);
  // Oldest first: each overlay goes back on top of those drawn before it, as it was drawn,
  // so that clearing any one of them later restores what lay under it.
  for (KWCMinNode* node = list_.GetTail(); node; node = node->GetPrev())
    OverlayOf(node)->Redraw(&rect);
}
