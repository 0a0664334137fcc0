#include "viewer/overlay.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/preference_manager.h"
#include "core/services.h"
#include "display/line_drawing.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/clock.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/memory.h"
#include "platform/kw/native_bitmap.h"
#include "render/cache_entry.h"
#include "viewer/overlay_manager.h"
#include "viewer/view.h"

namespace {

// Records hold view positions in 16 bits: drawing stops at this many pixels.
constexpr int32_t kMaxCoordinate = 32767;

// The end points ahead of a line's saved pixels, and the room of one saved pixel.
constexpr size_t kSaveHeaderBytes = 4 * sizeof(int16_t);
constexpr size_t kSaveSlotBytes = 4;

// The colours contrast lines paint (blue, green, red): light pixels become the dark one and
// dark pixels the light one. Neither is pure black or white, so a pixel already turned by a
// line drawn in the same pass is recognised and kept.
constexpr uint8_t kDarkMarker[3] = {0, 0, 1};
constexpr uint8_t kLightMarker[3] = {255, 255, 254};

bool PaintsDepth(int32_t depth) { return depth == 16 || depth == 24 || depth == 32; }

int32_t PixelBytes(const KWNativeBitmap* bitmap) { return NativePixelBytesKW(bitmap->depth); }

uint8_t* PixelAt(const KWNativeBitmap* bitmap, int32_t x, int32_t y) {
  return bitmap->bits + y * bitmap->rowBytes + int64_t{x} * PixelBytes(bitmap);
}

// A pixel's channels at 8 bits. At 16 bits the red mask leaves out bit 15, which no pixel
// uses, so that every channel stays below 256.
struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

Rgb ReadPixel(const uint8_t* p, int32_t bytes) {
  if (bytes == 2) {
    const uint32_t rgb = UnpackNative16ZP(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb)};
  }
  return {p[2], p[1], p[0]};
}

void WritePixel(uint8_t* p, int32_t bytes, Rgb c) {
  if (bytes == 2) {
    const uint16_t word =
        PackNative16ZP(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | uint32_t{c.b});
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
    return;
  }
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

Rgb ColourOf(uint32_t colour) {
  return {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
          static_cast<uint8_t>(colour)};
}

Rgb PenOf(const ZPOverlayRecord& r) { return {r.red, r.green, r.blue}; }

// Copies one pixel into a save slot (2 bytes at 16 bits, a 4-byte slot otherwise) and back.
void SavePixel(uint8_t** save, const uint8_t* p, int32_t bytes) {
  if (bytes == 2) {
    std::memcpy(*save, p, 2);
    *save += 2;
  } else {
    std::memcpy(*save, p, 3);
    (*save)[3] = 0;
    *save += kSaveSlotBytes;
  }
}

void LoadPixel(const uint8_t** saved, uint8_t* p, int32_t bytes) {
  if (bytes == 2) {
    std::memcpy(p, *saved, 2);
    *saved += 2;
  } else {
    std::memcpy(p, *saved, 3);
    *saved += kSaveSlotBytes;
  }
}

// The contrast painters' rule: light pixels become the dark marker and dark ones the light
// marker, and a marker stays, so that crossings of contrast lines keep their colour.
void ContrastPixel(uint8_t* p, int32_t bytes) {
  if (bytes == 2) {
    // The sum of the three channels as 16-bit pixels are read everywhere else; the word's
    // top bits mixed with its low byte never reach 384, which left white pixels white.
    const Rgb c = ReadPixel(p, bytes);
    const uint32_t out = c.r + c.g + c.b >= 384 ? 0x0000 : 0x7FFF;
    p[0] = static_cast<uint8_t>(out);
    p[1] = static_cast<uint8_t>(out >> 8);
    return;
  }
  const bool light = p[0] + p[1] + p[2] >= 384;
  const uint8_t* keep = light ? kLightMarker : kDarkMarker;
  if (std::memcmp(p, keep, 3) == 0)
    return;
  std::memcpy(p, light ? kDarkMarker : kLightMarker, 3);
}

// The pattern bit of a line's pixels: 0x8000 for the first, then one lower per pixel,
// wrapping from 1 back to 0x8000.
struct PatternMask {
  uint16_t mask = 0x8000;
  bool Take(uint16_t pattern) {
    const bool on = (pattern & mask) != 0;
    mask = mask == 1 ? 0x8000 : static_cast<uint16_t>(mask >> 1);
    return on;
  }
};

// Every pixel of the line between ends[0..3], in order, as an address. The pixel size is
// chosen once per line: 16-bit words, or the three colour bytes of 24 and 32-bit pixels.
template <class Visit>
void WalkLine(KWNativeBitmap* bitmap, const int32_t* ends, Visit&& visit) {
  uint8_t* const bits = bitmap->bits;
  const int64_t row = bitmap->rowBytes;
  const int32_t bytes = PixelBytes(bitmap);
  auto walk = [&](auto colourBytes) {
    WalkNativeLineZP(ends[0], ends[1], ends[2], ends[3], [&](int32_t x, int32_t y, int64_t) {
      visit(bits + y * row + int64_t{x} * bytes, colourBytes());
    });
  };
  if (bytes == 2)
    walk([] { return 2; });
  else
    walk([] { return 3; });
}

// x in [0, width) and y in [0, height) of the view and of the bitmap.
bool Inside(const KWNativeBitmap* bitmap, int32_t width, int32_t height, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < width && y < height && x < bitmap->width &&
         y < bitmap->height && x <= kMaxCoordinate && y <= kMaxCoordinate;
}

// Both end points in the bitmap: so is every pixel between them.
bool LineInside(const KWNativeBitmap* bitmap, const int32_t* ends) {
  for (int k = 0; k < 4; k += 2)
    if (ends[k] < 0 || ends[k + 1] < 0 || ends[k] >= bitmap->width ||
        ends[k + 1] >= bitmap->height)
      return false;
  return true;
}

void ReadEnds(const int16_t* block, int32_t* ends) {
  for (int k = 0; k < 4; ++k)
    ends[k] = block[k];
}

uint8_t* SavedPixels(int16_t* block) { return reinterpret_cast<uint8_t*>(block) + kSaveHeaderBytes; }

// trunc(v + 1e-7), held to [0, limit]: clipped coordinates land on whole pixels even when the
// clip left them a rounding error below one.
int32_t PixelCoordinate(double v, int32_t limit) {
  const double t = std::trunc(v + 1e-7);
  return static_cast<int32_t>(std::clamp(t, 0.0, static_cast<double>(limit)));
}

}  // namespace

// ---- Construction ----

ZPOverlay::ZPOverlay(ZPView* view) : view_(view), first_(block_), write_(block_) {
  if (ZPOverlayManager* manager = Manager())
    manager->GetList().AddTail(this);
}

ZPOverlay::~ZPOverlay() {
  FreeRecords();
  while (spare_) {
    ZPOverlayRecord* next = spare_->link;
    FreeMemKW(spare_);
    spare_ = next;
  }
}

ZPOverlayManager* ZPOverlay::Manager() const {
  return view_ ? &view_->GetOverlayManager() : nullptr;
}

// ---- Geometry ----

uint32_t ZPOverlay::Width() const {
  return view_ && view_->GetPane() ? static_cast<uint32_t>(std::max(view_->Width(), 0)) : 0;
}

uint32_t ZPOverlay::Height() const {
  return view_ && view_->GetPane() ? static_cast<uint32_t>(std::max(view_->Height(), 0)) : 0;
}

void ZPOverlay::DoctoViewCoords(double* x, double* y) const {
  if (view_)
    view_->DoctoViewCoords(x, y);
}
void ZPOverlay::ViewtoDocCoords(double* x, double* y) const {
  if (view_)
    view_->ViewtoDocCoords(x, y);
}
void ZPOverlay::DoctoBitmapCoords(double* x, double* y) const {
  if (view_)
    view_->DoctoBitmapCoords(x, y);
}
void ZPOverlay::BitmaptoDocCoords(double* x, double* y) const {
  if (view_)
    view_->BitmaptoDocCoords(x, y);
}
void ZPOverlay::DoctoViewCoords(int32_t* x, int32_t* y) const {
  if (view_)
    view_->DoctoViewCoords(x, y);
}
void ZPOverlay::ViewtoDocCoords(int32_t* x, int32_t* y) const {
  if (view_)
    view_->ViewtoDocCoords(x, y);
}
void ZPOverlay::DoctoBitmapCoords(int32_t* x, int32_t* y) const {
  if (view_)
    view_->DoctoBitmapCoords(x, y);
}
void ZPOverlay::BitmaptoDocCoords(int32_t* x, int32_t* y) const {
  if (view_)
    view_->BitmaptoDocCoords(x, y);
}

// ---- Guard and records ----

KWNativeBitmap* ZPOverlay::Guard() const {
  if (!view_ || !view_->GetPane())
    return nullptr;
  if (view_->GetOverlayManager().IsInhibit())
    return nullptr;
  KWNativeBitmap* bitmap = view_->GetDisplayBitmap();
  if (!bitmap || !bitmap->bits || !PaintsDepth(bitmap->depth))
    return nullptr;
  return bitmap;
}

