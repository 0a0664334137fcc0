// The workspace list's keys, contextual menu, renaming, key boxes and its ties to the viewer's
// selection. Main thread only.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "timeline/action_handler.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/input_context_ext.h"
#include "timeline/quick_pick_context.h"
#include "timeline/timeline.h"
#include "timeline/timeline_edit.h"
#include "timeline/timeline_gadget.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"
#include "palettes/workspace_list_palette.h"
#include "viewer/input_context.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// The events the list takes commands from: a menu choice and a shortcut.
constexpr int32_t kMenuEventType = 15;
constexpr int32_t kShortcutEventType = 24;

// The "WorkspaceList" commands and the channel-type commands.
constexpr uint32_t kMoveUp = 10;
constexpr uint32_t kMoveDown = 11;
constexpr uint32_t kMoveLeft = 12;
constexpr uint32_t kMoveRight = 13;
constexpr uint32_t kFirstTypeCommand = 17;
constexpr uint32_t kResetAllTypes = 27;
constexpr uint32_t kResetSelectedTypes = 28;
// The object-specific channel types of commands 17-21 (exclusive) and 22-26 (toggled).
constexpr uint32_t kTypeOfCommand[] = {1, 2, 8, 4, 16};

// The contextual menu's commands.
constexpr uint32_t kCmdExtension = 73;
constexpr uint32_t kCmdExpressionMenu = 0x3300;
constexpr uint32_t kCmdOpenControls = 13061;
constexpr uint32_t kCmdRename = 13062;
constexpr uint32_t kCmdMathOperations = 13063;
constexpr uint32_t kCmdInExtrapolation = 13064;
constexpr uint32_t kCmdOutExtrapolation = 13065;
constexpr uint32_t kCmdResetRemap = 13066;
constexpr uint32_t kCmdAddKeyframe = 13067;
// ContextCallback subtracts this value from the command to index its table {1, 8, 4, 2, 16}, so
// the five kCmdShowType constants have to stay consecutive and in this order. 13070, for example,
// gives index 2 and therefore type 4.
constexpr uint32_t kCmdShowType1 = 13068;
constexpr uint32_t kCmdShowType8 = 13069;
constexpr uint32_t kCmdShowType4 = 13070;
constexpr uint32_t kCmdShowType2 = 13071;
constexpr uint32_t kCmdShowType16 = 13072;

// The application's commands offered on empty space.
constexpr uint32_t kAppNew = 1;
constexpr uint32_t kAppOpen = 2;
constexpr uint32_t kAppImportWorkspace = 6;
constexpr uint32_t kAppRender = 55;

// Texts.
constexpr uint32_t kStrRename = 5269;
constexpr uint32_t kStrOpenControls = 5270;
constexpr uint32_t kStrSnapshot = 5950;
constexpr uint32_t kStrTypesMenu = 5203;
constexpr uint32_t kStrResetTypes = 5204;

// Notifications the list reacts to.
constexpr uint32_t kRedrawBits = 0x6240000;
constexpr uint32_t kValueBits = 0xb0000;

// The input context's edit status bits and their menu items.
struct EditItem {
  uint32_t status;
  int32_t item;
  uint32_t text;
  uint32_t command;
};
constexpr EditItem kEditItems[] = {{0x1, 203, 5051, 1},
                                   {0x2, 204, 5052, 2},
                                   {0x4, 205, 5053, 3},
                                   {0x80, 206, 5054, 8},
                                   {0x8, 207, 5055, 6}};
// The union of the status bits in kEditItems (0x1 | 0x2 | 0x4 | 0x8 | 0x80), so a separator
// follows exactly when at least one edit item was added. A new row in that table needs its bit
// here too.
constexpr uint32_t kEditSeparatorBits = 0x8f;

// The object-specific channel types of the types submenu, in its order.
struct TypeItem {
  uint32_t type;
  uint32_t text;
  uint32_t command;
};
constexpr TypeItem kTypeItems[] = {{1, 5198, kCmdShowType1},
                                   {8, 5199, kCmdShowType8},
                                   {2, 5200, kCmdShowType2},
                                   {4, 5201, kCmdShowType4},
                                   {16, 5202, kCmdShowType16}};

// Null without host services. Callers test the result, so the list does its work without sending
// anything.
ZPNotificationManager* Notes() {
  return GetHostServicesZP() != nullptr ? NotificationManagerZP() : nullptr;
}
ZPUndoManager* Undo() { return GetHostServicesZP() != nullptr ? UndoManagerZP() : nullptr; }
ZPViewManager* Views() { return GetHostServicesZP() != nullptr ? ViewManagerZP() : nullptr; }

void Send(uint32_t mask) {
  if (ZPNotificationManager* notes = Notes())
    notes->SendNotification(nullptr, mask);
}
void Process() {
  if (ZPNotificationManager* notes = Notes())
    notes->ProcessNotifications();
}
void SendAndProcess(uint32_t mask) {
  Send(mask);
  Process();
}

// A render running now stops (the queue stays): the change makes it stale.
void AbortRenders() {
  if (ZPProcessManager* process = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
    process->Pause();
}

const char* Text(uint32_t id) {
  const char* text = GetStringKW(id);
  return text != nullptr ? text : "";
}

ZPChannelFolder* FolderOf(ChannelHeader* header) {
  if (header == nullptr || !header->IsFolder())
    return nullptr;
  return dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(header));
}

