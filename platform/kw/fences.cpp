#include "platform/kw/fences.h"

#include <atomic>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// ThreadSanitizer does not model a stand-alone fence (GCC warns that it ignores one) nor the
// kernel's barrier, so under it the handshake would be ordered by nothing it can see. There both
// fences are one sequentially consistent read-modify-write of a shared atomic: of two such
// operations the later reads what the earlier wrote, so the earlier side's store happens before
// the later side's load. The same guarantee, in terms ThreadSanitizer follows.
#if defined(__SANITIZE_THREAD__)
#define KW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KW_THREAD_SANITIZER 1
#endif
#endif

#if defined(KW_THREAD_SANITIZER)

namespace {
std::atomic<int> sanitizerFence{0};
}  // namespace

void LightFenceKW() { sanitizerFence.fetch_add(0, std::memory_order_seq_cst); }
void HeavyFenceKW() { sanitizerFence.fetch_add(0, std::memory_order_seq_cst); }

#else

namespace {

#if defined(__linux__)
int Membarrier(int command) { return static_cast<int>(syscall(__NR_membarrier, command, 0, 0)); }

// Registers the process for expedited barriers once; false where the kernel lacks them.
bool ExpeditedBarriers() {
  static const bool available = [] {
    const int supported = Membarrier(MEMBARRIER_CMD_QUERY);
    if (supported < 0 || !(supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) ||
        !(supported & MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED))
      return false;
    return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  }();
  return available;
}
#else
bool ExpeditedBarriers() { return false; }
#endif

}  // namespace

void LightFenceKW() {
  if (ExpeditedBarriers()) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

void HeavyFenceKW() {
#if defined(__linux__)
  // A full fence first: the barrier orders the other threads, this orders our own side.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (ExpeditedBarriers()) {
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return;
    // A child made by fork starts unregistered: register it and try again.
    if (Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
        Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
      return;
  }
#endif
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

#endif  // KW_THREAD_SANITIZER
