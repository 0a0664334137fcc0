// The commands every view answers ("ZPView" in "Host.key"): grid, guides, rulers and the
// screen colour; the View menu's items for them and the contextual menu; the tool catalog's
// guide and ruler-origin tools; the handle cursors, the press that takes those tools, and the
// colour readout under the pointer.

#include <cmath>
#include <new>
#include <vector>

#include "core/kw_color.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/item.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/input_context.h"
#include "viewer/move_guide_tool.h"
#include "viewer/move_ruler_origin_tool.h"
#include "viewer/ruler.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_key_section.h"
#include "viewer/view_manager.h"

namespace {

// Commands of the section and of the menu-only items.
constexpr uint32_t kShowGrid = 2014;
constexpr uint32_t kSnapToGrid = 2015;
constexpr uint32_t kShowGuides = 2016;
constexpr uint32_t kSnapToGuides = 2017;
constexpr uint32_t kLockGuides = 2018;
constexpr uint32_t kClearGuides = 2019;
constexpr uint32_t kShowRulers = 2020;
constexpr uint32_t kResetRulerOrigin = 2021;
constexpr uint32_t kShowAll = 2022;
constexpr uint32_t kHideAll = 2023;
constexpr uint32_t kSnapToAll = 2024;
// ActionFunc accepts the ids from kShowGrid to kSnapToNone as one range, 2014 to 2025. A new aid
// command needs an id inside it and a case in the switch, or it is ignored.
constexpr uint32_t kSnapToNone = 2025;
constexpr uint32_t kUseScreenColor = 2033;

// The show-all, hide-all, snap-to-all and snap-to-none commands have no name in this table; they
// are issued by the menu items.
const KWKeyCommand kViewCommands[] = {
    {"UseScreenColor", kUseScreenColor},
    {"ShowGrid", kShowGrid},
    {"SnapToGrid", kSnapToGrid},
    {"ShowGuides", kShowGuides},
    {"SnapToGuides", kSnapToGuides},
    {"LockGuides", kLockGuides},
    {"ClearGuides", kClearGuides},
    {"ShowRulers", kShowRulers},
    {"ResetRulerOrigin", kResetRulerOrigin},
    {"None", 0},
};

// Sent after every handled command: the view's display settings changed.
constexpr uint32_t kViewCommandNotification = 0x2040000;

// Undo texts of the two undoable commands.
constexpr uint32_t kClearGuidesUndo = 5975;
constexpr uint32_t kResetOriginUndo = 5977;

// Menu items in menu 6 and the aids submenu.
constexpr int32_t kScreenColorItem = 9980;
constexpr int32_t kAidsMenu = 9981;
constexpr int32_t kGridSeparator = 9982;
constexpr int32_t kGridShownItem = 9983;
constexpr int32_t kSnapGridItem = 9984;
constexpr int32_t kGuidesSeparator = 9985;
constexpr int32_t kGuidesShownItem = 9986;
constexpr int32_t kSnapGuidesItem = 9987;
constexpr int32_t kLockGuidesItem = 9988;
constexpr int32_t kClearGuidesItem = 9989;
constexpr int32_t kClosingSeparator = 9990;
constexpr int32_t kOpeningSeparator = 9991;
constexpr int32_t kRulersShownItem = 9992;
constexpr int32_t kResetOriginItem = 9993;
constexpr int32_t kShowAllItem = 9994;
constexpr int32_t kHideAllItem = 9995;
constexpr int32_t kSnapAllItem = 9996;
// The lowest and highest item ids, 9980 and 9997, bound the range CollectItems searches for. An
// item given an id outside it would stay in the menu bar after Deactivate.
constexpr int32_t kSnapNoneItem = 9997;

constexpr int32_t kScreenColorString = 5120;
constexpr int32_t kAidsMenuString = 5087;

struct AidItem {
  int32_t item;
  int32_t text;  // 0: a separator
  uint32_t command;
};
// The aids submenu of the menu bar, in order.
constexpr AidItem kAidItems[] = {
    {kRulersShownItem, 5094, kShowRulers},  {kResetOriginItem, 5095, kResetRulerOrigin},
    {kGridSeparator, 0, 0},                 {kGridShownItem, 5088, kShowGrid},
    {kSnapGridItem, 5089, kSnapToGrid},     {kGuidesSeparator, 0, 0},
    {kGuidesShownItem, 5090, kShowGuides},  {kSnapGuidesItem, 5091, kSnapToGuides},
    {kLockGuidesItem, 5093, kLockGuides},   {kClearGuidesItem, 5092, kClearGuides},
    {kClosingSeparator, 0, 0},              {kShowAllItem, 5096, kShowAll},
    {kHideAllItem, 5097, kHideAll},         {kSnapAllItem, 5098, kSnapToAll},
    {kSnapNoneItem, 5099, kSnapToNone},
};

// Numbered strings of the menus; "" when the locale file lacks one.
const char* Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// Menu 6, made (as the window menu) when missing; null while another menu is being built.
KWMenu* WindowMenu() {
  if (KWMenu* menu = FindMenuKW(kKWWindowMenuID))
    return menu;
  if (CurrentMenuKW() != nullptr)
    return nullptr;
  InitMenuKW(kKWWindowMenuID, "Window", nullptr);
  return EndMenuKW();
}

// Only gathers the items, because deleting one here would change the list being walked. Submenus
// are entered but not collected themselves, whatever their id, which is why RemoveViewMenus
// deletes the aids submenu separately.
void CollectItems(KWMenu& menu, std::vector<KWMenu*>& found) {
  for (const auto& item : menu.items) {
    if (item->isMenu)
      CollectItems(*item, found);
    else if (item->id >= kScreenColorItem && item->id <= kSnapNoneItem)
      found.push_back(item.get());
  }
}

// Takes the view's items out of the menu bar (a second activation must not add them twice).
void RemoveViewMenus() {
  // The submenu goes first, so the pointers collected below cannot include items that were deleted
  // along with it.
  DeleteMenuKW(kAidsMenu);
  std::vector<KWMenu*> items;
  for (const auto& menu : GetMenuBarKW())
    CollectItems(*menu, items);
  for (KWMenu* item : items)
    DeleteMenuItemKW(item);
}

ZPToolManager* Tools() { return ToolManagerZP(); }

}  // namespace

