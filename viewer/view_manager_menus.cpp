// The view manager's menu state: the edit and view items, undo texts, the display LUT slots,
// the pane's contextual items and the menu operator's own menus.

#include "viewer/view_manager.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "display/view_lut.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/view_palette.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "timeline/fold_entry_list_input_context.h"
#include "timeline/timeline_input_context.h"
#include "viewer/input_context.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager_internal.h"
#include "viewer/view_pane.h"

using namespace view_manager_internal;

namespace {

constexpr int32_t kItemDeleteAll = 208;
constexpr int32_t kStrDeleteAll = 5056;
constexpr int32_t kStrDeleteAllIn = 7357;

// Delete All empties what Select All selects, and a list selects only within the group of rows
// the selection is in: the item names that group when it is not the whole list.
std::string DeleteAllText(ZPInputContext* context) {
  auto* list = dynamic_cast<ZPFoldEntryListInputContext*>(context);
  if (auto* timeline = dynamic_cast<TimelineInputContext*>(context))
    list = timeline->GetListContext();
  const std::string scope = list ? list->DeleteAllScope() : std::string();
  if (scope.empty())
    return Text(kStrDeleteAll);
  std::string text = Text(kStrDeleteAllIn);
  const size_t at = text.find("%s");
  if (at == std::string::npos)
    return std::string(Text(kStrDeleteAll)) + " (" + scope + ")";
  return text.replace(at, 2, scope);
}

// Enabled only while the input context is the current view's own.
constexpr int32_t kItemViewContextOnly = 54;

// Edit items and the edit-status bits that enable them; SelectNone follows any selection.
struct EditItem {
  int32_t item;
  uint32_t status;
};
constexpr EditItem kEditItems[] = {
    {203, 0x1}, {204, 0x2}, {205, 0x4}, {207, 0x8}, {210, 0x10}, {208, 0x40}, {206, 0x80},
    {kItemSelectNone, 0xAB},
};

// A view descriptor with this flag shows the process tree.
constexpr uint32_t kDescProcessTree = 0x1000;

// "<before><name><after>" of the newest entry of an undo list; empty when the list is.
bool EntryText(const KWCList& list, int32_t before, int32_t after, std::string* text) {
  auto* entry = static_cast<ZPUndoEntry*>(list.GetHead());
  if (!entry)
    return false;
  *text = std::string(Text(before)) + entry->GetName() + Text(after);
  return true;
}

void SetItemText(int32_t itemId, const std::string& text) {
  if (KWMenu* item = FindMenuItemKW(itemId))
    SetMenuTextKW(item, text.c_str());
}

void BindItems(KWMenu* menu, KWKeySection* section) {
  if (!menu)
    return;
  menu->section = section;
  for (const auto& item : menu->items)
    BindItems(item.get(), section);
}

}  // namespace

// ---- Menu state ----

