/*
 * Turns mouse presses, moves and releases in the timeline's graph and time bar into selections and
 * edits of keys, tangent handles, trims, markers and the current time. The two public event
 * functions pick a handler by event code. A press runs a hit test, updates the selection and
 * stores on the Timeline what was caught; moves read that to choose the edit, and the release
 * finishes the edit and clears it. Fractions of a frame are carried between moves in the
 * accumulator and in per-node remainders. First-move flags in the shared TLDragState hold back
 * undo snapshots until something is dragged.
 */
#include "timeline/timeline_drag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "palettes/ask_numeric.h"
#include "palettes/marker_dialog.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/action_handler.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/rubber_band.h"
#include "timeline/timeline.h"
#include "timeline/timeline_edit.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

namespace {

using SelNode = TimelineSelectionNode;

// Event codes and qualifiers of the gadget's mouse events.
constexpr uint16_t kRelease = 107;
constexpr uint16_t kPress = 108;
constexpr uint16_t kMove = 109;
constexpr uint32_t kQualButton1 = 0x1;
// Shares bit 0x800 with kQualStretch: in the graph that qualifier turns a value drag into a time
// drag, in the time bar it stretches the selected keys.
constexpr uint32_t kQualTimeDrag = 0x4 | 0x800;
constexpr uint32_t kQualUnify = 0x200;
constexpr uint32_t kQualAdd = 0x400;  // add to the selection; snap while dragging
constexpr uint32_t kQualStretch = 0x800;
// Tested on the press as well as on the release, see EndsDoubleClick.
constexpr uint32_t kQualDoubleClick = 0x40;
// Separates a drag from a click: moves without it change nothing, and a release without it is
// handled as a click.
constexpr uint32_t kQualMoved = 0x80;
constexpr uint32_t kQualNoExpressionEdit = 0x10806;

// Node flags.
constexpr int32_t kNodePressedSelected = 0x1;
// Set by a press without the add qualifier. In the graph, a release without movement then reduces
// the selection to this node.
constexpr int32_t kNodePressedAlone = 0x2;
constexpr int32_t kNodeValueShown = 0x10;

// A key's own flag while its handles are held.
constexpr uint16_t kKeyHeld = 0x1;

constexpr int32_t kSnapCurrentOrZero = kSnapCurrentFrame | kSnapFrameZero;

// Undo names.
constexpr uint32_t kStrTangentDrag = 5951;
constexpr uint32_t kStrGraphKeyDrag = 5952;
constexpr uint32_t kStrBarKeyDrag = 5954;
constexpr uint32_t kStrAddMarker = 5956;
constexpr uint32_t kStrMoveMarker = 5957;

// Cursors.
constexpr uint32_t kCursorTimeDrag = 1010;
constexpr uint32_t kCursorValueDrag = 1040;

// The graph press decided on a value drag (else a time drag).
bool gValueDrag = false;

// Halves go away from zero in both directions, so 2.5 gives 3 and -2.5 gives -3. Left and right
// drags of the same distance therefore round alike.
double RoundAway(double value) { return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5); }

// Converts with saturation, since casting a double outside the int32 range is undefined. NaN
// becomes 0, and other values lose their fraction toward zero.
int32_t ToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The list ends in a sentinel node whose ln_Succ is null. In an empty list the head's successor is
// that sentinel, so the test yields null instead of a false node.
SelNode* First(Timeline* timeline) {
  MinNode* node = timeline->selectionList.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<SelNode*>(node) : nullptr;
}

SelNode* Next(SelNode* node) {
  MinNode* next = node->ln_Succ;
  return next->ln_Succ != nullptr ? static_cast<SelNode*>(next) : nullptr;
}

// An event without an item, or one whose gadget is not a timeline gadget, falls back to the global
// timeline, which can be null; both event functions check for that.
Timeline* TimelineOf(const KWCustomEvent* event) {
  if (event->item != nullptr) {
    if (auto* gadget = dynamic_cast<TLTimelineGadget*>(event->item->gadget))
      return gadget->GetTimeline();
  }
  return TimelineZP();
}

// The palette that holds the timeline's cell editor: the gadget's, else the view manager's
// timeline palette.
TLActionHandler* ActionHandlerOf(Timeline* timeline) {
  TLTimelineGadget* gadget = timeline->gadget;
  if (gadget != nullptr)
    if (auto* handler = dynamic_cast<TLActionHandler*>(gadget->GetPalette())) return handler;
  ZPViewManager* views = ViewManagerZP();
  return views != nullptr ? dynamic_cast<TLActionHandler*>(views->GetTimelinePalette()) : nullptr;
}

void SetCursor(Timeline* timeline, uint32_t cursor) {
  if (timeline->gadgetItem != nullptr) SetItemCursorKW(timeline->gadgetItem, cursor);
}

// Callers divide by this or multiply it into a divisor, so a zero, infinite or NaN scale is
// replaced by 1.
double RateRatio(ZPFoldEntry* entry) {
  const double scale = GetEntryTimeScale(entry);
  return scale != 0.0 && std::isfinite(scale) ? scale : 1.0;
}

// The row's entry frame of the key's frame as timecode into the feedback text.
void ShowFrame(Timeline* timeline, double frame) {
  timeline->TimecodeToString(timeline->feedbackText, ToInt(frame), sizeof(timeline->feedbackText));
}

// The press's selection rule of both modes: with the add qualifier a selected key is marked to
// be deselected by a click, an unselected one joins; without it a press replaces the selection
// unless it hit a selected key (and the press did not just activate the palette).
SelNode* SelectPressed(Timeline* timeline, ZPFoldEntry* entry, ChannelHeader* channel,
                       ChannelData* key, int32_t kind, uint32_t qualifiers) {
  // Can return null when no node could be added, so callers must check before they use the result.
  SelNode* node = TLFindSelectionNode(timeline, channel, key, kind);
  if (qualifiers & kQualAdd) {
    if (node != nullptr)
      node->flags |= kNodePressedSelected;
    else
      node = TLAddEntrySelectionNode(timeline, entry, key, kind);
    return node;
  }
  // On an activating press the node may have been found, but the clear removes it, so the pointer
  // has to be replaced by the newly added node.
  if (node == nullptr || TLGetDragState().activating) {
    ClearAllSelections(timeline);
    node = TLAddEntrySelectionNode(timeline, entry, key, kind);
  }
  if (node != nullptr) node->flags |= kNodePressedAlone;
  return node;
}

