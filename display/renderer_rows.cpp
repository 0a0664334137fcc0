/*
 * Picks the AVX2 gamma row at run time, or null without it.
 */
#include "display/renderer_rows.h"

#include "platform/kw/cpu_support.h"

ZPGammaRow ChooseGammaRowZP() {
#if defined(__x86_64__)
  if (KWCPUSupport::GetInstance().HasAVX2() != 0)
    return &GammaRowAVX2ZP;
#endif
  return nullptr;
}
