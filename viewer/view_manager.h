#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "core/kw_color.h"
#include "core/notification_manager.h"
#include "document/operator_menu.h"
#include "platform/kw/key_section.h"
#include "platform/kw/rect.h"
#include "platform/kwclass/hook.h"
#include "viewer/monitor_table.h"
#include "viewer/view_backup.h"
#include "viewer/view_history.h"

class ZPInfoPalette;
class ChannelHeader;
struct KWTimeValue;
struct KWEvent;
class TLTimelinePalette;
class WSListPalette;
class BNFavoritesPalette;
class BNOperatorBinPalette;
class ZPAudioPalette;
class ZPViewLutPalette;
class ZPFilmstripPalette;
class ZPToolbarPalette;
class ZPInputContext;
class ZPRouteDesc;
class ZPTool;
class ZPTrackerPalette;
class ZPView;
class ZPViewDescriptor;
class ZPOperatorPalette;
class ZPViewPane;
class ZPViewPalette;
class ZPChunkReader;
class ZPChunkWriter;
class ZPComponentPalette;
class ZPFrameBufferManager;
class ZPViewLut;
class ZPOperator;
struct KWItem;
struct List;
class KWPalette;
struct KWWindow;
class KWCPalette;

// Command ids of the view manager's key section ("ViewManager" in "Host.key").
inline constexpr uint32_t kViewCommandPan = 31;
// The menu bar's generic operators menu.
inline constexpr int32_t kOperatorsMenuID = 13;
// The edit and view menus the manager builds.
inline constexpr int32_t kEditMenuID = 2;
inline constexpr int32_t kViewMenuID = 5;
// Viewer panes: indexes 0..15 (four per monitor), the pseudo-window ids of the monitors' pane
// containers (2001 + 2 × monitor) and the id of a pane's gadget in its palette.
inline constexpr int32_t kViewerPaneIndexes = 16;
inline constexpr int32_t kPaneContainerID = 2001;
// Pane gadgets carry ids 1 to 4 (pane index offset + 1) in their monitor's pane palette.
inline constexpr uint32_t kPaneGadgetID = 1;
// The index GetPaneIndex answers for a pane outside the viewer's sixteen.
inline constexpr uint32_t kNoPaneIndex = 16;
// User message: an operator without an image cannot be viewed (its name).
inline constexpr int32_t kStrNoImageToShow = 5924;

// The panes and views of the application, the current view, input context and operator, and
// the host palettes (timeline, tracker). The application object owns it. It receives
// notifications at the view manager's priority and excludes itself while a delivery it starts
// from inside its own handling runs, so it is never re-entered.
//
// Main thread only.
class ZPViewManager : public ZPNotificationHandler, public ZPClassInfo {
 public:
  // Binds the "ViewManager" key section; builds no window (Setup does, with a user interface).
  ZPViewManager();
  ZPViewManager(const ZPViewManager&) = delete;
  ZPViewManager& operator=(const ZPViewManager&) = delete;
  ~ZPViewManager() override;

  // The application's view manager (null before it is made and after it went).
  static ZPViewManager* GetManager();

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ViewManager"; }

  // Keeps a current operator and filled viewer panes, then hands the notification to the
  // current view and after it to every other view of the panes, each with its operator kind's
  // own codes of this delivery; notifications sent meanwhile reach the other receivers.
  void Notification(uint32_t mask) override;
  // The workspace-script commands of the view set-up, one per command name; each answers 1
  // when it took the line, 0 when the interpreter should treat it as not handled. While a
  // workspace is imported into the open one, or without a user interface, the records that
  // would change the open workspace's panes ("Mon1ViewSetup" to "Mon4ViewSetup",
  // "SetCurrentView", "ViewSettings", "ViewOperator", "ViewDescriptor", "ViewLut") answer 0
  // and change nothing; "ViewOptions" answers 0 while importing. The display-LUT records
  // ("ViewLUTParams", "ViewLUTSettings", "ViewLUTMap") always reach their slot (1-5; another
  // number is passed over). The records after "SetCurrentView" act on the pane it chose.
  virtual int32_t Mon1ViewSetup(ZPChunkReader& reader);
  virtual int32_t Mon2ViewSetup(ZPChunkReader& reader);
  virtual int32_t Mon3ViewSetup(ZPChunkReader& reader);
  virtual int32_t Mon4ViewSetup(ZPChunkReader& reader);
  virtual int32_t SetCurrentView(ZPChunkReader& reader);
  virtual int32_t ViewSettings(ZPChunkReader& reader);
  virtual int32_t ViewOperator(ZPChunkReader& reader);
  virtual int32_t ViewDescriptor(ZPChunkReader& reader);
  virtual int32_t ViewOptions(ZPChunkReader& reader);
  virtual int32_t ViewLut(ZPChunkReader& reader);
  virtual int32_t ViewLUTParams(ZPChunkReader& reader);
  virtual int32_t ViewLUTSettings(ZPChunkReader& reader);
  virtual int32_t ViewLUTMap(ZPChunkReader& reader);
  // Delivers the pending notifications from inside the manager's own handling, without
  // calling the manager again.
  void ProcessNestedNotifications();

