/*
 * Undo and redo for moving one branch among the workspace's root references. The constructor notes
 * the operator ids of the branch and of its neighbours before and after the move, and both
 * directions go through Swap. Swap looks the ids up again through the operator manager on each
 * call, finds the matching root references, reconnects the branch in front of the one moved_
 * selects, and then flips moved_.
 */
#include "timeline/branch_reorder_undo_item.h"

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"

namespace {

uint32_t OperatorIDOf(const ZPOperatorReference* reference) {
  ZPOperator* op = reference ? reference->GetOperator() : nullptr;
  return op ? op->GetUniqueID() : 0;
}

// The reference of `op` in the workspace's root list; null when it has none there.
ZPOperatorReference* RootReferenceOf(ZPOperator* op) {
  // An operator can have several references, so the walk takes the first one without a parent. It
  // stops at the list's tail node, recognised by its null ln_Succ, which must not be converted to
  // a reference.
  if (op == nullptr)
    return nullptr;
  List& uses = op->GetReferences();
  for (MinNode* n = uses.lh_Head.ln_Succ; n != nullptr && n->ln_Succ != nullptr; n = n->ln_Succ) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
    if (reference != nullptr && reference->GetParent() == nullptr)
      return reference;
  }
  return nullptr;
}

ZPOperator* FindOperator(uint32_t id) {
  ZPOperatorManager* operators = OperatorManagerZP();
  return id != 0 && operators != nullptr ? operators->FindOperatorByID(id) : nullptr;
}

}  // namespace

BranchReorderUndoItem::BranchReorderUndoItem(ZPOperatorReference& moved,
                                             ZPOperatorReference* before, uint32_t textId,
                                             int32_t append)
    : ZPUndoItem(textId, append, 1, 1),
      textId_(textId),
      movedID_(OperatorIDOf(&moved)),
      newSuccessorID_(OperatorIDOf(before)) {
  // Read while the branch still stands in its old place; after the move this would give the new
  // neighbour. With roots 7, 8, 9 and 7 going in front of 9, the old successor is 8. For a last
  // branch the next node is the list's tail, and the id stays 0.
  MinNode* link = moved.GetInputLink();
  MinNode* next = link->ln_Succ;
  if (next != nullptr && next->ln_Succ != nullptr)
    oldSuccessorID_ = OperatorIDOf(ZPOperatorReference::FromLink(next));
}

BranchReorderUndoItem::BranchReorderUndoItem(const BranchReorderUndoItem& other)
    : ZPUndoItem(other.textId_, 1, other.getUndoForwardSwap(), other.getRedoForwardSwap()),
      textId_(other.textId_),
      movedID_(other.movedID_),
      oldSuccessorID_(other.oldSuccessorID_),
      newSuccessorID_(other.newSuccessorID_),
      moved_(other.moved_) {}

BranchReorderUndoItem& BranchReorderUndoItem::operator=(const BranchReorderUndoItem& other) {
  if (this != &other) {
    textId_ = other.textId_;
    movedID_ = other.movedID_;
    oldSuccessorID_ = other.oldSuccessorID_;
    newSuccessorID_ = other.newSuccessorID_;
    moved_ = other.moved_;
  }
  return *this;
}

void BranchReorderUndoItem::Swap() {
  ZPOperatorReference* reference = RootReferenceOf(FindOperator(movedID_));
  if (reference == nullptr)
    return;
  ZPOperatorReference* successor =
      RootReferenceOf(FindOperator(moved_ ? oldSuccessorID_ : newSuccessorID_));
  // A successor that is the moved branch itself cannot be a place to go.
  if (successor == reference)
    successor = nullptr;
  // A successor that no longer exists gives null here just as id 0 does, so the branch then goes
  // to the end.
  reference->Reconnect(nullptr, 0, successor ? successor->GetInputLink() : nullptr);
  moved_ = !moved_;
  // moved_ has already flipped, so a listener asking IsMoved gets the new state.
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, kNotifyConnections);
    notes->ProcessNotifications();
  }
}
