#pragma once

#include <cstdint>

#include "platform/kwclass/base.h"
#include "render/cache_entry.h"
#include "viewer/overlay_tool.h"

class ZPOperator;
class ZPOperatorView;
class ZPResultDesc;
class ZPViewOptions;

// Turns a click or drag in a view into a render request: one packet (the colour bitmap or a
// geometry-buffer layer) of the wanted operator at the view's frame, handed with the point in
// the packet's pixel space to the subclass (SetPoint). Renders run synchronously with the
// process manager paused.
//
// Main thread only.
class ZPPacketPickerTool : public ZPOverlayTool {
 public:
  ZPPacketPickerTool();
  ~ZPPacketPickerTool() override;

  ZPClassID ClassID() const override { return {0x0DAC0DC1u, 0x37570FC4u}; }
  const char* ClassName() const override { return "ZPPacketPickerTool"; }

  // The request's operator (null: the one the view displays), packet kind and view options.
  virtual void GetWanted(ZPView* view, ZPOperator** op, uint32_t* packet,
                         ZPViewOptions** options) = 0;
  // The rendered packet and the point in its pixel space. The first call after a press
  // carries 0x8 and never 0x10.
  virtual void SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x, double y,
                        uint32_t modifiers) = 0;
  // The request at the release produced no packet; failures while dragging stay silent.
  virtual void GetFailed(ZPOperator* op);

  // Overlay and the cross cursor.
  void Activate(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseMove(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t modifiers) override;
  int32_t IgnoreActivationClick() override { return 1; }

  // Pick from the comparison image where the operator view's compare shows it.
  void SetUseCompareBitmap(int32_t use) { useCompare_ = use; }
  int32_t GetUseCompareBitmap() const { return useCompare_; }
  int32_t IsPicking() const { return picking_; }
  // The operator the last request went to (the compare operator when redirected).
  ZPOperator* GetRequestedOperator() const { return requested_; }

 protected:
  // Renders the packet for the point (document coordinates after DoctoOriginalCoords) and
  // delivers it; nothing without a view, its route or an operator.
  void RequestPacket(ZPView* view, double x, double y, uint32_t modifiers);
  // Redirects the request to the compare operator and frame when the point lies on the
  // comparison side of an active compare; answers the operator to render and, through
  // `compareView` and `slot`, the snapshot switch to undo after the render.
  ZPOperator* ConfirmCompareResultdesc(ZPView* view, ZPResultDesc& request, ZPOperator* op,
                                       ZPOperatorView** compareView, int32_t* slot);
  // Maps the point into the packet and calls SetPoint, or GetFailed at the release.
  void ProcessPacket(KWCShdPtr<ZPCacheEntry> packet);
  // The wanted operator of the press (null: the view's display operator).
  ZPOperator* GetWantedOperator() const { return wanted_; }
  // Forgets a running pick: nothing more is requested until the next press.
  void CancelPicking() {
    picking_ = 0;
    first_ = 0;
  }

 private:
  // The press's point conversion; false when it fails.
  bool Convert(ZPView* view, double* x, double* y) const;

  int32_t picking_ = 0;
  int32_t first_ = 0;
  ZPOperator* wanted_ = nullptr;
  uint32_t packet_ = 1;
  ZPViewOptions* options_ = nullptr;
  int32_t useCompare_ = 0;
  double x_ = 0.0;
  double y_ = 0.0;
  uint32_t modifiers_ = 0;
  ZPOperator* requested_ = nullptr;
};
