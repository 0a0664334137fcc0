#include "document/temp_script.h"

#include <new>

#include "document/chunk_writer.h"
#include "document/script_manager.h"
#include "platform/kw/files.h"

ZPTempScript::ZPTempScript() = default;

ZPTempScript::~ZPTempScript() { Close(); }

bool ZPTempScript::Open(const std::string& folder, const char* prefix) {
  path_ = MakeUniqueFileSpecZP(folder, prefix, nullptr);
  if (path_.empty()) return false;
  KWFileSpec spec{path_};
  file_ = OpenFileKW(&spec, kwFileWrite);
  if (!file_) return false;
  writer_.reset(new (std::nothrow) ZPChunkWriter(file_, 1));
  return writer_ != nullptr;
}

KWFile* ZPTempScript::Reset() {
  if (path_.empty()) return nullptr;
  Close();
  // The file keeps its name, which only this process knows: emptying it in place keeps it
  // private where deleting and re-creating it would open the name to others.
  KWFileSpec spec{path_};
  file_ = CreateFileKW(&spec, kwFileWrite, 0, 0, 0);
  if (!file_) return nullptr;
  writer_.reset(new (std::nothrow) ZPChunkWriter(file_, 1));
  return writer_ ? file_ : nullptr;
}

void ZPTempScript::Close() {
  writer_.reset();
  if (file_) CloseFileKW(file_);
  file_ = nullptr;
}

void ZPTempScript::Remove() {
  Close();
  if (path_.empty()) return;
  KWFileSpec spec{path_};
  DeleteFileKW(&spec);
  path_.clear();
}
