// The view aids' stored settings (their part of the view-settings line of workspace scripts)
// and the guides' snapping.

#include <cmath>
#include <limits>
#include <new>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// Sent when the aids of a view changed.
constexpr uint32_t kAidsChangedNotification = 0x2000000;

// Reads one BOOL into `out` when present.
bool ReadBool(ZPChunkReader* reader, bool& out) {
  // On a failed read `out` keeps its old value, so a setting missing from the stored line stays as
  // it was.
  int32_t value = 0;
  if (!reader->NextBool(&value))
    return false;
  out = value != 0;
  return true;
}

}  // namespace

// The values carry no names, so their order is the format: LoadSettings must read show, then snap,
// exactly as written here.
int32_t ZPGrid::SaveSettings(ZPChunkWriter* writer) const {
  writer->WriteBOOL(show_ ? 1 : 0);
  writer->WriteBOOL(snap_ ? 1 : 0);
  return 1;
}

int32_t ZPGrid::LoadSettings(ZPChunkReader* reader) {
  // The && stops at the first failed read; a show value read before that stays applied although
  // the answer is 0.
  return ReadBool(reader, show_) && ReadBool(reader, snap_) ? 1 : 0;
}

int32_t ZPRuler::SaveSettings(ZPChunkWriter* writer) const {
  writer->WriteBOOL(show_ ? 1 : 0);
  writer->WriteLong(originX_);
  writer->WriteLong(originY_);
  return 1;
}

int32_t ZPRuler::LoadSettings(ZPChunkReader* reader) {
  if (!ReadBool(reader, show_))
    return 0;
  // Both coordinates go into locals first, so a line that ends after x leaves the old origin whole
  // instead of half replaced.
  int32_t x = 0;
  int32_t y = 0;
  if (!reader->NextLong(&x) || !reader->NextLong(&y))
    return 0;
  SetOriginOffset(x, y);
  return 1;
}

int32_t ZPGuides::SaveSettings(ZPChunkWriter* writer) const {
  writer->WriteBOOL(show_ ? 1 : 0);
  writer->WriteBOOL(lock_ ? 1 : 0);
  writer->WriteBOOL(snap_ ? 1 : 0);
  // Each list is written as its count and then its values, vertical first. Vertical guides at 10
  // and 20.5 with no horizontal ones give 2, 10, 20.5, 0.
  for (const std::vector<double>* list : {&vertical_, &horizontal_}) {
    writer->WriteLong(static_cast<int32_t>(list->size()));
    for (double g : *list)
      writer->WriteDouble(g);
  }
  return 1;
}

int32_t ZPGuides::LoadSettings(ZPChunkReader* reader) {
  // Emptied before the first read, so that loaded guides replace the old ones instead of joining
  // them. A load that fails later does not bring the old ones back.
  Clear();
  if (!ReadBool(reader, show_) || !ReadBool(reader, lock_) || !ReadBool(reader, snap_))
    return 0;
  for (std::vector<double>* list : {&vertical_, &horizontal_}) {
    int32_t count = 0;
    if (!reader->NextLong(&count))
      return 0;
    // A count is no promise: only the values present are taken.
    for (int32_t i = 0; i < count; ++i) {
      double g = 0.0;
      if (!reader->NextDouble(&g))
        return 0;
      // A non-finite value is read but dropped, which keeps the reader in step with the values
      // after it; the list may then be shorter than its count. A zero or negative count reads
      // nothing.
      if (std::isfinite(g))
        list->push_back(g);
    }
  }
  return 1;
}

// ---- Undo items ----

namespace {

// The view an undo item names, while one of the view manager's panes still shows it.
ZPView* LiveView(uint32_t serial) {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->FindViewBySerial(serial) : nullptr;
}

void Redraw(ZPView& view) {
  view.ForceRedrawAll();
  view.ApplySettings(nullptr);
  view.Refresh(nullptr);
}

}  // namespace

ZPGuides::UndoItem::UndoItem(ZPView& view, uint32_t stringId, int32_t append)
    : ZPUndoItem(stringId, append, 1, 1), viewSerial_(view.GetSerial()) {
  if (const ZPGuides* guides = view.GetGuides()) {
    vertical_ = guides->GetVerticalGuideList();
    horizontal_ = guides->GetHorizontalGuideList();
  }
}

// Exchanges the stored lists with the live ones, so the same item serves undo and redo: after each
// call it holds the state just replaced.
void ZPGuides::UndoItem::Swap() {
  ZPView* view = LiveView(viewSerial_);
  ZPGuides* guides = view ? view->GetGuides() : nullptr;
  if (!guides) {
    viewSerial_ = 0;
    return;
  }
  vertical_.swap(guides->GetVerticalGuideList());
  horizontal_.swap(guides->GetHorizontalGuideList());
  Redraw(*view);
}

void ZPGuides::UndoItem::Record(ZPView& view, uint32_t stringId) {
  // The undo manager owns what it is given; without one nothing is recorded.
  if (UndoManagerZP())
    new (std::nothrow) UndoItem(view, stringId, 0);
}

ZPRuler::OriginUndoItem::OriginUndoItem(ZPView& view, uint32_t stringId, int32_t append)
    : ZPUndoItem(stringId, append, 1, 1), viewSerial_(view.GetSerial()) {
  if (const ZPRuler* ruler = view.GetRuler())
    ruler->GetOriginOffset(x_, y_);
}

void ZPRuler::OriginUndoItem::Swap() {
  ZPView* view = LiveView(viewSerial_);
  ZPRuler* ruler = view ? view->GetRuler() : nullptr;
  if (!ruler) {
    viewSerial_ = 0;
    return;
  }
  // The origin is reached only through its accessors, so the exchange needs a temporary. With (12,
  // 8) stored and the ruler at (0, 0), the ruler ends at (12, 8) and the item at (0, 0).
  int32_t x = 0;
  int32_t y = 0;
  ruler->GetOriginOffset(x, y);
  ruler->SetOriginOffset(x_, y_);
  x_ = x;
  y_ = y;
  Redraw(*view);
}

void ZPRuler::OriginUndoItem::Record(ZPView& view, uint32_t stringId) {
  if (UndoManagerZP())
    new (std::nothrow) OriginUndoItem(view, stringId, 0);
}

void ZPView::AidsChanged() {
  // Pending notifications are processed here, so listeners hear of the change before this view
  // draws itself again.
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, kAidsChangedNotification);
    notes->ProcessNotifications();
  }
  ForceRedrawAll();
  ApplySettings(nullptr);
  Refresh(nullptr);
}
