// Processing sections, each ours against a reference in the same run:
//   section_log_to_linear: a per-pixel log-to-linear conversion of a 2048 x 2048 float RGBA
//                  image through ZPProcessSection::DoThread on N processors (powers of two
//                  and all of them) against the same section on one processor (the speed-up;
//                  the aim is at least 0.85 x N for N up to the physical cores). A third run,
//                  "bound", gives the same slices to N plain threads started beforehand and
//                  met at a barrier: the speed-up the machine allows any section with one
//                  slice per processor;
//   section_empty: an empty section's DoThread on N processors (control, section, thread
//                  infos and all) against creating and joining N - 1 std::threads (the
//                  overhead a section saves; the aim is a tenth or less).
// Before the runs every processor count is checked to give the one-processor pixels
// (CheckSame), or the program stops; the empty sections make nothing to compare. After the
// runs every ours/ref pair is printed with its ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/kw/fork.h"
#include "platform/kw/processors.h"
#include "render/process_control.h"
#include "render/process_section.h"

namespace {

constexpr size_t kSize = 2048;
constexpr size_t kChannels = 4;

bench::RandomImage& TestImage() {
  static bench::RandomImage image(kSize * kSize * kChannels, 4321);
  return image;
}

// Log-encoded code values (0..1 over 10 bits) to linear light, one std::pow per colour
// channel; alpha passes through. Slice i of n converts its share of the rows.
void LogToLinearRows(bench::RandomImage& image, size_t slice, size_t slices) {
  const size_t begin = kSize * slice / slices * kSize * kChannels;
  const size_t end = kSize * (slice + 1) / slices * kSize * kChannels;
  const float* in = image.in.data();
  float* out = image.out.data();
  for (size_t i = begin; i < end; i += kChannels) {
    for (size_t c = 0; c < 3; ++c)
      out[i + c] = std::pow(10.0f, (in[i + c] * 1023.0f - 685.0f) / 300.0f);
    out[i + 3] = in[i + 3];
  }
}

void LogToLinearSlice(ZPProcessSection::ThreadInfo* info) {
  LogToLinearRows(*static_cast<bench::RandomImage*>(info->userData),
                  static_cast<size_t>(info->index), static_cast<size_t>(info->count));
}

void RunSection(int32_t processors, ZPProcessSection::ThreadFn fn, void* data) {
  bench::Processors count(processors);
  ZPProcessControl control(false);
  ZPProcessSection* section = control.AddSection(nullptr, nullptr);
  section->DoThread(fn, data);
  section->DeleteThis();
}

void LogToLinear(benchmark::State& state, int32_t processors) {
  bench::RandomImage& image = TestImage();
  for (auto _ : state) {
    RunSection(processors, &LogToLinearSlice, &image);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSize * kSize));
}

void LogToLinearBound(benchmark::State& state, int32_t processors) {
  bench::RandomImage& image = TestImage();
  const size_t slices = static_cast<size_t>(processors);
  std::barrier<> meet(processors);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (size_t slice = 0; slice + 1 < slices; ++slice)
    threads.emplace_back([&, slice] {
      for (;;) {
        meet.arrive_and_wait();
        if (stop.load())
          return;
        LogToLinearRows(image, slice, slices);
        meet.arrive_and_wait();
      }
    });
  for (auto _ : state) {
    meet.arrive_and_wait();
    LogToLinearRows(image, slices - 1, slices);
    meet.arrive_and_wait();
    benchmark::ClobberMemory();
  }
  stop.store(true);
  meet.arrive_and_wait();
  for (std::thread& thread : threads)
    thread.join();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSize * kSize));
}

void EmptySlice(ZPProcessSection::ThreadInfo* info) { benchmark::DoNotOptimize(info->index); }

void EmptyOurs(benchmark::State& state, int32_t processors) {
  for (auto _ : state)
    RunSection(processors, &EmptySlice, nullptr);
}

void EmptyRef(benchmark::State& state, int32_t processors) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(processors));
  for (auto _ : state) {
    for (int32_t slice = 0; slice < processors - 1; ++slice)
      threads.emplace_back([slice] { benchmark::DoNotOptimize(slice); });
    benchmark::DoNotOptimize(processors - 1);
    for (std::thread& thread : threads)
      thread.join();
    threads.clear();
  }
}

// Every processor count gives the one-processor section's pixels, through the section and
// through plain threads, or the program stops: the slices convert disjoint rows with the same
// operations, so the pixels are the same bits.
void CheckSame(const std::vector<int32_t>& counts) {
  bench::RandomImage& image = TestImage();
  RunSection(1, &LogToLinearSlice, &image);
  const std::vector<float> one = image.out;
  for (int32_t n : counts) {
    std::fill(image.out.begin(), image.out.end(), -1.0f);
    RunSection(n, &LogToLinearSlice, &image);
    bench::ExpectSame(image.out == one,
                      "section_log_to_linear/ours/%zu/%d: the pixels differ from one processor's",
                      kSize, n);
    std::fill(image.out.begin(), image.out.end(), -1.0f);
    std::vector<std::thread> threads;
    for (int32_t slice = 0; slice < n; ++slice)
      threads.emplace_back([&image, slice, n] {
        LogToLinearRows(image, static_cast<size_t>(slice), static_cast<size_t>(n));
      });
    for (std::thread& thread : threads)
      thread.join();
    bench::ExpectSame(image.out == one,
                      "section_log_to_linear/bound/%zu/%d: the pixels differ from one processor's",
                      kSize, n);
  }
}

// Processor counts measured: powers of two up to all processors, and all of them.
std::vector<int32_t> ProcessorCounts() {
  const int32_t all = bench::AllProcessors();
  std::vector<int32_t> counts;
  for (int32_t n = 2; n < all; n *= 2)
    counts.push_back(n);
  if (all > 1)
    counts.push_back(all);
  return counts;
}

void PrintRatios(const bench::PairReporter& reporter) {
  const std::string size = std::to_string(kSize);
  const double one = reporter.Seconds("section_log_to_linear/ref/" + size + "/1");
  for (int32_t n : ProcessorCounts()) {
    const std::string count = std::to_string(n);
    const double ours = reporter.Seconds("section_log_to_linear/ours/" + size + "/" + count);
    const double bound = reporter.Seconds("section_log_to_linear/bound/" + size + "/" + count);
    if (one > 0.0 && ours > 0.0 && bound > 0.0)
      std::printf("speed-up: %.2f on %d processors (aim: at least %.2f; plain threads on this "
                  "machine: %.2f)\n",
                  one / ours, n, 0.85 * n, one / bound);
  }
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    if (name.rfind("section_empty/", 0) == 0)
      std::printf("%s: ref/ours time ratio %.2f (aim: at least 10)\n", name.c_str(), ratio);
  });
}

void RegisterAll() {
  const std::string size = std::to_string(kSize);
  benchmark::RegisterBenchmark(("section_log_to_linear/ref/" + size + "/1").c_str(), LogToLinear,
                               1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (int32_t n : ProcessorCounts()) {
    const std::string count = std::to_string(n);
    benchmark::RegisterBenchmark(("section_log_to_linear/ours/" + size + "/" + count).c_str(),
                                 LogToLinear, n)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("section_log_to_linear/bound/" + size + "/" + count).c_str(),
                                 LogToLinearBound, n)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  const int32_t n = bench::AllProcessors();
  const std::string count = std::to_string(n);
  benchmark::RegisterBenchmark(("section_empty/ours/" + count).c_str(), EmptyOurs, n)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("section_empty/ref/" + count).c_str(), EmptyRef, n)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CheckSame(ProcessorCounts());
  RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
