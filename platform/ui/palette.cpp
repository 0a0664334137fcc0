/*
 * Keeps palettes and dialogs alive from opening to freeing, and remembers window frames by name. A
 * KWCPalette works in one of two ways: with impl_ set it draws a bitmap into a Qt dialog of its
 * own, otherwise it builds a KWPalette record and hears from it through events. Such an event goes
 * from SendType to the record's routine, RoutineCallback finds the owner in the record's user
 * pointer, and Handler passes it to the matching On method. DisplayPaletteKW and ClosePaletteKW
 * keep the open list, groups, containers and hosts consistent with each other. A closed record
 * waits in gClosed until no palette event is running, because code further up the stack may still
 * hold its pointer.
 */
#include "platform/ui/palette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "platform/kw/boundary.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/ui/bitmap_image_qt.h"
#include "platform/ui/floating_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/main_window_qt.h"
#include "platform/ui/modal_scope.h"
#include "platform/ui/palette_view.h"

namespace {

// Widgets need a widget application; painting text needs at least a GUI application.
bool WidgetsAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }
// qobject_cast gives null for a null instance, so this is also false before an application object
// exists, not just under a plain QCoreApplication.
bool GuiAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

// Shows the bitmap of a palette that has an Impl. The widget is fixed at the bitmap's size, so
// image pixels and widget positions match one to one.
class GadgetWidget : public QWidget {
 public:
  GadgetWidget(KWNativeBitmap* bitmap, QWidget* parent) : QWidget(parent), bitmap_(bitmap) {
    setFixedSize(bitmap->width, bitmap->height);
    // Qt then skips erasing the background before a paint, which avoids flicker; it relies on
    // paintEvent covering the whole widget, so the size must stay that of the bitmap.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, WrapBitmapQt(bitmap_));
  }

 private:
  // Not owned: KWCPalette::Impl frees it, after the window that holds this widget.
  KWNativeBitmap* bitmap_;
};

// The result of the last modal run, written by DoModal and kept until the next one or a direct
// SetModalResultKW.
int32_t gModalResult = 0;
// When set, RunLoop calls it in place of waiting for the user's events.
KWModalHook gModalHook = nullptr;
KWContextMenuHook gContextMenuHook = nullptr;

// Palette records that are open, and those closed but not yet freed: a palette closed from
// inside one of its own events is freed only once that event has returned.
std::vector<KWPalette*> gOpen;
std::vector<KWPalette*> gClosed;
// Records whose ClosePaletteKW call is still on the stack. Together with gClosed it stops a second
// close of the same record when members, groups and event handlers close each other.
std::vector<KWPalette*> gClosing;
// How many palette events are nested at the moment; records are deleted only while it is 0.
int32_t gEventDepth = 0;
// The user hid the floating palettes (SetFloatingPalettesHiddenKW).
bool gFloatingHidden = false;

// Deletes the closed records unless an event is running. Those left over are picked up by a later
// call, from the next display, close, loop end or periodic round.
void FreeClosed() {
  if (gEventDepth > 0)
    return;
  std::vector<KWPalette*> closed;
  // The list is emptied before the first delete, so a record closed while these are destroyed
  // lands in a fresh list and does not disturb the loop.
  closed.swap(gClosed);
  for (KWPalette* palette : closed)
    delete palette;
}

}  // namespace

void EnterPaletteEventKW() { ++gEventDepth; }

// The caller of the event may still use the palette: freeing waits for the next safe point.
void LeavePaletteEventKW() { --gEventDepth; }

namespace {

// A remembered window: its frame, and for the main window whether it was maximised (-1: a
// palette's entry, which has no such state).
struct WindowPref {
  KWRectT<int32_t> frame;
  int32_t maximised = -1;
};

// Remembered windows by window name.
std::map<std::string, WindowPref>& WindowPrefs() {
  static std::map<std::string, WindowPref> prefs;
  return prefs;
}

// The area new windows are placed in: the main window's frame, else the primary screen's
// usable area, else a common screen's size.
KWRectT<int32_t> PlacementArea() {
  if (GuiAvailable()) {
    if (QWidget* client = AppClientWidgetQt()) {
      const QRect frame = client->window()->frameGeometry();
      if (frame.width() > 0 && frame.height() > 0)
        return {frame.x(), frame.y(), frame.width(), frame.height()};
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect usable = screen->availableGeometry();
      return {usable.x(), usable.y(), usable.width(), usable.height()};
    }
  }
  return {0, 0, 1280, 800};
}

// A floating palette without a place of its own: its content's size, one step down and right
// of the floating palettes open before it (so that no title bar hides another), inside the
// screen.
KWRectT<int32_t> DefaultFrame(const KWPalette* palette) {
  // A palette inside a container fills it: it takes the container's own rectangle, with no cascade
  // or centring.
  if (palette->container != nullptr)
    return {palette->container->rect.left, palette->container->rect.top,
            palette->container->rect.width, palette->container->rect.height};
  // The minimum of 40 by 20 keeps the frame positive even for a palette without content; an empty
  // frame would be refused by SetWindowPrefKW and would not count as floating in DisplayPaletteKW.
  const int32_t width = std::max(palette->GetContentWidth(), 40);
  const int32_t height = std::max(palette->GetContentHeight(), 20);
  KWRectT<int32_t> frame{0, 0, width, height};
  if (palette->partner != nullptr) {
    // Next to the partner: to its right.
    frame.left = palette->partner->frame.left + palette->partner->frame.width;
    frame.top = palette->partner->frame.top;
    return frame;
  }
  const KWRectT<int32_t> area = PlacementArea();
  // Kind 3 is what DoModal and DoTransient open. A 400 by 300 dialog over an area of 1280 by 800
  // at the origin lands at 440, 250.
  if (palette->windowKind == 3) {
    // A dialog: centred over the main window.
    frame.left = area.left + (area.width - width) / 2;
    frame.top = area.top + (area.height - height) / 2;
  } else {
    constexpr int32_t kCascadeStep = 28;
    constexpr int32_t kCascadeSteps = 8;
    // Counts the windows that already take a step. Members share their group's window, contained
    // palettes and dialogs are placed differently, and a record without items is passed over.
    int32_t before = 0;
    for (const KWPalette* open : gOpen)
      if (open != palette && open->displayed && open->container == nullptr &&
          open->group == nullptr && open->windowKind != 3 &&
          (open->isGroup || !open->GetItems().empty()))
        ++before;
    // The steps start over after eight windows. With nine open before it the offset is 9 % 8 = 1
    // step of 28, so in an area at the origin the palette opens at 84, 112; the first one opens at
    // 56, 84.
    const int32_t offset = (before % kCascadeSteps) * kCascadeStep;
    frame.left = area.left + 2 * kCascadeStep + offset;
    frame.top = area.top + 3 * kCascadeStep + offset;
  }
  if (GuiAvailable())
    if (const QScreen* screen = QGuiApplication::screenAt(QPoint(frame.left, frame.top))) {
      const QRect usable = screen->availableGeometry();
      // The maximum is taken last, so a palette larger than the screen keeps its left and top
      // edges visible. On a screen from 0 to 1920, a width of 300 at 1800 moves to 1620, while a
      // width of 2000 gives -80 and then 0.
      frame.left = std::max(usable.x(), std::min(frame.left, usable.x() + usable.width() - width));
      frame.top = std::max(usable.y(), std::min(frame.top, usable.y() + usable.height() - height));
    }
  return frame;
}

// Custom items draw themselves in full once their palette shows.
void DrawCustomItems(KWPalette* palette) {
  for (const auto& item : palette->GetItems()) {
    // An item is passed over only when it has no callback and is neither of the two kinds named
    // here; the others get a draw event, in the disabled form when they are disabled.
    if (item->customFunc == nullptr && item->kind != kKWItemCustom && item->kind != kKWItemList)
      continue;
    KWCustomEvent event;
    event.code = item->IsDisabled() ? kKWCustomDrawDisabled : kKWCustomDraw;
    SendCustomEventKW(item.get(), &event);
  }
}

// Sends an event that carries nothing but its type. The scope is open during Send, so a handler
// may close the palette and the record still exists when Send returns.
void SendType(KWPalette* palette, int32_t type) {
  if (palette == nullptr)
    return;
  KWPaletteEvent event;
  event.type = type;
  KWPaletteEventScope scope;
  palette->Send(event);
}

}  // namespace

