// The viewer's side of shape editing: views and overlays for the spline shapes of the
// channel floor.
#include "channels/shape_view_access.h"

#include "viewer/overlay.h"
#include "viewer/view.h"

namespace {

// Forwards calls from the channel side to the view or overlay it is given and keeps no state. A
// null view yields a default matrix or a failed snap, and SetCursor does nothing.
class ViewShapeAccess final : public ZPShapeViewAccess {
 public:
  MLMatrix33 GetDoctoViewMatrix(ZPView* view) override {
    return view ? view->GetDoctoViewMatrix() : MLMatrix33();
  }
  void SetCursor(ZPView* view, uint32_t cursor) override {
    if (view) view->SetCursor(cursor);
  }
  bool Snap(ZPView* view, double& x, double& y) override { return view && view->Snap(x, y); }
  bool Snap(ZPView* view, const std::vector<MLVector2>& points, double& dx, double& dy) override {
    return view && view->Snap(points, dx, dy);
  }
  ZPView* GetOverlayView(ZPOverlay* overlay) override {
    return overlay ? overlay->GetView() : nullptr;
  }
  // The drawing calls use the overlay without a test, so callers must pass a non-null one.
  void DrawPixel(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour) override {
    overlay->DrawPixel(x, y, colour, 0);
  }
  void DrawLine(ZPOverlay* overlay, double x1, double y1, double x2, double y2, uint32_t colour,
                uint16_t pattern) override {
    overlay->DrawLine(x1, y1, x2, y2, colour, pattern);
  }
  void DrawAALine(ZPOverlay* overlay, double x1, double y1, double x2, double y2,
                  uint32_t colour, uint16_t pattern) override {
    overlay->DrawAALine(x1, y1, x2, y2, colour, pattern);
  }
};

ViewShapeAccess access;
// The comma expression runs the registration during static initialisation. `access` is defined
// above it, and objects in one source file are initialised in order.
[[maybe_unused]] const bool registered = (SetShapeViewAccessZP(&access), true);

}  // namespace
