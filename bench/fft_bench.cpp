// The tracker's 2-D FFT against FFTW, each pair in the same run:
//   fft2d/ours/<w>x<h>/<processors> and fft2d/ref/<w>x<h>/<processors>: one iteration is a
//   forward and an inverse transform in place of the same complex single-precision array,
//   the cost of one correlator match. Ours is genericFFT; the reference is FFTW's
//   fftwf_plan_dft_2d in place, planned once outside the loop with FFTW_MEASURE. One set runs
//   on one processor (our worker pool in serial mode, FFTW's one-thread plan), one on all of
//   them (our fork; FFTW planned both on one thread and on as many threads as processors, the
//   faster of the two timed, as a user of FFTW would pick: its threaded plans cost more than
//   they gain at these sizes). The reference's label names the plan it ran.
//   fft2d_real/ours/<w>x<h>/<processors> and fft2d_real/ref/...: the same round trip of ours
//   (the tracker packs its two real planes, the luminances and their squares, into the real and
//   imaginary parts of one complex plane) against the work an FFTW user does for two real
//   planes: FFTW's real-input transforms, one r2c plan and one c2r plan over both planes at once
//   (fftwf_plan_many_dft_r2c and _c2r, howmany 2, out of place into half spectra), planned and
//   picked between one thread and all as above.
// Before any timing, ours and FFTW transform the same plane of every size forward and back
// again (for the real rows: ours the packed plane, FFTW its two real planes, ours's spectrum
// compared where FFTW's half spectra give it), and the program ends with status 3 where their outputs differ beyond single-precision
// rounding (bench::ExpectSame).
// No row has a bound: our butterflies compute in double precision, as the tracker's accuracy
// asks, and the fastest double-precision transform at hand (FFTW's own) is slower than ours at
// every size here, so it shows no limit of the machine; each row is judged by its aim alone.
// FFTW computes in single precision, twice the lanes of a vector register, which is what
// keeps it ahead of ours at the power-of-two sizes.
// The sizes are the correlator's planes: 54 × 54 for the default boxes, and others up to
// 256 × 256. The array is not rescaled between iterations: the unscaled round trip grows its
// values until they overflow, which changes the speed of neither transform (no denormals).
// After the runs every ours/ref pair is printed with its ratio (aim: at least 1).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/kw/fork.h"
#include "tracker/fft/fast_fourier_transform.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};
constexpr Size kSizes[] = {{54, 54},   {64, 64},   {77, 77},   {110, 110},
                           {120, 90},  {128, 128}, {250, 250}, {256, 256}};

std::vector<FFTComplex> RandomPlane(Size size) {
  std::mt19937 generator(77);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<FFTComplex> plane(static_cast<size_t>(size.width) * size.height);
  for (FFTComplex& sample : plane)
    sample = {unit(generator), unit(generator)};
  return plane;
}

void Ours(benchmark::State& state, Size size, int32_t processors) {
  KWWorkerPool::Instance().SetSerial(processors == 1);
  genericFFT fft;
  std::vector<FFTComplex> plane = RandomPlane(size);
  for (auto _ : state) {
    fft.Forward2D(plane.data(), size.width, size.height);
    fft.Inverse2D(plane.data(), size.width, size.height);
    benchmark::ClobberMemory();
  }
  KWWorkerPool::Instance().SetSerial(false);
}

// A forward and an inverse plan of one size, planned with FFTW_MEASURE on `threads` threads.
struct FftwPlans {
  // In place on the same complex array.
  FftwPlans(Size size, int32_t threads, fftwf_complex* plane) {
    fftwf_plan_with_nthreads(threads);
    // Rows are the last (contiguous) dimension, as in our arrays.
    forward = fftwf_plan_dft_2d(size.height, size.width, plane, plane, FFTW_FORWARD,
                                FFTW_MEASURE);
    inverse = fftwf_plan_dft_2d(size.height, size.width, plane, plane, FFTW_BACKWARD,
                                FFTW_MEASURE);
  }
  // Real-input (r2c) and back (c2r) over two real planes at once, out of place between `real`
  // (two planes one after the other) and `half` (two half spectra of height × (width / 2 + 1)).
  FftwPlans(Size size, int32_t threads, float* real, fftwf_complex* half) {
    fftwf_plan_with_nthreads(threads);
    const int n[2] = {size.height, size.width};
    const int realDist = size.width * size.height;
    const int halfDist = (size.width / 2 + 1) * size.height;
    forward = fftwf_plan_many_dft_r2c(2, n, 2, real, nullptr, 1, realDist, half, nullptr, 1,
                                      halfDist, FFTW_MEASURE);
    inverse = fftwf_plan_many_dft_c2r(2, n, 2, half, nullptr, 1, halfDist, real, nullptr, 1,
                                      realDist, FFTW_MEASURE);
  }
  ~FftwPlans() {
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
  }
  FftwPlans(const FftwPlans&) = delete;
  FftwPlans& operator=(const FftwPlans&) = delete;

