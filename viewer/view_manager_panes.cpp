// The viewer panes of the view manager: the monitors' pane layouts, making and taking down a
// monitor's panes with the views kept across, the pane queries and the panes' tick.

#include <algorithm>
#include <memory>
#include <new>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "render/process_manager.h"
#include "viewer/filmstrip_palette.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "palettes/view_palette.h"
#include "viewer/overlay_manager.h"
#include "viewer/pane_layout.h"
#include "viewer/ruler.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_manager_internal.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

using view_manager_internal::Send;

namespace {

// Builds and takes down each monitor's viewer panes, finds panes and views, and passes ticks on. A
// monitor owns four consecutive pane indexes starting at 4 × monitor, and the backup slots share
// that numbering. In a layout change SetupPanes has DestroyPanes move each view and its pane's
// settings into a slot, then CreatePanes builds containers, gadgets and panes and puts the kept
// views back. Views thus outlive their panes, and the manager's plain pointers to a view or pane
// must be cleared before it is deleted.
constexpr uint32_t kViewerPaneFlags = kPaneOwnedByViewManager | kPaneInset;
constexpr uint32_t kNotifyPaneChanged = 0x40000;
constexpr uint32_t kNotifyPanesLaidOut = 0x2200000;

// Monitor 1 has the indexes 4 to 7. An index of -1, the value for no remembered pane, belongs to
// no monitor.
bool IsMonitorIndex(int32_t index, int32_t monitor) {
  return index >= 4 * monitor && index < 4 * monitor + 4;
}

// The monitor's "ViewPaneMode" preference; null without preferences.
int32_t* ViewPaneModePreference(int32_t monitor) {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (!prefs)
    return nullptr;
  switch (monitor) {
    case 0: return prefs->Monitor1_ViewPaneMode;
    case 1: return prefs->Monitor2_ViewPaneMode;
    case 2: return prefs->Monitor3_ViewPaneMode;
    case 3: return prefs->Monitor4_ViewPaneMode;
    default: return nullptr;
  }
}

// Needs the view still attached to its pane, or the cursor could not be reset; DestroyPanes
// therefore calls it before detaching the view. The current and the last tool can be the same
// object, and clearing the active flag in the loop keeps it from being deactivated twice.
void DeactivateTools(ZPView* view) {
  ZPToolManager* tools = ToolManagerZP();
  if (!tools)
    return;
  for (ZPTool* tool : {tools->GetCurrentTool(), tools->GetLastTool()})
    if (tool && tool->HasToolFlags(kToolActive)) {
      tool->Deactivate(view);
      tool->ClearToolFlags(kToolActive);
    }
  if (view->GetPane())
    view->GetPane()->SetCursor(0);
}

}  // namespace

// Without a preference the mode is 1. A stored value passes through the clamp too, so callers get
// a layout that PaneLayoutZP can be given.
int32_t ZPViewManager::GetViewPaneMode(int32_t monitor) {
  const int32_t* mode = ViewPaneModePreference(monitor);
  return ClampPaneLayoutZP(mode ? *mode : 1);
}

KWWindow* ZPViewManager::GetPaneContainer(int32_t monitor) const {
  return monitor >= 0 && monitor < kMonitors ? paneContainers_[monitor] : nullptr;
}

KWWindow* ZPViewManager::GetFilmstripContainer(int32_t monitor) const {
  return monitor >= 0 && monitor < kMonitors ? filmstripContainers_[monitor] : nullptr;
}

// The height a lying strip takes on this monitor, or 0 when it is vertical, hidden or elsewhere.
// The flag is tested besides the monitor because GetFilmstripMonitor also answers 0 when no
// monitor carries the strip.
int32_t ZPViewManager::HorizontalFilmstripThickness(int32_t monitor) const {
  if (!filmstripPalette_ || hidePalettes_ || filmstripPalette_->IsVertical() ||
      monitor != GetFilmstripMonitor())
    return 0;
  uint32_t flags = 0;
  GetMonitorStats(monitor, nullptr, nullptr, nullptr, nullptr, nullptr, &flags);
  if (!(flags & kMonitorFilmstrip) || filmstripPalette_->UserVisible() == 0)
    return 0;
  return filmstripPalette_->GetThickness();
}

KWPalette* ZPViewManager::GetPanePalette(int32_t monitor) const {
  return monitor >= 0 && monitor < kMonitors ? panePalettes_[monitor] : nullptr;
}

