/*
 * Drives a notification manager by posting bit masks, running a delivery and comparing the ordered
 * log of receiver calls with the expected one. High bits such as 0x10000 are global and go to
 * receivers of all kinds; low bits such as 0x1 are private to the operator kind they are posted
 * for. Receivers are constructed without being told of a manager, yet the live manager finds them,
 * so the scope of each local decides who takes part. The later tests change the set of receivers,
 * nest deliveries or throw while a delivery is under way.
 */
#include "core/notification_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/descriptor_manager.h"
#include "platform/kwclass/assert_fail.h"
#include "tests/core/test_descriptors.h"
#include "tests/support/recording_boundary_handler.h"

namespace {

// One delivery as a receiver saw it. The defaulted equality covers both fields, so comparing two
// vectors of these checks the order, the number of calls and the exact masks at once.
struct Call {
  std::string name;
  uint32_t mask;
  bool operator==(const Call&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Call. A
// failed comparison then shows masks in hex, for example r:0x40000.
void PrintTo(const Call& call, std::ostream* out) {
  *out << call.name << ":0x" << std::hex << call.mask;
}

// Records every call in a log shared by the receivers of a test, then runs its action.
class Recorder : public ZPNotificationHandler {
 public:
  // The log is kept by reference and must outlive the receiver. Without an owner the receiver is
  // bound to no kind and gets global bits alone.
  Recorder(std::vector<Call>& log, std::string name, int32_t priority,
           ZPOperatorDesc* owner = nullptr)
      : ZPNotificationHandler(owner, priority), log_(log), name_(std::move(name)) {}

  void Notification(uint32_t mask) override {
    // The entry goes in before the action runs, so it is there even if the action throws or
    // destroys this receiver, and calls from a nested delivery are logged after it.
    log_.push_back({name_, mask});
    if (onNotify) onNotify(mask);
  }

  // Optional; calling an empty std::function would throw std::bad_function_call, which is why
  // Notification tests it first.
  std::function<void(uint32_t)> onNotify;

 private:
  std::vector<Call>& log_;
  std::string name_;
};

// Receivers are locals of the test bodies, so they are destroyed before the manager and the log
// they write to.
class NotificationTest : public ::testing::Test {
 protected:
  NotificationTest() {
    kindA = static_cast<ZPOperatorDesc*>(
        registry.AddDescriptor(std::make_unique<TestOperatorDesc>("KindA")));
    kindB = static_cast<ZPOperatorDesc*>(
        registry.AddDescriptor(std::make_unique<TestOperatorDesc>("KindB")));
  }

  // Takes over the descriptors; kindA and kindB merely point into it. Being declared first, it is
  // destroyed after the manager.
  ZPDescriptorManager registry;
  ZPOperatorDesc* kindA;
  ZPOperatorDesc* kindB;
  ZPNotificationManager manager;
  std::vector<Call> log;
};

TEST_F(NotificationTest, PostingKeepsGlobalBitsAndPrivateBitsPerKind) {
  manager.SendNotification(nullptr, 0x40005);  // no kind: the private bits are dropped
  EXPECT_EQ(manager.GetPendingNotifications(nullptr), 0x40000u);
  EXPECT_EQ(manager.GetPendingNotifications(kindA), 0x40000u);

  // 0x80000 joins the global 0x40000 while 0x3 stays with kind A, so A reads 0xC0003 and B reads
  // 0xC0000.
  manager.SendNotification(kindA, 0x80003);
  EXPECT_EQ(manager.GetPendingNotifications(kindA), 0xC0003u);
  EXPECT_EQ(manager.GetPendingNotifications(kindB), 0xC0000u);

  // One mask clears from both sets: 0x40000 from the global bits and 0x1 from kind A's, leaving
  // 0x80000 and 0x2.
  manager.ClearPendingNotifications(0x40001, kindA);
  EXPECT_EQ(manager.GetPendingNotifications(kindA), 0x80002u);
  // With no kind given, even a full mask leaves the private bits alone.
  manager.ClearPendingNotifications(0xFFFFFFFF, nullptr);
  EXPECT_EQ(manager.GetPendingNotifications(kindA), 0x2u);
}

TEST_F(NotificationTest, BitsPostedWhileSendingIsSuspendedNeverArrive) {
  Recorder receiver(log, "r", 0);
  manager.SendNotification(kindA, 0x10001);
  manager.SuspendNotification();  // discards the global bits already posted, not the private
  EXPECT_EQ(manager.GetPendingNotifications(kindA), 0x1u);
  // Both bits are dropped, not held back until the resume.
  manager.SendNotification(kindA, 0x20002);
  manager.ResumeNotification();
  // Kind A's leftover 0x1 is enough to start a delivery, so r is called although its own mask is
  // 0.
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"r", 0}}));  // kind A's bit, and r is not bound to A
}

