/*
 * Tests the header that channel trees are built from: its two flag words, child list, ids, names,
 * owned data, operator calls and notifications, along with a small resizable buffer. The flag
 * tests are mostly driven by tables and compare whole words, so a setter that touches a
 * neighbouring bit shows up. Tree tests build headers through a helper and read the child order
 * back as names. Where a call goes to the operator, a recording operator logs it, and the test
 * checks both the log and the header's own state.
 */
#include "channels/channel_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "channels/channel_graph_node.h"
#include "channels/expression.h"
#include "channels/schematic_chan_data.h"
#include "platform/kw/memory.h"
#include "tests/channels/channel_tree.h"

namespace {

struct FlagCase {
  const char* name;
  bool second;  // the bit lives in the second flag word
  uint32_t bit;
  std::function<void(ChannelHeader&, int32_t)> set;
  std::function<bool(const ChannelHeader&)> get;
};

// The getter's name, turned into a string, labels the row; the lambdas capture nothing and act on
// whatever header the loop passes.
#define FLAG(bit, getter, setter) \
  FlagCase{#getter, false, bit, [](ChannelHeader& h, int32_t on) { h.setter(on); }, \
           [](const ChannelHeader& h) { return h.getter(); }}
// The second word numbers its bits afresh: 0x4 is IsConstant in the first word and UsesExpression
// in this one.
#define FLAG2(bit, getter, setter) \
  FlagCase{#getter, true, bit, [](ChannelHeader& h, int32_t on) { h.setter(on); }, \
           [](const ChannelHeader& h) { return h.getter(); }}

// Lists accessors whose setter turns on one bit for 1 and whose getter reports that bit directly.
// Inverted, paired and tree-walking accessors, such as those on 0x2, 0x8 and 0x20000 of the first
// word, break this pattern and have tests of their own.
std::vector<FlagCase> PlainFlags() {
  return {
      FLAG(0x1, IsUndoSet, SetUndo),
      FLAG(0x4, IsConstant, SetConstant),
      FLAG(0x10, IsNameDynamicallyAllocated, SetNameDynamicAllocation),
      FLAG(0x20, IsDynamicallyAllocated, SetDynamicAllocation),
      FLAG(0x80, UseTimeBar, SetUseTimeBar),
      FLAG(0x100, GetEnableGadget, SetGetEnableGadget),
      FLAG(0x200, IsFolder, SetFolder),
      FLAG(0x400, IsUseUniqueName, SetUseUniqueName),
      FLAG(0x800, IsDraggable, SetDraggable),
      FLAG(0x1000, ObjectIsHilighted1, SetHilightObject1),
      FLAG(0x2000, ObjectIsHilighted2, SetHilightObject2),
      FLAG(0x4000, IsMultiColor1Enabled, EnableMultiColor1),
      FLAG(0x8000, IsMultiColor2Enabled, EnableMultiColor2),
      FLAG(0x10000, IsMultiColor3Enabled, EnableMultiColor3),
      FLAG(0x80000, IsExcludedFromSave, SetExcludeFromSave),
      FLAG(0x100000, IsHiddenIfEmpty, SetHideIfEmpty),
      FLAG(0x200000, IsAlwaysKeyFraming, SetAlwaysKeyFraming),
      FLAG(0x400000, IsDefaultKeyframingUsed, SetDefaultKeyframing),
      FLAG(0x800000, CanBecomeCurrent, SetCanBecomeCurrent),
      FLAG(0x2000000, SkipResetChannel, SetSkipResetChannel),
      FLAG(0x4000000, IsUnavailable, SetUnavailable),
      FLAG(0x8000000, HasRemapChannel, SetHasRemapChannel),
      FLAG(0x10000000, IsNormalizedTime, SetNormalizedTime),
      FLAG(0x20000000, IsValueLocked, LockValue),
      FLAG(0x40000000, IsTimeLocked, LockTime),
      FLAG2(0x2, IsTimeRemapped, SetRemapTime),
      FLAG2(0x4, UsesExpression, SetUsesExpression),
      FLAG2(0x8, IsNameValid, SetNameValid),
      FLAG2(0x20, IsReorderName, SetReorderName),
  };
}

TEST(ChannelFlags, EachAccessorOwnsExactlyItsBit) {
  for (const FlagCase& c : PlainFlags()) {
    // The rows share the same assertion lines, so this trace is what tells which flag failed.
    SCOPED_TRACE(c.name);
    ChannelHeader h;
    EXPECT_FALSE(c.get(h));
    c.set(h, 1);
    EXPECT_TRUE(c.get(h));
    EXPECT_EQ(c.second ? h.flags2 : h.flags, c.bit);
    EXPECT_EQ(c.second ? h.flags : h.flags2, 0u);
    // Clearing leaves every other bit alone.
    h.flags = h.flags2 = 0xFFFFFFFF;
    c.set(h, 0);
    EXPECT_FALSE(c.get(h));
    // For IsConstant, 0x4, the full word has to become 0xFFFFFFFB.
    EXPECT_EQ(c.second ? h.flags2 : h.flags, ~c.bit);
  }
}

// Bit 0x2 stores the negative, so a zeroed header is animatable and SetAnimatable(0) is what sets
// the bit. Disable works alike: it sets 0x8, and Enable clears it.
TEST(ChannelFlags, InvertedAndPairedAccessors) {
  ChannelHeader h;
  EXPECT_TRUE(h.IsAnimatable());
  h.SetAnimatable(0);
  EXPECT_EQ(h.flags, 0x2u);
  EXPECT_FALSE(h.IsAnimatable());
  h.SetAnimatable(1);
  EXPECT_EQ(h.flags, 0u);

  h.Disable();
  EXPECT_EQ(h.flags, 0x8u);
  EXPECT_TRUE(h.IsDisabled());
  h.Enable();
  EXPECT_EQ(h.flags, 0u);

  h.SetHideIfEmpty(0);
  h.Hide(0);
  EXPECT_EQ(h.flags, 0x40000u);
  h.Show(0);
  EXPECT_EQ(h.flags, 0u);

  h.Link(0);
  EXPECT_EQ(h.flags, 0x20000u);
  EXPECT_TRUE(h.IsLinked());
  h.Unlink();
  EXPECT_EQ(h.flags, 0u);

  // Either highlight bit is enough for ObjectIsHilighted, so each is tried alone.
  h.SetHilightObject2(1);
  EXPECT_TRUE(h.ObjectIsHilighted());
  h.SetHilightObject2(0);
  h.SetHilightObject1(1);
  EXPECT_TRUE(h.ObjectIsHilighted());
}

// Selectable is 0x40 and editable is 0x80000000. The editable bit without the selectable one
// answers false to all three queries, so it counts just together with 0x40.
TEST(ChannelFlags, SelectableAndEditableAreTwoBits) {
  struct Case {
    int32_t selectable, editable;
    uint32_t flags;
    bool selectableHeader, andEditable, andNotEditable;
  };
  const Case cases[] = {
      {0, 0, 0x0, false, false, false},
      {1, 0, 0x40, true, false, true},
      {1, 1, 0x80000040, true, true, false},
      {0, 1, 0x80000000, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selectable << c.editable);
    ChannelHeader h;
    h.SetHeaderSelectable(c.selectable, c.editable);
    EXPECT_EQ(h.flags, c.flags);
    EXPECT_EQ(h.IsSelectableHeader(), c.selectableHeader);
    EXPECT_EQ(h.IsSelectableAndEditableHeader(), c.andEditable);
    EXPECT_EQ(h.IsSelectableAndNotEditableHeader(), c.andNotEditable);
  }
}

TEST(ChannelFlags, LinkAndHideWalkTheSubtree) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  ChannelHeader* folder = tree.Folder(root, "f");
  ChannelHeader* a = tree.Add(folder, "a");
  ChannelHeader* sub = tree.Folder(folder, "sub");
  ChannelHeader* b = tree.Add(sub, "b");

