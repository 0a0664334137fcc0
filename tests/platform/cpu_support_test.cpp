/*
 * Checks that the feature mask can only take detected CPU features away. The support object is a
 * shared singleton, so the test puts the earlier mask back at the end.
 */
#include "platform/kw/cpu_support.h"

#include <gtest/gtest.h>

namespace {

TEST(CPUSupport, MaskHidesFeaturesButNeverInventsThem) {
  KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  const uint32_t detected = cpu.GetDetectedFeatures();
#if defined(__x86_64__)
  // SSE and SSE2 are part of the x86-64 baseline.
  EXPECT_EQ(detected & (kKWCPUSSE | kKWCPUSSE2), kKWCPUSSE | kKWCPUSSE2);
#endif
  EXPECT_EQ(cpu.GetFeatures(), detected);

  const uint32_t previous = cpu.SetFeatureMask(kKWCPUSSE2);
  EXPECT_EQ(previous, ~0u);
  EXPECT_EQ(cpu.HasSSE(), 0);
  EXPECT_EQ(cpu.HasAVX2(), 0);
  // Allowed by the mask, yet reported only if the processor was found to have it.
  EXPECT_EQ(cpu.HasSSE2(), (detected & kKWCPUSSE2) != 0 ? 1 : 0);

  cpu.SetFeatureMask(~0u);
  EXPECT_EQ(cpu.HasAVX2(), (detected & kKWCPUAVX2) != 0 ? 1 : 0);
  EXPECT_EQ(cpu.HasSSE(), (detected & kKWCPUSSE) != 0 ? 1 : 0);
  cpu.SetFeatureMask(previous);
}

}  // namespace
