#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/native_bitmap.h"
#include "platform/kw/rect.h"
#include "platform/kw/tag_item.h"

// The palette class of the class library. Two forms share it:
//
// - The one-gadget window (splash screen, about box): built with a name and a gadget size; the
//   owner draws into the gadget's 32-bit display bitmap in DrawGadget and the window shows it.
// - The palette: built on the application object with a name string id. Its window is a
//   platform palette (KWPalette, null while closed) that BuildUI fills with gadgets between
//   InitPaletteKW and EndPaletteKW; the platform's events come back through RoutineCallback to
//   Handler, which calls the On... slots. DoFloater, DoModal and DoTransient open it.
//
// With no user interface (no Qt application in the process) nothing is shown: the one-gadget
// window does nothing, and palettes keep their records (gadgets work, events can be injected)
// while modal loops end at once (or run the modal hook). Main thread only.

class KWCApplication;
struct KWBitmap;
class KWPalette;
struct KWItem;
struct KWPaletteEvent;
struct KWMenu;

// Flags of the one-gadget constructor.
// A window without frame or title, for the splash screen.
inline constexpr uint32_t kKWPaletteFrameless = 0x1;

class KWCPalette {
 public:
  // The one-gadget window: `name` is its name and first title; the gadget is width × height
  // pixels (at least 1 × 1).
  KWCPalette(const char* name, int32_t width, int32_t height, uint32_t flags = 0);
  // A palette named by string `nameId` on the application object (may be null).
  KWCPalette(KWCApplication* app, uint32_t nameId);
  virtual ~KWCPalette();
  KWCPalette(const KWCPalette&) = delete;
  KWCPalette& operator=(const KWCPalette&) = delete;

  // Opening. DoModal runs until Close (or OK/Cancel of a dialog) and answers the result, also
  // left in the modal result (1 accepted, 0 cancelled); DoTransient runs its own loop until
  // the palette closes or loses the focus; the others open it and return. `placement` is the
  // window's position code (0: centred).
  virtual int32_t DoModal(int32_t placement = 0);
  virtual int32_t DoFloater(int32_t placement = 0);
  virtual int32_t DoFixed(const TagItem* options);
  virtual int32_t DoFixed(int32_t placement);
  virtual int32_t DoDocument(int32_t placement);
  virtual int32_t DoTransient(int32_t placement = 0);
  virtual int32_t DoAppWindow(int32_t placement);
  // One-gadget window: draws the gadget again and shows it at once. Palette: UpdateUI.
  virtual void Refresh();
  // Adds the gadgets to the palette being built (x, y: where the first group goes).
  virtual void BuildUI(int32_t x, int32_t y);
  // Shows the state again.
  virtual void UpdateUI();
  // Sends a platform event to its slot: EventHandler first (1 handled), then the On... slot.
  virtual int32_t Handler(KWPaletteEvent* event);
  virtual int32_t EventHandler(KWPaletteEvent* event);
  virtual int32_t OnSetup(KWPaletteEvent* event);
  // The window is going: the palette forgets it.
  virtual int32_t OnCleanUp(KWPaletteEvent* event);
  virtual int32_t OnGadget(KWPaletteEvent* event, uint32_t id);
  virtual int32_t OnActivate(KWPaletteEvent* event);
  virtual int32_t OnDeactivate(KWPaletteEvent* event);
  virtual int32_t OnDocActivate(KWPaletteEvent* event);
  virtual int32_t OnDocDeactivate(KWPaletteEvent* event);
  virtual int32_t OnTabActivate(KWPaletteEvent* event);
  virtual int32_t OnTabDeactivate(KWPaletteEvent* event);
  virtual int32_t OnMenu(KWPaletteEvent* event);
  virtual int32_t OnMenuInit(KWPaletteEvent* event);
  virtual int32_t OnMouseDown(KWPaletteEvent* event);
  virtual int32_t OnMouseUp(KWPaletteEvent* event);
  virtual int32_t OnMouseMove(KWPaletteEvent* event);
  virtual int32_t OnUser(KWPaletteEvent* event);
  virtual int32_t OnAction(KWPaletteEvent* event);
  virtual int32_t OnKey(KWPaletteEvent* event);
  // The periodic event (6).
  virtual int32_t OnTick(KWPaletteEvent* event);
  virtual int32_t OnNOP(KWPaletteEvent* event);
  virtual int32_t OnRemoteMessage(KWPaletteEvent* event);
  // The user asked to close the window: closes it (result 1).
  virtual int32_t OnAskClose(KWPaletteEvent* event);
  virtual int32_t OnCloseApp(KWPaletteEvent* event);
  virtual int32_t OnOpenDoc(KWPaletteEvent* event);
  virtual int32_t OnPrintDoc(KWPaletteEvent* event);
  virtual int32_t OnScroll(KWPaletteEvent* event);
  virtual int32_t OnZoom(KWPaletteEvent* event);

