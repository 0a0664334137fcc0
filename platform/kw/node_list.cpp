/*
 * Links and unlinks list nodes by rewriting neighbour pointers, without allocating or freeing. A
 * sentinel at each end gives every insertion two real neighbours, so all four insert functions
 * reduce to LinkBetween. RemHead and RemTail test for an empty list and then go through Remove.
 */
#include "platform/kw/node_list.h"

namespace {

// `pred` and `succ` must be adjacent, or the nodes between them drop out of the list. `node` must
// be in no list: its old links are overwritten without telling its old neighbours.
void LinkBetween(MinNode* node, MinNode* pred, MinNode* succ) {
  node->ln_Pred = pred;
  node->ln_Succ = succ;
  pred->ln_Succ = node;
  succ->ln_Pred = node;
}

} // namespace

List::List() { NewList(this); }

void NewList(List* list) {
  list->lh_Head.ln_Pred = nullptr;
  list->lh_Head.ln_Succ = &list->lh_Tail;
  list->lh_Tail.ln_Pred = &list->lh_Head;
  list->lh_Tail.ln_Succ = nullptr;
}

void AddHead(List* list, MinNode* node) {
  LinkBetween(node, &list->lh_Head, list->lh_Head.ln_Succ);
}

void AddTail(List* list, MinNode* node) {
  LinkBetween(node, list->lh_Tail.ln_Pred, &list->lh_Tail);
}

void Remove(MinNode* node) {
  // Each sentinel has one null link, so this test also refuses to unlink a sentinel.
  if (node->ln_Succ == nullptr || node->ln_Pred == nullptr)
    return;
  node->ln_Pred->ln_Succ = node->ln_Succ;
  node->ln_Succ->ln_Pred = node->ln_Pred;
  // Cleared links make a second Remove harmless.
  node->ln_Succ = nullptr;
  node->ln_Pred = nullptr;
}

MinNode* RemHead(List* list) {
  // Without this test an empty list would hand out its tail sentinel as a node.
  if (List_Empty(list))
    return nullptr;
  MinNode* node = list->lh_Head.ln_Succ;
  Remove(node);
  return node;
}

MinNode* RemTail(List* list) {
  if (List_Empty(list))
    return nullptr;
  MinNode* node = list->lh_Tail.ln_Pred;
  Remove(node);
  return node;
}

void Insert(List* list, MinNode* node, MinNode* after) {
  MinNode* pred = after != nullptr ? after : &list->lh_Head;
  LinkBetween(node, pred, pred->ln_Succ);
}

void InsertBefore(List* list, MinNode* node, MinNode* before) {
  MinNode* succ = before != nullptr ? before : &list->lh_Tail;
  LinkBetween(node, succ->ln_Pred, succ);
}

bool List_Empty(const List* list) { return list->lh_Head.ln_Succ == &list->lh_Tail; }

int32_t List_Entries(const List* list) {
  int32_t count = 0;
  for (const MinNode* n = list->lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
    ++count;
  return count;
}

MinNode* List_Entry(const List* list, int32_t index) {
  if (index < 0)
    return nullptr;
  for (MinNode* n = list->lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ) {
    // Compares before counting down: index 1 fails on the first node, becomes 0 and matches the
    // second.
    if (index-- == 0)
      return n;
  }
  return nullptr;
}

int32_t Entry_Pos(const List* list, const MinNode* node) {
  int32_t pos = 0;
  for (const MinNode* n = list->lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ, ++pos) {
    if (n == node)
      return pos;
  }
  return -1;
}
