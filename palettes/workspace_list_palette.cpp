#include "palettes/workspace_list_palette.h"

#include <algorithm>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "palettes/host_palette_name.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/expression_editor.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/fold_entry_list_input_context.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrWorkspaceListName = 5261;
// The detail-level menu's texts, item 1 first.
constexpr uint32_t kStrFirstDetailItem = 5266;
// The list's size in the palette, in pixels; the scroll bars run along it.
constexpr int32_t kListWidth = 260;
constexpr int32_t kListHeight = 360;
// Docked: the least side of the list, and what the container's frame takes.
constexpr int32_t kMinListSide = 48;
constexpr int32_t kDockedInset = 4;
// A list event's modifier that also brings the operator's controls to front.
constexpr uint32_t kShowControlsModifier = 0x800;
// Application ticks between the ticks handed to the list (200 ms at the default 20 ms tick).
constexpr int32_t kArmTickPeriod = 10;
// Structure or connection changes: the rows change.
constexpr uint32_t kRowsChanged = kNotifyChannelStructure | kNotifyConnections;

bool IsDetailLevel(int32_t level) { return level >= 0 && level <= 2; }

void ProcessPending() {
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ProcessNotifications();
}

}  // namespace

WSListPalette::WSListPalette()
    : ZPViewPalette(nullptr, kStrWorkspaceListName, kNotifyPriorityListPalette),
      TLActionHandler(TimelineZP()) {
  options_ |= 0x10E;
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    detailLevel_ = db->FindOrAddEntry<int32_t>(SuperClassID(), &id, ClassName(), "ListDetailLevel",
                                               kDefaultDetailLevel);
  } else {
    detailLevel_ = &detailLevelFallback_;
  }
  // A level no menu item stands for (an edited or damaged settings file) is the default.
  if (!IsDetailLevel(*detailLevel_))
    *detailLevel_ = kDefaultDetailLevel;
  if (ZPFoldEntryList* tree = RootListZP()) {
    manager_ = std::make_unique<ZPFoldEntryListManager>(*tree, *this);
    manager_->SetDetailLevel(*detailLevel_);
  }
}

WSListPalette::~WSListPalette() {
  // The window outlives this part of the object (the base closes it): it must not show the
  // menu or reach the gadget once they are gone.
  ReleaseListGadget();
  if (KWPalette* window = GetPalette()) {
    PushCurrentPaletteKW(window);
    AttachGadgetMenuKW(kDetailMenuButtonId, nullptr);
    PopCurrentPaletteKW();
  }
}

ZPClassID WSListPalette::ClassID() const { return ZPClassID(0x784725C4u, 0x768F1019u); }

const char* WSListPalette::GetName() const {
  return HostPaletteNameZP(kStrWorkspaceListName, "Workspace");
}

int32_t WSListPalette::GetDetailLevel() const {
  return IsDetailLevel(*detailLevel_) ? *detailLevel_ : kDefaultDetailLevel;
}

void WSListPalette::CheckDetailItem(int32_t item) {
  if (!menu_)
    return;
  for (auto& entry : menu_->items)
    entry->checked = entry->id == item;
}

// Docked, the list fills its container with the scroll bars along it; floating it has its
// own size.
void WSListPalette::ListSize(int32_t bar, int32_t* width, int32_t* height) const {
  ZPViewManager* views = ViewManagerZP();
  int32_t roomWidth = 0;
  int32_t roomHeight = 0;
  if (views != nullptr && views->GetScreenMode())
    views->GetContainerSize(kPaletteWorkspaceList, &roomWidth, &roomHeight);
  if (roomWidth <= 0 || roomHeight <= 0)
    return;
  const int32_t margin = 2 * GetStyleMetricKW(kKWMetricGadgetSpacing) + kDockedInset;
  *width = std::max(kMinListSide, roomWidth - bar - margin);
  *height = std::max(kMinListSide, roomHeight - bar - margin);
}

void WSListPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  if (!manager_)
    return;
  if (!menu_ && InitPopupMenuKW(nullptr) != nullptr) {
    for (int32_t item = 1; item <= kDetailItems; ++item) {
      const uint32_t text = kStrFirstDetailItem + static_cast<uint32_t>(item - 1);
      AddMenuItemKW(item, HostPaletteNameZP(static_cast<int32_t>(text), ""),
                    static_cast<uint32_t>(item));
    }
    menu_ = EndPopupMenuKW();
  }
  CheckDetailItem(DetailItemOf(GetDetailLevel()));

  // A window built again (the user reopened it) gets a new gadget: the old one went with
  // the old window.
  ReleaseListGadget();
  context_ = std::make_unique<ZPFoldEntryListInputContext>(manager_.get(),
                                                           ZPFoldEntryListGad::GetKeySection());
  gadget_ = std::make_unique<ZPFoldEntryListGad>(this, kListGadgetId, *manager_);
  gadget_->ShowHierarchyLines(1);
  gadget_->EnableObjectEnabling(1);
  gadget_->SetInputContext(context_.get());
  // One colour for every row: the list has no stripes.
  gadget_->ChangeBackgroundColors(gadget_->GetBackgroundColor(0), gadget_->GetBackgroundColor(0));

  const int32_t bar = std::max(1, GetStyleMetricKW(kKWMetricScrollerWidth));
  int32_t width = kListWidth;
  int32_t height = kListHeight;
  ListSize(bar, &width, &height);
  InitGroupKW();
  const TagItem listTags[] = {{kKWTagWidth, static_cast<uintptr_t>(width)},
                              {kKWTagHeight, static_cast<uintptr_t>(height)},
                              {TAG_DONE, 0}};
  gadget_->BuildUI(0, 0, 2, "", listTags);
  const TagItem hTags[] = {{kKWTagWidth, static_cast<uintptr_t>(width)},
                           {kKWTagHeight, static_cast<uintptr_t>(bar)},
                           {TAG_DONE, 0}};
  KWItem* horizontal = AddGadgetKW(kHorizontalScrollId, kKWPlaceBelow, kListGadgetId,
                                   kKWItemScroller, 6, 0, hTags);
  const TagItem buttonTags[] = {{kKWTagWidth, static_cast<uintptr_t>(bar)},
                                {kKWTagHeight, static_cast<uintptr_t>(bar)},
                                {TAG_DONE, 0}};
  AddGadgetLabelKW(kDetailMenuButtonId, kKWPlaceRightOf | kKWPlaceTopAlign,
                   kHorizontalScrollId, kKWItemButton, 0, "", buttonTags);
  AttachGadgetMenuKW(kDetailMenuButtonId, menu_.get());
  const TagItem vTags[] = {{kKWTagWidth, static_cast<uintptr_t>(bar)},
                           {kKWTagHeight, static_cast<uintptr_t>(height)},
                           {TAG_DONE, 0}};
  KWItem* vertical = AddGadgetKW(kVerticalScrollId, kKWPlaceRightOf | kKWPlaceTopAlign,
                                 kListGadgetId, kKWItemScroller, 6, 0, vTags);
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  gadget_->SetSliders(horizontal, vertical);
  if (gadget_->GetItem() != nullptr)
    gadget_->Update();
  // A floating window may be made smaller than the list was built: down to the least list.
  if (KWPalette* building = BuildingPaletteKW(); building != nullptr && building->container == nullptr) {
    building->shrinkWidth = std::max(0, width - kMinListSide);
    building->shrinkHeight = std::max(0, height - kMinListSide);
  }
}

void WSListPalette::FitListToPage(int32_t pageWidth, int32_t pageHeight) {
  KWPalette* window = GetPalette();
  KWItem* list = gadget_ ? gadget_->GetItem() : nullptr;
  // Docked, the list follows its container when it is built (ListSize).
  if (window == nullptr || list == nullptr || window->container != nullptr)
    return;
  KWItem* vertical = window->FindItem(kVerticalScrollId);
  KWItem* horizontal = window->FindItem(kHorizontalScrollId);
  KWItem* button = window->FindItem(kDetailMenuButtonId);
  if (vertical == nullptr || horizontal == nullptr || button == nullptr)
    return;
  // What is not the list (scroll bars, button, margins) keeps its size.
  const int32_t width =
      std::max(kMinListSide, pageWidth - (window->GetContentWidth() - list->width));
  const int32_t height =
      std::max(kMinListSide, pageHeight - (window->GetContentHeight() - list->height));
  if (width == list->width && height == list->height)
    return;
  const int32_t dx = width - list->width;
  const int32_t dy = height - list->height;
  ForgetCellEdit();
  // The bars and the button have no bitmap: their rectangles are all they have. The list is
  // sized last, which shows every item in its new place.
  vertical->left += dx;
  vertical->height = height;
  horizontal->top += dy;
  horizontal->width = width;
  button->left += dx;
  button->top += dy;
  window->shrinkWidth = width - kMinListSide;
  window->shrinkHeight = height - kMinListSide;
  if (!SizeItemKW(list, width, height))
    return;
  gadget_->InvalidateContentWidth();
  gadget_->Update();
}

