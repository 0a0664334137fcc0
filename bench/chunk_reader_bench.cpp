// Command-script reading against a plain memchr line scan over the same bytes.
//
// The text is a generated 50 MB workspace-like script held in memory: indented key, tangent
// and reset lines, quoted names with blanks and escapes, multi-line quoted expressions,
// comment lines and CR LF line ends. "chunk_skip/ours" finds every command and skips its
// line (FindBeginning + NextLine), "chunk_read/ours" also reads every token of every line
// through NextString; both are measured against memchr finding every LF, a yardstick of one
// pass over the bytes rather than a second reader. Rates are MB/s of the same bytes; after the
// runs the ratios are printed against the aims.
//
// What ours reads is checked before the timing against a plain reader of the same syntax
// written as byte loops (PlainSkip, PlainRead): the same commands, and the same tokens line by
// line. A
// difference ends the program with status 3. The plain reader is not timed: a byte loop is
// slower than ours, so it bounds nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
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

// What a reading produced: commands, tokens, and a digest of every token's bytes in order
// with the line each belongs to.
struct Reading {
  size_t commands = 0;
  size_t tokens = 0;
  uint64_t digest = 1469598103934665603u;

  void Command() {
    ++commands;
    Mix(0x100);
  }
  void Token(const char* text) {
    ++tokens;
    for (const char* c = text; *c; ++c) Mix(static_cast<unsigned char>(*c));
    Mix(0x101);
  }
  void Mix(uint32_t value) { digest = (digest ^ value) * 1099511628211u; }
  bool operator==(const Reading&) const = default;
};

// The reader's syntax written the plainest way: byte loops, no calls. Commands start at
// graphic ASCII bytes and "//" lines are skipped; on a line, tokens are blank-separated words or
// quoted strings ('*"' a quote, '**' an asterisk) that may run over line ends; after the last
// token the rest of the line is skipped. (The generated text holds no NUL and no whitespace
// other than blanks, TABs, CR and LF.)
Reading PlainRead(const std::string& text) {
  Reading reading;
  const char* p = text.data();
  const char* end = p + text.size();
  char token[1024];
  while (p < end) {
    // Bytes outside graphic ASCII ('!' to '~') start no command.
    while (p < end && static_cast<unsigned char>(*p) - 0x21u > 0x5du) ++p;
    if (p == end) break;
    if (p[0] == '/' && end - p >= 2 && p[1] == '/') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
      continue;
    }
    reading.Command();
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
      reading.Token(token);
    }
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
  return reading;
}

// Commands as skipping finds them: NextLine skips the rest of the physical line without
// looking at quotes, so the lines inside a quoted token that runs over line ends are commands
// of their own here.
size_t PlainSkip(const std::string& text) {
  size_t commands = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && static_cast<unsigned char>(*p) - 0x21u > 0x5du) ++p;
    if (p == end) break;
    if (!(p[0] == '/' && end - p >= 2 && p[1] == '/')) ++commands;
    while (p < end && *p != '\n' && *p != '\r') ++p;
  }
  return commands;
}

// Ours, with the calls the timed rows make.
Reading OursRead(const std::string& text, bool tokens) {
  Reading reading;
  ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
  char token[1024];
  for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine()) {
    reading.Command();
    while (tokens && reader.NextString(token, sizeof(token))) reading.Token(token);
  }
  return reading;
}

void ExpectSameReading() {
  const size_t commands = PlainSkip(Script());
  const Reading skipped = OursRead(Script(), false);
  bench::ExpectSame(skipped.commands == commands,
                    "chunk_skip: ours finds %zu commands, the plain skip %zu", skipped.commands,
                    commands);
  const Reading plain = PlainRead(Script());
  const Reading read = OursRead(Script(), true);
  bench::ExpectSame(read == plain,
                    "chunk_read: ours reads %zu commands and %zu tokens (digest %016llx), the "
                    "plain reader %zu and %zu (digest %016llx)",
                    read.commands, read.tokens, static_cast<unsigned long long>(read.digest),
                    plain.commands, plain.tokens, static_cast<unsigned long long>(plain.digest));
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

void Report(const std::map<std::string, double>& times) {
  std::printf("\nRates relative to the memchr line scan (ref time / ours time):\n");
  for (const auto& [what, target] : {std::pair<const char*, double>{"chunk_skip", 0.5},
                                     std::pair<const char*, double>{"chunk_read", 0.2}}) {
    const auto ours = times.find(std::string(what) + "/ours/50M");
    const auto ref = times.find(std::string(what) + "/ref/50M");
    if (ours == times.end() || ref == times.end() || ours->second <= 0.0) continue;
    const double ratio = ref->second / ours->second;
    const double mbPerSecond = static_cast<double>(Script().size()) / 1e6 / ours->second;
    std::printf("  %-20s %8.0f MB/s  %5.2f of memchr  (>= %.1f)  %s\n", what, mbPerSecond, ratio,
                target, ratio >= target ? "ok" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ExpectSameReading();
  benchmark::RegisterBenchmark("chunk_skip/ref/50M", LineScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chunk_skip/ours/50M", Skip)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chunk_read/ref/50M", LineScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chunk_read/ours/50M", Read)->Unit(benchmark::kMillisecond);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The figures never change the status: only a difference does (above).
  Report(reporter.times);
  return 0;
}
