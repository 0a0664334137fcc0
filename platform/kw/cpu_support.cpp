#include "platform/kw/cpu_support.h"

namespace {

uint32_t DetectFeatures() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  // Safe before static constructors have run (callers may ask from their own initialisers).
  __builtin_cpu_init();
  uint32_t features = 0;
  if (__builtin_cpu_supports("sse"))
    features |= kKWCPUSSE;
  if (__builtin_cpu_supports("sse2"))
    features |= kKWCPUSSE2;
  if (__builtin_cpu_supports("avx2"))
    features |= kKWCPUAVX2;
  return features;
#else
  return 0;
#endif
}

}  // namespace

KWCPUSupport::KWCPUSupport() : detected_(DetectFeatures()) {}

KWCPUSupport& KWCPUSupport::GetInstance() {
  static KWCPUSupport instance;
  return instance;
}
