/*
 * Asks the user for the values of up to three channels and writes the answers back on
 * confirmation. AskNumeric builds a ZPAskNumericModel on the stack, which copies the usable
 * channels' values, and then either lets the installed hook answer or runs AskNumericDialog over
 * the model. The dialog holds no values of its own that count: a gadget event goes into the model,
 * which converts and clamps, and Show puts the model's result back into the gadget. Channels
 * change in Confirm alone, so leaving the dialog any other way needs no undoing.
 */
#include "palettes/ask_numeric.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "channels/channel_header.h"
#include "platform/kw/typed_number.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

// Shared by all calls in this file without a lock; null means that the dialog answers.
ZPAskNumericHook gHook = nullptr;

// Gadgets: one field per channel, a label beside each, the buttons.
constexpr uint32_t kFirstField = 200;
// Field and label ids run in parallel: channel i has field 200 + i and label 210 + i. OnGadget
// recovers i by subtraction, so the two ranges must not meet; with three channels they end at 202
// and 212.
constexpr uint32_t kFirstLabel = 210;
constexpr uint32_t kOkGadget = 120;
constexpr uint32_t kCancelGadget = 121;
constexpr uint32_t kResetGadget = 122;

// Texts.
constexpr int32_t kStrOk = 5002;
constexpr int32_t kStrCancel = 5003;
constexpr int32_t kStrPrompt = 5303;
constexpr int32_t kStrReset = 5304;

// The fields take any number; the model clamps on leaving, so a field must not refuse what it
// would clamp (typing 250 where 100 is the maximum shows 100, not a refused keystroke).
constexpr double kFieldRange = 1e300;

// A scale that cannot be divided by counts as 1.
double UsableScale(double scale) { return std::isfinite(scale) && scale != 0.0 ? scale : 1.0; }

}  // namespace

// ---- The model -----------------------------------------------------------------------------

ZPAskNumericModel::ZPAskNumericModel(ChannelHeader* a, ChannelHeader* b, ChannelHeader* c) {
  // Accepted channels are packed to the front, so a field number is not an argument position: with
  // a null `a`, `b` becomes field 0. A channel given twice gets two fields, and the later one wins
  // on confirming because it is written last.
  for (ChannelHeader* channel : {a, b, c}) {
    // A header without value storage (a folder) has nothing to show or write.
    if (channel == nullptr || channel->IsDisabled() || channel->value == nullptr)
      continue;
    channels_[static_cast<size_t>(count_)] = channel;
    // A working copy that edits change in place of the channel. The channel pointer itself is
    // kept, so the channel and its value storage must outlive the model.
    values_[static_cast<size_t>(count_)] = *channel->value;
    ++count_;
  }
}

ChannelHeader* ZPAskNumericModel::GetChannel(int32_t field) const {
  // Doubles as the range check of the other methods: a field number outside 0 .. count_ - 1 gives
  // null, which they turn into an empty, zero or ignored result.
  return field >= 0 && field < count_ ? channels_[static_cast<size_t>(field)] : nullptr;
}

const char* ZPAskNumericModel::GetLabel(int32_t field) const {
  const ChannelHeader* channel = GetChannel(field);
  const char* name = channel ? channel->GetName() : nullptr;
  return name ? name : "";
}

int32_t ZPAskNumericModel::GetNameCount(int32_t field) const {
  return CountNames(GetChannel(field));
}

const char* ZPAskNumericModel::GetNames(int32_t field) const {
  const ChannelHeader* channel = GetChannel(field);
  // Tests the count rather than the pointer, so an empty name string also gives null and BuildUI
  // makes a plain field, in agreement with GetNameCount.
  return CountNames(channel) > 0 ? channel->info->enumNames : nullptr;
}

double ZPAskNumericModel::GetDisplay(int32_t field) const {
  const ChannelHeader* channel = GetChannel(field);
  if (channel == nullptr)
    return 0.0;
  const double value = values_[static_cast<size_t>(field)];
  const int32_t names = CountNames(channel);
  if (names == 0)
    return ToDisplay(channel, value);
  // The choice shows the position the value stands at; one between or beyond the names shows
  // the nearest name.
  const double position = std::round(value - channel->info->min) + 1.0;
  // std::clamp hands NaN back unchanged and Show casts this result to int32_t, so a position that
  // is not finite becomes 1 here. Otherwise, with a minimum of 5 and four names, a value of 7
  // gives position 3, and 20 gives 16, held to 4.
  if (!std::isfinite(position))
    return 1.0;
  return std::clamp(position, 1.0, static_cast<double>(names));
}