KWNativeBitmap* ZPOverlay::BeginDrawing() {
  KWNativeBitmap* bitmap = Guard();
  if (!bitmap)
    return nullptr;
  KWCList& list = Manager()->GetList();
  if (GetList() == &list && list.GetHead() != this) {
    list.Remove(this);
    list.AddHead(this);
  } else if (!GetList()) {
    list.AddHead(this);
  }
  return bitmap;
}

ZPOverlayRecord* ZPOverlay::NextSlot() {
  if (count_ + 1 >= capacity_) {
    // Every record is written whole before it counts, so a block needs no clearing.
    ZPOverlayRecord* block = spare_;
    if (block)
      spare_ = block->link;
    else
      block = static_cast<ZPOverlayRecord*>(
          AllocMemKW(sizeof(ZPOverlayRecord) * kBlockRecords, 0));
    if (!block)
      return nullptr;
    *write_ = ZPOverlayRecord{};
    write_->kind = kOverlayLink;
    write_->pattern = kLinkForward;
    write_->link = block;
    block[0] = ZPOverlayRecord{};
    block[0].kind = kOverlayLink;
    block[0].pattern = kLinkBack;
    block[0].link = write_;
    count_ += 2;
    capacity_ += kBlockRecords - 2;
    write_ = block + 1;
  }
  return write_;
}

void ZPOverlay::Commit() {
  ++count_;
  ++write_;
}

void ZPOverlay::FreeRecords() {
  ZPOverlayRecord* r = write_;
  for (int32_t i = 0; i < count_; ++i) {
    --r;
    if (r->kind == kOverlayLine) {
      FreeMemKW(r->saveBlock);
      r->saveBlock = nullptr;
    } else if (r->kind == kOverlayLink && r->pattern == kLinkBack) {
      ZPOverlayRecord* forward = r->link;
      FreeMemKW(r);
      // The forward link is the next record back: step past it as the loop counts it.
      r = forward;
      ++i;
    }
  }
  count_ = 0;
  capacity_ = kBlockRecords;
  write_ = first_;
}

// ---- Ants ----

bool ZPOverlay::AntsWhite(int32_t x, int32_t y) const {
  const uint32_t sum = static_cast<uint32_t>(x) + static_cast<uint32_t>(y) +
                       static_cast<uint32_t>(antsOffset_) - static_cast<uint32_t>(phase_);
  return (sum & 8) != 0;
}

void ZPOverlay::UpdateAntsOffset() {
  int32_t x0 = 0;
  int32_t y0 = 0;
  DoctoViewCoords(&x0, &y0);
  antsOffset_ = static_cast<int32_t>(0u - static_cast<uint32_t>(x0) - static_cast<uint32_t>(y0));
}

// ---- Pixels ----

void ZPOverlay::DrawPixel(int32_t x, int32_t y, uint32_t colour, uint8_t transparency) {
  if (KWNativeBitmap* bitmap = BeginDrawing())
    PutPixel(bitmap, x, y, colour, transparency);
}

void ZPOverlay::PutPixel(KWNativeBitmap* bitmap, int32_t x, int32_t y, uint32_t colour,
                         uint8_t transparency) {
  if (transparency == 255)
    return;
  if (colour == kOverlayContrast) {
    XORPixel(bitmap, x, y, transparency);
    return;
  }
  if (!Inside(bitmap, view_->Width(), view_->Height(), x, y))
    return;
  ZPOverlayRecord* r = NextSlot();
  if (!r)
    return;
  const bool ants = colour == kOverlayAnts;
  const Rgb pen = ColourOf(ants ? (AntsWhite(x, y) ? 0xFFFFFF : 0) : colour);
  const int32_t bytes = PixelBytes(bitmap);
  uint8_t* p = PixelAt(bitmap, x, y);
  const Rgb old = ReadPixel(p, bytes);
  *r = ZPOverlayRecord{};
  r->kind = ants ? kOverlayAntsPixel : kOverlayPixel;
  r->red = pen.r;
  r->green = pen.g;
  r->blue = pen.b;
  r->x = static_cast<int16_t>(x);
  r->y = static_cast<int16_t>(y);
  r->transparency = transparency;
  r->savedRed = old.r;
  r->savedGreen = old.g;
  r->savedBlue = old.b;
  Commit();
  ZPOverlayManager& manager = view_->GetOverlayManager();
  manager.AddToDamage(x, y);
  const uint8_t* encode = manager.Encode();
  const uint8_t* linear = manager.Linear();
  const int32_t keep = transparency;
  auto blend = [&](uint8_t c, uint8_t o) -> uint8_t {
    if (keep == 0)
      return encode[c];
    return encode[(c * (255 - keep) + linear[o] * keep) >> 8];
  };
  WritePixel(p, bytes, {blend(pen.r, old.r), blend(pen.g, old.g), blend(pen.b, old.b)});
}

void ZPOverlay::XORPixel(KWNativeBitmap* bitmap, int32_t x, int32_t y, uint8_t transparency) {
  if (!Inside(bitmap, view_->Width(), view_->Height(), x, y))
    return;
  ZPOverlayRecord* r = NextSlot();
  if (!r)
    return;
  const int32_t bytes = PixelBytes(bitmap);
  uint8_t* p = PixelAt(bitmap, x, y);
  const Rgb old = ReadPixel(p, bytes);
  *r = ZPOverlayRecord{};
  r->kind = kOverlayContrastPixel;
  r->x = static_cast<int16_t>(x);
  r->y = static_cast<int16_t>(y);
  r->transparency = transparency;
  r->savedRed = old.r;
  r->savedGreen = old.g;
  r->savedBlue = old.b;
  Commit();
  ZPOverlayManager& manager = view_->GetOverlayManager();
  manager.AddToDamage(x, y);
  const uint8_t* encode = manager.Encode();
  const uint8_t* linear = manager.Linear();
  const int32_t t = transparency;
  const bool light = old.r + old.g + old.b > 383;
  auto turn = [&](uint8_t o) -> uint8_t {
    const int32_t l = linear[o];
    return encode[light ? (l * t) >> 8 : (l * t + (255 - t) * 256) >> 8];
  };
  WritePixel(p, bytes, {turn(old.r), turn(old.g), turn(old.b)});
}

// ---- Lines ----

int32_t ZPOverlay::ClipLineEZ(double* x1, double* y1, double* x2, double* y2, double maxX,
                              double maxY) {
  return ClipLineToRectZP(x1, y1, x2, y2, 0, 0, static_cast<int32_t>(maxX),
                          static_cast<int32_t>(maxY));
}

bool ZPOverlay::PrepareLine(const KWNativeBitmap* bitmap, double x1, double y1, double x2,
                            double y2, int32_t* ends) {
  // Refused before any conversion: the clip would carry NaN into integers.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
    return false;
  const int32_t maxX = std::min(bitmap->width, kMaxCoordinate + 1) - 1;
  const int32_t maxY = std::min(bitmap->height, kMaxCoordinate + 1) - 1;
  if (!ClipLineEZ(&x1, &y1, &x2, &y2, maxX, maxY))
    return false;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
    return false;
  ends[0] = PixelCoordinate(x1, maxX);
  ends[1] = PixelCoordinate(y1, maxY);
  ends[2] = PixelCoordinate(x2, maxX);
  ends[3] = PixelCoordinate(y2, maxY);
  if (ends[2] < ends[0]) {
    std::swap(ends[0], ends[2]);
    std::swap(ends[1], ends[3]);
  }
  return true;
}

void ZPOverlay::DrawLine(double x1, double y1, double x2, double y2, uint32_t colour,
                         uint16_t pattern) {
  KWNativeBitmap* bitmap = BeginDrawing();
  int32_t ends[4];
  if (!bitmap || !PrepareLine(bitmap, x1, y1, x2, y2, ends))
    return;
  ZPOverlayRecord* r = NextSlot();
  if (!r)
    return;
  // Every pixel painted is saved: both end points are painted, so the block holds
  // max(|dx|, |dy|) + 1 pixels.
  const auto pixels = static_cast<size_t>(NativeLinePixelsZP(ends[0], ends[1], ends[2], ends[3]));
  auto* block = static_cast<int16_t*>(AllocMemKW(kSaveHeaderBytes + pixels * kSaveSlotBytes, 0));
  if (!block)
    return;
  for (int k = 0; k < 4; ++k)
    block[k] = static_cast<int16_t>(ends[k]);
  const Rgb pen = ColourOf(colour);
  *r = ZPOverlayRecord{};
  r->kind = kOverlayLine;
  r->red = pen.r;
  r->green = pen.g;
  r->blue = pen.b;
  r->pattern = pattern;
  r->saveBlock = block;
  Commit();
  uint8_t* save = SavedPixels(block);
  if (colour == kOverlayContrast && pattern == kOverlaySolid)
    DrawXORSolidLineBU(bitmap, ends, &save);
  else if (colour == kOverlayContrast)
    DrawXORPatternedLineBU(bitmap, ends, pattern, &save);
  else if (pattern == kOverlaySolid)
    DrawSolidLineBU(bitmap, ends, *r, &save);
  else
    DrawPatternedLineBU(bitmap, ends, *r, pattern, &save);
  ZPOverlayManager& manager = view_->GetOverlayManager();
  manager.AddToDamage(ends[0], ends[1]);
  manager.AddToDamage(ends[2], ends[3]);
}

