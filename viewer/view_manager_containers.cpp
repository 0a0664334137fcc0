// The view manager's palette containers and the host palettes placed in them.

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/view_palette.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/floating_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_placement.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"

#include <iterator>
#include <utility>

#include "core/services.h"
#include "palettes/audio_palette.h"
#include "palettes/monitor_palettes.h"
#include "palettes/operator_bin_palette.h"
#include "palettes/view_lut_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "render/process_manager.h"
#include "viewer/container_layout.h"
#include "viewer/filmstrip_palette.h"
#include "viewer/monitor_table.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager_internal.h"
#include "viewer/view_pane.h"

using namespace view_manager_internal;

namespace {

// The kinds with a container on every monitor (the controls row and the info row).
// The per-monitor palettes of a monitor in the order they are made and listed.
constexpr int32_t kMonitorPaletteKinds[] = {kPaletteFrameControls, kPaletteViewControls,
                                            kPaletteQualityControls, kPaletteInfo};

// Window-menu items of the view manager's own (Window submenu).
constexpr int32_t kStrHidePalettes = 5150;
constexpr int32_t kStrExpandTimeline = 5151;
constexpr int32_t kStrExpandWorkspace = 5152;

// An item that belongs to the section is collected whole and its submenu is not entered; the walk
// goes down only through submenus of other sections. No collected item therefore lies beneath
// another, so deleting one cannot take a second pointer in the list with it.
void CollectItemsOf(const KWMenu& menu, const KWKeySection* section,
                    std::vector<KWMenu*>* items) {
  for (const auto& item : menu.items) {
    if (item->section == section)
      items->push_back(item.get());
    else if (item->isMenu)
      CollectItemsOf(*item, section, items);
  }
}

// Works in two passes, because deleting inside the loop would change the menu bar while it is
// being walked. Menus of the section are noted by id and not searched, so the items gathered all
// come from menus that stay.
void RemoveMenusOf(const KWKeySection* section) {
  std::vector<int32_t> menus;
  std::vector<KWMenu*> items;
  for (const auto& menu : GetMenuBarKW()) {
    if (menu->section == section)
      menus.push_back(menu->id);
    else
      CollectItemsOf(*menu, section, &items);
  }
  for (KWMenu* item : items)
    DeleteMenuItemKW(item);
  for (int32_t menu : menus)
    DeleteMenuKW(menu);
}

// Whether (kind, monitor) names a slot of the per-kind, per-monitor tables.
bool IsSlot(int32_t kind, int32_t monitor) {
  // Kinds start at 1, so 0 is refused along with negative and too large values. The accessors
  // below rely on this test before they index their tables.
  return kind >= 1 && kind < ZPViewManager::kContainerKinds && monitor >= 0 &&
         monitor < ZPViewManager::kMonitors;
}

// Hands ownership to the list and returns a plain pointer for the typed member. The pointer has to
// be read before the move, which empties the unique_ptr; it stays good when the vector grows,
// since only the unique_ptrs are moved, not the palettes.
template <class T>
T* Keep(std::vector<std::unique_ptr<ZPViewPalette>>& owned, std::unique_ptr<T> palette) {
  T* kept = palette.get();
  owned.push_back(std::move(palette));
  return kept;
}

// The copy number is a template argument, so a monitor known at run time needs a switch to reach
// it. The numbers count from 1: monitor 0 gets copy 1, and whatever is not 0, 1 or 2 gets copy 4.
template <class Family>
std::unique_ptr<ZPViewPalette> MonitorCopy(int32_t monitor) {
  switch (monitor) {
    case 0:
      return std::make_unique<ZPMonitorPaletteCopy<Family, 1>>();
    case 1:
      return std::make_unique<ZPMonitorPaletteCopy<Family, 2>>();
    case 2:
      return std::make_unique<ZPMonitorPaletteCopy<Family, 3>>();
    default:
      return std::make_unique<ZPMonitorPaletteCopy<Family, 4>>();
  }
}

// The per-monitor palettes: the info and control rows of every monitor.
std::vector<ZPViewPalette*> MonitorRows(const ZPViewManager& views) {
  std::vector<ZPViewPalette*> rows;
  // Runs over every possible monitor, not just those in use; slots without a palette hold null and
  // are left out.
  for (int32_t monitor = 0; monitor < ZPViewManager::kMonitors; ++monitor)
    for (int32_t kind : kMonitorPaletteKinds)
      if (ZPViewPalette* palette = views.GetMonitorPalette(kind, monitor))
        rows.push_back(palette);
  return rows;
}

// Where `view` draws its picture in its pane: false while it has none.
bool PictureInPane(ZPView* view, double* left, double* top, double* right, double* bottom) {
  // The four outputs are written only after the size test, so a caller that gets false still has
  // its own starting values.
  KWRectT<int32_t> content;
  view->GetContentSize(&content);
  if (content.width <= 0 || content.height <= 0)
    return false;
  *left = content.left;
  *top = content.top;
  *right = content.left + content.width;
  *bottom = content.top + content.height;
  // The two opposite corners are converted in place from document to view coordinates, which is
  // why the outputs first hold document values.
  view->DoctoViewCoords(left, top);
  view->DoctoViewCoords(right, bottom);
  return true;
}

// The current view's picture in the main window's client area, for the platform to place new
// floating palettes beside it.
bool CurrentPictureArea(KWPictureArea* area) {
  // Called by the platform as a plain function, so it finds the manager afresh each time. Each
  // link from manager to view, pane, gadget and container may be missing, and then `area` is left
  // as it was.
  const ZPViewManager* views = ZPViewManager::GetManager();
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  ZPViewPane* pane = view ? view->GetPane() : nullptr;
  const KWWindow* container = views ? views->GetPaneContainer(0) : nullptr;
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
  if (!pane || !pane->Gadget() || !container || !PictureInPane(view, &left, &top, &right, &bottom))
    return false;
  // Only what the pane shows of it.
  const KWRectT<int32_t>& shown = pane->GetRect();
  // Clips to the pane: in a pane 800 wide, a picture from -50 to 900 becomes 0 to 800. One panned
  // wholly outside ends with right <= left or bottom <= top and is reported as no picture.
  left = std::max(left, 0.0);
  top = std::max(top, 0.0);
  right = std::min(right, static_cast<double>(shown.width));
  bottom = std::min(bottom, static_cast<double>(shown.height));
  if (right <= left || bottom <= top)
    return false;
  // Adds up the nested offsets of container, gadget and pane before the position in the view. With
  // 100, 10 and 0 and a picture at 25.7, left is 135; the fraction is dropped.
  area->left = container->rect.left + pane->Gadget()->left + shown.left + static_cast<int32_t>(left);
  area->top = container->rect.top + pane->Gadget()->top + shown.top + static_cast<int32_t>(top);
  area->width = static_cast<int32_t>(right - left);
  area->height = static_cast<int32_t>(bottom - top);
  return true;
}

}  // namespace

