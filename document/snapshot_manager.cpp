/*
 * Keeps numbered snapshots of an operator's channels and input connections, switches the operator
 * between them, and draws the buttons that select them. Each slot owns its cloned channel folder,
 * while connections are kept as IDs and looked up again on use. A switch records undo items first,
 * stores or drops the live state depending on the retention flag, disconnects the inputs and then
 * loads the target slot. Temporary switches show a slot without recording undo and put the
 * operator's own state back afterwards. The undo items swap saved state with live state, so the
 * same call serves undo and redo.
 */
#include "document/snapshot_manager.h"

#include <new>
#include <utility>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/simple_operator.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "render/process_manager.h"

namespace {

// The name of every switch's undo entry.
constexpr uint32_t kStrSnapShotUndo = 5944;
void PauseRendering() {
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Pause();
}

void PostValuesChanged() {
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->SendNotification(nullptr, kNotifyValuesChanged);
}

void ProcessNotifications() {
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->ProcessNotifications();
}

bool CanRecordUndo() { return UndoManagerZP(); }

ZPOperatorManager* OperatorManager() { return OperatorManagerZP(); }

// Undo items hold IDs instead of pointers and resolve them here, so an operator that is gone gives
// null and the swap does nothing.
ZPOperator* FindOperator(uint32_t id) {
  ZPOperatorManager* manager = OperatorManager();
  return manager ? manager->FindOperatorByID(id) : nullptr;
}

// A clone of `folder` under the snapshot name; null when it cannot be made.
std::unique_ptr<ZPChannelFolder> CloneFolder(const ZPChannelFolder* folder) {
  if (!folder) return nullptr;
  // The cast relies on the clone of a folder being a folder itself; the caller owns the result.
  ZPChannelBase* copy = folder->Clone(nullptr, ZPSnapShotManager::GetSnapShotHeaderName());
  return std::unique_ptr<ZPChannelFolder>(static_cast<ZPChannelFolder*>(copy));
}

}  // namespace

ZPSnapShotManager::ZPSnapShotManager(int32_t count, ZPSimpleOperator* owner)
    : count_(count), owner_(owner) {
  KW_ASSERT(count >= 0 && count <= kMaxSlots);
  if (count_ > 0) slots_[0].active = 1;
}

ZPSnapShotManager::~ZPSnapShotManager() = default;

// The pointer refers into the slot, so storing the slot again changes what the caller sees through
// it.
const ZPSnapShotConnections* ZPSnapShotManager::GetConnections(int32_t index) const {
  return InRange(index) ? &slots_[index].connections : nullptr;
}

// Moves only the marks: no channels are loaded, no undo is recorded and no button is redrawn. The
// old slot's flag is cleared first, so choosing the current slot again leaves it active.
void ZPSnapShotManager::SetActiveIdx(int32_t index) {
  if (!InRange(index)) return;
  if (InRange(current_)) slots_[current_].active = 0;
  slots_[index].active = 1;
  current_ = index;
}

// Emptiness is only a flag. The slot's folder and connections stay allocated until something
// replaces them.
void ZPSnapShotManager::MarkCurrentIdxEmpty() {
  if (InRange(current_)) slots_[current_].empty = 1;
}

void ZPSnapShotManager::EmptyAll() {
  for (int32_t i = 0; i < count_; ++i) slots_[i].empty = 1;
}

// An index out of range counts as not full.
int32_t ZPSnapShotManager::IsIdxFull(int32_t index) const {
  return InRange(index) && !slots_[index].empty ? 1 : 0;
}

void ZPSnapShotManager::SetIdxFull(int32_t index, int32_t full) {
  if (InRange(index)) slots_[index].empty = full ? 0 : 1;
}

ZPChannelFolder* ZPSnapShotManager::GetChannelHeader(int32_t index) const {
  return InRange(index) ? slots_[index].channels.get() : nullptr;
}

// On 1 the slot owns `folder` and has deleted the one it held; on 0 ownership stays with the
// caller. The full flag does not change, so it has to be set separately.
int32_t ZPSnapShotManager::SetChannelHeader(int32_t index, ZPChannelFolder* folder) {
  if (!InRange(index)) return 0;
  slots_[index].channels.reset(folder);
  return 1;
}

