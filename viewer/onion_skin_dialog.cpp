/*
 * Runs a modal dialog that edits a private copy of the onion-skin settings. The model maps gadget
 * ids to settings fields and converts between stored and shown values, while the dialog class lays
 * out the gadgets and passes each edit on. After every edit or reset, ShowAll writes all the
 * values back from the model, so the gadgets follow what the model kept. The caller's settings
 * change only when the modal loop returns 1.
 */
#include "viewer/onion_skin_dialog.h"

#include <algorithm>
#include <cmath>

#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

// Texts.
constexpr uint32_t kStrTitle = 5571;
constexpr uint32_t kStrEarlier = 5572;
constexpr uint32_t kStrCurrent = 5573;
constexpr uint32_t kStrLater = 5574;
constexpr uint32_t kStrFrames = 5575;
constexpr uint32_t kStrOpacity = 5576;
constexpr uint32_t kStrFalloff = 5577;
constexpr uint32_t kStrDrawn = 5578;
constexpr int32_t kStrDrawnItems = 5579;
constexpr uint32_t kStrReset = 5581;
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;

// Labels: the three group titles, then one beside each value gadget (value id + kLabelOffset).
constexpr uint32_t kEarlierTitle = 32101;
constexpr uint32_t kCurrentTitle = 32102;
constexpr uint32_t kLaterTitle = 32103;
constexpr uint32_t kLabelOffset = 100;

constexpr int32_t kUnder = 1;
constexpr int32_t kOnTop = 2;

// The settings field behind a gadget, null for another id (const or not, as `s` is).
template <typename Settings>
auto PercentField(Settings& s, uint32_t id) -> decltype(&s.beforeOpacity) {
  // Percent fields are stored as fractions of 1. An id listed here is treated as a percentage by
  // the model and by the dialog's layout, so a new percent gadget needs a case here and an entry
  // in kValueGadgets.
  switch (id) {
    case kOnionBeforeOpacity: return &s.beforeOpacity;
    case kOnionBeforeFalloff: return &s.beforeFalloff;
    case kOnionCurrentOpacity: return &s.currentOpacity;
    case kOnionAfterOpacity: return &s.afterOpacity;
    case kOnionAfterFalloff: return &s.afterFalloff;
    default: return nullptr;
  }
}

template <typename Settings>
auto CountField(Settings& s, uint32_t id) -> decltype(&s.beforeCount) {
  switch (id) {
    case kOnionBeforeCount: return &s.beforeCount;
    case kOnionAfterCount: return &s.afterCount;
    default: return nullptr;
  }
}

template <typename Settings>
auto PopUpField(Settings& s, uint32_t id) -> decltype(&s.beforeOnTop) {
  switch (id) {
    case kOnionBeforeOnTop: return &s.beforeOnTop;
    case kOnionAfterOnTop: return &s.afterOnTop;
    default: return nullptr;
  }
}

}  // namespace

// ---- The model -----------------------------------------------------------------------------

bool ZPOnionSkinDialogModel::IsPercentGadget(uint32_t id) {
  // The probe only serves to ask whether a field exists for the id. The returned pointer is
  // compared with null and never read, so the values in the probe don't matter.
  const ZPOnionSkinSettings probe;
  return PercentField(probe, id) != nullptr;
}

bool ZPOnionSkinDialogModel::IsCountGadget(uint32_t id) {
  const ZPOnionSkinSettings probe;
  return CountField(probe, id) != nullptr;
}

bool ZPOnionSkinDialogModel::IsPopUpGadget(uint32_t id) {
  const ZPOnionSkinSettings probe;
  return PopUpField(probe, id) != nullptr;
}

double ZPOnionSkinDialogModel::GetGadgetValue(uint32_t id) const {
  // A stored 0.5 is shown as 50. An id belongs to at most one of the three groups, so the order of
  // the tests doesn't affect the result.
  if (const double* percent = PercentField(settings_, id))
    return *percent * 100.0;
  if (const int32_t* count = CountField(settings_, id))
    return *count;
  if (const int32_t* onTop = PopUpField(settings_, id))
    return *onTop ? kOnTop : kUnder;
  return 0.0;
}

