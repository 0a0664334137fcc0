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
// dictionary, -entropic=0) for kFuzzSeconds on one core: executions a second as libFuzzer
// counts them, against the same 1,000. VANDREL_WORKSPACE_LOAD_FUZZ names another build of the
// target. Without one the line says so and gives no ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
  const std::string log = folder + "/fuzz.log";
  const int status =
      ec ? -1
         : Run({fuzzer, "-entropic=0", "-seed=777", "-print_final_stats=1",
                "-max_total_time=" + std::to_string(kFuzzSeconds),
                "-dict=" VANDREL_SOURCE_DIR "/fuzz/workspace_load.dict", corpus},
               log);
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double runs = StatAfter(text, "stat::number_of_executed_units:");
  const double average = StatAfter(text, "stat::average_exec_per_sec:");
  if (status != 0 || runs <= 0.0 || average <= 0.0) {
    // The run's folder goes at the end: the output's last lines are kept here.
    const size_t tail = text.size() > 4000 ? text.size() - 4000 : 0;
    std::printf("workspace_load/fuzz: not measured (%s ended with status %d); the end of its "
                "output:\n%s\n",
                fuzzer.c_str(), status, text.c_str() + tail);
    return;
  }
  // As the release row leaves out its first pass over the seeds (the application's and the
  // script engine's start), the rate counts from libFuzzer's "INITED" line on, the end of its
  // first pass over them: its executions and its rate so far (a whole number a second, good
  // to a few hundredths of the run) give the time it took.
  double rate = average;
  const size_t inited = text.find("\tINITED ");
  if (inited != std::string::npos) {
    const size_t line = text.rfind('#', inited);
    const double first = line == std::string::npos ? -1.0 : std::strtod(text.c_str() + line + 1, nullptr);
    const double firstRate = StatAfter(text.substr(0, text.find('\n', inited)), "exec/s:");
    const double seconds = runs / average;
    if (first > 0.0 && firstRate > 0.0 && first < runs && first / firstRate < seconds)
      rate = (runs - first) / (seconds - first / firstRate);
  }
  std::printf("workspace_load/fuzz: rate ratio %.2f (%.0f inputs a second under libFuzzer, "
              "AddressSanitizer and UndefinedBehaviorSanitizer after its first pass over the "
              "seeds, %.0f a second over the whole %d s / %.0f; aim: at least 1.0)\n",
              rate / kAim, rate, average, kFuzzSeconds, kAim);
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
