/*
 * Builds the keyframe math dialog and runs its live preview over two sets of channel clones, the
 * saved state and the last preview. A radio click picks one of the process-wide operations and a
 * field edit writes straight into that operation's parameters; both then rerun the preview from
 * the saved state. OK snapshots the saved state for undo before putting the preview in, and Cancel
 * puts the saved state back. Because parameters and the preview flag live in statics, they outlast
 * the dialog, and UpdateUI copies them into the gadgets when the page is built. Both clone lists
 * must be filled before any handler runs.
 */
#include "timeline/math_ops_dialog.h"

#include <algorithm>
#include <cmath>

#include "channels/channel_header.h"
#include "channels/channel_engine.h"
#include "document/operator.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/math_operations.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"

namespace {

using Ops = TLMathOperations;

constexpr uint32_t kStrTitle = 5283;
constexpr uint32_t kStrUndo = 5284;
constexpr uint32_t kStrNegate = 5285;
constexpr uint32_t kStrWindow = 5293;
constexpr uint32_t kStrAmount = 5294;
constexpr uint32_t kStrTimeFactor = 5295;
constexpr uint32_t kStrValueFactor = 5296;
constexpr uint32_t kStrInPeriods = 5297;
constexpr uint32_t kStrOutPeriods = 5298;
constexpr uint32_t kStrPreview = 5299;
constexpr uint32_t kStrOk = 5300;
constexpr uint32_t kStrAddNoise = 5291;
constexpr uint32_t kStrConvertEP = 5292;
constexpr uint32_t kStrConvertExpression = 5301;
constexpr uint32_t kStrTolerance = 5302;
constexpr uint32_t kStrCancel = 5003;
// A field's name label has the field's id plus this.
constexpr uint32_t kFieldLabel = 100;

using D = TLMathOpsDialog;

// Each row ties a field to the radio that reveals it, with its limits and decimal digits; negative
// digits mark an integer field. StoreField clamps to the same limits the gadgets are given. The
// table needs static storage, since BuildUI passes the addresses of min and max to the gadgets.
constexpr D::FieldRange kFields[] = {
    {D::kAverageWindow, D::kAverage, 1.0, 100.0, 2},
    {D::kJitterWindow, D::kRemoveJitter, 1.0, 999999.0, 2},
    {D::kNoiseAmount, D::kAddNoise, 0.0, 1000.0, 0},
    {D::kTimeFactor, D::kScale, 0.1, 10.0, 2},
    {D::kValueFactor, D::kScale, 0.1, 10.0, 2},
    {D::kInPeriods, D::kConvertEP, 0.0, 100.0, -1},
    {D::kOutPeriods, D::kConvertEP, 0.0, 100.0, -1},
    {D::kTolerance, D::kConvertExpression, 0.001, 50.0, 3},
};

// The radios in the order they are shown, with their labels.
struct RadioRow {
  uint32_t id;
  uint32_t label;
};
// The sums on kStrNegate rely on consecutive string ids: kStrNegate + 2 is 5287, the id Average
// returns from GetNameID. Renumbering those strings would mislabel the radios.
constexpr RadioRow kRadios[] = {
    {D::kNegate, kStrNegate},         {D::kReverse, kStrNegate + 1},
    {D::kAverage, kStrNegate + 2},    {D::kSimplify, kStrNegate + 3},
    {D::kScale, kStrNegate + 4},      {D::kRemoveJitter, kStrNegate + 5},
    {D::kAddNoise, kStrAddNoise},     {D::kConvertEP, kStrConvertEP},
    {D::kConvertExpression, kStrConvertExpression},
};

// The result points to a static instance, so it stays valid after the dialog closes. An id that is
// no radio gives null, which ApplyPreview takes as nothing to apply.
Ops::MathOpBase* OperationOf(uint32_t radio) {
  switch (radio) {
    case D::kNegate: return &Ops::negate;
    case D::kReverse: return &Ops::reverse;
    case D::kAverage: return &Ops::average;
    case D::kSimplify: return &Ops::simplify;
    case D::kScale: return &Ops::scale;
    case D::kRemoveJitter: return &Ops::removeJitter;
    case D::kConvertEP: return &Ops::convertEP;
    case D::kAddNoise: return &Ops::addNoise;
    case D::kConvertExpression: return &Ops::convertExpression;
    default: return nullptr;
  }
}

// The first selected row's channel, or null.
ChannelHeader* FirstSelectedChannel(Timeline* timeline) {
  // Both cursors start null to begin the walk and are carried from call to call. A row that yields
  // no channel is passed over rather than ending the search.
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* entry = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &entry)) {
    if (channel != nullptr) return channel;
  }
  return nullptr;
}

