#include <QApplication>
#include <QLayout>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/floating_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/main_window_qt.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_placement.h"
#include "platform/ui/palette_view_qt.h"

namespace {

// The room a window takes on the screen: its frame, or, before the window manager has framed
// it, its client rectangle with the frame the main window has (`margins`).
QRect Outer(const QWidget* window, const QRect& client, const QMargins& margins) {
  QRect outer = client.marginsAdded(margins);
  if (window != nullptr && window->isVisible())
    outer = outer.united(window->frameGeometry());
  return outer;
}

KWRectT<int32_t> RectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The places of floating windows that closed during the step the application takes now (a
// toolbar closed while the operator's palettes open, to open again at its place at the end):
// a window placed meanwhile keeps off them. Forgotten once the event loop runs again.
struct LeavingPlace {
  QRect client;
  QRect frame;
};
std::vector<LeavingPlace> gLeavingPlaces;

// The floating windows placed for the first time during the step the application takes now,
// each with the picture it was placed beside. A step that opens an operator opens its
// palettes before its picture shows, against the picture shown before or, with none, the
// view's middle: once the new picture shows they are placed beside it. Forgotten once the
// event loop runs again, as a window the user has seen keeps its place.
struct NewPlace {
  KWPaletteView* view;
  QPointer<QWidget> window;
  QRect picture;
};
std::vector<NewPlace> gNewPlaces;
// The windows being placed again, which the others' new places need not keep off.
std::vector<QWidget*> gAwaitingPlaces;

void RememberNewPlace(KWPaletteView* view, QWidget* window, const QRect& picture) {
  if (gNewPlaces.empty())
    QTimer::singleShot(0, qApp, [] { gNewPlaces.clear(); });
  gNewPlaces.push_back({view, window, picture});
}

bool AwaitsNewPlace(const QWidget* window) {
  return std::find(gAwaitingPlaces.begin(), gAwaitingPlaces.end(), window) !=
         gAwaitingPlaces.end();
}

KWPictureAreaSource gPictureArea = nullptr;

// The picture the view shows, on the screen, with a little room around it; empty while none
// shows.
QRect PictureOnScreen(const QWidget* client) {
  KWPictureArea area;
  if (gPictureArea == nullptr || !gPictureArea(&area) || area.width <= 0 || area.height <= 0) {
    // Before the view shows one (the palettes a workspace opens come first), the middle third
    // of the main window is where it will be.
    area = {client->width() / 3, client->height() / 3, client->width() / 3,
            client->height() / 3};
    if (area.width <= 0 || area.height <= 0)
      return {};
  }
  constexpr int kAround = 8;
  const QRect inClient =
      QRect(area.left, area.top, area.width, area.height).intersected(client->rect());
  if (inClient.isEmpty())
    return {};
  return QRect(client->mapToGlobal(inClient.topLeft()), inClient.size())
      .adjusted(-kAround, -kAround, kAround, kAround);
}

// The frame the window manager gives a palette window: the main window's once it has one,
// else a common title bar and border; a little more room parts the frames, which the window
// manager may draw a pixel or two wider.
QMargins PaletteFrameMargins(const QWidget* main, const QWidget* window) {
  constexpr int kFrameGap = 4;
  int title = main->geometry().top() - main->frameGeometry().top();
  if (title <= 0)
    title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
  title = std::max(title, 20) + kFrameGap;
  const int border =
      std::max(2, main->geometry().left() - main->frameGeometry().left()) + kFrameGap / 2;
  // The bottom edge is often wider than the sides (Openbox's handle): a palette placed against
  // the screen's bottom would hang over it.
  const int below = main->frameGeometry().bottom() - main->geometry().bottom();
  const int bottom = below > 0 ? std::max(below, 2) + kFrameGap / 2 : border + kFrameGap / 2;
  return {border, title, border, std::max(border, bottom)};
}

}  // namespace

void RememberLeavingPlace(KWPalette* palette, const QWidget* window) {
  if (window == nullptr || !window->isWindow() || !window->isVisible() ||
      !IsPaletteWindowQt(window) || WindowPlaceNameKW(palette).empty())
    return;
  if (gLeavingPlaces.empty())
    QTimer::singleShot(0, qApp, [] { gLeavingPlaces.clear(); });
  gLeavingPlaces.push_back({window->geometry(), window->frameGeometry()});
}

void KWPaletteView::PlaceFirstTime(QWidget* window) {
  QWidget* client = AppClientWidgetQt();
  // Docked palettes and screen-mode containers have their container's place.
  if (placed_ || client == nullptr || palette_->container != nullptr)
    return;
  placed_ = true;
  // A dialog the application waits on (dialog-like, without window flags, as the modal
  // runs open it) opens over the main window, and a palette with a partner beside it.
  // Dialog-like palettes with window flags are the application's floating palettes.
  if ((palette_->windowKind == 3 && palette_->windowFlags == 0) || palette_->partner != nullptr)
    return;
  // A place the user gave the window is kept.
  KWRectT<int32_t> remembered;
  const std::string placeName = WindowPlaceNameKW(palette_);
  if (!palette_->freshPlacement && !placeName.empty() &&
      GetWindowPrefKW(placeName.c_str(), &remembered))
    return;
  RememberNewPlace(this, window, PlaceBesidePicture(window));
}

QRect KWPaletteView::PlaceBesidePicture(QWidget* window) {
  QWidget* client = AppClientWidgetQt();
  // The window manager would centre a new window over the main window, right over the
  // picture in the view: the place is chosen here, from the windows on the screen now.
  QWidget* main = client->window();
  // A main window not yet shown has not laid out its client area.
  if (!main->isVisible() && main->layout() != nullptr)
    main->layout()->activate();
  const QRect area(client->mapToGlobal(QPoint(0, 0)), client->size());
  const QMargins margins = PaletteFrameMargins(main, window);
  const KWRectT<int32_t>& frame = palette_->frame;
  QSize size = frame.width > 0 && frame.height > 0 ? QSize(frame.width, frame.height)
                                                   : window->sizeHint();
  size = size.expandedTo(QSize(40, 20));
  KWPaletteRoom room;
  room.main = RectOf(area);
  room.screen = RectOf(area.marginsAdded(margins));
  if (const QScreen* screen = main->screen())
    room.screen = RectOf(screen->availableGeometry());
  room.titleBar = margins.top();
  // The main window's title bar and menu bar stay free.
  const QRect mainFrame = Outer(main, main->geometry(), margins);
  if (area.top() > mainFrame.top())
    room.taken.push_back(RectOf(QRect(mainFrame.left(), mainFrame.top(), mainFrame.width(),
                                      area.top() - mainFrame.top())));
  for (QWidget* other : QApplication::topLevelWidgets())
    if (other != window && other->isVisible() && IsFloatingPaletteWindowQt(other) &&
        !AwaitsNewPlace(other))
      room.taken.push_back(RectOf(Outer(other, other->geometry(), margins)));
  for (const LeavingPlace& leaving : gLeavingPlaces)
    room.taken.push_back(RectOf(leaving.client.marginsAdded(margins).united(leaving.frame)));
  const QRect picture = PictureOnScreen(client);
  room.picture = RectOf(picture);
  const QSize outerSize = QRect(QPoint(0, 0), size).marginsAdded(margins).size();
  const KWRectT<int32_t> outer = PlacePaletteKW(room, outerSize.width(), outerSize.height());
  const QRect place =
      QRect(outer.left, outer.top, outer.width, outer.height).marginsRemoved(margins);
  palette_->frame = {place.x(), place.y(), place.width(), place.height()};
  return picture;
}

void SetPictureAreaSourceKW(KWPictureAreaSource source) { gPictureArea = source; }

void ForgetNewPlace(const KWPaletteView* view) {
  std::erase_if(gNewPlaces, [view](const NewPlace& place) { return place.view == view; });
}

namespace {

// Places the windows of `again` anew in their order beside the picture as it shows now, each
// keeping off those placed already and the palettes of earlier steps, not off the places the
// others are about to leave.
void PlaceAgain(const std::vector<NewPlace>& again) {
  for (const NewPlace& place : again)
    gAwaitingPlaces.push_back(place.window);
  for (const NewPlace& place : again) {
    std::erase(gAwaitingPlaces, place.window.data());
    if (place.window == nullptr)
      continue;
    const QRect used = place.view->PlaceBesidePicture(place.window);
    const KWRectT<int32_t> frame = place.view->Frame();
    if (frame.width > 0 && frame.height > 0)
      place.window->setGeometry(frame.left, frame.top, std::max(frame.width, 40),
                                std::max(frame.height, 20));
    for (NewPlace& kept : gNewPlaces)
      if (kept.view == place.view)
        kept.picture = used;
  }
  gAwaitingPlaces.clear();
}

// How much of `picture` the windows of `places` hide.
int64_t Hidden(const std::vector<NewPlace>& places, const QRect& picture) {
  int64_t hidden = 0;
  for (const NewPlace& place : places)
    if (place.window != nullptr) {
      const QRect over = place.window->frameGeometry().intersected(picture);
      hidden += int64_t{over.width()} * over.height();
    }
  return hidden;
}

// How much the floating palettes shown hide of one another.
int64_t Overlapping() {
  std::vector<QRect> frames;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && IsFloatingPaletteWindowQt(window))
      frames.push_back(window->frameGeometry());
  int64_t overlapping = 0;
  for (size_t i = 0; i < frames.size(); ++i)
    for (size_t j = i + 1; j < frames.size(); ++j) {
      const QRect over = frames[i].intersected(frames[j]);
      overlapping += int64_t{over.width()} * over.height();
    }
  return overlapping;
}

}  // namespace

