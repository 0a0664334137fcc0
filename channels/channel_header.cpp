/*
 * Keeps the tree of channel headers consistent while headers are set up, linked, moved, hidden and
 * freed. Headers sit in intrusive lists, so a structural edit must keep a child's links and its
 * parent pointer in step; a null ln_Succ marks a header that is in no list. Changes draw a number
 * from one shared clock and write it up through the ancestors, where caches can compare it. Ids
 * and names are settled after linking, because both depend on the siblings. Teardown leaves the
 * tree first, then frees the keys, the expression and the graph node, in that order.
 */
#include "channels/channel_header.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "channels/channel_graph_node.h"
#include "channels/expression.h"
#include "channels/schematic_chan_data.h"
#include "document/operator.h"
#include "document/workspace.h"
#include "platform/kw/memory.h"
#include "platform/kwclass/assert_fail.h"

// Being noexcept matters: a new-expression then tests the result for null and skips construction,
// instead of constructing a key at address 0.
void* ChannelData::operator new(size_t size) noexcept { return AllocMemKW(size, kwMemClear); }

void ChannelData::operator delete(void* block) noexcept { FreeMemKW(block); }

void TempBuffer::Free::operator()(void* block) const { FreeMemKW(block); }

int32_t TempBuffer::Resize(int64_t size) {
  if (size >= 0 && size <= capacity_) return 1;
  // The contents are scratch: free first, so the peak is one buffer, not two.
  data_.reset();
  // Zeroed before either failure return, so the capacity never describes a block that has been
  // freed.
  capacity_ = 0;
  if (size < 0) return 0;
  void* block = AllocMemKW(static_cast<size_t>(size), 0);
  if (!block) return 0;
  data_.reset(block);
  capacity_ = size;
  return 1;
}

bool ChannelHeader::_namesValidationEnable = true;

namespace {
// The generation clock. Channel edits belong to the main thread; the clock is atomic all the
// same, so that a header made on another thread can never take a number twice.
std::atomic<uint64_t> gGenerationClock{0};

// fetch_add returns the old value, so the first number given is 1. Relaxed order is enough, since
// only the uniqueness of the number counts.
uint64_t NextGeneration() { return gGenerationClock.fetch_add(1, std::memory_order_relaxed) + 1; }
}  // namespace

ChannelHeader::ChannelHeader() : generation(NextGeneration()) {}

void ChannelHeader::Touch() {
  const uint64_t now = NextGeneration();
  // One number serves the whole path: if the clock stands at 41, the channel, its folder and the
  // root all get 42, while siblings keep theirs.
  for (ChannelHeader* header = this; header; header = header->parent) header->generation = now;
}

ChannelHeader::~ChannelHeader() {
  // A header going away must leave no pointer to itself behind: not in its parent's list and
  // not in its children's parent fields.
  if (parent) parent->Touch();
  if (ln_Succ) Remove(this);
  // With the parent cleared, the Touch made while freeing the keys below stops at this header.
  parent = nullptr;
  while (MinNode* node = RemHead(&children)) {
    ChannelHeader* child = FromNode(node);
    // The links must be null, not stale: InsertChannel asserts on ln_Succ, and the child's own
    // destructor would otherwise unlink it a second time.
    child->ln_Succ = nullptr;
    child->ln_Pred = nullptr;
    child->parent = nullptr;
  }
  FreeChannelHeader();
}

void ChannelHeader::InitHeader(ChannelHeader* newParent, const char* newName, uint32_t id,
                               bool folder) {
  if (folder) {
    flags |= kFolder;
  } else {
    defaultInterpolation = kPreferenceInterpolation;
  }
  // The name is not checked against the siblings here; a duplicate stays until CheckName runs.
  StoreName(newName ? newName : kDefaultName);
  if (newParent) {
    parent = newParent;
    op = newParent->op;
    AddTail(&newParent->children, this);
  }
  uniqueID = id;
  // Must follow the linking above, because the id is computed from the siblings found through the
  // parent.
  if (id == 0) MakeUniqueID(this);
  Touch();
}

