// The view manager's commands: the "ViewManager" key section, the edit and view menus, and
// the handlers their choices and shortcuts reach.

#include "viewer/view_manager.h"

#include <algorithm>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/marker_list.h"
#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_menu.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/view_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/kw/time_value.h"
#include "platform/ui/floating_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "render/process_manager.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/input_context_ext.h"
#include "timeline/timeline_palette.h"
#include "viewer/input_context.h"
#include "viewer/monitor_table.h"
#include "viewer/time_manager.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager_internal.h"
#include "viewer/view_pane.h"

using namespace view_manager_internal;

namespace {


// The section's table, in the order the keyboard file's readers expect. Pan, NewWindow,
// ConformWindow, ScreenMode, the view selections and the view aids have no action here: the
// host reads Pan's key itself, and the others belong to the views' own sections, which a
// binding here would shadow.
const KWKeyCommand kViewManagerCommands[] = {
    {"Cut", kCmdCut},
    {"Copy", kCmdCopy},
    {"Paste", kCmdPaste},
    {"SelectAll", kCmdSelectAll},
    {"SelectNone", kCmdSelectNone},
    {"Delete", kCmdDelete},
    {"DeleteAll", kCmdDeleteAll},
    {"Duplicate", kCmdDuplicate},
    {"AddOperatorMarker", kCmdAddOperatorMarker},
    {"ProcessTree", kCmdProcessTree},
    {"FootageLib", kCmdFootageLib},
    {"Back", kCmdBack},
    {"Forward", kCmdForward},
    {"HidePalettes", kCmdHidePalettes},
    {"ExpandTimeline", kCmdExpandTimeline},
    {"ExpandWorkspace", kCmdExpandWorkspace},
    {"Undo", kCmdUndo},
    {"Redo", kCmdRedo},
    {"Pan", kViewCommandPan},
    {"NewWindow", kCmdNewWindow},
    {"ShowGrid", kCmdShowGrid},
    {"ShowGuides", kCmdShowGuides},
    {"ShowRulers", kCmdShowRulers},
    {"ShowZones", kCmdShowZones},
    {"ZoomIn", kCmdZoomIn},
    {"ZoomOut", kCmdZoomOut},
    {"ZoomInNoResize", kCmdZoomInNoResize},
    {"ZoomOutNoResize", kCmdZoomOutNoResize},
    {"FitWindow", kCmdFitWindow},
    {"ConformWindow", kCmdConformWindow},
    {"ScreenMode", kCmdScreenMode},
    {"Home", kCmdHome},
    {"SelectView1", kCmdSelectView1},
    {"SelectView2", kCmdSelectView1 + 1},
    {"SelectView3", kCmdSelectView1 + 2},
    {"SelectView4", kCmdSelectView1 + 3},
    {"SelectView5", kCmdSelectView1 + 4},
    {"SelectView6", kCmdSelectView1 + 5},
    {"SelectView7", kCmdSelectView1 + 6},
    {"SelectView8", kCmdSelectView1 + 7},
    {"SelectView9", kCmdSelectView1 + 8},
    {"SelectView10", kCmdSelectView1 + 9},
    {"ShowToolbar", kCmdShowToolbar},
    {"ShowWorkspace", kCmdShowWorkspace},
    {"ShowTimeline", kCmdShowTimeline},
    {"ShowAudio", kCmdShowAudio},
    {"ShowTracker", kCmdShowTracker},
    {"ShowOperatorControls", kCmdShowOperatorControls},
    {"ShowOperatorBin", kCmdShowOperatorBin},
    {"ShowFavorites", kCmdShowFavorites},
    {"SelectSetup1", kCmdSelectSetup1},
    {"SelectSetup2", kCmdSelectSetup1 + 1},
    {"SelectSetup3", kCmdSelectSetup1 + 2},
    {"SelectSetup4", kCmdSelectSetup1 + 3},
    {"SelectSetup5", kCmdSelectSetup5},
    {"UseViewLut1", kCmdUseViewLut1},
    {"UseViewLut2", kCmdUseViewLut1 + 1},
    {"UseViewLut3", kCmdUseViewLut1 + 2},
    {"UseViewLut4", kCmdUseViewLut1 + 3},
    {"UseViewLut5", kCmdUseViewLut5},
    {"UseNoLut", kCmdUseNoLut},
    {"EditLut", kCmdEditLut},
    {"CycleToNextPane", kCmdCycleToNextPane},
    {"CycleToPreviousPane", kCmdCycleToPreviousPane},
    {"None", 0},
};

// While a modal dialog or loop runs (the environment's modal bits), only commands that change
// no document may run. Not the views' wheel mask, though the value is the same.
constexpr int32_t kModalCommandMask = 0x60007;

// The edit command's undo label, the bit its Backup records, and whether the clipboards are
// emptied and the general state sent.
struct EditCommandInfo {
  // The command's id is the key EditCommand looks a row up by; an id without a row does nothing
  // there.
  uint32_t id;
  int32_t backupLabel;  // 0: no backup
  uint32_t backupBit;
  // Stops the process manager before the document is touched. The two selection commands leave it
  // false, as they change no content.
  bool pause;
  // Set where the command puts new content on a clipboard or duplicates, so that old clipboard
  // content does not linger beside the new.
  bool emptyClipboards;
  // Send kNotifyGeneralState once the context has done the edit; set here for the three commands
  // that remove something.
  bool general;
};
// A row is read left to right as the steps EditCommand takes. Cut, for example, pauses processing,
// backs up under text 5936 with bit 0x1, empties the clipboards, cuts, then sends the general
// state. Paste, by contrast, just pauses and pastes: it must not empty the clipboards it is about
// to read. Paste and Duplicate have label 0, so no Backup call is made for them here.
constexpr EditCommandInfo kEditCommands[] = {
    {kCmdCut, 5936, 0x1, true, true, true},
    {kCmdCopy, 0, 0, true, true, false},
    {kCmdPaste, 0, 0, true, false, false},
    {kCmdSelectAll, 0, 0, false, false, false},
    {kCmdSelectNone, 0, 0, false, false, false},
    {kCmdDelete, 5938, 0x8, true, false, true},
    {kCmdDeleteAll, 5939, 0x40, true, false, true},
    {kCmdDuplicate, 0, 0, true, true, false},
};

// Passed to the undo item as a text number, not as text, unlike the backup labels above, which go
// through Text() first.
constexpr int32_t kStrAddMarkerUndo = 5956;

// The operator kind an operators-menu item stands for, when that kind is still registered:
// a menu may outlive the descriptors it was built from.
ZPOperatorDesc* RegisteredOperatorDesc(void* attachment) {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!attachment || !descriptors)
    return nullptr;
  // The kinds are listed afresh at each call and the attachment is looked for among them. It is
  // compared as an address and not dereferenced, so a pointer to a descriptor that has gone simply
  // matches nothing and gives null.
  KWSTLList<ZPDescriptor*> kinds;
  descriptors->ListDescriptors(kinds, kSuperClassOperatorDesc, ZPClassID(0, 0));
  for (ZPDescriptor* kind : kinds) {
    auto* desc = dynamic_cast<ZPOperatorDesc*>(kind);
    // The comparison is made on the ZPOperatorDesc pointer after the cast. With several base
    // classes its address can differ from that of the ZPDescriptor, so a menu item must store the
    // ZPOperatorDesc pointer for this to match.
    if (desc && static_cast<void*>(desc) == attachment)
      return desc;
  }
  return nullptr;
}

