#include "timeline/math_operations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_path.h"
#include "core/error_log.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/workspace.h"
#include "platform/kw/random.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "timeline/math_ops_dialog.h"
#include "timeline/timeline.h"
#include "viewer/time_manager.h"

namespace {

using SelNode = TimelineSelectionNode;

// Samples the expression conversion takes per frame.
constexpr int32_t kSamplesPerFrame = 10;
// The error-log text for a channel whose curve gives a value that is not a number.
constexpr uint32_t kStrNotANumber = 5282;
// The most samples a fit takes of one channel (24 MB of points): keys further apart than this
// many frames, or a time range this long, are refused rather than sampled frame by frame.
constexpr int64_t kMaxFitSamples = int64_t{1} << 20;

SelNode* FirstNode(Timeline* timeline) {
  MinNode* node = timeline->selectionList.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<SelNode*>(node) : nullptr;
}

SelNode* NextNode(SelNode* node) {
  MinNode* next = node->ln_Succ;
  return next->ln_Succ != nullptr ? static_cast<SelNode*>(next) : nullptr;
}

// Sorts the selection by key frame unless it is in that order already (a stable sort would
// leave it as it is): selections mostly come in frame order, and the check costs one walk.
void SortSelection(Timeline* timeline) {
  int64_t last = std::numeric_limits<int64_t>::min();
  for (SelNode* node = FirstNode(timeline); node != nullptr; node = NextNode(node)) {
    if (node->key == nullptr) continue;
    if (node->key->frame < last) {
      SortSelectionList(timeline);
      return;
    }
    last = node->key->frame;
  }
}

void DropNode(Timeline* timeline, SelNode* node) {
  if (timeline->draggedNode == node) timeline->draggedNode = nullptr;
  Remove(node);
  delete node;
  timeline->MarkSelectionChanged();
}

ChannelData* FirstKey(ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

ChannelData* LastKey(ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Tail.ln_Pred;
  return node->ln_Pred != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

// Frames are 32-bit: a time beyond them is clamped before it is cut to a whole frame.
int32_t TruncFrame(double time) {
  if (!std::isfinite(time)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(std::clamp(time, kMin, kMax)));
}

// The display conversion of a channel: display = (value + offset) × scale. A zero scale would
// make the way back a division by zero: it counts as 1.
double DisplayScale(const ChannelInfo& info) { return info.valueMul != 0.0 ? info.valueMul : 1.0; }

bool IsValueChannel(const ChannelHeader* channel) {
  return channel != nullptr && channel->info != nullptr && !channel->IsFolder();
}

// One selected row's channel, with its row (null for a linked sibling without a row).
struct RowChannel {
  ZPFoldEntry* entry = nullptr;
  ChannelHeader* channel = nullptr;
};

ZPFoldEntry* RowOf(Timeline* timeline, ChannelHeader* channel) {
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  return manager != nullptr ? manager->FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr))
                            : nullptr;
}

// The selected rows' value channels in row order, a linked channel standing for every linked
// child of its parent, each channel once.
std::vector<RowChannel> SelectedRowChannels(Timeline* timeline) {
  std::vector<RowChannel> rows;
  auto has = [&rows](const ChannelHeader* channel) {
    return std::any_of(rows.begin(), rows.end(),
                       [channel](const RowChannel& row) { return row.channel == channel; });
  };
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (!IsValueChannel(channel) || has(channel)) continue;
    ChannelHeader* parent = channel->GetParent();
    if (!channel->IsLinked() || parent == nullptr) {
      rows.push_back({entry, channel});
      continue;
    }
    for (ChannelHeader* sibling = parent->FirstChild(); sibling != nullptr;
         sibling = sibling->NextSibling()) {
      if (!sibling->IsLinked() || !IsValueChannel(sibling) || has(sibling)) continue;
      rows.push_back({sibling == channel ? entry : RowOf(timeline, sibling), sibling});
    }
  }
  return rows;
}