// Pans the current picture to a place free of floating palettes. It works out where the picture
// would show at its home pan, gathers the palettes' boxes in the same pane coordinates, lets
// PlacePictureClearKW choose a place and turns that back into a pan.
void ZPViewManager::MovePictureClearOfPalettes() {
  ZPView* view = currentView_;
  ZPViewPane* pane = view ? view->GetPane() : nullptr;
  const KWWindow* container = GetPaneContainer(0);
  if (!pane || !pane->Gadget() || !container)
    return;
  // A pan the user or the workspace gave is theirs. The one given here to clear an earlier
  // picture is not: the pane's next view takes it over, and kept for a picture of another size
  // it would show that one off its place, partly off the screen; it is placed from its own
  // home again.
  double homeX = 0.0;
  double homeY = 0.0;
  view->GetContentOrigin(homeX, homeY);
  double panX = 0.0;
  double panY = 0.0;
  view->GetPan(&panX, &panY);
  // The comparisons are exact: a pan that differs at all from both the home and the recorded one
  // counts as someone else's and is left alone. The record must also match the pane, as another
  // pane could have the same numbers.
  const bool atHome = panX == homeX && panY == homeY;
  const bool given = pane == clearedPane_ && panX == clearedPanX_ && panY == clearedPanY_;
  if (!atHome && !given)
    return;
  double scaleX = 1.0;
  double scaleY = 1.0;
  view->GetScale(&scaleX, &scaleY);
  // Every pan set here goes through this helper, so that the record matches what the view was
  // given and the next call can recognise it. Going home clears the record, as there is then no
  // displacement to undo.
  const auto panTo = [&](double x, double y) {
    view->SetPan(x, y);
    pane->ApplySettings(nullptr);
    clearedPane_ = x == homeX && y == homeY ? nullptr : pane;
    clearedPanX_ = x;
    clearedPanY_ = y;
  };
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
  if (!PictureInPane(view, &left, &top, &right, &bottom))
    return;
  const KWRectT<int32_t>& shown = pane->GetRect();
  using Box = KWRectT<double>;
  const Box bounds{0.0, 0.0, static_cast<double>(shown.width), static_cast<double>(shown.height)};
  // Where the picture shows at its home.
  const Box picture{left + (homeX - panX) * scaleX, top + (homeY - panY) * scaleY, right - left,
                    bottom - top};
  // The palettes' room in the pane's coordinates, with a little room around it, as new
  // palettes keep from the picture.
  constexpr double kAround = 8.0;
  // The pane's origin in the main window's client area, summed as in CurrentPictureArea.
  // Subtracting it brings the palette areas into the coordinates of `bounds` and `picture`.
  const double paneLeft = container->rect.left + pane->Gadget()->left + shown.left;
  const double paneTop = container->rect.top + pane->Gadget()->top + shown.top;
  std::vector<Box> taken;
  for (const KWPictureArea& area : FloatingPaletteAreasKW()) {
    // With the pane at 100, a palette at 300 and 200 wide gives a box at 192 that is 216 wide: 200
    // to 400 in the pane, widened by 8 on both sides.
    Box box{area.left - paneLeft - kAround, area.top - paneTop - kAround,
            area.width + 2.0 * kAround, area.height + 2.0 * kAround};
    // The test is made on a copy, so that the box kept for the placement has its full extent even
    // where it reaches past the pane's edge.
    Box inPane = box;
    if (inPane.Intersect(bounds))
      taken.push_back(box);
  }
  Box place;
  // Without a new place, a picture moved by an earlier call goes back to its home, and one already
  // there is not touched.
  if (!PlacePictureClearKW(picture, bounds, taken, &place)) {
    if (!atHome)
      panTo(homeX, homeY);
    return;
  }
  // Distances in the pane are divided by the scale to become pan distances, the reverse of the
  // step that found `picture`. At a scale of 2, a place 60 to the right of the home picture adds
  // 30 to homeX.
  panTo(homeX + (place.left - picture.left) / scaleX, homeY + (place.top - picture.top) / scaleY);
}