// Makes the dialog's page current for the gadget calls of one scope.
class PageScope {
 public:
  // The destructor pops what this pushes, so early returns stay balanced and scopes may nest, as
  // when UpdateUI calls ShowFields inside its own. Copying is deleted because a copy would pop
  // twice.
  explicit PageScope(KWPalette* page) { PushCurrentPaletteKW(page); }
  ~PageScope() { PopCurrentPaletteKW(); }
  PageScope(const PageScope&) = delete;
  PageScope& operator=(const PageScope&) = delete;
};

}  // namespace

TLMathOpsDialog::TLMathOpsDialog(Timeline* timeline, TLMathOperations* operations)
    : KWCDialog(KWCApplication::GetApplication(), kStrTitle),
      timeline_(timeline),
      operations_(operations) {}

// Null also means "not a field": OnGadget uses it to tell field events from the buttons. BuildUI
// dereferences the result unchecked, so each field placed there needs a row in kFields.
const TLMathOpsDialog::FieldRange* TLMathOpsDialog::FindField(uint32_t id) {
  for (const FieldRange& range : kFields) {
    if (range.field == id) return &range;
  }
  return nullptr;
}

void TLMathOpsDialog::BuildUI(int32_t, int32_t) {
  const bool rowSelected = FirstSelectedChannel(timeline_) != nullptr;
  InitGroupKW();
  // Zero stands for no radio yet, so the first one is placed without an anchor and each later one
  // goes below its predecessor.
  uint32_t above = 0;
  for (const RadioRow& row : kRadios) {
    // Wide enough for the longest label ("Convert Extrapolation"): the fields start right of
    // the column, so a narrower one clips the names.
    AddGadgetKW(row.id, above != 0 ? kKWPlaceBelow : 0, static_cast<int32_t>(above), kKWItemRadio,
                5, row.label, nullptr);
    above = row.id;
  }
  // This and the range test in OnGadget treat the radio ids as one run from kNegate to
  // kConvertExpression. An id for anything else inside that run would be handled as a radio.
  SetItemExclusionRangeKW(kNegate, kConvertExpression);
  // Each field sits right of its radio (the second Scale factor right of the first).
  struct Placement {
    uint32_t field;
    uint32_t rightOf;
    uint32_t label;
  };
  // Order matters: a field must come after the one it is placed against. kValueFactor is anchored
  // on kTimeFactor and kOutPeriods on kInPeriods, so those anchors have to exist first.
  const Placement placements[] = {
      {kAverageWindow, kAverage, kStrWindow},     {kJitterWindow, kRemoveJitter, kStrWindow},
      {kNoiseAmount, kAddNoise, kStrAmount},      {kTimeFactor, kScale, kStrTimeFactor},
      {kValueFactor, kTimeFactor, kStrValueFactor}, {kInPeriods, kConvertEP, kStrInPeriods},
      {kOutPeriods, kInPeriods, kStrOutPeriods},  {kTolerance, kConvertExpression, kStrTolerance},
  };
  for (const Placement& place : placements) {
    // The noise amount shows the first selected channel's step: without a row there is none.
    if (place.field == kNoiseAmount && !rowSelected) continue;
    // A number field shows no text of its own: its name stands left of it, or the two Scale
    // factors could not be told apart.
    KWItem* name = AddGadgetKW(place.field + kFieldLabel, kKWPlaceRightOf,
                               static_cast<int32_t>(place.rightOf), kKWItemLabel, 3, place.label,
                               nullptr);
    // Labels and fields start hidden; ShowFields later reveals those of the chosen radio.
    if (name != nullptr) name->flags |= kKWItemHidden;
    const FieldRange& range = *FindField(place.field);
    // An integer field has -1 digits, which the tag list raises to 0. The integer limits are
    // truncated, so 0.1 to 10.0 becomes 0 to 10, but only integer fields, whose limits are whole,
    // depend on them.
    const bool integer = range.digits < 0;
    const TagItem tags[] = {{kKWTagDigits, static_cast<uintptr_t>(std::max(range.digits, 0))},
                            {kKWTagRealMin, reinterpret_cast<uintptr_t>(&range.min)},
                            {kKWTagRealMax, reinterpret_cast<uintptr_t>(&range.max)},
                            {kKWTagIntMin, static_cast<uintptr_t>(static_cast<int32_t>(range.min))},
                            {kKWTagIntMax, static_cast<uintptr_t>(static_cast<int32_t>(range.max))},
                            {TAG_DONE, 0}};
    // If the label could not be made, the field is anchored directly on what the label would have
    // followed.
    const uint32_t left = name != nullptr ? place.field + kFieldLabel : place.rightOf;
    KWItem* item = AddGadgetKW(place.field, kKWPlaceRightOf, static_cast<int32_t>(left),
                               integer ? kKWItemInteger : kKWItemReal, 2, place.label, tags);
    if (item == nullptr) continue;
    item->realMin = range.min;
    item->realMax = range.max;
    item->intMin = static_cast<int32_t>(range.min);
    item->intMax = static_cast<int32_t>(range.max);
    item->flags |= kKWItemHidden;
  }
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  InitGroupKW();
  AddGadgetKW(kPreview, 0, 0, kKWItemCheck, 3, kStrPreview, nullptr);
  AddGadgetKW(kOkButton, kKWPlaceBelow, static_cast<int32_t>(kPreview), kKWItemButton, 2, kStrOk,
              nullptr);
  AddGadgetKW(kCancelButton, kKWPlaceRightOf, static_cast<int32_t>(kOkButton), kKWItemButton, 2,
              kStrCancel, nullptr);
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, nullptr);
  UpdateUI();
}