// A row with a value channel (a ChannelInfo), not a folder.
bool IsValueChannel(ChannelHeader* header) {
  return header != nullptr && header->info != nullptr && !header->IsFolder();
}

// A branch row stands for its first child.
ZPFoldEntry* Effective(ZPFoldEntry* entry) {
  // A branch without children stays itself, so the answer is null only for a null entry.
  if (entry != nullptr && entry->IsBranchEntry() && entry->GetFirstChild() != nullptr)
    return entry->GetFirstChild();
  return entry;
}

// Null when the palette is not an action handler. The list can live in such a palette, so callers
// have to test the result before they start an edit.
TLActionHandler* HandlerOf(const KWCGadget* gadget) {
  return gadget != nullptr ? dynamic_cast<TLActionHandler*>(gadget->GetPalette()) : nullptr;
}

TLTimelinePalette* TimelinePalette() {
  ZPViewManager* views = Views();
  return views != nullptr ? views->GetTimelinePalette() : nullptr;
}

bool InTimelinePalette(const KWCGadget* gadget) {
  TLTimelinePalette* timeline = TimelinePalette();
  return timeline != nullptr && gadget != nullptr && timeline->GetListGadget() == gadget;
}

// The enable state of a row with an enable gadget: its folder's own, else its operator's.
int32_t EnableState(ChannelHeader* header) {
  ZPChannelFolder* folder = FolderOf(header);
  if (folder != nullptr && folder->IsEnableStateSupported())
    return folder->GetEnableState();
  // Reached without a null test on the operator: callers check GetOperator() before asking for or
  // setting the state.
  return header->GetOperator()->GetThingEnableState(header);
}
void SetEnableState(ChannelHeader* header, int32_t state) {
  ZPChannelFolder* folder = FolderOf(header);
  if (folder != nullptr && folder->IsEnableStateSupported())
    folder->SetEnableState(state);
  else
    header->GetOperator()->SetThingEnableState(header, state);
}

// The operator and the tracker hear of a finished change of `header`.
void ChannelChangedFinal(ChannelHeader* header) {
  if (ZPOperator* op = header->GetOperator())
    op->ChannelChanged(header, 1);
  if (ZPHostServices* services = GetHostServicesZP())
    services->TrackerChannelChanged(ZPChannelBase::FromHeader(header), 1);
}

// The animatable state of a value channel; a time-remap channel takes its driven siblings
// along (normalised time and time lock follow it).
void SetAnimatableState(ChannelHeader* header, int32_t on) {
  header->SetAnimatable(on);
  if (on)
    RecalcChannelCoeffs(header);
  // Only a time-remapped channel with a parent gets this far. Siblings without a remap channel
  // keep their state, and the channel itself is skipped because it was set above.
  if (header->IsTimeRemapped() && header->GetParent() != nullptr) {
    for (ChannelHeader* sibling = header->GetParent()->FirstChild(); sibling != nullptr;
         sibling = sibling->NextSibling()) {
      if (sibling != header && sibling->HasRemapChannel()) {
        sibling->SetNormalizedTime(on);
        sibling->LockTime(on);
      }
    }
  }
}

// The item of `menu` (depth first) the platform answered for `command`: the one it reports as
// chosen, else the first carrying the command.
KWMenu* FindChosen(KWMenu* menu, uint32_t command) {
  // Several items can share one command: the extrapolation items of a submenu and the extension
  // items differ only in their attachment. The item the platform reports is therefore tried first,
  // since a search by command alone would return the first of them.
  if (KWMenu* chosen = ChosenContextualMenuItemKW(); chosen != nullptr && chosen->command == command)
    return chosen;
  std::vector<KWMenu*> stack{menu};
  while (!stack.empty()) {
    KWMenu* m = stack.back();
    stack.pop_back();
    if (!m->isMenu && !m->separator && m->command == command)
      return m;
    // Children are pushed last to first, so the stack hands them out in menu order and the topmost
    // item with the command wins.
    for (auto it = m->items.rbegin(); it != m->items.rend(); ++it)
      stack.push_back(it->get());
  }
  return nullptr;
}

// Marks the empty-space items that belong to the application.
int32_t kApplicationCommand = 0;

// The gadget whose contextual menu is open; ContextCallback works for it.
ZPFoldEntryListGad* gMenuOwner = nullptr;

}  // namespace

// ---- Renaming ----

void ZPFoldEntryListGad::RenameEntry(ZPFoldEntry* entry) {
  ChannelHeader* header = entry != nullptr ? entry->GetChannel() : nullptr;
  TLActionHandler* handler = HandlerOf(this);
  // The editor belongs to the action handler, so without one there is nowhere to open it and the
  // call does nothing.
  if (header == nullptr || !header->IsRenamable() || handler == nullptr)
    return;
  LineInfo line;
  KWCDrawInfo info(GetItem());
  GetLineInfo(&info, entry, &line, false);
  KWItem* item = GetItem();
  const int32_t width = item != nullptr ? item->width : 0;
  // The handler keeps the row while the editor is open. CellValueChanged reads it back from there,
  // because the callback itself receives only the two texts.
  handler->SetListener(this);
  handler->SetRowToEdit(entry);
  handler->SetEditText(header->GetName() != nullptr ? header->GetName() : "");
  // The box starts a little up and left of the name and is as wide as the space from the name to
  // the item's right edge. With an item 200 wide and a name at 60, it starts at 56 and is 140
  // wide, so it ends at 196.
  handler->SetEditPlacement(this, line.name.left - 4, line.name.top - 2, width - line.name.left,
                            line.name.height + 2, 0);
}