  void RoundTrip() const {
    fftwf_execute(forward);
    fftwf_execute(inverse);
  }

  fftwf_plan forward;
  fftwf_plan inverse;
};

// The fewest seconds of one round trip over a few short bursts.
double RoundTripSeconds(const FftwPlans& plans) {
  constexpr int kBursts = 7;
  constexpr int kTrips = 8;
  double fewest = INFINITY;
  for (int burst = 0; burst < kBursts; ++burst) {
    const auto start = std::chrono::steady_clock::now();
    for (int trip = 0; trip < kTrips; ++trip)
      plans.RoundTrip();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    fewest = std::min(fewest, elapsed.count() / kTrips);
  }
  return fewest;
}

// FFTW's buffers for two real planes of a size: the planes and their half spectra.
struct RealBuffers {
  explicit RealBuffers(Size size)
      : samples(static_cast<size_t>(size.width) * size.height),
        halfSamples(static_cast<size_t>(size.width / 2 + 1) * size.height),
        real(static_cast<float*>(fftwf_malloc(2 * samples * sizeof(float)))),
        half(static_cast<fftwf_complex*>(fftwf_malloc(2 * halfSamples * sizeof(fftwf_complex)))) {}
  ~RealBuffers() {
    fftwf_free(real);
    fftwf_free(half);
  }
  RealBuffers(const RealBuffers&) = delete;
  RealBuffers& operator=(const RealBuffers&) = delete;

  // The packed plane's real parts as the first plane, its imaginary parts as the second.
  void Fill(const std::vector<FFTComplex>& packed) {
    for (size_t i = 0; i < samples; ++i) {
      real[i] = packed[i].re;
      real[samples + i] = packed[i].im;
    }
  }

  size_t samples;
  size_t halfSamples;
  float* real;
  fftwf_complex* half;
};

// FFTW at its best for one transform on `processors` processors, its plans made by
// `plan(threads)` and its input put in place by `load` (planning with FFTW_MEASURE overwrites
// it). On one processor, its one-thread plan. On more, a user of FFTW plans on one thread and
// on all of them and keeps the faster: at the correlator's sizes waking FFTW's threads for
// every transform often costs more than the whole transform takes on one thread, and
// FFTW_MEASURE, timing its candidates in a machine shared with other work, does not always see
// it. The label says which plan ran.
template <class Plan, class Load>
void RunFastest(benchmark::State& state, int32_t processors, const Plan& plan, const Load& load) {
  const std::unique_ptr<FftwPlans> one = plan(1);
  std::unique_ptr<FftwPlans> all;
  if (processors > 1)
    all = plan(processors);
  load();
  const FftwPlans* best = one.get();
  if (all) {
    const double oneSeconds = RoundTripSeconds(*one);
    const double allSeconds = RoundTripSeconds(*all);
    if (allSeconds < oneSeconds)
      best = all.get();
    load();
  }
  state.SetLabel(best == one.get() ? "FFTW on one thread"
                                   : "FFTW on " + std::to_string(processors) + " threads");
  for (auto _ : state) {
    best->RoundTrip();
    benchmark::ClobberMemory();
  }
}