// BuildUI calls this before the dialog may have a palette of its own, hence the fallback to the
// one being built. With neither there is nothing to fill in.
void TLMathOpsDialog::UpdateUI() {
  KWPalette* page = GetPalette() != nullptr ? GetPalette() : BuildingPaletteKW();
  if (page == nullptr) return;
  PageScope scope(page);
  SetGadgetValueKW(kAverageWindow, Ops::average.window);
  SetGadgetValueKW(kJitterWindow, Ops::removeJitter.window);
  ChannelHeader* first = FirstSelectedChannel(timeline_);
  // Same condition under which BuildUI creates the noise field, so the value is set only when the
  // gadget was asked for. The step is taken afresh from the channel, while the amount carries over
  // from the last use.
  if (first != nullptr) {
    Ops::addNoise.amount = std::min(Ops::addNoise.amount, 1000.0);
    if (first->info != nullptr) Ops::addNoise.step = first->info->step;
    SetGadgetValueKW(kNoiseAmount, Ops::addNoise.amount);
  }
  // Unlike the other parameters, the scale factors do not carry over: they return to 1.0, which
  // leaves times and values unscaled.
  Ops::scale.timeFactor = 1.0;
  Ops::scale.valueFactor = 1.0;
  SetGadgetValueKW(kTimeFactor, 1.0);
  SetGadgetValueKW(kValueFactor, 1.0);
  SetGadgetStateKW(kInPeriods, Ops::convertEP.inPeriods);
  SetGadgetStateKW(kOutPeriods, Ops::convertEP.outPeriods);
  // The box shows the flag that drives the redraws, which keeps the user's last choice: a box
  // that opened checked over a flag left off would preview nothing while it claims to.
  SetGadgetStateKW(kPreview, Ops::previewFlag);
  SetGadgetValueKW(kTolerance, Ops::convertExpression.tolerance);
  // An expression in use leaves only its conversion into keys; keys take every other
  // operation.
  const int32_t expression = first != nullptr && first->UsesExpression() ? 1 : 0;
  for (const RadioRow& row : kRadios) {
    if (row.id != kConvertExpression) EnableGadgetKW(row.id, !expression);
  }
  EnableGadgetKW(kConvertExpression, expression);
  EnableGadgetKW(kTolerance, expression);
  SetGadgetTextKW(kOkButton, GetStringKW(kStrOk));
  ShowFields();
}