// ---- Queries ----

uint32_t ZPViewManager::GetPaneIndex(const ZPViewPane* pane) {
  // A pane whose own index lies outside the viewer range, such as -1, is reported like no pane at
  // all.
  if (!pane || pane->GetIndex() < 0 || pane->GetIndex() >= kViewerPaneIndexes)
    return kNoPaneIndex;
  return static_cast<uint32_t>(pane->GetIndex());
}

// Compares the index each pane carries, as the position in panes_ only reflects the order of
// adding. Null is an ordinary answer: a layout may use fewer than four of a monitor's indexes.
ZPViewPane* ZPViewManager::GetPane(uint32_t index) const {
  for (const auto& pane : panes_)
    if (static_cast<uint32_t>(pane->GetIndex()) == index)
      return pane.get();
  return nullptr;
}

// Compares addresses and never follows the pointer, so it can be asked about a pane that is
// already deleted. Tick relies on this.
int32_t ZPViewManager::PaneExists(const ZPViewPane* pane) const {
  if (!pane)
    return 0;
  for (const auto& owned : panes_)
    if (owned.get() == pane)
      return 1;
  return 0;
}

// A view waiting in a backup slot does not count, since no pane shows it.
int32_t ZPViewManager::ViewExists(const ZPView* view) const {
  if (!view)
    return 0;
  for (const auto& pane : panes_)
    if (pane->GetView() == view)
      return 1;
  return 0;
}

namespace {

// Stepping through panes passes over empty ones and those with index -1.
bool Cyclable(const ZPViewPane* pane) { return pane->GetView() && pane->GetIndex() != -1; }

}  // namespace

ZPViewPane* ZPViewManager::GetFirstPane() const {
  for (const auto& pane : panes_)
    if (Cyclable(pane.get()))
      return pane.get();
  return nullptr;
}

ZPViewPane* ZPViewManager::GetLastPane() const {
  for (auto it = panes_.rbegin(); it != panes_.rend(); ++it)
    if (Cyclable(it->get()))
      return it->get();
  return nullptr;
}

// The pane to start from need not be cyclable itself, but it must be in the list; a null view
// gives null. The search ends at the last pane without wrapping, so a caller that wants a cycle
// goes on with GetFirstPane.
ZPViewPane* ZPViewManager::GetNextPane(const ZPView* view) const {
  auto it = std::find_if(panes_.begin(), panes_.end(), [view](const auto& pane) {
    return view && pane.get() == view->GetPane();
  });
  if (it == panes_.end())
    return nullptr;
  for (++it; it != panes_.end(); ++it)
    if (Cyclable(it->get()))
      return it->get();
  return nullptr;
}

// Mirrors GetNextPane on reverse iterators, so advancing the iterator moves towards the front of
// the list.
ZPViewPane* ZPViewManager::GetPreviousPane(const ZPView* view) const {
  auto it = std::find_if(panes_.rbegin(), panes_.rend(), [view](const auto& pane) {
    return view && pane.get() == view->GetPane();
  });
  if (it == panes_.rend())
    return nullptr;
  for (++it; it != panes_.rend(); ++it)
    if (Cyclable(it->get()))
      return it->get();
  return nullptr;
}

// Unlike GetFirstPane this accepts a pane with index -1, as long as it has a view.
ZPView* ZPViewManager::GetFirstView() const {
  for (const auto& pane : panes_)
    if (pane->GetView())
      return pane->GetView();
  return nullptr;
}

ZPView* ZPViewManager::GetNextView(const ZPView* view) const {
  bool after = false;
  for (const auto& pane : panes_) {
    ZPView* shown = pane->GetView();
    if (!shown)
      continue;
    if (after)
      return shown;
    // Set after the test above, so the given view itself is not returned but the next one shown
    // is. A null or unknown view never matches, because empty panes are skipped, and the result is
    // null.
    after = shown == view;
  }
  return nullptr;
}

int32_t ZPViewManager::IsOperatorInView(ZPOperator* op) const {
  if (!op)
    return 0;
  for (const auto& pane : panes_) {
    // Panes the manager does not own are left out of the answer.
    ZPView* view = pane->GetOwnedByViewManager() ? pane->GetView() : nullptr;
    // GetDisplayOperator needs somewhere to put an offset; the value plays no part in the
    // comparison.
    double offset = 0.0;
    if (view && view->GetDisplayOperator(&offset) == op)
      return 1;
  }
  return 0;
}