  // With 1 the link goes to the descendants and skips the folder itself, whereas Link(0) marks the
  // header it is called on.
  folder->Link(1);
  EXPECT_FALSE(folder->IsLinked());
  EXPECT_TRUE(a->IsLinked() && sub->IsLinked() && b->IsLinked());
  EXPECT_FALSE(root->IsLinked());

  folder->Hide(0);
  EXPECT_TRUE(folder->IsHidden());
  EXPECT_FALSE(a->IsHidden());
  folder->Hide(1);
  EXPECT_TRUE(a->IsHidden() && sub->IsHidden() && b->IsHidden());
  // The children carry hidden bits of their own, so showing the folder alone leaves b hidden until
  // Show(1) walks down.
  folder->Show(0);
  EXPECT_FALSE(folder->IsHidden());
  EXPECT_TRUE(b->IsHidden());
  folder->Show(1);
  EXPECT_FALSE(a->IsHidden() || sub->IsHidden() || b->IsHidden());
}

// The first argument drives bit 0x1000000 and the second the unique-name bit 0x400; the mask
// 0x1000400 picks out these two. Equal sibling names are allowed until uniqueness is asked for,
// which is when the second Gain becomes Gain(2).
TEST(ChannelFlags, SetRenamable) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  tree.Add(root, "Gain");
  ChannelHeader* h = tree.Add(root, "Gain");

  h->SetRenamable(1, 0);
  EXPECT_EQ(h->flags & 0x1000400u, 0x1000000u);
  EXPECT_STREQ(h->name, "Gain");

  h->SetRenamable(1, 1);
  EXPECT_EQ(h->flags & 0x1000400u, 0x1000400u);
  EXPECT_STREQ(h->name, "Gain(2)");  // checked against the sibling

  h->SetRenamable(0, 1);
  EXPECT_EQ(h->flags & 0x1000400u, 0x400u);
}

