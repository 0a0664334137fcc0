// A GoogleTest program for the group runner's tests: its middle test passes, fails, crashes,
// ends the process or hangs, as GROUP_RUNNER_MODE says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const char* Mode() {
  const char* mode = std::getenv("GROUP_RUNNER_MODE");
  return mode ? mode : "pass";
}

TEST(Fixture, First) {}

TEST(Fixture, Second) {
  const char* mode = Mode();
  if (std::strcmp(mode, "fail") == 0)
    ADD_FAILURE() << "failed on purpose";
  // An abort, not a segmentation fault: AddressSanitizer turns the latter into an exit.
  if (std::strcmp(mode, "crash") == 0)
    std::abort();
  if (std::strcmp(mode, "exit") == 0)
    std::exit(0);
  if (std::strcmp(mode, "hang") == 0)
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

TEST(Fixture, Third) {}

}  // namespace