// Leaves `keep` as the only selected node.
void SelectOnly(Timeline* timeline, SelNode* keep) {
  // The successor is fetched before the removal, because a removed node can no longer be used to
  // walk on.
  for (SelNode* node = First(timeline); node != nullptr;) {
    SelNode* next = Next(node);
    if (node != keep) TLRemoveSelectionNode(node);
    node = next;
  }
}

void Deselect(Timeline* timeline, SelNode* node) {
  // The dragged pointer is dropped first so that it does not outlive the node. Callers must not
  // touch the node after this call.
  if (timeline->draggedNode == node) timeline->draggedNode = nullptr;
  TLRemoveSelectionNode(node);
}

// A press remembers whether it is the second of a double click, for its release.
void RememberPress(const KWCustomEvent* event) {
  TLGetDragState().doubleClick = (event->modifiers & kQualDoubleClick) != 0;
}

// The qualifier may arrive with the release itself or only with the press before it, so both are
// consulted.
bool EndsDoubleClick(const KWCustomEvent* event) {
  return (event->modifiers & kQualDoubleClick) != 0 || TLGetDragState().doubleClick != 0;
}

// Ends the gesture on the Timeline and in the drag state. It runs last in a release, because the
// release branches decide by these very fields. The marker hit is not touched here; BarRelease
// clears it.
void ClearGesture(Timeline* timeline) {
  InfiniteMouseMovesKW(0);
  timeline->draggedNode = nullptr;
  timeline->tangentKey = nullptr;
  timeline->dragChannel = nullptr;
  timeline->timeCursorDrag = 0;
  TLGetDragState().doubleClick = 0;
}

// The double click's numeric entry: the key's value goes through the channel's value so that
// the dialog shows and edits it; OK copies it back.
void AskKeyValue(Timeline* timeline, SelNode* node) {
  ChannelHeader* channel = node->keyChannel;
  ChannelData* key = node->key;
  // A value line or expression bar has no key, so a double click on it opens no dialog.
  if (channel == nullptr || key == nullptr || channel->value == nullptr) return;
  *channel->value = key->value;
  if (channel->GetExpression() != nullptr) return;
  if (AskNumeric(nullptr, channel, nullptr, nullptr, static_cast<const TagItem*>(nullptr))) {
    // Reached when the dialog reports success; otherwise the key keeps its value and no channel
    // change is sent.
    key->value = *channel->value;
    timeline->HandleChannelChange(channel, 1);
  }
}

// Collects the selected keys that an edit may act on, leaving out hidden nodes and nodes of other
// kinds. The copy keeps the list's order, so callers sort the selection first when order matters
// and can then reverse the vector without touching the list.
std::vector<SelNode*> KeyNodes(Timeline* timeline) {
  std::vector<SelNode*> nodes;
  for (SelNode* node = First(timeline); node != nullptr; node = Next(node)) {
    if (node->kind == SelNode::kKey && node->key != nullptr && node->keyChannel != nullptr &&
        !node->IsHidden())
      nodes.push_back(node);
  }
  return nodes;
}

void HoldKey(ChannelData* key) {
  // A key can be reached twice, once as a selected key and again as a neighbour of another. The
  // flag makes the second call do nothing, and a null neighbour at the end of a channel is
  // accepted.
  if (key == nullptr || (key->keyFlags & kKeyHeld)) return;
  // Set before the two calculations below, just as EndTangentHold clears it before repeating them.
  key->keyFlags |= kKeyHeld;
  key->CalcInverseInTangent(key->tanX1, key->tanY1, &key->tanMul1, &key->tanY1Add);
  key->CalcInverseOutTangent(key->tanX2, key->tanY2, &key->tanMul2, &key->tanY2Add);
}

}  // namespace

TLDragState& TLGetDragState() {
  // One state for the whole program, built on first use. Graph and time bar share it, as do
  // different timelines, so it describes a single gesture at a time.
  static TLDragState state;
  return state;
}

// ---- Key moves ----

void MoveSelectedKeys(Timeline* timeline, int32_t frames) {
  if (timeline == nullptr || frames == 0) return;
  // KeyNodes keeps list order, and the move order further down depends on it being sorted.
  SortSelectionList(timeline);
  std::vector<SelNode*> nodes = KeyNodes(timeline);
  for (SelNode* node : nodes) {
    // The shift is divided by the row's time scale and the rounding error is carried to the next
    // call. At scale 2, a shift of 3 gives 1.5, moves 2 frames and keeps -0.5; another 3 gives 1.5
    // - 0.5 = 1 and keeps 0, so 6 frames have become exactly 3.
    const double x = frames / RateRatio(node->entry) + node->remainder;
    const double whole = RoundAway(x);
    // Targets are computed for the whole selection before the first move, so a move that carries
    // another selected key along does not change that key's target.
    node->targetFrame = node->key->frame + whole;
    node->remainder = x - whole;
  }
  // Moving right the last key goes first, so that no key passes another.
  if (frames > 0) std::reverse(nodes.begin(), nodes.end());
  for (SelNode* node : nodes) {
    timeline->MoveChannelData(node->keyChannel, node->key, node->targetFrame);
    // Reads the frame back from the key instead of assuming that the target was reached.
    node->keyFrame = node->key->frame;
  }
}