// ---- Panes ----

ZPViewPane* ZPViewManager::CreatePane(KWItem* item, int32_t index, uint32_t flags,
                                      KWRectT<int32_t>* rect) {
  if (!item)
    return nullptr;
  return AddPane(std::make_unique<ZPViewPane>(item, index, flags, rect));
}

// Takes ownership. The returned pointer stays valid when panes_ grows, because the vector moves
// the owning pointers and not the panes.
ZPViewPane* ZPViewManager::AddPane(std::unique_ptr<ZPViewPane> pane) {
  if (!pane)
    return nullptr;
  panes_.push_back(std::move(pane));
  return panes_.back().get();
}

void ZPViewManager::DeletePane(ZPViewPane* pane) {
  auto it = std::find_if(panes_.begin(), panes_.end(),
                         [pane](const auto& owned) { return owned.get() == pane; });
  if (it == panes_.end())
    return;
  // Both plain pointers are let go before the pane is destroyed, so that code run by its
  // destructor cannot reach it through them.
  if (currentPane_ == pane)
    currentPane_ = nullptr;
  if (loadingPane_ == pane)
    loadingPane_ = nullptr;
  // Taken out of the list first: the view's destructor asks whether its pane still exists.
  std::unique_ptr<ZPViewPane> owned = std::move(*it);
  panes_.erase(it);
  owned.reset();
}

// The list is moved to a local one, so PaneExists and ViewExists already answer 0 while the
// destructors run. The two pane pointers are cleared before the first pane goes.
void ZPViewManager::FreeAllPanes() {
  std::vector<std::unique_ptr<ZPViewPane>> panes = std::move(panes_);
  panes_.clear();
  currentPane_ = nullptr;
  loadingPane_ = nullptr;
  panes.clear();
}

// The order matters: the current view is deactivated while it still has its pane, then the panes
// go, and last the views that only the backup slots hold.
void ZPViewManager::CloseAllPanes() {
  DeactivateCurrentView();
  FreeAllPanes();
  FreeViewBackups();
}

void ZPViewManager::FreeViewBackups() {
  for (ZPViewBackup& backup : viewBackups_) {
    ZPView* view = backup.view;
    // The slot is emptied before anything is called on the view, so that it cannot lead back to a
    // view being deleted.
    backup = ZPViewBackup{};
    if (!view)
      continue;
    // A pane that still shows the view is detached, or it would keep a pointer to freed memory.
    if (view->GetPane() && view->GetPane()->GetView() == view)
      view->GetPane()->SetView(nullptr);
    if (view == currentView_)
      ClearCurrentView(view);
    delete view;
  }
}

// An empty slot comes back as a backup whose view is null, so a result that is not null does not
// yet mean a kept view.
const ZPViewBackup* ZPViewManager::GetViewBackup(int32_t index) const {
  return index >= 0 && index < kViewerPaneIndexes ? &viewBackups_[index] : nullptr;
}

// Copies what lives in the pane, because the pane is deleted while the view stays. The view is not
// detached here; the caller does that afterwards. Whatever the slot held is overwritten without
// being deleted, so DestroyPanes removes a stale view first.
void ZPViewManager::BackupPane(ZPViewPane* pane, ZPViewBackup& backup) {
  ZPView* view = pane->GetView();
  backup = ZPViewBackup{};
  backup.view = view;
  backup.zoom = pane->GetZoom();
  pane->GetPan(&backup.panX, &backup.panY);
  backup.channelMode = pane->GetChannelViewMode();
  backup.fieldMode = pane->GetFieldMode();
  backup.pixelAspect = pane->GetPixelAspectRatio();
  backup.lut = pane->GetLut();
  // Only the flags that go with the view are kept. On restoring, the new pane's other flags stay
  // as they were made.
  backup.paneFlags = pane->GetFlags() & kViewBackupPaneFlags;
  const ZPGrid* grid = pane->GetGrid();
  backup.gridShow = grid->GetShow();
  backup.gridSnap = grid->IsSnapped();
  const ZPGuides* guides = pane->GetGuides();
  backup.guidesShow = guides->GetShow();
  backup.guidesSnap = guides->IsSnapped();
  backup.guidesLock = guides->IsLocked();
  backup.verticalGuides = guides->GetVerticalGuideList();
  backup.horizontalGuides = guides->GetHorizontalGuideList();
  backup.rulerShow = pane->GetRuler()->GetShow();
}