void Ref(benchmark::State& state, Size size, int32_t processors) {
  const size_t samples = static_cast<size_t>(size.width) * size.height;
  auto* plane = static_cast<fftwf_complex*>(fftwf_malloc(samples * sizeof(fftwf_complex)));
  const std::vector<FFTComplex> input = RandomPlane(size);
  RunFastest(
      state, processors,
      [&](int32_t threads) { return std::make_unique<FftwPlans>(size, threads, plane); },
      [&] { std::memcpy(plane, input.data(), samples * sizeof(fftwf_complex)); });
  fftwf_free(plane);
}

// FFTW's real-input transforms at their best on `processors` processors.
void RealRef(benchmark::State& state, Size size, int32_t processors) {
  RealBuffers buffers(size);
  const std::vector<FFTComplex> input = RandomPlane(size);
  RunFastest(
      state, processors,
      [&](int32_t threads) {
        return std::make_unique<FftwPlans>(size, threads, buffers.real, buffers.half);
      },
      [&] { buffers.Fill(input); });
}

// One line per pair.
void PrintRatios(const bench::PairReporter& reporter) {
  reporter.PrintRatios(1.0);
  // A forked transform is never to be slower than the same transform on one processor (the
  // real rows run the same transform of ours again).
  reporter.ForEachRatio([&](const std::string& name, double) {
    const size_t slash = name.rfind('/');
    if (name.compare(slash + 1, std::string::npos, "1") == 0 || name.rfind("fft2d/", 0) != 0)
      return;
    const double forked = reporter.Seconds(name);
    const double serial = reporter.Seconds(name.substr(0, slash) + "/1");
    if (forked > 0.0 && serial > 0.0)
      std::printf("%s against %s/1: %.2f times its time (aim: at most 1.0)\n", name.c_str(),
                  name.substr(0, slash).c_str(), forked / serial);
  });
}

// The largest magnitude of a plane's samples.
double Largest(const FFTComplex* plane, size_t samples) {
  double largest = 0.0;
  for (size_t i = 0; i < samples; ++i)
    largest = std::max(largest, std::hypot(double{plane[i].re}, double{plane[i].im}));
  return largest;
}

// The largest distance between two planes' samples.
double Distance(const FFTComplex* ours, const FFTComplex* ref, size_t samples) {
  double largest = 0.0;
  for (size_t i = 0; i < samples; ++i) {
    const double d = std::hypot(double{ours[i].re} - ref[i].re, double{ours[i].im} - ref[i].im);
    if (!(d <= largest))
      largest = std::isnan(d) ? INFINITY : d;
  }
  return largest;
}

// Ours within 1e-5 of the largest of FFTW's outputs (see CheckSameTransforms), or the program
// stops.
void ExpectClose(const char* what, Size size, const char* stage, const FFTComplex* ours,
                 const FFTComplex* ref, size_t samples) {
  const double largest = Largest(ref, samples);
  const double distance = Distance(ours, ref, samples);
  bench::ExpectSame(distance <= 1e-5 * largest,
                    "%s %dx%d %s: ours and FFTW differ by %g (largest output %g)", what,
                    size.width, size.height, stage, distance, largest);
}

