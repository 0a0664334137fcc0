/*
 * Undo items that put back a channel's contents, name, trim or markers, or its very existence.
 * Most find their target again at each Swap from an operator id and a by-id path, so they hold no
 * pointer to a live channel. Their Swap exchanges the kept state with the live one, which makes
 * the same call serve undo and redo. Adding and deleting work differently: that item follows a
 * channel reference and alternates between destroying the channel and cloning it back from a
 * backup. Items are to be made before the change they cover, except that an added channel must
 * already exist.
 */
#include "channels/channel_undo_item.h"

#include <cstring>
#include <new>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/workspace.h"
#include "platform/kwclass/kw_string.h"

namespace {

constexpr uint32_t kChannelsChanged = 0x40000;
constexpr uint32_t kStructureChanged = 0x100000;

// An item attaches itself to the manager as it is made; without one it would
// belong to no one.
ZPUndoManager* Manager() { return UndoManagerZP(); }

void Notify(uint32_t mask) {
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->SendNotification(nullptr, mask);
}

// The by-id path of `channel` below its operator's root (":" for the root
// itself); empty, with operator id 0, when the channel has no operator or lies
// outside its root's tree.
void Locate(const ZPChannelBase& channel, std::string& path, uint32_t& operatorID) {
  ZPOperator* owner = channel.GetOperator();
  ZPChannelFolder* root = owner ? owner->GetRootChannel() : nullptr;
  if (!root) return;
  // The root has no path below itself, so it gets the fixed ":" form.
  if (root == &channel) {
    path = ":";
  } else {
    KWCString text;
    if (!root->GetPathToChannel(&channel, 1, text)) return;
    path = text.Get();
  }
  // Set last: when no path could be formed, the function has already returned and the id stays at
  // the caller's value.
  operatorID = owner->GetUniqueID();
}

ZPOperator* FindOperator(uint32_t id) {
  // Id 0 is what Locate leaves for a channel it could not place, so it is answered without a
  // search. The host services are tested before the operator manager is asked for.
  if (id == 0 || !GetHostServicesZP() || !OperatorManagerZP()) return nullptr;
  return OperatorManagerZP()->FindOperatorByID(id);
}

ZPChannelBase* FindChannel(ZPOperator& op, const std::string& path) {
  ZPChannelFolder* root = op.GetRootChannel();
  if (!root || path.empty()) return nullptr;
  return root->FindChannel(KWCString(path.c_str()));
}

ZPChannelFolder* AsFolder(ZPChannelBase* channel) {
  if (!channel || !channel->IsFolder()) return nullptr;
  return static_cast<ZPChannelFolder*>(channel);
}

// Copies carry their source's operator; a snapshot must belong to no one.
void ClearOperators(ZPChannelBase* channel) {
  // Folders go through SetOperators and other channels through SetOperator. Null passes through
  // both tests, which lets Snapshot hand over a clone that failed.
  if (ZPChannelFolder* folder = AsFolder(channel)) {
    folder->SetOperators(nullptr);
    return;
  }
  if (channel) channel->SetOperator(nullptr);
}

void SetOperators(ZPChannelBase* channel, ZPOperator* op) {
  if (ZPChannelFolder* folder = AsFolder(channel)) {
    folder->SetOperators(op);
    return;
  }
  if (channel) channel->SetOperator(op);
}

// The null first argument makes a clone without a parent, so the caller owns the result. Null when
// the clone could not be made.
ZPChannelBase* Snapshot(const ZPChannelBase& channel) {
  ZPChannelBase* copy = channel.Clone(nullptr, channel.GetName());
  ClearOperators(copy);
  return copy;
}

// Walks the live folder and its two copies in step, pairing children by position; this holds
// because the copies were just cloned from the same folder. The walk ends as soon as one of the
// three lists runs out. A subfolder's descendants are recorded before the subfolder itself.
template <typename Text>
void RecordChildren(ZPChannelFolder& live, ZPChannelBase& snapshot, ZPChannelBase& holder,
                    Text text) {
  ChannelHeader* snap = snapshot.FirstChild();
  ChannelHeader* hold = holder.FirstChild();
  for (ChannelHeader* child = live.FirstChild(); child && snap && hold;
       child = child->NextSibling(), snap = snap->NextSibling(), hold = hold->NextSibling()) {
    ZPChannelBase* node = ZPChannelBase::FromHeader(child);
    ZPChannelBase* snapNode = ZPChannelBase::FromHeader(snap);
    ZPChannelBase* holdNode = ZPChannelBase::FromHeader(hold);
    if (ZPChannelFolder* folder = AsFolder(node))
      RecordChildren(*folder, *snapNode, *holdNode, text);
    // Owner 0 makes the item borrow its nodes from the trees the top item owns. The pointer isn't
    // kept because the item attaches itself to the manager.
    new (std::nothrow) ZPChannelUndoItem(node, snapNode, holdNode, 0, text, 0);
  }
}

// Returns 1 when an item was made and 0 otherwise. A plain channel gets one item that clones its
// own snapshot, while a folder gets one for itself and more for its descendants, all sharing two
// trees.
template <typename Text>
int32_t AddToUndo(ZPChannelBase* channel, Text text, int32_t append) {
  ZPUndoManager* manager = Manager();
  if (!channel || !manager) return 0;
  // A channel outside every operator (a scratch set of parameters, the view LUT's own, whose
  // record has an undo step of its own) cannot be found again by its item: recording it would
  // only leave an empty entry in the list.
  if (!channel->GetOperator()) return 0;
  ZPChannelFolder* folder = AsFolder(channel);
  if (!folder) return new (std::nothrow) ZPChannelUndoItem(channel, text, append) ? 1 : 0;
  // Two copies are needed: one keeps the state to return to, the other is the scratch space Swap
  // uses for the exchange.
  std::unique_ptr<ZPChannelBase> snapshot(Snapshot(*folder));
  std::unique_ptr<ZPChannelBase> holder(Snapshot(*folder));
  if (!snapshot || !holder) return 0;
  manager->StartUndoSequence();
  auto* top =
      new (std::nothrow) ZPChannelUndoItem(folder, snapshot.get(), holder.get(), 1, text, append);
  // Ownership passes over only if the item exists. If its allocation failed, the unique_ptrs still
  // free both trees, and the sequence is closed either way.
  if (top) {
    // The top item owns both trees now; the descendants' items point into them.
    ZPChannelBase* snapshotTree = snapshot.release();
    ZPChannelBase* holderTree = holder.release();
    RecordChildren(*folder, *snapshotTree, *holderTree, text);
  }
  manager->EndUndoSequence();
  return top ? 1 : 0;
}

// Zero-based position among the parent's children. A channel that isn't among them also gives 0.
uint32_t ChildIndex(const ZPChannelFolder& parent, const ZPChannelBase& channel) {
  uint32_t index = 0;
  for (const ChannelHeader* child = parent.FirstChild(); child; child = child->NextSibling()) {
    if (child == &channel) return index;
    ++index;
  }
  return 0;
}

// Steps forward index times from the first child, so index 2 gives the third. Null when the list
// is shorter than that.
ChannelHeader* ChildAt(const ZPChannelFolder& parent, uint32_t index) {
  ChannelHeader* child = parent.FirstChild();
  for (; child && index > 0; --index) child = child->NextSibling();
  return child;
}

uint32_t ChildCount(const ZPChannelFolder& parent) {
  uint32_t count = 0;
  for (const ChannelHeader* child = parent.FirstChild(); child; child = child->NextSibling())
    ++count;
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ZPChannelUndoItemBase::ZPChannelUndoItemBase(const ZPChannelBase& channel, const char* text,
                                             int32_t append)
    : ZPUndoItem(text, append, 1, 1) {
  Locate(channel, path_, operatorID_);
}

ZPChannelUndoItemBase::ZPChannelUndoItemBase(const ZPChannelBase& channel, uint32_t textId,
                                             int32_t append)
    : ZPUndoItem(textId, append, 1, 1) {
  Locate(channel, path_, operatorID_);
}

// Looked up again on each call, since the operator may have gone since the item was made; null
// then ends the Swap.
ZPOperator* ZPChannelUndoItemBase::GetOperator() const { return FindOperator(operatorID_); }

ZPChannelBase* ZPChannelUndoItemBase::GetChannel(ZPOperator& op) const {
  return FindChannel(op, path_);
}

ZPChannelBase* ZPChannelUndoItemBase::GetChannel() const {
  ZPOperator* op = GetOperator();
  return op ? GetChannel(*op) : nullptr;
}

// ---------------------------------------------------------------------------------------------

ZPChannelUndoItem::ZPChannelUndoItem(ZPChannelBase* channel, const char* text, int32_t append)
    : ZPChannelUndoItemBase(*channel, text, append) {
  Capture(channel, nullptr, nullptr, 1);
}

ZPChannelUndoItem::ZPChannelUndoItem(ZPChannelBase* channel, uint32_t textId, int32_t append)
    : ZPChannelUndoItemBase(*channel, textId, append) {
  Capture(channel, nullptr, nullptr, 1);
}

ZPChannelUndoItem::ZPChannelUndoItem(ZPChannelBase* channel, ZPChannelBase* snapshot,
                                     ZPChannelBase* holder, int32_t owner, const char* text,
                                     int32_t append)
    : ZPChannelUndoItemBase(*channel, text, append) {
  Capture(channel, snapshot, holder, owner);
}

ZPChannelUndoItem::ZPChannelUndoItem(ZPChannelBase* channel, ZPChannelBase* snapshot,
                                     ZPChannelBase* holder, int32_t owner, uint32_t textId,
                                     int32_t append)
    : ZPChannelUndoItemBase(*channel, textId, append) {
  Capture(channel, snapshot, holder, owner);
}

// Three cases: without a snapshot the item clones its own, whatever owner says; with one and owner
// set it takes over both trees; with owner 0 it merely points into trees another item must keep
// alive.
void ZPChannelUndoItem::Capture(ZPChannelBase* channel, ZPChannelBase* snapshot,
                                ZPChannelBase* holder, int32_t owner) {
  if (!snapshot) {
    // A clone made here is always this item's; a holder is only used with its own snapshot.
    ownedSnapshot_.reset(Snapshot(*channel));
  } else if (owner) {
    ownedSnapshot_.reset(snapshot);
    ownedHolder_.reset(holder);
  }
  // Swap works through these raw pointers, whether the nodes are owned or borrowed. A null holder
  // tells it to make a temporary clone instead.
  snapshot_ = snapshot ? snapshot : ownedSnapshot_.get();
  holder_ = snapshot ? holder : nullptr;
  // The value and trim are kept beside the snapshot, and Swap exchanges them separately. A channel
  // without a value stores 0.0, which is never written back while the live channel has none.
  value_ = channel->value ? *channel->value : 0.0;
  channel->GetTrimInfo(&trim_);
}

ZPChannelUndoItem::~ZPChannelUndoItem() = default;

// A three-way exchange: live goes to the temporary, the snapshot to live, and the temporary to the
// snapshot. Whatever is needed from the live channel must be read before the snapshot is cloned
// over it.
void ZPChannelUndoItem::Swap() {
  ZPOperator* op = GetOperator();
  if (!op) return;
  ZPChannelBase* live = GetChannel(*op);
  if (!live || !snapshot_) {
    Notify(kChannelsChanged);
    return;
  }
  TrimInfo current;
  const bool hasTrim = live->GetTrimInfo(&current) != 0;

  std::unique_ptr<ZPChannelBase> clone;
  ZPChannelBase* temporary = holder_;
  if (temporary) {
    CloneChannel(live, temporary);
  } else {
    clone.reset(live->Clone(nullptr, live->GetName()));
    temporary = clone.get();
    // Nothing has been changed yet, so a failed clone leaves both the channel and the item as they
    // were.
    if (!temporary) return;
  }

  // Read before the live channel is overwritten. With 2.0 kept and 5.0 live, the channel ends at
  // 2.0 and value_ at 5.0, so the next Swap brings 5.0 back.
  const double liveValue = live->value ? *live->value : 0.0;
  // The live keys are freed and replaced by the kept ones: whoever holds them lets go first.
  op->KeysGoing(live);
  CloneChannel(snapshot_, live);
  if (live->value) *live->value = value_;
  live->Touch();
  CloneChannel(temporary, snapshot_);
  value_ = liveValue;

  // Cloning can carry an operator across with the contents, so both sides are set again: none for
  // the snapshot, op for the live channel.
  snapshot_->SetOperator(nullptr);
  live->SetOperator(op);

  // Exchanged only when the live channel reported a trim; otherwise current holds nothing worth
  // keeping.
  if (hasTrim) {
    live->SetTrimInfo(&trim_);
    trim_ = current;
  }

  const char* kept = snapshot_->GetName();
  const char* liveName = live->GetName();
  if (kept && liveName && std::strcmp(kept, liveName) != 0) {
    // Copied first, because kept points at the name of snapshot_, which the next line replaces.
    // The live channel is renamed through its operator.
    const std::string name = kept;
    snapshot_->SetName(liveName);
    op->SetName(live, name.c_str());
  }

  op->ChannelChanged(live, 1);
  if (ZPHostServices* services = GetHostServicesZP()) services->TrackerChannelChanged(live, 1);
  Notify(kChannelsChanged);
}

int32_t ZPChannelUndoItem::Record(ZPChannelBase* channel, const char* label, int32_t append) {
  return Add_Channel_to_Undo(channel, label, append);
}

int32_t ZPChannelUndoItem::Record(ZPChannelBase* channel, uint32_t labelId, int32_t append) {
  return Add_Channel_to_Undo(channel, labelId, append);
}

int32_t Add_Channel_to_Undo(ZPChannelBase* channel, const char* text, int32_t append) {
  return AddToUndo(channel, text, append);
}

int32_t Add_Channel_to_Undo(ZPChannelBase* channel, uint32_t textId, int32_t append) {
  return AddToUndo(channel, textId, append);
}

// ---------------------------------------------------------------------------------------------

ZPChannelRenameUndoItem::ZPChannelRenameUndoItem(ZPChannelBase& channel, const char* text,
                                                 int32_t append)
    : ZPChannelUndoItemBase(channel, text, append),
      name_(channel.GetName() ? channel.GetName() : "") {}

// The name is taken here, so the item must be made before the rename. A null name is kept as an
// empty string.
ZPChannelRenameUndoItem::ZPChannelRenameUndoItem(ZPChannelBase& channel, uint32_t textId,
                                                 int32_t append)
    : ZPChannelUndoItemBase(channel, textId, append),
      name_(channel.GetName() ? channel.GetName() : "") {}

void ZPChannelRenameUndoItem::Swap() {
  ZPOperator* op = GetOperator();
  ZPChannelBase* channel = op ? GetChannel(*op) : nullptr;
  if (!channel) return;
  // A copy, since the channel's name is about to be replaced. If "a" was renamed to "b", the first
  // Swap sets "a" and keeps "b" for the redo.
  const std::string saved = channel->GetName() ? channel->GetName() : "";
  channel->SetName(name_.c_str());
  op->SetName(channel, name_.c_str());
  name_ = saved;
  // Runs after the rename, so the workspace sees the channel under its new name and is given the
  // old one to look for.
  if (ZPWorkspace* workspace = CurrentWorkspaceZP())
    workspace->RefreshExpressionsForRename(channel, saved.c_str());
  op->ChannelChanged(channel, 1);
  Notify(kChannelsChanged);
}

// ---------------------------------------------------------------------------------------------

ZPTrimInfoUndoItem::ZPTrimInfoUndoItem(ZPChannelFolder& folder, const char* text, int32_t append)
    : ZPChannelUndoItemBase(folder, text, append) {
  folder.GetTrimInfo(&trim_);
}

ZPTrimInfoUndoItem::ZPTrimInfoUndoItem(ZPChannelFolder& folder, uint32_t textId, int32_t append)
    : ZPChannelUndoItemBase(folder, textId, append) {
  folder.GetTrimInfo(&trim_);
}

void ZPTrimInfoUndoItem::Swap() {
  ZPOperator* op = GetOperator();
  ZPChannelBase* folder = op ? GetChannel(*op) : nullptr;
  if (!folder) return;
  TrimInfo current;
  // Without a live trim there is nothing to exchange and the kept one stays for a later Swap,
  // though the change is still announced.
  if (folder->GetTrimInfo(&current)) {
    folder->SetTrimInfo(&trim_);
    trim_ = current;
  }
  op->ChannelChanged(folder, 1);
  Notify(kChannelsChanged);
}

// ---------------------------------------------------------------------------------------------

ZPMarkerListUndoItem::ZPMarkerListUndoItem(const ZPChannelFolder& folder, const char* text,
                                           int32_t append)
    : ZPChannelUndoItemBase(folder, text, append) {
  if (folder.GetMarkerList()) markers_.Clone(*folder.GetMarkerList());
}

ZPMarkerListUndoItem::ZPMarkerListUndoItem(const ZPChannelFolder& folder, uint32_t textId,
                                           int32_t append)
    : ZPChannelUndoItemBase(folder, textId, append) {
  if (folder.GetMarkerList()) markers_.Clone(*folder.GetMarkerList());
}

void ZPMarkerListUndoItem::Swap() {
  ZPOperator* op = GetOperator();
  // A missing operator turns into a null folder here, so op can be used freely after the check
  // below.
  ZPChannelFolder* folder = AsFolder(op ? GetChannel(*op) : nullptr);
  // Ids are reused: a stale path may name another channel, which is left alone.
  if (!folder || !folder->UseTimeBar() || !folder->GetMarkerList()) return;
  ZPMarkerList& live = *folder->GetMarkerList();
  // Clone copies one way, so the live list is set aside before the kept one overwrites it, then
  // becomes the kept list.
  ZPMarkerList previous;
  previous.Clone(live);
  live.Clone(markers_);
  markers_.Clone(previous);
  op->ChannelChanged(folder, 1);
  Notify(kChannelsChanged);
}

// ---------------------------------------------------------------------------------------------

ZPChannelInstUndoItem::ZPChannelInstUndoItem(const ZPChannelBase& channel, Action action,
                                             const char* text)
    : ZPUndoItem(text, 0, 1, 1), action_(action) {
  Init(channel);
}

ZPChannelInstUndoItem::ZPChannelInstUndoItem(const ZPChannelBase& channel, Action action,
                                             uint32_t textId)
    : ZPUndoItem(textId, 0, 1, 1), action_(action) {
  Init(channel);
}

// An item that starts with kRevive covers a deletion and must copy the channel while it still
// exists. One that starts with kDelete covers an addition and needs just a reference to find the
// channel later.
void ZPChannelInstUndoItem::Init(const ZPChannelBase& channel) {
  if (action_ == kRevive) {
    Backup(channel);
    return;
  }
  reference_ = channel.GetReference();
}

ZPChannelInstUndoItem::~ZPChannelInstUndoItem() = default;

// Must run while the channel is still among its parent's children, since its position is counted
// there. The clone comes first, so a failure leaves the item's fields untouched. On success
// reference_ names the parent, not the channel.
bool ZPChannelInstUndoItem::Backup(const ZPChannelBase& channel) {
  ZPChannelBase* copy = channel.Clone(nullptr, channel.GetName());
  if (!copy) return false;
  backup_.reset(copy);
  ZPChannelFolder* parent = channel.GetParent();
  reference_ = parent ? parent->GetReference() : ZPChannelBase::Reference();
  index_ = parent ? ChildIndex(*parent, channel) : 0;
  return true;
}

ZPChannelBase* ZPChannelInstUndoItem::Revive() {
  ZPChannelFolder* folder = AsFolder(reference_.GetChannel());
  if (!folder || !backup_) return nullptr;
  ZPChannelBase* channel = backup_->Clone(folder, backup_->GetName());
  if (!channel) return nullptr;
  SetOperators(channel, folder->GetOperator());
  // The clone is expected last in the folder and is moved only if it belongs earlier. If B was
  // deleted from A, B, C, index_ is 1 and the revived list is A, C, B: 2 < 3, so B goes before the
  // child at 1, which is C. For C itself, 3 < 3 fails and it stays last.
  if (index_ + 1 < ChildCount(*folder)) {
    ChannelHeader* before = ChildAt(*folder, index_);
    folder->MoveChannel(*channel, ChannelHeader::InsertBeforeReference,
                        ZPChannelBase::FromHeader(before));
  }
  // From here the reference names the revived channel, which the next Swap will delete. The backup
  // can go because that Swap makes a fresh one.
  reference_ = channel->GetReference();
  backup_.reset();
  return channel;
}

void ZPChannelInstUndoItem::ReactivateChannel(ZPChannelBase*, uint32_t) {}

void ZPChannelInstUndoItem::DestroyChannel(ZPChannelBase* channel, uint32_t) {
  // Whoever keeps the channel, its rows or its keys lets go of them while they are alive.
  if (ZPOperator* op = channel->GetOperator()) op->ChannelGoing(channel);
  // A channel that isn't dynamically allocated must not be deleted directly, so its removal is
  // left to the parent.
  if (channel->IsDynamicallyAllocated()) {
    delete channel;
    return;
  }
  if (ZPChannelFolder* parent = channel->GetParent()) parent->RemoveChannel(*channel);
}

void ZPChannelInstUndoItem::Swap() {
  if (action_ == kDelete) {
    ZPChannelBase* channel = reference_.GetChannel();
    ZPChannelFolder* parent = channel ? channel->GetParent() : nullptr;
    // Destruction waits for a parent to return to and a successful backup; without either, the
    // channel stays and the action isn't flipped. The parent was fetched above because it can't be
    // asked of a destroyed channel.
    if (!parent || !Backup(*channel)) return;
    DestroyChannel(channel, index_);
    // The parent is reported as changed, since the channel itself no longer exists.
    if (ZPOperator* op = parent->GetOperator()) op->ChannelChanged(parent, 1);
    action_ = kRevive;
  } else {
    // A parent that no longer resolves to a folder keeps the backup for a later
    // try.
    ZPChannelBase* channel = Revive();
    if (!channel) return;
    ReactivateChannel(channel, index_);
    if (ZPOperator* op = channel->GetOperator()) op->ChannelChanged(channel, 1);
    action_ = kDelete;
  }
  // Notifications are skipped without host services, but by now the exchange is complete and
  // action_ already points the other way.
  if (!GetHostServicesZP()) return;
  Notify(kStructureChanged);
  NotificationManagerZP()->ProcessNotifications();
}