  // The platform's entry for palette events: hands them to the owning object's Handler.
  static int32_t RoutineCallback(KWPaletteEvent* event);

  // The palette's window, null while closed.
  KWPalette* GetPalette() const { return window_; }
  void SetPalette(KWPalette* window) { window_ = window; }
  // The palette's name (its string, or the one-gadget window's name).
  virtual const char* GetName() const;
  uint32_t GetNameId() const { return nameId_; }
  KWCApplication* GetApplication() const { return app_; }
  // Set (default 1): opening begins the platform palette itself around BuildUI.
  int32_t GetExplicitPalette() const { return explicitPalette_; }
  void SetExplicitPalette(int32_t on) { explicitPalette_ = on; }
  // The periodic event every `ticks` application ticks while open (0: none).
  void SetPeriodicEvent(int32_t ticks);

  // The button Return presses while the palette runs as a modal dialog, drawn as the
  // default button when its window opens (0: none).
  virtual uint32_t GetDefaultGadget() const { return 0; }

  // One-gadget window: draws the gadget; the bitmap holds what was drawn last.
  virtual void DrawGadget(KWNativeBitmap* bitmap);
  // One-gadget window: the user asked to close it; the default closes it with result 0.
  virtual void CloseRequested();
  // Shows the window without waiting (one-gadget: drawing the gadget first when it never
  // was; palette: DoFloater).
  void Show();
  // Hides (one-gadget) or closes (palette) the window.
  void Hide();
  bool IsVisible() const;
  // Ends the modal or transient loop with `result` and closes the window.
  void Close(int32_t result);
  void SetTitle(const char* title);
  int32_t GetGadgetWidth() const;
  int32_t GetGadgetHeight() const;

 protected:
  // Builds the platform palette (InitPaletteKW, BuildUI, EndPaletteKW) and binds it to this
  // object; false when the platform gave none.
  bool BuildPlatformPalette();
  // Opens the window as `kind` (3 dialog, 4 tool window) at `placement`.
  int32_t OpenWindow(int32_t kind, int32_t placement, bool modal);

 private:
  struct Impl;
  // Makes the one-gadget window once a user interface exists; false when it cannot.
  bool EnsureWindow();
  int32_t RunLoop(bool transient);

  std::unique_ptr<Impl> impl_;
  KWCApplication* app_ = nullptr;
  uint32_t nameId_ = 0;
  std::string name_;
  KWPalette* window_ = nullptr;
  int32_t explicitPalette_ = 1;
  int32_t periodicTicks_ = 0;
  // The result of the loop that runs, and whether it ended.
  int32_t loopResult_ = 0;
  bool loopRunning_ = false;
  bool loopDone_ = false;
  // The loop that runs is a transient one (it ends when its window loses the focus).
  bool loopTransient_ = false;
};

// A modal dialog: gadget 1 is OK, gadget 2 Cancel (their gadget events, or actions 1 and 2);
// Return and Enter accept, Escape cancels, unless Control or Alt (kKWQualCommandKeys) is down.
class KWCDialog : public KWCPalette {
 public:
  KWCDialog(KWCApplication* app, uint32_t nameId) : KWCPalette(app, nameId) {}

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnAction(KWPaletteEvent* event) override;
  int32_t OnKey(KWPaletteEvent* event) override;
  // Close(1) and Close(0).
  virtual int32_t OnOk();
  virtual int32_t OnCancel();
  // Gadget 1, OK: a dialog whose OnOk is another button's press names that one.
  uint32_t GetDefaultGadget() const override;
};

