#pragma once

// Set-up and reporting shared by the benchmarks that measure ours against a reference in the
// same run. Benchmark names follow "<what>/ours/<size>" and "<what>/ref/<size>".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kw/fences.h"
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

// A power between black and white as 8-bit steps, the plain way to the table the display's
// float gamma record builds: `at[i]` is the least float whose byte is `bytes[i]`, found at
// construction by bisecting the floats from black to white (0 <= black: positive floats order
// as their bit patterns), and Byte reads the last step at or below a component with a binary
// search. Below black (and NaN) the byte is 0, from white on 255.
struct PowerSteps {
  PowerSteps(double black, double white, double exponent)
      : black(black), white(white), exponent(exponent) {
    uint32_t lo = Bits(static_cast<float>(black));
    const uint32_t end = Bits(static_cast<float>(white));
    while (lo < end) {
      const uint8_t byte = Formula(Value(lo));
      at.push_back(Value(lo));
      bytes.push_back(byte);
      // The first float past `lo` with another byte.
      uint32_t a = lo, b = end;
      while (b - a > 1) {
        const uint32_t mid = a + (b - a) / 2;
        (Formula(Value(mid)) == byte ? a : b) = mid;
      }
      lo = b;
    }
    from = at.empty() ? static_cast<float>(white) : at.front();
    to = static_cast<float>(white);
  }

  uint8_t Byte(float v) const {
    if (!(v >= from))
      return 0;
    if (v >= to)
      return 255;
    return bytes[static_cast<size_t>(std::upper_bound(at.begin(), at.end(), v) - at.begin()) - 1];
  }

  uint8_t Formula(float value) const {
    const double v = value;
    if (!(v >= black))
      return 0;
    if (v >= white)
      return 255;
    const double r = std::nearbyint(std::pow((v - black) / (white - black), exponent) * 255.0);
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
  }

  static uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  }
  static float Value(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }

  double black, white, exponent;
  std::vector<float> at;
  std::vector<uint8_t> bytes;
  float from = 0.0f;
  float to = 0.0f;
};

// Ours and the reference are timed only for the same output: where they differ the program
// says what differs on standard error and ends with status 3 before any figure is printed, so
// no ratio of two different jobs reaches a table. Call it before the timed loops (or once,
// after the first iteration, where the output only exists then).
[[gnu::format(printf, 2, 3)]] inline void ExpectSame(bool same, const char* format, ...) {
  if (same)
    return;
  std::fflush(stdout);
  std::fputs("MISMATCH: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::exit(3);
}

// The largest difference between two runs of values, for ExpectSame with a tolerance; runs of
// another length differ infinitely.
template <class A, class B>
double LargestDifference(const A& ours, const B& ref) {
  if (std::size(ours) != std::size(ref))
    return INFINITY;
  double largest = 0.0;
  auto r = std::begin(ref);
  for (auto o = std::begin(ours); o != std::end(ours); ++o, ++r) {
    const double difference = std::fabs(static_cast<double>(*o) - static_cast<double>(*r));
    if (!(difference <= largest))
      largest = std::isnan(difference) ? INFINITY : difference;
  }
  return largest;
}

// The worker pool's threads plus the calling thread.
inline int32_t AllProcessors() { return KWWorkerPool::Instance().Threads() + 1; }

// Plain threads for a reference that splits its work the barest way: Run calls job(part,
// parts) once for every part, part p on helper thread p and the last part on the caller, and
// returns when all are done. No code of ours, no queue and no slices handed out: each thread
// does its one share in a plain loop. Between jobs the helpers spin a while on an atomic word,
// so that back-to-back jobs find them awake (as a tuned thread pool's or OpenMP's workers do),
// and then sleep on it; the caller waits for them the same way.
class BareThreads {
 public:
  explicit BareThreads(int32_t helpers) {
    for (int32_t i = 0; i < helpers; ++i)
      threads_.emplace_back([this, i] {
        uint32_t seen = 0;
        for (;;) {
          Await(generation_, seen);
          seen = generation_.load();
          if (stop_.load())
            return;
          (*job_)(i, Parts());
          if (active_.fetch_sub(1) == 1)
            active_.notify_all();
        }
      });
  }
  ~BareThreads() {
    stop_ = true;
    ++generation_;
    generation_.notify_all();
    for (std::thread& thread : threads_)
      thread.join();
  }
  BareThreads(const BareThreads&) = delete;
  BareThreads& operator=(const BareThreads&) = delete;

  // Helpers plus the caller.
  int32_t Parts() const { return static_cast<int32_t>(threads_.size()) + 1; }

  template <class Job>
  void Run(const Job& job) {
    const std::function<void(int32_t, int32_t)> call = [&job](int32_t part, int32_t parts) {
      job(part, parts);
    };
    job_ = &call;
    active_ = static_cast<int32_t>(threads_.size());
    ++generation_;
    generation_.notify_all();
    job(Parts() - 1, Parts());
    for (int32_t left = active_.load(); left != 0; left = active_.load())
      Await(active_, left);
    job_ = nullptr;
  }

  // As many helpers as the worker pool has threads, so that the caller and they work on as
  // many processors as our forks do.
  static BareThreads& Pool() {
    static BareThreads threads(KWWorkerPool::Instance().Threads());
    return threads;
  }

 private:
  // Returns once `word` no longer holds `value`: spinning first, as many paused rounds as the
  // worker pool's threads spin, so that neither side's wake-up is favoured; then asleep.
  template <class T>
  static void Await(const std::atomic<T>& word, T value) {
    for (int32_t spin = 0; spin < 2000; ++spin) {
      if (word.load(std::memory_order_acquire) != value)
        return;
      CpuRelaxKW();
    }
    word.wait(value);
  }

  std::vector<std::thread> threads_;
  const std::function<void(int32_t, int32_t)>* job_ = nullptr;
  std::atomic<int32_t> active_{0};
  std::atomic<uint32_t> generation_{0};
  std::atomic<bool> stop_{false};
};

// The rows [first, end) of part `part` of `parts` of a frame `height` rows high.
inline std::pair<int32_t, int32_t> PartRows(int32_t height, int32_t part, int32_t parts) {
  return {static_cast<int32_t>(int64_t{height} * part / parts),
          static_cast<int32_t>(int64_t{height} * (part + 1) / parts)};
}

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
  // "/manual_time", for benchmarks that time only part of each iteration, and
  // "/iterations:N", for benchmarks that fix their iteration count).
  static std::string BaseName(std::string name) {
    for (const std::string suffix : {"/real_time", "/manual_time"})
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    if (const size_t at = name.rfind("/iterations:"); at != std::string::npos)
      name.resize(at);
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
