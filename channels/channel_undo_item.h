#pragma once

#include <cstdint>

#include "core/undo_manager.h"

class ZPChannelBase;

// The undo record of one channel or folder. It joins the application's undo list when made;
// the saved state and its exchange grow with the channel snapshots.
//
// Main thread only.
class ZPChannelUndoItem : public ZPUndoItem {
 public:
  ZPChannelUndoItem(ZPChannelBase* channel, const char* label, int32_t append);
  ZPChannelUndoItem(ZPChannelBase* channel, uint32_t labelId, int32_t append);
  ~ZPChannelUndoItem() override = default;

  void Swap() override {}

  ZPChannelBase* GetChannel() const { return channel_; }

  // Makes an item for `channel` when the application has an undo manager; 1 when one was
  // recorded, 0 without a manager or memory (the edit then goes on without undo).
  static int32_t Record(ZPChannelBase* channel, const char* label, int32_t append);
  static int32_t Record(ZPChannelBase* channel, uint32_t labelId, int32_t append);

 private:
  ZPChannelBase* channel_;
};