KWKeySection* ZPView::GetViewKeySection() {
  // Shared by every view; bound to "Host.key" when first asked for (by the first view made).
  static KWKeySection section = MakeViewKeySectionZP<ZPView>("ZPView", kViewCommands, nullptr);
  // A static's initializer runs once, so later calls return the section without binding the key
  // file again. It must follow `section`, whose address it passes on.
  static const bool bound = (SetKeyFileKW("Host.key", &section), true);
  (void)bound;
  return &section;
}

void ZPView::SetupInputContext(ZPInputContext* context) {
  inputContext_ = context;
  ChainViewKeySectionZP(context, GetKeySection());
}

// ---- Commands ----

void ZPView::ActionFunc(uint32_t id, KWMenu* /*menu*/) {
  // Every command that is carried out leaves the branches below for the menu update and the
  // notification at the end. The early returns, for an unknown id or a missing pane or manager,
  // skip both.
  ZPGrid* grid = GetGrid();
  ZPGuides* guides = GetGuides();
  ZPRuler* ruler = GetRuler();
  ZPViewManager* views = ViewManagerZP();
  // Tested before the range check because its id, 2033, lies outside the aids' range, and because
  // the setting belongs to the view manager and so needs no pane.
  if (id == kUseScreenColor) {
    if (!views)
      return;
    views->SetUseScreenBGColor(views->UseScreenBGColor() ? 0 : 1);
  } else {
    // The aids live in the pane: without one there is nothing to change.
    if (id < kShowGrid || id > kSnapToNone || !grid || !guides || !ruler)
      return;
    switch (id) {
      case kShowGrid:
        grid->SetShow(!grid->GetShow());
        ForceRedrawAll();
        break;
      case kSnapToGrid:
        grid->SetSnap(!grid->IsSnapped());
        // Switching snapping on also shows a hidden grid, so that points do not snap to something
        // unseen. From hidden and off, the first command gives shown and snapping, with a redraw;
        // the second gives shown without snapping, with no redraw.
        if (grid->IsSnapped() && !grid->GetShow()) {
          grid->SetShow(true);
          ForceRedrawAll();
        }
        break;
      case kShowGuides:
        guides->SetShow(!guides->GetShow());
        ForceRedrawAll();
        break;
      case kSnapToGuides:
        guides->SetSnap(!guides->IsSnapped());
        if (guides->IsSnapped() && !guides->GetShow()) {
          guides->SetShow(true);
          ForceRedrawAll();
        }
        break;
      case kLockGuides:
        guides->SetLock(!guides->IsLocked());
        break;
      case kClearGuides:
        // Recorded before the change, so that undo brings the guides back.
        ZPGuides::UndoItem::Record(*this, kClearGuidesUndo);
        guides->Clear();
        ForceRedrawAll();
        break;
      case kShowRulers:
        ruler->SetShow(!ruler->GetShow());
        ForceRedrawAll();
        break;
      case kResetRulerOrigin:
        // The undo item copies the origin when it is made, so recording after the reset would
        // store (0, 0) and undo would change nothing.
        ZPRuler::OriginUndoItem::Record(*this, kResetOriginUndo);
        ruler->SetOriginOffset(0, 0);
        ForceRedrawAll();
        break;
      case kShowAll:
      case kHideAll: {
        const bool show = id == kShowAll;
        grid->SetShow(show);
        guides->SetShow(show);
        ruler->SetShow(show);
        ForceRedrawAll();
        break;
      }
      case kSnapToAll:
        // Both snaps go on together, and if either aid is hidden both are shown. The rulers are
        // left alone, as nothing snaps to them here.
        grid->SetSnap(true);
        guides->SetSnap(true);
        if (!grid->GetShow() || !guides->GetShow()) {
          grid->SetShow(true);
          guides->SetShow(true);
          ForceRedrawAll();
        }
        break;
      case kSnapToNone:
        grid->SetSnap(false);
        guides->SetSnap(false);
        break;
      // The cases above cover the whole accepted range, so this is reached only by an id added to
      // the range without a case; it then returns without telling anyone of a change.
      default:
        return;
    }
  }
  // The check marks are set before the notification is processed, so listeners already find the
  // menu in its new state.
  UpdateMenuState();
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, kViewCommandNotification);
    notes->ProcessNotifications();
  }
}

