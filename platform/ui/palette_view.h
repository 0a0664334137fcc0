#pragma once

#include <cstdint>
#include <string>

// Internal to platform/ui: the seam between the palette records (gadget_palette.cpp) and their
// Qt windows (palette_view_qt.cpp). Every call does nothing without a Qt widget application.

class KWPalette;
struct KWItem;
struct KWNativeBitmap;

// The item's state or drawing changed: its widget shows it again.
void ViewItemChangedKW(KWItem* item);
// The item's widget paints its bitmap now (not at the next paint event).
void FlushItemViewKW(KWItem* item);
// Items were added or removed, or the window description changed.
void ViewPaletteChangedKW(KWPalette* palette);
// The palette's items moved or changed size, none came or went: the widgets shown for them
// (and the ones handling the user's input meanwhile) keep going at their new places.
void ViewItemsMovedKW(KWPalette* palette);
// Shows the palette's window (or its tab) as its record says; hides it when not displayed.
void ViewShowPaletteKW(KWPalette* palette);
// The style pens changed: the palette's page takes the scheme's colours again.
void ViewPaletteColoursChangedKW(KWPalette* palette);
// Forgets the palette's window (before the record goes).
void ViewDestroyPaletteKW(KWPalette* palette);
// The palette's focus frame changed: its page paints again.
void ViewHilitePaletteKW(KWPalette* palette);
// Brings the window to the front; the keyboard stays where it is.
void ViewActivatePaletteKW(KWPalette* palette);
// Brings the window to the front with the keyboard (a modal loop's dialog).
void ViewFocusPaletteKW(KWPalette* palette);
KWNativeBitmap* ViewGrabPaletteKW(KWPalette* palette);
// The pointer's position relative to the item's widget; 0 when the item has no widget.
int32_t ViewItemPointerKW(KWItem* item, int32_t* x, int32_t* y);
// Moves the pointer to (x, y) of the item's widget; 0 when the item has no widget.
int32_t ViewMoveItemPointerKW(KWItem* item, int32_t x, int32_t y);
// -1 when the palette has no Qt window; else whether it is visible, and its shown tabs.
int32_t ViewWindowShownKW(KWPalette* palette);
int32_t ViewShownTabsKW(KWPalette* group);
// Around every event handed to a palette's owner: a palette closed meanwhile is freed only at
// a later safe point (the next palette displayed or closed outside events, a periodic round,
// the end of a modal loop).
void EnterPaletteEventKW();
void LeavePaletteEventKW();
// The same for a scope, also when the event breaks off with an exception.
class KWPaletteEventScope {
 public:
  KWPaletteEventScope() { EnterPaletteEventKW(); }
  ~KWPaletteEventScope() { LeavePaletteEventKW(); }
  KWPaletteEventScope(const KWPaletteEventScope&) = delete;
  KWPaletteEventScope& operator=(const KWPaletteEventScope&) = delete;
};
// A palette's input as the user knows it, for the message of an internal error that stopped
// it: the item's label and the palette's title ("Apply" in Tracker), else the palette's title.
std::string PaletteCommandNameKW(const KWPalette* palette, const KWItem* item);
// Ends the items' ties to their owners' code: each custom function gets kKWCustomRemoved and
// kKWCustomDispose once and is let go, and no item event function is called again. Closing
// the record does this while the owner that made the items is still there: the record itself
// is freed later, at a safe point, when a dialog that lived on its caller's stack or a derived
// palette's members may be gone. The record's destructor does it for a record never closed.
void ReleasePaletteItemsKW(KWPalette* palette);
// Sends the window event `code` (kKWItemWindowShown, kKWItemWindowClosed) to the event
// functions of the palette's items and its members' items.
void SendWindowItemEventsKW(KWPalette* palette, uint16_t code);