// Slot buttons have consecutive IDs: with a first ID of 100, slot 3 gets 103. An ID of 0 means no
// button, and the refresh code skips it.
void ZPSnapShotManager::SetGadgetIDs(uint16_t retentionId, uint16_t firstSlotId) {
  retentionGadget_ = retentionId;
  for (int32_t i = 0; i < count_; ++i) slots_[i].gadget = static_cast<uint16_t>(firstSlotId + i);
}

// Both reference parameters go in and come out. With `full` 1 and an empty slot, the slot takes
// `copy` and becomes full, and the caller gets the old folder and `full` 0. Out of range, nothing
// changes, so the caller still holds what it passed.
void ZPSnapShotManager::SwapSlot(int32_t index, std::unique_ptr<ZPChannelFolder>& copy,
                                 int32_t& full) {
  if (!InRange(index)) return;
  Slot& slot = slots_[index];
  std::swap(slot.channels, copy);
  const int32_t wasFull = slot.empty ? 0 : 1;
  slot.empty = full ? 0 : 1;
  full = wasFull;
}

// Records plain IDs, so the list stays usable while references are removed or moved. Connection
// points without an input are left out.
ZPSnapShotConnections ZPSnapShotManager::ListConnections(ZPSimpleOperator* op) {
  ZPSnapShotConnections connections;
  if (!op) return connections;
  ZPOperatorReferenceList list;
  op->EnumOperatorReferences(&list);
  uint32_t point = 0;
  ZPOperator* input = nullptr;
  for (uint32_t i = 0; list.GetByIndex(i, &point, &input); ++i) {
    if (input) connections.push_back({point, input->GetUniqueID()});
  }
  return connections;
}

// Each reference is looked up by its IDs, and entries that no longer exist are skipped. An input
// with a reference count of 1 would lose its last user, so its reference is moved to the top
// level; one with a count of 3 just loses this reference.
void ZPSnapShotManager::DisconnectOperator(ZPSimpleOperator* op,
                                           const ZPSnapShotConnections& list) {
  ZPOperatorManager* manager = OperatorManager();
  if (!op || !manager) return;
  for (const ZPSnapShotConnection& c : list) {
    ZPOperatorReference* reference =
        manager->GetRefFromPersistentIDs(c.operatorID, op->GetUniqueID(), c.point);
    if (!reference) continue;
    ZPOperator* input = reference->GetOperator();
    if (input && input->GetReferenceCount() < 2) {
      // The input stays in the workspace as a top-level operator, ready to be connected again.
      op->RemoveReference(reference);
      reference->Reconnect(nullptr, 0, nullptr);
    } else {
      reference->RemoveAndDelete();
    }
  }
}

// Rebuilds connections from IDs, skipping inputs that are gone and the operator itself. It only
// adds, so existing connections must be removed beforehand or they remain beside the new ones.
void ZPSnapShotManager::Reconnect(ZPSimpleOperator* op, const ZPSnapShotConnections& list) {
  ZPOperatorManager* manager = OperatorManager();
  if (!op || !manager) return;
  for (const ZPSnapShotConnection& c : list) {
    ZPOperator* input = manager->FindOperatorByID(c.operatorID);
    if (!input || input == op) continue;
    // An input parked at the top level by a disconnection moves back in under the operator.
    ZPOperatorReference* root = manager->GetRefFromPersistentIDs(c.operatorID, 0, 0);
    // Moving the top-level reference avoids leaving the input both parked and connected. Inputs
    // without such a reference, or already under the operator, get an additional reference below.
    if (root && !op->IsParentOf(op, input)) {
      root->Reconnect(op, c.point, nullptr);
      continue;
    }
    input->AddReferenceChecked(op, c.point, nullptr);
  }
}

// Replaces the slot's old contents with a clone of the live channels, so later edits to the
// operator do not reach the slot. The active mark is untouched.
void ZPSnapShotManager::StoreInto(int32_t index) {
  if (!InRange(index) || !owner_) return;
  Slot& slot = slots_[index];
  slot.channels = CloneFolder(owner_->GetRootChannel());
  slot.connections = ListConnections(owner_);
  slot.empty = 0;
}

