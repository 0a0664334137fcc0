// Processing sections, each ours against a reference in the same run:
//   section_log_to_linear: a per-pixel log-to-linear conversion of a 2048 x 2048 float RGBA
//                  image through ZPProcessSection::DoThread on every processor against the
//                  same section on one processor (the speed-up; the aim is at least 0.85 x N
//                  for N up to the physical cores);
//   section_empty: an empty section's DoThread on N processors (control, section, thread
//                  infos and all) against creating and joining N - 1 std::threads (the
//                  overhead a section saves; the aim is a tenth or less).
// After the runs every ours/ref pair is printed with its ratio.

#include <benchmark/benchmark.h>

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
void LogToLinearSlice(ZPProcessSection::ThreadInfo* info) {
  bench::RandomImage& image = *static_cast<bench::RandomImage*>(info->userData);
  const size_t slices = static_cast<size_t>(info->count);
  const size_t slice = static_cast<size_t>(info->index);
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

void PrintRatios(const bench::PairReporter& reporter) {
  const int32_t n = bench::AllProcessors();
  reporter.ForEachRatio([n](const std::string& name, double ratio) {
    if (name.rfind("section_log_to_linear/", 0) == 0)
      std::printf("speed-up: %.2f on %d processors (aim: at least %.2f)\n", ratio, n, 0.85 * n);
    else
      std::printf("%s: ref/ours time ratio %.2f (aim: at least 10)\n", name.c_str(), ratio);
  });
}

void RegisterAll() {
  const int32_t n = bench::AllProcessors();
  const std::string size = std::to_string(kSize);
  benchmark::RegisterBenchmark(("section_log_to_linear/ours/" + size).c_str(), LogToLinear, n)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("section_log_to_linear/ref/" + size).c_str(), LogToLinear, 1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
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
  RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