void ZPFoldEntryListGad::CellValueChanged(const char* oldText, const char* newText) {
  TLActionHandler* handler = HandlerOf(this);
  // The row is taken and cleared before anything can return early, so a finished edit leaves no
  // row behind in the handler.
  ZPFoldEntry* entry = handler != nullptr ? handler->GetRowToEdit() : nullptr;
  if (handler != nullptr)
    handler->SetRowToEdit(nullptr);
  ChannelHeader* header = entry != nullptr ? entry->GetChannel() : nullptr;
  if (header == nullptr)
    return;
  // The undo item is built while the channel still carries its old name, so this has to stay ahead
  // of SetName.
  if (ZPChannelBase* channel = ZPChannelBase::FromHeader(header))
    if (Undo() != nullptr)
      new ZPChannelRenameUndoItem(*channel, "Rename", 0);  // the undo list owns it
  ZPOperator* op = header->GetOperator();
  if (op != nullptr && newText != nullptr && newText[0] != '\0') {
    // Any length: the text is cleaned in a copy of its own size.
    std::vector<char> text(newText, newText + std::strlen(newText) + 1);
    ChannelHeader::RemoveInvalidChar(text.data());
    // Copied into a string before SetName, because the pointer from GetName need not survive the
    // change. RefreshExpressionsForRename needs the old name next to the renamed header; the
    // editor's old text stands in when the channel had none.
    const std::string before = header->GetName() != nullptr ? header->GetName()
                               : oldText != nullptr        ? oldText
                                                           : "";
    op->SetName(header, text.data());
    if (ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr)
      workspace->RefreshExpressionsForRename(header, before.c_str());
  }
  SendAndProcess(kNotifyGeneralState);
}

void ZPFoldEntryListGad::CellValueCanceled(const char* /*oldText*/, const char* /*newText*/) {
  if (TLActionHandler* handler = HandlerOf(this))
    handler->SetRowToEdit(nullptr);
}

// ---- Key boxes and controls ----

void ZPFoldEntryListGad::ToggleKeyFramingState(ZPFoldEntry* entry) {
  ChannelHeader* header = entry != nullptr ? entry->GetChannel() : nullptr;
  if (header == nullptr)
    return;
  // Read once before any change; it decides whether the other selected rows follow.
  const bool selected = manager_->IsEntrySelected(entry);
  // The kind of row picks what the box switches. Folders and rows without channel info switch
  // their enable state, a channel with an expression switches the use of it, and the remaining
  // channels switch their animatable state unless they are always key framing.
  if (header->info == nullptr || header->IsFolder()) {
    if (!header->GetEnableGadget() || header->GetOperator() == nullptr)
      return;
    AbortRenders();
    // The new state comes from the clicked row alone and is then given to the whole selection, so
    // mixed rows end up equal. Clicking an enabled row while a disabled one is also selected sets
    // both to 0.
    const int32_t state = EnableState(header) != 0 ? 0 : 1;
    if (!selected) {
      SetEnableState(header, state);
    } else {
      ZPUndoManager* undo = Undo();
      if (undo != nullptr)
        undo->StartUndoSequence();
      // The clicked row is selected too, so this loop covers it and it needs no separate call.
      for (ZPFoldEntry* e = manager_->GetNextSelectedEntry(nullptr, 0, 0); e != nullptr;
           e = manager_->GetNextSelectedEntry(e, 0, 0)) {
        ChannelHeader* h = e->GetChannel();
        if (h == nullptr || !h->GetEnableGadget() || h->GetOperator() == nullptr)
          continue;
        // A value channel has no enable state to follow.
        if (h->info != nullptr && !h->IsFolder())
          continue;
        AbortRenders();
        SetEnableState(h, state);
      }
      if (undo != nullptr)
        undo->EndUndoSequence();
    }
  } else if (header->GetExpression() != nullptr) {
    // Only the clicked row switches here, even when others are selected. The expression stays on
    // the channel; just its use is turned on or off.
    header->SetUsesExpression(header->UsesExpression() ? 0 : 1);
    ChannelChangedFinal(header);
  } else if (!header->IsAlwaysKeyFraming()) {
    const int32_t on = header->IsAnimatable() ? 0 : 1;
    SetAnimatableState(header, on);
    ChannelChangedFinal(header);
    if (selected) {
      for (ZPFoldEntry* e = manager_->GetNextSelectedEntry(nullptr, 0, 1); e != nullptr;
           e = manager_->GetNextSelectedEntry(e, 0, 1)) {
        ChannelHeader* h = e->GetChannel();
        // The clicked row was changed above, so it is skipped. Folders and channels that are
        // always key framing may be in the selection but have no animatable state to follow.
        if (e == entry || !IsValueChannel(h) || h->IsAlwaysKeyFraming())
          continue;
        SetAnimatableState(h, on);
        ChannelChangedFinal(h);
      }
    }
  }
  // Delivers in one go what the changes above queued.
  Process();
}

