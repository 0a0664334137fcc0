#include "viewer/overlay_tool.h"

#include "viewer/overlay.h"
#include "viewer/view.h"

ZPOverlayTool::ZPOverlayTool() = default;

// Deactivate erased the overlay while its view was there; the view may be gone by now.
ZPOverlayTool::~ZPOverlayTool() = default;

void ZPOverlayTool::Activate(ZPView* view) {
  overlay_.reset();
  if (view)
    overlay_.reset(view->CreateOverlay());
}

void ZPOverlayTool::Deactivate(ZPView* view) {
  if (overlay_ && view) {
    overlay_->Clear();
    view->GetOverlayManager().Update();
  }
  overlay_.reset();
}

void ZPOverlayTool::UpdateOverlay(ZPView* /*view*/, int32_t /*arg*/) {}

void ZPOverlayTool::ClearOverlay() {
  if (overlay_)
    overlay_->Clear();
}
