// The view LUT's two costly paths against bare loops doing the same mathematics.
//
// lut_build: the LUT editor's rebuild of three 65,536-entry 16-bit tables, one each for log
// to linear, linear to log and gamma, from the default parameters. The reference fills three
// 16-bit arrays over the same segments with a pow/log10 call per entry, rounding and clamping,
// and nothing else; ours evaluates whole stretches of entries at once through brackets of
// those calls and calls the library only where a bracket straddles a rounding step, so the
// tables are the same entry for entry (checked before timing).
//
// render_row_float: one 1920-pixel float row through a renderer of each float record kind.
// The reference makes the same three evaluations per pixel (one per colour) and the same byte
// stores, without the records' guards: a pow or log10 call per component for the log kinds, as
// our records make, and for gamma the byte steps of the same power found at set-up and looked
// up by a binary search per component (the plain way to the table our gamma record builds and
// reads; a pow per component would measure the table against no table).
//
// render_row_float_gamma: the gamma renderer alone on the same row, with a display gamma of
// 2.2 (an exponent of 1 / 2.2) as a view LUT is set for a linear frame, against OpenColorIO's
// CPU processor (where the build found the library) applying the same range and exponent to
// the same row into 8-bit RGBA: the colour library a user would otherwise pick for the job.
// (At the default gamma of 1 OpenColorIO drops the power as it optimises, and only the range
// would be timed.)
//
// The aim is parity (0.9 leaves room for the guards). Every pair's outputs are compared before
// timing; the program ends with status 3 where they differ.

#include <benchmark/benchmark.h>

#if VANDREL_BENCH_OCIO
#include <OpenColorIO/OpenColorIO.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "display/bit_depth_lut.h"
#include "display/display_renderer.h"

namespace {

constexpr double kAim = 0.9;
constexpr int32_t kTable = 65536;
constexpr int32_t kRow = 1920;
constexpr double kWhite = 685.0 / 1023.0;
constexpr double kBlack = 95.0 / 1023.0;
constexpr double kFilm = 0.6;
constexpr double kLogUnit = 2.0460000038146973;  // 2.046 in single precision
constexpr double kDisplayGamma = 2.2;

using FileLut = SingleBasicLUT<unsigned short, unsigned short, kTable>;

// A value the compiler cannot see through, so that pow(x, 1) stays a call as in ours.
double Opaque(double v) {
  volatile double held = v;
  return held;
}

uint16_t Store16(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0)); }

// Ours: the three tables of the default set, one kind after the other.
struct OurTables {
  OurTables() {
    for (auto& lut : luts) {
      lut = std::make_unique<FileLut>();
      lut->maxIndex = kTable - 1;
      lut->outputMaximum = kTable - 1;
    }
  }
  void Build() {
    for (int32_t kind = 1; kind <= 3; ++kind) {
      params.GetLutKindChannel().SetValue(kind, 0.0, nullptr, 1, 0, 0u);
      luts[kind - 1]->Build(params, 0, 0.0);
      benchmark::DoNotOptimize(luts[kind - 1]->table);
    }
  }
  BitDepthParams params{nullptr};
  std::unique_ptr<FileLut> luts[3];
};

void LutBuildOurs(benchmark::State& state) {
  OurTables ours;
  for (auto _ : state) ours.Build();
}