// Stretches the selection around `frame`, the frame of the dragged key. That key takes the full
// shift while the outermost selected keys stay put, and the keys between take a share. With keys
// at 0, 5, 10 and 20, key 10 dragged 40 pixels at 10 pixels per frame and scale 1 goes to 14, key
// 5 goes to 7, and 0 and 20 stay.
void StretchSelectedKeys(Timeline* timeline, int32_t pixels, double frame) {
  if (timeline == nullptr || pixels == 0 || timeline->pixelsPerFrame <= 0) return;
  SortSelectionList(timeline);
  std::vector<SelNode*> nodes = KeyNodes(timeline);
  if (nodes.empty()) return;
  // e and f become the lowest and highest selected frames, the two fixed ends of the stretch.
  double e = nodes.front()->key->frame;
  double f = e;
  for (SelNode* node : nodes) {
    e = std::min<double>(e, node->key->frame);
    f = std::max<double>(f, node->key->frame);
  }
  const bool right = pixels > 0;
  // Moving right, the rightmost key goes first, so that each key is limited by the new position of
  // its right neighbour and not by the old one.
  if (right) std::reverse(nodes.begin(), nodes.end());
  // Every frame is read before anything moves: a linked partner's key moves with its twin, so
  // by its own turn its frame is already the new one. One move for each linked group and frame.
  std::vector<int32_t> before;
  before.reserve(nodes.size());
  for (SelNode* node : nodes) before.push_back(node->key->frame);
  std::set<std::pair<const void*, int32_t>> linkedMoved;
  for (size_t i = 0; i < nodes.size(); ++i) {
    SelNode* node = nodes[i];
    ChannelData* key = node->key;
    const int32_t h = before[i];
    // Linked channels under one parent count as one group. The first node of a group at a given
    // frame does the move, and the insert fails for its twins, which are skipped.
    if (node->keyChannel->IsLinked() && node->keyChannel->GetParent() != nullptr &&
        !linkedMoved.insert({node->keyChannel->GetParent(), h}).second)
      continue;
    // Full weight holds for the dragged key itself. On either side the weight falls linearly to 0
    // at the outermost key.
    double l = 1.0;
    if (h < frame && frame != e)
      l = (h - e) / (frame - e);
    else if (h > frame && frame != f)
      l = (f - h) / (f - frame);
    const double x = l * pixels / (timeline->pixelsPerFrame * RateRatio(node->entry)) +
                     node->remainder;
    const double whole = RoundAway(x);
    node->remainder = x - whole;
    double target = h + whole;
    // A key stops one frame short of its neighbour in the direction of travel, selected or not, so
    // two keys cannot land on the same frame. Frames cut off here are not carried on; the
    // remainder holds just the rounding fraction.
    if (right) {
      if (ChannelData* next = key->NextKey()) target = std::min<double>(target, next->frame - 1);
      // Keeps a carried remainder from moving a key backwards: with weight 0 and a remainder of
      // -0.5 the shift rounds to -1, and this bound leaves the key where it was.
      target = std::max<double>(target, h);
    } else {
      if (ChannelData* prev = key->PrevKey()) target = std::max<double>(target, prev->frame + 1);
      target = std::min<double>(target, h);
    }
    timeline->MoveChannelData(node->keyChannel, key, target);
    node->keyFrame = key->frame;
  }
}

// ---- Held tangents ----

void BeginTangentHold(Timeline* timeline) {
  if (timeline == nullptr) return;
  // The neighbours are held along with each selected key, because moving a key also changes the
  // length of the curve segments that those neighbours share with it.
  for (SelNode* node : KeyNodes(timeline)) {
    HoldKey(node->key);
    HoldKey(node->key->PrevKey());
    HoldKey(node->key->NextKey());
  }
}

// Walks every key of each selected node's channel, not just the selected keys, because
// BeginTangentHold also marked neighbours that have no node of their own. The list of finished
// channels saves a second walk when several keys of one channel are selected.
void EndTangentHold(Timeline* timeline) {
  if (timeline == nullptr) return;
  std::vector<ChannelHeader*> done;
  for (SelNode* node = First(timeline); node != nullptr; node = Next(node)) {
    ChannelHeader* channel = node->keyChannel;
    if (channel == nullptr || std::find(done.begin(), done.end(), channel) != done.end()) continue;
    done.push_back(channel);
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ) {
      auto* key = static_cast<ChannelData*>(n);
      if ((key->keyFlags & kKeyHeld) == 0) continue;
      // The flag is cleared before the slopes are computed from the stored handles, so the
      // calculation sees a key that is no longer held.
      key->keyFlags &= ~kKeyHeld;
      key->CalcInverseInTangent(key->tanX1, key->tanY1, &key->tanMul1, &key->tanY1Add);
      key->CalcInverseOutTangent(key->tanX2, key->tanY2, &key->tanMul2, &key->tanY2Add);
    }
  }
}

void OffsetRubberBand(TLRubberBand* band, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  if (band == nullptr) return;
  band->startX += dx;
  band->startY += dy;
  band->width += dw;
  band->height += dh;
}

// ---- Graph mode ----

