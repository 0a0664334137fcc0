/*
 * Shows a modal dialog in which the user imports a numbered run of files as a sequence or takes a
 * single image, and sets the first and last file, the length and the frame rate. The caller's
 * model holds all the choices; the gadgets only mirror it. BuildUI lays them out and fills them
 * through Show. Gadget events go to the model, which decides whether the dialog closes, and
 * otherwise the fields are shown again from the model. The entry point at the end seeds the model
 * with the workspace's rate before the dialog is built.
 */
#include "palettes/sequence_dialog.h"

#include <algorithm>
#include <string>

#include "core/services.h"
#include "document/route_desc.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/typed_number.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

using Model = ZPSequenceDialogModel;

constexpr int32_t kStrSequence = 163;
constexpr int32_t kStrSingle = 164;
constexpr int32_t kStrTitle = 165;
constexpr int32_t kStrFirst = 166;
constexpr int32_t kStrLast = 167;
constexpr int32_t kStrLength = 168;
constexpr int32_t kStrRate = 169;
constexpr int32_t kStrOk = 100;
constexpr int32_t kStrCancel = 101;
// The same string id names the custom entry of the preset tables in palettes/presets.cpp.
constexpr int32_t kStrCustom = 5978;
// The labels of the number fields.
constexpr uint32_t kFirstLabel = 1012;
constexpr uint32_t kLastLabel = 1013;
constexpr uint32_t kLengthLabel = 1014;
// Room beside a text: a label's margins, and a choice's mark and margins.
constexpr int32_t kTextPadding = 8;
constexpr int32_t kChoicePadding = 32;

// Turns a null lookup into an empty string, since a std::string must not be built from a null
// pointer.
std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// Keeps a reference to the model, which must therefore outlive the dialog.
class SequenceDialog : public KWCDialog {
 public:
  explicit SequenceDialog(Model& model)
      : KWCDialog(KWCApplication::GetApplication(), kStrTitle), model_(model) {}