// The ids of a dialog's OK and Cancel gadgets and actions.
inline constexpr uint32_t kKWDialogOk = 1;
inline constexpr uint32_t kKWDialogCancel = 2;

// The outcome of the last modal loop: 1 accepted, 0 cancelled.
int32_t GetModalResultKW();
void SetModalResultKW(int32_t result);
// Runs in place of the modal and transient loops while installed (tests drive dialogs with
// it): it gets the open palette, injects what a user would do and returns; the loop's result
// is then whatever Close set (0 when it was not called). Answers the previous hook.
using KWModalHook = void (*)(KWCPalette* palette);
KWModalHook SetModalHookKW(KWModalHook hook);
// The hook installed, or null.
KWModalHook GetModalHookKW();

// Palettes' windows.
// Shows a built palette with its window description (items kKWDesc* of gadget_palette.h): a
// floating tool window, a window docked in a container, or a new tab in a group. 1 when shown.
int32_t DisplayPaletteKW(KWPalette* palette, const TagItem* description);
// Shows (1) or hides (0) a palette's tab in its group; a palette on its own is shown or hidden
// as a window.
void PaletteVisibleKW(KWPalette* palette, int32_t visible);
// Closes a palette's window (a group with all its members): its owner gets kKWPalCleanUp and
// the record is deleted.
void ClosePaletteKW(KWPalette* palette);
// Puts a built palette on the page of `host` at (left, top) of the host, hidden: its gadgets
// appear in the host's window while it is shown (ShowSubPaletteKW) and report to its own
// routine. Closing either side undoes the link. Nothing for null, the same palette, a group,
// or a palette already shown elsewhere (a window, a tab, another host).
void AttachSubPaletteKW(KWPalette* host, KWPalette* sub, int32_t left, int32_t top);
// Shows (1) or hides (0) an attached sub-palette in its host's window.
void ShowSubPaletteKW(KWPalette* sub, int32_t shown);
// Brings the window to the front; a member of a group becomes its current tab.
void ActivatePaletteKW(KWPalette* palette);
// Links a tab to another one of its group (they are shown next to each other).
void LinkPaletteTabKW(KWPalette* member, KWPalette* to);
// Delivers the periodic event to the palettes due on this tick; the application's tick calls
// it.
void DeliverPeriodicEventsKW();
// Every open palette record (groups, members and single ones), oldest first.
const std::vector<KWPalette*>& GetOpenPalettesKW();
// Hides every palette window still shown: the application's step once its managers are
// gone, so no window stays on the screen after it. The records stay open for their owners,
// who close them.
void CleanUpWindowsKW();

// Window positions, remembered by window name (the description's item 284) and kept in the
// settings file's "WindowPositions" section as lines "<name>=<left>,<top>,<width>,<height>";
// the main window's line (kKWMainWindowPref) adds ",<maximised 0 or 1>".
// One line of that form (a name without '=', four integers, width and height above 0, an
// optional fifth 0 or 1, nothing else); false for a damaged line. `maximised` gets -1 for a
// line of four.
bool ParseWindowPrefKW(const std::string& line, std::string* name, KWRectT<int32_t>* frame,
                       int32_t* maximised = nullptr);