std::unordered_set<const ChannelData*> SelectedKeys(Timeline* timeline) {
  std::unordered_set<const ChannelData*> keys;
  for (SelNode* node = FirstNode(timeline); node != nullptr; node = NextNode(node)) {
    if (node->kind == SelNode::kKey && node->key != nullptr && !node->IsHidden())
      keys.insert(node->key);
  }
  return keys;
}

// The channel's keys, flags, value and expression into `target`.
void CopyChannelState(const ChannelHeader* source, ChannelHeader* target) {
  CloneChannel(source, target);
  // The key copy leaves expressions alone unless the source has none; an expression the
  // target lost (a conversion into keys) comes back from the source.
  if (const ZPExpression* expression = source->GetExpression()) target->CopyExpression(*expression);
}

void LogNotANumber(ChannelHeader* channel) {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (workspace == nullptr) return;
  std::string path;
  GetPathFromChannel(path, nullptr, channel, 0);
  if (path.empty() && channel->GetName() != nullptr) path = channel->GetName();
  const char* text = GetStringKW(kStrNotANumber);
  std::string message = text != nullptr ? text : "";
  message += ' ';
  message += path;
  workspace->GetScriptLoadingErrorLog().LogError(message.c_str(), ZPErrorLog::kError, 0);
}

// A channel left as it was because its fit would take more than kMaxFitSamples samples.
void TellTooManySamples(ChannelHeader* channel, int64_t samples) {
  std::string path;
  GetPathFromChannel(path, nullptr, channel, 0);
  if (path.empty() && channel->GetName() != nullptr) path = channel->GetName();
  const std::string text = path + " was left as it was: fitting it would take " +
                           std::to_string(samples) + " samples, more than the " +
                           std::to_string(kMaxFitSamples) + " a fit may take.";
  UserMessageKW("%s", text.c_str());
}

// Inserts (or takes) the key a fitted segment ends on, without recalculating: the run's
// handles are derived once all its keys are in place.
ChannelData* FitKey(TLFitTarget& target, int32_t frame, double displayValue) {
  const double value = displayValue / target.scale - target.offset;
  ChannelData* key = InsertKeyframe(target.channel, frame, kKeyTagFlags, kInsertNoRecalc,
                                    kKeyTagValue, &value, 0);
  if (key != nullptr) key->interpolation = kIpolBezier;
  return key;
}

float HandleComponent(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// Gives each fitted key the eases and slopes that rebuild the handles the fit wrote: the
// coefficient rebuild makes the handles from them, not from the handle fields.
void DeriveFittedTangents(TLFitTarget& target) {
  for (auto& [key, sides] : target.written) {
    if (sides & 0x1) key->CalcInverseInTangent(key->tanX1, key->tanY1, &key->tanMul1, &key->tanY1Add);
    if (sides & 0x2)
      key->CalcInverseOutTangent(key->tanX2, key->tanY2, &key->tanMul2, &key->tanY2Add);
  }
}

}  // namespace

// ---- The holder and the preview state ----

TLMathOperations::Negate TLMathOperations::negate;
TLMathOperations::Reverse TLMathOperations::reverse;
TLMathOperations::Average TLMathOperations::average;
TLMathOperations::Simplify TLMathOperations::simplify;
TLMathOperations::Scale TLMathOperations::scale;
TLMathOperations::RemoveJitter TLMathOperations::removeJitter;
TLMathOperations::ConvertEP TLMathOperations::convertEP;
TLMathOperations::AddNoise TLMathOperations::addNoise;
TLMathOperations::ConvertExpression TLMathOperations::convertExpression;
int32_t TLMathOperations::previewFlag = 1;

TLChannelClones& TLMathOperations::SavedClones() {
  static TLChannelClones clones;
  return clones;
}

TLChannelClones& TLMathOperations::PreviewClones() {
  static TLChannelClones clones;
  return clones;
}

