/*
 * Checks the private temporary folder of a process, and files created under names not yet in use.
 * The folder is made on first request, remembered, and removed on demand or at exit; making one
 * also sweeps away folders left by processes that were killed. Since that memory belongs to the
 * process, several tests fork or start a process of their own, and pipes, a report file and exit
 * codes carry the results back.
 */
#include "platform/kw/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/kw/files.h"
#include "platform/kw/path.h"

namespace {

// stat follows links, so a link to a folder counts as one; a missing path is simply false.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sets environment variables for one test and puts the old values back.
class TempScopedEnv {
 public:
  // The old value is copied because setenv may invalidate the pointer from getenv. The name is
  // kept as a pointer and must outlive the object.
  TempScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again, not left empty. Objects in a test body are
  // destroyed before TearDown, which therefore runs with the old environment.
  ~TempScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mkdtemp(parent_.data()), nullptr);
    // A folder remembered from earlier in the process would otherwise be handed out again, in
    // place of a new one below this test's parent.
    kw::RemovePrivateTempFolder();
  }
  void TearDown() override {
    kw::RemovePrivateTempFolder();
    std::filesystem::remove_all(parent_);
  }

  std::string parent_ = "/tmp/vandrel-tempfolder-test-XXXXXX";
};

TEST_F(TempFolderTest, IsPrivateUniqueAndUnderTheRuntimeFolder) {
  TempScopedEnv runtime("XDG_RUNTIME_DIR", parent_);
  const std::string folder = kw::PrivateTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(kw::FolderOf(folder), parent_);
  EXPECT_EQ(kw::FileNameOf(folder).rfind("vandrel-", 0), 0u);
  struct stat info;
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  // The mask takes in the setuid, setgid and sticky bits, so the mode must be 0700 with nothing
  // added.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(kw::PrivateTempFolder(), folder);

  // A file inside shows that removal also works on a folder that isn't empty.
  std::ofstream(kw::JoinPath(folder, "scratch")) << "x";
  kw::RemovePrivateTempFolder();
  EXPECT_FALSE(IsFolder(folder));
  EXPECT_NE(kw::PrivateTempFolder(), folder);
}

TEST_F(TempFolderTest, UnusableRuntimeFolderFallsBackToTmpdir) {
  // The runtime path exists but is a plain file, so no folder can be made in it and TMPDIR has to
  // be used.
  std::string notAFolder = kw::JoinPath(parent_, "file");
  std::ofstream(notAFolder) << "x";
  TempScopedEnv runtime("XDG_RUNTIME_DIR", notAFolder);
  TempScopedEnv tmpdir("TMPDIR", parent_);
  EXPECT_EQ(kw::FolderOf(kw::PrivateTempFolder()), parent_);
}

TEST_F(TempFolderTest, ForkedChildNeverRemovesTheParentsFolder) {
  TempScopedEnv runtime("XDG_RUNTIME_DIR", parent_);
  const std::string parentFolder = kw::PrivateTempFolder();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // The child inherits the memory of the parent's folder, yet this call must leave that folder
    // alone, and the next must make a new one.
    kw::RemovePrivateTempFolder();
    const std::string own = kw::PrivateTempFolder();
    bool written = write(fds[1], own.c_str(), own.size()) == static_cast<ssize_t>(own.size());
    kw::RemovePrivateTempFolder();
    // _exit skips the exit handlers and the rest of the test program, which belong to the parent.
    _exit(written ? 0 : 1);
  }
  // With its own write end closed, the parent's read ends if the child dies without writing,
  // instead of waiting forever.
  close(fds[1]);
  char path[4096] = {};
  // One byte less than the zeroed buffer keeps the text terminated.
  ssize_t length = read(fds[0], path, sizeof path - 1);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_GT(length, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(std::string(path), parentFolder);
  EXPECT_FALSE(IsFolder(path));
  EXPECT_TRUE(IsFolder(parentFolder));
}

// Run in a process of its own by the next test: makes the folder, names it, and exits.
TEST(TempFolderExitProbe, DISABLED_MakeFolderAndExit) {
  // Without the variable the probe does nothing, even when disabled tests are run by hand.
  const char* report = std::getenv("VANDREL_TEMP_FOLDER_REPORT");
  if (report != nullptr)
    std::ofstream(report) << kw::PrivateTempFolder();
}

