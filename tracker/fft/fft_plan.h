#pragma once

#include <cstdint>
#include <memory>

#include "tracker/fft/fast_fourier_transform.h"

// The tables of one line length: stage factors, the digit-reversed gather and the stage
// twiddles. Immutable once built, so a kernel may read it from any thread.
struct FFTLinePlan {
  int32_t n = 0;
  int32_t count = 0;
  // Stage i = 0..count-1 combines `radix` transforms of `sofar` samples into transforms of
  // sofar·radix samples; `remain` such groups make up the line.
  int32_t sofar[kFFTMaxFactors] = {};
  int32_t radix[kFFTMaxFactors] = {};
  int32_t remain[kFFTMaxFactors] = {};
  // Offset of stage i's twiddles in `twiddles`: for d = 0..sofar-1 and b = 1..radix-1, the
  // pair (cos, −sin) of 2π·d·b/(sofar·radix), at [offset + 2·(d·(radix-1) + b-1)].
  int64_t twiddleOffset[kFFTMaxFactors] = {};
  // Work position k holds line sample gather[k] (mixed-radix digit reversal).
  std::unique_ptr<int32_t[]> gather;
  // The inverse: line sample x goes to work position scatter[x].
  std::unique_ptr<int32_t[]> scatter;
  std::unique_ptr<double[]> twiddles;
  // cos and sin of 2π·m/r for the direct odd transforms (radix 7 and 11), m = 0..r-1.
  double odd7Cos[7] = {}, odd7Sin[7] = {};
  double odd11Cos[11] = {}, odd11Sin[11] = {};
};

// The plan for lines of n samples (a supported size), or null when its tables cannot be
// allocated. Plans are kept per thread, a few lengths at a time, so repeated transforms of the
// same sizes build nothing; the plan stays valid until this thread asks for another length.
const FFTLinePlan* AcquireFFTLinePlan(int32_t n);

// Transforms lines [first, end) of the array: line l starts at data + l·lineStep and its
// samples are sampleStep apart. `work` is the variant's work line (WorkBytes of the plan).
// Forward, or the unscaled inverse (output k written to (n − k) mod n).
using FFTTransformLinesFn = void (*)(const FFTLinePlan& plan, FFTComplex* data, int64_t first,
                                     int64_t end, int64_t lineStep, int64_t sampleStep,
                                     bool inverse, void* work);

// One build of the line kernel. The scalar variant is the reference; SIMD variants transform
// several lines at once (one per lane) with the same arithmetic, each lane on its own line, so
// the result of a line never depends on which lines share its batch.
struct FFTKernelVariant {
  const char* name;
  int32_t lanes;
  FFTTransformLinesFn transformLines;
  // Bytes of the work line for lines of n samples.
  size_t WorkBytes(int32_t n) const { return static_cast<size_t>(n) * 16u * lanes + 64u; }
};

const FFTKernelVariant& FFTScalarKernel();
// The SIMD variants: four lines at a time with AVX2 and FMA, eight with AVX-512. Call only
// where the processor has those features (FFTKernelVariants asks).
const FFTKernelVariant* FFTAvx2Kernel();
const FFTKernelVariant* FFTAvx512Kernel();
// The variants this processor can run, the scalar one first; `count` receives their number.
const FFTKernelVariant* const* FFTKernelVariants(int32_t& count);
// The widest variant this processor runs, chosen once.
const FFTKernelVariant& SelectedFFTKernel();
