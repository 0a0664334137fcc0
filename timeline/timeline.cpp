/*
 * Keeps the timeline's view settings and its selection of keys and bar parts, and converts between
 * a row's own time and the time shown. The selection is an intrusive list of heap nodes holding
 * raw pointers to rows, channels and keys. The list's changing callback therefore drops nodes
 * whose targets are about to go, and a walk over the selected keys starts by validating the nodes.
 * Searches for a neighbouring key or marker turn the given time into a row's time, ask there, and
 * map the answer back before comparing rows. Settings are read through pointers, so they are bound
 * before anything uses them.
 */
#include "timeline/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "platform/ui/draw_info.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_input_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"
#include <new>
#include <unordered_map>
#include <unordered_set>
#include "core/data_base.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/route_desc.h"
#include "viewer/time_manager.h"
#include "core/time_string.h"
#include "platform/kw/key_section.h"
#include "platform/kw/number_text.h"
#include "platform/kw/timecode.h"
#include "timeline/timeline_geometry.h"

namespace {

// Copies at most size - 1 characters and always terminates what it writes: "01:15" into a buffer
// of 4 becomes "01:". With size 0 the buffer is not touched at all, since there is no room even
// for the terminator.
void CopyCut(char* buffer, size_t size, const std::string& text) {
  if (size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// Falls back to timecode while there is no preference manager or the preference has no entry yet.
KWTimeUnits UserTimeUnits() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (prefs == nullptr || prefs->TimeUnits == nullptr) return kTimeUnitsTimecode;
  return *prefs->TimeUnits;
}

}  // namespace

// Without a root list, manager_ stays empty, which is why methods test it before use. BindSettings
// has to come before Init, because Init reads the settings to configure the manager.
Timeline::Timeline()
    : list_(RootListZP()),
      observer_(this, &Timeline::EntriesListUpdatedCallBack),
      changingObserver_(this, &Timeline::EntriesListChangingCallBack) {
  if (list_ != nullptr) manager_ = std::make_unique<ZPFoldEntryListManager>(*list_, *this);
  BindSettings(false);
  Init();
}

// Unlike the default constructor this one does not run Init, so the observers are not attached and
// the manager has no filter settings until Init is called.
Timeline::Timeline(ZPFoldEntryList& list)
    : list_(&list),
      manager_(std::make_unique<ZPFoldEntryListManager>(list, *this)),
      observer_(this, &Timeline::EntriesListUpdatedCallBack),
      changingObserver_(this, &Timeline::EntriesListChangingCallBack) {
  BindSettings(true);
}

// Aims the setting pointers at database entries, so that a setter writes straight into the
// database. The "Custom" prefix gives a timeline made for a given list its own entries, apart from
// those of the root list's timeline.
void Timeline::BindSettings(bool custom) {
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  if (db == nullptr) {
    // The list form's defaults differ only in the graph switch.
    own_.graphView = custom ? 1 : 0;
    return;
  }
  const ZPClassID id = ClassID();
  const uint32_t owner = SuperClassID();
  const std::string prefix = custom ? "Custom" : "";
  auto bind = [&](const char* name, int fallback) {
    // The joined name is a temporary that lives until the end of this full expression, so its
    // c_str() stays valid for the whole call.
    return db->FindOrAddEntry<int>(owner, &id, ClassName(), (prefix + name).c_str(), fallback);
  };
  graphView_ = bind("GraphView", custom ? 1 : 0);
  context_ = bind("Context", 1);
  showAudio_ = bind("ShowAudio", 1);
  autoYScale_ = bind("AutoYScale", 1);
  showOnlyAnimated_ = bind("ShowOnlyAnimatedChannels", 0);
  showOnlyExpressions_ = bind("ShowOnlyExpressions", 0);
  listDetailLevel_ = db->FindOrAddEntry<long>(owner, &id, ClassName(),
                                              (prefix + "ListDetailLevel").c_str(), 0);
}

// Resets the view to its starting state, passes the bound settings to the manager and starts
// listening to the list. Anything selected before the call is lost.
void Timeline::Init() {
  graphKeyList.clear();
  ClearAllSelections(this);
  if (manager_) {
    manager_->SetDetailLevel(GetListDetailLevel());
    manager_->SetShowOnlyAnimatedChannels(IsShowOnlyAnimatedChannels() == 1);
    manager_->SetShowOnlyExpressions(IsShowOnlyExpressions() == 1);
    manager_->SetUseObjectChannelFilters(true);
  }
  if (list_ != nullptr) {
    list_->GetHook().AttachObserver(&observer_);
    list_->GetChangingHook().AttachObserver(&changingObserver_);
  }
  leftMargin = 2;
  topMargin = 2;
  rowHeight = CharHeightKW() + 2;
  pixelsPerFrame = 10.0;
  startFrame = 0;
  endFrame = 1;
  rulerStep = 30;
  followCurrentFrame = 1;
  refitPending = 1;
  handleColour = 0x00FF00;
  currentFrame_ = 0;
  // The non-throwing new leaves inputContext_ null when memory runs out; IsInputContextActive then
  // answers 0 and the key and marker searches find nothing.
  inputContext_.reset(new (std::nothrow) TimelineInputContext(*this));
}

void Timeline::EntriesListUpdatedCallBack(KWCHook* /*hook*/) { UpdateMinMaxFrameOnNewWorkspace(); }

// Runs while the entries and channels that will go still exist, and lets go of the raw pointers to
// them. The order matters in one respect: the selection is handled first, while parent rows can
// still be followed.
void Timeline::EntriesListChangingCallBack(KWCHook* /*hook*/) {
  graphKeyList.clear();
  markerHit.Clear();
  // When the list cannot narrow down what goes, the whole selection is dropped; otherwise the
  // nodes are checked one by one.
  if (list_ == nullptr || list_->AnyEntryMayGo()) {
    ClearAllSelections(this);
    if (list_ == nullptr) return;
  } else {
    DropGoingSelections();
  }
  // A channel that goes takes the drag and its tangent key with it. If just its keys go, the
  // channel may stay the dragged one, but the key pointer must not.
  if (list_->IsGoing(dragChannel)) {
    dragChannel = nullptr;
    tangentKey = nullptr;
  } else if (list_->AreKeysGoing(dragChannel)) {
    tangentKey = nullptr;
  }
  if (list_->IsGoing(lastHitChannel)) lastHitChannel = nullptr;
  // Only compared with the selected channel's; another channel may later live at its place.
  lastScaledInfo = nullptr;
  // The keys a move took out of a channel that goes are freed while the channel still is.
  for (auto record = pending_.begin(); record != pending_.end();) {
    if (!list_->IsGoing(record->channel)) {
      ++record;
      continue;
    }
    // These keys belong to the pending record and not to the channel's list, so they are freed
    // here. The channel's index is cleared as well, so that it cannot lead to a freed key.
    for (ChannelData* key : record->keys) delete key;
    if (!record->keys.empty()) record->channel->keyIndex.Clear();
    // erase returns the record after the removed one, so the loop must not also advance here.
    record = pending_.erase(record);
  }
}

// Only one operator's rows, one channel's or one channel's keys go: a node goes when its key
// or bar channel goes, or its row lies below a row of a channel that goes (an operator's
// rows hold the rows of the operators it uses, which stay alive but lose their rows).
void Timeline::DropGoingSelections() {
  const auto goes = [this](const TimelineSelectionNode& node) {
    if (list_->AreKeysGoing(node.keyChannel) || list_->IsGoing(node.barChannel)) return true;
    // Starts at the node's own row and climbs to the root, so a row that goes takes the nodes of
    // the rows nested below it, however deep.
    for (const ZPFoldEntry* e = node.entry; e != nullptr; e = e->GetParent())
      if (list_->IsGoing(e->GetChannel())) return true;
    return false;
  };
  MinNode* node = selectionList.lh_Head.ln_Succ;
  while (node->ln_Succ != nullptr) {
    // Read before the node may be deleted, since the link to the next one lies inside it.
    MinNode* next = node->ln_Succ;
    auto* selected = static_cast<TimelineSelectionNode*>(node);
    if (goes(*selected)) {
      // draggedNode points into this list without owning anything, so it is cleared before its
      // node is freed.
      if (draggedNode == selected) draggedNode = nullptr;
      Remove(node);
      delete selected;
      MarkSelectionChanged();
    }
    node = next;
  }
}

int32_t Timeline::IsInputContextActive() const {
  return inputContext_ != nullptr && inputContext_->IsActive() ? 1 : 0;
}

// The row and folder are kept as plain pointers. They are valid only until the list changes, which
// is why the changing callback clears the hit.
void Timeline::MarkerHit::Set(ZPFoldEntry* entry, ZPChannelFolder* folder, ZPMarker* marker) {
  hit_ = 1;
  entry_ = entry;
  folder_ = folder;
  marker_.reset(marker);
}

void Timeline::MarkerHit::Clear() {
  hit_ = 0;
  entry_ = nullptr;
  folder_ = nullptr;
  marker_.reset();
}

namespace {

// Guards against odd stored values: anything but 0 or 1 reads as the fallback. A stored 5 makes
// IsContext answer 1 but IsGraphView answer 0.
int32_t Switch(const int* value, int32_t fallback) {
  return *value == 0 || *value == 1 ? *value : fallback;
}

}  // namespace

int32_t Timeline::IsGraphView() const { return Switch(graphView_, 0); }
int32_t Timeline::IsContext() const { return Switch(context_, 1); }
int32_t Timeline::IsShowAudio() const { return Switch(showAudio_, 1); }
int32_t Timeline::IsAutoYScale() const { return Switch(autoYScale_, 1); }
int32_t Timeline::IsShowOnlyAnimatedChannels() const { return Switch(showOnlyAnimated_, 0); }
int32_t Timeline::IsShowOnlyExpressions() const { return Switch(showOnlyExpressions_, 0); }
// A stored level outside 0 to 2 reads as 0; the entry itself is not corrected.
int32_t Timeline::GetListDetailLevel() const {
  return *listDetailLevel_ >= 0 && *listDetailLevel_ <= 2 ? static_cast<int32_t>(*listDetailLevel_)
                                                          : 0;
}
// Here any non-zero value switches on, while the two "show only" setters below accept just 1:
// passing 2 turns the graph on but the animated filter off.
void Timeline::SetGraphView(int32_t on) { *graphView_ = on ? 1 : 0; }
void Timeline::SetShowAudio(int32_t on) { *showAudio_ = on ? 1 : 0; }
void Timeline::SetShowOnlyAnimatedChannels(int32_t on) { *showOnlyAnimated_ = on == 1 ? 1 : 0; }
void Timeline::SetShowOnlyExpressions(int32_t on) { *showOnlyExpressions_ = on == 1 ? 1 : 0; }
void Timeline::SetContext(int32_t on) { *context_ = on != 0 ? 1 : 0; }
void Timeline::SetAutoYScale(int32_t on) { *autoYScale_ = on != 0 ? 1 : 0; }
// Levels outside 0 to 2 are ignored and the old level stays, rather than being clamped.
void Timeline::SetListDetailLevel(int32_t level) {
  if (level >= 0 && level <= 2) *listDetailLevel_ = level;
}

Timeline::~Timeline() {
  // A gadget that outlives its timeline must not reach back into it.
  if (gadget != nullptr) gadget->ForgetTimeline();
  // Detached before anything is torn down, so that a change of the list cannot call back into a
  // half-destroyed timeline.
  observer_.DetachFromAll();
  changingObserver_.DetachFromAll();
  // The list links its nodes but does not free them by itself, so they have to be deleted
  // explicitly.
  ClearAllSelections(this);
  inputContext_.reset();
  rowsGadget = nullptr;
  ClearPendingKeyframes(1);
  manager_.reset();
  markerHit.Clear();
}

// The section is built on the first call and shared by all timelines. It lives until the program
// ends, so callers may keep the pointer and must not delete it.
KWKeySection* Timeline::GetKeySection() {
  static const KWKeyCommand kCommands[] = {
      {"ToggleMode", 1},
      {"GotoInpoint", 2},
      {"GotoOutpoint", 3},
      {"AddKeyframe", 4},
      {"ShowOnlyAnimatedChannels", 15},
      {"ShowOnlyExpressions", 16},
      {"MoveUp", 10},
      {"MoveDown", 11},
      {"MoveLeft", 12},
      {"MoveRight", 13},
      {"RootUp", 14},
      {"ShowPositionChannels", 17},
      {"ShowRotationChannels", 18},
      {"ShowScaleChannels", 19},
      {"ShowOpacityChannel", 20},
      {"ShowShearChannels", 21},
      {"ToggleShowPositionChannels", 22},
      {"ToggleShowRotationChannels", 23},
      {"ToggleShowScaleChannels", 24},
      {"ToggleShowOpacityChannel", 25},
      {"ToggleShowShearChannels", 26},
      {"ResetAllObjectChannelFilters", 27},
      {"ResetSelectedObjectChannelFilters", 28},
      {"None", 0},
  };
  static KWKeySection section = [] {
    KWKeySection made;
    made.name = "Timeline";
    made.commands = kCommands;
    return made;
  }();
  return &section;
}

// Asks for a new fit as well, because the range on show belonged to the workspace that closes.
void Timeline::WorkspaceClose() {
  ClearAllSelections(this);
  refitPending = 1;
}

namespace {

// Prefers the manager from TimeManagerZP and falls back to the class's own; the result can still
// be null, so callers test it.
ZPTimeManager* CurrentTimeManager() {
  ZPTimeManager* manager = TimeManagerZP();
  return manager != nullptr ? manager : ZPTimeManager::GetManager();
}

// Converting a double outside the int32 range is undefined in C++, so the limits are tested first.
// 3e9 gives INT32_MAX, and NaN or either infinity gives 0. The cast cuts toward zero: 2.9 becomes
// 2 and -2.9 becomes -2.
int32_t ClampToFrame(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// Only the first selected row decides. The result is null in the bar view, without a selection, or
// when that row's channel runs on ordinary time; a non-null result means the horizontal axis shows
// percent.
ChannelHeader* Timeline::NormalizedGraphChannel() const {
  if (!IsGraphView() || !manager_) return nullptr;
  ZPFoldEntry* first = manager_->GetNextSelectedEntry(nullptr, 0, 1);
  ChannelHeader* channel = first != nullptr ? first->GetChannel() : nullptr;
  return channel != nullptr && channel->IsNormalizedTime() ? channel : nullptr;
}

int32_t Timeline::IsTimeBased() const { return NormalizedGraphChannel() == nullptr ? 1 : 0; }

// Keeps two values: currentTime_ is the manager's time as it is, currentFrame_ is what the axis
// shows, a whole frame or, over a normalised channel, a percentage from 0 to 100.
void Timeline::UpdateCurrentFrame() {
  ZPTimeManager* manager = CurrentTimeManager();
  if (manager == nullptr) return;
  KWTimeValue time{0.0, 0.0};
  manager->GetTime(&time);
  currentTime_ = std::isfinite(time.value) ? time.value : 0.0;
  if (ChannelHeader* channel = NormalizedGraphChannel()) {
    currentFrame_ = PercentFrame(RemapChannelPercent(channel, currentTime_));
    return;
  }
  // The nudge goes away from zero, so that a time a hair short of a half frame still rounds
  // outward: 12.49999995 becomes 12.50000005 and gives frame 13. Likewise -12.49999995 gives -13.
  const double nudged = currentTime_ < 0.0 ? currentTime_ - 1e-7 : currentTime_ + 1e-7;
  currentFrame_ = ClampToFrame(std::round(nudged));
}

void Timeline::HandleFrameChange(double frame, int32_t flag) {
  // Over a normalised channel the axis holds percentages, which must not reach the time manager as
  // a time.
  if (!IsTimeBased()) return;
  ZPTimeManager* manager = CurrentTimeManager();
  if (manager == nullptr || !std::isfinite(frame)) return;
  const KWTimeValue time{frame, manager->GetFrameRate()};
  manager->SetTime(&time, !flag);
}

// Turns a fraction into a whole percentage, cutting and not rounding: 0.5 gives 50 and 0.999 gives
// 99. Values below 0.01 give 0 and those above 1 give 100.
int32_t Timeline::PercentFrame(double fraction) {
  const int32_t percent = ClampToFrame(fraction * 100.0);
  return percent < 1 ? 0 : std::min(percent, 100);
}

// Writes the axis label for a frame. Over a normalised channel the number is a percentage, so 37
// becomes "37%"; otherwise the user's time units decide. Text that does not fit is cut for the
// percentage and timecode forms.
void Timeline::TimecodeToString(char* buffer, int32_t frame, size_t size) const {
  if (buffer == nullptr || size == 0) return;
  if (!IsTimeBased()) {
    std::string text;
    kw::AppendInt(text, frame);
    text += '%';
    CopyCut(buffer, size, text);
    return;
  }
  const double rate = TLFrameRate();
  if (UserTimeUnits() != kTimeUnitsTimecode) {
    const KWTimeValue time{static_cast<double>(frame), rate};
    TimecodeToStringZP(buffer, size, &time, 0);
    return;
  }
  // Timecode labels drop their leading zero fields ("00:00:01:15" shows as "01:15"), but
  // never more than the hours and minutes; the sign is put back in front.
  const double absolute = std::fabs(static_cast<double>(frame));
  const KWTimeValue time{absolute, rate};
  char formatted[kTimecodeTextSize];
  TimecodeToStringZP(formatted, sizeof(formatted), &time, 0);
  // Finds the first non-zero digit, and the limit of 6 covers "00:00:". So "00:05:00:00" is cut at
  // 4 to "5:00:00". For "00:00:00:00" the search runs to the end of the text, and the limit leaves
  // "00:00".
  const size_t first = std::strcspn(formatted, "123456789");
  const size_t drop = std::min<size_t>(first, 6);
  std::string text = frame < 0 ? "-" : "";
  text += formatted + std::min(drop, std::strlen(formatted));
  CopyCut(buffer, size, text);
}

namespace {

// The list has sentinel nodes at both ends, and the tail sentinel is the one without a successor.
// Reaching it at once means the list is empty, and it must not be cast to a selection node.
TimelineSelectionNode* FirstNode(Timeline* timeline) {
  MinNode* node = timeline->selectionList.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<TimelineSelectionNode*>(node) : nullptr;
}

TimelineSelectionNode* NextNode(TimelineSelectionNode* node) {
  MinNode* next = node->ln_Succ;
  return next->ln_Succ != nullptr ? static_cast<TimelineSelectionNode*>(next) : nullptr;
}

// Unlinks and frees a node of `timeline`, forgetting it as the dragged node.
void RemoveNode(Timeline* timeline, TimelineSelectionNode* node) {
  // Accepts null, so the result of a search can be passed in without a test.
  if (node == nullptr) return;
  if (timeline != nullptr) {
    if (timeline->draggedNode == node) timeline->draggedNode = nullptr;
    timeline->MarkSelectionChanged();
  }
  // Unlinking must come before the delete, since the neighbours would otherwise keep pointing at
  // freed memory.
  Remove(node);
  delete node;
}

// Compares the keys' present frames, not the remembered ones, so the key pointers have to be valid
// when sorting.
bool KeyBefore(const TimelineSelectionNode* a, const TimelineSelectionNode* b) {
  return a->key != nullptr && b->key != nullptr && a->key->frame < b->key->frame;
}

// A stable merge sort that only asks whether one node goes before another, so that a
// comparison where keyless nodes equal everything (not a strict weak order) stays defined.
void MergeSort(std::vector<TimelineSelectionNode*>& nodes) {
  std::vector<TimelineSelectionNode*> merged(nodes.size());
  // Merges sorted runs of 1, 2, 4 and so on nodes until one run spans everything; five nodes take
  // three passes.
  for (size_t width = 1; width < nodes.size(); width *= 2) {
    for (size_t low = 0; low < nodes.size(); low += 2 * width) {
      // The limits are cut at the end of the vector. With five nodes and width 2, the run at 4
      // gets middle and high 5, so its right half is empty and it is just copied.
      const size_t middle = std::min(low + width, nodes.size());
      const size_t high = std::min(low + 2 * width, nodes.size());
      size_t left = low;
      size_t right = middle;
      size_t out = low;
      while (left < middle && right < high) {
        // The right node goes first only if it is strictly earlier; on a tie the left one wins,
        // which keeps the selection order of keys on equal frames.
        merged[out++] = KeyBefore(nodes[right], nodes[left]) ? nodes[right++] : nodes[left++];
      }
      while (left < middle) merged[out++] = nodes[left++];
      while (right < high) merged[out++] = nodes[right++];
    }
    nodes.swap(merged);
  }
}

}  // namespace

TimelineSelectionNode* TLFindSelectionNode(Timeline* timeline, ChannelHeader* channel,
                                           ChannelData* key, int32_t kind) {
  // Returns the first match or null. For bar kinds `key` is ignored. Nodes hidden by the rubber
  // band are passed over, so they count as not selected while the band runs.
  if (timeline == nullptr || channel == nullptr) return nullptr;
  for (TimelineSelectionNode* node = FirstNode(timeline); node != nullptr;
       node = NextNode(node)) {
    if (node->IsHidden()) continue;
    const bool match = kind == TimelineSelectionNode::kKey
                           ? node->kind == kind && node->keyChannel == channel && node->key == key
                           : node->kind == kind && node->barChannel == channel;
    if (match) return node;
  }
  return nullptr;
}

TimelineSelectionNode* TLAddSelectionNode(Timeline* timeline, ChannelHeader* channel,
                                          ChannelData* key, int32_t kind) {
  // Appends without looking for an existing equal node, so callers who want no duplicates search
  // first. The list owns the new node and the returned pointer is borrowed. For bars the kinds
  // exclude each other: a slide or slip replaces the other one and both trims, while a trim
  // replaces a slip but gives way to a slide.
  if (timeline == nullptr) return nullptr;
  auto node = std::make_unique<TimelineSelectionNode>();
  node->kind = kind;
  if (kind == TimelineSelectionNode::kKey) {
    node->keyChannel = channel;
    node->key = key;
    node->remainder = 1.0;
    // Remembers the frame apart from the key, so that TLValidateSelection can find a key at the
    // same place if this one has been replaced.
    node->keyFrame = key != nullptr ? key->frame : 0;
  } else {
    node->barChannel = channel;
    using Node = TimelineSelectionNode;
    if (kind == Node::kTrimIn || kind == Node::kTrimOut) {
      RemoveNode(timeline, TLFindSelectionNode(timeline, channel, nullptr, Node::kSlip));
      if (TimelineSelectionNode* slide = TLFindSelectionNode(timeline, channel, nullptr, Node::kSlide)) {
        // A slide already covers the bar, so the trim is not added and the caller gets the slide's
        // node. The node made above is freed by its unique_ptr.
        return slide;
      }
    } else if (kind == Node::kSlide || kind == Node::kSlip) {
      RemoveNode(timeline, TLFindSelectionNode(timeline, channel, nullptr, Node::kTrimIn));
      RemoveNode(timeline, TLFindSelectionNode(timeline, channel, nullptr, Node::kTrimOut));
      RemoveNode(timeline, TLFindSelectionNode(timeline, channel, nullptr,
                                               kind == Node::kSlide ? Node::kSlip : Node::kSlide));
    }
  }
  AddTail(&timeline->selectionList, node.get());
  timeline->MarkSelectionChanged();
  // The list took the node over at AddTail, so the unique_ptr has to give it up without deleting
  // it.
  return node.release();
}

TimelineSelectionNode* TLAddEntrySelectionNode(Timeline* timeline, ZPFoldEntry* entry,
                                               ChannelData* key, int32_t kind) {
  TimelineSelectionNode* node = TLAddSelectionNode(
      timeline, entry != nullptr ? entry->GetChannel() : nullptr, key, kind);
  // Needed by DropGoingSelections, which climbs from this row to its parents. If an existing slide
  // node came back, it is moved to this row too.
  if (node != nullptr) node->entry = entry;
  return node;
}

void TLRemoveSelectionNode(TimelineSelectionNode* node) { RemoveNode(TimelineZP(), node); }

void ClearAllSelections(Timeline* timeline) {
  if (timeline == nullptr) return;
  // RemHead unlinks as it goes and returns null once the list is empty.
  while (MinNode* node = RemHead(&timeline->selectionList)) {
    delete static_cast<TimelineSelectionNode*>(node);
  }
  timeline->draggedNode = nullptr;
  timeline->MarkSelectionChanged();
}

// Takes the list apart, sorts the node pointers by key frame and links the same nodes again. No
// node is copied or freed, so draggedNode and other node pointers stay valid.
void SortSelectionList(Timeline* timeline) {
  if (timeline == nullptr) return;
  std::vector<TimelineSelectionNode*> nodes;
  while (MinNode* node = RemHead(&timeline->selectionList)) {
    nodes.push_back(static_cast<TimelineSelectionNode*>(node));
  }
  MergeSort(nodes);
  for (TimelineSelectionNode* node : nodes) AddTail(&timeline->selectionList, node);
}

void SortSelectionList() { SortSelectionList(TimelineZP()); }

namespace {

ChannelData* FirstKeyOf(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

// Mirror of FirstKeyOf: the head sentinel is the node without a predecessor, and meeting it means
// the channel has no keys.
ChannelData* LastKeyOf(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Tail.ln_Pred;
  return node->ln_Pred != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

}  // namespace

// Gives the line shown = scale * entry + offset, which the conversions below use in both
// directions. A null entry, or one without a usable route, gets offset 0 and scale 1. Either
// output pointer may be null.
void GetEntryTimeMapping(ZPFoldEntry* entry, double* offset, double* scale) {
  double o = 0.0;
  double k = 1.0;
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  if (channel != nullptr && channel->IsNormalizedTime()) {
    const ChannelData* first = FirstKeyOf(channel);
    const ChannelData* last = LastKeyOf(channel);
    // Maps the keys' span to 0..100. With the first key at 10 and the last at 60, the span is 50,
    // the scale 2 and the offset -20, so frame 35 shows as 50 percent.
    if (last != nullptr && last->frame != 0) {
      // In double: keys at the two ends of the frame range are 2^32 - 1 frames apart.
      const double span = static_cast<double>(last->frame) - first->frame;
      // With no span the scale is 0; GlobalToEntryTime has to test for that before it divides.
      k = span != 0.0 ? 100.0 / span : 0.0;
      o = -static_cast<double>(first->frame) * k;
    }
  } else if (entry != nullptr) {
    if (ZPRouteDesc* route = entry->GetRouteDesc()) {
      const double rate = route->GetFrameRate();
      if (rate > 0.0 && std::isfinite(rate)) {
        // Sends the operator's time 0 through the route and on to the timeline's local time: where
        // it lands is the offset.
        KWTimeValue time{0.0, rate};
        route->OpToGlobalTime(&time);
        ZPTimeManager* manager = TimeManagerZP();
        if (manager != nullptr) manager->GlobalTimeToLocal(&time);
        if (std::isfinite(time.value)) o = time.value;
        // Rates closer than 0.031 count as equal, so 29.97 against 30 keeps scale 1. From 24 to 30
        // the scale is 1.25, and the operator's frame 24 lies 30 frames after the offset.
        if (time.rate > 0.0 && std::isfinite(time.rate) && std::fabs(time.rate - rate) > 0.031) {
          k = time.rate / rate;
        }
      }
    }
  }
  if (offset != nullptr) *offset = o;
  if (scale != nullptr) *scale = k;
}

// Inverse of EntryToGlobalTime. In the example of keys at 10 and 60, 50 percent gives (50 + 20) /
// 2 = 35. A time that is not finite gives 0.
double GlobalToEntryTime(ZPFoldEntry* entry, double time) {
  if (!std::isfinite(time)) return 0.0;
  double offset = 0.0;
  double scale = 1.0;
  GetEntryTimeMapping(entry, &offset, &scale);
  // Scale 0 arises only in the normalised branch of the mapping, so the entry and its channel are
  // known to exist here.
  if (scale == 0.0) {
    // Every key of such a channel stands on one frame: that frame is the only answer.
    const ChannelData* first = FirstKeyOf(entry->GetChannel());
    return first != nullptr ? first->frame : 0.0;
  }
  return (time - offset) / scale;
}

double EntryToGlobalTime(ZPFoldEntry* entry, double time) {
  if (!std::isfinite(time)) return 0.0;
  double offset = 0.0;
  double scale = 1.0;
  GetEntryTimeMapping(entry, &offset, &scale);
  return scale * time + offset;
}

double GetEntryTimeScale(ZPFoldEntry* entry) {
  double scale = 1.0;
  GetEntryTimeMapping(entry, nullptr, &scale);
  return scale;
}

// ---- Selection upkeep ----

namespace {

// A set of pointers by open addressing: a validation pass fills one with every key of the
// selected channels and asks it once per node, so it must cost little more than the asking.
class PointerSet {
 public:
  // The size is a power of two so that `& mask_` can wrap the index, and at least twice the count
  // so that probing always meets an empty slot. It wipes the slots but not count_, so it is meant
  // for an empty set.
  void Reserve(size_t count) {
    size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, nullptr);
    mask_ = size - 1;
  }
  void Insert(const void* pointer) {
    // Keeps the table at most half full: with 16 slots the ninth pointer triggers growth. On a set
    // that was never reserved this also makes the first slots. A null pointer marks an empty slot,
    // so null itself cannot be stored.
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Hash(pointer);; i = (i + 1) & mask_) {
      if (slots_[i] == pointer) return;
      if (slots_[i] == nullptr) {
        slots_[i] = pointer;
        ++count_;
        return;
      }
    }
  }
  bool Contains(const void* pointer) const {
    if (slots_.empty()) return false;
    for (size_t i = Hash(pointer);; i = (i + 1) & mask_) {
      if (slots_[i] == pointer) return true;
      // Pointers are never removed, so an empty slot on the probe path proves that the pointer is
      // absent.
      if (slots_[i] == nullptr) return false;
    }
  }

 private:
  void Grow() {
    std::vector<const void*> old;
    old.swap(slots_);
    // Reserve doubles the count it is given, so passing the old slot number doubles the table: 16
    // slots become 32.
    Reserve(std::max<size_t>(old.size(), 16));
    // Insert counts each pointer again as it is put back, and their places change because the mask
    // has changed.
    count_ = 0;
    for (const void* pointer : old)
      if (pointer != nullptr) Insert(pointer);
  }
  size_t Hash(const void* pointer) const {
    // The lowest four bits say little about heap pointers because of alignment, so they are
    // dropped. The multiplication spreads the rest upward, and the index is taken from those
    // higher bits.
    const uint64_t bits = reinterpret_cast<uintptr_t>(pointer) >> 4;
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }

  std::vector<const void*> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// Per channel of the selection: whether it has a row in the timeline's view, and where the
// walk over its keys stands.
struct ChannelCheck {
  bool found = false;
  ChannelData* position = nullptr;  // the next key to compare; null: from the first
};

// Whether `key` (never followed until found) is still a key of `channel`: searched from the
// channel's position on while the keys stand at or before the key's remembered frame (nodes
// of a channel mostly follow its keys' order), else over all keys.
bool StillKeyOf(ChannelHeader* channel, ChannelCheck& check, const ChannelData* key,
                int32_t frame) {
  // `key` may already be freed, so it is compared as an address and never read. Continuing from
  // the last hit makes a run of nodes in key order cost one pass over the keys, not one pass per
  // node.
  for (ChannelData* k = check.position != nullptr ? check.position : FirstKeyOf(channel);
       k != nullptr && k->frame <= frame; k = k->NextKey()) {
    if (k == key) {
      check.position = k->NextKey();
      return true;
    }
  }
  // Catches nodes out of key order and keys moved later: a key remembered at 10 that now stands at
  // 40 is past the point where the first loop stops.
  for (ChannelData* k = FirstKeyOf(channel); k != nullptr; k = k->NextKey()) {
    if (k == key) {
      check.position = k->NextKey();
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// Marks the checks of the channels that have a row in the view: one walk over the tree's
// entries, entering only what the view lets show its children, asking the view about an
// entry only when its channel is one of the selection's (what the view's FindEntry finds).
void FindRows(ZPFoldEntryListManager* manager,
              std::unordered_map<ChannelHeader*, ChannelCheck>& checks) {
  const ZPFoldEntryList::EntryVisibilityInfo* info = manager->GetVisibilityInfo();
  ZPFoldEntryList* list = manager->GetList();
  if (info == nullptr || list == nullptr) return;
  // Most rows visited are not in the selection, so a cheap set answers for them and the map is
  // touched only for a hit.
  PointerSet wanted;
  wanted.Reserve(checks.size());
  for (const auto& [channel, check] : checks)
    if (channel != nullptr) wanted.Insert(channel);
  std::vector<ZPFoldEntry*> stack;
  for (ZPFoldEntry* e = list->GetTopLevelRoot(); e != nullptr; e = e->GetNext()) stack.push_back(e);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    ZPFoldEntry* entry = stack.back();
    stack.pop_back();
    ChannelHeader* channel = entry->GetChannel();
    if (channel != nullptr && wanted.Contains(channel) && info->IsVisible(entry))
      checks[channel].found = true;
    ZPFoldEntry* child = entry->GetFirstChild();
    // Children of a row that cannot show them are not entered, which is why a channel below it
    // stays not found.
    if (child == nullptr || !info->CanChildrenBeVisible(entry)) continue;
    const size_t at = stack.size();
    for (; child != nullptr; child = child->GetNext()) stack.push_back(child);
    // Only the children just pushed are reversed, so that they are popped in their own order and
    // before the rows already waiting.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  }
}

}  // namespace

// Brings the nodes back in line with the document in three steps: collect their channels, find
// which have a row in the view, then check each node. A node whose channel has no row goes, a key
// that vanished is replaced by the one on its remembered frame, and if there is none the node
// goes.
void TLValidateSelection(Timeline* timeline) {
  if (timeline == nullptr) return;
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  // The selection's channels, each looked for once per pass (nodes of one channel mostly
  // follow each other): a few through the view's search, many through one walk of the tree.
  std::unordered_map<ChannelHeader*, ChannelCheck> checks;
  ChannelHeader* last = nullptr;
  for (TimelineSelectionNode* node = FirstNode(timeline); node != nullptr; node = NextNode(node)) {
    ChannelHeader* channel = node->keyChannel != nullptr ? node->keyChannel : node->barChannel;
    // `last` starts as null, so the test for an empty map is what lets in a first node that has no
    // channel.
    if (channel != last || checks.empty()) checks.try_emplace(channel);
    last = channel;
  }
  if (manager != nullptr) {
    // One search per channel is fine for a few, but its cost grows with their number; above 8 a
    // single walk of the tree answers for all of them. Without a manager nothing is found and
    // every node is dropped.
    if (checks.size() <= 8) {
      for (auto& [channel, check] : checks) {
        check.found = channel != nullptr &&
                      manager->FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr)) != nullptr;
      }
    } else {
      FindRows(manager, checks);
    }
  }
  ChannelHeader* lastChannel = nullptr;
  ChannelCheck* check = nullptr;
  TimelineSelectionNode* node = FirstNode(timeline);
  while (node != nullptr) {
    // Taken before the checks because RemoveNode may free the current node.
    TimelineSelectionNode* next = NextNode(node);
    ChannelHeader* channel = node->keyChannel != nullptr ? node->keyChannel : node->barChannel;
    if (check == nullptr || channel != lastChannel) {
      check = &checks[channel];
      lastChannel = channel;
    }
    // Bar nodes and key nodes with a null key, as used for expression rows, need to pass only this
    // test.
    if (!check->found) {
      RemoveNode(timeline, node);
    } else if (node->kind == TimelineSelectionNode::kKey && node->key != nullptr) {
      if (StillKeyOf(channel, *check, node->key, node->keyFrame)) {
        // The key may have been moved since, so its present frame is remembered for the next
        // validation.
        node->keyFrame = node->key->frame;
      } else if (ChannelData* again = GetKeyframe(channel, node->keyFrame)) {
        node->key = again;
      } else {
        RemoveNode(timeline, node);
      }
    }
    node = next;
  }
}

// Start with `*entry` null and pass the same variable again for each step; it is null once more
// when 0 is returned. `channel` can come back null for a row without one, which callers have to
// test.
int32_t TLNextSelectedChannel(Timeline* timeline, ChannelHeader** channel, ZPFoldEntry** entry) {
  ZPFoldEntryListManager* manager = timeline != nullptr ? timeline->GetListManager() : nullptr;
  if (manager == nullptr || entry == nullptr) return 0;
  *entry = manager->GetNextSelectedEntry(*entry, 0, 1);
  if (*entry == nullptr) return 0;
  if (channel != nullptr) *channel = (*entry)->GetChannel();
  return 1;
}

int32_t TLNextSelectedKey(Timeline* timeline, ChannelHeader** channel, ChannelData** key,
                          TimelineSelectionNode** cursor) {
  // Start with `*cursor` null. The cursor node has to stay in the list until the next call, since
  // the walk goes on from its link; at the end it is left unchanged. The key can come back null,
  // as for an expression row.
  if (timeline == nullptr || cursor == nullptr) return 0;
  TimelineSelectionNode* node = nullptr;
  if (*cursor == nullptr) {
    // Done only at the start, because validating may free nodes and a later pass could take away
    // the one the caller's cursor stands on.
    TLValidateSelection(timeline);
    node = FirstNode(timeline);
  } else {
    node = NextNode(*cursor);
  }
  while (node != nullptr && node->kind != TimelineSelectionNode::kKey) node = NextNode(node);
  if (node == nullptr) return 0;
  if (channel != nullptr) *channel = node->keyChannel;
  if (key != nullptr) *key = node->key;
  *cursor = node;
  return 1;
}

void TLSelectAllKeys(Timeline* timeline) {
  if (timeline == nullptr) return;
  ClearAllSelections(timeline);
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (channel == nullptr) continue;
    // An expression row is selected as a whole, with a single key node whose key is null, and its
    // keys are not added.
    if (channel->GetExpression() != nullptr) {
      if (TLFindSelectionNode(timeline, channel, nullptr, TimelineSelectionNode::kKey) == nullptr)
        TLAddEntrySelectionNode(timeline, entry, nullptr, TimelineSelectionNode::kKey);
      continue;
    }
    for (ChannelData* key = FirstKeyOf(channel); key != nullptr; key = key->NextKey()) {
      // The same channel can be selected through more than one row; this search keeps its keys
      // from being added twice.
      if (TLFindSelectionNode(timeline, channel, key, TimelineSelectionNode::kKey) == nullptr)
        TLAddEntrySelectionNode(timeline, entry, key, TimelineSelectionNode::kKey);
    }
  }
}

namespace {

template <typename Text>
void SnapshotSelectedChannels(Timeline* timeline, Text text) {
  // `text` is either a string or a text id and goes unchanged to the matching overload. All
  // snapshots fall into one sequence, so they undo together.
  if (timeline == nullptr) return;
  ZPUndoManager* undo = UndoManagerZP();
  if (undo != nullptr) undo->StartUndoSequence();
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  ChannelHeader* lastLinkedParent = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (channel == nullptr) continue;
    ChannelHeader* parent = channel->GetParent();
    if (channel->IsLinked() && parent != nullptr) {
      // Linked channels are saved as a group. With linked x, y and z selected, x saves all three,
      // and y and z are skipped because their parent is the one just handled.
      if (parent == lastLinkedParent) continue;
      lastLinkedParent = parent;
      for (ChannelHeader* sibling = parent->FirstChild(); sibling != nullptr;
           sibling = sibling->NextSibling()) {
        if (sibling->IsLinked()) Add_Channel_to_Undo(ZPChannelBase::FromHeader(sibling), text, 1);
      }
      continue;
    }
    Add_Channel_to_Undo(ZPChannelBase::FromHeader(channel), text, 1);
  }
  if (undo != nullptr) undo->EndUndoSequence();
}

}  // namespace

void TLSnapshotSelectedChannels(Timeline* timeline, const char* text) {
  SnapshotSelectedChannels(timeline, text);
}

void TLSnapshotSelectedChannels(Timeline* timeline, uint32_t textId) {
  SnapshotSelectedChannels(timeline, textId);
}

// One undo step over the channels of the selected keys (their rows need not be selected).
void TLSnapshotKeyChannels(Timeline* timeline, uint32_t textId) {
  // The channels are gathered first, each once and in selection order, so that many selected keys
  // of one channel cost one snapshot.
  std::vector<ChannelHeader*> channels;
  for (MinNode* n = timeline->selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr;
       n = n->ln_Succ) {
    auto* node = static_cast<TimelineSelectionNode*>(n);
    if (node->IsHidden() || node->kind != TimelineSelectionNode::kKey) continue;
    if (node->keyChannel != nullptr &&
        std::find(channels.begin(), channels.end(), node->keyChannel) == channels.end())
      channels.push_back(node->keyChannel);
  }
  // Leaves before the sequence is opened, so a selection without keys adds no empty undo step.
  if (channels.empty()) return;
  ZPUndoManager* undo = UndoManagerZP();
  if (undo != nullptr) undo->StartUndoSequence();
  for (ChannelHeader* channel : channels)
    Add_Channel_to_Undo(ZPChannelBase::FromHeader(channel), textId, 0);
  if (undo != nullptr) undo->EndUndoSequence(textId);
}

// ---- Changes and services ----

void Timeline::HandleChannelChange(ChannelHeader* channel, int32_t flag) {
  // The order counts: the key's value is settled first, the coefficients are computed from the
  // keys, the channel is evaluated, and then the operator and after it the tracker palette hear of
  // the change.
  if (channel == nullptr) return;
  ChannelData* first = FirstKeyOf(channel);
  // A channel that cannot be animated but has exactly one key takes the edited value into that
  // key, so that evaluating the keys does not bring the old value back.
  if (!channel->IsAnimatable() && channel->value != nullptr && first != nullptr &&
      first->NextKey() == nullptr) {
    first->value = *channel->value;
  }
  RecalcChannelCoeffs(channel);
  // Channels are evaluated at the time manager's time: in a normalised-time graph the
  // timeline's current frame is a percentage, not a time.
  double time = 0.0;
  if (ZPTimeManager* manager = CurrentTimeManager()) {
    KWTimeValue now{0.0, 0.0};
    manager->GetTime(&now);
    if (std::isfinite(now.value)) time = now.value;
  }
  UpdateChannelGen(channel, time);
  if (ZPOperator* op = channel->GetOperator()) op->ChannelChanged(channel, flag);
  ZPViewManager* views = ViewManagerZP();
  if (ZPTrackerPalette* tracker = views != nullptr ? views->GetTrackerPalette() : nullptr)
    tracker->ChannelChanged(ZPChannelBase::FromHeader(channel), flag);
}

namespace {

// Cuts toward zero and clamps to the int32 range: 12.7 gives 12, -12.7 gives -12.
int32_t TruncFrame(double value) { return ClampToFrame(std::trunc(value)); }

}  // namespace

// `time` is both the starting point and the result, in the timeline's time, and stays unchanged
// when 0 is returned. The search needs an active input context.
int32_t Timeline::GetNextKeyframe(double& time) {
  if (!IsInputContextActive() || !manager_) return 0;
  bool found = false;
  double best = 0.0;
  for (ZPFoldEntry* row = manager_->GetNextSelectedEntry(nullptr, 0, 1); row != nullptr;
       row = manager_->GetNextSelectedEntry(row, 0, 1)) {
    // One selected row that is not a channel ends the whole search with 0, even if earlier rows
    // had a key.
    if (!row->IsChannelEntry()) return 0;
    ChannelHeader* channel = row->GetChannel();
    if (channel == nullptr) continue;
    const double local = GlobalToEntryTime(row, time);
    // The leading `::` picks the free function on channels; without it the name would mean this
    // method.
    ChannelData* key = ::GetNextKeyframe(channel, TruncFrame(local));
    if (key == nullptr) continue;
    const double mapped = EntryToGlobalTime(row, key->frame);
    // Rows may run at different rates, so keys are compared in the timeline's time. With keys
    // mapped to 31.25 and 28, the answer is 28.
    if (!found || mapped < best) best = mapped;
    found = true;
  }
  if (!found) return 0;
  time = std::round(best);
  return 1;
}

int32_t Timeline::GetPrevKeyframe(double& time) {
  if (!IsInputContextActive() || !manager_) return 0;
  bool found = false;
  double best = 0.0;
  for (ZPFoldEntry* row = manager_->GetNextSelectedEntry(nullptr, 0, 1); row != nullptr;
       row = manager_->GetNextSelectedEntry(row, 0, 1)) {
    if (!row->IsChannelEntry()) return 0;
    ChannelHeader* channel = row->GetChannel();
    if (channel == nullptr) continue;
    const double local = GlobalToEntryTime(row, time);
    ChannelData* key = ::GetPrevKeyframe(channel, TruncFrame(local));
    if (key == nullptr) continue;
    const double mapped = EntryToGlobalTime(row, key->frame);
    if (!found || mapped > best) best = mapped;
    found = true;
  }
  if (!found) return 0;
  // Rounds down, so the answer never lies after the key: one mapped to 49.6 gives 49, while
  // GetNextKeyframe would give 50.
  time = std::floor(best);
  return 1;
}

namespace {

// Null for a missing channel, one that is not a folder, or one whose object is not of the folder
// class.
ZPChannelFolder* FolderOf(ChannelHeader* channel) {
  if (channel == nullptr || !channel->IsFolder()) return nullptr;
  return dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel));
}

}  // namespace

// The nearest marker after (next) or before the time over the selected rows' folders, each
// asked in its own time and answered in the timeline's.
int32_t Timeline::FindMarker(double time, double& out, int32_t deep, bool next) {
  // Unlike the key searches, a row of the wrong type is skipped and does not end the search. `out`
  // is written only when a marker is found.
  if (!IsInputContextActive() || !manager_) return 0;
  bool found = false;
  double best = 0.0;
  for (ZPFoldEntry* row = manager_->GetNextSelectedEntry(nullptr, 0, 1); row != nullptr;
       row = manager_->GetNextSelectedEntry(row, 0, 1)) {
    ZPChannelFolder* folder = FolderOf(row->GetChannel());
    if (folder == nullptr) continue;
    const double local = GlobalToEntryTime(row, time);
    // A folder with an operator is asked through it, with the folder passed along; one without is
    // asked directly.
    ZPOperator* op = folder->GetOperator();
    KWCShdPtr<ZPMarker> marker;
    if (next)
      marker = op != nullptr ? op->GetNextMarker(local, folder, deep)
                             : folder->GetNextMarker(local, deep);
    else
      marker = op != nullptr ? op->GetPrevMarker(local, folder, deep)
                             : folder->GetPrevMarker(local, deep);
    if (!marker) continue;
    // Rounded before the comparison, so markers that fall on the same frame tie and the first row
    // keeps the answer.
    const double mapped = std::round(EntryToGlobalTime(row, marker->GetTime()));
    if (!found || (next ? mapped < best : mapped > best)) best = mapped;
    found = true;
  }
  if (found) out = best;
  return found ? 1 : 0;
}

int32_t Timeline::GetNextMarker(double time, double& out, int32_t deep) {
  return FindMarker(time, out, deep, true);
}

int32_t Timeline::GetPrevMarker(double time, double& out, int32_t deep) {
  return FindMarker(time, out, deep, false);
}
