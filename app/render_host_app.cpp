/*
 * Starts the application without a user interface and turns rendered frames into the pixel depth a
 * caller wants. Packing checks the request, picks the source layout for the depth, converts the
 * frame through floats if its layout differs, then writes the output rows. Conversion and packing
 * both run as bands of whole rows on the worker pool. Bands never share a row, so the pixel writes
 * need no lock.
 */
#include "app/render_host_app.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/pack_rows.h"
#include "core/preference_manager.h"
#include "core/scan_info.h"
#include "platform/kw/fork.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kw/processors.h"
#include "platform/kw/shared_bitmap.h"

RenderHostApp::RenderHostApp(const TagItem* tags) : ZPHostApp(nullptr, nullptr, tags, 0, 1, 0) {}

RenderHostApp::~RenderHostApp() = default;

int32_t RenderHostApp::Initialize() {
  ZPPreferenceManager* preferences = GetPreferenceManager();
  // A failure here ends the start before the splash step and the root list are reached.
  if (!preferences || !preferences->Initialize())
    return 0;
  ZPScanInfo silent;
  SplashFunc(&silent);
  // Expressions name channels by their place in the workspace tree, so the headless tree
  // must hold the same sections as the interactive one.
  InitializeRootListBuilder();
  return 1;
}

// ---- Packing ----

namespace {

// ---- Layout conversion, for operators that answer another layout than the one asked ----

constexpr float kFull10 = static_cast<float>(PackedMaxKW(10));
constexpr float kFull12 = static_cast<float>(PackedMaxKW(12));

void ReadPacked(const uint8_t* p, int bits, float out[4]) {
  uint32_t v[4];
  UnpackPixelKW(p, bits, v);
  const float full = static_cast<float>(PackedMaxKW(bits));
  for (int c = 0; c < 4; ++c)
    out[c] = static_cast<float>(v[c]) / full;
}

// 0 to `full`, rounded; NaN and values outside 0..1 are clamped first, so the conversion
// to an integer is always defined.
uint32_t Quantise(float value, float full) {
  // Written as a negated test because every comparison with NaN is false: `value <= 0.0f` would
  // let NaN through to the cast.
  if (!(value > 0.0f))
    return 0;
  if (value >= 1.0f)
    return static_cast<uint32_t>(full);
  // Adding a half before truncation rounds to nearest: 0.5 at full 255 gives 127.5, then 128.
  return static_cast<uint32_t>(value * full + 0.5f);
}

// Integer layouts come out as 0..1, while floats are copied unchanged and may lie outside it. An
// unknown type leaves `out` unset, so callers check KnownType first.
void ReadPixel(KWBitmapType type, const uint8_t* p, float out[4]) {
  switch (type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c)
        out[c] = static_cast<float>(p[c]) / 255.0f;
      return;
    case kwBitmapRGBA10:
      ReadPacked(p, 10, out);
      return;
    case kwBitmapRGBA12:
      ReadPacked(p, 12, out);
      return;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        uint16_t w;
        // Copied by bytes because `p` need not be aligned for a 16-bit read.
        std::memcpy(&w, p + 2 * c, 2);
        out[c] = static_cast<float>(w) / 65535.0f;
      }
      return;
    case kwBitmapRGBAFloat:
      std::memcpy(out, p, 16);
      return;
  }
}

void WritePixel(KWBitmapType type, const float in[4], uint8_t* p) {
  uint32_t v[4];
  switch (type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c)
        p[c] = static_cast<uint8_t>(Quantise(in[c], 255.0f));
      return;
    case kwBitmapRGBA10:
      for (int c = 0; c < 4; ++c)
        v[c] = Quantise(in[c], kFull10);
      PackPixelKW(p, 10, v);
      return;
    case kwBitmapRGBA12:
      for (int c = 0; c < 4; ++c)
        v[c] = Quantise(in[c], kFull12);
      PackPixelKW(p, 12, v);
      return;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        const uint16_t w = static_cast<uint16_t>(Quantise(in[c], 65535.0f));
        std::memcpy(p + 2 * c, &w, 2);
      }
      return;
    case kwBitmapRGBAFloat:
      std::memcpy(p, in, 16);
      return;
  }
}

// Relies on the enum order. A layout added inside this range also needs a case in ReadPixel and
// WritePixel.
bool KnownType(KWBitmapType type) { return type >= kwBitmapRGBA8 && type <= kwBitmapRGBAFloat; }

void ConvertRows(const KWBitmap& src, KWBitmap& dst, int32_t first, int32_t last) {
  const int32_t inSize = GetPackSizeKW(src.type);
  const int32_t outSize = GetPackSizeKW(dst.type);
  for (int32_t y = first; y < last; ++y) {
    // Widened before multiplying: 40000 rows of 64000 bytes make an offset of 2.56 billion, beyond
    // 32 signed bits.
    const uint8_t* in = src.data + int64_t{y} * src.rowBytes;
    uint8_t* out = dst.data + int64_t{y} * dst.rowBytes;
    for (int32_t x = 0; x < src.width; ++x) {
      float pixel[4];
      ReadPixel(src.type, in + int64_t{x} * inSize, pixel);
      WritePixel(dst.type, pixel, out + int64_t{x} * outSize);
    }
  }
}

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

