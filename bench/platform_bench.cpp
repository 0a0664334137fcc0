// Platform benchmarks, each ours against a reference in the same run:
//   log_to_linear: a per-pixel operator forked over the worker pool against the same loop on
//                  one thread (the speed-up of forking);
//   fork_empty:    the cost of one fork of N empty slices against creating and joining N
//                  std::threads (what the pool saves per processing section);
//   format_g14, read_double: locale-independent number text against snprintf("%.14g") and
//                  strtod in the C locale.
// After the runs every ours/ref pair is printed with its ratio, the fork's as its speed-up.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/kw/fork.h"
#include "platform/kw/number_text.h"

namespace {

// ---- log_to_linear ---------------------------------------------------------------------

constexpr size_t kImageWidth = 4096;
constexpr size_t kImageHeight = 2160;
constexpr size_t kChannels = 4;
// Fixed bands of rows: the result never depends on the number of threads, and enough bands
// keep every thread busy when the bands take unequal time.
constexpr int32_t kBands = 64;

bench::RandomImage& TestImage() {
  static bench::RandomImage image(kImageWidth * kImageHeight * kChannels, 1234);
  return image;
}

// Log-encoded code values (0..1 over 10 bits) to linear light; alpha passes through.
void LogToLinearRows(const float* in, float* out, size_t firstRow, size_t endRow) {
  const size_t begin = firstRow * kImageWidth * kChannels;
  const size_t end = endRow * kImageWidth * kChannels;
  for (size_t i = begin; i < end; i += kChannels) {
    for (size_t c = 0; c < 3; ++c)
      out[i + c] = std::pow(10.0f, (in[i + c] * 1023.0f - 685.0f) / 300.0f);
    out[i + 3] = in[i + 3];
  }
}

void LogToLinearOurs(benchmark::State& state) {
  bench::RandomImage& image = TestImage();
  for (auto _ : state) {
    ForkProcessorsKW(kBands, [&](int32_t band, int32_t bands) {
      const size_t first = kImageHeight * static_cast<size_t>(band) / static_cast<size_t>(bands);
      const size_t end = kImageHeight * static_cast<size_t>(band + 1) / static_cast<size_t>(bands);
      LogToLinearRows(image.in.data(), image.out.data(), first, end);
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kImageWidth * kImageHeight));
}

void LogToLinearRef(benchmark::State& state) {
  bench::RandomImage& image = TestImage();
  for (auto _ : state) {
    LogToLinearRows(image.in.data(), image.out.data(), 0, kImageHeight);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kImageWidth * kImageHeight));
}

// The forked bands write what one thread writes: the same function on the same pixels, so
// the outputs are equal to the bit.
void ExpectSameLogToLinear() {
  bench::RandomImage& image = TestImage();
  ForkProcessorsKW(kBands, [&](int32_t band, int32_t bands) {
    const size_t first = kImageHeight * static_cast<size_t>(band) / static_cast<size_t>(bands);
    const size_t end = kImageHeight * static_cast<size_t>(band + 1) / static_cast<size_t>(bands);
    LogToLinearRows(image.in.data(), image.out.data(), first, end);
  });
  std::vector<float> single(image.in.size());
  LogToLinearRows(image.in.data(), single.data(), 0, kImageHeight);
  bench::ExpectSame(std::memcmp(single.data(), image.out.data(), single.size() * sizeof(float)) ==
                        0,
                    "log_to_linear: the forked bands differ from one thread's");
}

// ---- fork_empty ------------------------------------------------------------------------

void ForkEmptyOurs(benchmark::State& state, int32_t slices) {
  for (auto _ : state)
    ForkProcessorsKW(slices, [](int32_t slice, int32_t) { benchmark::DoNotOptimize(slice); });
}

// Both sides run every slice once: each fork and each set of threads marks its slices.
void ExpectEverySliceOnce(int32_t slices) {
  std::vector<std::atomic<int32_t>> ours(static_cast<size_t>(slices));
  std::vector<std::atomic<int32_t>> ref(static_cast<size_t>(slices));
  ForkProcessorsKW(slices, [&](int32_t slice, int32_t) { ++ours[static_cast<size_t>(slice)]; });
  std::vector<std::thread> threads;
  for (int32_t slice = 0; slice < slices; ++slice)
    threads.emplace_back([&ref, slice] { ++ref[static_cast<size_t>(slice)]; });
  for (std::thread& thread : threads)
    thread.join();
  for (int32_t slice = 0; slice < slices; ++slice)
    bench::ExpectSame(ours[static_cast<size_t>(slice)] == 1 && ref[static_cast<size_t>(slice)] == 1,
                      "fork_empty/%d: slice %d ran %d times forked, %d times on threads", slices,
                      slice, ours[static_cast<size_t>(slice)].load(),
                      ref[static_cast<size_t>(slice)].load());
}

void ForkEmptyRef(benchmark::State& state, int32_t slices) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(slices));
  for (auto _ : state) {
    for (int32_t slice = 0; slice < slices; ++slice)
      threads.emplace_back([slice] { benchmark::DoNotOptimize(slice); });
    for (std::thread& thread : threads)
      thread.join();
    threads.clear();
  }
}