void PauseProcessing() {
  // The host services are asked for first, because ProcessManagerZP is reached through them;
  // without a host there is nothing to pause and the call does nothing.
  if (ZPProcessManager* process = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
    process->Pause();
}



}  // namespace

// The pointer carries no length. The table's last entry is {"None", 0}, so new commands go in
// before it.
const KWKeyCommand* view_manager_internal::ViewManagerCommands() { return kViewManagerCommands; }

// A list gadget's palette (workspace list, timeline) makes the gadget's input context current
// when it is shown, so the keys and edit commands go to the list at once.
void view_manager_internal::ActivateListInputContext(ZPViewPalette* palette) {
  // Stays null for a palette of another kind, and for a null palette, since dynamic_cast of null
  // gives null; the call then does nothing. The two kinds tested here must match those in
  // DeactivateListInputContext, or a list could take the input context and not give it back.
  ZPFoldEntryListGad* list = nullptr;
  if (auto* workspaceList = dynamic_cast<WSListPalette*>(palette))
    list = workspaceList->GetListGadget();
  else if (auto* timeline = dynamic_cast<TLTimelinePalette*>(palette))
    list = timeline->GetListGadget();
  if (list != nullptr && list->GetInputContext() != nullptr)
    list->ActivateInputContext();
}

void view_manager_internal::DeactivateListInputContext(ZPViewManager* views,
                                                       ZPViewPalette* palette) {
  ZPFoldEntryListGad* list = nullptr;
  if (auto* workspaceList = dynamic_cast<WSListPalette*>(palette))
    list = workspaceList->GetListGadget();
  else if (auto* timeline = dynamic_cast<TLTimelinePalette*>(palette))
    list = timeline->GetListGadget();
  // The context is cleared just when it is this list's own. If the user has since moved to a view
  // or another list, hiding this palette must not take the keys away from there.
  if (views != nullptr && list != nullptr && list->GetInputContext() != nullptr &&
      views->GetCurrentInputContext() == list->GetInputContext())
    views->SetInputContext(nullptr, nullptr, nullptr);
}

