// The display generator's deep-source and layered kernels against references that move the
// same bytes.
//
// 1920 x 1080 frames are drawn into a 1920 x 1080 32-bit display at zoom 1 in normal mode,
// with the slices forked over the worker pool as a view draws them:
//   deep_16:          a 16-bit frame, no LUT (the top byte of every component);
//   deep_float:       a float frame, no LUT (clamped and scaled);
//   deep_16_log:      a 16-bit frame through a log-to-linear LUT (the renderer's table);
//   deep_float_gamma: a float frame through a gamma LUT (a power per component);
//   onion_3x8:        three 8-bit layers composited (opacity 1, 0.5 and 0.5).
// The references: deep_16, deep_float and deep_16_log against one memcpy of the display's
// bytes on the calling thread (aim: ratio at least 0.5); deep_float_gamma against
// OpenColorIO's CPU processor applying the same exponent to the same rows into 8-bit RGBA,
// forked over the same slices (the colour library a user would otherwise pick for a display
// gamma; where the build found no OpenColorIO, OIIO::ImageBufAlgo::pow of the frame into a
// float buffer on all threads stands in) (aim: at least 1.0); onion_3x8 against one memcpy of
// the three layers' bytes plus the display's on the calling thread (aim: at least 0.5).
//
// Beside each pair a "bound" row does the same per-pixel work the barest way: a plain loop per
// pixel with no generator, forked over the worker pool in as many slices as the generator
// makes. For deep_16_log that loop reads the renderer's own tables and makes the generator's
// picture pixel for pixel (checked after the run). For deep_float_gamma that is the gamma record's own method done plainly: the power's
// 8-bit steps found once, and a binary search over them per component. For deep_float it is one
// pass of plain vector words, eight pixels a step, that makes the generator's picture pixel for
// pixel (checked after the run); a scalar loop per pixel took four times the generator's time,
// and bounded nothing. On a shared machine
// whose processors are busy it shows what any forked pass over those pixels can reach here.

#include <benchmark/benchmark.h>

#if VANDREL_BENCH_OCIO
#include <OpenColorIO/OpenColorIO.h>
#endif
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "display/bit_depth_params.h"
#include "display/display_generator.h"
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

void GenerateOurs(benchmark::State& state, KWBitmap* source, BitDepthParams* lut) {
  Display display;
  ZPDisplayGenerator generator;
  for (auto _ : state) {
    generator.Reset();
    generator.SetLut(lut);
    generator.Generate(source, display.bitmap, nullptr);
    benchmark::DoNotOptimize(display.bitmap->bits);
    benchmark::ClobberMemory();
  }
}

void OnionOurs(benchmark::State& state) {
  Display display;
  ZPDisplayGenerator generator;
  const double opacities[3] = {1.0, 0.5, 0.5};
  for (auto _ : state) {
    generator.Reset();
    for (int32_t i = 0; i < 3; ++i)
      generator.AddSourceLayer(Layer8(i), opacities[i], 3, i == 0 ? 1 : 0, 0, 0,
                               zpEdgeTransparent);
    generator.Generate(Layer8(0), display.bitmap, nullptr);
    benchmark::DoNotOptimize(display.bitmap->bits);
    benchmark::ClobberMemory();
  }
}