void ChannelHeader::InitHeaderCopy(ChannelHeader* newParent, const char* newName,
                                   const ChannelHeader& source) {
  // Only the id and the folder kind come from the source; keys, value, expression and the other
  // flags are not copied.
  InitHeader(newParent, newName, source.uniqueID, source.IsFolder());
}

void ChannelHeader::FreeAllKeys() {
  bool hadKeys = false;
  while (MinNode* node = RemHead(&keys)) {
    delete static_cast<ChannelData*>(node);
    hadKeys = true;
  }
  // The search index points at the keys just freed.
  keyIndex.Clear();
  Touch();
  // Fired once for the whole list, after the list and the index are empty, so observers never meet
  // a half-freed channel.
  if (hadKeys) FireLastKeyframeDeletedNotification();
}

void ChannelHeader::FreeChannelHeader() {
  FreeAllKeys();
  if (expression) {
    // The channel is going: its value storage may already be gone, so the expression must not
    // refresh it. The graph node clears the logged error as it goes.
    expression->DetachHandler();
    expression.reset();
    FireExpressionDeletedNotification();
  }
  // Goes after the expression, which uses this node as its error handler.
  graphNode.reset();
  schematicData.reset();
  FreeName();
}

ChannelHeader::FilteredNotificationsHook& ChannelHeader::GetFilteredNotificationsHook() {
  static FilteredNotificationsHook hook;
  return hook;
}

// Each notification's state is set only while the hook fires, so that observers can tell which
// of the four they are being told about.
void ChannelHeader::FireExpressionCreatedNotification() {
  FilteredNotificationsHook& hook = GetFilteredNotificationsHook();
  hook.SetExpressionCreated(1);
  hook.FireNotifications();
  hook.SetExpressionCreated(0);
}

void ChannelHeader::FireExpressionDeletedNotification() {
  FilteredNotificationsHook& hook = GetFilteredNotificationsHook();
  hook.SetExpressionDeleted(1);
  hook.FireNotifications();
  hook.SetExpressionDeleted(0);
}

void ChannelHeader::FireFirstKeyframeAddedNotification() {
  FilteredNotificationsHook& hook = GetFilteredNotificationsHook();
  hook.SetFirstKeyframeAdded(1);
  hook.FireNotifications();
  hook.SetFirstKeyframeAdded(0);
}

void ChannelHeader::FireLastKeyframeDeletedNotification() {
  FilteredNotificationsHook& hook = GetFilteredNotificationsHook();
  hook.SetLastKeyframeDeleted(1);
  hook.FireNotifications();
  hook.SetLastKeyframeDeleted(0);
}

namespace {

// Depth-first in child order, the header itself excluded.
template <class Fn>
void ForEachDescendant(ChannelHeader* header, Fn&& fn) {
  // The next sibling is read after fn has run, so fn must not unlink or delete the child it is
  // given.
  for (ChannelHeader* child = header->FirstChild(); child; child = child->NextSibling()) {
    fn(child);
    ForEachDescendant(child, fn);
  }
}

}  // namespace

void ChannelHeader::Link(int32_t descendants) {
  if (!descendants) {
    Put(kLinked, 1);
    return;
  }
  ForEachDescendant(this, [](ChannelHeader* h) { h->Put(kLinked, 1); });
}

namespace {

// The workspace's tree leaves hidden channels out: it is rebuilt for a channel hidden or shown.
void TellShownChanged(ZPOperator* op) {
  if (ZPWorkspace* workspace = op != nullptr ? op->GetWorkspaceLink()->workspace : nullptr)
    workspace->ChannelShownChanged();
}

}  // namespace

