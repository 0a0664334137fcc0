#pragma once

#include <cstdint>
#include <memory>

#include "viewer/tool.h"

class ZPOverlay;

// A tool that draws over the displayed image (marquees, cross-hairs, shapes) through an
// overlay of the view it works in, and erases it again. Every drawing tool derives from it.
//
// Main thread only.
class ZPOverlayTool : public ZPTool {
 public:
  ZPOverlayTool();
  ZPOverlayTool(const ZPOverlayTool&) = delete;
  ZPOverlayTool& operator=(const ZPOverlayTool&) = delete;
  ~ZPOverlayTool() override;

  // A new overlay of the view, in place of one left from before.
  void Activate(ZPView* view) override;
  // The overlay is erased (the view's overlays updated) and goes.
  void Deactivate(ZPView* view) override;

  // Redraws what the tool shows; the view manager calls it when overlays must be redrawn.
  virtual void UpdateOverlay(ZPView* view, int32_t arg);
  // Erases what the overlay drew.
  virtual void ClearOverlay();

  ZPOverlay* GetOverlay() const { return overlay_.get(); }

 private:
  std::unique_ptr<ZPOverlay> overlay_;
};