void ZPOnionSkinDialogModel::SetGadgetValue(uint32_t id, double value) {
  // NaN has to be stopped here, because std::clamp would let it through and the integer
  // conversions below would then be undefined.
  if (!std::isfinite(value))
    return;
  // Typing 150 percent stores 1.0, a count of 2.6 becomes 3, and a pop-up value of 2 stores 1
  // while any other item stores 0. An unknown id matches no branch and changes nothing.
  if (double* percent = PercentField(settings_, id)) {
    *percent = std::clamp(value, 0.0, 100.0) * 0.01;
  } else if (int32_t* count = CountField(settings_, id)) {
    *count = static_cast<int32_t>(std::clamp(std::round(value), 0.0, double{kMaxCount}));
  } else if (int32_t* onTop = PopUpField(settings_, id)) {
    *onTop = std::lround(std::clamp(value, -1e9, 1e9)) == kOnTop ? 1 : 0;
  }
}

// ---- The dialog ----------------------------------------------------------------------------

namespace {

// ShowAll fills exactly these gadgets and OnGadget accepts edits from them. A value gadget missing
// here would be neither filled in nor read.
constexpr uint32_t kValueGadgets[] = {kOnionBeforeCount,    kOnionBeforeOpacity,
                                      kOnionBeforeFalloff,  kOnionBeforeOnTop,
                                      kOnionCurrentOpacity, kOnionAfterCount,
                                      kOnionAfterOpacity,   kOnionAfterFalloff,
                                      kOnionAfterOnTop};

class OnionSkinDialog : public KWCDialog {
 public:
  explicit OnionSkinDialog(ZPOnionSkinDialogModel& model)
      : KWCDialog(KWCApplication::GetApplication(), kStrTitle), model_(model) {}

  // GetStringKW can give null, so an empty name is returned in that case.
  const char* GetName() const override {
    const char* title = GetStringKW(kStrTitle);
    return title ? title : "";
  }

  void BuildUI(int32_t, int32_t) override {
    // The label column is as wide as the widest row text plus 8, but at least 80, so the value
    // gadgets line up in every group.
    labelWidth_ = 80;
    for (uint32_t text : {kStrFrames, kStrOpacity, kStrFalloff, kStrDrawn})
      labelWidth_ = std::max(labelWidth_, TextWidthKW(GetStringKW(static_cast<int32_t>(text))) + 8);
    // Zero tells Title that nothing has been placed yet; resetting it here lets the layout start
    // afresh if BuildUI runs again.
    last_ = 0;
    Title(kEarlierTitle, kStrEarlier);
    Row(kOnionBeforeCount, kStrFrames);
    Row(kOnionBeforeOpacity, kStrOpacity);
    Row(kOnionBeforeFalloff, kStrFalloff);
    Row(kOnionBeforeOnTop, kStrDrawn);
    Title(kCurrentTitle, kStrCurrent);
    Row(kOnionCurrentOpacity, kStrOpacity);
    Title(kLaterTitle, kStrLater);
    Row(kOnionAfterCount, kStrFrames);
    Row(kOnionAfterOpacity, kStrOpacity);
    Row(kOnionAfterFalloff, kStrFalloff);
    Row(kOnionAfterOnTop, kStrDrawn);
    AddGadgetKW(kOnionReset, kKWPlaceBelow, static_cast<int32_t>(last_), kKWItemButton, 2,
                kStrReset, nullptr);
    AddGadgetKW(kKWDialogOk, kKWPlaceBelow, static_cast<int32_t>(kOnionReset), kKWItemButton,
                2, kStrOk, nullptr);
    AddGadgetKW(kKWDialogCancel, kKWPlaceRightOf, static_cast<int32_t>(kKWDialogOk),
                kKWItemButton, 2, kStrCancel, nullptr);
    // The palette still being built is passed explicitly, whereas later refreshes use
    // GetPalette().
    ShowAll(BuildingPaletteKW());
  }

