// The display generator's deep-source and layered kernels against references that move the
// same bytes.
//
// 1920 x 1080 frames are drawn into a 1920 x 1080 32-bit display at zoom 1 in normal mode by
// the generator a bitmap view builds (CanUseDisplayGeneratorMMX2ZP; the lane generator draws
// deep sources and layers with the plain generator's kernels), with the slices forked over the
// worker pool as a view draws them:
//   deep_16:          a 16-bit frame, no LUT (the top byte of every component);
//   deep_float:       a float frame, no LUT (clamped and scaled);
//   deep_16_log:      a 16-bit frame through a log-to-linear LUT (the renderer's table);
//   deep_float_gamma: a float frame through a gamma LUT (a power per component);
//   onion_3x8:        three 8-bit layers composited (opacity 1, 0.5 and 0.5).
// The references: deep_16, deep_float and deep_16_log against OpenCV on its threads, as an
// OpenCV user shows such a frame: convertTo to bytes, cv::LUT for the log LUT, cvtColor to lay
// the colour over black by alpha and to put it in the display's order, band by band over
// cv::parallel_for_ (see DrawCv; aim: at least 1.0). Their bounds (rows "<what>/bound/1080p")
// are the same picture made by plain threads: one plain loop per pixel with no generator (for
// deep_16_log over the LUT's three tables, taken once as data as a view builds them once per
// LUT), the frame's rows split into one share per thread over as many threads as ours draws on
// (the worker pool's plus the caller; plain std::threads woken per frame). That is what any
// pass over those pixels costs on this machine's processors, and it falls with ours when other
// work takes them; a bound counts only where it is faster than ours. deep_float_gamma against
// OpenColorIO's CPU processor applying the same exponent into 8-bit RGBA, a frame at a time as its users call it: one call per thread
// over the thread's share of the rows, on as many plain threads (the colour library a user
// would otherwise pick for a display gamma; its apply runs on the calling thread only; where
// the build found no OpenColorIO, OIIO::ImageBufAlgo::pow of the frame into a float buffer on
// all threads stands in) (aim: at least 1.0); onion_3x8 against one memcpy of the three
// layers' bytes plus the display's on the calling thread (aim: at least 0.5), which copies
// ours's finished picture after the layers' bytes, so what it writes is ours's picture.
// deep_float_gamma and onion_3x8 have no plain-loop row: their plain loops (a binary search
// over the power's 8-bit steps per component; the layers blended in turn) took longer than the
// generator and bounded nothing.
//
// Before any timing, ours's picture is checked against each plain loop (colour bytes exactly;
// the generator keeps each display pixel's fourth byte), against OpenCV's (within a few codes:
// see kCvTolerance) and against the OpenColorIO reference (within one code: see CheckGamma),
// and the program ends with status 3 where they differ.

#include <benchmark/benchmark.h>

#if VANDREL_BENCH_OCIO
#include <OpenColorIO/OpenColorIO.h>
#endif
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "display/bit_depth_params.h"
#include "display/display_generator.h"
#include "display/display_generator_mmx2.h"
#include "display/display_renderer.h"
#include "display/display_kernels.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "platform/kw/native_bitmap.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kPixels = size_t{kWidth} * kHeight;
constexpr float kGamma = 2.2f;
// How far OpenCV's colour bytes may lie from ours: it rounds the component's byte where the
// display truncates it, and lays it over black by alpha / 255, rounded, where the display takes
// alpha / 256, truncated: measured four codes at most, where the alpha ramp meets the bright
// end. Through the log LUT its byte index also lands up to half a byte step from the 12-bit
// one, which moves the steep top of the curve by more (measured nine codes; a wrong table moves
// it by a hundred or more).
constexpr int32_t kCvTolerance = 4;
constexpr int32_t kCvLogTolerance = 12;

// A smooth frame: a horizontal ramp in red, a vertical one in green, their product in blue,
// alpha opaque over the top five sixths and a ramp below. `value(x, y, c)` is in [0, 1].
template <class Put>
void FillFrame(Put&& put) {
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const float u = static_cast<float>(x) / (kWidth - 1);
      const float v = static_cast<float>(y) / (kHeight - 1);
      const float c[4] = {u, v, u * v, y < kHeight * 5 / 6 ? 1.0f : u};
      put(x, y, c);
    }
}

