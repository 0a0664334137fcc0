#include "document/output_info.h"

#include "core/host_app.h"
#include "core/notification_manager.h"

void ZPOutputInfo::SetSelected(int32_t selected, int32_t notify) {
  selected_ = selected ? 1 : 0;
  if (notify && Host) Host->GetNotificationManager().SendNotification(nullptr, kNotifyGeneralState);
}

int32_t ZPOutputInfo::WriteScript(ZPChunkWriter*) { return 1; }