void ZPViewManager::RestoreViewBackup(ZPViewBackup& backup, ZPViewPane* pane) {
  ZPView* view = backup.view;
  pane->SetView(view);
  // The pane's flags first: whether zoom and pan live in the descriptor's slot depends on the
  // view, whose pane this now is.
  pane->SetFlags((pane->GetFlags() & ~kViewBackupPaneFlags) | backup.paneFlags);
  pane->SetZoom(backup.zoom);
  pane->SetPan(backup.panX, backup.panY);
  pane->SetChannelViewMode(backup.channelMode);
  pane->SetFieldMode(backup.fieldMode);
  // The aspect is put back only if the kept flags say it was in use; otherwise the new pane keeps
  // its own.
  if (backup.paneFlags & kPaneUsePixelAspect)
    pane->SetPixelAspectRatio(backup.pixelAspect);
  pane->SetLut(backup.lut);
  pane->GetGrid()->SetShow(backup.gridShow);
  pane->GetGrid()->SetSnap(backup.gridSnap);
  ZPGuides* guides = pane->GetGuides();
  guides->SetShow(backup.guidesShow);
  guides->SetSnap(backup.guidesSnap);
  guides->SetLock(backup.guidesLock);
  // The guide lists are moved and not copied, which is fine because the slot is emptied below.
  guides->GetVerticalGuideList() = std::move(backup.verticalGuides);
  guides->GetHorizontalGuideList() = std::move(backup.horizontalGuides);
  pane->GetRuler()->SetShow(backup.rulerShow);
  // The pane has the view now. A slot that still named it would let the cleanup in CreatePanes or
  // FreeViewBackups delete a view in use.
  backup = ZPViewBackup{};
  // Zoom, pan and pixel aspect went into the pane directly.
  if (view)
    view->SetTransformation();
}

// Where a monitor's containers go and the container style that puts them there. In screen
// mode the first monitor is the main window's client area (client coordinates): the main
// window fills that screen. Any other monitor is its screen's area in desktop coordinates, for
// frameless windows of their own.
void ZPViewManager::MonitorPlacement(int32_t monitor, KWRectT<int32_t>* area,
                                     uint32_t* style) const {
  // If the client area is unknown or empty, the first monitor is placed like the others, frameless
  // and in desktop coordinates.
  if (monitor == 0 && screenMode_ && GetAppClientAreaKW(area) && area->width > 0 &&
      area->height > 0) {
    *style = kKWContainerClient;
    return;
  }
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  GetMonitorStats(monitor, &left, &top, &width, &height, nullptr, nullptr);
  // Stats are relative to the monitors' smallest left and top; windows go on the desktop.
  const ZPMonitorTable& table = MonitorTableZP();
  // With two monitors at left 0 and -1920 the origin is -1920, so a relative left of 1920 becomes
  // 0 on the desktop.
  int32_t originX = table.monitors[0].left;
  int32_t originY = table.monitors[0].top;
  for (int32_t i = 0; i < table.count; ++i) {
    originX = std::min(originX, table.monitors[i].left);
    originY = std::min(originY, table.monitors[i].top);
  }
  *area = {originX + left, originY + top, width, height};
  *style = kKWContainerFrameless;
}

