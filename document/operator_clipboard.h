#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZPChunkWriter;
class ZPOperator;
class ZPOperatorReference;
class ZPTempScript;
class ZPUndoContext;

// One copy of operators: a command script in the application's private temporary folder
// that describes the copied operators as a workspace file would, with the connections among
// them and the ones they had to operators outside the copy. A paste runs it with shifted ids
// and splices the new branch into the graph. The operator manager keeps the finished
// clipboards in paste order and owns them; a clipboard owns its script file and deletes it
// when it goes.
//
// A copy is made on the heap: StartCopy, AddOperator (or ZPOperator::Copy) for each operator,
// CaptureSecondaryConnections, then EndCopy, which hands the clipboard to the operator
// manager; or CopyBranch for a whole branch. A clipboard whose copy failed stays its
// caller's, to be deleted.
//
// Main thread only.
class ZPOperatorClipBoard {
 public:
  ZPOperatorClipBoard();
  ZPOperatorClipBoard(const ZPOperatorClipBoard&) = delete;
  ZPOperatorClipBoard& operator=(const ZPOperatorClipBoard&) = delete;
  // Restores the error mode of an unfinished copy, closes and deletes the script file.
  ~ZPOperatorClipBoard();

  // Opens a new script (prefix "f", channels by id) and writes its first line; the system's
  // error dialogs stay quiet until the copy ends. 0 when the file cannot be made: the
  // clipboard is then failed and writes nothing.
  int32_t StartCopy();
  // Writes the operator (its "NewOperator" line and section) unless it is already in the
  // copy; the first one becomes the top operator. 1, or 0 for a failed clipboard, a null
  // operator or a copy that is not open.
  int32_t AddOperator(ZPOperator* op);
  // A whole copy of `op` and everything that feeds it, registered with the operator manager
  // (EndCopy). 0 without a workspace or on any failure; the clipboard is then the caller's.
  int32_t CopyBranch(ZPOperator* op);
  // Writes the inputs (other than main inputs) that copied operators take from operators
  // outside the copy, so that a paste restores them. 1, or 0 for a failed clipboard.
  int32_t CaptureSecondaryConnections();
  // Finishes the script and hands this clipboard to the operator manager, which owns it from
  // then on: 1. A failed clipboard, or one without an operator manager, is discarded instead
  // (its file deleted) and stays the caller's: 0.
  int32_t EndCopy();
  // Inserts the copy: the new operators take fresh ids, their creation is recorded in `undo`
  // (may be null), and the branch goes in at `at` (may be null) or in place of `target` (may
  // be null). `out` (may be null) receives the reference below the pasted branch that now
  // carries what fed the paste position, or null when there is none.
  void Paste(ZPOperator* target, ZPOperatorReference* at, ZPUndoContext* undo,
             ZPOperatorReference** out);

  // The script's path; empty while there is none.
  const std::string& GetFileSpec() const { return fileSpec_; }
  // Takes over the finished script at `path`, deleting the one held before.
  void SetFileSpec(std::string path);
  bool IsFailed() const { return failed_ != 0; }
  // The operators written so far, in the order added.
  const std::vector<ZPOperator*>& GetCopiedOperators() const { return copied_; }
  ZPOperator* GetTopOperator() const { return top_; }

 private:
  bool IsCopied(const ZPOperator* op) const;
  ZPOperator* findBottomOperator();
  void adjustIDsAndSaveUndo(uint32_t first, ZPUndoContext* undo);
  // Restores the error mode, drops the writer and closes the file.
  void CloseCopy();
  void DeleteFile();

  std::string fileSpec_;
  int32_t failed_ = 0;
  std::unique_ptr<ZPTempScript> script_;
  uint32_t savedErrorMode_ = 0;
  bool errorModeSaved_ = false;
  std::vector<ZPOperator*> copied_;
  ZPOperator* top_ = nullptr;
};
