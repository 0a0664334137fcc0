#include "core/undo_manager.h"

#include <new>
#include <utility>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/kw/strings.h"

namespace {

ZPNotificationManager* Notifier() { return NotificationManagerZP(); }

void PostUndoListChanged() {
  if (ZPNotificationManager* notifier = Notifier())
    notifier->SendNotification(nullptr, kNotifyUndoList);
}

const char* TextOf(uint32_t textId) { return GetStringKW(static_cast<int32_t>(textId)); }

// Values below 1 would trim away the entry receiving the new item.
int32_t UndoLevels() {
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  int32_t levels = prefs && prefs->UndoLevels ? *prefs->UndoLevels : 100;
  return levels < 1 ? 1 : levels;
}

}  // namespace

ZPUndoEntry::ZPUndoEntry(const char* name) : name_(name ? name : "") {}

ZPUndoEntry::ZPUndoEntry(uint32_t textId) : ZPUndoEntry(TextOf(textId)) {}

ZPUndoEntry::~ZPUndoEntry() {
  while (KWCMinNode* item = items_.RemHead()) delete item;
}

void ZPUndoEntry::SwapItems(bool forward) {
  KWCMinNode* node = forward ? items_.GetHead() : items_.GetTail();
  while (node) {
    // An item's swap may not touch its own entry, but take the neighbour first all the same.
    KWCMinNode* next = forward ? node->GetNext() : node->GetPrev();
    static_cast<ZPUndoItem*>(node)->Swap();
    node = next;
  }
}

void ZPUndoEntry::UndoSwap() {
  auto* first = static_cast<ZPUndoItem*>(items_.GetHead());
  if (first) SwapItems(first->getUndoForwardSwap() != 0);
}

void ZPUndoEntry::RedoSwap() {
  auto* first = static_cast<ZPUndoItem*>(items_.GetHead());
  if (first) SwapItems(first->getRedoForwardSwap() != 0);
}

ZPUndoManager::ZPUndoManager(std::string tempFolder) : tempFolder_(std::move(tempFolder)) {}

ZPUndoManager::~ZPUndoManager() {
  FreeAllUndo();
  DeleteDiscarded();
}

void ZPUndoManager::DeleteAll(KWCList& list) {
  while (KWCMinNode* entry = list.RemHead()) delete static_cast<ZPUndoEntry*>(entry);
}

void ZPUndoManager::DeleteDiscarded() {
  while (KWCMinNode* item = discarded_.RemHead()) delete item;
}

void ZPUndoManager::StartUndoSequence() {
  if (depth_ == 0) {
    newEntryPending_ = 1;
    sequenceEntry_ = nullptr;
  }
  ++depth_;
}

void ZPUndoManager::EndUndoSequence() { CloseSequence(nullptr, false, 1, 1); }

void ZPUndoManager::EndUndoSequence(const char* name) { CloseSequence(name, false, 1, 1); }

void ZPUndoManager::EndUndoSequence(uint32_t textId) { CloseSequence(TextOf(textId), false, 1, 1); }

void ZPUndoManager::EndUndoSequence(const char* name, int32_t undoForward, int32_t redoForward) {
  CloseSequence(name, true, undoForward, redoForward);
}

void ZPUndoManager::EndUndoSequence(uint32_t textId, int32_t undoForward, int32_t redoForward) {
  CloseSequence(TextOf(textId), true, undoForward, redoForward);
}

void ZPUndoManager::CloseSequence(const char* name, bool directions, int32_t undoForward,
                                  int32_t redoForward) {
  if (depth_ > 0) --depth_;
  // Only an entry this sequence made, and only while it is still the newest one: an empty
  // sequence must not rename or re-order an earlier command's entry.
  ZPUndoEntry* entry = sequenceEntry_;
  if (!entry || entry != GetLastEntry()) return;
  if (name) entry->SetName(name);
  if (directions) {
    if (auto* first = static_cast<ZPUndoItem*>(entry->GetItems().GetHead()))
      first->setUndoDirections(undoForward, redoForward);
  }
  if (depth_ == 0) sequenceEntry_ = nullptr;
}

