#pragma once

#include "viewer/bitmap_view.h"

class ZPOperator;
class ZPRouteDesc;
class ZPViewPane;

// The view an operator makes for a pane when its kind has no view of its own: it shows the
// operator's result through the route it is given.
class ZPOperatorView : public ZPBitmapView {
 public:
  // Copies `route`; `pane` is the pane the view is meant for (its pane attaches it).
  ZPOperatorView(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op)
      : ZPBitmapView(route, nullptr, nullptr, op), targetPane_(pane) {}

  ZPOperator* GetOperator() const { return GetOwnerOperator(); }
  ZPViewPane* GetTargetPane() const { return targetPane_; }

  // Rendering comes with the operator view's display; until then it shows nothing.
  void Notification(uint32_t /*mask*/) override {}
  void ApplySettings(KWRectT<int32_t>* /*rect*/) override {}
  ZPViewPlayer* CreatePlayer() override;

 private:
  ZPViewPane* targetPane_;
};