TEST(ChannelHilight, AsksTheOperatorOnlyForAChange) {
  // withChannel matters just for rows that ask the operator, because the loop moves on before
  // reading it otherwise.
  struct Case {
    uint32_t bits;
    int32_t on;
    bool asks;
    bool withChannel;
  };
  const Case cases[] = {
      {0x0, 1, true, true},        // turn on
      {0x0, 0, false, false},      // already off
      {0x1000, 1, false, false},   // already on
      {0x1000, 0, true, false},    // first highlight set: null channel
      {0x2000, 0, true, true},     // second highlight only: the channel
      {0x3000, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bits << " on " << c.on);
    RecordingOperator op;
    ChannelHeader h;
    h.flags = c.bits;
    h.op = &op;
    h.HilightObject(c.on);
    EXPECT_EQ(h.flags, c.bits);  // the operator sets the bits, not the channel
    // This check has to stop the test on failure, as the lines below index the first selection.
    ASSERT_EQ(op.selections.size(), c.asks ? 1u : 0u);
    if (!c.asks) continue;
    EXPECT_EQ(op.selections[0].channel, c.withChannel ? &h : nullptr);
    EXPECT_EQ(op.selections[0].qualifier, 0x400u);
  }
  ChannelHeader orphan;
  orphan.HilightObject(1);  // no operator: nothing to ask, nothing changes
  EXPECT_EQ(orphan.flags, 0u);
}

