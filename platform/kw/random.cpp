#include "platform/kw/random.h"

namespace {

// Per thread, so a render thread's sequence does not depend on what other threads draw.
thread_local KWRandom15 tGenerator;

} // namespace

int32_t RandKW() { return tGenerator.Next(); }

void SRandKW(uint32_t seed) { tGenerator.Seed(seed); }
