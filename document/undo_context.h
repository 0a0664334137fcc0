#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/undo_manager.h"
#include "document/temp_script.h"

class ZPChunkWriter;
class ZPOperator;
struct KWFile;

// Records the creation or deletion of operators as two command scripts in the application's
// private temporary folder: one that undoes the change and one that redoes it. Without a
// temporary folder, or when a file or writer cannot be made, nothing is recorded.
//
// Main thread only.
class ZPUndoContext {
 public:
  ZPUndoContext();
  ZPUndoContext(const ZPUndoContext&) = delete;
  ZPUndoContext& operator=(const ZPUndoContext&) = delete;
  // Closes the scripts; the files stay on disk.
  virtual ~ZPUndoContext();

  // The undo script deletes the operator by id; the redo script makes it again.
  void WhenCreated(ZPOperator* op);
  // The mirror of WhenCreated.
  void WhenDeleted(ZPOperator* op);

  void ClearFirst() { first_ = 0; }
  int32_t IsFirst() const { return first_; }
  // Completing then records nothing.
  void DontUse() { dontUse_ = 1; }
  int32_t IsDontUse() const { return dontUse_; }
  // The script paths; empty when not made.
  const std::string& GetUndoFileSpec() const { return undo_.Path(); }
  const std::string& GetRedoFileSpec() const { return redo_.Path(); }

  // Deletes the context (null accepted).
  static void DeleteThis(ZPUndoContext* context) { delete context; }

 protected:
  ZPTempScript undo_;
  ZPTempScript redo_;

 private:
  static void WriteDelete(ZPChunkWriter* writer, ZPOperator* op);
  static void WriteCreate(ZPChunkWriter* writer, ZPOperator* op);

  int32_t first_ = 1;
  int32_t dontUse_ = 0;
};

// The context of commands that add or delete operators: it captures the connection graph when
// made and when completed, and completing it records one script undo item.
class ZPAddDeleteOpUndoContext : public ZPUndoContext {
 public:
  ZPAddDeleteOpUndoContext(int32_t undoForward, int32_t redoForward);
  ~ZPAddDeleteOpUndoContext() override;

  // Records the item (unless DontUse) and deletes the context.
  void Complete(const char* name);
  void Complete(uint32_t textId);
  // Gives up: no item; deletes the context.
  void Abort() { delete this; }
  // Discards what a script holds so far; the new file, or null on failure.
  KWFile* ResetUndoContext() { return undo_.Reset(); }
  KWFile* ResetRedoContext() { return redo_.Reset(); }

  const std::string& GetConnectionsBefore() const { return before_; }

 private:
  std::string before_;
  int32_t undoForward_;
  int32_t redoForward_;
};

// A new context with forward swaps 1, 1; null when memory is exhausted.
ZPAddDeleteOpUndoContext* CreateOpUndoContextZP();

// Replays an undo or redo script and restores a connection capture; it alternates between the
// two with every swap. It owns the four files and deletes them from disk with itself.
class ZPScriptUndoItem : public ZPUndoItem {
 public:
  ZPScriptUndoItem(const char* name, std::string connectionsBefore, std::string connectionsAfter,
                   std::string undoScript, std::string redoScript, int32_t undoForward,
                   int32_t redoForward);
  ~ZPScriptUndoItem() override;

  void Swap() override;

  int32_t GetSwapCount() const { return swaps_; }
  const std::string& GetUndoScript() const { return undoScript_; }
  const std::string& GetRedoScript() const { return redoScript_; }
  const std::string& GetConnectionsBefore() const { return before_; }
  const std::string& GetConnectionsAfter() const { return after_; }

 private:
  std::string before_;
  std::string after_;
  std::string undoScript_;
  std::string redoScript_;
  int32_t swaps_ = 0;
};
