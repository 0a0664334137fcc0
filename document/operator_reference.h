#pragma once

#include <cstdint>

#include "platform/kw/node_list.h"

class ZPOperator;
class ZPOperatorReference;
class ZPUndoContext;

// A list link that knows the reference it belongs to.
struct ZPReferenceLink : MinNode {
  ZPOperatorReference* reference = nullptr;
};

// One use of an operator: as an input of a consumer (its parent) or, with no parent, as a
// top-level entry of the workspace. A reference sits in two lists: its operator's references
// and its parent's inputs (or the workspace's root list). The parent, not the reference,
// keeps the connection point.
//
// Every edge change marks the workspace dirty and posts the connections notification.
// Main thread only.
class ZPOperatorReference {
 public:
  ZPOperatorReference();
  ZPOperatorReference(const ZPOperatorReference&) = delete;
  ZPOperatorReference& operator=(const ZPOperatorReference&) = delete;
  ~ZPOperatorReference() = default;

  ZPOperator* GetOperator() const { return operator_; }
  ZPOperator* GetParent() const { return parent_; }

  // Moves the input link to `parent`'s inputs (null: the root list) before `before` (null:
  // at the end). The old parent is not told: callers call RemoveReference first.
  void Reconnect(ZPOperator* parent, uint32_t point, MinNode* before);
  // Takes the operator out of its chain: its main input takes its place under the parent.
  // The reference itself stays where it was.
  void Skip2();
  // The operator's id, the parent's id (0 for a root) and the connection point (0 for a root).
  void GetPersistentIDs(uint32_t* operatorID, uint32_t* parentID, uint32_t* point) const;
  // Forgets the edge and frees the reference.
  void RemoveAndDelete();
  // Deletes the operator and every input used nowhere else; with the operator used elsewhere
  // only this reference goes. `undo` (may be null) records each deletion.
  void FreeBranch(ZPUndoContext* undo);

  uint32_t GetSuggInstanceOptions() const { return suggInstanceOptions_; }
  void SetSuggInstanceOptions(uint32_t options) { suggInstanceOptions_ = options; }

  // The links; the owning lists are the operator's references and the parent's inputs.
  ZPReferenceLink* GetReferenceLink() { return &referenceLink_; }
  ZPReferenceLink* GetInputLink() { return &inputLink_; }
  static ZPOperatorReference* FromLink(MinNode* node) {
    return node ? static_cast<ZPReferenceLink*>(node)->reference : nullptr;
  }

 private:
  friend class ZPOperator;

  // Unlinks both links.
  void Unlink();

  ZPOperator* operator_ = nullptr;
  ZPOperator* parent_ = nullptr;
  ZPReferenceLink referenceLink_;
  ZPReferenceLink inputLink_;
  uint32_t suggInstanceOptions_ = 0;
  // The damage wave that last delivered through this edge, so one wave crosses it once.
  uint64_t damageWave_ = 0;
};

// Puts `replacement` where `reference`'s operator was used; answers the new edge, or null
// when a root use was dropped because the replacement is already used.
ZPOperatorReference* RechildReferenceZP(ZPOperatorReference* reference, ZPOperator* replacement);

// Marks the workspace dirty and posts the connections notification.
void MarkConnectionsChangedZP();

// A saved list of connections (connection point and operator id), newest first.
class ZPOperatorReferenceList {
 public:
  ZPOperatorReferenceList() = default;
  // Copies in reverse order, as CopyFrom.
  ZPOperatorReferenceList(const ZPOperatorReferenceList& other);
  ZPOperatorReferenceList& operator=(const ZPOperatorReferenceList&) = delete;
  ~ZPOperatorReferenceList();

  // Adds {point, op's root-channel id} at the head; a null operator adds id 0.
  void AddOperatorReference(uint32_t point, ZPOperator* op);
  // Adds the edge of `reference`, which must have a parent.
  void AddOperatorReference(ZPOperatorReference* reference);
  // Entry `index` from the head: 1 with its point and operator (null when gone), 0 past the
  // end with nothing written.
  int32_t GetByIndex(uint32_t index, uint32_t* point, ZPOperator** op) const;
  void Clear();
  // Replaces the entries with `other`'s, each added at the head: the copy is reversed.
  void CopyFrom(const ZPOperatorReferenceList& other);

 private:
  struct Entry : MinNode {
    uint32_t point = 0;
    uint32_t id = 0;
  };

  void Add(uint32_t point, uint32_t id);

  List entries_;
};
