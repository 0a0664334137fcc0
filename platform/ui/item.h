#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kw/tag_item.h"
#include "platform/kwclass/node_list.h"

// Gadgets of palettes as a model free of any toolkit: every gadget is a KWItem of its palette
// (platform/ui/gadget_palette.h). Standard kinds are shown as Qt widgets that follow the item;
// custom and list gadgets show the item's own 32-bit display bitmap, which their custom
// function draws into through KWCDrawInfo (platform/ui/draw_info.h). Custom functions receive
// KWCustomEvent records; tests inject the same records without Qt. Main thread only.

class KWCGadget;
class KWPalette;
struct KWMenu;
struct KWCustomEvent;
struct KWEvent;
struct KWNativeBitmap;

// A custom gadget's function: 1 when handled (also for codes it ignores); 0 refuses the item
// when answered to kKWCustomCreate or kKWCustomSized.
using KWCustomFunc = int32_t (*)(KWCustomEvent* event);

// Gadget kinds (the platform's gadget types).
enum KWItemKind : int32_t {
  kKWItemButton = 0,
  kKWItemToggle = 1,
  kKWItemCheck = 2,
  kKWItemRadio = 3,
  kKWItemCycle = 4,
  kKWItemInteger = 5,  // integer field
  kKWItemSlider = 6,
  kKWItemReal = 7,     // real-number field
  kKWItemLabel = 8,
  kKWItemText = 9,     // one-line text field
  kKWItemScroller = 14,
  kKWItemCustom = 15,
  kKWItemList = 16,    // rows drawn by the list's custom function
  kKWItemProxy = 17,   // shows a bitmap the owner hands it
  kKWItemRule = 18,    // a separating line
  kKWItemTextEditor = 19,
  kKWItemProgress = 20,  // a progress bar: intValue of intMin .. intMax
  // Up and down arrows beside a number field (kKWTagTarget): a click steps the field's value
  // by the arrows' step (1 without one) within its range, a vertical drag a step a pixel; the
  // arrows report the value, and take the field's when the user types one. Their value is
  // the field's.
  kKWItemArrows = 21,
};

// Bits of KWItem::flags.
inline constexpr uint32_t kKWItemDisabled = 0x1;
// A toggle that turns on when pressed (and reports only then, unless the press carries
// kKWQualReport).
inline constexpr uint32_t kKWItemToggleOnPress = 0x10;
// Reports the item when the pointer is released over it.
inline constexpr uint32_t kKWItemReportRelease = 0x20;
// The item is hidden.
inline constexpr uint32_t kKWItemHidden = 0x40;
// A custom item that takes the keyboard when pressed: the palette's keys go to its custom
// function (kKWCustomKey) until another item is pressed, and on to the palette's owner when
// the function answers 0.
inline constexpr uint32_t kKWItemTakesKeys = 0x100;
// A custom item that follows the pointer with no button held (to change its cursor over what
// lies under it): those moves reach its custom function as kKWCustomDrag while the item is not
// pressed, in place of the palette's kKWPalMouseMove.
inline constexpr uint32_t kKWItemHoverMoves = 0x200;
// The button a modal dialog presses on Return, drawn as its default button.
inline constexpr uint32_t kKWItemDefaultButton = 0x400;
// A button the user may drag out of: pressed, moved off and released elsewhere on its palette,
// it reports no click but a gadget event with kKWReasonDrop at the release point
// (InjectGadgetDropKW).
inline constexpr uint32_t kKWItemDragsOut = 0x800;

// Tags of AddGadgetKW's item list (and of ModifyItemKW).
inline constexpr uint32_t kKWTagMaxChars = 768;    // text fields: longest text
inline constexpr uint32_t kKWTagRows = 769;        // rows a list or info gadget shows
inline constexpr uint32_t kKWTagWidth = 770;       // width in pixels, instead of the size class
inline constexpr uint32_t kKWTagHeight = 771;      // height in pixels
inline constexpr uint32_t kKWTagLabelWidth = 772;  // label width; negative: in average characters
inline constexpr uint32_t kKWTagItemList = 787;    // cycles: a KWCList* of KWCNode names
inline constexpr uint32_t kKWTagItemNames = 788;   // cycles: comma-separated names (const char*);
                                                   // see ItemNameKW for a comma inside one