// ---- number text -----------------------------------------------------------------------

constexpr size_t kNumbers = 4096;

// Values of many magnitudes and both signs, with a few integers and zeros among them, as
// settings and scripts hold them.
const std::vector<double>& TestNumbers() {
  static const std::vector<double> numbers = [] {
    std::vector<double> made;
    made.reserve(kNumbers);
    std::mt19937_64 generator(5678);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    for (size_t i = 0; i < kNumbers; ++i) {
      if (i % 16 == 0)
        made.push_back(static_cast<double>(static_cast<int>(i) - 2048));
      else
        made.push_back(mantissa(generator) * std::pow(10.0, exponent(generator)));
    }
    return made;
  }();
  return numbers;
}

const std::vector<std::string>& TestTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> made;
    for (double value : TestNumbers()) {
      char buffer[64];
      std::snprintf(buffer, sizeof(buffer), "%.14g", value);
      made.emplace_back(buffer);
    }
    return made;
  }();
  return texts;
}

void FormatOurs(benchmark::State& state) {
  const std::vector<double>& numbers = TestNumbers();
  std::string text;
  for (auto _ : state) {
    for (double value : numbers) {
      text.clear();
      kw::AppendGeneral(text, value, 14);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}

void FormatRef(benchmark::State& state) {
  const std::vector<double>& numbers = TestNumbers();
  char buffer[64];
  for (auto _ : state) {
    for (double value : numbers) {
      std::snprintf(buffer, sizeof(buffer), "%.14g", value);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}

void ReadOurs(benchmark::State& state) {
  const std::vector<std::string>& texts = TestTexts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      double value = 0.0;
      kw::ReadDouble(text, value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void ReadRef(benchmark::State& state) {
  const std::vector<std::string>& texts = TestTexts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      double value = std::strtod(text.c_str(), nullptr);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

// Our number text must match the C library's, to the byte and to the bit: a fast wrong answer
// is not worth measuring.
void ExpectSameNumberText() {
  const std::vector<double>& numbers = TestNumbers();
  const std::vector<std::string>& texts = TestTexts();
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::string ours = kw::FormatGeneral(numbers[i], 14);
    bench::ExpectSame(ours == texts[i], "format_g14: %s from ours, %s from snprintf", ours.c_str(),
                      texts[i].c_str());
    double read = 0.0;
    const size_t used = kw::ReadDouble(texts[i], read);
    const double plain = std::strtod(texts[i].c_str(), nullptr);
    bench::ExpectSame(used == texts[i].size() && std::memcmp(&read, &plain, sizeof read) == 0,
                      "read_double: %s reads as %.17g (%zu bytes) by ours, %.17g by strtod",
                      texts[i].c_str(), read, used, plain);
  }
}

// ---- reporting -------------------------------------------------------------------------

void PrintRatios(const bench::PairReporter& reporter) {
  const int32_t threads = KWWorkerPool::Instance().Threads() + 1;
  reporter.ForEachRatio([threads](const std::string& name, double ratio) {
    if (name.rfind("log_to_linear/", 0) == 0)
      std::printf("speed-up: %.2f on %d threads (%s)\n", ratio, threads, name.c_str());
    else
      std::printf("%s: ref/ours time ratio %.2f\n", name.c_str(), ratio);
  });
}

void RegisterAll() {
  const std::string size = std::to_string(kImageWidth);
  benchmark::RegisterBenchmark(("log_to_linear/ours/" + size).c_str(), LogToLinearOurs)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("log_to_linear/ref/" + size).c_str(), LogToLinearRef)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);

  std::vector<int32_t> sliceCounts = {KWWorkerPool::Instance().Threads() + 1};
  if (sliceCounts.front() != 64)
    sliceCounts.push_back(64);
  for (int32_t slices : sliceCounts) {
    const std::string n = std::to_string(slices);
    benchmark::RegisterBenchmark(("fork_empty/ours/" + n).c_str(), ForkEmptyOurs, slices)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("fork_empty/ref/" + n).c_str(), ForkEmptyRef, slices)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }

  const std::string count = std::to_string(kNumbers);
  benchmark::RegisterBenchmark(("format_g14/ours/" + count).c_str(), FormatOurs);
  benchmark::RegisterBenchmark(("format_g14/ref/" + count).c_str(), FormatRef);
  benchmark::RegisterBenchmark(("read_double/ours/" + count).c_str(), ReadOurs);
  benchmark::RegisterBenchmark(("read_double/ref/" + count).c_str(), ReadRef);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ExpectSameNumberText();
  ExpectSameLogToLinear();
  ExpectEverySliceOnce(KWWorkerPool::Instance().Threads() + 1);
  ExpectEverySliceOnce(64);
  RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
