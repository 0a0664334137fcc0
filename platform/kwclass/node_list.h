#pragma once

#include <cstdint>
#include <functional>

class KWCList;

// A node of an intrusive doubly linked list. A node is in one list at most; destroying it
// unlinks it. Copying a node copies none of its membership: the copy starts unlinked and an
// assignment leaves the target's links alone, so classes derived from it keep their ordinary
// copy operations.
//
// Lists and their nodes are used by one thread at a time (their owner's).
class KWCMinNode {
 public:
  KWCMinNode() = default;
  KWCMinNode(const KWCMinNode&) {}
  KWCMinNode& operator=(const KWCMinNode&) { return *this; }
  virtual ~KWCMinNode();

  KWCMinNode* GetNext() const { return next_; }
  KWCMinNode* GetPrev() const { return prev_; }
  // The list holding the node, null when it is in none.
  KWCList* GetList() const { return list_; }
  // Takes the node out of its list; nothing happens when it is in none.
  void Unlink();

 private:
  friend class KWCList;

  KWCMinNode* next_ = nullptr;
  KWCMinNode* prev_ = nullptr;
  KWCList* list_ = nullptr;
};

// The node the engine's listed objects derive from. It adds nothing to KWCMinNode: the objects
// carry their own names and types.
class KWCNode : public KWCMinNode {};

// An intrusive list: it links nodes, never owns them. Destroying the list unlinks the nodes
// that remain. Putting a node that is already in a list into one, or removing a node from a
// list that does not hold it, breaks an invariant and throws KWAssertFail.
class KWCList {
 public:
  // <0, 0, >0 as a comes before, with or after b.
  using CompareProc = std::function<int32_t(KWCMinNode* a, KWCMinNode* b)>;

  KWCList() = default;
  KWCList(const KWCList&) = delete;
  KWCList& operator=(const KWCList&) = delete;
  ~KWCList();

  void AddHead(KWCMinNode* node);
  void AddTail(KWCMinNode* node);
  // After `after`; null: at the head.
  void Insert(KWCMinNode* node, KWCMinNode* after);
  // Before `before`; null: at the end.
  void InsertBefore(KWCMinNode* node, KWCMinNode* before);
  void Remove(KWCMinNode* node);
  // The node taken off, null when the list is empty.
  KWCMinNode* RemHead();
  KWCMinNode* RemTail();

  KWCMinNode* GetHead() const { return head_; }
  KWCMinNode* GetTail() const { return tail_; }
  bool IsEmpty() const { return head_ == nullptr; }
  int32_t Entries() const { return count_; }
  // The i-th node from the head (0-based); null when i is negative or past the end.
  KWCMinNode* GetEntry(int32_t i) const;
  // The position of `node`, -1 when it is not in this list.
  int32_t FindIndex(const KWCMinNode* node) const;

  // Stable: nodes that compare equal keep their order.
  void Sort(const CompareProc& compare);

 private:
  void Link(KWCMinNode* node, KWCMinNode* prev, KWCMinNode* next);
  void CheckFree(const KWCMinNode* node) const;
  void CheckMember(const KWCMinNode* node) const;

  KWCMinNode* head_ = nullptr;
  KWCMinNode* tail_ = nullptr;
  int32_t count_ = 0;
};
