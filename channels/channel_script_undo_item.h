#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/undo_manager.h"

class ZPChannelFolder;

// Undo of a compound edit of a folder's channels (a colour, a point): the
// folder's channels are captured as a command script before the edit (the undo
// script) and after it (the redo script), both in the application's private
// temporary folder; Swap replays one or the other. Begin makes the item only
// when both scripts could be made, so an edit that cannot be captured is
// recorded nowhere and still happens; the scripts are deleted with the item.
//
// Main thread only.
class ZPChannelScriptUndoItem : public ZPUndoItem {
 public:
  // The two open scripts, the undo script already written.
  class Capture;

  ~ZPChannelScriptUndoItem() override;

  // Writes the redo script and closes both scripts; null accepted.
  static void Complete(ZPChannelScriptUndoItem* item);

  void Swap() override;

  const std::string& GetUndoScript() const;
  const std::string& GetRedoScript() const;
  uint32_t GetOperatorID() const { return operatorID_; }
  // 1 while the next Swap undoes.
  int32_t IsUndoNext() const { return undoNext_; }

 protected:
  // The capture of `folder` before the edit; null when the folder has no
  // operator, the application records no scripts, or a script cannot be made.
  // The caller hands it to the constructor, which takes it over, or to Discard.
  static Capture* Begin(ZPChannelFolder& folder);
  static void Discard(Capture* capture);
  ZPChannelScriptUndoItem(Capture* capture, uint32_t textId);

 private:
  std::unique_ptr<Capture> capture_;
  uint32_t operatorID_ = 0;
  int32_t undoNext_ = 1;
};
