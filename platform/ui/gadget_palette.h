#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/rect.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/item.h"

// The platform palette: a window record with its gadgets (KWItem), built between InitPaletteKW
// and EndPaletteKW and shown by DisplayPaletteKW. The record, its items, their layout and their
// custom events are plain data, alive with or without a user interface; with a Qt widget
// application a window of widgets follows it. A palette sits on its own, as a tab of a group
// palette (one tabbed window), floating, or docked in a container (KWWindow) of the main
// window. Events for the owner go through the palette's routine callback.
//
// Main thread only.

struct KWNativeBitmap;
struct KWPaletteEvent;
struct KWWindow;
class KWPaletteView;

// The owner's entry for palette events: answers 1 when handled.
using KWPaletteRoutine = int32_t (*)(KWPaletteEvent* event);

// Palette event types.
enum KWPaletteEventType : int32_t {
  kKWPalSetup = 1,         // the window was made
  kKWPalCleanUp = 2,       // the window is going
  kKWPalAskClose = 3,      // the user asked to close it (close button, Escape)
  kKWPalAction = 4,        // a command: `command`
  kKWPalGadget = 5,        // a gadget event: `item`, `reason`, `modifiers`
  kKWPalPeriodic = 6,      // the periodic event
  kKWPalActivate = 7,
  kKWPalDeactivate = 8,
  kKWPalTabActivate = 9,   // the palette's tab became the current one of its group
  kKWPalTabDeactivate = 10,
  kKWPalKey = 11,          // `key`, `character`, `modifiers`
  kKWPalMenu = 12,         // a contextual-menu choice: `command`
  kKWPalMouseDown = 13,    // outside gadgets: `x`, `y`, `modifiers`
  kKWPalMouseUp = 14,
  kKWPalMouseMove = 15,
  kKWPalPageSized = 16,    // the page showing the items took a new size: `x`, `y` (width, height)
};

struct KWPaletteEvent {
  int32_t type = 0;
  KWPalette* palette = nullptr;
  KWItem* item = nullptr;
  uint32_t reason = 0;
  uint32_t modifiers = 0;
  uint32_t command = 0;
  int32_t key = 0;
  uint32_t character = 0;
  int32_t x = 0;
  int32_t y = 0;
  // Set by the owner for kKWPalAskClose: 0 keeps the window open.
  int32_t result = 1;
};

// Window flags of the description (item 259).
inline constexpr uint32_t kKWWindowDocked = 0x8000;
inline constexpr uint32_t kKWWindowStayOnTop = 0x10000;

// Window description items of DisplayPaletteKW.
inline constexpr uint32_t kKWDescKind = 258;          // 3 dialog-like, 4 tool window
inline constexpr uint32_t kKWDescFlags = 259;
inline constexpr uint32_t kKWDescPosition = 260;      // position code
inline constexpr uint32_t kKWDescPartner = 261;       // KWPalette* the position refers to
inline constexpr uint32_t kKWDescContainer = 262;     // KWWindow* to dock into
inline constexpr uint32_t kKWDescClosable = 264;      // 1: a close button
inline constexpr uint32_t kKWDescJoinGroup = 265;     // KWPalette* group to open in
inline constexpr uint32_t kKWDescMinWidth = 273;
inline constexpr uint32_t kKWDescMinHeight = 274;
inline constexpr uint32_t kKWDescFixedWidth = 275;
inline constexpr uint32_t kKWDescFixedHeight = 276;
inline constexpr uint32_t kKWDescFreshPlacement = 282;  // ignore the remembered position
inline constexpr uint32_t kKWDescWindowName = 284;    // const char*: key of the remembered position
inline constexpr uint32_t kKWDescIconStyle = 285;
inline constexpr uint32_t kKWDescVersion = 1286;

// Position codes (item 260): where a floating window opens.
inline constexpr int32_t kKWPosCentre = 0x303;   // centred on the screen
inline constexpr int32_t kKWPosContainer = 0x404;  // filling its container