bool TLMathOperations::CopyChannelClones(Timeline* timeline, TLChannelClones& clones) {
  FreeChannelClones(clones);
  if (timeline == nullptr) return true;
  for (const RowChannel& row : SelectedRowChannels(timeline)) {
    ZPChannelBase* clone = ZPChannelBase::FromHeader(row.channel)->Clone(nullptr, row.channel->GetName());
    if (clone == nullptr) {
      FreeChannelClones(clones);
      return false;
    }
    clones.emplace_back(clone);
  }
  return true;
}

void TLMathOperations::FreeChannelClones(TLChannelClones& clones) { clones.clear(); }

void Timeline::SaveTimelineState(TLChannelClones& clones) {
  const std::vector<RowChannel> rows = SelectedRowChannels(this);
  const std::unordered_set<const ChannelData*> selected = SelectedKeys(this);
  const size_t count = std::min(rows.size(), clones.size());
  for (size_t i = 0; i < count; ++i) {
    ChannelHeader* channel = rows[i].channel;
    ZPChannelBase* clone = clones[i].get();
    CopyChannelState(channel, clone);
    ChannelData* key = FirstKey(channel);
    ChannelData* copy = FirstKey(clone);
    for (; key != nullptr && copy != nullptr; key = key->NextKey(), copy = copy->NextKey()) {
      if (selected.count(key) != 0)
        copy->keyFlags |= kKeySavedSelected;
      else
        copy->keyFlags &= static_cast<uint16_t>(~kKeySavedSelected);
    }
  }
}

void Timeline::RestoreTimelineState(TLChannelClones& clones) {
  ClearAllSelections(this);
  const std::vector<RowChannel> rows = SelectedRowChannels(this);
  const size_t count = std::min(rows.size(), clones.size());
  for (size_t i = 0; i < count; ++i) {
    ChannelHeader* channel = rows[i].channel;
    const ZPChannelBase* clone = clones[i].get();
    CopyChannelState(clone, channel);
    ChannelData* key = FirstKey(channel);
    const ChannelData* copy = FirstKey(const_cast<ZPChannelBase*>(clone));
    for (; key != nullptr && copy != nullptr; key = key->NextKey(), copy = copy->NextKey()) {
      if ((copy->keyFlags & kKeySavedSelected) == 0) continue;
      if (rows[i].entry != nullptr)
        TLAddEntrySelectionNode(this, rows[i].entry, key, SelNode::kKey);
      else
        TLAddSelectionNode(this, channel, key, SelNode::kKey);
      key->keyFlags &= static_cast<uint16_t>(~kKeySavedSelected);
    }
    HandleChannelChange(channel, 0);
  }
}

int32_t Timeline::DisplayMathOpsRequestor() {
  // The preview lists are the process's: a second dialog would overwrite the first one's.
  static bool open = false;
  if (open) return 0;
  open = true;
  TLChannelClones& saved = TLMathOperations::SavedClones();
  TLChannelClones& preview = TLMathOperations::PreviewClones();
  int32_t result = 0;
  if (TLMathOperations::CopyChannelClones(this, saved) &&
      TLMathOperations::CopyChannelClones(this, preview)) {
    SaveTimelineState(saved);
    SaveTimelineState(preview);
    TLMathOperations holder;
    TLMathOpsDialog dialog(this, &holder);
    result = dialog.DoModal(0);
  }
  TLMathOperations::FreeChannelClones(saved);
  TLMathOperations::FreeChannelClones(preview);
  // Keys a time scale covered wait in the pending list; whichever state the dialog ended on
  // was copied in from a clone, so no channel holds them any more.
  ClearPendingKeyframes(1);
  open = false;
  return result;
}

// ---- Operations on each selected key ----

void TLMathOperations::MathOpBase::End(Timeline*, int32_t) {}

void TLMathOperations::PerKeypointMathOp::Prepare(Timeline*) {}

void TLMathOperations::PerKeypointMathOp::Finish(Timeline*) {}