// The user pointer must be the ZPViewManager itself, as it is cast back without a check of its
// type.
void ZPViewManager::KeySectionCallback(KWEvent* event, void* user) {
  auto* manager = static_cast<ZPViewManager*>(user);
  if (!manager || !event || event->type != kKWEventAction)
    return;
  // A menu choice goes through both functions. MenuFunc serves the two commands that need the
  // item's attachment, which ActionFunc is not given; ActionFunc then serves the plain commands,
  // and its tail processes the notifications that either of them sent.
  if (event->menu)
    manager->MenuFunc(event);
  manager->ActionFunc(event->command, nullptr);
  // Set whether or not the command had an effect, so a command refused for want of a view or
  // during a modal state still counts as handled.
  event->handled = 1;
}

void ZPViewManager::MenuFunc(KWEvent* event) {
  // Palette items share one command, so the attachment is what tells them apart.
  if (event && event->menu && event->command == kTogglePaletteCommand) {
    // The item's attachment is its palette, which may be gone: it is only compared, never
    // used, until a palette that still exists matches it.
    const void* wanted = event->menu->attachment;
    for (ZPViewPalette* palette : GetHostPalettes())
      if (palette == wanted) {
        TogglePalette(palette);
        return;
      }
    // The current operator's own palettes are searched after the host's. They are listed as
    // ZPOperatorPalette, and one that is not also a ZPViewPalette is passed over by the cast.
    ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
    if (op != nullptr)
      for (ZPOperatorPalette* candidate : op->GetViewPalettes())
        if (auto* palette = dynamic_cast<ZPViewPalette*>(candidate); palette && palette == wanted) {
          TogglePalette(palette);
          return;
        }
    // No living palette matched, so the item is stale and the choice is dropped.
    return;
  }
  if (!event || !event->menu || event->command != kViewCommandAddOperator)
    return;
  // The kind and the input context are both checked before a workspace is made, so a stale item,
  // or a choice with no context to receive the operator, leaves no empty workspace behind.
  ZPOperatorDesc* desc = RegisteredOperatorDesc(event->menu->attachment);
  if (!desc || !currentInputContext_)
    return;
  // Done before AddOperator so that the new operator has a current workspace to go into.
  if (GetHostServicesZP() && !CurrentWorkspaceZP())
    CreateNewCurrentWorkspaceZP();
  currentInputContext_->AddOperator(desc, 0);
}

void ZPViewManager::BuildOperatorsMenu() {
  // The menu is built once; a later call finds it by its id and leaves it alone, so operator kinds
  // registered since then are not added here.
  if (FindMenuKW(kOperatorsMenuID))
    return;
  InitMenuKW(kOperatorsMenuID, "Operators", &keySection_);
  BuildOperatorMenuZP(kViewCommandAddOperator);
  EndMenuKW();
  ShowOperatorsMenuState();
}