// The palettes are placed first, because the second step reads the floating palettes' areas and
// has to see them where they end up.
void ZPViewManager::ShowNewPicture() {
  PlaceNewPalettesBesidePictureKW();
  MovePictureClearOfPalettes();
}

void ZPViewManager::RegisterPictureArea(bool on) {
  SetPictureAreaSourceKW(on ? &CurrentPictureArea : nullptr);
}

// The current operator's palettes come before the host's when both know the id. A host palette
// counts only while it is visible; a hidden one gives null, just as an unknown id does.
ZPOperatorPalette* ZPViewManager::FindViewPalette(uint32_t id) const {
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (ZPOperatorPalette* palette = op ? op->FindPalette(id) : nullptr)
    return palette;
  for (ZPViewPalette* palette : GetHostPalettes())
    if (palette->GetID() == id && palette->IsVisible())
      return palette;
  return nullptr;
}

// Null means either that the pair is out of range or that the layout gave this kind no container
// on this monitor; callers treat both alike.
KWWindow* ZPViewManager::GetContainer(int32_t kind, int32_t monitor) const {
  if (!IsSlot(kind, monitor))
    return nullptr;
  return containers_[kind][monitor];
}

void ZPViewManager::SetContainer(int32_t kind, int32_t monitor, KWWindow* window) {
  if (!IsSlot(kind, monitor))
    return;
  containers_[kind][monitor] = window;
}

ZPViewPalette* ZPViewManager::GetMonitorPalette(int32_t kind, int32_t monitor) const {
  if (!IsSlot(kind, monitor))
    return nullptr;
  return monitorPalettes_[kind][monitor];
}

void ZPViewManager::SetMonitorPalette(int32_t kind, int32_t monitor, ZPViewPalette* palette) {
  if (!IsSlot(kind, monitor))
    return;
  monitorPalettes_[kind][monitor] = palette;
}

// Both outputs are optional and are set to 0 first, so outside screen mode, or when no monitor has
// the kind, the caller reads a size of 0 by 0.
void ZPViewManager::GetContainerSize(int32_t kind, int32_t* width, int32_t* height) const {
  if (width)
    *width = 0;
  if (height)
    *height = 0;
  if (!screenMode_)
    return;
  // The first monitor whose layout has the kind: one for a shared palette, the first of the
  // per-monitor ones.
  const KWWindow* window = nullptr;
  int32_t monitor = 0;
  for (; monitor < kMonitors && window == nullptr; ++monitor)
    window = GetContainer(kind, monitor);
  if (window == nullptr)
    return;
  // The loop steps on once more after it finds a window: found on monitor 0, it ends with 1.
  // Stepping back gives the monitor that the additional controls must be looked up on.
  --monitor;
  int32_t w = window->rect.width;
  // A timeline in the operator controls' container has the additional controls' width too.
  if (kind == kPaletteTimeline && window == GetContainer(kPaletteOperatorControls, monitor))
    if (const KWWindow* additional = GetContainer(kPaletteAdditionalControls, monitor))
      w += additional->rect.width;
  if (width)
    *width = w;
  // The height is what remains below the title: 200 with a title of 20 gives 180. A container
  // lower than its title gives 0 rather than a negative height.
  if (height)
    *height = std::max(0, window->rect.height - GetStyleMetricKW(kKWMetricTitleHeight));
}

