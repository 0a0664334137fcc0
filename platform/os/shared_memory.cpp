#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The system name of `name`, or "" (errno set) when it cannot be one.
std::string SystemName(const std::string& name) {
  std::string systemName = name.empty() || name[0] != '/' ? "/" + name : name;
  if (systemName.size() < 2 || systemName.find('/', 1) != std::string::npos) {
    errno = EINVAL;
    return std::string();
  }
  if (systemName.size() > NAME_MAX) {
    errno = ENAMETOOLONG;
    return std::string();
  }
  return systemName;
}

void* MapShared(int fd, size_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return data == MAP_FAILED ? nullptr : data;
}

// Closes without disturbing the errno of the failure being reported.
void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// Removes the object `systemName` when this user's creator left it behind: no process holds
// its lock. True when it was removed (the name is free again).
bool RemoveLeftBehind(const std::string& systemName) {
  const int fd = shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    return false;
  struct stat info {};
  bool removed = false;
  if (fstat(fd, &info) == 0 && info.st_uid == geteuid() &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // The name may have been removed and made anew since it was opened (another start
    // replacing the same object): only the object that was found goes.
    const int again = shm_open(systemName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat current {};
    if (again >= 0 && fstat(again, &current) == 0 && current.st_ino == info.st_ino &&
        current.st_dev == info.st_dev)
      removed = shm_unlink(systemName.c_str()) == 0;
    if (again >= 0)
      close(again);
  }
  close(fd);
  return removed;
}

}  // namespace

std::unique_ptr<KWSharedMemory> KWSharedMemory::Create(const std::string& name, size_t size) {
  std::string systemName = SystemName(name);
  if (systemName.empty())
    return nullptr;
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = shm_open(systemName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    if (RemoveLeftBehind(systemName))
      fd = shm_open(systemName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    else
      errno = EEXIST;  // whatever looking at the object met, the name is taken
  }
  if (fd < 0)
    return nullptr;
  void* data = nullptr;
  // The lock says that a live process made the object; it goes with the descriptor.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    data = MapShared(fd, size);
  if (data == nullptr) {
    int saved = errno;
    shm_unlink(systemName.c_str());
    close(fd);
    errno = saved;
    return nullptr;
  }
  return std::unique_ptr<KWSharedMemory>(new KWSharedMemory(systemName, data, size, true, fd));
}

std::unique_ptr<KWSharedMemory> KWSharedMemory::Open(const std::string& name, size_t size) {
  std::string systemName = SystemName(name);
  if (systemName.empty())
    return nullptr;
  int fd = shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    CloseKeepingErrno(fd);
    return nullptr;
  }
  if (info.st_uid != geteuid()) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  size_t available = static_cast<size_t>(info.st_size);
  if (size == 0)
    size = available;
  if (size == 0 || size > available) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  void* data = MapShared(fd, size);
  if (data == nullptr) {
    CloseKeepingErrno(fd);
    return nullptr;
  }
  close(fd);
  return std::unique_ptr<KWSharedMemory>(new KWSharedMemory(systemName, data, size, false, -1));
}

KWSharedMemory::~KWSharedMemory() {
  munmap(data_, size_);
  if (creator_)
    shm_unlink(name_.c_str());
  if (fd_ >= 0)
    close(fd_);
}