void ZPViewManager::UpdateMenu() {
  ZPView* view = currentView_;
  const bool viewContext = view && currentInputContext_ == view->GetInputContext();
  EnableMenuItemKW(kItemViewContextOnly, viewContext);

  const uint32_t status = currentInputContext_ ? currentInputContext_->GetEditStatus() : 0;
  for (const EditItem& edit : kEditItems)
    EnableMenuItemKW(edit.item, (status & edit.status) != 0);
  SetItemText(kItemDeleteAll, DeleteAllText(currentInputContext_));
  const bool open = GetHostServicesZP() && CurrentWorkspaceZP();
  EnableMenuItemKW(kItemAddOperatorMarker, open);
  // The view takes no edits: the menu says so, and where they go, rather than leaving the
  // items greyed without a reason.
  const KWCPalette* editPalette =
      currentInputContext_ && !viewContext ? currentInputContext_->GetHilitePalette() : nullptr;
  const char* editPlace = editPalette ? editPalette->GetName() : nullptr;
  SetItemText(kItemEditTarget, editPlace && *editPlace
                                   ? std::string(Text(kStrEditsGoTo)) + editPlace
                                   : std::string(Text(kStrEditsInView)));

  for (ZPViewPalette* palette : GetHostPalettes())
    palette->Update_MenuItem();

  // A view kind no plug-in installed has nothing to show: its item cannot be chosen.
  EnableMenuItemKW(kItemProcessTree, FindViewDesc(kProcessTreeView) != nullptr);
  EnableMenuItemKW(kItemFootageLib, FindViewDesc(kFootageLibraryView) != nullptr);
  ZPViewDescriptor* descriptor = view ? view->GetDescriptor() : nullptr;
  CheckMenuItemKW(kItemProcessTree, descriptor && (descriptor->GetFlags() & kDescProcessTree));
  CheckMenuItemKW(kItemFootageLib, descriptor && descriptor->ClassID() == kFootageLibraryView);

  EnableMenuItemKW(kItemBack, BackHistoryEnabled() != 0);
  EnableMenuItemKW(kItemForward, ForwardHistoryEnabled() != 0);
  CheckMenuItemKW(kItemHidePalettes, hidePalettes_);
  for (int32_t item : {217, 218, 219, kItemAlwaysOnTop})
    EnableMenuItemKW(item, view != nullptr);
  // Home steps through three zooms: its item says which one comes next, so that the same key
  // going elsewhere the second time is no surprise.
  std::string home = Text(kStrHome);
  if (view) {
    double back = 1.0;
    switch (NextHomeStep(view, &back)) {
      case HomeStep::kActualSize:
        home = Text(kStrHomeActualSize);
        break;
      case HomeStep::kFit:
        home = Text(kStrHomeFit);
        break;
      case HomeStep::kBack:
        home = Text(kStrHomeBack) + kw::FormatInt(std::lround(back * 100.0)) + " %";
        break;
    }
  }
  SetItemText(kItemHome, home);
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  CheckMenuItemKW(kItemAlwaysOnTop, prefs && prefs->AlwaysOnTop && *prefs->AlwaysOnTop != 0);
  EnableMenuKW(kKWWindowMenuID, open);
  CheckMenuItemKW(kItemExpandTimeline, IsTimelineExpanded());
  CheckMenuItemKW(kItemExpandWorkspace, IsExpandWorkspaceEnabled());

  EnableMenuKW(kMenuDisplayLut, view && view->SupportsLUTs());
  if (view)
    for (int32_t slot = 0; slot <= kDisplayLutSlots; ++slot)
      CheckMenuItemKW(kItemUseNoLut + slot, view->GetLut() == slot);

  ZPUndoManager* undo = GetHostServicesZP() ? UndoManagerZP() : nullptr;
  std::string text;
  const bool canUndo = undo && EntryText(undo->GetUndoList(), 5932, 5934, &text);
  SetItemText(kItemUndo, canUndo ? text : Text(5930));
  EnableMenuItemKW(kItemUndo, canUndo);
  const bool canRedo = undo && EntryText(undo->GetRedoList(), 5933, 5935, &text);
  SetItemText(kItemRedo, canRedo ? text : Text(5931));
  EnableMenuItemKW(kItemRedo, canRedo);

  ShowOperatorsMenuState();
}

void ZPViewManager::ShowOperatorsMenuState() {
  if (!FindMenuKW(kOperatorsMenuID))
    return;
  const bool canAdd = currentInputContext_ && currentInputContext_->CanAddOperator();
  EnableMenuKW(kOperatorsMenuID, canAdd);
  // A menu none of whose items can be chosen is not shown: its title would open nothing.
  ShowMenuKW(kOperatorsMenuID, canAdd);
}

// ---- The pane's contextual menu ----