// The list holds plain pointers and does not own them, so whoever registers a palette must take it
// out with RemoveHostPalette before destroying it. Null and a palette already listed are ignored.
void ZPViewManager::AddHostPalette(ZPViewPalette* palette) {
  if (palette != nullptr && std::find(hostPalettes_.begin(), hostPalettes_.end(), palette) ==
                                hostPalettes_.end())
    hostPalettes_.push_back(palette);
}

void ZPViewManager::RemoveHostPalette(ZPViewPalette* palette) {
  std::erase(hostPalettes_, palette);
}

// The application's palettes in the order the Window menu lists them, then those registered
// by others.
std::vector<ZPViewPalette*> ZPViewManager::GetHostPalettes() const {
  // The list is built anew for each call, so callers can show, hide or register palettes while
  // they walk their copy. Members that are still null are skipped.
  std::vector<ZPViewPalette*> palettes;
  const auto add = [&palettes](ZPViewPalette* palette) {
    if (palette != nullptr)
      palettes.push_back(palette);
  };
  add(toolbarPalette_);
  add(filmstripPalette_);
  add(trackerPalette_.get());
  add(timelinePalette_.get());
  add(audioPalette_);
  add(workspaceListPalette_);
  add(operatorBinPalette_);
  add(favoritesPalette_);
  for (int32_t monitor = 0; monitor < kMonitors; ++monitor) {
    for (int32_t kind : kMonitorPaletteKinds)
      add(monitorPalettes_[kind][monitor]);
    // The view LUT comes after the first monitor's rows.
    if (monitor == 0)
      add(viewLutPalette_);
  }
  // A registered palette that is also one of the application's own keeps its earlier place and is
  // not listed twice.
  for (ZPViewPalette* palette : hostPalettes_)
    if (std::find(palettes.begin(), palettes.end(), palette) == palettes.end())
      palettes.push_back(palette);
  return palettes;
}

// The answer rests on CanShowAdditionalControls() being 0, not on whether a palette is visible.
// One such component palette is enough for 1; palettes of other types are passed over.
int32_t ZPViewManager::AnyComponentPaletteActive() const {
  for (ZPViewPalette* palette : GetHostPalettes())
    if (auto* component = dynamic_cast<ZPComponentPalette*>(palette))
      if (component->CanShowAdditionalControls() == 0)
        return 1;
  return 0;
}

// A null `palette` shows the additional controls of the whole operator; otherwise only those that
// share its VP list are shown. Nothing happens outside screen mode or without a current operator.
void ZPViewManager::ShowAdditionalControlsPalettes(ZPViewPalette* palette) {
  if (!screenMode_)
    return;
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (op == nullptr)
    return;
  // A copy of the operator's list, so that a Show call that alters the original does not upset the
  // loop.
  const std::vector<ZPOperatorPalette*> palettes = op->GetViewPalettes();
  for (ZPOperatorPalette* candidate : palettes) {
    // A candidate that is not a ZPViewPalette cannot be asked whether it is visible, so it gets a
    // Show call regardless.
    const auto* shown = dynamic_cast<ZPViewPalette*>(candidate);
    if (candidate->GetPlacementKind() == kPaletteAdditionalControls &&
        (palette == nullptr || candidate->GetVPList() == palette->GetVPList()) &&
        (shown == nullptr || !shown->IsVisible()))
      candidate->Show(0);
  }
}

void ZPViewManager::HideAdditionalControlsPalettes() {
  if (!screenMode_)
    return;
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (op == nullptr)
    return;
  ZPToolManager* tools = ToolManagerZP();
  // The catalogue's size is taken before hiding and compared afterwards, so the toolbar and
  // filmstrip are taken down and shown again only when the number of tools has changed.
  const size_t toolCount = tools ? tools->GetToolCatalog().size() : 0;
  const std::vector<ZPOperatorPalette*> palettes = op->GetViewPalettes();
  for (ZPOperatorPalette* candidate : palettes)
    if (candidate->GetPlacementKind() == kPaletteAdditionalControls)
      candidate->Hide(0);
  // Hidden palettes take their tools with them: the toolbar shows the catalogue left.
  if (tools && tools->GetToolCatalog().size() != toolCount) {
    HideToolbarAndFilmstrip();
    ShowToolbar();
    ShowFilmstrip();
  }
}

