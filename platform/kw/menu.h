#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KWKeySection;
struct TagItem;

// Menus as a model free of any toolkit: code builds them between InitMenuKW and EndMenuKW,
// platform/ui shows the menu bar with Qt, and tests read the model. Main thread only.

// A menu, a submenu or one item of a menu.
struct KWMenu {
  // Menus: the menu id (File 1, Time 4, ...). Items: the enabling id (0: not addressed).
  int32_t id = 0;
  // Items: the command sent when chosen.
  uint32_t command = 0;
  std::string text;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  // Top-level menus: false keeps the menu's title out of the bar while the menu has nothing
  // to offer; its items stay in the model.
  bool shown = true;
  // Client data attached to an item (e.g. the import/export interface it stands for).
  void* attachment = nullptr;
  // The section whose callback receives the item's command (inherited from the menu).
  KWKeySection* section = nullptr;
  KWMenu* parent = nullptr;
  // True for menus and submenus, even while empty.
  bool isMenu = false;
  // Menus: their items and submenus, in order.
  std::vector<std::unique_ptr<KWMenu>> items;
};

// Starts a menu: a top-level menu of the menu bar when no menu is being built, else a
// submenu of the one being built. Its items send their commands through `section`.
KWMenu* InitMenuKW(int32_t menuId, const char* text, KWKeySection* section);
// Adds an item to the menu being built; null when none is.
KWMenu* AddMenuItemKW(int32_t itemId, const char* text, uint32_t command);
void AddMenuSeparatorKW();
// Ends the menu being built; a finished top-level menu joins the menu bar (replacing one of
// the same id). Answers the menu.
KWMenu* EndMenuKW();
// A contextual menu: built like a top-level menu (AddMenuItemKW, AddMenuSeparatorKW, submenus
// with InitMenuKW), but EndPopupMenuKW hands it to the caller instead of the menu bar. Null
// while another menu is being built.
KWMenu* InitPopupMenuKW(KWKeySection* section);
// Ends the contextual menu begun by InitPopupMenuKW (null when it is not the menu being
// built: its submenus must be ended first).
std::unique_ptr<KWMenu> EndPopupMenuKW();
// A menu not yet ended is being built (BuildOperatorMenuZP adds to it).
KWMenu* CurrentMenuKW();
// Adds an item to `menu`, a menu or submenu (being built or not), as AddMenuItemKW adds to
// the menu being built; null when `menu` is null or not a menu.
KWMenu* AddMenuItemToKW(KWMenu* menu, int32_t itemId, const char* text, uint32_t command);
// Appends to `menu` (a menu or submenu, being built or not) an empty submenu whose items send
// their commands through `section` (null: the menu's), or a separator carrying the enabling
// id `itemId` (so that it can be found and removed again); null when `menu` is null or not a
// menu.
KWMenu* AddSubMenuToKW(KWMenu* menu, int32_t menuId, const char* text, KWKeySection* section);
KWMenu* AddMenuSeparatorToKW(KWMenu* menu, int32_t itemId);
// Orders the submenus of `menu` by their text, ASCII letters compared without regard to case,
// equal texts keeping their order. Items and separators keep their places; the submenus are
// rearranged among the places submenus held. Nested submenus are not sorted.
void SortSubMenusKW(KWMenu* menu);
// A new, empty submenu placed right after `item` in the item's menu; its items send their
// commands through `section` (null: the menu's). Null when `item` has no menu.
KWMenu* InsertSubMenuAfterKW(KWMenu* item, int32_t menuId, const char* text,
                             KWKeySection* section);
// Removes the first menu or submenu of `menuId` from the bar with all its items; answers
// whether one was there.
bool DeleteMenuKW(int32_t menuId);

// The menu bar's top-level menus, in the order they were added.
const std::vector<std::unique_ptr<KWMenu>>& GetMenuBarKW();
// Depth-first search over the bar: a menu by menu id, an item by enabling id.
KWMenu* FindMenuKW(int32_t menuId);
KWMenu* FindMenuItemKW(int32_t itemId);
// Every item of that enabling id (0 addresses none).
void EnableMenuItemKW(int32_t itemId, bool enabled);
void CheckMenuItemKW(int32_t itemId, bool checked);
// A whole menu or submenu: its items cannot be chosen while it is disabled.
void EnableMenuKW(int32_t menuId, bool enabled);
// Shows or hides a top-level menu's title in the bar (KWMenu::shown).
void ShowMenuKW(int32_t menuId, bool shown);
// True when `menu` is a menu or item of the bar now (a pointer kept by a view of an older bar
// may be stale).
bool MenuInBarKW(const KWMenu* menu);
// Grows with every change of the bar's structure (menus and items added or removed), not with
// texts, enabling or checking, so that a view can tell a rebuild from a refresh of the states.
uint64_t GetMenuBarGenerationKW();
// Removes every menu (and abandons one being built) and forgets the bar's order.
void ClearMenuBarKW();
// The order of the bar's top-level menus by menu id, whoever builds them and whenever: a menu
// listed stands at its place in the list; one not listed (an operator's own menu) stands where
// the list holds 0, or after the listed ones when it holds none; menus of one place keep the
// order they came in. The menus already in the bar are ordered at once. An empty list: the
// order they came in.
void SetMenuBarOrderKW(const std::vector<int32_t>& menuIds);

// Sends the item's command to its section's callback, as a choice in the menu bar does.
// Answers 1 when a callback took it; disabled items (or items of a disabled menu), menus and
// separators answer 0.
int32_t ChooseMenuItemKW(KWMenu* item);

// Tags of InsertMenuItemKW.
inline constexpr uint32_t kKWMenuTagPosition = 0x70b;  // index in the menu; 0 or past the end: last
inline constexpr uint32_t kKWMenuTagMenu = 0x702;      // the menu id to insert into
inline constexpr uint32_t kKWMenuTagUserData = 0x709;  // the item's attachment
// The Window menu, which palettes list themselves in.
inline constexpr int32_t kKWWindowMenuID = 6;
// Inserts an item sending `command` into the menu the tags name (kKWMenuTagMenu; the Window
// menu by default), made as a top-level menu when missing ("Window" for menu 6). `section`
// null: the menu's. Answers the item.
KWMenu* InsertMenuItemKW(KWKeySection* section, const char* text, uint32_t command,
                         const TagItem* tags);
// Rewrites an item's text (a stale pointer is ignored): a change of its state, not of the
// bar's structure, so that a menu on screen keeps its place.
void SetMenuTextKW(KWMenu* item, const char* text);
// Removes an item (not a top-level menu) from its menu (a stale pointer is ignored).
void DeleteMenuItemKW(KWMenu* item);
// The first item of `menuId` whose attachment is `data`, or null.
KWMenu* FindMenuItemByDataKW(int32_t menuId, const void* data);
// Gives a menu (and the items without their own) the section their commands go to.
void SetMenuSectionKW(KWMenu* menu, KWKeySection* section);

// What changed in the bar: its structure (the user interface builds the bar again) or only
// texts, enabling and checks (it updates what it shows in place).
enum KWMenuChange : int32_t {
  kKWMenuStructureChanged = 1,
  kKWMenuStateChanged = 2,
};
// Called after every change of the bar, so the user interface can show it again.
using KWMenuBarObserver = void (*)(KWMenuChange change);
void SetMenuBarObserverKW(KWMenuBarObserver observer);
