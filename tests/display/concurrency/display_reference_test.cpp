// The generator against a reference that computes every display pixel straight from the
// placement, sampling and per-pixel rules, without slices, over random sources and settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/display_generator.h"
#include "platform/kw/fork.h"
#include "tests/display/display_test_support.h"

namespace {

// One complete drawing set-up, given both to the generator through Apply and to Reference. The two
// must see the same values, so a new setting has to be added in both places.
struct Settings {
  int32_t depth = 32;
  double zoom = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  double aspect = 1.0;
  double resX = 1.0;
  double resY = 1.0;
  ZPFieldViewMode fieldMode = zpFieldViewFrame;
  // 0 means no field order, and then field modes 1 and 2 show whole frames. 1 and 2 pick opposite
  // rows.
  FieldOrder fieldOrder = 0;
  ZPChannelViewMode mode = zpChannelViewNormal;
  uint32_t background = 0;
  uint32_t checker1 = 0xCCCCCC;
  uint32_t checker2 = 0xFFFFFF;
  // Used as a bit mask on display coordinates, so powers of two give regular squares. Values below
  // 1 fall back to 8.
  int32_t checkerSize = 8;
  uint32_t overlay = 0xFF0000;
  double opacity = 0.5;
  // When false, Generate gets a null update and the whole source counts as changed.
  bool hasUpdate = false;
  KWRectT<int32_t> update;
};

// Passes on everything except depth, which belongs to the display, and the update, which is an
// argument of Generate.
void Apply(ZPDisplayGenerator& generator, const Settings& s) {
  generator.SetZoomLevel(s.zoom);
  generator.SetPan(s.panX, s.panY);
  generator.SetPixelAspectRatio(s.aspect);
  generator.SetResolutionScale(s.resX, s.resY);
  generator.SetFieldMode(s.fieldMode);
  generator.SetSrcFieldOrder(s.fieldOrder);
  generator.SetChannelMode(s.mode);
  generator.SetBGColor(s.background);
  generator.SetPatternColors(s.checker1, s.checker2);
  generator.SetPatternSize(s.checkerSize);
  generator.SetAlphaOverlayColor(s.overlay);
  generator.SetAlphaOverlayOpacity(s.opacity);
}

// Integer rectangles of the reference, in 64 bits.
struct Box {
  int64_t left, top, width, height;
  bool Empty() const { return width <= 0 || height <= 0; }
  // Boxes that do not meet give a size of zero, not a negative one: columns 0 to 9 clipped to a
  // box starting at 20 give width 0.
  Box Clip(const Box& o) const {
    const int64_t l = std::max(left, o.left), t = std::max(top, o.top);
    const int64_t r = std::min(left + width, o.left + o.width);
    const int64_t b = std::min(top + height, o.top + o.height);
    return {l, t, std::max<int64_t>(r - l, 0), std::max<int64_t>(b - t, 0)};
  }
};

// Truncates toward zero, so -0.5 becomes 0 and not -1. The placement below relies on this for
// negative positions; floor would shift them by a pixel.
int64_t T(double v) { return static_cast<int64_t>(v); }

void Put(std::vector<uint8_t>& bytes, const KWNativeBitmap* d, int64_t x, int64_t y, uint32_t r,
         uint32_t g, uint32_t b) {
  uint8_t* p = bytes.data() + y * d->rowBytes + x * (d->depth / 8);
  if (d->depth == 16) {
    // Five bits per colour, low byte first. White is 31 in each field, 0x7FFF, stored as FF 7F.
    const uint32_t w = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
  } else {
    // The order in memory is blue, green, red. At 32 bits the fourth byte keeps its starting
    // value.
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r);
  }
}