// The new state is written to the palette's visible value before the containers are laid out
// again, and the palette is shown or hidden after that, when its container is already settled.
void ZPViewManager::TogglePalette(ZPViewPalette* palette) {
  if (palette == nullptr)
    return;
  // Init comes before the question whether the palette is visible, the same order SetupContainers
  // keeps.
  palette->Init();
  const bool show = !palette->IsVisible();
  *palette->GetVisibleValue() = show ? 1 : 0;
  // A palette in a container changes the room the others get, so they are laid out again.
  if (palette->IsInWindow() == 0)
    RelayoutContainers();
  if (show) {
    palette->Show(1);
  } else {
    // The list input context is given up while the palette is still there, before Hide. On the way
    // in it is the other way round: the palette is shown first.
    DeactivateListInputContext(this, palette);
    palette->Hide(1);
  }
  palette->Update_MenuItem();
  // Asked again because Show need not have succeeded; a palette that did not come up must not
  // receive the input context.
  if (show && palette->IsVisible())
    ActivateListInputContext(palette);
}

void ZPViewManager::SetTrackerPalette(std::unique_ptr<ZPTrackerPalette> palette) {
  trackerPalette_ = std::move(palette);
}

void ZPViewManager::SetTimelinePalette(std::unique_ptr<TLTimelinePalette> palette) {
  timelinePalette_ = std::move(palette);
}

// Most palettes go into ownedPalettes_ and are reached through plain pointers; the tracker and the
// timeline have owners of their own. One of these two set beforehand through its setter is kept,
// so the setters should run first; called later, they destroy the palette made here.
void ZPViewManager::CreateHostPalettes() {
  toolbarPalette_ = Keep(ownedPalettes_, std::make_unique<ZPToolbarPalette>());
  filmstripPalette_ = Keep(ownedPalettes_, std::make_unique<ZPFilmstripPalette>());
  if (!trackerPalette_)
    trackerPalette_ = std::make_unique<ZPTrackerPalette>();
  if (!timelinePalette_)
    timelinePalette_ = std::make_unique<TLTimelinePalette>();
  workspaceListPalette_ = Keep(ownedPalettes_, std::make_unique<WSListPalette>());
  operatorBinPalette_ = Keep(ownedPalettes_, std::make_unique<BNOperatorBinPalette>());
  audioPalette_ = Keep(ownedPalettes_, std::make_unique<ZPAudioPalette>());
  viewLutPalette_ = Keep(ownedPalettes_, std::make_unique<ZPViewLutPalette>());
  favoritesPalette_ = Keep(ownedPalettes_, std::make_unique<BNFavoritesPalette>());
  // Only the monitors in use get rows. The slots of the others stay null, which the lookups and
  // lists accept.
  for (int32_t monitor = 0; monitor < GetMonitorCount(); ++monitor) {
    SetMonitorPalette(kPaletteFrameControls, monitor,
                      Keep(ownedPalettes_, MonitorCopy<ZPFrameControlsPalette>(monitor)));
    SetMonitorPalette(kPaletteViewControls, monitor,
                      Keep(ownedPalettes_, MonitorCopy<ZPViewControlsPalette>(monitor)));
    SetMonitorPalette(kPaletteQualityControls, monitor,
                      Keep(ownedPalettes_, MonitorCopy<ZPQualityControlsPalette>(monitor)));
    SetMonitorPalette(kPaletteInfo, monitor,
                      Keep(ownedPalettes_, MonitorCopy<ZPInfoPalette>(monitor)));
  }
}

// The plain pointers are cleared before the palettes they point to are destroyed, so a
// GetHostPalettes call made during the destruction finds null there and not a dead palette.
// Palettes go in reverse order of creation, and the containers only after all of them.
void ZPViewManager::ReleaseHostPalettes() {
  toolbarPalette_ = nullptr;
  filmstripPalette_ = nullptr;
  audioPalette_ = nullptr;
  viewLutPalette_ = nullptr;
  workspaceListPalette_ = nullptr;
  operatorBinPalette_ = nullptr;
  favoritesPalette_ = nullptr;
  for (int32_t monitor = 0; monitor < kMonitors; ++monitor)
    for (int32_t kind : kMonitorPaletteKinds)
      monitorPalettes_[kind][monitor] = nullptr;
  // One at a time, so that a palette going never meets one already gone in the lists.
  while (!ownedPalettes_.empty())
    ownedPalettes_.pop_back();
  trackerPalette_.reset();
  timelinePalette_.reset();
  DeleteContainers();
  // The platform must stop asking for the picture area once the manager is being taken down.
  RegisterPictureArea(false);
  // The menus and items that send their commands to this manager's section go with it: the
  // menu bar outlives the manager.
  RemoveMenusOf(&keySection_);
}

