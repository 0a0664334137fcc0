#include "document/fold_entry_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/channel_base.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/kw_string.h"

namespace {

constexpr int32_t kWorkspaceTopNameId = 5262;
constexpr int32_t kBranchPrefixId = 5264;

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
  return text.substr(0, n);
}

// A name as a path component: '"', '/' and '\' get a backslash, as channel paths have them.
void AppendEscaped(std::string& out, std::string_view name) {
  for (char c : name) {
    if (c == '"' || c == '/' || c == '\\') out += '\\';
    out += c;
  }
}

// Copies `path` up to its first unescaped '/' into `head` (a backslash takes the next
// character literally); `tail` gets the rest. False when the path is empty or holds no such
// '/': `head` then holds the whole path, unescaped, and `tail` is left alone.
bool SplitChannelPath(std::string_view path, std::string& head, std::string& tail) {
  head.clear();
  if (path.empty()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' && i + 1 < path.size()) {
      head += path[++i];
      continue;
    }
    if (c == '/') {
      tail.assign(path.substr(i + 1));
      return true;
    }
    head += c;
  }
  return false;
}

bool ConnectionChangePending() {
  return GetHostServicesZP() && (NotificationManagerZP()->GetPendingNotifications(nullptr) &
                  kNotifyConnections) != 0;
}

// An operator that scopes any of its inputs marks the entry of its root channel.
bool OperatorDefinesScope(ChannelHeader* channel) {
  if (channel->GetParent()) return false;
  ZPOperator* op = channel->GetOperator();
  if (!op || op->RootChannel() != channel) return false;
  List& inputs = op->GetInputs();
  for (MinNode* n = inputs.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    if (ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
        reference && op->DefinesScopeFor(*reference))
      return true;
  }
  return false;
}

uint32_t FirstPersistentID(ZPOperatorReference* reference) {
  uint32_t id = 0;
  reference->GetPersistentIDs(&id, nullptr, nullptr);
  return id;
}

}  // namespace

// ---- Entries ----

ZPFoldEntry::~ZPFoldEntry() = default;

ZPRouteDesc* ZPFoldEntry::GetRouteDesc() const {
  for (const ZPFoldEntry* e = this; e; e = e->parent_) {
    if (e->route_) return e->route_;
  }
  return nullptr;
}

ZPFoldEntry::Attachment* ZPFoldEntry::GetAttachment(const ZPClassInfo& owner) const {
  if (!first_ && attachments_.empty()) return nullptr;
  const ZPClassID id = owner.ClassID();
  if (first_ && firstOwner_ == id) return first_;
  if (attachments_.empty()) return nullptr;
  auto found = attachments_.find(id);
  return found == attachments_.end() ? nullptr : found->second;
}

bool ZPFoldEntry::AddAttachment(const ZPClassInfo& owner, Attachment* attachment) {
  if (!attachment) return false;
  const ZPClassID id = owner.ClassID();
  if (first_ && firstOwner_ == id) return false;
  if (!first_) {
    if (attachments_.count(id) != 0) return false;
    firstOwner_ = id;
    first_ = attachment;
    return true;
  }
  return attachments_.emplace(id, attachment).second;
}

void ZPFoldEntry::RemoveAttachment(const ZPClassInfo& owner) {
  const ZPClassID id = owner.ClassID();
  if (first_ && firstOwner_ == id) {
    first_ = nullptr;
    return;
  }
  attachments_.erase(id);
}

void ZPFoldEntry::FreeAttachments() {
  delete std::exchange(first_, nullptr);
  for (auto& [id, attachment] : attachments_) delete attachment;
  attachments_.clear();
}

bool ZPFoldEntry::IsVisibleAtDetail(int32_t detail) const {
  if (detail == 1) return level_ == 0 || level_ == 1;
  if (detail == 2) return level_ == 0;
  return true;
}

// ---- Visibility ----

bool ZPFoldEntryList::EntryVisibilityInfo::IsVisible(const ZPFoldEntry* entry) const {
  return entry && entry->IsVisibleAtDetail(detail_);
}

bool ZPFoldEntryList::EntryVisibilityInfo::CanChildrenBeVisible(const ZPFoldEntry* entry) const {
  if (!entry) return false;
  if (detail_ == 1)
    return (entry->GetFlags() & (ZPFoldEntry::kHasLevel0 | ZPFoldEntry::kHasLevel1)) != 0;
  if (detail_ == 2) return (entry->GetFlags() & ZPFoldEntry::kHasLevel0) != 0;
  return true;
}

// ---- The tree ----

