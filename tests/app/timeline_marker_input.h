#pragma once

// A right-click on a marker of the Timeline, and the choice of an item of the contextual menu
// that follows, as a user gives them in the started application: the press and the release go
// through the gadget's window as the window system hands them to Qt (which adds its own
// QContextMenuEvent after the press), the platform shows its real popup menu, and the item is
// clicked with the mouse once the menu is up. For tests only.

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "channels/marker.h"
#include "document/fold_entry_list_manager.h"
#include "platform/kw/strings.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"

namespace timeline_marker_input {

// The items of a marker's menu, as it names them.
inline std::string EditMarkerItem() { return GetStringKW(5210); }
inline std::string RemoveMarkerItem() { return GetStringKW(5211); }
inline std::string RemoveAllMarkersItem() { return GetStringKW(5212); }
inline std::string LockAllMarkersItem() { return GetStringKW(5213); }
inline std::string UnlockAllMarkersItem() { return GetStringKW(5214); }

using MenuChoice = qt_input::MenuChoice;

// Right-clicks `at` (in `widget`'s coordinates) and, once a contextual menu is up, clicks its
// item `text`; a menu without it is closed unchosen. Everything the choice leads to (a command,
// a modal dialog) has run when this returns.
inline MenuChoice RightClickAndChoose(QWidget* widget, QPoint at, const std::string& text) {
  return qt_input::ClickAndChoose(widget, at, Qt::RightButton, text);
}

// Where `marker` of `row` shows in the timeline gadget's widget: the middle of the spot where
// a press finds it. Nothing while the row is scrolled away or the marker is outside the time
// area.
inline std::optional<QPoint> MarkerPoint(TLTimelineGadget* gadget, ZPFoldEntry* row,
                                         const ZPMarker* marker) {
  Timeline* timeline = gadget != nullptr ? gadget->GetTimeline() : nullptr;
  ZPFoldEntryListGad* rows = timeline != nullptr ? timeline->rowsGadget : nullptr;
  if (rows == nullptr || marker == nullptr || timeline->GetListManager() == nullptr)
    return std::nullopt;
  const int32_t visible = timeline->GetListManager()->GetEntryIndex(row) - rows->TopEntry();
  if (visible < 0 || visible >= rows->GetVisibleRows()) return std::nullopt;
  // The marker stands on the bar's bottom edge; the press finds it in its 13-pixel square.
  const int32_t bottom = visible * timeline->rowHeight + timeline->rowHeight - 4;
  const int32_t y = bottom - 7;
  const auto x = static_cast<int32_t>(
      std::trunc(frame_to_pixel(timeline, EntryToGlobalTime(row, marker->GetTime()))));
  ZPMarker* found = nullptr;
  if (TLBarHitTest(timeline, x, y, 0, nullptr, nullptr, &found) != kTLHitMarker ||
      found != marker)
    return std::nullopt;
  return QPoint(timeline->leftMargin + x, timeline->topMargin + y);
}

// Adds a marker at `frame` of `row`'s bar as a user does: an alt-click on the bar there, through
// the gadget's window. False when the row is scrolled away or the frame is outside the time
// area (nothing is clicked then).
inline bool AltClickNewMarker(TLTimelineGadget* gadget, ZPFoldEntry* row, int32_t frame) {
  Timeline* timeline = gadget != nullptr ? gadget->GetTimeline() : nullptr;
  ZPFoldEntryListGad* rows = timeline != nullptr ? timeline->rowsGadget : nullptr;
  QWidget* widget =
      gadget != nullptr && gadget->GetItem() != nullptr ? qt_input::ItemWidget(gadget->GetItem())
                                                         : nullptr;
  if (rows == nullptr || widget == nullptr || timeline->GetListManager() == nullptr)
    return false;
  QWindow* window = widget->window()->windowHandle();
  const int32_t visible = timeline->GetListManager()->GetEntryIndex(row) - rows->TopEntry();
  if (window == nullptr || visible < 0 || visible >= rows->GetVisibleRows()) return false;
  // Inside the frame, clear of its start: the new marker goes to the whole frame under the
  // pointer.
  const auto x = static_cast<int32_t>(
      std::lround(frame_to_pixel(timeline, EntryToGlobalTime(row, frame + 0.4))));
  const int32_t y = visible * timeline->rowHeight + timeline->rowHeight / 2;
  if (x < timeline->timeAreaLeft || x >= timeline->timeAreaLeft + timeline->timeAreaWidth)
    return false;
  const QPoint at = widget->mapTo(widget->window(),
                                  QPoint(timeline->leftMargin + x, timeline->topMargin + y));
  QTest::mouseClick(window, Qt::LeftButton, Qt::AltModifier, at);
  return true;
}

// Right-clicks `marker` of `row` in the Timeline and chooses `text` from its menu; no menu at
// all when the marker is not in view.
inline MenuChoice RightClickMarkerAndChoose(TLTimelineGadget* gadget, ZPFoldEntry* row,
                                            const ZPMarker* marker, const std::string& text) {
  const std::optional<QPoint> at = MarkerPoint(gadget, row, marker);
  QWidget* widget =
      gadget != nullptr && gadget->GetItem() != nullptr ? qt_input::ItemWidget(gadget->GetItem())
                                                         : nullptr;
  if (!at || widget == nullptr) return {};
  return RightClickAndChoose(widget, *at, text);
}

}  // namespace timeline_marker_input