class KWPalette {
 public:
  KWPalette();
  ~KWPalette();
  KWPalette(const KWPalette&) = delete;
  KWPalette& operator=(const KWPalette&) = delete;

  // Items. AddGadget adds (or replaces) a custom item at a given rectangle; AddItem takes a
  // prepared item. Both answer the item, null when its custom function refused it.
  KWItem* AddGadget(uint32_t id, const char* label, uint32_t flags, int32_t left, int32_t top,
                    int32_t width, int32_t height);
  KWItem* AddItem(std::unique_ptr<KWItem> item);
  KWItem* FindItem(uint32_t id) const;
  void RemoveItem(uint32_t id);
  const std::vector<std::unique_ptr<KWItem>>& GetItems() const { return items_; }
  // The item under (x, y) of the palette, or null.
  KWItem* ItemAt(int32_t x, int32_t y) const;
  // Unknown ids are ignored and read as 0.
  void SetGadgetState(uint32_t id, int32_t state);
  int32_t GetGadgetState(uint32_t id) const;
  void SetGadgetTag(uint32_t id, uint32_t tag, intptr_t value);
  intptr_t GetGadgetTag(uint32_t id, uint32_t tag) const;
  // The size that holds every item and every attached sub-palette (shown or not, so the
  // window keeps its size when another one is shown) plus the margin.
  int32_t GetContentWidth() const;
  int32_t GetContentHeight() const;
  // How much of the content's width and height the owner gives back when the user makes the
  // window smaller (an item that grows and shrinks with the page, kKWPalPageSized): the page
  // is at least the content less these.
  int32_t shrinkWidth = 0;
  int32_t shrinkHeight = 0;

  // Naming and the owner.
  std::string name;
  std::string title;
  std::string windowName;
  void* user = nullptr;
  KWPaletteRoutine routine = nullptr;

  // Window state.
  int32_t windowKind = 4;
  uint32_t windowFlags = 0;
  int32_t positionCode = kKWPosCentre;
  KWPalette* partner = nullptr;
  KWWindow* container = nullptr;
  KWRectT<int32_t> frame;  // where the window is (screen or container coordinates)
  bool displayed = false;  // DisplayPaletteKW ran and the window was not closed
  bool closable = true;
  bool freshPlacement = false;

  // Groups: a group palette holds member palettes as tabs; a member knows its group.
  bool isGroup = false;
  KWPalette* group = nullptr;
  std::vector<KWPalette*> members;
  int32_t tabPosition = 0;
  KWPalette* tabLink = nullptr;
  bool tabHidden = false;
  KWPalette* currentTab = nullptr;

  // Sub-palettes (AttachSubPaletteKW): a palette shown on another palette's page, its items
  // offset by its origin there, instead of in a window of its own. The host lists them in
  // attaching order; only shown ones are drawn.
  KWPalette* host = nullptr;
  std::vector<KWPalette*> subPalettes;
  int32_t subLeft = 0;
  int32_t subTop = 0;
  bool subShown = false;

  // The focus frame of an input context without a panel of its own (HilitePaletteKW).
  int32_t hilite = 0;

  // Periodic event: every `periodicTicks` application ticks (0: none).
  int32_t periodicTicks = 0;
  int32_t periodicCount = 0;

  // The Qt side (null without a user interface).
  KWPaletteView* view = nullptr;

  // Pointer input in progress (InjectPointerKW).
  struct Pointer {
    KWItem* pressed = nullptr;
    int32_t pressX = 0;
    int32_t pressY = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
    bool moved = false;
    bool inside = false;
    // The press carried the right button (a release without movement asks for the
    // contextual menu of an item with an event function).
    bool right = false;
    // The item with an event function the pointer is over (hover enter and leave).
    KWItem* hover = nullptr;
    // The qualifiers of the last pointer event (ticks while pressed carry them).
    uint32_t modifiers = 0;
  } pointer;
  // The item that has the keyboard (kKWItemTakesKeys), or null.
  KWItem* keyItem = nullptr;