ZPFoldEntryList::ZPFoldEntryList() { NewShape(); }

// ---- Locks ----

ZPFoldEntryList::ReadLock::ReadLock(const ZPFoldEntryList& tree)
    : tree_(tree),
      locked_(tree.writer_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
  if (locked_) tree_.mutex_.lock_shared();
}

ZPFoldEntryList::ReadLock::~ReadLock() {
  if (locked_) tree_.mutex_.unlock_shared();
}

ZPFoldEntryList::WriteLock::WriteLock(ZPFoldEntryList& tree)
    : tree_(tree),
      locked_(tree.writer_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
  if (!locked_) return;
  tree_.mutex_.lock();
  tree_.writer_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

ZPFoldEntryList::WriteLock::~WriteLock() {
  if (!locked_) return;
  tree_.writer_.store(std::thread::id(), std::memory_order_relaxed);
  tree_.mutex_.unlock();
}

void ZPFoldEntryList::NewShape() {
  static std::atomic<uint64_t> last{0};
  shapeStamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

ZPFoldEntryList::~ZPFoldEntryList() { FreeAllEntries(); }

const ZPFoldEntryList::EntryVisibilityInfo* ZPFoldEntryList::GetValidEntryVisibilityInfo(
    HierarchyDetail detail, const EntryVisibilityInfo* info) const {
  if (info) return info;
  if (detail == 1) return &detail1_;
  if (detail == 2) return &detail2_;
  return &detail0_;
}

// ---- Rebuild ----

ZPFoldEntry* ZPFoldEntryList::AddFoldEntry(ZPChannelBase* channel, ZPFoldEntry* parent,
                                           ZPOperatorReference* reference, DetailLevel level,
                                           int32_t branch, ZPChannelFolder* sectionFolder) {
  return AddFoldEntry(static_cast<ChannelHeader*>(channel), parent, reference, level, branch,
                      static_cast<ChannelHeader*>(sectionFolder));
}

ZPFoldEntry* ZPFoldEntryList::AddFoldEntry(ChannelHeader* channel, ZPFoldEntry* parent,
                                           ZPOperatorReference* reference, DetailLevel level,
                                           int32_t branch, ChannelHeader* sectionFolder) {
  if (!channel) return nullptr;
  KWCList& list = ListOf(parent);
  ZPFoldEntry* entry = FindReusable(list, parent, channel, reference, branch, sectionFolder);
  if (entry) {
    list.Remove(entry);
    entry->level_ = level;
  } else {
    entry = NewEntry(channel, parent, reference, level, branch);
    if (!entry) return nullptr;
  }
  // Either way the entry was not added since SaveState: a re-used one is stale.
  entry->rebuild_ = rebuild_;
  ++addedCount_;
  Append(list, parent, entry);
  entry->flags_ &= ~(ZPFoldEntry::kHasLevel0 | ZPFoldEntry::kHasLevel1);
  const uint32_t levelBit =
      level == 0 ? ZPFoldEntry::kHasLevel0 : (level == 1 ? ZPFoldEntry::kHasLevel1 : 0u);
  // Ancestors that already carry the bit carry it up to the top as well.
  for (ZPFoldEntry* a = parent; levelBit && a && !(a->flags_ & levelBit); a = a->parent_)
    a->flags_ |= levelBit;
  entry->reference_ = parent && !branch ? reference : nullptr;
  if (entry->channel_ != channel) {
    entry->channel_ = channel;
    entry->channelID_ = channel->GetID();
  }
  if (OperatorDefinesScope(channel))
    entry->flags_ |= ZPFoldEntry::kScope;
  else
    entry->flags_ &= ~ZPFoldEntry::kScope;
  // The parent was added before and is not added again in this rebuild, so what this entry
  // starts is settled here.
  if (!entry->route_ && StartsOperator(entry)) routeWanted_ = true;
  return entry;
}

bool ZPFoldEntryList::StartsOperator(const ZPFoldEntry* entry) {
  return !entry->parent_ || entry->reference_ != entry->parent_->reference_;
}

// Only entries left from the previous build (stale) are re-used, each at most once.
ZPFoldEntry* ZPFoldEntryList::FindReusable(KWCList& list, ZPFoldEntry* parent,
                                           ChannelHeader* channel, ZPOperatorReference* reference,
                                           int32_t branch, ChannelHeader* sectionFolder) {
  auto stale = [this](const ZPFoldEntry* e) { return IsStale(e); };
  // A channel inside an operator's tree: the same header with the same unique id.
  if (channel->GetParent()) return FindSameChannel(list, parent, channel);
  // An operator's root channel reached through a reference: the same source operator.
  if (parent && !branch) {
    if (!reference) return nullptr;
    const uint32_t id = FirstPersistentID(reference);
    for (ZPFoldEntry* e = ZPFoldEntry::Entry(list.GetHead()); e; e = e->GetNext()) {
      if (stale(e) && e->ids_[0] == id) return e;
    }
    return nullptr;
  }
  // A branch: only the first entry not yet re-added, when it still holds that operator.
  if (!list.IsEmpty() && reference && branch) {
    ZPFoldEntry* first = ZPFoldEntry::Entry(list.GetHead());
    if (!stale(first)) return nullptr;
    const uint32_t id = FirstPersistentID(reference);
    for (ZPFoldEntry* c = first->GetFirstChild(); c; c = c->GetNext()) {
      if (c->ids_[0] == id) return first;
    }
    return nullptr;
  }
  // A section's heading folder.
  if (!sectionFolder) return nullptr;
  for (ZPFoldEntry* e = ZPFoldEntry::Entry(list.GetHead()); e; e = e->GetNext()) {
    if (stale(e) && e->channel_ == sectionFolder) return e;
  }
  return nullptr;
}

// The entries not yet re-added are the list's front part, in their old order, up to the first
// entry appended in this rebuild. Unchanged and reversed orders find theirs at either end of
// that part at once; other orders search it.
ZPFoldEntry* ZPFoldEntryList::FindSameChannel(KWCList& list, ZPFoldEntry* parent,
                                              ChannelHeader* channel) {
  auto matches = [this, channel](const ZPFoldEntry* e) {
    return e && IsStale(e) && e->channel_ == channel && e->channelID_ == channel->GetID();
  };
  ZPFoldEntry* head = ZPFoldEntry::Entry(list.GetHead());
  if (matches(head)) return head;
  const uint32_t added = parent ? parent->addedGeneration_ : topAddedGeneration_;
  ZPFoldEntry* boundary = nullptr;
  if (added == generation_) boundary = parent ? parent->firstAdded_ : topFirstAdded_;
  ZPFoldEntry* lastStale = boundary ? boundary->GetPrev() : ZPFoldEntry::Entry(list.GetTail());
  if (matches(lastStale)) return lastStale;
  for (ZPFoldEntry* e = head; e && e != boundary; e = e->GetNext()) {
    if (matches(e)) return e;
  }
  return nullptr;
}

void ZPFoldEntryList::Append(KWCList& list, ZPFoldEntry* parent, ZPFoldEntry* entry) {
  list.AddTail(entry);
  entry->parent_ = parent;
  uint32_t& added = parent ? parent->addedGeneration_ : topAddedGeneration_;
  if (added == generation_) return;
  added = generation_;
  (parent ? parent->firstAdded_ : topFirstAdded_) = entry;
}

ZPFoldEntry* ZPFoldEntryList::NewEntry(ChannelHeader* channel, ZPFoldEntry* parent,
                                       ZPOperatorReference* reference, DetailLevel level,
                                       int32_t branch) {
  EntryNode* entry = new (std::nothrow) EntryNode();
  if (!entry) return nullptr;
  ++entryCount_;
  if (reference) reference->GetPersistentIDs(&entry->ids_[0], &entry->ids_[1], &entry->ids_[2]);
  entry->channel_ = channel;
  entry->channelID_ = channel->GetID();
  entry->level_ = level;
  entry->parent_ = parent;
  if (channel->value) {
    entry->flags_ = ZPFoldEntry::kChannel;
  } else if (!channel->IsSelectableHeader() && !List_Empty(&channel->children)) {
    entry->flags_ = ZPFoldEntry::kCategory;
  } else if (branch) {
    entry->flags_ = ZPFoldEntry::kBranch;
  } else if (!parent) {
    const char* topName = GetStringKW(kWorkspaceTopNameId);
    if (topName && channel->GetName() && std::strcmp(topName, channel->GetName()) == 0)
      entry->flags_ = ZPFoldEntry::kWorkspaceTop;
  } else if (parent->IsBranchEntry() && parent->children_.IsEmpty()) {
    parent->newBranch_ = 1;
  }
  return entry;
}

void ZPFoldEntryList::FireChanging(Going going, const ZPOperator* op,
                                   const ChannelHeader* channel) {
  // A change announced while another one is announced (an observer deleting an operator)
  // restores the outer one's answer afterwards.
  const Going outerGoing = going_;
  const ZPOperator* outerOperator = goingOperator_;
  const ChannelHeader* outerChannel = goingChannel_;
  going_ = going;
  goingOperator_ = op;
  goingChannel_ = channel;
  changingHook_.FireNotifications();
  going_ = outerGoing;
  goingOperator_ = outerOperator;
  goingChannel_ = outerChannel;
}

bool ZPFoldEntryList::IsGoing(const ZPOperator* op) const {
  if (!op) return false;
  return going_ == Going::kAll || (going_ == Going::kOne && op == goingOperator_);
}

bool ZPFoldEntryList::IsGoing(const ChannelHeader* channel) const {
  if (!channel) return false;
  if (going_ != Going::kChannel) return IsGoing(channel->GetOperator());
  // The channels below the going one go with it.
  for (const ChannelHeader* c = channel; c; c = c->GetParent()) {
    if (c == goingChannel_) return true;
  }
  return false;
}

bool ZPFoldEntryList::AreKeysGoing(const ChannelHeader* channel) const {
  if (going_ == Going::kKeys) return channel && channel == goingChannel_;
  return IsGoing(channel);
}

void ZPFoldEntryList::SaveState() {
  // Stale entries are freed when the rebuild ends: whoever keeps one lets go of it now.
  FireChanging(Going::kNone, nullptr);
  ++generation_;
  // Every entry is now stale until it is added again: a count, not a mark on each entry, so
  // the rebuild does not walk the whole tree once more.
  ++rebuild_;
  addedCount_ = 0;
  routeWanted_ = false;
  NewShape();
}

void ZPFoldEntryList::FreeState() { EndRebuild(true, false); }

void ZPFoldEntryList::CreateRouteDescriptors() { EndRebuild(false, true); }

void ZPFoldEntryList::FinishRebuild() {
  const bool anyStale = addedCount_ != entryCount_;
  if (anyStale || routeWanted_) {
    EndRebuild(anyStale, routeWanted_);
    return;
  }
  // Nothing to free and no route to make; the shape still changes as FreeState changes it.
  NewShape();
}

void ZPFoldEntryList::FreeStale(KWCList& list) {
  for (ZPFoldEntry* e = ZPFoldEntry::Entry(list.GetHead()); e;) {
    ZPFoldEntry* next = e->GetNext();
    if (IsStale(e)) FreeFoldEntry(e);
    e = next;
  }
}

// A stale entry has only stale entries below it (the builder re-adds an entry only under a
// parent it has added), so the walk frees each list's stale entries and goes on below the
// others. A route reads the entry's earlier siblings, so a list loses its stale entries
// before any of its entries gets a route; the routes are then made in the order a walk after
// the freeing would make them.
void ZPFoldEntryList::EndRebuild(bool freeStale, bool createRoutes) {
  // The rebuild moved entries since SaveState; what was found meanwhile is stale too.
  if (freeStale) {
    NewShape();
    FreeStale(topLevel_);
  }
  std::vector<ZPFoldEntry*> pending;
  for (ZPFoldEntry* e = GetTopLevelRoot(); e; e = e->GetNext()) pending.push_back(e);
  while (!pending.empty()) {
    ZPFoldEntry* e = pending.back();
    pending.pop_back();
    if (createRoutes && !e->route_ && StartsOperator(e)) e->route_ = CreateRouteDescriptor(e);
    if (freeStale) FreeStale(e->children_);
    for (ZPFoldEntry* c = e->GetFirstChild(); c; c = c->GetNext()) pending.push_back(c);
  }
}

// The route from the root to the entry's operator: the ancestors' references and, before the
// entry, the preceding siblings whose operators consume the operator of the sibling after
// them (a layer stack shown as siblings).
ZPRouteDesc* ZPFoldEntryList::CreateRouteDescriptor(ZPFoldEntry* entry) {
  ZPRouteDesc* route = new (std::nothrow) ZPRouteDesc();
  if (!route) return nullptr;
  ZPOperatorReference* last = entry->reference_;
  if (last) route->AddHeadReference(last);
  ZPFoldEntry* following = entry;
  for (ZPFoldEntry* s = entry->GetPrev(); s; following = s, s = s->GetPrev()) {
    ZPOperatorReference* reference = s->reference_;
    ZPOperatorReference* next = following->reference_;
    if (!reference || reference == next || !next) continue;
    ZPOperator* consumer = reference->GetOperator();
    ZPOperator* input = next->GetOperator();
    if (!consumer || !input || !input->IsParentOf(input, consumer)) continue;
    route->AddHeadReference(reference);
    last = reference;
  }
  for (ZPFoldEntry* a = entry->parent_; a; a = a->parent_) {
    if (!a->reference_ || a->reference_ == last) continue;
    route->AddHeadReference(a->reference_);
    last = a->reference_;
  }
  route->Finish();
  return route;
}

void ZPFoldEntryList::FreeFoldEntry(ZPFoldEntry* entry) {
  NewShape();
  --entryCount_;
  if (!IsStale(entry)) --addedCount_;
  while (ZPFoldEntry* child = entry->GetFirstChild()) FreeFoldEntry(child);
  ZPRouteDesc::DeleteThis(entry->route_);
  entry->route_ = nullptr;
  if (KWCList* list = entry->GetList()) list->Remove(entry);
  entry->FreeAttachments();
  delete static_cast<EntryNode*>(entry);
}

void ZPFoldEntryList::FreeAllEntries() {
  FireChanging(Going::kAll, nullptr);
  WriteLock lock(*this);
  while (ZPFoldEntry* e = GetTopLevelRoot()) FreeFoldEntry(e);
  // Bookkeeping of the freed entries must not outlive them.
  ++generation_;
  topFirstAdded_ = nullptr;
  topAddedGeneration_ = 0;
}

template <typename Goes>
void ZPFoldEntryList::FreeEntriesWhere(Goes goes) {
  WriteLock lock(*this);
  bool freed = false;
  std::vector<ZPFoldEntry*> pending;
  for (ZPFoldEntry* e = GetTopLevelRoot(); e; e = e->GetNext()) pending.push_back(e);
  while (!pending.empty()) {
    ZPFoldEntry* e = pending.back();
    pending.pop_back();
    if (goes(e)) {
      FreeFoldEntry(e);
      freed = true;
      continue;
    }
    for (ZPFoldEntry* c = e->GetFirstChild(); c; c = c->GetNext()) pending.push_back(c);
  }
  // The rebuild bookkeeping may name the freed entries.
  if (freed) {
    ++generation_;
    topFirstAdded_ = nullptr;
    topAddedGeneration_ = 0;
  }
}

void ZPFoldEntryList::FreeOperatorEntries(ZPOperator* op) {
  if (!op) return;
  FireChanging(Going::kOne, op);
  // Every entry showing the operator's things lies below an entry of its root channel; the
  // channels of the entries are not read, since only the operator is known to be alive.
  const ChannelHeader* root = op->RootChannel();
  if (!root) return;
  FreeEntriesWhere([root](const ZPFoldEntry* e) { return e->channel_ == root; });
}

void ZPFoldEntryList::FreeChannelEntries(const ChannelHeader* channel) {
  if (!channel) return;
  FireChanging(Going::kChannel, nullptr, channel);
  // The builder adds a folder's children below its entry, but a section may show them
  // elsewhere: every entry of the channel or of a descendant goes. The subtree is read while
  // it is alive; the entries are matched by address, their channels not read.
  std::vector<const ChannelHeader*> going;
  for (std::vector<const ChannelHeader*> walk{channel}; !walk.empty();) {
    const ChannelHeader* c = walk.back();
    walk.pop_back();
    going.push_back(c);
    for (const ChannelHeader* child = c->FirstChild(); child; child = child->NextSibling())
      walk.push_back(child);
  }
  std::sort(going.begin(), going.end());
  FreeEntriesWhere([&going](const ZPFoldEntry* e) {
    return std::binary_search(going.begin(), going.end(), e->channel_);
  });
}

void ZPFoldEntryList::KeysGoing(const ChannelHeader* channel) {
  if (!channel) return;
  FireChanging(Going::kKeys, nullptr, channel);
}

int32_t ZPFoldEntryList::CountEntries() const {
  int32_t count = 0;
  std::vector<ZPFoldEntry*> pending;
  for (ZPFoldEntry* e = GetTopLevelRoot(); e; e = e->GetNext()) pending.push_back(e);
  while (!pending.empty()) {
    ZPFoldEntry* e = pending.back();
    pending.pop_back();
    ++count;
    for (ZPFoldEntry* c = e->GetFirstChild(); c; c = c->GetNext()) pending.push_back(c);
  }
  return count;
}

// ---- Visible navigation ----

ZPFoldEntry* ZPFoldEntryList::GetFirstChildEntry(ZPFoldEntry* entry, HierarchyDetail detail,
                                                 const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  if (!entry) {
    for (ZPFoldEntry* e = GetTopLevelRoot(); e; e = e->GetNext()) {
      if (info->IsVisible(e)) return e;
      if (ZPFoldEntry* below = GetFirstChildEntry(e, detail, info)) return below;
    }
    return nullptr;
  }
  ZPFoldEntry* first = entry->GetFirstChild();
  if (!first || !info->CanChildrenBeVisible(entry)) return nullptr;
  if (info->IsVisible(first)) return first;
  if (ZPFoldEntry* below = GetFirstChildEntry(first, detail, info)) return below;
  return GetNextEntrySameLevel(first, detail, info);
}

ZPFoldEntry* ZPFoldEntryList::GetLastChildEntry(ZPFoldEntry* entry, HierarchyDetail detail,
                                                const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  if (!entry) {
    for (ZPFoldEntry* e = ZPFoldEntry::Entry(topLevel_.GetTail()); e; e = e->GetPrev()) {
      if (info->IsVisible(e)) return e;
      if (ZPFoldEntry* below = GetLastChildEntry(e, detail, info)) return below;
    }
    return nullptr;
  }
  ZPFoldEntry* last = ZPFoldEntry::Entry(entry->children_.GetTail());
  if (!last || !info->CanChildrenBeVisible(entry)) return nullptr;
  if (info->IsVisible(last)) return last;
  if (ZPFoldEntry* below = GetLastChildEntry(last, detail, info)) return below;
  return GetPreviousEntrySameLevel(last, detail, info);
}

ZPFoldEntry* ZPFoldEntryList::GetNextEntrySameLevel(ZPFoldEntry* entry, HierarchyDetail detail,
                                                    const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  while (entry) {
    for (ZPFoldEntry* s = entry->GetNext(); s; s = s->GetNext()) {
      if (info->IsVisible(s)) return s;
      if (ZPFoldEntry* below = GetFirstChildEntry(s, detail, info)) return below;
    }
    // The siblings of an invisible parent stand at the same visible level.
    ZPFoldEntry* parent = entry->parent_;
    if (!parent || info->IsVisible(parent)) return nullptr;
    entry = parent;
  }
  return nullptr;
}

ZPFoldEntry* ZPFoldEntryList::GetPreviousEntrySameLevel(ZPFoldEntry* entry, HierarchyDetail detail,
                                                        const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  while (entry) {
    for (ZPFoldEntry* s = entry->GetPrev(); s; s = s->GetPrev()) {
      if (info->IsVisible(s)) return s;
      if (ZPFoldEntry* below = GetLastChildEntry(s, detail, info)) return below;
    }
    ZPFoldEntry* parent = entry->parent_;
    if (!parent || info->IsVisible(parent)) return nullptr;
    entry = parent;
  }
  return nullptr;
}

ZPFoldEntry* ZPFoldEntryList::GetEntryParent(ZPFoldEntry* entry, HierarchyDetail detail,
                                             const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  for (ZPFoldEntry* a = entry ? entry->parent_ : nullptr; a; a = a->parent_) {
    if (info->IsVisible(a)) return a;
  }
  return nullptr;
}

bool ZPFoldEntryList::IsEntryParentOf(ZPFoldEntry* ancestor, ZPFoldEntry* entry,
                                      HierarchyDetail detail,
                                      const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  if (!ancestor || !entry || !info->IsVisible(ancestor)) return false;
  for (ZPFoldEntry* a = entry->parent_; a; a = a->parent_) {
    if (a == ancestor) return true;
  }
  return false;
}

ZPFoldEntry* ZPFoldEntryList::GetNextEntry(ZPFoldEntry* entry, HierarchyDetail detail,
                                           const EntryVisibilityInfo* info, int32_t descend,
                                           ZPFoldEntry* subtreeRoot) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  if (!entry) return GetFirstChildEntry(nullptr, detail, info);
  ZPFoldEntry* next = nullptr;
  if (descend && entry->GetFirstChild()) next = GetFirstChildEntry(entry, detail, info);
  for (ZPFoldEntry* e = entry; !next && e && e != subtreeRoot; e = e->parent_)
    next = GetNextEntrySameLevel(e, detail, info);
  if (!next || !subtreeRoot) return next;
  // Walking the siblings of an invisible ancestor may leave the subtree: stop there.
  for (ZPFoldEntry* a = next->parent_; a; a = a->parent_) {
    if (a == subtreeRoot) return next;
  }
  return nullptr;
}

// ---- Search ----

ZPFoldEntry* ZPFoldEntryList::FindEntryFrom(ZPFoldEntry* start, ChannelHeader* channel,
                                            ZPOperatorReference* reference, bool matchReference,
                                            const EntryVisibilityInfo* info) const {
  const HierarchyDetail detail = info->GetHierarchyDetail();
  for (ZPFoldEntry* e = start; e; e = GetNextEntrySameLevel(e, detail, info)) {
    if (e->channel_ == channel && (!matchReference || e->reference_ == reference)) return e;
    if (ZPFoldEntry* below = FindEntryFrom(GetFirstChildEntry(e, detail, info), channel, reference,
                                           matchReference, info))
      return below;
  }
  return nullptr;
}

ZPFoldEntry* ZPFoldEntryList::FindEntry(ChannelHeader* channel, ZPOperatorReference* reference,
                                        HierarchyDetail detail,
                                        const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  return FindEntryFrom(GetFirstChildEntry(nullptr, detail, info), channel, reference, true, info);
}

ZPFoldEntry* ZPFoldEntryList::FindEntry(ChannelHeader* channel, HierarchyDetail detail,
                                        const EntryVisibilityInfo* info, ZPFoldEntry* start) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  if (!start) start = GetFirstChildEntry(nullptr, detail, info);
  return FindEntryFrom(start, channel, nullptr, false, info);
}

