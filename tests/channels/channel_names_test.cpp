/*
 * Tests channel names: making them unique among siblings, splitting off a counter such as the 12
 * in Blur(12), cleaning and escaping characters, and renumbering a run of siblings that share a
 * base. Automatic checks depend on a global validation switch and on flag bits in each channel, so
 * the tests set both explicitly. The fixture near the end builds a folder whose members have the
 * unique and reorder bits, then removes, inserts or moves channels and compares the resulting list
 * of names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "platform/kwclass/kw_string.h"
#include "tests/channels/channel_tree.h"

namespace {

using NameList = std::vector<std::string>;

// Counting goes up from the counter in the requested name, or from 1 if it has none, until no
// sibling holds the result. Blur(5) therefore becomes Blur(6), although Blur(2) is free.
TEST(ChannelNames, UniqueNamesTakeTheLowestFreeCounter) {
  struct Case {
    NameList taken;
    const char* requested;
    const char* expected;
  };
  const Case cases[] = {
      {{"Blur"}, "Blur", "Blur(2)"},
      {{"Blur", "Blur(2)"}, "Blur", "Blur(3)"},
      {{"Name(2)"}, "Name(2)", "Name(3)"},
      {{"Blur(5)"}, "Blur(5)", "Blur(6)"},
      {{"Blur"}, "Other", "Other"},
      {{"A()"}, "A()", "A()(2)"},       // empty parentheses are part of the base
      {{"A(x)"}, "A(x)", "A(x)(2)"},
      {{"A(0)"}, "A(0)", "A(2)"},         // a counter of 0 starts at 1
      // A counter past 32 bits is no counter; the largest one still counts on without wrapping.
      {{"A(99999999999)"}, "A(99999999999)", "A(99999999999)(2)"},
      {{"A(2147483647)"}, "A(2147483647)", "A(2147483648)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    ChannelTree tree;
    ChannelHeader* root = tree.Folder(nullptr, "root");
    for (const std::string& name : c.taken) tree.Add(root, name.c_str());
    ChannelHeader* h = tree.Add(root, "fresh");
    // The bit is set while the name is still "fresh", so the clash arises in SetName, the call
    // under test.
    h->SetUseUniqueName(1);
    h->SetName(c.requested);
    EXPECT_STREQ(h->name, c.expected);
    EXPECT_TRUE(h->IsNameDynamicallyAllocated());
  }
}

TEST(ChannelNames, NonUniqueKeepsDuplicatesAndOwnNameIsNoClash) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  tree.Add(root, "Gain");
  ChannelHeader* h = tree.Add(root, "x");
  h->SetName("Gain");
  EXPECT_STREQ(h->name, "Gain");

  ChannelHeader* u = tree.Add(root, "Solo");
  u->SetUseUniqueName(1);
  u->SetName(u->name);  // its own name is no clash, and passing it in is safe
  EXPECT_STREQ(u->name, "Solo");
  // Two siblings hold Gain by now, but no one holds Gain(2), so the first counter tried is free.
  u->SetName(KWCString("Gain"));
  EXPECT_STREQ(u->name, "Gain(2)");

  ChannelHeader orphan;  // a parentless channel is its own only sibling
  orphan.SetUseUniqueName(1);
  orphan.SetName("Gain");
  EXPECT_STREQ(orphan.name, "Gain");
  EXPECT_TRUE(orphan.IsNameUnique("anything"));
  // A null name counts as unique even beside named siblings.
  EXPECT_TRUE(u->IsNameUnique(nullptr));
}

TEST(ChannelNames, CheckNameNeedsSwitchOrReorderBit) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  tree.Add(root, "A");
  ChannelHeader* h = tree.Add(root, "A");
  // Setting the bit directly runs no check, so the duplicate stays until something asks for one.
  h->flags |= ChannelHeader::kUniqueName;
  {
    ValidationSwitch off(false);
    h->CheckName();
    EXPECT_STREQ(h->name, "A");
    h->SetParent(root);
    EXPECT_STREQ(h->name, "A");
    // With the reorder bit, CheckName acts even while the switch is off.
    h->SetReorderName(1);
    h->CheckName();
    EXPECT_STREQ(h->name, "A(2)");
  }
  ChannelHeader* other = tree.Add(root, "A");
  other->SetUseUniqueName(1);  // switch on: checked at once
  EXPECT_STREQ(other->name, "A(3)");
}

// A counter must be the last bracket pair, hold only digits and fit in a signed 32-bit integer.
// Otherwise the whole name is the base and the number is -1. For A(1)(2) just the last pair is
// split off, leaving A(1) and 2.
TEST(ChannelNames, DecomposeName) {
  struct Case {
    const char* name;
    const char* base;
    int32_t number;
  };
  const Case cases[] = {
      {"Blur(12)", "Blur", 12}, {"Blur", "Blur", -1},   {"Blur()", "Blur()", -1},
      {"Blur(1a)", "Blur(1a)", -1}, {"(7)", "", 7},     {"A(1)(2)", "A(1)", 2},
      {"A(-3)", "A(-3)", -1},   {"A(4294967296)", "A(4294967296)", -1},
      {"A(2147483648)", "A(2147483648)", -1},           {"", "", -1},
      {nullptr, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    // Both outputs start with leftover values, which shows that they are written in every case,
    // even for a null name.
    KWCString base("stale");
    int32_t number = 99;
    ChannelHeader::DecomposeName(c.name, '(', ')', base, number);
    EXPECT_EQ(base.View(), c.base);
    EXPECT_EQ(number, c.number);
  }
  KWCString base;
  int32_t number = 0;
  ChannelHeader::DecomposeName("Gain[7]", '[', ']', base, number);
  EXPECT_EQ(base.View(), "Gain");
  EXPECT_EQ(number, 7);
}

TEST(ChannelNames, RemoveInvalidChar) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  };
  const Case cases[] = {
      {"a/b..c", "a_b.c", true}, {"plain", "plain", false}, {"a...b", "a.b", true},
      {"./..", "._.", true},     {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The function edits the text in place, so it needs a writable copy of the literal.
    std::string text = c.in;
    EXPECT_EQ(ChannelHeader::RemoveInvalidChar(text.data()), c.changed);
    // Compared as a C string because shortening in place leaves the std::string's own length
    // unchanged.
    EXPECT_STREQ(text.c_str(), c.out);
  }
  EXPECT_FALSE(ChannelHeader::RemoveInvalidChar(nullptr));
}

TEST(ChannelNames, GetPathNameEscapes) {
  ChannelHeader h;
  KWCString out("kept");
  h.GetPathName(out);  // no name: unchanged
  EXPECT_EQ(out.View(), "kept");
  h.SetName("");
  h.GetPathName(out);
  EXPECT_EQ(out.View(), "kept");
  h.SetName("a/b\"c\\d");
  h.GetPathName(out);
  // Each slash, quote and backslash gains a backslash in front.
  EXPECT_EQ(out.View(), "a\\/b\\\"c\\\\d");
}

// A folder of channels that all renumber and keep unique names, as a list of names.
class Renumbering : public ::testing::Test {
 protected:
  ChannelHeader* Member(const char* name) {
    // The name is given before the bits are set, so a test can start from a run with gaps, such as
    // A(4) and A(7).
    ChannelHeader* h = tree_.Add(root_, name);
    Mark(h);
    return h;
  }
  static void Mark(ChannelHeader* h) {
    h->SetReorderName(1);
    h->flags |= ChannelHeader::kUniqueName;
  }

  // Declared first, so the switch is on before the tree is built and is restored after the tree is
  // gone.
  ValidationSwitch on_{true};
  ChannelTree tree_;
  ChannelHeader* root_ = tree_.Folder(nullptr, "root");
};

TEST_F(Renumbering, RemovingTheMiddleOne) {
  Member("A");
  ChannelHeader* middle = Member("A(2)");
  Member("A(3)");
  root_->RemoveChannel(*middle);
  EXPECT_EQ(ChildNames(*root_), (NameList{"A", "A(2)"}));
  // A removed channel keeps its name, even though a remaining sibling now has the same one.
  EXPECT_STREQ(middle->name, "A(2)");
}

TEST_F(Renumbering, RemovingTheFirstOne) {
  ChannelHeader* first = Member("A");
  Member("A(2)");
  Member("A(3)");
  root_->RemoveChannel(*first);
  // The bare base became free, and the last member takes it while the first stays A(2).
  EXPECT_EQ(ChildNames(*root_), (NameList{"A(2)", "A"}));
}

TEST_F(Renumbering, RemovingWithTheSwitchOffLeavesNames) {
  ChannelHeader* first = Member("A");
  Member("A(2)");
  ValidationSwitch off(false);
  root_->RemoveChannel(*first);
  EXPECT_EQ(ChildNames(*root_), (NameList{"A(2)"}));
}

TEST_F(Renumbering, InsertingAtTheHead) {
  Member("A");
  Member("A(2)");
  ChannelHeader* fresh = tree_.Loose("A", 9);
  Mark(fresh);
  root_->InsertChannel(*fresh, ChannelHeader::InsertAtHead, nullptr);
  // In list order these are the new channel, the old A and the old A(2).
  EXPECT_EQ(ChildNames(*root_), (NameList{"A(2)", "A(3)", "A"}));
}

TEST_F(Renumbering, FirstOfARunCountsAndTheLastTakesTheBase) {
  ChannelHeader* other = Member("B");
  ChannelHeader* a1 = Member("A(4)");
  Member("A(7)");
  root_->ReorderChildNames(a1);
  EXPECT_EQ(ChildNames(*root_), (NameList{"B", "A(2)", "A"}));
  root_->ReorderChildNames(other);  // another base: the A run is left alone
  EXPECT_EQ(ChildNames(*root_), (NameList{"B", "A(2)", "A"}));
}

TEST_F(Renumbering, OnlyMembersOfTheRunAreRenamed) {
  Member("A");
  ChannelHeader* plain = tree_.Add(root_, "A(2)");  // no reorder bit
  // Without the reorder bit this channel keeps A(2), which blocks that name for the moved one.
  plain->flags |= ChannelHeader::kUniqueName;
  ChannelHeader* moved = Member("A(5)");
  root_->MoveChannel(*moved, ChannelHeader::InsertAtHead, nullptr);
  // The moved one counts from the bare base past the names the others hold.
  EXPECT_EQ(ChildNames(*root_), (NameList{"A(3)", "A", "A(2)"}));
}

}  // namespace
