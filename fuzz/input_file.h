#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The one private file a target writes each input to, for readers that take a path (FFmpeg,
// libsndfile). It lives in memory (/dev/shm) where the system has that folder, else under
// TMPDIR or /tmp, and is removed at exit. Each input is written over the last in place and the
// file then cut to its length: truncating a file on disk to nothing and writing it again makes
// ext4 push it to the disk at close, which on a machine busy writing cost more than reading the
// input did.
class FuzzInputFile {
 public:
  // `suffix` is the name's ending ("" or ".mov"), for readers that choose by it.
  explicit FuzzInputFile(const char* suffix) {
    struct stat info {};
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) &&
                                       access("/dev/shm", W_OK) == 0
                                   ? "/dev/shm"
                                   : (tmp && *tmp ? tmp : "/tmp");
    const std::string ending = suffix ? suffix : "";
    path_ = folder + "/vandrel_fuzz_XXXXXX" + ending;
    fd_ = mkstemps(path_.data(), static_cast<int>(ending.size()));
  }
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;
  ~FuzzInputFile() {
    if (fd_ < 0) return;
    close(fd_);
    unlink(path_.c_str());
  }

  const std::string& Path() const { return path_; }

  // False when the input could not be written whole.
  bool Write(const uint8_t* data, size_t size) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return ftruncate(fd_, static_cast<off_t>(size)) == 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
};