void ZPFoldEntryListGad::OpenEntryControls(ZPFoldEntry* entry) {
  // A branch row has its controls on its first child, so the channel and the route below both come
  // from that child.
  entry = Effective(entry);
  if (entry == nullptr || entry->GetChannel() == nullptr)
    return;
  ZPRouteDesc* route = entry->GetRouteDesc();
  ZPOperator* op = route != nullptr ? route->GetOperator() : nullptr;
  if (op == nullptr)
    return;
  op->ShowChannel(entry->GetChannel(), route, 1, overrideAutoMode_);
  op->ChannelEntrySelected(entry->GetChannel(), 64);
  Process();
}

// ---- Keys ----

int32_t ZPFoldEntryListGad::OnAction(KWEvent* event) {
  if (event == nullptr ||
      (event->type != kMenuEventType && event->type != kShortcutEventType &&
       event->type != kKWEventAction))
    return 0;
  const uint32_t id = event->command;
  // Ids outside 10-13 and 17-28 answer 0, so the caller can leave the event unhandled. 14 to 16
  // fall in the gap and are refused too.
  if (!(id >= kMoveUp && id <= kMoveRight) && !(id >= kFirstTypeCommand && id <= kResetSelectedTypes))
    return 0;
  bool notify = false;
  ZPFoldEntry* first = manager_->GetNextSelectedEntry(nullptr, 0, 0);
  switch (id) {
    case kMoveUp:
    case kMoveDown: {
      ZPFoldEntry* target = nullptr;
      if (id == kMoveUp) {
        // -1 when nothing is selected. The test below also stops at row 0, so moving up from the
        // top row changes nothing.
        const int32_t row = first != nullptr ? manager_->GetEntryIndex(first) : -1;
        if (row > 0)
          target = manager_->GetEntry(row - 1);
      } else if (first != nullptr) {
        ZPFoldEntry* last = first;
        // Moving down starts from the last selected row, moving up from the first. With rows 3, 4
        // and 6 selected, up goes to 2 and down goes to 7. A category selection counts from its
        // own row instead.
        if (!manager_->IsCategorySelected(first))
          for (ZPFoldEntry* e = first; e != nullptr; e = manager_->GetNextSelectedEntry(e, 0, 0))
            last = e;
        const int32_t row = manager_->GetEntryIndex(last);
        if (row >= 0 && row + 1 < RowCount())
          target = manager_->GetEntry(row + 1);
      }
      if (target != nullptr) {
        MoveSelectionTo(target);
        // The list scrolls only as far as needed to show the target. With 10 visible rows and the
        // top at 0, target row 10 makes the top row 1; a target above the top becomes the top row
        // itself.
        const int32_t row = manager_->GetEntryIndex(target);
        if (row < topRow_)
          SetTopEntry(row, true);
        else if (row >= topRow_ + visibleRows_)
          SetTopEntry(row - visibleRows_ + 1, true);
        notify = true;
      }
      break;
    }
    case kMoveLeft:
      if (first != nullptr) {
        // An open row with children is folded first; a closed or childless row hands the selection
        // to its parent. The root is not a row to select, so a top-level row keeps the selection.
        if (manager_->IsEntryUnfolded(first) && first->GetFirstChild() != nullptr) {
          manager_->FoldEntry(first);
        } else {
          ZPFoldEntry* parent = manager_->GetEntryParent(first);
          if (parent != nullptr && parent != manager_->GetRoot())
            MoveSelectionTo(parent);
        }
        notify = true;
      }
      break;
    case kMoveRight:
      if (first != nullptr) {
        manager_->UnfoldEntry(first, 0);
        notify = true;
      }
      break;
    case kResetAllTypes:
      manager_->ResetAllObjectsSpecificChannels();
      notify = true;
      break;
    case kResetSelectedTypes:
      manager_->ResetSelectedObjectsSpecificChannels();
      notify = true;
      break;
    default: {
      // The ten commands form two runs of five over the same types, and ids below 22 are the
      // exclusive ones. Id 23 gives (23 - 17) % 5 = 1, which is type 2, toggled.
      const uint32_t index = (id - kFirstTypeCommand) % 5;
      manager_->ShowObjectsSpecificChannel(kTypeOfCommand[index], id < kFirstTypeCommand + 5);
      notify = true;
      break;
    }
  }
  // Folding, moving and type changes can all replace the first selected row, so the recorded entry
  // is read again from the manager.
  selected_ = manager_->GetNextSelectedEntry(nullptr, 0, 0);
  // The width is cached by row count. A command can exchange rows and leave the count unchanged,
  // so the cache has to be dropped explicitly.
  InvalidateContentWidth();
  if (notify) {
    if (GetItem() != nullptr)
      Update();
    SendAndProcess(kNotifyGeneralState);
  }
  // Also 1 when there was no row to move to: the id belongs to the list, so the key counts as
  // used.
  return 1;
}