KWBitmap* Frame16() {
  static KWBitmap* frame = [] {
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA16, kWidth, kHeight);
    FillFrame([bitmap](int32_t x, int32_t y, const float c[4]) {
      uint16_t words[4];
      for (int i = 0; i < 4; ++i)
        words[i] = static_cast<uint16_t>(c[i] * 65535.0f);
      std::memcpy(bitmap->data + y * bitmap->rowBytes + int64_t{x} * 8, words, 8);
    });
    return bitmap;
  }();
  return frame;
}

KWBitmap* FrameFloat() {
  static KWBitmap* frame = [] {
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBAFloat, kWidth, kHeight);
    FillFrame([bitmap](int32_t x, int32_t y, const float c[4]) {
      std::memcpy(bitmap->data + y * bitmap->rowBytes + int64_t{x} * 16, c, 16);
    });
    return bitmap;
  }();
  return frame;
}

// Three 8-bit layers: the frame, and two shifted versions of it.
KWBitmap* Layer8(int32_t index) {
  static KWBitmap* layers[3] = {};
  if (layers[index] == nullptr) {
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
    FillFrame([bitmap, index](int32_t x, int32_t y, const float c[4]) {
      uint8_t* p = bitmap->data + y * bitmap->rowBytes + int64_t{x} * 4;
      for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(c[i] * 255.0f);
      if (index != 0)
        std::swap(p[0], p[index]);
    });
    layers[index] = bitmap;
  }
  return layers[index];
}

// The view LUTs: log-to-linear at its defaults; a gamma of 2.2 over the full range.
BitDepthParams& LogLut() {
  static BitDepthParams* params = [] {
    auto* p = new BitDepthParams(nullptr);
    p->SetLutKind(BitDepthParams::kLogToLin);
    return p;
  }();
  return *params;
}

BitDepthParams& GammaLut() {
  static BitDepthParams* params = [] {
    auto* p = new BitDepthParams(nullptr);
    p->SetLutKind(BitDepthParams::kGamma);
    for (int32_t channel = 0; channel < 3; ++channel) {
      auto set = [channel](BitDepthParams::ChannelThreeComponent& folder, double value) {
        folder.GetChannel(channel).SetValue(value, 0.0, nullptr, 1, 0, 0u);
      };
      set(p->GetBlack(), 0.0);
      set(p->GetWhite(), 1.0);
      set(p->GetShadow(), 0.0);
      set(p->GetHighlight(), 1.0);
      set(p->GetSoftclip(), 0.0);
      set(p->GetGammaCorrection(), kGamma);
    }
    return p;
  }();
  return *params;
}

// The generator's slice count for a frame.
int32_t Slices() { return static_cast<int32_t>(kPixels / 12800 + 1); }

// Runs `row(y)` for every row, forked as the generator forks its slices.
template <class Row>
void ForkRows(const Row& row) {
  ForkProcessorsKW(Slices(), [&row](int32_t slice, int32_t count) {
    const int32_t first = static_cast<int32_t>(int64_t{kHeight} * slice / count);
    const int32_t end = static_cast<int32_t>(int64_t{kHeight} * (slice + 1) / count);
    for (int32_t y = first; y < end; ++y)
      row(y);
  });
}

