#pragma once

// Helpers the view manager's source files share; not part of its interface.

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "render/input_params.h"
#include "render/output_metrics.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"

struct KWKeyCommand;

namespace view_manager_internal {

// The command table of the "ViewManager" key section.
const KWKeyCommand* ViewManagerCommands();

// Whether `op` has an image at the current global time.
inline bool HasImageNow(ZPOperator* op) {
  if (!op)
    return false;
  KWTimeValue now{0, 24.0};
  if (ZPTimeManager* time = GetHostServicesZP() ? TimeManagerZP() : nullptr)
    time->GetGlobalTime(&now);
  ZPOutputMetrics metrics;
  op->GetOutputMetrics(&metrics, ZPInputParams(now));
  return metrics.width > 0 && metrics.height > 0;
}

// Holds the delivery of notifications for a scope; what is sent meanwhile waits.
class HeldNotifications {
 public:
  HeldNotifications() : manager_(GetHostServicesZP() ? NotificationManagerZP() : nullptr) {
    if (manager_)
      manager_->SuspendProcessNotification();
  }
  ~HeldNotifications() {
    if (manager_)
      manager_->ResumeProcessNotification();
  }
  HeldNotifications(const HeldNotifications&) = delete;
  HeldNotifications& operator=(const HeldNotifications&) = delete;

 private:
  ZPNotificationManager* manager_;
};

inline void Send(uint32_t mask) {
  if (GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, mask);
}

inline bool ShowsRoute(const ZPView* view, const ZPRouteDesc* route) {
  const ZPRouteDesc* shown = view ? view->GetRoute() : nullptr;
  return shown && route && shown->IsEqual(route);
}

}  // namespace view_manager_internal
