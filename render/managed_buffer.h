#pragma once

#include <cstddef>
#include <cstdint>

// The pixel memory of a bitmap cache entry, aligned for the vector kernels. Large buffers are
// mapped straight from the system, so freeing one returns its pages at once and the resident
// size the memory policy measures falls with it (the heap would keep them). Never copied.
class ZPManagedBuffer {
 public:
  // The alignment of every buffer: a cache line, enough for any vector unit here.
  static constexpr uint64_t GetOptimalAlignment() { return 64; }
  // size + A − (size mod A): a multiple of the alignment, always larger than `size`. False
  // when that does not fit.
  static bool RoundedSize(uint64_t size, uint64_t* rounded);

  // Allocates the rounded size; GetBytes is null when that failed (after the allocator's
  // failure handler had its turn).
  explicit ZPManagedBuffer(uint64_t size);
  ZPManagedBuffer(const ZPManagedBuffer&) = delete;
  ZPManagedBuffer& operator=(const ZPManagedBuffer&) = delete;
  ~ZPManagedBuffer();

  uint8_t* GetBytes() const { return data_; }
  uint64_t GetSize() const { return size_; }
  bool IsInRam() const { return inRam_; }
  bool IsInQueue() const { return inQueue_; }
  bool IsStored() const { return stored_; }
  // Frees the pixels when they are in RAM; the buffer then holds none.
  void FreeRam();

  // Nothing is ever spilled to disk.
  void Store() {}
  void Load() {}
  void FreeDisk() {}

 private:
  bool inRam_ = true;
  bool inQueue_ = false;
  bool stored_ = false;
  uint64_t size_ = 0;
  uint8_t* data_ = nullptr;
  // The block to free: the mapping, or the heap block `data_` was aligned within.
  void* block_ = nullptr;
  bool mapped_ = false;
};