void PlaceNewPalettesBesidePictureKW() {
  QWidget* client = AppClientWidgetQt();
  if (client == nullptr || gNewPlaces.empty())
    return;
  const QRect picture = PictureOnScreen(client);
  // The windows of the step still shown; those placed beside another picture than the one
  // shown now go again, in the order they opened.
  std::vector<NewPlace> shown;
  std::vector<NewPlace> moved;
  for (const NewPlace& place : gNewPlaces)
    if (place.window != nullptr && place.window->isVisible() &&
        place.view->Top() == place.window) {
      shown.push_back(place);
      if (place.picture != picture)
        moved.push_back(place);
    }
  PlaceAgain(moved);
  // In that order a small window may have taken the only room a larger one had beside the
  // picture. Where they hide some of it, they all go again, the largest first, and keep those
  // places where these hide less of it and no more of the other palettes.
  const int64_t hidden = Hidden(shown, picture);
  if (hidden == 0)
    return;
  const int64_t overlapping = Overlapping();
  std::vector<QRect> before;
  for (const NewPlace& place : shown)
    before.push_back(place.window->geometry());
  std::vector<NewPlace> largestFirst = shown;
  const auto area = [](const NewPlace& place) {
    return int64_t{place.window->width()} * place.window->height();
  };
  std::stable_sort(largestFirst.begin(), largestFirst.end(),
                   [&](const NewPlace& a, const NewPlace& b) { return area(a) > area(b); });
  PlaceAgain(largestFirst);
  if (Hidden(shown, picture) < hidden && Overlapping() <= overlapping)
    return;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].window != nullptr)
      shown[i].window->setGeometry(before[i]);
}

std::vector<KWPictureArea> FloatingPaletteAreasKW() {
  std::vector<KWPictureArea> areas;
  QWidget* client = AppClientWidgetQt();
  if (client == nullptr)
    return areas;
  const QWidget* main = client->window();
  const QMargins margins = PaletteFrameMargins(main, main);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || !IsFloatingPaletteWindowQt(window))
      continue;
    const QRect outer = Outer(window, window->geometry(), margins);
    const QPoint corner = client->mapFromGlobal(outer.topLeft());
    areas.push_back({corner.x(), corner.y(), outer.width(), outer.height()});
  }
  return areas;
}