  // Builds the window menu and, with a user interface, lays out every configured monitor's
  // viewer panes.
  void Setup();
  // Lays out `monitor`'s viewer panes in `layout` (1-6; 0: the monitor's "ViewPaneMode"
  // preference, which any other layout replaces): a pane container (2001 + 2 × monitor) with
  // a palette of pane gadgets, a pane (flags 0x804) per gadget, the views kept in the
  // monitor's backups restored into them (the current view into the first pane when its own
  // has gone), new views of the current route in the rest. The first monitor's container is
  // the main window's client area when there is one; the others are frameless windows on
  // their screens. Ignored for a monitor beyond the configured count, one without viewer
  // panes or filmstrip, and one whose panes exist.
  void CreatePanes(int32_t layout, int32_t monitor);
  // Takes `monitor`'s panes down: their views and pane state go to the backups of their
  // indexes; the container goes. Ignored for a monitor beyond the count.
  void DestroyPanes(int32_t monitor);
  // Lays out one monitor's viewer panes again in `layout` (0: its stored one), keeping the
  // views shown. Ignored for a monitor beyond the count.
  void SetupPanes(int32_t layout, int32_t monitor);
  // How many times SetupPanes laid a monitor out.
  int32_t GetSetupPanesCount() const { return setupPanesCount_; }
  // The main window's client area (displays 0) or the displays (1) changed size: the
  // containers and panes are laid out again for the new room, keeping the views shown.
  // Nothing when the first monitor's panes already fill the room they would get, and nothing
  // without a user interface.
  void WindowResized(int32_t displays);
  // A tick for every pane with the pointer in the pane's gadget coordinates: its view's tick,
  // then the current tool's.
  void Tick(KWEvent* event);
  // Clears the current view's overlays; redraws them when `update`.
  void ClearAllOverlays(int32_t update);
  // Redraws the current view's overlays.
  void UpdateOverlay();
  // Enables the manager's own menu items.
  void UpdateMenu();
  // Carries out command `id` of the manager's key section; `data` goes with command 73 (the
  // input-context extension's descriptor). The view controls palette, the workspace list and
  // the timeline call it directly. Ends with the notifications and, when the command changed
  // what the menus show, the menus.
  void ActionFunc(uint32_t id, void* data);
  // Handles the choices of the manager's menus: an operators-menu item adds an operator of
  // its kind through the current input context, making a workspace first when none is open.
  void MenuFunc(KWEvent* event);
  // Builds the generic operators menu ("Operators") of the menu bar from the registered
  // operator kinds, unless it exists; its items come back to MenuFunc.
  void BuildOperatorsMenu();
  // Enables the operators menu, and shows it in the bar, only while the current input context
  // can add operators.
  void ShowOperatorsMenuState();

  void HideHostViewPalettes();
  // Frees every pane (with its view) and every view backup; no view is current afterwards.
  void CloseAllPanes();
  // Destroys every pane and empties the pane list.
  void FreeAllPanes();
  // Deletes the views kept in the backups and empties them.
  void FreeViewBackups();
  // Forgets the view history (the closed workspace's set-ups); notification 0x2000000.
  void FreeHistory();
  // The backup of pane index 0..15 (null for any other index).
  const ZPViewBackup* GetViewBackup(int32_t index) const;
  // Deactivates the current view (unless it refuses): its tools go, and no view, pane or input
  // context of it is current afterwards.
  void DeactivateCurrentView();
  // Makes `view` current with its pane, tools, input context and menus; with `makeCurrent`
  // its route becomes the current operator. `arg` goes to the view's Activate; `noRedraw`
  // spares the views' redraw on a tool change. Null and filmstrip views are ignored; a view
  // that refuses leaves the previous one current.
  void ActivateView(ZPView* view, int32_t makeCurrent, int32_t arg, bool noRedraw,
                    bool timelineFlag);