inline constexpr uint32_t kKWTagCustomFunc = 796;  // custom gadgets: the KWCustomFunc
inline constexpr uint32_t kKWTagGadget = 797;      // custom gadgets: the KWCGadget* they show
inline constexpr uint32_t kKWTagEmptyMark = 798;   // snapshot buttons: the slot is empty
inline constexpr uint32_t kKWTagNoToggle = 799;    // release reports without toggling
inline constexpr uint32_t kKWTagUser = 800;        // the item's user word
inline constexpr uint32_t kKWTagDigits = 801;      // real fields: decimal digits
inline constexpr uint32_t kKWTagIntMin = 802;
inline constexpr uint32_t kKWTagIntMax = 803;
inline constexpr uint32_t kKWTagRealMin = 804;     // ti_Data: a const double*
inline constexpr uint32_t kKWTagRealMax = 805;     // ti_Data: a const double*
inline constexpr uint32_t kKWTagValue = 806;       // initial state (integer)
inline constexpr uint32_t kKWTagTooltip = 807;     // string id of the tooltip
inline constexpr uint32_t kKWTagCount = 808;       // time bars: frame count
inline constexpr uint32_t kKWTagItalic = 827;      // cycles: 0 plain, 1 italic names
// Cycles: 1 when the names are platform image numbers ("Data/Images/<id>.png"), shown as
// those images.
inline constexpr uint32_t kKWTagIconChoices = 829;
// Buttons, toggles, check boxes and radio items: an icon ("Data/Images/<id>.png") shown in
// place of the label, which becomes the tooltip.
inline constexpr uint32_t kKWTagIcon = 828;
// Toggles with an icon: the image shown while the toggle is on (kKWTagIcon shows while off).
inline constexpr uint32_t kKWTagIconOn = 830;
// Gadgets: pixels added to the placed position (signed), right and down.
inline constexpr uint32_t kKWTagOffsetX = 831;
inline constexpr uint32_t kKWTagOffsetY = 832;
// Groups (EndGroupKW): the gap to the reference group in place of the standard spacing.
inline constexpr uint32_t kKWTagGroupGap = 833;
// Sliders and arrows: a const double*, the step of the value. A slider with a step runs over
// realMin .. realMax in that step and keeps its value in `value` (digits: kKWTagDigits).
inline constexpr uint32_t kKWTagStep = 834;
// Sliders: kKWSlider* bits.
inline constexpr uint32_t kKWTagSliderFlags = 835;
// Sliders: a character shown after the value, of the original platform's single-byte set
// ('%'; 0xB0 the degree sign).
inline constexpr uint32_t kKWTagUnits = 836;
// Arrows: the id of the number field they step.
inline constexpr uint32_t kKWTagTarget = 837;

// Slider flags. The value is shown with its digits and units in a readout beside the track
// (SliderReadoutWidthKW), where the user may type one; a centred slider's range spans zero
// and marks it; a non-linear slider gives the first part of its travel finer steps (the value
// grows with the square of the travel, from zero on a centred slider).
inline constexpr uint32_t kKWSliderShowValue = 0x1;
inline constexpr uint32_t kKWSliderCentred = 0x2;
inline constexpr uint32_t kKWSliderNonLinear = 0x4;
inline constexpr uint32_t kKWTagOffset = 0x506;    // groups and gadgets: extra spacing
inline constexpr uint32_t kKWTagGroupFrame = 0x605;  // groups: draw a frame (0 none)
// Item attributes after creation (ModifyItemKW): the pointer's shape over the item (a
// KWCursorId), and the item's scroll bars (a const KWScrollBarAttr*; null hides the bar). A
// shown bar stands inside the item's right (vertical) or bottom (horizontal) edge; moving it
// sends the item's custom function kKWCustomScroll.
inline constexpr uint32_t kKWTagCursor = 0x700;
inline constexpr uint32_t kKWTagHScrollBar = 0x701;
inline constexpr uint32_t kKWTagVScrollBar = 0x702;

// Pointer shapes (cursor ids); an id the table does not know shows the arrow.
enum KWCursorId : uint32_t {
  kKWCursorArrow = 0,
  kKWCursorArrow2 = 1,
  kKWCursorWait = 2,
  kKWCursorCross = 3,
  kKWCursorForbidden = 4,     // the press would do nothing here
  kKWCursorSizeAll = 1000,    // move
  kKWCursorSizeHor = 1010,
  kKWCursorSizeFDiag = 1020,  // top-left to bottom-right
  kKWCursorSizeBDiag = 1030,  // bottom-left to top-right
  kKWCursorSizeVer = 1040,
  kKWCursorRotate = 1050,
  kKWCursorSplitV = 1070,
  kKWCursorMagnify = 1080,
  kKWCursorMagnifyOut = 1090,
  kKWCursorEyedropper = 1100, // colour pickers; its image is "Data/Images/1100.png"
  kKWCursorPointing = 1130,
  kKWCursorPointing2 = 1140,
  // Picking items to add to a list, or to take out of it (the operator bin's favourites).
  kKWCursorPickAdd = kKWCursorPointing2,
  kKWCursorPickRemove = 1150,
  kKWCursorPan = 1170,        // open hand
  kKWCursorHidden = 1210,     // no pointer: a magnified picture is under it
  kKWCursorMarker = 1310,     // over a time marker: it can be dragged
  kKWCursorAddMarker = 1340,  // over a free spot of a marker row with the add modifier
};