// The window hands close requests (close button, Escape) to the palette's owner.
class KWPaletteWindow : public QDialog {
 public:
  explicit KWPaletteWindow(KWCPalette& palette) : palette_(palette) {}

  // QDialog routes both Escape and the close button here. The base method is deliberately not
  // called: the dialog stays up unless CloseRequested ends it, which by default goes through Close
  // to done(0) and makes exec() return 0.
  void reject() override {
    RunCommandAtBoundaryKW([this] { return palette_.GetName(); },
                           [this] { palette_.CloseRequested(); });
  }

 private:
  KWCPalette& palette_;
};

// State of a palette that draws its own bitmap. Whether impl_ is set decides which of the two ways
// the KWCPalette methods take, and it is set only by the constructor that takes a size.
struct KWCPalette::Impl {
  std::string name;
  std::string title;
  int32_t width = 1;
  int32_t height = 1;
  uint32_t flags = 0;
  // Set once DrawGadget has filled the bitmap; Show and DoModal call Refresh first while it is
  // false, so that an undrawn bitmap is not shown.
  bool drawn = false;
  bool inModal = false;
  KWNativeBitmap* bitmap = nullptr;
  std::unique_ptr<KWPaletteWindow> window;
  GadgetWidget* gadget = nullptr;  // owned by the window

  ~Impl() {
    // The window goes first because its gadget still points to the bitmap freed on the next line.
    window.reset();
    FreeNativeBitmapKW(bitmap);
  }
};

// Makes neither window nor bitmap, so a palette can be constructed before there is a widget
// application; EnsureWindow does both on first use. Sizes below 1 are raised to 1.
KWCPalette::KWCPalette(const char* name, int32_t width, int32_t height, uint32_t flags)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = name ? name : "";
  impl_->title = impl_->name;
  impl_->width = std::max<int32_t>(width, 1);
  impl_->height = std::max<int32_t>(height, 1);
  impl_->flags = flags;
  name_ = impl_->name;
}

// Leaves impl_ null, which selects the record way of working. An id of 0, or a string lookup that
// returns null, gives an empty name; the record itself is built by the first OpenWindow.
KWCPalette::KWCPalette(KWCApplication* app, uint32_t nameId) : app_(app), nameId_(nameId) {
  const char* text = nameId != 0 ? GetStringKW(static_cast<int32_t>(nameId)) : nullptr;
  name_ = text ? text : "";
}

KWCPalette::~KWCPalette() {
  if (window_ != nullptr) {
    // The window outlives nothing of ours: it forgets its owner, then closes.
    KWPalette* window = window_;
    // Both links are cut before closing because ClosePaletteKW sends a clean-up event. With user
    // null, RoutineCallback returns at once instead of calling virtual methods on an object that
    // is being destroyed.
    window_ = nullptr;
    window->user = nullptr;
    ClosePaletteKW(window);
  }
}

// Runs the palette until it is answered and returns the answer, also kept for GetModalResultKW. A
// bitmap palette uses Qt's own exec(); a record palette opens as kind 3 and waits in RunLoop.
// Neither can be entered again while it runs.
int32_t KWCPalette::DoModal(int32_t placement) {
  if (impl_) {
    if (impl_->inModal || !EnsureWindow())
      return 0;
    if (!impl_->drawn)
      Refresh();
    KWModalScope modal;
    impl_->inModal = true;
    // Lowers the flag on each way out of the block, an exception included. It refers to a field of
    // impl_, so the palette object must outlive exec().
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{impl_->inModal};
    impl_->window->setModal(true);
    const auto result = static_cast<int32_t>(impl_->window->exec());
    SetModalResultKW(result);
    return result;
  }
  if (loopRunning_ || OpenWindow(3, placement, true) == 0) {
    SetModalResultKW(0);
    return 0;
  }
  const int32_t result = RunLoop(false);
  SetModalResultKW(result);
  return result;
}