bool ProbeIsWindow(const std::vector<uint8_t>& bytes, const KWNativeBitmap* d, int64_t x,
                   int64_t y, uint32_t window) {
  // A probe outside the display counts as not matching, which makes the caller paint the band.
  if (x < 0 || y < 0 || x >= d->width || y >= d->height)
    return false;
  const uint8_t* p = bytes.data() + y * d->rowBytes + x * (d->depth / 8);
  uint32_t r, g, b;
  if (d->depth == 16) {
    // The five stored bits go back to the top of a byte with the low three bits zero. A component
    // of 0xFF written at this depth reads back as 0xF8, so a window colour with such parts does
    // not match and the band is painted again.
    r = (p[1] & 0x7Cu) << 1;
    g = ((p[0] | p[1] << 8) >> 2) & 0xF8;
    b = (p[0] & 0x1Fu) << 3;
  } else {
    b = p[0];
    g = p[1];
    r = p[2];
  }
  return r == (window >> 16 & 0xFF) && g == (window >> 8 & 0xFF) && b == (window & 0xFF);
}

// One display pixel of the source pixel s at display (X, Y).
void Shade(const Settings& s, const uint8_t* px, int64_t X, int64_t Y, uint32_t out[3]) {
  // Source bytes are red, green, blue, alpha, so o below runs over the colours in that order.
  const int32_t a = px[3];
  const int32_t bg[3] = {int32_t(s.background >> 16 & 0xFF), int32_t(s.background >> 8 & 0xFF),
                         int32_t(s.background & 0xFF)};
  for (int32_t o = 0; o < 3; ++o) {
    const int32_t c = px[o];
    int32_t v = 0;
    switch (s.mode) {
    case zpChannelViewNormal: {
      // An opaque pixel weighs 256: it shows its own values.
      const int32_t w = a == 255 ? 256 : a;
      // Colour 200 over background 100 at alpha 128 gives 100 + (100 * 128 >> 8) = 150. Colours
      // darker than the background make the product negative, and the shift rounds down: -384 >> 8
      // is -2, not -1.
      v = s.background == 0 ? c * w >> 8 : bg[o] + ((c - bg[o]) * w >> 8);
      break;
    }
    case zpChannelViewTransparent: {
      const int32_t size = s.checkerSize < 1 ? 8 : s.checkerSize;
      // The pattern follows display coordinates, so it stays put when the picture is panned. At
      // size 8, (0, 0) and (8, 8) show checker2, and (8, 0) shows checker1.
      const uint32_t checker = ((X ^ Y) & size) == 0 ? s.checker2 : s.checker1;
      const int32_t ch = int32_t(checker >> (16 - 8 * o) & 0xFF);
      // The weights add up to 255 but the shift divides by 256, so an opaque 255 comes out as 254.
      // The exact bytes are compared, so this must not be rounded differently.
      v = (c * a + ch * (255 - a)) >> 8;
      break;
    }
    case zpChannelViewAlphaOverlay: {
      // Opacity is truncated: 0.5 gives 127. A fully transparent pixel then gets f = 255 * 127 >>
      // 8 = 126, and an opaque one gets 0 and keeps its colour.
      const int32_t k = int32_t(std::clamp(s.opacity, 0.0, 1.0) * 255);
      const int32_t f = ((255 - a) * k) >> 8;
      const int32_t ov = int32_t(s.overlay >> (16 - 8 * o) & 0xFF);
      v = c + ((ov - c) * f >> 8);
      break;
    }
    case zpChannelViewColorOnly:
      v = c;
      break;
    case zpChannelViewRed:
    case zpChannelViewGreen:
    case zpChannelViewBlue: {
      // Relies on red, green and blue being consecutive enumerators. The same value goes to all
      // three outputs, so the channel shows as grey.
      const int32_t ch = px[s.mode - zpChannelViewRed];
      // Opaque pixels bypass the blend because the shift would turn 255 into 254.
      v = a == 255 ? ch : (a * ch + bg[o] * (255 - a)) >> 8;
      break;
    }
    case zpChannelViewAlpha:
      v = a;
      break;
    case zpChannelViewInvertedAlpha:
      v = 255 - a;
      break;
    }
    out[o] = static_cast<uint32_t>(v);
  }
}

// drawn has a meaning only when drew is true; the early return for an empty area leaves both at
// their defaults.
struct Expected {
  std::vector<uint8_t> bytes;
  bool drew = false;
  Box drawn{0, 0, 0, 0};
};

