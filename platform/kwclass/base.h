#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

// The base of reference-counted engine objects. The count is intrusive and atomic, so holders
// on different threads may take and drop references concurrently; the object deletes itself
// when the last reference goes. Objects are created with new and start at 0: the first holder
// takes the first reference.
class KWCBase {
 public:
  KWCBase() = default;
  // A copy is a new object: it starts unheld, and an assignment keeps the target's holders.
  KWCBase(const KWCBase&) {}
  KWCBase& operator=(const KWCBase&) { return *this; }
  virtual ~KWCBase() = default;

  // The new count.
  int32_t IncReferenceCount() const { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The new count; at 0 the object is deleted and must not be touched again.
  int32_t DecReferenceCount() const {
    const int32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }
  int32_t GetReferenceCount() const { return refs_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int32_t> refs_{0};
};

// A shared holder of a KWCBase object: every holder owns one reference.
template <class T>
class KWCShdPtr {
 public:
  KWCShdPtr() noexcept = default;
  KWCShdPtr(std::nullptr_t) noexcept {}
  KWCShdPtr(T* object) : object_(object) { Hold(); }
  KWCShdPtr(const KWCShdPtr& other) : object_(other.object_) { Hold(); }
  KWCShdPtr(KWCShdPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  KWCShdPtr(const KWCShdPtr<U>& other) : object_(other.get()) {
    Hold();
  }
  ~KWCShdPtr() { Drop(); }

  KWCShdPtr& operator=(const KWCShdPtr& other) {
    // Take the new reference first: the old object may be the only holder of the new one.
    KWCShdPtr(other).swap(*this);
    return *this;
  }
  KWCShdPtr& operator=(KWCShdPtr&& other) noexcept {
    KWCShdPtr(std::move(other)).swap(*this);
    return *this;
  }

  void reset(T* object = nullptr) { KWCShdPtr(object).swap(*this); }
  void swap(KWCShdPtr& other) noexcept { std::swap(object_, other.object_); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  friend bool operator==(const KWCShdPtr& a, const KWCShdPtr& b) noexcept {
    return a.object_ == b.object_;
  }
  friend bool operator==(const KWCShdPtr& a, std::nullptr_t) noexcept { return !a.object_; }

 private:
  void Hold() {
    if (object_) object_->IncReferenceCount();
  }
  void Drop() {
    if (object_) object_->DecReferenceCount();
  }

  T* object_ = nullptr;
};

// The designated owner of a KWCBase object (the member that keeps it alive for its owner's
// life). It holds and counts exactly like KWCShdPtr; the difference is that it cannot be
// copied, so the owning reference is never duplicated by accident. Others get their own
// reference through Share().
template <class T>
class KWCObjPtr {
 public:
  KWCObjPtr() noexcept = default;
  KWCObjPtr(std::nullptr_t) noexcept {}
  explicit KWCObjPtr(T* object) : held_(object) {}
  KWCObjPtr(const KWCObjPtr&) = delete;
  KWCObjPtr& operator=(const KWCObjPtr&) = delete;
  KWCObjPtr(KWCObjPtr&&) noexcept = default;
  KWCObjPtr& operator=(KWCObjPtr&&) noexcept = default;

  void reset(T* object = nullptr) { held_.reset(object); }
  KWCShdPtr<T> Share() const { return held_; }

  T* get() const noexcept { return held_.get(); }
  T* operator->() const noexcept { return held_.get(); }
  T& operator*() const noexcept { return *held_; }
  explicit operator bool() const noexcept { return static_cast<bool>(held_); }

 private:
  KWCShdPtr<T> held_;
};
