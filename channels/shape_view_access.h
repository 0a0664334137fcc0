#pragma once

#include <cstdint>
#include <vector>

#include "core/ml_matrix33.h"

class ZPOverlay;
class ZPView;

// What shape editing and drawing need of a view and an overlay. Views live on a higher floor
// than channels, so the viewer registers its implementation when the library loads; without
// one the shapes edit with an identity view, snap nothing and draw nothing.
//
// Main thread only.
class ZPShapeViewAccess {
 public:
  virtual ~ZPShapeViewAccess() = default;
  virtual MLMatrix33 GetDoctoViewMatrix(ZPView* view) = 0;
  virtual void SetCursor(ZPView* view, uint32_t cursor) = 0;
  // Snaps a document point; true when it moved.
  virtual bool Snap(ZPView* view, double& x, double& y) = 0;
  // Snaps a set of document points moved by (dx, dy), correcting the offset.
  virtual bool Snap(ZPView* view, const std::vector<MLVector2>& points, double& dx,
                    double& dy) = 0;
  // The view an overlay draws into; its document-to-view matrix maps shapes onto it.
  virtual ZPView* GetOverlayView(ZPOverlay* overlay) = 0;
  virtual void DrawPixel(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour) = 0;
  virtual void DrawLine(ZPOverlay* overlay, double x1, double y1, double x2, double y2,
                        uint32_t colour, uint16_t pattern) = 0;
  virtual void DrawAALine(ZPOverlay* overlay, double x1, double y1, double x2, double y2,
                          uint32_t colour, uint16_t pattern) = 0;
};

// The registered access (not owned); null before the viewer registers one.
void SetShapeViewAccessZP(ZPShapeViewAccess* access);
ZPShapeViewAccess* GetShapeViewAccessZP();