// One scroll bar of an item, in the owner's units: the range minimum .. maximum, the page
// (the part shown) and the position.
struct KWScrollBarAttr {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t page = 0;
  int32_t position = 0;
  bool shown = false;
};

// Pointer and key qualifier bits of events (KWCustomEvent::modifiers, gadget events).
inline constexpr uint32_t kKWQualLeft = 0x1;
inline constexpr uint32_t kKWQualRight = 0x2;
inline constexpr uint32_t kKWQualMiddle = 0x4;
inline constexpr uint32_t kKWQualDoubleClick = 0x40;
inline constexpr uint32_t kKWQualMoved = 0x80;
inline constexpr uint32_t kKWQualControl = 0x200;  // the toggle modifier
inline constexpr uint32_t kKWQualShift = 0x400;    // the add or range modifier
inline constexpr uint32_t kKWQualAlt = 0x800;      // the alternative modifier
inline constexpr uint32_t kKWQualTextEditing = 0x1000;  // a text field has the keyboard
// Key events carry a held key's repeated presses and the release as these bits. Palette key
// events carry Control and Alt as them too; either keeps dialogs from taking Return, Enter or
// Escape.
inline constexpr uint32_t kKWQualKeyRepeat = 0x2000;
inline constexpr uint32_t kKWQualKeyRelease = 0x4000;
inline constexpr uint32_t kKWKeyQualControl = 0x2000;
inline constexpr uint32_t kKWKeyQualAlt = 0x4000;
inline constexpr uint32_t kKWQualCommandKeys = kKWKeyQualControl | kKWKeyQualAlt;
inline constexpr uint32_t kKWQualContext = 0x10000;

// Key codes of the key events tools, the tracker, gadgets and palettes get (KWPaletteEvent::key,
// KeyHit, kKWCustomKey): a key that types a character is that character (99 'c', 67 'C', 32
// the space bar; a letter or digit typed with Control is still its character), the named keys
// these.
// The Pause key: the expression editor's switch between relative and absolute channel paths.
inline constexpr int32_t kKWPalKeyPause = 288;
inline constexpr int32_t kKWPalKeyLeft = 303;
inline constexpr int32_t kKWPalKeyRight = 304;
inline constexpr int32_t kKWPalKeyUp = 305;
inline constexpr int32_t kKWPalKeyDown = 306;
inline constexpr int32_t kKWPalKeyDelete = 308;
inline constexpr int32_t kKWPalKeyBackspace = 309;
inline constexpr int32_t kKWPalKeyReturn = 310;
inline constexpr int32_t kKWPalKeyHome = 311;
inline constexpr int32_t kKWPalKeyEnd = 312;
inline constexpr int32_t kKWPalKeyTab = 313;
inline constexpr int32_t kKWPalKeyPageUp = 314;
inline constexpr int32_t kKWPalKeyPageDown = 315;
inline constexpr int32_t kKWPalKeyEscape = 316;
inline constexpr int32_t kKWPalKeyEnter = 317;  // the keypad's Enter
inline constexpr int32_t kKWPalKeyInsert = 318;
inline constexpr int32_t kKWPalKeyF1 = 320;     // F1 .. F12 are consecutive
inline constexpr int32_t kKWPalKeyF12 = 331;

// A key as tools, the tracker, gadgets and palettes get it.
struct KWKeyStroke {
  int32_t key = 0;         // kKWPalKey* or the character; 0 for a key without either
  uint32_t character = 0;  // the character typed (Unicode), 0 for none
  uint32_t modifiers = 0;  // kKWQualShift, kKWQualControl, kKWQualAlt, kKWQualKeyRepeat,
                           // kKWQualKeyRelease
};
// The one translation of the platform's key events (platform/kw/event.h: kKWKey* codes,
// kKWMod* and kKWKeyRepeat/kKWKeyRelease flags) into those codes: every key path (palette
// windows, the application's key handler on its way to tools and the tracker) goes through
// it. Meta and the keypad flag are dropped (the keypad's Enter is kKWPalKeyEnter).
KWKeyStroke TranslateKeyKW(const KWEvent& event);