// The lists of rows leave hidden channels out: a change of the flag is told, so that they
// follow it.
void ChannelHeader::Hide(int32_t recursive) {
  // Read before the flag is written; afterwards the old state is lost.
  bool changed = !IsHidden();
  Put(kHidden, 1);
  if (recursive) {
    ForEachDescendant(this, [&changed](ChannelHeader* h) {
      changed = changed || !h->IsHidden();
      h->Put(kHidden, 1);
    });
  }
  // Told once for the whole subtree. Recursively hiding a folder that is already hidden still
  // tells when one descendant was visible.
  if (changed) TellShownChanged(op);
}

void ChannelHeader::Show(int32_t recursive) {
  bool changed = IsHidden();
  Put(kHidden, 0);
  if (recursive) {
    ForEachDescendant(this, [&changed](ChannelHeader* h) {
      changed = changed || h->IsHidden();
      h->Put(kHidden, 0);
    });
  }
  if (changed) TellShownChanged(op);
}

void ChannelHeader::SetRenamable(int32_t renamable, int32_t unique) {
  if (!renamable) {
    Put(kRenamable, 0);
    return;
  }
  Put(kRenamable, 1);
  // Passing unique = 0 does not clear a unique-name bit set earlier.
  if (!unique) return;
  Put(kUniqueName, 1);
  CheckName();
}

void ChannelHeader::HilightObject(int32_t on) {
  if ((on != 0) == ObjectIsHilighted() || !op) return;
  // When switching on, neither bit is set, so this channel is passed. When switching off, null is
  // passed if the first bit is set, and this channel if only the second is.
  op->ChannelEntrySelected(Has(kHilight1) ? nullptr : this, 0x400);
}

int32_t ChannelHeader::GetTrimInfo(TrimInfo* trim) {
  if (!UseTimeBar() || !op) return 0;
  return op->GetTrimInfo(this, trim);
}

void ChannelHeader::SetTrimInfo(TrimInfo* trim) {
  if (op) op->SetTrimInfo(this, trim);
}

ChannelHeader* ChannelHeader::NextSibling() const {
  // The list ends in sentinel nodes. The last child's ln_Succ points to the tail sentinel, whose
  // own ln_Succ is null, so the second test keeps the sentinel from being cast to a channel.
  if (!parent || !ln_Succ || !ln_Succ->ln_Succ) return nullptr;
  return FromNode(ln_Succ);
}

ChannelHeader* ChannelHeader::PrevSibling() const {
  if (!parent || !ln_Pred || !ln_Pred->ln_Pred) return nullptr;
  return FromNode(ln_Pred);
}

ChannelHeader* ChannelHeader::FirstChild() const {
  return List_Empty(&children) ? nullptr : FromNode(children.lh_Head.ln_Succ);
}

ChannelHeader* ChannelHeader::LastChild() const {
  return List_Empty(&children) ? nullptr : FromNode(children.lh_Tail.ln_Pred);
}

void ChannelHeader::InsertChannel(ChannelHeader& child, InsertLocation location,
                                  ChannelHeader* reference) {
  const bool relative = location == InsertBeforeReference || location == InsertAfterReference;
  if (relative && reference == &child) return;
  KW_ASSERT_MSG(!child.ln_Succ, "channel inserted while still in a child list");
  KW_ASSERT_MSG(!relative || !reference || reference->parent == this,
                "insert reference is not a child of this folder");
  switch (location) {
    case InsertBeforeReference:
      ::InsertBefore(&children, &child, reference);
      break;
    case InsertAfterReference:
      ::Insert(&children, &child, reference);
      break;
    case InsertAtHead:
      AddHead(&children, &child);
      break;
    case InsertAtTail:
      AddTail(&children, &child);
      break;
    default:
      KW_ASSERT_MSG(false, "unknown insert location");
  }
  // Set before Touch and CheckName, which reach the ancestors and the siblings through it. The
  // child's op is left as it was; SetChannelOperators changes it for a subtree.
  child.parent = this;
  child.Touch();
  if (!_namesValidationEnable && !child.IsReorderName()) return;
  child.CheckName();
  if (child.IsReorderName()) ReorderChildNames(&child);
}

