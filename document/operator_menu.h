#pragma once

#include <cstdint>

// The view manager's command for items of the operators menus: the item's attachment is the
// operator kind to add.
inline constexpr uint32_t kViewCommandAddOperator = 72;

// Fills the menu being built (between the caller's InitMenuKW and EndMenuKW) with one item per
// registered operator kind that is not hidden from menus, each sending `commandId` with its
// descriptor attached (KWMenu::attachment, a ZPOperatorDesc*):
// - an item's text is the kind's name text, with "..." appended unless it ends so;
// - kinds with a category go into a submenu of that name (categories equal without regard to
//   ASCII case share one), submenus sorted by name;
// - kinds without one are plain items at the head of the menu, highest menu priority first,
//   followed by a separator when any are there;
// - each submenu lists its items highest menu priority first, equal priorities in
//   registration order.
// Does nothing when no menu is being built or there is no descriptor registry.
void BuildOperatorMenuZP(uint32_t commandId);