// The viewer's objects and the list's selection change in several steps, and notifications are
// suspended so that nobody reacts to a state in between. The target must not be null.
void ZPFoldEntryListGad::MoveSelectionTo(ZPFoldEntry* target) {
  ZPNotificationManager* notes = Notes();
  if (notes != nullptr)
    notes->SuspendNotification();
  ChannelHeader* header = target->GetChannel();
  // Category rows and rows that are selectable but not editable leave the viewer's current objects
  // alone at this step.
  if (!target->IsCategoryEntry() && (header == nullptr || !header->IsSelectableAndNotEditableHeader()))
    DeHilightAllObjects();
  manager_->DeselectAll(false);
  // For an unavailable target the old selection is already gone and nothing replaces it. A target
  // without a channel header is still selected.
  if (header == nullptr || !header->IsUnavailable())
    manager_->SelectEntry(target, true, true);
  HilightSelectedObjects();
  if (notes != nullptr)
    notes->ResumeNotification();
}

void ZPFoldEntryListGad::ActionFuncBridge(KWEvent* event, void* /*user*/) {
  ZPViewManager* views = Views();
  WSListPalette* palette = views != nullptr ? views->GetWorkspaceListPalette() : nullptr;
  ZPFoldEntryListGad* list = palette != nullptr ? palette->GetListGadget() : nullptr;
  // OnAction runs last in this condition, so it is called only with a valid list and event. If it
  // refuses the id, the event stays unhandled and the current operator is not touched.
  if (list == nullptr || event == nullptr || !list->OnAction(event))
    return;
  event->handled = 1;
  ZPFoldEntry* entry = list->GetSelected();
  if (entry == nullptr)
    return;
  // A branch row has no operator of its own to make current, so its first child supplies both
  // route and channel. `views` cannot be null here, because the list was reached through it.
  ZPFoldEntry* target = Effective(entry);
  if (ZPRouteDesc* route = target->GetRouteDesc())
    views->SetCurrentOperator(route, target->GetChannel());
  if (entry->IsBranchEntry())
    if (TLTimelinePalette* timeline = TimelinePalette())
      timeline->ShowOperatorChannels(target->GetRouteDesc(), target->GetChannel(), 0);
  if ((event->modifiers & 0x800) != 0)
    views->ShowOperatorControls();
}

// ---- Contextual menu ----

int32_t ZPFoldEntryListGad::OnContextualMenu(KWCustomEvent* /*event*/) {
  if (inputContext_ == nullptr)
    return 0;
  // One static section serves every gadget of this class, so `user` is set again at each opening
  // to name the gadget whose menu is shown.
  static KWKeySection menuSection;
  menuSection.name = "WorkspaceListMenu";
  menuSection.callback = &ZPFoldEntryListGad::ContextCallback;
  menuSection.user = this;
  std::unique_ptr<KWMenu> menu = BuildContextualMenu(&menuSection);
  if (!menu)
    return 1;
  gMenuOwner = this;
  const uint32_t command = DisplayContextualMenuKW(menu.get(), -1, -1);
  // 0 means nothing was chosen, so no callback runs.
  if (command != 0) {
    KWMenu* item = FindChosen(menu.get(), command);
    KWEvent event;
    event.type = kMenuEventType;
    event.command = command;
    event.menu = item;
    // Items that came with another section, such as those an operator added, go to that section's
    // callback with its own user pointer. The list's items and items without a section are handled
    // here. The menu lives until this method returns, so the event may point into it.
    if (item != nullptr && item->section != nullptr && item->section->callback != nullptr &&
        item->section != &menuSection)
      item->section->callback(&event, item->section->user);
    else
      ContextCallback(&event, this);
  }
  gMenuOwner = nullptr;
  return 1;
}

