/*
 * Keeps the list of controllers, hands out their ids and tracks which one is current. Both
 * AddController overloads reserve an id in TakeID, build the controller and pass it to Append,
 * which stores it and broadcasts the change. Setting the current controller fires the hook
 * instead, and an attached CurrentCtrlState answers by fetching it again.
 */
#include "channels/controller_manager.h"

#include <new>

#include "core/notification_manager.h"
#include "core/services.h"

namespace {
ZPControllerManager* gManager = nullptr;

void SendControllersChanged() {
  if (ZPNotificationManager* notifier = NotificationManagerZP())
    notifier->SendNotification(nullptr, ZPControllerManager::kNotifyControllers);
}
}  // namespace

uint32_t ZPControllerManager::_ctrlIdGenerator = 1;

ZPControllerManager* ZPControllerManager::GetManager() {
  if (!gManager)
    gManager = new (std::nothrow) ZPControllerManager();
  return gManager;
}

void ZPControllerManager::DestroyManager() {
  delete gManager;
  gManager = nullptr;
  // Ids name controllers of this manager only; a new manager starts afresh.
  _ctrlIdGenerator = 1;
}

uint32_t ZPControllerManager::TakeID(uint32_t id) const {
  // Two controllers under one id would leave the second out of reach of FindController.
  if (id != 0 && !FindController(id)) {
    // Keeps the generator past ids chosen by the caller: with it at 3, id 7 is granted and the
    // next automatic id is 8.
    if (id >= _ctrlIdGenerator) _ctrlIdGenerator = id + 1;
    return id;
  }
  while (FindController(_ctrlIdGenerator)) ++_ctrlIdGenerator;
  return _ctrlIdGenerator++;
}

uint32_t ZPControllerManager::Append(ZPController* added) {
  // A failed allocation arrives here as null: nothing is listed or announced, though the generator
  // may already have moved on.
  if (!added) return 0;
  controllers_.push_back(KWCShdPtr<ZPController>(added));
  SendControllersChanged();
  return added->GetUniqueID();
}

uint32_t ZPControllerManager::AddController(const KWCString& name, uint32_t id) {
  const uint32_t taken = TakeID(id);
  return Append(new (std::nothrow) ZPController(this, taken, name.Get()));
}

uint32_t ZPControllerManager::AddController(const ZPController& source, uint32_t id) {
  const uint32_t taken = TakeID(id);
  return Append(new (std::nothrow) ZPController(source, taken));
}

KWCShdPtr<ZPController> ZPControllerManager::FindController(uint32_t id) const {
  for (const KWCShdPtr<ZPController>& controller : controllers_) {
    if (controller->GetUniqueID() == id) return controller;
  }
  return {};
}

void ZPControllerManager::SetCurrentController(uint32_t id) {
  current_ = FindController(id);
  FireNotifications();
}

void ZPControllerManager::DeleteController(uint32_t id) {
  for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
    if ((*it)->GetUniqueID() != id) continue;
    // current_ is a separate pointer, so without this GetCurrentController would still return the
    // removed controller.
    if (current_ == *it) current_.reset();
    controllers_.erase(it);
    break;
  }
  SendControllersChanged();
}

ZPControllerManager::CurrentCtrlState::CurrentCtrlState()
    : KWCObserver<CurrentCtrlState>(this, &CurrentCtrlState::CurrentControllerChanged) {
  if (ZPControllerManager* manager = GetManager()) {
    // Attach, then read: the hook reports only later changes, so the present controller has to be
    // fetched here.
    manager->AttachObserver(this);
    current_ = manager->GetCurrentController();
  }
}

ZPControllerManager::CurrentCtrlState::~CurrentCtrlState() {
  // Detaching comes first so that no notification reaches a state being torn down.
  DetachFromAll();
  current_.reset();
}

void ZPControllerManager::CurrentCtrlState::CurrentControllerChanged(KWCHook*) {
  if (ZPControllerManager* manager = GetManager()) current_ = manager->GetCurrentController();
}
