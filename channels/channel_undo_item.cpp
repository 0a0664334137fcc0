#include "channels/channel_undo_item.h"

#include <new>

#include "core/host_app.h"

namespace {

// An item attaches itself to the manager as it is made; without one it would belong to no one.
bool CanRecord() { return Host && Host->GetUndoManager(); }

}  // namespace

ZPChannelUndoItem::ZPChannelUndoItem(ZPChannelBase* channel, const char* label, int32_t append)
    : ZPUndoItem(label, append, 1, 1), channel_(channel) {}

ZPChannelUndoItem::ZPChannelUndoItem(ZPChannelBase* channel, uint32_t labelId, int32_t append)
    : ZPUndoItem(labelId, append, 1, 1), channel_(channel) {}

int32_t ZPChannelUndoItem::Record(ZPChannelBase* channel, const char* label, int32_t append) {
  if (!CanRecord()) return 0;
  return new (std::nothrow) ZPChannelUndoItem(channel, label, append) ? 1 : 0;
}

int32_t ZPChannelUndoItem::Record(ZPChannelBase* channel, uint32_t labelId, int32_t append) {
  if (!CanRecord()) return 0;
  return new (std::nothrow) ZPChannelUndoItem(channel, labelId, append) ? 1 : 0;
}