struct Display {
  Display() : bitmap(AllocNativeBitmapKW(32, kWidth, kHeight)) {}
  ~Display() { FreeNativeBitmapKW(bitmap); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  KWNativeBitmap* bitmap;
};

// The generator a bitmap view builds on this machine.
std::unique_ptr<ZPDisplayGenerator> ViewGenerator() {
  if (CanUseDisplayGeneratorMMX2ZP() != 0)
    return std::make_unique<ZPDisplayGeneratorMMX2>();
  return std::make_unique<ZPDisplayGenerator>();
}

// The display's pixels as 32-bit words, row by row.
std::vector<uint32_t> Pixels(const KWNativeBitmap* display) {
  std::vector<uint32_t> pixels(kPixels);
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(pixels.data() + size_t(y) * kWidth, display->bits + y * display->rowBytes,
                size_t{kWidth} * 4);
  return pixels;
}

void AddLayers(ZPDisplayGenerator& generator) {
  const double opacities[3] = {1.0, 0.5, 0.5};
  for (int32_t i = 0; i < 3; ++i)
    generator.AddSourceLayer(Layer8(i), opacities[i], 3, i == 0 ? 1 : 0, 0, 0,
                             zpEdgeTransparent);
}

std::vector<uint32_t> OursPicture(KWBitmap* source, BitDepthParams* lut) {
  Display display;
  std::unique_ptr<ZPDisplayGenerator> generator = ViewGenerator();
  generator->SetLut(lut);
  generator->Generate(source, display.bitmap, nullptr);
  return Pixels(display.bitmap);
}

std::vector<uint32_t> OnionPicture() {
  Display display;
  std::unique_ptr<ZPDisplayGenerator> generator = ViewGenerator();
  AddLayers(*generator);
  generator->Generate(Layer8(0), display.bitmap, nullptr);
  return Pixels(display.bitmap);
}

void GenerateOurs(benchmark::State& state, KWBitmap* source, BitDepthParams* lut) {
  Display display;
  std::unique_ptr<ZPDisplayGenerator> generator = ViewGenerator();
  for (auto _ : state) {
    generator->Reset();
    generator->SetLut(lut);
    generator->Generate(source, display.bitmap, nullptr);
    benchmark::DoNotOptimize(display.bitmap->bits);
    benchmark::ClobberMemory();
  }
}

void OnionOurs(benchmark::State& state) {
  Display display;
  std::unique_ptr<ZPDisplayGenerator> generator = ViewGenerator();
  for (auto _ : state) {
    generator->Reset();
    AddLayers(*generator);
    generator->Generate(Layer8(0), display.bitmap, nullptr);
    benchmark::DoNotOptimize(display.bitmap->bits);
    benchmark::ClobberMemory();
  }
}

// One memcpy of `from`, which ends with ours's picture.
void CopyRef(benchmark::State& state, const std::vector<uint32_t>& from) {
  std::vector<uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// The three layers' bytes, then ours's picture of them.
std::vector<uint32_t> OnionBytes() {
  std::vector<uint32_t> bytes(4 * kPixels);
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t y = 0; y < kHeight; ++y)
      std::memcpy(bytes.data() + i * kPixels + size_t(y) * kWidth,
                  Layer8(i)->data + y * Layer8(i)->rowBytes, size_t{kWidth} * 4);
  const std::vector<uint32_t> picture = OnionPicture();
  std::copy(picture.begin(), picture.end(), bytes.begin() + 3 * kPixels);
  return bytes;
}

#if VANDREL_BENCH_OCIO
namespace OCIO = OCIO_NAMESPACE;

const OCIO::ConstCPUProcessorRcPtr& PowProcessor() {
  static const OCIO::ConstCPUProcessorRcPtr cpu = [] {
    OCIO::ExponentTransformRcPtr power = OCIO::ExponentTransform::Create();
    const double exponents[4] = {1.0 / kGamma, 1.0 / kGamma, 1.0 / kGamma, 1.0};
    power->setValue(exponents);
    return OCIO::Config::CreateRaw()->getProcessor(power)->getOptimizedCPUProcessor(
        OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_UINT8, OCIO::OPTIMIZATION_DEFAULT);
  }();
  return cpu;
}

// The float frame through OpenColorIO into 8-bit RGBA words (red in the low byte): each plain
// thread applies the processor once, to its share of the frame's rows as one image.
void PowFrame(std::vector<uint32_t>& out) {
  const OCIO::ConstCPUProcessorRcPtr& cpu = PowProcessor();
  const KWBitmap* src = FrameFloat();
  bench::BareThreads::Pool().Run([&](int32_t part, int32_t parts) {
    const auto [first, end] = bench::PartRows(kHeight, part, parts);
    if (first == end)
      return;
    OCIO::PackedImageDesc from(src->data + first * src->rowBytes, kWidth, end - first,
                               OCIO::CHANNEL_ORDERING_RGBA, OCIO::BIT_DEPTH_F32,
                               OCIO::AutoStride, OCIO::AutoStride, src->rowBytes);
    OCIO::PackedImageDesc to(out.data() + size_t(first) * kWidth, kWidth, end - first,
                             OCIO::CHANNEL_ORDERING_RGBA, OCIO::BIT_DEPTH_UINT8,
                             OCIO::AutoStride, OCIO::AutoStride, OCIO::AutoStride);
    cpu->apply(from, to);
  });
}

void PowRef(benchmark::State& state) {
  std::vector<uint32_t> out(kPixels);
  PowProcessor();
  for (auto _ : state) {
    PowFrame(out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
#else
void PowRef(benchmark::State& state) {
  const OIIO::ImageSpec spec(kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT);
  OIIO::ImageBuf src(spec, FrameFloat()->data);
  OIIO::ImageBuf dst(spec);
  const float exponents[4] = {1.0f / kGamma, 1.0f / kGamma, 1.0f / kGamma, 1.0f};
  for (auto _ : state) {
    if (!OIIO::ImageBufAlgo::pow(dst, src, exponents, {}, 0))
      state.SkipWithError("pow failed");
    benchmark::DoNotOptimize(dst.localpixels());
    benchmark::ClobberMemory();
  }
}
#endif

// Plain loops the compiler vectorises where it can (built for AVX2 as well where GCC can pick
// per processor, as the generator's kernels are).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define BOUND_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BOUND_CLONES
#endif

// A colour byte over black: times its alpha byte / 256, an opaque pixel counting 256 so that it
// shows its own values.
inline uint32_t OverBlack(uint32_t value, uint32_t alpha) {
  return alpha == 255 ? value : value * alpha >> 8;
}

inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// A float component as a byte: clamped to 0 … 1, × 255, truncated; NaN as 0.
inline uint32_t FloatByte(float v) {
  float scaled = v * 255.0f;
  scaled = scaled > 0.0f ? scaled : 0.0f;
  scaled = scaled < 255.0f ? scaled : 255.0f;
  return static_cast<uint32_t>(static_cast<int32_t>(scaled));
}

BOUND_CLONES void Row16(const uint16_t* __restrict s, uint32_t* __restrict d, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t a = s[4 * x + 3] >> 8;
    d[x] = Pack(OverBlack(s[4 * x] >> 8, a), OverBlack(s[4 * x + 1] >> 8, a),
                OverBlack(s[4 * x + 2] >> 8, a));
  }
}

BOUND_CLONES void RowFloat(const float* __restrict s, uint32_t* __restrict d, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t a = FloatByte(s[4 * x + 3]);
    d[x] = Pack(OverBlack(FloatByte(s[4 * x]), a), OverBlack(FloatByte(s[4 * x + 1]), a),
                OverBlack(FloatByte(s[4 * x + 2]), a));
  }
}

// Three tables of 4096 entries, indexed by a 16-bit component's top 12 bits, each entry a
// byte held in a word so that the compiler can gather them.
struct Tables {
  uint32_t colour[3][4096];
};

BOUND_CLONES void RowTables(const uint16_t* __restrict s, uint32_t* __restrict d, int32_t n,
               const Tables& t) {
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t a = s[4 * x + 3] >> 8;
    d[x] = Pack(OverBlack(t.colour[0][s[4 * x] >> 4], a),
                OverBlack(t.colour[1][s[4 * x + 1] >> 4], a),
                OverBlack(t.colour[2][s[4 * x + 2] >> 4], a));
  }
}

// The log-to-linear LUT's tables as a view's renderer builds them from the LUT, copied out as
// plain data.
const Tables& LogTables() {
  static const Tables* tables = [] {
    auto* t = new Tables{};
    DisplayRenderer renderer;
    renderer.Setup(65535, &LogLut());
    const auto* deep = dynamic_cast<const DisplayRenderer16*>(renderer.GetImplementation());
    bench::ExpectSame(deep != nullptr, "no 16-bit renderer for the log-to-linear LUT");
    for (int32_t c = 0; c < 3; ++c)
      std::copy(deep->GetLut(c).table, deep->GetLut(c).table + 4096, t->colour[c]);
    return t;
  }();
  return *tables;
}

// The three layers over black in turn, each colour moving towards the layer's by its alpha
// times its opacity / 256.
void RowOnion(int32_t y, uint32_t* __restrict d) {
  const int32_t opacities[3] = {256, 128, 128};
  int32_t acc[3][kWidth];
  for (int32_t x = 0; x < kWidth; ++x)
    acc[0][x] = acc[1][x] = acc[2][x] = 0;
  for (int32_t i = 0; i < 3; ++i) {
    const uint8_t* s = Layer8(i)->data + y * Layer8(i)->rowBytes;
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t w = s[4 * x + 3] * opacities[i] >> 8;
      for (int32_t c = 0; c < 3; ++c)
        acc[c][x] += (s[4 * x + c] - acc[c][x]) * w >> 8;
    }
  }
  for (int32_t x = 0; x < kWidth; ++x)
    d[x] = Pack(static_cast<uint32_t>(acc[0][x]), static_cast<uint32_t>(acc[1][x]),
                static_cast<uint32_t>(acc[2][x]));
}