namespace {

// Catches what lies under the pointer and prepares the drag. An early return leaves draggedNode
// and tangentKey unset by this press, so the following moves find nothing to edit from it.
void GraphPress(Timeline* timeline, KWCustomEvent* event) {
  RememberPress(event);
  TLDragState& state = TLGetDragState();
  // Remembers the visible value range for the scrolling in GraphKeyMove. With yTop 10, a bitmap
  // height of 215 and 20 pixels per unit, the bottom is 10 - 200 / 20 = 0. A scale that is not
  // positive gives an empty range and avoids the division.
  state.pressYTop = timeline->yTop;
  state.pressYBottom = timeline->yScale > 0
                           ? timeline->yTop - (timeline->bitmapHeight - 15) / timeline->yScale
                           : timeline->yTop;
  // The undo snapshot is taken by the first real move, so a plain click does not record a drag.
  state.graphFirstMove = 1;
  timeline->lastHitChannel = nullptr;
  ZPFoldEntry* entry = nullptr;
  ChannelData* key = nullptr;
  int32_t ox = 0;
  int32_t oy = 0;
  int32_t code = TLGraphHitTest(timeline, event->x, event->y, &entry, &key, &ox, &oy);
  timeline->lastHitCode = code;
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  const uint32_t qualifiers = event->modifiers;

  // A press on the bare curve inserts a key there, and the switch below then treats it like a
  // press on an existing key, so it can be dragged at once.
  if (code == kTLHitCurve) {
    if (channel == nullptr) return;
    const double frame = GlobalToEntryTime(entry, pixel_to_frame(timeline, event->x));
    // The new key goes on the row's own frame even on a normalised-time channel.
    const uint32_t flags = channel->flags;
    channel->SetNormalizedTime(0);
    key = TLInsertKeyAtFrame(timeline, channel, ToInt(RoundAway(frame)));
    // Restored before the null check, so that a failed insertion also leaves the channel's flags
    // as they were.
    channel->flags = flags;
    if (key == nullptr) return;
  }
  switch (code) {
    case kTLHitKey:
    case kTLHitValueLine:
    case kTLHitCurve: {
      if (channel == nullptr) return;
      SelNode* node = SelectPressed(timeline, entry, channel, key, SelNode::kKey, qualifiers);
      if (node == nullptr) return;
      // Starts from the exact value and gathers the pointer's movement from there. Without a key,
      // the channel's own value is the one dragged.
      timeline->accumulator =
          key != nullptr ? key->value : (channel->value != nullptr ? *channel->value : 0.0);
      // Kept as a fractional frame for the whole drag, since the key itself sits on whole frames.
      timeline->dragFrame = key != nullptr ? key->frame : 0.0;
      timeline->draggedNode = node;
      timeline->lastHitChannel = channel;
      TLValidateSelection(timeline);
      BeginTangentHold(timeline);
      // A new key node carries a whole frame of remainder: a drag starts from none.
      for (SelNode* n = First(timeline); n != nullptr; n = Next(n)) n->remainder = 0;
      // A value line has no key to move in time: its drag always changes the value.
      gValueDrag = true;
      // Leaves before the key is used below; gValueDrag is already set for this case.
      if (key == nullptr) break;
      gValueDrag = (qualifiers & kQualTimeDrag) == 0;
      if (channel->IsValueLocked()) gValueDrag = !gValueDrag;
      if (gValueDrag) {
        timeline->feedbackText[0] = 0;
        SetCursor(timeline, kCursorValueDrag);
      } else if (!channel->IsTimeLocked()) {
        ShowFrame(timeline, key->frame);
        SetCursor(timeline, kCursorTimeDrag);
      }
      break;
    }
    case kTLHitInTangent:
    case kTLHitOutTangent: {
      if (key == nullptr || channel == nullptr) return;
      timeline->tangentKey = key;
      timeline->dragChannel = channel;
      timeline->dragPart = code;
      // The two slopes count as equal when they agree to six decimals: 0.5 and 0.5000004 both
      // truncate to 500000. The small addend keeps a product just below a whole number from
      // dropping to the next lower one.
      const bool same = std::trunc(key->tanY1Add * 1e6 + 1e-7) == std::trunc(key->tanY2Add * 1e6 + 1e-7);
      // Handles that were equal move together and unequal ones move alone; the unify qualifier
      // reverses that for this drag.
      state.unifiedTangents = (qualifiers & kQualUnify) ? !same : same;
      timeline->accumulator = code == kTLHitInTangent ? key->tanY1 : key->tanY2;
      break;
    }
    case kTLHitTimeCursor:
      timeline->timeCursorDrag = 1;
      // The pointer's position in scrolled content, not in the window, is the starting point for
      // scrubbing.
      timeline->accumulator = timeline->scroll + event->x;
      break;
    default:
      break;
  }
}

void GraphKeyMove(Timeline* timeline, KWCustomEvent* event, SelNode* node) {
  TLDragState& state = TLGetDragState();
  ChannelHeader* channel = node->keyChannel;
  // A channel driven by an expression is not changed by dragging its keys.
  if (channel == nullptr || channel->GetExpression() != nullptr) return;
  if (!gValueDrag && channel->IsTimeLocked()) return;
  // Recorded after the lock and expression tests, so a refused drag leaves no undo entry, and
  // before the first change, so the snapshot holds the old state.
  if (state.graphFirstMove) {
    TLSnapshotSelectedChannels(timeline, kStrGraphKeyDrag);
    state.graphFirstMove = 0;
  }
  ChannelData* key = node->key;
  if (!gValueDrag) {
    if (key == nullptr) return;
    InfiniteMouseMovesKW(0);
    // Adds up absolute frames, so slow movement is not lost. With key 10 at time scale 1 and 8
    // pixels per frame, a move of 5 pixels gives 10.625 and the key stays; the next gives 11.25
    // and the key goes to 11.
    timeline->dragFrame += event->dx / timeline->pixelsPerFrame;
    double target = timeline->dragFrame;
    // Snapping works on the timeline's frames, so the target is converted from the row's time and
    // back. dragFrame itself stays unsnapped, which lets the key come free again as the pointer
    // moves on.
    if (event->modifiers & kQualAdd)
      target = GlobalToEntryTime(
          node->entry, TLSnapFrame(timeline, EntryToGlobalTime(node->entry, target), kSnapCurrentOrZero));
    MoveSelectedKeys(timeline, ToInt(std::trunc(target - key->frame)));
    ShowFrame(timeline, key->frame);
    SetCursor(timeline, kCursorTimeDrag);
    node->flags &= ~kNodeValueShown;
    return;
  }
  InfiniteMouseMovesKW(1);
  const double scale = channel->info != nullptr ? channel->info->valueMul : 1.0;
  // The product is the divisor of the next line: pixels per stored unit of value.
  if (timeline->yScale * scale == 0.0) return;
  // Screen y grows downward, so moving down lowers the value. With yScale 20 and a multiplier of
  // 1, a move of 10 pixels takes off 0.5.
  timeline->accumulator -= event->dy / (timeline->yScale * scale);
  double* value = key != nullptr ? &key->value : channel->value;
  if (value == nullptr) return;
  // The argument is the current value minus the wanted one, so an upward drag passes a negative
  // number when the scale is positive.
  if (timeline->accumulator != *value) TLOffsetSelectedValues(timeline, *value - timeline->accumulator);
  // The view follows a value dragged past its top or bottom.
  const double add = channel->info != nullptr ? channel->info->valueAdd : 0.0;
  // Read through the pointer after the offset, so this is the new value, converted to the units in
  // which the view is scaled.
  const double shown = (*value + add) * scale;
  // Compared with the range at the press, not with the scrolled one. For a range of 10 to 0, a
  // value of 12 sets the top to 12, and a value of -2 sets it to 10 - 0 - 2 = 8, which puts -2 at
  // the bottom edge.
  if (shown >= state.pressYTop)
    timeline->yTop = shown;
  else if (shown <= state.pressYBottom)
    timeline->yTop = state.pressYTop - state.pressYBottom + shown;
  timeline->feedbackText[0] = 0;
  SetCursor(timeline, kCursorValueDrag);
  node->flags |= kNodeValueShown;
}

// Changes length and height of one handle, limits the length by the neighbouring key, then
// recomputes the slope and copies it to the other side when the handles are unified.
void GraphTangentMove(Timeline* timeline, KWCustomEvent* event) {
  TLDragState& state = TLGetDragState();
  ChannelData* key = timeline->tangentKey;
  ChannelHeader* channel = timeline->dragChannel;
  if (key == nullptr || channel == nullptr) return;
  InfiniteMouseMovesKW(1);
  if (state.graphFirstMove) {
    if (ChannelHeader* parent = channel->GetParent())
      Add_Channel_to_Undo(ZPChannelBase::FromHeader(parent), kStrTangentDrag, 0);
    state.graphFirstMove = 0;
  }
  const bool in = timeline->dragPart == kTLHitInTangent;
  // The handle reaches toward this key. At the end of a channel there is none, and the infinite
  // gap then removes the upper limit on the length.
  ChannelData* neighbour = in ? key->PrevKey() : key->NextKey();
  const double gap = neighbour != nullptr ? std::abs(static_cast<double>(key->frame - neighbour->frame))
                                          : HUGE_VAL;
  double ratio = 1.0;
  // When the display is not time based, the channel's whole key span counts as 100, so the pixel
  // factor is scaled by 100 / span. An empty list, a single key or a span below 1 keeps the ratio
  // at 1.
  if (!timeline->IsTimeBased()) {
    MinNode* head = channel->keys.lh_Head.ln_Succ;
    MinNode* tail = channel->keys.lh_Tail.ln_Pred;
    if (head->ln_Succ != nullptr && tail->ln_Pred != nullptr) {
      const double span = static_cast<ChannelData*>(tail)->frame - static_cast<ChannelData*>(head)->frame;
      if (span >= 1) ratio = 100.0 / span;
    }
  }
  // Pixels per stored unit of length, where three stored units make one frame. At 12 pixels per
  // frame and ratio 1 this is 4, so a move of 8 pixels changes the length by 2.
  const double perStored = ratio * timeline->pixelsPerFrame / 3.0;
  // The incoming handle points left, so moving the pointer left lengthens it; the outgoing handle
  // does the opposite.
  double length = in ? key->tanX1 - event->dx / perStored : key->tanX2 + event->dx / perStored;
  // The lower limit keeps the handle from collapsing to zero length or flipping over. The upper
  // one, three stored units per frame of gap, ends at the neighbour: a gap of 5 frames allows 15.
  length = std::min(std::max(length, 0.1), 3.0 * gap);
  const double scale = channel->info != nullptr ? channel->info->valueMul : 1.0;
  const double perValue = scale * timeline->yScale / 3.0;
  if (perValue == 0.0) return;
  // The signs mirror each other because the handles point in opposite directions: pulling the left
  // one down or the right one up both make the curve rise.
  timeline->accumulator += (in ? event->dy : -event->dy) / perValue;
  // A copy, so levelling does not alter the accumulator and the handle can leave the level
  // position as the drag goes on.
  double value = timeline->accumulator;
  // A nearly level handle snaps level.
  if ((event->modifiers & kQualAdd) && std::abs(perValue * value) < 30.0) value = 0.0;
  if (in) {
    key->tanX1 = static_cast<float>(length);
    key->tanY1 = static_cast<float>(value);
    key->CalcInverseInTangent(length, value, &key->tanMul1, &key->tanY1Add);
    // The slope alone is shared; the opposite handle keeps its own length and stored height.
    if (state.unifiedTangents) key->tanY2Add = key->tanY1Add;
  } else {
    key->tanX2 = static_cast<float>(length);
    key->tanY2 = static_cast<float>(value);
    key->CalcInverseOutTangent(length, value, &key->tanMul2, &key->tanY2Add);
    if (state.unifiedTangents) key->tanY1Add = key->tanY2Add;
  }
  TLSetKeyEase(timeline, channel, key->frame, key->tanMul1, key->tanMul2);
}

// Settles the gesture by priority: double click, then drag, then click on something already
// selected, then plain click. Handles, the time cursor and empty ground follow when no node was
// caught.
void GraphRelease(Timeline* timeline, KWCustomEvent* event) {
  const uint32_t qualifiers = event->modifiers;
  if (SelNode* node = timeline->draggedNode) {
    timeline->ClearPendingKeyframes(1);
    if (EndsDoubleClick(event)) {
      AskKeyValue(timeline, node);
    } else if (qualifiers & kQualMoved) {
      // The press was used for a drag, so the node stays selected and the pending deselection is
      // dropped.
      node->flags &= ~kNodePressedSelected;
      timeline->HandleChannelChange(node->keyChannel, 1);
    } else if (node->flags & kNodePressedSelected) {
      Deselect(timeline, node);
    } else if ((node->flags & kNodePressedAlone) && (qualifiers & kQualButton1)) {
      SelectOnly(timeline, node);
    }
    EndTangentHold(timeline);
  } else if (timeline->tangentKey != nullptr) {
    timeline->HandleChannelChange(timeline->dragChannel, 1);
  } else if (timeline->timeCursorDrag) {
    timeline->HandleFrameChange(timeline->GetCurrentFrame(), 0);
  } else if ((qualifiers & kQualMoved) == 0 && timeline->gadget != nullptr &&
             timeline->gadget->IsDragging()) {
    // A click that caught nothing and did not move empties the selection.
    ClearAllSelections(timeline);
  }
  ClearGesture(timeline);
}

}  // namespace

