#pragma once

#include <cstdint>

#include "platform/kwclass/stl.h"

class ZPChannel;
class ZPCurveSamples;
class ZPOverlay;
class ZPView;

// The spatial path two or three position channels (X, Y and optionally Z) trace over time,
// with the keyed positions and their tangent handles, drawn through a drawing context. A
// subclass may adjust the samples (project 3-D positions, for example) before they are drawn.
// Main thread only.
class ZPMotionPath {
 public:
  // Where a path is drawn: document points are fitted into the context's pixels.
  class DrawContext {
   public:
    virtual void FitInViewport(double* x, double* y) = 0;
    virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                          uint32_t pattern) = 0;
    // A 7 × 7 square about (x, y), outlined or filled.
    virtual void DrawHandle(double x, double y, int32_t filled, uint32_t colour) = 0;
    // The green diamond of a tangent handle.
    virtual void DrawTangentHandle(double x, double y) = 0;
    virtual ~DrawContext() = default;
  };

  // Draws into a view's overlay in view pixels; neither is owned.
  class ViewDrawContext : public DrawContext {
   public:
    ViewDrawContext(ZPOverlay* overlay, ZPView* view) : overlay_(overlay), view_(view) {}
    ViewDrawContext(const ViewDrawContext&) = default;
    ViewDrawContext& operator=(const ViewDrawContext&) = default;

    void FitInViewport(double* x, double* y) override;
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                  uint32_t pattern) override;
    void DrawHandle(double x, double y, int32_t filled, uint32_t colour) override;
    void DrawTangentHandle(double x, double y) override;
    ZPOverlay* GetOverlay() const { return overlay_; }

   private:
    ZPOverlay* overlay_;
    ZPView* view_;
  };

  // The overlay's exclusive-or colour, green, and the solid and dashed patterns.
  static constexpr uint32_t kXorColour = 0xFFFFFFFEu;
  static constexpr uint32_t kGreen = 0x00FF00;
  static constexpr uint32_t kSolid = 0xFFFF;
  static constexpr uint32_t kDashed = 0xF0F0;

  // `channels` (X, Y, optionally Z) is the caller's and must outlive the path.
  ZPMotionPath(const KWSTLList<ZPChannel*>& channels, float tangentScale)
      : channels_(channels), tangentScale_(tangentScale) {}
  ZPMotionPath(const ZPMotionPath&) = default;
  virtual ~ZPMotionPath() = default;

  // Draws the path and, unless it follows expressions, its keys and handles. Nothing for fewer
  // than two channels, channels of different key counts, or a single key without expressions.
  void DrawMotionPath(DrawContext* context);

  virtual void AdjustCoords(ZPCurveSamples& /*samples*/, DrawContext* /*context*/) {}
  virtual void PostDrawMotionPath() {}

 protected:
  DrawContext* GetDrawContext() const { return context_; }

 private:
  void DrawTangents(ZPChannel* x, ZPChannel* y, ZPChannel* z);

  const KWSTLList<ZPChannel*>& channels_;
  DrawContext* context_ = nullptr;
  float tangentScale_;
};
