#include "platform/ui/gadget_palette.h"

#include <algorithm>

#include "platform/kw/native_bitmap.h"

namespace {

KWPalette* gCurrentPalette = nullptr;

}  // namespace

KWPalette::~KWPalette() {
  if (gCurrentPalette == this) gCurrentPalette = nullptr;
  FreeNativeBitmapKW(bitmap_);
}

KWGadget* KWPalette::AddGadget(uint16_t id, const char* label, uint32_t flags, int32_t left,
                               int32_t top, int32_t width, int32_t height) {
  KWGadget* gadget = FindGadget(id);
  if (!gadget) gadget = &gadgets_.emplace_back();
  *gadget = KWGadget{};
  gadget->id = id;
  gadget->label = label ? label : "";
  gadget->flags = flags;
  gadget->left = std::max(left, 0);
  gadget->top = std::max(top, 0);
  gadget->width = std::max(width, 1);
  gadget->height = std::max(height, 1);
  // The drawing grows to hold the new gadget; what was drawn before is drawn again on demand.
  FreeNativeBitmapKW(bitmap_);
  bitmap_ = nullptr;
  return gadget;
}

KWGadget* KWPalette::FindGadget(uint16_t id) {
  for (KWGadget& gadget : gadgets_)
    if (gadget.id == id) return &gadget;
  return nullptr;
}

void KWPalette::SetGadgetState(uint16_t id, int32_t state) {
  if (KWGadget* gadget = FindGadget(id)) gadget->state = state;
}

int32_t KWPalette::GetGadgetState(uint16_t id) {
  KWGadget* gadget = FindGadget(id);
  return gadget ? gadget->state : 0;
}

void KWPalette::SetGadgetTag(uint16_t id, uint32_t tag, int32_t value) {
  if (KWGadget* gadget = FindGadget(id)) gadget->tags[tag] = value;
}

int32_t KWPalette::GetGadgetTag(uint16_t id, uint32_t tag) {
  KWGadget* gadget = FindGadget(id);
  if (!gadget) return 0;
  auto found = gadget->tags.find(tag);
  return found == gadget->tags.end() ? 0 : found->second;
}

KWNativeBitmap* KWPalette::GetBitmap() {
  if (bitmap_ || gadgets_.empty()) return bitmap_;
  int32_t width = 1;
  int32_t height = 1;
  for (const KWGadget& gadget : gadgets_) {
    width = std::max(width, gadget.left + gadget.width);
    height = std::max(height, gadget.top + gadget.height);
  }
  bitmap_ = AllocNativeBitmapKW(32, width, height);
  return bitmap_;
}

KWPalette* SetCurrentPaletteKW(KWPalette* palette) {
  KWPalette* previous = gCurrentPalette;
  gCurrentPalette = palette;
  return previous;
}

KWPalette* GetCurrentPaletteKW() { return gCurrentPalette; }

void FillRectKW(KWNativeBitmap* bitmap, int32_t left, int32_t top, int32_t width, int32_t height,
                uint32_t rgb) {
  if (!bitmap) return;
  const int32_t x0 = std::max(left, 0);
  const int32_t y0 = std::max(top, 0);
  const int32_t x1 = std::min(left + width, bitmap->width);
  const int32_t y1 = std::min(top + height, bitmap->height);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) SetNativePixelKW(bitmap, x, y, rgb);
}

void DrawBevelKW(KWNativeBitmap* bitmap, int32_t left, int32_t top, int32_t width,
                 int32_t height, bool sunken, bool disabled) {
  uint32_t light = sunken ? kKWColorShadow : kKWColorLight;
  uint32_t dark = sunken ? kKWColorLight : kKWColorShadow;
  if (disabled) {
    light = DisableColorKW(light);
    dark = DisableColorKW(dark);
  }
  FillRectKW(bitmap, left, top, width, 1, light);
  FillRectKW(bitmap, left, top, 1, height, light);
  FillRectKW(bitmap, left, top + height - 1, width, 1, dark);
  FillRectKW(bitmap, left + width - 1, top, 1, height, dark);
}

uint32_t DisableColorKW(uint32_t rgb) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (rgb >> shift) & 0xffu;
    const uint32_t n = (kKWColorNormal >> shift) & 0xffu;
    out |= ((c + n) / 2u) << shift;
  }
  return out;
}