// The first Generate of a fresh generator into `display` (whose bytes are the starting
// picture), computed pixel by pixel.
Expected Reference(const KWBitmap* src, const KWNativeBitmap* display, const Settings& s,
                   uint32_t window) {
  // Starts from the display's present bytes, so Reference has to run before the generator draws
  // into the same display.
  Expected e{DisplayBytes(display)};
  const int64_t W = src->width, H = src->height, DW = display->width, DH = display->height;
  // The zoom is cut to 16.16 before anything else uses it: 1.3 becomes 85196 / 65536, slightly
  // below 1.3.
  const int32_t zoom16 = static_cast<int32_t>(s.zoom * 65536.0);
  const double sx = zoom16 / 65536.0 * s.aspect * s.resX;
  const double sy = zoom16 / 65536.0 * s.resY;
  // The combined scale is cut a second time, so zxf can be a little smaller than sx. Sizes use
  // zxf, placement and steps use sx; exchanging them can move an edge by a pixel.
  const int64_t zx16 = T(zoom16 * s.aspect * s.resX);
  const int64_t zy16 = T(zoom16 * s.resY);
  const double zxf = zx16 / 65536.0, zyf = zy16 / 65536.0;

  // Places the display's centre on the source's centre, moved by the pan. W / 2 is integer
  // division, so a width of 97 centres on 48. With W 100, DW 50, scale 1 and no pan, the left edge
  // is 25.
  double srcLeft = W / 2 - s.panX / s.resX - (DW / sx) * 0.5;
  double srcTop = H / 2 - s.panY / s.resY - (DH / sy) * 0.5;
  const Box vis = Box{T(srcLeft), T(srcTop), T(std::ceil(DW / sx)), T(std::ceil(DH / sy))}.Clip(
      {0, 0, W, H});
  // Done after vis is taken from the unclamped values. Clamping first would begin a box at 0 with
  // its full width and count source columns that lie beyond the display.
  srcLeft = std::max(srcLeft, 0.0);
  srcTop = std::max(srcTop, 0.0);

  Box U{0, 0, W, H};
  if (s.hasUpdate)
    U = Box{s.update.left, s.update.top, s.update.width, s.update.height}.Clip(U);
  // -1 means no field is selected. Otherwise the first and last update rows must have this parity.
  int parity = -1;
  if (s.fieldMode == 1 && s.fieldOrder != 0)
    parity = s.fieldOrder == 1 ? 1 : 0;
  if (s.fieldMode == 2 && s.fieldOrder != 0)
    parity = s.fieldOrder == 1 ? 0 : 1;
  if (parity >= 0 && !U.Empty()) {
    // Growing by whole rows at either end: with parity 1, rows 4 to 6 become 3 to 7. Row 0 can
    // become -1 here, which the clip to vis afterwards removes.
    if ((U.top & 1) != parity) {
      --U.top;
      ++U.height;
    }
    if (((U.top + U.height - 1) & 1) != parity)
      ++U.height;
  }
  U = U.Clip(vis);
  // With no source pixel visible the whole display takes the window colour. If just the update
  // misses the visible part, the picture stays as it was.
  if (U.Empty()) {
    if (vis.Empty())
      for (int64_t y = 0; y < DH; ++y)
        for (int64_t x = 0; x < DW; ++x)
          Put(e.bytes, display, x, y, window >> 16 & 0xFF, window >> 8 & 0xFF, window & 0xFF);
    return e;
  }

  // Adding 0.9999999 before truncating rounds a fractional size up, 10.5 to 11, and leaves a whole
  // one as it is.
  const int64_t IW = T(W * zxf + 0.9999999), IH = T(H * zyf + 0.9999999);
  const Box I = Box{T(sx * s.panX / s.resX - IW * 0.5 + DW * 0.5),
                    T(sy * s.panY / s.resY - IH * 0.5 + DH * 0.5), IW, IH}
                    .Clip({0, 0, DW, DH});
  const int64_t destX = I.left, destY = I.top;

  // Border bands: a fresh generator's previous pan is (0, 0).
  const bool force = s.panX != 0.0 || s.panY != 0.0;
  // The middle column and row of the picture, where the bands are probed: left 10 and width 20
  // cover columns 10 to 29 and give 19.
  const int64_t mx = (I.width + 2 * I.left - 1) / 2, my = (I.height + 2 * I.top - 1) / 2;
  // Without a pan, one pixel beside the picture decides for the whole band: if it already has the
  // window colour, nothing is painted. A pan differs from the fresh generator's (0, 0) and forces
  // the painting.
  auto erase = [&](bool exists, int64_t px, int64_t py, Box band) {
    if (!exists || (!force && ProbeIsWindow(e.bytes, display, px, py, window)))
      return;
    for (int64_t y = band.top; y < band.top + band.height; ++y)
      for (int64_t x = band.left; x < band.left + band.width; ++x)
        Put(e.bytes, display, x, y, window >> 16 & 0xFF, window >> 8 & 0xFF, window & 0xFF);
  };
  const int64_t bottom = I.top + I.height, right = I.left + I.width;
  // Top and bottom bands take the full width, left and right just the picture's height, so no two
  // bands overlap.
  erase(I.top > 0, mx, I.top - 1, {0, 0, DW, I.top});
  erase(bottom < DH, mx, bottom, {0, bottom, DW, DH - bottom});
  erase(I.left > 0, I.left - 1, my, {0, I.top, I.left, I.height});
  erase(right < DW, right, my, {right, I.top, DW - right, I.height});

  // Sampling.
  const int64_t cx = std::max<int64_t>(T(std::ceil((U.left - srcLeft) * sx)), 0);
  const int64_t cy = std::max<int64_t>(T(std::ceil((U.top - srcTop) * sy)), 0);
  // The first source position in 16.16: with vis.left 3, cx 4 and scale 2 it is 3 + 4 / 2 = 5. If
  // the picture touches the display's left edge, the part of a pixel cut off there is added, so
  // 2.5 contributes 32768.
  int64_t fx0 = (vis.left << 16) + T(cx * 65536.0 / zx16 * 65536.0);
  if (destX == 0)
    fx0 = T((srcLeft - std::floor(srcLeft)) * 65536 + fx0);
  int64_t fy0 = (vis.top << 16) + T(cy * 65536.0 / zy16 * 65536.0);
  if (destY == 0)
    fy0 = T((srcTop - std::floor(srcTop)) * 65536 + fy0);
  const int64_t x0 = cx + destX, y0 = cy + destY;
  // Rounded up like the picture size, then cut at the display's right edge; it can come out zero
  // or negative, and then no column is drawn.
  int64_t nx = std::min(T(zxf * U.width + 0.9999999), DW - x0);
  int64_t ny = std::min(T(zyf * U.height + 0.9999999), DH - y0);
  // Steps are rounded up: at scale 3, 21845.33 becomes 21846, while scale 2 gives exactly 32768.
  const int64_t stepX = T(65536 / sx + 0.9999999999), stepY = T(65536 / sy + 0.9999999999);
  // The rounded-up step gains a little on each column, so the last samples can land beyond the
  // source. Those columns are dropped, otherwise the read below would leave the row.
  while (nx > 0 && (fx0 + stepX * (nx - 1)) >> 16 >= W)
    --nx;
  while (ny > 0 && (fy0 + stepY * (ny - 1)) >> 16 >= H)
    --ny;
  // The mask clears the lowest row bit to show even rows, so 5 becomes 4; the bit sets it to show
  // odd rows, so 4 becomes 5. Without a field both leave the row alone.
  uint32_t mask = ~0u, bit = 0;
  if ((s.fieldMode == 1 && s.fieldOrder == 1) || (s.fieldMode == 2 && s.fieldOrder == 2))
    mask = ~1u;
  if ((s.fieldMode == 1 && s.fieldOrder == 2) || (s.fieldMode == 2 && s.fieldOrder == 1))
    bit = 1;

  for (int64_t j = 0; j < ny; ++j) {
    uint32_t row = (static_cast<uint32_t>((fy0 + j * stepY) >> 16) & mask) | bit;
    // Choosing odd rows can step past an odd height: with H 5, row 4 becomes 5 and falls back to
    // 3. A source one row high falls back to row 0.
    if (row >= H)
      row = row >= 2 ? row - 2 : 0;
    for (int64_t i = 0; i < nx; ++i) {
      const int64_t column = (fx0 + i * stepX) >> 16;
      const uint8_t* px = src->data + row * src->rowBytes + column * 4;
      uint32_t out[3];
      // Gets the display position, not the source position, because the checker pattern depends on
      // it.
      Shade(s, px, x0 + i, y0 + j, out);
      Put(e.bytes, display, x0 + i, y0 + j, out[0], out[1], out[2]);
    }
  }
  e.drew = true;
  e.drawn = {x0, y0, std::max<int64_t>(nx, 0), std::max<int64_t>(ny, 0)};
  return e;
}

