#include "viewer/overlay_tool.h"

#include "viewer/overlay.h"
#include "viewer/view.h"

ZPOverlayTool::ZPOverlayTool() = default;

// A tool deleted while active (its palette went) leaves no drawing behind. An overlay still
// held here belongs to a live view: the view manager deactivates the tools of a view before
// the view goes, and that deletes the overlay.
ZPOverlayTool::~ZPOverlayTool() {
  if (!overlay_)
    return;
  overlay_->Clear();
  if (ZPView* view = overlay_->GetView())
    view->GetOverlayManager().Update();
}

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