// The conditions are met one at a time: no operator, then an operator without a time bar, then
// both. The empty log after the second step shows that the operator was not even asked.
TEST(ChannelTrim, NeedsTimeBarAndOperator) {
  RecordingOperator op;
  op.trim = TrimInfo{1, 15, 109, 10, 109};
  ChannelHeader h;
  TrimInfo info;
  EXPECT_EQ(h.GetTrimInfo(&info), 0);
  h.SetTrimInfo(&info);  // no operator: nothing

  h.op = &op;
  EXPECT_EQ(h.GetTrimInfo(&info), 0);  // no time bar
  EXPECT_TRUE(op.trimAsked.empty());

  h.SetUseTimeBar(1);
  ASSERT_EQ(h.GetTrimInfo(&info), 1);
  EXPECT_EQ(info.layerIn, 15);
  EXPECT_EQ(info.mediaOut, 109);
  EXPECT_EQ(op.trimAsked, std::vector<ChannelHeader*>{&h});

  info.layerOut = 50;
  h.SetUseTimeBar(0);  // setting forwards whatever the time bar
  h.SetTrimInfo(&info);
  EXPECT_EQ(op.trimSet, std::vector<ChannelHeader*>{&h});
  EXPECT_EQ(op.trim.layerOut, 50);
}

TEST(ChannelSubtree, ThingsAndOperatorsReachEveryDescendant) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  ChannelHeader* sub = tree.Folder(root, "sub");
  ChannelHeader* leaf = tree.Add(sub, "leaf");
  ChannelHeader* other = tree.Add(root, "other");
  int thing = 0;

  SetChannelThing(nullptr, &thing, 1);  // ignored
  SetChannelThing(sub, &thing, 0x12345);
  EXPECT_EQ(sub->channelThing, &thing);
  // 0x12345 comes back as 0x2345: the tag keeps the low 16 bits and drops the rest.
  EXPECT_EQ(sub->channelThingTag, 0x2345);
  EXPECT_EQ(leaf->channelThing, nullptr);

  SetChannelThings(root, &thing, 7);
  for (ChannelHeader* h : {root, sub, leaf, other}) {
    EXPECT_EQ(h->channelThing, &thing);
    EXPECT_EQ(h->channelThingTag, 7);
  }

  RecordingOperator op;
  SetChannelOperators(nullptr, &op);
  SetChannelOperators(sub, &op);
  EXPECT_EQ(leaf->op, &op);
  EXPECT_EQ(other->op, nullptr);
  EXPECT_EQ(root->op, nullptr);
}

// A new id is one above the siblings' largest, here 7 + 1 = 8; the gap at 3 is not filled. A null
// header is ignored.
TEST(ChannelIDs, MakeUniqueID) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  tree.Add(root, "a", 1);
  tree.Add(root, "b", 7);
  tree.Add(root, "c", 2);
  ChannelHeader* d = tree.Add(root, "d", 0);
  EXPECT_EQ(d->uniqueID, 8u);
  d->uniqueID = 100;
  MakeUniqueID(d);  // its own id does not count
  // Counting its own 100 would have given 101.
  EXPECT_EQ(d->uniqueID, 8u);

  EXPECT_EQ(root->uniqueID, 1u);  // no parent
  MakeUniqueID(nullptr);

  // The largest id leaves no room above it: the lowest free one is taken, never a wrapped 0.
  ChannelHeader* top = tree.Folder(nullptr, "top");
  tree.Add(top, "x", 1);
  tree.Add(top, "y", UINT32_MAX);
  tree.Add(top, "z", 3);
  EXPECT_EQ(tree.Add(top, "w")->uniqueID, 2u);
}

// Id 5 is used twice, by a grandchild under the first folder and by a later direct child. Going
// down before moving on finds the grandchild, where a level-by-level search would return the
// other.
TEST(ChannelIDs, FindChannelHeaderSearchesDepthFirst) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  ChannelHeader* first = tree.Folder(root, "first", 1);
  ChannelHeader* deep = tree.Add(first, "deep", 5);
  tree.Add(root, "second", 5);
  ChannelHeader* third = tree.Add(root, "third", 9);

  EXPECT_EQ(FindChannelHeader(&root->children, 5), deep);
  EXPECT_EQ(FindChannelHeader(&root->children, 9), third);
  EXPECT_EQ(FindChannelHeader(&root->children, 1), first);
  EXPECT_EQ(FindChannelHeader(&root->children, 42), nullptr);
  EXPECT_EQ(FindChannelHeader(nullptr, 5), nullptr);
}