int32_t WSListPalette::OnSetup(KWPaletteEvent* event) {
  // A gadget has ticks only while it is pressed; an edit armed by a press on a name opens
  // after the release, on the ticks this palette hands on (EventHandler). They are spaced so
  // that the edit opens only after a double click's second press would have come, which
  // gives it up.
  SetPeriodicEvent(kArmTickPeriod);
  return ZPViewPalette::OnSetup(event);
}

int32_t WSListPalette::EventHandler(KWPaletteEvent* event) {
  if (event == nullptr)
    return 0;
  if (event->type == kKWPalPageSized) {
    FitListToPage(event->x, event->y);
    return 1;
  }
  if (event->type == kKWPalPeriodic) {
    if (gadget_ && gadget_->GetItem() != nullptr && GetRowToEdit() != nullptr &&
        GetArmedTick() != 0) {
      KWCustomEvent tick;
      tick.code = kKWCustomTick;
      tick.palette = GetPalette();
      tick.item = gadget_->GetItem();
      gadget_->OnTick(&tick);
    }
    return 0;
  }
  int32_t handled = 0;
  if (event->type == kKWPalMenu) {
    // The detail-level button reports its menu's choice.
    const int32_t item = static_cast<int32_t>(event->command);
    if (item >= 1 && item <= kDetailItems) {
      ChooseDetailItem(item);
      handled = 1;
    }
  } else if (event->type == kKWPalGadget && event->item != nullptr && gadget_) {
    switch (event->item->id) {
      case kListGadgetId:
        if (gadget_->GetCurrentEvent() == ZPFoldEntryListGad::kEventSelectionChanged)
          OnListSelection(event->modifiers);
        handled = 1;
        break;
      case kVerticalScrollId:
        gadget_->SetTopEntry(event->item->intValue, true);
        handled = 1;
        break;
      case kHorizontalScrollId:
        gadget_->SetXOffset(event->item->intValue, true);
        handled = 1;
        break;
      default:
        break;
    }
  }
  // Only after what the user did here: window events also come while the application goes.
  if (handled)
    ProcessPending();
  return handled;
}

void WSListPalette::OnListSelection(uint32_t modifiers) {
  ZPFoldEntry* entry = gadget_->GetSelected();
  ZPViewManager* views = ViewManagerZP();
  if (entry == nullptr || views == nullptr)
    return;
  // A branch row stands for the operators it groups: the first one is made current.
  const bool branch = entry->IsBranchEntry() && entry->GetFirstChild() != nullptr;
  ZPFoldEntry* target = branch ? entry->GetFirstChild() : entry;
  ZPRouteDesc* route = target->GetRouteDesc();
  if (route == nullptr)
    return;
  views->SetCurrentOperator(route, target->GetChannel());
  if (branch)
    if (TLTimelinePalette* timeline = views->GetTimelinePalette())
      timeline->ShowOperatorChannels(route, target->GetChannel(), 0);
  if (modifiers & kShowControlsModifier)
    views->ShowOperatorControls();
}

void WSListPalette::ChooseDetailItem(int32_t item) {
  if (item < 1 || item > kDetailItems)
    return;
  // The button shows the menu as it stands when clicked: the check is all it needs.
  CheckDetailItem(item);
  *detailLevel_ = kDetailItems - item;
  if (manager_)
    manager_->SetDetailLevel(*detailLevel_);
  if (gadget_ && gadget_->GetItem() != nullptr) {
    gadget_->InvalidateContentWidth();
    gadget_->Update();
  }
}

void WSListPalette::ForgetCellEdit() {
  if (ExpressionEditor* editor = GetEditor())
    if (editor->IsEditing())
      editor->CancelCellEditing();
  SetRowToEdit(nullptr);
  SetListener(nullptr);
  SetEditPlacement(nullptr, 0, 0, 0, 0, 0);
}

void WSListPalette::ReleaseListGadget() {
  if (!gadget_ && !context_)
    return;
  ForgetCellEdit();
  // Each goes once: the gadget, which points at its input context, first.
  gadget_.reset();
  context_.reset();
}

void WSListPalette::DestroyUI() { ReleaseListGadget(); }

void WSListPalette::Notification(uint32_t mask) {
  if ((mask & kRowsChanged) != 0 && gadget_ && gadget_->GetItem() != nullptr)
    gadget_->Update();
}

void WSListPalette::RevealOperator(ZPRouteDesc* route) {
  if (route == nullptr || !manager_ || !gadget_ || gadget_->GetItem() == nullptr)
    return;
  ZPFoldEntry* entry = manager_->FindEntry(route, static_cast<ChannelHeader*>(nullptr));
  if (entry == nullptr)
    return;
  manager_->UnfoldEntry(entry, 0);
  gadget_->InvalidateContentWidth();
  gadget_->Update();
}