// A generator that draws the whole update as one slice on the calling thread.
class OneSliceGenerator : public ZPDisplayGenerator {
 public:
  int32_t Use_Threads() override { return 0; }
};

// Switches the process-wide worker pool and puts the earlier setting back when the scope ends,
// also when a failed assertion returns early, so later tests are not affected.
class SerialPool {
 public:
  explicit SerialPool(bool serial) : previous_(KWWorkerPool::Instance().IsSerial()) {
    KWWorkerPool::Instance().SetSerial(serial);
  }
  ~SerialPool() { KWWorkerPool::Instance().SetSerial(previous_); }

 private:
  bool previous_;
};

struct Case {
  SourcePtr source;
  int32_t displayWidth;
  int32_t displayHeight;
  Settings settings;
};

// Draws everything from the given generator, so a seed and a case number identify a case. Adding
// or removing a draw changes all the cases after it.
Case RandomCase(std::mt19937& rng) {
  auto uniform = [&rng](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto pick = [&rng](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(rng); };
  Case c;
  // One case in eight may be up to 700 wide, the others up to 260; adding 1 rules out an empty
  // source.
  const int32_t W = 1 + pick(pick(8) == 0 ? 700 : 260);
  const int32_t H = 1 + pick(pick(8) == 0 ? 500 : 200);
  c.source = MakeSource(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // A quarter of the pixels are fully transparent and at least a quarter opaque, since alpha
      // 255 has rules of its own in several modes.
      const int32_t kind = pick(4);
      const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(pick(256));
      SetSourcePixel(c.source.get(), x, y, static_cast<uint8_t>(pick(256)),
                     static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256)), a);
    }
  c.displayWidth = 1 + pick(420);
  c.displayHeight = 1 + pick(320);
  Settings& s = c.settings;
  static const int32_t kDepths[] = {16, 24, 32};
  s.depth = kDepths[pick(3)];
  // Uniform in the logarithm, so shrinking and enlarging are equally likely; a plain draw from
  // 0.25 to 4 would mostly enlarge.
  s.zoom = std::exp(uniform(std::log(0.25), std::log(4.0)));
  if (pick(5) == 0)
    s.zoom = std::vector<double>{0.25, 0.5, 1.0, 2.0, 4.0}[pick(5)];
  // A quarter of the cases keep a zero pan, which is needed to reach the probing of the border
  // bands.
  if (pick(4) != 0) {
    s.panX = uniform(-0.8, 0.8) * W;
    s.panY = uniform(-0.8, 0.8) * H;
  }
  static const double kAspects[] = {1.0, 1.0, 0.9, 1.5, 2.0, 2.0 / 3.0};
  s.aspect = kAspects[pick(6)];
  static const double kScales[] = {1.0, 1.0, 0.5, 0.75, 0.25};
  s.resX = kScales[pick(5)];
  s.resY = pick(2) == 0 ? s.resX : kScales[pick(5)];
  // Pairs of field mode and field order. The last one has a field mode without an order and must
  // draw like a frame.
  static const int32_t kFields[][2] = {{3, 0}, {3, 1}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 0}};
  const int32_t field = pick(2) == 0 ? 0 : pick(7);
  s.fieldMode = static_cast<ZPFieldViewMode>(kFields[field][0]);
  s.fieldOrder = kFields[field][1];
  s.mode = static_cast<ZPChannelViewMode>(pick(9));
  s.background = pick(2) == 0 ? 0 : static_cast<uint32_t>(rng()) & 0xFFFFFF;
  s.checker1 = static_cast<uint32_t>(rng()) & 0xFFFFFF;
  s.checker2 = static_cast<uint32_t>(rng()) & 0xFFFFFF;
  // The 0 tests the fallback to 8.
  static const int32_t kSizes[] = {8, 1, 4, 16, 32, 0};
  s.checkerSize = kSizes[pick(6)];
  s.overlay = static_cast<uint32_t>(rng()) & 0xFFFFFF;
  s.opacity = uniform(0.0, 1.0);
  if (pick(3) == 0) {
    s.hasUpdate = true;
    // The update can start 5 pixels before the source or up to 4 past its end, so clipping and
    // complete misses both occur.
    s.update = {pick(W + 10) - 5, pick(H + 10) - 5, 1 + pick(W), 1 + pick(H)};
  }
  return c;
}