// Entry point for mouse events of the graph. It returns 1 on every path; unknown codes leave
// before the redraw, while handled ones redraw even when nothing was changed.
int32_t GraphCustomFunc(KWCustomEvent* event) {
  if (event == nullptr) return 1;
  Timeline* timeline = TimelineOf(event);
  if (timeline == nullptr) return 1;
  switch (event->code) {
    case kPress:
      GraphPress(timeline, event);
      break;
    case kMove:
      if ((event->modifiers & kQualMoved) == 0) break;
      // At most one target is served, with the dragged node first, then the handle, then the time
      // cursor.
      if (SelNode* node = timeline->draggedNode)
        GraphKeyMove(timeline, event, node);
      else if (timeline->tangentKey != nullptr)
        GraphTangentMove(timeline, event);
      else if (timeline->timeCursorDrag)
        TLScrubTime(timeline, event);
      break;
    case kRelease:
      GraphRelease(timeline, event);
      break;
    default:
      return 1;
  }
  RedrawTimeline(timeline);
  return 1;
}

// ---- Time-bar mode ----

namespace {

ZPChannelFolder* MarkerFolder(ZPFoldEntry* entry) {
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  // The folder flag is tested first, so that the cast is tried just for channels that claim to be
  // folders.
  auto* folder = channel != nullptr && channel->IsFolder()
                     ? dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel))
                     : nullptr;
  KW_ASSERT_MSG(folder != nullptr, "a marker row without a channel folder");
  return folder;
}