void TLMathOpsDialog::ShowFields() {
  KWPalette* page = GetPalette() != nullptr ? GetPalette() : BuildingPaletteKW();
  if (page == nullptr) return;
  PageScope scope(page);
  // Every field is visited, so those of the previous choice are hidden in the same pass. With
  // kScale chosen, both factors and their labels show and the rest disappear.
  for (const FieldRange& range : kFields) {
    ShowGadgetKW(range.field, range.radio == chosen_);
    ShowGadgetKW(range.field + kFieldLabel, range.radio == chosen_);
  }
}

// Only records the choice and updates the gadgets; the caller must run ApplyPreview for the
// channels to follow. The radio states are set explicitly so that exactly the chosen one is on.
void TLMathOpsDialog::ChooseOperation(uint32_t radio) {
  chosen_ = radio;
  if (operations_ != nullptr) operations_->operation = OperationOf(radio);
  if (KWPalette* page = GetPalette()) {
    PageScope scope(page);
    for (const RadioRow& row : kRadios) SetGadgetStateKW(row.id, row.id == radio ? 1 : 0);
  }
  ShowFields();
}

void TLMathOpsDialog::StoreField(uint32_t id, double value) {
  const FieldRange* range = FindField(id);
  if (range == nullptr) return;
  // Must precede the clamp: a NaN compares false with both limits and would pass through it into
  // the operation. After both steps a time factor of 0.05 is stored as 0.1, and 250 periods as
  // 100.
  if (!std::isfinite(value)) value = range->min;
  value = std::clamp(value, range->min, range->max);
  switch (id) {
    // Average and RemoveJitter inherit the same member but are separate instances, so each keeps
    // its own window.
    case kAverageWindow: Ops::average.window = value; break;
    case kJitterWindow: Ops::removeJitter.window = value; break;
    case kNoiseAmount: Ops::addNoise.amount = value; break;
    case kTimeFactor: Ops::scale.timeFactor = value; break;
    case kValueFactor: Ops::scale.valueFactor = value; break;
    case kInPeriods: Ops::convertEP.inPeriods = static_cast<int32_t>(std::lround(value)); break;
    case kOutPeriods: Ops::convertEP.outPeriods = static_cast<int32_t>(std::lround(value)); break;
    case kTolerance: Ops::convertExpression.tolerance = value; break;
    default: break;
  }
  // The field shows what was taken.
  if (KWPalette* page = GetPalette()) {
    PageScope scope(page);
    if (range->digits < 0)
      SetGadgetStateKW(id, static_cast<int32_t>(std::lround(value)));
    else
      SetGadgetValueKW(id, value);
  }
}

// Recomputes the preview from scratch, then keeps the result in PreviewClones whether or not it is
// shown, because OK and the preview box read it from there.
void TLMathOpsDialog::ApplyPreview() {
  if (timeline_ == nullptr) return;
  // Operations edit the live channels, so each run must start from the saved state. Otherwise
  // changing a value factor from 2 to 3 would scale keys already scaled by 2, giving 6 times the
  // original.
  timeline_->RestoreTimelineState(Ops::SavedClones());
  if (operations_ != nullptr && operations_->operation != nullptr)
    operations_->operation->Apply(timeline_);
  timeline_->SaveTimelineState(Ops::PreviewClones());
  if (Ops::previewFlag) {
    Redraw();
    return;
  }
  // Without the preview the channels keep showing the saved state; the new preview waits in
  // its clones for the box or OK.
  timeline_->RestoreTimelineState(Ops::SavedClones());
}