std::unique_ptr<KWMenu> ZPFoldEntryListGad::BuildContextualMenu(KWKeySection* section) {
  // The menu is built for the first selected row, not for the pointer position; with nothing
  // selected it offers the application's commands.
  ZPFoldEntry* entry = Effective(manager_->GetNextSelectedEntry(nullptr, 0, 0));
  if (InitPopupMenuKW(section) == nullptr)
    return nullptr;
  KWMenu* menu = CurrentMenuKW();
  if (entry == nullptr) {
    AddMenuItemKW(50, Text(5024), kAppNew);
    AddMenuItemKW(0, Text(5025), kAppOpen);
    AddMenuItemKW(55, Text(5028), kAppImportWorkspace);
    AddMenuItemKW(53, Text(5040), kAppRender);
    // Only the address of the marker matters. The application ids 1, 2 and 6 also occur as edit
    // commands in kEditItems, and this attachment is how ContextCallback tells them apart.
    for (auto& item : menu->items)
      item->attachment = &kApplicationCommand;
    return EndPopupMenuKW();
  }
  ChannelHeader* header = entry->GetChannel();
  const uint32_t status = inputContext_->GetEditStatus();
  // Only commands the input context currently allows are offered. A status of 0x5, for example,
  // adds the items with commands 1 and 3.
  for (const EditItem& e : kEditItems) {
    if ((status & e.status) == 0)
      continue;
    AddMenuItemKW(e.item, Text(e.text), e.command);
  }
  const bool inTimeline = InTimelinePalette(this);
  // Channel rows in the timeline palette get a menu of expression and keyframe commands and leave
  // early; the renaming, type and operator items below are for the other rows.
  if (entry->IsChannelEntry() && inTimeline) {
    if ((status & kEditSeparatorBits) != 0)
      AddMenuSeparatorKW();
    if (header != nullptr && header->GetExpression() != nullptr) {
      AddMenuItemKW(0, Text(5237), kCmdExpressionMenu);
      AddMenuItemKW(0, Text(5236), TLActionHandler::kCmdRemoveExpression);
      AddMenuItemKW(0, Text(5243), TLActionHandler::kCmdSaveExpression);
      AddMenuItemKW(0, Text(5242), TLActionHandler::kCmdLoadExpression);
      AddMenuItemKW(0, Text(5244), TLActionHandler::kCmdKeyframeMath);
      AddMenuItemKW(0, Text(5230), TLActionHandler::kCmdExpressionFromPreset);
    } else {
      AddMenuItemKW(0, Text(5231), TLActionHandler::kCmdExpressionFromPreset);
      AddMenuItemKW(0, Text(5234), TLActionHandler::kCmdExpressionFromValue);
      AddMenuItemKW(0, Text(5242), TLActionHandler::kCmdLoadExpression);
      AddMenuSeparatorKW();
      AddMenuItemKW(0, Text(5186), kCmdAddKeyframe);
      // Each text is a comma-separated list whose first part titles the submenu and whose
      // remaining parts are its items. "A,B,C" gives submenu A with items B and C. An empty text
      // still yields one part, so front() is valid.
      for (uint32_t list : {5195u, 5196u}) {
        const std::string items = Text(list);
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
          const size_t comma = items.find(',', start);
          parts.push_back(items.substr(start, comma == std::string::npos ? std::string::npos
                                                                         : comma - start));
          if (comma == std::string::npos)
            break;
          start = comma + 1;
        }
        KWMenu* sub = AddSubMenuToKW(menu, 0, parts.front().c_str(), nullptr);
        const uint32_t command = list == 5195u ? kCmdInExtrapolation : kCmdOutExtrapolation;
        // The position after the title, counted from 0, travels in the attachment, and
        // ContextCallback stores it as the extrapolation method. The order of the words in the
        // text therefore has to match the method values.
        for (size_t i = 1; i < parts.size(); ++i)
          if (KWMenu* item = AddMenuItemToKW(sub, 0, parts[i].c_str(), command))
            item->attachment = reinterpret_cast<void*>(static_cast<uintptr_t>(i - 1));
      }
      AddMenuItemKW(0, Text(5191), kCmdMathOperations);
      if (header != nullptr && header->IsTimeRemapped())
        AddMenuItemKW(0, Text(5197), kCmdResetRemap);
    }
    // These items carry no entry of their own, so the row is remembered here for the command that
    // opens the expression editor.
    contextMenuEntry_ = entry;
    return EndPopupMenuKW();
  }
  ZPOperator* op = header != nullptr ? header->GetOperator() : nullptr;
  // Controls are offered for an operator's own root channel and for a channel that is a connection
  // point with a reference; other channels get neither this item nor the extensions.
  bool openable = false;
  if (op != nullptr)
    openable = op->RootChannel() == header ||
               op->GetReferenceFromConnectionPoint(header->GetID()) != nullptr;
  if (header != nullptr && header->IsRenamable()) {
    AddMenuSeparatorKW();
    if (KWMenu* item = AddMenuItemKW(333, Text(kStrRename), kCmdRename))
      item->attachment = entry;
  }
  if (inTimeline) {
    const uint32_t supported = manager_->GetObjectsSupportedSpecificChannelTypes();
    if (supported != 0) {
      // An item appears when the objects support its type and is checked when that type is shown
      // now, so the two masks are kept apart.
      const uint32_t shown = manager_->GetObjectsSpecificChannelTypes();
      AddMenuSeparatorKW();
      KWMenu* sub = AddSubMenuToKW(menu, 0, Text(kStrTypesMenu), nullptr);
      for (const TypeItem& t : kTypeItems) {
        if ((supported & t.type) == 0)
          continue;
        if (KWMenu* item = AddMenuItemToKW(sub, 0, Text(t.text), t.command))
          item->checked = (shown & t.type) != 0;
      }
      AddMenuItemToKW(sub, 0, Text(kStrResetTypes), kResetSelectedTypes);
    }
  }
  if (openable) {
    AddMenuSeparatorKW();
    if (KWMenu* item = AddMenuItemKW(222, Text(kStrOpenControls), kCmdOpenControls))
      item->attachment = entry;
  }
  if (entry->GetParent() != nullptr && header != nullptr &&
      !header->IsSelectableAndNotEditableHeader()) {
    // Asked before the extensions are listed, so items the operator appends directly come ahead of
    // them. The row needs a parent, which keeps the root out.
    KWMenu* own = op != nullptr ? op->GetWorkspaceContextualMenu(entry->GetRouteDesc(), header)
                                : nullptr;
    if (openable) {
      bool first = true;
      KWSTLList<ZPDescriptor*> descriptors;
      if (ZPDescriptorManager* all = ZPDescriptorManager::GetManager())
        all->ListDescriptors(descriptors, kSuperClassInputContextExtDesc, ZPClassID(0, 0));
      for (ZPDescriptor* d : descriptors) {
        auto* extension = dynamic_cast<ZPInputContextExtDesc*>(d);
        const char* text = extension != nullptr ? extension->GetMenuText() : nullptr;
        if (text == nullptr)
          continue;
        // The separator waits for the first extension that has a menu text, so none is left over
        // when no extension offers one.
        if (first)
          AddMenuSeparatorKW();
        first = false;
        if (KWMenu* item = AddMenuItemKW(0, text, kCmdExtension))
          item->attachment = extension;
      }
    }
    // Operators append to the menu being built and answer null; a separate menu of their own
    // follows the extensions.
    if (own != nullptr && own != menu) {
      AddMenuSeparatorKW();
      for (auto& item : own->items)
        menu->items.push_back(std::move(item));
      // Moving leaves null pointers behind in the operator's list, so it is emptied. The moved
      // items still name their old menu as parent, which the next loop corrects.
      own->items.clear();
      for (auto& item : menu->items)
        item->parent = menu;
    }
  }
  return EndPopupMenuKW();
}