// Leaves out the colours, the opacity and the update's numbers; the case number and the seed bring
// those back.
std::string Describe(const Case& c) {
  const Settings& s = c.settings;
  return "source " + std::to_string(c.source->width) + "x" + std::to_string(c.source->height) +
         " display " + std::to_string(c.displayWidth) + "x" + std::to_string(c.displayHeight) +
         "@" + std::to_string(s.depth) + " zoom " + std::to_string(s.zoom) + " pan (" +
         std::to_string(s.panX) + ", " + std::to_string(s.panY) + ") aspect " +
         std::to_string(s.aspect) + " res (" + std::to_string(s.resX) + ", " +
         std::to_string(s.resY) + ") field " + std::to_string(s.fieldMode) + "/" +
         std::to_string(s.fieldOrder) + " mode " + std::to_string(s.mode) + " checker " +
         std::to_string(s.checkerSize) + (s.hasUpdate ? " with update" : "");
}

// kOne overrides the slicing in the generator. The other two use the plain generator and differ in
// whether the pool runs serially.
enum class Slicing { kOne, kSerial, kThreaded };

void CompareWithReference(Slicing slicing, int32_t cases, uint32_t seed) {
  WindowColorScope window;
  SerialPool pool(slicing == Slicing::kSerial);
  std::mt19937 rng(seed);
  int32_t drawnCases = 0;
  for (int32_t n = 0; n < cases; ++n) {
    const Case c = RandomCase(rng);
    SCOPED_TRACE("case " + std::to_string(n) + ": " + Describe(c));
    DisplayPtr display = MakeDisplay(c.settings.depth, c.displayWidth, c.displayHeight);
    ASSERT_NE(display, nullptr);
    // Taken before Generate, while the display still holds its starting picture.
    const Expected expected =
        Reference(c.source.get(), display.get(), c.settings, kTestWindowColor);

    std::unique_ptr<ZPDisplayGenerator> generator =
        slicing == Slicing::kOne ? std::make_unique<OneSliceGenerator>()
                                 : std::make_unique<ZPDisplayGenerator>();
    Apply(*generator, c.settings);
    KWRectT<int32_t> update = c.settings.update;
    generator->Generate(c.source.get(), display.get(), c.settings.hasUpdate ? &update : nullptr);

    const std::vector<uint8_t> actual = DisplayBytes(display.get());
    if (actual != expected.bytes) {
      // Reports the first difference alone and ends the run, since later cases would add noise.
      const size_t at = static_cast<size_t>(
          std::mismatch(actual.begin(), actual.end(), expected.bytes.begin()).first -
          actual.begin());
      FAIL() << "first differing byte " << at << " (row " << at / display->rowBytes
             << ", byte " << at % display->rowBytes << "): " << int(actual[at]) << " instead of "
             << int(expected.bytes[at]);
    }
    // With nothing drawn the reference has no rectangle to compare.
    if (expected.drew) {
      ++drawnCases;
      const KWRectT<int32_t>& drawn = generator->GetDrawnRect();
      EXPECT_EQ(drawn.left, expected.drawn.left);
      EXPECT_EQ(drawn.top, expected.drawn.top);
      EXPECT_EQ(drawn.width, expected.drawn.width);
      EXPECT_EQ(drawn.height, expected.drawn.height);
    }
  }
  // The random cases must mostly draw something, or the comparison says little.
  EXPECT_GT(drawnCases, cases / 2);
}

