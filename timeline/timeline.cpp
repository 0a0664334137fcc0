#include "timeline/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_header.h"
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

void CopyCut(char* buffer, size_t size, const std::string& text) {
  if (size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

KWTimeUnits UserTimeUnits() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (prefs == nullptr || prefs->TimeUnits == nullptr) return kTimeUnitsTimecode;
  return *prefs->TimeUnits;
}

}  // namespace

Timeline::Timeline() {
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  if (db == nullptr) return;
  const ZPClassID id = ClassID();
  const uint32_t owner = SuperClassID();
  graphView_ = db->FindOrAddEntry<int>(owner, &id, ClassName(), "GraphView", 0);
  context_ = db->FindOrAddEntry<int>(owner, &id, ClassName(), "Context", 1);
  showAudio_ = db->FindOrAddEntry<int>(owner, &id, ClassName(), "ShowAudio", 1);
  autoYScale_ = db->FindOrAddEntry<int>(owner, &id, ClassName(), "AutoYScale", 1);
  showOnlyAnimated_ =
      db->FindOrAddEntry<int>(owner, &id, ClassName(), "ShowOnlyAnimatedChannels", 0);
  showOnlyExpressions_ =
      db->FindOrAddEntry<int>(owner, &id, ClassName(), "ShowOnlyExpressions", 0);
  listDetailLevel_ = db->FindOrAddEntry<long>(owner, &id, ClassName(), "ListDetailLevel", 0);
}