// Windows are deleted through madeContainers_, which has each one once. In containers_ the same
// window can stand under several kinds, so deleting from there would delete it twice; the table is
// just cleared of its now dead pointers.
void ZPViewManager::DeleteContainers() {
  for (KWWindow* window : madeContainers_)
    DeleteContainerKW(window);
  madeContainers_.clear();
  for (auto& kinds : containers_)
    for (KWWindow*& window : kinds)
      window = nullptr;
}

// Rebuilds the whole arrangement: what uses the containers and panes is stopped and hidden first,
// then the old ones go, new containers are made, and palettes, operator controls and panes come
// back in that order. Running it again is fine, since everything made before is removed first.
void ZPViewManager::SetupContainers() {
  if (GetHostServicesZP() != nullptr)
    if (ZPProcessManager* process = ProcessManagerZP())
      process->Abort();
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (op != nullptr)
    op->HideUI();
  const std::vector<ZPViewPalette*> palettes = GetHostPalettes();
  for (ZPViewPalette* palette : palettes) {
    palette->Init();
    // Only palettes docked in a container have to leave before it is deleted; floating ones stay
    // on the screen.
    if (palette->IsVisible() && palette->IsInWindow() == 0)
      palette->Hide(0);
  }
  DeleteContainers();
  // Clears every possible monitor, though the new layout covers just those in use, so panes are
  // not left behind when the number of monitors has dropped.
  for (int32_t monitor = 0; monitor < kMonitors; ++monitor)
    DestroyPanes(monitor);

  if (screenMode_)
    for (int32_t monitor = 0; monitor < GetMonitorCount(); ++monitor)
      LayOutContainers(monitor);
  // Runs outside screen mode as well; the table is empty then, so null is copied.
  for (int32_t monitor = 0; monitor < kMonitors; ++monitor)
    containers_[kPaletteViewLut][monitor] = containers_[kPaletteOperatorControls][monitor];

  // Floaters follow the monitor table; a docked palette whose floater state changed opens
  // again in its new place.
  const ZPMonitorTable& table = MonitorTableZP();
  const std::pair<ZPViewPalette*, int32_t> floaters[] = {
      {toolbarPalette_, kMonitorToolbar},         {timelinePalette_.get(), kMonitorTimeline},
      {workspaceListPalette_, kMonitorWorkspaceList}, {operatorBinPalette_, kMonitorOperatorBin},
      {audioPalette_, kMonitorAudio},             {trackerPalette_.get(), kMonitorTracker},
  };
  // Without host services or a workspace the palettes still learn their floater state below, but
  // none is opened.
  const bool open = GetHostServicesZP() != nullptr && CurrentWorkspaceZP() != nullptr;
  for (const auto& [palette, bit] : floaters) {
    if (palette == nullptr)
      continue;
    const int32_t floater = table.floaterPalettes & bit;
    const int32_t changed = table.floaterChanged & bit;
    palette->ForceFloater(floater, changed);
    if (!open)
      continue;
    // Covers a palette that was floating until now: its bit is clear in floaterPalettes and set in
    // floaterChanged. It is still up as a floater, so it is hidden before Show opens it in its
    // container.
    if (!floater && changed)
      palette->Hide(0);
    palette->Show(0);
  }

  if (op != nullptr && currentOperator_) {
    op->ShowUI(currentOperator_.get());
    UpdateMenu();
  }
  for (int32_t monitor = 0; monitor < GetMonitorCount(); ++monitor)
    CreatePanes(0, monitor);
  // DestroyPanes may have left the current view without a pane. The first pane of index 0 that
  // holds a view then supplies the new current one; a view that has a pane is kept.
  if (currentView_ == nullptr || currentView_->GetPane() == nullptr)
    for (const auto& pane : panes_)
      if (pane->GetIndex() == 0 && pane->GetView() != nullptr) {
        ActivateView(pane->GetView(), 0, 0, false, false);
        break;
      }
}

