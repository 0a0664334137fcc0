#pragma once

#include <memory>
#include <string>

class ZPChunkWriter;
struct KWFile;

// A command script written into the application's private temporary folder (undo and redo
// scripts, captures): a file under a fresh, exclusively created name with a writer on it.
// Main thread only.
class ZPTempScript {
 public:
  ZPTempScript();
  ZPTempScript(const ZPTempScript&) = delete;
  ZPTempScript& operator=(const ZPTempScript&) = delete;
  // Closes the file; it stays on disk unless Remove was called.
  ~ZPTempScript();

  // Makes the file under a fresh name with `prefix` in `folder` and a writer on it; false on
  // failure.
  bool Open(const std::string& folder, const char* prefix);
  // Empties the file under the same path and puts a new writer on it; null on failure.
  KWFile* Reset();
  void Close();
  // Closes and deletes the file.
  void Remove();

  const std::string& Path() const { return path_; }
  KWFile* File() const { return file_; }
  ZPChunkWriter* Writer() const { return writer_.get(); }

 private:
  std::string path_;
  KWFile* file_ = nullptr;
  std::unique_ptr<ZPChunkWriter> writer_;
};