void TLMathOperations::PerKeypointMathOp::Apply(Timeline* timeline) {
  if (timeline == nullptr) return;
  Prepare(timeline);
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  SelNode* cursor = nullptr;
  // Each changed channel is rebuilt once, after all its keys: no operation reads the curve
  // while it modifies keys (the averages are taken before).
  std::vector<ChannelHeader*> changed;
  while (TLNextSelectedKey(timeline, &channel, &key, &cursor)) {
    if (key == nullptr || channel == nullptr || channel->info == nullptr) continue;
    const double old = key->value;
    const double next = Modify(channel, key);
    // A value beyond the limits (or no number at all) keeps the old one: it is not clamped.
    const ChannelInfo& info = *channel->info;
    key->value = std::isfinite(next) && next >= info.min && next <= info.max ? next : old;
    if (changed.empty() || changed.back() != channel) {
      if (std::find(changed.begin(), changed.end(), channel) == changed.end())
        changed.push_back(channel);
    }
  }
  for (ChannelHeader* c : changed) timeline->HandleChannelChange(c, 0);
  Finish(timeline);
}

double TLMathOperations::Negate::Modify(ChannelHeader*, ChannelData* key) { return -key->value; }

void TLMathOperations::Scale::End(Timeline* timeline, int32_t) {
  // After OK or cancel the channels hold a clone's keys: the parked ones belong to none, so
  // they are freed either way.
  if (timeline != nullptr) timeline->ClearPendingKeyframes(1);
}

void TLMathOperations::Scale::Prepare(Timeline* timeline) {
  // The keys the last preview's moves covered belong to no channel since the channels were
  // restored from their clones: they are freed, not forgotten.
  timeline->ClearPendingKeyframes(1);
}

double TLMathOperations::Scale::Modify(ChannelHeader*, ChannelData* key) {
  return key->value * valueFactor;
}

void TLMathOperations::Scale::Finish(Timeline* timeline) {
  if (timeFactor == 1.0 || !std::isfinite(timeFactor)) return;
  SortSelectionList(timeline);
  std::vector<SelNode*> nodes;
  for (SelNode* node = FirstNode(timeline); node != nullptr; node = NextNode(node)) {
    if (node->kind == SelNode::kKey && node->key != nullptr && node->keyChannel != nullptr &&
        !node->IsHidden())
      nodes.push_back(node);
  }
  if (nodes.empty()) return;
  const double origin = nodes.front()->key->frame;
  // Moving away from the origin, the farthest key goes first, towards it the nearest: a moved
  // key never lands on one still to move.
  std::vector<ChannelHeader*> moved;
  auto move = [&](SelNode* node) {
    const double target = origin + (node->key->frame - origin) * timeFactor;
    ChannelHeader* channel = node->keyChannel;
    timeline->MoveChannelData(channel, node->key, target);
    // A linked channel's move takes its siblings' keys along.
    ChannelHeader* parent = channel->GetParent();
    auto note = [&moved](ChannelHeader* c) {
      if (std::find(moved.begin(), moved.end(), c) == moved.end()) moved.push_back(c);
    };
    if (!channel->IsLinked() || parent == nullptr) {
      note(channel);
      return;
    }
    for (ChannelHeader* sibling = parent->FirstChild(); sibling != nullptr;
         sibling = sibling->NextSibling())
      if (sibling->IsLinked()) note(sibling);
  };
  if (timeFactor > 1.0)
    std::for_each(nodes.rbegin(), nodes.rend(), move);
  else
    std::for_each(nodes.begin(), nodes.end(), move);
  for (ChannelHeader* channel : moved) timeline->HandleChannelChange(channel, 0);
}

void TLMathOperations::Average::Prepare(Timeline* timeline) {
  means_.clear();
  const double w = window > 0.0 && std::isfinite(window) ? window : 1.0;
  const int64_t n = static_cast<int64_t>(std::ceil(w));
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  SelNode* cursor = nullptr;
  while (TLNextSelectedKey(timeline, &channel, &key, &cursor)) {
    if (key == nullptr || channel == nullptr || channel->info == nullptr) continue;
    // A tent over the window: weights rise to the middle and fall after it.
    double sum = 0.0;
    double weights = 0.0;
    for (int64_t c = 0; c < n; ++c) {
      const double t = key->frame + static_cast<double>(c) - w / 2.0;
      const double weight = static_cast<double>(c) <= w / 2.0 ? c + 1.0 : w - c;
      sum += GetChannelValue(channel, t, 1) * weight;
      weights += weight;
    }
    means_.push_back(weights > 0.0 ? sum / weights : key->value);
  }
}

