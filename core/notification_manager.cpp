#include "core/notification_manager.h"

#include <utility>
#include <vector>

#include "core/class_id.h"
#include "core/descriptor_manager.h"
#include "document/operator_desc.h"

namespace {

// A running delivery's place in the receiver list. Deliveries nest, so the cursors form a
// stack; unregistering a receiver moves every cursor that points at it on to its successor,
// which lets a receiver destroy any receiver (not only itself) while it is being called.
struct DeliveryCursor {
  KWCMinNode* next = nullptr;
  DeliveryCursor* outer = nullptr;
};

// Main-thread state that belongs to the class-wide receiver list.
DeliveryCursor* gActiveCursors = nullptr;
uint64_t gLastSerial = 0;

// The private codes one delivery hands out, by operator kind (only the non-zero ones).
using PrivateBits = std::vector<std::pair<const ZPOperatorDesc*, uint32_t>>;

uint32_t PrivateBitsOf(const PrivateBits& bits, const ZPOperatorDesc* owner) {
  if (!owner) return 0;
  for (const auto& [desc, mask] : bits) {
    if (desc == owner) return mask;
  }
  return 0;
}

// Calls `visit` on every registered operator descriptor.
template <class Visit>
void ForEachOperatorDesc(Visit visit) {
  class Listener : public ZPDescriptorManager::odListener {
   public:
    explicit Listener(Visit& visit) : visit_(visit) {}
    void OnFoundDescriptor(ZPDescriptor* desc) override {
      // A descriptor of the operator kind that is not a ZPOperatorDesc has no private codes.
      if (auto* opDesc = dynamic_cast<ZPOperatorDesc*>(desc)) visit_(opDesc);
    }

   private:
    Visit& visit_;
  };
  ZPDescriptorManager* registry = ZPDescriptorManager::GetManager();
  if (!registry) return;
  Listener listener(visit);
  registry->EnumDescriptors(&listener, kSuperClassOperatorDesc, ZPClassID(0, 0));
}

}  // namespace

KWCList& ZPNotificationManager::Handlers() {
  // Built on first use, so receivers constructed during static initialisation find it.
  static KWCList handlers;
  return handlers;
}

void ZPNotificationManager::Register(ZPNotificationHandler* handler) {
  KWCList& handlers = Handlers();
  KWCMinNode* before = handlers.GetHead();
  while (before && static_cast<ZPNotificationHandler*>(before)->priority_ >= handler->priority_)
    before = before->GetNext();
  handler->serial_ = ++gLastSerial;
  handlers.InsertBefore(handler, before);
}

void ZPNotificationManager::Unregister(ZPNotificationHandler* handler) {
  for (DeliveryCursor* cursor = gActiveCursors; cursor; cursor = cursor->outer) {
    if (cursor->next == handler) cursor->next = handler->GetNext();
  }
  Handlers().Remove(handler);
}

ZPNotificationManager::~ZPNotificationManager() {
  KWCList& handlers = Handlers();
  while (!handlers.IsEmpty()) handlers.RemHead();
  for (DeliveryCursor* cursor = gActiveCursors; cursor; cursor = cursor->outer)
    cursor->next = nullptr;
}

void ZPNotificationManager::SendNotification(ZPOperatorDesc* desc, uint32_t mask) {
  if (sendSuspend_ != 0) return;
  pending_ |= mask & kNotifyGlobalMask;
  if (desc) desc->pendingPrivate_ |= mask & kNotifyPrivateMask;
}

uint32_t ZPNotificationManager::GetPendingNotifications(const ZPOperatorDesc* desc) const {
  if (!desc) return pending_;
  return pending_ | (desc->pendingPrivate_ & kNotifyPrivateMask);
}

void ZPNotificationManager::ClearPendingNotifications(uint32_t mask, ZPOperatorDesc* desc) {
  pending_ &= ~(mask & kNotifyGlobalMask);
  if (desc) desc->pendingPrivate_ &= ~(mask & kNotifyPrivateMask);
}

void ZPNotificationManager::SuspendNotification() {
  pending_ = 0;
  ++sendSuspend_;
}

void ZPNotificationManager::SuspendSendNotification() { ++sendSuspend_; }

void ZPNotificationManager::ResumeNotification() {
  if (sendSuspend_ > 0) --sendSuspend_;
}

void ZPNotificationManager::SuspendProcessNotification() { ++processSuspend_; }

void ZPNotificationManager::ResumeProcessNotification() {
  if (processSuspend_ > 0) --processSuspend_;
}

void ZPNotificationManager::ProcessNotifications() {
  if (processSuspend_ != 0) return;
  const uint32_t global = pending_;
  if (global == 0) {
    uint32_t anyPrivate = 0;
    ForEachOperatorDesc(
        [&anyPrivate](ZPOperatorDesc* desc) { anyPrivate |= desc->pendingPrivate_; });
    if (anyPrivate == 0) return;
  }

  // This delivery's private codes are kept here as well as in the descriptors: a nested
  // delivery overwrites deliveredPrivate, and the receivers after it in this walk must still
  // get this delivery's codes. Owners are compared, never dereferenced, so a receiver whose
  // descriptor has gone is harmless.
  PrivateBits delivered;
  ForEachOperatorDesc([&delivered](ZPOperatorDesc* desc) {
    desc->deliveredPrivate_ = desc->pendingPrivate_;
    desc->pendingPrivate_ = 0;
    if (desc->deliveredPrivate_ != 0) delivered.emplace_back(desc, desc->deliveredPrivate_);
  });
  // From here on, posts (also by receivers during this delivery) wait for the next call.
  pending_ = 0;

  DeliveryCursor cursor;
  cursor.next = Handlers().GetHead();
  cursor.outer = gActiveCursors;
  gActiveCursors = &cursor;
  // Receivers registered during the walk are first called by the next delivery.
  const uint64_t lastSerial = gLastSerial;
  struct PopCursor {
    DeliveryCursor* cursor;
    ~PopCursor() { gActiveCursors = cursor->outer; }
  } pop{&cursor};

  while (cursor.next) {
    auto* handler = static_cast<ZPNotificationHandler*>(cursor.next);
    cursor.next = cursor.next->GetNext();
    if (handler->serial_ > lastSerial) continue;
    if (restriction_ ? handler != restriction_ : handler->exclusion_ > 0) continue;
    handler->Notification(global | PrivateBitsOf(delivered, handler->owner_));
  }
}

ZPNotificationHandler::ZPNotificationHandler(ZPOperatorDesc* owner, int32_t priority)
    : owner_(owner), priority_(priority) {
  ZPNotificationManager::Register(this);
}

ZPNotificationHandler::ZPNotificationHandler(const ZPNotificationHandler& other)
    : KWCMinNode(other),
      owner_(other.owner_),
      priority_(other.priority_),
      exclusion_(other.exclusion_) {}

ZPNotificationHandler::~ZPNotificationHandler() {
  if (GetList()) ZPNotificationManager::Unregister(this);
}

void ZPNotificationHandler::ClearNotifyExclusion() {
  if (exclusion_ > 0) --exclusion_;
}
