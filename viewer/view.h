#pragma once

#include <cstdint>
#include <memory>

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
};