// With no reference, inserting before means the tail and inserting after means the head. Head and
// tail ignore a reference that is given.
TEST(ChannelChildList, InsertLocations) {
  struct Case {
    ChannelHeader::InsertLocation location;
    int reference;  // index into a, b, c; -1 for none
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {ChannelHeader::InsertBeforeReference, 1, {"a", "n", "b", "c"}},
      {ChannelHeader::InsertBeforeReference, -1, {"a", "b", "c", "n"}},
      {ChannelHeader::InsertAfterReference, 1, {"a", "b", "n", "c"}},
      {ChannelHeader::InsertAfterReference, -1, {"n", "a", "b", "c"}},
      {ChannelHeader::InsertAtHead, 2, {"n", "a", "b", "c"}},
      {ChannelHeader::InsertAtTail, 0, {"a", "b", "c", "n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.location << " ref " << c.reference);
    ChannelTree tree;
    ChannelHeader* root = tree.Folder(nullptr, "root");
    ChannelHeader* children[] = {tree.Add(root, "a"), tree.Add(root, "b"), tree.Add(root, "c")};
    ChannelHeader* n = tree.Loose("n", 9);
    root->InsertChannel(*n, c.location, c.reference < 0 ? nullptr : children[c.reference]);
    EXPECT_EQ(ChildNames(*root), c.order);
    EXPECT_EQ(n->parent, root);
  }
}

// Using a channel as its own reference has to leave the list alone. Unlinking it first and then
// looking for its neighbours would leave no place to put it back. The last move, with a real
// reference, shows that the same call does reorder.
TEST(ChannelChildList, NeverPlacedRelativeToItself) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  ChannelHeader* a = tree.Add(root, "a");
  ChannelHeader* b = tree.Add(root, "b");
  using L = ChannelHeader::InsertLocation;
  for (L location : {L::InsertBeforeReference, L::InsertAfterReference}) {
    root->InsertChannel(*b, location, b);
    root->MoveChannel(*b, location, b);
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(b->parent, root);
  }
  root->MoveChannel(*b, ChannelHeader::InsertBeforeReference, a);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"b", "a"}));
}

TEST(ChannelChildList, RemoveAndMoveAcrossFolders) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  ChannelHeader* f1 = tree.Folder(root, "f1");
  ChannelHeader* f2 = tree.Folder(root, "f2");
  ChannelHeader* a = tree.Add(f1, "a");
  ChannelHeader* b = tree.Add(f2, "b");

  f2->RemoveChannel(*a);  // not its child: nothing
  EXPECT_EQ(a->parent, f1);
  // The move is called on the destination and takes the channel out of its old folder itself,
  // while RemoveChannel above leaves a channel alone that is not its child.
  f2->MoveChannel(*a, ChannelHeader::InsertAfterReference, b);
  EXPECT_EQ(ChildNames(*f1), std::vector<std::string>{});
  EXPECT_EQ(ChildNames(*f2), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(a->parent, f2);

  f2->RemoveChannel(*b);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->NextSibling(), nullptr);
  EXPECT_EQ(ChildNames(*f2), std::vector<std::string>{"a"});
}

