#pragma once

#include <cstddef>
#include <vector>

class KWCHook;

// Something that is told when a hook fires. An observer may be attached to several hooks; it
// detaches from all of them when destroyed, and a hook detaches its observers when destroyed,
// so neither side ever holds a dangling pointer.
//
// Hooks and observers belong to the main thread (notifications run there).
class KWCObserverBase {
 public:
  KWCObserverBase() = default;
  KWCObserverBase(const KWCObserverBase&) = delete;
  KWCObserverBase& operator=(const KWCObserverBase&) = delete;
  virtual ~KWCObserverBase();

  // Called by FireNotifications of every hook the observer is attached to.
  virtual void Notify(KWCHook* hook) = 0;

  bool IsAttachedTo(const KWCHook* hook) const;
  void DetachFromAll();

 private:
  friend class KWCHook;

  std::vector<KWCHook*> hooks_;
};

// An observer that calls a member function of an object.
template <class T>
class KWCObserver : public KWCObserverBase {
 public:
  using Callback = void (T::*)(KWCHook*);

  KWCObserver(T* object, Callback callback) : object_(object), callback_(callback) {}

  void Notify(KWCHook* hook) override {
    if (object_ && callback_) (object_->*callback_)(hook);
  }

 private:
  T* object_;
  Callback callback_;
};

// A notification point. FireNotifications calls the attached observers in the order they were
// attached. A callback may detach or destroy any observer, attach new ones, fire again or even
// destroy the hook: observers detached before their turn are not called, observers attached
// during a firing are first called by the next one, and every observer that stays attached is
// called exactly once.
class KWCHook {
 public:
  KWCHook() = default;
  KWCHook(const KWCHook&) = delete;
  KWCHook& operator=(const KWCHook&) = delete;
  virtual ~KWCHook();

  // Attaching an attached observer does nothing; so does detaching one that is not attached.
  void AttachObserver(KWCObserverBase* observer);
  void DetachObserver(KWCObserverBase* observer);
  // Virtual: a dependency node tells its dependents too, whichever way it is fired.
  virtual void FireNotifications();

  size_t ObserverCount() const;

 private:
  friend class KWCObserverBase;
  class FiringFrame;

  // Clears the observer's slot; the slot itself goes when no firing walks the list.
  void Forget(KWCObserverBase* observer);
  void Compact();

  std::vector<KWCObserverBase*> observers_;
  int firingDepth_ = 0;
  // The innermost running FireNotifications, told when the hook is destroyed under it.
  FiringFrame* firing_ = nullptr;
};
