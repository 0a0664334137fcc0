// The view manager's palette containers and the host palettes placed in them.

#include <algorithm>

#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/view_palette.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"

namespace {

// The kinds with a container on every monitor (the controls row and the info row).
bool IsPerMonitorContainer(int32_t kind) {
  return kind == kPaletteFrameControls || kind == kPaletteInfo || kind == kPaletteViewControls ||
         kind == kPaletteQualityControls;
}

}  // namespace

void ZPViewManager::HideHostViewPalettes() {}

ZPOperatorPalette* ZPViewManager::FindViewPalette(uint32_t id) const {
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (ZPOperatorPalette* palette = op ? op->FindPalette(id) : nullptr)
    return palette;
  for (ZPViewPalette* palette : GetHostPalettes())
    if (palette->GetID() == id && palette->IsVisible())
      return palette;
  return nullptr;
}

KWWindow* ZPViewManager::GetContainer(int32_t kind, int32_t monitor) const {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return nullptr;
  return containers_[kind][monitor];
}

void ZPViewManager::SetContainer(int32_t kind, int32_t monitor, KWWindow* window) {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return;
  containers_[kind][monitor] = window;
}

ZPViewPalette* ZPViewManager::GetMonitorPalette(int32_t kind, int32_t monitor) const {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return nullptr;
  return monitorPalettes_[kind][monitor];
}

void ZPViewManager::SetMonitorPalette(int32_t kind, int32_t monitor, ZPViewPalette* palette) {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return;
  monitorPalettes_[kind][monitor] = palette;
}

void ZPViewManager::GetContainerSize(int32_t kind, int32_t* width, int32_t* height) const {
  if (width)
    *width = 0;
  if (height)
    *height = 0;
  if (!screenMode_)
    return;
  const KWWindow* window = nullptr;
  if (IsPerMonitorContainer(kind)) {
    for (int32_t monitor = 0; monitor < kMonitors && window == nullptr; ++monitor)
      window = GetContainer(kind, monitor);
  } else {
    window = GetContainer(kind);
  }
  if (window == nullptr)
    return;
  int32_t w = window->rect.width;
  // A timeline in the operator controls' container has the additional controls' width too.
  if (kind == kPaletteTimeline && window == GetContainer(kPaletteOperatorControls))
    if (const KWWindow* additional = GetContainer(kPaletteAdditionalControls))
      w += additional->rect.width;
  if (width)
    *width = w;
  if (height)
    *height = std::max(0, window->rect.height - GetStyleMetricKW(kKWMetricTitleHeight));
}

void ZPViewManager::AddHostPalette(ZPViewPalette* palette) {
  if (palette != nullptr && std::find(hostPalettes_.begin(), hostPalettes_.end(), palette) ==
                                hostPalettes_.end())
    hostPalettes_.push_back(palette);
}

void ZPViewManager::RemoveHostPalette(ZPViewPalette* palette) {
  std::erase(hostPalettes_, palette);
}

std::vector<ZPViewPalette*> ZPViewManager::GetHostPalettes() const {
  std::vector<ZPViewPalette*> palettes;
  if (timelinePalette_)
    palettes.push_back(timelinePalette_.get());
  if (trackerPalette_)
    palettes.push_back(trackerPalette_.get());
  palettes.insert(palettes.end(), hostPalettes_.begin(), hostPalettes_.end());
  return palettes;
}

int32_t ZPViewManager::AnyComponentPaletteActive() const {
  for (ZPViewPalette* palette : GetHostPalettes())
    if (auto* component = dynamic_cast<ZPComponentPalette*>(palette))
      if (component->CanShowAdditionalControls() == 0)
        return 1;
  return 0;
}

void ZPViewManager::ShowAdditionalControlsPalettes(ZPViewPalette* palette) {
  if (!screenMode_)
    return;
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (op == nullptr)
    return;
  const std::vector<ZPOperatorPalette*> palettes = op->GetViewPalettes();
  for (ZPOperatorPalette* candidate : palettes)
    if (candidate->GetPlacementKind() == kPaletteAdditionalControls &&
        (palette == nullptr || candidate->GetVPList() == palette->GetVPList()))
      candidate->Show(0);
}

void ZPViewManager::HideAdditionalControlsPalettes() {
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (op == nullptr)
    return;
  const std::vector<ZPOperatorPalette*> palettes = op->GetViewPalettes();
  for (ZPOperatorPalette* candidate : palettes)
    if (candidate->GetPlacementKind() == kPaletteAdditionalControls)
      candidate->Hide(0);
}

void ZPViewManager::TogglePalette(ZPViewPalette* palette) {
  if (palette == nullptr)
    return;
  palette->Init();
  int32_t* visible = palette->GetVisibleValue();
  const bool docked = screenMode_ && palette->GetPlacement().kind != kPaletteFloating;
  if (palette->IsVisible()) {
    *visible = 0;
    // Containers are laid out again once the layouts exist; the panes follow them.
    if (docked)
      SetupPanes(0, 0);
    palette->Hide(1);
  } else {
    *visible = 1;
    if (docked)
      SetupPanes(0, 0);
    palette->Show(1);
  }
  palette->Update_MenuItem();
}

void ZPViewManager::SetTrackerPalette(std::unique_ptr<ZPTrackerPalette> palette) {
  trackerPalette_ = std::move(palette);
}

void ZPViewManager::SetTimelinePalette(std::unique_ptr<TLTimelinePalette> palette) {
  timelinePalette_ = std::move(palette);
}

void ZPViewManager::ShowOperatorControls() {}
void ZPViewManager::ShowHostControls() {}
void ZPViewManager::HideHostControls() {}