// Opens without waiting for an answer. Kind 4 is also what DisplayPaletteKW takes when no kind is
// given.
int32_t KWCPalette::DoFloater(int32_t placement) {
  if (impl_) {
    Show();
    return 1;
  }
  return OpenWindow(4, placement, false);
}

// Fixed, document and application windows are not told apart here: the four methods open the same
// kind of window as DoFloater, and the tag list is ignored.
int32_t KWCPalette::DoFixed(const TagItem*) { return DoFloater(0); }
int32_t KWCPalette::DoFixed(int32_t placement) { return DoFloater(placement); }
int32_t KWCPalette::DoDocument(int32_t placement) { return DoFloater(placement); }
int32_t KWCPalette::DoAppWindow(int32_t placement) { return DoFloater(placement); }

// Like a modal run, but losing the focus also ends it, with result 0, through OnDeactivate. A
// bitmap palette, a loop already running or a failed open gives 0 too.
int32_t KWCPalette::DoTransient(int32_t placement) {
  if (impl_ || loopRunning_ || OpenWindow(3, placement, true) == 0)
    return 0;
  return RunLoop(true);
}

void KWCPalette::Refresh() {
  if (!impl_) {
    UpdateUI();
    return;
  }
  if (!EnsureWindow())
    return;
  DrawGadget(impl_->bitmap);
  impl_->drawn = true;
  // repaint() paints before it returns, so a visible palette shows the change even if the caller
  // does not get back to the event loop soon; a hidden one just has the paint scheduled.
  if (impl_->window->isVisible())
    impl_->gadget->repaint();
  else
    impl_->gadget->update();
}

// Derived classes add their items here. BuildPlatformPalette calls it once for each record it
// builds, so it runs again when a closed palette is reopened.
void KWCPalette::BuildUI(int32_t, int32_t) {}
void KWCPalette::UpdateUI() {}

int32_t KWCPalette::Handler(KWPaletteEvent* event) {
  if (event == nullptr)
    return 0;
  // EventHandler sees each event first; a nonzero return consumes it, and the On method for that
  // type is then not called.
  if (EventHandler(event))
    return 1;
  switch (event->type) {
    case kKWPalSetup: return OnSetup(event);
    case kKWPalCleanUp: return OnCleanUp(event);
    case kKWPalAskClose: return OnAskClose(event);
    case kKWPalAction: return OnAction(event);
    // A gadget event without an item is still delivered, with id 0.
    case kKWPalGadget: return OnGadget(event, event->item ? event->item->id : 0);
    case kKWPalPeriodic: return OnTick(event);
    case kKWPalActivate: return OnActivate(event);
    case kKWPalDeactivate: return OnDeactivate(event);
    case kKWPalTabActivate: return OnTabActivate(event);
    case kKWPalTabDeactivate: return OnTabDeactivate(event);
    case kKWPalKey: return OnKey(event);
    case kKWPalMenu: return OnMenu(event);
    case kKWPalMouseDown: return OnMouseDown(event);
    case kKWPalMouseUp: return OnMouseUp(event);
    case kKWPalMouseMove: return OnMouseMove(event);
    default: return OnNOP(event);
  }
}

