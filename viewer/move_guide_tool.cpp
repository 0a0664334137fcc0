/*
 * Creates guides by dragging out of the ruler bands, moves them by their handles in the bands, and
 * removes them when they are dropped back. A press stores the dragged guide's position in
 * vertical_ or horizontal_; moves and the release find the guide in its list by that value, so the
 * two must stay equal. Undo is recorded before the list is touched, and changed_ carries the news
 * of an edit to the release, which announces it. A double click replaces the drop with a dialog
 * asking for the position.
 */
#include "viewer/move_guide_tool.h"

#include <algorithm>
#include <utility>

#include "platform/ui/item.h"
#include "viewer/go_to_pixel_dialog.h"
#include "viewer/guides.h"
#include "viewer/overlay.h"
#include "viewer/ruler.h"
#include "viewer/view.h"

namespace {

// Undo texts: a guide made, a guide moved.
constexpr uint32_t kCreateGuideString = 5973;
constexpr uint32_t kMoveGuideString = 5974;
// Half the width of a guide's pick zone, in document units.
constexpr double kPickDistance = 7.0;

// Measured in view coordinates, so points are converted before being compared with it. Without a
// ruler the default size stands in, which keeps the handle zone usable.
double BandSize(ZPView* view) {
  ZPRuler* ruler = view->GetRuler();
  return ruler ? ruler->GetSize() : ZPRuler::kSize;
}

bool RulerShown(ZPView* view) {
  const ZPRuler* ruler = view ? view->GetRuler() : nullptr;
  return ruler && ruler->GetShow();
}

// The first guide of `list` strictly within the pick distance of `at`.
bool FindGuide(const ZPGuides* guides, const std::vector<double>& list, double at,
               double& found) {
  // Hidden or locked guides cannot be picked. The first match in list order wins, not the nearest:
  // with guides at 100 and 104, a press at 105 finds 100. On a miss `found` keeps its old value.
  if (!guides || !guides->GetShow() || guides->IsLocked())
    return false;
  for (double g : list)
    if (at - kPickDistance < g && g < at + kPickDistance) {
      found = g;
      return true;
    }
  return false;
}

// DoctoViewCoords converts in place, so the caller's document point is copied first.
void ViewPoint(ZPView* view, double x, double y, double& vx, double& vy) {
  vx = x;
  vy = y;
  view->DoctoViewCoords(&vx, &vy);
}

}  // namespace

ZPMoveGuideTool::ZPMoveGuideTool() { AddToolFlags(kFlags); }

ZPMoveGuideTool::~ZPMoveGuideTool() = default;

bool ZPMoveGuideTool::IsOverVerticalGuideCreation(ZPView* view, double x, double y,
                                                  uint32_t /*flags*/) {
  if (!RulerShown(view))
    return false;
  double vx = 0.0;
  double vy = 0.0;
  ViewPoint(view, x, y, vx, vy);
  // The left band makes vertical guides and the top band horizontal ones, as if the guide were
  // pulled off the ruler it runs along.
  return vx < BandSize(view);
}

bool ZPMoveGuideTool::IsOverHorizontalGuideCreation(ZPView* view, double x, double y,
                                                    uint32_t /*flags*/) {
  if (!RulerShown(view))
    return false;
  double vx = 0.0;
  double vy = 0.0;
  ViewPoint(view, x, y, vx, vy);
  return vy < BandSize(view);
}

bool ZPMoveGuideTool::IsOverVerticalGuide(ZPView* view, double x, double /*y*/,
                                          uint32_t /*flags*/, double& found) {
  const ZPGuides* guides = view ? view->GetGuides() : nullptr;
  return guides && FindGuide(guides, guides->GetVerticalGuideList(), x, found);
}

bool ZPMoveGuideTool::IsOverHorizontalGuide(ZPView* view, double /*x*/, double y,
                                            uint32_t /*flags*/, double& found) {
  const ZPGuides* guides = view ? view->GetGuides() : nullptr;
  return guides && FindGuide(guides, guides->GetHorizontalGuideList(), y, found);
}

// A vertical guide is grabbed where it crosses the top band, not along its whole length. That is a
// different band from the one it is created in.
bool ZPMoveGuideTool::IsOverVerticalGuideMoveRegion(ZPView* view, double x, double y,
                                                    uint32_t flags) {
  double found = 0.0;
  if (!IsOverVerticalGuide(view, x, y, flags, found))
    return false;
  double vx = 0.0;
  double vy = 0.0;
  ViewPoint(view, x, y, vx, vy);
  return vy < BandSize(view);
}