void ZPViewManager::AddContextualMenuItems() {
  KWMenu* menu = CurrentMenuKW();
  if (!menu)
    return;
  ZPView* view = currentView_;
  // Marked as the manager's, so that the pane hands their choice to the manager's section.
  const auto add = [this](KWMenu* into, int32_t itemId, int32_t text, uint32_t command) {
    KWMenu* item = AddMenuItemToKW(into, itemId, Text(text), command);
    if (item) {
      item->section = &keySection_;
      item->attachment = this;
    }
    return item;
  };
  const ZPViewDescriptor* descriptor = view ? view->GetDescriptor() : nullptr;
  if (KWMenu* item = add(menu, 0, 5043, kCmdProcessTree)) {
    item->checked = descriptor && descriptor->ClassID() == kProcessTreeView;
    item->enabled = FindViewDesc(kProcessTreeView) != nullptr;
  }
  AddMenuSeparatorToKW(menu, 0);
  // Back and Forward wait for the view history.
  if (KWMenu* item = add(menu, 0, 5139, kCmdBack))
    item->enabled = false;
  if (KWMenu* item = add(menu, 0, 5140, kCmdForward))
    item->enabled = false;
  AddMenuSeparatorToKW(menu, 0);
  add(menu, 0, 5123, kCmdZoomIn);
  add(menu, 0, 5124, kCmdZoomOut);
  add(menu, 0, 5125, kCmdHome);
  add(menu, 0, 5126, kCmdFitWindow);
  AddMenuSeparatorToKW(menu, 0);
  if (!view || !view->SupportsLUTs())
    return;
  KWMenu* luts = AddSubMenuToKW(menu, kMenuDisplayLut, Text(5130), &keySection_);
  if (KWMenu* item = add(luts, kItemUseNoLut, 5131, kCmdUseNoLut))
    item->checked = view->GetLut() == 0;
  for (int32_t slot = 1; slot <= kDisplayLutSlots; ++slot)
    if (KWMenu* item = add(luts, kItemUseNoLut + slot, 5131 + slot,
                           kCmdUseViewLut1 + static_cast<uint32_t>(slot - 1)))
      item->checked = view->GetLut() == slot;
  add(luts, kItemEditLut, 5137, kCmdEditLut);
}

// ---- The menu operator ----

void ZPViewManager::ShowOperatorMenu(ZPRouteDesc* route) {
  if (route ? menuOperator_ && route->IsEqual(menuOperator_) : !menuOperator_)
    return;
  if (ZPOperator* old = menuOperator_ ? menuOperator_->GetOperator() : nullptr)
    if (old->HasMenu())
      old->CleanupMenu();
  menuOperatorCopy_.reset(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
  menuOperator_ = menuOperatorCopy_.get();
  ZPOperator* op = menuOperator_ ? menuOperator_->GetOperator() : nullptr;
  if (!op || !UserInterfaceZP())
    return;
  if (!op->HasMenu()) {
    BuildOperatorsMenu();
    return;
  }
  DeleteMenuKW(kOperatorsMenuID);
  std::vector<const KWMenu*> before;
  for (const auto& menu : GetMenuBarKW())
    before.push_back(menu.get());
  op->SetupMenu();
  op->UpdateMenu();
  // The menus the operator put up send their choices to it.
  operatorMenuSection_.name = "OperatorMenu";
  operatorMenuSection_.callback = &ZPViewManager::OperatorMenuCallback;
  operatorMenuSection_.user = this;
  for (const auto& menu : GetMenuBarKW())
    if (std::find(before.begin(), before.end(), menu.get()) == before.end())
      BindItems(menu.get(), &operatorMenuSection_);
}

void ZPViewManager::OperatorMenuCallback(KWEvent* event, void* user) {
  auto* manager = static_cast<ZPViewManager*>(user);
  if (!manager || !event || event->type != kKWEventAction)
    return;
  ZPRouteDesc* route = manager->menuOperator_;
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  if (!op)
    return;
  op->ActionFunc(route, event->command, event->menu);
  event->handled = 1;
}

// ---- Display LUT slots ----

ZPViewLut* ZPViewManager::GetDisplayLut(int32_t slot) const {
  if (slot < 1 || slot > kDisplayLutSlots)
    return nullptr;
  return displayLuts_[slot - 1].get();
}

void ZPViewManager::SetDisplayLut(int32_t slot, ZPViewLut* lut) {
  if (slot < 1 || slot > kDisplayLutSlots)
    return;
  std::unique_ptr<ZPViewLut>& held = displayLuts_[slot - 1];
  if (held.get() != lut)
    held.reset(lut);
}

std::unique_ptr<ZPViewLut> ZPViewManager::ExchangeDisplayLut(int32_t slot,
                                                             std::unique_ptr<ZPViewLut> lut) {
  if (slot < 1 || slot > kDisplayLutSlots || !displayLuts_[slot - 1])
    return lut;
  displayLuts_[slot - 1].swap(lut);
  return lut;
}

ZPViewLut* ZPViewManager::InitDisplayLut(int32_t slot) {
  if (slot < 1 || slot > kDisplayLutSlots)
    return nullptr;
  std::unique_ptr<ZPViewLut>& held = displayLuts_[slot - 1];
  if (!held)
    held.reset(new (std::nothrow) ZPViewLut());
  return held.get();
}
