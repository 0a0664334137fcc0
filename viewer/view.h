#pragma once

#include <cstdint>
#include <memory>

#include "core/ml_matrix33.h"

struct KWEvent;
class ZPInputContext;
class ZPOperator;
class ZPRouteDesc;
class ZPViewPane;
class ZPViewPlayer;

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

  // True when frame rate and frame count come from the view instead of its route.
  virtual bool ForceUseViewTimeProperties() { return false; }
  // The view's own frame rate and frame count from its player; 0 when it has none (the base
  // view).
  virtual int32_t GetTimeProperties(double* rate, uint32_t* frameCount);
  // The player, made on first use through CreatePlayer; null when the view cannot play.
  ZPViewPlayer* GetPlayer();
  // Non-zero while the player plays forward or backward.
  int32_t IsPlaying() const;

  // Mouse input its pane hands on, in window coordinates with modifier flags (0x80: the
  // pointer moved beyond the drag threshold). The base view ignores it.
  virtual void MouseDown(double x, double y, uint32_t flags);
  virtual void MouseMove(double x, double y, uint32_t flags);
  virtual void MouseUp(double x, double y, uint32_t flags);

  // Client frame coordinates to the pane's window coordinates; the identity at first.
  const MLMatrix33& GetMatrix() const { return matrix_; }
  void SetMatrix(const MLMatrix33& matrix) { matrix_ = matrix; }

  ZPViewPane* GetPane() const { return pane_; }
  ZPRouteDesc* GetRoute() const { return route_.get(); }
  ZPInputContext* GetInputContext() const { return inputContext_.get(); }

 protected:
  // A new player for the view; the base view plays with the base player.
  virtual ZPViewPlayer* CreatePlayer();

 private:
  friend class ZPViewPane;

  ZPViewPane* pane_ = nullptr;
  std::unique_ptr<ZPRouteDesc> route_;
  std::unique_ptr<ZPInputContext> inputContext_;
  std::unique_ptr<ZPViewPlayer> player_;
  MLMatrix33 matrix_;
};
