/*
 * Keeps undo and redo entries in two lists, the next one to use at the head. An item registers
 * through AttachItem as it is built and joins the newest entry or starts one, which clears the
 * redo list and trims the undo list. Undo and Redo move the head entry across and have it swap its
 * items. While a mark is set, these steps are also noted in changes_, so that RollBackUndoMark can
 * go back over them. Items built during a swap are queued and deleted afterwards.
 */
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

// Raises an undoing or redoing flag while an entry swaps, also when a swap breaks off.
struct SwapScope {
  explicit SwapScope(int32_t& flag) : flag_(flag) { flag_ = 1; }
  ~SwapScope() { flag_ = 0; }
  SwapScope(const SwapScope&) = delete;
  SwapScope& operator=(const SwapScope&) = delete;
  int32_t& flag_;
};

}  // namespace

ZPUndoEntry::ZPUndoEntry(const char* name) : name_(name ? name : "") {}

ZPUndoEntry::ZPUndoEntry(uint32_t textId) : ZPUndoEntry(TextOf(textId)) {}

ZPUndoEntry::~ZPUndoEntry() {
  while (KWCMinNode* item = items_.RemHead()) delete item;
}

// Items are added at the tail, so forward runs from oldest to newest. With items A, B and C, a
// backward walk swaps C, B, A.
void ZPUndoEntry::SwapItems(bool forward) {
  KWCMinNode* node = forward ? items_.GetHead() : items_.GetTail();
  while (node) {
    // An item's swap may not touch its own entry, but take the neighbour first all the same.
    KWCMinNode* next = forward ? node->GetNext() : node->GetPrev();
    static_cast<ZPUndoItem*>(node)->Swap();
    node = next;
  }
}

// The first item's direction decides for the whole entry, whatever the later items hold. An entry
// without items does nothing.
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

// Sequences nest: only the outermost start asks for a new entry, so items of inner sequences join
// the same one.
void ZPUndoManager::StartUndoSequence() {
  if (depth_ == 0) {
    newEntryPending_ = 1;
    sequenceEntry_ = nullptr;
  }
  ++depth_;
}

// The two 1s go unused: with `directions` false, the first item keeps the directions it was built
// with.
void ZPUndoManager::EndUndoSequence() { CloseSequence(nullptr, false, 1, 1); }

void ZPUndoManager::EndUndoSequence(const char* name) { CloseSequence(name, false, 1, 1); }

void ZPUndoManager::EndUndoSequence(uint32_t textId) { CloseSequence(TextOf(textId), false, 1, 1); }

void ZPUndoManager::EndUndoSequence(const char* name, int32_t undoForward, int32_t redoForward) {
  CloseSequence(name, true, undoForward, redoForward);
}

void ZPUndoManager::EndUndoSequence(uint32_t textId, int32_t undoForward, int32_t redoForward) {
  CloseSequence(TextOf(textId), true, undoForward, redoForward);
}

// When nested sequences both give a name, the outer one ends last and its name stays. Directions
// go to the first item, where UndoSwap and RedoSwap read them.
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
  // Moved before the swap, so a list still owns the entry if a swap breaks off.
  redoList_.AddHead(entry);
  {
    SwapScope swapping(undoing_);
    entry->UndoSwap();
  }
  if (!marks_.empty()) changes_.push_back(Change{Change::kUndone, nullptr, entry, {}, {}});
  DeleteDiscarded();
  PostUndoListChanged();
}

void ZPUndoManager::Redo() {
  auto* entry = static_cast<ZPUndoEntry*>(redoList_.RemHead());
  if (!entry) return;
  undoList_.AddHead(entry);
  {
    SwapScope swapping(redoing_);
    entry->RedoSwap();
  }
  if (!marks_.empty()) changes_.push_back(Change{Change::kRedone, nullptr, entry, {}, {}});
  DeleteDiscarded();
  PostUndoListChanged();
}

