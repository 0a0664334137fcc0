#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kw/files.h"

// Saving a file so that a crash, a kill or a full disk never leaves it half-written: the
// content goes to a temporary file in the target's folder, which replaces the target in one
// rename only when everything was written and is on the disk. Until then the target keeps
// its old content.
//
//   KWAtomicSave save(path);
//   KWFile* file = save.Open();
//   ... WriteFileKW(file, ...) ...
//   save.Commit();
//
// When the target is a symbolic link, the file it resolves to is replaced and the link kept.
//
// The temporary file is ".<name>.<10 letters>.tmp" beside the file replaced, locked (flock)
// while its save is alive. A process killed in the middle leaves it behind; the next
// successful save of the same target removes such leftovers of this user that no live save
// holds (links are never followed).
class KWAtomicSave {
 public:
  explicit KWAtomicSave(std::string target);
  // Abandons the save unless it was committed.
  ~KWAtomicSave();
  KWAtomicSave(const KWAtomicSave&) = delete;
  KWAtomicSave& operator=(const KWAtomicSave&) = delete;

  // The temporary file to write into, owned by this object (never close it); null on
  // failure with GetErrorKW() set. A second call answers the same file.
  KWFile* Open();
  // Writes out, forces to disk, gives the file the target's mode (0666 less the umask for a
  // new target) and renames it over the target. Non-zero on success; on failure the target
  // is untouched, the temporary file removed and GetErrorKW() set.
  int32_t Commit();
  // Closes and removes the temporary file; the target is untouched.
  void Abandon();
  // The temporary file's path once Open succeeded ("" before): for writers that open files
  // by name themselves. They write it from the start; Commit then replaces the target with it.
  const std::string& GetTempPath() const { return tempPath_; }

 private:
  std::string target_;
  // The file the target resolves to: the one that is replaced.
  std::string resolved_;
  std::string tempPath_;
  KWFile* file_ = nullptr;
  int fd_ = -1;
  // A second descriptor of the temporary file, holding its lock until it is renamed or
  // removed; -1 when there is none.
  int lockFd_ = -1;

  void ReleaseLock();
};

// Saves `size` bytes as the whole content of `target` through KWAtomicSave; non-zero on
// success.
int32_t SaveFileAtomicallyKW(const char* target, const void* data, size_t size);
