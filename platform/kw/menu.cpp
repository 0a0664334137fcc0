/*
 * Builds and edits a tree of menus held in one state object for the whole process. Builder calls
 * push the menu under construction on a stack, items join the menu on top, and ending the
 * outermost menu moves it into the bar or, for a contextual menu, to the caller. Each parent owns
 * its entries, while stack, parent links and answered pointers are plain addresses that die with
 * their entry. Edits of the bar finish first and then report through one function, which counts
 * structural changes and calls the observer. A chosen item travels back as an event to its
 * section's callback.
 */
#include "platform/kw/menu.h"

#include <algorithm>

#include "platform/kw/ascii.h"

#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/tag_item.h"

namespace {

// Main thread only, like every menu call.
struct MenuState {
  // Kept sorted by Rank: JoinBar relies on that when it looks for a place, and SetMenuBarOrderKW
  // restores it after the ranks change.
  std::vector<std::unique_ptr<KWMenu>> bar;
  // The top-level menu being built, owned here until EndMenuKW hands it to the bar.
  std::unique_ptr<KWMenu> building;
  // The menu being built and its enclosing menus, innermost last.
  std::vector<KWMenu*> stack;
  KWMenuBarObserver observer = nullptr;
  uint64_t generation = 0;
  // The menu being built is a contextual menu (InitPopupMenuKW).
  bool popup = false;
  // SetMenuBarOrderKW's list.
  std::vector<int32_t> order;
};

// A function-local static is built on first use, so menu calls made during static initialization
// find it ready.
MenuState& State() {
  static MenuState state;
  return state;
}

// The observer runs inside this call and may read the bar, so callers finish their edit first. The
// generation is raised before the call, so the observer already sees the new value.
void Changed(bool structure) {
  MenuState& state = State();
  if (structure)
    ++state.generation;
  if (state.observer != nullptr)
    state.observer(structure ? kKWMenuStructureChanged : kKWMenuStateChanged);
}

// A top-level menu's place in the bar's order (lower first).
size_t Rank(int32_t menuId) {
  const std::vector<int32_t>& order = State().order;
  // With the order {1, 0, 4}, menu 1 ranks 0, menu 4 ranks 2 and an unlisted menu 9 takes the
  // place of the 0, rank 1. With {1, 4}, menu 9 ranks 2, the list's size. With an empty list every
  // menu ranks 0.
  auto listed = std::find(order.begin(), order.end(), menuId);
  if (listed == order.end())
    listed = std::find(order.begin(), order.end(), 0);
  return static_cast<size_t>(listed - order.begin());
}

// Puts a new top-level menu after every menu of its place or of an earlier one.
KWMenu* JoinBar(std::unique_ptr<KWMenu> menu) {
  std::vector<std::unique_ptr<KWMenu>>& bar = State().bar;
  const size_t rank = Rank(menu->id);
  // The strict comparison puts the newcomer behind its equals: with ranks 0, 1, 1, 2 in the bar, a
  // new menu of rank 1 goes in at index 3.
  auto place = std::find_if(bar.begin(), bar.end(),
                            [rank](const auto& entry) { return Rank(entry->id) > rank; });
  // The insertion may move the owning pointers, but not the menus they own, so addresses handed
  // out earlier stay valid.
  return bar.insert(place, std::move(menu))->get();
}

// A menu is tested before its contents, and the first match ends the search. With duplicate ids,
// the one found is therefore the first from the top of the bar downwards.
template <typename Visit>
KWMenu* Search(const std::vector<std::unique_ptr<KWMenu>>& items, const Visit& visit) {
  for (const std::unique_ptr<KWMenu>& item : items) {
    if (visit(*item))
      return item.get();
    if (item->isMenu) {
      if (KWMenu* found = Search(item->items, visit))
        return found;
    }
  }
  return nullptr;
}

// Applies `change` to every item of `itemId`; answers whether anything changed.
template <typename Change>
bool ForEachItem(const std::vector<std::unique_ptr<KWMenu>>& items, int32_t itemId,
                 const Change& change) {
  bool changed = false;
  for (const std::unique_ptr<KWMenu>& item : items) {
    // The |= operator evaluates its right side even when `changed` is already true, so every
    // matching item is visited. A menu whose own id equals `itemId` is not changed, only searched.
    if (item->isMenu)
      changed |= ForEachItem(item->items, itemId, change);
    else if (item->id == itemId)
      changed |= change(*item);
  }
  return changed;
}

// Starts at the item itself and climbs to the top: an enabled item inside an enabled submenu of a
// disabled menu is not usable.
bool UsableInBar(const KWMenu* item) {
  for (const KWMenu* menu = item; menu != nullptr; menu = menu->parent) {
    if (!menu->enabled)
      return false;
  }
  return true;
}

}  // namespace