// The pane area: the usable height less the info row, the controls row and the bottom band
// where their containers exist, right of the workspace column when the workspace list is
// expanded. Outside screen mode the first monitor's panes fill the main window's client area:
// its palettes float.
bool ZPViewManager::PaneArea(int32_t monitor, KWRectT<int32_t>* area, uint32_t* style) const {
  if (monitor == 0 && !screenMode_ && GetAppClientAreaKW(area) && area->width > 0 &&
      area->height > 0) {
    *style = kKWContainerClient;
    return true;
  }
  int32_t bottom = 0;
  uint32_t flags = 0;
  GetMonitorStats(monitor, nullptr, nullptr, nullptr, nullptr, &bottom, &flags);
  KWRectT<int32_t> placed;
  MonitorPlacement(monitor, &placed, style);
  const int32_t width = placed.width;
  int32_t d = 0;
  GetGadgetSizeKW(0, 3, nullptr, &d);
  const int32_t s = GetStyleMetricKW(kKWMetricGadgetSpacing);
  // What is left of the height after each row that has a container. The palette containers must
  // therefore exist before the panes are laid out, or the panes would cover their rows.
  int32_t u = placed.height;
  if (GetContainer(kPaletteInfo, monitor))
    u -= d;
  // With d = 20 and s = 4 this row takes 4 + 40 + 2 + 10 = 56. From a height of 1000, less 20 for
  // the info row and a bottom of 228, the panes get 696.
  if (GetContainer(kPaletteFrameControls, monitor))
    u -= s + 2 * d + 2 + 10;
  const bool expand = IsExpandWorkspaceEnabled();
  bool band = false;
  // These palettes share one band, so its height is taken off once, however many of them have a
  // container. The workspace list joins them only while it is not expanded; expanded it takes
  // width instead.
  for (int32_t kind : {kPaletteToolbar, kPaletteOperatorBin, kPaletteTimeline, kPaletteTracker,
                       kPaletteAudio, kPaletteOperatorControls})
    band = band || GetContainer(kind, monitor) != nullptr;
  if (!expand && GetContainer(kPaletteWorkspaceList, monitor))
    band = true;
  if (band)
    u -= bottom;
  int32_t x0 = 0;
  // The column is left free only while the list is really visible. Its width is clamped to the
  // monitor's, which can leave no room for panes at all.
  if (expand && (flags & kMonitorWorkspaceList) && !hidePalettes_)
    for (ZPViewPalette* palette : GetHostPalettes())
      if (palette->GetID() == kPaletteIdWorkspaceList && palette->IsVisible())
        x0 = std::clamp(MonitorTableZP().workspaceWidth, 0, width);
  // False tells the caller to make no panes and not to use the area.
  if (width - x0 <= 0 || u <= 0)
    return false;
  *area = {placed.left + x0, placed.top, width - x0, u};
  return true;
}

