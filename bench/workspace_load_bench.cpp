// One pass of the workspace load fuzz target over its seeds, in the release build.
//
// workspace_load/ours/seeds: every seed of fuzz/corpus/workspace_load through the fuzz
// target's own callback (one application for the run, as libFuzzer's; each input loaded into a
// fresh workspace, saved, loaded again and saved again, the host reset before and after).
// The fuzz target's aim is at least 1,000 inputs a second; its rate under libFuzzer also pays
// for AddressSanitizer, UndefinedBehaviorSanitizer, the coverage tracing and libFuzzer's
// bookkeeping, and falls with the machine's load. This row shows what the callback's own work
// costs: its rate over the seeds, as a ratio to 1,000 a second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr double kAim = 1000.0;

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(
           VANDREL_SOURCE_DIR "/fuzz/corpus/workspace_load", ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

void LoadSeeds(benchmark::State& state, const std::vector<std::string>& seeds) {
  for (auto _ : state)
    for (const std::string& seed : seeds)
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(seeds.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Settings go to a folder of the run's own.
  std::string folder = (std::filesystem::temp_directory_path() / "bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  LLVMFuzzerInitialize(&argc, &argv);
  const std::vector<std::string> seeds = Seeds();
  if (seeds.empty()) {
    std::fprintf(stderr, "workspace_load_bench: no seeds\n");
    return 1;
  }
  // The first input starts the application and the first expression the script engine, each
  // far slower than a load: one untimed pass over the seeds, as libFuzzer's first pass over
  // its corpus.
  for (const std::string& seed : seeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  benchmark::RegisterBenchmark("workspace_load/ours/seeds", LoadSeeds, seeds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // Keeps the fewest seconds of the repetitions: the shared machine's noise only adds time.
  class Reporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& run : runs)
        if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
          const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
          if (best == 0.0 || seconds < best) best = seconds;
        }
    }
    double best = 0.0;
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.best > 0.0) {
    const double rate = static_cast<double>(seeds.size()) / reporter.best;
    std::printf("workspace_load/ours/seeds: rate ratio %.2f (%.0f inputs a second / %.0f; aim: "
                "at least 1.0)\n",
                rate / kAim, rate, kAim);
  }
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
