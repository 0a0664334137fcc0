/*
 * Lets the user drag a new zero point for the rulers out of their shared corner. A press there
 * stores the document point, each move replaces it, and UpdateOverlay redraws two crossing lines
 * through it. The release clears the lines and, if it falls beyond both bands, records an undo
 * item and stores the point as the origin. A double-click resets the origin at once and leaves
 * point_ empty, so the following move and release do nothing.
 */
#include "viewer/move_ruler_origin_tool.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/item.h"
#include "viewer/overlay.h"
#include "viewer/ruler.h"
#include "viewer/view.h"

namespace {

// Undo texts: the origin moved, the origin reset.
constexpr uint32_t kMoveOriginString = 5976;
constexpr uint32_t kResetOriginString = 5977;

// A document coordinate as the ruler stores it: truncated, clamped to 32 bits, NaN as 0.
int32_t Truncated(double v) {
  if (std::isnan(v))
    return 0;
  // -2.9 gives -2 and 3e9 gives 2147483647. The clamp comes before the cast because converting an
  // out-of-range double to an integer is undefined.
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

ZPMoveRulerOriginTool::ZPMoveRulerOriginTool() { AddToolFlags(kFlags); }

ZPMoveRulerOriginTool::~ZPMoveRulerOriginTool() = default;

void ZPMoveRulerOriginTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  SetCursor(kKWCursorCross);
}

bool ZPMoveRulerOriginTool::IsOverOriginRegion(ZPView* view, double x, double y,
                                               uint32_t /*flags*/) {
  const ZPRuler* ruler = view ? view->GetRuler() : nullptr;
  if (!ruler || !ruler->GetShow())
    return false;
  double vx = x;
  double vy = y;
  view->DoctoViewCoords(&vx, &vy);
  // Compared in view coordinates, so the corner keeps its size at any zoom. With a band size of
  // 20, 19.9 is inside and 20 is not; negative positions also count as inside.
  return vx < ruler->GetSize() && vy < ruler->GetSize();
}

void ZPMoveRulerOriginTool::MouseDown(ZPView* view, double x, double y, uint32_t flags) {
  if (!IsOverOriginRegion(view, x, y, flags))
    return;
  if (flags & kKWQualDoubleClick) {
    // Recorded while the ruler still holds the origin that is about to be replaced.
    ZPRuler::OriginUndoItem::Record(*view, kResetOriginString);
    view->GetRuler()->SetOriginOffset(0, 0);
    point_.reset();
    view->AidsChanged();
    return;
  }
  point_ = Point{x, y};
  UpdateOverlay(view, 0);
}

void ZPMoveRulerOriginTool::MouseMove(ZPView* view, double x, double y, uint32_t /*flags*/) {
  if (!point_)
    return;
  point_ = Point{x, y};
  UpdateOverlay(view, 0);
}

void ZPMoveRulerOriginTool::MouseUp(ZPView* view, double x, double y, uint32_t /*flags*/) {
  if (!point_)
    return;
  point_.reset();
  ClearOverlay();
  if (!view)
    return;
  view->GetOverlayManager().Update();
  ZPRuler* ruler = view->GetRuler();
  if (!ruler)
    return;
  double vx = x;
  double vy = y;
  view->DoctoViewCoords(&vx, &vy);
  // Released in a band or the corner: the origin stays.
  if (!(vx > ruler->GetSize() && vy > ruler->GetSize()))
    return;
  ZPRuler::OriginUndoItem::Record(*view, kMoveOriginString);
  ruler->SetOriginOffset(Truncated(x), Truncated(y));
  view->AidsChanged();
}

void ZPMoveRulerOriginTool::UpdateOverlay(ZPView* view, int32_t /*arg*/) {
  ZPOverlay* overlay = GetOverlay();
  if (!overlay || !view)
    return;
  overlay->Clear();
  if (point_) {
    double vx = point_->x;
    double vy = point_->y;
    view->DoctoViewCoords(&vx, &vy);
    overlay->DrawLine(0, vy, view->Width(), vy, 0xFFFFFF, 0xFFFF);
    overlay->DrawLine(vx, 0, vx, view->Height(), 0xFFFFFF, 0xFFFF);
  }
  view->GetOverlayManager().Update();
}