// Adds a node for each key on exactly this frame in the whole tree below the folder. Keys that are
// already selected are skipped, so no key gets two nodes, and children without a value are still
// searched for descendants.
void SelectFolderKeys(Timeline* timeline, ChannelHeader* folder, int32_t frame) {
  for (ChannelHeader* child = folder->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->value != nullptr) {
      if (ChannelData* key = GetKeyframe(child, frame))
        if (TLFindSelectionNode(timeline, child, key, SelNode::kKey) == nullptr)
          TLAddSelectionNode(timeline, child, key, SelNode::kKey);
    }
    SelectFolderKeys(timeline, child, frame);
  }
}

// The list's selected rows become the selected nodes' channel rows.
void SelectNodeRows(Timeline* timeline) {
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  if (manager == nullptr) return;
  // Starts from an empty row selection, so rows whose nodes are gone do not stay highlighted.
  // Folder rows are left out below.
  manager->DeselectAll(false);
  for (SelNode* node = First(timeline); node != nullptr; node = Next(node)) {
    if (node->entry != nullptr && node->entry->GetChannel() != nullptr &&
        !node->entry->GetChannel()->IsFolder())
      manager->SelectEntry(node->entry, false, false);
  }
}

void BarPress(Timeline* timeline, KWCustomEvent* event) {
  RememberPress(event);
  TLDragState& state = TLGetDragState();
  state.barFirstMove = 1;
  ZPFoldEntry* entry = nullptr;
  ChannelData* key = nullptr;
  ZPMarker* marker = nullptr;
  int32_t code = TLBarHitTest(timeline, event->x, event->y, event->modifiers, &entry, &key, &marker);
  timeline->lastHitCode = code;
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  // Leaves before anything is caught or selected, so an unavailable channel does not react to the
  // press.
  if (channel != nullptr && channel->IsUnavailable()) return;
  const uint32_t qualifiers = event->modifiers;
  const double pressed = GlobalToEntryTime(entry, pixel_to_frame(timeline, event->x));

  if (code == kTLHitCurve) {
    if (channel == nullptr) return;
    // Takes the frame the pointer is in, not the nearest one as in the graph: at 12.7 the key goes
    // to 12 here and to 13 there.
    key = TLInsertKeyAtFrame(timeline, channel, ToInt(std::trunc(pressed)));
    if (key == nullptr) return;
    code = kTLHitKey;
  }
  switch (code) {
    case kTLHitKey:
    case kTLHitExpression:
    case kTLHitFolderKey: {
      if (channel == nullptr) return;
      // Editing is prepared when the row was selected before this press. The test therefore has to
      // precede the selection code below, which would select the row itself.
      if (code == kTLHitExpression && !state.activating && (qualifiers & kQualButton1) &&
          (qualifiers & kQualNoExpressionEdit) == 0 && channel->GetExpression() != nullptr &&
          timeline->GetListManager() != nullptr &&
          timeline->GetListManager()->IsEntrySelected(entry) && !channel->ObjectIsHilighted2()) {
        if (TLActionHandler* handler = ActionHandlerOf(timeline)) {
          // The gadget places the editor over the row and gives it the script; without one
          // the row is only remembered.
          if (timeline->gadget != nullptr)
            timeline->gadget->PrepareEditor(entry);
          else
            handler->SetRowToEdit(entry);
          handler->CanEditOnPress(qualifiers);
        }
      }
      // An expression bar is selected as a whole, by a node without a key; such a node cannot be
      // dragged, as BarMove requires a key.
      ChannelData* selected = code == kTLHitExpression ? nullptr : key;
      SelNode* node = nullptr;
      node = SelectPressed(timeline, entry, channel, selected, SelNode::kKey, qualifiers);
      if (code == kTLHitFolderKey && key != nullptr) {
        // The hit names a descendant's key; the summary row under the pointer gathers the
        // keys of all its descendants on that frame.
        ZPFoldEntry* row = timeline->rowsGadget != nullptr
                               ? timeline->rowsGadget->GetEntryAt(event->y)
                               : nullptr;
        if (row != nullptr && row->GetChannel() != nullptr)
          SelectFolderKeys(timeline, row->GetChannel(), key->frame);
      }
      timeline->lastHitChannel = channel;
      timeline->draggedNode = node;
      // Counts pending frames from zero here, unlike in the graph, where it starts from the key's
      // value.
      timeline->accumulator = 0;
      TLValidateSelection(timeline);
      SelectNodeRows(timeline);
      BeginTangentHold(timeline);
      for (SelNode* n = First(timeline); n != nullptr; n = Next(n)) n->remainder = 0;
      break;
    }
    case kTLHitTrimIn:
    case kTLHitTrimOut:
    case kTLHitSlide:
    case kTLHitSlip: {
      if (channel == nullptr) return;
      // The hit code doubles as the node's kind, so each part of a bar can be selected separately.
      // This is also how moves and releases tell parts from keys.
      SelNode* node = TLFindSelectionNode(timeline, channel, nullptr, code);
      if (node != nullptr) {
        node->flags |= kNodePressedSelected;
      } else {
        // A part that was not selected replaces the selection, or joins it with the add qualifier.
        // In the first case the row selection is emptied as well.
        if (!(qualifiers & kQualAdd)) ClearAllSelections(timeline);
        node = TLAddEntrySelectionNode(timeline, entry, nullptr, code);
        if (!(qualifiers & kQualAdd) && timeline->GetListManager() != nullptr)
          timeline->GetListManager()->DeselectAll(true);
      }
      if (ZPOperator* op = channel->GetOperator()) op->ChannelEntrySelected(channel, qualifiers);
      timeline->dragPart = code;
      timeline->draggedNode = node;
      timeline->dragChannel = channel;
      timeline->lastHitChannel = channel;
      timeline->accumulator = 0;
      TrimInfo trim;
      if (TLRowTrimInfo(entry, &trim)) {
        // The unsnapped edges of the drag. Slipping follows the media range, while the other parts
        // follow the layer's own range.
        state.runningStart = code == kTLHitSlip ? trim.mediaIn : trim.layerIn;
        state.runningEnd = code == kTLHitSlip ? trim.mediaOut : trim.layerOut;
      }
      TLValidateSelection(timeline);
      break;
    }
    case kTLHitTimeCursor:
      timeline->timeCursorDrag = 1;
      timeline->accumulator = timeline->scroll + event->x;
      break;
    case kTLHitMarker:
      if (marker != nullptr) timeline->markerHit.Set(entry, MarkerFolder(entry), marker);
      break;
    case kTLHitNewMarker: {
      ZPChannelFolder* folder = MarkerFolder(entry);
      ZPMarkerList* markers = folder->GetMarkerList();
      const double frame = std::trunc(pressed);
      // A frame that already has a marker gets no second one.
      if (markers == nullptr || markers->GetMarker(frame)) break;
      // The undo item is created before the marker is added, so that it is built from the list
      // without it.
      new ZPMarkerListUndoItem(*folder, kStrAddMarker, 0);
      KWCShdPtr<ZPMarker> added = markers->AddMarker(frame);
      if (added) timeline->markerHit.Set(entry, folder, added.get());
      // Dragging the new marker within the same gesture then belongs to the undo item made here,
      // because BarMove creates one on a first move.
      state.barFirstMove = 0;
      break;
    }
    default:
      break;
  }
}