  // Shows the route's operator in the viewer panes the flags choose: 0x1 the current pane,
  // 0x2 every viewer pane, 0x4 viewer panes without a view, 0x8 also panes already showing
  // the route, 0x10 without making it current. Without a current view the first chosen pane's
  // view becomes current. A null route empties the chosen panes and drops the current
  // operator.
  void ShowOperator(ZPRouteDesc* route, uint32_t flags, bool timelineFlag);
  // A picture the current view shows at its home place (the pan at the content origin) that
  // floating palettes cover is moved, at its zoom, into the room they leave in the pane, as
  // near its place as that room allows and centred in it; a picture already clear, panned
  // elsewhere, or with no such room stays. The application does this once a workspace has
  // opened with its palettes.
  void MovePictureClearOfPalettes();
  // Once a new operator's picture shows in the current view: the palettes that opened with it,
  // placed before the picture showed, go beside it where the screen has room, and a picture
  // still covered comes out from under them as above.
  void ShowNewPicture();
  // Shows the route's operator in `pane` (a null route empties it); the view becomes current
  // when the pane is the current pane or there is none.
  void ShowOperatorInPane(ZPRouteDesc* route, ZPViewPane* pane, int32_t keepOptions,
                          int32_t makeCurrent, bool noRedraw);
  // A view of `op` for `pane` through `route` (null: the operator's first instance); null with
  // user message 5924 when the operator has no image at the current time.
  ZPView* CreateView(ZPOperator* op, ZPViewPane* pane, ZPRouteDesc* route);
  // A view the descriptor makes for `pane` (no route, no options); null for a null descriptor.
  ZPView* CreateView(ZPViewDescriptor* descriptor, ZPViewPane* pane);
  // Shows a new view of the descriptor in `pane` as ShowOperatorInPane shows an operator;
  // nothing when the descriptor makes no view.
  void ShowViewInPane(ZPViewDescriptor* descriptor, ZPViewPane* pane);
  // Makes a copy of the route the current operator with its palettes (null: none) and lets the
  // timeline show `channel`. The current route again only lets the timeline show the channel;
  // a route whose operator is gone is ignored.
  void SetCurrentOperator(ZPRouteDesc* route, ChannelHeader* channel);
  // Remembers the operator ids of the route's references, last reference first (null is
  // ignored); the array ends with 0.
  void BackupCurentOperatorPath(ZPRouteDesc* route);
  const uint32_t* GetSavedOperatorPath() const { return savedOperatorPath_.data(); }
  // Makes the view of the next (previous) pane showing one current, wrapping round; nothing
  // with a single such pane. "BehaviorFlags" SwitchCurrentOpWithView makes its operator
  // current as well.
  enum CyclePane : int32_t { kCycleNextPane = 0, kCyclePreviousPane = 1 };
  void DoCyclePane(CyclePane direction);
  // Ranks the shown operators for the cache: the current view's operator 4 and its inputs at
  // least 2, other shown operators at least 3 and their inputs at least 1, the rest 0.
  void UpdateViewPriorities();
  // Sets (`force` non-zero) or raises to `priority` the view priority of every operator of
  // `references` and, recursively, of their inputs; each operator once per call.
  void RecursiveSetViewPriority(List* references, int32_t priority, int32_t force);
  // Moves the open palettes of `from` to the end of `to`'s list; `from` keeps none (the closed
  // ones are deleted).
  void TransferViewCatalog(ZPOperator& from, ZPOperator& to);
  // Records what the viewer panes show for Back and Forward.
  void AddHistoryEntry();
  // Steps through the view history and restores the entry reached (the same one again at an
  // end); nothing with an empty history.
  void Back();
  void Forward();
  // Whether there is an entry before (after) the current one.
  int32_t BackHistoryEnabled() const;
  int32_t ForwardHistoryEnabled() const;
  const ZPViewHistory& GetHistory() const { return history_; }
  // The remembered view options of panes: the view's words under its operator's class when
  // it is replaced; handed to the next view of that class in the pane index.
  void BackupViewOptions(ZPViewPane* pane);
  // Takes `words` over; a null pane, null words or a pane index outside 0-15 only free them.
  // The class id (-1, -1) stores pending options, used once by the next view of the pane.
  void BackupViewOptions(ZPViewPane* pane, const ZPClassID& id, std::unique_ptr<uint32_t[]> words,
                         uint32_t count);
  // Pending options are handed out owned by the caller (`owned` 1) and forgotten; else the
  // words of the route operator's class stay owned here. `owned` may be null.
  void GetSuggestedViewOptions(ZPViewPane* pane, ZPRouteDesc* route, uint32_t** words,
                               uint32_t* count, int32_t* owned);
  // Restores the remembered words of the view operator's class into the view's options.
  void SetViewOptions(ZPViewPane* pane, ZPView* view);
  // Whether the timeline is expanded over the panes (command ExpandTimeline).
  bool IsTimelineExpanded() const { return timelineExpanded_; }
  // Brings the current operator's first open operator-controls palette to front.
  void ShowOperatorControls();
  // Shows (hides) the host palettes of the bottom band.
  void ShowHostControls();
  void HideHostControls();
  // Closes the info and control rows of every monitor, which would go on showing a workspace
  // that closed.
  void HideMonitorRows();
  // Makes a copy of the route the menu operator (null clears it).
  void ShowOperatorMenu(ZPRouteDesc* route);

  // The first pane of the pane list with `index`; null when none has it.
  ZPViewPane* GetPane(uint32_t index) const;
  // The pane's index when it lies in 0..15, else 16 (kNoPaneIndex): tables of the sixteen
  // viewer panes are indexed only after checking it.
  static uint32_t GetPaneIndex(const ZPViewPane* pane);
  // First (last) pane in list order that shows a view and has an index other than -1.
  ZPViewPane* GetFirstPane() const;
  ZPViewPane* GetLastPane() const;
  // The next (previous) such pane after (before) the view's pane in list order; null at the
  // end or when the view is in no pane of the list.
  ZPViewPane* GetNextPane(const ZPView* view) const;
  ZPViewPane* GetPreviousPane(const ZPView* view) const;
  // The views of the panes in list order: the first, and the one after `view`.
  ZPView* GetFirstView() const;
  ZPView* GetNextView(const ZPView* view) const;
  // 1 when a viewer pane's view displays `op`.
  int32_t IsOperatorInView(ZPOperator* op) const;
  // A pane on `item` (rect null: the whole item) appended to the pane list; null for a null
  // item.
  ZPViewPane* CreatePane(KWItem* item, int32_t index, uint32_t flags, KWRectT<int32_t>* rect);
  // Removes the pane from the list and destroys it (its view with it); ignored for a pane not
  // in the list.
  void DeletePane(ZPViewPane* pane);
  // Takes over a pane made by the caller (a palette with its own gadget) and answers it.
  ZPViewPane* AddPane(std::unique_ptr<ZPViewPane> pane);
  // 1 when `pane` is one of the manager's panes (a gadget event may outlive its pane).
  int32_t PaneExists(const ZPViewPane* pane) const;
  // 1 when one of the manager's panes shows `view` (a late render result may outlive it).
  int32_t ViewExists(const ZPView* view) const;
  // The view with `serial` (ZPView::GetSerial) shown in one of the manager's panes; null when
  // it is gone. Records that outlive views name them this way, never by address.
  ZPView* FindViewBySerial(uint32_t serial) const;
  // Every shown frame-controls palette hears 0x20000 at once, through its own handler.
  void RefreshFrameControls();
  // Lets the interface follow a played frame: with "BehaviorFlags" PlayUpdateUI and `view`
  // the current view, the timeline, the filmstrip, the frame controls and the play-frame hook
  // see `localTime` as the current time; the stored time is the same afterwards.
  void SetUIPlayFrame(ZPView* view, KWTimeValue* localTime);
  // Fired by SetUIPlayFrame while the played frame stands as the current time.
  KWCHook& GetPlayFrameHook() { return playFrameHook_; }
  // Makes the pane's view current when the pane shows one.
  void ActivatePane(ZPViewPane* pane, int32_t switchOperator, int32_t redraw);
  // Makes `context` the current input context (nothing when it already is): the previous one
  // is deactivated, the new one activated with (palette, item), and the menus follow.
  void SetInputContext(ZPInputContext* context, KWCPalette* palette, KWItem* item);

