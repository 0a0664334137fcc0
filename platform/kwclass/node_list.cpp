/*
 * Maintains a doubly linked list through pointers stored in the nodes themselves. Insertions go
 * through Link and single removals through Remove, which keep the neighbours, both ends, the
 * node's list_ and the count in step. Membership checks come before the first pointer changes, so
 * a failed one leaves the list as it was. Sort changes the order only, never the membership.
 */
#include "platform/kwclass/node_list.h"

#include <algorithm>
#include <vector>

#include "platform/kwclass/assert_fail.h"

KWCMinNode::~KWCMinNode() { Unlink(); }

void KWCMinNode::Unlink() {
  if (list_) list_->Remove(this);
}

KWCList::~KWCList() {
  for (KWCMinNode* node = head_; node;) {
    // Read now, because the node's links are cleared before the loop moves on.
    KWCMinNode* next = node->next_;
    node->next_ = node->prev_ = nullptr;
    // A node may outlive the list; with a stale list_ its destructor would call Remove on a dead
    // list.
    node->list_ = nullptr;
    node = next;
  }
}

void KWCList::CheckFree(const KWCMinNode* node) const {
  KW_ASSERT_MSG(node != nullptr, "null node added to a list");
  KW_ASSERT_MSG(node->list_ == nullptr, "node added to a list while it is in one");
}

void KWCList::CheckMember(const KWCMinNode* node) const {
  KW_ASSERT_MSG(node != nullptr && node->list_ == this, "node is not in this list");
}

// `prev` and `next` must be neighbours in this list. A null `prev` makes the node the head and a
// null `next` makes it the tail, so an empty list gets both.
void KWCList::Link(KWCMinNode* node, KWCMinNode* prev, KWCMinNode* next) {
  node->prev_ = prev;
  node->next_ = next;
  node->list_ = this;
  (prev ? prev->next_ : head_) = node;
  (next ? next->prev_ : tail_) = node;
  ++count_;
}

void KWCList::AddHead(KWCMinNode* node) {
  CheckFree(node);
  Link(node, nullptr, head_);
}

void KWCList::AddTail(KWCMinNode* node) {
  CheckFree(node);
  Link(node, tail_, nullptr);
}

void KWCList::Insert(KWCMinNode* node, KWCMinNode* after) {
  CheckFree(node);
  if (!after) {
    Link(node, nullptr, head_);
    return;
  }
  CheckMember(after);
  Link(node, after, after->next_);
}

void KWCList::InsertBefore(KWCMinNode* node, KWCMinNode* before) {
  CheckFree(node);
  if (!before) {
    Link(node, tail_, nullptr);
    return;
  }
  CheckMember(before);
  Link(node, before->prev_, before);
}

// For the only node both neighbours are null, so head_ and tail_ both become null.
void KWCList::Remove(KWCMinNode* node) {
  CheckMember(node);
  (node->prev_ ? node->prev_->next_ : head_) = node->next_;
  (node->next_ ? node->next_->prev_ : tail_) = node->prev_;
  node->next_ = node->prev_ = nullptr;
  node->list_ = nullptr;
  --count_;
}

KWCMinNode* KWCList::RemHead() {
  KWCMinNode* node = head_;
  if (node) Remove(node);
  return node;
}

KWCMinNode* KWCList::RemTail() {
  KWCMinNode* node = tail_;
  if (node) Remove(node);
  return node;
}

KWCMinNode* KWCList::GetEntry(int32_t i) const {
  // The range check also keeps the walk below from stepping past the tail.
  if (i < 0 || i >= count_) return nullptr;
  KWCMinNode* node = head_;
  for (; i > 0; --i) node = node->next_;
  return node;
}

int32_t KWCList::FindIndex(const KWCMinNode* node) const {
  // Being a member guarantees that the walk meets the node before the links run out.
  if (!node || node->list_ != this) return -1;
  int32_t index = 0;
  for (const KWCMinNode* at = head_; at != node; at = at->next_) ++index;
  return index;
}

void KWCList::Sort(const CompareProc& compare) {
  // Past this point `nodes` holds at least two entries, which front() and back() below rely on.
  if (count_ < 2) return;
  std::vector<KWCMinNode*> nodes;
  nodes.reserve(static_cast<size_t>(count_));
  for (KWCMinNode* node = head_; node; node = node->next_) nodes.push_back(node);
  // The comparison may throw; the list is relinked only after the sort succeeded.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [&compare](KWCMinNode* a, KWCMinNode* b) { return compare(a, b) < 0; });
  KWCMinNode* prev = nullptr;
  // Rebuilds the links from the sorted order; list_ and count_ stay right because the same nodes
  // remain.
  for (KWCMinNode* node : nodes) {
    node->prev_ = prev;
    node->next_ = nullptr;
    if (prev) prev->next_ = node;
    prev = node;
  }
  head_ = nodes.front();
  tail_ = nodes.back();
}