double ZPAskNumericModel::GetValue(int32_t field) const {
  return field >= 0 && field < count_ ? values_[static_cast<size_t>(field)] : 0.0;
}

void ZPAskNumericModel::LeaveField(int32_t field, double display) {
  const ChannelHeader* channel = GetChannel(field);
  if (channel == nullptr || !std::isfinite(display))
    return;
  if (CountNames(channel) > 0) {
    // The clamp keeps the cast within int32_t, where a larger double would be undefined;
    // ChoosePosition then applies the channel's own limits.
    ChoosePosition(field, static_cast<int32_t>(std::clamp(std::round(display), -1e9, 1e9)));
    return;
  }
  // Converted before clamping because the limits are in channel units, not display units. A finite
  // entry can still overflow in the divisions, hence the second test for a finite number.
  const double value = FromDisplay(channel, display);
  if (!std::isfinite(value))
    return;
  values_[static_cast<size_t>(field)] = Clamp(channel, value);
}

void ZPAskNumericModel::LeaveFieldText(int32_t field, std::string_view text) {
  double display = 0.0;
  if (kw::ReadTypedNumber(text, &display) == kw::TypedNumberRefusal::kNone)
    LeaveField(field, display);
}

void ZPAskNumericModel::ChoosePosition(int32_t field, int32_t position) {
  const ChannelHeader* channel = GetChannel(field);
  if (channel == nullptr || channel->info == nullptr)
    return;
  // The inverse of GetDisplay: with a minimum of 5, position 3 gives 3 - 1 + 5 = 7. The limit
  // applied is the channel's maximum, not the number of names.
  const double value = static_cast<double>(position) - 1.0 + channel->info->min;
  values_[static_cast<size_t>(field)] = Clamp(channel, value);
}

// Reads the channels afresh instead of a copy saved at construction, so a channel changed
// elsewhere in the meantime shows its new value.
void ZPAskNumericModel::Reset() {
  for (int32_t i = 0; i < count_; ++i)
    values_[static_cast<size_t>(i)] = *channels_[static_cast<size_t>(i)]->value;
}

void ZPAskNumericModel::Confirm() {
  for (int32_t i = 0; i < count_; ++i) {
    // Clamped again on writing because the constructor and Reset copy values without clamping: a
    // channel that stood outside its limits is brought inside them even if its field was not
    // edited.
    ChannelHeader* channel = channels_[static_cast<size_t>(i)];
    *channel->value = Clamp(channel, values_[static_cast<size_t>(i)]);
    channel->Touch();
  }
}

ZPAskNumericModel::KeyAction ZPAskNumericModel::ActionForKey(int32_t key, uint32_t modifiers) {
  switch (key) {
    case 'o':
    case kKWPalKeyReturn:
    case kKWPalKeyEnter:
      // Return with Control or Alt belongs to someone else.
      return (modifiers & kKWQualCommandKeys) == 0 ? KeyAction::kConfirm : KeyAction::kNone;
    case 'c':
    case kKWPalKeyEscape: return KeyAction::kCancel;
    default: return KeyAction::kNone;
  }
}

double ZPAskNumericModel::ToDisplay(const ChannelHeader* channel, double value) {
  const ChannelInfo* info = channel ? channel->info : nullptr;
  if (info == nullptr)
    return value;
  const double offset = std::isfinite(info->valueAdd) ? info->valueAdd : 0.0;
  // With an offset of 0, a mul of 100 and a scale of 1, a channel value of 0.5 shows as 50.
  return (value + offset) * UsableScale(info->valueMul) * UsableScale(info->valueScale);
}

double ZPAskNumericModel::FromDisplay(const ChannelHeader* channel, double display) {
  const ChannelInfo* info = channel ? channel->info : nullptr;
  if (info == nullptr)
    return display;
  const double offset = std::isfinite(info->valueAdd) ? info->valueAdd : 0.0;
  // Undoes ToDisplay in the opposite order: 50 / 1 / 100 - 0 is 0.5 again. Both must replace
  // unusable scales and offsets alike, or a value would change by being shown and read back.
  return display / UsableScale(info->valueScale) / UsableScale(info->valueMul) - offset;
}

double ZPAskNumericModel::Clamp(const ChannelHeader* channel, double value) {
  const ChannelInfo* info = channel ? channel->info : nullptr;
  if (info == nullptr)
    return value;
  // Written out rather than std::clamp: limits given the wrong way round must not be undefined.
  if (value < info->min)
    value = info->min;
  if (value > info->max)
    value = info->max;
  // With a minimum of 10 and a maximum of 5 any number ends as 5, since the upper test comes last.
  // NaN fails both tests and passes through, which is why LeaveField tests for it first.
  return value;
}

