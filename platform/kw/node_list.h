#pragma once

#include <cstdint>

// Intrusive doubly linked lists with head and tail sentinels. A node is in one list at most;
// the list owns nothing. Walking a list:
//   for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ) ...
// (the tail sentinel is the only node whose successor is null).
//
// A list is used by one thread at a time; callers that share one guard it themselves.

struct MinNode {
  MinNode* ln_Succ = nullptr;
  MinNode* ln_Pred = nullptr;
};

// A node with a type, a priority and a name (not owned).
struct Node : MinNode {
  uint8_t ln_Type = 0;
  int8_t ln_Pri = 0;
  const char* ln_Name = nullptr;
};

// The sentinels live inside the list, so a list never moves: copying is deleted.
struct List {
  List();
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  MinNode lh_Head; // ln_Succ: the first node, or &lh_Tail when empty
  MinNode lh_Tail; // ln_Pred: the last node, or &lh_Head when empty
  uint8_t lh_Type = 0;
};

// Makes `list` empty (forgets its nodes without touching them).
void NewList(List* list);

void AddHead(List* list, MinNode* node);
void AddTail(List* list, MinNode* node);
// Unlinks `node` from its list; a node in no list is left alone.
void Remove(MinNode* node);
// The first or last node, unlinked; null when the list is empty.
MinNode* RemHead(List* list);
MinNode* RemTail(List* list);
// Inserts `node` after `after` (null: at the head).
void Insert(List* list, MinNode* node, MinNode* after);
// Inserts `node` before `before` (null: at the end).
void InsertBefore(List* list, MinNode* node, MinNode* before);

bool List_Empty(const List* list);
int32_t List_Entries(const List* list);
// The node at 0-based `index`, or null out of range.
MinNode* List_Entry(const List* list, int32_t index);
// The 0-based position of `node` in `list`, or -1 when it is not there.
int32_t Entry_Pos(const List* list, const MinNode* node);
