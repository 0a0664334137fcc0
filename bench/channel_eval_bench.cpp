// Channel evaluation against the literal backward walk from the last key.
//
// Channels carry one key per frame, all Linear or all Bezier; each iteration evaluates 1,000
// frames, either seeded random fractional frames inside the keys or an ascending sweep over
// them (the curve editor's pattern). The reference shares every step of the evaluation but the
// segment search. After the runs the ratios are printed and checked against the targets.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"

namespace {

constexpr int kSamples = 1000;
const int64_t kSizes[] = {4, 16, 64, 256, 1024, 16384, 262144};

class BenchChannel {
 public:
  BenchChannel(int64_t keys, uint16_t kind) {
    info_.min = -std::numeric_limits<double>::infinity();
    info_.max = std::numeric_limits<double>::infinity();
    header_.info = &info_;
    header_.value = &current_;
    std::mt19937 rng(static_cast<uint32_t>(keys) * 7919u + kind);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    for (int64_t k = 0; k < keys; ++k) {
      auto* key = new ChannelData;
      key->frame = static_cast<int32_t>(k);
      key->value = value(rng);
      key->interpolation = kind;
      key->tanMul1 = 1.0f;
      key->tanMul2 = 1.0f;
      AddTail(&header_.keys, key);
    }
    RecalcChannelCoeffs(&header_);
  }
  BenchChannel(const BenchChannel&) = delete;
  BenchChannel& operator=(const BenchChannel&) = delete;

  ChannelHeader* Header() { return &header_; }

 private:
  ChannelInfo info_;
  double current_ = 0;
  ChannelHeader header_;
};

std::vector<double> SampleFrames(int64_t keys, bool sweep) {
  std::vector<double> frames(kSamples);
  const double last = static_cast<double>(keys - 1);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> inside(0.0, last);
  for (int i = 0; i < kSamples; ++i) {
    frames[static_cast<size_t>(i)] = sweep ? last * (i + 0.5) / kSamples : inside(rng);
  }
  return frames;
}

const ChannelData* BackwardWalk(const ChannelHeader* channel, double frame) {
  for (const MinNode* node = channel->keys.lh_Tail.ln_Pred; node->ln_Pred;
       node = node->ln_Pred) {
    if (static_cast<const ChannelData*>(node)->frame <= frame) {
      return static_cast<const ChannelData*>(node);
    }
  }
  return nullptr;
}

double Reference(ChannelHeader* channel, double frame) {
  return GetUnmappedChannelValueWith(channel, RemapChannelFrame(channel, frame), 0,
                                     BackwardWalk);
}

void Evaluate(benchmark::State& state, uint16_t kind, bool sweep, bool ours) {
  const int64_t keys = state.range(0);
  BenchChannel channel(keys, kind);
  const std::vector<double> frames = SampleFrames(keys, sweep);
  for (auto _ : state) {
    double sum = 0.0;
    for (double frame : frames) {
      sum += ours ? GetChannelValue(channel.Header(), frame, 0)
                  : Reference(channel.Header(), frame);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.SetComplexityN(keys);
}

struct Variant {
  const char* kindName;
  uint16_t kind;
  const char* patternName;
  bool sweep;
};

const Variant kVariants[] = {
    {"linear", kIpolLinear, "random", false},
    {"linear", kIpolLinear, "sweep", true},
    {"bezier", kIpolBezier, "random", false},
    {"bezier", kIpolBezier, "sweep", true},
};

std::string Family(const Variant& v, bool ours) {
  return std::string("eval_") + v.kindName + "_" + v.patternName + (ours ? "/ours" : "/ref");
}

void Register() {
  for (const Variant& v : kVariants) {
    for (bool ours : {true, false}) {
      auto* bench = benchmark::RegisterBenchmark(
          Family(v, ours).c_str(),
          [v, ours](benchmark::State& state) { Evaluate(state, v.kind, v.sweep, ours); });
      for (int64_t size : kSizes) bench->Arg(size);
      bench->Complexity(ours ? benchmark::oLogN : benchmark::oN);
    }
  }
}

// Keeps the time per iteration of every run, by name, for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> times;
};

bool Check(const char* what, double value, double limit, bool atMost) {
  const bool ok = atMost ? value <= limit : value >= limit;
  std::printf("  %-52s %9.2f  (%s %.1f)  %s\n", what, value, atMost ? "<=" : ">=", limit,
              ok ? "ok" : "MISSED");
  return ok;
}

bool Report(const std::map<std::string, double>& times) {
  bool all = true;
  std::printf("\nRatios (time / time):\n");
  for (const Variant& v : kVariants) {
    auto time = [&](bool ours, int64_t size) {
      auto it = times.find(Family(v, ours) + "/" + std::to_string(size));
      return it == times.end() ? 0.0 : it->second;
    };
    for (int64_t size : kSizes) {
      const double ours = time(true, size);
      const double ref = time(false, size);
      if (ours <= 0.0 || ref <= 0.0) continue;
      const std::string name = Family(v, true) + "/" + std::to_string(size) + " vs ref";
      if (size <= 16) {
        all &= Check((name + " (ours/ref)").c_str(), ours / ref, 1.1, true);
      } else if (size == 1024) {
        all &= Check((name + " (ref/ours)").c_str(), ref / ours, 15.0, false);
      } else if (size == 262144) {
        all &= Check((name + " (ref/ours)").c_str(), ref / ours, 300.0, false);
      } else {
        std::printf("  %-52s %9.2f\n", (name + " (ref/ours)").c_str(), ref / ours);
      }
    }
    const double small = time(true, 16);
    const double large = time(true, 16384);
    if (small > 0.0 && large > 0.0) {
      all &= Check((Family(v, true) + " 16384 / 16").c_str(), large / small, 5.0, true);
    }
  }
  std::printf("%s\n", all ? "All targets met." : "Some targets missed.");
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return Report(reporter.times) ? 0 : 1;
}
