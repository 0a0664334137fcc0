/*
 * Checks how the process's environment record is filled from environment variables and the command
 * line, then the error mode, the busy counter and the message output. The tests work on the one
 * record GetEnvKW returns, so the fixture saves its fields before each test and writes them back
 * afterwards. InitEnvKW reads the variables when it is called, so the ScopedEnv objects have to be
 * built before it.
 */
#include "platform/kw/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the scope of a test.
class ScopedEnv {
public:
  // Only the pointer to the name is kept, so the name must outlive the object. The old value is
  // copied, since setenv may invalidate what getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name))
      old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable did not exist, which differs from one set to an empty
    // text.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

// Each test works in a private temporary home and gives the process's record back as it
// found it, so later suites see no deleted folder.
class Env : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kwenv_test_XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    const KWEnv& env = GetEnvKW();
    savedApp_ = env.appFolder;
    savedUser_ = env.userFolder;
    savedCommandLine_ = env.commandLine;
    savedProcessors_ = env.processors;
    savedInUse_ = env.processorsInUse;
  }
  void TearDown() override {
    KWEnv& env = GetEnvKW();
    env.appFolder = savedApp_;
    env.userFolder = savedUser_;
    env.commandLine = savedCommandLine_;
    env.processors = savedProcessors_;
    env.processorsInUse = savedInUse_;
    fs::remove_all(home_);
  }

  std::string home_;

private:
  std::string savedApp_;
  std::string savedUser_;
  std::vector<std::string> savedCommandLine_;
  int32_t savedProcessors_ = 1;
  int32_t savedInUse_ = 1;
};

TEST_F(Env, FillsFoldersCommandLineAndProcessors) {
  ScopedEnv app("VANDREL_APP_DIR", "/opt/vandrel-test");
  ScopedEnv config("XDG_CONFIG_HOME", (home_ + "/config").c_str());
  const char* argv[] = {"vandrel", "-render", "shot.wsp"};
  InitEnvKW(3, argv);

  const KWEnv& env = GetEnvKW();
  EXPECT_EQ(env.appFolder, "/opt/vandrel-test");
  // The program's name, argv[0], is left out: three arguments give two entries.
  EXPECT_EQ(env.commandLine, (std::vector<std::string>{"-render", "shot.wsp"}));
  EXPECT_EQ(env.userFolder, home_ + "/config/vandrel");
  struct stat info {};
  ASSERT_EQ(stat(env.userFolder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The temporary home was new and empty, so this owner-only mode comes from InitEnvKW creating
  // the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_GE(env.processors, 1);
  EXPECT_EQ(env.processors, GetProcessorsKW());
  EXPECT_EQ(env.processorsInUse.load(), env.processors);
}

TEST_F(Env, FindsTheApplicationFolderBesideThePlatformLibrary) {
  ScopedEnv app("VANDREL_APP_DIR", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv homeEnv("HOME", home_.c_str());
  InitEnvKW(0, nullptr);
  // libkw.so is built into the build's application folder, which has Locale/.
  EXPECT_EQ(fs::canonical(GetEnvKW().appFolder), fs::canonical(VANDREL_APP_DIR));
  EXPECT_EQ(GetEnvKW().userFolder, home_ + "/.config/vandrel");
  EXPECT_TRUE(fs::is_directory(GetEnvKW().userFolder));
  EXPECT_TRUE(GetEnvKW().commandLine.empty());
}

TEST_F(Env, ErrorModeBusyDepthAndDiagnostics) {
  const uint32_t original = SetErrorModeKW(5);
  // The setter returns the mode it replaces, so this call both checks the 5 and restores the
  // original.
  EXPECT_EQ(SetErrorModeKW(original), 5u);

  const int32_t depth = BusyDepthKW();
  BusyKW();
  BusyKW();
  EXPECT_EQ(BusyDepthKW(), depth + 2);
  // From depth + 2 this is three calls too many. The surplus is dropped, not owed: the next BusyKW
  // gives 1.
  for (int i = 0; i < depth + 5; ++i)
    NotBusyKW();
  EXPECT_EQ(BusyDepthKW(), 0); // never below 0
  BusyKW();
  EXPECT_EQ(BusyDepthKW(), 1);
  NotBusyKW();

  ::testing::internal::CaptureStderr();
  // A message without a line end gets one, and one that already has it gets no second.
  HdcMessageRun("frame %d", 12);
  HdcMessageRun("done\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "frame 12\ndone\n");
}

} // namespace
