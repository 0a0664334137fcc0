/*
 * Takes the processor count from a swappable atomic pointer, or from the environment while that is
 * null.
 */
#include "platform/kw/processors.h"

#include <algorithm>
#include <atomic>

#include "platform/kw/env.h"

namespace {
std::atomic<KWProcessorCount*> gCount{nullptr};
}  // namespace

int32_t GetProcessorsInUseKW() {
  KWProcessorCount* installed = gCount.load(std::memory_order_acquire);
  const int32_t count = installed ? installed->InUse() : GetEnvKW().processorsInUse.load();
  return std::max(count, 1);
}

KWProcessorCount* SetProcessorCountKW(KWProcessorCount* count) {
  // The release half publishes the new object's construction to the acquire load in
  // GetProcessorsInUseKW.
  return gCount.exchange(count, std::memory_order_acq_rel);
}
