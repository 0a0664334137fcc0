/*
 * Wraps the free file functions in two owning classes, one for a file spec and one for an open
 * handle. Opening or creating closes the old handle, then passes the new one to Adopt, which turns
 * it into 1 or 0. Reads, writes and seeks go through CheckOpen first, so a closed file sets the
 * error and no null handle is passed on.
 */
#include "platform/kwclass/file.h"

#include <utility>

KWCFileSpec::KWCFileSpec(const char* path) : spec_(MakeFileSpecKW(path)) {}

KWCFileSpec::KWCFileSpec(const KWFileSpec* spec) : spec_(spec ? CopyFileSpecKW(spec) : nullptr) {}

KWCFileSpec::KWCFileSpec(const KWCFileSpec& other) : KWCFileSpec(other.Get()) {}

KWCFileSpec& KWCFileSpec::operator=(const KWCFileSpec& other) {
  if (this != &other) spec_.reset(other.spec_ ? CopyFileSpecKW(other.Get()) : nullptr);
  return *this;
}

std::string KWCFileSpec::GetPath() const { return spec_ ? FileSpecToDosKW(Get()) : std::string(); }

std::string KWCFileSpec::GetFileName() const {
  return spec_ ? GetFileNameKW(Get()) : std::string();
}

std::string KWCFileSpec::GetFolder() const { return spec_ ? GetPathKW(Get()) : std::string(); }

bool KWCFileSpec::Exists() const { return spec_ && FileExistsKW(Get()) != 0; }

KWCFile::KWCFile(KWCFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

KWCFile& KWCFile::operator=(KWCFile&& other) noexcept {
  // Without this check a self-move would close the file it is meant to keep.
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

KWCFile::~KWCFile() { Close(); }

int32_t KWCFile::Adopt(KWFile* file) {
  // Overwrites the member without closing it, so callers must Close first.
  file_ = file;
  return file ? 1 : 0;
}

int32_t KWCFile::Open(const KWCFileSpec& spec, int32_t mode) {
  // Close gives up the old handle even when it fails, so after this 0 the object is closed and
  // another Open can proceed.
  if (!Close()) return 0;
  return Adopt(OpenFileKW(spec.Get(), mode));
}

int32_t KWCFile::Create(const KWCFileSpec& spec, int32_t mode, uint32_t type, uint32_t creator) {
  if (!Close()) return 0;
  return Adopt(CreateFileKW(spec.Get(), mode, type, creator, 0));
}

// Calls on a closed file fail like calls with a bad handle would.
bool KWCFile::CheckOpen() const {
  if (!file_) SetErrorKW(kwFileErrBadParam);
  return file_ != nullptr;
}

int32_t KWCFile::Read(void* buffer, size_t length) {
  return CheckOpen() ? ReadFileKW(file_, buffer, length) : 0;
}

int32_t KWCFile::Write(const void* buffer, size_t length) {
  return CheckOpen() ? WriteFileKW(file_, buffer, length) : 0;
}

int64_t KWCFile::Seek(int64_t offset, int32_t origin) {
  return CheckOpen() ? SeekFileKW(file_, offset, origin) : -1;
}

int64_t KWCFile::GetLength() { return CheckOpen() ? GetFileLengthKW(file_) : -1; }

int32_t KWCFile::Close() {
  if (!file_) return 1;
  // The member is cleared before the call, so a failed close is not tried again by the destructor.
  return CloseFileKW(std::exchange(file_, nullptr));
}
