// Channel evaluation against the segment search a peer would do over the sorted keys.
//
// Channels carry one key per frame, all Linear or all Bezier; each iteration evaluates 1,000
// frames, either seeded random fractional frames inside the keys or an ascending sweep over
// them (the curve editor's pattern). For random frames the reference finds the segment by a
// binary search; for the sweep it keeps the segment it found last as a hint and steps forward
// from it, as a curve editor's walk over ascending frames would (see HintedSearch). The
// reference shares every step of the evaluation but the segment search, so before any timing
// both evaluate every pair's frames and the program ends with status 3 unless they give the
// same value, bit for bit, at every frame. After the runs the ratios are printed beside their
// aims.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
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

// The peer keeps a channel's keys in an array sorted by frame and finds a frame's segment with
// a binary search; the channel's key index is such an array (the key frames and the keys), so
// the reference searches it with std::upper_bound, the plain way, and every other step of the
// evaluation is shared with ours.
const ChannelData* BinarySearch(const ChannelHeader* channel, double frame) {
  const ChannelKeyIndex& index = channel->keyIndex;
  const auto after = std::upper_bound(index.frames.begin(), index.frames.end(), frame,
                                      [](double at, int32_t key) { return at < key; });
  if (after == index.frames.begin()) return nullptr;
  return index.keys[static_cast<size_t>(after - index.frames.begin()) - 1];
}

// The walk's hint: the channel last searched and the index of the segment found there.
struct Hint {
  const ChannelHeader* channel = nullptr;
  size_t segment = 0;
};
Hint gHint;

// How many segments the walk steps forward from its hint before it searches the rest.
constexpr size_t kHintSteps = 4;

// A curve editor's walk over ascending frames: from the segment found last, a few steps
// forward; a frame further ahead is found by a binary search of the keys after the hint, a
// frame behind it (a new sweep) by one from the first key.
const ChannelData* HintedSearch(const ChannelHeader* channel, double frame) {
  const std::vector<int32_t>& frames = channel->keyIndex.frames;
  if (frames.empty() || frame < frames.front()) return nullptr;
  size_t at = gHint.channel == channel ? gHint.segment : 0;
  if (at >= frames.size() || frame < frames[at]) at = 0;
  for (size_t step = 0; step < kHintSteps && at + 1 < frames.size() && frames[at + 1] <= frame;
       ++step)
    ++at;
  if (at + 1 < frames.size() && frames[at + 1] <= frame) {
    const auto after = std::upper_bound(frames.begin() + static_cast<ptrdiff_t>(at) + 1,
                                        frames.end(), frame,
                                        [](double f, int32_t key) { return f < key; });
    at = static_cast<size_t>(after - frames.begin()) - 1;
  }
  gHint = {channel, at};
  return channel->keyIndex.keys[at];
}

double Reference(ChannelHeader* channel, double frame, bool sweep) {
  return GetUnmappedChannelValueWith(channel, RemapChannelFrame(channel, frame), 0,
                                     sweep ? HintedSearch : BinarySearch);
}

void Evaluate(benchmark::State& state, int64_t keys, uint16_t kind, bool sweep, bool ours) {
  BenchChannel channel(keys, kind);
  const std::vector<double> frames = SampleFrames(keys, sweep);
  for (auto _ : state) {
    double sum = 0.0;
    for (double frame : frames) {
      sum += ours ? GetChannelValue(channel.Header(), frame, 0)
                  : Reference(channel.Header(), frame, sweep);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

// Ours and the reference at the frames of a pair: both run the same evaluation after finding
// the key, so any difference (even in the last bit) is a segment found wrongly.
void ExpectSameValues(int64_t keys, uint16_t kind, bool sweep) {
  BenchChannel channel(keys, kind);
  for (const double frame : SampleFrames(keys, sweep)) {
    const double ours = GetChannelValue(channel.Header(), frame, 0);
    const double ref = Reference(channel.Header(), frame, sweep);
    bench::ExpectSame(std::memcmp(&ours, &ref, sizeof ours) == 0,
                      "%lld keys of kind %d at frame %.17g: ours %.17g, the %s %.17g",
                      static_cast<long long>(keys), kind, frame, ours,
                      sweep ? "hinted walk" : "binary search", ref);
  }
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

// Each pair runs back to back, size by size, so that a change in the shared machine's load
// between runs weighs on both sides of a ratio alike.
void Register() {
  for (const Variant& v : kVariants) {
    for (int64_t size : kSizes) {
      ExpectSameValues(size, v.kind, v.sweep);
      for (bool ours : {true, false}) {
        const std::string name = Family(v, ours) + "/" + std::to_string(size);
        benchmark::RegisterBenchmark(name.c_str(), [v, ours, size](benchmark::State& state) {
          Evaluate(state, size, v.kind, v.sweep, ours);
        });
      }
    }
  }
}

// Speed ratios (ref time / ours time) of every pair: at least 1.0 at every key count, the few
// keys most channels hold included.
double Aim(const std::string&) { return 1.0; }

void Report(const bench::PairReporter& reporter) {
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f)\n", name.c_str(),
                ratio, Aim(name));
  });
  // The search's cost grows with the logarithm of the key count, not with the count.
  for (const Variant& v : kVariants) {
    const std::string family = Family(v, true);
    const double small = reporter.Seconds(family + "/16");
    const double large = reporter.Seconds(family + "/16384");
    if (small > 0.0 && large > 0.0)
      std::printf("%s 16384 / 16: time ratio %.2f (aim: at most 5.0)\n", family.c_str(),
                  large / small);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Report(reporter);
  return 0;
}