// ---- Menus ----

int32_t ZPView::Activate(int32_t /*flags*/) {
  KWKeySection* section = GetViewKeySection();
  RemoveViewMenus();
  if (KWMenu* menu = WindowMenu()) {
    // The items get the base "ZPView" section even in a derived view, since their command ids are
    // defined by that section and not by the derived one.
    if (KWMenu* item = AddMenuItemToKW(menu, kScreenColorItem, Text(kScreenColorString),
                                       kUseScreenColor))
      item->section = section;
    // A view that does not support the aids gets the screen colour item alone, without the
    // separators.
    if (AreGridRulerGuidesSupported()) {
      if (KWMenu* separator = AddMenuSeparatorToKW(menu, kOpeningSeparator))
        separator->section = section;
      if (KWMenu* aids = AddSubMenuToKW(menu, kAidsMenu, Text(kAidsMenuString), section)) {
        for (const AidItem& aid : kAidItems)
          if (aid.text == 0)
            AddMenuSeparatorToKW(aids, aid.item);
          else
            AddMenuItemToKW(aids, aid.item, Text(aid.text), aid.command);
      }
      // This id is also used for a separator inside the submenu. RemoveViewMenus can bear that
      // because it deletes collected items by pointer, not by id.
      if (KWMenu* separator = AddMenuSeparatorToKW(menu, kClosingSeparator))
        separator->section = section;
    }
  }
  // Must follow the adding of the items, which are looked up by id to be checked and enabled.
  UpdateMenuState();
  ZPInputContext* context = GetInputContext();
  if (ZPViewOptions* options = GetViewOptions())
    options->DisplayOptions(ZPViewOptions::kMenuBar, context ? context->GetKeySection()
                                                             : GetKeySection());
  // The tool the view had when it was last deactivated, when the catalog still holds it.
  if (ZPToolManager* tools = Tools())
    if (ZPTool* last = tools->FindTool(lastToolId_); last && last != tools->GetCurrentTool())
      tools->SetCurrentTool(last);
  return 1;
}

