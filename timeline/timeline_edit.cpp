/*
 * Applies the timeline's edits to channel data: keys, interpolation and eases, values, the trim
 * ranges behind the time bars, markers and the current time. Most edits walk the timeline's
 * selection list and finish with HandleChannelChange on what they altered, widened to the linked
 * siblings where a group must agree. Key drags go through MoveChannelData and Movesub, which park
 * overrun keys in the pending records until the dragged key leaves their frame. Bar drags go
 * through ShiftSelectionsInTime, which picks slide, slip or trim by the kind of each selected
 * node. Undo records must be taken before the data changes.
 */
#include "timeline/timeline_edit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "platform/ui/item.h"
#include "render/audio.h"
#include "timeline/timeline.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/time_manager.h"

namespace {

using SelNode = TimelineSelectionNode;

// Drops the fraction towards zero, so 12.9 gives 12 and -0.5 gives 0. NaN gives 0 and out-of-range
// values stop at the int32_t limits, because a plain cast of either is undefined.
int32_t TruncToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The list ends in a sentinel whose own ln_Succ is null. On an empty list the head's successor is
// that sentinel, so the test on node->ln_Succ, not on node, detects emptiness.
ChannelData* FirstKey(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

// Same sentinel test as for keys, on the selection list; null when nothing is selected.
SelNode* First(Timeline* timeline) {
  MinNode* node = timeline->selectionList.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<SelNode*>(node) : nullptr;
}

// Reads the link out of the node itself, so call it while the node is still in the list, before
// any Remove or delete.
SelNode* Next(SelNode* node) {
  MinNode* next = node->ln_Succ;
  return next->ln_Succ != nullptr ? static_cast<SelNode*>(next) : nullptr;
}

// The mirror of First: walking back from the tail, the head sentinel is recognised by its null
// ln_Pred.
SelNode* Last(Timeline* timeline) {
  MinNode* node = timeline->selectionList.lh_Tail.ln_Pred;
  return node->ln_Pred != nullptr ? static_cast<SelNode*>(node) : nullptr;
}

// `channel`, or every linked channel of its parent when it is linked.
std::vector<ChannelHeader*> LinkedGroup(ChannelHeader* channel) {
  std::vector<ChannelHeader*> group;
  ChannelHeader* parent = channel->GetParent();
  // A linked channel without a parent has no siblings to look up and is treated as a group of one.
  if (!channel->IsLinked() || parent == nullptr) {
    group.push_back(channel);
    return group;
  }
  for (ChannelHeader* sibling = parent->FirstChild(); sibling != nullptr;
       sibling = sibling->NextSibling()) {
    if (sibling->IsLinked()) group.push_back(sibling);
  }
  return group;
}

// LinkedGroup builds its vector before the first change step runs, so the step never runs in the
// middle of a walk over the sibling links.
void HandleLinked(Timeline* timeline, ChannelHeader* channel, int32_t flag) {
  for (ChannelHeader* member : LinkedGroup(channel)) timeline->HandleChannelChange(member, flag);
}

// Falls back to the manager ZPTimeManager itself hands out, then to 0. A non-finite time also
// becomes 0, so callers can convert the result without a check.
double CurrentTime() {
  ZPTimeManager* manager = TimeManagerZP();
  if (manager == nullptr) manager = ZPTimeManager::GetManager();
  if (manager == nullptr) return 0.0;
  KWTimeValue time{0.0, 0.0};
  manager->GetTime(&time);
  return std::isfinite(time.value) ? time.value : 0.0;
}

}  // namespace

// ---- Keys ----

void TLAddKeyframe(Timeline* timeline) {
  if (timeline == nullptr) return;
  // Taken before the loop inserts anything, so that the snapshot shows the channels without the
  // new keys.
  TLSnapshotSelectedChannels(timeline, kStrAddKeyframe);
  const bool timeBased = timeline->IsTimeBased() != 0;
  const double time = CurrentTime();
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (channel == nullptr || channel->value == nullptr || !channel->IsAnimatable()) continue;
    // Skips rows of the other time base: in time-based mode the normalised-time rows, otherwise
    // all the rest.
    if (channel->IsNormalizedTime() == timeBased) continue;
    // A row can run offset or scaled against the timeline, so the global time is first turned into
    // the row's own frames. Normalised rows take the time as it is.
    const double local = timeBased ? GlobalToEntryTime(entry, time) : time;
    ChannelData* key = BaseInsertKeyframe(channel, TruncToInt(local), kKeyTagFlags,
                                          kInsertForce | kInsertEvaluate, 0);
    if (key == nullptr) continue;
    // Selecting the key here, before the change step, leaves the new keys as selection nodes for a
    // following drag or edit.
    TLAddEntrySelectionNode(timeline, entry, key, SelNode::kKey);
    HandleLinked(timeline, channel, 1);
  }
}

