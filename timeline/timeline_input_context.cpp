/*
 * Carries out the edit commands of the timeline. One context works on keys: it copies the selected
 * rows' channels into records, then pastes them at the current frame by shifting each key by one
 * common offset. A second context fronts it together with the fold list's context and chooses
 * between them by whether the first selected row is a channel row. Both find their rows by walking
 * TLNextSelectedChannel from a null row, so a command sees the selection as it stands at that
 * moment. The focus frame drawn around the palette is here as well.
 */
#include "timeline/timeline_input_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <set>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "channels/expression.h"
#include "core/preference_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "platform/kw/node_list.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/fold_entry_list_input_context.h"
#include "timeline/timeline.h"
#include "timeline/timeline_edit.h"
#include "timeline/timeline_gadget.h"

namespace {

using SelNode = TimelineSelectionNode;

// Passed to TLSnapshotSelectedChannels, one for each command that takes a snapshot before it
// changes the channels.
constexpr uint32_t kStrCut = 5936;
constexpr uint32_t kStrPaste = 5937;
constexpr uint32_t kStrDelete = 5938;

// Bits that GetEditStatus joins. Delete also lies within kEditKeyed (0x59 contains 0x8), so a
// channel that only has an expression can still offer Delete without the other keyed commands.
constexpr uint32_t kEditCopy = 0x2;
constexpr uint32_t kEditPaste = 0x4;
constexpr uint32_t kEditDelete = 0x8;
// Cut, Delete, SelectAll and DeleteAll: what a channel with keys offers.
constexpr uint32_t kEditKeyed = 0x59;

// The first key, or null for an empty list. The list ends in a tail node whose ln_Succ is null, so
// a first node without a successor is that tail and must not be cast to a key.
ChannelData* FirstKey(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

bool HasKeys(const ChannelHeader* channel) { return FirstKey(channel) != nullptr; }

// Within the channel's limits, when its kind has any.
double Limited(const ChannelHeader* channel, double value) {
  // Limits count only when max is greater than min. With limits 0 to 100 a value of 130 becomes
  // 100; with both limits equal it passes unchanged.
  const ChannelInfo* info = channel->info;
  if (info != nullptr && info->max > info->min) return std::clamp(value, info->min, info->max);
  return value;
}

// The whole frame at or below `frame` towards zero; false for a frame no key can stand on.
bool WholeFrame(double frame, int32_t* out) {
  // NaN and infinity must go first, as the range comparisons below let NaN through.
  if (!std::isfinite(frame)) return false;
  // Truncation goes towards zero on both sides: 12.9 gives 12 and -3.7 gives -3. The range is
  // tested on the double because converting a value that does not fit to int32_t is undefined.
  const double whole = std::trunc(frame);
  if (whole < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      whole > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return false;
  *out = static_cast<int32_t>(whole);
  return true;
}

bool OverwriteOnPaste() {
  // Without a manager or the preference the answer is false, and a paste then adds its keys among
  // those already there.
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  return prefs != nullptr && prefs->OverwriteKeyframesOnPaste != nullptr &&
         *prefs->OverwriteKeyframesOnPaste != 0;
}

ZPFoldEntry* FirstSelectedRow(Timeline* timeline) {
  // The entry serves as the walk's position: null asks for the first selected row, so one call is
  // enough.
  ZPFoldEntry* entry = nullptr;
  return timeline != nullptr && TLNextSelectedChannel(timeline, nullptr, &entry) ? entry : nullptr;
}

// Whether some selected key can be seen. A hidden key node still counts when its channel has an
// expression.
bool HasVisibleKeyNode(Timeline* timeline) {
  for (MinNode* n = timeline->selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr;
       n = n->ln_Succ) {
    const auto* node = static_cast<const SelNode*>(n);
    if (node->kind != SelNode::kKey) continue;
    if (!node->IsHidden()) return true;
    if (node->keyChannel != nullptr && node->keyChannel->GetExpression() != nullptr) return true;
  }
  return false;
}

}  // namespace

// ---- Keys ----

KeypointInputContext::KeypointInputContext(Timeline* timeline) : timeline_(timeline) {}

// Defined here rather than in the header, where ChannelData is only declared: destroying the
// clipboard's records needs the complete type.
KeypointInputContext::~KeypointInputContext() = default;

void KeypointInputContext::Redraw() { RedrawTimeline(timeline_); }

int32_t KeypointInputContext::CopySelectedKeys() {
  // Emptied before the timeline is tested, so a failed copy never leaves older records to be
  // pasted.
  clipboard_.clear();
  if (timeline_ == nullptr) return 1;
  double earliest = kNoFrame;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* row = nullptr;
  while (TLNextSelectedChannel(timeline_, &channel, &row)) {
    if (channel == nullptr || channel->value == nullptr) continue;
    std::unique_ptr<ClipRecord> record(new (std::nothrow) ClipRecord);
    if (!record) continue;
    record->value = *channel->value;
    // An expression is taken instead of the keys, so a record holds one or the other. A channel
    // with keys of which none is selected gives a record with no keys, and a paste then uses the
    // record's value.
    if (const ZPExpression* expression = channel->GetExpression()) {
      expression->GetScript(record->expression);
    } else {
      for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
        // Only keys with a node in the selection are taken. The walk follows the channel's key
        // order, and PasteIntoChannel relies on that order when it reads the first and last key as
        // the ends of the range.
        if (TLFindSelectionNode(timeline_, channel, key, SelNode::kKey) == nullptr) continue;
        std::unique_ptr<ChannelData> copy(new ChannelData(*key));
        if (!copy) continue;
        // The copied node still points at its old neighbours in the channel's list; the copy
        // belongs to no list.
        copy->ln_Succ = nullptr;
        copy->ln_Pred = nullptr;
        earliest = std::min(earliest, static_cast<double>(key->frame));
        record->keys.push_back(std::move(copy));
      }
    }
    clipboard_.push_back(std::move(record));
  }
  if (clipboard_.empty()) return 1;
  // One minimum for all rows, so that the rows keep their distance in time: keys from frame 10 in
  // one row and from 15 in another are pasted five frames apart.
  clipboard_.front()->earliestFrame = earliest;
  return 0;
}

void KeypointInputContext::Copy() { CopySelectedKeys(); }

void KeypointInputContext::Cut() {
  Copy();
  // The snapshot comes before the deletion so that it holds the channels with their keys.
  TLSnapshotSelectedChannels(timeline_, kStrCut);
  TLDeleteSelectedKeys(timeline_);
  Redraw();
}

void KeypointInputContext::Duplicate() {
  Copy();
  Paste();
}

void KeypointInputContext::Delete() {
  // With nothing selected the command ends before the snapshot, so no snapshot is taken for a
  // deletion that removes nothing.
  if (timeline_ == nullptr || List_Empty(&timeline_->selectionList)) return;
  TLSnapshotSelectedChannels(timeline_, kStrDelete);
  TLDeleteSelectedKeys(timeline_);
  Redraw();
}

void KeypointInputContext::DeleteAll() {
  SelectAll();
  Delete();
}

void KeypointInputContext::SelectAll() {
  if (timeline_ == nullptr) return;
  TLSelectAllKeys(timeline_);
  Redraw();
}

void KeypointInputContext::SelectNone() {
  if (timeline_ == nullptr) return;
  ClearAllSelections(timeline_);
  Redraw();
}

// Builds the bits from one walk over the selected rows. A first row that is no channel row gives
// 0, even with a full clipboard, which matches the test Paste makes.
uint32_t KeypointInputContext::GetEditStatus() {
  ZPFoldEntry* first = FirstSelectedRow(timeline_);
  if (first == nullptr || !first->IsChannelEntry()) return 0;
  bool copyable = HasVisibleKeyNode(timeline_);
  bool expression = false;
  bool keyed = false;
  bool scanning = true;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* row = nullptr;
  while (TLNextSelectedChannel(timeline_, &channel, &row)) {
    if (channel == nullptr || channel->value == nullptr) continue;
    // A channel with a value can be copied without any selected key, because Copy records the
    // value too.
    copyable = true;
    if (!scanning) continue;
    // The first value channel with keys, or without keys but with an expression, decides.
    if (HasKeys(channel)) {
      keyed = true;
      scanning = false;
    } else if (channel->GetExpression() != nullptr) {
      expression = true;
      scanning = false;
    }
  }
  return (copyable ? kEditCopy : 0u) | (clipboard_.empty() ? 0u : kEditPaste) |
         (expression ? kEditDelete : 0u) | (keyed ? kEditKeyed : 0u);
}

void KeypointInputContext::Paste() {
  if (timeline_ == nullptr || clipboard_.empty()) return;
  ZPFoldEntry* first = FirstSelectedRow(timeline_);
  if (first == nullptr || !first->IsChannelEntry()) return;
  // The old key selection goes first, as PasteIntoChannel adds a selection node for each key it
  // pastes: afterwards the pasted keys are the selected ones.
  ClearAllSelections(timeline_);
  TLSnapshotSelectedChannels(timeline_, kStrPaste);

  // The range starts inside out, so the first pasted keys replace both ends. If no row was
  // overwritten with keys it stays that way, and no frame passes the test in the fill step below.
  double rangeMin = std::numeric_limits<double>::max();
  double rangeMax = std::numeric_limits<double>::lowest();
  std::vector<LinkedGroup> groups;
  const double earliest = clipboard_.front()->earliestFrame;
  // The n-th selected row takes the n-th record; one record goes to every row.
  size_t index = 0;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* row = nullptr;
  while (TLNextSelectedChannel(timeline_, &channel, &row)) {
    const size_t which = clipboard_.size() == 1 ? 0 : index;
    // Rows beyond the last record are left alone: with two records and three selected rows the
    // third is not touched.
    if (which >= clipboard_.size()) break;
    ++index;
    if (channel == nullptr || channel->value == nullptr) continue;
    // The current frame is converted to the row's own time first. If it is 50 there and the
    // earliest copied key stood at 10, the offset is 40, and keys from 10 and 20 land on 50 and
    // 60.
    const double target = GlobalToEntryTime(row, timeline_->GetCurrentFrame());
    PasteIntoChannel(row, channel, *clipboard_[which], target - earliest, rangeMin, rangeMax,
                     groups);
  }

  // Linked channels keep keys on the same frames: where one member of a group got a key in
  // the pasted range the others get one too, before the group is linked again. Only frames
  // that hold a key of the group are visited, so a wide range costs no more than its keys.
  for (const LinkedGroup& group : groups) {
    // The frames are collected before any key is inserted, and the set keeps a frame once however
    // many members have a key on it.
    std::set<int32_t> frames;
    for (ChannelHeader* member : group)
      for (ChannelData* key = FirstKey(member); key != nullptr; key = key->NextKey())
        if (key->frame >= std::trunc(rangeMin) && key->frame <= std::trunc(rangeMax))
          frames.insert(key->frame);
    for (const int32_t frame : frames)
      for (ChannelHeader* member : group)
        if (GetKeyframe(member, frame) == nullptr)
          BaseInsertKeyframe(member, frame, kKeyTagFlags, kInsertForce | kInsertEvaluate, 0);
  }
  // Linking again waits until each group has been filled. The change is reported for each member,
  // as one that was not selected may also have received keys.
  for (const LinkedGroup& group : groups)
    for (ChannelHeader* member : group) {
      member->Link(0);
      timeline_->HandleChannelChange(member, 1);
    }
  Redraw();
}

void KeypointInputContext::PasteIntoChannel(ZPFoldEntry* row, ChannelHeader* channel,
                                            const ClipRecord& record, double offset,
                                            double& rangeMin, double& rangeMax,
                                            std::vector<LinkedGroup>& groups) {
  if (!record.expression.IsEmpty()) {
    if (ZPExpression* expression = channel->GetExpression()) {
      expression->SetScript(record.expression);
    } else {
      channel->CreateExpression(&record.expression);
    }
    // The expression replaces the value; the keys stay as they are for when it is switched off.
    timeline_->HandleChannelChange(channel, 1);
    return;
  }
  if (HasKeys(channel) && OverwriteOnPaste()) {
    ChannelHeader* parent = channel->GetParent();
    if (channel->IsLinked() && parent != nullptr) {
      // Unlinked, the pasted keys and the deletions stay on this channel; the group is
      // filled and linked again when every row is pasted.
      LinkedGroup group;
      for (ChannelHeader* sibling = parent->FirstChild(); sibling != nullptr;
           sibling = sibling->NextSibling()) {
        // A sibling unlinked for an earlier row fails this test, so a group whose members are all
        // selected is recorded once.
        if (!sibling->IsLinked()) continue;
        sibling->Unlink();
        group.push_back(sibling);
      }
      if (!group.empty()) groups.push_back(std::move(group));
    }
    if (!record.keys.empty()) {
      const double low = record.keys.front()->frame + offset;
      const double high = record.keys.back()->frame + offset;
      rangeMin = std::min(rangeMin, low);
      rangeMax = std::max(rangeMax, high);
      // Frames are gathered first, because deleting a key during the walk would take away the node
      // the walk stands on. With pasted keys from 50 to 60, existing keys at 50, 55 and 60 go and
      // one at 61 stays.
      std::vector<int32_t> covered;
      for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey())
        if (key->frame >= low && key->frame <= high) covered.push_back(key->frame);
      for (const int32_t frame : covered) DeleteKeyframe(channel, frame);
    }
  }
  for (const std::unique_ptr<ChannelData>& copy : record.keys) {
    int32_t frame = 0;
    // A key shifted beyond the int32_t range is skipped, and the others are still pasted.
    if (!WholeFrame(copy->frame + offset, &frame)) continue;
    ChannelData* key =
        InsertKeyframe(channel, frame, kKeyTagFlags, kInsertForce | kInsertRemapped, 0);
    if (key == nullptr) continue;
    // The target channel may have narrower limits than the one the key came from.
    key->value = Limited(channel, copy->value);
    key->interpolation = copy->interpolation;
    key->tanY1Add = copy->tanY1Add;
    key->tanY2Add = copy->tanY2Add;
    key->tanMul1 = copy->tanMul1;
    key->tanMul2 = copy->tanMul2;
    TLAddEntrySelectionNode(timeline_, row, key, SelNode::kKey);
  }
  // With no copied keys the record's value is what gets pasted: straight into a channel without
  // keys, or into every key of one that has them.
  if (record.keys.empty()) {
    if (!HasKeys(channel)) {
      *channel->value = record.value;
    } else {
      const double value = Limited(channel, record.value);
      for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey())
        key->value = value;
    }
  }
  timeline_->HandleChannelChange(channel, 1);
}