TEST_F(NotificationTest, SendSuspendPairKeepsWhatIsPending) {
  Recorder receiver(log, "r", 0);
  manager.SendNotification(nullptr, kNotifyTimeChanged);
  // Blocks new posts without discarding earlier ones, unlike SuspendNotification: the time change
  // survives and the undo bit posted next is lost.
  manager.SuspendSendNotification();
  manager.SendNotification(nullptr, kNotifyUndoList);
  manager.ResumeSendNotification();
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"r", kNotifyTimeChanged}}));
}

TEST_F(NotificationTest, ResumingNeverTakesACounterBelowZero) {
  Recorder receiver(log, "r", 0);
  // If this took the counter to -1, the suspend below would bring it back to 0 and the post would
  // be accepted.
  manager.ResumeNotification();
  manager.SuspendNotification();  // one suspend is enough when the resume did not count
  manager.SendNotification(nullptr, kNotifyMarkers);
  EXPECT_EQ(manager.GetPendingNotifications(nullptr), 0u);
  manager.ResumeNotification();

  // The same check for the delivery counter. Here the post is accepted and stays pending until a
  // ProcessNotifications call made after the resume.
  manager.ResumeProcessNotification();
  manager.SuspendProcessNotification();
  manager.SendNotification(nullptr, kNotifyMarkers);
  manager.ProcessNotifications();
  EXPECT_TRUE(log.empty());
  manager.ResumeProcessNotification();  // delivers nothing by itself
  EXPECT_TRUE(log.empty());
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"r", kNotifyMarkers}}));
}

TEST_F(NotificationTest, NothingPendingCallsNoReceiver) {
  Recorder receiver(log, "r", 0, kindA);
  manager.ProcessNotifications();
  manager.SendNotification(nullptr, kNotifyValuesChanged);
  manager.ProcessNotifications();
  manager.ProcessNotifications();  // the first delivery cleared what was pending
  EXPECT_EQ(log, (std::vector<Call>{{"r", kNotifyValuesChanged}}));
}

TEST_F(NotificationTest, PrivateBitsReachOnlyTheReceiversOfTheirKind) {
  Recorder ofA(log, "a", 2, kindA);
  Recorder ofB(log, "b", 1, kindB);
  Recorder unbound(log, "none", 0);
  manager.SendNotification(kindA, 0x3);
  manager.ProcessNotifications();
  // Receivers of other kinds are still called, with mask 0, because something was pending.
  EXPECT_EQ(log, (std::vector<Call>{{"a", 0x3}, {"b", 0}, {"none", 0}}));
  EXPECT_EQ(manager.GetPendingNotifications(kindA), 0u);

  log.clear();
  // Splits into 0x10000 for all three receivers and 0x4 for those of kind B.
  manager.SendNotification(kindB, 0x10004);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"a", 0x10000}, {"b", 0x10004}, {"none", 0x10000}}));
}

TEST_F(NotificationTest, HigherPriorityFirstAndEqualPrioritiesInRegistrationOrder) {
  // Registered in a different order from the expected calls: later5 comes last but one here and
  // still precedes both receivers of priority 4, which keep their own order.
  Recorder first4(log, "first4", 4);
  Recorder second4(log, "second4", 4);
  Recorder later5(log, "later5", 5);
  Recorder viewManager(log, "views", kNotifyPriorityViewManager);
  manager.SendNotification(nullptr, kNotifyTimeChanged);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"views", kNotifyTimeChanged},
                                    {"later5", kNotifyTimeChanged},
                                    {"first4", kNotifyTimeChanged},
                                    {"second4", kNotifyTimeChanged}}));
}

