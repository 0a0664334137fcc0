/*
 * Edits the edges of the operator graph and keeps saved lists of them. A live edge joins an
 * operator to a consumer or to the workspace's root list, and an edit has to keep its two links,
 * its parent pointer and the connection point held by the parent in step. Edits that replace an
 * edge under a parent therefore read the point first, drop the old edge and then attach the new
 * one. Saved lists hold ids instead of pointers, looked up only when an entry is read.
 */
#include "document/operator_reference.h"

#include <new>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/undo_context.h"
#include "document/workspace.h"

namespace {

List* InputListOf(ZPOperator* parent) {
  if (parent) return &parent->GetInputs();
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  return workspace ? &workspace->GetRootList() : nullptr;
}

// The successor of `node` in its list, or null when it is the last.
MinNode* NextInList(MinNode* node) {
  MinNode* next = node->ln_Succ;
  // The list ends in a marker node whose own ln_Succ is null, so a successor without one is the
  // end, not an entry.
  return next && next->ln_Succ ? next : nullptr;
}

}  // namespace

void MarkConnectionsChangedZP() {
  if (!GetHostServicesZP()) return;
  DirtyWorkspaceZP();
  NotificationManagerZP()->SendNotification(nullptr, kNotifyConnections);
}

ZPOperatorReference::ZPOperatorReference() {
  referenceLink_.reference = this;
  inputLink_.reference = this;
}

void ZPOperatorReference::Unlink() {
  Remove(&referenceLink_);
  Remove(&inputLink_);
}

void ZPOperatorReference::Reconnect(ZPOperator* parent, uint32_t point, MinNode* before) {
  Remove(&inputLink_);
  // With neither a parent nor a current workspace there is no list, and the input link stays out
  // of any.
  if (List* list = InputListOf(parent)) InsertBefore(list, &inputLink_, before);
  parent_ = parent;
  if (parent) {
    parent->ConnectReference(this, point);
    if (operator_) operator_->UpdateName(1, 0);
  }
  MarkConnectionsChangedZP();
}

void ZPOperatorReference::Skip2() {
  uint32_t point = 0;
  if (parent_) {
    // Read before RemoveReference, because the parent holds the point: with C feeding B and B
    // feeding A at point 2, C ends up at point 2 of A.
    point = parent_->GetConnectionPoint(this);
    parent_->RemoveReference(this);
    parent_->Damage();
  }
  ZPOperatorReference* input = operator_ ? operator_->GetMainInput() : nullptr;
  if (input) {
    operator_->RemoveReference(input);
    input->Reconnect(parent_, point, NextInList(&inputLink_));
  }
  MarkConnectionsChangedZP();
}

void ZPOperatorReference::GetPersistentIDs(uint32_t* operatorID, uint32_t* parentID,
                                           uint32_t* point) const {
  if (operatorID) *operatorID = operator_ ? operator_->GetUniqueID() : 0;
  if (parentID) *parentID = parent_ ? parent_->GetUniqueID() : 0;
  if (point) {
    *point = parent_ ? parent_->GetConnectionPoint(const_cast<ZPOperatorReference*>(this)) : 0;
  }
}

void ZPOperatorReference::RemoveAndDelete() {
  if (parent_) parent_->RemoveReference(this);
  Unlink();
  MarkConnectionsChangedZP();
  delete this;
}

void ZPOperatorReference::FreeBranch(ZPUndoContext* undo) {
  ZPOperator* op = operator_;
  if (!op || op->GetReferenceCount() > 1) {
    RemoveAndDelete();
    return;
  }
  if (undo) undo->WhenDeleted(op);
  List& inputs = op->GetInputs();
  MinNode* n = inputs.lh_Head.ln_Succ;
  while (n && n->ln_Succ) {
    // The recursive call deletes the reference that holds n, so the successor is taken first.
    MinNode* next = n->ln_Succ;
    FromLink(n)->FreeBranch(undo);
    n = next;
  }
  // This call frees the reference, so the operator is reached through the local op afterwards; it
  // is deleted last, once its inputs and this use are gone.
  RemoveAndDelete();
  op->DeleteThis();
}

ZPOperatorReference* RechildReferenceZP(ZPOperatorReference* reference, ZPOperator* replacement) {
  if (!reference || !replacement) return nullptr;
  if (ZPOperator* parent = reference->GetParent()) {
    const uint32_t point = parent->GetConnectionPoint(reference);
    reference->RemoveAndDelete();
    return replacement->AddReference(parent, point, nullptr);
  }
  if (replacement->GetReferenceCount() > 0) {
    reference->RemoveAndDelete();
    return nullptr;
  }
  // The old link marks the place among the roots, so the new edge goes in before the old one is
  // deleted.
  ZPOperatorReference* added = replacement->AddReference(nullptr, 0, reference->GetInputLink());
  reference->RemoveAndDelete();
  return added;
}

// ---- Saved connection lists ----

ZPOperatorReferenceList::ZPOperatorReferenceList(const ZPOperatorReferenceList& other) {
  CopyFrom(other);
}

ZPOperatorReferenceList::~ZPOperatorReferenceList() { Clear(); }

void ZPOperatorReferenceList::Add(uint32_t point, uint32_t id) {
  Entry* entry = new (std::nothrow) Entry();
  if (!entry) return;
  entry->point = point;
  entry->id = id;
  AddHead(&entries_, entry);
}

void ZPOperatorReferenceList::AddOperatorReference(uint32_t point, ZPOperator* op) {
  Add(point, op ? op->GetUniqueID() : 0);
}

void ZPOperatorReferenceList::AddOperatorReference(ZPOperatorReference* reference) {
  if (!reference || !reference->GetParent()) return;
  AddOperatorReference(reference->GetParent()->GetConnectionPoint(reference),
                       reference->GetOperator());
}

int32_t ZPOperatorReferenceList::GetByIndex(uint32_t index, uint32_t* point,
                                            ZPOperator** op) const {
  // A larger index would turn negative in the cast to int32_t.
  if (index > static_cast<uint32_t>(INT32_MAX)) return 0;
  const Entry* entry =
      static_cast<const Entry*>(List_Entry(&entries_, static_cast<int32_t>(index)));
  if (!entry) return 0;
  if (point) *point = entry->point;
  if (op) {
    ZPOperatorManager* manager = OperatorManagerZP();
    *op = manager ? manager->FindOperatorByID(entry->id) : nullptr;
  }
  return 1;
}

void ZPOperatorReferenceList::Clear() {
  while (MinNode* node = RemHead(&entries_)) delete static_cast<Entry*>(node);
}

void ZPOperatorReferenceList::CopyFrom(const ZPOperatorReferenceList& other) {
  // Clearing first would empty the source of a self-copy.
  if (&other == this) return;
  Clear();
  // Walking from the head while Add puts each entry in front turns A, B, C into C, B, A; copying
  // the copy restores the order.
  for (const MinNode* n = other.entries_.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    const Entry* entry = static_cast<const Entry*>(n);
    Add(entry->point, entry->id);
  }
}