void ChannelHeader::RemoveChannel(ChannelHeader& child) {
  if (child.parent != this || !child.ln_Succ) return;
  // Taken before unlinking, since the child's links are about to be cleared.
  ChannelHeader* following = child.NextSibling();
  Remove(&child);
  child.ln_Succ = nullptr;
  child.ln_Pred = nullptr;
  child.parent = nullptr;
  child.Touch();
  // The child no longer has a parent, so its own Touch did not reach this folder.
  Touch();
  if (child.IsReorderName() && _namesValidationEnable && following) {
    ReorderChildNames(following);
  }
}

void ChannelHeader::MoveChannel(ChannelHeader& child, InsertLocation location,
                                ChannelHeader* reference) {
  const bool relative = location == InsertBeforeReference || location == InsertAfterReference;
  // Tested before the removal as well: InsertChannel would refuse the child only after it had left
  // its list, leaving it without a parent.
  if (relative && reference == &child) return;
  if (child.parent) child.parent->RemoveChannel(child);
  InsertChannel(child, location, reference);
}

void SetChannelThing(ChannelHeader* header, void* thing, uint32_t tag) {
  if (!header) return;
  header->channelThing = thing;
  header->channelThingTag = static_cast<uint16_t>(tag & 0xFFFF);
}

void SetChannelThings(ChannelHeader* header, void* thing, uint32_t tag) {
  if (!header) return;
  SetChannelThing(header, thing, tag);
  ForEachDescendant(header, [&](ChannelHeader* h) { SetChannelThing(h, thing, tag); });
}

void SetChannelOperators(ChannelHeader* header, ZPOperator* op) {
  if (!header) return;
  header->op = op;
  ForEachDescendant(header, [&](ChannelHeader* h) { h->op = op; });
}

namespace {

// The lowest id from 1 that no sibling holds: used when one above the largest would not fit.
uint32_t LowestFreeID(const ChannelHeader* header) {
  std::vector<uint32_t> ids;
  for (const ChannelHeader* s = header->parent->FirstChild(); s; s = s->NextSibling()) {
    if (s != header) ids.push_back(s->uniqueID);
  }
  std::sort(ids.begin(), ids.end());
  uint32_t candidate = 1;
  for (uint32_t id : ids) {
    // Sorted ids 1, 2, 2, 5 move the candidate to 2, then 3; the duplicate 2 changes nothing, and
    // 5 ends the search with 3. An id of 0 is passed over.
    if (id == candidate) ++candidate;
    if (id > candidate) break;
  }
  return candidate;
}

}  // namespace

void MakeUniqueID(ChannelHeader* header) {
  if (!header) return;
  if (!header->parent) {
    header->uniqueID = 1;
    header->Touch();
    return;
  }
  uint32_t largest = 0;
  for (const ChannelHeader* s = header->parent->FirstChild(); s; s = s->NextSibling()) {
    if (s != header) largest = std::max(largest, s->uniqueID);
  }
  // Siblings 3 and 7 give 8: gaps are not reused unless the largest id is already UINT32_MAX. An
  // only child gets 1.
  header->uniqueID = largest == UINT32_MAX ? LowestFreeID(header) : largest + 1;
  header->Touch();
}

ChannelHeader* FindChannelHeader(const List* children, uint32_t id) {
  if (!children) return nullptr;
  for (MinNode* node = children->lh_Head.ln_Succ; node && node->ln_Succ; node = node->ln_Succ) {
    ChannelHeader* child = ChannelHeader::FromNode(node);
    // Ids are made unique among siblings only, so the first match in depth-first order wins. With
    // A(1) holding B(2), followed by C(2), a search for 2 returns B.
    if (child->uniqueID == id) return child;
    if (ChannelHeader* found = FindChannelHeader(&child->children, id)) return found;
  }
  return nullptr;
}