// Commands pass through three stages: the application's own go straight to the application, the
// list's own run in the switch, and the rest are offered to the palette's action handler and then
// to the view manager.
void ZPFoldEntryListGad::ContextCallback(KWEvent* event, void* user) {
  if (event == nullptr || (event->type != kMenuEventType && event->type != kKWEventAction))
    return;
  auto* owner = static_cast<ZPFoldEntryListGad*>(user);
  if (owner == nullptr)
    owner = gMenuOwner;
  if (owner == nullptr)
    return;
  // What the attachment points to depends on the command: a row, an extension descriptor, the
  // application marker or a small number. It may be cast only inside the case that knows which.
  void* data = event->menu != nullptr ? event->menu->attachment : nullptr;
  // The application's own commands go to the application, which runs them as its menu does.
  if (data == &kApplicationCommand) {
    event->handled = RunApplicationCommandZP(event->command) != 0 ? 1 : 0;
    return;
  }
  TLActionHandler* handler = HandlerOf(owner);
  Timeline* timeline = handler != nullptr ? handler->GetTimeline() : nullptr;
  // The timeline's list manager has priority, so a command from the menu acts on the rows the
  // timeline works with; the gadget's own manager serves when there is no timeline.
  ZPFoldEntryListManager* manager =
      timeline != nullptr && timeline->GetListManager() != nullptr ? timeline->GetListManager()
                                                                    : &owner->GetListManager();
  const uint32_t command = event->command;
  event->handled = 1;
  switch (command) {
    case kResetSelectedTypes:
      manager->ResetSelectedObjectsSpecificChannels();
      SendAndProcess(kNotifyGeneralState);
      return;
    case kCmdOpenControls:
      owner->OpenEntryControls(static_cast<ZPFoldEntry*>(data));
      return;
    case kCmdMathOperations: {
      Timeline* target = timeline;
      if (target == nullptr && GetHostServicesZP() != nullptr)
        target = TimelineZP();
      if (target != nullptr)
        target->DisplayMathOpsRequestor();
      return;
    }
    case kCmdRename:
      // RenameEntry gives the handler the listener, row, text and placement, so it has to run
      // before the edit is armed.
      owner->RenameEntry(static_cast<ZPFoldEntry*>(data));
      if (handler != nullptr)
        handler->ArmEdit(-3, 0);
      return;
    case kCmdShowType1:
    case kCmdShowType8:
    case kCmdShowType4:
    case kCmdShowType2:
    case kCmdShowType16: {
      static constexpr uint32_t kTypes[] = {1, 8, 4, 2, 16};
      const uint32_t type = kTypes[command - kCmdShowType1];
      // A single shown bit is enough to make the command hide the type; it is switched on only
      // when the mask lacks it.
      const bool allShow = (manager->GetObjectsSpecificChannelTypes() & type) != 0;
      manager->SetShowObjectsSpecificChannel(type, !allShow);
      SendAndProcess(kNotifyGeneralState);
      return;
    }
    case kCmdAddKeyframe:
      if (timeline != nullptr) {
        ClearAllSelections(timeline);
        TLAddKeyframe(timeline);
      }
      SendAndProcess(kNotifyUndoList);
      return;
    case kCmdInExtrapolation:
    case kCmdOutExtrapolation:
    case kCmdResetRemap: {
      if (timeline == nullptr)
        return;
      // The snapshot for undo is taken before the loop changes the first channel, and one snapshot
      // covers the whole selection.
      TLSnapshotSelectedChannels(timeline, kStrSnapshot);
      // Undoes the cast made when the submenu was built: the second item of the list arrives as 1.
      // The reset command has no attachment, so the value is 0 there and is not used.
      const auto method = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(data));
      for (ZPFoldEntry* e = manager->GetNextSelectedEntry(nullptr, 0, 1); e != nullptr;
           e = manager->GetNextSelectedEntry(e, 0, 1)) {
        ChannelHeader* h = e->GetChannel();
        if (!IsValueChannel(h))
          continue;
        if (command == kCmdResetRemap)
          ResetRemapChannel(h);
        else if (command == kCmdInExtrapolation)
          h->inExtrapolation = method;
        else
          h->outExtrapolation = method;
        timeline->HandleChannelChange(h, 1);
      }
      // One redraw after the loop serves all changed channels.
      RedrawTimeline(timeline);
      if (TLTimelinePalette* palette = TimelinePalette(); palette && palette->GetPalette())
        palette->Refresh();
      return;
    }
    default:
      break;
  }
  if (handler != nullptr) {
    TLTimelinePalette* palette = TimelinePalette();
    TLTimelineGadget* timelineGadget =
        palette != nullptr && InTimelinePalette(owner) ? palette->GetTimelineGadget() : nullptr;
    uint32_t run = command;
    // Read and cleared before any command runs, so a later command cannot pick up a row from an
    // earlier menu.
    ZPFoldEntry* remembered = owner->contextMenuEntry_;
    owner->contextMenuEntry_ = nullptr;
    // The expression editor opens over the row the menu was opened on.
    if ((command == kCmdExpressionMenu || command == TLActionHandler::kCmdExpressionFromValue) &&
        remembered != nullptr && timelineGadget != nullptr)
      handler->SetRowToEdit(remembered);
    // This command takes two runs of the handler: the first makes the expression from the value,
    // the second opens the expression editor on it. An answer of 0 from the first means there is
    // nothing to edit, and the command ends.
    if (command == TLActionHandler::kCmdExpressionFromValue) {
      if (handler->DoAction(command) == 0)
        return;
      run = kCmdExpressionMenu;
    }
    // A non-zero answer means the handler took the command; only what it declines reaches the view
    // manager.
    if (handler->DoAction(run) != 0)
      return;
  }
  if (ZPViewManager* views = Views())
    views->ActionFunc(command, data);
}