ChannelData* TLInsertKeyAtFrame(Timeline* timeline, ChannelHeader* channel, int32_t frame) {
  if (timeline == nullptr || channel == nullptr) return nullptr;
  // The record has to precede the insertion below; it covers the parent, and so is taken once for
  // a whole group of components.
  if (ChannelHeader* parent = channel->GetParent())
    Add_Channel_to_Undo(ZPChannelBase::FromHeader(parent), kStrAddKeyframe, 1);
  if (channel->value == nullptr || !channel->IsAnimatable()) return nullptr;
  ChannelData* key = BaseInsertKeyframe(channel, frame, kKeyTagFlags,
                                        kInsertForce | kInsertNoRecalc | kInsertEvaluate, 0);
  if (key == nullptr) return nullptr;
  HandleLinked(timeline, channel, 0);
  return key;
}

// Works from the end of the selection, one node per pass, and starts over each time instead of
// holding a cursor. Deleting a key can make other nodes stale, so the selection is validated again
// before the next node is picked. Each pass removes the node it picked, which is what ends the
// loop.
void TLDeleteSelectedKeys(Timeline* timeline) {
  if (timeline == nullptr) return;
  for (;;) {
    TLValidateSelection(timeline);
    SelNode* node = Last(timeline);
    if (node == nullptr) break;
    ChannelHeader* channel = node->keyChannel;
    if (node->kind == SelNode::kKey && channel != nullptr) {
      if (node->key != nullptr) {
        // Deletes by channel and frame, not by pointer; the node's key pointer must not be used
        // after this call.
        DeleteKeyframe(channel, node->keyFrame);
        HandleLinked(timeline, channel, 1);
      } else if (channel->GetExpression() != nullptr) {
        // A key node without a key stands for the row's expression text, so the expression goes
        // instead.
        channel->RemoveExpression();
      }
    }
    // Removed through the owning timeline: the dragged node must not outlive it.
    if (timeline->draggedNode == node) timeline->draggedNode = nullptr;
    // Unlinked first, because delete alone would leave its neighbours pointing at freed memory.
    Remove(node);
    delete node;
    timeline->MarkSelectionChanged();
  }
  // The graph's list of drawn keys dates from before the deletions and is dropped with them.
  TLClearGraphKeyList(timeline);
  ClearAllSelections(timeline);
}

void TLSetKeyEase(Timeline* timeline, ChannelHeader* channel, int32_t frame, double in,
                  double out) {
  if (timeline == nullptr || channel == nullptr) return;
  // The named channel itself must have a key at the frame; otherwise nothing changes, not even on
  // linked siblings that do have one there.
  if (GetKeyframe(channel, frame) == nullptr) return;
  if (channel->IsLinked() && channel->GetParent() != nullptr) {
    // Siblings need not have keys at the same frames, so each is looked up by frame and passed
    // over when it has none.
    for (ChannelHeader* sibling : LinkedGroup(channel)) {
      if (sibling->info == nullptr) continue;
      ChannelData* key = GetKeyframe(sibling, frame);
      if (key == nullptr) continue;
      key->tanMul1 = static_cast<float>(in);
      key->tanMul2 = static_cast<float>(out);
      timeline->HandleChannelChange(sibling, 0);
    }
    return;
  }
  // Cannot be null: the check at the top already found a key at this frame.
  ChannelData* key = GetKeyframe(channel, frame);
  key->tanMul1 = static_cast<float>(in);
  key->tanMul2 = static_cast<float>(out);
  timeline->HandleChannelChange(channel, 0);
}