void ZPViewManager::CreatePanes(int32_t layout, int32_t monitor) {
  // A monitor that has its pane container is left alone, so a new layout needs DestroyPanes first,
  // as in SetupPanes. A monitor with the filmstrip alone has no such container and gets past this
  // test.
  if (monitor < 0 || monitor >= GetMonitorCount() || paneContainers_[monitor])
    return;
  uint32_t flags = 0;
  GetMonitorStats(monitor, nullptr, nullptr, nullptr, nullptr, nullptr, &flags);
  if (!(flags & (kMonitorViewerPanes | kMonitorFilmstrip)))
    return;
  // Layout 0 stands for the remembered mode. Any other value is clamped and becomes the new
  // preference.
  if (layout == 0) {
    layout = GetViewPaneMode(monitor);
  } else {
    layout = ClampPaneLayoutZP(layout);
    if (int32_t* preference = ViewPaneModePreference(monitor))
      *preference = layout;
  }

  // What panes without a kept view show.
  const ZPRouteDesc* shown = currentView_ && currentView_->GetRoute() ? currentView_->GetRoute()
                                                                      : currentOperator_.get();
  // A copy, because the route may belong to the current view, which the steps below can delete
  // before the route is used.
  std::unique_ptr<ZPRouteDesc> route(shown ? new (std::nothrow) ZPRouteDesc(*shown) : nullptr);

  KWRectT<int32_t> area;
  uint32_t style = 0;
  bool gadgets[4] = {};
  const bool areaKnown = PaneArea(monitor, &area, &style);
  // A docked filmstrip (container 2000 + 2 × monitor) lies along the area's right edge or its
  // bottom; the panes take the rest.
  ZPFilmstripPalette* strip = filmstripPalette_;
  const bool withStrip = areaKnown && strip && screenMode_ && !hidePalettes_ &&
                         (flags & kMonitorFilmstrip) && monitor == GetFilmstripMonitor() &&
                         strip->UserVisible() != 0;
  if (withStrip) {
    const int32_t thickness = strip->GetThickness();
    KWRectT<int32_t> band = area;
    // A vertical strip 120 wide in an area of 1000 starting at 0 gets left 880, and the panes keep
    // 880. The minimum keeps the band inside the area; if it takes everything, the area is empty
    // and no panes are made.
    if (strip->IsVertical()) {
      band.width = std::min(area.width, thickness);
      band.left = area.left + area.width - band.width;
      area.width -= band.width;
    } else {
      band.height = std::min(area.height, thickness);
      band.top = area.top + area.height - band.height;
      area.height -= band.height;
    }
    // A layout made again without the panes going first (a resize) replaces the band.
    if (KWWindow* old = filmstripContainers_[monitor]) {
      if (filmstripPalette_ && filmstripPalette_->IsVisible())
        filmstripPalette_->Hide(0);
      // The entry is cleared only if it names this very container, so that another one registered
      // there is not lost.
      if (containers_[kPaletteFilmstrip][monitor] == old)
        containers_[kPaletteFilmstrip][monitor] = nullptr;
      DeleteContainerKW(old);
    }
    filmstripContainers_[monitor] =
        CreateContainerKW(kPaneContainerID - 1 + 2 * monitor, band, style);
    containers_[kPaletteFilmstrip][monitor] = filmstripContainers_[monitor];
    strip->SetAvailableWidth(band.width);
  }
  if ((flags & kMonitorViewerPanes) && areaKnown && area.width > 0 && area.height > 0) {
    KWWindow* container = CreateContainerKW(kPaneContainerID + 2 * monitor, area, style);
    KWPalette* palette = InitPaletteKW("Viewer", nullptr);
    // Indexed by the slot's offset within the monitor; places the layout does not use stay null
    // and get no pane.
    KWItem* items[4] = {};
    for (const ZPPaneSlot& slot : PaneLayoutZP(layout, area.width, area.height))
      items[slot.offset] = palette->AddGadget(kPaneGadgetID + static_cast<uint32_t>(slot.offset),
                                              "", 0, slot.rect.left, slot.rect.top,
                                              slot.rect.width, slot.rect.height);
    EndPaletteKW(0, nullptr, nullptr);
    paneContainers_[monitor] = container;
    panePalettes_[monitor] = palette;
    const TagItem description[] = {
        {kKWDescContainer, reinterpret_cast<uintptr_t>(container)},
        {kKWDescPosition, static_cast<uintptr_t>(kKWPosContainer)},
        {kKWDescClosable, 0},
        {TAG_DONE, 0},
    };
    DisplayPaletteKW(palette, description);
    for (int32_t offset = 0; offset < 4; ++offset) {
      if (!items[offset])
        continue;
      // The inset border and the area no view covers show the window colour the engine
      // paints around frames, not a cleared bitmap.
      if (KWCDrawInfo* info = DrawBeginKW(items[offset])) {
        info->FillRect(0, 0, info->GetWidth(), info->GetHeight(), GetEnvKW().windowColor.load());
        DrawEndKW(info);
      }
      // Records which offsets really got a pane, for placing the kept views below. Offset 1 on
      // monitor 2 has the index 9.
      gadgets[offset] = CreatePane(items[offset], 4 * monitor + offset, kViewerPaneFlags,
                                   nullptr) != nullptr;
    }
  }

  // The current view kept for an index the new layout lacks moves to the monitor's first
  // index. A kept view whose operator has gone since is deleted.
  const int32_t first = 4 * monitor;
  for (int32_t offset = 1; offset < 4; ++offset) {
    ZPViewBackup& backup = viewBackups_[first + offset];
    if (backup.view && backup.view == currentView_ && !gadgets[offset]) {
      // Swapped and not overwritten, so a view kept for the first index moves to the slot without
      // a pane and still has an owner.
      std::swap(backup, viewBackups_[first]);
      break;
    }
  }
  ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr;
  for (int32_t index = first; index < first + 4; ++index) {
    ZPViewBackup& backup = viewBackups_[index];
    const ZPRouteDesc* viewRoute = backup.view ? backup.view->GetRoute() : nullptr;
    if (!viewRoute || !operators)
      continue;
    // The id alone is not enough: it may now lead to another operator. The view stays only if the
    // operator found is also the view's owner.
    ZPOperator* op = operators->FindOperatorByIDWithoutOffset(viewRoute->GetOperatorID());
    if (op && op == backup.view->GetOwnerOperator())
      continue;
    // The slot and the current view are cleared before the deletion, so neither is left pointing
    // at the freed view.
    ZPView* gone = backup.view;
    backup = ZPViewBackup{};
    if (gone == currentView_)
      ClearCurrentView(gone);
    delete gone;
  }

  ZPToolManager* tools = ToolManagerZP();
  // Each index falls into one of three cases: a pane with a kept view gets it back, an empty pane
  // gets a new view of the route copied above, and a kept view without a pane stays in its slot.
  for (int32_t index = first; index < first + 4; ++index) {
    ZPViewPane* pane = GetPane(static_cast<uint32_t>(index));
    ZPViewBackup& backup = viewBackups_[index];
    if (pane && backup.view) {
      ZPView* view = backup.view;
      RestoreViewBackup(backup, pane);
      if (view == currentView_) {
        // The current view is the same as before but its pane is new, so the pane pointer is
        // renewed before the view and the tool are activated.
        currentPane_ = pane;
        view->Activate(0);
        char title[256] = {};
        // Passing 255 for a zeroed buffer of 256 leaves the last byte as terminator.
        view->GetTitle(title, 255);
        pane->SetTitle(title);
        if (ZPInputContext* context = view->GetInputContext())
          currentInputContext_ = context;
        if (ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr) {
          tool->Activate(view);
          // Goes with the activation: DeactivateTools skips a tool without this flag, so the next
          // takedown would leave it active.
          tool->AddToolFlags(kToolActive);
          tool->SetCursor();
        }
      }
      // The new pane may have another size than the one the view left.
      view->Resized();
      Send(kNotifyPaneChanged);
    } else if (pane && !pane->GetView() && route) {
      if (ZPView* view = CreateView(route->GetOperator(), pane, route.get())) {
        pane->SetView(view);
        Send(kNotifyPaneChanged);
      }
    } else if (!pane && backup.view && backup.view->IsPlaying()) {
      // Without a pane there is nowhere to show the frames, so playback ends although the view is
      // kept.
      if (ZPViewPlayer* player = backup.view->GetPlayer())
        player->StopPlaying();
    }
  }

  if (!currentPane_) {
    // Prefers the index that was current when the panes were destroyed, if it belongs to this
    // monitor. With 6 remembered on monitor 1, pane 6 is taken if the layout has it, otherwise the
    // first one found from 4 to 7. The memory is cleared only once a pane is found, so another
    // monitor can still use it.
    const int32_t remembered = MonitorTableZP().destroyedPaneIndex;
    ZPViewPane* pane = IsMonitorIndex(remembered, monitor)
                           ? GetPane(static_cast<uint32_t>(remembered))
                           : nullptr;
    for (int32_t index = first; !pane && index < first + 4; ++index)
      pane = GetPane(static_cast<uint32_t>(index));
    if (pane) {
      currentPane_ = pane;
      MonitorTableZP().destroyedPaneIndex = -1;
    }
  }
  for (int32_t index = first; index < first + 4; ++index) {
    ZPViewBackup& backup = viewBackups_[index];
    // Catches kept views the earlier pass skipped because they had no route. Views already back in
    // a pane are not touched, since their slots are empty.
    if (backup.view && !backup.view->GetOwnerOperator()) {
      ZPView* gone = backup.view;
      backup = ZPViewBackup{};
      if (gone == currentView_)
        ClearCurrentView(gone);
      delete gone;
    }
  }
  route.reset();
  // A kept current view was activated above; this is for when there was none or it was deleted.
  if (!currentView_ && currentPane_ && currentPane_->GetView())
    ActivateView(currentPane_->GetView(), 0, 0, false, false);
  if (withStrip)
    ShowFilmstrip();
  Send(kNotifyPanesLaidOut);
  // Asks for delivery now, after the panes, their views and the filmstrip are in place.
  if (GetHostServicesZP())
    NotificationManagerZP()->ProcessNotifications();
}

