#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/notification_manager.h"
#include "platform/kw/rect.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/stl.h"
#include "platform/ui/cell_editor.h"
#include "platform/ui/gadget.h"

class ChannelHeader;
class KWCDrawInfo;
class ZPFoldEntry;
class ZPFoldEntryList;
class ZPFoldEntryListManager;
class ZPInputContext;
class ZPOperator;
class ZPRouteDesc;
struct KWEvent;
struct KWItem;
struct KWKeySection;
struct KWMenu;
struct KWNativeBitmap;

// The foldable tree list of the workspace: one row per visible entry of a view's tree state
// (operators, their branches, channel folders and channels), each with a fold triangle, a key
// or enable box, the name and the live value. The gadget owns no tree data: folding,
// selection, filters and marks live in the list manager it is given, which outlives it. The
// workspace list palette, the timeline palette and the operator picker each own one.
//
// Drawing goes into one off-screen display bitmap of the visible rows, copied once into the
// item. Main thread only.
class ZPFoldEntryListGad : public KWCGadget,
                           public KWCCellEditor::Listener,
                           public ZPNotificationHandler {
 public:
  class QuickPickContext;

  // What the last mouse or scroll event did, for the owning palette.
  enum eventCode : int32_t {
    kEventNone = 0,
    kEventSelectionChanged = 1,
    kEventViewMoved = 2,  // scrolled, folded or unfolded
    kEventQuickPickDone = 3,
  };

  // The parts of a row a point can hit.
  static constexpr int32_t kHitFoldBox = 30;
  static constexpr int32_t kHitName = 31;
  static constexpr int32_t kHitKeyBox = 32;
  static constexpr int32_t kHitValue = 33;

  // The geometry of one row in gadget pixels; a width of 0 means the part is absent.
  struct LineInfo {
    KWRectT<int32_t> fold;
    KWRectT<int32_t> key;
    KWRectT<int32_t> name;
    KWRectT<int32_t> value;
  };

  ZPFoldEntryListGad(KWCPalette* palette, uint32_t id, ZPFoldEntryListManager& manager);
  // The pending quick pick is owned: a copy would delete it a second time.
  ZPFoldEntryListGad(const ZPFoldEntryListGad&) = delete;
  ZPFoldEntryListGad& operator=(const ZPFoldEntryListGad&) = delete;
  ~ZPFoldEntryListGad() override;

  // The gadget's slots.
  // The platform's update, then the scroll bars from the rows and the content width.
  void Update() override;
  int32_t OnCreate(KWCustomEvent* event) override;
  int32_t OnDestroy(KWCustomEvent* event) override;
  int32_t OnRedraw(int32_t full, int32_t disabled) override;

  // The in-place name editor's answers and the notifications; the list's reactions to them
  // come with its interaction.
  void CellValueChanged(const char* oldText, const char* newText) override;
  void CellValueCanceled(const char* oldText, const char* newText) override;
  void Notification(uint32_t mask) override;
  // The tree's changing hook: the rows the list holds (the pressed, dragged, framed and
  // context-menu rows, the row the palette would edit) are let go of, a drag under way does
  // nothing more until the release, and the pending quick pick lets go of what goes.
  void TreeChanging(KWCHook* hook);

  // Options; they only store.
  void EnableMultiSelect(int32_t on) { multiSelect_ = on != 0; }
  void EnableObjectEnabling(int32_t on) { objectEnabling_ = on != 0; }
  void EnableDragging(int32_t on) { dragging_ = on != 0; }
  void ShowHierarchyLines(int32_t on) { hierarchyLines_ = on != 0; }
  void SetOverrideAutoMode(bool on) { overrideAutoMode_ = on; }
  void SetInputContext(ZPInputContext* context) { inputContext_ = context; }
  void SetSliders(KWItem* horizontal, KWItem* vertical);
  void ChangeBackgroundColors(uint32_t even, uint32_t odd);

  bool GetOverrideAutoMode() const { return overrideAutoMode_; }
  ZPInputContext* GetInputContext() const { return inputContext_; }
  static KWKeySection* GetKeySection();
  ZPFoldEntryList* GetList() const;
  ZPFoldEntryListManager& GetListManager() const { return *manager_; }
  uint32_t GetBackgroundColor(int32_t odd) const { return odd ? background_[1] : background_[0]; }
  eventCode GetCurrentEvent() const { return currentEvent_; }
  ZPFoldEntry* GetSelected() const { return selected_; }
  int32_t TopEntry() const { return topRow_; }
  KWItem* GetGadget() const { return GetItem(); }
  bool IsAbsQuickPickModeON() const;
  bool IsRelQuickPickModeON() const;
  bool IsMultiSelectEnabled() const { return multiSelect_; }
  bool IsObjectEnablingEnabled() const { return objectEnabling_; }
  bool IsDraggingEnabled() const { return dragging_; }
  bool AreHierarchyLinesShown() const { return hierarchyLines_; }
  int32_t GetRowHeight() const { return rowHeight_; }
  // The first visible row's top inside the gadget (its top two pixels lie under the frame); a
  // gadget showing the same rows beside the list takes its rows from here.
  int32_t GetRowOrigin() const { return 0; }
  int32_t GetVisibleRows() const { return visibleRows_; }
  uint32_t GetHighlightColor() const { return highlight_; }
  const KWRectT<int32_t>& GetMarquee() const { return marquee_; }
  // The marquee from its press point (x, y) to the pointer (width and height may be
  // negative); zero size: none.
  void SetMarquee(int32_t x, int32_t y, int32_t width, int32_t height) {
    marquee_ = {x, y, width, height};
  }
  // Takes over a pending quick pick (null: none), deleting the one before.
  void SetQuickPickContext(std::unique_ptr<QuickPickContext> context);
  // `start` 0 ends the pending pick (answers 0). Otherwise, when an entry is selected, a new
  // pick from the selection replaces the pending one; nothing selected changes nothing.
  // Answers whether a pick is pending.
  int32_t HandleQuickPickContext(int32_t start, bool relative);
  // Null ends the pending pick (answers 0). Unchecked, the gadget takes `context` (answers
  // 1). Checked, it takes it only while an entry is selected, and drops it again when it has
  // no sources (answers whether a pick is pending); with nothing selected it answers 0 and
  // `context` stays the caller's.
  int32_t HandleQuickPickContext(QuickPickContext* context, bool check);
  QuickPickContext* GetQuickPickContext() const { return quickPick_.get(); }

  // The entry recorded at the last event, then every other selected entry in tree order;
  // folders selected as a category are left out.
  std::unique_ptr<KWSTLList<ZPFoldEntry*>> GetSelection();
  // The entry of the row at `y` (integer division towards zero: a y just above the top still
  // answers the top row); null outside the visible rows.
  ZPFoldEntry* GetEntryAt(int32_t y);

  // Scrolling, clamped to what the rows and the content width allow; nothing when unchanged.
  void SetTopEntry(int32_t row, bool redraw);
  void SetXOffset(int32_t x, bool redraw);
  int32_t GetXOffset() const { return xOffset_; }
  // Moves by rows and pixels; when either is non-zero the gadget redraws and the current
  // event becomes kEventViewMoved.
  void Scroll(int32_t dx, int32_t dy);
  // The auto-scroll step while dragging at `y`: ±1, or ±2 from 25 pixels beyond the rows.
  int32_t GetMouseScrollDelta(int32_t y) const;

  // Geometry of `entry`'s row, its text measured through `info`'s fonts; in measure mode a
  // channel leaf's value is measured as "999.99". False for a null entry (`line` zeroed).
  bool GetLineInfo(KWCDrawInfo* info, ZPFoldEntry* entry, LineInfo* line, bool measure);
  // What (x, y) hits on `entry`'s row: kHit* or 0.
  int32_t GetEntryHitCode(ZPFoldEntry* entry, int32_t x, int32_t y);
  // The text after a channel's name: its value at the current time of its operator, an
  // enumeration item in parentheses or the display value with its decimals and unit; empty
  // without a value. After a folder with hidden rows, a note that says so and where they are
  // shown again.
  std::string GetValueText(ZPFoldEntry* entry);
  // The widest row in pixels (at least the gadget's inner width), cached by row count.
  int32_t GetContentWidth();
  // Forgets the cached content width.
  void InvalidateContentWidth() { contentWidthRows_ = 0; }
  // Draws what a redraw copies into the item: the visible rows, the hierarchy lines, the
  // current view's markers and the marquee, into `bitmap` ((width - 1) × (height - 1) at any
  // depth the drawing supports).
  void DrawRows(KWNativeBitmap* bitmap);
  // Draws visible row `row` into `bitmap` (whole, or only its value text); rows at or past
  // the visible count are ignored.
  void DrawEntry(KWCDrawInfo* info, KWNativeBitmap* bitmap, int32_t row, bool valueOnly);

  // The "WorkspaceList" key section's callback.
  static void ActionFuncBridge(KWEvent* event, void* user);

  // ---- Pointer interaction ----
  // Press, drag, release, tick and wheel; 1 when handled (a press on an unavailable entry: 0).
  int32_t OnMouseDown(KWCustomEvent* event) override;
  int32_t OnMouseMove(KWCustomEvent* event) override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
  int32_t OnTick(KWCustomEvent* event) override;
  int32_t OnMouseWheel(KWCustomEvent* event) override;
  // Selects the rows from the nearest other selected row to `entry`, then `entry`.
  void MultiSelectEntries(ZPFoldEntry* entry);
  // Draws (on) or erases the drop mark at a visible entry other than the drag source.
  void FrameEntry(ZPFoldEntry* entry, int32_t on);
  // The operator whose own row `entry` is (not a branch's); null for any other row.
  static ZPOperator* OperatorOfRow(const ZPFoldEntry* entry);
  // True when the operator of row `target` takes the operator of row `source` dropped on it.
  static bool TakesDroppedOperator(const ZPFoldEntry* target, const ZPFoldEntry* source);
  // Moves the branch of `moved` in the workspace's root list in front of the branch of
  // `before` (null: to the end), as one undo step.
  void ReorderBranch(ZPFoldEntry& moved, ZPFoldEntry* before);
  ZPFoldEntry* GetDropTarget() const { return dropTarget_; }

  // Keys, menus, renaming and the viewer's selection.
  // The "WorkspaceList" commands and the channel-type commands (ids 10-13 and 17-28, from a
  // menu or a shortcut); 1 when the id is one of them.
  int32_t OnAction(KWEvent* event);
  // The list's contextual menu, only with an input context.
  int32_t OnContextualMenu(KWCustomEvent* event) override;
  // The key box of `entry`: an enable state, the use of an expression or the animatable
  // state; on a selected entry every selected entry follows in one undo step.
  void ToggleKeyFramingState(ZPFoldEntry* entry);
  // Opens the in-place name editor over `entry`'s name through the palette's action handler
  // (renamable entries in an action-handler palette only).
  void RenameEntry(ZPFoldEntry* entry);
  // Shows the controls of `entry`'s operator (of its first child for a branch).
  void OpenEntryControls(ZPFoldEntry* entry);
  // Makes the list's input context current, selects the current view's objects and redraws.
  void ActivateInputContext();
  // The list selects the visible children of the current view's entry whose objects are
  // highlighted; every other operator drops its current objects.
  void SelectCurrentViewObjects();
  // With an input context: the selection highlights its objects, or no object stays current.
  void HilightSelectedObjects();
  void DeHilightAllObjects();
  // The entry the contextual menu was opened on (channel rows), until a command used it.
  ZPFoldEntry* GetContextMenuEntry() const { return contextMenuEntry_; }
  // The contextual menu's commands; the item carries the entry, the extension descriptor or
  // the position in its submenu.
  static void ContextCallback(KWEvent* event, void* user);
 private:
  // The only selection becomes `target` (notifications held back meanwhile), mirrored to
  // the viewer.
  void MoveSelectionTo(ZPFoldEntry* target);
  std::unique_ptr<KWMenu> BuildContextualMenu(KWKeySection* section);

 public:

 protected:
  // What the view manager holds as current: the current operator's route, the current view's
  // route and the channel folder it displays (null when none).
  virtual ZPRouteDesc* CurrentRoute() const;
  virtual ZPRouteDesc* CurrentViewRoute() const;
  virtual ChannelHeader* CurrentViewChannel() const;

 private:
  int32_t RowCount() const;
  int32_t ClampTopRow(int32_t row) const;
  int32_t ClampXOffset(int32_t x);
  // The width of four blanks in font 0: one indentation step.
  int32_t Unit(KWCDrawInfo* info) const;
  int32_t Depth(ZPFoldEntry* entry);
  bool IsInputContextActive() const;
  bool IsCurrentObjectRow(ZPFoldEntry* entry, ChannelHeader* header);
  bool IsSharedOperator(ZPFoldEntry* entry, ChannelHeader* header) const;
  bool ShowsCurrentObjectIcon(ZPFoldEntry* entry, ChannelHeader* header);
  bool DescendantEntriesSelected(ZPFoldEntry* entry);
  bool RowShowsCurrentView(ZPFoldEntry* entry);
  void DrawFrame();
  void DrawFoldTriangle(KWCDrawInfo* info, ZPFoldEntry* entry, const LineInfo& line);
  void DrawKeyBox(KWCDrawInfo* info, ZPFoldEntry* entry, const LineInfo& line);
  void DrawStateBox(KWCDrawInfo* info, int32_t keyX, const LineInfo& line, int32_t iconId,
                    const struct KWBitmap* ownIcon, bool on, bool disabledLook);
  void DrawHierarchyLines(KWCDrawInfo* info);
  void DrawCurrentViewMarkers(KWCDrawInfo* info);
  void DrawMarquee(KWNativeBitmap* bitmap);
  void UpdateSliders();

  // ---- Pointer interaction: the drag handlers and their state ----
  int32_t HandleProperyEntry(KWCustomEvent* event);
  int32_t HandlePanning(KWCustomEvent* event);
  int32_t HandleMarqueSelection(KWCustomEvent* event);
  int32_t HandleDraggableEntry(KWCustomEvent* event);
  void SetDragValue(ChannelHeader* header, double value);
  void MirrorSelectionToViewer();
  struct ValueDrag {
    ZPFoldEntry* entry = nullptr;
    double start = 0.0;
    double running = 0.0;
    bool selectedAtPress = false;
    bool firstMove = true;
    bool clickOnSelected = false;
    bool dragged = false;
    // Only the press of a double click carries the double-click qualifier; its release, which
    // opens the numeric entry, learns of it here.
    bool doubleClick = false;
  };
  ValueDrag valueDrag_;
  int32_t panAccumulator_ = 0;
  bool marqueeFirstChange_ = true;

  ZPFoldEntryListManager* manager_;
  KWItem* hScroll_ = nullptr;
  KWItem* vScroll_ = nullptr;
  KWRectT<int32_t> marquee_;
  int32_t visibleRows_ = 0;
  int32_t xOffset_ = 0;
  int32_t rowHeight_ = 0;
  int32_t topRow_ = 0;
  bool activatedByPress_ = false;
  bool hierarchyLines_ = false;
  bool multiSelect_ = false;
  bool objectEnabling_ = false;
  bool dragging_ = false;
  bool chosenBackground_ = false;  // set by ChangeBackgroundColors
  int32_t editStatusAtPress_ = 0;
  eventCode currentEvent_ = kEventNone;
  uint32_t highlight_ = 0;
  uint32_t background_[2] = {0, 0};
  ZPFoldEntry* selected_ = nullptr;
  ZPFoldEntry* dragSource_ = nullptr;
  ZPFoldEntry* framedEntry_ = nullptr;
  ZPFoldEntry* dropTarget_ = nullptr;
  // The handler of the current press-drag-release sequence (with the list's interaction).
  int32_t (ZPFoldEntryListGad::*dragHandler_)(KWCustomEvent*) = nullptr;
  bool overrideAutoMode_ = false;
  int32_t contentWidth_ = 0;
  int32_t contentWidthRows_ = 0;
  ZPFoldEntry* contextMenuEntry_ = nullptr;
  ZPInputContext* inputContext_ = nullptr;
  std::unique_ptr<QuickPickContext> quickPick_;
  KWCObserver<ZPFoldEntryListGad> treeObserver_;
};