void ZPOverlay::DrawSolidLineBU(KWNativeBitmap* bitmap, const int32_t* ends,
                                const ZPOverlayRecord& pen, uint8_t** save) {
  WalkLine(bitmap, ends, [&](uint8_t* p, int32_t bytes) {
    SavePixel(save, p, bytes);
    WritePixel(p, bytes, PenOf(pen));
  });
}

void ZPOverlay::DrawPatternedLineBU(KWNativeBitmap* bitmap, const int32_t* ends,
                                    const ZPOverlayRecord& pen, uint16_t pattern,
                                    uint8_t** save) {
  PatternMask mask;
  WalkLine(bitmap, ends, [&](uint8_t* p, int32_t bytes) {
    if (!mask.Take(pattern))
      return;
    SavePixel(save, p, bytes);
    WritePixel(p, bytes, PenOf(pen));
  });
}

void ZPOverlay::DrawXORSolidLineBU(KWNativeBitmap* bitmap, const int32_t* ends,
                                   uint8_t** save) {
  WalkLine(bitmap, ends, [&](uint8_t* p, int32_t bytes) {
    SavePixel(save, p, bytes);
    ContrastPixel(p, bytes);
  });
}

void ZPOverlay::DrawXORPatternedLineBU(KWNativeBitmap* bitmap, const int32_t* ends,
                                       uint16_t pattern, uint8_t** save) {
  PatternMask mask;
  WalkLine(bitmap, ends, [&](uint8_t* p, int32_t bytes) {
    if (!mask.Take(pattern))
      return;
    SavePixel(save, p, bytes);
    ContrastPixel(p, bytes);
  });
}

void ZPOverlay::RestoreSolidLine(KWNativeBitmap* bitmap, const int32_t* ends,
                                 const uint8_t* saved) {
  WalkLine(bitmap, ends, [&](uint8_t* p, int32_t bytes) { LoadPixel(&saved, p, bytes); });
}

void ZPOverlay::RestorePatternedLine(KWNativeBitmap* bitmap, const int32_t* ends,
                                     uint16_t pattern, const uint8_t* saved) {
  PatternMask mask;
  WalkLine(bitmap, ends, [&](uint8_t* p, int32_t bytes) {
    if (mask.Take(pattern))
      LoadPixel(&saved, p, bytes);
  });
}

void ZPOverlay::DrawAALine(double x1, double y1, double x2, double y2, uint32_t colour,
                           uint16_t) {
  KWNativeBitmap* bitmap = BeginDrawing();
  int32_t ends[4];
  if (!bitmap || !PrepareLine(bitmap, x1, y1, x2, y2, ends))
    return;
  const int32_t dx = ends[2] - ends[0];
  const int32_t dy = ends[3] - ends[1];
  if (dx == 0 && dy == 0)
    return;
  // Each step blends the pixel pair around the exact position; the nearer one gets more of
  // the colour.
  auto pair = [&](int32_t major, double minor, bool xMajor) {
    const double fl = std::floor(minor);
    const int32_t m = static_cast<int32_t>(fl);
    const auto t = static_cast<uint8_t>(std::trunc((minor - fl) * 255.0));
    if (xMajor) {
      PutPixel(bitmap, major, m, colour, t);
      PutPixel(bitmap, major, m + 1, colour, static_cast<uint8_t>(255 - t));
    } else {
      PutPixel(bitmap, m, major, colour, t);
      PutPixel(bitmap, m + 1, major, colour, static_cast<uint8_t>(255 - t));
    }
  };
  if (std::abs(dy) <= std::abs(dx)) {
    const double slope = static_cast<double>(dy) / dx;
    const int32_t step = dx > 0 ? 1 : -1;
    for (int32_t x = ends[0]; x != ends[2]; x += step)
      pair(x, slope * (x - ends[0]) + ends[1], true);
  } else {
    const double slope = static_cast<double>(dx) / dy;
    const int32_t step = dy > 0 ? 1 : -1;
    for (int32_t y = ends[1]; y != ends[3]; y += step)
      pair(y, slope * (y - ends[1]) + ends[0], false);
  }
}

// ---- Erase, Clear and Redraw ----

void ZPOverlay::Restore(KWNativeBitmap* bitmap, const ZPOverlayRecord& r) {
  ZPOverlayManager& manager = view_->GetOverlayManager();
  const int32_t bytes = PixelBytes(bitmap);
  if (r.kind == kOverlayLine) {
    int32_t ends[4];
    ReadEnds(r.saveBlock, ends);
    // A bitmap made anew at another size or depth does not get the old pixels.
    if (!bytes || !LineInside(bitmap, ends))
      return;
    const uint8_t* saved = SavedPixels(r.saveBlock);
    if (r.pattern == kOverlaySolid)
      RestoreSolidLine(bitmap, ends, saved);
    else
      RestorePatternedLine(bitmap, ends, r.pattern, saved);
    manager.AddToDamage(ends[0], ends[1]);
    manager.AddToDamage(ends[2], ends[3]);
    return;
  }
  if (!bytes || r.x >= bitmap->width || r.y >= bitmap->height || r.x < 0 || r.y < 0)
    return;
  WritePixel(PixelAt(bitmap, r.x, r.y), bytes, {r.savedRed, r.savedGreen, r.savedBlue});
  manager.AddToDamage(static_cast<int32_t>(r.x), static_cast<int32_t>(r.y));
}

void ZPOverlay::Erase(KWNativeBitmap* bitmap) {
  ZPOverlayRecord* r = write_;
  for (int32_t i = 0; i < count_; ++i) {
    --r;
    if (r->kind == kOverlayLink) {
      if (r->pattern == kLinkBack) {
        r = r->link;
        ++i;
      }
      continue;
    }
    Restore(bitmap, *r);
  }
}

void ZPOverlay::Clear() {
  if (!view_ || !view_->GetPane() || count_ == 0)
    return;
  KWNativeBitmap* bitmap = view_->GetDisplayBitmap();
  ZPOverlayManager* manager = Manager();
  if (!bitmap || !bitmap->bits || GetList() != &manager->GetList())
    return;
  // The overlays drawn into after this one lie on top of it: they come off first and go back
  // on afterwards, so that every overlay restores exactly what it covered.
  for (KWCMinNode* node = manager->GetList().GetHead(); node && node != this;
       node = node->GetNext())
    static_cast<ZPOverlay*>(node)->Erase(bitmap);
  ZPOverlayRecord* r = write_;
  for (int32_t i = 0; i < count_; ++i) {
    --r;
    if (r->kind == kOverlayLine) {
      Restore(bitmap, *r);
      FreeMemKW(r->saveBlock);
      r->saveBlock = nullptr;
    } else if (r->kind == kOverlayLink) {
      if (r->pattern == kLinkBack) {
        ZPOverlayRecord* forward = r->link;
        r->link = spare_;
        spare_ = r;
        r = forward;
        ++i;
      }
    } else {
      Restore(bitmap, *r);
    }
  }
  count_ = 0;
  capacity_ = kBlockRecords;
  write_ = first_;
  phase_ &= 0xFF;
  UpdateAntsOffset();
  const KWRectT<int32_t> whole{0, 0, static_cast<int32_t>(Width()),
                               static_cast<int32_t>(Height())};
  for (KWCMinNode* node = GetPrev(); node; node = node->GetPrev())
    static_cast<ZPOverlay*>(node)->Reapply(bitmap, whole);
}

void ZPOverlay::Redraw(KWRectT<int32_t>* rect) {
  KWNativeBitmap* bitmap = Guard();
  if (!bitmap)
    return;
  const KWRectT<int32_t> whole{0, 0, static_cast<int32_t>(Width()),
                               static_cast<int32_t>(Height())};
  Reapply(bitmap, rect ? *rect : whole);
}