// ---- The timeline ----

TimelineInputContext::TimelineInputContext(Timeline& timeline)
    : ZPInputContext(timeline.GetKeySection()),
      timeline_(&timeline),
      keys_(new (std::nothrow) KeypointInputContext(&timeline)),
      rows_(new (std::nothrow) ZPFoldEntryListInputContext(timeline.GetListManager(), nullptr)) {}

// Defined here because the header only declares the list context that rows_ owns.
TimelineInputContext::~TimelineInputContext() = default;

bool TimelineInputContext::FirstSelectedIsChannelRow() const {
  ZPFoldEntry* first = FirstSelectedRow(timeline_);
  return first != nullptr && first->IsChannelEntry();
}

void TimelineInputContext::Cut() {
  // Copy must run first, since Delete removes what it reads.
  Copy();
  Delete();
}

void TimelineInputContext::Copy() {
  if (FirstSelectedIsChannelRow()) {
    if (rows_) rows_->SelectNone();
    if (keys_) keys_->Copy();
    return;
  }
  if (keys_) keys_->SelectNone();
  if (rows_) rows_->Copy();
}

void TimelineInputContext::Paste() {
  // The keypoint context ignores the call unless it holds records and the first selected row is a
  // channel row, so both contexts can be asked.
  if (keys_) keys_->Paste();
  if (rows_) rows_->Paste();
}