// Needs an owner and a full slot with a folder. The channels are assigned into the existing root,
// so pointers to the root stay valid. Old inputs are not removed here: callers disconnect them
// first.
void ZPSnapShotManager::Load(int32_t index) {
  KW_ASSERT(InRange(index) && !slots_[index].empty && slots_[index].channels);
  PauseRendering();
  Slot& slot = slots_[index];
  if (ZPChannelFolder* root = owner_->GetRootChannel()) *root = *slot.channels;
  owner_->DamageDependents();
  PostValuesChanged();
  Reconnect(owner_, slot.connections);
}

// With retention on, the outgoing state is stored in its slot, and an empty target starts as a
// copy of that state. With retention off, the outgoing slot keeps what it had and an empty target
// resets the operator. Example: retention off, going from slot 0 to empty slot 2 resets the
// channels, sets `externalReset_` and makes 2 current, but slot 2 stays empty.
void ZPSnapShotManager::SwitchToIdx(int32_t index) {
  externalReset_ = 0;
  PauseRendering();
  if (!InRange(index) || !owner_) return;
  ZPUndoManager* undo = UndoManagerZP();
  if (undo) undo->StartUndoSequence();
  ZPChannelFolder* root = owner_->GetRootChannel();
  if (retention_) {
    // The item copies the slot in its constructor, so it must be created before StoreInto
    // overwrites that slot.
    if (CanRecordUndo()) new (std::nothrow) SnapShotUndoItem(owner_, current_, kStrSnapShotUndo, 0);
    StoreInto(current_);
    if (slots_[index].empty) {
      if (CanRecordUndo()) new (std::nothrow) SnapShotUndoItem(owner_, index, kStrSnapShotUndo, 1);
      StoreInto(index);
    } else {
      // The live channels go to undo before Load overwrites them.
      if (root) Add_Channel_to_Undo(root, kStrSnapShotUndo, 1);
      DisconnectOperator(owner_, ListConnections(owner_));
      Load(index);
    }
  } else {
    // The slot is left as stored; the item only brings back the connections on undo.
    if (CanRecordUndo()) new (std::nothrow) SnapShotUndoItem(owner_, current_, kStrSnapShotUndo, 1);
    if (root) Add_Channel_to_Undo(root, kStrSnapShotUndo, 1);
    DisconnectOperator(owner_, ListConnections(owner_));
    if (channelsChanged_) {
      // `current_` still names the slot being left here, which is why this runs before
      // SetActiveIdx.
      owner_->DamageSnapShot(static_cast<uint32_t>(current_));
      channelsChanged_ = 0;
    }
    if (slots_[index].empty) {
      if (root) ResetChannels(root, 1);
      owner_->ResetChannels();
      externalReset_ = 1;
    } else {
      Load(index);
    }
  }
  // The constructor reads the active index, so the item has to exist before the index changes.
  if (CanRecordUndo()) new (std::nothrow) SnapShotActiveIdxUndoItem(owner_, kStrSnapShotUndo, 1);
  SetActiveIdx(index);
  if (undo) undo->EndUndoSequence(kStrSnapShotUndo, 1, 1);
  ProcessNotifications();
}

// The live state is stored in the current slot whichever way the flag goes, so turning retention
// off does not lose the latest edits.
void ZPSnapShotManager::ToggleRetention() {
  if (InRange(current_)) {
    if (CanRecordUndo()) new (std::nothrow) SnapShotUndoItem(owner_, current_, kStrSnapShotUndo, 0);
    StoreInto(current_);
    RefreshButton(current_);
  }
  retention_ = retention_ ? 0 : 1;
  PostValuesChanged();
  ProcessNotifications();
}

// Previews a full slot. Only `current_` moves; the active flags stay, so the buttons still mark
// the operator's own slot. Example: from slot 0, previewing 1 and then 2 leaves `savedIndex_` at
// 0, and the undo returns to 0.
void ZPSnapShotManager::SwitchTemporarily(int32_t index) {
  if (!InRange(index) || !owner_) return;
  KW_ASSERT(!slots_[index].empty && slots_[index].channels);
  ZPChannelFolder* root = owner_->GetRootChannel();
  if (!root) return;
  // Only the first of a run of temporary switches keeps the operator's own state: later ones
  // show other slots over it.
  if (savedIndex_ < 0) {
    // The copy is cloned once and then reused by assignment in later previews. The flag is set
    // only if the clone succeeded, so the other branch has a folder to assign to.
    if (!tempCopyMade_) {
      tempCopy_ = CloneFolder(root);
      tempCopyMade_ = tempCopy_ ? 1 : 0;
    } else {
      *tempCopy_ = *root;
    }
    tempConnections_ = ListConnections(owner_);
    savedIndex_ = current_;
  }
  current_ = index;
  PauseRendering();
  DisconnectOperator(owner_, ListConnections(owner_));
  *root = *slots_[index].channels;
  owner_->DamageDependents();
  PostValuesChanged();
  Reconnect(owner_, slots_[index].connections);
}