  // Sends `event` to the routine callback; 0 when there is none.
  int32_t Send(KWPaletteEvent& event);

 private:
  std::vector<std::unique_ptr<KWItem>> items_;
};

// A container of the main window: a pseudo-window that palettes dock into.
struct KWWindow {
  int32_t id = 0;
  KWRectT<int32_t> rect;
  uint32_t style = 0;
  // Docked palettes (groups or single), in docking order; the last activated is in front.
  std::vector<KWPalette*> palettes;
  KWPalette* front = nullptr;
};
// Container style: the container is the main window's client area (its rectangle in client
// coordinates); palettes docked in it are shown inside the main window, not as windows of
// their own.
inline constexpr uint32_t kKWContainerClient = 0x1;
// Container style: a window of its own without frame or title at the container's rectangle in
// desktop coordinates (a viewer area on a further monitor). Where the window system places
// windows itself (Wayland) the rectangle is only a request.
inline constexpr uint32_t kKWContainerFrameless = 0x2;
// Marks (active non-zero) or clears the palette's focus frame, drawn round its page: the focused
// panel is the palette itself when an input context has no gadget of its own. Accepts null.
void HilitePaletteKW(KWPalette* palette, int32_t active);
// A container of the main window; the caller frees it with DeleteContainerKW (docked palettes
// are closed first).
KWWindow* CreateContainerKW(int32_t id, const KWRectT<int32_t>& rect, uint32_t style);
void DeleteContainerKW(KWWindow* window);

// Building palettes. InitPaletteKW begins a palette (inside a group being built it begins a
// member of that group) and makes it current; gadgets added now go to it. EndPaletteKW ends
// the innermost palette begun and answers it; a group gets `flags` and `title`.
KWPalette* InitPaletteKW(const char* name, const TagItem* tags);
KWPalette* EndPaletteKW(uint32_t flags, const char* title, const TagItem* tags);
// The palette being built, or null.
KWPalette* BuildingPaletteKW();
// Gadget groups inside the palette being built: gadgets between InitGroupKW and EndGroupKW
// are laid out relative to the group, which is then placed as a whole (`place`, `reference`:
// a placement code and a group reference, negative counting back from the last group).
void InitGroupKW();
void EndGroupKW(int32_t groupId, int32_t place, int32_t reference, const char* title,
                const TagItem* tags);
// Adds a gadget to the palette being built (or the current palette): `place` and `reference`
// say where (see PlaceGadgetKW), `kind` and `sizeClass` give its size, `textId` its label
// (a string id, 0 none). Null when there is no palette or a custom function refused it.
KWItem* AddGadgetKW(uint32_t id, int32_t place, int32_t reference, int32_t kind,
                    int32_t sizeClass, uint32_t textId, const TagItem* tags);
// The same with a label text.
KWItem* AddGadgetLabelKW(uint32_t id, int32_t place, int32_t reference, int32_t kind,
                         int32_t sizeClass, const char* label, const TagItem* tags);

// Placement: codes are a horizontal part (low byte) and a vertical part (bits 8-11).
inline constexpr int32_t kKWPlaceLeftAlign = 0;   // left edges aligned
inline constexpr int32_t kKWPlaceLeftOf = 1;
inline constexpr int32_t kKWPlaceRightOf = 2;
inline constexpr int32_t kKWPlaceRightAlign = 3;  // right edges aligned
inline constexpr int32_t kKWPlaceHCentre = 10;
inline constexpr int32_t kKWPlaceTopAlign = 0;
inline constexpr int32_t kKWPlaceBottomAlign = 256;
inline constexpr int32_t kKWPlaceBelow = 512;
inline constexpr int32_t kKWPlaceAbove = 768;
// Where a gadget of `width` × `height` goes: relative to `reference` (the rectangle of the
// reference item, or the group's origin rectangle when `reference` is null), `spacing`
// pixels apart. A pure function of its arguments.
KWRectT<int32_t> PlaceGadgetKW(int32_t place, const KWRectT<int32_t>* reference,
                               int32_t width, int32_t height, int32_t spacing);