int32_t ZPView::Deactivate() {
  RemoveViewMenus();
  // An id of 0 means no tool is current; lastToolId_ then keeps its earlier value, so the next
  // Activate can still bring back the tool used before.
  if (ZPToolManager* tools = Tools())
    if (const uint32_t id = tools->GetCurrentToolID())
      lastToolId_ = id;
  if (ZPViewOptions* options = GetViewOptions())
    options->DestroyOptions(ZPViewOptions::kMenuBar);
  return 1;
}

void ZPView::UpdateMenuState() {
  const ZPViewManager* views = ViewManagerZP();
  CheckMenuItemKW(kScreenColorItem, views && views->UseScreenBGColor() != 0);
  const ZPGrid* grid = GetGrid();
  const ZPGuides* guides = GetGuides();
  const ZPRuler* ruler = GetRuler();
  const bool snap = IsGridGuidesSnapSupported();
  CheckMenuItemKW(kGridShownItem, grid && grid->GetShow());
  // The mark needs both the pane's snap setting and a view that supports snapping. A view without
  // that support shows the item unmarked and disabled, while the setting itself stays on in the
  // pane.
  CheckMenuItemKW(kSnapGridItem, grid && grid->IsSnapped() && snap);
  CheckMenuItemKW(kGuidesShownItem, guides && guides->GetShow());
  CheckMenuItemKW(kRulersShownItem, ruler && ruler->GetShow());
  CheckMenuItemKW(kLockGuidesItem, guides && guides->IsLocked());
  CheckMenuItemKW(kSnapGuidesItem, guides && guides->IsSnapped() && snap);
  for (int32_t item : {kSnapGuidesItem, kSnapGridItem, kSnapAllItem, kSnapNoneItem})
    EnableMenuItemKW(item, snap);
  // Locking can be switched only while the guides are shown, so this state has to be worked out
  // again after each command that shows or hides them.
  EnableMenuItemKW(kLockGuidesItem, guides && guides->GetShow());
}

void ZPView::AddContextualMenuItems(int32_t withOptions) {
  // Only into a contextual menu being built.
  if (CurrentMenuKW() != nullptr) {
    const ZPViewManager* views = ViewManagerZP();
    const ZPGrid* grid = GetGrid();
    const ZPGuides* guides = GetGuides();
    const ZPRuler* ruler = GetRuler();
    const bool snap = IsGridGuidesSnapSupported();
    const auto add = [](int32_t text, uint32_t command, bool checked, bool enabled = true) {
      if (KWMenu* item = AddMenuItemKW(0, Text(text), command)) {
        item->checked = checked;
        item->enabled = enabled;
      }
    };
    add(kScreenColorString, kUseScreenColor, views && views->UseScreenBGColor() != 0);
    AddMenuSeparatorKW();
    // Opens a submenu inside the contextual menu being built. The items added from here on go into
    // it until EndMenuKW closes it, and the separator after that falls into the outer menu again.
    InitMenuKW(0, Text(kAidsMenuString), GetViewKeySection());
    add(5088, kShowGrid, grid && grid->GetShow());
    add(5089, kSnapToGrid, grid && grid->IsSnapped(), snap);
    AddMenuSeparatorKW();
    add(5090, kShowGuides, guides && guides->GetShow());
    add(5091, kSnapToGuides, guides && guides->IsSnapped(), snap);
    add(5093, kLockGuides, guides && guides->IsLocked());
    add(5092, kClearGuides, false);
    AddMenuSeparatorKW();
    add(5094, kShowRulers, ruler && ruler->GetShow());
    add(5095, kResetRulerOrigin, false);
    AddMenuSeparatorKW();
    add(5096, kShowAll, false);
    add(5097, kHideAll, false);
    add(5098, kSnapToAll, false, snap);
    add(5099, kSnapToNone, false, snap);
    EndMenuKW();
    AddMenuSeparatorKW();
  }
  ZPViewOptions* options = GetViewOptions();
  if (withOptions && options) {
    ZPInputContext* context = GetInputContext();
    options->DisplayOptions(ZPViewOptions::kContextualMenu,
                            context ? context->GetKeySection() : GetKeySection());
  }
}

// ---- Tools ----

