#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/undo_manager.h"

class KWPalette;
class ZPChannelFolder;
class ZPSimpleOperator;
struct KWCustomEvent;

// One saved input connection: the connection point and the input operator's unique id. Ids,
// not pointers: an input deleted since is skipped when the connection is made again.
struct ZPSnapShotConnection {
  uint32_t point = 0;
  uint32_t operatorID = 0;
};
using ZPSnapShotConnections = std::vector<ZPSnapShotConnection>;

// Up to five stored copies of an operator's set-up (its channel tree and its input
// connections) that the user switches between as A/B comparisons. With retention on,
// leaving a slot stores the operator's current state back into it; with retention off a
// slot stays as stored and switching to an empty slot starts from the defaults. Each switch
// is one undo entry.
//
// Embedded in its operator. Main thread only.
class ZPSnapShotManager {
 public:
  static constexpr int32_t kMaxSlots = 5;

  // `count` outside 0..5 raises the platform assertion.
  ZPSnapShotManager(int32_t count, ZPSimpleOperator* owner);
  ZPSnapShotManager(const ZPSnapShotManager&) = delete;
  ZPSnapShotManager& operator=(const ZPSnapShotManager&) = delete;
  ~ZPSnapShotManager();

  // Makes slot `index` the operator's state as one undo entry; nothing outside the slots.
  void SwitchToIdx(int32_t index);
  // Stores the current state into the current slot, then flips retention.
  void ToggleRetention();
  // Shows slot `index` (which must hold a snapshot) until UndoTemporarySwitch, keeping the
  // operator's own channels and connections aside. No undo entry.
  void SwitchTemporarily(int32_t index);
  // Gives back the channels and the input connections the operator had before the first
  // temporary switch.
  void UndoTemporarySwitch();

  // Moves the active flag within 0..count-1; no undo, no channel change.
  void SetActiveIdx(int32_t index);
  int32_t GetActiveIdx() const { return current_; }
  int32_t GetCount() const { return count_; }
  int32_t GetSavedIdx() const { return savedIndex_; }
  void MarkCurrentIdxEmpty();
  void EmptyAll();
  // 0 outside the slots.
  int32_t IsIdxFull(int32_t index) const;
  // Ignored outside the slots.
  void SetIdxFull(int32_t index, int32_t full);
  // A slot's channel copy; null outside the slots.
  ZPChannelFolder* GetChannelHeader(int32_t index) const;
  // Takes `folder` (may be null) as the slot's copy, freeing the one it had; outside the
  // slots the call is ignored and the caller keeps `folder`. 1 when taken.
  int32_t SetChannelHeader(int32_t index, ZPChannelFolder* folder);
  // The slot's saved input connections; null outside the slots.
  const ZPSnapShotConnections* GetConnections(int32_t index) const;
  static const char* GetSnapShotHeaderName() { return "Snap Shot"; }

  void ChannelChanged() { channelsChanged_ = 1; }
  int32_t GetChannelsChanged() const { return channelsChanged_; }
  int32_t DoExternalReset() const { return externalReset_; }
  int32_t GetRetention() const { return retention_; }

  // The palette of the buttons and their gadget ids: slot i's button is firstSlotId + i.
  void SetPalette(KWPalette* palette) { palette_ = palette; }
  KWPalette* GetPalette() const { return palette_; }
  void SetGadgetIDs(uint16_t retentionId, uint16_t firstSlotId);
  // Sets the retention toggle and every slot button (tag 798 the empty flag, state active).
  void InitGadgets();

  // For the undo items.
  ZPSimpleOperator* GetOwner() const { return owner_; }
  // Exchanges slot `index`'s copy and empty flag with `copy` and `full`.
  void SwapSlot(int32_t index, std::unique_ptr<ZPChannelFolder>& copy, int32_t& full);
  // The operator's live input connections, listed.
  static ZPSnapShotConnections ListConnections(ZPSimpleOperator* op);
  // Takes the operator's inputs away: an input used nowhere else moves to the workspace's
  // root list, other uses are deleted.
  static void DisconnectOperator(ZPSimpleOperator* op, const ZPSnapShotConnections& list);
  // Makes the saved connections again; inputs deleted since are skipped.
  static void Reconnect(ZPSimpleOperator* op, const ZPSnapShotConnections& list);

 private:
  struct Slot {
    std::unique_ptr<ZPChannelFolder> channels;
    ZPSnapShotConnections connections;
    int32_t empty = 1;
    int32_t active = 0;
    uint16_t gadget = 0;
  };

  bool InRange(int32_t index) const { return index >= 0 && index < count_; }
  void StoreInto(int32_t index);
  void Load(int32_t index);
  void RefreshButton(int32_t index);

  Slot slots_[kMaxSlots];
  int32_t count_;
  int32_t current_ = 0;
  ZPSimpleOperator* owner_;
  int32_t retention_ = 1;
  uint16_t retentionGadget_ = 0;
  KWPalette* palette_ = nullptr;
  int32_t channelsChanged_ = 0;
  std::unique_ptr<ZPChannelFolder> tempCopy_;
  ZPSnapShotConnections tempConnections_;
  int32_t tempCopyMade_ = 0;
  int32_t savedIndex_ = -1;
  int32_t externalReset_ = 0;
};

// The custom gadget of a snapshot button: draws it and turns presses into hits. Answers 1.
int32_t SnapShotButtonCustomFuncZP(KWCustomEvent* event);

// Undo of one slot: its channel copy, whether it was full, and the operator's input
// connections at recording time. Swap exchanges both with the live state.
class SnapShotUndoItem : public ZPUndoItem {
 public:
  SnapShotUndoItem(ZPSimpleOperator* op, int32_t index, uint32_t textId, int32_t append);
  ~SnapShotUndoItem() override;
  void Swap() override;

 private:
  uint32_t operatorID_;
  int32_t index_;
  int32_t full_ = 0;
  std::unique_ptr<ZPChannelFolder> copy_;
  ZPSnapShotConnections connections_;
};

// Undo of the active slot index.
class SnapShotActiveIdxUndoItem : public ZPUndoItem {
 public:
  SnapShotActiveIdxUndoItem(ZPSimpleOperator* op, uint32_t textId, int32_t append);
  void Swap() override;

 private:
  uint32_t operatorID_;
  int32_t index_;
};