void ZPUndoManager::FreeAllUndo() {
  ZPNotificationManager* notifier = Notifier();
  if (notifier) notifier->SuspendSendNotification();
  DeleteAll(redoList_);
  DeleteAll(undoList_);
  sequenceEntry_ = nullptr;
  // Nothing is left to go back to: the marks stay, with nothing noted.
  changes_.clear();
  // The counts must restart with the emptied changes_: a mark still at 5 would make a rollback
  // skip the first five changes noted from here on.
  for (Mark& mark : marks_) {
    mark.changes = 0;
    mark.sequenceEntry = nullptr;
  }
  if (notifier) notifier->ResumeSendNotification();
  PostUndoListChanged();
}

ZPUndoEntry* ZPUndoManager::GetLastEntry() const {
  return static_cast<ZPUndoEntry*>(undoList_.GetHead());
}

// Runs once the new entry is at the head, so trimming takes the oldest from the tail: with 100
// levels and 101 entries, one goes. Under a mark, a kCleared change owns the removed entries
// instead.
void ZPUndoManager::TrimAndClearRedo() {
  // Deleting items may post; none of that is news to anyone, but bits already pending stay.
  ZPNotificationManager* notifier = Notifier();
  if (notifier) notifier->SuspendSendNotification();
  const int32_t levels = UndoLevels();
  if (marks_.empty()) {
    DeleteAll(redoList_);
    while (undoList_.Entries() > levels) delete static_cast<ZPUndoEntry*>(undoList_.RemTail());
  } else {
    // A command that breaks off gives them back.
    Change change{Change::kCleared, nullptr, nullptr, {}, {}};
    while (KWCMinNode* entry = redoList_.RemHead())
      change.redo.emplace_back(static_cast<ZPUndoEntry*>(entry));
    while (undoList_.Entries() > levels)
      change.trimmed.emplace_back(static_cast<ZPUndoEntry*>(undoList_.RemTail()));
    if (!change.redo.empty() || !change.trimmed.empty()) changes_.push_back(std::move(change));
  }
  if (notifier) notifier->ResumeSendNotification();
}

void ZPUndoManager::AttachItem(ZPUndoItem* item, const char* name, int32_t append) {
  if (undoing_ || redoing_) {
    // This runs inside the item's own constructor, so the item cannot be deleted here; it waits
    // for DeleteDiscarded after the swap.
    discarded_.AddTail(item);
    return;
  }
  // Inside a sequence the pending flag decides and `append` is ignored. Of three items in one
  // sequence, the first starts the entry and clears the flag, and the other two join it.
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
    // Noted ahead of the item's kAttached change, so a rollback removes the new entry first and
    // then gives the old ones back.
    TrimAndClearRedo();
  }
  entry->GetItems().AddTail(item);
  if (!marks_.empty()) changes_.push_back(Change{Change::kAttached, item, nullptr, {}, {}});
  PostUndoListChanged();
}

// Deletes the item without swapping it, along with an entry left empty. Answers false for null or
// an item in neither list.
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
      // Without this, a later rollback would reach for the deleted item.
      for (Change& change : changes_)
        if (change.item == found) change.item = nullptr;
      delete found;
      if (items.IsEmpty()) {
        list->Remove(entry);
        // A sequence still open must not pour its next items into an older entry.
        if (entry == sequenceEntry_) {
          sequenceEntry_ = nullptr;
          if (depth_ > 0) newEntryPending_ = 1;
        }
        ForgetEntry(entry);
        delete entry;
      }
      PostUndoListChanged();
      return true;
    }
  }
  return false;
}

// A mark is an index into marks_, so marks nest like a stack: releasing mark 0 also drops mark 1.
size_t ZPUndoManager::SetUndoMark() {
  marks_.push_back(Mark{changes_.size(), depth_, newEntryPending_, sequenceEntry_});
  return marks_.size() - 1;
}

void ZPUndoManager::ReleaseUndoMark(size_t mark) {
  if (mark >= marks_.size()) return;
  marks_.resize(mark);
  // The entries let go under the outermost mark go only now that nothing can want them back.
  if (marks_.empty()) changes_.clear();
}