// Does nothing when no preview is running. Resetting `savedIndex_` to -1 at the end lets the next
// preview save the operator's state afresh.
void ZPSnapShotManager::UndoTemporarySwitch() {
  if (savedIndex_ < 0 || !owner_) return;
  current_ = savedIndex_;
  ZPChannelFolder* root = owner_->GetRootChannel();
  PauseRendering();
  if (root && tempCopy_) *root = *tempCopy_;
  // A preview must not rewire the operator: the connections it had before come back.
  DisconnectOperator(owner_, ListConnections(owner_));
  Reconnect(owner_, tempConnections_);
  tempConnections_.clear();
  owner_->DamageDependents();
  PostValuesChanged();
  savedIndex_ = -1;
}

void ZPSnapShotManager::RefreshButton(int32_t index) {
  if (!palette_ || !InRange(index) || !slots_[index].gadget) return;
  // The tag holds the empty flag, so 0 means full; the drawing code shows its dot for 0.
  palette_->SetGadgetTag(slots_[index].gadget, kKWTagEmptyMark, slots_[index].empty);
  palette_->SetGadgetState(slots_[index].gadget, slots_[index].active);
}

void ZPSnapShotManager::InitGadgets() {
  if (!palette_) return;
  // The current palette is changed only for these updates, and the caller's is put back
  // afterwards.
  KWPalette* previous = SetCurrentPaletteKW(palette_);
  if (retentionGadget_) palette_->SetGadgetState(retentionGadget_, retention_);
  for (int32_t i = 0; i < count_; ++i) RefreshButton(i);
  SetCurrentPaletteKW(previous);
}

// Copies the slot's folder only if the slot is full, but takes the connections from the live
// operator, not from the slot. It must therefore be created before either is changed.
SnapShotUndoItem::SnapShotUndoItem(ZPSimpleOperator* op, int32_t index, uint32_t textId,
                                   int32_t append)
    : ZPUndoItem(textId, append, 1, 1), operatorID_(op ? op->GetUniqueID() : 0), index_(index) {
  if (!op) return;
  ZPSnapShotManager* manager = op->GetSnapShotManager();
  full_ = manager->IsIdxFull(index);
  if (full_) copy_ = CloneFolder(manager->GetChannelHeader(index));
  connections_ = ZPSnapShotManager::ListConnections(op);
}

SnapShotUndoItem::~SnapShotUndoItem() = default;

void SnapShotUndoItem::Swap() {
  auto* op = dynamic_cast<ZPSimpleOperator*>(FindOperator(operatorID_));
  if (!op) return;
  ZPSnapShotManager* manager = op->GetSnapShotManager();
  // The slot gets a copy of the item's copy, and the item keeps a copy of what the slot held:
  // each side owns its own tree.
  std::unique_ptr<ZPChannelFolder> incoming = full_ ? CloneFolder(copy_.get()) : nullptr;
  int32_t full = full_;
  manager->SwapSlot(index_, incoming, full);
  copy_ = full ? CloneFolder(incoming.get()) : nullptr;
  full_ = full;

  // The live list is taken before disconnecting, since afterwards there would be nothing to list.
  // It then becomes the item's list for the opposite direction.
  ZPSnapShotConnections live = ZPSnapShotManager::ListConnections(op);
  ZPSnapShotManager::DisconnectOperator(op, live);
  ZPSnapShotManager::Reconnect(op, connections_);
  connections_ = std::move(live);
  PostValuesChanged();
}

SnapShotActiveIdxUndoItem::SnapShotActiveIdxUndoItem(ZPSimpleOperator* op, uint32_t textId,
                                                     int32_t append)
    : ZPUndoItem(textId, append, 1, 1),
      operatorID_(op ? op->GetUniqueID() : 0),
      index_(op ? op->GetSnapShotManager()->GetActiveIdx() : 0) {}