ZPFoldEntry* ZPFoldEntryList::FindEntry(ZPRouteDesc* route, ChannelHeader* channel,
                                        HierarchyDetail detail,
                                        const EntryVisibilityInfo* info) const {
  info = GetValidEntryVisibilityInfo(detail, info);
  if (!route)
    return FindEntryFrom(GetFirstChildEntry(nullptr, detail, info), channel, nullptr, false, info);
  // The chain is recomputed from the graph on every query: take it once.
  std::vector<ZPOperatorReference*> chain(route->NumReferences());
  if (chain.empty()) return nullptr;
  for (size_t i = 0; i < chain.size(); ++i)
    chain[i] = route->GetReference(static_cast<uint32_t>(i));
  ZPFoldEntry* found = FastFindRef(chain, 0, GetTopLevelRoot());
  if (!found) return nullptr;
  if (channel && channel != found->channel_) {
    if (!info->IsVisible(found)) return nullptr;
    return FindEntryFrom(GetFirstChildEntry(found, detail, info), channel, nullptr, false, info);
  }
  return info->IsVisible(found) ? found : nullptr;
}

// Walks the whole tree whatever is visible. An entry that starts an operator (it has a route
// descriptor and a reference) must carry the route's reference at `depth`: otherwise its
// subtree is skipped. Entries without one (channels, branches) are searched through. When a
// matching entry's subtree does not hold the rest of the route, the search goes on with its
// later siblings one reference deeper: a stack of layers is shown as siblings.
ZPFoldEntry* ZPFoldEntryList::FastFindRef(const std::vector<ZPOperatorReference*>& route,
                                          size_t depth, ZPFoldEntry* first) const {
  if (first && first->IsChannelEntry() && first->parent_ && first->parent_->IsCategoryEntry())
    return nullptr;
  for (ZPFoldEntry* e = first; e; e = e->GetNext()) {
    if (!e->route_ || !e->reference_) {
      if (ZPFoldEntry* below = FastFindRef(route, depth, e->GetFirstChild())) return below;
      continue;
    }
    if (e->reference_ != route[depth]) continue;
    if (depth + 1 == route.size()) return e;
    if (ZPFoldEntry* below = FastFindRef(route, depth + 1, e->GetFirstChild())) return below;
    ++depth;
  }
  return nullptr;
}

