#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Named POSIX shared memory, owner-only. The creator removes the name when it lets go;
// clients only map it. Not thread-safe per object; distinct objects are independent.
class KWSharedMemory {
 public:
  // A fresh object of `size` bytes, zero-filled, mode 0600. Fails (null, errno kept) when
  // the name is taken: an existing object is never reused, whoever made it. An object this
  // user's creator left behind when its process ended without removing it (a crash) is
  // removed and made anew: the creator holds a lock on its object while it lives, which the
  // system lets go with the process. A leading '/' is added to the name when missing; no
  // other '/' is allowed.
  static std::unique_ptr<KWSharedMemory> Create(const std::string& name, size_t size);
  // Maps an existing object of at least `size` bytes (0: its whole size). Refuses (null,
  // errno EACCES) an object that another user owns.
  static std::unique_ptr<KWSharedMemory> Open(const std::string& name, size_t size);

  ~KWSharedMemory();
  KWSharedMemory(const KWSharedMemory&) = delete;
  KWSharedMemory& operator=(const KWSharedMemory&) = delete;

  void* Data() const { return data_; }
  size_t Size() const { return size_; }
  // The name as given to the system, with its leading '/'.
  const std::string& Name() const { return name_; }

 private:
  KWSharedMemory(std::string name, void* data, size_t size, bool creator, int fd)
      : name_(std::move(name)), data_(data), size_(size), creator_(creator), fd_(fd) {}

  std::string name_;
  void* data_;
  size_t size_;
  bool creator_;
  // The creator's descriptor, which holds the object's lock while the creator lives; -1 for
  // a client.
  int fd_;
};
