#include "platform/kw/atomic_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <string_view>

#include "platform/kw/path.h"
#include "platform/kw/temp_folder.h"

namespace {

// Deeper chains than the kernel follows are refused the same way.
constexpr int kMaxLinks = 40;

int32_t Fail(int error) {
  SetErrorKW(FileErrorFromErrnoKW(error));
  return 0;
}

// Follows symbolic links to the file that is to be replaced, which need not exist yet (a
// link to a file not yet saved). Answers "" with errno set on failure.
std::string ResolveTarget(std::string path) {
  for (int depth = 0; depth < kMaxLinks; ++depth) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
      return errno == ENOENT ? path : std::string();
    if (!S_ISLNK(info.st_mode))
      return path;
    std::string link(PATH_MAX, '\0');
    ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0)
      return std::string();
    if (static_cast<size_t>(length) >= link.size()) {
      errno = ENAMETOOLONG;
      return std::string();
    }
    link.resize(static_cast<size_t>(length));
    path = link.front() == '/' ? link : kw::JoinPath(kw::FolderOf(path), link);
  }
  errno = ELOOP;
  return std::string();
}

// The umask without changing it: umask() can only be read by setting it, which would race
// with other threads creating files.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0)
      continue;
    mode_t mask = 0;
    for (char c : line.substr(6)) {
      if (c >= '0' && c <= '7')
        mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(c - '0'));
    }
    return mask & 0777;
  }
  return 022;
}

mode_t ModeForTarget(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0)
    return info.st_mode & 07777;
  return 0666 & ~CurrentUmask();
}

// The rename is only durable once the folder's entry is on the disk. File systems that
// cannot sync a folder say EINVAL; there is nothing more to do on them.
bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  bool synced = result == 0 || errno == EINVAL;
  int saved = errno;
  close(fd);
  errno = saved;
  return synced;
}

std::string FolderOrCurrent(const std::string& path) {
  std::string folder = kw::FolderOf(path);
  return folder.empty() ? "." : folder;
}

// The temporary files of saves of `name`: hidden, starting like the target, so a leftover of
// a killed process is recognisable and never taken for the target itself.
std::string TempPrefix(const std::string& name) { return "." + name + "."; }
constexpr std::string_view kTempSuffix = ".tmp";

// Removes `entry` when it is a leftover temporary file of a save that died: a regular file
// (never a link) of this user whose lock nobody holds. Every save holds an exclusive lock on
// its temporary file until it is renamed or removed, and the kernel drops the lock with the
// process, so a live save's file (in this process or another) is never taken.
void RemoveIfAbandoned(int folderFd, const char* entry) {
  struct stat info;
  if (fstatat(folderFd, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid())
    return;
  const int fd = openat(folderFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat opened;
  if (fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino &&
      flock(fd, LOCK_EX | LOCK_NB) == 0)
    unlinkat(folderFd, entry, 0);
  close(fd);
}

// Sweeps the leftovers of earlier saves of `target` that were killed before they finished.
void SweepAbandonedTemps(const std::string& target) {
  const std::string prefix = TempPrefix(kw::FileNameOf(target));
  DIR* dir = opendir(FolderOrCurrent(target).c_str());
  if (dir == nullptr)
    return;
  while (const dirent* entry = readdir(dir))
    if (kw::IsExclusiveFileName(entry->d_name, prefix, kTempSuffix))
      RemoveIfAbandoned(dirfd(dir), entry->d_name);
  closedir(dir);
}

}  // namespace

KWAtomicSave::KWAtomicSave(std::string target) : target_(std::move(target)) {}

KWAtomicSave::~KWAtomicSave() { Abandon(); }

KWFile* KWAtomicSave::Open() {
  if (file_ != nullptr)
    return file_;
  if (target_.empty()) {
    Fail(EINVAL);
    return nullptr;
  }
  resolved_ = ResolveTarget(target_);
  if (resolved_.empty()) {
    Fail(errno);
    return nullptr;
  }
  int fd = kw::CreateExclusiveFile(FolderOrCurrent(resolved_),
                                   TempPrefix(kw::FileNameOf(resolved_)), kTempSuffix, &tempPath_);
  if (fd < 0)
    return nullptr;
  // The lock tells a later save that this one is alive. It is held through a descriptor of
  // its own until the file is renamed or removed, as closing the file happens before the
  // rename. A file system without locks only means leftovers there are never swept.
  flock(fd, LOCK_EX | LOCK_NB);
  lockFd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  file_ = WrapFileDescriptorKW(fd, kwFileReadWrite);
  if (file_ == nullptr) {
    close(fd);
    unlink(tempPath_.c_str());
    tempPath_.clear();
    return nullptr;
  }
  fd_ = fd;
  return file_;
}

int32_t KWAtomicSave::Commit() {
  if (file_ == nullptr)
    return Fail(EINVAL);
  if (fchmod(fd_, ModeForTarget(resolved_)) != 0 || !SyncFileKW(file_)) {
    int error = errno;
    Abandon();
    return Fail(error);
  }
  KWFile* file = file_;
  file_ = nullptr;
  fd_ = -1;
  if (!CloseFileKW(file)) {
    int32_t error = GetErrorKW();
    Abandon();
    SetErrorKW(error);
    return 0;
  }
  int injected = 0;
  if (TakeFileFaultKW(kwFaultRename, &injected) ||
      rename(tempPath_.c_str(), resolved_.c_str()) != 0) {
    int error = injected != 0 ? injected : errno;
    Abandon();
    return Fail(error);
  }
  tempPath_.clear();
  ReleaseLock();
  // The target has its new content, but a crash could still undo the rename: the caller
  // must not be told the save is safe.
  if (!SyncFolder(FolderOrCurrent(resolved_)))
    return Fail(errno);
  SweepAbandonedTemps(resolved_);
  SetErrorKW(kwFileErrNone);
  return 1;
}

void KWAtomicSave::Abandon() {
  if (file_ != nullptr) {
    int32_t error = GetErrorKW();
    CloseFileKW(file_);
    SetErrorKW(error);
    file_ = nullptr;
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  ReleaseLock();
}

void KWAtomicSave::ReleaseLock() {
  if (lockFd_ >= 0) {
    close(lockFd_);
    lockFd_ = -1;
  }
}

int32_t SaveFileAtomicallyKW(const char* target, const void* data, size_t size) {
  if (target == nullptr)
    return Fail(EINVAL);
  KWAtomicSave save(target);
  KWFile* file = save.Open();
  if (file == nullptr || !WriteFileKW(file, data, size))
    return 0;
  return save.Commit();
}