// Reads the section's lines; damaged lines are skipped (those windows open at their position
// code). Answers the number of positions taken.
int32_t LoadWindowPrefsKW(const std::vector<std::string>& lines);
// The lines to save: what was read, updated by the windows shown since and by the main
// window's place (outside screen mode).
std::vector<std::string> SaveWindowPositionsKW();
// Forgets every remembered position.
void FreeWindowPrefsKW();
// A window's remembered frame (and maximised state, -1 for none); false when there is none.
bool GetWindowPrefKW(const char* name, KWRectT<int32_t>* frame, int32_t* maximised = nullptr);
// `maximised` -1 keeps the state the entry has.
void SetWindowPrefKW(const char* name, const KWRectT<int32_t>& frame, int32_t maximised = -1);
inline constexpr const char* kKWMainWindowPref = "MainWindow";
// The name a floating window's place is remembered under: the window name its owner gave,
// else its palette's name; empty for windows whose place is not remembered (docked windows,
// members of a group, dialogs the application waits on, which open over the main window).
std::string WindowPlaceNameKW(const KWPalette* palette);

// Shows `menu` as a contextual menu at (x, y) of the screen (negative: at the pointer) and
// answers the chosen item's command (0: none chosen). Without a user interface the contextual-menu hook answers, else 0.
uint32_t DisplayContextualMenuKW(KWMenu* menu, int32_t x, int32_t y);
using KWContextMenuHook = uint32_t (*)(KWMenu* menu);
KWContextMenuHook SetContextMenuHookKW(KWContextMenuHook hook);
// The item of the last DisplayContextualMenuKW the user chose (null: none, or the hook did not
// name one); items sharing a command are told apart by it. A hook names its choice with
// SetChosenContextualMenuItemKW before it answers.
KWMenu* ChosenContextualMenuItemKW();
void SetChosenContextualMenuItemKW(KWMenu* item);

// Draws `text` in the application font with its top-left corner at (x, y), in colour
// 0x00RRGGBB, over whatever the bitmap holds (any depth). Nothing without a user interface.
void DrawTextKW(KWNativeBitmap* bitmap, int32_t x, int32_t y, const char* text, uint32_t rgb);
// The width and height in pixels that DrawTextKW takes for `text`; 0 without a user interface.
int32_t TextWidthKW(const char* text);
int32_t TextHeightKW();

// The platform image `id`: "Data/Images/<id>.png" under the application folder, as a 32-bit
// display bitmap the caller frees with FreeNativeBitmapKW. Answered from the image store: a
// file is read once, on the first call or by LoadImageSetKW. Null when the file is missing or
// unreadable (reported once a run), and without a user interface.
KWNativeBitmap* LoadImageKW(int32_t id);

// The images the application draws its interface with, read into the image store at start-up.
enum KWImageSet : int32_t {
  kKWHostIcons = 0,      // every numbered image of Data/Images but the progress icons
  kKWProgressIcons = 1,  // the busy indicator's steps, kKWFirstProgressIcon onwards
};
inline constexpr int32_t kKWFirstProgressIcon = 20001;
inline constexpr int32_t kKWLastProgressIcon = 20008;
// Reads a set into the store and answers how many images it holds now; a missing or
// unreadable image folder is one diagnostic line. Nothing without a user interface.
int32_t LoadImageSetKW(KWImageSet set);
// Empties the store (the application's end; tests that change the application folder).
void FreeImageStoreKW();

// Font family names available to text; empty without a user interface. `scalable` 1 keeps
// only scalable families; `reserved` is not used.
void GetAvailableFontsKW(std::vector<std::string>* list, int32_t scalable, int32_t reserved);
// Releases a list filled by GetAvailableFontsKW (accepts null).
void FreeFontListKW(std::vector<std::string>* list);

// The memory display, a debugging aid: while a view shows `bitmap` with the display on
// (`show` 1) the bitmap is marked, which reports its memory (size, layout and address) once on
// the diagnostic channel; `show` 0 takes the mark away, and a null bitmap with `show` 0 takes
// every mark away (the display switched off). It draws nothing over the picture.
void DisplayRamInBitmapKW(const KWBitmap* bitmap, int32_t show);
// True while `bitmap` is marked; the number of bitmaps marked.
bool IsRamDisplayedInBitmapKW(const KWBitmap* bitmap);
int32_t RamDisplayedBitmapsKW();

// Opens `url` with the desktop's handler for it (a browser for web addresses; never through a
// shell). 1 when the desktop took it; 0 for a null or empty address and without a user
// interface.
int32_t OpenURLKW(const char* url);