// ---- Names and paths ----

std::string ZPFoldEntryList::BranchEntryName(const char* name) {
  const char* prefix = GetStringKW(kBranchPrefixId);
  std::string text = prefix && *prefix ? prefix : "Branch";
  text += " '";
  text += CutAtCharacter(name ? name : "", kBranchNameLength);
  text += "'";
  return text;
}

std::string ZPFoldEntryList::ShownName(const ZPFoldEntry* entry) const {
  if (!entry || !entry->channel_) return std::string();
  if (!entry->IsBranchEntry()) return entry->channel_->GetName() ? entry->channel_->GetName() : "";
  const ZPFoldEntry* first = entry->GetFirstChild();
  return BranchEntryName(first && first->channel_ ? first->channel_->GetName() : nullptr);
}

std::string ZPFoldEntryList::GetEntryName(ZPFoldEntry* entry) const {
  std::string text = ShownName(entry);
  if (!entry || !entry->IsBranchEntry()) return text;
  // The pooled folder carries the branch's name, so lists that show channels show it too.
  const char* current = entry->channel_->GetName();
  if (!current || text != current) entry->channel_->SetName(text.c_str());
  return text;
}

void ZPFoldEntryList::GetEntryName(KWCString& name, ZPFoldEntry* entry) const {
  name = KWCString(std::string_view(GetEntryName(entry)));
}