KWMenu* InitMenuKW(int32_t menuId, const char* text, KWKeySection* section) {
  MenuState& state = State();
  auto menu = std::make_unique<KWMenu>();
  menu->id = menuId;
  menu->text = text ? text : "";
  menu->isMenu = true;
  // The plain pointer is taken before ownership moves away, because `menu` is null after the
  // std::move.
  KWMenu* raw = menu.get();
  if (state.stack.empty()) {
    menu->section = section;
    state.building = std::move(menu);
  } else {
    KWMenu* parent = state.stack.back();
    menu->parent = parent;
    menu->section = section ? section : parent->section;
    // A submenu belongs to its parent from the start, so ending it later only has to pop the
    // stack.
    parent->items.push_back(std::move(menu));
  }
  state.stack.push_back(raw);
  return raw;
}

KWMenu* AddMenuItemKW(int32_t itemId, const char* text, uint32_t command) {
  MenuState& state = State();
  if (state.stack.empty())
    return nullptr;
  KWMenu* parent = state.stack.back();
  auto item = std::make_unique<KWMenu>();
  item->id = itemId;
  item->command = command;
  item->text = text ? text : "";
  item->section = parent->section;
  item->parent = parent;
  KWMenu* raw = item.get();
  // No change is reported here: a menu under construction is not in the bar until EndMenuKW puts
  // it there.
  parent->items.push_back(std::move(item));
  return raw;
}

KWMenu* AddMenuItemToKW(KWMenu* menu, int32_t itemId, const char* text, uint32_t command) {
  if (menu == nullptr || !menu->isMenu)
    return nullptr;
  auto item = std::make_unique<KWMenu>();
  item->id = itemId;
  item->command = command;
  item->text = text ? text : "";
  item->section = menu->section;
  item->parent = menu;
  KWMenu* raw = item.get();
  menu->items.push_back(std::move(item));
  // `menu` may also be under construction or part of a contextual menu, and then the observer has
  // nothing to show.
  if (MenuInBarKW(menu))
    Changed(true);
  return raw;
}

namespace {

// Appends a new entry to `menu`, shown at once when the menu is in the bar.
KWMenu* AppendToMenu(KWMenu* menu, std::unique_ptr<KWMenu> entry) {
  entry->parent = menu;
  // Runs after the caller has set its own section, so only a null one is replaced by the menu's.
  if (entry->section == nullptr)
    entry->section = menu->section;
  KWMenu* raw = entry.get();
  menu->items.push_back(std::move(entry));
  if (MenuInBarKW(menu))
    Changed(true);
  return raw;
}

}  // namespace

KWMenu* AddSubMenuToKW(KWMenu* menu, int32_t menuId, const char* text, KWKeySection* section) {
  if (menu == nullptr || !menu->isMenu)
    return nullptr;
  auto submenu = std::make_unique<KWMenu>();
  submenu->id = menuId;
  submenu->text = text ? text : "";
  submenu->isMenu = true;
  submenu->section = section;
  return AppendToMenu(menu, std::move(submenu));
}

KWMenu* AddMenuSeparatorToKW(KWMenu* menu, int32_t itemId) {
  if (menu == nullptr || !menu->isMenu)
    return nullptr;
  auto item = std::make_unique<KWMenu>();
  item->id = itemId;
  item->separator = true;
  return AppendToMenu(menu, std::move(item));
}

