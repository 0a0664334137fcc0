// The group runner passes a group's output and status through, and when a test crashes, ends
// the process or hangs, names it and every test of the group that did not run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// What one run of the runner left behind. `status` stays -1 if the command could not be started or
// did not exit normally.
struct Outcome {
  std::string output;
  int status = -1;
};

Outcome RunFixture(const std::string& mode) {
  // GROUP_RUNNER and GROUP_RUNNER_FIXTURE are string literals joined in by the preprocessor. The
  // limit of 2 s cuts short the fixture's ten-minute sleep, and 2>&1 puts both output streams into
  // the one pipe.
  const std::string command = "env GROUP_RUNNER_MODE=" + mode + " '" GROUP_RUNNER "'" +
                              " --hang-seconds 2 '" GROUP_RUNNER_FIXTURE "' 2>&1";
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return run;
  char buffer[4096];
  size_t n;
  // Reads to the end of the output before pclose waits for the command, so a full pipe cannot
  // block it.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(GroupRunner, PassesAndFailuresAreGoogleTestsOwn) {
  const Outcome passed = RunFixture("pass");
  EXPECT_EQ(passed.status, 0) << passed.output;
  EXPECT_FALSE(Has(passed.output, "test_group_runner:")) << passed.output;

  const Outcome failed = RunFixture("fail");
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_TRUE(Has(failed.output, "[  FAILED  ] Fixture.Second")) << failed.output;
  // An ordinary failure does not end the process: the third test still runs, and no test is
  // reported as lost.
  EXPECT_FALSE(Has(failed.output, "not run")) << failed.output;
}

TEST(GroupRunner, LostTestsAreNamed) {
  struct Case {
    const char* mode;
    const char* says;
  };
  // Signal 6 is SIGABRT, from the fixture's abort().
  const Case cases[] = {
      {"crash", "Fixture.Second crashed: signal 6"},
      {"exit", "Fixture.Second ended the process with status 0"},
      {"hang", "Fixture.Second hung: still running after 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Outcome run = RunFixture(c.mode);
    // The runner reports failure even where the fixture itself exits with status 0, since a test
    // was lost.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, c.says)) << run.output;
    EXPECT_TRUE(Has(run.output, "1 test(s) did not run:")) << run.output;
    EXPECT_TRUE(Has(run.output, "not run: Fixture.Third")) << run.output;
    EXPECT_FALSE(Has(run.output, "not run: Fixture.First")) << run.output;
  }
}

}  // namespace
