#pragma once

#include <cstdint>
#include <optional>

#include "viewer/overlay_tool.h"

// Drags a new ruler origin out of the corner where the two rulers meet; a double-click in the
// corner resets it. Both are undoable.
//
// Main thread only.
class ZPMoveRulerOriginTool : public ZPOverlayTool {
 public:
  // The flags every instance adds to the overlay tool's.
  static constexpr uint32_t kFlags = 0x460;

  ZPMoveRulerOriginTool();
  ~ZPMoveRulerOriginTool() override;

  ZPClassID ClassID() const override { return {0x64020A44u, 0x41283A6Fu}; }
  const char* ClassName() const override { return "ZPMoveRulerOriginTool"; }

  // The overlay tool's activation, then the cross cursor.
  void Activate(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t flags) override;
  void MouseMove(ZPView* view, double x, double y, uint32_t flags) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t flags) override;
  void UpdateOverlay(ZPView* view, int32_t arg) override;

  // The corner square of the shown rulers, for a document point (x, y) in `view`.
  static bool IsOverOriginRegion(ZPView* view, double x, double y, uint32_t flags);

  bool IsDragging() const { return point_.has_value(); }

 private:
  struct Point {
    double x;
    double y;
  };
  std::optional<Point> point_;
};
