#include "platform/kwclass/hook.h"

#include <algorithm>

#include "platform/kwclass/assert_fail.h"

// One running FireNotifications of a hook. Frames of nested firings are chained, so the hook's
// destructor can tell every one of them to stop touching it.
class KWCHook::FiringFrame {
 public:
  explicit FiringFrame(KWCHook* hook) : hook_(hook), outer_(hook->firing_) {
    hook_->firing_ = this;
    ++hook_->firingDepth_;
  }

  ~FiringFrame() {
    if (destroyed_) return;
    hook_->firing_ = outer_;
    if (--hook_->firingDepth_ == 0) hook_->Compact();
  }

  bool HookDestroyed() const { return destroyed_; }

  // Marks this frame and every outer one.
  void MarkDestroyed() {
    for (FiringFrame* frame = this; frame; frame = frame->outer_) frame->destroyed_ = true;
  }

 private:
  KWCHook* hook_;
  FiringFrame* outer_;
  bool destroyed_ = false;
};

KWCObserverBase::~KWCObserverBase() { DetachFromAll(); }

bool KWCObserverBase::IsAttachedTo(const KWCHook* hook) const {
  return std::find(hooks_.begin(), hooks_.end(), hook) != hooks_.end();
}

void KWCObserverBase::DetachFromAll() {
  while (!hooks_.empty()) hooks_.back()->DetachObserver(this);
}

KWCHook::~KWCHook() {
  if (firing_) firing_->MarkDestroyed();
  for (KWCObserverBase* observer : observers_) {
    if (!observer) continue;
    auto& hooks = observer->hooks_;
    hooks.erase(std::find(hooks.begin(), hooks.end(), this));
  }
}

void KWCHook::AttachObserver(KWCObserverBase* observer) {
  KW_ASSERT(observer != nullptr);
  if (observer->IsAttachedTo(this)) return;
  observers_.push_back(observer);
  observer->hooks_.push_back(this);
}

void KWCHook::DetachObserver(KWCObserverBase* observer) {
  if (!observer) return;
  auto& hooks = observer->hooks_;
  const auto at = std::find(hooks.begin(), hooks.end(), this);
  if (at == hooks.end()) return;
  hooks.erase(at);
  Forget(observer);
}

void KWCHook::Forget(KWCObserverBase* observer) {
  const auto at = std::find(observers_.begin(), observers_.end(), observer);
  if (at == observers_.end()) return;
  if (firingDepth_ > 0) {
    *at = nullptr;
    return;
  }
  observers_.erase(at);
}

void KWCHook::Compact() {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end());
}

void KWCHook::FireNotifications() {
  FiringFrame frame(this);
  // Indices stay valid while firing: detached slots are cleared, not erased, and observers
  // attached meanwhile go past `count`.
  const size_t count = observers_.size();
  for (size_t i = 0; i < count; ++i) {
    KWCObserverBase* observer = observers_[i];
    if (!observer) continue;
    observer->Notify(this);
    if (frame.HookDestroyed()) return;
  }
}

size_t KWCHook::ObserverCount() const {
  return static_cast<size_t>(
      std::count_if(observers_.begin(), observers_.end(), [](auto* o) { return o != nullptr; }));
}