  // Notifications, refresh and menus.
  // Every pane, in list order, renders and redraws its view again.
  void RefreshViews();
  // The current and primary overlay tools clear their overlays in the current view.
  void ClearToolOverlays();
  // `op` is being deleted: it stops being current or the menu operator, its views go from
  // the viewer panes, other views forget it and the backups showing it are deleted.
  void JustDeleted(ZPOperator* op);
  // The display mesh of `op` changed: when the current view is an operator view showing
  // `op`, its mesh is drawn anew, and a just built mesh (`built` 1) is switched on in its pane.
  void MeshChanged(ZPOperator* op, int32_t built);
  // Appends the manager's items (process tree, history, zooms, display LUTs) to the pane's
  // contextual menu being built.
  void AddContextualMenuItems();
  // Menu and shortcut events of the menu operator's own menu go to its ActionFunc.
  static void OperatorMenuCallback(KWEvent* event, void* user);
  // The display LUTs of slots 1-5, owned by the manager. Slot 0 means no LUT: Get answers
  // null for it and for any slot outside 1-5, Set ignores such slots (the record passed in
  // stays the caller's), Init makes a default record in an empty slot and answers it.
  static constexpr int32_t kDisplayLutSlots = 5;
  ZPViewLut* GetDisplayLut(int32_t slot) const;
  void SetDisplayLut(int32_t slot, ZPViewLut* lut);
  ZPViewLut* InitDisplayLut(int32_t slot);
  // Puts `lut` into an occupied slot and hands back the record that was there; an empty slot
  // or one outside 1-5 takes nothing and hands `lut` back (an undo swap needs the old record).
  std::unique_ptr<ZPViewLut> ExchangeDisplayLut(int32_t slot, std::unique_ptr<ZPViewLut> lut);
  // The zoom limit, "MaxZoomLevel" (256 by default; never below 1).
  static constexpr uint32_t kDefaultMaxZoom = 256;
  uint32_t MaxZoom() const;
  // "cacheBarEnabled" (1 by default): whether views show which frames are cached.
  bool IsCacheBarEnabled() const { return cacheBarEnabled_ ? *cacheBarEnabled_ == 1 : true; }
  void SetCacheBarEnabled(bool on);
  // "UseScreenBGColor" (0 by default).
  int32_t UseScreenBGColor() const { return useScreenBGColor_ ? *useScreenBGColor_ : 0; }
  void SetUseScreenBGColor(int32_t use);
  // "EnableExpandWorkspace" (0 by default): the workspace list as a column left of the panes.
  bool IsExpandWorkspaceEnabled() const {
    return enableExpandWorkspace_ && *enableExpandWorkspace_ != 0;
  }
  // Hands a view set-up record of a workspace script to its command above; 0 for every
  // record without a user interface (the commands are the manager's only where it has one).
  int32_t ReadViewSetup(uint32_t token, ZPChunkReader& reader);
  // The view set-up of a saved workspace: a "MonNViewSetup" line per configured monitor with
  // its pane layout, each display LUT's records, then per viewer pane showing a view
  // "SetCurrentView" with its pane number, "ViewOptions" when the view stores option words,
  // "ViewOperator" with its route or else "ViewDescriptor" when its descriptor is persistent,
  // "ViewSettings" and "ViewLut".
  void WriteScript(ZPChunkWriter& writer);
  // The viewer pane of a pane number: the position among the viewer panes (pane flag 0x800)
  // in pane-index order; null when there is none.
  ZPViewPane* GetViewerPane(int32_t number) const;
  ZPViewPane* GetLoadingPane() const { return loadingPane_; }
  // Forgets `view` as the current view (it is being destroyed); nothing for another view.
  void ClearCurrentView(const ZPView* view);
  // The colour under the pointer for the info palettes: red, green and blue in the levels of
  // the value range `range` (255 for display pixels, 2^bits - 1 or 1 for result pixels),
  // alpha as a fraction; a component of -1 is not shown. While a colour pick is active only
  // forced colours are taken.
  void Info_SetColor(const KWFloatRGB* rgb, int32_t force, int32_t range);
  void Info_SetColorPickerActive(int32_t active);
  // The last colour taken, its range and how many were taken.
  const KWFloatRGB& Info_GetColor() const { return infoColor_; }
  int32_t Info_GetColorRange() const { return infoColorRange_; }
  int32_t Info_GetColorUpdates() const { return infoColorUpdates_; }
  // Clears the tool overlays of the current view and, when the view shows its wireframe,
  // lets the current and primary overlay tools active in it draw them again (none exist
  // yet).
  void UpdateToolOverlays(int32_t arg);
  // Fired by UpdateToolOverlays after the tools and the tracker palette drew into the current
  // view (only while it shows its wireframe): what a plug-in draws over the view besides its
  // tools (a layer's motion path) is drawn again there, into an overlay of its own.
  KWCHook& GetToolOverlaysHook() { return toolOverlaysHook_; }
  // The pointer's document position for the info palettes.
  void Info_SetPos(int32_t x, int32_t y);
  void Info_GetPos(int32_t* x, int32_t* y) const {
    *x = infoPosX_;
    *y = infoPosY_;
  }
  // A feedback text for the info palettes, formatted printf style (at most 399 characters;
  // the palettes show the first 255); it stays until the next one. User or file text goes in
  // as an argument to "%s", never as the format.
  void Info_SetFeedback(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Info_SetFeedbackV(const char* format, va_list arguments)
      __attribute__((format(printf, 2, 0)));
  const std::string& Info_GetFeedback() const { return feedback_; }
  // The tool manager's current tool changed to `tool` (null: none is current).
  void CurrentToolChanged(ZPTool* tool);
  // The tool of the last CurrentToolChanged (compare only: it may be gone), and how many
  // changes were reported.
  const ZPTool* GetReportedTool() const { return reportedTool_; }
  int32_t GetToolChangeCount() const { return toolChanges_; }
  // The second view that tools with flag 0x2000 work in; only plug-ins choose one (null:
  // none).
  ZPView* GetCurrentLocalView() const { return currentLocalView_; }
  void SetCurrentLocalView(ZPView* view) { currentLocalView_ = view; }
  // Forgets `view` as the local view (it is being destroyed); nothing for another view.
  void ClearCurrentLocalView(const ZPView* view) {
    if (view && view == currentLocalView_)
      currentLocalView_ = nullptr;
  }
  // The frame-buffer manager the manager owns; null until made.
  ZPFrameBufferManager* GetFrameBufferManager() const { return frameBufferManager_.get(); }
  ZPViewDescriptor* FindViewDesc(const ZPClassID& id) const;

  ZPView* GetCurrentView() const { return currentView_; }
  ZPViewPane* GetCurrentPane() const { return currentPane_; }
  // The route of the operator in the current view (owned by the manager; callers copy it).
  ZPRouteDesc* GetCurrentOperator() const { return currentOperator_.get(); }
  // The operator whose menu is shown, or null.
  ZPRouteDesc* GetMenuOperator() const { return menuOperator_; }
  ZPInputContext* GetCurrentInputContext() const { return currentInputContext_; }
  void SetCurrentInputContext(ZPInputContext* context) { currentInputContext_ = context; }
  KWKeySection* GetKeySection() { return &keySection_; }
  // The open palette with `id`: the current operator's first, then the host palettes; null
  // when none is open.
  ZPOperatorPalette* FindViewPalette(uint32_t id) const;

  // The host palettes, null while they do not exist. The manager owns them.
  ZPTrackerPalette* GetTrackerPalette() const { return trackerPalette_.get(); }
  TLTimelinePalette* GetTimelinePalette() const { return timelinePalette_.get(); }
  void SetTrackerPalette(std::unique_ptr<ZPTrackerPalette> palette);
  void SetTimelinePalette(std::unique_ptr<TLTimelinePalette> palette);
  // The application's other palettes, made by the constructor with a user interface (the
  // per-monitor ones through GetMonitorPalette); null without one.
  ZPToolbarPalette* GetToolbarPalette() const { return toolbarPalette_; }
  ZPFilmstripPalette* GetFilmstripPalette() const { return filmstripPalette_; }
  ZPAudioPalette* GetAudioPalette() const { return audioPalette_; }
  ZPViewLutPalette* GetViewLutPalette() const { return viewLutPalette_; }
  WSListPalette* GetWorkspaceListPalette() const { return workspaceListPalette_; }
  BNOperatorBinPalette* GetOperatorBinPalette() const { return operatorBinPalette_; }
  BNFavoritesPalette* GetFavoritesPalette() const { return favoritesPalette_; }
  // Lays out every configured monitor's palette containers again (screen mode only; none
  // while palettes are hidden), sets the floaters and re-creates the viewer panes.
  void SetupContainers();
  // The workspace list reveals the route's operator (null: the current operator's).
  void ShowOperatorAsSelected(ZPRouteDesc* route);
  bool AreHostControlsShown() const { return hostControlsShown_; }

  // Palette placement. In screen mode palettes dock into the containers of the current
  // layout; HidePalettes (command 34) counts docked palettes as not visible; while the current
  // operator's palettes are switched, tab events are ignored.
  bool GetScreenMode() const { return screenMode_; }
  void SetScreenMode(bool on) { screenMode_ = on; }
  bool GetHidePalettes() const { return hidePalettes_; }
  void SetHidePalettes(bool on) { hidePalettes_ = on; }
  bool IsSwitchingPalettes() const { return switchingPalettes_; }
  void SetSwitchingPalettes(bool on) { switchingPalettes_ = on; }
  static constexpr int32_t kContainerKinds = 15;
  static constexpr int32_t kMonitors = 4;
  // The container of a placement kind (1-14) on `monitor` (0-3). Null where the layout has
  // none. Not owned.
  KWWindow* GetContainer(int32_t kind, int32_t monitor = 0) const;
  void SetContainer(int32_t kind, int32_t monitor, KWWindow* window);
  KWWindow* GetOperatorControlsWindow() const { return GetContainer(1); }
  // The palette of a per-monitor kind shown on `monitor`, or null.
  ZPViewPalette* GetMonitorPalette(int32_t kind, int32_t monitor) const;
  void SetMonitorPalette(int32_t kind, int32_t monitor, ZPViewPalette* palette);
  // The size of a container (height without its title bar); 0, 0 outside screen mode or
  // for a missing container.
  void GetContainerSize(int32_t kind, int32_t* width, int32_t* height) const;
  // The filmstrip palette and the monitor (0-3) that carries it: the last monitor whose
  // palette flags have 0x2, else the first.
  bool HasFilmstrip() const { return hasFilmstrip_; }
  void SetHasFilmstrip(bool on) { hasFilmstrip_ = on; }
  static int32_t GetFilmstripMonitor();

  // Monitors. The process-wide table read from the preferences: the count (1-4), and per
  // monitor its rectangle, palette flags and bottom height, with bad values clamped (see
  // viewer/monitor_table.h). The constructor reads it; LoadMonitorTable reads it again.
  static void LoadMonitorTable();
  static int32_t GetMonitorCount();
  // Monitor `index`'s area as the viewer lays it out (ComputeMonitorStatsZP on the screens
  // the display reports); any out pointer may be null. 0 for an index outside 0..3.
  static int32_t GetMonitorStats(int32_t index, int32_t* left, int32_t* top, int32_t* width,
                                 int32_t* height, int32_t* bottomHeight, uint32_t* flags);
  // The least bottom height that holds the palette band: from the style's gadget height d,
  // spacing s and palette title height c, c + 8s + d/2 + max(7d, 2d + 130).
  static int32_t MinimumBottomHeight();
  // Sets monitor `index`'s bottom height in the table and in its preference; ignored for an
  // index outside 0..3.
  static void SetMonitorBottomHeight(int32_t index, int32_t height);
  // The monitor's pane layout preference in 1..6 (1 without preferences).
  static int32_t GetViewPaneMode(int32_t monitor);
  // The monitor's pane container and the palette of its pane gadgets; null while it has none.
  KWWindow* GetPaneContainer(int32_t monitor) const;
  // The filmstrip's container on `monitor` (2000 + 2 × monitor), made with the panes while the
  // filmstrip is shown there in screen mode; null otherwise.
  KWWindow* GetFilmstripContainer(int32_t monitor) const;
  // The thickness a horizontal filmstrip takes from `monitor`'s panes: while it is shown there,
  // user-visible and palettes are not hidden; else 0.
  int32_t HorizontalFilmstripThickness(int32_t monitor) const;
  KWPalette* GetPanePalette(int32_t monitor) const;
  // Host palettes other than the timeline and the tracker (bins, lists, per-monitor ones),
  // registered by their makers; not owned.
  void AddHostPalette(ZPViewPalette* palette);
  void RemoveHostPalette(ZPViewPalette* palette);
  std::vector<ZPViewPalette*> GetHostPalettes() const;
  // 1 when a component palette among the host palettes rules out additional controls.
  int32_t AnyComponentPaletteActive() const;
  // In screen mode shows the current operator's additional-controls palettes (kind 2) of the
  // list `palette` belongs to; hides them.
  void ShowAdditionalControlsPalettes(ZPViewPalette* palette);
  void HideAdditionalControlsPalettes();
  // Toggles the palette of a Window-menu item (command 38).
  void TogglePalette(ZPViewPalette* palette);

  // The busy indicator of the info palettes while the render queue runs: shown (1) or
  // hidden (0), nesting (two shows need two hides), and advanced by one step. Advancing is
  // cheap: renders call it often.
  void Info_ToggleProgress(int32_t show);
  void Info_AdvanceProgress();
  bool IsProgressShown() const { return progressNesting_ > 0; }
  int64_t GetProgressSteps() const { return progressSteps_; }

 private:
  static void KeySectionCallback(KWEvent* event, void* user);
  // The info palettes of the four monitors that exist and are open.
  std::vector<ZPInfoPalette*> OpenInfoPalettes() const;
  // Commands (view_manager_commands.cpp). The edit and view menus with the display-LUT and
  // window submenus, made with a user interface.
  void BuildMenus();
  void HomeCommand();
  // Tells the platform (on) where the current view's picture is, or that it no longer may ask.
  void RegisterPictureArea(bool on);
  // What Home does next on `view`: 1:1 centred, fitted, or back to the remembered zoom
  // (`back`, null allowed, gets that zoom); the View menu's Home item names it.
  enum class HomeStep { kActualSize, kFit, kBack };
  static HomeStep NextHomeStep(ZPView* view, double* back);
  void UseViewLutCommand(int32_t slot);
  // Cut, Copy, Paste, Duplicate, Delete, DeleteAll and the selections on the input context.
  void EditCommand(uint32_t id);
  void UndoRedoCommand(bool redo);
  void ExpandTimelineCommand();
  void ExpandWorkspaceCommand();
  // The process-tree or footage-library view in the current pane, or back to the operator.
  void ProcessViewCommand(const ZPClassID& id);
  void TogglePaletteCommand(uint32_t paletteId);
  void EditLutCommand();
  void AddOperatorMarkerCommand();
  // The host palette with `id`, shown or not; null when none exists.
  ZPViewPalette* FindHostPalette(uint32_t id) const;
  // The containers laid out again after a change of what they hold.
  void RelayoutContainers();
  // Construction: every "MonitorN_BottomMenuHeight" below MinimumBottomHeight is raised to it;
  // with a user interface each is then fitted to its monitor (at least the palette band, at
  // most three quarters of the usable height on a monitor with panes or filmstrip, else the
  // usable height) and written back.
  static void RaiseBottomHeights();
  static void FitBottomHeights();
  // The backup of a pane index taken over by the pane's new view (restore), and the pane's
  // view and state put into it (destroy).
  void RestoreViewBackup(ZPViewBackup& backup, ZPViewPane* pane);
  void BackupPane(ZPViewPane* pane, ZPViewBackup& backup);
  // The pane area of a monitor: where its container goes and whether it is the main window's
  // client area. False when the monitor has no area.
  void MonitorPlacement(int32_t monitor, KWRectT<int32_t>* area, uint32_t* style) const;
  bool PaneArea(int32_t monitor, KWRectT<int32_t>* area, uint32_t* style) const;
  // Workspace scripts (view_manager_script.cpp): the hooks the script interpreter and the
  // workspace writer reach the manager through; every load starts and ends with no loading
  // pane, so records of one file never act on a pane another chose.
  void RegisterScriptHooks();
  void UnregisterScriptHooks();
  static int32_t ViewSetupReader(uint32_t token, ZPChunkReader& reader);
  static void ViewSetupWriter(ZPChunkWriter& writer);
  // The display floor's way to the slots (view-LUT undo swaps).
  static std::unique_ptr<ZPViewLut> ExchangeLutSlot(int32_t slot, std::unique_ptr<ZPViewLut> lut);
  static void RefreshLutViews();
  static void ViewSetupLoadStep();
  // While importing, and without a user interface, the open workspace's panes stay as they
  // are.
  static bool IsViewSetupGated();
  int32_t ReadMonitorSetup(ZPChunkReader& reader, int32_t monitor);
  // The display LUT of the line's LUT number, made when its slot is empty; null with
  // `answer` 1 for a number outside 1-5 (the line is passed over), with 0 for none.
  ZPViewLut* ReadLutNumber(ZPChunkReader& reader, int32_t* answer);
  void WriteViewOptions(ZPChunkWriter& writer, ZPView& view);

  // The first viewer pane of the pane list with `index` (0..15) that is a viewer pane.
  ZPViewPane* ViewerPaneAt(int32_t index) const;
  // Notification steps: the first root operator with an image made current and shown; the
  // viewer panes without a view given the current operator. Answer whether they showed it.
  bool ChooseCurrentOperator();
  bool FillEmptyPanes();
  // The operator of the saved path found first, deepest first; the path is forgotten.
  ZPOperator* OperatorFromSavedPath();
  // No operator left to show: the panes emptied, processing stopped, menus and controls gone.
  void ShowNothing();
  // Shows `route` in the viewer panes the mask of indexes chooses, one at a time while they
  // take it; once a pane fails because the operator has no image, the rest are not tried (the
  // user is told once). The panes that failed are remembered for the route. Answers whether
  // a pane took it.
  bool ShowInEmptyPanes(ZPRouteDesc* route, uint32_t indexes);
  // The process-tree view's descriptor, when one is registered.
  ZPViewDescriptor* ProcessTreeDesc() const;
  // The operator kind's own codes of the delivery in progress for `view`'s operator.
  static uint32_t OwnCodesOf(const ZPView* view);

  // Current view and operator (view_manager_current.cpp).
  // Puts `view` into `pane` in place of `old`, the view the pane showed (it goes idle), and
  // activates it when `activate`; a view refusing activation in place of the current view
  // gives the pane back to that one and is deleted. Answers whether `view` stayed in the pane.
  bool PlaceView(ZPView* view, ZPView* old, ZPViewPane* pane, bool activate,
                 int32_t makeCurrent, bool noRedraw, bool timelineFlag);
  // The pane's view `old` replaced by `view` (null: emptied) and deleted, with the activation,
  // timeline and notifications ShowOperatorInPane and ShowViewInPane share.
  void ReplaceViewInPane(ZPView* view, ZPView* old, ZPViewPane* pane, ZPRouteDesc* route,
                         int32_t makeCurrent, bool noRedraw);
  // The current and primary tools leave `view` (flag 0x200 cleared, the view's cursor 0).
  void RetireToolsFrom(ZPView* view);
  // The current tool enters `view` (flag 0x200) and the view takes its cursor.
  void ActivateCurrentToolIn(ZPView* view);
  // After a catalogue change: the view's last tool, else the first available one, when no
  // tool is current and tools exist.
  void ChooseToolFor(ZPView* view);
  // The route becomes the current operator (a copy, its path remembered) with its palettes:
  // moved from `previous` when the two share them, else its own.
  void MakeOperatorCurrent(ZPRouteDesc* route, ZPOperator* previous, bool shared);
  // The current operator's open palettes follow its route and show their state again.
  void RebindOperatorPalettes();
  // The toolbar and filmstrip follow the current view's tools.
  void ShowToolbar();
  void ShowFilmstrip();
  void HideToolbarAndFilmstrip();
  // Deletes the entries that can no longer be restored; a deleted current entry gives way to
  // the nearest kept earlier one, else to the list's end.
  void PruneHistory();
  // Makes the current entry's set-up shown again and tells the listeners.
  void RestoreCurrentEntry();

  KWKeySection keySection_;
  std::vector<std::unique_ptr<ZPViewPane>> panes_;
  ZPView* currentView_ = nullptr;
  // The pan MovePictureClearOfPalettes gave the view of `clearedPane_` (null while it gave
  // none), which the pane's next view takes over: not the user's, so the next picture is placed
  // from its own home.
  const ZPViewPane* clearedPane_ = nullptr;
  double clearedPanX_ = 0.0;
  double clearedPanY_ = 0.0;
  ZPViewPane* currentPane_ = nullptr;
  std::unique_ptr<ZPRouteDesc> currentOperator_;
  ZPRouteDesc* menuOperator_ = nullptr;
  std::unique_ptr<ZPRouteDesc> menuOperatorCopy_;
  ZPInputContext* currentInputContext_ = nullptr;
  std::unique_ptr<ZPTrackerPalette> trackerPalette_;
  std::unique_ptr<TLTimelinePalette> timelinePalette_;
  bool screenMode_ = false;
  bool hidePalettes_ = false;
  bool switchingPalettes_ = false;
  bool hasFilmstrip_ = false;
  int32_t setupPanesCount_ = 0;
  KWWindow* containers_[kContainerKinds][kMonitors] = {};
  ZPViewPalette* monitorPalettes_[kContainerKinds][kMonitors] = {};
  std::vector<ZPViewPalette*> hostPalettes_;
  // The application's palettes the constructor made (owned here), the typed views of them,
  // and the containers SetupContainers made (deleted when laid out again).
  void CreateHostPalettes();
  void DeleteContainers();
  // Deletes the palettes, then the containers they may be docked in.
  void ReleaseHostPalettes();
  // One monitor's containers in screen mode; the palettes the host controls show and hide.
  void LayOutContainers(int32_t monitor);
  std::vector<ZPViewPalette*> BandPalettes() const;
  std::vector<std::unique_ptr<ZPViewPalette>> ownedPalettes_;
  ZPToolbarPalette* toolbarPalette_ = nullptr;
  ZPFilmstripPalette* filmstripPalette_ = nullptr;
  ZPAudioPalette* audioPalette_ = nullptr;
  ZPViewLutPalette* viewLutPalette_ = nullptr;
  WSListPalette* workspaceListPalette_ = nullptr;
  BNOperatorBinPalette* operatorBinPalette_ = nullptr;
  BNFavoritesPalette* favoritesPalette_ = nullptr;
  std::vector<KWWindow*> madeContainers_;
  bool hostControlsShown_ = false;
  int32_t progressNesting_ = 0;
  int64_t progressSteps_ = 0;
  int32_t infoPosX_ = 0;
  int32_t infoPosY_ = 0;
  std::string feedback_;
  const ZPTool* reportedTool_ = nullptr;
  int32_t toolChanges_ = 0;
  ZPView* currentLocalView_ = nullptr;
  // The pane the view set-up records of a loading script act on; none at the start and the
  // end of every load.
  ZPViewPane* loadingPane_ = nullptr;
  // The live settings of the class; null without a settings database.
  int32_t* maxZoomLevel_ = nullptr;
  int32_t* cacheBarEnabled_ = nullptr;
  int32_t* useScreenBGColor_ = nullptr;
  int32_t* enableExpandWorkspace_ = nullptr;
  // A view per pane index kept while its pane is made again.
  ZPViewBackup viewBackups_[kViewerPaneIndexes];
  std::unique_ptr<ZPFrameBufferManager> frameBufferManager_;
  // Per monitor: the pane container and the palette holding the panes' gadgets.
  KWWindow* paneContainers_[kMonitors] = {};
  KWPalette* panePalettes_[kMonitors] = {};
  KWWindow* filmstripContainers_[kMonitors] = {};
  bool colorPickerActive_ = false;
  KWFloatRGB infoColor_{};
  int32_t infoColorRange_ = 255;
  int32_t infoColorUpdates_ = 0;
  KWCHook playFrameHook_;
  KWCHook toolOverlaysHook_;
  bool timelineExpanded_ = false;
  // Viewer pane indexes (bit per index) that could not show failedRoute_: they are not tried
  // again until values, structure or connections change or another operator becomes current.
  uint32_t failedPanes_ = 0;
  std::unique_ptr<ZPRouteDesc> failedRoute_;
  std::unique_ptr<ZPViewLut> displayLuts_[kDisplayLutSlots];
  // The section the menu operator's own menus send their choices through.
  KWKeySection operatorMenuSection_;
  // The operator ids of the current route, last reference first, ending with 0.
  std::vector<uint32_t> savedOperatorPath_{0};
  ZPViewHistory history_;
  // Per pane index, the remembered option words (kept until the manager goes).
  std::vector<ZPViewOptionsBackup> optionsBackups_[kViewerPaneIndexes];
};