void ZPViewManager::DestroyPanes(int32_t monitor) {
  if (monitor < 0 || monitor >= GetMonitorCount())
    return;
  const int32_t first = 4 * monitor;
  // Overlays are cleared in a pass of their own, while all of the monitor's panes and views are
  // still attached.
  for (int32_t index = first; index < first + 4; ++index)
    if (ZPViewPane* pane = GetPane(static_cast<uint32_t>(index)); pane && pane->GetView())
      pane->GetView()->GetOverlayManager().Clear();
  for (int32_t index = first; index < first + 4; ++index) {
    ZPViewPane* pane = GetPane(static_cast<uint32_t>(index));
    if (!pane)
      continue;
    if (ZPView* view = pane->GetView()) {
      if (pane == currentPane_) {
        // The view and the tools are deactivated before the view loses its pane, as both may still
        // need it.
        view->Deactivate();
        DeactivateTools(view);
      }
      ZPViewBackup& backup = viewBackups_[index];
      // A view still kept for this index (its pane never came back) gives way.
      if (backup.view && backup.view != view) {
        ZPView* stale = backup.view;
        backup = ZPViewBackup{};
        if (stale == currentView_)
          ClearCurrentView(stale);
        delete stale;
      }
      // The settings are read while the pane still has the view; detaching comes next, so that
      // deleting the pane leaves the view alive in its slot.
      BackupPane(pane, backup);
      pane->SetView(nullptr);
      view->Idle();
    }
    if (pane == currentPane_) {
      // Remembered even if the pane was empty, so that CreatePanes can make the same index current
      // again. currentView_ stays set on purpose: CreatePanes recognises the kept view by it.
      MonitorTableZP().destroyedPaneIndex = index;
      currentPane_ = nullptr;
    }
    DeletePane(pane);
  }
  // The panes held the palette's gadgets: the palette goes after them, then its container.
  if (panePalettes_[monitor]) {
    ClosePaletteKW(panePalettes_[monitor]);
    panePalettes_[monitor] = nullptr;
  }
  if (paneContainers_[monitor]) {
    DeleteContainerKW(paneContainers_[monitor]);
    paneContainers_[monitor] = nullptr;
  }
  // The filmstrip closes before its container goes; it is built anew with the next layout.
  if (filmstripContainers_[monitor]) {
    if (filmstripPalette_) {
      filmstripPalette_->Init();
      if (filmstripPalette_->IsVisible())
        filmstripPalette_->Hide(0);
    }
    // The entry goes before the container does, so containers_ never names a deleted one.
    if (containers_[kPaletteFilmstrip][monitor] == filmstripContainers_[monitor])
      containers_[kPaletteFilmstrip][monitor] = nullptr;
    DeleteContainerKW(filmstripContainers_[monitor]);
    filmstripContainers_[monitor] = nullptr;
  }
}

