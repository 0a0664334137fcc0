#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_header.h"
#include "channels/curve_samples.h"
#include "channels/script_engine.h"
#include "document/workspace.h"
#include "tests/support/address_space.h"

namespace {

// Records the outcome the engine fires for one request.
class Outcome : public KWCObserverBase {
 public:
  void Notify(KWCHook* hook) override {
    auto* outcome = dynamic_cast<ZPScriptEngine::ErrorHook*>(hook);
    ASSERT_NE(outcome, nullptr);
    kind = outcome->GetErrorKind();
    text = outcome->GetErrorText().Get();
    ++fired;
  }

  int32_t kind = -1;
  std::string text;
  int fired = 0;
};

// Requests that must answer get a time-out no loaded machine reaches: a value or an error is the
// event these tests wait for, never the clock. Only the time-out tests use a short one.
class ScriptEngineTest : public ::testing::Test {
 protected:
  static constexpr int32_t kGenerousTimeOutMs = 60000;

  explicit ScriptEngineTest(int32_t timeOutMs = kGenerousTimeOutMs) : engine(timeOutMs) {
    rootList.AttachObserver(&engine.GetRootListObserver());
    SetRootList(true);
  }

  void SetRootList(bool valid) {
    rootList.SetValid(valid);
    rootList.FireNotifications();
  }

  double Run(const char* text, Outcome& outcome, double initial = -42.0) {
    double out = initial;
    engine.EvaluateScriptAsync("Blur:Radius", KWCString(text), out, &outcome);
    return out;
  }
  double Run(const char* text) {
    Outcome outcome;
    return Run(text, outcome);
  }

  ZPScriptEngine engine;
  ZPWorkspace::RootListHook rootList;
};

TEST_F(ScriptEngineTest, NeverStartedEngineAnswersItsFirstRequestAtOnce) {
  EXPECT_FALSE(engine.IsStarted());
  Outcome outcome;
  // Starting the engine is not counted against the request's time-out: the first request
  // gets its value, not a time-out outcome, however long the start takes on a busy machine.
  EXPECT_EQ(Run("1 + 2", outcome), 3.0);
  EXPECT_TRUE(engine.IsStarted());
  EXPECT_EQ(outcome.kind, 0);
  EXPECT_EQ(outcome.fired, 1);
}

TEST_F(ScriptEngineTest, OutcomeTable) {
  struct Case {
    const char* text;
    double value;
    int32_t kind;
    const char* text_has;
  };
  const Case cases[] = {
      {"var a = 5; a = 7.5", 7.5, 0, ""},
      {"1 / 0", 0.0, 0, ""},
      {"-1 / 0", 0.0, 0, ""},
      {"0 / 0", 0.0, 0, ""},
      {"1e9", 1e8, 0, ""},
      {"-1e9", -1e8, 0, ""},
      {"undefined", 0.0, 0, ""},
      {"var nothing;", 0.0, 0, ""},
      {"'text'", 0.0, 1, "Blur:Radius"},
      {"true", 0.0, 1, "Blur:Radius"},
      {"null", 0.0, 1, "Blur:Radius"},
      {"({x: 1})", 0.0, 1, "Blur:Radius"},
      {"syntax error here", 0.0, 2, "Blur:Radius"},
      {"throw new Error('boom')", 0.0, 2, "boom"},
      {"throw 5", 0.0, 2, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome outcome;
    EXPECT_EQ(Run(c.text, outcome), c.value);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_NE(outcome.text.find(c.text_has), std::string::npos) << outcome.text;
  }
}

TEST_F(ScriptEngineTest, UnboundedRecursionIsAnError) {
  Outcome outcome;
  EXPECT_EQ(Run("function f() { return f(); } f()", outcome), 0.0);
  EXPECT_EQ(outcome.kind, 2);
  EXPECT_NE(outcome.text.find("recursion"), std::string::npos) << outcome.text;
}

TEST_F(ScriptEngineTest, RunTimeErrorTextNamesSourceLineAndText) {
  Outcome outcome;
  EXPECT_EQ(Run("var x = 1;\nx = x + 1;\nmissing.value", outcome), 0.0);
  EXPECT_EQ(outcome.kind, 2);
  EXPECT_EQ(outcome.text, "Blur:Radius: Line 3:\nmissing is not defined\"missing.value\".");
}

TEST_F(ScriptEngineTest, TopLevelLetAndConstDoNotCollideBetweenRuns) {
  EXPECT_EQ(Run("const k = 2; k * 3"), 6.0);
  EXPECT_EQ(Run("const k = 2; k * 3"), 6.0);
  EXPECT_EQ(Run("let k = 4; k"), 4.0);
  // var and plain assignments live on the shared global.
  EXPECT_EQ(Run("var shared = 11; shared"), 11.0);
  EXPECT_EQ(Run("shared + 1"), 12.0);
  EXPECT_EQ(Run("plain = 3"), 3.0);
  EXPECT_EQ(Run("plain * 2"), 6.0);
}

TEST_F(ScriptEngineTest, GlobalOffersNoFileProcessOrNetworkAccess) {
  for (const char* name : {"typeof require", "typeof load", "typeof os", "typeof read",
                           "typeof snarf", "typeof XMLHttpRequest", "typeof fetch"}) {
    Outcome outcome;
    double out = 0;
    std::string text = std::string("(") + name + ") === 'undefined' ? 1 : 0";
    engine.EvaluateScriptAsync("g", KWCString(text.c_str()), out, &outcome);
    EXPECT_EQ(out, 1.0) << name;
  }
  EXPECT_EQ(Run("typeof VN === 'object' && typeof Math.sin === 'function' ? 1 : 0"), 1.0);
}

class ScriptEngineShortTimeOutTest : public ScriptEngineTest {
 protected:
  static constexpr int32_t kTimeOutMs = 300;
  ScriptEngineShortTimeOutTest() : ScriptEngineTest(kTimeOutMs) {}
};

TEST_F(ScriptEngineShortTimeOutTest, EndlessLoopTimesOutAndTheThreadGoesOn) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("while (true) {}", outcome, 0.0), 0.0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeOutMs));
  EXPECT_EQ(outcome.kind, 1);
  EXPECT_NE(outcome.text.find("Blur:Radius"), std::string::npos);
  EXPECT_TRUE(engine.IsStarted());
  // The thread is free again: a plain request gets its value. On a loaded machine it may
  // itself outlast the short time-out, so it is asked again for up to a minute.
  double answer = 0.0;
  for (int attempt = 0; attempt < 200 && answer != 42.0; ++attempt) {
    Outcome again;
    answer = Run("2 * 21", again, 0.0);
    if (again.kind != 1)
      break;
  }
  EXPECT_EQ(answer, 42.0);
}

