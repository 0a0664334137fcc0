#pragma once

#include <atomic>
#include <cstdint>

// Feature bits of KWCPUSupport.
inline constexpr uint32_t kKWCPUSSE = 0x1;
inline constexpr uint32_t kKWCPUSSE2 = 0x2;
inline constexpr uint32_t kKWCPUAVX2 = 0x4;

// The processor's vector instruction sets, detected once. Code with a vector variant asks
// here which one it may run, so that tests can hold every caller to the portable path (or
// to a narrower instruction set) from one place.
//
// Threads: any thread may ask; the detected set never changes and the test mask is atomic.
class KWCPUSupport {
 public:
  static KWCPUSupport& GetInstance();

  KWCPUSupport(const KWCPUSupport&) = delete;
  KWCPUSupport& operator=(const KWCPUSupport&) = delete;

  // 1 when the processor has SSE's integer instructions (every x86-64 processor); 0
  // elsewhere, where only the portable kernels exist.
  int32_t HasSSE() const { return Has(kKWCPUSSE); }
  int32_t HasSSE2() const { return Has(kKWCPUSSE2); }
  int32_t HasAVX2() const { return Has(kKWCPUAVX2); }
  // The kKWCPU* bits answered now: the detected ones within the test mask.
  uint32_t GetFeatures() const { return detected_ & mask_.load(std::memory_order_relaxed); }
  // What the processor has, whatever the mask.
  uint32_t GetDetectedFeatures() const { return detected_; }

  // For tests: report only the detected features within `mask` (~0u: all of them) and answer
  // the previous mask. A mask can hide features, never invent one the processor lacks.
  uint32_t SetFeatureMask(uint32_t mask) { return mask_.exchange(mask); }

 private:
  KWCPUSupport();
  int32_t Has(uint32_t bit) const { return (GetFeatures() & bit) != 0 ? 1 : 0; }

  const uint32_t detected_;
  std::atomic<uint32_t> mask_{~0u};
};
