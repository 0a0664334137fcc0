#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// File specs and files of the platform library. Failures are reported through the
// results and GetErrorKW(), never by exception. Paths read from files written on Windows are
// normalised by MakeFileSpecKW (see platform/kw/path.h).

// Error codes answered by GetErrorKW() (per thread; 0 after a successful call).
enum KWFileError : int32_t {
  kwFileErrNone = 0,
  kwFileErrNotFound = 1,
  kwFileErrAccess = 2,
  kwFileErrExists = 3,
  kwFileErrIO = 4,
  kwFileErrEndOfFile = 5,
  kwFileErrDiskFull = 6,
  kwFileErrBadParam = 7,
  kwFileErrNoMemory = 8,
};

// Open modes of OpenFileKW, CreateFileKW and OpenFileinMemoryKW.
enum KWFileMode : int32_t {
  kwFileRead = 1,
  kwFileWrite = 2,
  kwFileReadWrite = 3,
};

// Seek origins of SeekFileKW.
enum KWSeekMode : int32_t {
  kwSeekSet = 0,
  kwSeekCurrent = 1,
  kwSeekEnd = 2,
};

// A file spec: the normalised native path of a file or folder.
struct KWFileSpec {
  std::string path;
};

// An open file, on disk or over a memory buffer. Opaque.
struct KWFile;

// Owned spec (FreeFileSpecKW), or null for a null or empty path.
KWFileSpec* MakeFileSpecKW(const char* path);
void FreeFileSpecKW(KWFileSpec* spec);
KWFileSpec* CopyFileSpecKW(const KWFileSpec* spec);
// The path in the native form ("" for null).
std::string FileSpecToDosKW(const KWFileSpec* spec);
// The folder part (without the trailing separator) and the file-name part.
std::string GetPathKW(const KWFileSpec* spec);
std::string GetFileNameKW(const KWFileSpec* spec);

// Null on failure. CreateFileKW creates or truncates; type and creator codes are accepted and
// ignored on this platform; flags are reserved (0).
KWFile* OpenFileKW(const KWFileSpec* spec, int32_t mode);
KWFile* CreateFileKW(const KWFileSpec* spec, int32_t mode, uint32_t type, uint32_t creator,
                     int32_t flags);
// A file over `size` bytes at `buffer`, which must outlive the file. Read mode reads the
// buffer; write modes write into it and fail past its end.
KWFile* OpenFileinMemoryKW(void* buffer, size_t size, int32_t mode);

// Non-zero when all `length` bytes were read or written; reading past the end fails
// (kwFileErrEndOfFile) and leaves the position at the end.
int32_t ReadFileKW(KWFile* file, void* buffer, size_t length);
int32_t WriteFileKW(KWFile* file, const void* buffer, size_t length);
// The new position, or -1 on failure.
int64_t SeekFileKW(KWFile* file, int64_t offset, int32_t origin);
// -1 on failure.
int64_t GetFileLengthKW(KWFile* file);
// Non-zero on success; flushes and releases the file in every case.
int32_t CloseFileKW(KWFile* file);

int32_t DeleteFileKW(const KWFileSpec* spec);
int32_t RenameFileKW(const KWFileSpec* from, const KWFileSpec* to);
int32_t FileExistsKW(const KWFileSpec* spec);

// 32-bit integers in one fixed byte order (little-endian), non-zero on success.
int32_t PutLongKW(KWFile* file, int32_t value);
int32_t GetLongKW(KWFile* file, int32_t* value);

// Writes the text followed by CR LF; non-zero on success.
int32_t FPutStringKW(KWFile* file, const char* text);

// The last file error of the calling thread, 0 for none.
int32_t GetErrorKW();

// The same error in the codes that workspace saves and the script manager report: the
// system's errno of the failed call where there was one.
enum KWFileIOError : int32_t {
  kwIOErrNone = 0,
  kwIOErrDiskFull = 6,    // ENOSPC, EDQUOT, EFBIG
  kwIOErrAccess = 7,      // EACCES, EPERM, EROFS
  kwIOErrEndOfFile = 13,  // reading past the end
  kwIOErrOther = 14,      // every other failure
};
int32_t GetFileIOErrorKW();
int32_t FileIOErrorFromErrnoKW(int errnoValue);

// Non-zero when the file at `spec` may be written by this process, or does not exist. A rename
// replaces even a read-only file, so savers that honour the user's protection ask first.
int32_t CanWriteFileKW(const KWFileSpec* spec);
// The first write error of `file` since it was opened, in KWFileIOError codes (0 for none).
// It stays when later writes succeed, so a saver can check once after many writes.
int32_t GetFileWriteErrorKW(const KWFile* file);

// Test hooks: the `countdown`-th call from now of an operation fails as if the system had
// answered `errnoValue` (1 = the next one); countdown 0 switches that hook off. Tests reach
// failures this way that permissions cannot give them (they may run as root).
enum KWFileFault : int32_t {
  kwFaultWrite = 0,     // WriteFileKW
  kwFaultRename = 1,    // the rename of RenameFileKW and of an atomic save
  kwFaultWritable = 2,  // CanWriteFileKW answers 0
  kwFaultCount = 3,
};
void InjectFileFaultKW(int32_t fault, int errnoValue, int64_t countdown);
// True (with the errno to report) when this call of `fault` is the one a test asked to fail.
bool TakeFileFaultKW(int32_t fault, int* errnoValue);

// Bridge for the platform's own temporary files and atomic saves (platform/kw/temp_folder.h,
// platform/kw/atomic_save.h); the engine uses the calls above.

// A file over an open descriptor, which it then owns (CloseFileKW closes it); null (and the
// descriptor left open) when memory is short.
KWFile* WrapFileDescriptorKW(int fd, int32_t mode);
// Writes the buffered bytes and forces them to the disk; non-zero on success, 0 when any
// write to the file has failed since it was opened.
int32_t SyncFileKW(KWFile* file);
// Sets the calling thread's error, and maps an errno value to its KWFileError code.
void SetErrorKW(int32_t error);
int32_t FileErrorFromErrnoKW(int errnoValue);
