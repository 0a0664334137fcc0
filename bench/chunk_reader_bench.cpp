// Command-script reading against a plain memchr line scan over the same bytes.
//
// The text is a generated 50 MB workspace-like script held in memory: indented key, tangent
// and reset lines, quoted names with blanks and escapes, multi-line quoted expressions,
// comment lines and CR LF line ends. "chunk_skip/ours" finds every command and skips its
// line (FindBeginning + NextLine), "chunk_read/ours" also reads every token of every line
// through NextString; both are measured against memchr finding every LF. Rates are MB/s of the
// same bytes; after the runs the ratios are printed and checked against the targets. A third
// row, "chunk_read/bound", reads the same tokens with the same line handling the barest way
// (byte loops, no calls) and copies each out: what reading every token can reach on this
// machine at all.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "document/chunk_reader.h"

namespace {

constexpr size_t kTextSize = 50u << 20;

std::string MakeScript() {
  std::mt19937 random(42);
  std::string text;
  text.reserve(kTextSize + 4096);
  text += "ScriptInfo 3 1 1 \"Workspace\"\r\n";
  int op = 1;
  while (text.size() < kTextSize) {
    text += "// Operator " + std::to_string(op) + "\r\n";
    text += "NewOperator 0x8baf2fc7 0xcb3af9c5 " + std::to_string(op) + "\r\n";
    text += "\tSetOperatorName \"Layer " + std::to_string(op) + " *\"final*\"\"\r\n";
    for (int channel = 0; channel < 8; ++channel) {
      const std::string path = "Transform/Position" + std::to_string(channel);
      text += "\t\tResetChannel " + path + " 0.5 on 0 0\r\n";
      text += "\t\tSetChannelKeys " + path;
      for (int key = 0; key < 5; ++key) {
        text += " " + std::to_string(key * 10) + " " + std::to_string(random() % 100000 / 7.0);
      }
      text += "\r\n";
      if (channel % 3 == 0) {
        text += "\t\tSetChannelTangents " + path + " 10 0.25 0 1 1 20 0.5 0.125 1 1\r\n";
      }
      if (channel % 4 == 1) {
        text += "\t\tSetChannelExpression " + path +
                " on \"var t = VN.GetCurrentFrame();\r\nreturn t ** 2;\r\n\"\t\t// expr\r\n";
      }
    }
    text += "\r\n";
    ++op;
  }
  return text;
}

const std::string& Script() {
  static const std::string script = MakeScript();
  return script;
}

void SetRate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Script().size()));
}

void LineScan(benchmark::State& state) {
  const std::string& text = Script();
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    size_t lines = 0;
    while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
      p = static_cast<const char*>(lf) + 1;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  SetRate(state);
}

void Skip(benchmark::State& state) {
  const std::string& text = Script();
  for (auto _ : state) {
    ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
    size_t commands = 0;
    for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine()) ++commands;
    benchmark::DoNotOptimize(commands);
  }
  SetRate(state);
}

void Read(benchmark::State& state) {
  const std::string& text = Script();
  for (auto _ : state) {
    ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
    char token[1024];
    size_t bytes = 0;
    for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine()) {
      while (reader.NextString(token, sizeof(token))) bytes += static_cast<unsigned char>(token[0]);
    }
    benchmark::DoNotOptimize(bytes);
  }
  SetRate(state);
}

// The same tokens and the same line handling as the reader, written the barest way: byte
// loops, no calls. Commands start at graphic ASCII bytes and "//" lines are skipped; on a line,
// tokens are blank-separated words or quoted strings ('*"' a quote, '**' an asterisk) that may
// run over line ends; after the last token the rest of the line is skipped. (The generated
// text holds no NUL and no whitespace other than blanks, TABs, CR and LF.)
void ReadBound(benchmark::State& state) {
  const std::string& text = Script();
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    char token[1024];
    size_t bytes = 0;
    while (p < end) {
      // Bytes outside graphic ASCII ('!' to '~') start no command.
      while (p < end && static_cast<unsigned char>(*p) - 0x21u > 0x5du) ++p;
      if (p == end) break;
      if (p[0] == '/' && end - p >= 2 && p[1] == '/') {
        while (p < end && *p != '\n' && *p != '\r') ++p;
        continue;
      }
      for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p == end || *p == '\n' || *p == '\r') break;
        size_t n = 0;
        if (*p == '"') {
          for (++p; p < end && *p != '"';) {
            char c = *p++;
            if (c == '*' && p < end && (*p == '*' || *p == '"')) c = *p++;
            if (n < sizeof(token) - 1) token[n++] = c;
          }
          if (p < end) ++p;
        } else {
          while (p < end && static_cast<unsigned char>(*p) > ' ') {
            if (n < sizeof(token) - 1) token[n++] = *p;
            ++p;
          }
        }
        token[n] = '\0';
        bytes += static_cast<unsigned char>(token[0]);
        benchmark::DoNotOptimize(token);
      }
      while (p < end && *p != '\n' && *p != '\r') ++p;
    }
    benchmark::DoNotOptimize(bytes);
  }
  SetRate(state);
}

// Keeps the seconds per iteration of every run, by name, for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> times;
};

bool Report(const std::map<std::string, double>& times) {
  bool all = true;
  std::printf("\nRates relative to the memchr line scan (ref time / ours time):\n");
  // The bare tokenizer is the bound of reading every token: scripts/bench reads it from the
  // "on this machine:" clause on the same line as the ratio.
  const auto bound = times.find("chunk_read/bound/50M");
  for (const auto& [what, target] : {std::pair<const char*, double>{"chunk_skip", 0.5},
                                     std::pair<const char*, double>{"chunk_read", 0.2}}) {
    const auto ours = times.find(std::string(what) + "/ours/50M");
    const auto ref = times.find(std::string(what) + "/ref/50M");
    if (ours == times.end() || ref == times.end() || ours->second <= 0.0) continue;
    const double ratio = ref->second / ours->second;
    const double mbPerSecond = static_cast<double>(Script().size()) / 1e6 / ours->second;
    const bool ok = ratio >= target;
    std::printf("  %-20s %8.0f MB/s  %5.2f of memchr  (>= %.1f", what, mbPerSecond, ratio, target);
    if (std::strcmp(what, "chunk_read") == 0 && bound != times.end() && bound->second > 0.0)
      std::printf("; the barest tokenizer on this machine: %.2f", ref->second / bound->second);
    std::printf(")  %s\n", ok ? "ok" : "MISSED");
    all &= ok;
  }
  std::printf("%s\n", all ? "All targets met." : "Some targets missed.");
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Script();
  benchmark::RegisterBenchmark("chunk_skip/ref/50M", LineScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chunk_skip/ours/50M", Skip)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chunk_read/ref/50M", LineScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chunk_read/ours/50M", Read)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chunk_read/bound/50M", ReadBound)->Unit(benchmark::kMillisecond);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return Report(reporter.times) ? 0 : 1;
}