// The standard size of a gadget of `kind` in `sizeClass` (0 .. 6) from the style table.
void GetGadgetSizeKW(int32_t kind, int32_t sizeClass, int32_t* width, int32_t* height);

// The palette gadget calls without a palette argument address; answers the previous one.
KWPalette* SetCurrentPaletteKW(KWPalette* palette);
KWPalette* GetCurrentPaletteKW();
// A stack of current palettes, for code that makes a palette current for a while.
void PushCurrentPaletteKW(KWPalette* palette);
void PopCurrentPaletteKW();

// Gadget calls on the current palette; unknown ids are ignored (and read as 0 / null).
KWItem* FindItemKW(uint32_t id);
void SetGadgetStateKW(uint32_t id, int32_t state);
int32_t GetGadgetStateKW(uint32_t id);
void SetGadgetValueKW(uint32_t id, double value);
double GetGadgetValueKW(uint32_t id);
void SetGadgetTextKW(uint32_t id, const char* text);
const char* GetGadgetTextKW(uint32_t id);
void EnableGadgetKW(uint32_t id, int32_t enabled);
void ShowGadgetKW(uint32_t id, int32_t shown);
// Redraws the gadget: a custom gadget gets kKWCustomDraw (kKWCustomDrawDisabled when
// disabled), a standard one shows its state again.
void UpdateGadgetKW(uint32_t id);
void UpdateItemKW(KWItem* item);
// Item options after creation: kKWTagItemList (a KWCList* of names), kKWTagItemNames,
// kKWTagItalic, kKWTagWidth, kKWTagHeight, kKWTagUser; others are stored in the tag list.
void ModifyItemKW(uint32_t id, uint32_t tag, uintptr_t data);
// A proxy gadget shows `bitmap` from its top-left corner (clipped; the rest in the window
// background); null clears it. The bitmap stays the caller's.
void DisplayProxyBitmapKW(uint32_t id, const KWNativeBitmap* bitmap);
// The custom data of a custom gadget, or null.
void* GetCustomStructKW(uint32_t id);
// Radio items first .. last exclude each other.
void SetItemExclusionRangeKW(uint32_t first, uint32_t last);
// Stepped sliders (kKWTagStep): the positions of their travel (0 .. SliderStepsKW), the
// value at a position (by the slider's flags) and the position nearest a value.
int32_t SliderStepsKW(const KWItem* item);
double SliderValueAtKW(const KWItem* item, int32_t position);
int32_t SliderPositionOfKW(const KWItem* item, double value);
// A stepped slider's value as it shows it: its digits (kKWTagDigits) in the user's decimal
// mark, and units.
std::string SliderValueTextKW(const KWItem* item);
// A stepped slider that shows its value (kKWSliderShowValue) shows it in a readout to the
// right of its track, where the user may also type one: the readout's width with the spacing
// before it, 0 for every other item. The readout belongs to the room its slider takes in the
// palette (placement beside the slider, group bounds, content width); the item's own width
// stays the track's, which pointer positions are measured over.
int32_t SliderReadoutWidthKW(const KWItem* item);
// A value typed into a slider's readout, as the user types numbers (platform/kw/typed_number.h:
// either decimal mark, its units after it or not): true with the value clamped into the range
// and rounded to the slider's step; false, leaving `value` alone and with what to tell the
// user in `refusal` (when given), when the text is no number.
bool SliderValueFromTextKW(const KWItem* item, const std::string& text, double* value,
                           std::string* refusal = nullptr);
// Arrows (kKWItemArrows): the field they step, or null; the arrows stepping `field`, or null.
KWItem* ArrowsTargetKW(const KWItem* arrows);
KWItem* FieldArrowsKW(const KWItem* field);
// Steps the arrows' field `direction` steps within its range and reports the arrows' new
// value as a final edit.
void StepArrowsKW(KWItem* arrows, int32_t direction);
// The user typed a value into `field`: arrows stepping it take the value and report it.
void FieldEditedKW(KWItem* field);
// Scroll bars: the range minimum .. maximum, the part shown and the position (clamped into
// the range).
void SetScrollerKW(uint32_t id, int32_t minimum, int32_t maximum, int32_t page,
                   int32_t position);
