#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "channels/channel_base.h"
#include "channels/channel_header.h"
#include "channels/marker_list.h"
#include "core/undo_manager.h"

class ZPChannelFolder;
class ZPOperator;

// Channel undo items never hold live channels or operators: they keep the
// owning operator's unique id and a by-id path from its root folder, and look
// both up again at every Swap, so a stale item (operator deleted, channel gone,
// ids reused) finds nothing and does nothing. Items attach themselves to the
// application's undo manager; make them only when it exists (the static Record
// helpers and Add_Channel_to_Undo check).
//
// Main thread only.
class ZPChannelUndoItemBase : public ZPUndoItem {
 public:
  ZPChannelUndoItemBase(const ZPChannelBase& channel, const char* text, int32_t append);
  ZPChannelUndoItemBase(const ZPChannelBase& channel, uint32_t textId, int32_t append);

  // The operator with the stored id; null when it is gone.
  ZPOperator* GetOperator() const;
  // The channel at the stored path below the operator's root; null when it is
  // gone.
  ZPChannelBase* GetChannel(ZPOperator& op) const;
  ZPChannelBase* GetChannel() const;

  const std::string& GetPath() const { return path_; }
  uint32_t GetOperatorID() const { return operatorID_; }

 private:
  std::string path_;
  uint32_t operatorID_ = 0;
};

// The state of one channel or folder node: a parentless snapshot with no
// operator, the current value and the trim range. Swap exchanges it with the
// live channel, so one call undoes and the next redoes. Folder snapshots also
// use a holder (a second clone) as the exchange buffer.
class ZPChannelUndoItem : public ZPChannelUndoItemBase {
 public:
  // Snapshot: a fresh clone of the channel, owned by the item.
  ZPChannelUndoItem(ZPChannelBase* channel, const char* text, int32_t append);
  ZPChannelUndoItem(ZPChannelBase* channel, uint32_t textId, int32_t append);
  // The given snapshot and holder (a fresh owned clone when `snapshot` is
  // null); `owner` says whether the item deletes them (the top item of a
  // folder's clone trees does).
  ZPChannelUndoItem(ZPChannelBase* channel, ZPChannelBase* snapshot, ZPChannelBase* holder,
                    int32_t owner, const char* text, int32_t append);
  ZPChannelUndoItem(ZPChannelBase* channel, ZPChannelBase* snapshot, ZPChannelBase* holder,
                    int32_t owner, uint32_t textId, int32_t append);
  ~ZPChannelUndoItem() override;

  void Swap() override;

  const ZPChannelBase* GetSnapshot() const { return snapshot_; }
  double GetStoredValue() const { return value_; }

  // Records `channel` (a folder with its whole subtree) when the application
  // has an undo manager; 1 when recorded, 0 otherwise (the edit then goes on
  // without undo).
  static int32_t Record(ZPChannelBase* channel, const char* label, int32_t append);
  static int32_t Record(ZPChannelBase* channel, uint32_t labelId, int32_t append);

 private:
  void Capture(ZPChannelBase* channel, ZPChannelBase* snapshot, ZPChannelBase* holder,
               int32_t owner);

  // The clone trees this item owns (the top item of a folder's entry, or an item for one
  // channel); the items of descendants point into them.
  std::unique_ptr<ZPChannelBase> ownedSnapshot_;
  std::unique_ptr<ZPChannelBase> ownedHolder_;
  ZPChannelBase* snapshot_ = nullptr;
  ZPChannelBase* holder_ = nullptr;
  double value_ = 0.0;
  TrimInfo trim_;
};

// Records `channel` before an edit, as one undo entry: a plain channel as one
// item, a folder as one item per node (the folder's first, then each child's
// descendants before the child) sharing two clone trees that the folder's item
// owns. 1 when recorded.
int32_t Add_Channel_to_Undo(ZPChannelBase* channel, const char* text, int32_t append);
int32_t Add_Channel_to_Undo(ZPChannelBase* channel, uint32_t textId, int32_t append);

// A rename: Swap restores the other name through the operator and rewrites the
// expressions that read the channel under its old name.
class ZPChannelRenameUndoItem : public ZPChannelUndoItemBase {
 public:
  ZPChannelRenameUndoItem(ZPChannelBase& channel, const char* text, int32_t append);
  ZPChannelRenameUndoItem(ZPChannelBase& channel, uint32_t textId, int32_t append);

  void Swap() override;

 private:
  std::string name_;
};

// The trim range of a time-bar folder.
class ZPTrimInfoUndoItem : public ZPChannelUndoItemBase {
 public:
  ZPTrimInfoUndoItem(ZPChannelFolder& folder, const char* text, int32_t append);
  ZPTrimInfoUndoItem(ZPChannelFolder& folder, uint32_t textId, int32_t append);

  void Swap() override;

 private:
  TrimInfo trim_;
};

// The markers of a folder, kept as independent copies. A path that no longer
// names a folder with a marker list (ids are reused) is stale: Swap does
// nothing.
class ZPMarkerListUndoItem : public ZPChannelUndoItemBase {
 public:
  ZPMarkerListUndoItem(const ZPChannelFolder& folder, const char* text, int32_t append);
  ZPMarkerListUndoItem(const ZPChannelFolder& folder, uint32_t textId, int32_t append);

  void Swap() override;

  const ZPMarkerList& GetMarkers() const { return markers_; }

 private:
  ZPMarkerList markers_;
};

// The creation (action 1: Swap deletes the channel) or deletion (action 0: Swap
// revives it at its former position) of a channel. While the channel is gone
// the item owns a parentless backup and references the parent folder.
class ZPChannelInstUndoItem : public ZPUndoItem {
 public:
  enum Action : int32_t { kRevive = 0, kDelete = 1 };

  // Action 0 backs the channel up at once (the caller deletes it afterwards);
  // action 1 is recorded after the channel was created.
  ZPChannelInstUndoItem(const ZPChannelBase& channel, Action action, const char* text);
  ZPChannelInstUndoItem(const ZPChannelBase& channel, Action action, uint32_t textId);
  ~ZPChannelInstUndoItem() override;

  void Swap() override;

  Action GetAction() const { return action_; }
  const ZPChannelBase* GetBackup() const { return backup_.get(); }
  uint32_t GetIndex() const { return index_; }

 protected:
  // Hooks for channels that keep more state than their tree node.
  virtual void ReactivateChannel(ZPChannelBase* channel, uint32_t index);
  // Deletes the channel when it belongs to its folder; otherwise only unlinks
  // it.
  virtual void DestroyChannel(ZPChannelBase* channel, uint32_t index);

 private:
  void Init(const ZPChannelBase& channel);
  bool Backup(const ZPChannelBase& channel);
  ZPChannelBase* Revive();

  Action action_;
  ZPChannelBase::Reference reference_;
  std::unique_ptr<ZPChannelBase> backup_;
  uint32_t index_ = 0;
};