void ZPView::AddTool(ZPTool* tool, uint32_t id, uint32_t icon, uint32_t tooltip,
                     uint32_t flags) {
  // Takes ownership either way: the manager keeps the tool, or it is deleted here. The caller must
  // not use its pointer afterwards unless it knows that a manager exists.
  if (ZPToolManager* tools = Tools())
    tools->AddTool(tool, id, icon, tooltip, flags);
  else
    delete tool;
}

void ZPView::AddMenuTool(ZPMenuTool* menu) {
  if (ZPToolManager* tools = Tools())
    tools->AddMenuTool(menu);
}

void ZPView::MakeToolCatalog() {
  // The manager is checked before the tools are made: without one AddTool would delete them while
  // moveGuideTool_ and moveRulerOriginTool_ still pointed at them.
  if (!AreGridRulerGuidesSupported() || !Tools())
    return;
  // These ids are what Deactivate remembers and Activate looks up. A new view starts with
  // lastToolId_ 1, which is the guide tool's id.
  constexpr uint32_t kMoveGuideToolId = 1;
  constexpr uint32_t kMoveRulerOriginToolId = 2;
  constexpr uint32_t kAidToolIcon = 12002;
  moveGuideTool_ = new (std::nothrow) ZPMoveGuideTool();
  moveRulerOriginTool_ = new (std::nothrow) ZPMoveRulerOriginTool();
  AddTool(moveGuideTool_, kMoveGuideToolId, kAidToolIcon, 0, 0);
  AddTool(moveRulerOriginTool_, kMoveRulerOriginToolId, kAidToolIcon, 0, 0);
}

void ZPView::DeleteViewTools() {
  ZPToolManager* tools = Tools();
  // Goes through the addresses of the two members so that both end up null even without a manager,
  // and a later call finds nothing to delete. The cast picks the FindTool overload that takes a
  // tool pointer.
  for (ZPTool** tool : {&moveGuideTool_, &moveRulerOriginTool_}) {
    // The manager may have deleted it already with the rest of a view's tools.
    if (tools && *tool && tools->FindTool(static_cast<const ZPTool*>(*tool)))
      tools->DeleteTool(*tool);
    *tool = nullptr;
  }
  if (tools)
    tools->DeleteViewTools(this);
}

void ZPView::RefreshViewTools() {
  ZPToolManager* tools = Tools();
  if (!tools)
    return;
  // The id is kept rather than the tool, because the tool object is deleted with the old catalog.
  // If the new catalog has no tool of that id, the first available one is made current instead.
  const uint32_t current = tools->GetCurrentToolID();
  DeleteViewTools();
  MakeToolCatalog();
  tools->SetCurrentToolID(current);
  if (!tools->GetCurrentTool())
    tools->SetFirstAvailableToolCurrent(1);
}

// ---- Mouse ----

int32_t ZPView::MouseDown(double x, double y, uint32_t flags) {
  ZPViewManager* views = ViewManagerZP();
  ZPToolManager* tools = Tools();
  if (!views || views->GetCurrentView() != this || !tools || !AreGridRulerGuidesSupported() ||
      !(flags & 0x1))
    return 0;
  auto* origin = tools->FindTool<ZPMoveRulerOriginTool>();
  auto* guide = tools->FindTool<ZPMoveGuideTool>();
  // The ruler origin is tested first and so wins where its region overlaps a guide's. The order of
  // the four guide tests does not matter, as they all choose the same tool.
  if (origin && ZPMoveRulerOriginTool::IsOverOriginRegion(this, x, y, flags)) {
    tools->SetCurrentTool(origin);
  } else if (guide && (ZPMoveGuideTool::IsOverHorizontalGuideCreation(this, x, y, flags) ||
                       ZPMoveGuideTool::IsOverVerticalGuideCreation(this, x, y, flags) ||
                       ZPMoveGuideTool::IsOverHorizontalGuideMoveRegion(this, x, y, flags) ||
                       ZPMoveGuideTool::IsOverVerticalGuideMoveRegion(this, x, y, flags))) {
    tools->SetCurrentTool(guide);
  }
  // Forgets the saved cursor without restoring it: from the press on, the cursor is the business
  // of the tool in charge. The answer 0 leaves the press unconsumed, so the pane can still offer
  // it to others.
  cursorReplaced_ = 0;
  return 0;
}

