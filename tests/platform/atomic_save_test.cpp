#include "platform/kw/atomic_save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/kw/path.h"
#include "platform/kw/temp_folder.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class AtomicSaveTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = kw::JoinPath(kw::PrivateTempFolder(), "save-XXXXXX");
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    target_ = kw::JoinPath(folder_, "shot.vwk");
  }

  // Names in the folder other than the temporary files a killed writer may leave.
  std::vector<std::string> VisibleNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::string name = entry.path().filename();
      if (name.front() != '.')
        names.push_back(name);
    }
    return names;
  }

  size_t EntryCount() {
    auto entries = std::filesystem::directory_iterator(folder_);
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
  }

  std::string folder_;
  std::string target_;
};

TEST_F(AtomicSaveTest, NewTargetGetsContentAndUmaskMode) {
  mode_t previous = umask(027);
  int32_t saved = SaveFileAtomicallyKW(target_.c_str(), "new", 3);
  umask(previous);
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadAll(target_), "new");
  EXPECT_EQ(ModeOf(target_), 0640u);
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicSaveTest, ExistingModeIsKept) {
  for (mode_t mode : {0600u, 0751u, 0644u}) {
    WriteAll(target_, "old");
    ASSERT_EQ(chmod(target_.c_str(), mode), 0);
    ASSERT_TRUE(SaveFileAtomicallyKW(target_.c_str(), "newer", 5));
    EXPECT_EQ(ReadAll(target_), "newer");
    EXPECT_EQ(ModeOf(target_), mode);
  }
}

TEST_F(AtomicSaveTest, SymbolicLinkIsKeptAndItsFileReplaced) {
  std::filesystem::create_directory(kw::JoinPath(folder_, "real"));
  std::string real = kw::JoinPath(folder_, "real/shot.vwk");
  WriteAll(real, "old");
  ASSERT_EQ(symlink("real/shot.vwk", target_.c_str()), 0);

  ASSERT_TRUE(SaveFileAtomicallyKW(target_.c_str(), "new", 3));
  EXPECT_TRUE(std::filesystem::is_symlink(target_));
  EXPECT_EQ(ReadAll(real), "new");

  // A link to a file not saved yet makes that file.
  std::string dangling = kw::JoinPath(folder_, "later.vwk");
  ASSERT_EQ(symlink("real/later.vwk", dangling.c_str()), 0);
  ASSERT_TRUE(SaveFileAtomicallyKW(dangling.c_str(), "first", 5));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadAll(kw::JoinPath(folder_, "real/later.vwk")), "first");
}

