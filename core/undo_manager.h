#pragma once

#include <cstdint>
#include <string>

// Undo and redo sequences of the workspace. The application object owns it. Undo scripts go
// into the application's private temporary folder; with no folder nothing is recorded.
//
// Main thread only.
class ZPUndoManager {
 public:
  // `tempFolder`: the folder for undo scripts, ending in '/'; empty records nothing.
  explicit ZPUndoManager(std::string tempFolder);
  ZPUndoManager(const ZPUndoManager&) = delete;
  ZPUndoManager& operator=(const ZPUndoManager&) = delete;
  virtual ~ZPUndoManager();

  // Drops every undo and redo entry.
  void FreeUndo();
  // Non-zero when undo items can be recorded.
  int32_t CanRecord() const { return !tempFolder_.empty(); }

 private:
  std::string tempFolder_;
};
