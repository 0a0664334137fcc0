/*
 * Implements files as one logical position served either by a descriptor with a 64 KB buffer or by
 * a caller's memory block. A spec holds a normalised path; opening it yields a KWFile, and reads
 * and writes check arguments and mode before they branch to the disk or memory routines. On disk a
 * single buffer serves reading or writing, one at a time, so switching direction or writing
 * elsewhere flushes pending bytes first. Results are plain values, with the reason kept per
 * thread. The first failed write also stays in the file itself, where a sync finds it before a
 * save is completed. Nothing here locks a KWFile, so one file must not be used by two threads at
 * once.
 */
#include "platform/kw/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kw/path.h"

namespace {

// Per thread, so a failure on one thread cannot replace the code another is about to read.
thread_local int32_t tLastError = kwFileErrNone;
// The errno behind tLastError when it came from a system call, else 0; it refines the codes of
// GetFileIOErrorKW.
thread_local int tLastErrno = 0;

// The test hooks of InjectFileFaultKW: a countdown and an errno per operation.
std::atomic<int64_t> gFaultCountdown[kwFaultCount] = {};
std::atomic<int> gFaultErrno[kwFaultCount] = {};

// Small reads and writes (four-byte integers, text lines) go through one buffer per file, so
// a file costs a system call per buffer rather than per field.
constexpr size_t kBufferCapacity = 64 * 1024;

// In kReading the buffer copies bytes that are on disk and may be dropped at will; in kWriting it
// holds the only copy of bytes still to be written. In kEmpty the offset and length may be stale
// and must not be relied on.
enum class BufferState { kEmpty, kReading, kWriting };

// The modes are bits, read 1 and write 2, so the valid range 1 to 3 is every non-empty
// combination.
bool ModeIsValid(int32_t mode) { return mode >= kwFileRead && mode <= kwFileReadWrite; }
bool CanRead(int32_t mode) { return (mode & kwFileRead) != 0; }
bool CanWrite(int32_t mode) { return (mode & kwFileWrite) != 0; }

// Answers 0 so that callers can fail in one return statement; those that answer a pointer or -1
// ignore the result.
int32_t Fail(int32_t error) {
  tLastError = error;
  tLastErrno = 0;
  return 0;
}

int32_t FailErrno() {
  // errno is copied before anything else can change it, and tLastErrno is set after Fail because
  // Fail clears it.
  const int saved = errno;
  Fail(FileErrorFromErrnoKW(saved));
  tLastErrno = saved;
  return 0;
}

// tLastErrno may keep an old value here; GetFileIOErrorKW looks at tLastError first, so it is not
// consulted after a success.
int32_t Succeed() {
  tLastError = kwFileErrNone;
  return 1;
}

// Whole transfers at an explicit offset: interrupted and short transfers are continued.
// ReadAt answers the bytes read, fewer only at the end of the file, or -1.
int64_t ReadAt(int fd, uint8_t* data, size_t length, int64_t offset) {
  size_t done = 0;
  while (done < length) {
    // pread takes its own offset and leaves the descriptor's alone, so KWFile::position is the one
    // position that counts.
    ssize_t n = pread(fd, data + done, length - done,
                      static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool WriteAt(int fd, const uint8_t* data, size_t length, int64_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, data + done, length - done,
                       static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    // A write that takes nothing without an error would loop for ever; the disk is full.
    if (n == 0) {
      // pwrite reported no error, so errno is set by hand for the callers, which translate it.
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// One struct for both kinds of file; the descriptor tells them apart. The position is where the
// caller stands, not where the buffer starts or ends, so a seek need not touch the buffer.
struct KWFile {
  int32_t mode = 0;
  int64_t position = 0;
  // The first write error, kept for SyncFileKW: a save must not be completed over a write
  // that failed, even when its caller did not look at the result.
  int32_t writeError = kwFileErrNone;

  // A file on disk.
  int fd = -1;
  std::unique_ptr<uint8_t[]> buffer;
  BufferState state = BufferState::kEmpty;
  // File offset of the buffer's first byte. The buffer covers bufferOffset up to, but not
  // including, bufferOffset + bufferLength.
  int64_t bufferOffset = 0;
  size_t bufferLength = 0;

  // A file over a caller's buffer.
  uint8_t* memory = nullptr;
  size_t memorySize = 0;

  // Reliable because WrapFileDescriptorKW refuses negative descriptors and a memory file keeps the
  // default -1.
  bool InMemory() const { return fd < 0; }
};

namespace {

int32_t FailWrite(KWFile* file, int32_t error) {
  // Later failures are often consequences of the first, so only the first is kept.
  if (file->writeError == kwFileErrNone)
    file->writeError = error;
  return Fail(error);
}

int32_t FailWriteErrno(KWFile* file) { return FailWrite(file, FileErrorFromErrnoKW(errno)); }

// Writes out pending bytes; the buffer is empty afterwards whatever the outcome, and the
// error of a failed write is the caller's to report (errno is kept for it).
bool FlushBuffer(KWFile* file) {
  // Read bytes need no saving, so the buffer is just marked empty; the logical position is
  // unaffected.
  if (file->state != BufferState::kWriting) {
    file->state = BufferState::kEmpty;
    return true;
  }
  bool written = WriteAt(file->fd, file->buffer.get(), file->bufferLength, file->bufferOffset);
  file->state = BufferState::kEmpty;
  file->bufferLength = 0;
  if (!written && file->writeError == kwFileErrNone)
    file->writeError = FileErrorFromErrnoKW(errno);
  return written;
}

int32_t ReadMemory(KWFile* file, uint8_t* data, size_t length) {
  size_t position = static_cast<size_t>(file->position);
  // The min keeps the unsigned subtraction from wrapping when the position lies past the end;
  // available is then 0.
  size_t available = file->memorySize - std::min(position, file->memorySize);
  // A short read still delivers what there is. With 10 bytes, position 8 and length 5, two bytes
  // are copied, the position becomes 10 and the call fails with end of file.
  size_t count = std::min(available, length);
  if (count > 0)
    std::memcpy(data, file->memory + position, count);
  file->position += static_cast<int64_t>(count);
  if (count < length)
    return Fail(kwFileErrEndOfFile);
  return Succeed();
}

int32_t WriteMemory(KWFile* file, const uint8_t* data, size_t length) {
  size_t position = static_cast<size_t>(file->position);
  // Unlike a read, a write is all or nothing: with size 10, position 8 and length 3, 3 exceeds the
  // 2 left and nothing is copied. Subtracting instead of adding position and length avoids
  // overflow for a huge length.
  if (position > file->memorySize || length > file->memorySize - position)
    return FailWrite(file, kwFileErrDiskFull);
  if (length > 0)
    std::memcpy(file->memory + position, data, length);
  file->position += static_cast<int64_t>(length);
  return Succeed();
}

int32_t ReadDisk(KWFile* file, uint8_t* data, size_t length) {
  // Pending bytes must reach the disk first, or the read below could return older contents.
  if (file->state == BufferState::kWriting && !FlushBuffer(file))
    return FailErrno();
  // Each pass either copies from the buffer, reads a large remainder directly, or refills the
  // buffer for the next pass. With 1000 bytes buffered and 100000 wanted, the first pass copies
  // 1000 and the second reads 99000 straight into the caller's memory.
  while (length > 0) {
    int64_t end = file->bufferOffset + static_cast<int64_t>(file->bufferLength);
    if (file->state == BufferState::kReading && file->position >= file->bufferOffset &&
        file->position < end) {
      size_t skip = static_cast<size_t>(file->position - file->bufferOffset);
      size_t count = std::min(length, file->bufferLength - skip);
      std::memcpy(data, file->buffer.get() + skip, count);
      data += count;
      length -= count;
      file->position += static_cast<int64_t>(count);
      continue;
    }
    // A remainder of a full buffer or more gains nothing from an extra copy. The buffer stays
    // valid, since it still mirrors its own range of the file.
    if (length >= kBufferCapacity) {
      int64_t n = ReadAt(file->fd, data, length, file->position);
      if (n < 0)
        return FailErrno();
      file->position += n;
      if (static_cast<size_t>(n) < length)
        return Fail(kwFileErrEndOfFile);
      return Succeed();
    }
    int64_t n = ReadAt(file->fd, file->buffer.get(), kBufferCapacity, file->position);
    if (n < 0)
      return FailErrno();
    // The end shows only here, after the available bytes were delivered: asking 12 bytes of a
    // 10-byte file copies 10, then the next refill answers 0.
    if (n == 0)
      return Fail(kwFileErrEndOfFile);
    file->state = BufferState::kReading;
    file->bufferOffset = file->position;
    file->bufferLength = static_cast<size_t>(n);
  }
  return Succeed();
}

int32_t WriteDisk(KWFile* file, const uint8_t* data, size_t length) {
  // Bytes that were read ahead may be overwritten by this call, so they are dropped rather than
  // reused.
  if (file->state == BufferState::kReading)
    file->state = BufferState::kEmpty;
  // Only a write that continues exactly where the pending bytes end can join them; after a seek
  // elsewhere the buffer is flushed and restarted at the new position.
  bool contiguous = file->state == BufferState::kWriting &&
                    file->position == file->bufferOffset + static_cast<int64_t>(file->bufferLength);
  // With 65530 bytes pending, 6 more fit exactly, while 8 would make 65538 and force a flush
  // first.
  bool fits = contiguous && file->bufferLength + length <= kBufferCapacity;
  if (file->state == BufferState::kWriting && !fits && !FlushBuffer(file))
    return FailErrno();
  // Large data bypasses the buffer. Older pending bytes were flushed above, so they cannot later
  // overwrite this data.
  if (length >= kBufferCapacity) {
    if (!WriteAt(file->fd, data, length, file->position))
      return FailWriteErrno(file);
    file->position += static_cast<int64_t>(length);
    return Succeed();
  }
  // Starts a new run at the current position. When the data joins a pending run this is skipped
  // and the copy below appends.
  if (file->state == BufferState::kEmpty) {
    file->state = BufferState::kWriting;
    file->bufferOffset = file->position;
    file->bufferLength = 0;
  }
  std::memcpy(file->buffer.get() + file->bufferLength, data, length);
  file->bufferLength += length;
  file->position += static_cast<int64_t>(length);
  return Succeed();
}

// Shared by opening and creating. The mode is what the KWFile will permit and must agree with the
// access bits in flags.
KWFile* OpenDescriptor(const KWFileSpec* spec, int flags, int32_t mode) {
  if (spec == nullptr || spec->path.empty() || !ModeIsValid(mode)) {
    Fail(kwFileErrBadParam);
    return nullptr;
  }
  int fd;
  do {
    fd = open(spec->path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FailErrno();
    return nullptr;
  }
  struct stat info;
  // The system lets a folder be opened read-only, so folders are turned away here instead of
  // failing at the first read.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    Fail(kwFileErrAccess);
    return nullptr;
  }
  // Wrapping takes the descriptor over only when it succeeds; on null it still belongs to this
  // function and must be closed.
  KWFile* file = WrapFileDescriptorKW(fd, mode);
  if (file == nullptr)
    close(fd);
  return file;
}

int OpenFlags(int32_t mode) {
  if (mode == kwFileRead)
    return O_RDONLY;
  if (mode == kwFileWrite)
    return O_WRONLY;
  return O_RDWR;
}

}  // namespace

// Several errnos share a code, so the original cannot be recovered from the result; tLastErrno
// exists for callers that need the finer distinction.
int32_t FileErrorFromErrnoKW(int errnoValue) {
  switch (errnoValue) {
  case 0:
    return kwFileErrNone;
  case ENOENT:
  case ENOTDIR:
    return kwFileErrNotFound;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
  case ETXTBSY:
    return kwFileErrAccess;
  case EEXIST:
  case ENOTEMPTY:
    return kwFileErrExists;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return kwFileErrDiskFull;
  case ENOMEM:
    return kwFileErrNoMemory;
  case EINVAL:
  case EBADF:
  case ENAMETOOLONG:
  case ELOOP:
    return kwFileErrBadParam;
  default:
    return kwFileErrIO;
  }
}

void SetErrorKW(int32_t error) {
  tLastError = error;
  tLastErrno = 0;
}

// Groups errnos differently from FileErrorFromErrnoKW: EISDIR is an access error there but
// kwIOErrOther here.
int32_t FileIOErrorFromErrnoKW(int errnoValue) {
  switch (errnoValue) {
  case 0:
    return kwIOErrNone;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return kwIOErrDiskFull;
  case EACCES:
  case EPERM:
  case EROFS:
    return kwIOErrAccess;
  default:
    return kwIOErrOther;
  }
}

// Success and end of file are decided from tLastError alone. Then a recorded errno takes
// precedence, and the last tests serve failures raised without a system call, such as a full
// memory file.
int32_t GetFileIOErrorKW() {
  switch (tLastError) {
  case kwFileErrNone:
    return kwIOErrNone;
  case kwFileErrEndOfFile:
    return kwIOErrEndOfFile;
  default:
    break;
  }
  if (tLastErrno != 0) return FileIOErrorFromErrnoKW(tLastErrno);
  if (tLastError == kwFileErrDiskFull) return kwIOErrDiskFull;
  if (tLastError == kwFileErrAccess) return kwIOErrAccess;
  return kwIOErrOther;
}

int32_t GetErrorKW() { return tLastError; }

KWFileSpec* MakeFileSpecKW(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    Fail(kwFileErrBadParam);
    return nullptr;
  }
  KWFileSpec* spec = new (std::nothrow) KWFileSpec;
  if (spec == nullptr) {
    Fail(kwFileErrNoMemory);
    return nullptr;
  }
  spec->path = kw::NormalizePath(path);
  Succeed();
  return spec;
}

void FreeFileSpecKW(KWFileSpec* spec) { delete spec; }

KWFileSpec* CopyFileSpecKW(const KWFileSpec* spec) {
  if (spec == nullptr) {
    Fail(kwFileErrBadParam);
    return nullptr;
  }
  KWFileSpec* copy = new (std::nothrow) KWFileSpec(*spec);
  if (copy == nullptr) {
    Fail(kwFileErrNoMemory);
    return nullptr;
  }
  Succeed();
  return copy;
}

std::string FileSpecToDosKW(const KWFileSpec* spec) { return spec ? spec->path : std::string(); }

std::string GetPathKW(const KWFileSpec* spec) {
  return spec ? kw::FolderOf(spec->path) : std::string();
}

std::string GetFileNameKW(const KWFileSpec* spec) {
  return spec ? kw::FileNameOf(spec->path) : std::string();
}

KWFile* WrapFileDescriptorKW(int fd, int32_t mode) {
  if (fd < 0 || !ModeIsValid(mode)) {
    Fail(kwFileErrBadParam);
    return nullptr;
  }
  KWFile* file = new (std::nothrow) KWFile;
  // Allocation does not throw here, so both the object and its buffer are tested together below;
  // deleting a null file is harmless.
  if (file != nullptr)
    file->buffer.reset(new (std::nothrow) uint8_t[kBufferCapacity]);
  if (file == nullptr || file->buffer == nullptr) {
    delete file;
    Fail(kwFileErrNoMemory);
    return nullptr;
  }
  file->fd = fd;
  file->mode = mode;
  Succeed();
  return file;
}

// OpenFlags turns an invalid mode into O_RDWR, but OpenDescriptor rejects the mode before it opens
// anything.
KWFile* OpenFileKW(const KWFileSpec* spec, int32_t mode) {
  return OpenDescriptor(spec, OpenFlags(mode), mode);
}

// A created file is always readable and writable: callers create with the read mode and then
// write the file.
KWFile* CreateFileKW(const KWFileSpec* spec, int32_t mode, uint32_t, uint32_t, int32_t) {
  // Checked here because the caller's mode goes no further: OpenDescriptor is always given
  // kwFileReadWrite.
  if (!ModeIsValid(mode)) {
    Fail(kwFileErrBadParam);
    return nullptr;
  }
  return OpenDescriptor(spec, O_RDWR | O_CREAT | O_TRUNC, kwFileReadWrite);
}

KWFile* OpenFileinMemoryKW(void* buffer, size_t size, int32_t mode) {
  // A null buffer is accepted with size 0 and gives an empty file, at its end from the start.
  if ((buffer == nullptr && size > 0) || !ModeIsValid(mode)) {
    Fail(kwFileErrBadParam);
    return nullptr;
  }
  KWFile* file = new (std::nothrow) KWFile;
  if (file == nullptr) {
    Fail(kwFileErrNoMemory);
    return nullptr;
  }
  file->mode = mode;
  file->memory = static_cast<uint8_t*>(buffer);
  file->memorySize = size;
  Succeed();
  return file;
}

int32_t ReadFileKW(KWFile* file, void* buffer, size_t length) {
  if (file == nullptr || (buffer == nullptr && length > 0))
    return Fail(kwFileErrBadParam);
  if (!CanRead(file->mode))
    return Fail(kwFileErrAccess);
  uint8_t* data = static_cast<uint8_t*>(buffer);
  return file->InMemory() ? ReadMemory(file, data, length) : ReadDisk(file, data, length);
}

int32_t WriteFileKW(KWFile* file, const void* buffer, size_t length) {
  if (file == nullptr || (buffer == nullptr && length > 0))
    return Fail(kwFileErrBadParam);
  if (!CanWrite(file->mode))
    return Fail(kwFileErrAccess);
  int injected = 0;
  // Taken after the argument and mode checks, so a rejected call does not use up the countdown.
  if (TakeFileFaultKW(kwFaultWrite, &injected)) {
    FailWrite(file, FileErrorFromErrnoKW(injected));
    // FailWrite goes through Fail, which clears the errno, so it is put back for GetFileIOErrorKW.
    tLastErrno = injected;
    return 0;
  }
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  return file->InMemory() ? WriteMemory(file, data, length) : WriteDisk(file, data, length);
}

int64_t GetFileLengthKW(KWFile* file) {
  if (file == nullptr) {
    Fail(kwFileErrBadParam);
    return -1;
  }
  if (file->InMemory()) {
    Succeed();
    return static_cast<int64_t>(file->memorySize);
  }
  struct stat info;
  if (fstat(file->fd, &info) != 0) {
    FailErrno();
    return -1;
  }
  int64_t length = info.st_size;
  // Pending bytes may reach past the size the system knows: with 100 bytes on disk and 30 pending
  // at offset 90, the length is 120. The max covers pending bytes that lie wholly inside the file.
  if (file->state == BufferState::kWriting)
    length = std::max(length, file->bufferOffset + static_cast<int64_t>(file->bufferLength));
  Succeed();
  return length;
}

int64_t SeekFileKW(KWFile* file, int64_t offset, int32_t origin) {
  if (file == nullptr) {
    Fail(kwFileErrBadParam);
    return -1;
  }
  int64_t base;
  switch (origin) {
  case kwSeekSet:
    base = 0;
    break;
  case kwSeekCurrent:
    base = file->position;
    break;
  case kwSeekEnd:
    base = GetFileLengthKW(file);
    if (base < 0)
      return -1;
    break;
  default:
    Fail(kwFileErrBadParam);
    return -1;
  }
  // Tests the sum before computing it, as signed overflow is undefined. Base 10 with offset -11
  // gives 10 < 11, so the target becomes -1 and is refused below like any position before the
  // start.
  bool overflows = offset > 0 ? base > INT64_MAX - offset : base < -offset;
  int64_t target = overflows ? -1 : base + offset;
  // A file in memory cannot grow, so a position past its end is refused here rather than at
  // the next write.
  if (target < 0 || (file->InMemory() && static_cast<uint64_t>(target) > file->memorySize)) {
    Fail(kwFileErrBadParam);
    return -1;
  }
  // Only the position moves. A disk file may stand past its end; the next read or write decides
  // whether its buffer still applies.
  file->position = target;
  Succeed();
  return target;
}

int32_t SyncFileKW(KWFile* file) {
  if (file == nullptr)
    return Fail(kwFileErrBadParam);
  // The order matters: buffered bytes go to the system first, then any earlier write error stops
  // the call, and only then is fsync asked to make the data durable.
  if (!file->InMemory() && !FlushBuffer(file))
    return FailErrno();
  if (file->writeError != kwFileErrNone)
    return Fail(file->writeError);
  if (file->InMemory())
    return Succeed();
  int result;
  do {
    result = fsync(file->fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Succeed() : FailErrno();
}

int32_t CloseFileKW(KWFile* file) {
  if (file == nullptr)
    return Fail(kwFileErrBadParam);
  // Takes ownership at once, so every return below frees the file; the pointer must not be used
  // after this call.
  std::unique_ptr<KWFile> owned(file);
  if (file->InMemory())
    return Succeed();
  // The error is held back rather than returned, so the descriptor is closed even when the flush
  // failed. The flush error wins over one from close.
  int32_t error = kwFileErrNone;
  if (!FlushBuffer(file))
    error = FileErrorFromErrnoKW(errno);
  // close() is not repeated after EINTR on Linux: the descriptor is released already.
  if (close(file->fd) != 0 && errno != EINTR && error == kwFileErrNone)
    error = FileErrorFromErrnoKW(errno);
  return error == kwFileErrNone ? Succeed() : Fail(error);
}

int32_t DeleteFileKW(const KWFileSpec* spec) {
  if (spec == nullptr || spec->path.empty())
    return Fail(kwFileErrBadParam);
  return unlink(spec->path.c_str()) == 0 ? Succeed() : FailErrno();
}

int32_t RenameFileKW(const KWFileSpec* from, const KWFileSpec* to) {
  if (from == nullptr || to == nullptr || from->path.empty() || to->path.empty())
    return Fail(kwFileErrBadParam);
  int injected = 0;
  if (TakeFileFaultKW(kwFaultRename, &injected)) {
    // Placed in errno so that the injected failure takes the same path as a real one.
    errno = injected;
    return FailErrno();
  }
  // An existing file at the target is replaced, and both paths must be on one file system, or
  // rename fails with EXDEV.
  return rename(from->path.c_str(), to->path.c_str()) == 0 ? Succeed() : FailErrno();
}

int32_t FileExistsKW(const KWFileSpec* spec) {
  if (spec == nullptr || spec->path.empty())
    return Fail(kwFileErrBadParam);
  struct stat info;
  // Folders count as existing too. stat follows symbolic links, so a link whose target is gone
  // answers 0.
  return stat(spec->path.c_str(), &info) == 0 ? Succeed() : FailErrno();
}

int32_t PutLongKW(KWFile* file, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  // Shifts rather than a memory copy fix the order on any processor: 0x01020304 is stored as 04 03
  // 02 01.
  uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                      static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  return WriteFileKW(file, bytes, sizeof bytes);
}

int32_t GetLongKW(KWFile* file, int32_t* value) {
  if (value == nullptr)
    return Fail(kwFileErrBadParam);
  uint8_t bytes[4];
  // On failure the caller's value is left untouched, even if some of the four bytes were read.
  if (!ReadFileKW(file, bytes, sizeof bytes))
    return 0;
  uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                  static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  *value = static_cast<int32_t>(bits);
  return 1;
}

int32_t FPutStringKW(KWFile* file, const char* text) {
  if (text == nullptr)
    return Fail(kwFileErrBadParam);
  std::string line(text);
  // Text and line end go out in one call, so "abc" is a single write of 5 bytes and counts once
  // for an injected fault.
  line += "\r\n";
  return WriteFileKW(file, line.data(), line.size());
}

int32_t CanWriteFileKW(const KWFileSpec* spec) {
  if (spec == nullptr || spec->path.empty())
    return Fail(kwFileErrBadParam);
  int injected = 0;
  if (TakeFileFaultKW(kwFaultWritable, &injected)) {
    errno = injected;
    return FailErrno();
  }
  // Existence is asked first so that a missing file counts as writable; its folder's permissions
  // are not examined.
  if (access(spec->path.c_str(), F_OK) != 0)
    return errno == ENOENT ? Succeed() : FailErrno();
  return access(spec->path.c_str(), W_OK) == 0 ? Succeed() : FailErrno();
}

int32_t GetFileWriteErrorKW(const KWFile* file) {
  if (file == nullptr)
    return kwIOErrNone;
  // Reads the file's own record, not the thread's last error, so successful calls in between do
  // not hide a failure.
  switch (file->writeError) {
  case kwFileErrNone:
    return kwIOErrNone;
  case kwFileErrDiskFull:
    return kwIOErrDiskFull;
  case kwFileErrAccess:
    return kwIOErrAccess;
  default:
    return kwIOErrOther;
  }
}

void InjectFileFaultKW(int32_t fault, int errnoValue, int64_t countdown) {
  if (fault < 0 || fault >= kwFaultCount)
    return;
  gFaultErrno[fault].store(errnoValue);
  // A negative countdown is stored as 0, which leaves the hook off.
  gFaultCountdown[fault].store(countdown > 0 ? countdown : 0);
}

bool TakeFileFaultKW(int32_t fault, int* errnoValue) {
  if (fault < 0 || fault >= kwFaultCount)
    return false;
  // A CAS keeps the count exact when several threads use files at once.
  int64_t left = gFaultCountdown[fault].load(std::memory_order_relaxed);
  while (left > 0) {
    // A failed exchange reloads left with the current count, so the loop tests it afresh.
    if (!gFaultCountdown[fault].compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      continue;
    // Only the call that takes the count from 1 to 0 fails: with countdown 3, two calls pass, the
    // third is the fault, and later ones find 0.
    if (left != 1)
      return false;
    if (errnoValue != nullptr)
      *errnoValue = gFaultErrno[fault].load();
    return true;
  }
  return false;
}