void TimelineInputContext::Duplicate() {
  Copy();
  Paste();
}

void TimelineInputContext::Delete() {
  if (keys_) keys_->Delete();
  if (rows_) rows_->Delete();
}

void TimelineInputContext::DeleteAll() {
  // The rows' DeleteAll selects every operator of the workspace before it deletes: with
  // channel rows selected the command means their keys, never the whole workspace.
  const bool keysOnly = FirstSelectedIsChannelRow();
  if (keys_) keys_->DeleteAll();
  if (rows_ && !keysOnly) rows_->DeleteAll();
}

void TimelineInputContext::SelectAll() {
  if (keys_) keys_->SelectAll();
  if (rows_) rows_->SelectAll();
}

void TimelineInputContext::SelectNone() {
  if (keys_) keys_->SelectNone();
  if (rows_) rows_->SelectNone();
}

uint32_t TimelineInputContext::GetEditStatus() {
  // The bits of both contexts are joined, so a command is offered as soon as one of them can carry
  // it out.
  return (rows_ ? rows_->GetEditStatus() : 0u) | (keys_ ? keys_->GetEditStatus() : 0u);
}

void TimelineInputContext::Hilite(KWCPalette* /*palette*/, KWItem* /*item*/, int32_t active) {
  DrawTimelineFocusFrame(timeline_, active);
}