int32_t ZPAskNumericModel::CountNames(const ChannelHeader* channel) {
  const ChannelInfo* info = channel ? channel->info : nullptr;
  if (info == nullptr || info->enumNames == nullptr || *info->enumNames == '\0')
    return 0;
  const std::string_view names(info->enumNames);
  // Counts separators: "A,B,C" has two commas and gives 3. An empty entry between two commas
  // counts as a name too.
  return static_cast<int32_t>(std::count(names.begin(), names.end(), ',')) + 1;
}

// ---- The dialog ----------------------------------------------------------------------------

namespace {

// The window of the model: a field or a value-name choice per channel, OK, Cancel and, when
// asked for, Reset. The fields report when they are left; the model decides.
class AskNumericDialog : public KWCDialog {
 public:
  // Holds the model by reference, so the model must outlive the dialog; the prompt is copied into
  // title_.
  AskNumericDialog(ZPAskNumericModel& model, const char* prompt, bool withReset)
      : KWCDialog(KWCApplication::GetApplication(), 0),
        model_(model),
        title_(prompt ? prompt : ""),
        withReset_(withReset) {}

  const char* GetName() const override { return title_.c_str(); }

  void BuildUI(int32_t, int32_t) override {
    int32_t fieldWidth = 0;
    int32_t fieldHeight = 0;
    GetGadgetSizeKW(kKWItemReal, 3, &fieldWidth, &fieldHeight);
    int32_t labelWidth = 80;
    for (int32_t i = 0; i < model_.GetCount(); ++i)
      labelWidth = std::max(labelWidth, TextWidthKW(model_.GetLabel(i)) + 8);

    for (int32_t i = 0; i < model_.GetCount(); ++i) {
      const uint32_t label = kFirstLabel + static_cast<uint32_t>(i);
      const TagItem labelTags[] = {{kKWTagWidth, static_cast<uintptr_t>(labelWidth)},
                                   {kKWTagHeight, static_cast<uintptr_t>(fieldHeight)},
                                   {TAG_DONE, 0}};
      // Rows hang on the label before: the first label opens the layout and each later one goes
      // below id label - 1.
      AddGadgetLabelKW(label, i == 0 ? 0 : kKWPlaceBelow, i == 0 ? 0 : static_cast<int32_t>(label - 1),
                       kKWItemLabel, 3, model_.GetLabel(i), labelTags);
      const uint32_t id = kFirstField + static_cast<uint32_t>(i);
      if (const char* names = model_.GetNames(i)) {
        const TagItem tags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(names)},
                                {TAG_DONE, 0}};
        AddGadgetLabelKW(id, kKWPlaceRightOf, static_cast<int32_t>(label), kKWItemCycle, 3,
                         model_.GetLabel(i), tags);
      } else {
        const ChannelInfo* info = model_.GetChannel(i)->info;
        const TagItem tags[] = {{kKWTagDigits, info ? info->decDigits : 0u}, {TAG_DONE, 0}};
        if (KWItem* field = AddGadgetLabelKW(id, kKWPlaceRightOf, static_cast<int32_t>(label),
                                             kKWItemReal, 3, model_.GetLabel(i), tags)) {
          field->realMin = -kFieldRange;
          field->realMax = kFieldRange;
        }
      }
    }
    // The buttons go under the last label, which is 210 + 3 - 1 = 212 for three channels.
    const int32_t below = model_.GetCount() > 0
                              ? static_cast<int32_t>(kFirstLabel) + model_.GetCount() - 1
                              : 0;
    AddGadgetKW(kOkGadget, kKWPlaceBelow, below, kKWItemButton, 2, kStrOk, nullptr);
    AddGadgetKW(kCancelGadget, kKWPlaceRightOf, static_cast<int32_t>(kOkGadget), kKWItemButton,
                2, kStrCancel, nullptr);
    if (withReset_)
      AddGadgetKW(kResetGadget, kKWPlaceRightOf, static_cast<int32_t>(kCancelGadget),
                  kKWItemButton, 2, kStrReset, nullptr);
    // The records exist now; they show the model from the start.
    KWPalette* building = BuildingPaletteKW();
    for (int32_t i = 0; i < model_.GetCount(); ++i)
      Show(building, i);
  }

  void UpdateUI() override {
    KWPalette* window = GetPalette();
    if (window == nullptr)
      return;
    for (int32_t i = 0; i < model_.GetCount(); ++i)
      Show(window, i);
  }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    switch (id) {
      case kOkGadget: return OnOk();
      case kCancelGadget: return OnCancel();
      case kResetGadget:
        model_.Reset();
        UpdateUI();
        return 1;
      default: break;
    }
    // A label's id falls outside the range as well: 210 - 200 = 10 is not below a count of at most
    // 3.
    const int32_t field = static_cast<int32_t>(id) - static_cast<int32_t>(kFirstField);
    if (field < 0 || field >= model_.GetCount() || event == nullptr || event->item == nullptr)
      return 0;
    const KWItem* item = event->item;
    if (item->kind == kKWItemCycle)
      model_.ChoosePosition(field, item->intValue);
    else if (!ShowsWhatWasShown(field, item->value))
      model_.LeaveField(field, item->value);
    // Shown again even when nothing was stored, so that a clamped or refused entry gives way to
    // what the model holds.
    Show(GetPalette(), field);
    return 1;
  }

  uint32_t GetDefaultGadget() const override { return kOkGadget; }

  int32_t OnKey(KWPaletteEvent* event) override {
    if (event == nullptr)
      return 0;
    switch (ZPAskNumericModel::ActionForKey(event->key, event->modifiers)) {
      case ZPAskNumericModel::KeyAction::kConfirm: return OnOk();
      case ZPAskNumericModel::KeyAction::kCancel: return OnCancel();
      case ZPAskNumericModel::KeyAction::kNone: return 0;
    }
    return 0;
  }

  int32_t OnOk() override {
    // Written before the base class ends the dialog, so the channels are up to date when DoModal
    // returns.
    model_.Confirm();
    return KWCDialog::OnOk();
  }

 private:
  // Puts the model's state for `field` into its gadget.
  void Show(KWPalette* window, int32_t field) {
    if (window == nullptr)
      return;
    // The gadget setters take an id but no window, so the right palette has to be current; the pop
    // below balances this push.
    PushCurrentPaletteKW(window);
    const uint32_t id = kFirstField + static_cast<uint32_t>(field);
    const double display = model_.GetDisplay(field);
    if (model_.GetNameCount(field) > 0)
      SetGadgetStateKW(id, static_cast<int32_t>(display));
    else
      SetGadgetValueKW(id, display);
    // Kept at full precision rather than as the gadget rounds it, so that ShowsWhatWasShown can
    // compare with the exact number.
    shown_[static_cast<size_t>(field)] = display;
    PopCurrentPaletteKW();
  }

  // A field reports when it is left, edited or not, and it holds the number at its own
  // precision: the same number rounded to the field's digits is no edit, and the channel keeps
  // the digits the field does not show.
  bool ShowsWhatWasShown(int32_t field, double reported) const {
    const ChannelInfo* info = model_.GetChannel(field)->info;
    const int32_t digits = info ? info->decDigits : 0;
    const double shown = shown_[static_cast<size_t>(field)];
    // With two digits this is 0.005: a shown 1.23456 reported as 1.23 differs by 0.00456 and is no
    // edit, while 1.24 differs by 0.00544 and is one. The small factor below lets an exact half
    // step pass despite rounding errors.
    const double halfStep = 0.5 * std::pow(10.0, -digits);
    return std::fabs(reported - shown) <= halfStep * (1.0 + 1e-9);
  }

  ZPAskNumericModel& model_;
  std::string title_;
  bool withReset_;
  std::array<double, ZPAskNumericModel::kMaxFields> shown_{};
};

}  // namespace

int32_t AskNumeric(const char* prompt, ChannelHeader* a, ChannelHeader* b, ChannelHeader* c,
                   const TagItem* tags) {
  ZPAskNumericModel model(a, b, c);
  if (model.GetCount() == 0)
    return 0;
  // Asked after the count test, so the hook is not called when no channel is usable. It gets the
  // prompt as given, null included; the standard text is fetched for the dialog alone.
  if (gHook != nullptr)
    return gHook(prompt, a, b, c);
  if (prompt == nullptr)
    prompt = GetStringKW(kStrPrompt);
  AskNumericDialog dialog(model, prompt, FindTagItem(kAskNumericReset, tags) != nullptr);
  return dialog.DoModal() == 1 ? 1 : 0;
}

ZPAskNumericHook SetAskNumericHookZP(ZPAskNumericHook hook) {
  ZPAskNumericHook previous = gHook;
  // Null brings the dialog back.
  gHook = hook;
  return previous;
}