double TLMathOperations::Average::Modify(ChannelHeader*, ChannelData* key) {
  if (means_.empty()) return key->value;
  const double mean = means_.front();
  means_.pop_front();
  return mean;
}

double TLMathOperations::RemoveJitter::Modify(ChannelHeader* channel, ChannelData* key) {
  return key->value - Average::Modify(channel, key);
}

double TLMathOperations::AddNoise::Modify(ChannelHeader*, ChannelData* key) {
  // RandKW gives 0 .. 32767, the range the noise formula was made for.
  const double r = static_cast<double>(RandKW());
  return key->value + (2.0 * r / 32767.0 - 1.0) * step * amount;
}

// ---- Reverse and extrapolation ----

void ReverseKeyRange(ChannelHeader* channel, int32_t first, int32_t last) {
  if (channel == nullptr) return;
  ChannelData* kL = nullptr;
  ChannelData* kF = nullptr;
  for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
    if (kF == nullptr && key->frame >= first) kF = key;
    if (key->frame <= last) kL = key;
  }
  if (kF == nullptr || kL == nullptr || kF->frame > kL->frame) return;
  // The handles that face outside the range stay at its ends.
  std::swap(kF->tanX1, kL->tanX2);
  std::swap(kF->tanY1, kL->tanY2);
  ChannelData* key = kL;
  while (true) {
    ChannelData* previous = key->PrevKey();
    const int64_t mirrored = static_cast<int64_t>(first) + last - key->frame;
    key->frame = static_cast<int32_t>(std::clamp<int64_t>(mirrored, INT32_MIN, INT32_MAX));
    std::swap(key->tanX1, key->tanX2);
    std::swap(key->tanY1, key->tanY2);
    key->tanY1 = -key->tanY1;
    key->tanY2 = -key->tanY2;
    if (key == kF) break;
    Remove(key);
    Insert(&channel->keys, key, kF->ln_Pred);
    key = previous;
  }
  for (ChannelData* k = FirstKey(channel); k != nullptr; k = k->NextKey()) {
    k->CalcInverseInTangent(k->tanX1, k->tanY1, &k->tanMul1, &k->tanY1Add);
    k->CalcInverseOutTangent(k->tanX2, k->tanY2, &k->tanMul2, &k->tanY2Add);
  }
  RecalcChannelCoeffs(channel);
}

void TLMathOperations::Reverse::Apply(Timeline* timeline) {
  if (timeline == nullptr) return;
  TLValidateSelection(timeline);
  SortSelectionList(timeline);
  SelNode* firstNode = FirstNode(timeline);
  if (firstNode == nullptr) return;
  SelNode* lastNode = static_cast<SelNode*>(timeline->selectionList.lh_Tail.ln_Pred);
  if (firstNode == lastNode || firstNode->key == nullptr || lastNode->key == nullptr) return;
  const int32_t first = firstNode->key->frame;
  const int32_t last = lastNode->key->frame;
  const std::unordered_set<const ChannelData*> selected = SelectedKeys(timeline);
  auto holdsSelected = [&selected](ChannelHeader* channel) {
    for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey())
      if (selected.count(key) != 0) return true;
    return false;
  };
  for (const RowChannel& row : SelectedRowChannels(timeline)) {
    ChannelHeader* channel = row.channel;
    bool reverse = holdsSelected(channel);
    if (!reverse && channel->IsLinked() && channel->GetParent() != nullptr) {
      for (ChannelHeader* sibling = channel->GetParent()->FirstChild(); sibling != nullptr && !reverse;
           sibling = sibling->NextSibling())
        reverse = sibling != channel && sibling->IsLinked() && holdsSelected(sibling);
    }
    if (!reverse) continue;
    ReverseKeyRange(channel, first, last);
    timeline->HandleChannelChange(channel, 0);
    TLValidateSelection(timeline);
  }
}