// The reference: the same three tables, each stretch with its pow or log10 per entry.
void BuildRefTables(std::vector<uint16_t> (&tables)[3]) {
  const double n = kTable - 1;
  const double m = kTable - 1;
  const double s = kLogUnit / kFilm;
  // Log to linear: the straight segment between black and white.
  // The gains and offsets are single-precision numbers, as the record format keeps them.
  {
    const double k = static_cast<float>(m / (1.0 - std::pow(10.0, (kBlack - kWhite) * s)));
    const double offset = static_cast<float>(k - m);
    const auto ib = static_cast<int32_t>(std::nearbyint(kBlack * n));
    const auto ik = static_cast<int32_t>(std::nearbyint(kWhite * n));
    uint16_t* t = tables[0].data();
    for (int32_t i = 0; i < kTable; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(n);
      double v = 0.0;
      if (i > ik) v = m;
      else if (i > ib) v = std::nearbyint(k * std::pow(10.0, (x - kWhite) * s) - offset);
      t[i] = Store16(v);
    }
  }
  // Linear to log: one log10 per entry below highlight.
  {
    const double k = static_cast<float>(n / (1.0 - std::pow(10.0, (kBlack - kWhite) * s)));
    const double offset = static_cast<float>(k - n);
    const double low = std::nearbyint(kBlack * m);
    uint16_t* t = tables[1].data();
    for (int32_t i = 0; i < kTable - 1; ++i) {
      const double l = std::log10((i + offset) / k);
      t[i] = Store16(std::nearbyint(std::max((kWhite + kFilm * l / kLogUnit) * m, low)));
    }
    t[kTable - 1] = t[kTable - 2];
  }
  // Gamma: one pow per entry between black and white.
  {
    const auto i0 = static_cast<int32_t>(std::nearbyint(kBlack * n));
    const auto i1 = static_cast<int32_t>(std::nearbyint(kWhite * n));
    const float step = static_cast<float>(1.0 / (i1 - i0));
    const double exponent = Opaque(1.0);
    uint16_t* t = tables[2].data();
    for (int32_t i = 0; i < kTable; ++i) {
      double v = i < i0 ? 0.0 : m;
      if (i >= i0 && i < i1) v = std::nearbyint(std::pow((i - i0) * static_cast<double>(step), exponent) * m);
      t[i] = Store16(v);
    }
  }
}

void LutBuildRef(benchmark::State& state) {
  std::vector<uint16_t> tables[3];
  for (auto& table : tables) table.resize(kTable);
  for (auto _ : state) {
    BuildRefTables(tables);
    for (auto& table : tables) benchmark::DoNotOptimize(table.data());
  }
}

// Both ways give the same tables, entry for entry (ours calls the library where its fast
// path cannot tell a rounding step, so nothing is left to a tolerance).
void CheckLutBuild() {
  OurTables ours;
  ours.Build();
  std::vector<uint16_t> ref[3];
  for (auto& table : ref) table.resize(kTable);
  BuildRefTables(ref);
  const char* names[] = {"log to linear", "linear to log", "gamma"};
  for (int32_t kind = 0; kind < 3; ++kind)
    for (int32_t i = 0; i < kTable; ++i)
      bench::ExpectSame(ours.luts[kind]->table[i] == ref[kind][i],
                        "lut_build %s entry %d: ours %d, ref %d", names[kind], i,
                        ours.luts[kind]->table[i], ref[kind][i]);
}

std::vector<float> FloatRow() {
  std::vector<float> row(static_cast<size_t>(kRow) * 4);
  std::mt19937 rng(38);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (float& v : row) v = unit(rng);
  return row;
}

// Ours: a renderer of each float record kind.
struct OurRenderers {
  OurRenderers() {
    for (int32_t kind = 1; kind <= 3; ++kind) {
      params.GetLutKindChannel().SetValue(kind, 0.0, nullptr, 1, 0, 0u);
      renderers[kind - 1].Setup(1, &params);
    }
  }
  BitDepthParams params{nullptr};
  DisplayRenderer renderers[3];
};

