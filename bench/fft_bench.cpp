// The tracker's 2-D FFT against FFTW, each pair in the same run:
//   fft2d/ours/<w>x<h>/<processors> and fft2d/ref/<w>x<h>/<processors>: one iteration is a
//   forward and an inverse transform in place of the same complex single-precision array,
//   the cost of one correlator match. Ours is genericFFT; the reference is FFTW's
//   fftwf_plan_dft_2d in place, planned once outside the loop with FFTW_MEASURE. One set runs
//   on one processor (our worker pool in serial mode, FFTW single-threaded), one on all of
//   them (our fork, FFTW with as many threads).
//   fft2d/bound/<w>x<h>/<processors>: the same round trip by FFTW in double precision
//   (fftw_plan_dft_2d on a double array). Our butterflies compute in double precision, as the
//   tracker's accuracy asks, and FFTW's single-precision reference runs twice as many values
//   per SIMD register; the bound shows what that arithmetic costs the fastest known library.
// The sizes are the correlator's planes: 54 × 54 for the default boxes, and others up to
// 256 × 256. The array is not rescaled between iterations: the unscaled round trip grows its
// values until they overflow, which changes the speed of neither transform (no denormals).
// After the runs every ours/ref pair is printed with its ratio (aim: at least 1).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

void Ref(benchmark::State& state, Size size, int32_t processors) {
  fftwf_plan_with_nthreads(processors);
  const size_t samples = static_cast<size_t>(size.width) * size.height;
  auto* plane = static_cast<fftwf_complex*>(fftwf_malloc(samples * sizeof(fftwf_complex)));
  // Rows are the last (contiguous) dimension, as in our arrays.
  fftwf_plan forward = fftwf_plan_dft_2d(size.height, size.width, plane, plane, FFTW_FORWARD,
                                         FFTW_MEASURE);
  fftwf_plan inverse = fftwf_plan_dft_2d(size.height, size.width, plane, plane, FFTW_BACKWARD,
                                         FFTW_MEASURE);
  // Planning with FFTW_MEASURE overwrites the array.
  const std::vector<FFTComplex> input = RandomPlane(size);
  std::memcpy(plane, input.data(), samples * sizeof(fftwf_complex));
  for (auto _ : state) {
    fftwf_execute(forward);
    fftwf_execute(inverse);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);
  fftwf_free(plane);
}

void Bound(benchmark::State& state, Size size, int32_t processors) {
  fftw_plan_with_nthreads(processors);
  const size_t samples = static_cast<size_t>(size.width) * size.height;
  auto* plane = static_cast<fftw_complex*>(fftw_malloc(samples * sizeof(fftw_complex)));
  fftw_plan forward =
      fftw_plan_dft_2d(size.height, size.width, plane, plane, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan inverse =
      fftw_plan_dft_2d(size.height, size.width, plane, plane, FFTW_BACKWARD, FFTW_MEASURE);
  const std::vector<FFTComplex> input = RandomPlane(size);
  for (size_t i = 0; i < samples; ++i) {
    plane[i][0] = input[i].re;
    plane[i][1] = input[i].im;
  }
  for (auto _ : state) {
    fftw_execute(forward);
    fftw_execute(inverse);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  fftw_free(plane);
}

// One line per pair; where the bound ran, the ratio FFTW in double precision reaches against
// the same reference (ref time / bound time) stands beside it.
void PrintRatios(const bench::PairReporter& reporter) {
  reporter.ForEachRatio([&](const std::string& name, double ratio) {
    const std::string size = name.substr(std::string("fft2d/ours/").size());
    const double ref = reporter.Seconds("fft2d/ref/" + size);
    const double bound = reporter.Seconds("fft2d/bound/" + size);
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least 1.0", name.c_str(), ratio);
    if (ref > 0.0 && bound > 0.0)
      std::printf("; FFTW in double precision on this machine: %.2f", ref / bound);
    std::printf(")\n");
  });
  // A forked transform is never to be slower than the same transform on one processor.
  reporter.ForEachRatio([&](const std::string& name, double) {
    const size_t slash = name.rfind('/');
    if (name.compare(slash + 1, std::string::npos, "1") == 0)
      return;
    const double forked = reporter.Seconds(name);
    const double serial = reporter.Seconds(name.substr(0, slash) + "/1");
    if (forked > 0.0 && serial > 0.0)
      std::printf("%s against %s/1: %.2f times its time (aim: at most 1.0)\n", name.c_str(),
                  name.substr(0, slash).c_str(), forked / serial);
  });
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
      benchmark::RegisterBenchmark(("fft2d/bound/" + suffix).c_str(), Bound, size, processors)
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
  fftw_init_threads();
  RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  fftwf_cleanup_threads();
  fftw_cleanup_threads();
  benchmark::Shutdown();
  return 0;
}
