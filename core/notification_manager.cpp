#include "core/notification_manager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/class_id.h"
#include "core/notification_delivery.h"
#include "platform/kw/boundary.h"

namespace {

// What a failed receiver stopped, for the user.
constexpr char kWindowUpdate[] = "the update of a window";

// A running delivery's place in the receiver list. Deliveries nest, so the cursors form a
// stack; unregistering a receiver moves every cursor that points at it on to its successor,
// which lets a receiver destroy any receiver (not only itself) while it is being called.
struct DeliveryCursor {
  KWCMinNode* next = nullptr;
  DeliveryCursor* outer = nullptr;
  // The private codes this delivery hands out.
  const std::vector<std::pair<const ZPOperatorDesc*, uint32_t>>* privateBits = nullptr;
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

// Private codes posted and not yet delivered, by operator kind (only the non-zero ones).
// Class-wide, as the receiver list is; the kinds are compared, never dereferenced, and a kind
// that goes away takes its entry with it (ForgetNotificationOwner).
PrivateBits gPendingPrivate;

uint32_t* PendingPrivateOf(const ZPOperatorDesc* owner, bool create) {
  for (auto& [desc, mask] : gPendingPrivate) {
    if (desc == owner) return &mask;
  }
  if (!create) return nullptr;
  gPendingPrivate.emplace_back(owner, 0u);
  return &gPendingPrivate.back().second;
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
  if (desc && (mask & kNotifyPrivateMask) != 0)
    *PendingPrivateOf(desc, true) |= mask & kNotifyPrivateMask;
}

uint32_t ZPNotificationManager::GetPendingNotifications(const ZPOperatorDesc* desc) const {
  if (!desc) return pending_;
  const uint32_t* privateBits = PendingPrivateOf(desc, false);
  return pending_ | (privateBits ? *privateBits : 0u);
}

void ZPNotificationManager::ClearPendingNotifications(uint32_t mask, ZPOperatorDesc* desc) {
  pending_ &= ~(mask & kNotifyGlobalMask);
  if (!desc) return;
  if (uint32_t* privateBits = PendingPrivateOf(desc, false)) {
    *privateBits &= ~(mask & kNotifyPrivateMask);
    if (*privateBits == 0) std::erase_if(gPendingPrivate, [](const auto& e) { return e.second == 0; });
  }
}

void ZPNotificationManager::ForgetNotificationOwner(const ZPOperatorDesc* desc) {
  std::erase_if(gPendingPrivate, [desc](const auto& entry) { return entry.first == desc; });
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
  if (global == 0 && gPendingPrivate.empty()) return;

  // This delivery's private codes are its own: a nested delivery takes whatever is posted
  // meanwhile, and the receivers after it in this walk must still get this delivery's codes.
  // Owners are compared, never dereferenced, so a receiver whose kind has gone is harmless.
  PrivateBits delivered;
  delivered.swap(gPendingPrivate);
  // From here on, posts (also by receivers during this delivery) wait for the next call.
  pending_ = 0;

  DeliveryCursor cursor;
  cursor.next = Handlers().GetHead();
  cursor.outer = gActiveCursors;
  cursor.privateBits = &delivered;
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
    const uint32_t mask = global | PrivateBitsOf(delivered, handler->owner_);
    // A receiver that fails stops its own update, not the others'.
    RunAtBoundaryKW(kKWBoundaryBackground, kWindowUpdate,
                    [handler, mask] { handler->Notification(mask); });
  }
}

void ZPNotificationManager::RestoreSuspendState(const SuspendState& state) {
  sendSuspend_ = state.send;
  processSuspend_ = state.process;
  ZPNotificationHandler* restriction = nullptr;
  for (KWCMinNode* node = Handlers().GetHead(); node && state.restriction; node = node->GetNext())
    if (node == state.restriction) restriction = state.restriction;
  restriction_ = restriction;
}

uint32_t DeliveredNotificationsZP(const ZPOperatorDesc* desc) {
  if (!gActiveCursors || !gActiveCursors->privateBits) return 0;
  return PrivateBitsOf(*gActiveCursors->privateBits, desc);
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