void ZPViewManager::BuildMenus() {
  // One row of a menu; the rows are added in the order they are written.
  struct Item {
    int32_t id;  // 0: a separator
    int32_t text;
    uint32_t command;
  };
  const auto add = [](std::initializer_list<Item> items) {
    for (const Item& item : items) {
      if (item.id == 0)
        AddMenuSeparatorKW();
      else
        AddMenuItemKW(item.id, Text(item.text), item.command);
    }
  };
  // InitMenuKW and EndMenuKW pair up like brackets: what is added between them goes into the menu
  // begun last. The edit menu is closed before the view menu begins, while the display LUT and
  // window menus begin and end inside the view menu, which is why two ends stand together at the
  // bottom.
  InitMenuKW(kMenuEdit, Text(5048), &keySection_);
  add({{201, 5049, kCmdUndo},
       {202, 5050, kCmdRedo},
       {0, 0, 0},
       {210, 5059, kCmdSelectAll},
       {211, 5060, kCmdSelectNone},
       {0, 0, 0},
       {203, 5051, kCmdCut},
       {204, 5052, kCmdCopy},
       {205, 5053, kCmdPaste},
       {206, 5054, kCmdDuplicate},
       {207, 5055, kCmdDelete},
       {208, 5056, kCmdDeleteAll},
       {0, 0, 0},
       {209, 5057, kCmdAddOperatorMarker},
       {0, 0, 0}});
  // Not a command: UpdateMenu keeps its text saying where the edits above go.
  if (KWMenu* target = AddMenuItemKW(kItemEditTarget, Text(kStrEditsInView), 0))
    target->enabled = false;
  EndMenuKW();

  InitMenuKW(kMenuView, Text(5085), &keySection_);
  add({{212, 5043, kCmdProcessTree},
       {213, 5044, kCmdFootageLib},
       {0, 0, 0},
       {215, 5139, kCmdBack},
       {216, 5140, kCmdForward},
       {0, 0, 0},
       {217, 5123, kCmdZoomIn},
       {218, 5124, kCmdZoomOut},
       {kItemHome, kStrHome, kCmdHome},
       {219, 5126, kCmdFitWindow},
       {221, 5129, kCmdAlwaysOnTop},
       {0, 0, 0}});
  InitMenuKW(kMenuDisplayLut, Text(5130), &keySection_);
  add({{225, 5131, kCmdUseNoLut}});
  // Item ids, texts and commands all count up with the slot: slot 1 is item 226 with text 5132 and
  // kCmdUseViewLut1, slot 5 is item 230 with text 5136. A sixth slot would land on 231 and 5137,
  // which belong to the edit item below.
  for (int32_t slot = 1; slot <= kDisplayLutSlots; ++slot)
    AddMenuItemKW(225 + slot, Text(5131 + slot), kCmdUseViewLut1 + static_cast<uint32_t>(slot - 1));
  add({{231, 5137, kCmdEditLut}});
  EndMenuKW();
  // Filled by Setup with the palette commands and one item per host palette.
  InitMenuKW(kKWWindowMenuID, Text(5138), &keySection_);
  EndMenuKW();
  EndMenuKW();
}

