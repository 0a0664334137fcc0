// Runs one group of GoogleTest tests in one process and makes sure none is lost.
//
//   test_group_runner [--hang-seconds N] EXECUTABLE [ARGUMENTS...]
//
// The executable's output (standard output and error, in order) is passed through. The runner
// follows GoogleTest's "[ RUN      ]" and result lines: a test that crashes the process, or
// runs longer than the hang limit (the process is then killed), is named, and so is every test
// of the group that did not run because of it. A process that ends early with status 0 (a test
// that called exit) fails too. The exit status is the executable's, or 1 when anything was lost.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kRun = "[ RUN      ] ";
constexpr std::string_view kResults[] = {"[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "};
constexpr std::string_view kPassedLine = "[  PASSED  ] ";

// The test name of a GoogleTest status line: what follows the tag up to a blank or a comma
// (", where GetParam() = …").
std::string NameAfter(std::string_view line, std::string_view tag) {
  line.remove_prefix(tag.size());
  const size_t end = line.find_first_of(" ,\t\r");
  return std::string(line.substr(0, end));
}

// Runs the executable with `arguments` and returns its standard output; empty on failure.
std::string Capture(const std::vector<std::string>& arguments) {
  int fds[2];
  if (pipe(fds) != 0)
    return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    break;
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

// The full names of the tests the executable would run with `arguments` (its filter).
std::vector<std::string> ListTests(std::vector<std::string> arguments) {
  arguments.push_back("--gtest_list_tests");
  const std::string listing = Capture(arguments);
  std::vector<std::string> tests;
  std::string suite;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos)
      end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    start = end + 1;
    const size_t comment = line.find("  #");
    if (comment != std::string_view::npos)
      line = line.substr(0, comment);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.empty())
      continue;
    if (line.front() != ' ') {
      suite = std::string(line);
      continue;
    }
    const size_t first = line.find_first_not_of(' ');
    tests.push_back(suite + std::string(line.substr(first)));
  }
  return tests;
}

void Say(const std::string& text) {
  std::fprintf(stdout, "test_group_runner: %s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int hangSeconds = 300;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--hang-seconds") == 0) {
    hangSeconds = std::atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || hangSeconds <= 0) {
    std::fprintf(stderr, "usage: test_group_runner [--hang-seconds N] EXECUTABLE [ARGS...]\n");
    return 2;
  }
  std::vector<std::string> arguments(argv + first, argv + argc);

  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("test_group_runner: pipe");
    return 1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("test_group_runner: fork");
    return 1;
  }
  if (pid == 0) {
    // Its own process group, so that a hang takes down whatever the tests started too.
    setpgid(0, 0);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv(argv[first], argv + first);
    std::fprintf(stderr, "test_group_runner: cannot run %s: %s\n", argv[first],
                 std::strerror(errno));
    _exit(127);
  }
  setpgid(pid, pid);
  close(fds[1]);

  using Clock = std::chrono::steady_clock;
  std::set<std::string> finished;
  std::string running;
  Clock::time_point runningSince = Clock::now();
  bool passedLine = false;
  bool hung = false;
  std::string pending;

  auto takeLine = [&](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (line.substr(0, kRun.size()) == kRun) {
      running = NameAfter(line, kRun);
      runningSince = Clock::now();
      return;
    }
    if (line.substr(0, kPassedLine.size()) == kPassedLine) {
      passedLine = true;
      return;
    }
    for (std::string_view tag : kResults) {
      if (line.substr(0, tag.size()) != tag)
        continue;
      std::string name = NameAfter(line, tag);
      if (name == running)
        running.clear();
      finished.insert(std::move(name));
      return;
    }
  };

  char buffer[8192];
  for (;;) {
    pollfd entry{fds[0], POLLIN, 0};
    const int ready = poll(&entry, 1, 1000);
    if (ready < 0 && errno != EINTR)
      break;
    if (ready > 0) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        takeLine(std::string_view(pending).substr(start, end - start));
      pending.erase(0, start);
      std::fflush(stdout);
    }
    if (!running.empty() && Clock::now() - runningSince > std::chrono::seconds(hangSeconds)) {
      hung = true;
      kill(-pid, SIGKILL);
      break;
    }
  }
  if (!pending.empty())
    takeLine(pending);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Whatever the tests left running in the group goes with them.
  kill(-pid, SIGKILL);

  const bool exited = WIFEXITED(status);
  const int code = exited ? WEXITSTATUS(status) : 1;
  const bool lost = hung || !exited || !running.empty() || (code == 0 && !passedLine);
  if (!lost)
    return code;

  if (hung)
    Say(running + " hung: still running after " + std::to_string(hangSeconds) +
        " s; the process was killed");
  else if (!exited)
    Say((running.empty() ? std::string("the process") : running) + " crashed: signal " +
        std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")");
  else if (!running.empty())
    Say(running + " ended the process with status " + std::to_string(code));
  else
    Say("the process ended with status " + std::to_string(code) +
        " before GoogleTest's summary");

  std::vector<std::string> notRun;
  for (std::string& test : ListTests(arguments))
    if (test != running && finished.count(test) == 0)
      notRun.push_back(std::move(test));
  if (notRun.empty()) {
    Say("every other test of the group ran");
  } else {
    Say(std::to_string(notRun.size()) + " test(s) did not run:");
    for (const std::string& test : notRun)
      Say("  not run: " + test);
  }
  return 1;
}