int32_t KWCPalette::EventHandler(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnSetup(KWPaletteEvent*) { return 1; }

// Drops the pointer to a record that is about to be freed. ClosePaletteKW does not clear window_
// itself, so an override must call this method, and an EventHandler that consumes the clean-up
// event must clear the pointer.
int32_t KWCPalette::OnCleanUp(KWPaletteEvent* event) {
  if (event != nullptr && event->palette == window_)
    window_ = nullptr;
  return 1;
}

int32_t KWCPalette::OnGadget(KWPaletteEvent*, uint32_t) { return 0; }
int32_t KWCPalette::OnActivate(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnDeactivate(KWPaletteEvent*) {
  // A transient palette ends when it loses the focus; a modal one stays for its user to
  // answer (a message or file dialog over it takes the focus for a while).
  if (loopRunning_ && loopTransient_ && !loopDone_)
    Close(0);
  return 0;
}
int32_t KWCPalette::OnDocActivate(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnDocDeactivate(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnTabActivate(KWPaletteEvent*) { return 1; }
int32_t KWCPalette::OnTabDeactivate(KWPaletteEvent*) { return 1; }
int32_t KWCPalette::OnMenu(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnMenuInit(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnMouseDown(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnMouseUp(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnMouseMove(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnUser(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnAction(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnKey(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnTick(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnNOP(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnRemoteMessage(KWPaletteEvent*) { return 0; }

// Agrees to the request and closes with 0, the same result as a cancelled dialog. Override it to
// ask the user first.
int32_t KWCPalette::OnAskClose(KWPaletteEvent* event) {
  if (event != nullptr)
    event->result = 1;
  Close(0);
  return 1;
}

int32_t KWCPalette::OnCloseApp(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnOpenDoc(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnPrintDoc(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnScroll(KWPaletteEvent*) { return 0; }
int32_t KWCPalette::OnZoom(KWPaletteEvent*) { return 0; }

// The routine stored in each record by BuildPlatformPalette. It turns the plain callback into a
// virtual call on the owner, and does nothing once the owner has cleared the user pointer.
int32_t KWCPalette::RoutineCallback(KWPaletteEvent* event) {
  if (event == nullptr || event->palette == nullptr || event->palette->user == nullptr)
    return 0;
  auto* owner = static_cast<KWCPalette*>(event->palette->user);
  // Raises the event depth for callers that come here without going through SendType; nesting is
  // harmless because the depth is a count.
  KWPaletteEventScope scope;
  return owner->Handler(event);
}

const char* KWCPalette::GetName() const { return name_.c_str(); }

// The unit is one call of DeliverPeriodicEventsKW; 0 or less turns the event off. The value is
// also kept in the object, so it can be set before the record exists and holds for records built
// later.
void KWCPalette::SetPeriodicEvent(int32_t ticks) {
  periodicTicks_ = std::max(ticks, 0);
  if (window_ != nullptr)
    window_->periodicTicks = periodicTicks_;
}

void KWCPalette::DrawGadget(KWNativeBitmap*) {}

void KWCPalette::CloseRequested() { Close(0); }

void KWCPalette::Show() {
  if (!impl_) {
    DoFloater(0);
    return;
  }
  if (!EnsureWindow())
    return;
  if (!impl_->drawn)
    Refresh();
  impl_->window->show();
  impl_->window->raise();
}

// A bitmap palette is only hidden and keeps its window. A record palette is closed outright, so
// the next Show builds a new record through BuildUI, and item state held in the old record is
// gone.
void KWCPalette::Hide() {
  if (!impl_) {
    if (window_ != nullptr)
      ClosePaletteKW(window_);
    return;
  }
  if (impl_->window)
    impl_->window->hide();
}

// For a record, displayed means open rather than seen: hiding its tab or hiding the floating
// palettes does not clear it.
bool KWCPalette::IsVisible() const {
  if (!impl_)
    return window_ != nullptr && window_->displayed;
  return impl_->window && impl_->window->isVisible();
}

void KWCPalette::Close(int32_t result) {
  if (impl_) {
    if (impl_->window)
      impl_->window->done(result);
    return;
  }
  // The answer is stored before the window closes. Closing can take the focus away, and
  // OnDeactivate would then call Close(0) and overwrite the result if loopDone_ were not already
  // set.
  if (loopRunning_) {
    loopResult_ = result;
    loopDone_ = true;
  }
  if (window_ != nullptr)
    ClosePaletteKW(window_);
}

// Set the title of a record palette after opening it: without a record there is nothing to change,
// and OpenWindow puts the name back as the title each time it runs.
void KWCPalette::SetTitle(const char* title) {
  if (!impl_) {
    if (window_ != nullptr) {
      window_->title = title ? title : "";
      ViewPaletteChangedKW(window_);
    }
    return;
  }
  impl_->title = title ? title : "";
  if (impl_->window)
    impl_->window->setWindowTitle(QString::fromStdString(impl_->title));
}

int32_t KWCPalette::GetGadgetWidth() const { return impl_ ? impl_->width : 0; }
int32_t KWCPalette::GetGadgetHeight() const { return impl_ ? impl_->height : 0; }

// Builds the record and ties it to this object. With explicitPalette_ the building is begun and
// ended here around BuildUI; otherwise BuildUI begins it, and the result is either ended here, if
// still under construction, or taken from the current palette.
bool KWCPalette::BuildPlatformPalette() {
  KWPalette* palette = nullptr;
  if (explicitPalette_) {
    if (InitPaletteKW(GetName(), nullptr) == nullptr)
      return false;
    BuildUI(0, 0);
    palette = EndPaletteKW(0, nullptr, nullptr);
  } else {
    BuildUI(0, 0);
    palette = BuildingPaletteKW() ? EndPaletteKW(0, nullptr, nullptr) : GetCurrentPaletteKW();
  }
  if (palette == nullptr)
    return false;
  // User and routine are set before the window is displayed, so that the set-up event sent by
  // DisplayPaletteKW already reaches the owner.
  palette->user = this;
  palette->routine = &KWCPalette::RoutineCallback;
  palette->periodicTicks = periodicTicks_;
  window_ = palette;
  return true;
}

// Opens the record, building it only if there is none, so a second call on an open palette shows
// the same record again. Returns 0 when no record could be built.
int32_t KWCPalette::OpenWindow(int32_t kind, int32_t placement, bool modal) {
  if (window_ == nullptr && !BuildPlatformPalette())
    return 0;
  window_->title = GetName();
  // A dialog the user answers shows which button Return presses.
  KWItem* answer = modal && GetDefaultGadget() != 0 ? window_->FindItem(GetDefaultGadget())
                                                     : nullptr;
  if (answer != nullptr && answer->kind == kKWItemButton)
    answer->flags |= kKWItemDefaultButton;
  // A placement of 0 means centred. The kind travels with the position because WindowPlaceNameKW
  // later uses it to decide whether the place is remembered.
  const TagItem description[] = {
      {kKWDescKind, static_cast<uintptr_t>(kind)},
      {kKWDescPosition, static_cast<uintptr_t>(placement != 0 ? placement : kKWPosCentre)},
      {TAG_DONE, 0}};
  return DisplayPaletteKW(window_, description);
}

// Waits until Close is called or the record goes away, then returns the result given to Close.
// Record dialogs thus run a loop of their own, without QDialog::exec().
int32_t KWCPalette::RunLoop(bool transient) {
  KWModalScope modal;
  // The window the user was in gets the keyboard back when the dialog goes: a window manager
  // gives it to the window it focused last itself, or to none, and the keys typed next would
  // reach no window until the user clicks one.
  QPointer<QWidget> before = WidgetsAvailable() ? QApplication::activeWindow() : nullptr;
  // The flags are set before the palette takes the focus, since Close and OnDeactivate look at
  // loopRunning_ and an answer may arrive from this point on.
  loopRunning_ = true;
  loopTransient_ = transient;
  loopDone_ = false;
  loopResult_ = 0;
  // Palettes show without the keyboard; a modal one takes it, as its user answers it (also
  // when a hook answers in the user's place).
  if (window_ != nullptr && WidgetsAvailable())
    ViewFocusPaletteKW(window_);
  // The hook is expected to answer through Close; if it returns without doing so, the result is 0.
  if (gModalHook != nullptr) {
    gModalHook(this);
  } else if (WidgetsAvailable()) {
    // Sleeps between events rather than spinning. The second condition ends the loop when the
    // record is closed directly, as OnCleanUp then clears window_ although loopDone_ stays false.
    while (!loopDone_ && window_ != nullptr)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  }
  // Without a user interface no one can answer: the loop ends cancelled.
  loopRunning_ = false;
  if (window_ != nullptr)
    ClosePaletteKW(window_);
  FreeClosed();
  // QPointer turns null if that window was destroyed during the loop. Nothing is done when the
  // window is hidden or already has the focus.
  if (before != nullptr && before->isVisible() && QApplication::activeWindow() != before)
    before->activateWindow();
  return loopDone_ ? loopResult_ : 0;
}

// Makes the bitmap, dialog and gadget on first need and returns true at once afterwards. It fails
// without a widget application or when the bitmap cannot be allocated, and callers must then leave
// the window alone.
bool KWCPalette::EnsureWindow() {
  if (!impl_)
    return false;
  Impl& impl = *impl_;
  if (impl.window)
    return true;
  if (!WidgetsAvailable())
    return false;
  // The bitmap comes before the window because the gadget takes its size from it.
  if (impl.bitmap == nullptr)
    impl.bitmap = AllocNativeBitmapKW(32, impl.width, impl.height);
  if (impl.bitmap == nullptr)
    return false;
  impl.window = std::make_unique<KWPaletteWindow>(*this);
  impl.window->setWindowTitle(QString::fromStdString(impl.title));
  if (impl.flags & kKWPaletteFrameless)
    impl.window->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(impl.window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // Ties the dialog's size to the gadget's, so the user cannot resize the window away from the
  // bitmap.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  impl.gadget = new GadgetWidget(impl.bitmap, impl.window.get());
  layout->addWidget(impl.gadget);
  return true;
}

int32_t KWCDialog::OnGadget(KWPaletteEvent*, uint32_t id) {
  if (id == kKWDialogOk)
    return OnOk();
  if (id == kKWDialogCancel)
    return OnCancel();
  return 0;
}

// A command is treated as a press of the gadget with the same id, so an override of OnGadget hears
// both, and the OK and Cancel ids also work as commands.
int32_t KWCDialog::OnAction(KWPaletteEvent* event) {
  if (event == nullptr)
    return 0;
  return OnGadget(event, event->command);
}

// Keys pressed together with a command modifier are left unhandled, so that Return or Escape
// within a shortcut does not answer the dialog.
int32_t KWCDialog::OnKey(KWPaletteEvent* event) {
  if (event == nullptr || (event->modifiers & kKWQualCommandKeys) != 0)
    return 0;
  if (event->key == kKWPalKeyReturn || event->key == kKWPalKeyEnter)
    return OnOk();
  if (event->key == kKWPalKeyEscape)
    return OnCancel();
  return 0;
}

// OpenWindow marks this item as the default button when the dialog runs modally, which matches
// what OnKey does for Return.
uint32_t KWCDialog::GetDefaultGadget() const { return kKWDialogOk; }

// OK gives 1 and Cancel 0. Cancel is therefore the same as a loop that ends without an answer.
int32_t KWCDialog::OnOk() {
  Close(1);
  return 1;
}

int32_t KWCDialog::OnCancel() {
  Close(0);
  return 1;
}

int32_t GetModalResultKW() { return gModalResult; }
void SetModalResultKW(int32_t result) { gModalResult = result; }

KWModalHook GetModalHookKW() { return gModalHook; }

// Returns the hook it replaces, so that a caller can put it back afterwards.
KWModalHook SetModalHookKW(KWModalHook hook) {
  KWModalHook previous = gModalHook;
  gModalHook = hook;
  return previous;
}

// Opens a record, or shows an open one again, as the tag list describes. The order matters: kind,
// flags, name, group and container must be settled first, because WindowPlaceNameKW uses them to
// choose the place, and the record is set up before the view shows it.
int32_t DisplayPaletteKW(KWPalette* palette, const TagItem* description) {
  if (palette == nullptr)
    return 0;
  FreeClosed();
  palette->windowKind = static_cast<int32_t>(GetTagData(kKWDescKind, 4, description));
  palette->windowFlags = static_cast<uint32_t>(GetTagData(kKWDescFlags, 0, description));
  palette->positionCode =
      static_cast<int32_t>(GetTagData(kKWDescPosition, kKWPosCentre, description));
  palette->partner = reinterpret_cast<KWPalette*>(GetTagData(kKWDescPartner, 0, description));
  palette->closable = GetTagData(kKWDescClosable, 1, description) != 0;
  // Only the presence of this tag counts; its value is not looked at.
  palette->freshPlacement = FindTagItem(kKWDescFreshPlacement, description) != nullptr;
  if (const auto* name = reinterpret_cast<const char*>(GetTagData(kKWDescWindowName, 0,
                                                                  description)))
    palette->windowName = name;
  auto* group = reinterpret_cast<KWPalette*>(GetTagData(kKWDescJoinGroup, 0, description));
  // A palette joins a group only if it has none yet and is not a group itself. A later display
  // with another group leaves the first membership alone.
  if (group != nullptr && group != palette && palette->group == nullptr && !palette->isGroup) {
    group->isGroup = true;
    palette->group = group;
    group->members.push_back(palette);
  }
  auto* container = reinterpret_cast<KWWindow*>(GetTagData(kKWDescContainer, 0, description));
  // A window shown again while it floats on the screen stays where it is (the user may have
  // moved it).
  const bool floating = palette->displayed && palette->view != nullptr &&
                        palette->container == nullptr && container == nullptr &&
                        palette->frame.width > 0 && palette->frame.height > 0;
  // Leaves the old container before entering the new one, so the record is listed in one container
  // at most; with no container given it simply comes out.
  if (container != palette->container) {
    if (palette->container != nullptr)
      std::erase(palette->container->palettes, palette);
    palette->container = container;
    if (container != nullptr)
      container->palettes.push_back(palette);
  }
  if (container != nullptr)
    container->front = palette;
  // A new window opens where the user last had it, else at its default place.
  KWRectT<int32_t> remembered;
  const std::string placeName = WindowPlaceNameKW(palette);
  if (!floating) {
    if (!palette->freshPlacement && !placeName.empty() &&
        GetWindowPrefKW(placeName.c_str(), &remembered))
      palette->frame = remembered;
    else
      palette->frame = DefaultFrame(palette);
  }

  // The window, then every member of a group, gets its set-up once.
  const bool first = !palette->displayed;
  // Marked as open before the events go out, so a set-up handler that displays the palette again
  // does not cause a second set-up.
  palette->displayed = true;
  if (std::find(gOpen.begin(), gOpen.end(), palette) == gOpen.end())
    gOpen.push_back(palette);
  if (first) {
    SendType(palette, kKWPalSetup);
    DrawCustomItems(palette);
  }
  // Walks a copy, because a set-up handler may add or remove members. Members already open are
  // skipped and keep the state they have.
  for (KWPalette* member : std::vector<KWPalette*>(palette->members)) {
    if (member->displayed)
      continue;
    member->displayed = true;
    if (std::find(gOpen.begin(), gOpen.end(), member) == gOpen.end())
      gOpen.push_back(member);
    SendType(member, kKWPalSetup);
    DrawCustomItems(member);
  }
  if (palette->isGroup && palette->currentTab == nullptr)
    for (KWPalette* member : palette->members)
      if (!member->tabHidden) {
        palette->currentTab = member;
        break;
      }
  // A member that is displayed by itself comes to the front of its group, ahead of the choice made
  // above for a group without a current tab.
  if (palette->group != nullptr && !palette->tabHidden)
    palette->group->currentTab = palette;
  ViewShowPaletteKW(palette->group ? palette->group : palette);
  SendWindowItemEventsKW(palette, kKWItemWindowShown);
  return 1;
}

// Shows or hides a palette without closing it: the record stays open, and its items are told
// through the same events as on opening and closing.
void PaletteVisibleKW(KWPalette* palette, int32_t visible) {
  if (palette == nullptr)
    return;
  palette->tabHidden = visible == 0;
  SendWindowItemEventsKW(palette, visible ? kKWItemWindowShown : kKWItemWindowClosed);
  if (KWPalette* group = palette->group) {
    if (visible && group->currentTab == nullptr)
      group->currentTab = palette;
    // The first member not hidden takes over, not the neighbour: with A, B and C and B in front,
    // hiding B brings up A. If the others are hidden too, the group has no current tab.
    if (!visible && group->currentTab == palette) {
      group->currentTab = nullptr;
      for (KWPalette* member : group->members)
        if (!member->tabHidden) {
          group->currentTab = member;
          break;
        }
    }
    ViewShowPaletteKW(group);
    return;
  }
  ViewShowPaletteKW(palette);
}

// Members and sub-palettes are skipped because they appear inside the window of their group or
// host. The records stay open, so showing them again needs no new set-up.
void SetFloatingPalettesHiddenKW(int32_t hidden) {
  if ((hidden != 0) == gFloatingHidden)
    return;
  gFloatingHidden = hidden != 0;
  // Each window shows or hides as its record says, with the flag now in force.
  for (KWPalette* palette : std::vector<KWPalette*>(gOpen))
    if (palette->displayed && palette->group == nullptr && palette->host == nullptr)
      ViewShowPaletteKW(palette);
}

int32_t FloatingPalettesHiddenKW() { return gFloatingHidden ? 1 : 0; }

// Closes a record and its members, tells the owner, unhooks it from whatever refers to it and
// queues it for deletion. Calling it for a record that is closing or waiting to be freed does
// nothing.
void ClosePaletteKW(KWPalette* palette) {
  if (palette == nullptr || std::find(gClosed.begin(), gClosed.end(), palette) != gClosed.end() ||
      std::find(gClosing.begin(), gClosing.end(), palette) != gClosing.end())
    return;
  // Closing a member may close its group, which may be what is being closed: every record is
  // closed once, and freed only when the outermost close is done.
  gClosing.push_back(palette);
  std::optional<KWPaletteEventScope> event(std::in_place);
  // A group closes with its members.
  for (KWPalette* member : std::vector<KWPalette*>(palette->members))
    ClosePaletteKW(member);
  // Done while the container, group and host links are still in place, as WindowPlaceNameKW
  // returns an empty name for palettes that live inside another window, and their frames must not
  // be stored.
  if (palette->displayed && !WindowPlaceNameKW(palette).empty())
    SetWindowPrefKW(WindowPlaceNameKW(palette).c_str(), palette->frame);
  const bool wasOpen = palette->displayed;
  // Cleared before the events, so that handlers already see the palette as closed. A record that
  // was never displayed gets no closing events, matching the set-up it never had.
  palette->displayed = false;
  if (wasOpen) {
    SendWindowItemEventsKW(palette, kKWItemWindowClosed);
    SendType(palette, kKWPalCleanUp);
  }
  // The owner is still there; it may not be by the time the record is freed.
  ReleasePaletteItemsKW(palette);
  // Sub-palettes lose their page with it (their owners close them); a sub-palette leaves its
  // host's page.
  for (KWPalette* sub : palette->subPalettes) {
    ViewDestroyPaletteKW(sub);
    sub->host = nullptr;
    sub->subShown = false;
  }
  palette->subPalettes.clear();
  ViewDestroyPaletteKW(palette);
  // The back pointer is cleared and the host redrawn, so the host does not keep a pointer to a
  // record that is about to be freed.
  if (KWPalette* host = palette->host) {
    std::erase(host->subPalettes, palette);
    palette->host = nullptr;
    ViewPaletteChangedKW(host);
  }
  std::erase(gOpen, palette);
  KWPalette* group = palette->group;
  if (group != nullptr) {
    std::erase(group->members, palette);
    if (group->currentTab == palette)
      group->currentTab = group->members.empty() ? nullptr : group->members.front();
    palette->group = nullptr;
  }
  if (palette->container != nullptr) {
    std::erase(palette->container->palettes, palette);
    // The container's front passes to the palette added last, whereas a group falls back to its
    // first member.
    if (palette->container->front == palette)
      palette->container->front =
          palette->container->palettes.empty() ? nullptr : palette->container->palettes.back();
    palette->container = nullptr;
  }
  // The current palette may be this one; a pointer left there would outlive the record.
  if (GetCurrentPaletteKW() == palette)
    SetCurrentPaletteKW(nullptr);
  // Entered in gClosed before it leaves gClosing, so the check at the top finds the record without
  // a gap. A group that is itself closing is still in gClosing, which makes the call below for an
  // emptied group return at once.
  gClosed.push_back(palette);
  std::erase(gClosing, palette);
  // A group left without members goes too.
  if (group != nullptr && group->members.empty())
    ClosePaletteKW(group);
  else if (group != nullptr)
    ViewShowPaletteKW(group);
  // The scope must end before FreeClosed, which does nothing while the depth is above 0. In a
  // nested close the outer scope still holds, so only the outermost call deletes.
  event.reset();
  FreeClosed();
}

// Puts a palette on a host's page at the given offset, hidden until ShowSubPaletteKW. Nesting is
// one level deep: the host may not be a sub-palette, nor the sub have its own. The sub must not be
// open, grouped or attached already; a call that breaks these rules is ignored.
void AttachSubPaletteKW(KWPalette* host, KWPalette* sub, int32_t left, int32_t top) {
  if (host == nullptr || sub == nullptr || host == sub || sub->isGroup || host->isGroup ||
      sub->host != nullptr || sub->displayed || sub->group != nullptr || !sub->members.empty() ||
      !sub->subPalettes.empty() || host->host != nullptr)
    return;
  sub->host = host;
  sub->subLeft = left;
  sub->subTop = top;
  sub->subShown = false;
  host->subPalettes.push_back(sub);
  ViewPaletteChangedKW(host);
}

void ShowSubPaletteKW(KWPalette* sub, int32_t shown) {
  if (sub == nullptr || sub->host == nullptr || sub->subShown == (shown != 0))
    return;
  sub->subShown = shown != 0;
  ViewShowPaletteKW(sub);
}

void HilitePaletteKW(KWPalette* palette, int32_t active) {
  if (palette == nullptr)
    return;
  const int32_t hilite = active ? 1 : 0;
  if (palette->hilite == hilite)
    return;
  palette->hilite = hilite;
  ViewHilitePaletteKW(palette);
}

void ActivatePaletteKW(KWPalette* palette) {
  if (palette == nullptr)
    return;
  // A member has no window to raise, so its tab is unhidden and selected first and then the group
  // is activated in its place.
  if (palette->group != nullptr) {
    palette->tabHidden = false;
    InjectTabKW(palette);
    ActivatePaletteKW(palette->group);
    return;
  }
  if (palette->container != nullptr)
    palette->container->front = palette;
  ViewActivatePaletteKW(palette);
}

// A null target removes the link; linking a palette to itself is ignored.
void LinkPaletteTabKW(KWPalette* member, KWPalette* to) {
  if (member != nullptr && to != member)
    member->tabLink = to;
}

// One periodic round: counts down the timed palettes, then ticks pressed gadgets. The number of
// calls, not the clock, decides when an event is due.
void DeliverPeriodicEventsKW() {
  FreeClosed();
  // Walks a copy and looks each record up again before using it, since a handler may have closed
  // palettes that come later in the list.
  for (KWPalette* palette : std::vector<KWPalette*>(gOpen)) {
    if (std::find(gOpen.begin(), gOpen.end(), palette) == gOpen.end() ||
        palette->periodicTicks <= 0)
      continue;
    // With periodicTicks at 3 the event goes out on the third call, the count returns to 0, and
    // the next one follows on the sixth.
    if (++palette->periodicCount < palette->periodicTicks)
      continue;
    palette->periodicCount = 0;
    RunAtBoundaryKW(
        kKWBoundaryBackground, [palette] { return PaletteCommandNameKW(palette, nullptr); },
        [palette] { SendType(palette, kKWPalPeriodic); });
  }
  // A gadget held pressed gets the tick too (scrolling at an edge, repeating); a palette its
  // gadget closes is freed only after the loop.
  {
    KWPaletteEventScope scope;
    for (KWPalette* palette : std::vector<KWPalette*>(gOpen))
      if (std::find(gOpen.begin(), gOpen.end(), palette) != gOpen.end() &&
          palette->pointer.pressed != nullptr)
        RunCommandAtBoundaryKW(
            [palette] { return PaletteCommandNameKW(palette, palette->pointer.pressed); },
            [palette] { InjectGadgetTickKW(palette); });
  }
  FreeClosed();
}

const std::vector<KWPalette*>& GetOpenPalettesKW() { return gOpen; }

void CleanUpWindowsKW() {
  // The records belong to whoever opened them and are closed by them; what must not happen is
  // a window staying on the screen after the application is gone.
  // No events: the objects that would hear them may be gone already.
  for (KWPalette* palette : std::vector<KWPalette*>(gOpen))
    if (palette->group == nullptr && palette->displayed) {
      // The flag is set directly, not through PaletteVisibleKW, because that would send item
      // events.
      palette->tabHidden = true;
      ViewShowPaletteKW(palette);
    }
}

// Reads name=left,top,width,height with an optional maximised state. "Tools=10,20,300,200" gives
// -1 for the state and "Main=0,0,1280,800,1" gives 1. The first equals sign ends the name, which
// must not be empty. The outputs may be null and are written only when the whole line is accepted.
bool ParseWindowPrefKW(const std::string& line, std::string* name, KWRectT<int32_t>* frame,
                       int32_t* maximised) {
  const size_t equals = line.find('=');
  if (equals == 0 || equals == std::string::npos)
    return false;
  int32_t values[5] = {0, 0, 0, 0, -1};
  const char* cursor = line.data() + equals + 1;
  const char* end = line.data() + line.size();
  for (int i = 0; i < 5; ++i) {
    // from_chars skips no blanks and reports a number too large for the type as an error, so such
    // lines are refused. A comma at the end fails as well, because the next round finds no digits.
    auto [next, error] = std::from_chars(cursor, end, values[i]);
    if (error != std::errc())
      return false;
    cursor = next;
    if (cursor == end) {
      // The line may stop after the fourth or fifth number. "Tools=10,20" ends at i = 1 and is
      // refused.
      if (i < 3)
        return false;
      break;
    }
    if (i == 4 || *cursor != ',')
      return false;
    ++cursor;
  }
  if (values[2] <= 0 || values[3] <= 0 || values[4] < -1 || values[4] > 1)
    return false;
  if (name != nullptr)
    *name = line.substr(0, equals);
  if (frame != nullptr)
    *frame = {values[0], values[1], values[2], values[3]};
  if (maximised != nullptr)
    *maximised = values[4];
  return true;
}

// Lines that do not parse are skipped and not counted. When a name occurs twice the later line
// wins, though both count in the result.
int32_t LoadWindowPrefsKW(const std::vector<std::string>& lines) {
  int32_t taken = 0;
  for (const std::string& line : lines) {
    std::string name;
    WindowPref pref;
    if (!ParseWindowPrefKW(line, &name, &pref.frame, &pref.maximised))
      continue;
    WindowPrefs()[name] = pref;
    ++taken;
  }
  return taken;
}

// Brings the remembered frames up to date and returns one line per window, sorted by name, in the
// form ParseWindowPrefKW reads. Only the frame of an open palette is replaced; its stored
// maximised state stays.
std::vector<std::string> SaveWindowPositionsKW() {
  // Windows still open report where they are now.
  for (KWPalette* palette : gOpen)
    if (palette->displayed && !WindowPlaceNameKW(palette).empty() &&
        palette->frame.width > 0 && palette->frame.height > 0)
      WindowPrefs()[WindowPlaceNameKW(palette)].frame = palette->frame;
  // Must come before the lines are written, so that the main window's present place is included.
  RememberAppWindowPlaceQt();
  std::vector<std::string> lines;
  for (const auto& [name, pref] : WindowPrefs()) {
    const KWRectT<int32_t>& frame = pref.frame;
    std::string line = name + "=" + std::to_string(frame.left) + "," + std::to_string(frame.top) +
                       "," + std::to_string(frame.width) + "," + std::to_string(frame.height);
    // A state of -1 is left out of the line, and reading the shorter line back gives -1 again.
    if (pref.maximised >= 0)
      line += "," + std::to_string(pref.maximised);
    lines.push_back(std::move(line));
  }
  return lines;
}

void FreeWindowPrefsKW() { WindowPrefs().clear(); }

// The key under which a window's place is kept, or empty when it is not kept: for palettes inside
// a container, group or host, and for dialogs without window flags. The window name given at
// display comes first, then the record's name, then its title.
std::string WindowPlaceNameKW(const KWPalette* palette) {
  if (palette == nullptr || palette->container != nullptr || palette->group != nullptr ||
      palette->host != nullptr || (palette->windowKind == 3 && palette->windowFlags == 0))
    return std::string();
  if (!palette->windowName.empty())
    return palette->windowName;
  return palette->name.empty() ? palette->title : palette->name;
}

bool GetWindowPrefKW(const char* name, KWRectT<int32_t>* frame, int32_t* maximised) {
  if (name == nullptr)
    return false;
  auto found = WindowPrefs().find(name);
  if (found == WindowPrefs().end())
    return false;
  if (frame != nullptr)
    *frame = found->second.frame;
  if (maximised != nullptr)
    *maximised = found->second.maximised;
  return true;
}

// Empty frames are refused, so a stored frame can be used for placing and reads back after saving.
// A negative maximised leaves the stored state as it was; a positive one is stored as 1.
void SetWindowPrefKW(const char* name, const KWRectT<int32_t>& frame, int32_t maximised) {
  if (name == nullptr || *name == '\0' || frame.width <= 0 || frame.height <= 0)
    return;
  WindowPref& pref = WindowPrefs()[name];
  pref.frame = frame;
  if (maximised >= 0)
    pref.maximised = maximised > 0 ? 1 : 0;
}

KWContextMenuHook SetContextMenuHookKW(KWContextMenuHook hook) {
  KWContextMenuHook previous = gContextMenuHook;
  gContextMenuHook = hook;
  return previous;
}

// Draws with its top edge at y. It does nothing for empty text, while text drawing is switched
// off, or without a GUI application, which fonts need.
void DrawTextKW(KWNativeBitmap* bitmap, int32_t x, int32_t y, const char* text, uint32_t rgb) {
  if (text == nullptr || *text == '\0' || GetTextDrawingKW() == 0 || !GuiAvailable())
    return;
  // The image stands for the bitmap's own pixels, so what the painter draws lands in the bitmap.
  QImage image = WrapBitmapQt(bitmap);
  if (image.isNull())
    return;
  QPainter painter(&image);
  painter.setPen(QColor::fromRgb(rgb & 0xffffffu));
  painter.setFont(QGuiApplication::font());
  const QFontMetrics metrics(painter.font());
  // Qt places text by its baseline, so the ascent is added: y = 10 with an ascent of 12 draws on
  // the line at 22.
  painter.drawText(x, y + metrics.ascent(), QString::fromUtf8(text));
}

int32_t TextWidthKW(const char* text) {
  if (text == nullptr || !GuiAvailable())
    return 0;
  return GetTextWidthKW(0, text);
}

int32_t TextHeightKW() {
  if (!GuiAvailable())
    return 0;
  return GetLineHeightKW(0);
}

// Fills the list with font family names, limited to scalable ones on request. The old content is
// cleared even when there is no GUI application; the last parameter is ignored.
void GetAvailableFontsKW(std::vector<std::string>* list, int32_t scalable, int32_t) {
  if (list == nullptr)
    return;
  list->clear();
  if (!GuiAvailable())
    return;
  for (const QString& family : QFontDatabase::families()) {
    if (scalable && !QFontDatabase::isScalable(family))
      continue;
    list->push_back(family.toStdString());
  }
}

void FreeFontListKW(std::vector<std::string>* list) {
  if (list == nullptr)
    return;
  list->clear();
  list->shrink_to_fit();
}

// Hands an address to the desktop's handler for its scheme. Strict parsing refuses malformed text,
// and a scheme is required, so "readme.txt" gives 0. A result of 1 means the address was handed
// over, not that a page was loaded.
int32_t OpenURLKW(const char* url) {
  if (url == nullptr || *url == '\0' || !GuiAvailable())
    return 0;
  const QUrl address(QString::fromUtf8(url), QUrl::StrictMode);
  if (!address.isValid() || address.scheme().isEmpty())
    return 0;
  return QDesktopServices::openUrl(address) ? 1 : 0;
}