TEST_F(ScriptEngineTest, HeapExhaustionIsAnEngineErrorAndTheEngineStaysUsable) {
  // Filling the heap takes the collector a while: no time-out must cut it short.
  ZPScriptEngine patient(kGenerousTimeOutMs);
  rootList.AttachObserver(&patient.GetRootListObserver());
  SetRootList(true);
  Outcome outcome;
  double out = -1.0;
  patient.EvaluateScriptAsync("hog", KWCString("var hog = []; while (true) hog.push({a: [1]});"),
                              out, &outcome);
  EXPECT_EQ(out, 0.0);
  EXPECT_EQ(outcome.kind, 2);
  EXPECT_NE(outcome.text.find("memory"), std::string::npos) << outcome.text;
  patient.EvaluateScriptAsync("hog", KWCString("hog = null; 5"), out, nullptr);
  EXPECT_EQ(out, 5.0);
}

TEST_F(ScriptEngineTest, InvalidRootListAnswersZeroAndReportsNothing) {
  SetRootList(false);
  Outcome outcome;
  EXPECT_EQ(Run("5", outcome), 0.0);
  EXPECT_EQ(outcome.fired, 0);
  ZPCurveSamples samples(3, 1, 0, 2);
  engine.EvaluateScriptRangeAsync(samples, "c", KWCString("7"), &outcome);
  EXPECT_EQ(samples.GetCurve()[0], 0.0);
  EXPECT_EQ(outcome.fired, 0);
  SetRootList(true);
  EXPECT_EQ(Run("5"), 5.0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A process short of memory cannot start the engine (its thread's stack, its context): the
// request says so, and the expression is not locked, since nothing is wrong with it; once
// memory is back the next request starts the engine and gets its value. (A sanitizer's
// allocator needs room the limit takes away.)
TEST_F(ScriptEngineTest, AnEngineShortOfMemorySaysSoAndStartsOnceThereIsRoom) {
  // The engine's process-wide start is made once, before the limit.
  ASSERT_TRUE(JsContext::InitProcess());
  ASSERT_FALSE(engine.IsStarted());
  rlimit saved{};
  ASSERT_TRUE(TightenAddressSpace(&saved, size_t{1} << 20));
  Outcome outcome;
  double out = -42.0;
  engine.EvaluateScriptAsync("Blur:Radius", KWCString("1 + 2"), out, &outcome);
  const bool started = engine.IsStarted();
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_FALSE(started);
  EXPECT_EQ(out, -42.0);
  EXPECT_EQ(outcome.kind, ZPScriptEngine::ErrorHook::kEngineError);
  EXPECT_EQ(outcome.text,
            "There was not enough memory to start the expression engine: the expression "
            "Blur:Radius was not evaluated.");
  EXPECT_EQ(Run("1 + 2"), 3.0);
}
#endif

bool CurrentFrame(JsCall& call) {
  call.SetResult(ZPScriptEngine::FromCall(call)->GetCurrentTime());
  return true;
}

bool HasChannel(JsCall& call) {
  call.SetResult(ZPScriptEngine::FromCall(call)->GetCurrentChannel() ? 1.0 : 0.0);
  return true;
}

Outcome gInner;

// Evaluates a failing script nested, at another time, as a channel-reading function would.
bool NestedFailure(JsCall& call) {
  ZPScriptEngine* engine = ZPScriptEngine::FromCall(call);
  engine->UpdateGlobals(KWTimeValue{99.0, 30.0}, nullptr);
  double out = 0.0;
  engine->EvaluateScriptSync("inner", KWCString("\nthrow new Error('inner')"), out, &gInner);
  call.SetResult(out + 1.0);
  return true;
}

// Contexts made after the registration publish the functions: each test makes a fresh engine.
class VNScriptEngineTest : public ScriptEngineTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ZPScriptEngine::RegisterVNFunction("TestFrame", &CurrentFrame, 0));
    ASSERT_TRUE(ZPScriptEngine::RegisterVNFunction("TestNested", &NestedFailure, 0));
    ASSERT_TRUE(ZPScriptEngine::RegisterVNFunction("TestHasChannel", &HasChannel, 0));
  }
};