// A scroll bar's marker: a position of the range marked beside the thumb (-1: none). Setting it
// reports nothing; the user dragging it does (InjectScrollerMarkerKW).
void SetScrollerMarkerKW(uint32_t id, int32_t marker);
int32_t GetScrollerMarkerKW(uint32_t id);
// The user dragged a scroll bar's marker to `marker` (clamped into the range): the palette gets
// a gadget event with kKWReasonMarker, plus kKWReasonRelease when the drag ended there.
void InjectScrollerMarkerKW(KWItem* item, int32_t marker, bool final);
// A button that shows `menu` (not owned; null detaches it) when clicked: the chosen item's
// command reaches the palette's owner as kKWPalMenu, and the button itself reports nothing.
void AttachGadgetMenuKW(uint32_t id, KWMenu* menu);
// Sets a custom gadget's state through kKWCustomSetState; answers the reply's changed flag.
int32_t SetCustomStateKW(uint32_t id, int32_t kind, uintptr_t value);

// Event injection, free of Qt: the Qt window and tests both come through here.
// Sends `event` (its palette and item filled in) to the item's custom function, then delivers
// a gadget event it posted (reply kind 5) to the palette; answers the function's result.
int32_t SendCustomEventKW(KWItem* item, KWCustomEvent* event);
// Pointer input on a palette in palette coordinates: press, move (with buttons down or not)
// and release, with kKWQual* modifiers. Standard gadgets change state and report; custom ones
// get press, drag, enter, leave, release (kKWQualMoved added once the pointer moved).
enum KWPointerAction : int32_t { kKWPointerPress = 1, kKWPointerMove = 2, kKWPointerRelease = 3 };
void InjectPointerKW(KWPalette* palette, int32_t action, int32_t x, int32_t y,
                     uint32_t modifiers);
// The pointer left the palette's window with no button held: the item it was over gets
// kKWItemLeave.
void InjectPointerLeaveKW(KWPalette* palette);
// The wheel turned over (x, y) of the palette by steps (one notch 1.0; up and left positive):
// to the item there, its event function (kKWItemWheel) or its custom function
// (kKWCustomWheel); nothing over no item.
void InjectWheelKW(KWPalette* palette, int32_t x, int32_t y, double stepX, double stepY,
                   uint32_t modifiers);
