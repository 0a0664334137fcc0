#include "timeline/chan_editor_gad.h"

#include <algorithm>
#include <unordered_set>

#include "channels/channel.h"
#include "channels/channel_header.h"
#include "display/line_drawing.h"
#include "timeline/axis.h"

bool ZPChanEditorGad::chanDataLess::operator()(const ChannelData* a,
                                               const ChannelData* b) const {
  return a->frame < b->frame;
}

ZPChanEditorGad::ZPChanEditorGad(KWCPalette* palette, uint32_t id)
    : KWCGadget(palette, id),
      xAxis_(std::make_unique<ZPAxis>(ZPAxis::Horizontal)),
      yAxis_(std::make_unique<ZPAxis>(ZPAxis::Vertical)) {}

ZPChanEditorGad::~ZPChanEditorGad() = default;

ZPChanEditorGad::_channel* ZPChanEditorGad::FindRecord(ZPChannel* channel) {
  for (auto& record : records_)
    if (record.channel == channel)
      return &record;
  return nullptr;
}

void ZPChanEditorGad::AddChannel(ZPChannel* channel, uint32_t colour) {
  if (!channel)
    return;
  records_.push_front(_channel{channel, colour, {}});
}

void ZPChanEditorGad::RemoveChannel(ZPChannel* channel) {
  const auto found = std::find_if(records_.begin(), records_.end(),
                                  [&](const _channel& r) { return r.channel == channel; });
  if (found == records_.end())
    return;
  if (active_ == &*found)
    active_ = nullptr;
  records_.erase(found);
  cursor_.clear();
}

void ZPChanEditorGad::MakeChannelActive(ZPChannel* channel) {
  const auto found = std::find_if(records_.begin(), records_.end(),
                                  [&](const _channel& r) { return r.channel == channel; });
  // Splicing keeps every record where it is in memory, so the active record stays valid.
  if (found != records_.end())
    records_.splice(records_.end(), records_, found);
}

void ZPChanEditorGad::ChangeChannelColor(ZPChannel* channel, uint32_t colour) {
  if (_channel* record = FindRecord(channel))
    record->colour = colour;
}

ZPChannel* ZPChanEditorGad::get_first_channel() const {
  return records_.empty() ? nullptr : records_.front().channel;
}

void ZPChanEditorGad::validate_selection() {
  for (auto& record : records_) {
    if (record.selection.empty())
      continue;
    // A deleted key's memory is gone: the selection's order (which reads frames) must not be
    // consulted for it, so the live keys are gathered by identity and the set rebuilt.
    std::unordered_set<const ChannelData*> live;
    if (record.channel)
      for (auto& key : record.channel->GetKeyframes())
        live.insert(&key);
    Selection kept;
    for (ChannelData* key : record.selection)
      if (live.count(key))
        kept.insert(key);
    record.selection = std::move(kept);
  }
}

void ZPChanEditorGad::SelectNone() {
  for (auto& record : records_)
    record.selection.clear();
}

void ZPChanEditorGad::SelectAll() {
  for (auto& record : records_) {
    record.selection.clear();
    if (record.channel)
      for (auto& key : record.channel->GetKeyframes())
        record.selection.insert(&key);
  }
}

void ZPChanEditorGad::SelectChannel(ZPChannel* channel) {
  SelectNone();
  if (_channel* record = FindRecord(channel))
    for (auto& key : channel->GetKeyframes())
      record->selection.insert(&key);
}

bool ZPChanEditorGad::GetFirstSelected(ZPChannel*& channel, ChannelData*& key) {
  cursor_.clear();
  cursorAt_ = 0;
  if (records_.empty())
    return false;
  validate_selection();
  for (auto& record : records_)
    for (ChannelData* selected : record.selection)
      cursor_.emplace_back(record.channel, selected);
  return GetNextSelected(channel, key);
}

bool ZPChanEditorGad::GetNextSelected(ZPChannel*& channel, ChannelData*& key) {
  if (cursorAt_ >= cursor_.size())
    return false;
  channel = cursor_[cursorAt_].first;
  key = cursor_[cursorAt_].second;
  ++cursorAt_;
  return true;
}

void ZPChanEditorGad::draw_line(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                double y2, uint32_t colour, int32_t left, int32_t top,
                                int32_t right, int32_t bottom) {
  if (!bitmap || right < left || bottom < top)
    return;
  if (!ClipLineToRectZP(&x1, &y1, &x2, &y2, left, top, right, bottom))
    return;
  DrawNativeSmoothLineZP(bitmap, x1, y1, x2, y2, colour, 0);
}