void SortSubMenusKW(KWMenu* menu) {
  if (menu == nullptr)
    return;
  std::vector<size_t> slots;
  std::vector<std::unique_ptr<KWMenu>> submenus;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    if (menu->items[i]->isMenu) {
      slots.push_back(i);
      // Moving a submenu out leaves a null entry in `items` until the last loop refills it, so
      // nothing may walk this menu in between.
      submenus.push_back(std::move(menu->items[i]));
    }
  }
  std::stable_sort(submenus.begin(), submenus.end(), [](const auto& a, const auto& b) {
    return kw::CompareNoCaseASCII(a->text, b->text) < 0;
  });
  // For the entries item, "b", separator, "A" the slots are 1 and 3. After sorting, "A" goes to 1
  // and "b" to 3, while the item and the separator stay at 0 and 2.
  for (size_t i = 0; i < slots.size(); ++i)
    menu->items[slots[i]] = std::move(submenus[i]);
  if (slots.size() > 1 && MenuInBarKW(menu))
    Changed(true);
}

KWMenu* InsertSubMenuAfterKW(KWMenu* item, int32_t menuId, const char* text,
                             KWKeySection* section) {
  // A top-level menu has no parent, so nothing can be inserted after it this way.
  if (item == nullptr || item->parent == nullptr)
    return nullptr;
  KWMenu* menu = item->parent;
  auto place = std::find_if(menu->items.begin(), menu->items.end(),
                            [item](const auto& entry) { return entry.get() == item; });
  if (place == menu->items.end())
    return nullptr;
  auto submenu = std::make_unique<KWMenu>();
  submenu->id = menuId;
  submenu->text = text ? text : "";
  submenu->isMenu = true;
  submenu->section = section ? section : menu->section;
  submenu->parent = menu;
  KWMenu* raw = submenu.get();
  menu->items.insert(place + 1, std::move(submenu));
  if (MenuInBarKW(menu))
    Changed(true);
  return raw;
}

bool DeleteMenuKW(int32_t menuId) {
  MenuState& state = State();
  KWMenu* menu = FindMenuKW(menuId);
  if (menu == nullptr)
    return false;
  // A menu without a parent is owned by the bar itself. Erasing the owning entry destroys the menu
  // and everything below it, so pointers into that subtree are dead afterwards.
  std::vector<std::unique_ptr<KWMenu>>& owner = menu->parent ? menu->parent->items : state.bar;
  std::erase_if(owner, [menu](const auto& entry) { return entry.get() == menu; });
  Changed(true);
  return true;
}

void AddMenuSeparatorKW() {
  MenuState& state = State();
  if (state.stack.empty())
    return;
  KWMenu* parent = state.stack.back();
  auto item = std::make_unique<KWMenu>();
  item->separator = true;
  item->section = parent->section;
  item->parent = parent;
  parent->items.push_back(std::move(item));
}

KWMenu* InitPopupMenuKW(KWKeySection* section) {
  MenuState& state = State();
  // InitMenuKW would make this a submenu of whatever is being built, so the stack must be empty.
  if (!state.stack.empty())
    return nullptr;
  KWMenu* menu = InitMenuKW(0, "", section);
  state.popup = true;
  return menu;
}

std::unique_ptr<KWMenu> EndPopupMenuKW() {
  MenuState& state = State();
  // A stack of exactly one means that only the contextual menu's top is left and its submenus have
  // been ended.
  if (!state.popup || state.stack.size() != 1)
    return nullptr;
  state.stack.clear();
  state.popup = false;
  return std::move(state.building);
}