void TLMathOperations::ConvertEP::Apply(Timeline* timeline) {
  ChannelHeader* channel = nullptr;
  ChannelHeader* previous = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    ChannelHeader* before = previous;
    previous = channel;
    if (!IsValueChannel(channel)) continue;
    // A linked group converts once: extrapolated keys go into every linked sibling.
    if (before != nullptr && channel->IsLinked() && before->IsLinked() &&
        channel->GetParent() == before->GetParent())
      continue;
    ConvertChannelInExtrapolation(channel, inPeriods);
    ConvertChannelOutExtrapolation(channel, outPeriods);
    timeline->HandleChannelChange(channel, 0);
  }
}

// ---- Simplify and the expression conversion ----

void EmitFitSegment(const TLFitPoint* segment, void* context) {
  auto& target = *static_cast<TLFitTarget*>(context);
  if (target.channel == nullptr) return;
  const int32_t startFrame = TruncFrame(segment[0].x);
  const int32_t endFrame = TruncFrame(segment[3].x);
  // A segment within one frame has no key of its own to end on.
  if (endFrame <= startFrame) return;
  ChannelData* start = target.segments > 0 ? GetKeyframe(target.channel, startFrame) : nullptr;
  if (start == nullptr) start = FitKey(target, startFrame, segment[0].y);
  if (start == nullptr) return;
  ChannelData* end = FitKey(target, endFrame, segment[3].y);
  if (end == nullptr) return;
  // Keys hold three times the handle offsets, in value units.
  start->tanX2 = HandleComponent(3.0 * (segment[1].x - segment[0].x));
  start->tanY2 = HandleComponent(3.0 * (segment[1].y - segment[0].y) / target.scale);
  end->tanX1 = HandleComponent(3.0 * (segment[3].x - segment[2].x));
  end->tanY1 = HandleComponent(3.0 * (segment[3].y - segment[2].y) / target.scale);
  target.written.emplace_back(start, 0x2);
  target.written.emplace_back(end, 0x1);
  ++target.segments;
}

namespace {

// Fills `points` with the channel's display values at start + k × step for k = 0 .. n - 1.
bool SampleChannel(ChannelHeader* channel, double start, double step, int32_t n,
                   std::vector<TLFitPoint>& points) {
  points.clear();
  if (n < 2) return false;
  points.reserve(static_cast<size_t>(n));
  const double offset = channel->info->valueAdd;
  const double scale = DisplayScale(*channel->info);
  for (int32_t k = 0; k < n; ++k) {
    const double frame = start + step * k;
    const double y = (GetChannelValue(channel, frame, 1) + offset) * scale;
    if (!std::isfinite(y) || !std::isfinite(frame)) {
      LogNotANumber(channel);
      points.clear();
      return false;
    }
    points.push_back(TLFitPoint{frame, y, 0.0});
  }
  return true;
}

// Replaces the channel's keys over the range by the fit of its samples. The channel is left
// alone when it gives fewer than two samples or a value that is not a number.
void SimplifyChannel(TLMathOperations::Simplify& op, Timeline* timeline, ChannelHeader* channel,
                     double start, double end, int32_t count) {
  if (count < 2) return;
  std::vector<TLFitPoint> points;
  if (!op.Sample(start, end, channel, points) || points.size() < static_cast<size_t>(count)) return;

  std::vector<ChannelData*> doomed;
  op.NextKeyToDelete(timeline, channel, doomed);
  if (!doomed.empty()) {
    // In one pass, without a recalculation per key: the fit recalculates once at the end.
    for (ChannelData* key : doomed) {
      Remove(key);
      delete key;
    }
    channel->keyIndex.Clear();
    channel->Touch();
  }

  TLTangent t1;
  TLTangent t2;
  TLStartTangent(count - 1, 0, points.data(), &t1);
  TLEndTangent(points.data(), count - 1, 0, &t2);
  TLFitTarget target;
  target.channel = channel;
  target.offset = channel->info->valueAdd;
  target.scale = DisplayScale(*channel->info);
  target.written.reserve(64);
  TLFitBezierRun(points.data(), 0, count - 1, t1, t2, op.tolerance, EmitFitSegment, &target);
  DeriveFittedTangents(target);
  RecalcChannelCoeffs(channel);
  if (FirstKey(channel) == nullptr && !doomed.empty())
    ChannelHeader::FireLastKeyframeDeletedNotification();
}

}  // namespace