// The counterpart for horizontal guides, whose handle lies in the left band.
bool ZPMoveGuideTool::IsOverHorizontalGuideMoveRegion(ZPView* view, double x, double y,
                                                      uint32_t flags) {
  double found = 0.0;
  if (!IsOverHorizontalGuide(view, x, y, flags, found))
    return false;
  double vx = 0.0;
  double vy = 0.0;
  ViewPoint(view, x, y, vx, vy);
  return vx < BandSize(view);
}

void ZPMoveGuideTool::MouseDown(ZPView* view, double x, double y, uint32_t flags) {
  ZPGuides* guides = view ? view->GetGuides() : nullptr;
  if (!guides)
    return;
  vertical_.reset();
  horizontal_.reset();
  changed_ = false;
  // The platform marks the second press of a double click, not its release: the release
  // that ends it asks for the guide's place.
  doubleClickPress_ = (flags & kKWQualDoubleClick) != 0;
  double found = 0.0;
  // Existing guides are tested before creation, because their handles lie inside the bands that
  // create guides of the other direction. In the other order, a press on a vertical guide's handle
  // in the top band would make a new horizontal guide. The region test discards the position it
  // finds, hence the second call for `found`.
  if (IsOverVerticalGuideMoveRegion(view, x, y, flags) &&
      IsOverVerticalGuide(view, x, y, flags, found)) {
    ZPGuides::UndoItem::Record(*view, kMoveGuideString);
    vertical_ = found;
    SetCursor(kKWCursorSizeHor);
  } else if (IsOverHorizontalGuideMoveRegion(view, x, y, flags) &&
             IsOverHorizontalGuide(view, x, y, flags, found)) {
    ZPGuides::UndoItem::Record(*view, kMoveGuideString);
    horizontal_ = found;
    SetCursor(kKWCursorSizeVer);
  } else if (IsOverVerticalGuideCreation(view, x, y, flags)) {
    ZPGuides::UndoItem::Record(*view, kCreateGuideString);
    // The guide enters the list at the press, so the following moves treat it like an existing
    // one. If the button is released while still in the left band, MouseUp takes it out again.
    guides->GetVerticalGuideList().push_back(x);
    vertical_ = x;
    changed_ = true;
    SetCursor(kKWCursorSizeHor);
    UpdateOverlay(view, 0);
  } else if (IsOverHorizontalGuideCreation(view, x, y, flags)) {
    ZPGuides::UndoItem::Record(*view, kCreateGuideString);
    guides->GetHorizontalGuideList().push_back(y);
    horizontal_ = y;
    changed_ = true;
    SetCursor(kKWCursorSizeVer);
    UpdateOverlay(view, 0);
  }
}

void ZPMoveGuideTool::MouseMove(ZPView* view, double x, double y, uint32_t /*flags*/) {
  ZPGuides* guides = view ? view->GetGuides() : nullptr;
  if (!guides)
    return;
  const auto follow = [&](std::vector<double>& list, std::optional<double>& dragged, double to) {
    // Exact comparison of doubles works because the dragged value is a copy of the list entry.
    // Both are set to the new position together; updating only one would lose the guide at the
    // next move. A guide no longer in the list is ignored.
    auto it = std::find(list.begin(), list.end(), *dragged);
    if (it == list.end())
      return;
    *it = to;
    dragged = to;
    changed_ = true;
    UpdateOverlay(view, 0);
  };
  if (vertical_)
    follow(guides->GetVerticalGuideList(), vertical_, x);
  if (horizontal_)
    follow(guides->GetHorizontalGuideList(), horizontal_, y);
}