void TLResetTangents(Timeline* timeline) {
  if (timeline == nullptr) return;
  TLValidateSelection(timeline);
  // Follows the validation, so stale nodes are gone, and precedes the first write, so the old
  // tangents are what gets recorded.
  TLSnapshotSelectedChannels(timeline, kStrResetTangents);
  for (SelNode* node = First(timeline); node != nullptr; node = Next(node)) {
    if (node->kind != SelNode::kKey || node->key == nullptr || node->keyChannel == nullptr) continue;
    // Sets both eases to 1 on this key and, in a linked group, on the siblings' keys at its frame.
    TLSetKeyEase(timeline, node->keyChannel, node->key->frame, 1.0, 1.0);
    node->key->tanY1Add = 0.0f;
    node->key->tanY2Add = 0.0f;
    // TLSetKeyEase ran its change step before the two additions were zeroed, so the curve needs
    // another one here.
    HandleLinked(timeline, node->keyChannel, 1);
  }
  TLClearGraphKeyList(timeline);
}

void TLSetSelectedKeysInterpolation(Timeline* timeline, uint16_t kind) {
  if (timeline == nullptr || !IsKnownInterpolation(kind)) return;
  TLValidateSelection(timeline);
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  TimelineSelectionNode* cursor = nullptr;
  bool differs = false;
  // A dry pass that stops at the first key with another kind. Without it, choosing the kind the
  // keys already have would leave an undo step that changes nothing.
  while (!differs && TLNextSelectedKey(timeline, &channel, &key, &cursor))
    differs = key != nullptr && key->interpolation != kind;
  if (!differs) return;
  TLSnapshotKeyChannels(timeline, kStrInterpolation);
  std::vector<ChannelHeader*> changed;
  channel = nullptr;
  key = nullptr;
  // A null cursor makes TLNextSelectedKey start from the beginning; the first pass left it in the
  // middle of the selection.
  cursor = nullptr;
  while (TLNextSelectedKey(timeline, &channel, &key, &cursor)) {
    if (key == nullptr) continue;
    key->interpolation = kind;
    // Collects each channel once: forty selected keys on one channel cause one change step, run
    // after all of its keys have the new kind.
    if (std::find(changed.begin(), changed.end(), channel) == changed.end())
      changed.push_back(channel);
  }
  for (ChannelHeader* each : changed) timeline->HandleChannelChange(each, 1);
  TLClearGraphKeyList(timeline);
}

void TLOffsetSelectedValues(Timeline* timeline, double dv) {
  if (timeline == nullptr || !std::isfinite(dv)) return;
  // Without a dragged node, or without channel info on it, the scale stays 0 and the ratio below
  // becomes 1, so every value moves by plain dv.
  const ChannelHeader* dragged =
      timeline->draggedNode != nullptr ? timeline->draggedNode->keyChannel : nullptr;
  const double draggedScale =
      dragged != nullptr && dragged->info != nullptr ? dragged->info->valueMul : 0.0;
  for (SelNode* node = First(timeline); node != nullptr; node = Next(node)) {
    ChannelHeader* channel = node->keyChannel;
    if (channel == nullptr || channel->info == nullptr) continue;
    // The ratio makes channels move by the same shown amount. With valueMul 2 on the dragged
    // channel and 4 on this one the ratio is 0.5: a dv of 10 lowers the dragged value by 10 and
    // this one by 5, and both come to 20 once multiplied.
    const ChannelInfo& info = *channel->info;
    // Display units differ between channels: the drag is in the dragged channel's.
    const double ratio =
        draggedScale != 0.0 && info.valueMul != 0.0 ? draggedScale / info.valueMul : 1.0;
    // A node without a key edits the channel's own value.
    double* value = node->key != nullptr ? &node->key->value : channel->value;
    if (value == nullptr) continue;
    // Subtracted, so a positive dv lowers the value.
    double changed = *value - dv * ratio;
    // Limits count only when max is above min; equal or reversed limits mean no limit, and
    // std::clamp would be undefined for reversed ones.
    if (info.max > info.min) changed = std::clamp(changed, info.min, info.max);
    *value = changed;
    timeline->HandleChannelChange(channel, 0);
  }
}

void TLClearGraphKeyList(Timeline* timeline) {
  if (timeline != nullptr) timeline->graphKeyList.clear();
}

// ---- Key moves ----