void RenderRowOurs(benchmark::State& state) {
  const std::vector<float> row = FloatRow();
  std::vector<uint8_t> out(static_cast<size_t>(kRow) * 4);
  const OurRenderers ours;
  for (auto _ : state) {
    for (const DisplayRenderer& renderer : ours.renderers) {
      renderer.RenderRow(row.data(), out.data(), 0, 0x10000, kRow, nullptr);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The reference's three rows, each the plain loop of one kind.
class RefRows {
 public:
  RefRows() : gamma_(kBlack, kWhite, Opaque(1.0)) {}

  // Kind 1 log to linear, 2 linear to log, 3 gamma.
  void Render(int32_t kind, const float* row, uint8_t* out) const {
    if (kind == 1) {
      for (int32_t p = 0; p < kRow; ++p) {
        const float* c = &row[p * 4];
        uint8_t* o = &out[p * 4];
        for (int32_t j = 0; j < 3; ++j) {
          const double v = c[j];
          o[j] = v <= kBlack ? 0
                 : v <= kWhite
                     ? Byte(std::nearbyint(k_ * std::pow(10.0, (v - kWhite) * s_) - offset_))
                     : 255;
        }
        o[3] = static_cast<uint8_t>(c[3] * 255.0f);
      }
    } else if (kind == 2) {
      for (int32_t p = 0; p < kRow; ++p) {
        const float* c = &row[p * 4];
        uint8_t* o = &out[p * 4];
        for (int32_t j = 0; j < 3; ++j) {
          const double l = std::log10((c[j] + offsetl_) / kl_);
          o[j] = Byte(std::max(std::nearbyint((kWhite + kFilm * l / kLogUnit) * 255.0), low_));
        }
        o[3] = static_cast<uint8_t>(c[3] * 255.0f);
      }
    } else {
      // The steps of the power, one binary search per component.
      for (int32_t p = 0; p < kRow; ++p) {
        const float* c = &row[p * 4];
        uint8_t* o = &out[p * 4];
        for (int32_t j = 0; j < 3; ++j) o[j] = gamma_.Byte(c[j]);
        o[3] = static_cast<uint8_t>(c[3] * 255.0f);
      }
    }
  }

 private:
  const double s_ = kLogUnit / kFilm;
  const double k_ = static_cast<float>(255.0 / (1.0 - std::pow(10.0, (kBlack - kWhite) * s_)));
  const double offset_ = static_cast<float>(k_ - 255.0);
  const double kl_ = static_cast<float>(1.0 / (1.0 - std::pow(10.0, (kBlack - kWhite) * s_)));
  const double offsetl_ = static_cast<float>(kl_ - 1.0);
  const double low_ = std::nearbyint(kBlack * 255.0);
  const bench::PowerSteps gamma_;
};

void RenderRowRef(benchmark::State& state) {
  const std::vector<float> row = FloatRow();
  std::vector<uint8_t> out(static_cast<size_t>(kRow) * 4);
  const RefRows ref;
  for (auto _ : state) {
    for (int32_t kind = 1; kind <= 3; ++kind) {
      ref.Render(kind, row.data(), out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
}

// Every kind's row is the reference's, byte for byte (the records round as the reference's
// plain formulas do).
void CheckRenderRows() {
  const std::vector<float> row = FloatRow();
  const OurRenderers ours;
  const RefRows ref;
  std::vector<uint8_t> a(static_cast<size_t>(kRow) * 4), b(a.size());
  for (int32_t kind = 1; kind <= 3; ++kind) {
    ours.renderers[kind - 1].RenderRow(row.data(), a.data(), 0, 0x10000, kRow, nullptr);
    ref.Render(kind, row.data(), b.data());
    for (size_t i = 0; i < a.size(); ++i)
      bench::ExpectSame(a[i] == b[i], "render_row_float kind %d byte %zu: ours %d, ref %d", kind,
                        i, a[i], b[i]);
  }
}

#if VANDREL_BENCH_OCIO
// The gamma LUT at its default range with a display gamma of 2.2 on every colour.
void SetDisplayGamma(BitDepthParams& params) {
  params.GetLutKindChannel().SetValue(BitDepthParams::kGamma, 0.0, nullptr, 1, 0, 0u);
  for (int32_t channel = 0; channel < 3; ++channel)
    params.GetGammaCorrection().GetChannel(channel).SetValue(kDisplayGamma, 0.0, nullptr, 1, 0,
                                                             0u);
}

void RenderRowGammaOurs(benchmark::State& state) {
  const std::vector<float> row = FloatRow();
  std::vector<uint8_t> out(static_cast<size_t>(kRow) * 4);
  BitDepthParams params(nullptr);
  SetDisplayGamma(params);
  DisplayRenderer renderer;
  renderer.Setup(1, &params);
  for (auto _ : state) {
    renderer.RenderRow(row.data(), out.data(), 0, 0x10000, kRow, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

namespace OCIO = OCIO_NAMESPACE;

// The gamma record in OpenColorIO's terms: black..white onto 0..1, clamped, then the power
// 1 / 2.2, into 8 bits.
OCIO::ConstCPUProcessorRcPtr GammaProcessor() {
  OCIO::RangeTransformRcPtr range = OCIO::RangeTransform::Create();
  range->setStyle(OCIO::RANGE_CLAMP);
  range->setMinInValue(kBlack);
  range->setMaxInValue(kWhite);
  range->setMinOutValue(0.0);
  range->setMaxOutValue(1.0);
  OCIO::ExponentTransformRcPtr power = OCIO::ExponentTransform::Create();
  const double exponent[4] = {1.0 / kDisplayGamma, 1.0 / kDisplayGamma, 1.0 / kDisplayGamma,
                              1.0};
  power->setValue(exponent);
  OCIO::GroupTransformRcPtr group = OCIO::GroupTransform::Create();
  group->appendTransform(range);
  group->appendTransform(power);
  OCIO::ConstProcessorRcPtr processor = OCIO::Config::CreateRaw()->getProcessor(group);
  return processor->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_UINT8,
                                             OCIO::OPTIMIZATION_DEFAULT);
}

void RenderRowGammaOcio(benchmark::State& state) {
  std::vector<float> row = FloatRow();
  std::vector<uint8_t> out(static_cast<size_t>(kRow) * 4);
  const OCIO::ConstCPUProcessorRcPtr cpu = GammaProcessor();
  OCIO::PackedImageDesc from(row.data(), kRow, 1, OCIO::CHANNEL_ORDERING_RGBA,
                             OCIO::BIT_DEPTH_F32, OCIO::AutoStride, OCIO::AutoStride,
                             OCIO::AutoStride);
  OCIO::PackedImageDesc to(out.data(), kRow, 1, OCIO::CHANNEL_ORDERING_RGBA,
                           OCIO::BIT_DEPTH_UINT8, OCIO::AutoStride, OCIO::AutoStride,
                           OCIO::AutoStride);
  for (auto _ : state) {
    cpu->apply(from, to);
    benchmark::DoNotOptimize(out.data());
  }
}

// OpenColorIO's row against ours: the colours' bytes may differ by one level, as OpenColorIO
// quantises a float to 8 bits in its own way (half-way values, the last bits of its range
// scale) while ours rounds the same power to nearest; the alpha byte by one level too, as ours
// truncates alpha × 255 and OpenColorIO rounds it. More than one level is another job.
void CheckGammaOcio() {
  std::vector<float> row = FloatRow();
  std::vector<uint8_t> ours(static_cast<size_t>(kRow) * 4), ref(ours.size());
  BitDepthParams params(nullptr);
  SetDisplayGamma(params);
  DisplayRenderer renderer;
  renderer.Setup(1, &params);
  renderer.RenderRow(row.data(), ours.data(), 0, 0x10000, kRow, nullptr);
  OCIO::PackedImageDesc from(row.data(), kRow, 1, OCIO::CHANNEL_ORDERING_RGBA,
                             OCIO::BIT_DEPTH_F32, OCIO::AutoStride, OCIO::AutoStride,
                             OCIO::AutoStride);
  OCIO::PackedImageDesc to(ref.data(), kRow, 1, OCIO::CHANNEL_ORDERING_RGBA,
                           OCIO::BIT_DEPTH_UINT8, OCIO::AutoStride, OCIO::AutoStride,
                           OCIO::AutoStride);
  GammaProcessor()->apply(from, to);
  const double largest = bench::LargestDifference(ours, ref);
  bench::ExpectSame(largest <= 1.0, "render_row_float_gamma: ours and OpenColorIO differ by %g levels",
                    largest);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CheckLutBuild();
  CheckRenderRows();
#if VANDREL_BENCH_OCIO
  CheckGammaOcio();
#endif
  // Pairs alternate over several repetitions, and the fewest seconds of each side count: the
  // shared machine's noise only ever adds time.
  for (int32_t round = 0; round < 5; ++round) {
    benchmark::RegisterBenchmark("lut_build/ours/65536", LutBuildOurs)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("lut_build/ref/65536", LutBuildRef)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("render_row_float/ours/1920", RenderRowOurs)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("render_row_float/ref/1920", RenderRowRef)
        ->Unit(benchmark::kMicrosecond);
#if VANDREL_BENCH_OCIO
    benchmark::RegisterBenchmark("render_row_float_gamma/ours/1920", RenderRowGammaOurs)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("render_row_float_gamma/ref/1920", RenderRowGammaOcio)
        ->Unit(benchmark::kMicrosecond);
#endif
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
