// The reference kernel: one line at a time, in plain double arithmetic.

#include <cstdint>

#include "tracker/fft/fast_fourier_transform.h"

namespace {

// Samples are widened to double on load and rounded to float only on store, so the arithmetic
// between the two loses nothing to float precision.
struct Lanes {
  using V = double;
  static constexpr int kCount = 1;
  static constexpr bool kBlocks = false;
  static constexpr bool kMasked = false;
  [[gnu::always_inline]] static V Broadcast(const double* p) { return *p; }
  [[gnu::always_inline]] static void Load(FFTComplex* const lane[], int64_t offset, V& re, V& im) {
    re = lane[0][offset].re;
    im = lane[0][offset].im;
  }
  [[gnu::always_inline]] static void Store(FFTComplex* const lane[], int64_t offset, V re, V im) {
    lane[0][offset] = {static_cast<float>(re), static_cast<float>(im)};
  }
  [[gnu::always_inline]] static void LoadAdjacent(const FFTComplex* p, V& re, V& im) {
    re = p->re;
    im = p->im;
  }
  [[gnu::always_inline]] static void StoreAdjacent(FFTComplex* p, V re, V im) {
    *p = {static_cast<float>(re), static_cast<float>(im)};
  }
};

} // namespace

#include "tracker/fft/fft_kernel.h"

const FFTKernelVariant& FFTScalarKernel() {
  // Built on the first call and shared from then on. With one lane, WorkBytes comes to n · 16 +
  // 64, so a line of 1024 samples needs 16448 bytes.
  static const FFTKernelVariant kernel{"scalar", 1, &TransformLines};
  return kernel;
}
