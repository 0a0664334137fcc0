/*
 * Tests how an expression rewrites, evaluates, loads and saves its text and how it reports
 * failures. The fixture joins one expression to an engine and to a handler that records messages.
 * SetScript keeps the user's text and derives the text the engine runs; Evaluate gives a number,
 * or 0 with a report. A result that is no number or a time-out locks the expression, while an
 * error raised by the script does not. The file tests add a temporary folder of their own.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channels/curve_samples.h"
#include "channels/expression.h"
#include "channels/script_engine.h"
#include "document/workspace.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/file.h"

namespace {

class RecordingHandler : public ZPExpression::ErrorHandler {
 public:
  const char* GetSourceName() override { return "Glow:Size"; }
  void ReportError(const KWCString& message) override { errors.emplace_back(message.Get()); }
  void ExpressionChanged(const KWCString& text) override { changes.emplace_back(text.Get()); }

  std::vector<std::string> errors;
  std::vector<std::string> changes;
};

class ExpressionTest : public ::testing::Test {
 protected:
  ExpressionTest() : engine(300), expression(&engine, &handler) {
    // The observer has to be attached before the list is made valid and fires, or the engine would
    // miss the notification.
    rootList.AttachObserver(&engine.GetRootListObserver());
    rootList.SetValid(true);
    rootList.FireNotifications();
  }

  double At(double frame) { return expression.Evaluate(KWTimeValue{frame, 30.0}, 0.0, 1); }

  // The order of the members matters: the expression is given pointers to the engine and the
  // handler, so it is built last and destroyed first.
  ZPScriptEngine engine;
  ZPWorkspace::RootListHook rootList;
  RecordingHandler handler;
  ZPExpression expression;
};

TEST(ExpressionRewriteTest, BackslashesInDoubleQuotedStringsStayLiteral) {
  // Inside double quotes a backslash is doubled unless it escapes a quote; in single quotes and
  // outside strings it stays as it is. The literals carry C++ escapes on top: the second case is
  // "a\nb" as typed and "a\\nb" for the engine.
  const struct {
    const char* user;
    const char* engine;
  } cases[] = {
      {"", ""},
      {"x = \"a\\nb\"", "x = \"a\\\\nb\""},
      {"x = 'a\\nb'", "x = 'a\\nb'"},
      {"a \\ b", "a \\ b"},
      {"\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\""},
      {"\"c:\\dir\" + '\\t'", "\"c:\\\\dir\" + '\\t'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(ZPExpression::RewriteForEngine(KWCString(c.user)).Get()), c.engine)
        << c.user;
  }
}

TEST_F(ExpressionTest, SetScriptKeepsTheUserTextAndRunsTheEngineText) {
  expression.SetScript(KWCString("\"a\\tb\".length"));
  KWCString user;
  KWCString rewritten;
  expression.GetScript(user);
  expression.GetEngineScript(rewritten);
  EXPECT_STREQ(user.Get(), "\"a\\tb\".length");
  EXPECT_STREQ(rewritten.Get(), "\"a\\\\tb\".length");
  // The four characters are a, backslash, t and b. Had the engine read \t as a tab, the length
  // would be 3.
  EXPECT_EQ(At(0), 4.0);
  ASSERT_FALSE(handler.changes.empty());
}

// Two renders at once, each judging its frame by the failures in its own scope: one's failing
// expression is not blamed on the other, while the process's count tells of it.
TEST_F(ExpressionTest, FailureScopesCountOnlyTheirOwnThreadsFailures) {
  RecordingHandler otherHandler;
  ZPExpression good(&engine, &otherHandler);
  good.SetScript(KWCString("1 + 1"));
  expression.SetScript(KWCString("'text'"));
  // Read after the scripts are set, so only failures from the evaluations below are counted.
  const uint64_t before = ZPExpression::FailureCount();
  ZPExpressionFailureScope outer;
  // Starts at 1, so the check for 0 passes only if the thread has stored its own count.
  uint64_t goodFailures = 1;
  std::thread other([&] {
    ZPExpressionFailureScope scope;
    for (double frame = 0; frame < 20; ++frame)
      EXPECT_EQ(good.Evaluate(KWTimeValue{frame, 30.0}, 0.0, 1), 2.0);
    goodFailures = scope.Count();
  });
  {
    ZPExpressionFailureScope inner;
    EXPECT_EQ(At(1), 0.0);
    EXPECT_EQ(inner.Count(), 1u);
    EXPECT_EQ(std::string(inner.Last().View()), handler.errors.at(0));
  }
  // The join has to come before goodFailures is read, since the other thread writes it.
  other.join();
  EXPECT_EQ(goodFailures, 0u);
  EXPECT_EQ(outer.Count(), 1u);  // counted in the scope the inner one was nested in too
  EXPECT_EQ(ZPExpression::FailureCount(), before + 1);
  // The end of the inner scope makes the outer one current again on this thread.
  EXPECT_EQ(ZPExpressionFailureScope::Current(), &outer);
}

TEST_F(ExpressionTest, NonNumberLocksUntilTheTextIsSetAgain) {
  expression.SetScript(KWCString("'text'"));
  EXPECT_EQ(At(1), 0.0);
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_TRUE(expression.IsLocked());
  EXPECT_NE(handler.errors[0].find("Glow:Size"), std::string::npos);
  // Locked: the stored error is repeated and nothing runs.
  EXPECT_EQ(At(2), 0.0);
  EXPECT_EQ(handler.errors.size(), 2u);
  EXPECT_EQ(handler.errors[1], handler.errors[0]);
  expression.SetScript(KWCString("8"));
  EXPECT_FALSE(expression.IsLocked());
  EXPECT_EQ(At(3), 8.0);
}

TEST_F(ExpressionTest, EngineErrorsAreReportedButDoNotLock) {
  // The name does not exist, so the script raises an error when it runs. It is reported once, and
  // the expression may still be evaluated again.
  expression.SetScript(KWCString("nothing.here"));
  EXPECT_EQ(At(0), 0.0);
  EXPECT_EQ(handler.errors.size(), 1u);
  EXPECT_FALSE(expression.IsLocked());
}

TEST_F(ExpressionTest, EndlessLoopLocksWithTheTimeOut) {
  expression.SetScript(KWCString("for (;;) {}"));
  EXPECT_EQ(At(0), 0.0);
  EXPECT_TRUE(expression.IsLocked());
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_NE(handler.errors[0].find("Glow:Size"), std::string::npos);
  // A second expression on the same engine shows that the engine still works after it has cut off
  // the loop.
  ZPExpression other(&engine, &handler);
  other.SetScript(KWCString("6 * 7"));
  EXPECT_EQ(other.Evaluate(KWTimeValue{0, 30}, 0.0, 1), 42.0);
}

TEST_F(ExpressionTest, CurveRunsTheEngineText) {
  expression.SetScript(KWCString("\"\\\\\".length"));
  ZPCurveSamples samples(3, 1, 0, 2);
  EXPECT_TRUE(expression.EvaluateCurve(samples, 0.0, 1));
  // Compared with a single evaluation and not with a fixed number, so both ways must run the same
  // rewritten text.
  EXPECT_EQ(std::vector<double>(samples.GetCurve(), samples.GetCurve() + 3),
            std::vector<double>(3, At(0)));
}

class ExpressionFileTest : public ExpressionTest {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vjs-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer. The folder is stored only
    // once that has succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    GetRecordingSinkKW()->Clear();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder;
};

TEST_F(ExpressionFileTest, RoundTripThroughAnExpressionFile) {
  // Mixed line ends and a backslash in double quotes show that the file holds the user's text byte
  // for byte, not the engine's version.
  const char* text = "// wobble\r\nvar t = VN.GetCurrentFrame();\nMath.sin(t) * \"\\x\".length";
  expression.SetScript(KWCString(text));
  KWCFileSpec spec((folder + "/wobble.txt").c_str());
  ASSERT_EQ(expression.SaveScript(spec), 1);
  // SaveScript changes the caller's spec to the .vjs extension, so the same spec finds the file
  // again when loading.
  EXPECT_EQ(spec.GetFileName(), "wobble.vjs");
  EXPECT_EQ(Read(folder + "/wobble.vjs"), text);

  ZPExpression loaded(&engine, &handler);
  ASSERT_EQ(loaded.LoadScript(spec), 1);
  KWCString back;
  loaded.GetScript(back);
  EXPECT_STREQ(back.Get(), text);
}

TEST_F(ExpressionFileTest, LoadStopsAtTheFirstNul) {
  const std::string path = folder + "/cut.vjs";
  // The length is given because the literal contains a NUL: 5 characters, the NUL and 7 more make
  // 13. Without it the string would end at the NUL.
  std::ofstream(path, std::ios::binary) << std::string("1 + 2\0garbage", 13);
  ASSERT_EQ(expression.LoadScript(KWCFileSpec(path.c_str())), 1);
  KWCString back;
  expression.GetScript(back);
  EXPECT_STREQ(back.Get(), "1 + 2");
  EXPECT_EQ(expression.LoadScript(KWCFileSpec((folder + "/missing.vjs").c_str())), 0);
}

// A write that fails part-way (the file-size limit stands in for a full disk) leaves the
// target as it was and tells the user.
TEST_F(ExpressionFileTest, FailedWriteLeavesTheTargetAndTellsTheUser) {
  const std::string path = folder + "/kept.vjs";
  std::ofstream(path, std::ios::binary) << "old";
  // The 200000 bytes are far above the limit of 1000 set below, so the write starts and then
  // fails.
  expression.SetScript(KWCString(std::string(200000, ' ').c_str()));

  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit small = previous;
  small.rlim_cur = 1000;
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead, so
  // this has to come before the limit is set.
  sighandler_t previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  KWCFileSpec spec(path.c_str());
  const int32_t saved = expression.SaveScript(spec);
  // The limit covers the whole process, so it is lifted before the checks, whose own output might
  // go to a file. Only the soft limit was lowered, which is why it can be raised again without
  // privileges.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(saved, 0);
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
}

}  // namespace
