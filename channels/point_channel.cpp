/*
 * Treats an X and a Y channel as one value by forwarding each operation to both. Edits that ask
 * for undo are bracketed: a capture of the folder begins before the first channel changes and is
 * completed after the second, so both changes fall into one item.
 */
#include "channels/point_channel.h"

#include <new>

#include "channels/channel_engine.h"

ZPChannel2DPoint::UndoItem::UndoItem(Capture* capture) : ZPChannelScriptUndoItem(capture, kLabel) {}

ZPChannel2DPoint::UndoItem* ZPChannel2DPoint::UndoItem::Create(ZPChannelFolder& folder) {
  Capture* capture = Begin(folder);
  if (!capture) return nullptr;
  auto* item = new (std::nothrow) UndoItem(capture);
  // The item was never constructed, so the capture has no owner yet and must be discarded here.
  if (!item) Discard(capture);
  return item;
}

ZPChannel2DPoint::ZPChannel2DPoint(ZPChannelFolder* parent, const char* name, double x, double y,
                                   int32_t defaultKeyframing, uint32_t id)
    : ZPChannelFolder(parent, name, id),
      x_(this, kXName, x, defaultKeyframing, 1),
      y_(this, kYName, y, defaultKeyframing, 2) {}

ZPChannel2DPoint::ZPChannel2DPoint(ZPChannelFolder* parent, const char* name,
                                   const ZPChannel2DPoint& source)
    : ZPChannelFolder(parent, name, source),
      x_(this, kXName, source.x_),
      y_(this, kYName, source.y_) {}

ZPChannelBase* ZPChannel2DPoint::CloneSub(ZPChannelFolder* parent, const char* name) const {
  // Null when the allocation fails.
  return new (std::nothrow) ZPChannel2DPoint(parent, name, *this);
}

void ZPChannel2DPoint::GetPoint(double time, double* x, double* y) const {
  if (x) *x = x_.GetValue(time);
  if (y) *y = y_.GetValue(time);
}

void ZPChannel2DPoint::SetPoint(double x, double y, double time, ZPOperator* op, int32_t final,
                                int32_t undo) {
  // The item is null both when no undo is wanted and when the capture fails; the edit goes ahead
  // either way.
  UndoItem* item = undo ? UndoItem::Create(*this) : nullptr;
  x_.SetValue(x, time, op, final, 0, 0u);
  y_.SetValue(y, time, op, final, 0, 0u);
  ZPChannelScriptUndoItem::Complete(item);
}

void ZPChannel2DPoint::AnimatePoint(double x, double y, double time, ZPOperator* op, int32_t final,
                                    int32_t undo) {
  UndoItem* item = undo ? UndoItem::Create(*this) : nullptr;
  x_.AnimateValue(x, time, op, final, 0, 0u);
  y_.AnimateValue(y, time, op, final, 0, 0u);
  ZPChannelScriptUndoItem::Complete(item);
}

// Unlike SetPoint and AnimatePoint, this creates no undo item.
void ZPChannel2DPoint::DeleteKeyframe(int32_t frame) {
  x_.DeleteKeyframe(frame);
  y_.DeleteKeyframe(frame);
}

ZPChannel2DPoint& ZPChannel2DPoint::operator=(const ZPChannel2DPoint& source) {
  if (&source == this) return *this;
  CloneChannel(&source, this);
  // The casts select the assignment declared for ZPChannelBase instead of one belonging to
  // ZPChannelDouble.
  static_cast<ZPChannelBase&>(x_) = source.x_;
  static_cast<ZPChannelBase&>(y_) = source.y_;
  return *this;
}
