#pragma once

#include <cstdint>

#include "core/undo_manager.h"

class ZPOperatorReference;

// One move of a branch in the workspace's list of root references, kept by operator ids so
// that it survives the references being rebuilt: the moved operator, the one whose reference
// followed it before the move (0: it was last) and the one it now precedes (0: the end).
// Swapping moves it between the two places; nothing when the moved operator has gone.
class BranchReorderUndoItem : public ZPUndoItem {
 public:
  // Records the move of `moved` in front of `before` (null: to the end), before it is made.
  BranchReorderUndoItem(ZPOperatorReference& moved, ZPOperatorReference* before, uint32_t textId,
                        int32_t append);
  BranchReorderUndoItem(const BranchReorderUndoItem& other);
  BranchReorderUndoItem& operator=(const BranchReorderUndoItem& other);
  ~BranchReorderUndoItem() override = default;

  void Swap() override;

  uint32_t GetMovedID() const { return movedID_; }
  uint32_t GetOldSuccessorID() const { return oldSuccessorID_; }
  uint32_t GetNewSuccessorID() const { return newSuccessorID_; }
  // True while the branch stands where the move put it.
  bool IsMoved() const { return moved_; }

 private:
  uint32_t textId_ = 0;
  uint32_t movedID_ = 0;
  uint32_t oldSuccessorID_ = 0;
  uint32_t newSuccessorID_ = 0;
  bool moved_ = true;
};