bool TLMathOperations::Simplify::Accepts(ChannelHeader* channel) {
  return IsValueChannel(channel) && channel->IsAnimatable() && FirstKey(channel) != nullptr;
}

bool TLMathOperations::Simplify::GetRange(Timeline*, ChannelHeader* channel, double* start,
                                          double* end, int32_t* count) {
  ChannelData* first = FirstKey(channel);
  ChannelData* last = LastKey(channel);
  if (first == nullptr || last == nullptr) return false;
  *start = first->frame;
  *end = last->frame;
  *count = static_cast<int32_t>(std::min<int64_t>(
      static_cast<int64_t>(last->frame) - first->frame + 1, std::numeric_limits<int32_t>::max()));
  return true;
}

void TLMathOperations::Simplify::NextKeyToDelete(Timeline* timeline, ChannelHeader* channel,
                                                 std::vector<ChannelData*>& keys) {
  // The selection is sorted by frame, so two nodes of one key follow each other among the
  // channel's nodes.
  for (SelNode* node = FirstNode(timeline); node != nullptr;) {
    SelNode* next = NextNode(node);
    if (node->kind == SelNode::kKey && node->keyChannel == channel && node->key != nullptr &&
        !node->IsHidden()) {
      if (keys.empty() || keys.back() != node->key) keys.push_back(node->key);
      DropNode(timeline, node);
    }
    node = next;
  }
}

bool TLMathOperations::Simplify::Sample(double start, double end, ChannelHeader* channel,
                                        std::vector<TLFitPoint>& points) {
  const double span = std::round(end - start);
  if (!(span >= 1.0)) return false;
  if (span + 1.0 > static_cast<double>(kMaxFitSamples)) {
    TellTooManySamples(channel, static_cast<int64_t>(std::min(span + 1.0, 1e18)));
    return false;
  }
  return SampleChannel(channel, start, 1.0, static_cast<int32_t>(span) + 1, points);
}

bool TLMathOperations::ConvertExpression::Accepts(ChannelHeader* channel) {
  return IsValueChannel(channel) && channel->IsAnimatable() &&
         channel->GetExpression() != nullptr && channel->UsesExpression();
}

bool TLMathOperations::ConvertExpression::GetRange(Timeline*, ChannelHeader* channel, double* start,
                                                   double* end, int32_t* count) {
  ZPTimeManager* manager = TimeManagerZP();
  if (manager == nullptr) manager = ZPTimeManager::GetManager();
  if (manager == nullptr) return false;
  KWTimeValue from{0.0, 0.0};
  KWTimeValue to{0.0, 0.0};
  manager->GetStartTime(&from);
  manager->GetEndTime(&to);
  if (!std::isfinite(from.value) || !std::isfinite(to.value)) return false;
  const double span = std::round(to.value - from.value);
  if (!(span >= 0.0)) return false;
  if (span * kSamplesPerFrame + 1.0 > static_cast<double>(kMaxFitSamples)) {
    TellTooManySamples(channel, static_cast<int64_t>(std::min(span * kSamplesPerFrame + 1.0, 1e18)));
    return false;
  }
  *start = from.value;
  *end = to.value;
  *count = static_cast<int32_t>(span) * kSamplesPerFrame;
  return true;
}