void ZPViewManager::SetupPanes(int32_t layout, int32_t monitor) {
  if (monitor < 0 || monitor >= GetMonitorCount())
    return;
  // Running processing is aborted before any pane is touched, so it does not go on while views and
  // panes change places.
  if (ZPProcessManager* process = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
    process->Abort();
  ++setupPanesCount_;
  DestroyPanes(monitor);
  CreatePanes(layout, monitor);
  // The current view's context framed a gadget of the panes just destroyed: it frames the
  // current pane's new one.
  if (currentInputContext_ && currentView_ && currentPane_ && PaneExists(currentPane_) &&
      currentView_->GetInputContext() == currentInputContext_)
    SetInputContext(currentInputContext_, nullptr, currentPane_->Gadget());
}

void ZPViewManager::WindowResized(int32_t displays) {
  if (!UserInterfaceZP())
    return;
  // In screen mode the containers fill the client area; displays carry every container.
  if (displays || screenMode_) {
    SetupContainers();
    return;
  }
  // Otherwise the palettes float and only the first monitor's panes fill the client area.
  KWRectT<int32_t> area;
  uint32_t style = 0;
  if (!PaneArea(0, &area, &style))
    return;
  const KWWindow* container = paneContainers_[0];
  // An unchanged rectangle needs no new layout; without this test each resize message would take
  // every view, tool and playback through a full rebuild.
  if (container != nullptr && container->rect == area)
    return;
  // Layout 0 keeps the remembered mode, so a resize does not write the preference.
  SetupPanes(0, 0);
}

void ZPViewManager::Tick(KWEvent* event) {
  const uint32_t flags = event ? event->modifiers : 0;
  // A pane may go while another's view ticks (a tool may change the layout).
  std::vector<ZPViewPane*> panes;
  for (const auto& pane : panes_)
    panes.push_back(pane.get());
  for (ZPViewPane* pane : panes) {
    // The copied pointer may be stale by now; the check compares addresses before anything is
    // called on it.
    if (!PaneExists(pane))
      continue;
    int32_t x = 0;
    int32_t y = 0;
    // When the pointer's position cannot be had, the pane ticks with its last one, so it goes on
    // ticking without seeming to see a movement.
    if (GetItemPointerKW(pane->Gadget(), &x, &y))
      pane->Tick(x, y, flags);
    else
      pane->Tick(pane->GetLastPaneX(), pane->GetLastPaneY(), flags);
  }
}

void ZPViewManager::ClearAllOverlays(int32_t update) {
  if (!currentView_)
    return;
  ZPOverlayManager& overlays = currentView_->GetOverlayManager();
  overlays.Clear();
  // With update 0 the overlays are only cleared, and UpdateOverlay can follow once new ones are in
  // place.
  if (update)
    overlays.Update();
}

void ZPViewManager::UpdateOverlay() {
  if (currentView_)
    currentView_->GetOverlayManager().Update();
}
