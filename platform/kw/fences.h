#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A pair of fences for a flag handshake where one side runs often and the other rarely, such
// as "publish work, then see whether the worker sleeps" against "announce the sleep, then look
// for work once more". Both sides need a store-load fence; these put its whole cost on the rare
// side. A store before LightFenceKW and a load after it are ordered against a store before
// HeavyFenceKW and a load after it, on any two threads of the process: either side's load sees
// the other's store.
//
// Light: an ordinary compiler barrier where the system can make the heavy fence reach into
// every running thread of the process (Linux's expedited membarrier); else a full fence.
void LightFenceKW();
// Heavy: interrupts every processor running a thread of the process; microseconds, not
// nanoseconds. Else a full fence.
void HeavyFenceKW();

// A hint inside a spin-wait loop: lets the processor's other hardware thread run and saves
// power while this one waits for another thread's store.
inline void CpuRelaxKW() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
