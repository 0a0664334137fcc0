#include "platform/kw/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kw/random.h"

namespace kw {
namespace {

constexpr int kCreateAttempts = 100;
constexpr int kRandomLetters = 10;

struct TempFolderState {
  std::mutex mutex;
  std::string folder;
  // The folder belongs to the process that made it: a forked child that exits must not
  // remove its parent's folder.
  pid_t owner = 0;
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

std::string MakeFolderUnder(const char* parent) {
  if (!IsUsableParent(parent))
    return std::string();
  std::string pattern = JoinPath(parent, "vandrel-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr)
    return std::string();
  if (!IsPrivateFolder(pattern)) {
    rmdir(pattern.c_str());
    return std::string();
  }
  return pattern;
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
  const char* parents[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
  for (const char* parent : parents) {
    state.folder = MakeFolderUnder(parent);
    if (!state.folder.empty())
      break;
  }
  if (state.folder.empty())
    return state.folder;
  state.owner = getpid();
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
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  KWRandom15 random(FreshSeed());
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < kRandomLetters; ++i)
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

}  // namespace kw