// Reason bits of a gadget event.
inline constexpr uint32_t kKWReasonPress = 0x8;
inline constexpr uint32_t kKWReasonDrag = 0x10;  // drag or tick
inline constexpr uint32_t kKWReasonRelease = 0x20;  // release or end of an edit
inline constexpr uint32_t kKWReasonContextMenu = 0x10000;
// A scroll bar's marker moved (the item's `marker` holds where to).
inline constexpr uint32_t kKWReasonMarker = 0x40000;
// A button of kKWItemDragsOut was dragged off and released: the event's x, y say where, in
// palette coordinates.
inline constexpr uint32_t kKWReasonDrop = 0x80000;

// A named choice in the item lists of kKWTagItemList: its text and a value.
class KWCTextNode : public KWCNode {
 public:
  KWCTextNode() = default;
  KWCTextNode(const char* text, int32_t value) : text(text ? text : ""), value(value) {}
  std::string text;
  int32_t value = 0;
};

// One gadget of a palette.
struct KWItem {
  KWItem() = default;
  KWItem(const KWItem&) = delete;
  KWItem& operator=(const KWItem&) = delete;
  ~KWItem();

  uint32_t id = 0;
  int32_t kind = kKWItemButton;
  // The id of the item it was placed relative to (0: the group), and the placement code.
  uint32_t relativeTo = 0;
  int32_t placement = 0;
  // Where it lies in its palette, in pixels.
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t sizeClass = 0;
  uint32_t flags = 0;  // kKWItem* bits
  std::string label;
  // A copy of the creation tags, ended by TAG_DONE (never empty).
  std::vector<TagItem> tags{TagItem{TAG_DONE, 0}};
  // The value as a double and as an integer; toggles, checks, radios and cycles keep their
  // state in intValue (cycles: the 1-based choice).
  double value = 0.0;
  int32_t intValue = 0;
  int32_t intMin = 0;
  int32_t intMax = 0;
  double realMin = 0.0;
  double realMax = 0.0;
  // Stepped sliders and arrows (kKWTagStep): the step, 0 for none; sliders' flags and units.
  double step = 0.0;
  uint32_t sliderFlags = 0;
  char units = 0;
  int32_t count = 0;
  uintptr_t user = 0;
  // Free for the custom function (the float colour swatch marks itself 0x1234).
  uint32_t customKind = 0;
  // Owned by the custom function: allocated at create or sized, freed at dispose or removed.
  void* customData = nullptr;
  int32_t pressed = 0;
  int32_t position = -1;
  // Cycle and list choices; text of text fields.
  std::vector<std::string> choices;
  std::string text;
  int32_t italic = 0;
  // Radio items: the exclusion range they belong to (0, 0: none).
  uint32_t exclusionFirst = 0;
  uint32_t exclusionLast = 0;
  KWCustomFunc customFunc = nullptr;
  // The gadget object the item shows (kKWTagGadget), or null; not owned.
  KWCGadget* gadget = nullptr;
  KWPalette* palette = nullptr;
  // Custom and list gadgets: the 32-bit display bitmap of the item's size, owned.
  KWNativeBitmap* bitmap = nullptr;
  // The item's event function and its user data (SetItemEventFuncKW): an item with one
  // receives the item events (sized, window shown and closed, redraw, pointer, hover, wheel,
  // contextual menu) there instead of its custom function's pointer codes.
  KWCustomFunc eventFunc = nullptr;
  void* eventUser = nullptr;
  uint32_t cursor = kKWCursorArrow;
  KWScrollBarAttr hScroll;
  KWScrollBarAttr vScroll;
  // Scroll bars (kKWItemScroller): the part of the range shown, and a position marked beside
  // the thumb that the user can drag on its own (-1: none).
  int32_t page = 0;
  int32_t marker = -1;
  // Buttons: a menu a click shows instead of reporting the button; not owned.
  KWMenu* menu = nullptr;

  bool IsDisabled() const { return (flags & kKWItemDisabled) != 0; }
  // The data of the first creation tag `tag`, or `defaultValue`.
  uintptr_t GetTag(uint32_t tag, uintptr_t defaultValue = 0) const;
  // Sets the tag's data, appending it when missing.
  void SetTag(uint32_t tag, uintptr_t data);
};