// The float frame through the gamma LUT over black: the power's 8-bit steps, found once, and a
// binary search over them per component.
void RowGamma(int32_t y, uint32_t* __restrict d, const bench::PowerSteps& steps) {
  const KWBitmap* src = FrameFloat();
  const float* s = reinterpret_cast<const float*>(src->data + y * src->rowBytes);
  for (int32_t x = 0; x < kWidth; ++x) {
    const uint32_t a = FloatByte(s[4 * x + 3]);
    d[x] = Pack(OverBlack(steps.Byte(s[4 * x]), a), OverBlack(steps.Byte(s[4 * x + 1]), a),
                OverBlack(steps.Byte(s[4 * x + 2]), a));
  }
}

enum class Plain { k16, kFloat, k16Log };

// The picture in plain loops, each plain thread drawing its share of the rows.
void DrawPlain(Plain kind, std::vector<uint32_t>& out) {
  bench::BareThreads::Pool().Run([&](int32_t part, int32_t parts) {
    const auto [first, end] = bench::PartRows(kHeight, part, parts);
    for (int32_t y = first; y < end; ++y) {
      uint32_t* d = out.data() + size_t(y) * kWidth;
      switch (kind) {
      case Plain::k16:
        Row16(reinterpret_cast<const uint16_t*>(Frame16()->data + y * Frame16()->rowBytes), d,
              kWidth);
        break;
      case Plain::kFloat:
        RowFloat(
            reinterpret_cast<const float*>(FrameFloat()->data + y * FrameFloat()->rowBytes), d,
            kWidth);
        break;
      case Plain::k16Log:
        RowTables(reinterpret_cast<const uint16_t*>(Frame16()->data + y * Frame16()->rowBytes),
                  d, kWidth, LogTables());
        break;
      }
    }
  });
}