// The three slicing tests share seed 11 and so the same 250 cases. A failure in just one of them
// points to slicing or threading, not to the drawing rules.
TEST(DisplayReference, OneSliceMatchesReference) { CompareWithReference(Slicing::kOne, 250, 11); }

TEST(DisplayReference, SerialSlicesMatchReference) {
  CompareWithReference(Slicing::kSerial, 250, 11);
}

TEST(DisplayReference, ThreadedPoolMatchesReference) {
  CompareWithReference(Slicing::kThreaded, 250, 11);
}

// The common zooms, whose steps are whole source pixels or halves, in every mode and depth,
// with whole and fractional pans.
TEST(DisplayReference, CommonZoomsMatchReference) {
  WindowColorScope window;
  std::mt19937 rng(3);
  SourcePtr source = MakeSource(97, 61);
  for (int32_t y = 0; y < source->height; ++y)
    for (int32_t x = 0; x < source->width; ++x)
      SetSourcePixel(source.get(), x, y, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng()));
  for (double zoom : {0.25, 0.5, 1.0, 2.0, 4.0})
    for (int32_t mode = 0; mode <= 8; ++mode)
      for (int32_t depth : {16, 24, 32})
        for (double pan : {0.0, 3.5, -20.25}) {
          SCOPED_TRACE("zoom " + std::to_string(zoom) + " mode " + std::to_string(mode) +
                       " depth " + std::to_string(depth) + " pan " + std::to_string(pan));
          Settings s;
          s.depth = depth;
          s.zoom = zoom;
          s.mode = static_cast<ZPChannelViewMode>(mode);
          s.panX = pan;
          s.panY = -pan;
          // A coloured background is used for the normal mode with a pan, so the normal mode runs
          // with both a black and a coloured background.
          s.background = mode == 0 && pan != 0.0 ? 0x336699 : 0;
          DisplayPtr display = MakeDisplay(depth, 130, 90);
          const Expected expected = Reference(source.get(), display.get(), s, kTestWindowColor);
          // A new generator for each picture, because Reference assumes the previous pan was (0,
          // 0).
          ZPDisplayGenerator generator;
          Apply(generator, s);
          generator.Generate(source.get(), display.get(), nullptr);
          ASSERT_TRUE(DisplayBytes(display.get()) == expected.bytes);
        }
}