// ---- Notifications and the viewer's selection ----

void ZPFoldEntryListGad::Notification(uint32_t mask) {
  if (GetItem() == nullptr)
    return;
  // Value changes alone redraw only at detail level 0; the other bits redraw at every level.
  if ((mask & kRedrawBits) != 0 ||
      ((mask & kValueBits) != 0 && manager_->GetDetailLevel() == 0))
    Update();
}

// The gadget holds plain pointers to rows it does not own, and they may dangle once the tree
// changes. Any new ZPFoldEntry pointer kept as a member has to be cleared here as well.
void ZPFoldEntryListGad::TreeChanging(KWCHook* /*hook*/) {
  if (TLActionHandler* handler = HandlerOf(this))
    handler->SetRowToEdit(nullptr);
  framedEntry_ = nullptr;
  dragSource_ = nullptr;
  dropTarget_ = nullptr;
  valueDrag_.entry = nullptr;
  selected_ = nullptr;
  contextMenuEntry_ = nullptr;
  if (quickPick_ != nullptr && GetList() != nullptr)
    quickPick_->TreeChanging(*GetList());
}

void ZPFoldEntryListGad::SelectCurrentViewObjects() {
  ZPViewManager* views = Views();
  ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr;
  ZPView* view = views != nullptr ? views->GetCurrentView() : nullptr;
  ZPRouteDesc* route = view != nullptr ? view->GetRoute() : nullptr;
  if (workspace == nullptr || route == nullptr)
    return;
  ZPOperator* own = route->GetOperator();
  // Every other operator of the tree drops its current objects.
  std::vector<ZPOperator*> done{own};
  // `done` starts with the view's own operator, so its objects stay current and can be matched
  // below. It also makes sure an operator with many rows is cleared just once.
  for (ZPFoldEntry* e = manager_->GetNextEntry(nullptr, 0, 0); e != nullptr;
       e = manager_->GetNextEntry(e, 0, 0)) {
    ZPOperator* op = e->GetChannel() != nullptr ? e->GetChannel()->GetOperator() : nullptr;
    if (op == nullptr || std::find(done.begin(), done.end(), op) != done.end())
      continue;
    done.push_back(op);
    op->ClearCurrentObjects();
  }
  manager_->DeselectAll(false);
  // The old selection has been dropped by now, so a view without a row in this list leaves nothing
  // selected.
  ZPFoldEntry* viewEntry = manager_->FindEntry(route, CurrentViewChannel());
  if (viewEntry == nullptr)
    return;
  // Goes along one level only: deeper rows are not selected, even when their objects are
  // highlighted.
  for (ZPFoldEntry* c = manager_->GetFirstChildEntry(viewEntry); c != nullptr;
       c = manager_->GetNextEntrySameLevel(c)) {
    ChannelHeader* h = c->GetChannel();
    if (h != nullptr && h->ObjectIsHilighted())
      manager_->SelectEntry(c, true, true);
  }
}

void ZPFoldEntryListGad::HilightSelectedObjects() {
  if (inputContext_ != nullptr)
    manager_->HilightSelectedObjects();
}

void ZPFoldEntryListGad::DeHilightAllObjects() {
  if (inputContext_ == nullptr)
    return;
  // Clears the objects of all operators, not just of those with rows in this list.
  if (ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr)
    operators->ClearAllCurrentObjects();
}

void ZPFoldEntryListGad::ActivateInputContext() {
  // The context is handed over first, because the next call asks the view manager for its current
  // view and selects from that.
  if (ZPViewManager* views = Views())
    views->SetInputContext(inputContext_, GetPalette(), GetItem());
  SelectCurrentViewObjects();
  if (GetItem() != nullptr)
    Update();
}
