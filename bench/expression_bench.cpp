// Expression evaluation through the script engine's request slot against the JavaScript engine
// alone running the same compiled script on the benchmark's own context. The ratio of the two
// rates is the cost of the slot: the hand-over to the engine thread and back, the error
// protocol and the result rules. A third run, "bound", hands the same compiled script to a
// bare thread of its own over one spinning cache line and nothing else: the rate the machine
// allows any engine that runs scripts on a thread of its own. Before timing, ours and the bound
// give the value the engine alone gives for the same script (bit for bit: the same compiled
// script on the same engine), or the program ends with status 3.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <string>

#include "bench/bench_support.h"
#include "channels/expression.h"
#include "channels/js_adapter.h"
#include "channels/script_engine.h"
#include "platform/kw/fences.h"
#include "document/workspace.h"

namespace {

class BenchHandler : public ZPExpression::ErrorHandler {
 public:
  const char* GetSourceName() override { return "Bench:Value"; }
  void ReportError(const KWCString&) override { ++errors; }
  int errors = 0;
};

const char* const kOneLine = "Math.sin(2.5) * 10 + 3";
// About 5 microseconds of Math calls.
const char* const kMathLoop =
    "var s = 0; for (var i = 0; i < 400; i++) s += Math.sin(i) * Math.sqrt(i); s";

const char* ScriptOf(int64_t which) { return which == 0 ? kOneLine : kMathLoop; }

// The value of each script run by the engine alone, found before any timing.
double gExpected[2] = {0.0, 0.0};

double EngineAlone(int64_t which) {
  std::string failure;
  std::unique_ptr<JsContext> context =
      JsContext::Create({}, nullptr, nullptr, ZPScriptEngine::kHeapBytes, &failure);
  bench::ExpectSame(context && context->Prepare(std::string("{") + ScriptOf(which) + "\n}"),
                    "no JavaScript context for the script %s", ScriptOf(which));
  return context->RunPrepared();
}

void ExpectEngineValue(const char* who, int64_t which, double value) {
  bench::ExpectSame(std::memcmp(&value, &gExpected[which], sizeof value) == 0,
                    "%s gives %.17g for the script %s, the engine alone %.17g", who, value,
                    ScriptOf(which), gExpected[which]);
}

void Ours(benchmark::State& state) {
  ZPScriptEngine engine;
  ZPWorkspace::RootListHook rootList;
  rootList.AttachObserver(&engine.GetRootListObserver());
  rootList.SetValid(true);
  rootList.FireNotifications();
  BenchHandler handler;
  // On the heap, as a channel keeps it: the engine thread reads its text, which must not share
  // a cache line with the caller's stack.
  auto expression = std::make_unique<ZPExpression>(&engine, &handler);
  expression->SetScript(KWCString(ScriptOf(state.range(0))));
  // The first request starts the engine's thread and makes its context; the reference and the
  // bound make theirs before timing too.
  ExpectEngineValue("ours", state.range(0), expression->Evaluate(KWTimeValue{0.0, 30.0}, 0.0, 1));
  double frame = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(expression->Evaluate(KWTimeValue{frame, 30.0}, 0.0, 1));
    frame += 1.0;
  }
  if (handler.errors) state.SkipWithError("the expression failed");
  state.SetItemsProcessed(state.iterations());
}

void Reference(benchmark::State& state) {
  std::string failure;
  std::unique_ptr<JsContext> context =
      JsContext::Create({}, nullptr, nullptr, ZPScriptEngine::kHeapBytes, &failure);
  if (!context || !context->Prepare(std::string("{") + ScriptOf(state.range(0)) + "\n}")) {
    state.SkipWithError("no JavaScript context");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(context->RunPrepared());
  state.SetItemsProcessed(state.iterations());
}

// The request number goes over and the result comes back on one line; both sides spin.
struct alignas(64) BareSlot {
  std::atomic<uint64_t> request{0};
  std::atomic<uint64_t> answer{0};
  double result = 0.0;
};

void Bound(benchmark::State& state) {
  BareSlot slot;
  std::atomic<bool> ready{false};
  std::atomic<bool> failed{false};
  std::thread engine([&] {
    std::string failure;
    std::unique_ptr<JsContext> context =
        JsContext::Create({}, nullptr, nullptr, ZPScriptEngine::kHeapBytes, &failure);
    if (!context || !context->Prepare(std::string("{") + ScriptOf(state.range(0)) + "\n}"))
      failed.store(true);
    ready.store(true);
    uint64_t taken = 0;
    for (;;) {
      uint64_t number;
      while ((number = slot.request.load(std::memory_order_acquire)) == taken)
        CpuRelaxKW();
      if (number == ~uint64_t{0}) return;
      slot.result = failed.load() ? 0.0 : context->RunPrepared();
      taken = number;
      slot.answer.store(number, std::memory_order_release);
    }
  });
  while (!ready.load()) std::this_thread::yield();
  if (failed.load()) state.SkipWithError("no JavaScript context");
  uint64_t number = 0;
  slot.request.store(++number, std::memory_order_release);
  while (slot.answer.load(std::memory_order_acquire) != number) CpuRelaxKW();
  ExpectEngineValue("the bare thread", state.range(0), slot.result);
  for (auto _ : state) {
    slot.request.store(++number, std::memory_order_release);
    while (slot.answer.load(std::memory_order_acquire) != number) CpuRelaxKW();
    benchmark::DoNotOptimize(slot.result);
  }
  slot.request.store(~uint64_t{0}, std::memory_order_release);
  engine.join();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int64_t which = 0; which < 2; ++which) gExpected[which] = EngineAlone(which);
  const struct {
    const char* name;
    int64_t script;
    double aim;
    double boundAim;  // 0: none
  } cases[] = {{"one_line", 0, 0.25, 0.9}, {"math_loop", 1, 0.9, 0.0}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    benchmark::RegisterBenchmark(("expression/ours/" + name).c_str(), Ours)
        ->Arg(c.script)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("expression/ref/" + name).c_str(), Reference)
        ->Arg(c.script)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("expression/bound/" + name).c_str(), Bound)
        ->Arg(c.script)
        ->UseRealTime();
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& c : cases) {
    const std::string tail = std::string(c.name) + "/" + std::to_string(c.script);
    const double ours = reporter.Seconds("expression/ours/" + tail);
    const double ref = reporter.Seconds("expression/ref/" + tail);
    const double bound = reporter.Seconds("expression/bound/" + tail);
    if (ours > 0.0 && ref > 0.0 && bound > 0.0)
    {
      std::printf("%s: rate ratio %.3f (ours / the engine alone; aim: at least %.2f; a bare "
                  "thread on this machine: %.3f)\n",
                  c.name, ref / ours, c.aim, ref / bound);
      // The slot's own cost: how close ours comes to the bare thread in the same run.
      if (c.boundAim > 0.0)
        std::printf("%s against the bare thread: rate ratio %.3f (ours / the bound; aim: at "
                    "least %.2f)\n",
                    c.name, bound / ours, c.boundAim);
    }
  }
  benchmark::Shutdown();
  return 0;
}