void ZPFoldEntryList::GetEntryName(char* buffer, size_t size, ZPFoldEntry* entry) const {
  if (!buffer || size == 0) return;
  const std::string text = GetEntryName(entry);
  const std::string_view cut = CutAtCharacter(text, size - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

void ZPFoldEntryList::PathName(ZPFoldEntry* entry, std::string& out) const {
  AppendEscaped(out, ShownName(entry));
}

void ZPFoldEntryList::GetParentName(ZPFoldEntry* entry, std::string& text,
                                    int32_t includeBranch) const {
  if (!entry->parent_) {
    text.clear();
    if (entry->IsBranchEntry() && !includeBranch) return;
    PathName(entry, text);
    return;
  }
  GetParentName(entry->parent_, text, includeBranch);
  if (!text.empty()) text += '/';
  PathName(entry, text);
}

void ZPFoldEntryList::GetAbsolutePathName(ZPFoldEntry* entry, KWCString& path,
                                          int32_t includeBranch) const {
  if (!entry || !entry->parent_) return;
  std::string text;
  GetParentName(entry, text, includeBranch);
  path = KWCString(std::string_view(text));
}

void ZPFoldEntryList::GetAbsolutePathName(ChannelHeader* channel, KWCString& path,
                                          int32_t includeBranch, ZPChannelBase* scope) const {
  if (channel && ConnectionChangePending()) {
    // The tree still shows the old connections: its paths would be wrong.
    path = channel->GetName();
    return;
  }
  const EntryVisibilityInfo* info = GetValidEntryVisibilityInfo(0, nullptr);
  ZPFoldEntry* start = GetTopLevelRoot();
  if (scope) {
    if (ZPFoldEntry* scoped = FindEntryFrom(start, scope, nullptr, false, info)) start = scoped;
  }
  GetAbsolutePathName(FindEntryFrom(start, channel, nullptr, false, info), path, includeBranch);
}

void ZPFoldEntryList::GetAbsolutePathName(ZPChannelBase* channel, KWCString& path,
                                          int32_t includeBranch, ZPChannelBase* scope) const {
  GetAbsolutePathName(static_cast<ChannelHeader*>(channel), path, includeBranch, scope);
}

// A branch also answers to its first child's name alone: the lookup then moves on to that
// child, so paths may leave out the branch's own name.
bool ZPFoldEntryList::FolderEqualsEntryName(const std::string& component,
                                            ZPFoldEntry*& entry) const {
  const std::string shown = ShownName(entry);
  if (shown == component) return true;
  if (!entry->IsBranchEntry()) return false;
  ZPFoldEntry* next = GetNextEntry(entry, 0, nullptr, 1, nullptr);
  if (!next || next->parent_ != entry || ShownName(next) != component) return false;
  if (BranchEntryName(component.c_str()) != shown) return false;
  entry = next;
  return true;
}

ZPFoldEntry* ZPFoldEntryList::GetFoldEntryFromPath(const KWCString& path,
                                                   ZPFoldEntry* start) const {
  ZPFoldEntry* current = start ? start : GetTopLevelRoot();
  if (!current) return nullptr;
  std::string component;
  std::string rest;
  // A path without a '/' is its own last component.
  bool lastTaken = !SplitChannelPath(path.View(), component, rest);
  bool leftTop = false;
  while (current) {
    const bool up = component == "..";
    if (!up && !FolderEqualsEntryName(component, current)) {
      current = GetNextEntry(current, 0, nullptr, 0, nullptr);
      continue;
    }
    if (up) {
      if (current->parent_)
        current = current->parent_;
      else
        leftTop = true;
    } else if (current->IsChannelEntry()) {
      return current;
    }
    std::string next;
    std::string nextRest;
    if (SplitChannelPath(rest, next, nextRest)) {
      component = next;
      rest = nextRest;
    } else {
      if (lastTaken) return current;
      component = next;
      lastTaken = true;
    }
    if (leftTop) {
      current = GetFirstChildEntry(nullptr, 0, nullptr);
      leftTop = false;
    } else if (component != "..") {
      current = current->GetFirstChild();
    }
  }
  return nullptr;
}

ChannelHeader* ZPFoldEntryList::GetChannelFromPath(const KWCString& path,
                                                   ZPFoldEntry* start) const {
  ZPFoldEntry* entry = GetFoldEntryFromPath(path, start);
  return entry ? entry->channel_ : nullptr;
}