// Collects the monitor's measures and the palettes' states into one input, has
// ComputeContainerLayoutZP work out the rectangles, then creates the windows and enters them in
// the table by kind. Containers from an earlier layout must be gone already, as the slots are
// simply overwritten.
void ZPViewManager::LayOutContainers(int32_t monitor) {
  ZPContainerLayoutInput in;
  GetMonitorStats(monitor, nullptr, nullptr, nullptr, nullptr, &in.bottomHeight, &in.flags);
  KWRectT<int32_t> placed;
  uint32_t placement = 0;
  MonitorPlacement(monitor, &placed, &placement);
  in.left = placed.left;
  in.top = placed.top;
  in.width = placed.width;
  in.height = placed.height;
  GetGadgetSizeKW(0, 3, &in.g, &in.d);
  in.s = GetStyleMetricKW(kKWMetricGadgetSpacing);
  in.c = GetStyleMetricKW(kKWMetricTitleHeight);
  in.hidePalettes = hidePalettes_;
  // UserVisible is asked here, not IsVisible: SetupContainers has hidden the docked palettes by
  // now, and they still need their room in the layout.
  const auto visible = [](ZPViewPalette* palette) {
    return palette != nullptr && palette->UserVisible() != 0;
  };
  in.info = visible(GetMonitorPalette(kPaletteInfo, monitor));
  in.toolbar = visible(toolbarPalette_);
  in.workspaceList = visible(workspaceListPalette_);
  in.timeline = visible(timelinePalette_.get());
  in.tracker = visible(trackerPalette_.get());
  in.audio = visible(audioPalette_);
  in.operatorBin = visible(operatorBinPalette_);
  in.frameControls = visible(GetMonitorPalette(kPaletteFrameControls, monitor));
  in.viewControls = visible(GetMonitorPalette(kPaletteViewControls, monitor));
  in.qualityControls = visible(GetMonitorPalette(kPaletteQualityControls, monitor));
  // A horizontal filmstrip on this monitor takes its thickness from the bottom band's room.
  in.filmstrip = visible(filmstripPalette_) && monitor == GetFilmstripMonitor();
  in.filmstripHorizontal = filmstripPalette_ != nullptr && !filmstripPalette_->IsVertical();
  in.filmstripThickness = filmstripPalette_ != nullptr ? filmstripPalette_->GetThickness() : 0;
  in.expandWorkspace = IsExpandWorkspaceEnabled();
  in.workspaceWidth = MonitorTableZP().workspaceWidth;
  const ZPContainerLayout layout = ComputeContainerLayoutZP(in);
  MonitorTableZP().monitors[monitor].bottomHeight = layout.bottomHeight;

  // Runs parallel to layout.containers. A container that could not be created leaves null in its
  // place, so the indexes in kindIndex still fit the others.
  std::vector<KWWindow*> made(layout.containers.size(), nullptr);
  for (size_t index = 0; index < layout.containers.size(); ++index) {
    const ZPContainerRect& container = layout.containers[index];
    made[index] = CreateContainerKW(container.id, container.rect, container.style | placement);
    if (made[index] != nullptr)
      madeContainers_.push_back(made[index]);
  }
  // A negative index means no container for the kind. Two kinds may have the same index: with 2
  // for both timeline and operator controls, both slots point to made[2], the case
  // GetContainerSize tests for.
  for (int32_t kind = 1; kind < kContainerKinds; ++kind)
    if (layout.kindIndex[kind] >= 0)
      containers_[kind][monitor] = made[static_cast<size_t>(layout.kindIndex[kind])];

  // The shared band palettes know the container they sit in.
  const std::pair<ZPComponentPalette*, int32_t> components[] = {
      {timelinePalette_.get(), kPaletteTimeline},
      {trackerPalette_.get(), kPaletteTracker},
      {audioPalette_, kPaletteAudio},
      {operatorBinPalette_, kPaletteOperatorBin},
  };
  // These palettes exist once for all monitors, so if several monitors have a container for the
  // kind, the one laid out last is the one the palette keeps.
  for (const auto& [palette, kind] : components)
    if (palette != nullptr && containers_[kind][monitor] != nullptr)
      palette->SetContainerWindow(containers_[kind][monitor]);

  for (int32_t kind : kMonitorPaletteKinds)
    if (ZPViewPalette* palette = GetMonitorPalette(kind, monitor);
        palette != nullptr && containers_[kind][monitor] != nullptr)
      palette->Show(0);
}

