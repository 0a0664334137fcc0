#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "platform/kw/memory.h"

// A standard allocator over the platform allocator, so container memory shows up in the same
// accounting and failure handling as every other block. A shortage throws std::bad_alloc, as
// the standard containers expect.
template <class T>
class KWSTLAllocator {
 public:
  using value_type = T;

  KWSTLAllocator() noexcept = default;
  template <class U>
  KWSTLAllocator(const KWSTLAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    // The platform allocator gives the alignment of malloc, which covers every ordinary type.
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned type");
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* block = AllocMemKW(n * sizeof(T), 0);
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* block, size_t) noexcept { FreeMemKW(block); }

  template <class U>
  friend bool operator==(const KWSTLAllocator&, const KWSTLAllocator<U>&) noexcept {
    return true;
  }
};

template <class T>
using KWSTLList = std::list<T, KWSTLAllocator<T>>;

template <class K, class V, class Cmp = std::less<K>>
using KWSTLMap = std::map<K, V, Cmp, KWSTLAllocator<std::pair<const K, V>>>;

template <class T>
using KWSTLVector = std::vector<T, KWSTLAllocator<T>>;