KWMenu* EndMenuKW() {
  MenuState& state = State();
  if (state.stack.empty())
    return nullptr;
  // The top of a contextual menu ends only through EndPopupMenuKW.
  if (state.popup && state.stack.size() == 1)
    return nullptr;
  KWMenu* menu = state.stack.back();
  state.stack.pop_back();
  // A submenu is already among its parent's items, so only an outermost menu goes on to the bar.
  if (!state.stack.empty())
    return menu;
  for (std::unique_ptr<KWMenu>& existing : state.bar) {
    if (existing->id == menu->id) {
      // Replacing in place keeps the position in the bar, and the same id means the same rank, so
      // the bar stays sorted. The old menu and its items are destroyed here.
      existing = std::move(state.building);
      Changed(true);
      return menu;
    }
  }
  JoinBar(std::move(state.building));
  Changed(true);
  return menu;
}

KWMenu* CurrentMenuKW() {
  MenuState& state = State();
  return state.stack.empty() ? nullptr : state.stack.back();
}

const std::vector<std::unique_ptr<KWMenu>>& GetMenuBarKW() { return State().bar; }

KWMenu* FindMenuKW(int32_t menuId) {
  return Search(State().bar, [menuId](const KWMenu& m) { return m.isMenu && m.id == menuId; });
}

KWMenu* FindMenuItemKW(int32_t itemId) {
  if (itemId == 0)
    return nullptr;
  return Search(State().bar, [itemId](const KWMenu& m) {
    return !m.isMenu && !m.separator && m.id == itemId;
  });
}

void EnableMenuItemKW(int32_t itemId, bool enabled) {
  if (itemId == 0)
    return;
  const bool changed = ForEachItem(State().bar, itemId, [enabled](KWMenu& item) {
    // Items already in the wanted state answer false, so repeating a call does not wake the
    // observer. Several items of one id lead to a single notification.
    if (item.separator || item.enabled == enabled)
      return false;
    item.enabled = enabled;
    return true;
  });
  if (changed)
    Changed(false);
}

void CheckMenuItemKW(int32_t itemId, bool checked) {
  if (itemId == 0)
    return;
  const bool changed = ForEachItem(State().bar, itemId, [checked](KWMenu& item) {
    if (item.separator || item.checked == checked)
      return false;
    item.checked = checked;
    return true;
  });
  if (changed)
    Changed(false);
}

void EnableMenuKW(int32_t menuId, bool enabled) {
  KWMenu* menu = FindMenuKW(menuId);
  if (menu == nullptr || menu->enabled == enabled)
    return;
  // The items keep their own flags; ChooseMenuItemKW takes the menu's into account by climbing the
  // parents. Enabling the menu again thus brings back each item's earlier state.
  menu->enabled = enabled;
  Changed(false);
}

void ShowMenuKW(int32_t menuId, bool shown) {
  KWMenu* menu = FindMenuKW(menuId);
  if (menu == nullptr || menu->shown == shown)
    return;
  menu->shown = shown;
  Changed(false);
}

bool MenuInBarKW(const KWMenu* menu) {
  if (menu == nullptr)
    return false;
  // Compares addresses only and never reads through `menu`, which is what lets callers pass a
  // pointer to an entry that may be gone.
  return Search(State().bar, [menu](const KWMenu& m) { return &m == menu; }) != nullptr;
}

uint64_t GetMenuBarGenerationKW() { return State().generation; }

void ClearMenuBarKW() {
  MenuState& state = State();
  state.stack.clear();
  state.building.reset();
  state.order.clear();
  if (state.bar.empty())
    return;
  state.bar.clear();
  Changed(true);
}

void SetMenuBarOrderKW(const std::vector<int32_t>& menuIds) {
  MenuState& state = State();
  // Rank reads this list, so it must be stored before the sort below.
  state.order = menuIds;
  std::vector<const KWMenu*> before;
  for (const std::unique_ptr<KWMenu>& menu : state.bar)
    before.push_back(menu.get());
  // With the menus 4, 1, 9 in the bar and the list {1, 4}, the ranks are 1, 0, 2 and the bar
  // becomes 1, 4, 9.
  std::stable_sort(state.bar.begin(), state.bar.end(),
                   [](const auto& a, const auto& b) { return Rank(a->id) < Rank(b->id); });
  for (size_t i = 0; i < before.size(); ++i) {
    // Sorting neither adds nor drops menus, so both lists have the same length. The first
    // difference is enough for one notification, and an unchanged order gives none.
    if (state.bar[i].get() != before[i]) {
      Changed(true);
      return;
    }
  }
}