// Near the 16.16 limit: the last columns of a 32767-pixel-wide source, at steps that round up.
TEST(DisplayReference, WidestSourceMatchesReference) {
  WindowColorScope window;
  // 32767 in 16.16 is 2147418112, just under the largest signed 32-bit value, so positions near
  // the right end leave almost no headroom.
  SourcePtr source = MakeSource(ZPDisplayGenerator::kMaxExtent, 2);
  std::mt19937 rng(5);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < source->width; ++x)
      SetSourcePixel(source.get(), x, y, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng()), 255);
  // At 0.99997 the zoom is cut to 65534 and the step rounds from 65538.00006 up to 65539. Over
  // 32767 columns this adds up to about half a source pixel.
  for (double zoom : {1.0, 0.99997, 0.7, 1.00003}) {
    for (double aspect : {1.0, 0.99991}) {
      SCOPED_TRACE("zoom " + std::to_string(zoom) + " aspect " + std::to_string(aspect));
      Settings s;
      s.zoom = zoom;
      s.aspect = aspect;
      // Moves the view toward the right end of the source, so the last columns are among those
      // sampled.
      s.panX = -9000.25;
      DisplayPtr display = MakeDisplay(32, ZPDisplayGenerator::kMaxExtent, 2);
      const Expected expected = Reference(source.get(), display.get(), s, kTestWindowColor);
      ZPDisplayGenerator generator;
      Apply(generator, s);
      generator.Generate(source.get(), display.get(), nullptr);
      ASSERT_TRUE(expected.drew);
      // Makes sure that the comparison covers a long run of columns; at zoom 1 it is roughly
      // 23,770.
      EXPECT_GT(expected.drawn.width, 20000);
      EXPECT_TRUE(DisplayBytes(display.get()) == expected.bytes);
    }
  }
}

}  // namespace
