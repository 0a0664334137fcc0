/*
 * Asks for a pixel position in a modal dialog and hands the number back only on OK. The palette
 * edits a ZPGoToPixelModel owned by RunGoToPixelDialogZP, which copies the model's value to the
 * caller after DoModal answers 1.
 */
#include "viewer/go_to_pixel_dialog.h"

#include <cmath>

#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

constexpr uint32_t kStrTitle = 5005;
constexpr uint32_t kStrPosition = 5006;
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;

// The dialog's group.
constexpr uint32_t kGroup = 32102;

class GoToPixelPalette : public KWCDialog {
 public:
  // Holds the model by reference, so the model must outlive the dialog.
  explicit GoToPixelPalette(ZPGoToPixelModel& model)
      : KWCDialog(KWCApplication::GetApplication(), kStrTitle), model_(model) {}

  const char* GetName() const override {
    const char* title = GetStringKW(kStrTitle);
    return title ? title : "";
  }

  void BuildUI(int32_t, int32_t) override {
    InitGroupKW();
    AddGadgetKW(kGoToPixelValue, 0, 0, kKWItemReal, 4, kStrPosition, nullptr);
    EndGroupKW(static_cast<int32_t>(kGroup), 0, 0, nullptr, nullptr);
    AddGadgetKW(kKWDialogOk, kKWPlaceBelow, static_cast<int32_t>(kGoToPixelValue),
                kKWItemButton, 2, kStrOk, nullptr);
    AddGadgetKW(kKWDialogCancel, kKWPlaceRightOf, static_cast<int32_t>(kKWDialogOk),
                kKWItemButton, 2, kStrCancel, nullptr);
    Show(BuildingPaletteKW());
  }

  void UpdateUI() override { Show(GetPalette()); }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    // Other gadgets, including OK and Cancel, go to the base class.
    if (id != kGoToPixelValue || event == nullptr || event->item == nullptr)
      return KWCDialog::OnGadget(event, id);
    model_.SetGadgetValue(id, event->item->value);
    return 1;
  }

 private:
  void Show(KWPalette* window) {
    if (window == nullptr)
      return;
    // SetGadgetValueKW takes only an id, so the window is made current around the call and the
    // previous one restored.
    PushCurrentPaletteKW(window);
    SetGadgetValueKW(kGoToPixelValue, model_.GetValue());
    PopCurrentPaletteKW();
  }

  ZPGoToPixelModel& model_;
};

}  // namespace

void ZPGoToPixelModel::SetGadgetValue(uint32_t id, double value) {
  // A typed fraction is kept as it is; only the starting value is truncated.
  if (id == kGoToPixelValue && std::isfinite(value))
    value_ = value;
}

int32_t RunGoToPixelDialogZP(double* value) {
  if (value == nullptr || !std::isfinite(*value))
    return 0;
  // Truncation goes towards zero: 12.7 starts at 12 and -3.6 at -3.
  ZPGoToPixelModel model(std::trunc(*value));
  GoToPixelPalette dialog(model);
  if (dialog.DoModal() != 1)
    return 0;
  *value = model.GetValue();
  return 1;
}