TEST_F(NotificationTest, RestrictionBeatsExclusion) {
  Recorder chosen(log, "chosen", 1);
  Recorder other(log, "other", 0);
  // Exclusions are counted, so two of them need two clears.
  chosen.SetNotifyExclusion();
  chosen.SetNotifyExclusion();
  // While a restriction is set, its receiver is called even though it is excluded, and the other
  // one is skipped.
  manager.SetNotifyRestriction(&chosen);
  manager.SendNotification(nullptr, kNotifyGeneralState);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"chosen", kNotifyGeneralState}}));

  log.clear();
  manager.SetNotifyRestriction(nullptr);
  chosen.ClearNotifyExclusion();  // one of two: still excluded
  manager.SendNotification(nullptr, kNotifyGeneralState);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"other", kNotifyGeneralState}}));
}

// Receivers that destroy receivers during a delivery: run under the asan preset, a walk that
// kept a pointer to a destroyed receiver fails here.
TEST_F(NotificationTest, ReceiversMayDestroyThemselvesOrOthersDuringDelivery) {
  // Held by pointer so that an action can destroy a receiver in mid-walk. The falling priorities,
  // 4 to 1, fix who comes next.
  auto first = std::make_unique<Recorder>(log, "first", 4);
  auto second = std::make_unique<Recorder>(log, "second", 3);
  auto third = std::make_unique<Recorder>(log, "third", 2);
  // Its entry proves that the walk goes on after the receiver before it has destroyed itself.
  Recorder last(log, "last", 1);
  first->onNotify = [&](uint32_t) { second.reset(); };  // the receiver the walk goes to next
  third->onNotify = [&](uint32_t) { third.reset(); };   // itself
  manager.SendNotification(nullptr, kNotifyConnections);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"first", kNotifyConnections},
                                    {"third", kNotifyConnections},
                                    {"last", kNotifyConnections}}));
}

TEST_F(NotificationTest, NestedDeliverySeesOnlyLaterBitsAndKeepsTheOuterWalkSound) {
  Recorder outer(log, "outer", 3);
  auto middle = std::make_unique<Recorder>(log, "middle", 2, kindA);
  Recorder inner(log, "inner", 1, kindA);
  outer.onNotify = [&](uint32_t) {
    // The outer delivery has already taken its own bits off the pending set, so the nested one
    // carries just these.
    manager.SendNotification(kindA, kNotifyTimeChanging | 0x2);
    // Without the exclusion the nested delivery would call this action again, which posts and
    // delivers again without end.
    outer.SetNotifyExclusion();
    manager.ProcessNotifications();
    outer.ClearNotifyExclusion();
  };
  // Destroys, during the nested delivery, the receiver the outer walk goes to next.
  inner.onNotify = [&](uint32_t) { middle.reset(); };
  manager.SendNotification(kindA, kNotifyTimeChanged | 0x1);
  manager.ProcessNotifications();
  // The outer walk resumes with its original mask, finds middle gone and goes on to inner. That
  // second call of inner resets an already empty pointer, which does nothing.
  EXPECT_EQ(log, (std::vector<Call>{{"outer", kNotifyTimeChanged},
                                    {"middle", kNotifyTimeChanging | 0x2},
                                    {"inner", kNotifyTimeChanging | 0x2},
                                    {"inner", kNotifyTimeChanged | 0x1}}));
}

TEST_F(NotificationTest, ReceiverRegisteredDuringDeliveryWaitsForTheNextOne) {
  Recorder maker(log, "maker", 1);
  std::unique_ptr<Recorder> made;
  maker.onNotify = [&](uint32_t) {
    // Priority 0 puts the new receiver behind maker, where the current walk would still reach it
    // if it did not have to wait. The test for null keeps the second delivery from replacing it.
    if (!made) made = std::make_unique<Recorder>(log, "made", 0);
  };
  manager.SendNotification(nullptr, kNotifyToolChanged);
  manager.ProcessNotifications();
  manager.SendNotification(nullptr, kNotifyActiveView);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"maker", kNotifyToolChanged},
                                    {"maker", kNotifyActiveView},
                                    {"made", kNotifyActiveView}}));
}

TEST_F(NotificationTest, CopyIsNotRegisteredAndOwnerCanBeRebound) {
  Recorder original(log, "original", 0, kindA);
  {
    // Copying takes over the owner but not the registration. The copy writes to the same log, so
    // an entry of its own would show up as a second "original".
    Recorder copy(original);
    EXPECT_FALSE(copy.IsNotificationRegistered());
    EXPECT_EQ(copy.GetNotificationOwner(), kindA);
  }
  // Rebinding takes effect without registering again: the private bit of kind B now arrives.
  original.SetNotificationOwner(kindB);
  manager.SendNotification(kindB, 0x8);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"original", 0x8}}));
}