void ZPUndoManager::RollBackUndoMark(size_t mark) {
  if (mark >= marks_.size()) return;
  const Mark& saved = marks_[mark];
  // The sequences opened since are closed as if never opened: what they recorded goes below.
  depth_ = saved.depth;
  newEntryPending_ = saved.newEntryPending;
  // The saved entry may have been undone or trimmed since; only one still on the undo list can go
  // on as the sequence's entry.
  sequenceEntry_ = saved.sequenceEntry && undoList_.FindIndex(saved.sequenceEntry) >= 0
                       ? saved.sequenceEntry
                       : nullptr;
  if (depth_ > 0 && !sequenceEntry_) newEntryPending_ = 1;
  undoing_ = 0;
  redoing_ = 0;
  // Newest first, each change taken off before it is gone back over: a swap that breaks off
  // leaves the rest noted, for the caller to release.
  while (changes_.size() > marks_[mark].changes) {
    Change change = std::move(changes_.back());
    changes_.pop_back();
    GoBack(change);
  }
  ReleaseUndoMark(mark);
  DeleteDiscarded();
  PostUndoListChanged();
}

// Matches the list that holds the item against each entry's own list by address. On null, `inRedo`
// is left untouched.
ZPUndoEntry* ZPUndoManager::EntryOf(const ZPUndoItem* item, bool* inRedo) const {
  const KWCList* items = item->GetList();
  for (const KWCList* list : {&undoList_, &redoList_}) {
    for (KWCMinNode* node = list->GetHead(); node; node = node->GetNext()) {
      auto* entry = static_cast<ZPUndoEntry*>(node);
      if (&entry->GetItems() != items) continue;
      *inRedo = list == &redoList_;
      return entry;
    }
  }
  return nullptr;
}

// Reverses one change without noting a new one. It relies on newest-first order: an entry undone
// and then cleared is back on the redo list before its kUndone change looks for it there.
void ZPUndoManager::GoBack(Change& change) {
  switch (change.kind) {
    case Change::kAttached: {
      bool inRedo = false;
      ZPUndoEntry* entry = change.item ? EntryOf(change.item, &inRedo) : nullptr;
      if (!entry) return;
      // An item of the redo list has swapped back already.
      if (!inRedo) {
        SwapScope swapping(undoing_);
        change.item->Swap();
      }
      entry->GetItems().Remove(change.item);
      delete change.item;
      if (entry->GetItems().IsEmpty()) {
        (inRedo ? redoList_ : undoList_).Remove(entry);
        if (entry == sequenceEntry_) sequenceEntry_ = nullptr;
        ForgetEntry(entry);
        delete entry;
      }
      return;
    }
    case Change::kCleared:
      // Redo entries were taken head first and go back in that order. Trimmed ones were taken
      // oldest first, so E1, E2 are added as E2, E1, leaving the oldest at the tail.
      for (std::unique_ptr<ZPUndoEntry>& entry : change.redo) redoList_.AddTail(entry.release());
      for (auto entry = change.trimmed.rbegin(); entry != change.trimmed.rend(); ++entry)
        undoList_.AddTail(entry->release());
      return;
    case Change::kUndone:
      if (!change.entry || redoList_.FindIndex(change.entry) < 0) return;
      redoList_.Remove(change.entry);
      undoList_.AddHead(change.entry);
      {
        // Going back over an undo is a redo, so the redo flag and direction apply.
        SwapScope swapping(redoing_);
        change.entry->RedoSwap();
      }
      return;
    case Change::kRedone:
      if (!change.entry || undoList_.FindIndex(change.entry) < 0) return;
      undoList_.Remove(change.entry);
      redoList_.AddHead(change.entry);
      {
        SwapScope swapping(undoing_);
        change.entry->UndoSwap();
      }
      return;
  }
}

// Must run before an entry is deleted: a kept pointer would dangle, or match a new entry allocated
// at the same address.
void ZPUndoManager::ForgetEntry(const ZPUndoEntry* entry) {
  for (Change& change : changes_)
    if (change.entry == entry) change.entry = nullptr;
  for (Mark& mark : marks_)
    if (mark.sequenceEntry == entry) mark.sequenceEntry = nullptr;
}

// Registers while only the base part exists, before a deriving class's constructor runs. The
// manager frees items with delete, so they must come from new; without a manager, nothing here
// takes ownership.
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
