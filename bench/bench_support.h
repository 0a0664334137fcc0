#pragma once

// Set-up and reporting shared by the benchmarks that measure ours against a reference in the
// same run. Benchmark names follow "<what>/ours/<size>" and "<what>/ref/<size>".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/kw/fork.h"
#include "platform/kw/processors.h"

namespace bench {

// A fixed processor count for everything that runs while it lives.
class Processors : public KWProcessorCount {
 public:
  explicit Processors(int32_t count) : count_(count) { previous_ = SetProcessorCountKW(this); }
  ~Processors() override { SetProcessorCountKW(previous_); }
  Processors(const Processors&) = delete;
  Processors& operator=(const Processors&) = delete;
  int32_t InUse() override { return count_; }

 private:
  int32_t count_;
  KWProcessorCount* previous_;
};

// Uniform random input values in [0, 1) and an output of the same size, made once per seed.
struct RandomImage {
  RandomImage(size_t values, uint32_t seed) : in(values), out(values) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float& value : in)
      value = unit(generator);
  }
  std::vector<float> in;
  std::vector<float> out;
};

// The worker pool's threads plus the calling thread.
inline int32_t AllProcessors() { return KWWorkerPool::Instance().Threads() + 1; }

// The console report, plus the fewest seconds per iteration of every run, for the ratios of
// each ours/ref pair.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
        continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [entry, added] = seconds_.emplace(BaseName(run.benchmark_name()), seconds);
      if (!added && seconds < entry->second)
        entry->second = seconds;
    }
  }

  // Calls report(oursName, ref time / ours time) for every ours run with a matching ref run.
  template <class Report>
  void ForEachRatio(Report&& report) const {
    for (const auto& [name, ours] : seconds_) {
      const size_t at = name.find("/ours/");
      if (at == std::string::npos)
        continue;
      const auto ref = seconds_.find(name.substr(0, at) + "/ref/" + name.substr(at + 6));
      if (ref == seconds_.end() || ours <= 0.0)
        continue;
      report(name, ref->second / ours);
    }
  }

  // One "speed ratio" line per pair, against the same aim for all.
  void PrintRatios(double aim) const {
    ForEachRatio([aim](const std::string& name, double ratio) {
      std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f)\n", name.c_str(),
                  ratio, aim);
    });
  }

  // The fewest seconds per iteration of the run named `name`; 0 when it did not run.
  double Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? 0.0 : found->second;
  }

 private:
  // "fork_empty/ours/8/real_time" and "fork_empty/ours/8" are the same benchmark (likewise
  // "/manual_time", for benchmarks that time only part of each iteration).
  static std::string BaseName(std::string name) {
    for (const std::string suffix : {"/real_time", "/manual_time"})
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
  }

  std::map<std::string, double> seconds_;
};

// The console report, plus the median real time in seconds of every repeated benchmark, by
// family name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.function_name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> times;
};

}  // namespace bench