  // Gadgets are placed relative to ids added earlier in this method, so moving a call can leave a
  // later one with a reference that does not exist yet.
  void BuildUI(int32_t, int32_t) override {
    // Widths follow the texts, so that no text is cut whatever the font.
    const std::string name = model_.GetFileName();
    const std::string sequence = Text(kStrSequence);
    const std::string single = Text(kStrSingle);
    // Both choices take the width of the longer text, plus room for the mark.
    const int32_t choiceWidth =
        std::max(TextWidthKW(sequence.c_str()), TextWidthKW(single.c_str())) + kChoicePadding;
    // The name is never narrower than the choices below it: a 200 wide name beside choices of 122
    // gives 208, and a 50 wide name gives 122.
    const int32_t nameWidth = std::max(TextWidthKW(name.c_str()) + kTextPadding, choiceWidth);
    const TagItem nameTags[] = {{kKWTagWidth, static_cast<uintptr_t>(nameWidth)}, {TAG_DONE, 0}};
    AddGadgetLabelKW(Model::kName, 0, 0, kKWItemLabel, 6, name.c_str(), nameTags);
    const TagItem choiceTags[] = {{kKWTagWidth, static_cast<uintptr_t>(choiceWidth)},
                                  {TAG_DONE, 0}};
    AddGadgetLabelKW(Model::kImportSequence, kKWPlaceBelow, static_cast<int32_t>(Model::kName),
                     kKWItemRadio, 5, sequence.c_str(), choiceTags);
    AddGadgetLabelKW(Model::kImportSingle, kKWPlaceBelow,
                     static_cast<int32_t>(Model::kImportSequence), kKWItemRadio, 5,
                     single.c_str(), choiceTags);
    // Makes the two radio gadgets exclude each other; the range runs from the first id to the
    // second.
    SetItemExclusionRangeKW(Model::kImportSequence, Model::kImportSingle);
    AddLabel(Model::kGroup, kKWPlaceBelow, Model::kImportSingle, Text(kStrTitle));
    // The first and last fields count the files as they are numbered on disk.
    const int64_t start = model_.GetRunStart();
    // The last number is inclusive: a run of 50 files starting at 1001 ends at 1050, while the
    // length field runs from 1 to 50.
    const int64_t last = start + model_.GetCount() - 1;
    const TagItem frameRange[] = {{kKWTagIntMin, static_cast<uintptr_t>(start)},
                                  {kKWTagIntMax, static_cast<uintptr_t>(last)},
                                  {TAG_DONE, 0}};
    const TagItem lengthRange[] = {{kKWTagIntMin, 1},
                                   {kKWTagIntMax, static_cast<uintptr_t>(model_.GetCount())},
                                   {TAG_DONE, 0}};
    // Each number field has its label on its left.
    AddLabel(kFirstLabel, kKWPlaceBelow, Model::kGroup, Text(kStrFirst));
    AddGadgetLabelKW(Model::kFirst, kKWPlaceRightOf, static_cast<int32_t>(kFirstLabel),
                     kKWItemInteger, 2, Text(kStrFirst).c_str(), frameRange);
    AddLabel(kLastLabel, kKWPlaceRightOf, Model::kFirst, Text(kStrLast));
    AddGadgetLabelKW(Model::kLast, kKWPlaceRightOf, static_cast<int32_t>(kLastLabel),
                     kKWItemInteger, 2, Text(kStrLast).c_str(), frameRange);
    AddLabel(kLengthLabel, kKWPlaceRightOf, Model::kLast, Text(kStrLength));
    AddGadgetLabelKW(Model::kLength, kKWPlaceRightOf, static_cast<int32_t>(kLengthLabel),
                     kKWItemInteger, 2, Text(kStrLength).c_str(), lengthRange);
    AddLabel(Model::kRateLabel, kKWPlaceBelow, kFirstLabel, Text(kStrRate));
    // The text is appended to below, so it is emptied first in case the dialog is built again. It
    // lives in a member because the tag carries just a pointer to its characters, which a local
    // would free on return.
    rates_.clear();
    // In the user's decimal mark, a decimal comma kept inside its choice.
    for (double rate : Model::kPresetRates)
      rates_ += ItemNameKW(kw::FormatFixedTyped(rate, 2)) + ",";
    // The custom choice comes last and without a comma, so the popup has one item more than there
    // are preset rates.
    rates_ += Text(kStrCustom);
    const TagItem rateNames[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(rates_.c_str())},
                                 {TAG_DONE, 0}};
    AddGadgetLabelKW(Model::kRatePopup, kKWPlaceRightOf, static_cast<int32_t>(Model::kRateLabel),
                     kKWItemCycle, 3, "", rateNames);
    const TagItem rateTags[] = {{kKWTagDigits, 3}, {TAG_DONE, 0}};
    // The limits are set on the item itself, as doubles, and are skipped when no item was created.
    if (KWItem* rate = AddGadgetLabelKW(Model::kRate, kKWPlaceRightOf,
                                        static_cast<int32_t>(Model::kRatePopup), kKWItemReal, 2,
                                        "", rateTags)) {
      rate->realMin = Model::kMinRate;
      rate->realMax = 1000.0;
    }
    AddGadgetKW(Model::kOk, kKWPlaceBelow, static_cast<int32_t>(Model::kRateLabel),
                kKWItemButton, 2, kStrOk, nullptr);
    AddGadgetKW(Model::kCancel, kKWPlaceRightOf, static_cast<int32_t>(Model::kOk), kKWItemButton,
                2, kStrCancel, nullptr);
    // Comes last because it sets gadgets by id, which have to exist by then.
    Show();
  }

  // Show works on the current palette, so the dialog's own is made current around it. The push and
  // pop must stay paired, which is why the null test comes first.
  void UpdateUI() override {
    if (GetPalette() == nullptr)
      return;
    PushCurrentPaletteKW(GetPalette());
    Show();
    PopCurrentPaletteKW();
  }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    const KWItem* item = event ? event->item : nullptr;
    double value = 0.0;
    // Real items carry their number in `value` and the other kinds in `intValue`. An event without
    // an item passes 0 to the model.
    if (item)
      value = item->kind == kKWItemReal ? item->value : static_cast<double>(item->intValue);
    // The first and last fields arrive in the numbering on disk, as Show displayed them, with no
    // conversion here.
    const int32_t closed = model_.OnGadget(id, value, 0);
    if (closed) {
      // The dialog's result is 0 for a cancel and 1 for an accept.
      Close(model_.IsCancelled() ? 0 : 1);
      return 1;
    }
    // All fields are refreshed, not just the one touched, because a change to one may alter what
    // the model reports for others.
    UpdateUI();
    return 1;
  }

  uint32_t GetDefaultGadget() const override { return Model::kOk; }

  int32_t OnKey(KWPaletteEvent* event) override {
    // A key that the model does not act on is answered with 0, and the gadgets are not refreshed.
    if (event && model_.OnKey(event->key, event->modifiers)) {
      Close(model_.IsCancelled() ? 0 : 1);
      return 1;
    }
    return 0;
  }

 private:
  // Puts the model into the gadgets of the current palette.
  void Show() {
    // The two radio states are always set as opposites, from the same model flag.
    SetGadgetStateKW(Model::kImportSequence, model_.IsSingleImage() ? 0 : 1);
    SetGadgetStateKW(Model::kImportSingle, model_.IsSingleImage() ? 1 : 0);
    // The model counts frames from the start of the run: with a start of 1001, frame 0 is shown as
    // 1001 and frame 49 as 1050.
    const auto number = [this](int32_t frame) {
      return static_cast<int32_t>(model_.GetRunStart() + frame);
    };
    SetGadgetStateKW(Model::kFirst, number(model_.GetFirst()));
    SetGadgetStateKW(Model::kLast, number(model_.GetLast()));
    SetGadgetStateKW(Model::kLength, model_.GetLength());
    SetGadgetStateKW(Model::kRatePopup, model_.GetRateItem());
    SetGadgetValueKW(Model::kRate, model_.GetRate());
    // The name, the choices and the two buttons are not in this list, so their enabled state is
    // left as it was created.
    for (uint32_t id : {Model::kFirst, Model::kLast, Model::kLength, Model::kRatePopup,
                        Model::kRate})
      EnableGadgetKW(id, model_.IsEnabled(id) ? 1 : 0);
  }

  // A label as wide as its text.
  static void AddLabel(uint32_t id, int32_t place, uint32_t reference, const std::string& text) {
    // A text 40 wide gets a label 48 wide.
    const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(TextWidthKW(text.c_str()) +
                                                                kTextPadding)},
                            {TAG_DONE, 0}};
    AddGadgetLabelKW(id, place, static_cast<int32_t>(reference), kKWItemLabel, 2, text.c_str(),
                     tags);
  }

  Model& model_;
  std::string rates_;
};