TEST_F(TempFolderTest, RemovedWhenTheProcessExits) {
  std::string report = kw::JoinPath(parent_, "report");
  TempScopedEnv reportEnv("VANDREL_TEMP_FOLDER_REPORT", report);
  TempScopedEnv runtime("XDG_RUNTIME_DIR", parent_);
  // A fresh process: a forked copy of this one would run other tests' exit handlers too.
  pid_t child = fork();
  if (child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    // This starts the same test program again with just the probe, which inherits the two
    // variables set above. The DISABLED_ prefix keeps the probe out of normal runs, hence the
    // extra flag.
    execl("/proc/self/exe", "platform_tests", "--gtest_also_run_disabled_tests",
          "--gtest_filter=TempFolderExitProbe.DISABLED_MakeFolderAndExit", "--gtest_brief=1",
          static_cast<char*>(nullptr));
    // Reached only if execl fails; the code then fails the exit status check below.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(report);
  std::string folder;
  std::getline(in, folder);
  EXPECT_EQ(kw::FolderOf(folder), parent_);
  EXPECT_FALSE(IsFolder(folder));
}

TEST_F(TempFolderTest, ExclusiveFilesArePrivateAndDistinct) {
  // Equal names collapse in a set, so 50 entries at the end prove 50 different files.
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string path;
    int fd = kw::CreateExclusiveFile(parent_, "script-", ".vsc", &path);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::string name = kw::FileNameOf(path);
    EXPECT_EQ(name.rfind("script-", 0), 0u);
    EXPECT_EQ(kw::ExtensionOf(name), ".vsc");
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);

  std::string path;
  // A slash in the prefix is a bad parameter and not a path into a folder "a"; a missing parent
  // folder has an error of its own.
  EXPECT_EQ(kw::CreateExclusiveFile(parent_, "a/b", "", &path), -1);
  EXPECT_EQ(GetErrorKW(), kwFileErrBadParam);
  EXPECT_EQ(kw::CreateExclusiveFile(kw::JoinPath(parent_, "missing"), "x", "", &path), -1);
  EXPECT_EQ(GetErrorKW(), kwFileErrNotFound);
}

// A process killed with -9 runs no exit handler: its folder stays until the next start
// sweeps it. Only folders that are provably ours and stale go.
TEST_F(TempFolderTest, NextStartSweepsTheFoldersOfKilledProcessesOnly) {
  TempScopedEnv runtime("XDG_RUNTIME_DIR", parent_);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string own = kw::PrivateTempFolder();
    std::ofstream(kw::JoinPath(own, "scratch")) << "x";
    // The path is sent after the scratch file is written, so once the parent has read it the
    // folder is complete.
    if (write(fds[1], own.c_str(), own.size()) != static_cast<ssize_t>(own.size()))
      _exit(1);
    close(fds[1]);
    for (;;)
      pause();
  }
  close(fds[1]);
  char path[4096] = {};
  ASSERT_GT(read(fds[0], path, sizeof path - 1), 0);
  close(fds[0]);
  const std::string killed = path;
  // The owner's process id in the name tells a later sweep whose folder it is.
  EXPECT_EQ(kw::FileNameOf(killed).rfind("vandrel-" + std::to_string(child) + "-", 0), 0u);

  // While its process lives, a new start leaves the folder alone.
  kw::RemovePrivateTempFolder();
  kw::PrivateTempFolder();
  EXPECT_TRUE(IsFolder(killed));
  kill(child, SIGKILL);
  int status = 0;
  // A killed child keeps its process id until it is collected, so the id counts as gone only from
  // here on.
  ASSERT_EQ(waitpid(child, &status, 0), child);

  // Look-alikes of a process that is gone as well, which must be kept.
  const std::string dead = std::to_string(child);
  // mkdir's mode is cut by the umask, so chmod sets the exact one, after the file inside has been
  // written.
  auto folder = [&](const std::string& name, mode_t mode) {
    const std::string full = kw::JoinPath(parent_, name);
    EXPECT_EQ(mkdir(full.c_str(), 0700), 0) << name;
    std::ofstream(kw::JoinPath(full, "keep")) << "x";
    EXPECT_EQ(chmod(full.c_str(), mode), 0);
    return full;
  };
  // This one meets each condition for removal: the id of an ended process, mode 0700, a real
  // folder and no lock. The others each miss one: an open mode, a held lock, an id that is no
  // number or is absent, a running process, or a link in place of a folder.
  const std::string stale = folder("vandrel-" + dead + "-abcdef", 0700);
  const std::string readable = folder("vandrel-" + dead + "-abcdeg", 0755);
  const std::string held = folder("vandrel-" + dead + "-held01", 0700);
  const std::string otherName = folder("vandrel-x" + dead + "-abcdef", 0700);
  const std::string oldName = folder("vandrel-abcdef", 0700);
  const std::string live = folder("vandrel-" + std::to_string(getpid()) + "-abcdef", 0700);
  const std::string linked = folder("elsewhere", 0700);
  const std::string link = kw::JoinPath(parent_, "vandrel-" + dead + "-link01");
  ASSERT_EQ(symlink(linked.c_str(), link.c_str()), 0);
  const int heldFd = open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(heldFd, 0);
  // A flock lock belongs to the open descriptor, so it also stands against another descriptor in
  // this same process. It has to be held until the sweep below is over.
  ASSERT_EQ(flock(heldFd, LOCK_EX), 0);

  kw::RemovePrivateTempFolder();
  const std::string fresh = kw::PrivateTempFolder();
  close(heldFd);
  EXPECT_TRUE(IsFolder(fresh));
  EXPECT_FALSE(IsFolder(killed));
  EXPECT_FALSE(IsFolder(stale));
  // Looking for the file inside also catches a folder that was emptied but not removed. For
  // "elsewhere" it shows that the sweep did not reach through the link.
  for (const std::string& kept : {readable, held, otherName, oldName, live, linked})
    EXPECT_TRUE(std::filesystem::exists(kw::JoinPath(kept, "keep"))) << kept;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