// The user moved one of the item's scroll bars to `position` (vertical or horizontal): the
// bar's position is kept within its range and the item's custom function gets
// kKWCustomScroll; nothing for a hidden bar or a disabled item.
void InjectScrollKW(KWItem* item, bool vertical, int32_t position);
// Pointer moves the window system delivers faster than they are handled wait here: a move
// queued on a palette replaces the one waiting there (only the last is delivered). Presses
// and releases deliver the waiting move first.
void QueuePointerMoveKW(KWPalette* palette, int32_t x, int32_t y, uint32_t modifiers);
// Delivers every waiting move (InjectPointerKW); the Qt side calls it from its event loop.
void DeliverQueuedPointerMovesKW();
// 1 while a pointer move is waiting: a handler of a move may skip its work, a newer one
// follows.
int32_t MouseEventsQueuedKW();
// Gives an item a new size: its display bitmap is made anew (cleared), then its custom
// function gets kKWCustomSized and its event function kKWItemSized. 0 for a size below 1 or
// no memory (the item keeps its size and bitmap).
int32_t SizeItemKW(KWItem* item, int32_t width, int32_t height);
// The title of the palette's window (a group's tab for a member).
void SetPaletteTitleKW(KWPalette* palette, const char* title);
// Sizes the palette's window (the frame's width and height; at least 1 × 1).
void ResizePaletteKW(KWPalette* palette, int32_t width, int32_t height);
// A gadget reports itself (what a standard gadget's widget does after the user changed it).
void InjectGadgetEventKW(KWItem* item, uint32_t reason, uint32_t modifiers);
// The user dragged a button of kKWItemDragsOut off and released it at (x, y) of its palette:
// the palette gets a gadget event for the button with kKWReasonDrop and that point.
void InjectGadgetDropKW(KWItem* item, int32_t x, int32_t y, uint32_t modifiers);
// The user asks to close the palette's window (close button): the owner gets kKWPalAskClose.
void InjectAskCloseKW(KWPalette* palette);
// The page showing the palette's items took a new size (the user or the window system sized
// its window or container): the owner gets kKWPalPageSized.
void InjectPageSizedKW(KWPalette* palette, int32_t width, int32_t height);
// The window system made the palette's window the active one (`active`) or took that away:
// the owner gets kKWPalActivate or kKWPalDeactivate; a group's current tab hears it too. A
// window that is not displayed (closing) gets nothing: its clean-up follows.
void InjectActivationKW(KWPalette* palette, bool active);
// The user picks a member's tab in its group: the old tab gets kKWPalTabDeactivate, the new
// one kKWPalTabActivate.
void InjectTabKW(KWPalette* member);
// A key on a palette (codes of TranslateKeyKW): to the item that has the keyboard as
// kKWCustomKey, and on to the owner as kKWPalKey unless that item used it. Answers 1 when the
// item or the owner used the key, 0 when it is free for the application.
int32_t InjectKeyKW(KWPalette* palette, int32_t key, uint32_t character, uint32_t modifiers);
// The periodic tick while a custom item is pressed: kKWCustomTick at the pointer's last
// position, so that a gadget scrolls or repeats while the pointer is held still. Nothing when
// no custom item is pressed. The application's tick sends it to every open palette.
void InjectGadgetTickKW(KWPalette* palette);
// Unbounded pointer moves while a gadget is pressed: dx and dy keep coming at the window's
// edge (the pointer is warped back where the window system allows it). Answers the previous
// setting.
int32_t InfiniteMouseMovesKW(int32_t on);
int32_t GetInfiniteMouseMovesKW();
// Called while a gadget handles a release: the contextual menu that release would ask for is
// not asked (the press was a drag of the gadget's own). Cleared by the next press.
void IgnoreContextualMenuEventKW();
// The lines one wheel notch scrolls, from the toolkit's setting; 3 without a user interface.
int32_t WheelScrollLinesKW();

// Input qualifiers from the toolkit's terms: mouse buttons (bit 0 left, 1 right, 2 middle),
// keyboard modifiers (kKWModShift, kKWModControl, kKWModAlt of platform/kw/event.h), a double
// click, and whether the pointer moved since the press. Context clicks are right clicks and
// Control+left clicks.
uint32_t InputQualifiersKW(uint32_t buttons, uint32_t keyModifiers, bool doubleClick,
                           bool moved);

// Whether the palette's window (a group's for a member) is on screen, and how many tabs a
// group's window shows. Without a user interface they answer from the records: displayed, and
// the members whose tabs are not hidden.
bool IsPaletteWindowShownKW(KWPalette* palette);
int32_t CountShownTabsKW(KWPalette* group);
// What the palette's window shows now as a 32-bit display bitmap (its widgets rendered);
// null without a user interface. The caller frees it with FreeNativeBitmapKW.
KWNativeBitmap* GrabPaletteKW(KWPalette* palette);
// Where the pointer is now relative to the item's top-left corner (window offsets taken off):
// 1 with the position, 0 when the item is not shown in a window (no user interface).
int32_t GetItemPointerKW(KWItem* item, int32_t* x, int32_t* y);
// Puts the pointer back at (x, y) of the item (after unbounded moves): 1 when asked of the
// window system (which may refuse, as Wayland does), 0 when the item is not shown in a window.
int32_t SetItemPointerKW(KWItem* item, int32_t x, int32_t y);