// The frame rate the workspace's time runs at: that of what the time is taken from (the
// current view's operator, or the current operator when no view shows one); 0 with neither.
double WorkspaceRate() {
  ZPTimeManager* time = TimeManagerZP();
  const ZPViewManager* views = ViewManagerZP();
  if (time == nullptr || views == nullptr)
    return 0.0;
  // A route without an operator counts as none, the same as a null route.
  const auto hasOperator = [](const ZPRouteDesc* route) {
    return route != nullptr && route->GetOperator() != nullptr;
  };
  const ZPView* view = views->GetCurrentView();
  // The frame rate is read only when the current view or the current operator provides something;
  // otherwise the answer is 0, which the caller takes as no proposal.
  if (!hasOperator(view ? view->GetRoute() : nullptr) &&
      !hasOperator(views->GetCurrentOperator()))
    return 0.0;
  return time->GetFrameRate();
}

}  // namespace

// Returns nothing: the caller reads the choices, and whether the dialog was cancelled, from the
// model afterwards. The rate is sent as if typed into the rate field, so it takes the same path
// through the model as the user's own entry.
void RunSequenceDialogZP(ZPSequenceDialogModel& model) {
  // The run is proposed at the rate of the workspace's time, where something gives it one;
  // the guess from the pictures' size stands otherwise.
  if (const double rate = WorkspaceRate(); rate > 0.0)
    model.OnGadget(ZPSequenceDialogModel::kRate, rate, 0);
  SequenceDialog dialog(model);
  dialog.DoModal();
}
