#pragma once

#include <cstdint>
#include <memory>

struct KWEvent;
class ZPInputContext;
class ZPOperator;
class ZPRouteDesc;
class ZPViewPane;

// A view: what one pane shows of an operator's result. It owns its route and its input
// context; its pane attaches it (ZPViewPane::SetView).
//
// Main thread only.
class ZPView {
 public:
  // `route` is taken over (null: the view shows no operator).
  explicit ZPView(ZPRouteDesc* route = nullptr);
  ZPView(const ZPView&) = delete;
  ZPView& operator=(const ZPView&) = delete;
  virtual ~ZPView();

  // The operator the view displays (its route's operator), or null; `time` is not used yet.
  virtual ZPOperator* GetDisplayOperator(double* time);
  // A tick from the view manager.
  virtual void Tick(KWEvent* event);

  ZPViewPane* GetPane() const { return pane_; }
  ZPRouteDesc* GetRoute() const { return route_.get(); }
  ZPInputContext* GetInputContext() const { return inputContext_.get(); }

 private:
  friend class ZPViewPane;

  ZPViewPane* pane_ = nullptr;
  std::unique_ptr<ZPRouteDesc> route_;
  std::unique_ptr<ZPInputContext> inputContext_;
};