TEST(ChannelSetUp, NewAndCopiedHeaders) {
  RecordingOperator op;
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, nullptr, 4);
  root->op = &op;
  EXPECT_STREQ(root->name, "Default_Name");
  EXPECT_TRUE(root->IsFolder());
  EXPECT_EQ(root->defaultInterpolation, 0);
  EXPECT_EQ(root->uniqueID, 4u);

  ChannelHeader* value = tree.Add(root, "value", 3);
  EXPECT_EQ(value->flags, 0x10u);  // only the owned-name bit
  EXPECT_EQ(value->flags2, 0u);
  EXPECT_EQ(value->defaultInterpolation, 7);
  EXPECT_EQ(value->parent, root);
  EXPECT_EQ(value->op, &op);
  EXPECT_EQ(root->LastChild(), value);

  // Declared after the tree, so these local headers are destroyed first and unlink from a root
  // that still exists.
  ChannelHeader copy;
  copy.InitHeaderCopy(root, "copy", *value);
  // A copy keeps the source's id 3, although its new sibling already has it.
  EXPECT_EQ(copy.uniqueID, 3u);
  EXPECT_EQ(root->LastChild(), &copy);

  ChannelHeader unnumbered;
  ChannelHeader copyOfUnnumbered;
  copyOfUnnumbered.InitHeaderCopy(root, "c2", unnumbered);
  // An unnumbered source gives the copy a fresh id, made from the siblings' 3; the root's own 4 is
  // not part of that search.
  EXPECT_EQ(copyOfUnnumbered.uniqueID, 4u);  // one above the copy's 3
  EXPECT_EQ(copyOfUnnumbered.defaultInterpolation, 7);
}

TEST(ChannelSetUp, DestroyingUnlinksBothWays) {
  ChannelTree tree;
  ChannelHeader* root = tree.Folder(nullptr, "root");
  ChannelHeader* kept = tree.Add(root, "kept");
  ChannelHeader* leaf = nullptr;
  {
    // The local folder dies at the end of this block while root and leaf live on in the tree, so
    // both directions of unlinking can be checked after it.
    ChannelHeader folder;
    folder.InitHeader(root, "folder", 0, true);
    leaf = tree.Add(&folder, "leaf");
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"kept", "folder"}));
  }
  EXPECT_EQ(ChildNames(*root), std::vector<std::string>{"kept"});
  EXPECT_EQ(leaf->parent, nullptr);
  EXPECT_EQ(leaf->ln_Succ, nullptr);
  EXPECT_EQ(kept->NextSibling(), nullptr);
}

// Observes the filtered hook and records which states were set while it fired.
class FilterObserver : public KWCObserverBase {
 public:
  // The cast relies on attaching this observer to the filtered hook alone. States are joined in
  // one string, so two set at once would show as a single event with both names.
  void Notify(KWCHook* hook) override {
    auto* filtered = static_cast<ChannelHeader::FilteredNotificationsHook*>(hook);
    std::string seen;
    if (filtered->IsExpressionCreated()) seen += "created ";
    if (filtered->IsExpressionDeleted()) seen += "deleted ";
    if (filtered->IsFirstKeyframeAdded()) seen += "first ";
    if (filtered->IsLastKeyframeDeleted()) seen += "last ";
    events.push_back(seen);
  }
  std::vector<std::string> events;
};

TEST(ChannelNotifications, StateIsSetOnlyWhileFiring) {
  ChannelHeader::FilteredNotificationsHook& hook = ChannelHeader::GetFilteredNotificationsHook();
  EXPECT_EQ(&hook, &ChannelHeader::GetFilteredNotificationsHook());
  FilterObserver observer;
  hook.AttachObserver(&observer);
  ChannelHeader::FireExpressionCreatedNotification();
  ChannelHeader::FireExpressionDeletedNotification();
  ChannelHeader::FireFirstKeyframeAddedNotification();
  ChannelHeader::FireLastKeyframeDeletedNotification();
  // The hook outlives the test but the observer is a local, so it must be detached before it goes
  // out of scope.
  hook.DetachObserver(&observer);
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"created ", "deleted ", "first ", "last "}));
  EXPECT_FALSE(hook.IsExpressionCreated() || hook.IsExpressionDeleted() ||
               hook.IsFirstKeyframeAdded() || hook.IsLastKeyframeDeleted());
}