void Timeline::AddKeyframeToPendingList(ChannelHeader* channel, ChannelData* key) {
  // Keeps one record per channel, which lets Movesub stop searching at the first record that
  // matches. Keys added here have already been unlinked from the channel and live only in the
  // record.
  for (PendingKeyRecord& record : pending_) {
    if (record.channel == channel) {
      record.keys.push_back(key);
      return;
    }
  }
  pending_.push_back(PendingKeyRecord{channel, {key}});
}

// With `release` the parked keys are deleted for good, as suits the end of a move; without it they
// are only forgotten, not freed.
void Timeline::ClearPendingKeyframes(int32_t release) {
  for (PendingKeyRecord& record : pending_) {
    if (release) {
      for (ChannelData* key : record.keys) delete key;
      // The search index may still name the freed keys until the next recalculation.
      if (record.channel != nullptr && !record.keys.empty()) record.channel->keyIndex.Clear();
    }
  }
  pending_.clear();
}

void Timeline::MoveChannelData(ChannelHeader* channel, ChannelData* key, double target) {
  if (channel == nullptr || key == nullptr || !std::isfinite(target)) return;
  if (!channel->IsLinked() || channel->GetParent() == nullptr) {
    Movesub(channel, key, target);
    return;
  }
  // Read before any move: Movesub rewrites key->frame, and the siblings later in the loop still
  // have to be found at the old frame.
  const int32_t frame = key->frame;
  for (ChannelHeader* sibling : LinkedGroup(channel)) {
    if (sibling->info == nullptr) continue;
    if (ChannelData* k = GetKeyframe(sibling, frame)) Movesub(sibling, k, target);
  }
}

// Moves one key and keeps the list sorted by frame. With keys at 10, 15 and 20, moving the first
// to 20 relinks it behind 15, which stays in the channel, and parks the old key at 20. Moving it
// on to 21 brings that key back.
void Timeline::Movesub(ChannelHeader* channel, ChannelData* key, double target) {
  const int32_t a = key->frame;
  // Compared as doubles, so only an exact match returns early. A target of 12.4 for a key on 12
  // goes on, keeps the frame and still holds the neighbours' slopes.
  if (static_cast<double>(a) == target) return;
  const int32_t c = TruncToInt(target);
  key->frame = c;
  List* keys = &channel->keys;
  // The key lands on frame c: a key already there (between the old frame and the target) is
  // taken out until the move uncovers it again. The search compares with c, so that a key
  // on c is found whichever way the fraction of the target points.
  if (static_cast<double>(a) < target) {
    // Passes over keys short of c. They keep their frames and stay in the channel; only a key
    // exactly on c is taken out.
    ChannelData* k = key->NextKey();
    while (k != nullptr && k->frame < c) k = k->NextKey();
    ChannelData* before = k;  // the key goes just before this one (null: at the end)
    if (k != nullptr && k->frame == c) {
      before = k->NextKey();
      Remove(k);
      AddKeyframeToPendingList(channel, k);
    }
    // Relinks only if the key's place in the list changes; most small moves stay between the same
    // neighbours.
    if (key->NextKey() != before) {
      Remove(key);
      InsertBefore(keys, key, before);
    }
  } else {
    // The mirror search for a move to an earlier frame, ending at the last key at or before c.
    ChannelData* k = key->PrevKey();
    while (k != nullptr && k->frame > c) k = k->PrevKey();
    ChannelData* after = k;  // the key goes just after this one (null: at the head)
    if (k != nullptr && k->frame == c) {
      after = k->PrevKey();
      Remove(k);
      AddKeyframeToPendingList(channel, k);
    }
    if (key->PrevKey() != after) {
      Remove(key);
      Insert(keys, key, after);
    }
  }
  // Uncovering: a key the move took from the frame just left comes back. While the key still
  // stands on that frame (a fractional move within it) nothing is uncovered.
  if (c != a) {
    for (PendingKeyRecord& record : pending_) {
      if (record.channel != channel) continue;
      auto it = std::find_if(record.keys.begin(), record.keys.end(),
                             [a](const ChannelData* k) { return k->frame == a; });
      // A channel has a single record, so once it holds no key for this frame there is nothing
      // further to search.
      if (it == record.keys.end()) break;
      ChannelData* back = *it;
      // Leaves the record before it rejoins the channel, or ClearPendingKeyframes could later
      // delete a key that is in use again.
      record.keys.erase(it);
      // Finds the last key before frame a to insert behind; null puts the returning key at the
      // head.
      ChannelData* after = nullptr;
      for (ChannelData* k = FirstKey(channel); k != nullptr && k->frame < a; k = k->NextKey())
        after = k;
      Insert(keys, back, after);
      break;
    }
  }
  // The neighbours hold their slopes so that their curves keep their shape around the move.
  for (ChannelData* neighbour : {key->PrevKey(), key->NextKey()}) {
    // The flag marks a neighbour whose slopes are already held, so later moves of the drag do not
    // derive them again from a curve that has changed since.
    if (neighbour == nullptr || (neighbour->keyFlags & 0x1)) continue;
    neighbour->keyFlags |= 0x1;
    neighbour->CalcInverseInTangent(neighbour->tanX1, neighbour->tanY1, &neighbour->tanMul1,
                                    &neighbour->tanY1Add);
    neighbour->CalcInverseOutTangent(neighbour->tanX2, neighbour->tanY2, &neighbour->tanMul2,
                                     &neighbour->tanY2Add);
  }
  HandleChannelChange(channel, 0);
}