void ZPOverlay::Reapply(KWNativeBitmap* bitmap, const KWRectT<int32_t>& rect) {
  const int32_t bytes = PixelBytes(bitmap);
  if (!bytes)
    return;
  UpdateAntsOffset();
  ZPOverlayManager& manager = view_->GetOverlayManager();
  ZPOverlayRecord* r = first_;
  for (int32_t i = 0; i < count_; ++i, ++r) {
    if (r->kind == kOverlayLink) {
      // The back link opening the next block is a record of its own.
      if (r->pattern == kLinkForward) {
        r = r->link;
        ++i;
      }
      continue;
    }
    if (r->kind == kOverlayLine) {
      int32_t ends[4];
      ReadEnds(r->saveBlock, ends);
      if (!LineInside(bitmap, ends))
        continue;
      uint8_t* save = SavedPixels(r->saveBlock);
      if (r->pattern == kOverlaySolid)
        DrawSolidLineBU(bitmap, ends, *r, &save);
      else
        DrawPatternedLineBU(bitmap, ends, *r, r->pattern, &save);
      manager.AddToDamage(ends[0], ends[1]);
      manager.AddToDamage(ends[2], ends[3]);
      continue;
    }
    const int32_t x = r->x;
    const int32_t y = r->y;
    if (!rect.Contains(x, y) || x >= bitmap->width || y >= bitmap->height)
      continue;
    uint8_t* p = PixelAt(bitmap, x, y);
    const Rgb old = ReadPixel(p, bytes);
    r->savedRed = old.r;
    r->savedGreen = old.g;
    r->savedBlue = old.b;
    const int32_t t = r->transparency;
    Rgb out;
    if (r->kind == kOverlayContrastPixel) {
      // Plain arithmetic here, no gamma tables: re-applied pixels differ slightly from live ones.
      const bool light = old.r + old.g + old.b > 383;
      auto turn = [&](uint8_t c) -> uint8_t {
        return static_cast<uint8_t>(light ? (c * t) >> 8 : ((255 - t) * 256 + c * t) >> 8);
      };
      out = {turn(old.r), turn(old.g), turn(old.b)};
    } else {
      if (r->kind == kOverlayAntsPixel) {
        const uint8_t v = AntsWhite(x, y) ? 255 : 0;
        r->red = r->green = r->blue = v;
      }
      auto mix = [&](uint8_t c, uint8_t o) -> uint8_t {
        return static_cast<uint8_t>(t == 0 ? c : (c * (255 - t) + o * t) >> 8);
      };
      out = {mix(r->red, old.r), mix(r->green, old.g), mix(r->blue, old.b)};
    }
    WritePixel(p, bytes, out);
    manager.AddToDamage(x, y);
  }
}

// ---- Marching ants ----

void ZPOverlay::Cycle() {
  KWNativeBitmap* bitmap = Guard();
  if (!bitmap)
    return;
  const int64_t now = GetTimeKW();
  if (now <= lastTick_)
    return;
  ++phase_;
  UpdateAntsOffset();
  ZPOverlayManager& manager = view_->GetOverlayManager();
  const int32_t bytes = PixelBytes(bitmap);
  ZPOverlayRecord* r = first_;
  for (int32_t i = 0; i < count_; ++i, ++r) {
    if (r->kind == kOverlayLink) {
      // The back link opening the next block is a record of its own.
      if (r->pattern == kLinkForward) {
        r = r->link;
        ++i;
      }
      continue;
    }
    if (r->kind != kOverlayAntsPixel || r->x >= bitmap->width || r->y >= bitmap->height)
      continue;
    const uint8_t v = AntsWhite(r->x, r->y) ? 255 : 0;
    r->red = r->green = r->blue = v;
    WritePixel(PixelAt(bitmap, r->x, r->y), bytes, {v, v, v});
    manager.AddToDamage(static_cast<int32_t>(r->x), static_cast<int32_t>(r->y));
  }
  lastTick_ = now;
  manager.Update();
}

// ---- Marquee ----

namespace {

// A selection mask seen from the view: its pixels, the threshold, the area to outline (mask
// pixels, inside the mask) and the mapping between mask and view pixels. Views scale and
// translate only, so each axis maps on its own: view = a × mask + b, mask = c × view + d.
struct MaskView {
  const uint8_t* data;
  int64_t rowBytes;
  int32_t width;
  int32_t height;
  int32_t threshold;
  int32_t x0, y0, x1, y1;
  double ax, bx, ay, by;
  double cx, dx, cy, dy;

  static int32_t Floor(double v) {
    v = std::clamp(v + 1e-7, -1073741824.0, 1073741824.0);
    // floor without the library call: truncate, then step down below zero.
    const auto t = static_cast<int32_t>(v);
    return t - (v < t ? 1 : 0);
  }
  int32_t ViewX(int32_t mx) const { return Floor(ax * mx + bx); }
  int32_t ViewY(int32_t my) const { return Floor(ay * my + by); }
  int32_t MaskX(int32_t vx) const { return Floor(cx * vx + dx); }
  int32_t MaskY(int32_t vy) const { return Floor(cy * vy + dy); }
  const uint8_t* Row(int32_t my) const { return data + my * rowBytes; }
};

#if defined(__x86_64__)
// The widest stride BitRow::Gather reads with vectors.
constexpr int32_t kMaxGatherStride = 16;

// Byte shuffles of the gather: for stride n, 32 bytes taken every n bytes come from the
// n 16-byte pieces of each half (16 n bytes) of a 32 n-byte block; piece j's control moves
// its bytes to their places and zeroes the rest. The last piece is read ending on the last
// byte taken, so that a block never reads past it.
struct GatherControls {
  uint8_t control[kMaxGatherStride + 1][kMaxGatherStride][16];
  int32_t offset[kMaxGatherStride + 1][kMaxGatherStride];
};
static constexpr GatherControls MakeGatherControls() {
  GatherControls g{};
  for (int32_t n = 2; n <= kMaxGatherStride; ++n)
    for (int32_t j = 0; j < n; ++j) {
      const int32_t offset = j + 1 < n ? 16 * j : 15 * n - 15;
      g.offset[n][j] = offset;
      for (int32_t i = 0; i < 16; ++i) {
        const int32_t at = n * i - offset;
        g.control[n][j][i] = at >= 0 && at < 16 ? static_cast<uint8_t>(at) : 0x80;
      }
    }
  return g;
}
static constexpr GatherControls kGatherControls = MakeGatherControls();
#endif

// Rows of selection bits: bit k of a row stands for one column of a band, set when that pixel
// is selected. The outline of a row is then a few word operations: a selected pixel whose left
// or right neighbour (the bits beside it), or the pixel above or below (the same bit of the rows
// around it), is not selected.
class BitRow {
 public:
  // The words, with a spare one at the end for bits carried past the last, sit between zero
  // words that nobody writes: one before, and enough after for a vector of kPadWords words
  // read from any word of the row, so that the outline's vector loop reads the neighbours of
  // the outer words without tests.
  static constexpr int32_t kPadWords = 4;
  explicit BitRow(int32_t bits)
      : bits_(bits),
        count_((bits + 63) / 64 + 1),
        storage_(static_cast<size_t>(count_) + 1 + kPadWords, 0),
        words_(storage_.data() + 1) {}
  BitRow(const BitRow&) = delete;
  BitRow& operator=(const BitRow&) = delete;
  int32_t Bits() const { return bits_; }
  int32_t Words() const { return count_; }
  uint64_t* Data() { return words_; }
  const uint64_t* Data() const { return words_; }
  // Rows are a few words: a plain loop beats a library call, which the compiler would
  // otherwise make of it.
  void Clear() { ZeroWords(words_, words_ + count_); }
  bool Test(int32_t k) const { return (words_[k >> 6] >> (k & 63)) & 1; }

  // Sets bits [from, to).
  void Fill(int32_t from, int32_t to) {
    from = std::max(from, 0);
    to = std::min(to, bits_);
    for (int32_t k = from; k < to;) {
      const int32_t bit = k & 63;
      const int32_t n = std::min(64 - bit, to - k);
      const uint64_t ones = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << bit;
      words_[k >> 6] |= ones;
      k += n;
    }
  }

  // Sets bit at + i for every byte i of `row` (count bytes) at or above `threshold`.
  void Select(const uint8_t* row, int32_t count, int32_t threshold, int32_t at) {
    // No byte reaches 256; the vector compare below would wrap it to 0 and select them all.
    if (threshold > 255)
      return;
    int32_t i = 0;
#if defined(__x86_64__)
    if (UseAVX2())
      i = SelectAVX2(row, count, threshold, at);
#endif
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    for (; i + 16 <= count; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      // v ≥ t, unsigned: max(v, t) == v.
      const auto bits =
          static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, t), v)));
      if (bits)
        Put16(at + i, bits);
    }
#endif
    for (; i < count; ++i)
      if (row[i] >= threshold)
        words_[(at + i) >> 6] |= uint64_t{1} << ((at + i) & 63);
  }

  // Makes the row the selection of `row` (count bytes) from bit `at` on, every other bit clear:
  // whole words are assigned, 64 bytes to a word, so no clearing or merging comes first.
  void Load(const uint8_t* row, int32_t count, int32_t threshold, int32_t at) {
#if defined(__x86_64__)
    if (UseAVX2() && count > 0 && threshold > 0 && threshold < 256) {
      LoadAVX2(row, count, threshold, at);
      return;
    }
#endif
    Clear();
    Select(row, count, threshold, at);
  }