// Ours and FFTW on the same plane, forward and then back: the timed work's two outputs. FFTW
// rounds every butterfly to single precision and ours rounds its double arithmetic when it
// stores, so both lie within a few float steps (times the stages) of the exact transform; the
// tolerance, 1e-5 of the largest output, is the one the FFT tests hold ours to against a
// direct transform in double, far below what one misplaced or wrongly twiddled sample moves.
void CheckSameTransforms() {
  KWWorkerPool::Instance().SetSerial(true);
  fftwf_plan_with_nthreads(1);
  genericFFT fft;
  for (const Size size : kSizes) {
    const size_t samples = static_cast<size_t>(size.width) * size.height;
    std::vector<FFTComplex> ours = RandomPlane(size);
    auto* ref = static_cast<FFTComplex*>(fftwf_malloc(samples * sizeof(FFTComplex)));
    auto* io = reinterpret_cast<fftwf_complex*>(ref);
    fftwf_plan forward = fftwf_plan_dft_2d(size.height, size.width, io, io, FFTW_FORWARD,
                                           FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_2d(size.height, size.width, io, io, FFTW_BACKWARD,
                                           FFTW_ESTIMATE);
    std::memcpy(ref, ours.data(), samples * sizeof(FFTComplex));
    bench::ExpectSame(fft.Forward2D(ours.data(), size.width, size.height) == 1,
                      "fft2d %dx%d: ours refused the forward transform", size.width,
                      size.height);
    fftwf_execute(forward);
    ExpectClose("fft2d", size, "forward", ours.data(), ref, samples);
    bench::ExpectSame(fft.Inverse2D(ours.data(), size.width, size.height) == 1,
                      "fft2d %dx%d: ours refused the inverse transform", size.width,
                      size.height);
    fftwf_execute(inverse);
    ExpectClose("fft2d", size, "round trip", ours.data(), ref, samples);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(ref);
  }
  KWWorkerPool::Instance().SetSerial(false);
}

// Ours on the packed plane and FFTW's real-input transforms on its two real planes, forward
// and back. Ours's spectrum is A + iB of the two planes' spectra A and B, which FFTW's half
// spectra give for the columns 0 … width / 2; its round trip holds the two planes (times
// width·height) as its real and imaginary parts. Same tolerance as above.
void CheckSameRealTransforms() {
  KWWorkerPool::Instance().SetSerial(true);
  fftwf_plan_with_nthreads(1);
  genericFFT fft;
  for (const Size size : kSizes) {
    const int32_t halfWidth = size.width / 2 + 1;
    std::vector<FFTComplex> ours = RandomPlane(size);
    RealBuffers buffers(size);
    buffers.Fill(ours);
    const int n[2] = {size.height, size.width};
    const int realDist = size.width * size.height;
    const int halfDist = halfWidth * size.height;
    fftwf_plan forward = fftwf_plan_many_dft_r2c(2, n, 2, buffers.real, nullptr, 1, realDist,
                                                 buffers.half, nullptr, 1, halfDist,
                                                 FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_many_dft_c2r(2, n, 2, buffers.half, nullptr, 1, halfDist,
                                                 buffers.real, nullptr, 1, realDist,
                                                 FFTW_ESTIMATE);
    bench::ExpectSame(fft.Forward2D(ours.data(), size.width, size.height) == 1,
                      "fft2d_real %dx%d: ours refused the forward transform", size.width,
                      size.height);
    fftwf_execute(forward);
    std::vector<FFTComplex> theirs, mine;
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < halfWidth; ++x) {
        const fftwf_complex& a = buffers.half[static_cast<size_t>(y) * halfWidth + x];
        const fftwf_complex& b = buffers.half[buffers.halfSamples +
                                              static_cast<size_t>(y) * halfWidth + x];
        theirs.push_back({a[0] - b[1], a[1] + b[0]});
        mine.push_back(ours[static_cast<size_t>(y) * size.width + x]);
      }
    ExpectClose("fft2d_real", size, "forward", mine.data(), theirs.data(), theirs.size());
    bench::ExpectSame(fft.Inverse2D(ours.data(), size.width, size.height) == 1,
                      "fft2d_real %dx%d: ours refused the inverse transform", size.width,
                      size.height);
    fftwf_execute(inverse);
    theirs.clear();
    for (size_t i = 0; i < buffers.samples; ++i)
      theirs.push_back({buffers.real[i], buffers.real[buffers.samples + i]});
    ExpectClose("fft2d_real", size, "round trip", ours.data(), theirs.data(), theirs.size());
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
  }
  KWWorkerPool::Instance().SetSerial(false);
}

void RegisterAll() {
  const int32_t all = bench::AllProcessors();
  for (const int32_t processors : {1, all}) {
    for (const Size size : kSizes) {
      const std::string suffix = std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + "/" + std::to_string(processors);
      benchmark::RegisterBenchmark(("fft2d/ours/" + suffix).c_str(), Ours, size, processors)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("fft2d/ref/" + suffix).c_str(), Ref, size, processors)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("fft2d_real/ours/" + suffix).c_str(), Ours, size, processors)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("fft2d_real/ref/" + suffix).c_str(), RealRef, size,
                                   processors)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
    if (all == 1)
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  fftwf_init_threads();
  CheckSameTransforms();
  CheckSameRealTransforms();
  RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  fftwf_cleanup_threads();
  benchmark::Shutdown();
  return 0;
}