// Runs a command in two tiers. The outer switch holds what may run at any time: zoom, home, fit,
// always on top, setups and LUT choice. Everything else falls to the inner switch, which is
// entered only while no bit of kModalCommandMask is set. Where a new command is placed therefore
// decides whether it can run under a modal dialog. A command that finds no view, operator or
// context to work on does nothing.
void ZPViewManager::ActionFunc(uint32_t id, void* data) {
  // Set by commands that change what the menus show; it decides whether the menu refresh at the
  // end runs.
  bool menusDirty = false;
  ZPView* view = currentView_;
  switch (id) {
    case kCmdZoomIn:
    case kCmdZoomInNoResize:
      if (view)
        view->ZoomIn(-1.0, -1.0, id == kCmdZoomIn ? 1 : 0);
      break;
    case kCmdZoomOut:
    case kCmdZoomOutNoResize:
      if (view)
        view->ZoomOut(-1.0, -1.0, id == kCmdZoomOut ? 1 : 0);
      break;
    case kCmdHome:
      HomeCommand();
      break;
    case kCmdFitWindow:
      if (view)
        view->ZoomToFit(nullptr);
      break;
    case kCmdAlwaysOnTop:
      if (ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
          prefs && prefs->AlwaysOnTop) {
        *prefs->AlwaysOnTop = *prefs->AlwaysOnTop ? 0 : 1;
        SetAlwaysOnTopKW(*prefs->AlwaysOnTop);
        menusDirty = true;
      }
      break;
    case kCmdUseNoLut:
      if (view) {
        UseViewLutCommand(0);
        menusDirty = true;
      }
      break;
    default:
      // Setups and LUTs are matched as id ranges, so each group's ids must stay consecutive. The
      // setups count from 0 and the LUT slots from 1, because slot 0 means no LUT: the third setup
      // command passes 2, the third LUT command passes 3.
      if (id >= kCmdSelectSetup1 && id <= kCmdSelectSetup5) {
        ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
        if (view && op)
          op->SelectSetup(static_cast<int32_t>(id - kCmdSelectSetup1));
      } else if (id >= kCmdUseViewLut1 && id <= kCmdUseViewLut5) {
        if (view) {
          UseViewLutCommand(static_cast<int32_t>(id - kCmdUseViewLut1) + 1);
          menusDirty = true;
        }
      } else if ((GetEnvKW().modalState.load() & kModalCommandMask) == 0) {
        // The commands that change the document or the layout wait for the modal state to end.
        switch (id) {
          case kCmdCut:
          case kCmdCopy:
          case kCmdPaste:
          case kCmdSelectAll:
          case kCmdSelectNone:
          case kCmdDelete:
          case kCmdDeleteAll:
          case kCmdDuplicate:
            // Edits go to whichever input context is current, be it a view's or a list's. Without
            // one there is nothing to edit and the menus stay as they are.
            if (currentInputContext_) {
              EditCommand(id);
              menusDirty = true;
            }
            break;
          case kCmdAddOperatorMarker:
            AddOperatorMarkerCommand();
            break;
          case kCmdUndo:
          case kCmdRedo:
            UndoRedoCommand(id == kCmdRedo);
            menusDirty = true;
            break;
          case kCmdBack:
            Back();
            menusDirty = true;
            break;
          case kCmdForward:
            Forward();
            menusDirty = true;
            break;
          case kCmdHidePalettes:
            // The floating palettes hide where they are and come back there; only the
            // containers of screen mode are laid out again (without the docked palettes).
            // Laying out anew in window mode would open the operator's palettes again at
            // fresh places.
            hidePalettes_ = !hidePalettes_;
            SetFloatingPalettesHiddenKW(hidePalettes_ ? 1 : 0);
            if (screenMode_)
              RelayoutContainers();
            menusDirty = true;
            break;
          case kCmdExpandTimeline:
            ExpandTimelineCommand();
            menusDirty = true;
            break;
          case kCmdExpandWorkspace:
            ExpandWorkspaceCommand();
            menusDirty = true;
            break;
          case kCmdProcessTree:
            ProcessViewCommand(kProcessTreeView);
            break;
          case kCmdFootageLib:
            ProcessViewCommand(kFootageLibraryView);
            break;
          case kCmdShowToolbar:
            TogglePaletteCommand(kPaletteIdToolbar);
            break;
          case kCmdShowWorkspace:
            TogglePaletteCommand(kPaletteIdWorkspaceList);
            break;
          case kCmdShowTimeline:
            TogglePaletteCommand(kPaletteIdTimeline);
            break;
          case kCmdShowAudio:
            TogglePaletteCommand(kPaletteIdAudio);
            break;
          case kCmdShowTracker:
            TogglePaletteCommand(kPaletteIdTracker);
            break;
          case kCmdShowOperatorBin:
            TogglePaletteCommand(kPaletteIdOperatorBin);
            break;
          case kCmdShowFavorites:
            TogglePaletteCommand(kPaletteIdFavorites);
            break;
          case kCmdShowOperatorControls:
            ShowOperatorControls();
            break;
          // The one command that reads data, which must then point to a ZPInputContextExtDesc.
          // KeySectionCallback passes null, so a caller with an extension to run has to call
          // ActionFunc directly.
          case kCmdExtension:
            if (currentInputContext_)
              currentInputContext_->ExecuteExtension(static_cast<ZPInputContextExtDesc*>(data));
            break;
          case kCmdEditLut:
            EditLutCommand();
            break;
          case kCmdCycleToNextPane:
            DoCyclePane(kCycleNextPane);
            break;
          case kCmdCycleToPreviousPane:
            DoCyclePane(kCyclePreviousPane);
            break;
          default:
            break;
        }
      }
      break;
  }

  // Notifications go out before the menus are refreshed, so that the menus are brought up to date
  // after the receivers have reacted to the command.
  if (GetHostServicesZP())
    NotificationManagerZP()->ProcessNotifications();
  if (!menusDirty)
    return;
  UpdateMenu();
  UpdateApplicationMenuZP();
  // The operator asked is the one recorded in menuOperator_, which is a separate member from
  // currentOperator_ used above.
  if (ZPOperator* op = menuOperator_ ? menuOperator_->GetOperator() : nullptr)
    op->UpdateMenu();
}

// At home (1:1 at the content origin) Home fits; fitted at the origin it goes back to the zoom
// and pan remembered when leaving; anywhere else it remembers them and goes home.
ZPViewManager::HomeStep ZPViewManager::NextHomeStep(ZPView* view, double* back) {
  double lastZoom = 1.0;
  double lastX = 0.0;
  double lastY = 0.0;
  view->GetLastZoomPan(&lastZoom, &lastX, &lastY);
  // Filled in whichever step is returned, so a caller must look at the step to know whether Home
  // would really go back to this zoom.
  if (back)
    *back = lastZoom;
  KWRectT<int32_t> content;
  view->GetContentSize(&content);
  double cx = 0.0;
  double cy = 0.0;
  view->GetContentOrigin(cx, cy);
  double px = 0.0;
  double py = 0.0;
  view->GetPan(&px, &py);
  const double zoom = view->GetZoom();
  const bool atOrigin = px == cx && py == cy;
  // An empty content has no fitted zoom: it is never "fitted".
  const bool measurable = content.width > 0 && content.height > 0;
  // The smaller ratio is the zoom at which the whole content fits. Content of 1920x1080 in a view
  // of 1000x540 gives about 0.52 across and 0.5 down, so the fit is 0.5.
  const double fit =
      measurable ? std::min(static_cast<double>(view->Width()) / content.width,
                            static_cast<double>(view->Height()) / content.height)
                 : 0.0;
  // Tested before the fitted case, so when the content fits exactly at 1.0 the answer is kFit.
  if (zoom == 1.0 && atOrigin)
    return HomeStep::kFit;
  // An exact comparison: the view counts as fitted only when its zoom equals the quotient computed
  // above. If the way ZoomToFit computes its zoom changes, this formula has to change with it, or
  // Home would take a fitted view for an ordinary one.
  if (measurable && zoom == fit && atOrigin)
    return HomeStep::kBack;
  return HomeStep::kActualSize;
}