// ---- Time bars ----

namespace {

// Adds the same delta to every key, which keeps their order, so no relinking is needed. hadKeys is
// only ever set, never cleared; the caller starts it at false.
void ShiftKeys(ChannelHeader* channel, int32_t delta, bool* hadKeys) {
  if (channel->value == nullptr) return;
  for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
    key->frame += delta;
    *hadKeys = true;
  }
}

void MoveFolderMarkers(ChannelHeader* channel, int32_t delta) {
  if (channel == nullptr || !channel->IsFolder()) return;
  auto* folder = dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel));
  if (ZPMarkerList* markers = folder != nullptr ? folder->GetMarkerList() : nullptr)
    markers->MoveAllMarkers(delta);
}

}  // namespace

// Moves a channel and everything below it by delta. Limits apply only to bars with
// kTrimMediaLimited, and a delta cut at one level is what its children receive.
void Timeline::SlideChannels(ChannelHeader* channel, int32_t delta, int32_t flag) {
  if (channel == nullptr) return;
  bool hadKeys = false;
  ShiftKeys(channel, delta, &hadKeys);
  TrimInfo trim;
  if (channel->GetTrimInfo(&trim)) {
    // An unlocked bar carries its media range along, so the limits below travel with it. A locked
    // range stays put and the limits can bite.
    if ((trim.flags & kTrimMediaLocked) == 0) {
      trim.mediaIn += delta;
      trim.mediaOut += delta;
    }
    if (trim.flags & kTrimMediaLimited) {
      // With layerOut 90, mediaOut 100 and delta 15, delta becomes 10. At the other end, layerIn
      // 5, mediaIn 0 and delta -8 give -5.
      if (trim.layerOut + delta > trim.mediaOut) delta = trim.mediaOut - trim.layerOut;
      if (trim.layerIn + delta < trim.mediaIn) delta = trim.mediaIn - trim.layerIn;
    }
    trim.layerIn += delta;
    trim.layerOut += delta;
    channel->SetTrimInfo(&trim);
    MoveFolderMarkers(channel, delta);
    HandleChannelChange(channel, flag);
  } else if (hadKeys) {
    HandleChannelChange(channel, flag);
  }
  for (ChannelHeader* child = channel->FirstChild(); child != nullptr;
       child = child->NextSibling())
    SlideChannels(child, delta, flag);
}

// Moves the media range under a bar whose layer range stays where it is, then does the same for
// the children.
void Timeline::SlipChannels(ChannelHeader* channel, int32_t delta, int32_t flag) {
  if (channel == nullptr) return;
  TrimInfo trim;
  const bool hasTrim = channel->GetTrimInfo(&trim) != 0;
  // A media-locked bar is left alone whole, its keys included: moving them without the change
  // step would leave its curve stale.
  if (hasTrim && (trim.flags & kTrimMediaLocked)) return;
  bool hadKeys = false;
  ShiftKeys(channel, delta, &hadKeys);
  if (hasTrim) {
    // The media must keep covering the layer range. With mediaOut 100, layerOut 90 and delta -15,
    // delta becomes -10; with mediaIn 0, layerIn 5 and delta 8 it becomes 5.
    if (trim.mediaOut + delta < trim.layerOut) delta = trim.layerOut - trim.mediaOut;
    if (trim.mediaIn + delta > trim.layerIn) delta = trim.layerIn - trim.mediaIn;
    trim.mediaIn += delta;
    trim.mediaOut += delta;
    channel->SetTrimInfo(&trim);
    MoveFolderMarkers(channel, delta);
  }
  HandleChannelChange(channel, flag);
  for (ChannelHeader* child = channel->FirstChild(); child != nullptr;
       child = child->NextSibling())
    SlipChannels(child, delta, flag);
}