void TimelineInputContext::getOperatorReferences(KWSTLList<ZPOperatorReference*>& references) {
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* row = nullptr;
  while (TLNextSelectedChannel(timeline_, &channel, &row)) {
    ZPFoldEntry* entry = row;
    // A heading without a channel of its own stands for the first operator below it.
    const auto bare = [](const ZPFoldEntry* e) {
      const ChannelHeader* c = e->GetChannel();
      return c == nullptr || (c->GetParent() == nullptr && c->GetOperator() == nullptr);
    };
    // Descends through first children until a row has a usable channel. Running out of children
    // leaves null, and the row adds nothing.
    if (bare(entry)) {
      do {
        entry = entry->GetFirstChild();
      } while (entry != nullptr && bare(entry));
    }
    if (entry == nullptr) continue;
    ZPOperatorReference* reference = entry->GetOperatorReference();
    ZPOperator* op = reference != nullptr ? reference->GetOperator() : nullptr;
    if (op == nullptr) continue;
    // The operator's root channel stands for the operator itself, so the row's own reference is
    // added. For another channel it is the reference found under the channel's ID, if there is
    // one.
    if (entry->GetChannel() == op->RootChannel()) {
      references.push_back(reference);
    } else if (ZPOperatorReference* use =
                   op->GetReferenceFromConnectionPoint(entry->GetChannel()->GetID())) {
      references.push_back(use);
    }
  }
}