namespace {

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
int32_t Timeline::GetListDetailLevel() const {
  return *listDetailLevel_ >= 0 && *listDetailLevel_ <= 2 ? static_cast<int32_t>(*listDetailLevel_)
                                                          : 0;
}
void Timeline::SetShowOnlyAnimatedChannels(int32_t on) { *showOnlyAnimated_ = on == 1 ? 1 : 0; }
void Timeline::SetShowOnlyExpressions(int32_t on) { *showOnlyExpressions_ = on == 1 ? 1 : 0; }

Timeline::~Timeline() { ClearAllSelections(this); }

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

void Timeline::WorkspaceClose() {
  ClearAllSelections(this);
  currentFrame_ = 0;
}

namespace {

ZPTimeManager* CurrentTimeManager() {
  ZPTimeManager* manager = TimeManagerZP();
  return manager != nullptr ? manager : ZPTimeManager::GetManager();
}

int32_t ClampToFrame(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

void Timeline::UpdateCurrentFrame() {
  ZPTimeManager* manager = CurrentTimeManager();
  if (manager == nullptr) return;
  KWTimeValue time{0.0, 0.0};
  manager->GetTime(&time);
  currentTime_ = std::isfinite(time.value) ? time.value : 0.0;
  const double nudged = currentTime_ < 0.0 ? currentTime_ - 1e-7 : currentTime_ + 1e-7;
  currentFrame_ = ClampToFrame(std::round(nudged));
}

void Timeline::HandleFrameChange(double frame, int32_t flag) {
  if (!IsTimeBased()) return;
  ZPTimeManager* manager = CurrentTimeManager();
  if (manager == nullptr || !std::isfinite(frame)) return;
  const KWTimeValue time{frame, manager->GetFrameRate()};
  manager->SetTime(&time, !flag);
}

int32_t Timeline::PercentFrame(double fraction) {
  const int32_t percent = ClampToFrame(fraction * 100.0);
  return percent < 1 ? 0 : std::min(percent, 100);
}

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
  const size_t first = std::strcspn(formatted, "123456789");
  const size_t drop = std::min<size_t>(first, 6);
  std::string text = frame < 0 ? "-" : "";
  text += formatted + std::min(drop, std::strlen(formatted));
  CopyCut(buffer, size, text);
}

namespace {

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
  if (node == nullptr) return;
  if (timeline != nullptr) {
    if (timeline->draggedNode == node) timeline->draggedNode = nullptr;
    timeline->selectionChanged = 1;
  }
  Remove(node);
  delete node;
}

bool KeyBefore(const TimelineSelectionNode* a, const TimelineSelectionNode* b) {
  return a->key != nullptr && b->key != nullptr && a->key->frame < b->key->frame;
}

// A stable merge sort that only asks whether one node goes before another, so that a
// comparison where keyless nodes equal everything (not a strict weak order) stays defined.
void MergeSort(std::vector<TimelineSelectionNode*>& nodes) {
  std::vector<TimelineSelectionNode*> merged(nodes.size());
  for (size_t width = 1; width < nodes.size(); width *= 2) {
    for (size_t low = 0; low < nodes.size(); low += 2 * width) {
      const size_t middle = std::min(low + width, nodes.size());
      const size_t high = std::min(low + 2 * width, nodes.size());
      size_t left = low;
      size_t right = middle;
      size_t out = low;
      while (left < middle && right < high) {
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
  if (timeline == nullptr) return nullptr;
  auto node = std::make_unique<TimelineSelectionNode>();
  node->kind = kind;
  if (kind == TimelineSelectionNode::kKey) {
    node->keyChannel = channel;
    node->key = key;
    node->remainder = 1.0;
    node->keyFrame = key != nullptr ? key->frame : 0;
  } else {
    node->barChannel = channel;
    using Node = TimelineSelectionNode;
    if (kind == Node::kTrimIn || kind == Node::kTrimOut) {
      RemoveNode(timeline, TLFindSelectionNode(timeline, channel, nullptr, Node::kSlip));
      if (TimelineSelectionNode* slide = TLFindSelectionNode(timeline, channel, nullptr, Node::kSlide)) {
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
  timeline->selectionChanged = 1;
  return node.release();
}

TimelineSelectionNode* TLAddEntrySelectionNode(Timeline* timeline, ZPFoldEntry* entry,
                                               ChannelData* key, int32_t kind) {
  TimelineSelectionNode* node = TLAddSelectionNode(
      timeline, entry != nullptr ? entry->GetChannel() : nullptr, key, kind);
  if (node != nullptr) node->entry = entry;
  return node;
}

void TLRemoveSelectionNode(TimelineSelectionNode* node) { RemoveNode(TimelineZP(), node); }

void ClearAllSelections(Timeline* timeline) {
  if (timeline == nullptr) return;
  while (MinNode* node = RemHead(&timeline->selectionList)) {
    delete static_cast<TimelineSelectionNode*>(node);
  }
  timeline->draggedNode = nullptr;
  timeline->selectionChanged = 1;
}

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

ChannelData* LastKeyOf(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Tail.ln_Pred;
  return node->ln_Pred != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

}  // namespace

void GetEntryTimeMapping(ZPFoldEntry* entry, double* offset, double* scale) {
  double o = 0.0;
  double k = 1.0;
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  if (channel != nullptr && channel->IsNormalizedTime()) {
    const ChannelData* first = FirstKeyOf(channel);
    const ChannelData* last = LastKeyOf(channel);
    if (last != nullptr && last->frame != 0) {
      const int32_t span = last->frame - first->frame;
      k = span != 0 ? 100.0 / span : 0.0;
      o = -first->frame * k;
    }
  } else if (entry != nullptr) {
    if (ZPRouteDesc* route = entry->GetRouteDesc()) {
      const double rate = route->GetFrameRate();
      if (rate > 0.0 && std::isfinite(rate)) {
        KWTimeValue time{0.0, rate};
        route->OpToGlobalTime(&time);
        ZPTimeManager* manager = TimeManagerZP();
        if (manager != nullptr) manager->GlobalTimeToLocal(&time);
        if (std::isfinite(time.value)) o = time.value;
        if (time.rate > 0.0 && std::isfinite(time.rate) && std::fabs(time.rate - rate) > 0.031) {
          k = time.rate / rate;
        }
      }
    }
  }
  if (offset != nullptr) *offset = o;
  if (scale != nullptr) *scale = k;
}

double GlobalToEntryTime(ZPFoldEntry* entry, double time) {
  if (!std::isfinite(time)) return 0.0;
  double offset = 0.0;
  double scale = 1.0;
  GetEntryTimeMapping(entry, &offset, &scale);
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
