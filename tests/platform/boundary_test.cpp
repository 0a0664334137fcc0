#include "platform/kw/boundary.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/kw/env.h"
#include "platform/kwclass/job.h"
#include "tests/support/recording_boundary_handler.h"

namespace {

class BoundaryTest : public ::testing::Test {
 protected:
  RecordingBoundaryHandler handler_;
};

TEST(BoundaryWithoutHandler, TheFailureGoesOnUp) {
  // The engine's own checks and their tests: nothing catches.
  ASSERT_EQ(GetBoundaryHandlerKW(), nullptr);
  bool ran = false;
  // A name that costs work is not made where no one takes the failures.
  bool named = false;
  auto name = [&named] {
    named = true;
    return std::string("Work");
  };
  EXPECT_TRUE(RunCommandAtBoundaryKW(name, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(named);
  EXPECT_THROW(RunCommandAtBoundaryKW("Work", [] { KW_ASSERT(1 == 2); }), KWAssertFail);
}

TEST_F(BoundaryTest, AFailureStopsTheBodyAndReachesTheHandlerWithItsPlace) {
  bool after = false;
  int line = 0;
  const bool finished = RunCommandAtBoundaryKW("Fail Now", [&] {
    line = __LINE__ + 1;
    KW_ASSERT_MSG(false, "the count is even");
    after = true;
  });
  EXPECT_FALSE(finished);
  EXPECT_FALSE(after);
  ASSERT_EQ(handler_.failed, std::vector<uint64_t>{0});
  EXPECT_TRUE(handler_.left.empty());
  EXPECT_EQ(handler_.commands, std::vector<std::string>{"Fail Now"});
  // The source's folder and name, not the build's path.
  EXPECT_EQ(handler_.places[0],
            "platform/boundary_test.cpp:" + std::to_string(line) + " (the count is even)");
}

TEST_F(BoundaryTest, TheInnermostBoundaryTakesTheFailureAndTheOuterGoesOn) {
  // A dialog's loop inside a menu command: the dialog's button fails, the command carries on.
  bool outerGoesOn = false;
  EXPECT_TRUE(RunCommandAtBoundaryKW("Preferences...", [&] {
    EXPECT_FALSE(RunAtBoundaryKW(kKWBoundaryCommand, "\"OK\" in Preferences",
                                 [] { KW_ASSERT(false); }));
    outerGoesOn = true;
  }));
  EXPECT_TRUE(outerGoesOn);
  EXPECT_EQ(handler_.failed, std::vector<uint64_t>{1});
  EXPECT_EQ(handler_.left, std::vector<uint64_t>{0});
  EXPECT_EQ(handler_.commands, std::vector<std::string>{"\"OK\" in Preferences"});
}

TEST_F(BoundaryTest, ABoundaryWithoutANameTakesTheOneItRunsIn) {
  // A key's command is named after the key.
  RunCommandAtBoundaryKW([] { return std::string("the key Ctrl+K"); },
                         [] { RunCommandAtBoundaryKW("", [] { KW_ASSERT(false); }); });
  RunCommandAtBoundaryKW("", [] { KW_ASSERT(false); });
  EXPECT_EQ(handler_.commands, (std::vector<std::string>{"the key Ctrl+K", "a command"}));
}

// Not only a failed check: whatever a command throws is taken where the check would be, with
// the mark the handler puts the document back to, and never goes on up into the window system.
struct ThrownCase {
  const char* name;
  void (*thrower)();
  KWBoundaryFailure::Kind kind;
  // Empty: what the exception says of itself.
  std::string place;
};

std::string WhatOf(void (*thrower)()) {
  try {
    thrower();
  } catch (const std::exception& thrown) {
    return thrown.what();
  }
  return std::string();
}

TEST_F(BoundaryTest, EveryExceptionIsTakenAtTheBoundaryWithItsMark) {
  const ThrownCase cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, KWBoundaryFailure::kMemory, ""},
      {"too long a vector",
       [] { std::vector<double>().reserve(std::vector<double>().max_size() + 1); },
       KWBoundaryFailure::kMemory, ""},
      {"runtime_error", [] { throw std::runtime_error("the disk went"); },
       KWBoundaryFailure::kOther, "the disk went"},
      {"not a std::exception", [] { throw 42; }, KWBoundaryFailure::kOther,
       "an exception of an unknown kind"},
  };
  for (const ThrownCase& thrown : cases) {
    RecordingBoundaryHandler handler;
    bool outerGoesOn = false;
    bool finished = true;
    // Inside a command, as a dialog's button inside its menu command: the inner one takes it.
    EXPECT_TRUE(RunCommandAtBoundaryKW("Preferences...", [&] {
      finished = RunAtBoundaryKW(kKWBoundaryCommand, "\"OK\" in Preferences", thrown.thrower);
      outerGoesOn = true;
    })) << thrown.name;
    EXPECT_FALSE(finished) << thrown.name;
    EXPECT_TRUE(outerGoesOn) << thrown.name;
    EXPECT_EQ(handler.failed, std::vector<uint64_t>{1}) << thrown.name;
    EXPECT_EQ(handler.left, std::vector<uint64_t>{0}) << thrown.name;
    EXPECT_EQ(handler.commands, std::vector<std::string>{"\"OK\" in Preferences"}) << thrown.name;
    EXPECT_EQ(handler.failures, std::vector<KWBoundaryFailure::Kind>{thrown.kind}) << thrown.name;
    ASSERT_EQ(handler.places.size(), 1u) << thrown.name;
    EXPECT_EQ(handler.places[0], thrown.place.empty() ? WhatOf(thrown.thrower) : thrown.place)
        << thrown.name;
  }
}

TEST(BoundaryWithoutHandler, AnyExceptionGoesOnUp) {
  ASSERT_EQ(GetBoundaryHandlerKW(), nullptr);
  EXPECT_THROW(RunAtBoundaryKW(kKWBoundaryBackground, "the tick", [] { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_THROW(RunCommandAtBoundaryKW("Work", [] { throw 42; }), int);
}

TEST_F(BoundaryTest, TheWaitCursorRaisedByTheStoppedWorkGoesDown) {
  const int32_t before = BusyDepthKW();
  RunCommandAtBoundaryKW("Render", [] {
    BusyKW();
    BusyKW();
    KW_ASSERT(false);
  });
  EXPECT_EQ(BusyDepthKW(), before);
}

TEST_F(BoundaryTest, NoOtherThreadIsCaught) {
  // The handler puts back state of the main thread; a worker's failure is not its to take.
  bool thrown = false;
  std::thread worker([&] {
    try {
      RunCommandAtBoundaryKW("Work", [] { KW_ASSERT(false); });
    } catch (const KWAssertFail&) {
      thrown = true;
    }
  });
  worker.join();
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(handler_.kinds.empty());
}

// A job whose run breaks an invariant.
class FailingJob : public KWCJob {
 public:
  int32_t runs = 0;
  int32_t aborts = 0;

 protected:
  int32_t JobRun(KWJob*) override {
    ++runs;
    KW_ASSERT(runs > 1);
    return 1;
  }
  int32_t JobAbort(KWJob*) override {
    ++aborts;
    return 1;
  }
};

class SteadyJob : public KWCJob {
 public:
  int32_t runs = 0;

 protected:
  int32_t JobRun(KWJob* job) override {
    ++runs;
    job->flags |= kKWJobPolls;
    return 0;
  }
};

TEST_F(BoundaryTest, AJobWhoseRunFailsEndsAndTheOthersRunOn) {
  FailingJob failing;
  SteadyJob steady;
  failing.StartJob(0);
  steady.StartJob(0);
  EXPECT_EQ(RunJobsKW(), 2);
  EXPECT_EQ(handler_.failed.size(), 1u);
  EXPECT_FALSE(failing.IsJobStarted());
  EXPECT_EQ(failing.aborts, 1);
  EXPECT_EQ(RunJobsKW(), 1);
  EXPECT_EQ(failing.runs, 1);
  EXPECT_EQ(steady.runs, 2);
  steady.RemoveJob();
}

}  // namespace