void TLMathOpsDialog::Redraw() {
  if (timeline_ != nullptr) RedrawTimeline(timeline_);
}

// Radio and field events both end in a full ApplyPreview. An event without an item leaves the
// stored parameter alone but still recomputes.
int32_t TLMathOpsDialog::OnGadget(KWPaletteEvent* event, uint32_t id) {
  KWItem* item = event != nullptr ? event->item : nullptr;
  if (id >= kNegate && id <= kConvertExpression) {
    ChooseOperation(id);
    ApplyPreview();
    return 1;
  }
  if (const FieldRange* range = FindField(id)) {
    if (item != nullptr)
      StoreField(id, range->digits < 0 ? static_cast<double>(item->intValue) : item->value);
    ApplyPreview();
    return 1;
  }
  switch (id) {
    case kPreview:
      Ops::previewFlag = item != nullptr && item->intValue != 0 ? 1 : 0;
      if (timeline_ != nullptr) {
        // Toggling the box only swaps which clones the channels show; nothing is recomputed, since
        // ApplyPreview keeps PreviewClones current even while the box is off.
        timeline_->RestoreTimelineState(Ops::previewFlag ? Ops::PreviewClones()
                                                         : Ops::SavedClones());
      }
      Redraw();
      return 1;
    case kOkButton: return OnOk();
    case kCancelButton: return OnCancel();
    default: return KWCDialog::OnGadget(event, id);
  }
}

int32_t TLMathOpsDialog::OnAction(KWPaletteEvent* event) {
  if (event == nullptr) return 0;
  if (event->command == kKWDialogOk) return OnOk();
  if (event->command == kKWDialogCancel) return OnCancel();
  return 0;
}

int32_t TLMathOpsDialog::OnOk() {
  if (timeline_ != nullptr) {
    // The channels may be showing the preview, so the saved state goes back first: the undo
    // snapshot must record the keys from before the dialog. Only then is the preview put in as the
    // final result.
    timeline_->RestoreTimelineState(Ops::SavedClones());
    TLSnapshotSelectedChannels(timeline_, kStrUndo);
    timeline_->RestoreTimelineState(Ops::PreviewClones());
    timeline_->ClearPendingKeyframes(1);
    Redraw();
    if (operations_ != nullptr) operations_->operation = nullptr;
    ChannelHeader* channel = nullptr;
    ZPFoldEntry* entry = nullptr;
    while (TLNextSelectedChannel(timeline_, &channel, &entry)) {
      if (channel == nullptr) continue;
      ChannelHeader* parent = channel->GetParent();
      // An unlinked channel, or one with no parent, reports just itself. For a linked one, every
      // linked child of the parent is reported, because the clones cover linked siblings and their
      // keys may have changed without their rows being selected.
      if (!channel->IsLinked() || parent == nullptr) {
        if (ZPOperator* op = channel->GetOperator()) op->ChannelChanged(channel, 1);
        continue;
      }
      for (ChannelHeader* sibling = parent->FirstChild(); sibling != nullptr;
           sibling = sibling->NextSibling()) {
        if (!sibling->IsLinked()) continue;
        if (ZPOperator* op = sibling->GetOperator()) op->ChannelChanged(sibling, 1);
      }
    }
  }
  return KWCDialog::OnOk();
}

int32_t TLMathOpsDialog::OnCancel() {
  if (timeline_ != nullptr) {
    // Needed whether or not the preview is showing, and it comes before the redraw so that the
    // timeline draws the original keys.
    timeline_->RestoreTimelineState(Ops::SavedClones());
    // The keys a time scale covered belong to no channel once the saved state is back.
    timeline_->ClearPendingKeyframes(1);
    Redraw();
  }
  return KWCDialog::OnCancel();
}
