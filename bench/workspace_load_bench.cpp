// One pass of the workspace load fuzz target over its seeds, in the release build.
//
// workspace_load/ours/seeds: every seed of fuzz/corpus/workspace_load through the fuzz
// target's own callback (one application for the run, as libFuzzer's; each input loaded into a
// fresh workspace, saved, loaded again and saved again, the host reset before and after).
// The fuzz target's aim is at least 1,000 inputs a second; its rate under libFuzzer also pays
// for AddressSanitizer, UndefinedBehaviorSanitizer, the coverage tracing and libFuzzer's
// bookkeeping, and falls with the machine's load. This row shows what the callback's own work
// costs: its rate over the seeds, as a ratio to 1,000 a second.
//
// workspace_load/fuzz: the fuzz build's own rate beside it, the fuzz preset's target
// (build/fuzz/fuzz/workspace_load_fuzz, built by `cmake --build --preset fuzz --target
// workspace_load_fuzz`) run under libFuzzer as fuzz/README.md runs it (a copy of the seeds, the
// dictionary, -entropic=0) for kFuzzSeconds on one core: executions a second past its first
// pass over the seeds, against the same 1,000. VANDREL_WORKSPACE_LOAD_FUZZ names another build
// of the target. Without one the line says so and gives no ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr double kAim = 1000.0;
constexpr int kFuzzSeconds = 15;

// Runs `argv` with its output into `log`; its exit status, or -1 when it did not run.
int Run(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number after `key` in `text`, or -1.
double StatAfter(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return -1.0;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The fuzz build's rate under libFuzzer over a copy of the seeds (see the top of the file).
void ReportFuzzRate(const std::string& folder) {
  const char* chosen = std::getenv("VANDREL_WORKSPACE_LOAD_FUZZ");
  const std::string fuzzer =
      chosen && *chosen ? chosen : VANDREL_SOURCE_DIR "/build/fuzz/fuzz/workspace_load_fuzz";
  if (access(fuzzer.c_str(), X_OK) != 0) {
    std::printf("workspace_load/fuzz: not measured (%s is not built)\n", fuzzer.c_str());
    return;
  }
  const std::string corpus = folder + "/corpus";
  std::error_code ec;
  std::filesystem::copy(VANDREL_SOURCE_DIR "/fuzz/corpus/workspace_load", corpus, ec);
  if (ec) {
    std::printf("workspace_load/fuzz: not measured (the seeds could not be copied: %s)\n",
                ec.message().c_str());
    return;
  }
  // As the release row leaves out its first pass over the seeds (the application's and the
  // script engine's start), so does this one: a first run only passes over the seeds
  // (-runs=0), and its time and executions are taken from the fuzzing run's. Times are the
  // runs' own wall clock (libFuzzer's rates count whole seconds).
  const std::string log = folder + "/fuzz.log";
  const auto Fuzz = [&](const std::string& limit, double& seconds, double& runs) {
    const auto start = std::chrono::steady_clock::now();
    const int status = Run({fuzzer, "-entropic=0", "-seed=777", "-print_final_stats=1", limit,
                            "-dict=" VANDREL_SOURCE_DIR "/fuzz/workspace_load.dict", corpus},
                           log);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    runs = StatAfter(text, "stat::number_of_executed_units:");
    if (status != 0 || runs <= 0.0) {
      // The run's folder goes at the end: the output's last lines are kept here.
      const size_t tail = text.size() > 4000 ? text.size() - 4000 : 0;
      std::printf("workspace_load/fuzz: not measured (%s %s ended with status %d); the end of "
                  "its output:\n%s\n",
                  fuzzer.c_str(), limit.c_str(), status, text.c_str() + tail);
      return -1;
    }
    return 0;
  };
  double firstSeconds = 0.0, firstRuns = 0.0, seconds = 0.0, runs = 0.0;
  if (Fuzz("-runs=0", firstSeconds, firstRuns) != 0 ||
      Fuzz("-max_total_time=" + std::to_string(kFuzzSeconds), seconds, runs) != 0)
    return;
  if (runs <= firstRuns || seconds <= firstSeconds) {
    std::printf("workspace_load/fuzz: not measured (no executions past the seeds)\n");
    return;
  }
  const double rate = (runs - firstRuns) / (seconds - firstSeconds);
  std::printf("workspace_load/fuzz: rate ratio %.2f (%.0f inputs a second under libFuzzer, "
              "AddressSanitizer and UndefinedBehaviorSanitizer past a first pass over the seeds "
              "of %.1f s, %.0f in %.1f s / %.0f; aim: at least 1.0)\n",
              rate / kAim, rate, firstSeconds, runs - firstRuns, seconds - firstSeconds, kAim);
}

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
  ReportFuzzRate(folder);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
