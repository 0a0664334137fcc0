#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kwclass/node_list.h"

class ZPUndoItem;

// One user action that can be undone: a name for the menu and the items recorded during the
// action, in creation order. Deleting an entry deletes its items from the first to the last.
class ZPUndoEntry : public KWCNode {
 public:
  explicit ZPUndoEntry(const char* name);
  // The name is the text of the string id (empty when the id has none).
  explicit ZPUndoEntry(uint32_t textId);
  ZPUndoEntry(const ZPUndoEntry&) = delete;
  ZPUndoEntry& operator=(const ZPUndoEntry&) = delete;
  ~ZPUndoEntry() override;

  const char* GetName() const { return name_.c_str(); }
  void SetName(const char* name) { name_ = name ? name : ""; }

  // Swap every item, in the order the first item's direction for that side asks.
  void UndoSwap();
  void RedoSwap();

  KWCList& GetItems() { return items_; }

 private:
  void SwapItems(bool forward);

  std::string name_;
  KWCList items_;
};

// Undo and redo lists of the workspace. The application object owns it. Items attach themselves
// to it (ZPUndoItem); Undo and Redo move the newest entry from one list to the other and let
// its items swap. Undo scripts go into the application's private temporary folder; with no
// folder, operator creation and deletion are not recorded.
//
// Main thread only.
class ZPUndoManager {
 public:
  // `tempFolder`: the folder for undo scripts, ending in '/'; empty records no scripts.
  explicit ZPUndoManager(std::string tempFolder);
  ZPUndoManager(const ZPUndoManager&) = delete;
  ZPUndoManager& operator=(const ZPUndoManager&) = delete;
  virtual ~ZPUndoManager();

  // Sequences nest: every item recorded until the outermost end joins one entry.
  void StartUndoSequence();
  void EndUndoSequence();
  // The name and swap directions go to the entry made inside this outermost sequence only; a
  // sequence that recorded nothing leaves earlier entries alone.
  void EndUndoSequence(const char* name);
  void EndUndoSequence(uint32_t textId);
  void EndUndoSequence(const char* name, int32_t undoForward, int32_t redoForward);
  void EndUndoSequence(uint32_t textId, int32_t undoForward, int32_t redoForward);

  void Undo();
  void Redo();
  // Drops every entry of both lists, then posts the undo-list change.
  void FreeAllUndo();
  // The same; the name the application's workspace close uses.
  void FreeUndo() { FreeAllUndo(); }

  ZPUndoEntry* GetLastEntry() const;
  int32_t IsUndoing() const { return undoing_; }
  int32_t IsRedoing() const { return redoing_; }
  int32_t GetSequenceDepth() const { return depth_; }
  const KWCList& GetUndoList() const { return undoList_; }
  const KWCList& GetRedoList() const { return redoList_; }

  // Non-zero when undo scripts can be recorded.
  int32_t CanRecord() const { return !tempFolder_.empty(); }
  const std::string& GetTempFolder() const { return tempFolder_; }

  // Attaches a new item (called by the item's constructor): a new entry or the newest one.
  void AttachItem(ZPUndoItem* item, const char* name, int32_t append);
  // Takes `item` out of whichever entry of the undo or redo list holds it and deletes it; an
  // entry left empty goes too. For a change abandoned before it was done (a shape cancelled
  // while it was drawn): its undo step would act on what no longer exists. The item is only
  // compared, never read, so one already trimmed away is safe to name. True when found.
  bool DiscardItem(ZPUndoItem* item);

  // A place in the history that a command which breaks off goes back to. From SetUndoMark on,
  // every change of the lists is noted, and the entries the lists let go (the redo list a new
  // entry clears, the oldest entries it trims) are kept, until the mark is released (the
  // changes stand) or rolled back: the items recorded since are undone and deleted, the
  // entries undone or redone since are redone or undone again, the entries let go are back,
  // and the sequences opened since are closed without making an entry. Marks nest; each call
  // takes the innermost mark `mark` and the marks set after it. Answers the mark.
  size_t SetUndoMark();
  void ReleaseUndoMark(size_t mark);
  // An item's swap that breaks an invariant on the way back throws; the sequences are closed
  // before any swap, and the caller releases the mark to drop what was not gone back over.
  void RollBackUndoMark(size_t mark);
  size_t GetUndoMarkCount() const { return marks_.size(); }

 private:
  // A change of the lists while a mark is set, as it must be gone back over.
  struct Change {
    enum Kind { kAttached, kCleared, kUndone, kRedone };
    Kind kind;
    ZPUndoItem* item = nullptr;    // kAttached; null once discarded
    ZPUndoEntry* entry = nullptr;  // kUndone, kRedone; null once deleted
    // kCleared: the redo list from its head, and the oldest entries in the order trimmed.
    std::vector<std::unique_ptr<ZPUndoEntry>> redo;
    std::vector<std::unique_ptr<ZPUndoEntry>> trimmed;
  };
  struct Mark {
    size_t changes = 0;
    int32_t depth = 0;
    int32_t newEntryPending = 0;
    ZPUndoEntry* sequenceEntry = nullptr;
  };

  void CloseSequence(const char* name, bool directions, int32_t undoForward,
                     int32_t redoForward);
  void TrimAndClearRedo();
  void DeleteDiscarded();
  static void DeleteAll(KWCList& list);
  // The entry whose items `item` is among, in the undo or the redo list; null when none.
  ZPUndoEntry* EntryOf(const ZPUndoItem* item, bool* inRedo) const;
  void GoBack(Change& change);
  // Nothing noted may name an entry that goes.
  void ForgetEntry(const ZPUndoEntry* entry);

  std::string tempFolder_;
  KWCList undoList_;
  KWCList redoList_;
  // Items made while an entry swaps: recording them would clear the list that holds the
  // swapping entry, so they wait here and are deleted when the swap is over.
  KWCList discarded_;
  int32_t depth_ = 0;
  int32_t newEntryPending_ = 0;
  int32_t undoing_ = 0;
  int32_t redoing_ = 0;
  // The entry made inside the current outermost sequence; null until its first item.
  ZPUndoEntry* sequenceEntry_ = nullptr;
  // The marks set, innermost last, and the changes since the outermost one.
  std::vector<Mark> marks_;
  std::vector<Change> changes_;
};

// A recorded change that can exchange the live state with its saved state. Derived items call
// this constructor, which attaches the item to the application's undo manager, and then save
// their state. `append` 1 joins the newest entry outside sequences. The forward flags of an
// entry's first item decide the order its items swap in (1: first to last).
class ZPUndoItem : public KWCMinNode {
 public:
  ZPUndoItem(const char* name, int32_t append, int32_t undoForward, int32_t redoForward);
  ZPUndoItem(uint32_t textId, int32_t append, int32_t undoForward, int32_t redoForward);
  ZPUndoItem(const ZPUndoItem&) = delete;
  ZPUndoItem& operator=(const ZPUndoItem&) = delete;
  // Leaves its entry.
  ~ZPUndoItem() override;

  virtual void Swap() = 0;

  void setUndoDirections(int32_t undoForward, int32_t redoForward) {
    undoForward_ = undoForward;
    redoForward_ = redoForward;
  }
  int32_t getUndoForwardSwap() const { return undoForward_; }
  int32_t getRedoForwardSwap() const { return redoForward_; }

 private:
  int32_t undoForward_;
  int32_t redoForward_;
};
