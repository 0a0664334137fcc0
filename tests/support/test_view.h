#pragma once

#include <cstdint>
#include <memory>

#include "platform/kw/display_info.h"
#include "platform/kw/rect.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

// The least concrete view: the base view's behaviour, a base player, and counts of the
// re-render and redraw requests its pane makes.
class PlainView : public ZPView {
 public:
  explicit PlainView(ZPViewPane* pane = nullptr, ZPRouteDesc* route = nullptr,
                     ZPViewDescriptor* descriptor = nullptr, ZPOperator* op = nullptr)
      : ZPView(route, descriptor, pane, op) {}

  void Notification(uint32_t) override {}
  void Refresh(KWRectT<int32_t>*) override { ++refreshes; }
  void ApplySettings(KWRectT<int32_t>*) override { ++applies; }
  ZPViewPlayer* CreatePlayer() override { return new ZPViewPlayer(); }
  bool IsGridGuidesSnapSupported() override { return snapSupported; }

  int32_t refreshes = 0;
  int32_t applies = 0;
  bool snapSupported = false;
};

// A 32-bit 1920 × 1200 screen for the display hooks, so panes may grow up to 1740 × 1020.
inline int32_t TestDisplayFormat(int32_t* width, int32_t* height, int32_t* depth) {
  if (width)
    *width = 1920;
  if (height)
    *height = 1200;
  if (depth)
    *depth = 32;
  return 1;
}

// Installs the headless display hooks with the screen above; answers the hooks it replaced.
inline KWDisplayHooks InstallTestDisplayHooks() {
  KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
  hooks.getDisplayFormat = &TestDisplayFormat;
  return SetDisplayHooksKW(&hooks);
}

// A viewer pane of `index` (flags 0x804) without a window, for tests that need panes without
// laying out a monitor: the manager's pane of that index, else a new one it takes over.
inline ZPViewPane* TestViewerPane(ZPViewManager* views, int32_t index) {
  if (ZPViewPane* pane = views->GetPane(static_cast<uint32_t>(index)))
    return pane;
  return views->AddPane(std::make_unique<ZPViewPane>(
      nullptr, index, kPaneOwnedByViewManager | kPaneInset, nullptr));
}