  void UpdateUI() override { ShowAll(GetPalette()); }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    if (id == kOnionReset) {
      model_.Reset();
      UpdateUI();
      return 1;
    }
    const bool value = std::find(std::begin(kValueGadgets), std::end(kValueGadgets), id) !=
                       std::end(kValueGadgets);
    // Ids outside the table, OK and Cancel among them, and events without an item are left to the
    // base dialog.
    if (!value || event == nullptr || event->item == nullptr)
      return KWCDialog::OnGadget(event, id);
    const KWItem* item = event->item;
    // A pop-up delivers its choice in intValue; the other gadgets deliver theirs in value.
    model_.SetGadgetValue(id, item->kind == kKWItemCycle ? item->intValue : item->value);
    // The gadget shows what the model kept (clamped, rounded).
    ShowAll(GetPalette());
    return 1;
  }

 private:
  void Title(uint32_t id, uint32_t text) {
    const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(labelWidth_ * 2)},
                            {TAG_DONE, 0}};
    // The first title has nothing to stand below, so it gets placement 0. Later titles go below
    // the label of the row before them.
    AddGadgetKW(id, last_ == 0 ? 0 : kKWPlaceBelow, static_cast<int32_t>(last_), kKWItemLabel,
                3, text, tags);
    last_ = id;
  }

  void Row(uint32_t id, uint32_t text) {
    int32_t fieldWidth = 0;
    int32_t fieldHeight = 0;
    GetGadgetSizeKW(kKWItemReal, 3, &fieldWidth, &fieldHeight);
    // The label for gadget 32105 gets id 32205. The value ids end at 32118, so the labels can't
    // collide with them.
    const uint32_t label = id + kLabelOffset;
    const TagItem labelTags[] = {{kKWTagWidth, static_cast<uintptr_t>(labelWidth_)},
                                 {kKWTagHeight, static_cast<uintptr_t>(fieldHeight)},
                                 {TAG_DONE, 0}};
    AddGadgetKW(label, kKWPlaceBelow, static_cast<int32_t>(last_), kKWItemLabel, 3, text,
                labelTags);
    if (ZPOnionSkinDialogModel::IsPopUpGadget(id)) {
      const TagItem tags[] = {
          {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrDrawnItems))},
          {TAG_DONE, 0}};
      AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(label), kKWItemCycle, 3, 0, tags);
    } else if (ZPOnionSkinDialogModel::IsCountGadget(id)) {
      const TagItem tags[] = {{kKWTagIntMin, 0},
                              {kKWTagIntMax, ZPOnionSkinDialogModel::kMaxCount},
                              {TAG_DONE, 0}};
      AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(label), kKWItemInteger, 3, 0, tags);
    } else {
      // The tags carry the addresses of these limits rather than their values, and static storage
      // keeps the addresses valid after Row returns.
      static const double kMin = 0.0;
      static const double kMax = 100.0;
      const TagItem tags[] = {{kKWTagDigits, 1},
                              {kKWTagRealMin, reinterpret_cast<uintptr_t>(&kMin)},
                              {kKWTagRealMax, reinterpret_cast<uintptr_t>(&kMax)},
                              {TAG_DONE, 0}};
      AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(label), kKWItemReal, 3, 0, tags);
    }
    // The next row hangs below the label, not below the value gadget, which keeps all the labels
    // in the left column.
    last_ = label;
  }

  void ShowAll(KWPalette* window) {
    if (window == nullptr)
      return;
    // The gadget setters take only an id, so the right palette must be current while they run; the
    // pop afterwards restores the previous one.
    PushCurrentPaletteKW(window);
    for (uint32_t id : kValueGadgets) {
      const double value = model_.GetGadgetValue(id);
      if (ZPOnionSkinDialogModel::IsPercentGadget(id))
        SetGadgetValueKW(id, value);
      else
        SetGadgetStateKW(id, static_cast<int32_t>(value));
    }
    PopCurrentPaletteKW();
  }

  // A reference to the caller's model, which must outlive the dialog. RunOnionSkinDialogZP
  // declares the model first for that reason.
  ZPOnionSkinDialogModel& model_;
  int32_t labelWidth_ = 80;
  uint32_t last_ = 0;
};

}  // namespace

int32_t RunOnionSkinDialogZP(ZPOnionSkinSettings* settings) {
  if (settings == nullptr)
    return 0;
  ZPOnionSkinDialogModel model(*settings);
  OnionSkinDialog dialog(model);
  if (dialog.DoModal() != 1)
    return 0;
  *settings = model.GetSettings();
  return 1;
}
