#include "document/operator_manager.h"

#include "core/host_app.h"
#include "core/notification_manager.h"
#include "document/operator.h"
#include "document/script_manager.h"
#include "platform/kw/files.h"

std::string ZPOperatorManager::CaptureAllConnections() {
  if (!Host) return {};
  return MakeUniqueFileSpecZP(Host->GetTempFolder(), "capc", nullptr);
}

void ZPOperatorManager::RemoveAllConnections() {}

ZPOperatorManager::~ZPOperatorManager() { ZPOperator::ReleaseOperatorKeySection(); }

int32_t ZPOperatorManager::RestoreAllConnections(const std::string& capture) {
  if (capture.empty()) return 0;
  KWFileSpec spec{capture};
  if (!FileExistsKW(&spec)) return 0;
  if (Host) Host->GetNotificationManager().SendNotification(nullptr, kNotifyConnections);
  return 1;
}

void ZPOperatorManager::AddOperator(ZPOperator* op) {
  if (!op) return;
  for (ZPOperator* known : operators_) {
    if (known == op) return;
  }
  operators_.push_back(op);
}

void ZPOperatorManager::RemoveOperator(ZPOperator* op) {
  std::erase(operators_, op);
}

ZPOperator* ZPOperatorManager::FindOperatorByID(uint32_t id) const {
  // Unsigned wrap-around is the defined way an offset moves an id.
  return FindOperatorByIDWithoutOffset(id + idOffset_);
}

ZPOperator* ZPOperatorManager::FindOperatorByIDWithoutOffset(uint32_t id) const {
  for (ZPOperator* op : operators_) {
    if (op->GetUniqueID() == id) return op;
  }
  return nullptr;
}