void ZPViewManager::HomeCommand() {
  ZPView* view = currentView_;
  if (!view)
    return;
  double lastZoom = 1.0;
  double lastX = 0.0;
  double lastY = 0.0;
  // Read before the switch, since both ZoomToFit and the steps below can replace the remembered
  // values.
  view->GetLastZoomPan(&lastZoom, &lastX, &lastY);
  // Take a view at zoom 2.0 and pan (30, 40), with the content origin at (0, 0) and a fitted zoom
  // of 0.5. The first Home remembers 2.0 and (30, 40) and goes to 1.0 at the origin; the second
  // fits at 0.5 and keeps the remembered view; the third, if the fit left the pan at the origin,
  // returns to 2.0 and (30, 40).
  switch (NextHomeStep(view, nullptr)) {
    case HomeStep::kFit:
      // Fitting records the zoom and pan it leaves as the last ones: the remembered view is
      // put back, so that the next Home returns to it.
      view->ZoomToFit(nullptr);
      view->SetLastZoomPan(lastZoom, lastX, lastY);
      break;
    case HomeStep::kBack:
      view->SetPan(lastX, lastY);
      view->SetZoomUpdate(lastZoom, 1);
      break;
    case HomeStep::kActualSize: {
      double cx = 0.0;
      double cy = 0.0;
      view->GetContentOrigin(cx, cy);
      double px = 0.0;
      double py = 0.0;
      view->GetPan(&px, &py);
      // The zoom and pan being left are stored before the two calls below replace them; the other
      // way round, Home would remember its own destination.
      view->SetLastZoomPan(view->GetZoom(), px, py);
      view->SetPan(cx, cy);
      view->SetZoomUpdate(1.0, 1);
      break;
    }
  }
}

void ZPViewManager::UseViewLutCommand(int32_t slot) {
  ZPView* view = currentView_;
  if (!view)
    return;
  // The slot is set first, so that the view is already on it when GetLutParams is asked below.
  // Slot 0 turns the LUT off and needs no parameters.
  view->SetLut(slot);
  Send(kNotifyGeneralState);
  RefreshViews();
  if (slot == 0 || view->GetLutParams())
    return;
  // A slot used for the first time gets default parameters, and the user the palette to
  // set them in.
  InitDisplayLut(slot);
  // With the palettes hidden, the slot still gets its default parameters but no palette is opened.
  if (hidePalettes_)
    return;
  if (ZPViewPalette* palette = FindHostPalette(kPaletteIdViewLut)) {
    palette->Show(1);
    palette->BringToFront();
  }
}

void ZPViewManager::EditCommand(uint32_t id) {
  // Held in a local so that the backup and the edit go to the same context, even if a call in
  // between changes the current one.
  ZPInputContext* context = currentInputContext_;
  const EditCommandInfo* info = nullptr;
  for (const EditCommandInfo& candidate : kEditCommands)
    if (candidate.id == id)
      info = &candidate;
  if (!context || !info)
    return;
  // The steps run in a fixed order: processing stops first, the backup is taken while the content
  // is still unchanged, the clipboards are emptied, and then the edit runs. A backup after the
  // edit would record the result, and emptying the clipboards after a cut or copy would discard
  // what was just put there.
  if (info->pause)
    PauseProcessing();
  if (info->backupLabel != 0)
    context->Backup(Text(info->backupLabel), info->backupBit);
  if (info->emptyClipboards)
    if (ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr)
      operators->EmptyAllClipBoards();
  switch (id) {
    case kCmdCut:
      context->Cut();
      break;
    case kCmdCopy:
      context->Copy();
      break;
    case kCmdPaste:
      context->Paste();
      break;
    case kCmdSelectAll:
      context->SelectAll();
      break;
    case kCmdSelectNone:
      context->SelectNone();
      break;
    case kCmdDelete:
      context->Delete();
      break;
    case kCmdDeleteAll:
      context->DeleteAll();
      break;
    case kCmdDuplicate:
      context->Duplicate();
      break;
    default:
      break;
  }
  // Sent after the edit, so receivers see its result; ActionFunc processes the notifications once
  // this returns.
  if (info->general)
    Send(kNotifyGeneralState);
}

