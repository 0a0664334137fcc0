#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kw/files.h"

// A file spec of the class library: an owned KWFileSpec made by MakeFileSpecKW, so
// paths written on Windows are normalised the same way everywhere. Copyable.
class KWCFileSpec {
 public:
  KWCFileSpec() = default;
  // Invalid for a null or empty path.
  KWCFileSpec(const char* path);
  // A copy of `spec`; invalid for null.
  explicit KWCFileSpec(const KWFileSpec* spec);
  KWCFileSpec(const KWCFileSpec& other);
  KWCFileSpec(KWCFileSpec&& other) noexcept = default;
  KWCFileSpec& operator=(const KWCFileSpec& other);
  KWCFileSpec& operator=(KWCFileSpec&& other) noexcept = default;
  ~KWCFileSpec() = default;

  bool IsValid() const { return spec_ != nullptr; }
  // The whole native path ("" when invalid). Note the names: the free function GetPathKW
  // answers the folder, which is GetFolder here.
  std::string GetPath() const;
  std::string GetFileName() const;
  std::string GetFolder() const;
  bool Exists() const;

  // For the free functions of platform/kw/files.h; null when invalid.
  const KWFileSpec* Get() const { return spec_.get(); }

 private:
  struct Free {
    void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
  };

  std::unique_ptr<KWFileSpec, Free> spec_;
};

// An open file, closed when the object goes. Failures come back as results, with the reason in
// GetErrorKW(). The destructor cannot report a failed close (a late write error): call Close
// and check it when the data matters.
class KWCFile {
 public:
  KWCFile() = default;
  KWCFile(const KWCFile&) = delete;
  KWCFile& operator=(const KWCFile&) = delete;
  KWCFile(KWCFile&& other) noexcept;
  KWCFile& operator=(KWCFile&& other) noexcept;
  ~KWCFile();

  // 1 on success. An open file is closed first; when that close fails, nothing is opened.
  int32_t Open(const KWCFileSpec& spec, int32_t mode);
  // Creates or truncates; type and creator codes are accepted and ignored on this platform.
  int32_t Create(const KWCFileSpec& spec, int32_t mode, uint32_t type = 0, uint32_t creator = 0);
  // Non-zero when all bytes were read or written; 0 also when no file is open (the error is
  // then kwFileErrBadParam).
  int32_t Read(void* buffer, size_t length);
  int32_t Write(const void* buffer, size_t length);
  // The new position or -1.
  int64_t Seek(int64_t offset, int32_t origin);
  // -1 on failure or when no file is open.
  int64_t GetLength();
  // Non-zero when the file closed cleanly (or none was open).
  int32_t Close();
  bool IsOpen() const { return file_ != nullptr; }

  // For the free functions of platform/kw/files.h (PutLongKW, FPutStringKW); null when closed.
  KWFile* Get() const { return file_; }

 private:
  int32_t Adopt(KWFile* file);
  bool CheckOpen() const;

  KWFile* file_ = nullptr;
};