// The picture as an OpenCV user makes it, on OpenCV's threads: the rows cut into bands of
// kCvBandRows handed out by cv::parallel_for_ (cv::setNumThreads: as many as ours draws on),
// and in each band the components made bytes by convertTo (16-bit by 1/256, float by 255,
// rounded and saturated; NaN as 0), for deep_16_log put through the LUT's tables by cv::LUT
// (which takes bytes only: each byte indexes the 12-bit table at the middle of its 16
// entries), laid over black by their alpha (cvtColor RGBA2mRGBA: × alpha / 255, rounded) and
// put in the display's order (cvtColor RGBA2BGRA).
constexpr int32_t kCvBandRows = 8;

const cv::Mat& CvLogTable() {
  static const cv::Mat table = [] {
    cv::Mat t(1, 256, CV_8UC4);
    for (int32_t i = 0; i < 256; ++i) {
      cv::Vec4b& entry = t.at<cv::Vec4b>(i);
      for (int32_t c = 0; c < 3; ++c)
        entry[c] = static_cast<uint8_t>(LogTables().colour[c][i * 16 + 8]);
      entry[3] = static_cast<uint8_t>(i);
    }
    return t;
  }();
  return table;
}

void DrawCv(Plain kind, std::vector<uint32_t>& out) {
  const KWBitmap* src = kind == Plain::kFloat ? FrameFloat() : Frame16();
  const int type = kind == Plain::kFloat ? CV_32FC4 : CV_16UC4;
  const double scale = kind == Plain::kFloat ? 255.0 : 1.0 / 256.0;
  const cv::Mat frame(kHeight, kWidth, type, src->data, static_cast<size_t>(src->rowBytes));
  const cv::Mat display(kHeight, kWidth, CV_8UC4, out.data());
  const int bands = (kHeight + kCvBandRows - 1) / kCvBandRows;
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    cv::Mat bytes, looked, over;
    for (int band = range.start; band < range.end; ++band) {
      const cv::Range rows(band * kCvBandRows, std::min(kHeight, (band + 1) * kCvBandRows));
      frame.rowRange(rows).convertTo(bytes, CV_8U, scale);
      if (kind == Plain::k16Log) {
        cv::LUT(bytes, CvLogTable(), looked);
        cv::swap(bytes, looked);
      }
      cv::cvtColor(bytes, over, cv::COLOR_RGBA2mRGBA);
      cv::Mat to = display.rowRange(rows);
      cv::cvtColor(over, to, cv::COLOR_RGBA2BGRA);
    }
  });
}

