#include "render/managed_buffer.h"

#include <sys/mman.h>

#include <limits>

#include "platform/kw/memory.h"

namespace {

// From this size on a buffer is its own mapping. Below it the heap's reuse is worth more
// than returning the pages: small entries come and go often.
constexpr uint64_t kMapThreshold = uint64_t{1} << 20;

}  // namespace

bool ZPManagedBuffer::RoundedSize(uint64_t size, uint64_t* rounded) {
  const uint64_t a = GetOptimalAlignment();
  const uint64_t grown = size - size % a;
  if (grown > std::numeric_limits<uint64_t>::max() - a) return false;
  *rounded = grown + a;
  return *rounded <= std::numeric_limits<size_t>::max();
}

ZPManagedBuffer::ZPManagedBuffer(uint64_t size) {
  uint64_t rounded;
  if (!RoundedSize(size, &rounded)) return;
  size_ = rounded;
  if (rounded >= kMapThreshold) {
    void* mapping = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
    if (mapping != MAP_FAILED) {
      block_ = mapping;
      data_ = static_cast<uint8_t*>(mapping);
      mapped_ = true;
      return;
    }
  }
  // The platform allocator runs the cache purge when memory is short, then tries again.
  const uint64_t a = GetOptimalAlignment();
  if (rounded > std::numeric_limits<size_t>::max() - a) return;
  block_ = AllocMemKW(static_cast<size_t>(rounded + a), 0);
  if (!block_) return;
  const uintptr_t address = reinterpret_cast<uintptr_t>(block_);
  data_ = reinterpret_cast<uint8_t*>((address + a - 1) & ~static_cast<uintptr_t>(a - 1));
}

ZPManagedBuffer::~ZPManagedBuffer() { FreeRam(); }

void ZPManagedBuffer::FreeRam() {
  if (!inRam_) return;
  inRam_ = false;
  if (mapped_)
    munmap(block_, size_);
  else
    FreeMemKW(block_);
  block_ = nullptr;
  data_ = nullptr;
}