#if defined(__x86_64__)
  // Whether Gather makes a row of `count` bytes taken every `stride` bytes at `threshold`.
  static bool CanGather(int32_t count, int32_t stride, int32_t threshold) {
    return UseAVX2() && count >= 32 && stride >= 2 && stride <= kMaxGatherStride &&
           threshold >= 0 && threshold <= 255;
  }
  // Makes the row the selection of `count` bytes taken every `stride` bytes of `row` (row[0],
  // row[stride], …) from bit `at` on, every other bit clear: the columns under a view zoomed
  // out by a whole factor, read without making bits of the columns between. Only where
  // CanGather says so.
  void Gather(const uint8_t* row, int32_t count, int32_t stride, int32_t threshold, int32_t at) {
    assert(CanGather(count, stride, threshold));
    // One instance per stride, chosen once per row.
    static const auto half = GatherTable(
        std::make_integer_sequence<int, kMaxGatherStride - 1>(), std::bool_constant<true>());
    static const auto any = GatherTable(
        std::make_integer_sequence<int, kMaxGatherStride - 1>(), std::bool_constant<false>());
    (threshold == 128 ? half : any)[stride](*this, row, count, threshold, at);
  }
#endif

  static void ZeroWords(uint64_t* w, uint64_t* end) {
    uint64_t zero = 0;
    asm("" : "+r"(zero));
    while (w < end)
      *w++ = zero;
  }

  // Whether the vector paths may run: asked each time (a few times a row), so that tests can
  // hold the walks to the portable path through KWCPUSupport's mask.
  static bool UseAVX2() { return KWCPUSupport::GetInstance().HasAVX2() != 0; }

 private:
  // `n` bits (up to 32) from bit k on.
  void Put(int32_t k, uint64_t bits, int32_t n) {
    const int32_t bit = k & 63;
    words_[k >> 6] |= bits << bit;
    if (bit > 64 - n)
      words_[(k >> 6) + 1] |= bits >> (64 - bit);
  }
  void Put16(int32_t k, uint64_t bits) { Put(k, bits, 16); }

#if defined(__x86_64__)
  // The bytes of whole 32-byte blocks; answers how many were done.
  __attribute__((target("avx2"))) int32_t SelectAVX2(const uint8_t* row, int32_t count,
                                                     int32_t threshold, int32_t at) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
      const auto bits = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, t), v)));
      if (bits)
        Put(at + i, bits, 32);
    }
    return i;
  }
#endif

#if defined(__x86_64__)
  // The selection bits of 32 bytes.
  // The selection bits of 32 bytes. At threshold 128, the default, a byte's top bit is the
  // answer and one instruction finds it.
  template <bool Half>
  __attribute__((target("avx2"), always_inline)) static uint64_t Bits32(const uint8_t* p,
                                                                        __m256i t) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (Half)
      return static_cast<uint32_t>(_mm256_movemask_epi8(v));
    else
      return static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, t), v)));
  }

  __attribute__((target("avx2"))) void LoadAVX2(const uint8_t* row, int32_t count,
                                                int32_t threshold, int32_t at) {
    const int32_t shift = at & 63;
    if (threshold == 128)
      shift ? LoadAVX2<true, true>(row, count, threshold, at)
            : LoadAVX2<true, false>(row, count, threshold, at);
    else
      shift ? LoadAVX2<false, true>(row, count, threshold, at)
            : LoadAVX2<false, false>(row, count, threshold, at);
  }

  template <bool Half, bool Shifted>
  __attribute__((target("avx2"))) void LoadAVX2(const uint8_t* row, int32_t count,
                                                int32_t threshold, int32_t at) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    uint64_t* w = words_;
    uint64_t* const end = w + count_;
    const int32_t shift = at & 63;
    ZeroWords(w, w + (at >> 6));
    w += at >> 6;
    // Each 64-byte chunk's bits land across two words when `at` is not on a word boundary.
    uint64_t carry = 0;
    auto emit = [&](uint64_t bits) __attribute__((always_inline)) {
      if constexpr (Shifted) {
        *w++ = carry | bits << shift;
        carry = bits >> (64 - shift);
      } else {
        *w++ = bits;
      }
    };
    int32_t i = 0;
    for (; i + 64 <= count; i += 64)
      emit(Bits32<Half>(row + i, t) | Bits32<Half>(row + i + 32, t) << 32);
    const int32_t rest = count - i;
    if (rest > 0) {
      // The last bytes read as the 32 ending the row, overlapping what is done, never past it.
      uint64_t bits = 0;
      if (rest >= 32)
        bits = Bits32<Half>(row + i, t) |
               (Bits32<Half>(row + count - 32, t) >> (64 - rest)) << 32;
      else if (count >= 32)
        bits = Bits32<Half>(row + count - 32, t) >> (32 - rest);
      else
        for (int32_t j = 0; j < rest; ++j)
          bits |= static_cast<uint64_t>(row[i + j] >= threshold) << j;
      emit(bits);
    }
    if (w < end)
      *w++ = carry;
    ZeroWords(w, end);
  }
#endif

#if defined(__x86_64__)

  // The selection bits of 32 bytes taken every N bytes from p on, `control` the pieces'
  // shuffles.
  template <int N, bool Half>
  __attribute__((target("avx2"), always_inline)) static uint32_t Gather32(
      const uint8_t* p, const __m256i* control, __m256i t) {
    const uint8_t* const high = p + 16 * N;
    __m256i taken = _mm256_setzero_si256();
    for (int32_t j = 0; j < N; ++j) {
      const int32_t offset = kGatherControls.offset[N][j];
      const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high + offset),
                                            reinterpret_cast<const __m128i*>(p + offset));
      taken = _mm256_or_si256(taken, _mm256_shuffle_epi8(v, control[j]));
    }
    if constexpr (Half)
      return static_cast<uint32_t>(_mm256_movemask_epi8(taken));
    else
      return static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(taken, t), taken)));
  }

  // The selection bits of the 32 bytes at p, p + 2, …, p + 62 (High: p + 1, p + 3, …, p + 63).
  template <bool Half, bool High>
  __attribute__((target("avx2"), always_inline)) static uint32_t Pairs32(const uint8_t* p,
                                                                         __m256i t) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if constexpr (High) {
      a = _mm256_srli_epi16(a, 8);
      b = _mm256_srli_epi16(b, 8);
    } else {
      const __m256i low = _mm256_set1_epi16(0x00FF);
      a = _mm256_and_si256(a, low);
      b = _mm256_and_si256(b, low);
    }
    // The pack works within each half: its quarters come out as a0 b0 a1 b1.
    const __m256i taken = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    if constexpr (Half)
      return static_cast<uint32_t>(_mm256_movemask_epi8(taken));
    else
      return static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(taken, t), taken)));
  }

  // count ≥ 32. Like LoadAVX2: whole words assigned (two blocks of 32 make one), carried
  // across two words of the row when `at` is not on a word boundary; the last bits come from
  // a block ending on the last byte, overlapping the blocks before.
  template <int N, bool Half>
  __attribute__((target("avx2"))) static void GatherAVX2(BitRow& row, const uint8_t* src,
                                                         int32_t count, int32_t threshold,
                                                         int32_t at) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
    __m256i control[N];
    for (int32_t j = 0; j < N; ++j)
      control[j] = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGatherControls.control[N][j])));
    uint64_t* w = row.words_;
    uint64_t* const end = w + row.count_;
    const int32_t shift = at & 63;
    ZeroWords(w, w + (at >> 6));
    w += at >> 6;
    uint64_t carry = 0;
    auto emit = [&](uint64_t bits) __attribute__((always_inline)) {
      *w++ = carry | bits << shift;
      carry = bits >> (63 - shift) >> 1;
    };
    int32_t i = 0;
    if constexpr (N == 2) {
      // Every other byte: packing the words of 64 bytes keeps their low bytes, and a block
      // read one byte early keeps the high ones. Whole blocks stop while the byte after their
      // last is still one taken; the last block is read one byte early and ends on it.
      for (; i + 64 < count; i += 64)
        emit(Pairs32<Half, false>(src + 2 * int64_t{i}, t) |
             uint64_t{Pairs32<Half, false>(src + 2 * int64_t{i + 32}, t)} << 32);
      const int32_t rest = count - i;
      if (count > 32) {
        const uint64_t last = Pairs32<Half, true>(src + 2 * int64_t{count - 32} - 1, t);
        emit(rest > 32 ? Pairs32<Half, false>(src + 2 * int64_t{i}, t) |
                             (last >> (64 - rest)) << 32
                       : last >> (32 - rest));
        if (w < end)
          *w++ = carry;
        ZeroWords(w, end);
        return;
      }
    }
    for (; i + 64 <= count; i += 64)
      emit(Gather32<N, Half>(src + int64_t{i} * N, control, t) |
           uint64_t{Gather32<N, Half>(src + int64_t{i + 32} * N, control, t)} << 32);
    const int32_t rest = count - i;
    if (rest > 0) {
      const uint64_t last = Gather32<N, Half>(src + int64_t{count - 32} * N, control, t);
      emit(rest > 32 ? Gather32<N, Half>(src + int64_t{i} * N, control, t) |
                           (last >> (64 - rest)) << 32
                     : last >> (32 - rest));
    }
    if (w < end)
      *w++ = carry;
    ZeroWords(w, end);
  }

  using GatherRow = void (*)(BitRow&, const uint8_t*, int32_t, int32_t, int32_t);
  template <int... N>
  static constexpr std::array<GatherRow, kMaxGatherStride + 1> GatherTable(
      std::integer_sequence<int, N...>, std::bool_constant<true>) {
    return {nullptr, nullptr, &GatherAVX2<N + 2, true>...};
  }
  template <int... N>
  static constexpr std::array<GatherRow, kMaxGatherStride + 1> GatherTable(
      std::integer_sequence<int, N...>, std::bool_constant<false>) {
    return {nullptr, nullptr, &GatherAVX2<N + 2, false>...};
  }