int32_t ZPView::MouseMove(double x, double y, uint32_t flags) {
  KWNativeBitmap* display = GetDisplayBitmap();
  // The readout comes before the handle test and does not ask whether this is the current view, so
  // it also follows the pointer over other views that have a display bitmap.
  if (display && !(flags & 0x1)) {
    double vx = x;
    double vy = y;
    DoctoViewCoords(&vx, &vy);
    // The range is tested while the values are still doubles, because converting a double that
    // does not fit into int32_t is undefined. Only coordinates known to lie inside the bitmap
    // reach the casts below.
    if (std::isfinite(vx) && std::isfinite(vy)) {
      // Rounds to the nearest pixel, halves upwards. In a bitmap 640 wide, 639.4 gives pixel 639,
      // while 639.5 gives 640 and is outside; -0.3 still gives 0.
      const double px = std::floor(vx + 0.5);
      const double py = std::floor(vy + 0.5);
      if (px >= 0 && py >= 0 && px < display->width && py < display->height) {
        // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; higher bits are ignored.
        // A pixel of 0xFF8040 gives 255, 128 and 64.
        const uint32_t pixel =
            GetNativePixelKW(display, static_cast<int32_t>(px), static_cast<int32_t>(py));
        KWFloatRGB rgb;
        rgb.red = static_cast<double>(pixel >> 16 & 0xFF);
        rgb.green = static_cast<double>(pixel >> 8 & 0xFF);
        rgb.blue = static_cast<double>(pixel & 0xFF);
        if (ZPViewManager* views = ViewManagerZP())
          views->Info_SetColor(&rgb, 0, 255);
      }
    }
  }
  // The move counts as consumed while a handle cursor is shown, so that nobody else is offered it
  // and changes the cursor back.
  return DoGuideRulerMouseMove(x, y, flags) ? 1 : 0;
}

void ZPView::RestoreHandleCursor() {
  if (cursorReplaced_)
    SetCursor(savedCursor_);
  cursorReplaced_ = 0;
}

bool ZPView::DoGuideRulerMouseMove(double x, double y, uint32_t flags) {
  const ZPViewManager* views = ViewManagerZP();
  if (!views || views->GetCurrentView() != this)
    return false;
  // With a button held the tool in charge shows its own cursor.
  if (!AreGridRulerGuidesSupported() || (flags & 0x3)) {
    RestoreHandleCursor();
    return false;
  }
  ZPToolManager* tools = Tools();
  // A handle is offered only when the catalog holds the tool that would take the press, which
  // matches what MouseDown looks for.
  const bool origin = tools && tools->FindTool<ZPMoveRulerOriginTool>();
  const bool guide = tools && tools->FindTool<ZPMoveGuideTool>();
  // 0 stands for no handle. An existing guide is tested before the creation regions, so where they
  // overlap the cursor is that of moving the guide. A vertical guide moves sideways, hence the
  // horizontal sizing cursor.
  uint32_t cursor = 0;
  if (origin && ZPMoveRulerOriginTool::IsOverOriginRegion(this, x, y, flags))
    cursor = kKWCursorCross;
  else if (guide && ZPMoveGuideTool::IsOverVerticalGuideMoveRegion(this, x, y, flags))
    cursor = kKWCursorSizeHor;
  else if (guide && ZPMoveGuideTool::IsOverHorizontalGuideMoveRegion(this, x, y, flags))
    cursor = kKWCursorSizeVer;
  else if (guide && ZPMoveGuideTool::IsOverVerticalGuideCreation(this, x, y, flags))
    cursor = kKWCursorSizeHor;
  else if (guide && ZPMoveGuideTool::IsOverHorizontalGuideCreation(this, x, y, flags))
    cursor = kKWCursorSizeVer;
  if (cursor == 0) {
    RestoreHandleCursor();
    return false;
  }
  // Saved only when the first handle cursor appears. Going straight from the ruler origin to a
  // guide would otherwise save the cross, and leaving the guide would restore that instead of the
  // tool's cursor.
  if (!cursorReplaced_)
    savedCursor_ = GetCursor();
  SetCursor(cursor);
  cursorReplaced_ = 1;
  return true;
}