// The header lives in an inner block so that its destructor runs with the observer attached. Three
// keys give one last-keyframe event, and it comes before the one for the expression.
TEST(ChannelOwnership, HeaderFreesWhatItOwns) {
  FilterObserver observer;
  ChannelHeader::GetFilteredNotificationsHook().AttachObserver(&observer);
  {
    ChannelHeader h;
    h.InitHeader(nullptr, "owned", 1, false);
    for (int32_t frame : {0, 10, 20}) {
      ChannelData* key = new ChannelData;
      ASSERT_NE(key, nullptr);
      key->frame = frame;
      AddTail(&h.keys, key);
    }
    h.expression = std::make_unique<ZPExpression>(nullptr, nullptr);
    h.graphNode.reset(std::make_unique<ZPChannelGraphNode>(&h));
    h.schematicData = std::make_unique<ZPSchematicChanDataList>();
  }
  // The leak check of the sanitizer run proves the freeing; the notifications tell the filters.
  EXPECT_EQ(observer.events, (std::vector<std::string>{"last ", "deleted "}));

  observer.events.clear();
  ChannelHeader empty;
  empty.FreeChannelHeader();  // nothing owned: nothing to tell
  EXPECT_TRUE(observer.events.empty());
  ChannelHeader::GetFilteredNotificationsHook().DetachObserver(&observer);
}

// SetName sets the owned-name bit, while a name assigned directly leaves it clear. FreeName goes
// by that bit, since freeing a static array would be undefined behaviour.
TEST(ChannelOwnership, FreeNameOnlyFreesOwnedNames) {
  ChannelHeader h;
  h.SetName("mine");
  EXPECT_TRUE(h.IsNameDynamicallyAllocated());
  h.FreeName();
  EXPECT_EQ(h.name, nullptr);
  EXPECT_FALSE(h.IsNameDynamicallyAllocated());

  static const char kStatic[] = "static";
  h.name = kStatic;  // not owned: only forgotten
  h.FreeName();
  EXPECT_EQ(h.name, nullptr);
  EXPECT_STREQ(kStatic, "static");
}

TEST(ChannelKeys, AllocatedZeroed) {
  ChannelData* key = new ChannelData;
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->value, 0.0);
  EXPECT_EQ(key->tanMul2, 0.0f);
  delete key;
  InjectAllocFailureKW(1);
  // A failed allocation gives null here, not an exception, so whoever creates a key must test the
  // pointer.
  EXPECT_EQ(new ChannelData, nullptr);
  InjectAllocFailureKW(0);
}

TEST(TempBufferResize, ResizeKeepsOrReplaces) {
  TempBuffer buffer;
  EXPECT_EQ(buffer.Resize(0), 1);
  EXPECT_EQ(buffer.Resize(64), 1);
  void* first = buffer.GetData();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 64);
  // Writing all 64 bytes lets a memory checker catch a buffer shorter than its stated capacity.
  std::memset(first, 0xAB, 64);

  EXPECT_EQ(buffer.Resize(16), 1);  // fits: same buffer, same capacity
  EXPECT_EQ(buffer.GetData(), first);
  EXPECT_EQ(buffer.GetCapacity(), 64);

  EXPECT_EQ(buffer.Resize(4096), 1);
  EXPECT_EQ(buffer.GetCapacity(), 4096);

  InjectAllocFailureKW(1);
  // 1 << 20 is above the capacity of 4096, so a new block is needed. When that fails the old one
  // is given up too, leaving null data and capacity 0.
  EXPECT_EQ(buffer.Resize(1 << 20), 0);
  InjectAllocFailureKW(0);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0);

  // A negative size is refused, and the buffer remains usable, as the resize to 8 shows.
  EXPECT_EQ(buffer.Resize(-1), 0);
  EXPECT_EQ(buffer.GetCapacity(), 0);
  EXPECT_EQ(buffer.Resize(8), 1);
}

}  // namespace