TEST_F(AtomicSaveTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
  KWAtomicSave missingFolder(kw::JoinPath(folder_, "no/such/shot.vwk"));
  EXPECT_EQ(missingFolder.Open(), nullptr);
  EXPECT_EQ(GetErrorKW(), kwFileErrNotFound);

  WriteAll(target_, "old");
  {
    KWAtomicSave abandoned(target_);
    KWFile* file = abandoned.Open();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteFileKW(file, "half", 4));
  }
  EXPECT_EQ(ReadAll(target_), "old");
  EXPECT_EQ(EntryCount(), 1u);

  // A folder in the target's place cannot be replaced: the rename fails at the commit.
  std::string folderTarget = kw::JoinPath(folder_, "taken");
  std::filesystem::create_directory(folderTarget);
  KWAtomicSave save(folderTarget);
  KWFile* file = save.Open();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteFileKW(file, "data", 4));
  EXPECT_FALSE(save.Commit());
  EXPECT_NE(GetErrorKW(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
  EXPECT_EQ(EntryCount(), 2u);
  EXPECT_FALSE(save.Commit());
}

// A write that failed, unchecked by its caller, must not be committed as a short file.
TEST_F(AtomicSaveTest, FailedWriteIsNeverCommitted) {
  WriteAll(target_, "old");
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit small = previous;
  small.rlim_cur = 100000;
  sighandler_t previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  KWAtomicSave save(target_);
  KWFile* file = save.Open();
  std::string chunk(1000, 'n');
  for (int i = 0; file != nullptr && i < 200; ++i)
    WriteFileKW(file, chunk.data(), chunk.size());
  // The room is back before the commit: only the remembered failure can stop it.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  int32_t committed = file != nullptr ? save.Commit() : -1;
  int32_t error = GetErrorKW();

  EXPECT_EQ(committed, 0);
  EXPECT_EQ(error, kwFileErrDiskFull);
  EXPECT_EQ(ReadAll(target_), "old");
  EXPECT_EQ(EntryCount(), 1u);
}

// A writer killed at any point before its commit leaves the old content; one that commits
// leaves exactly the new content.
TEST_F(AtomicSaveTest, KilledWriterLeavesTheOldContent) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr int kChunks = 128;
  const std::string oldContent(300000, 'o');
  WriteAll(target_, oldContent);

  auto runWriter = [&](int signalAfterChunks, bool commit) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      KWAtomicSave save(target_);
      KWFile* file = save.Open();
      if (file == nullptr)
        _exit(2);
      std::vector<char> chunk(kChunk);
      for (int i = 0; i <= kChunks; ++i) {
        if (i == signalAfterChunks && write(fds[1], "!", 1) != 1)
          _exit(3);
        if (i == kChunks)
          break;
        std::fill(chunk.begin(), chunk.end(), static_cast<char>('a' + i % 26));
        if (!WriteFileKW(file, chunk.data(), chunk.size()))
          _exit(4);
      }
      if (!commit) {
        // Waits to be killed, the file still uncommitted.
        for (;;)
          pause();
      }
      _exit(save.Commit() ? 0 : 5);
    }
    close(fds[1]);
    char signal = 0;
    if (!commit) {
      EXPECT_EQ(read(fds[0], &signal, 1), 1);
      kill(child, SIGKILL);
    }
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  };

  for (int killPoint : {0, 1, 17, 100, kChunks}) {
    int status = runWriter(killPoint, false);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << killPoint;
    EXPECT_EQ(ReadAll(target_), oldContent) << killPoint;
    EXPECT_EQ(VisibleNames(), std::vector<std::string>{"shot.vwk"});
  }
  // Each killed writer left its temporary file; the next successful save sweeps them.
  EXPECT_EQ(EntryCount(), 6u);

  int status = runWriter(-1, true);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string expected;
  for (int i = 0; i < kChunks; ++i)
    expected += std::string(kChunk, static_cast<char>('a' + i % 26));
  EXPECT_EQ(ReadAll(target_), expected);
  EXPECT_EQ(VisibleNames(), std::vector<std::string>{"shot.vwk"});
  EXPECT_EQ(EntryCount(), 1u);
}

// A save sweeps only what is provably an abandoned temporary file of its own target: the
// name pattern of its saves, a regular file of this user, and no save holding its lock.
TEST_F(AtomicSaveTest, SuccessfulSaveSweepsOnlyAbandonedTemporaryFilesOfItsTarget) {
  const std::string outside = kw::JoinPath(folder_, "outside");
  WriteAll(outside, "outside");
  auto at = [&](const std::string& name) { return kw::JoinPath(folder_, name); };
  WriteAll(at(".shot.vwk.abcdefghij.tmp"), "left by a killed save");
  const std::vector<std::string> kept = {
      ".shot.vwk.0123456789.tmp",  // held by a live save
      ".shot.vwk.abc.tmp",         // not our pattern
      ".shot.vwk.ABCDEFGHIJ.tmp",  // not our letters
      ".other.vwk.abcdefghij.tmp", // another target's
      "shot.vwk.abcdefghij.tmp",   // not hidden
  };
  for (const std::string& name : kept) WriteAll(at(name), "x");
  ASSERT_EQ(symlink(outside.c_str(), at(".shot.vwk.klmnopqrst.tmp").c_str()), 0);
  ASSERT_EQ(mkdir(at(".shot.vwk.uvwxyzabcd.tmp").c_str(), 0700), 0);
  const int held = open(at(kept[0]).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  ASSERT_EQ(SaveFileAtomicallyKW(target_.c_str(), "new", 3), 1);
  close(held);
  EXPECT_EQ(ReadAll(target_), "new");
  EXPECT_FALSE(std::filesystem::exists(at(".shot.vwk.abcdefghij.tmp")));
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(at(name))) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(at(".shot.vwk.klmnopqrst.tmp")));
  EXPECT_EQ(ReadAll(outside), "outside");
  EXPECT_TRUE(std::filesystem::is_directory(at(".shot.vwk.uvwxyzabcd.tmp")));
}

}  // namespace