#endif

  int32_t bits_;
  int32_t count_;
  std::vector<uint64_t> storage_;
  uint64_t* words_;
};

// The outline words of `cur`: a selected bit whose left or right neighbour, or the same bit of
// `up` or `down`, is clear. `out` has room for Words() words.
void OutlineWordsScalar(const BitRow& up, const BitRow& cur, const BitRow& down, uint64_t* out) {
  const uint64_t* u = up.Data();
  const uint64_t* c = cur.Data();
  const uint64_t* d = down.Data();
  const int32_t words = cur.Words();
  // c[-1] and c[words] are the zero words around the row.
  for (int32_t i = 0; i < words; ++i) {
    const uint64_t w = c[i];
    const uint64_t left = w << 1 | c[i - 1] >> 63;
    const uint64_t right = w >> 1 | c[i + 1] << 63;
    out[i] = w & ~(left & right & u[i] & d[i]);
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i Load4(const uint64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four words at a time; the rows' zero words around them stand for the neighbours outside.
__attribute__((target("avx2"))) void OutlineWordsAVX2(const BitRow& up, const BitRow& cur,
                                                      const BitRow& down, uint64_t* out) {
  const uint64_t* u = up.Data();
  const uint64_t* c = cur.Data();
  const uint64_t* d = down.Data();
  const int32_t words = cur.Words();
  static_assert(BitRow::kPadWords >= 4);
  for (int32_t i = 0; i < words; i += 4) {
    const __m256i w = Load4(c + i);
    const __m256i left = _mm256_or_si256(_mm256_slli_epi64(w, 1),
                                         _mm256_srli_epi64(Load4(c + i - 1), 63));
    const __m256i right = _mm256_or_si256(_mm256_srli_epi64(w, 1),
                                          _mm256_slli_epi64(Load4(c + i + 1), 63));
    const __m256i inside =
        _mm256_and_si256(_mm256_and_si256(left, right), _mm256_and_si256(Load4(u + i), Load4(d + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_andnot_si256(inside, w));
  }
}
#endif

// visit(k) for the outline bits of `cur` between 1 and Bits() − 2 (the outer bits are the
// neighbours of the band), in order; `scratch` is a row of the same size to work in.
template <class Visit>
void ForEachOutline(const BitRow& up, const BitRow& cur, const BitRow& down, BitRow& scratch,
                    Visit&& visit) {
  uint64_t* o = scratch.Data();
#if defined(__x86_64__)
  if (BitRow::UseAVX2())
    OutlineWordsAVX2(up, cur, down, o);
  else
#endif
    OutlineWordsScalar(up, cur, down, o);
  const int32_t words = cur.Words();
  const int32_t last = cur.Bits() - 2;
  for (int32_t i = 0; i < words; ++i) {
    uint64_t outline = o[i];
    while (outline) {
      const int32_t k = i * 64 + __builtin_ctzll(outline);
      outline &= outline - 1;
      if (k >= 1 && k <= last)
        visit(k);
    }
  }
}

// The selection bits of mask row `my` for the columns from − 1 … to + 1 (bit k: column
// from − 1 + k); columns and rows outside the mask are not selected.
void SelectMaskRow(const MaskView& m, int32_t my, int32_t from, int32_t to, BitRow& row) {
  if (my < 0 || my >= m.height) {
    row.Clear();
    return;
  }
  const int32_t first = std::max(from - 1, 0);
  const int32_t last = std::min(to + 1, m.width - 1);
  row.Load(m.Row(my) + first, last - first + 1, m.threshold, first - (from - 1));
}

// The outline in mask pixels, row by row: visit(mx, my, row) for every outline pixel of the
// band x0 … x1, y0 … y1, with the rows above, at and below for the sides.
template <class Visit>
void WalkMaskOutline(const MaskView& m, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                     Visit&& visit) {
  const int32_t bits = x1 - x0 + 3;
  // A row's bits are made one row ahead of their first use below another row: read back at
  // once, the words just stored would stall the outline's vector loads.
  BitRow rows[5] = {BitRow(bits), BitRow(bits), BitRow(bits), BitRow(bits), BitRow(bits)};
  BitRow* up = &rows[0];
  BitRow* cur = &rows[1];
  BitRow* down = &rows[2];
  BitRow* next = &rows[3];
  SelectMaskRow(m, y0 - 1, x0, x1, *up);
  SelectMaskRow(m, y0, x0, x1, *cur);
  SelectMaskRow(m, y0 + 1, x0, x1, *down);
  for (int32_t my = y0; my <= y1; ++my) {
    if (my < y1)
      SelectMaskRow(m, my + 2, x0, x1, *next);
    ForEachOutline(*up, *cur, *down, rows[4],
                   [&](int32_t k) { visit(x0 - 1 + k, my, k, *up, *cur, *down); });
    BitRow* done = up;
    up = cur;
    cur = down;
    down = next;
    next = done;
  }
}

// Where the walks put the outline's view pixels: gathered as x | y << 16 in the order found and
// handed to the painter a chunk at a time. Painted as the walk finds them, each would wait for
// its line of the display (the pixels lie a display row apart or more) while the walk stands
// still; a chunk's lines are asked for together by the painter's independent loads.
class AntsSink {
 public:
  using Paint = void (*)(void* context, const uint32_t* pixels, int32_t count);
  AntsSink(Paint paint, void* context) : paint_(paint), context_(context) {}
  AntsSink(const AntsSink&) = delete;
  AntsSink& operator=(const AntsSink&) = delete;

  void operator()(int32_t x, int32_t y) {
    *out_++ = static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16;
    if (out_ == pixels_ + kChunk)
      Flush();
  }
  __attribute__((noinline)) void Flush() {
    paint_(context_, pixels_, static_cast<int32_t>(out_ - pixels_));
    out_ = pixels_;
  }

 private:
  static constexpr int32_t kChunk = 1024;
  Paint paint_;
  void* context_;
  uint32_t* out_ = pixels_;
  uint32_t pixels_[kChunk];
};

// Scale 1: every outline pixel at its own view pixel, offset by the view position of mask
// pixel (0, 0).
template <class Put>
void OutlineUnitScale(const MaskView& m, int32_t viewWidth, int32_t viewHeight, Put&& put) {
  const int32_t ox = m.ViewX(0);
  const int32_t oy = m.ViewY(0);
  // Only the mask pixels that land in the view.
  const auto x0 = static_cast<int32_t>(std::max<int64_t>(m.x0, -int64_t{ox}));
  const auto x1 = static_cast<int32_t>(std::min<int64_t>(m.x1, int64_t{viewWidth} - 1 - ox));
  const auto y0 = static_cast<int32_t>(std::max<int64_t>(m.y0, -int64_t{oy}));
  const auto y1 = static_cast<int32_t>(std::min<int64_t>(m.y1, int64_t{viewHeight} - 1 - oy));
  if (x0 > x1 || y0 > y1)
    return;
  WalkMaskOutline(m, x0, x1, y0, y1, [&](int32_t mx, int32_t my, int32_t, const BitRow&,
                                         const BitRow&, const BitRow&) {
    put(mx + ox, my + oy);
  });
}

// Magnified: each mask pixel is a block of view pixels; its sides that face an unselected
// neighbour or the mask's edge are drawn as runs along the block's border.
template <class Put>
void OutlineMagnified(const MaskView& m, int32_t viewWidth, int32_t viewHeight, Put&& put) {
  // Only the mask pixels whose block reaches into the view.
  int32_t x0 = std::max(m.x0, m.MaskX(0) - 1);
  int32_t x1 = std::min(m.x1, m.MaskX(viewWidth) + 1);
  int32_t y0 = std::max(m.y0, m.MaskY(0) - 1);
  int32_t y1 = std::min(m.y1, m.MaskY(viewHeight) + 1);
  if (x0 > x1 || y0 > y1)
    return;
  // The view column where each mask column's block starts, found when an outline first needs
  // it: outlines touch few columns, and the same ones row after row.
  constexpr int32_t kUnknown = std::numeric_limits<int32_t>::min();
  std::vector<int32_t> edgeX(static_cast<size_t>(x1 - x0) + 2, kUnknown);
  auto edge = [&](int32_t mx) __attribute__((always_inline)) {
    int32_t& e = edgeX[mx - x0];
    if (e == kUnknown)
      e = m.ViewX(mx);
    return e;
  };
  // The block's rows, clipped to the view, are the same for every outline pixel of a mask
  // row: found once per row, as are the view rows of its top and bottom sides.
  int32_t rowOf = y0 - 1;
  int32_t top = 0;
  int32_t bottom = m.ViewY(y0);
  int32_t rowFrom = 0;
  int32_t rowTo = -1;
  bool topShown = false;
  bool bottomShown = false;
  auto column = [&](int32_t x) __attribute__((always_inline)) {
    if (x < 0 || x >= viewWidth)
      return;
    for (int32_t v = rowFrom; v <= rowTo; ++v)
      put(x, v);
  };
  auto row = [&](int32_t y, int32_t from, int32_t to) __attribute__((always_inline)) {
    from = std::max(from, 0);
    to = std::min(to, viewWidth - 1);
    for (int32_t v = from; v <= to; ++v)
      put(v, y);
  };
  WalkMaskOutline(m, x0, x1, y0, y1, [&](int32_t mx, int32_t my, int32_t k, const BitRow& up,
                                         const BitRow& cur, const BitRow& down) {
    if (my != rowOf) {
      // Rows come in order: a block's top is the bottom of the one above when that was seen.
      top = my == rowOf + 1 ? bottom : m.ViewY(my);
      bottom = m.ViewY(my + 1);
      rowOf = my;
      rowFrom = std::max(top, 0);
      rowTo = std::min(bottom - 1, viewHeight - 1);
      topShown = top >= 0 && top < viewHeight;
      bottomShown = bottom - 1 >= 0 && bottom - 1 < viewHeight;
    }
    const int32_t left = edge(mx);
    const int32_t right = edge(mx + 1);
    const bool leftSide = !cur.Test(k - 1);
    const bool rightSide = !cur.Test(k + 1);
    if (leftSide)
      column(left);
    if (rightSide)
      column(right - 1);
    const int32_t from = left + (leftSide ? 1 : 0);
    const int32_t to = right - 1 - (rightSide ? 1 : 0);
    if (topShown && !up.Test(k))
      row(top, from, to);
    if (bottomShown && !down.Test(k))
      row(bottom - 1, from, to);
  });
}

// The outline of the view rows vy0 … vy1 of a band whose bit k stands for view column
// vx0 − 1 + k, each row's bits made by sample(vy, row).
template <class Sample, class Put>
void OutlineBandRows(const MaskView& m, int32_t vx0, int32_t vy0, int32_t vy1, int32_t bits,
                     Sample&& sample, Put&& put) {
  // A row's bits are made one row ahead of their first use below another row: read back at
  // once, the words just stored would stall the outline's vector loads.
  BitRow rows[5] = {BitRow(bits), BitRow(bits), BitRow(bits), BitRow(bits), BitRow(bits)};
  BitRow* up = &rows[0];
  BitRow* cur = &rows[1];
  BitRow* down = &rows[2];
  BitRow* next = &rows[3];
  sample(vy0 - 1, *up);
  sample(vy0, *cur);
  sample(vy0 + 1, *down);
  for (int32_t vy = vy0; vy <= vy1; ++vy) {
    const int32_t my = m.MaskY(vy);
    if (my >= m.height)
      break;
    if (vy < vy1)
      sample(vy + 2, *next);
    if (my >= 0)
      ForEachOutline(*up, *cur, *down, rows[4], [&](int32_t k) { put(vx0 - 1 + k, vy); });
    BitRow* done = up;
    up = cur;
    cur = down;
    down = next;
    next = done;
  }
}

// Any other scale: each view pixel of the area's view rectangle over a selected mask pixel is
// on the outline unless the mask pixels under its four neighbouring view pixels (left and
// right on its row, above and below in its mask column) all lie in the mask and are selected.
// Each view row's selection is sampled from its mask row's runs, so the outline is found by the
// same word operations as at scale 1.
template <class Put>
void OutlineResampled(const MaskView& m, int32_t viewWidth, int32_t viewHeight, Put&& put) {
  const int32_t vx0 = std::max(m.ViewX(m.x0), 0);
  const int32_t vx1 = std::min(m.ViewX(m.x1 + 1) - 1, viewWidth - 1);
  const int32_t vy0 = std::max(m.ViewY(m.y0), 0);
  const int32_t vy1 = std::min(m.ViewY(m.y1 + 1) - 1, viewHeight - 1);
  if (vx0 > vx1 || vy0 > vy1)
    return;
  // Bit k: view column vx0 − 1 + k. maskX of the band's columns rises with k, so the band
  // columns over mask columns [a, b) are [first[a], first[b]).
  const int32_t bits = vx1 - vx0 + 3;
  std::vector<int32_t> maskX(static_cast<size_t>(bits));
  for (int32_t k = 0; k < bits; ++k)
    maskX[k] = m.MaskX(vx0 - 1 + k);
  // Zoomed out by a whole factor n, band column k lies over mask column maskX[0] + n k: the
  // band's bits are then gathered straight from every n-th mask byte, with no bits made for
  // the columns between.
#if defined(__x86_64__)
  const int32_t stride = maskX[1] - maskX[0];
  bool exact = stride >= 2 && stride <= kMaxGatherStride;
  for (int32_t k = 0; k < bits && exact; ++k)
    exact = maskX[k] == maskX[0] + stride * k;
  // Only the band columns over the mask are read.
  int32_t kFrom = 0;
  while (kFrom < bits && maskX[kFrom] < 0)
    ++kFrom;
  int32_t kTo = bits - 1;
  while (kTo >= kFrom && maskX[kTo] >= m.width)
    --kTo;
  if (exact && BitRow::CanGather(kTo - kFrom + 1, stride, m.threshold)) {
    auto gather = [&](int32_t vy, BitRow& row) {
      const int32_t my = m.MaskY(vy);
      if (my < 0 || my >= m.height) {
        row.Clear();
        return;
      }
      row.Gather(m.Row(my) + maskX[kFrom], kTo - kFrom + 1, stride, m.threshold, kFrom);
    };
    OutlineBandRows(m, vx0, vy0, vy1, bits, gather, put);
    return;
  }
#endif
  std::vector<int32_t> first(static_cast<size_t>(m.width) + 1);
  for (int32_t mx = 0, k = 0; mx <= m.width; ++mx) {
    while (k < bits && maskX[k] < mx)
      ++k;
    first[mx] = k;
  }
  // Only the mask columns under the band are read.
  const int32_t lo = std::clamp(maskX.front(), 0, m.width - 1);
  const int32_t hi = std::clamp(maskX.back(), 0, m.width - 1);
  BitRow maskRow(m.width + 2);
  auto sample = [&](int32_t vy, BitRow& row) {
    row.Clear();
    const int32_t my = m.MaskY(vy);
    if (my < 0 || my >= m.height)
      return;
    maskRow.Load(m.Row(my) + lo, hi - lo + 1, m.threshold, lo);
    // Runs of selected mask pixels become runs of view columns.
    const uint64_t* w = maskRow.Data();
    const int32_t words = maskRow.Words();
    int32_t start = -1;
    for (int32_t i = 0; i < words; ++i) {
      uint64_t changes = w[i] ^ (w[i] << 1 | (i ? w[i - 1] >> 63 : 0));
      while (changes) {
        const int32_t mx = i * 64 + __builtin_ctzll(changes);
        changes &= changes - 1;
        if (mx > m.width)
          break;
        if (start < 0) {
          start = mx;
        } else {
          row.Fill(first[start], first[mx]);
          start = -1;
        }
      }
    }
  };
  OutlineBandRows(m, vx0, vy0, vy1, bits, sample, put);
}

}  // namespace

ZPOverlay::AntsLimits ZPOverlay::Limits(const KWNativeBitmap* bitmap) const {
  return {std::min({view_->Width(), bitmap->width, kMaxCoordinate + 1}),
          std::min({view_->Height(), bitmap->height, kMaxCoordinate + 1}),
          PixelBytes(bitmap),
          &view_->GetOverlayManager(),
          view_->GetOverlayManager().Encode(),
          std::numeric_limits<int32_t>::max(),
          std::numeric_limits<int32_t>::max(),
          std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::min()};
}

// The ants painter stores records as three little-endian words laid out like this.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ZPOverlayRecord) == 24 && offsetof(ZPOverlayRecord, x) == 4 &&
              offsetof(ZPOverlayRecord, y) == 6 && offsetof(ZPOverlayRecord, pattern) == 8 &&
              offsetof(ZPOverlayRecord, transparency) == 10 &&
              offsetof(ZPOverlayRecord, savedRed) == 11 &&
              offsetof(ZPOverlayRecord, savedGreen) == 12 &&
              offsetof(ZPOverlayRecord, savedBlue) == 13 && offsetof(ZPOverlayRecord, link) == 16);

// DrawPixel(x, y, −1, 0) for each pixel, which the walks have already kept inside the view.
// Everything the loop changes lives in locals, and the room left in the block is found once
// for a run of pixels: held in the overlay, every byte stored into a record or a pixel would
// make the compiler read the write position, the count and the damage back.
template <int Bytes>
void ZPOverlay::PaintAnts(KWNativeBitmap* bitmap, const uint32_t* pixels, int32_t count,
                          uint32_t stripe, AntsLimits& limits) {
  uint8_t* const bits = bitmap->bits;
  const int64_t rowBytes = bitmap->rowBytes;
  const uint8_t black = limits.encode[0];
  const uint8_t white = limits.encode[255];
  const uint32_t blackWord = uint32_t{black} * 0x010101u;
  const uint32_t whiteWord = uint32_t{white} * 0x010101u;
  // The first word of an ants record: kind, then the pen's red, green and blue.
  constexpr uint64_t kHeadBlack = kOverlayAntsPixel;
  constexpr uint64_t kHeadWhite = kOverlayAntsPixel | 0xFFFFFF00u;
  int32_t left = limits.left;
  int32_t top = limits.top;
  int32_t right = limits.right;
  int32_t bottom = limits.bottom;
  while (count > 0) {
    if (count_ + 1 >= capacity_ && !NextSlot()) {
      // No block for this pixel: it alone is dropped, as DrawPixel drops it.
      ++pixels;
      --count;
      continue;
    }
    const int32_t run = std::min(count, capacity_ - 1 - count_);
    ZPOverlayRecord* w = write_;
    for (int32_t i = 0; i < run; ++i) {
      const uint32_t xy = pixels[i];
      const auto x = static_cast<int32_t>(xy & 0xFFFF);
      const auto y = static_cast<int32_t>(xy >> 16);
      assert(x >= 0 && x < limits.width && y >= 0 && y < limits.height);
      uint8_t* p = bits + y * rowBytes + int64_t{x} * Bytes;
      const bool isWhite = ((static_cast<uint32_t>(x) + static_cast<uint32_t>(y) + stripe) & 8) != 0;
      // The record put together in registers and stored as three words: built field by field
      // in memory, its bytes would be read back as one before they had all landed. The head
      // holds the kind, the pen (white or black) and x, y as the pixel's packed position does.
      const uint64_t head = (isWhite ? kHeadWhite : kHeadBlack) | uint64_t{xy} << 32;
      uint64_t saved;
      if constexpr (Bytes == 4) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        // 0xAARRGGBB byte-swapped puts red, green and blue in the order the record keeps them.
        saved = uint64_t{__builtin_bswap32(word) & 0xFFFFFF00u} << 16;
        // The fourth byte is left as it was.
        const uint32_t out = (word & 0xFF000000u) | (isWhite ? whiteWord : blackWord);
        std::memcpy(p, &out, 4);
      } else {
        const Rgb old = ReadPixel(p, Bytes);
        const uint8_t e = isWhite ? white : black;
        WritePixel(p, Bytes, {e, e, e});
        saved = uint64_t{old.r} << 24 | uint64_t{old.g} << 32 | uint64_t{old.b} << 40;
      }
      const uint64_t none = 0;
      auto* out = reinterpret_cast<unsigned char*>(w + i);
      std::memcpy(out, &head, 8);
      std::memcpy(out + 8, &saved, 8);
      std::memcpy(out + 16, &none, 8);
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
    write_ = w + run;
    count_ += run;
    pixels += run;
    count -= run;
  }
  limits.left = left;
  limits.top = top;
  limits.right = right;
  limits.bottom = bottom;
}

void ZPOverlay::DrawMarquee(KWBitmap* mask, KWRectT<int32_t>* area) {
  if (!mask || mask->type != kSelectionBitmapType || !mask->data || mask->width < 1 ||
      mask->height < 1)
    return;
  KWNativeBitmap* bitmap = BeginDrawing();
  if (!bitmap)
    return;
  MaskView m{};
  m.data = mask->data;
  m.rowBytes = mask->rowBytes;
  m.width = mask->width;
  m.height = mask->height;
  m.threshold = 128;
  if (ZPPreferenceManager* prefs = PreferenceManagerZP())
    if (prefs->MarqueeThreshold)
      m.threshold = std::clamp(*prefs->MarqueeThreshold, 0, 256);

  KWRectT<int32_t> shown;
  if (!area) {
    view_->GetDisplayWindow(&shown);
    area = &shown;
  }
  if (area->width <= 0 || area->height <= 0)
    return;
  int32_t ax0 = area->left;
  int32_t ay0 = area->top;
  auto ax1 = static_cast<int32_t>(std::min<int64_t>(int64_t{area->left} + area->width - 1,
                                                    std::numeric_limits<int32_t>::max()));
  auto ay1 = static_cast<int32_t>(std::min<int64_t>(int64_t{area->top} + area->height - 1,
                                                    std::numeric_limits<int32_t>::max()));
  DoctoBitmapCoords(&ax0, &ay0);
  DoctoBitmapCoords(&ax1, &ay1);
  m.x0 = std::max(std::min(ax0, ax1), 0);
  m.y0 = std::max(std::min(ay0, ay1), 0);
  m.x1 = std::min(std::max(ax0, ax1), m.width - 1);
  m.y1 = std::min(std::max(ay0, ay1), m.height - 1);
  if (m.x0 > m.x1 || m.y0 > m.y1)
    return;

  // Mask to view through the document, and back.
  double px0 = 0.0, py0 = 0.0, px1 = 1.0, py1 = 1.0;
  BitmaptoDocCoords(&px0, &py0);
  DoctoViewCoords(&px0, &py0);
  BitmaptoDocCoords(&px1, &py1);
  DoctoViewCoords(&px1, &py1);
  double qx0 = 0.0, qy0 = 0.0, qx1 = 1.0, qy1 = 1.0;
  ViewtoDocCoords(&qx0, &qy0);
  DoctoBitmapCoords(&qx0, &qy0);
  ViewtoDocCoords(&qx1, &qy1);
  DoctoBitmapCoords(&qx1, &qy1);
  m.ax = px1 - px0;
  m.bx = px0;
  m.ay = py1 - py0;
  m.by = py0;
  m.cx = qx1 - qx0;
  m.dx = qx0;
  m.cy = qy1 - qy0;
  m.dy = qy0;
  for (double v : {m.ax, m.bx, m.ay, m.by, m.cx, m.dx, m.cy, m.dy})
    if (!std::isfinite(v))
      return;
  if (!(m.ax > 0.0) || !(m.ay > 0.0) || !(m.cx > 0.0) || !(m.cy > 0.0))
    return;

  double sx = 1.0;
  double sy = 1.0;
  view_->GetScale(&sx, &sy);
  sx *= view_->GetBitmaptoDocMatrix().Get(0, 0);
  sy *= view_->GetBitmaptoDocMatrix().Get(1, 1);

  UpdateAntsOffset();
  AntsLimits limits = Limits(bitmap);
  const uint32_t stripe = static_cast<uint32_t>(antsOffset_) - static_cast<uint32_t>(phase_);
  struct Painting {
    ZPOverlay* overlay;
    KWNativeBitmap* bitmap;
    uint32_t stripe;
    AntsLimits* limits;
  } painting{this, bitmap, stripe, &limits};
  AntsSink::Paint paint;
  switch (limits.bytes) {
    case 2:
      paint = [](void* c, const uint32_t* pixels, int32_t count) {
        auto* p = static_cast<Painting*>(c);
        p->overlay->PaintAnts<2>(p->bitmap, pixels, count, p->stripe, *p->limits);
      };
      break;
    case 3:
      paint = [](void* c, const uint32_t* pixels, int32_t count) {
        auto* p = static_cast<Painting*>(c);
        p->overlay->PaintAnts<3>(p->bitmap, pixels, count, p->stripe, *p->limits);
      };
      break;
    default:
      paint = [](void* c, const uint32_t* pixels, int32_t count) {
        auto* p = static_cast<Painting*>(c);
        p->overlay->PaintAnts<4>(p->bitmap, pixels, count, p->stripe, *p->limits);
      };
      break;
  }
  AntsSink sink(paint, &painting);
  if (sx == 1.0 && sy == 1.0)
    OutlineUnitScale(m, limits.width, limits.height, sink);
  else if (sx > 1.0 && sy > 1.0)
    OutlineMagnified(m, limits.width, limits.height, sink);
  else
    OutlineResampled(m, limits.width, limits.height, sink);
  sink.Flush();
  if (limits.left <= limits.right) {
    limits.manager->AddToDamage(limits.left, limits.top);
    limits.manager->AddToDamage(limits.right, limits.bottom);
  }
  lastTick_ = GetTimeKW();
}