void ZPViewManager::UndoRedoCommand(bool redo) {
  // Undoing under a tool that holds the press, or while a transient pop-up is open, would
  // pull the document from under what the user is doing.
  ZPToolManager* tools = GetHostServicesZP() ? ToolManagerZP() : nullptr;
  // No tool at all is no obstacle: the undo then goes ahead without the abort below.
  ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr;
  if ((tool && tool->HasToolFlags(kToolHoldsPress)) || GetEnvKW().transientWindow.load())
    return;
  // The tool drops what it has under way before the document changes beneath it. This needs a view
  // to abort in, so it is skipped when none is current.
  if (tool && currentView_)
    tool->Abort(currentView_);
  PauseProcessing();
  ZPUndoManager* undo = GetHostServicesZP() ? UndoManagerZP() : nullptr;
  if (!undo)
    return;
  if (redo)
    undo->Redo();
  else
    undo->Undo();
}

void ZPViewManager::ExpandTimelineCommand() {
  TLTimelinePalette* timeline = timelinePalette_.get();
  if (!timeline || !timeline->IsVisible())
    return;
  ZPMonitorTable& table = MonitorTableZP();
  int32_t monitor = -1;
  // Takes the first monitor whose layout holds the timeline; the index stays -1 if there is none.
  for (int32_t index = 0; index < GetMonitorCount(); ++index)
    if (table.monitors[index].palettes & kMonitorTimeline) {
      monitor = index;
      break;
    }
  // The timeline grows at the cost of viewer panes, so a monitor without them is left as it is.
  if (monitor < 0 || !(table.monitors[monitor].palettes & kMonitorViewerPanes))
    return;
  // A saved height other than 0 means the timeline is expanded now. This press then restores that
  // height and resets it to 0, which makes the next press expand again. The table keeps one such
  // height, not one per monitor.
  if (table.savedBottomHeight != 0) {
    SetMonitorBottomHeight(monitor, table.savedBottomHeight);
    table.savedBottomHeight = 0;
  } else {
    timeline->BringToFront();
    int32_t usable = 0;
    GetMonitorStats(monitor, nullptr, nullptr, nullptr, &usable, nullptr, nullptr);
    // Must be read before SetMonitorBottomHeight replaces it, as it is what the next press
    // restores.
    table.savedBottomHeight = table.monitors[monitor].bottomHeight;
    // Two thirds of the usable height, less the horizontal filmstrip. With 1000 usable and a
    // filmstrip of 60, 2000 / 3 gives 666 in whole numbers, so the bottom becomes 606. Multiplying
    // first keeps the rounding loss below one pixel.
    SetMonitorBottomHeight(monitor, 2 * usable / 3 - HorizontalFilmstripThickness(monitor));
  }
  // Flipped only after the early returns above, so a press that changes no height does not change
  // the flag either.
  timelineExpanded_ = !timelineExpanded_;
  RelayoutContainers();
}

void ZPViewManager::ExpandWorkspaceCommand() {
  // The setting lives behind a pointer, and without it there is nothing to switch.
  if (!enableExpandWorkspace_)
    return;
  *enableExpandWorkspace_ = *enableExpandWorkspace_ ? 0 : 1;
  const ZPMonitorTable& table = MonitorTableZP();
  // The setting is flipped even if no monitor holds the workspace list; the layout is redone only
  // if one does. RelayoutContainers covers all containers, so the first match is enough.
  for (int32_t index = 0; index < GetMonitorCount(); ++index)
    if (table.monitors[index].palettes & kMonitorWorkspaceList) {
      RelayoutContainers();
      return;
    }
}