void DrawTimelineFocusFrame(Timeline* timeline, int32_t on) {
  if (timeline == nullptr || timeline->rowsGadget == nullptr) return;
  KWItem* time = timeline->gadgetItem;
  if (time == nullptr && timeline->gadget != nullptr) time = timeline->gadget->GetItem();
  if (time == nullptr) return;
  KWItem* rows = timeline->rowsGadget->GetItem();
  const KWItem* start = rows != nullptr ? rows : time;
  // The corners are in the palette's coordinates. With the rows at left 10 and the time area at
  // left 210, 400 wide, right is 609 and the frame is 600 wide; on the time area's bitmap it
  // starts at x -200.
  const int32_t left = start->left;
  const int32_t top = start->top;
  const int32_t right = time->left + time->width - 1;
  const int32_t bottom = time->top + time->height - 1;
  const uint32_t pen = on ? KWPen(kKWPenHilight) : KWPen(kKWPenWindowBackground);
  // One rectangle in the palette's coordinates, drawn on each gadget's bitmap: each shows the
  // part that falls on it.
  for (KWItem* item : {rows, time}) {
    // When both pointers name the same item it is drawn once.
    if (item == nullptr || (item == time && rows == time)) continue;
    KWCDrawInfo* info = DrawBeginKW(item);
    if (info == nullptr) continue;
    info->FrameRect(left - item->left, top - item->top, right - left + 1, bottom - top + 1, pen);
    DrawEndKW(info);
  }
}