// A request that carries its own time and channel runs with them, through the slot and nested,
// and leaves the thread's pending globals to its next plain request.
TEST_F(VNScriptEngineTest, RequestCarriesItsOwnTimeAndChannel) {
  ChannelHeader channel;
  const KWCString script("VN.TestFrame() * 10 + VN.TestHasChannel()");
  engine.UpdateGlobals(KWTimeValue{5.0, 30.0}, nullptr);
  double out = 0.0;
  Outcome outcome;
  engine.EvaluateScriptAt(KWTimeValue{7.0, 30.0}, &channel, "c", script, out, &outcome);
  EXPECT_EQ(out, 71.0);
  EXPECT_EQ(outcome.kind, 0);
  EXPECT_EQ(Run("VN.TestFrame() * 10 + VN.TestHasChannel()"), 50.0);
}

TEST_F(VNScriptEngineTest, NestedEvaluationKeepsTheOuterStateAndOutcome) {
  engine.UpdateGlobals(KWTimeValue{12.0, 30.0}, nullptr);
  Outcome outer;
  EXPECT_EQ(Run("VN.TestNested() + VN.TestFrame()", outer), 13.0);
  EXPECT_EQ(outer.kind, 0);
  EXPECT_EQ(outer.fired, 1);
  EXPECT_EQ(gInner.kind, 2);
  EXPECT_EQ(gInner.fired, 1);
  EXPECT_NE(gInner.text.find("inner"), std::string::npos);
}

TEST_F(VNScriptEngineTest, RangeRequestSamplesTheTimeSpan) {
  ZPScriptEngine& fresh = engine;

  ZPCurveSamples samples(5, 1, 10, 30);
  fresh.EvaluateScriptRangeAsync(samples, "c", KWCString("VN.TestFrame() * 2"), nullptr);
  EXPECT_EQ(std::vector<double>(samples.GetCurve(), samples.GetCurve() + 5),
            (std::vector<double>{20, 30, 40, 50, 60}));
  EXPECT_EQ(samples.GetKeyframe(1), 15);

  ZPCurveSamples one(1, 1, 4, 9);
  fresh.EvaluateScriptRangeAsync(one, "c", KWCString("VN.TestFrame()"), nullptr);
  EXPECT_EQ(one.GetCurve()[0], 4.0);
}

TEST_F(ScriptEngineTest, TwoThreadsEvaluateAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(2, 0);
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([this, t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        const std::string text = std::to_string(t * 1000 + i) + " + 0.5";
        double out = 0;
        Outcome outcome;
        engine.EvaluateScriptAsync("par", KWCString(text.c_str()), out, &outcome);
        if (out != t * 1000 + i + 0.5 || outcome.kind != 0) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, (std::vector<int>{0, 0}));
}

}  // namespace