// Follows the pointer with unsnapped running edges, derives a snapped and limited position from
// them, and shifts the selection by the difference to the position the row has now. Since snapping
// and limits do not touch the running edges, the part comes free when the pointer has moved far
// enough.
void BarPartMove(Timeline* timeline, KWCustomEvent* event, SelNode* node) {
  TLDragState& state = TLGetDragState();
  ZPFoldEntry* entry = node->entry;
  if (timeline->pixelsPerFrame <= 0) return;
  timeline->accumulator += event->dx / (RateRatio(entry) * timeline->pixelsPerFrame);
  const double u = GlobalToEntryTime(entry, timeline->GetCurrentFrame());
  int32_t w = 0;
  // Whole frames are taken out and the fraction stays for the next event. The rest still runs when
  // w is 0, since the snap setting may have changed.
  if (std::abs(timeline->accumulator) >= 1) {
    // The hair against rounding errors leans away from zero: toward zero it would make a
    // leftward drag of whole frames lose one frame at every step.
    w = ToInt(std::trunc(timeline->accumulator + std::copysign(5e-7, timeline->accumulator)));
    timeline->accumulator -= w;
  }
  TrimInfo trim;
  if (!TLRowTrimInfo(entry, &trim) && !(timeline->dragChannel != nullptr &&
                                         timeline->dragChannel->GetTrimInfo(&trim)))
    return;
  // The snapping distance is ten pixels expressed in frames, so at 5 pixels per frame it is 2
  // frames.
  const double near = 10.0 / timeline->pixelsPerFrame;
  const bool snap = (event->modifiers & kQualAdd) != 0;
  double shift = 0;
  switch (timeline->dragPart) {
    case kTLHitSlide:
    case kTLHitSlip: {
      state.runningStart += w;
      state.runningEnd += w;
      const double base = timeline->dragPart == kTLHitSlip ? trim.mediaIn : trim.layerIn;
      double start = state.runningStart;
      if (snap) {
        // The length is needed to place the start when it is the end that snaps to the current
        // frame.
        const double length = state.runningEnd - state.runningStart;
        const double toCurrent = std::abs(state.runningStart - u);
        const double endToCurrent = std::abs(state.runningEnd - u);
        const double toZero = std::abs(state.runningStart);
        double best = 1000000;
        double snapped = start;
        // The nearest of three positions wins, and the earlier one on a tie. With the range at 101
        // to 151, the current frame 100 and a distance of 2, the start becomes 100; a row now at
        // 95 is shifted by 5.
        if (toCurrent < best) best = toCurrent, snapped = u;
        if (endToCurrent < best) best = endToCurrent, snapped = u - length;
        if (toZero < best) best = toZero, snapped = 0;
        if (best < near) start = snapped;
      }
      shift = start - base;
      break;
    }
    case kTLHitTrimIn: {
      state.runningStart += w;
      double in = state.runningStart;
      // Snapping is left out when the layer would be no longer than the snapping distance, so a
      // short layer can still be trimmed freely.
      if (snap && trim.layerOut - in > near && std::abs(in - u) < near) in = u;
      in = std::min<double>(in, trim.layerOut);
      // A layer limited by its media cannot start before the media does; the bound above already
      // stopped the start at the layer's end.
      if (trim.flags & kTrimMediaLimited) in = std::max<double>(in, trim.mediaIn);
      shift = in - trim.layerIn;
      break;
    }
    case kTLHitTrimOut: {
      state.runningEnd += w;
      double out = state.runningEnd;
      if (snap && out - trim.layerIn > near && std::abs(out - u) < near) out = u;
      // Mirrors the start: the end may not pass the layer's start, nor the media's end when the
      // layer is limited by it.
      out = std::max<double>(out, trim.layerIn);
      if (trim.flags & kTrimMediaLimited) out = std::min<double>(out, trim.mediaOut);
      shift = out - trim.layerOut;
      break;
    }
    default:
      return;
  }
  // The 0 in second place marks a step of a drag in progress; BarRelease closes the drag with a
  // shift of 0 and a 1 there. The first-move flag goes along and is dropped right after.
  timeline->ShiftSelectionsInTime(ToInt(RoundAway(shift)), 0, event->modifiers, state.barFirstMove);
  state.barFirstMove = 0;
  // Read again, because the shift has changed the range and the text has to show the new one.
  if (TLRowTrimInfo(entry, &trim) || (timeline->dragChannel != nullptr &&
                                      timeline->dragChannel->GetTrimInfo(&trim))) {
    char in[30];
    char out[30];
    timeline->TimecodeToString(in, ToInt(trim.layerIn), sizeof(in));
    timeline->TimecodeToString(out, ToInt(trim.layerOut), sizeof(out));
    // Two timecodes and the brackets fit the feedback line (59 of its 60 bytes).
    std::snprintf(timeline->feedbackText, sizeof(timeline->feedbackText), "[%.28s,%.28s]", in,
                  out);
  }
}