void ZPUndoManager::Undo() {
  auto* entry = static_cast<ZPUndoEntry*>(undoList_.RemHead());
  if (!entry) return;
  redoList_.AddHead(entry);
  undoing_ = 1;
  entry->UndoSwap();
  undoing_ = 0;
  DeleteDiscarded();
  PostUndoListChanged();
}

void ZPUndoManager::Redo() {
  auto* entry = static_cast<ZPUndoEntry*>(redoList_.RemHead());
  if (!entry) return;
  undoList_.AddHead(entry);
  redoing_ = 1;
  entry->RedoSwap();
  redoing_ = 0;
  DeleteDiscarded();
  PostUndoListChanged();
}

void ZPUndoManager::FreeAllUndo() {
  ZPNotificationManager* notifier = Notifier();
  if (notifier) notifier->SuspendSendNotification();
  DeleteAll(redoList_);
  DeleteAll(undoList_);
  sequenceEntry_ = nullptr;
  if (notifier) notifier->ResumeSendNotification();
  PostUndoListChanged();
}

ZPUndoEntry* ZPUndoManager::GetLastEntry() const {
  return static_cast<ZPUndoEntry*>(undoList_.GetHead());
}

void ZPUndoManager::TrimAndClearRedo() {
  // Deleting items may post; none of that is news to anyone, but bits already pending stay.
  ZPNotificationManager* notifier = Notifier();
  if (notifier) notifier->SuspendSendNotification();
  DeleteAll(redoList_);
  const int32_t levels = UndoLevels();
  while (undoList_.Entries() > levels) delete static_cast<ZPUndoEntry*>(undoList_.RemTail());
  if (notifier) notifier->ResumeSendNotification();
}

void ZPUndoManager::AttachItem(ZPUndoItem* item, const char* name, int32_t append) {
  if (undoing_ || redoing_) {
    discarded_.AddTail(item);
    return;
  }
  bool startEntry = depth_ > 0 ? newEntryPending_ != 0 : append == 0;
  newEntryPending_ = 0;
  if (undoList_.IsEmpty()) startEntry = true;
  ZPUndoEntry* entry = GetLastEntry();
  if (startEntry) {
    entry = new (std::nothrow) ZPUndoEntry(name);
    if (!entry) {
      // Out of memory: the change stays unrecorded, and the item is gone with the swap.
      discarded_.AddTail(item);
      return;
    }
    undoList_.AddHead(entry);
    if (depth_ > 0) sequenceEntry_ = entry;
    TrimAndClearRedo();
  }
  entry->GetItems().AddTail(item);
  PostUndoListChanged();
}

bool ZPUndoManager::DiscardItem(ZPUndoItem* item) {
  if (!item) return false;
  for (KWCList* list : {&undoList_, &redoList_}) {
    for (KWCMinNode* node = list->GetHead(); node; node = node->GetNext()) {
      auto* entry = static_cast<ZPUndoEntry*>(node);
      KWCList& items = entry->GetItems();
      KWCMinNode* found = nullptr;
      for (KWCMinNode* n = items.GetHead(); n && !found; n = n->GetNext())
        if (n == item) found = n;
      if (!found) continue;
      items.Remove(found);
      delete found;
      if (items.IsEmpty()) {
        list->Remove(entry);
        // A sequence still open must not pour its next items into an older entry.
        if (entry == sequenceEntry_) {
          sequenceEntry_ = nullptr;
          if (depth_ > 0) newEntryPending_ = 1;
        }
        delete entry;
      }
      PostUndoListChanged();
      return true;
    }
  }
  return false;
}

ZPUndoItem::ZPUndoItem(const char* name, int32_t append, int32_t undoForward,
                       int32_t redoForward)
    : undoForward_(undoForward), redoForward_(redoForward) {
  if (ZPUndoManager* manager = UndoManagerZP())
    manager->AttachItem(this, name, append);
}

ZPUndoItem::ZPUndoItem(uint32_t textId, int32_t append, int32_t undoForward,
                       int32_t redoForward)
    : ZPUndoItem(TextOf(textId), append, undoForward, redoForward) {}

ZPUndoItem::~ZPUndoItem() = default;
