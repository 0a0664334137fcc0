/*
 * Gives operators a keyframed scalar parameter whose value lives either in storage the caller
 * supplies or in a double the channel owns, built on the engine's free functions for keys and
 * evaluation. Value edits follow one path: the undo record is made first, while the old state
 * still stands, then the value or key changes, then the channel is touched and the operator told.
 * Overloads taking a label id or an offset end up in the ones taking text and an absolute value.
 * Limits and display data sit in a ChannelInfo that many channels may share, so the limit setters
 * go through OwnInfo, which swaps in a private copy before the first write.
 */
#include "channels/channel.h"

#include <cmath>
#include <limits>
#include <new>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/curve_samples.h"
#include "channels/expression.h"
#include "document/operator.h"
#include "platform/kw/strings.h"

namespace {

// Marks a heap ChannelInfo that belongs to one channel. SetChannelInfo deletes an info with this
// bit and CopyFrom duplicates it, so a static or embedded info must not carry it.
constexpr uint32_t kInfoOwned = 0x2;
// The degree sign of the original 8-bit character set, kept as the unit byte of angles.
constexpr uint8_t kDegreeByte = 176;

// The whole frame of a time, truncated toward zero and held inside 32 bits; NaN gives 0.
int32_t WholeFrame(double time) {
  // NaN compares false with both limits and would otherwise reach the cast, which is undefined for
  // it.
  if (std::isnan(time)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined. Infinities end here too. Inside the range 12.9 gives 12 and -0.5 gives 0.
  if (time <= kLow) return std::numeric_limits<int32_t>::min();
  if (time >= kHigh) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(time);
}

// Id 0 selects the default undo label, and a failed lookup gives an empty text, so callers get a
// non-null pointer.
const char* LabelText(uint32_t labelId) {
  const uint32_t id = labelId ? labelId : ZPChannel::kDefaultUndoLabel;
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

// Unlike LabelText there is no fallback: the constructors receive whatever the string table
// answers.
const char* NameText(uint32_t nameId) { return GetStringKW(static_cast<int32_t>(nameId)); }

}  // namespace

// Limits and display of the kinds: flags, min, max, digits, unit, value base, add, mul,
// scale, step, shift step, names.
ChannelInfo ZPChannelDouble::chInfoDouble_{.min = -1e30, .max = 1e30, .decDigits = 2,
                                           .valueBase = 50, .valueMul = 1, .valueScale = 1,
                                           .step = 1, .shiftStep = 50};
ChannelInfo ZPChannelBool::chInfoBool_{.infoFlags = 1, .min = 0, .max = 1, .valueBase = 50,
                                       .valueMul = 1, .valueScale = 1, .step = 1,
                                       .shiftStep = 50, .enumNames = "Off,On"};
// Stored values are fractions: with an add of 0, 0.5 is shown as 0.5 * 200 * 0.5 = 50. In shown
// units the step is 0.5 and the shift step 10.
ChannelInfo ZPChannelPercent::chInfoPercent_{.infoFlags = 1, .min = 0, .max = 1,
                                             .padChar = '%', .valueBase = 25, .valueMul = 200,
                                             .valueScale = 0.5, .step = 0.005,
                                             .shiftStep = 0.1};
ChannelInfo ZPChannelSignedPercent::chInfoSignedPercent_{
    .infoFlags = 1, .min = -1, .max = 1, .padChar = '%', .valueBase = 25, .valueMul = 200,
    .valueScale = 0.5, .step = 0.005, .shiftStep = 0.1};
// Stored values are radians and the multiplier turns them into degrees. The step 0.01745 is one
// degree and the shift step 0.7854 is 45 degrees.
ChannelInfo ZPChannelAngle::chInfoAngle_{.min = -1e30, .max = 1e30, .decDigits = 2,
                                         .padChar = kDegreeByte, .valueBase = 45,
                                         .valueMul = 57.29577951308232, .valueScale = 1,
                                         .step = 0.017453292519943295,
                                         .shiftStep = 0.7853981633974483};
ChannelInfo ZPChannelEnum::defaultEnumChanInfo_{.infoFlags = 1, .min = 0, .max = 1,
                                                .valueBase = 50, .valueMul = 1,
                                                .valueScale = 1, .step = 1, .shiftStep = 50};

// The list ends in a sentinel node whose ln_Succ is null. In an empty list the first link already
// leads to that sentinel, which is not a Keyframe and must not be handed out, so the answer is
// null.
ZPChannel::Keyframe* ZPChannel::KeyframeList::GetHead() const {
  MinNode* node = keys_.lh_Head.ln_Succ;
  return node->ln_Succ ? static_cast<Keyframe*>(node) : nullptr;
}

// The mirror of GetHead: a null ln_Pred marks the sentinel at the front, reached at once when the
// list is empty.
ZPChannel::Keyframe* ZPChannel::KeyframeList::GetTail() const {
  MinNode* node = keys_.lh_Tail.ln_Pred;
  return node->ln_Pred ? static_cast<Keyframe*>(node) : nullptr;
}

ZPChannel::ZPChannel(ZPChannelFolder* parent, const char* newName, double* storage,
                     ChannelInfo* newInfo, int32_t defaultKeyframing, uint32_t id)
    : ZPChannelBase(parent, newName, id) {
  InitChannel(parent, newName, storage, newInfo, defaultKeyframing, id);
}

ZPChannel::ZPChannel(ZPChannelFolder* parent, const char* newName, double* storage,
                     const ZPChannel& source)
    : ZPChannelBase(parent, newName, source.GetID()) {
  CopyFrom(parent, newName, storage, source);
}

// ownedValue_ is filled in the initializer list because InitChannel reads the storage to set the
// default value.
ZPChannel::ZPChannel(ZPChannelFolder* parent, const char* newName, double initial,
                     ChannelInfo* newInfo, int32_t defaultKeyframing, uint32_t id)
    : ZPChannelBase(parent, newName, id), ownedValue_(std::make_unique<double>(initial)) {
  InitChannel(parent, newName, ownedValue_.get(), newInfo, defaultKeyframing, id);
}

ZPChannel::ZPChannel(ZPChannelFolder* parent, uint32_t nameId, double initial,
                     ChannelInfo* newInfo, int32_t defaultKeyframing, uint32_t id)
    : ZPChannel(parent, NameText(nameId), initial, newInfo, defaultKeyframing, id) {}

// The new storage starts with the source's current value, so the source must have storage of its
// own. The copy keeps the source's id.
ZPChannel::ZPChannel(ZPChannelFolder* parent, const char* newName, const ZPChannel& source)
    : ZPChannelBase(parent, newName, source.GetID()),
      ownedValue_(std::make_unique<double>(source.CurrentValue())) {
  CopyFrom(parent, newName, ownedValue_.get(), source);
}

ZPChannel::~ZPChannel() {
  // A non-null ln_Succ means the channel is still linked in a list; it has to leave before its
  // memory goes, or its neighbours would point at a dead node.
  if (ln_Succ) Remove(this);
  SetDynamicAllocation(0);
  FreeChannelHeader();
  // The header's pointer is cleared before the double it may point at is freed, so the base
  // destructors don't see a dangling value.
  ChannelHeader::value = nullptr;
  ownedValue_.reset();
}

void ZPChannel::InitChannel(ZPChannelFolder* parent, const char* newName, double* storage,
                            ChannelInfo* newInfo, int32_t defaultKeyframing, uint32_t id) {
  InitHeader(parent, newName, id, false);
  ChannelHeader::value = storage;
  info = newInfo;
  // Whatever the storage holds at this moment becomes the default value, so callers must
  // initialize it before constructing the channel.
  if (storage) defaultValue = *storage;
  SetDefaultKeyframing(defaultKeyframing);
  // A channel created without default keyframing also starts as not animatable, which makes
  // IsAnimated false whatever keys it has.
  if (!defaultKeyframing) SetAnimatable(0);
}

void ZPChannel::CopyFrom(ZPChannelFolder* parent, const char* newName, double* storage,
                         const ZPChannel& source) {
  // The header is set up first so that it has its own value storage and info by the time
  // CloneChannel copies the source into it. A shared info stays shared between source and copy.
  InitChannel(parent, newName, storage, source.info, source.IsDefaultKeyframingUsed(),
              source.GetID());
  CloneChannel(&source, this);
  ZPChannelBase::CloneSub(source);
  SetUniqueID(source.GetID());
  // An owned info goes with its channel, so the copy needs its own.
  if (source.info && (source.info->infoFlags & kInfoOwned)) info = new ChannelInfo(*source.info);
}

int32_t ZPChannel::AddChannelToUndo(uint32_t stringId, int32_t append) {
  return ZPChannelUndoItem::Record(this, stringId, append);
}

int32_t ZPChannel::AddChannelToUndo(const char* label, int32_t append) {
  return ZPChannelUndoItem::Record(this, label, append);
}

void ZPChannel::ResetToDefault(bool notify, bool undo) {
  // Recorded before the reset, since afterwards the keys to be restored would be gone.
  if (undo) AddChannelToUndo(kResetUndoLabel, 0);
  ResetChannels(this, notify ? 1 : 0);
}

ZPChannelBase* ZPChannel::CloneSub(ZPChannelFolder* newParent, const char* newName) const {
  return new (std::nothrow) ZPChannel(newParent, newName, *this);
}

// The engine function takes a non-const channel, hence the cast.
double ZPChannel::GetValue(double time) const {
  return GetChannelValue(const_cast<ZPChannel*>(this), time, 1);
}

// The record is taken when an interaction begins; its closing edit only clears the bit.
void ZPChannel::ApplyUndoPolicy(int32_t final, int32_t undo, const char* label) {
  // An edit without undo leaves the interaction bit as it is, so it neither opens nor closes a
  // running interaction.
  if (!undo) return;
  const char* text = label ? label : LabelText(0);
  if (final) {
    // A drag sent as final 0, 0, 1 records once: the first call records and sets the bit, the
    // second finds it set, the third only clears it. A single edit with final 1 finds the bit
    // clear and records for itself.
    if (IsUndoSet()) {
      SetUndo(0);
      return;
    }
    AddChannelToUndo(text, 0);
    return;
  }
  if (IsUndoSet()) return;
  // The bit is set only when a record was really made; after a failure the next edit of the same
  // interaction tries again.
  if (AddChannelToUndo(text, 0)) SetUndo(1);
}

// The channel is touched before the operator hears of the change, so the operator already sees it
// as modified. A null operator skips only the call.
void ZPChannel::Notify(ZPOperator* op, int32_t final) {
  Touch();
  if (op) op->ChannelChanged(this, final);
}

// Edits the key at the whole frame, so times 12.0 and 12.9 address the same key. The value goes to
// the engine by address in a tag list closed by 0.
void ZPChannel::SetValue(double newValue, double time, ZPOperator* op, int32_t final,
                         int32_t undo, const char* label) {
  ApplyUndoPolicy(final, undo, label);
  ::InsertKeyframe(this, WholeFrame(time), kKeyTagValue, &newValue, 0);
  Notify(op, final);
}

void ZPChannel::SetValue(double newValue, double time, ZPOperator* op, int32_t final,
                         int32_t undo, uint32_t labelId) {
  SetValue(newValue, time, op, final, undo, LabelText(labelId));
}

// Writes the current value directly and leaves the keys alone, so the channel must have storage.
void ZPChannel::SetValue(double newValue, ZPOperator* op, int32_t final, int32_t undo,
                         const char* label) {
  ApplyUndoPolicy(final, undo, label);
  *ChannelHeader::value = newValue;
  Touch();
  Notify(op, final);
}

void ZPChannel::SetValue(double newValue, ZPOperator* op, int32_t final, int32_t undo,
                         uint32_t labelId) {
  SetValue(newValue, op, final, undo, LabelText(labelId));
}

// The old value is read at the exact time, but SetValue writes at the whole frame: an offset of 2
// at time 12.5 adds 2 to the value at 12.5 and keys the sum at frame 12.
void ZPChannel::OffsetValue(double delta, double time, ZPOperator* op, int32_t final,
                            int32_t undo, const char* label) {
  SetValue(GetValue(time) + delta, time, op, final, undo, label);
}

void ZPChannel::OffsetValue(double delta, double time, ZPOperator* op, int32_t final,
                            int32_t undo, uint32_t labelId) {
  OffsetValue(delta, time, op, final, undo, LabelText(labelId));
}

// Offsets the stored current value without evaluating the curve.
void ZPChannel::OffsetValue(double delta, ZPOperator* op, int32_t final, int32_t undo,
                            const char* label) {
  SetValue(CurrentValue() + delta, op, final, undo, label);
}

void ZPChannel::OffsetValue(double delta, ZPOperator* op, int32_t final, int32_t undo,
                            uint32_t labelId) {
  OffsetValue(delta, op, final, undo, LabelText(labelId));
}

void ZPChannel::AnimateValue(double newValue, double time, ZPOperator* op, int32_t final,
                             int32_t undo, const char* label) {
  ApplyUndoPolicy(final, undo, label);
  NewInsertKeyframe(this, WholeFrame(time), newValue);
  Notify(op, final);
}

void ZPChannel::AnimateValue(double newValue, double time, ZPOperator* op, int32_t final,
                             int32_t undo, uint32_t labelId) {
  AnimateValue(newValue, time, op, final, undo, LabelText(labelId));
}

// The tolerance is absolute: 0.5 and 0.50000005 are equal, 0.5 and 0.500001 are not. From about
// 1e9 upward neighbouring doubles lie further apart than 1e-7, so only identical values match. NaN
// equals nothing.
bool ZPChannel::IsEqualTo(double number, double time) const {
  return std::fabs(GetValue(time) - number) < 1e-7;
}

void ZPChannel::SetDefaultInterpolation(uint16_t kind, int32_t applyToKeys) {
  if (kind == kPreferenceInterpolation) return;
  defaultInterpolation = kind;
  // Changing the default alone alters no existing key, so the channel is not touched.
  if (!applyToKeys) return;
  for (Keyframe& key : GetKeyframes()) key.interpolation = kind;
  Touch();
}

void ZPChannel::SetExtrapolation(uint8_t in, uint8_t out) {
  inExtrapolation = in;
  outExtrapolation = out;
  Touch();
}

ZPChannel::Keyframe* ZPChannel::GetNthKeyframe(int32_t n) const {
  return static_cast<Keyframe*>(List_Entry(&keys, n));
}

bool ZPChannel::IsAnimated() const {
  // One key holds a constant, so at least two are needed for the value to vary over time.
  return !IsDisabled() && IsAnimatable() && List_Entries(&keys) > 1;
}

// The key is appended without regard to its frame. EvaluateCurve takes the first and last keys as
// the bounds of the curve, so a loader must end up with the list in frame order.
ZPChannel::Keyframe* ZPChannel::AddKeyframe() {
  auto* key = new Keyframe();
  if (key) AddTail(&keys, key);
  Touch();
  return key;
}

void ZPChannel::MoveKeyframe(Keyframe& key, Keyframe* after) {
  // Once removed, the key could not serve as its own insertion point, so this case has to leave
  // before the removal.
  if (&key == after) return;
  Remove(&key);
  Insert(&keys, &key, after);
  Touch();
}

// Packs the three switches into one flag word and passes it with the value as tags.
ZPChannel::Keyframe* ZPChannel::InsertKeyframe(int32_t frame, double keyValue, int32_t force,
                                               int32_t noRecalc, int32_t remapped) {
  const uint32_t insertFlags = (force ? kInsertForce : 0) | (noRecalc ? kInsertNoRecalc : 0) |
                               (remapped ? kInsertRemapped : 0);
  return ::InsertKeyframe(this, frame, kKeyTagFlags, insertFlags, kKeyTagValue, &keyValue, 0);
}

ZPChannel::Keyframe* ZPChannel::BaseInsertKeyframe(int32_t frame, bool force,
                                                   bool valueFromEvaluation, bool noRecalc) {
  const uint32_t insertFlags = (force ? kInsertForce : 0) |
                               (valueFromEvaluation ? kInsertEvaluate : 0) |
                               (noRecalc ? kInsertNoRecalc : 0);
  return ::BaseInsertKeyframe(this, frame, kKeyTagFlags, insertFlags, 0);
}

// The answer is the stored current value after the engine call, not the value of the inserted key;
// InsertKeyFrameNoAnimate reads the key instead.
double ZPChannel::InsertKeyFrameAnimate(double time) {
  NewInsertKeyframe(this, WholeFrame(time));
  return CurrentValue();
}

double ZPChannel::InsertKeyFrameNoAnimate(double time) {
  // The null has the tag pointer type so that the call passes a tag array, here an absent one,
  // instead of loose tag arguments.
  const TagItem* noTags = nullptr;
  const Keyframe* key = ::InsertKeyframe(this, WholeFrame(time), noTags);
  return key ? key->value : 0.0;
}

// Only lowers result, so one variable can be passed through several channels to find the nearest
// next key. With result at 100, a key at 40 gives 40, and a later channel's key at 60 leaves it
// there. The caller must start with a value beyond the frames of interest.
void ZPChannel::GetNextKeyframe(double time, double& result) {
  const Keyframe* key = ::GetNextKeyframe(this, WholeFrame(time));
  if (key && key->frame < result) result = key->frame;
}

// The counterpart only raises result, so the search must start from a value below the frames of
// interest.
void ZPChannel::GetPrevKeyframe(double time, double& result) {
  const Keyframe* key = ::GetPrevKeyframe(this, WholeFrame(time));
  if (key && key->frame > result) result = key->frame;
}

ChannelInfo* ZPChannel::OwnInfo() {
  if (!info) return nullptr;
  // Asked for to be written: the limits and display scale are about to change.
  Touch();
  // An info that is already owned is written in place. For example, SetMin on a new
  // ZPChannelDouble copies chInfoDouble_ and marks the copy; a following SetMax finds the mark and
  // reuses it, while other channels keep the static limits.
  if (info->infoFlags & kInfoOwned) return info;
  auto* copy = new (std::nothrow) ChannelInfo(*info);
  if (!copy) return nullptr;
  copy->infoFlags |= kInfoOwned;
  info = copy;
  return copy;
}

bool ZPChannel::SetMin(double min) {
  ChannelInfo* own = OwnInfo();
  if (own) own->min = min;
  return own != nullptr;
}

bool ZPChannel::SetMax(double max) {
  ChannelInfo* own = OwnInfo();
  if (own) own->max = max;
  return own != nullptr;
}

// One OwnInfo call serves both limits, so either both change or neither does. The order of min and
// max is not checked.
bool ZPChannel::SetMinMax(double min, double max) {
  ChannelInfo* own = OwnInfo();
  if (!own) return false;
  own->min = min;
  own->max = max;
  return true;
}

bool ZPChannel::SetDecDigits(uint8_t digits) {
  ChannelInfo* own = OwnInfo();
  if (own) own->decDigits = digits;
  return own != nullptr;
}

bool ZPChannel::SetPadChar(uint8_t pad) {
  ChannelInfo* own = OwnInfo();
  if (own) own->padChar = pad;
  return own != nullptr;
}

bool ZPChannel::SetStep(double step) {
  ChannelInfo* own = OwnInfo();
  if (own) own->step = step;
  return own != nullptr;
}

bool ZPChannel::SetStepShift(double step) {
  ChannelInfo* own = OwnInfo();
  if (own) own->shiftStep = step;
  return own != nullptr;
}

void ZPChannel::SetChannelInfo(ChannelInfo* newInfo) {
  // Passing the current info must do nothing: going on would delete an owned one and then store
  // the freed pointer.
  if (newInfo == info) return;
  if (info && (info->infoFlags & kInfoOwned)) delete info;
  info = newInfo;
  Touch();
}

// Needs a non-null info, as do the other display functions. An angle of 0.7854 radians is shown as
// 0.7854 * 57.2958 = 45.
double ZPChannel::ConvertToDisplayValue(double stored) const {
  return (stored + info->valueAdd) * info->valueMul * info->valueScale;
}

// Undoes ConvertToDisplayValue in reverse order, so scale and multiplier must not be 0. A shown 50
// percent gives 50 / 0.5 / 200 = 0.5.
double ZPChannel::ConvertFromDisplayValue(double shown) const {
  return shown / info->valueScale / info->valueMul - info->valueAdd;
}

const char* ZPChannel::GetUnitText() const {
  switch (info->padChar) {
    case 0:
      return "";
    // Byte 176 alone is not valid UTF-8, so the degree sign is returned as its own literal.
    case kDegreeByte:
      return "\u00b0";
    case '%':
      return "%";
    default: {
      // Other units are plain ASCII letters of the original set.
      static thread_local char text[2];
      // Bytes from 0x80 up would break UTF-8 and become a question mark. The second element stays
      // 0 and ends the text. The buffer is reused by the next such call on the same thread, so
      // callers must not keep the pointer.
      text[0] = info->padChar < 0x80 ? static_cast<char>(info->padChar) : '?';
      return text;
    }
  }
}

bool ZPChannel::EvaluateCurve(ZPCurveSamples& samples) {
  if (!samples.GetCurve()) return false;
  // An expression in use takes over completely, even when the channel has no keys, so this comes
  // before the key checks.
  if (expression && UsesExpression()) return expression->EvaluateCurve(samples, 0.0, 1);
  const KeyframeList list = GetKeyframes();
  const Keyframe* first = list.GetHead();
  const Keyframe* last = list.GetTail();
  // No keys, or a single one that is both head and tail: the buffer still gets a usable constant,
  // but the answer is false.
  if (!first || first == last) {
    samples.FillConstant(CurrentValue());
    return false;
  }
  // With two or more keys a disabled or non-animatable channel is flat, yet the answer is true,
  // unlike the case above.
  if (IsDisabled() || !IsAnimatable()) {
    samples.FillConstant(CurrentValue());
    return true;
  }
  const int32_t count = samples.GetNbSamples();
  const double start = samples.GetStartFrame();
  const double span = static_cast<double>(samples.GetEndFrame()) - start;
  // Samples are spread evenly with both ends included: 5 samples over frames 0 to 100 fall on 0,
  // 25, 50, 75 and 100. The product is a double, so the division does not truncate.
  for (int32_t i = 0; i < count; ++i) {
    // A single sample sits at the start frame.
    const double frame = count > 1 ? start + span * i / (count - 1) : start;
    double sample;
    // Frames at or beyond the outer keys hold the end values, so the segment search only runs
    // strictly between the first and last key.
    if (frame <= first->frame) {
      sample = first->value;
    } else if (frame >= last->frame) {
      sample = last->value;
    } else {
      const ChannelData* key = FindChannelSegment(this, frame);
      sample = key ? ChannelSegmentValue(key, frame) : first->value;
    }
    // The sample is written at the current position and the increment then moves to the next, so
    // the two must stay paired.
    samples.SetSample(sample, WholeFrame(frame));
    samples++;
  }
  return true;
}

// Defines the members shared by the simple kinds. Each value constructor passes the address of the
// kind's static info, so channels of one kind share it until OwnInfo makes a copy. CloneSub is
// defined per kind so that a clone keeps its concrete type.
#define ZP_CHANNEL_KIND_DEFINITIONS(Kind, InfoName)                                          \
  Kind::Kind(ZPChannelFolder* parent, const char* name, double value, int32_t keyframing,  \
             uint32_t id)                                                                   \
      : ZPChannel(parent, name, value, &InfoName, keyframing, id) {}                        \
  Kind::Kind(ZPChannelFolder* parent, uint32_t nameId, double value, int32_t keyframing,   \
             uint32_t id)                                                                   \
      : ZPChannel(parent, nameId, value, &InfoName, keyframing, id) {}                      \
  Kind::Kind(ZPChannelFolder* parent, const char* name, const Kind& source)                 \
      : ZPChannel(parent, name, source) {}                                                  \
  Kind::Kind(ZPChannelFolder* parent, uint32_t nameId, const Kind& source)                  \
      : ZPChannel(parent, NameText(nameId), source) {}                                      \
  ZPChannelBase* Kind::CloneSub(ZPChannelFolder* parent, const char* name) const {          \
    return new (std::nothrow) Kind(parent, name, *this);                                    \
  }

ZP_CHANNEL_KIND_DEFINITIONS(ZPChannelDouble, chInfoDouble_)
ZP_CHANNEL_KIND_DEFINITIONS(ZPChannelBool, chInfoBool_)
ZP_CHANNEL_KIND_DEFINITIONS(ZPChannelPercent, chInfoPercent_)
ZP_CHANNEL_KIND_DEFINITIONS(ZPChannelSignedPercent, chInfoSignedPercent_)
ZP_CHANNEL_KIND_DEFINITIONS(ZPChannelAngle, chInfoAngle_)

#undef ZP_CHANNEL_KIND_DEFINITIONS

ZPChannelEnum::ZPChannelEnum(ZPChannelFolder* parent, const char* name, int32_t value,
                             int32_t maximum, int32_t keyframing, uint32_t id)
    : ZPChannel(parent, name, static_cast<double>(value), &defaultEnumChanInfo_, keyframing,
                id),
      embeddedInfo_(defaultEnumChanInfo_) {
  embeddedInfo_.max = maximum;
  UseInfo(&embeddedInfo_);
}

ZPChannelEnum::ZPChannelEnum(ZPChannelFolder* parent, uint32_t nameId, int32_t value,
                             int32_t maximum, int32_t keyframing, uint32_t id)
    : ZPChannelEnum(parent, NameText(nameId), value, maximum, keyframing, id) {}

ZPChannelEnum::ZPChannelEnum(ZPChannelFolder* parent, const char* name,
                             const ZPChannelEnum& source)
    : ZPChannel(parent, name, source), embeddedInfo_(source.embeddedInfo_) {
  // The base copy took over the source's info pointer, which here leads into the source object, so
  // it is redirected to this channel's own member. If the source had switched to an owned heap
  // info, CopyFrom has already duplicated that and it must stay in use.
  if (source.GetChannelInfo() == &source.embeddedInfo_) UseInfo(&embeddedInfo_);
}

ZPChannelEnum::ZPChannelEnum(ZPChannelFolder* parent, uint32_t nameId,
                             const ZPChannelEnum& source)
    : ZPChannelEnum(parent, NameText(nameId), source) {}

ZPChannelBase* ZPChannelEnum::CloneSub(ZPChannelFolder* parent, const char* name) const {
  return new (std::nothrow) ZPChannelEnum(parent, name, *this);
}

// After a call such as SetMin the channel uses a heap copy instead of the embedded info. OwnInfo
// then returns that copy, so the names land in the info actually in use.
bool ZPChannelEnum::SetEnumNamesCSV(const char* names) {
  // The embedded info is this channel's alone; only a shared one needs copying.
  ChannelInfo* own = info == &embeddedInfo_ ? &embeddedInfo_ : OwnInfo();
  if (own) own->enumNames = names;
  return own != nullptr;
}

bool ZPChannelEnum::SetEnumNamesCSVID(uint32_t stringId) {
  return SetEnumNamesCSV(GetStringKW(static_cast<int32_t>(stringId)));
}

// Values between two choices belong to the lower one for positive numbers: 1.999 still gives 1.
// The result is not limited to the channel's maximum here.
int32_t ZPChannelEnum::GetEnum(double time) const { return WholeFrame(GetValue(time)); }