// Exchanges the stored index with the active one, so the next call reverses it. An index outside
// the slots leaves both as they were.
void SnapShotActiveIdxUndoItem::Swap() {
  auto* op = dynamic_cast<ZPSimpleOperator*>(FindOperator(operatorID_));
  if (!op) return;
  ZPSnapShotManager* manager = op->GetSnapShotManager();
  const int32_t previous = manager->GetActiveIdx();
  if (index_ < 0 || index_ >= manager->GetCount()) return;
  manager->SetActiveIdx(index_);
  index_ = previous;
}

namespace {

// Being on or pressed decides the border before being disabled does, so a disabled button that is
// on still looks sunken. On a 40 by 20 button the dot covers 2 by 2 pixels from (35, 15).
void DrawSnapShotButton(KWItem* g, bool disabled) {
  KWCDrawInfo info(g);
  if (!info.IsValid()) return;
  const bool on = g->intValue != 0;
  uint32_t fill = on ? KWPen(kKWPenHilight) : KWPen(kKWPenButtonFill);
  uint32_t text = on ? 0x000000u : KWPen(kKWPenDarkText);
  if (disabled) {
    fill = DisableColorKW(fill);
    text = DisableColorKW(text);
  }
  info.FillRect(0, 0, g->width, g->height, fill);
  if (on || g->pressed)
    DrawIShineBorderKW(&info, 0, 0, g->width, g->height);
  else if (disabled)
    DrawShineBorder2KW(&info, 0, 0, g->width, g->height);
  else
    DrawShineBorderKW(&info, 0, 0, g->width, g->height);
  CenterTextKW(&info, 0, 0, g->width, g->height, g->label.c_str(), text);
  // A full slot carries a dot near its bottom-right corner.
  if (g->GetTag(kKWTagEmptyMark, 0) == 0) info.FillRect(g->width - 5, g->height - 5, 2, 2, text);
}

// Redraws just the border, leaving the fill, label and dot as they are.
void DrawPressed(KWItem* g, bool sunken) {
  KWCDrawInfo info(g);
  if (sunken)
    DrawIShineBorderKW(&info, 0, 0, g->width, g->height);
  else
    DrawShineBorderKW(&info, 0, 0, g->width, g->height);
}

}  // namespace

// Buttons work in two ways. Toggle-on-press items switch on and report at once, and pressing one
// never switches it off. Others sink on press and act on release. The result is 1 for every event.
int32_t SnapShotButtonCustomFuncZP(KWCustomEvent* event) {
  if (!event || !event->item) return 1;
  KWItem* g = event->item;
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawSnapShotButton(g, event->code == kKWCustomDrawDisabled || g->IsDisabled());
      break;
    case kKWCustomPress:
      if (g->flags & kKWItemToggleOnPress) {
        const bool turnedOn = g->intValue == 0;
        if (turnedOn) g->intValue = 1;
        // A double click reports a toggle that is on already.
        if (turnedOn || (event->modifiers & kKWQualDoubleClick))
          PostGadgetEventKW(event, g, kKWReasonPress);
        DrawSnapShotButton(g, false);
      } else {
        g->pressed = 1;
        DrawPressed(g, true);
      }
      break;
    case kKWCustomRelease:
      // The toggle-on-press branch does not set `pressed`, so a release after it ends here instead
      // of toggling or reporting a second time.
      if (!g->pressed) break;
      g->pressed = 0;
      if (g->flags & kKWItemReportRelease) {
        // A nonzero no-toggle tag keeps the value, but the release is still reported.
        if (g->GetTag(kKWTagNoToggle, 0) == 0) g->intValue = g->intValue ? 0 : 1;
        PostGadgetEventKW(event, g, kKWReasonRelease);
      }
      DrawSnapShotButton(g, false);
      break;
    case kKWCustomEnter:
      if (g->pressed) DrawPressed(g, true);
      break;
    case kKWCustomLeave:
      // `pressed` stays set on leaving, so the border can sink again when the pointer comes back.
      if (g->pressed) DrawPressed(g, false);
      break;
    default:
      break;
  }
  return 1;
}