void TLMathOperations::ConvertExpression::NextKeyToDelete(Timeline* timeline,
                                                          ChannelHeader* channel,
                                                          std::vector<ChannelData*>& keys) {
  for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey())
    if (key->frame > 0) keys.push_back(key);
  for (SelNode* node = FirstNode(timeline); node != nullptr;) {
    SelNode* next = NextNode(node);
    if (node->keyChannel == channel && node->key != nullptr && node->key->frame > 0)
      DropNode(timeline, node);
    node = next;
  }
}

bool TLMathOperations::ConvertExpression::Sample(double start, double end, ChannelHeader* channel,
                                                 std::vector<TLFitPoint>& points) {
  const double span = std::round(end - start);
  if (!(span >= 1.0)) return false;
  if (span * kSamplesPerFrame + 1.0 > static_cast<double>(kMaxFitSamples)) {
    TellTooManySamples(channel, static_cast<int64_t>(std::min(span * kSamplesPerFrame + 1.0, 1e18)));
    return false;
  }
  const int32_t n = static_cast<int32_t>(span) * kSamplesPerFrame + 1;
  if (!SampleChannel(channel, start, 1.0 / kSamplesPerFrame, n, points)) return false;
  // The samples stop at the end of the range.
  while (points.size() > 1 && points.back().x > end + 1e-9) points.pop_back();
  channel->RemoveExpression();
  return true;
}

void TLMathOperations::Simplify::Apply(Timeline* timeline) {
  if (timeline == nullptr) return;
  std::vector<ChannelHeader*> linked;
  std::vector<ChannelHeader*> plain;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (channel == nullptr || !Accepts(channel)) continue;
    if (std::find(linked.begin(), linked.end(), channel) != linked.end() ||
        std::find(plain.begin(), plain.end(), channel) != plain.end())
      continue;
    // Linked channels are fitted one by one, so each must take its own keys while it is.
    if (channel->IsLinked()) {
      channel->Unlink();
      linked.push_back(channel);
    } else {
      plain.push_back(channel);
    }
  }
  if (linked.empty() && plain.empty()) return;
  SortSelection(timeline);

  if (!linked.empty()) {
    std::vector<ChannelHeader*> group = linked;
    if (ChannelHeader* parent = linked.front()->GetParent()) {
      for (ChannelHeader* sibling = parent->FirstChild(); sibling != nullptr;
           sibling = sibling->NextSibling()) {
        if (!sibling->IsLinked()) continue;
        sibling->Unlink();
        group.push_back(sibling);
      }
    }
    double start = 0;
    double end = 0;
    int32_t count = 0;
    if (GetRange(timeline, linked.front(), &start, &end, &count) && count >= 2) {
      for (ChannelHeader* member : linked) SimplifyChannel(*this, timeline, member, start, end, count);
      // Linked channels keep their keys on the same frames: the frames any of them has a key
      // on within the range, found from the keys rather than by trying every frame.
      std::vector<int32_t> frames;
      for (ChannelHeader* member : group) {
        if (member->info == nullptr) continue;
        for (ChannelData* key = FirstKey(member); key != nullptr; key = key->NextKey())
          if (key->frame >= start && key->frame <= end) frames.push_back(key->frame);
      }
      std::sort(frames.begin(), frames.end());
      frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
      for (const int32_t frame : frames) {
        for (ChannelHeader* member : group) {
          if (member->info == nullptr || GetKeyframe(member, frame) != nullptr) continue;
          BaseInsertKeyframe(member, frame, kKeyTagFlags, kInsertForce | kInsertEvaluate, 0);
        }
      }
    }
    for (ChannelHeader* member : group) {
      member->Link(0);
      timeline->HandleChannelChange(member, 1);
    }
  }
  for (ChannelHeader* member : plain) {
    double start = 0;
    double end = 0;
    int32_t count = 0;
    if (GetRange(timeline, member, &start, &end, &count))
      SimplifyChannel(*this, timeline, member, start, end, count);
    timeline->HandleChannelChange(member, 1);
  }
}