// The codes of custom events (the platform's numbering). Items with an event function get
// the item events of the same numbering there (KWItemEventCode).
enum KWCustomCode : uint16_t {
  kKWCustomCreate = 100,      // allocate the custom data; 0 refuses the item
  kKWCustomSized = 101,       // the item has its size
  kKWCustomRemoved = 102,     // the item leaves its palette window
  kKWCustomDispose = 103,     // free the custom data
  kKWCustomDraw = 104,
  kKWCustomUpdate = 105,      // redraw what changed
  kKWCustomDrawDisabled = 106,
  kKWCustomRelease = 107,
  kKWCustomPress = 108,       // a double click is a press carrying kKWQualDoubleClick
  kKWCustomDrag = 109,        // the pointer moved while pressed
  kKWCustomEnter = 110,       // the pointer came back inside while pressed
  kKWCustomLeave = 111,       // the pointer left while pressed
  kKWCustomTick = 113,        // periodic, while pressed (x, y: the pointer's last position)
  kKWCustomSizeQuery = 114,   // set the item's width and height
  kKWCustomKey = 115,         // a key while the item has the keyboard (x: key, y: character;
                              // answer 1 when used)
  kKWCustomSetState = 117,    // `state` points to a KWCustomState
  kKWCustomContextMenu = 118, // a right click that did not move
  kKWCustomWheel = 119,       // stepX, stepY: wheel steps
  kKWCustomScroll = 120,      // the user moved one of the item's scroll bars: x, y the new
                              // positions (also in the item's hScroll and vScroll)
};

// The events of an item's event function (view panes): x, y the pointer in the item,
// modifiers the kKWQual* bits of the pointer.
enum KWItemEventCode : uint16_t {
  kKWItemSized = 101,         // the item has a new size
  kKWItemWindowClosed = 102,  // the item's window was hidden or closed
  kKWItemWindowShown = 104,   // the item's window is shown
  kKWItemRedraw = 105,        // draw the item again
  kKWItemMouseUp = 107,
  kKWItemMouseDown = 108,
  kKWItemMouseMove = 109,     // pressed or not (kKWQualMoved: moved since the press)
  kKWItemEnter = 110,         // the pointer came over the item
  kKWItemLeave = 111,         // the pointer left it
  kKWItemContextMenu = 118,   // a right click that did not move
  kKWItemWheel = 119,         // stepX, stepY: wheel steps (one notch 1.0, up and left positive)
};

// The reply kind that posts a gadget event to the palette once the function has returned.
inline constexpr uint16_t kKWReplyGadgetEvent = 5;

// The state handed with kKWCustomSetState: a kind and a value whose meaning the gadget gives.
struct KWCustomState {
  int32_t kind = 0;
  uintptr_t value = 0;
};

// What a custom function receives, and the reply it fills.
struct KWCustomEvent {
  uint16_t code = 0;
  KWPalette* palette = nullptr;
  KWItem* item = nullptr;
  uint32_t modifiers = 0;  // kKWQual* bits; kKWQualMoved once the pointer moved since the press
  // The pointer inside the item, and its movement since the last event.
  int32_t x = 0;
  int32_t y = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  // kKWCustomSetState: the state (may be null).
  KWCustomState* state = nullptr;
  // The reply: kKWReplyGadgetEvent posts a gadget event for `replyItem` with `reason` once the
  // function returns. For kKWCustomSetState `changed` tells whether the state changed.
  uint16_t replyKind = 0;
  KWItem* replyItem = nullptr;
  int32_t changed = 0;
  uint32_t reason = 0;
  // Wheel events: the steps turned on each axis.
  double stepX = 0.0;
  double stepY = 0.0;
};

// The choices of a kKWTagItemNames text: split at each comma, except one written \, which
// belongs to its choice (a decimal comma: "25,29\,97,30"); \\ is a backslash.
std::vector<std::string> SplitItemNamesKW(const std::string& names);
// `choice` written as one name of such a text, so that its commas stay inside it.
std::string ItemNameKW(const std::string& choice);

// Binds an item's event function and user data (null function: none).

void SetItemEventFuncKW(KWItem* item, KWCustomFunc func, void* user);
// Sends `event` (palette and item filled in) to the item's event function; 0 without one.
int32_t SendItemEventKW(KWItem* item, KWCustomEvent* event);
// Sets or clears kKWItemHoverMoves, and the item's widget follows.
void SetItemHoverMovesKW(KWItem* item, int32_t follows);
// The pointer shape over the item (a KWCursorId); its widget shows it at once.
void SetItemCursorKW(KWItem* item, uint32_t cursor);

// Fills the reply of `event` so that a gadget event with `reason` is posted for `item`.
inline void PostGadgetEventKW(KWCustomEvent* event, KWItem* item, uint32_t reason) {
  event->replyKind = kKWReplyGadgetEvent;
  event->replyItem = item;
  event->reason |= reason;
}

// The platform's own label gadget: draws the item's label in the label colour; 1.
int32_t KWLib_LabelCustomFunc(KWCustomEvent* event);
