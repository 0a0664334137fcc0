// Expression evaluation through the script engine's request slot against the JavaScript engine
// alone running the same compiled script on the benchmark's own context. The ratio of the two
// rates is the cost of the slot: the hand-over to the engine thread and back, the error
// protocol and the result rules.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "channels/expression.h"
#include "channels/js_adapter.h"
#include "channels/script_engine.h"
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

BENCHMARK(Ours)->Name("expression/ours/one_line")->Arg(0)->UseRealTime();
BENCHMARK(Reference)->Name("expression/ref/one_line")->Arg(0)->UseRealTime();
BENCHMARK(Ours)->Name("expression/ours/math_loop")->Arg(1)->UseRealTime();
BENCHMARK(Reference)->Name("expression/ref/math_loop")->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