int32_t ChooseMenuItemKW(KWMenu* item) {
  // Whether the item is in the bar is not asked, so items of a contextual menu can be chosen in
  // the same way.
  if (item == nullptr || item->isMenu || item->separator || !UsableInBar(item))
    return 0;
  KWKeySection* section = item->section;
  if (section == nullptr || section->callback == nullptr)
    return 0;
  KWEvent event;
  event.type = kKWEventAction;
  event.command = item->command;
  event.menu = item;
  // The event lives on this stack frame, so the callback must not keep its address. The item is
  // not touched after the call, so the callback may delete it.
  section->callback(&event, section->user);
  return 1;
}

void SetMenuBarObserverKW(KWMenuBarObserver observer) { State().observer = observer; }

KWMenu* InsertMenuItemKW(KWKeySection* section, const char* text, uint32_t command,
                         const TagItem* tags) {
  const auto menuId = static_cast<int32_t>(GetTagData(kKWMenuTagMenu, kKWWindowMenuID, tags));
  KWMenu* menu = FindMenuKW(menuId);
  if (menu == nullptr) {
    auto made = std::make_unique<KWMenu>();
    made->id = menuId;
    made->text = menuId == kKWWindowMenuID ? "Window" : "";
    made->isMenu = true;
    // The new menu has no section. An item inserted with a null section then stays without one,
    // and choosing it answers 0, until SetMenuSectionKW supplies it.
    menu = JoinBar(std::move(made));
  }
  auto item = std::make_unique<KWMenu>();
  item->command = command;
  item->text = text ? text : "";
  item->attachment = reinterpret_cast<void*>(GetTagData(kKWMenuTagUserData, 0, tags));
  item->section = section ? section : menu->section;
  item->parent = menu;
  KWMenu* raw = item.get();
  const auto position = static_cast<size_t>(GetTagData(kKWMenuTagPosition, 0, tags));
  // In a menu of three items, position 1 inserts before the second item, while 0, 3 or more
  // append. No position puts an item in front of the first.
  if (position == 0 || position >= menu->items.size())
    menu->items.push_back(std::move(item));
  else
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(position),
                       std::move(item));
  Changed(true);
  return raw;
}

void SetMenuTextKW(KWMenu* item, const char* text) {
  // The membership test comes before any read of the item, since a stale pointer must not be
  // followed.
  if (item == nullptr || !MenuInBarKW(item))
    return;
  const std::string wanted = text ? text : "";
  if (item->text == wanted)
    return;
  item->text = wanted;
  Changed(false);
}

void DeleteMenuItemKW(KWMenu* item) {
  if (item == nullptr || !MenuInBarKW(item) || item->parent == nullptr)
    return;
  // The list is bound before the erase, because the item and its parent link are gone once the
  // entry is removed.
  auto& items = item->parent->items;
  std::erase_if(items, [item](const std::unique_ptr<KWMenu>& entry) {
    return entry.get() == item;
  });
  Changed(true);
}

KWMenu* FindMenuItemByDataKW(int32_t menuId, const void* data) {
  KWMenu* menu = FindMenuKW(menuId);
  if (menu == nullptr)
    return nullptr;
  // Looks at the menu's direct entries only, not into submenus. Null `data` finds the first entry
  // that has no attachment, which can be a separator.
  for (const std::unique_ptr<KWMenu>& item : menu->items)
    if (!item->isMenu && item->attachment == data)
      return item.get();
  return nullptr;
}

void SetMenuSectionKW(KWMenu* menu, KWKeySection* section) {
  if (menu == nullptr)
    return;
  menu->section = section;
  // Reaches direct entries only: a submenu without a section receives this one, but the entries
  // inside it are left as they are.
  for (const std::unique_ptr<KWMenu>& item : menu->items)
    if (item->section == nullptr)
      item->section = section;
}
