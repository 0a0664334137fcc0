/*
 * Exercises an intrusive doubly linked list, whose nodes carry their own links and know the list
 * they are in. Items live on the stack or in unique_ptrs, and the list links them without owning
 * them. Most results are read through Tags, which walks the list in both directions. Order of
 * destruction matters here: a dying node leaves its list, and a dying list releases its nodes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kwclass/assert_fail.h"
#include "platform/kwclass/node_list.h"

namespace {

struct Item : KWCNode {
  Item(int k, char t) : key(k), tag(t) {}
  int key;
  char tag;
};

// The tags from head to tail, checked against the tail-to-head walk so both links agree.
std::string Tags(const KWCList& list) {
  std::string forward;
  // The downcast holds because these tests put nothing but Items on a list.
  for (KWCMinNode* n = list.GetHead(); n; n = n->GetNext()) forward += static_cast<Item*>(n)->tag;
  std::string backward;
  for (KWCMinNode* n = list.GetTail(); n; n = n->GetPrev())
    backward.insert(0, 1, static_cast<Item*>(n)->tag);
  // EXPECT rather than ASSERT: a fatal assertion returns void, which a function returning a string
  // cannot do.
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(static_cast<size_t>(list.Entries()), forward.size());
  return forward;
}

TEST(KWCListTest, InsertPositions) {
  Item a(0, 'a'), b(0, 'b'), c(0, 'c'), d(0, 'd'), e(0, 'e'), f(0, 'f');
  KWCList list;
  list.AddTail(&b);
  list.AddHead(&a);
  // From "ab" the calls give "abd", "abcd", "abcdf" and "eabcdf".
  list.Insert(&d, &b);             // after b, at the tail
  list.Insert(&c, &b);             // after b, in the middle
  list.InsertBefore(&f, nullptr);  // null: at the end
  list.Insert(&e, nullptr);        // null: at the head
  EXPECT_EQ(Tags(list), "eabcdf");
  list.Remove(&c);
  list.InsertBefore(&c, &e);  // before the head
  EXPECT_EQ(Tags(list), "ceabdf");
  EXPECT_EQ(c.GetList(), &list);
}

TEST(KWCListTest, RemHeadRemTailAndEntries) {
  KWCList list;
  EXPECT_EQ(list.RemHead(), nullptr);
  EXPECT_EQ(list.RemTail(), nullptr);
  Item a(0, 'a'), b(0, 'b'), c(0, 'c');
  list.AddTail(&a);
  list.AddTail(&b);
  list.AddTail(&c);
  EXPECT_EQ(list.GetEntry(-1), nullptr);
  EXPECT_EQ(list.GetEntry(0), &a);
  EXPECT_EQ(list.GetEntry(2), &c);
  EXPECT_EQ(list.GetEntry(3), nullptr);
  EXPECT_EQ(list.FindIndex(&c), 2);
  EXPECT_EQ(list.RemHead(), &a);
  EXPECT_EQ(list.RemTail(), &c);
  EXPECT_EQ(a.GetList(), nullptr);
  EXPECT_EQ(a.GetNext(), nullptr);
  EXPECT_EQ(list.FindIndex(&a), -1);
  EXPECT_EQ(Tags(list), "b");
  EXPECT_EQ(list.RemHead(), &b);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(list.RemHead(), nullptr);
}

TEST(KWCListTest, SortIsStable) {
  // Separate allocations keep each node's address while the vector grows. Declared before the
  // list, the items outlive it.
  std::vector<std::unique_ptr<Item>> items;
  KWCList list;
  const int keys[] = {3, 1, 2, 1, 3, 2, 1};
  for (int i = 0; i < 7; ++i) {
    items.push_back(std::make_unique<Item>(keys[i], static_cast<char>('a' + i)));
    list.AddTail(items.back().get());
  }
  // The comparator returns a negative, zero or positive number. Key 1 belongs to b, d, g, key 2 to
  // c, f and key 3 to a, e; equal keys keep their order of insertion, hence "bdgcfae".
  list.Sort([](KWCMinNode* x, KWCMinNode* y) {
    return static_cast<Item*>(x)->key - static_cast<Item*>(y)->key;
  });
  EXPECT_EQ(Tags(list), "bdgcfae");
}

TEST(KWCListTest, NodeDestructorUnlinks) {
  KWCList list;
  Item a(0, 'a'), c(0, 'c');
  list.AddTail(&a);
  {
    Item b(0, 'b');
    list.AddTail(&b);
    list.AddTail(&c);
    EXPECT_EQ(Tags(list), "abc");
  }
  EXPECT_EQ(Tags(list), "ac");
}

TEST(KWCListTest, ListDestructorUnlinksWithoutDeleting) {
  Item a(0, 'a'), b(0, 'b');
  {
    KWCList list;
    list.AddTail(&a);
    list.AddTail(&b);
  }
  EXPECT_EQ(a.GetList(), nullptr);
  EXPECT_EQ(a.GetNext(), nullptr);
  EXPECT_EQ(b.GetPrev(), nullptr);
  KWCList again;
  again.AddTail(&b);  // free to join another list
  EXPECT_EQ(Tags(again), "b");
}

TEST(KWCListTest, MembershipViolationsThrow) {
  KWCList list, other;
  Item a(0, 'a'), b(0, 'b');
  list.AddTail(&a);
  EXPECT_THROW(list.AddTail(&a), KWAssertFail);
  EXPECT_THROW(other.AddHead(&a), KWAssertFail);
  EXPECT_THROW(other.Insert(&b, &a), KWAssertFail);  // anchor in another list
  EXPECT_THROW(other.Remove(&a), KWAssertFail);
  // A refused call must leave both lists as they were, so the checks have to come before any link
  // changes.
  EXPECT_EQ(Tags(list), "a");
  EXPECT_EQ(Tags(other), "");
}

TEST(KWCListTest, CopiedNodeStartsUnlinked) {
  KWCList list;
  Item a(1, 'a');
  list.AddTail(&a);
  Item copy(a);
  EXPECT_EQ(copy.GetList(), nullptr);
  list.AddTail(&copy);
  // Only key and tag are taken over. Copying the links too would leave two nodes claiming the same
  // neighbours.
  copy = a;  // assignment keeps the target's place
  EXPECT_EQ(list.FindIndex(&copy), 1);
  EXPECT_EQ(Tags(list), "aa");
}

}  // namespace