void ZPMoveGuideTool::MouseUp(ZPView* view, double x, double y, uint32_t flags) {
  // The exchange stands first so that it runs in every case and clears the mark for the next
  // press.
  const bool doubleClick =
      std::exchange(doubleClickPress_, false) || (flags & kKWQualDoubleClick) != 0;
  ZPGuides* guides = view ? view->GetGuides() : nullptr;
  if (!guides) {
    vertical_.reset();
    horizontal_.reset();
    return;
  }
  if (doubleClick) {
    GuideDoubleClicked(view, x, y, flags);
  } else {
    double vx = 0.0;
    double vy = 0.0;
    ViewPoint(view, x, y, vx, vy);
    // Only the release point decides, and only across the guide's direction: with a band of 20, a
    // vertical guide released at view x 12 is erased and one released at 40 stays.
    const auto dropOnBand = [&](std::vector<double>& list, const std::optional<double>& dragged,
                                double viewPos) {
      if (!dragged || viewPos >= BandSize(view))
        return;
      auto it = std::find(list.begin(), list.end(), *dragged);
      if (it != list.end()) {
        list.erase(it);
        changed_ = true;
      }
    };
    dropOnBand(guides->GetVerticalGuideList(), vertical_, vx);
    dropOnBand(guides->GetHorizontalGuideList(), horizontal_, vy);
  }
  vertical_.reset();
  horizontal_.reset();
  ClearOverlay();
  view->GetOverlayManager().Update();
  // A press and release on a handle without movement changes no list, so nothing is announced.
  if (!changed_)
    return;
  changed_ = false;
  // Creating a guide is possible while guides are hidden; showing them makes the result of the
  // edit visible.
  guides->SetShow(true);
  view->AidsChanged();
}

void ZPMoveGuideTool::UpdateOverlay(ZPView* view, int32_t /*arg*/) {
  ZPOverlay* overlay = GetOverlay();
  if (!overlay || !view)
    return;
  overlay->Clear();
  const double band = BandSize(view);
  // The line spans the view, and two shorter ones beside it thicken it to three pixels within the
  // band, marking the handle. The other coordinate is a dummy, needed because the conversion takes
  // a pair.
  if (horizontal_) {
    double vx = 0.0;
    double v = *horizontal_;
    view->DoctoViewCoords(&vx, &v);
    overlay->DrawLine(0, v - 1, band, v - 1, 0xFFFFFF, 0xFFFF);
    overlay->DrawLine(0, v, view->Width(), v, 0xFFFFFF, 0xFFFF);
    overlay->DrawLine(0, v + 1, band, v + 1, 0xFFFFFF, 0xFFFF);
  }
  if (vertical_) {
    double v = *vertical_;
    double vy = 0.0;
    view->DoctoViewCoords(&v, &vy);
    overlay->DrawLine(v - 1, 0, v - 1, band, 0xFFFFFF, 0xFFFF);
    overlay->DrawLine(v, 0, v, view->Height(), 0xFFFFFF, 0xFFFF);
    overlay->DrawLine(v + 1, 0, v + 1, band, 0xFFFFFF, 0xFFFF);
  }
  view->GetOverlayManager().Update();
}

void ZPMoveGuideTool::GuideDoubleClicked(ZPView* view, double x, double y, uint32_t flags) {
  ZPGuides* guides = view->GetGuides();
  // The drag ends before the dialog opens: with neither position set, MouseMove leaves the lists
  // alone while the dialog runs.
  vertical_.reset();
  horizontal_.reset();
  double found = 0.0;
  std::vector<double>* list = nullptr;
  bool alongX = true;
  if (IsOverVerticalGuideMoveRegion(view, x, y, flags) &&
      IsOverVerticalGuide(view, x, y, flags, found)) {
    list = &guides->GetVerticalGuideList();
  } else if (IsOverHorizontalGuideMoveRegion(view, x, y, flags) &&
             IsOverHorizontalGuide(view, x, y, flags, found)) {
    list = &guides->GetHorizontalGuideList();
    alongX = false;
  }
  if (!list)
    return;
  ZPGuides::UndoItem::Record(*view, kMoveGuideString);
  double value = found;
  // The dialog runs its own loop: the guide may be gone when it returns.
  if (!GetPixelNumber(value))
    return;
  // Searched afresh by the old position, since an iterator taken before the dialog could be
  // invalid by now.
  auto it = std::find(list->begin(), list->end(), found);
  if (it == list->end())
    return;
  *it = value;
  // MouseUp, which called this, sees the flag and then shows the guides and notifies the view.
  changed_ = true;
  // Only the coordinate across the guide matters for the band test; the other is filled with 0 for
  // the conversion.
  double vx = alongX ? value : 0.0;
  double vy = alongX ? 0.0 : value;
  view->DoctoViewCoords(&vx, &vy);
  // A position typed into the guide's own ruler band removes it, as dropping it there does.
  if ((alongX ? vx : vy) < BandSize(view))
    list->erase(it);
}

// On false GuideDoubleClicked leaves the guide where it was.
bool ZPMoveGuideTool::GetPixelNumber(double& value) {
  return RunGoToPixelDialogZP(&value) != 0;
}
