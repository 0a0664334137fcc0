#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/kwclass/hook.h"

namespace {

// An observer that records its calls in a shared log and may run an action when called.
struct HookRecorder {
  HookRecorder(char n, std::string* l) : name(n), log(l), observer(this, &HookRecorder::OnFire) {}
  void OnFire(KWCHook* hook) {
    *log += name;
    if (action) action(hook);
  }
  char name;
  std::string* log;
  std::function<void(KWCHook*)> action;
  KWCObserver<HookRecorder> observer;
};

TEST(KWCHookTest, FiresInAttachmentOrderOnce) {
  std::string log;
  HookRecorder a('a', &log), b('b', &log), c('c', &log);
  KWCHook hook;
  hook.AttachObserver(&c.observer);
  hook.AttachObserver(&a.observer);
  hook.AttachObserver(&b.observer);
  hook.AttachObserver(&a.observer);  // no-op
  hook.FireNotifications();
  EXPECT_EQ(log, "cab");
  hook.DetachObserver(&a.observer);
  hook.DetachObserver(&a.observer);  // no-op
  hook.FireNotifications();
  EXPECT_EQ(log, "cabcb");
}

TEST(KWCHookTest, DetachDuringFire) {
  std::string log;
  HookRecorder a('a', &log), b('b', &log), c('c', &log), d('d', &log);
  KWCHook hook;
  for (HookRecorder* r : {&a, &b, &c, &d}) hook.AttachObserver(&r->observer);
  b.action = [&](KWCHook* h) {
    h->DetachObserver(&b.observer);  // itself
    h->DetachObserver(&c.observer);  // one not yet called
  };
  hook.FireNotifications();
  EXPECT_EQ(log, "abd");
  log.clear();
  hook.FireNotifications();
  EXPECT_EQ(log, "ad");
  EXPECT_EQ(hook.ObserverCount(), 2u);
}

TEST(KWCHookTest, DestroyObserversDuringFire) {
  std::string log;
  HookRecorder a('a', &log);
  auto b = std::make_unique<HookRecorder>('b', &log);
  auto c = std::make_unique<HookRecorder>('c', &log);
  HookRecorder d('d', &log);
  KWCHook hook;
  for (HookRecorder* r : {&a, b.get(), c.get(), &d}) hook.AttachObserver(&r->observer);
  // b destroys c (not yet called) and then itself.
  b->action = [&](KWCHook*) {
    c.reset();
    b.reset();
  };
  hook.FireNotifications();
  EXPECT_EQ(log, "abd");
  EXPECT_EQ(hook.ObserverCount(), 2u);
}

TEST(KWCHookTest, AttachDuringFireWaitsForTheNextFiring) {
  std::string log;
  HookRecorder a('a', &log), b('b', &log);
  KWCHook hook;
  hook.AttachObserver(&a.observer);
  a.action = [&](KWCHook* h) { h->AttachObserver(&b.observer); };
  hook.FireNotifications();
  EXPECT_EQ(log, "a");
  hook.FireNotifications();
  EXPECT_EQ(log, "aab");
}

TEST(KWCHookTest, HookDestroyedDuringFire) {
  std::string log;
  HookRecorder a('a', &log), b('b', &log);
  auto hook = std::make_unique<KWCHook>();
  hook->AttachObserver(&a.observer);
  hook->AttachObserver(&b.observer);
  a.action = [&](KWCHook*) { hook.reset(); };
  hook->FireNotifications();
  EXPECT_EQ(log, "a");  // b belonged to the destroyed hook and is not called
  // a forgot the hook: detaching from all touches no destroyed hook.
  a.observer.DetachFromAll();
}

TEST(KWCHookTest, NestedFiring) {
  std::string log;
  HookRecorder a('a', &log), b('b', &log);
  KWCHook hook;
  hook.AttachObserver(&a.observer);
  hook.AttachObserver(&b.observer);
  a.action = [&](KWCHook* h) {
    a.action = nullptr;
    h->DetachObserver(&b.observer);
    h->FireNotifications();
    h->AttachObserver(&b.observer);
  };
  hook.FireNotifications();
  EXPECT_EQ(log, "aa");  // b left before its turn and came back after the outer firing's end
  hook.FireNotifications();
  EXPECT_EQ(log, "aaab");
}

TEST(KWCHookTest, ObserverOnSeveralHooksAndLifetimes) {
  std::string log;
  auto first = std::make_unique<KWCHook>();
  KWCHook second;
  {
    HookRecorder a('a', &log);
    first->AttachObserver(&a.observer);
    second.AttachObserver(&a.observer);
    first->FireNotifications();
    second.FireNotifications();
    EXPECT_EQ(log, "aa");
    first.reset();  // the hook goes first: the observer forgets it
    EXPECT_TRUE(a.observer.IsAttachedTo(&second));
  }
  // The observer went with the Recorder: the hook no longer holds it.
  EXPECT_EQ(second.ObserverCount(), 0u);
  second.FireNotifications();
  EXPECT_EQ(log, "aa");
}

}  // namespace