void ZPViewManager::ProcessViewCommand(const ZPClassID& id) {
  ZPViewDescriptor* descriptor = FindViewDesc(id);
  if (!descriptor)
    return;
  ZPView* view = currentView_;
  const ZPViewDescriptor* shown = view ? view->GetDescriptor() : nullptr;
  // The descriptor's class id tells whether the current view is already the one asked for, which
  // makes the same command both open the view and leave it.
  if (shown && shown->ClassID() == id) {
    // The command again: back to the operator the pane showed before.
    ZPRouteDesc* route = currentPane_ ? currentPane_->GetBackupRouteDesc() : nullptr;
    if (!route || !route->GetOperator())
      route = currentOperator_.get();
    if (ZPOperator* op = route ? route->GetOperator() : nullptr)
      op->ShowChannel(op->GetRootChannel(), route, 0, false);
  } else if (currentPane_) {
    // The route is backed up before the view is replaced, because the branch above relies on it to
    // find the way back. The history entry comes last, once the pane shows the new view.
    currentPane_->BackupRouteDesc();
    ShowViewInPane(descriptor, currentPane_);
    AddHistoryEntry();
  }
  // Sent on both paths, and processed here at once instead of being left to ActionFunc's tail.
  Send(kNotifyValuesChanged | kNotifyActiveView);
  if (GetHostServicesZP())
    NotificationManagerZP()->ProcessNotifications();
}

void ZPViewManager::TogglePaletteCommand(uint32_t paletteId) {
  ZPViewPalette* palette = FindHostPalette(paletteId);
  if (!palette || hidePalettes_)
    return;
  // Init comes before the visible value is fetched. That pointer is written below without a null
  // test, so a palette reached by this command must supply one.
  palette->Init();
  int32_t* visible = palette->GetVisibleValue();
  // A floating palette goes; one in a container comes to the front instead, as a tab of the
  // container may be hidden behind another.
  if (palette->IsVisible() && palette->IsInWindow() == 1) {
    *visible = 0;
    // Done before Hide, so the list gives up the keys while its palette is still shown.
    DeactivateListInputContext(this, palette);
    palette->Hide(1);
    return;
  }
  *visible = 1;
  palette->Show(1);
  palette->BringToFront();
  // Asked again because Show need not have made the palette visible; a list that is not on screen
  // should not receive the keys.
  if (palette->IsVisible())
    ActivateListInputContext(palette);
}

void ZPViewManager::EditLutCommand() {
  ZPViewPalette* palette = FindHostPalette(kPaletteIdViewLut);
  if (!palette)
    return;
  palette->Init();
  int32_t* visible = palette->GetVisibleValue();
  // Unlike TogglePaletteCommand, this closes the palette wherever it sits, in a container too.
  // While the palettes are hidden it can still be closed but not opened.
  if (palette->IsVisible()) {
    *visible = 0;
    palette->Hide(1);
  } else if (!hidePalettes_) {
    *visible = 1;
    palette->Show(1);
    palette->BringToFront();
  }
  if (KWWindow* controls = GetOperatorControlsWindow(); controls && controls->palettes.empty())
    ShowOperatorControls();
  // ActionFunc does not refresh the menus for this command, so the palette brings its own item up
  // to date.
  palette->Update_MenuItem();
}

void ZPViewManager::AddOperatorMarkerCommand() {
  ZPView* view = currentView_;
  ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
  ZPOperator* op = view ? view->GetOwnerOperator() : nullptr;
  ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
  ZPMarkerList* markers = root ? root->GetMarkerList() : nullptr;
  if (!route || !markers)
    return;
  // The route's frame is the starting value. During playback the time manager's play time replaces
  // it, so the marker lands on the frame being shown; if the manager cannot give a time, the
  // route's frame stands.
  double frame = route->GetCurrentFrame();
  KWTimeValue played{0.0, 0.0};
  ZPTimeManager* time = GetHostServicesZP() ? TimeManagerZP() : nullptr;
  if (view->IsPlaying() && time && time->GetLocalPlayTime(played, route, nullptr))
    frame = played.value;
  // A frame holds one marker. Leaving here, before the undo item is made, keeps a repeated press
  // from adding an undo step that changes nothing.
  if (markers->GetMarker(frame))
    return;
  // Made before AddMarker, while the list is still without the new marker, so that undoing can
  // return to that state.
  new ZPMarkerListUndoItem(*root, static_cast<uint32_t>(kStrAddMarkerUndo), 0);
  markers->AddMarker(frame);
  markers->Changed();
}

// Searches the host's palettes, not those of an operator, and gives null when no id matches, so
// callers must test the result.
ZPViewPalette* ZPViewManager::FindHostPalette(uint32_t id) const {
  for (ZPViewPalette* palette : GetHostPalettes())
    if (palette->GetID() == id)
      return palette;
  return nullptr;
}

// Only an application with a user interface has containers to lay out.
void ZPViewManager::RelayoutContainers() {
  // Callers change their own state first, such as hidePalettes_ or the monitor table, and call
  // this last, so that the new layout is made from the new values.
  if (UserInterfaceZP())
    SetupContainers();
}