// No operator has its own menu yet, so the generic operators menu stands in the bar from the
// start. The Window menu lists the host palettes; its choices come back to MenuFunc.
void ZPViewManager::Setup() {
  BuildOperatorsMenu();
  // An existing Window menu is reused and taken over: the section set below directs its commands
  // to this manager and is also what RemoveMenusOf later finds it by.
  KWMenu* window = FindMenuKW(kKWWindowMenuID);
  if (window == nullptr) {
    InitMenuKW(kKWWindowMenuID, "Window", &keySection_);
    window = EndMenuKW();
  }
  SetMenuSectionKW(window, &keySection_);
  // Without a user interface nothing is shown: panes come only from CreatePanes itself.
  if (UserInterfaceZP()) {
    // The source is registered before the containers are set up, so the platform can already ask
    // for the picture when palettes open during the setup.
    RegisterPictureArea(true);
    SetupContainers();
  }
  // The Hide Palettes item stands for the whole group: if it is there, the other two items and the
  // separator are not added a second time.
  if (FindMenuItemKW(kItemHidePalettes) == nullptr) {
    const auto check = [window](int32_t item, int32_t text, const char* fallback,
                                uint32_t command, bool checked) {
      // The fallback text is used both when the string is missing and when it is empty.
      const char* found = GetStringKW(text);
      if (KWMenu* added = AddMenuItemToKW(window, item, found && *found ? found : fallback,
                                          command))
        added->checked = checked;
    };
    check(kItemHidePalettes, kStrHidePalettes, "Hide Palettes", kCmdHidePalettes,
          hidePalettes_);
    check(kItemExpandTimeline, kStrExpandTimeline, "Expand Timeline", kCmdExpandTimeline,
          false);
    check(kItemExpandWorkspace, kStrExpandWorkspace, "Expand Workspace",
          kCmdExpandWorkspace, IsExpandWorkspaceEnabled());
    AddMenuSeparatorToKW(window, 0);
  }
  for (ZPViewPalette* palette : GetHostPalettes())
    palette->Make_MenuItem();
}

void ZPViewManager::ShowHostControls() {
  if (hostControlsShown_)
    return;
  // Set before the first Show, so that a nested call made from one of the palettes returns at
  // once.
  hostControlsShown_ = true;
  for (ZPViewPalette* palette : BandPalettes())
    palette->Show(0);
  // In screen mode the rows belong to the layout and come back with a view; floating ones
  // the user opens again from the Window menu.
  if (screenMode_)
    for (ZPViewPalette* palette : MonitorRows(*this))
      if (!palette->IsVisible())
        palette->Show(0);
}

void ZPViewManager::HideHostControls() {
  if (!hostControlsShown_)
    return;
  hostControlsShown_ = false;
  for (ZPViewPalette* palette : BandPalettes())
    palette->Hide(0);
  // The view LUT is not one of the band palettes, so it is hidden separately. The monitor rows are
  // left alone here; HideMonitorRows takes care of them.
  for (ZPViewPalette* palette : GetHostPalettes())
    if (palette->GetID() == kPaletteIdViewLut)
      palette->Hide(0);
}

// Leaves hostControlsShown_ as it is, so ShowHostControls brings the rows back only once
// HideHostControls has cleared that flag.
void ZPViewManager::HideMonitorRows() {
  for (ZPViewPalette* palette : MonitorRows(*this))
    palette->Hide(0);
}

std::vector<ZPViewPalette*> ZPViewManager::BandPalettes() const {
  std::vector<ZPViewPalette*> band;
  // The casts give the list one element type, which the differing palette classes would not do by
  // themselves. Palettes not yet created stay null through the cast and are dropped.
  for (ZPViewPalette* palette :
       {static_cast<ZPViewPalette*>(timelinePalette_.get()),
        static_cast<ZPViewPalette*>(trackerPalette_.get()),
        static_cast<ZPViewPalette*>(audioPalette_),
        static_cast<ZPViewPalette*>(workspaceListPalette_),
        static_cast<ZPViewPalette*>(operatorBinPalette_),
        static_cast<ZPViewPalette*>(favoritesPalette_)})
    if (palette != nullptr)
      band.push_back(palette);
  return band;
}

void ZPViewManager::ShowOperatorControls() {
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (!screenMode_ || op == nullptr)
    return;
  // Lives until the function returns, so it also spans the BringToFront call and the early return
  // after it.
  view_manager_internal::HeldNotifications held;
  for (ZPOperatorPalette* candidate : op->GetViewPalettes()) {
    auto* palette = dynamic_cast<ZPViewPalette*>(candidate);
    if (palette != nullptr && palette->GetPlacementKind() == kPaletteOperatorControls &&
        palette->IsVisible()) {
      // Only the first visible operator controls palette is raised; hidden ones are not opened.
      // Returning at once also means the loop does not go on over a list that the call may have
      // changed.
      palette->BringToFront();
      return;
    }
  }
}

void ZPViewManager::HideHostViewPalettes() {
  // An edit in progress is ended while the timeline is still up, before the loop hides it together
  // with the other host palettes, floating ones included.
  if (timelinePalette_)
    timelinePalette_->CancelCellEditing();
  for (ZPViewPalette* palette : GetHostPalettes())
    palette->Hide(0);
}

// A null route stands for the current operator. If there is none either, or no workspace list,
// nothing happens.
void ZPViewManager::ShowOperatorAsSelected(ZPRouteDesc* route) {
  if (route == nullptr)
    route = currentOperator_.get();
  if (workspaceListPalette_ != nullptr && route != nullptr)
    workspaceListPalette_->RevealOperator(route);
}