// Rows first .. last - 1 of `slice` out of `slices` over `height` rows.
void SliceRows(int32_t slice, int32_t slices, int32_t height, int32_t* first, int32_t* last) {
  *first = static_cast<int32_t>(int64_t{height} * slice / slices);
  *last = static_cast<int32_t>(int64_t{height} * (slice + 1) / slices);
}

// Several bands per processor: the pool hands bands out as threads come free, so a thread
// that starts late or runs slow holds up the frame by one small band, not by its whole share.
constexpr int32_t kBandsPerProcessor = 4;

// Never more bands than rows and never fewer than one. With 8 processors, 1080 rows give 32 bands
// and 5 rows give 5.
int32_t SlicesFor(int32_t height) {
  return std::max(1, std::min(GetProcessorsInUseKW() * kBandsPerProcessor, height));
}

// Forks `rows(first, last)` over the worker pool in bands of whole rows.
template <class RowJob>
void ForkRows(int32_t height, const RowJob& rows) {
  const int32_t slices = SlicesFor(height);
  ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
    int32_t first = 0;
    int32_t last = 0;
    // Each band ends where the next begins, so no row is lost or done twice: 10 rows in 4 bands
    // split at 0, 2, 5, 7 and 10.
    SliceRows(slice, count, height, &first, &last);
    rows(first, last);
  });
}

BitmapPtr ConvertLayout(const KWBitmap& src, KWBitmapType type) {
  BitmapPtr converted(AllocBitmapKW(type, src.width, src.height));
  if (!converted)
    return converted;
  ForkRows(src.height, [&](int32_t first, int32_t last) {
    ConvertRows(src, *converted, first, last);
  });
  return converted;
}

// Expects `src` already in the layout RZSourceTypeForDepthZP names for this depth. `bits` is the
// start of the whole frame, not of the band.
bool PackRows(const KWBitmap& src, int32_t bitsPerPixel, int64_t rowBytes, uint8_t* bits,
              int32_t first, int32_t last) {
  if (bitsPerPixel >= 32)
    return ConvertRGBAToARGBRowsKW(&src, bits, rowBytes, first, last - first) != 0;
  for (int32_t y = first; y < last; ++y) {
    const uint8_t* in = src.data + int64_t{y} * src.rowBytes;
    uint8_t* out = bits + int64_t{y} * rowBytes;
    if (bitsPerPixel == 16)
      PackRow16ZP(in, out, src.width);
    else
      PackRow24ZP(in, out, src.width);
  }
  return true;
}

}  // namespace

// Zero marks an unsupported depth, which PackFrameZP uses to refuse the request.
int32_t RZBytesPerPixelZP(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 16: case 24: case 32: case 40: case 48: case 64: case 128:
      return bitsPerPixel / 8;
    default:
      return 0;
  }
}

KWBitmapType RZSourceTypeForDepthZP(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 16: case 24: case 32: return kwBitmapRGBA8;
    case 40: return kwBitmapRGBA10;
    case 48: return kwBitmapRGBA12;
    case 64: return kwBitmapRGBA16;
    case 128: return kwBitmapRGBAFloat;
    default: return static_cast<KWBitmapType>(0);
  }
}

int32_t PackFrameZP(const KWBitmap& src, int32_t bitsPerPixel, int64_t rowBytes, void* bits) {
  const int32_t bytes = RZBytesPerPixelZP(bitsPerPixel);
  if (!bytes || !bits || !src.data || !KnownType(src.type) || src.width < 1 || src.height < 1)
    return 0;
  // Wider rows are accepted as padding, shorter or negative ones refused: 1920 pixels at 24 bits
  // need at least 5760 bytes.
  if (rowBytes < int64_t{src.width} * bytes)
    return 0;
  const KWBitmapType wanted = RZSourceTypeForDepthZP(bitsPerPixel);
  // Owns the temporary frame until packing ends; `from` points at it or at `src`.
  BitmapPtr converted;
  const KWBitmap* from = &src;
  if (src.type != wanted) {
    converted = ConvertLayout(src, wanted);
    if (!converted)
      return 0;
    from = converted.get();
  }
  uint8_t* out = static_cast<uint8_t*>(bits);
  // Atomic because several bands may set it at once. The other bands still run after a failure, so
  // a result of 0 can leave `bits` partly written.
  std::atomic<bool> failed{false};
  ForkRows(from->height, [&](int32_t first, int32_t last) {
    if (!PackRows(*from, bitsPerPixel, rowBytes, out, first, last))
      failed = true;
  });
  return failed ? 0 : 1;
}

// Converts even when the type already matches, so the result is always a separate copy that does
// not depend on `src` staying alive.
std::shared_ptr<const KWBitmap> ConvertFrameZP(const KWBitmap& src, KWBitmapType type) {
  if (!src.data || !KnownType(src.type) || !KnownType(type))
    return nullptr;
  BitmapPtr converted = ConvertLayout(src, type);
  if (!converted)
    return nullptr;
  // Ownership moves with the same deleter, so the last holder frees the bitmap through
  // FreeBitmapKW.
  return std::shared_ptr<const KWBitmap>(converted.release(), BitmapDeleter());
}