TEST_F(NotificationTest, AReceiverThatFailsACheckStopsOnlyItsOwnUpdate) {
  // In the interactive application, where the boundaries take failures.
  RecordingBoundaryHandler boundaries;
  Recorder first(log, "first", 2);
  Recorder broken(log, "broken", 1);
  Recorder last(log, "last", 0);
  broken.onNotify = [](uint32_t) { KW_ASSERT_MSG(false, "the receiver breaks its check"); };
  manager.SendNotification(nullptr, kNotifyTimeChanged);
  manager.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"first", kNotifyTimeChanged},
                                    {"broken", kNotifyTimeChanged},
                                    {"last", kNotifyTimeChanged}}));
  // One failure is recorded, for broken alone, and last was still called after it.
  EXPECT_EQ(boundaries.commands, std::vector<std::string>{"the update of a window"});
  EXPECT_EQ(boundaries.kinds.size(), 3u);
}

TEST_F(NotificationTest, WithoutABoundaryHandlerAFailingReceiverStopsTheDelivery) {
  Recorder broken(log, "broken", 1);
  broken.onNotify = [](uint32_t) { KW_ASSERT(false); };
  manager.SendNotification(nullptr, kNotifyTimeChanged);
  // With no handler in place the exception leaves ProcessNotifications and reaches the caller.
  EXPECT_THROW(manager.ProcessNotifications(), KWAssertFail);
}

TEST_F(NotificationTest, TheSuspensionsAsACommandFoundThemComeBack) {
  Recorder restricted(log, "restricted", 0);
  // The snapshot covers both suspension counters and the restriction, and one restore puts all
  // three back.
  const ZPNotificationManager::SuspendState before = manager.GetSuspendState();
  manager.SuspendSendNotification();
  manager.SuspendProcessNotification();
  manager.SetNotifyRestriction(&restricted);
  manager.RestoreSuspendState(before);
  // Checked directly because the log could not show a leftover restriction: the restricted
  // receiver is the sole one here.
  EXPECT_EQ(manager.GetNotifyRestriction(), nullptr);
  manager.SendNotification(nullptr, kNotifyTimeChanged);
  manager.ProcessNotifications();
  // A send counter left raised would have lost the post, and a process counter left raised would
  // have held it back.
  EXPECT_EQ(log.size(), 1u);

  // A restriction to a receiver that has gone since is not put back.
  auto gone = std::make_unique<Recorder>(log, "gone", 0);
  manager.SetNotifyRestriction(gone.get());
  const ZPNotificationManager::SuspendState with = manager.GetSuspendState();
  gone.reset();
  manager.RestoreSuspendState(with);
  EXPECT_EQ(manager.GetNotifyRestriction(), nullptr);
  // The counterpart: a restriction to a receiver that still exists does survive the restore.
  manager.SetNotifyRestriction(&restricted);
  manager.RestoreSuspendState(manager.GetSuspendState());
  EXPECT_EQ(manager.GetNotifyRestriction(), &restricted);
  manager.SetNotifyRestriction(nullptr);
}

// Uses no fixture, since the test itself must decide when the manager is created and destroyed.
// The receiver exists before the manager and outlives it.
TEST(NotificationManagerLifetimeTest, ReceiverDestroyedAfterTheManager) {
  std::vector<Call> log;
  auto receiver = std::make_unique<Recorder>(log, "r", 0);
  auto manager = std::make_unique<ZPNotificationManager>();
  EXPECT_TRUE(receiver->IsNotificationRegistered());
  manager.reset();
  // Destroying the manager unregisters the receivers that remain, so the receiver's own
  // destruction afterwards finds nothing to leave.
  EXPECT_FALSE(receiver->IsNotificationRegistered());
  receiver.reset();

  // The list is usable again by the next manager.
  ZPNotificationManager next;
  // Declared after the manager, so it is destroyed first, the usual order.
  Recorder fresh(log, "fresh", 0);
  next.SendNotification(nullptr, kNotifyTimeChanged);
  next.ProcessNotifications();
  EXPECT_EQ(log, (std::vector<Call>{{"fresh", kNotifyTimeChanged}}));
}

}  // namespace
