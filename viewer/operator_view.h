#pragma once

#include "viewer/view.h"

class ZPOperator;
class ZPRouteDesc;
class ZPViewPane;

// The view an operator makes for a pane when its kind has no view of its own: it shows the
// operator's result through the route it is given.
class ZPOperatorView : public ZPView {
 public:
  // Takes `route`; `pane` is the pane the view is meant for (its pane attaches it).
  ZPOperatorView(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op)
      : ZPView(route), targetPane_(pane), operator_(op) {}

  ZPOperator* GetOperator() const { return operator_; }
  ZPViewPane* GetTargetPane() const { return targetPane_; }

 private:
  ZPViewPane* targetPane_;
  ZPOperator* operator_;
};
