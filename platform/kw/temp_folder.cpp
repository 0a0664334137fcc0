#include "platform/kw/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kw/random.h"

namespace kw {
namespace {

constexpr int kCreateAttempts = 100;
constexpr std::string_view kFolderPrefix = "vandrel-";
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

struct TempFolderState {
  std::mutex mutex;
  std::string folder;
  // The folder belongs to the process that made it: a forked child that exits must not
  // remove its parent's folder.
  pid_t owner = 0;
  // An open descriptor of the folder holding its flock: the kernel drops the lock when the
  // process dies however it dies, which tells the next start that the folder is stale.
  int lockFd = -1;
  bool exitHookInstalled = false;
};

TempFolderState& State() {
  static TempFolderState* state = new TempFolderState;
  return *state;
}

void RemoveFolderLocked(TempFolderState& state) {
  if (state.folder.empty() || state.owner != getpid())
    return;
  std::error_code ignored;
  std::filesystem::remove_all(state.folder, ignored);
  state.folder.clear();
  if (state.lockFd >= 0) {
    close(state.lockFd);
    state.lockFd = -1;
  }
}

void RemoveAtExit() {
  TempFolderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  RemoveFolderLocked(state);
}

bool IsUsableParent(const char* folder) {
  if (folder == nullptr || folder[0] != '/')
    return false;
  struct stat info;
  return stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && access(folder, W_OK | X_OK) == 0;
}

// mkdtemp gives 0700, but a hostile parent folder could have put something else in our way;
// only a real folder of ours with exactly owner-only rights is used.
bool IsPrivateFolder(const std::string& folder) {
  struct stat info;
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 07777) == 0700;
}

bool AllDigits(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// The process id in a folder name "vandrel-<pid>-XXXXXX" (mkdtemp's six characters), or 0
// for any other name.
pid_t OwnerOfFolderName(std::string_view name) {
  if (name.substr(0, kFolderPrefix.size()) != kFolderPrefix)
    return 0;
  name.remove_prefix(kFolderPrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash > 9 || name.size() - dash - 1 != 6)
    return 0;
  const std::string_view digits = name.substr(0, dash);
  if (!AllDigits(digits))
    return 0;
  pid_t pid = 0;
  for (char c : digits)
    pid = pid * 10 + (c - '0');
  return pid;
}

bool ProcessIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Removes `name` in `parent` when it is provably a stale folder of ours: our name pattern
// with a process that is gone, a real folder (not a link) of this user with owner-only
// rights, and a lock nobody holds. The lock is taken on the very folder that is checked, so
// a folder swapped in meanwhile is never removed.
void SweepIfStale(int parentFd, const std::string& parent, const char* name) {
  const pid_t owner = OwnerOfFolderName(name);
  if (owner <= 0 || owner == getpid() || !ProcessIsGone(owner))
    return;
  struct stat info;
  if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != geteuid() || (info.st_mode & 07777) != 0700)
    return;
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat opened;
  if (fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // remove_all removes links found inside as links; it never follows them.
    std::error_code ignored;
    std::filesystem::remove_all(JoinPath(parent, name), ignored);
  }
  close(fd);
}

void SweepStaleFolders(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (dir == nullptr)
    return;
  const int parentFd = dirfd(dir);
  while (const dirent* entry = readdir(dir))
    SweepIfStale(parentFd, parent, entry->d_name);
  closedir(dir);
}

std::string MakeFolderUnder(const char* parent) {
  if (!IsUsableParent(parent))
    return std::string();
  SweepStaleFolders(parent);
  std::string pattern =
      JoinPath(parent, std::string(kFolderPrefix) + std::to_string(getpid()) + "-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr)
    return std::string();
  if (!IsPrivateFolder(pattern)) {
    rmdir(pattern.c_str());
    return std::string();
  }
  return pattern;
}

// An open descriptor of `folder` holding its exclusive lock, or -1 (the folder is then still
// used; it only cannot be told stale by a lock).
int LockFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint32_t FreshSeed() {
  static std::atomic<uint32_t> calls{0};
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint32_t seed =
      static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 2654435761u;
  seed ^= static_cast<uint32_t>(getpid()) << 16;
  seed += calls.fetch_add(1, std::memory_order_relaxed) * 40503u;
  return seed;
}

bool NameIsValid(std::string_view part) { return part.find('/') == std::string_view::npos; }

int FailWith(int error) {
  SetErrorKW(FileErrorFromErrnoKW(error));
  errno = error;
  return -1;
}

}  // namespace

const std::string& PrivateTempFolder() {
  TempFolderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.folder.empty() && state.owner == getpid())
    return state.folder;
  state.folder.clear();
  // A forked child's copy of its parent's lock descriptor: closing it leaves the parent's
  // lock in place (the parent still holds its own descriptor).
  if (state.lockFd >= 0) {
    close(state.lockFd);
    state.lockFd = -1;
  }
  const char* parents[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
  for (const char* parent : parents) {
    state.folder = MakeFolderUnder(parent);
    if (!state.folder.empty())
      break;
  }
  if (state.folder.empty())
    return state.folder;
  state.owner = getpid();
  state.lockFd = LockFolder(state.folder);
  if (!state.exitHookInstalled) {
    std::atexit(RemoveAtExit);
    state.exitHookInstalled = true;
  }
  return state.folder;
}

void RemovePrivateTempFolder() {
  TempFolderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  RemoveFolderLocked(state);
}

int CreateExclusiveFile(const std::string& folder, std::string_view prefix, std::string_view suffix,
                        std::string* path) {
  if (folder.empty() || path == nullptr || !NameIsValid(prefix) || !NameIsValid(suffix))
    return FailWith(EINVAL);
  KWRandom15 random(FreshSeed());
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < kExclusiveNameLetters; ++i)
      name += kLetters[random.Next() % (sizeof kLetters - 1)];
    name += suffix;
    std::string candidate = JoinPath(folder, name);
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *path = std::move(candidate);
      SetErrorKW(kwFileErrNone);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR)
      return FailWith(errno);
  }
  return FailWith(EEXIST);
}

bool IsExclusiveFileName(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + kExclusiveNameLetters + suffix.size() ||
      name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return false;
  const std::string_view letters = name.substr(prefix.size(), kExclusiveNameLetters);
  return letters.find_first_not_of(std::string_view(kLetters, sizeof kLetters - 1)) ==
         std::string_view::npos;
}

}  // namespace kw
