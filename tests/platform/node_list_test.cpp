#include "platform/kw/node_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NodeItem : Node {
  explicit NodeItem(char c) : label(c) {}
  char label;
};

// The labels from head to tail, checked against the backward links on the way.
std::string Labels(const List& list) {
  std::string forward;
  for (const MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
    forward += static_cast<const NodeItem*>(n)->label;
  std::string backward;
  for (const MinNode* n = list.lh_Tail.ln_Pred; n->ln_Pred != nullptr; n = n->ln_Pred)
    backward.insert(backward.begin(), static_cast<const NodeItem*>(n)->label);
  EXPECT_EQ(forward, backward);
  return forward;
}

TEST(NodeList, InsertionsLandWhereAsked) {
  List list;
  NodeItem a('a'), b('b'), c('c'), d('d'), e('e'), f('f');
  EXPECT_TRUE(List_Empty(&list));
  AddTail(&list, &b);
  AddHead(&list, &a);
  AddTail(&list, &d);
  Insert(&list, &c, &b);            // after b
  Insert(&list, &e, nullptr);       // null: at the head
  InsertBefore(&list, &f, nullptr); // null: at the end
  EXPECT_EQ(Labels(list), "eabcdf");
  NodeItem g('g');
  InsertBefore(&list, &g, &e); // before the first
  EXPECT_EQ(Labels(list), "geabcdf");
  EXPECT_FALSE(List_Empty(&list));
  EXPECT_EQ(List_Entries(&list), 7);
}

TEST(NodeList, RemovalsAndPositions) {
  List list;
  NodeItem a('a'), b('b'), c('c'), stranger('x');
  AddTail(&list, &a);
  AddTail(&list, &b);
  AddTail(&list, &c);

  EXPECT_EQ(List_Entry(&list, 0), &a);
  EXPECT_EQ(List_Entry(&list, 2), &c);
  EXPECT_EQ(List_Entry(&list, 3), nullptr);
  EXPECT_EQ(List_Entry(&list, -1), nullptr);
  EXPECT_EQ(Entry_Pos(&list, &b), 1);
  EXPECT_EQ(Entry_Pos(&list, &stranger), -1);

  Remove(&b);
  Remove(&b); // a second removal leaves the list alone
  Remove(&stranger);
  EXPECT_EQ(Labels(list), "ac");
  EXPECT_EQ(Entry_Pos(&list, &b), -1);

  EXPECT_EQ(RemTail(&list), &c);
  EXPECT_EQ(RemHead(&list), &a);
  EXPECT_TRUE(List_Empty(&list));
  EXPECT_EQ(RemHead(&list), nullptr);
  EXPECT_EQ(RemTail(&list), nullptr);
  EXPECT_EQ(List_Entries(&list), 0);

  // A removed node can join a list again.
  AddHead(&list, &b);
  EXPECT_EQ(Labels(list), "b");
}

} // namespace