namespace {

// Qualifier bit that makes a slip use the timeline's own SlipChannels instead of the operator's
// SlipChannel. Undo recording and the move both test it and must agree on which channels change.
constexpr uint32_t kQualSlipChannels = 0x200;

// The row of a bar node: the one it was made from, else the channel's row in the timeline's
// view.
ZPFoldEntry* RowOf(Timeline* timeline, SelNode* node) {
  if (node->entry != nullptr) return node->entry;
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  return manager != nullptr
             ? manager->FindEntry(node->barChannel, static_cast<ZPFoldEntry*>(nullptr))
             : nullptr;
}

// An ancestor row's slide moves this bar already.
bool UnderSlidAncestor(Timeline* timeline, ZPFoldEntry* row) {
  // Starts at the parent, so a row's own slide node does not count. Without this test, a selected
  // folder and a selected child moved by 5 would shift the child by 10.
  for (ZPFoldEntry* up = row != nullptr ? row->GetParent() : nullptr; up != nullptr;
       up = up->GetParent()) {
    if (up->GetChannel() != nullptr &&
        TLFindSelectionNode(timeline, up->GetChannel(), nullptr, SelNode::kSlide) != nullptr)
      return true;
  }
  return false;
}

}  // namespace

// Runs in two passes: undo records for the selected bars if asked, then the move. A call with
// recordUndo set and both delta and flag 0 only records.
void Timeline::ShiftSelectionsInTime(int32_t delta, int32_t flag, uint32_t qualifiers,
                                     int32_t recordUndo) {
  if (recordUndo) {
    std::vector<ChannelHeader*> channels;
    auto add = [&channels](ChannelHeader* channel) {
      if (channel != nullptr && std::find(channels.begin(), channels.end(), channel) == channels.end())
        channels.push_back(channel);
    };
    for (SelNode* node = First(this); node != nullptr; node = Next(node)) {
      if (node->kind == SelNode::kKey || node->IsHidden()) continue;
      ChannelHeader* channel = node->barChannel;
      ZPOperator* op = channel != nullptr ? channel->GetOperator() : nullptr;
      // With this qualifier a slip can reach more than the selected channel, so the operator names
      // the channels to record.
      if (node->kind == SelNode::kSlip && (qualifiers & kQualSlipChannels) && op != nullptr) {
        std::vector<ChannelHeader*> named;
        op->GetChannelsToUndoSlip(channel, named);
        for (ChannelHeader* c : named) add(c);
      } else {
        add(channel);
      }
    }
    ZPUndoManager* undo = UndoManagerZP();
    // The sequence groups the records of all channels, so that one undo takes back the whole
    // shift.
    if (undo != nullptr) undo->StartUndoSequence();
    for (ChannelHeader* channel : channels)
      Add_Channel_to_Undo(ZPChannelBase::FromHeader(channel), kStrShiftInTime, 0);
    if (undo != nullptr) undo->EndUndoSequence();
  }
  // A zero delta with a flag still goes on, since the flag has to reach HandleChannelChange even
  // when nothing moves.
  if (delta == 0 && flag == 0) return;
  for (SelNode* node = First(this); node != nullptr; node = Next(node)) {
    if (node->kind == SelNode::kKey || node->IsHidden() || node->barChannel == nullptr) continue;
    if (UnderSlidAncestor(this, RowOf(this, node))) continue;
    ChannelHeader* channel = node->barChannel;
    TrimInfo trim;
    const bool hasTrim = channel->GetTrimInfo(&trim) != 0;
    switch (node->kind) {
      case SelNode::kSlide:
        SlideChannels(channel, delta, flag);
        break;
      case SelNode::kSlip: {
        // The bar hit test makes slip nodes only for bars that support slipping, but the
        // answer is the operator's, asked again here: a bar that no longer slips is left alone.
        if (!hasTrim || !(trim.flags & kTrimSlip)) break;
        if (qualifiers & kQualSlipChannels) {
          SlipChannels(channel, delta, flag);
        } else if (ZPOperator* op = channel->GetOperator()) {
          op->SlipChannel(channel, delta, flag, GetCurrentFrame());
        }
        break;
      }
      case SelNode::kTrimIn:
        if (!hasTrim) break;
        // The in point stops at the out point: layerIn 10, layerOut 40 and delta 50 give 40. A
        // media-limited bar also cannot start before mediaIn.
        trim.layerIn = std::min(trim.layerIn + delta, trim.layerOut);
        if (trim.flags & kTrimMediaLimited) trim.layerIn = std::max(trim.layerIn, trim.mediaIn);
        channel->SetTrimInfo(&trim);
        HandleChannelChange(channel, flag);
        break;
      case SelNode::kTrimOut:
        if (!hasTrim) break;
        // The mirror: layerOut 40, layerIn 10 and delta -50 give 10, and a media-limited bar ends
        // at mediaOut at the latest.
        trim.layerOut = std::max(trim.layerOut + delta, trim.layerIn);
        if ((trim.flags & kTrimMediaLimited) && trim.layerOut >= trim.mediaOut)
          trim.layerOut = trim.mediaOut;
        channel->SetTrimInfo(&trim);
        HandleChannelChange(channel, flag);
        break;
      default:
        break;
    }
  }
}