// A reference or bound row: `draw` (DrawCv or DrawPlain) of the picture, again and again.
void DrawRef(benchmark::State& state, void (*draw)(Plain, std::vector<uint32_t>&), Plain kind) {
  std::vector<uint32_t> out(kPixels);
  for (auto _ : state) {
    draw(kind, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Colour bytes of OpenCV's picture against ours's, within `tolerance` codes each.
void ExpectNearPicture(const char* what, const std::vector<uint32_t>& ours,
                       const std::vector<uint32_t>& cv, int32_t tolerance) {
  int32_t largest = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int32_t shift : {0, 8, 16})
      largest = std::max(largest, std::abs(static_cast<int32_t>(ours[i] >> shift & 0xFF) -
                                           static_cast<int32_t>(cv[i] >> shift & 0xFF)));
  std::printf("%s: OpenCV's colour bytes differ from ours by at most %d (tolerance %d)\n", what,
              largest, tolerance);
  bench::ExpectSame(largest <= tolerance,
                    "%s: OpenCV's colour bytes differ from ours by %d codes (tolerance %d)", what,
                    largest, tolerance);
}

// Colour bytes of ours's picture against a plain loop's (the generator keeps each display
// pixel's fourth byte; the plain loops write 0 there).
void ExpectSamePicture(const char* what, const std::vector<uint32_t>& ours,
                       const std::vector<uint32_t>& plain) {
  bench::ExpectSame(ours.size() == plain.size(), "%s: %zu pixels from ours, %zu from the plain loop",
                    what, ours.size(), plain.size());
  for (size_t i = 0; i < ours.size(); ++i)
    bench::ExpectSame((ours[i] & 0x00FFFFFFu) == (plain[i] & 0x00FFFFFFu),
                      "%s: pixel (%d, %d) is 0x%06x from the generator, 0x%06x from the plain "
                      "loop",
                      what, static_cast<int>(i % kWidth), static_cast<int>(i / kWidth),
                      ours[i] & 0x00FFFFFFu, plain[i] & 0x00FFFFFFu);
}

#if VANDREL_BENCH_OCIO
// OpenColorIO's bytes of the gamma row, weighted by ours's alpha byte as the generator weighs
// them, against ours's colour bytes. OpenColorIO evaluates the power with its own fast
// approximation and rounds to the byte, where the LUT rounds the exact power: a component near
// a half step may land one code apart, never more, so the tolerance is one code.
void CheckGamma(const std::vector<uint32_t>& ours) {
  std::vector<uint32_t> ref(kPixels);
  PowFrame(ref);
  double largest = 0.0;
  const KWBitmap* src = FrameFloat();
  for (size_t i = 0; i < kPixels; ++i) {
    const float alpha =
        reinterpret_cast<const float*>(src->data + (i / kWidth) * src->rowBytes)[(i % kWidth) * 4 + 3];
    const uint32_t a = FloatByte(alpha);
    for (int32_t c = 0; c < 3; ++c) {
      const uint32_t theirs = OverBlack(ref[i] >> (8 * c) & 0xFF, a);
      const uint32_t mine = ours[i] >> (16 - 8 * c) & 0xFF;
      largest = std::max(largest, std::fabs(double(theirs) - double(mine)));
    }
  }
  bench::ExpectSame(largest <= 1.0,
                    "deep_float_gamma: OpenColorIO's bytes are up to %.0f codes from ours", largest);
}
#else
// ImageBufAlgo::pow writes floats, not the display's bytes: the gamma row's picture is checked
// against the plain loop only.
void CheckGamma(const std::vector<uint32_t>&) {}
#endif

// Ours's pictures against the plain loops and the references, before any timing.
void CheckPictures() {
  std::vector<uint32_t> plain(kPixels);
  std::vector<uint32_t> cv(kPixels);
  DrawPlain(Plain::k16, plain);
  ExpectSamePicture("deep_16", OursPicture(Frame16(), nullptr), plain);
  DrawCv(Plain::k16, cv);
  ExpectNearPicture("deep_16", plain, cv, kCvTolerance);
  DrawPlain(Plain::kFloat, plain);
  ExpectSamePicture("deep_float", OursPicture(FrameFloat(), nullptr), plain);
  DrawCv(Plain::kFloat, cv);
  ExpectNearPicture("deep_float", plain, cv, kCvTolerance);
  DrawPlain(Plain::k16Log, plain);
  ExpectSamePicture("deep_16_log", OursPicture(Frame16(), &LogLut()), plain);
  DrawCv(Plain::k16Log, cv);
  ExpectNearPicture("deep_16_log", plain, cv, kCvLogTolerance);
  const std::vector<uint32_t> gamma = OursPicture(FrameFloat(), &GammaLut());
  const bench::PowerSteps steps(0.0, 1.0, 1.0 / kGamma);
  ForkRows([&](int32_t y) { RowGamma(y, plain.data() + size_t(y) * kWidth, steps); });
  ExpectSamePicture("deep_float_gamma", gamma, plain);
  CheckGamma(gamma);
  ForkRows([&](int32_t y) { RowOnion(y, plain.data() + size_t(y) * kWidth); });
  ExpectSamePicture("onion_3x8", OnionPicture(), plain);
}

using Run = std::function<void(benchmark::State&)>;

void Register(const std::string& what, const Run& ours, const Run& ref, const Run& bound = {}) {
  for (const auto& [side, run] : {std::pair{"ours", ours}, {"ref", ref}, {"bound", bound}})
    if (run)
      benchmark::RegisterBenchmark((what + "/" + side + "/1080p").c_str(), run)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  static const std::vector<uint32_t> onion = OnionBytes();
  Register(
      "deep_16", [](benchmark::State& s) { GenerateOurs(s, Frame16(), nullptr); },
      [](benchmark::State& s) { DrawRef(s, DrawCv, Plain::k16); },
      [](benchmark::State& s) { DrawRef(s, DrawPlain, Plain::k16); });
  Register(
      "deep_float", [](benchmark::State& s) { GenerateOurs(s, FrameFloat(), nullptr); },
      [](benchmark::State& s) { DrawRef(s, DrawCv, Plain::kFloat); },
      [](benchmark::State& s) { DrawRef(s, DrawPlain, Plain::kFloat); });
  Register(
      "deep_16_log", [](benchmark::State& s) { GenerateOurs(s, Frame16(), &LogLut()); },
      [](benchmark::State& s) { DrawRef(s, DrawCv, Plain::k16Log); },
      [](benchmark::State& s) { DrawRef(s, DrawPlain, Plain::k16Log); });
  Register(
      "deep_float_gamma", [](benchmark::State& s) { GenerateOurs(s, FrameFloat(), &GammaLut()); },
      PowRef);
  Register("onion_3x8", OnionOurs, [](benchmark::State& s) { CopyRef(s, onion); });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // Build the frames before any timing.
  Frame16();
  FrameFloat();
  for (int32_t i = 0; i < 3; ++i)
    Layer8(i);
  cv::setNumThreads(bench::AllProcessors());
  CheckPictures();
  // Pairs alternate over several rounds and the fewest seconds of each side count: the shared
  // machine's noise only ever adds time.
  for (int32_t round = 0; round < 3; ++round)
    RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Aim {
    const char* name;
    double aim;
  };
  for (const Aim& a : {Aim{"deep_16", 1.0}, Aim{"deep_float", 1.0}, Aim{"deep_16_log", 1.0},
                       Aim{"deep_float_gamma", 1.0}, Aim{"onion_3x8", 0.5}}) {
    const std::string what(a.name);
    const double ours = reporter.Seconds(what + "/ours/1080p");
    const double ref = reporter.Seconds(what + "/ref/1080p");
    if (ours > 0.0 && ref > 0.0)
      std::printf("%s/ours/1080p: speed ratio %.2f (ref time / ours; aim: at least %.1f)\n",
                  a.name, ref / ours, a.aim);
  }
  benchmark::Shutdown();
  return 0;
}