void CopyRef(benchmark::State& state, size_t bytes) {
  std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

#if VANDREL_BENCH_OCIO
namespace OCIO = OCIO_NAMESPACE;

void PowRef(benchmark::State& state) {
  OCIO::ExponentTransformRcPtr power = OCIO::ExponentTransform::Create();
  const double exponents[4] = {1.0 / kGamma, 1.0 / kGamma, 1.0 / kGamma, 1.0};
  power->setValue(exponents);
  const OCIO::ConstCPUProcessorRcPtr cpu =
      OCIO::Config::CreateRaw()->getProcessor(power)->getOptimizedCPUProcessor(
          OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_UINT8, OCIO::OPTIMIZATION_DEFAULT);
  std::vector<uint32_t> out(kPixels);
  const KWBitmap* src = FrameFloat();
  for (auto _ : state) {
    ForkRows([&](int32_t y) {
      OCIO::PackedImageDesc from(src->data + y * src->rowBytes, kWidth, 1,
                                 OCIO::CHANNEL_ORDERING_RGBA, OCIO::BIT_DEPTH_F32,
                                 OCIO::AutoStride, OCIO::AutoStride, OCIO::AutoStride);
      OCIO::PackedImageDesc to(out.data() + size_t(y) * kWidth, kWidth, 1,
                               OCIO::CHANNEL_ORDERING_RGBA, OCIO::BIT_DEPTH_UINT8,
                               OCIO::AutoStride, OCIO::AutoStride, OCIO::AutoStride);
      cpu->apply(from, to);
    });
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

// The bound rows: the same per-pixel work as plain forked loops into a display-sized buffer.
inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return b | g << 8 | r << 16 | a << 24;
}

inline uint32_t FloatByte(float v) {
  return static_cast<uint32_t>(std::min(255.0f, std::max(0.0f, v * 255.0f)));
}

void Deep16Bound(benchmark::State& state, const uint8_t* table) {
  std::vector<uint32_t> out(kPixels);
  const KWBitmap* src = Frame16();
  for (auto _ : state) {
    ForkRows([&](int32_t y) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(src->data + y * src->rowBytes);
      uint32_t* d = out.data() + size_t(y) * kWidth;
      for (int32_t x = 0; x < kWidth; ++x, s += 4) {
        const uint32_t a = s[3] >> 8;
        if (table != nullptr)
          d[x] = Pack(table[s[0]] * a >> 8, table[s[1]] * a >> 8, table[s[2]] * a >> 8, 0);
        else
          d[x] = Pack((s[0] >> 8) * a >> 8, (s[1] >> 8) * a >> 8, (s[2] >> 8) * a >> 8, 0);
      }
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// The 16-bit frame through the log-to-linear LUT over black, the generator's picture done the
// barest way: the renderer's own three tables (a component's top 12 bits index them), each
// colour weighted by its alpha byte as the generator weighs it, the display's fourth bytes
// kept; one plain loop per pixel, checked against the generator's picture after the run.
void Deep16LogBound(benchmark::State& state) {
  DisplayRenderer renderer;
  renderer.Setup(65535, &LogLut());
  const auto* deep = dynamic_cast<const DisplayRenderer16*>(renderer.GetImplementation());
  if (deep == nullptr) {
    state.SkipWithError("no 16-bit renderer");
    return;
  }
  const uint8_t* red = deep->GetLut(0).table;
  const uint8_t* green = deep->GetLut(1).table;
  const uint8_t* blue = deep->GetLut(2).table;
  std::vector<uint32_t> out(kPixels);
  const KWBitmap* src = Frame16();
  for (auto _ : state) {
    ForkRows([&](int32_t y) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(src->data + y * src->rowBytes);
      uint32_t* d = out.data() + size_t(y) * kWidth;
      for (int32_t x = 0; x < kWidth; ++x, s += 4) {
        const uint32_t a = s[3] >> 8;
        const uint32_t w = a + ((a + 1) >> 8);
        d[x] = (d[x] & 0xFF000000u) | Pack(red[s[0] >> 4] * w >> 8, green[s[1] >> 4] * w >> 8,
                                           blue[s[2] >> 4] * w >> 8, 0);
      }
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Display display;
  ZPDisplayGenerator generator;
  generator.SetLut(&LogLut());
  generator.Generate(Frame16(), display.bitmap, nullptr);
  for (int32_t y = 0; y < kHeight; ++y)
    if (std::memcmp(display.bitmap->bits + y * display.bitmap->rowBytes,
                    out.data() + size_t(y) * kWidth, size_t{kWidth} * 4) != 0) {
      state.SkipWithError("the bound's pixels are not the generator's");
      break;
    }
}

void DeepFloatGammaBound(benchmark::State& state) {
  std::vector<uint32_t> out(kPixels);
  const KWBitmap* src = FrameFloat();
  const bench::PowerSteps steps(0.0, 1.0, 1.0 / kGamma);
  for (auto _ : state) {
    ForkRows([&](int32_t y) {
      const float* s = reinterpret_cast<const float*>(src->data + y * src->rowBytes);
      uint32_t* d = out.data() + size_t(y) * kWidth;
      for (int32_t x = 0; x < kWidth; ++x, s += 4) {
        const uint32_t a = FloatByte(s[3]);
        uint32_t c[3];
        for (int i = 0; i < 3; ++i)
          c[i] = steps.Byte(s[i]) * a >> 8;
        d[x] = Pack(c[0], c[1], c[2], 0);
      }
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

typedef float BoundFloats __attribute__((vector_size(32)));
typedef int32_t BoundInts __attribute__((vector_size(32)));
typedef uint8_t BoundBytes __attribute__((vector_size(32)));

// A vector word of two float pixels: each component clamped and scaled to a byte, weighted by
// its pixel's alpha byte as the generator weighs it, still in lanes of 32 bits. By reference
// and always inlined, so each clone of the row works the word in its own instructions.
__attribute__((always_inline)) inline void BoundWeighted(const float* __restrict s,
                                                        BoundInts& weighted) {
  BoundFloats v;
  std::memcpy(&v, s, sizeof v);
  v *= 255.0f;
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  const BoundInts bytes = __builtin_convertvector(v, BoundInts);
  const BoundInts a = __builtin_shufflevector(bytes, bytes, 3, 3, 3, 3, 7, 7, 7, 7);
  weighted = bytes * (a + ((a + 1) >> 8)) >> 8;
}

// The byte lane of a weighted word (or 32: the zero word) that lands in lane `i` when word K's
// two pixels are put as blue, green, red in dword K of each half.
constexpr int BoundLane(int k, int i) {
  const int half = i < 16 ? 0 : 16;
  const int at = i - half - 4 * k;
  return at >= 0 && at < 3 ? half + 8 - 4 * at : 32;
}

// Word K's two pixels put in place: a shuffle with constant lanes, the form both compilers
// take, so each of a step's four words has its own instance.
template <int K>
__attribute__((always_inline)) inline void BoundPlace(const BoundInts& weighted,
                                                     BoundInts& gathered) {
  const BoundBytes zero = {};
#define ZP_LANE(i) BoundLane(K, i)
  gathered |= reinterpret_cast<BoundInts>(__builtin_shufflevector(
      reinterpret_cast<BoundBytes>(weighted), zero, ZP_LANE(0), ZP_LANE(1), ZP_LANE(2),
      ZP_LANE(3), ZP_LANE(4), ZP_LANE(5), ZP_LANE(6), ZP_LANE(7), ZP_LANE(8), ZP_LANE(9),
      ZP_LANE(10), ZP_LANE(11), ZP_LANE(12), ZP_LANE(13), ZP_LANE(14), ZP_LANE(15), ZP_LANE(16),
      ZP_LANE(17), ZP_LANE(18), ZP_LANE(19), ZP_LANE(20), ZP_LANE(21), ZP_LANE(22), ZP_LANE(23),
      ZP_LANE(24), ZP_LANE(25), ZP_LANE(26), ZP_LANE(27), ZP_LANE(28), ZP_LANE(29), ZP_LANE(30),
      ZP_LANE(31)));
#undef ZP_LANE
}

// A float row drawn over black into 32-bit display pixels in one pass, the generator's
// arithmetic done the barest way: two pixels to a vector word of eight floats, and the bytes
// of eight pixels gathered into one word, the display's fourth bytes kept. Built for AVX2
// where the processor has it, as the generator's rows are.
ZP_ROW_CLONES void FloatRowBound(const float* __restrict s, uint32_t* __restrict d,
                                 int32_t count) {
  int32_t x = 0;
  for (; x + 8 <= count; x += 8, s += 32) {
    BoundInts gathered = {};
    BoundInts weighted;
    BoundWeighted(s, weighted);
    BoundPlace<0>(weighted, gathered);
    BoundWeighted(s + 8, weighted);
    BoundPlace<1>(weighted, gathered);
    BoundWeighted(s + 16, weighted);
    BoundPlace<2>(weighted, gathered);
    BoundWeighted(s + 24, weighted);
    BoundPlace<3>(weighted, gathered);
    // Halves hold pixels 0, 2, 4, 6 and 1, 3, 5, 7.
    const BoundInts pixels =
        __builtin_shufflevector(gathered, gathered, 0, 4, 1, 5, 2, 6, 3, 7);
    BoundInts old;
    std::memcpy(&old, d + x, sizeof old);
    const BoundInts out = (old & static_cast<int32_t>(0xFF000000u)) | pixels;
    std::memcpy(d + x, &out, sizeof out);
  }
  for (; x < count; ++x, s += 4) {
    const uint32_t a = FloatByte(s[3]);
    const uint32_t w = a + ((a + 1) >> 8);
    d[x] = (d[x] & 0xFF000000u) |
           Pack(FloatByte(s[0]) * w >> 8, FloatByte(s[1]) * w >> 8, FloatByte(s[2]) * w >> 8, 0);
  }
}

void DeepFloatBound(benchmark::State& state) {
  std::vector<uint32_t> out(kPixels);
  const KWBitmap* src = FrameFloat();
  for (auto _ : state) {
    ForkRows([&](int32_t y) {
      FloatRowBound(reinterpret_cast<const float*>(src->data + y * src->rowBytes),
                    out.data() + size_t(y) * kWidth, kWidth);
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // The same work: the generator's picture, pixel for pixel.
  Display display;
  ZPDisplayGenerator generator;
  generator.Generate(FrameFloat(), display.bitmap, nullptr);
  for (int32_t y = 0; y < kHeight; ++y)
    if (std::memcmp(display.bitmap->bits + y * display.bitmap->rowBytes,
                    out.data() + size_t(y) * kWidth, size_t{kWidth} * 4) != 0) {
      state.SkipWithError("the bound's pixels are not the generator's");
      break;
    }
}

void OnionBound(benchmark::State& state) {
  std::vector<uint32_t> out(kPixels);
  const int32_t opacities[3] = {256, 128, 128};
  for (auto _ : state) {
    ForkRows([&](int32_t y) {
      uint32_t* d = out.data() + size_t(y) * kWidth;
      uint8_t acc[kWidth * 4] = {};
      for (int32_t i = 0; i < 3; ++i) {
        const uint8_t* s = Layer8(i)->data + y * Layer8(i)->rowBytes;
        const int32_t o = opacities[i];
        for (int32_t x = 0; x < kWidth; ++x) {
          const int32_t w = s[4 * x + 3] * o >> 8;
          for (int32_t c = 0; c < 3; ++c)
            acc[4 * x + c] = static_cast<uint8_t>(
                acc[4 * x + c] + ((s[4 * x + c] - acc[4 * x + c]) * w >> 8));
        }
      }
      for (int32_t x = 0; x < kWidth; ++x)
        d[x] = Pack(acc[4 * x], acc[4 * x + 1], acc[4 * x + 2], 0);
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void Register(const std::string& what, const std::function<void(benchmark::State&)>& ours,
              const std::function<void(benchmark::State&)>& ref,
              const std::function<void(benchmark::State&)>& bound) {
  for (const auto& [side, run] : {std::pair{"ours", ours}, {"ref", ref}, {"bound", bound}})
    benchmark::RegisterBenchmark((what + "/" + side + "/1080p").c_str(), run)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  const size_t display = kPixels * 4;
  Register(
      "deep_16", [](benchmark::State& s) { GenerateOurs(s, Frame16(), nullptr); },
      [display](benchmark::State& s) { CopyRef(s, display); },
      [](benchmark::State& s) { Deep16Bound(s, nullptr); });
  Register(
      "deep_float", [](benchmark::State& s) { GenerateOurs(s, FrameFloat(), nullptr); },
      [display](benchmark::State& s) { CopyRef(s, display); },
      DeepFloatBound);
  Register(
      "deep_16_log", [](benchmark::State& s) { GenerateOurs(s, Frame16(), &LogLut()); },
      [display](benchmark::State& s) { CopyRef(s, display); },
      Deep16LogBound);
  Register(
      "deep_float_gamma", [](benchmark::State& s) { GenerateOurs(s, FrameFloat(), &GammaLut()); },
      PowRef, DeepFloatGammaBound);
  Register("onion_3x8", OnionOurs, [display](benchmark::State& s) { CopyRef(s, display * 4); },
           OnionBound);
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
  for (const Aim& a : {Aim{"deep_16", 0.5}, Aim{"deep_float", 0.5}, Aim{"deep_16_log", 0.5},
                       Aim{"deep_float_gamma", 1.0}, Aim{"onion_3x8", 0.5}}) {
    const std::string what(a.name);
    const double ours = reporter.Seconds(what + "/ours/1080p");
    const double ref = reporter.Seconds(what + "/ref/1080p");
    const double bound = reporter.Seconds(what + "/bound/1080p");
    if (ours <= 0.0 || ref <= 0.0 || bound <= 0.0)
      continue;
    std::printf("%s/ours/1080p: speed ratio %.2f (ref time / ours; aim: at least %.1f; the same "
                "work as a plain forked loop on this machine: %.2f)\n",
                a.name, ref / ours, a.aim, ref / bound);
  }
  benchmark::Shutdown();
  return 0;
}