void Timeline::MoveSelectedMarker(int32_t delta, int32_t /*unused*/) {
  // The shared pointer keeps the marker alive through the time change; the list is told
  // afterwards, when the new time can be read.
  KWCShdPtr<ZPMarker> marker = markerHit.GetMarker();
  if (!marker) return;
  marker->SetTime(marker->GetTime() + delta);
  ZPChannelFolder* folder = markerHit.GetFolder();
  if (ZPMarkerList* markers = folder != nullptr ? folder->GetMarkerList() : nullptr)
    markers->Changed();
}

// ---- Time cursor ----

void TLScrubTime(Timeline* timeline, const KWCustomEvent* event) {
  if (timeline == nullptr || event == nullptr) return;
  ZPAudio* audio = AudioZP();
  // Vertical travel must exceed twice the horizontal: dy 9 with dx 4 changes the scrub range, dy 8
  // with dx 4 still moves the time.
  if (audio != nullptr && audio->IsScrubbing() && std::abs(event->dy) > 2 * std::abs(event->dx)) {
    // Travel is passed as a fraction of the bitmap height; the fallback of 1 avoids a division by
    // zero.
    const int32_t height = timeline->bitmapHeight > 0 ? timeline->bitmapHeight : 1;
    audio->SetScrubRange(static_cast<double>(event->dy) / height);
    RedrawTimeline(timeline);
    return;
  }
  // Travel is summed in pixels and converted as a whole. At ten pixels a frame, single-pixel moves
  // would otherwise be rounded away one by one and the cursor would lag behind the pointer.
  timeline->accumulator += event->dx;
  double frame =
      pixel_to_frame_rounded(timeline, TruncToInt(timeline->accumulator - timeline->scroll));
  // With this modifier held the frame snaps to keys, bar points or frame zero, and is then cut to
  // a whole frame.
  if (event->modifiers & 0x400)
    frame = std::trunc(TLSnapFrame(timeline, frame, kSnapKeys | kSnapBarPoints | kSnapFrameZero));
  if (timeline->IsTimeBased()) {
    ZPTimeManager* manager = TimeManagerZP();
    if (manager == nullptr) manager = ZPTimeManager::GetManager();
    if (manager != nullptr) {
      const KWTimeValue time{frame, manager->GetFrameRate()};
      manager->SetTime(&time, 1);
    }
  }
  // Must follow SetTime, because the text below is made from the refreshed current frame.
  timeline->UpdateCurrentFrame();
  timeline->TimecodeToString(timeline->feedbackText, timeline->GetCurrentFrame(),
                             sizeof(timeline->feedbackText));
}