// Sends the movement to what the press caught: a part of a bar, the time cursor, a marker or the
// selected keys, tested in that order.
void BarMove(Timeline* timeline, KWCustomEvent* event) {
  TLDragState& state = TLGetDragState();
  if (TLActionHandler* handler = ActionHandlerOf(timeline))
    if (handler->GetRowToEdit() != nullptr) handler->CancelArm(event->modifiers & 0x7);
  SelNode* node = timeline->draggedNode;
  if (node != nullptr && node->kind != SelNode::kKey) {
    BarPartMove(timeline, event, node);
    return;
  }
  if (node == nullptr || node->key == nullptr) {
    if (timeline->timeCursorDrag) {
      TLScrubTime(timeline, event);
      state.barFirstMove = 0;
      return;
    }
    KWCShdPtr<ZPMarker> marker = timeline->markerHit.GetMarker();
    ZPChannelFolder* folder = timeline->markerHit.GetFolder();
    if (node == nullptr && timeline->markerHit.IsHit() && marker && !marker->IsLocked() &&
        folder != nullptr) {
      // One undo item for the whole drag, made before the marker changes; a marker created by this
      // same press has already cleared the flag.
      if (state.barFirstMove) new ZPMarkerListUndoItem(*folder, kStrMoveMarker, 0);
      // As with keys, the rounding error is carried on. A move of 0.6 frames rounds to 1 and
      // leaves -0.4; another 0.6 makes 0.2, which moves nothing.
      timeline->accumulator += event->dx / timeline->pixelsPerFrame;
      const double time = marker->GetTime();
      const double moved =
          (event->modifiers & kQualAdd)
              ? TLSnapFrame(timeline, time + timeline->accumulator, kSnapCurrentOrZero) - time
              : RoundAway(timeline->accumulator);
      const int32_t d = ToInt(std::trunc(moved));
      timeline->accumulator -= d;
      timeline->MoveSelectedMarker(d, state.barFirstMove);
      ShowFrame(timeline, marker->GetTime());
    }
    state.barFirstMove = 0;
    return;
  }
  ChannelHeader* channel = node->keyChannel;
  // Keys of an expression-driven or time-locked channel stay put, and the return comes before the
  // undo snapshot.
  if (channel == nullptr || channel->GetExpression() != nullptr || channel->IsTimeLocked()) return;
  if (state.barFirstMove) TLSnapshotSelectedChannels(timeline, kStrBarKeyDrag);
  timeline->accumulator += event->dx / timeline->pixelsPerFrame;
  ChannelData* key = node->key;
  // The snapped distance is measured from the key's present frame to the snapped target; without
  // snapping it is the pending movement, rounded.
  const double moved =
      (event->modifiers & kQualAdd)
          ? TLSnapFrame(timeline, key->frame + timeline->accumulator, kSnapCurrentOrZero) - key->frame
          : RoundAway(timeline->accumulator);
  const int32_t whole = ToInt(std::trunc(moved));
  timeline->accumulator -= whole;
  // Stretching takes the raw pixels, because it does its own rounding per key, while a plain move
  // takes the whole frames computed above.
  if (event->modifiers & kQualStretch)
    StretchSelectedKeys(timeline, event->dx, key->frame);
  else
    MoveSelectedKeys(timeline, whole);
  ShowFrame(timeline, key->frame);
  state.barFirstMove = 0;
}

// Settles the gesture: parts of bars first, then a double click on a marker, then keys, the time
// cursor and empty ground. Tangents are let go and the caught state is cleared whichever branch
// ran.
void BarRelease(Timeline* timeline, KWCustomEvent* event) {
  const uint32_t qualifiers = event->modifiers;
  SelNode* node = timeline->draggedNode;
  if (node != nullptr && node->kind != SelNode::kKey) {
    if (qualifiers & kQualMoved) {
      // The drag cancels the pending deselection, and the next call ends the shift that the moves
      // have built up.
      node->flags &= ~kNodePressedSelected;
      timeline->ShiftSelectionsInTime(0, 1, qualifiers, 0);
    } else if (node->flags & kNodePressedSelected) {
      // With the add qualifier a click on a selected part takes it out of the selection. Without
      // it the part stays as the sole selection, and its flag is cleared because the node lives
      // on.
      if (qualifiers & kQualAdd) {
        Deselect(timeline, node);
      } else {
        SelectOnly(timeline, node);
        node->flags &= ~kNodePressedSelected;
      }
    }
  } else if (EndsDoubleClick(event) && timeline->markerHit.IsHit()) {
    // The shared pointer holds the marker while the dialog is open.
    KWCShdPtr<ZPMarker> marker = timeline->markerHit.GetMarker();
    ZPChannelFolder* folder = timeline->markerHit.GetFolder();
    KWCApplication* app = KWCApplication::GetApplication();
    if (marker && folder != nullptr && app != nullptr) {
      ZPMarkerDialog dialog(*app, *folder, marker);
      dialog.DoModal(0);
    }
  } else if (node != nullptr) {
    // Goes on with the edit that the press prepared; BarMove asks for it to be cancelled once the
    // pointer moves.
    if (TLActionHandler* handler = ActionHandlerOf(timeline))
      if (handler->GetRowToEdit() != nullptr)
        handler->ArmEdit(TLEditTicks(), qualifiers);
    timeline->ClearPendingKeyframes(1);
    if (EndsDoubleClick(event)) {
      AskKeyValue(timeline, node);
    } else if (qualifiers & kQualMoved) {
      node->flags &= ~kNodePressedSelected;
      timeline->HandleChannelChange(node->keyChannel, 1);
    } else if (node->flags & kNodePressedSelected) {
      Deselect(timeline, node);
    }
  } else if (timeline->timeCursorDrag) {
    timeline->HandleFrameChange(timeline->GetCurrentFrame(), 0);
  } else if ((qualifiers & kQualMoved) == 0 && timeline->lastHitCode != kTLHitForbidden &&
             !timeline->markerHit.IsHit() && timeline->gadget != nullptr &&
             timeline->gadget->IsDragging()) {
    // Clears the selection for a click on empty ground, but not after a click on a marker or on a
    // place the hit test reported as forbidden.
    ClearAllSelections(timeline);
  }
  EndTangentHold(timeline);
  ClearGesture(timeline);
  // Done last, because the double click and the empty-ground test above both ask for the marker
  // hit.
  timeline->markerHit.Clear();
}

}  // namespace

// Entry point for mouse events of the time bar, with the same rules as the graph's: 1 is returned
// on every path, and unknown codes cause no redraw.
int32_t TimebarCustomFunc(KWCustomEvent* event) {
  if (event == nullptr) return 1;
  Timeline* timeline = TimelineOf(event);
  if (timeline == nullptr) return 1;
  switch (event->code) {
    case kPress:
      BarPress(timeline, event);
      break;
    case kMove:
      if ((event->modifiers & kQualMoved) == 0) break;
      BarMove(timeline, event);
      break;
    case kRelease:
      BarRelease(timeline, event);
      break;
    default:
      return 1;
  }
  RedrawTimeline(timeline);
  return 1;
}
