/*
 * Edits the key frames of animation channels: finding, inserting, deleting, shifting and copying
 * keys, and turning extrapolation into real keys. An insertion goes from NewInsertKeyframe, which
 * decides between keying and moving the whole curve, through BaseInsertKeyframe, which adapts the
 * handles around the key, to InsertKeyframe, which maps the frame and keys linked siblings as
 * well. Keys sit in a channel's list in ascending frame order, one per frame, and the look-ups
 * depend on that.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/expression.h"
#include "channels/schematic_chan_data.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "platform/kw/node_list.h"
#include "platform/kw/tag_item.h"

namespace {

// The list has sentinel nodes at both ends, so the head's successor in an empty list is the tail
// sentinel, known by its null ln_Succ. It must not be cast to a key.
ChannelData* FirstKey(ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ ? static_cast<ChannelData*>(node) : nullptr;
}

ChannelData* LastKey(ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Tail.ln_Pred;
  return node->ln_Pred ? static_cast<ChannelData*>(node) : nullptr;
}

bool HasKeys(ChannelHeader* channel) { return FirstKey(channel) != nullptr; }

double CurrentValue(const ChannelHeader* channel) {
  return channel->value ? *channel->value : channel->defaultValue;
}

void SetCurrentValue(ChannelHeader* channel, double value) {
  if (channel->value) *channel->value = value;
  channel->Touch();
}

// The channel and, when it is linked, its linked value siblings, in list order; a channel
// without parent is its own only sibling. An unlinked channel, the common case, is answered
// without walking its siblings and without allocating.
class KeyedSiblings {
 public:
  explicit KeyedSiblings(ChannelHeader* channel) {
    ChannelHeader* parent = channel->GetParent();
    if (!parent || !channel->IsLinked()) {
      if (channel->info) single_ = channel;
      return;
    }
    for (ChannelHeader* sibling = parent->FirstChild(); sibling; sibling = sibling->NextSibling()) {
      if (sibling->info && sibling->IsLinked()) linked_.push_back(sibling);
    }
  }

  // With no linked entries the range is the member single_ itself, one long or empty, so the
  // pointers are good only while this object lives.
  ChannelHeader* const* begin() const { return linked_.empty() ? &single_ : linked_.data(); }
  ChannelHeader* const* end() const {
    return linked_.empty() ? &single_ + (single_ ? 1 : 0) : linked_.data() + linked_.size();
  }

 private:
  ChannelHeader* single_ = nullptr;
  std::vector<ChannelHeader*> linked_;
};

// The folder's remap channel: the last sibling marked time-remapped.
ChannelHeader* RemapChannelOf(ChannelHeader* channel) {
  ChannelHeader* parent = channel->GetParent();
  if (!parent) return nullptr;
  ChannelHeader* found = nullptr;
  for (ChannelHeader* sibling = parent->FirstChild(); sibling; sibling = sibling->NextSibling()) {
    if (sibling->IsTimeRemapped()) found = sibling;
  }
  return found;
}

uint16_t DefaultInterpolation(const ChannelHeader* channel) {
  if (channel->defaultInterpolation != ChannelHeader::kPreferenceInterpolation)
    return channel->defaultInterpolation;
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (prefs && prefs->InterpolationMethod)
    return static_cast<uint16_t>(*prefs->InterpolationMethod);
  return kIpolBezier;
}

// A whole frame from a frame time, halves away from zero; false when it does not fit.
bool WholeFrame(double frame, int32_t* out) {
  // The range is tested while the number is still a double, since casting one that doesn't fit is
  // undefined. So 2.5 gives 3, -2.5 gives -3, and NaN, infinity or 3e9 fails.
  const double rounded = std::round(frame);
  if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
      rounded > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(rounded);
  return true;
}

// Keys are stored at remapped frames. With kInsertRemapped the caller's frame is one already;
// otherwise it goes through the remap, and the call fails when the result has no whole int32
// frame.
bool MappedFrame(ChannelHeader* channel, int32_t frame, uint32_t flags, int32_t* out) {
  if (flags & kInsertRemapped) {
    *out = frame;
    return true;
  }
  return WholeFrame(RemapChannelFrame(channel, frame), out);
}

// The caller must have checked that no key sits at `frame`. Kind and flags come from the key
// before it, or from the first key when the new one precedes them all.
ChannelData* NewKey(ChannelHeader* channel, int32_t frame, double value) {
  auto* key = new ChannelData();
  if (!key) return nullptr;
  key->frame = frame;
  key->value = value;
  key->tanMul1 = 1.0f;
  key->tanMul2 = 1.0f;
  ChannelData* prev = GetPrevKeyframe(channel, frame);
  const ChannelData* model = prev ? prev : FirstKey(channel);
  if (model) {
    key->interpolation = model->interpolation;
    key->keyFlags = model->keyFlags;
  } else {
    key->interpolation = DefaultInterpolation(channel);
  }
  Insert(&channel->keys, key, prev);
  channel->Touch();
  return key;
}

// Keeps the remap channel's fractions in step with a key about to be made at remapped frame
// `mapped` (unremapped `frame`) of a remapped channel.
void KeepRemapInStep(ChannelHeader* channel, int32_t mapped, int32_t frame) {
  // Called before the key exists, since the scaling needs the channel's old first and last frames.
  if (!channel->HasRemapChannel()) return;
  ChannelHeader* remap = RemapChannelOf(channel);
  if (!remap || remap == channel) return;
  double fraction = 0.0;
  ChannelData* first = FirstKey(channel);
  ChannelData* last = LastKey(channel);
  if (first) {
    const double f = first->frame;
    const double l = last->frame;
    const double c = mapped;
    if (c < f) {
      // The key extends the range at the front, so the old fractions shrink towards 1. With keys
      // from 10 to 19 and a new one at 0, k is 10/20: fraction 0 becomes 0.5, 1 stays 1, and the
      // new key takes 0.
      const double k = (l - f + 1.0) / (l - c + 1.0);
      for (ChannelData* key = FirstKey(remap); key; key = key->NextKey())
        key->value = 1.0 - k * (1.0 - key->value);
      fraction = 0.0;
    } else if (c > l) {
      const double k = (l - f + 1.0) / (c - f + 1.0);
      for (ChannelData* key = FirstKey(remap); key; key = key->NextKey()) {
        key->tanMul1 = static_cast<float>(key->tanMul1 * k);
        key->tanMul2 = static_cast<float>(key->tanMul2 * k);
        key->value *= k;
      }
      fraction = 1.0;
    } else {
      ChannelData* remapFirst = FirstKey(remap);
      if (remapFirst && (frame < remapFirst->frame || frame > LastKey(remap)->frame)) return;
      fraction = GetChannelValue(remap, frame, 1);
    }
  }
  InsertKeyframe(remap, frame, kKeyTagFlags, kInsertForce, kKeyTagValue, &fraction, 0);
}

void RebuildRemapOf(ChannelHeader* channel) {
  if (!channel->HasRemapChannel()) return;
  if (ChannelHeader* remap = RemapChannelOf(channel)) ResetRemapChannel(remap);
}

// The handle re-derivations of a key from its stored tangents, with its present neighbours.
void DeriveIn(ChannelData* key) {
  key->CalcInverseInTangent(key->tanX1, key->tanY1, &key->tanMul1, &key->tanY1Add);
}
void DeriveOut(ChannelData* key) {
  key->CalcInverseOutTangent(key->tanX2, key->tanY2, &key->tanMul2, &key->tanY2Add);
}

// Splits the segment the new key `k` falls into so that the curve keeps its shape: de Casteljau
// on the value and time control polygons of the old segment at the key's curve parameter.
void SplitSegment(ChannelData* k) {
  // Needs `k` already in the list, and the coefficients of `p` still those of the unsplit segment.
  // Only handles are written, so the shape holds if the value of `k` lies on the old curve. A key
  // with no neighbours is left as it is.
  ChannelData* p = k->PrevKey();
  ChannelData* n = k->NextKey();
  if (p && n) {
    const double span = static_cast<double>(n->frame) - p->frame;
    // A Bezier segment has a time curve of its own, so the parameter for a frame must be solved
    // for; for the other kinds it is the share of the span, so frame 15 between 10 and 30 gives
    // 0.25.
    const double t = p->interpolation == kIpolBezier
                         ? p->coeffsX.SolveForT(k->frame)
                         : (static_cast<double>(k->frame) - p->frame) / span;
    auto split = [t](double p0, double out0, double in3, double p3, double* kIn, double* kOut,
                     double* pOut, double* nIn) {
      // A tangent is three times the offset from its key to the control point, hence the divisions
      // and multiplications by 3. From 0 to 12 with both tangents 12 and t = 0.5, the control
      // points are 4 and 8, s is 6, and all four results are 6.
      const double p1 = p0 + out0 / 3.0;
      const double p2 = p3 - in3 / 3.0;
      const double q0 = p0 + t * (p1 - p0);
      const double q1 = p1 + t * (p2 - p1);
      const double q2 = p2 + t * (p3 - p2);
      const double r0 = q0 + t * (q1 - q0);
      const double r1 = q1 + t * (q2 - q1);
      const double s = r0 + t * (r1 - r0);
      *kIn = 3.0 * (s - r0);
      *kOut = 3.0 * (r1 - s);
      *pOut = 3.0 * (q0 - p0);
      *nIn = 3.0 * (p3 - q2);
    };
    double kIn, kOut, pOut, nIn;
    split(p->value, p->tanY2, n->tanY1, n->value, &kIn, &kOut, &pOut, &nIn);
    k->tanY1 = static_cast<float>(kIn);
    k->tanY2 = static_cast<float>(kOut);
    p->tanY2 = static_cast<float>(pOut);
    n->tanY1 = static_cast<float>(nIn);
    split(p->frame, p->tanX2, n->tanX1, n->frame, &kIn, &kOut, &pOut, &nIn);
    k->tanX1 = static_cast<float>(kIn);
    k->tanX2 = static_cast<float>(kOut);
    p->tanX2 = static_cast<float>(pOut);
    n->tanX1 = static_cast<float>(nIn);
    DeriveIn(k);
    DeriveOut(k);
    DeriveOut(p);
    if (p->PrevKey()) DeriveIn(p);
    DeriveIn(n);
    if (n->NextKey()) DeriveOut(n);
    return;
  }
  // A new end key: the old end keeps its handle towards the old curve on both sides.
  if (p) {
    DeriveIn(p);
    p->tanY2Add = p->tanY1Add;
    p->tanMul2 = p->tanMul1;
  } else if (n) {
    DeriveOut(n);
    n->tanY1Add = n->tanY2Add;
    n->tanMul1 = n->tanMul2;
  }
}

// The caller's tags with the flags tag OR-ed with `add` (appended when absent).
std::vector<TagItem> TagsWithFlags(const TagItem* tags, uint32_t add) {
  std::vector<TagItem> out;
  bool hadFlags = false;
  const TagItem* cursor = tags;
  while (const TagItem* item = NextTagItem(&cursor)) {
    TagItem copy = *item;
    if (copy.ti_Tag == kKeyTagFlags) {
      copy.ti_Data |= add;
      hadFlags = true;
    }
    out.push_back(copy);
  }
  if (!hadFlags) out.push_back(TagItem{kKeyTagFlags, add});
  out.push_back(TagItem{TAG_DONE, 0});
  return out;
}

}  // namespace

ChannelData* GetKeyframe(ChannelHeader* channel, int32_t frame) {
  if (!channel) return nullptr;
  // From the end: keys read from a script or recorded during playback arrive in frame order,
  // so each look-up before an append stops at once instead of walking every key.
  for (ChannelData* key = LastKey(channel); key; key = key->PrevKey()) {
    if (key->frame == frame) return key;
    if (key->frame < frame) break;
  }
  return nullptr;
}

ChannelData* GetNextKeyframe(ChannelHeader* channel, int32_t frame) {
  if (!channel) return nullptr;
  for (ChannelData* key = FirstKey(channel); key; key = key->NextKey()) {
    if (key->frame > frame) return key;
  }
  return nullptr;
}

ChannelData* GetPrevKeyframe(ChannelHeader* channel, int32_t frame) {
  if (!channel) return nullptr;
  for (ChannelData* key = LastKey(channel); key; key = key->PrevKey()) {
    if (key->frame < frame) return key;
  }
  return nullptr;
}

ChannelData* InsertKeyframe(ChannelHeader* channel, int32_t frame, const TagItem* tags) {
  if (!channel) return nullptr;
  const auto flags = static_cast<uint32_t>(GetTagData(kKeyTagFlags, 0, tags));
  double value = CurrentValue(channel);
  // The tag carries the address of a double, not the number itself. The value is stored before the
  // operator is asked, so a refusal stops the key but not the new value.
  if (const TagItem* given = FindTagItem(kKeyTagValue, tags); given && given->ti_Data) {
    value = *reinterpret_cast<const double*>(given->ti_Data);
    SetCurrentValue(channel, value);
  }
  ZPOperator* op = channel->GetOperator();
  if (op && !op->CanInsertKeyframe(channel, frame)) return nullptr;
  if (!channel->IsAnimatable() && !(flags & kInsertForce)) {
    ChannelData* only = FirstKey(channel);
    if (only && !only->NextKey() && !(flags & kInsertNoRecalc)) RecalcChannelCoeffs(channel);
    if (op) op->InsertedKeyframe(channel, frame);
    return nullptr;
  }
  int32_t mapped = 0;
  if (!MappedFrame(channel, frame, flags, &mapped)) return nullptr;

  // A key already there is updated in place: linked siblings are not touched and the operator
  // isn't told of an insertion. With kInsertEvaluate it even keeps its value.
  if (ChannelData* existing = GetKeyframe(channel, mapped)) {
    if (!(flags & kInsertEvaluate)) existing->value = value;
    channel->Touch();
    if (!(flags & kInsertNoRecalc)) RecalcChannelCoeffs(channel);
    return existing;
  }
  // This has to come before the loop, because it compares the new frame with the old key range.
  // For frames given as remapped, the fractions are rebuilt after the loop instead.
  if (!(flags & kInsertRemapped)) KeepRemapInStep(channel, mapped, frame);

  bool firstKeyAdded = false;
  for (ChannelHeader* sibling : KeyedSiblings(channel)) {
    if (!GetKeyframe(sibling, mapped)) {
      double keyValue = sibling == channel ? value : CurrentValue(sibling);
      // Evaluated before NewKey, while the curve is still without the new key. The unmapped
      // variant is used because `mapped` is already a key frame.
      if (flags & kInsertEvaluate) keyValue = GetUnmappedChannelValue(sibling, mapped, 1);
      const bool wasEmpty = !HasKeys(sibling);
      if (!NewKey(sibling, mapped, keyValue)) continue;
      firstKeyAdded = firstKeyAdded || wasEmpty;
    }
    if (!(flags & kInsertNoRecalc)) RecalcChannelCoeffs(sibling);
    if (op) op->InsertedKeyframe(channel, frame);
  }
  if (flags & kInsertRemapped) RebuildRemapOf(channel);
  if (channel->GetExpression() && channel->value)
    *channel->value = GetChannelValue(channel, frame, 1);
  channel->Touch();
  if (firstKeyAdded) ChannelHeader::FireFirstKeyframeAddedNotification();
  return GetKeyframe(channel, mapped);
}

// Inserts through InsertKeyframe with recalculation switched off, because SplitSegment reads the
// old segment's coefficients, and recalculates afterwards. `callerFlags` keeps the original wish,
// as the inner tags carry kInsertNoRecalc regardless.
ChannelData* BaseInsertKeyframe(ChannelHeader* channel, int32_t frame, const TagItem* tags) {
  if (!channel) return nullptr;
  const auto callerFlags = static_cast<uint32_t>(GetTagData(kKeyTagFlags, 0, tags));
  const std::vector<TagItem> inner = TagsWithFlags(tags, kInsertNoRecalc);
  // Whether the key is new is asked at the frame the key really goes to.
  int32_t mapped = 0;
  if (!MappedFrame(channel, frame, callerFlags, &mapped)) return nullptr;
  // `mapped` is kept from before the insertion, which can alter the remap channel and so the
  // mapping itself.
  const bool hadKey = GetKeyframe(channel, mapped) != nullptr;
  ChannelData* key = InsertKeyframe(channel, frame, inner.data());
  if (!key) return nullptr;
  std::vector<ChannelHeader*> targets;
  // InsertKeyframe gives linked siblings a key at the same frame, so they are split and
  // recalculated along with the channel. A key that existed before already has its handles and is
  // not split.
  if (channel->IsLinked()) {
    for (ChannelHeader* sibling : KeyedSiblings(channel)) {
      if (GetKeyframe(sibling, mapped)) targets.push_back(sibling);
    }
  } else {
    targets.push_back(channel);
  }
  for (ChannelHeader* target : targets) {
    if (!hadKey) SplitSegment(GetKeyframe(target, mapped));
    if (!(callerFlags & kInsertNoRecalc)) RecalcChannelCoeffs(target);
  }
  return key;
}

// With Animate on, the new value becomes a key; with it off, the whole curve is moved so that it
// passes through the value. A missing Animate setting counts as off, a missing AddFirstKeyFrame as
// on.
void NewInsertKeyframe(ChannelHeader* channel, int32_t frame, double value) {
  if (!channel) return;
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  const bool animate = prefs && prefs->Animate && *prefs->Animate;
  if (animate || !channel->IsAnimatable()) {
    const bool addFirst = !prefs || !prefs->AddFirstKeyFrame || *prefs->AddFirstKeyFrame;
    // This must precede SetCurrentValue, so that the first key records the old value. A channel at
    // 5 with no operator, set to 8 at frame 30, gets 5 at frame 0 and 8 at frame 30.
    if (!HasKeys(channel) && addFirst) {
      ZPOperator* op = channel->GetOperator();
      const int32_t firstFrame = op ? op->QueryFirstKeyframe(channel) : 0;
      InsertKeyframe(channel, firstFrame, static_cast<const TagItem*>(nullptr));
    }
    SetCurrentValue(channel, value);
    BaseInsertKeyframe(channel, frame, static_cast<const TagItem*>(nullptr));
    return;
  }
  SetCurrentValue(channel, value);
  const double at = RemapChannelFrame(channel, frame);
  if (HasKeys(channel)) {
    // Unclamped: the keys must move by what the curve itself lacks at the frame.
    ChannelInfo* info = channel->info;
    // A copy on the stack stands in for the channel's info, so the pointer must be put back before
    // leaving. Suppose the curve gives 12, the limit is 10 and 8 is wanted: clamped, the offset
    // would be -2 and leave the curve at 10; unclamped it is -4.
    ChannelInfo unbounded;
    if (info) {
      unbounded = *info;
      unbounded.min = -std::numeric_limits<double>::infinity();
      unbounded.max = std::numeric_limits<double>::infinity();
      channel->info = &unbounded;
    }
    const double current = GetUnmappedChannelValue(channel, at, 1);
    channel->info = info;
    OffsetChannel(channel, value - current);
  }
  if (channel->GetExpression() && channel->value)
    *channel->value = GetChannelValue(channel, frame, 1);
  channel->Touch();
}

void NewInsertKeyframe(ChannelHeader* channel, int32_t frame) {
  if (!channel) return;
  if (channel->GetExpression()) {
    if (channel->value) *channel->value = GetChannelValue(channel, frame, 1);
    channel->Touch();
    return;
  }
  NewInsertKeyframe(channel, frame, CurrentValue(channel));
}

namespace {

// The addends' equality as the key editors compare them: to a millionth.
int64_t AddendKey(float addend) {
  // Comparing integers lets tiny differences pass: 0.25 and 0.2500004 both give 250000, while
  // 0.250003 gives 250003.
  return static_cast<int64_t>(std::trunc(static_cast<double>(addend) * 1e6 + 1e-7));
}

}  // namespace

// `frame` is taken as stored, with no remapping. Linked siblings lose their key at the same frame,
// but only if `channel` itself has one there.
void DeleteKeyframe(ChannelHeader* channel, int32_t frame) {
  if (!channel || !GetKeyframe(channel, frame)) return;
  bool emptied = false;
  for (ChannelHeader* sibling : KeyedSiblings(channel)) {
    ChannelData* key = GetKeyframe(sibling, frame);
    if (!key) continue;
    ChannelData* before = key->PrevKey();
    ChannelData* after = key->NextKey();
    Remove(key);
    delete key;
    sibling->keyIndex.Clear();
    if (before && after) {
      // Equality is noted before the new addend is written. Where the in and out addends matched,
      // the other side follows, so the pair still matches; where they differed, only the side
      // facing the gap changes.
      const bool beforeEqual = AddendKey(before->tanY1Add) == AddendKey(before->tanY2Add);
      before->CalcInverseOutTangent(before->tanX2, before->tanY2, nullptr, &before->tanY2Add);
      if (beforeEqual) before->tanY1Add = before->tanY2Add;
      const bool afterEqual = AddendKey(after->tanY1Add) == AddendKey(after->tanY2Add);
      after->CalcInverseInTangent(after->tanX1, after->tanY1, nullptr, &after->tanY1Add);
      if (afterEqual) after->tanY2Add = after->tanY1Add;
    }
    emptied = emptied || !HasKeys(sibling);
    RecalcChannelCoeffs(sibling);
  }
  if (emptied) ChannelHeader::FireLastKeyframeDeletedNotification();
}

void FreeChannelKeys(ChannelHeader* channel) {
  if (channel) channel->FreeAllKeys();
}

void OffsetChannel(ChannelHeader* channel, double delta) {
  if (!channel) return;
  for (ChannelData* key = FirstKey(channel); key; key = key->NextKey()) key->value += delta;
  RecalcChannelCoeffs(channel);
}

// Returns 1 on success. `source` and `target` must be two different channels, because the target's
// keys are freed before the source's are read.
int32_t CloneChannel(const ChannelHeader* source, ChannelHeader* target) {
  if (!source || !target) return 0;
  auto* from = const_cast<ChannelHeader*>(source);
  const bool hadKeys = HasKeys(target);
  target->FreeAllKeys();
  for (ChannelData* key = FirstKey(from); key; key = key->NextKey()) {
    auto* copy = new ChannelData();
    if (!copy) {
      target->FreeAllKeys();
      return 0;
    }
    *copy = *key;
    copy->ln_Succ = nullptr;
    copy->ln_Pred = nullptr;
    AddTail(&target->keys, copy);
  }
  // These two bits describe how the target itself is held in memory, so they stay the target's own
  // and all the others come from the source.
  constexpr uint32_t kKept = ChannelHeader::kNameOwned | ChannelHeader::kDynamicallyAllocated;
  target->flags = (source->flags & ~kKept) | (target->flags & kKept);
  target->flags2 = source->flags2;
  target->SetOperator(source->GetOperator());
  if (source->value && target->value) *target->value = *source->value;
  target->inExtrapolation = source->inExtrapolation;
  target->outExtrapolation = source->outExtrapolation;
  target->defaultInterpolation = source->defaultInterpolation;
  target->defaultValue = source->defaultValue;
  if (!source->schematicData) target->schematicData.reset();
  if (!source->GetExpression() && target->expression) {
    target->expression.reset();
    ChannelHeader::FireExpressionDeletedNotification();
  }
  RecalcChannelCoeffs(target);
  const bool hasKeys = HasKeys(target);
  if (!hadKeys && hasKeys) ChannelHeader::FireFirstKeyframeAddedNotification();
  return 1;
}

// Walks both trees side by side and returns 0 at the first difference in name, order or folder
// kind. There is no rollback: pairs before the difference have been copied.
int32_t CopyChannels(const ChannelHeader* source, ChannelHeader* target, int32_t notify) {
  if (!source || !target) return 0;
  ChannelHeader* from = const_cast<ChannelHeader*>(source)->FirstChild();
  ChannelHeader* to = target->FirstChild();
  for (; from && to; from = from->NextSibling(), to = to->NextSibling()) {
    const char* a = from->GetName();
    const char* b = to->GetName();
    if (!a || !b || std::string_view(a) != std::string_view(b)) return 0;
    if (from->IsFolder() != to->IsFolder()) return 0;
    if (from->IsFolder()) {
      if (!CopyChannels(from, to, notify)) return 0;
      continue;
    }
    if (!CloneChannel(from, to)) return 0;
    if (notify && to->GetOperator()) to->GetOperator()->ChannelChanged(to, 1);
  }
  return from || to ? 0 : 1;
}

void ResetChannels(ChannelHeader* channel, int32_t notify) {
  if (!channel) return;
  if (channel->IsFolder()) {
    for (ChannelHeader* child = channel->FirstChild(); child; child = child->NextSibling())
      ResetChannels(child, 1);
    return;
  }
  channel->FreeAllKeys();
  SetCurrentValue(channel, channel->defaultValue);
  if (notify && channel->GetOperator()) channel->GetOperator()->ChannelChanged(channel, 1);
}

// Replaces the remap keys with one for each key frame of the siblings that use the remap, valued
// by its place in their common range: with keys from 0 to 20, frame 5 gets 0.25. If none has keys,
// the remap ends up empty.
void ResetRemapChannel(ChannelHeader* remap) {
  if (!remap || !remap->IsTimeRemapped()) return;
  ChannelHeader* parent = remap->GetParent();
  std::vector<ChannelHeader*> remapped;
  double first = 0;
  double last = 0;
  if (parent) {
    for (ChannelHeader* c = parent->FirstChild(); c; c = c->NextSibling()) {
      if (!c->HasRemapChannel() || !HasKeys(c)) continue;
      const double f = FirstKey(c)->frame;
      const double l = LastKey(c)->frame;
      if (remapped.empty() || f < first) first = f;
      if (remapped.empty() || l > last) last = l;
      remapped.push_back(c);
    }
  }
  remap->FreeAllKeys();
  for (ChannelHeader* c : remapped) {
    for (ChannelData* key = FirstKey(c); key; key = key->NextKey()) {
      // A single key frame spans nothing: every fraction is the start.
      double fraction = last > first ? (key->frame - first) / (last - first) : 0.0;
      InsertKeyframe(remap, key->frame, kKeyTagFlags, kInsertForce, kKeyTagValue, &fraction, 0);
    }
  }
}

namespace {

int32_t KeyCount(ChannelHeader* channel) {
  int32_t count = 0;
  for (ChannelData* key = FirstKey(channel); key; key = key->NextKey()) ++count;
  return count;
}

// Inserts a copy of `source` at its frame, in order, without recalculation.
void InsertCopy(ChannelHeader* channel, const ChannelData& source) {
  auto* copy = new ChannelData();
  if (!copy) return;
  *copy = source;
  copy->ln_Succ = nullptr;
  copy->ln_Pred = nullptr;
  // A key already at that frame is replaced, so a frame never holds two keys. Pointers to the old
  // key are dead from here on.
  if (ChannelData* existing = GetKeyframe(channel, copy->frame)) {
    Remove(existing);
    delete existing;
  }
  Insert(&channel->keys, copy, GetPrevKeyframe(channel, copy->frame));
}

// Cycle, ping-pong and cycle-with-offset periods copied into keys.
void BakePeriods(ChannelHeader* channel, uint8_t kind, int32_t periods, bool in, int32_t f,
                 int32_t l, int32_t n) {
  ChannelData* first = GetKeyframe(channel, f);
  ChannelData* last = GetKeyframe(channel, l);
  if (!first || !last) return;
  const uint32_t saved = channel->flags;
  channel->flags &= ~(ChannelHeader::kHasRemapChannel | ChannelHeader::kNormalizedTime);
  const int64_t p = static_cast<int64_t>(l) - f;
  // The end keys now meet copies of the curve, so their outer handles take the tangents of the
  // adjoining copy: their own with the slope negated for ping-pong, those of the opposite end for
  // cycles. It is done before `sources` is filled, so the copies carry them too.
  if (kind == kEpolPingPong) {
    first->tanX1 = first->tanX2;
    first->tanY1 = -first->tanY2;
    last->tanX2 = last->tanX1;
    last->tanY2 = -last->tanY1;
  } else {
    const float inX = last->tanX1, inY = last->tanY1;
    last->tanX2 = first->tanX2;
    last->tanY2 = first->tanY2;
    first->tanX1 = inX;
    first->tanY1 = inY;
  }
  std::vector<ChannelData> sources;
  for (ChannelData* key = first; key && static_cast<int32_t>(sources.size()) < n;
       key = key->NextKey())
    sources.push_back(*key);
  const double rise = last->value - first->value;
  for (int32_t k = 1; k <= periods; ++k) {
    // `t` counts periods away from the original curve. Before the first key, k = 1 is the
    // farthest: with 3 periods t runs 3, 2, 1.
    const int32_t t = in ? periods - k + 1 : k;
    const double offset = kind == kEpolCycleOffset ? rise * t * (in ? -1.0 : 1.0) : 0.0;
    const bool mirrored = kind == kEpolPingPong && t % 2 == 1;
    // Neighbouring periods share a key, so one end of each copy is left out. Keys at 0, 10 and 30
    // cycled outwards once start at index 1 and land on 40 and 60, as index 0 would fall on the
    // existing key at 30. Mirrored, they start at index 0 and land on 60 and 50.
    const size_t start = (in == mirrored) ? 1 : 0;
    for (size_t i = start; i < start + static_cast<size_t>(n - 1) && i < sources.size(); ++i) {
      ChannelData copy = sources[i];
      int64_t frame = mirrored ? static_cast<int64_t>(l) + f + k * p - copy.frame
                               : k * p + copy.frame;
      if (in) frame -= p * (periods + 1);
      if (frame < std::numeric_limits<int32_t>::min() ||
          frame > std::numeric_limits<int32_t>::max())
        continue;
      copy.frame = static_cast<int32_t>(frame);
      copy.value += offset;
      if (mirrored) {
        // Played backwards, the in handle becomes the out handle; time lengths keep their sign and
        // slopes change theirs.
        std::swap(copy.tanX1, copy.tanX2);
        const float y1 = copy.tanY1;
        copy.tanY1 = -copy.tanY2;
        copy.tanY2 = -y1;
      }
      InsertCopy(channel, copy);
    }
  }
  // Only now does each key have its final neighbours, which the derivation measures against.
  for (ChannelData* key = FirstKey(channel); key; key = key->NextKey()) {
    DeriveIn(key);
    DeriveOut(key);
  }
  channel->flags = saved;
  RecalcChannelCoeffs(channel);
}

void ConvertExtrapolation(ChannelHeader* channel, int32_t periods, bool in) {
  if (!channel || periods <= 0) return;
  const int32_t n = KeyCount(channel);
  if (n < 2) return;
  const int32_t f = FirstKey(channel)->frame;
  const int32_t l = LastKey(channel)->frame;
  const int64_t p = static_cast<int64_t>(l) - f;
  std::vector<ChannelHeader*> processed;
  ChannelHeader* parent = channel->GetParent();
  if (channel->IsLinked() && parent) {
    for (ChannelHeader* c = parent->FirstChild(); c && c->IsLinked(); c = c->NextSibling())
      processed.insert(processed.begin(), c);
  } else {
    processed.push_back(channel);
  }
  for (ChannelHeader* c : processed) {
    const uint8_t kind = in ? c->inExtrapolation : c->outExtrapolation;
    if (kind >= kEpolCycle && kind <= kEpolCycleOffset) {
      BakePeriods(c, kind, periods, in, f, l, n);
      continue;
    }
    // Other kinds need a single key, `periods` spans away: with keys from 10 to 30 and 2 periods,
    // that is 70 outwards or -30 inwards.
    const int64_t at = in ? f - periods * p : l + periods * p;
    if (at < std::numeric_limits<int32_t>::min() || at > std::numeric_limits<int32_t>::max())
      continue;
    // The old end is fetched before the insertion, after which the new key would be found instead.
    ChannelData* end = in ? FirstKey(c) : LastKey(c);
    ChannelData* key = BaseInsertKeyframe(c, static_cast<int32_t>(at), kKeyTagFlags,
                                          kInsertEvaluate | kInsertRemapped, 0);
    if (kind == kEpolHold && key) {
      // Only the segment towards the new key must stay flat; before the first key that
      // segment starts at the new key, so the old end key keeps its own kind there.
      key->interpolation = kIpolLinear;
      if (!in && end) end->interpolation = kIpolLinear;
    }
    RecalcChannelCoeffs(c);
  }
  // BakePeriods adds its keys without InsertKeyframe, so the remap fractions have to be rebuilt
  // here, once the keys are all in.
  ChannelHeader* lastProcessed = processed.back();
  if (lastProcessed->HasRemapChannel() && lastProcessed->IsNormalizedTime())
    RebuildRemapOf(lastProcessed);
}

}  // namespace

void ConvertChannelInExtrapolation(ChannelHeader* channel, int32_t periods) {
  ConvertExtrapolation(channel, periods, true);
}

void ConvertChannelOutExtrapolation(ChannelHeader* channel, int32_t periods) {
  ConvertExtrapolation(channel, periods, false);
}
