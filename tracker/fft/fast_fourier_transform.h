#pragma once

#include <cstddef>
#include <cstdint>

// Two-dimensional complex transforms for the tracker's correlator.
//
// An array of width × height complex samples is stored row by row (sample (x, y) at index
// y·width + x); every transform works in place on such an array. Line lengths must be
// supported sizes (IsSupportedSize); NextGoodSize rounds a wanted length up to one.

// One complex sample: two single-precision floats, the real part first.
struct FFTComplex {
  float re;
  float im;
};
static_assert(sizeof(FFTComplex) == 8, "complex samples are two packed floats");

class FastFourierTransform {
 public:
  FastFourierTransform() = default;
  FastFourierTransform(const FastFourierTransform&) = delete;
  FastFourierTransform& operator=(const FastFourierTransform&) = delete;
  virtual ~FastFourierTransform() = default;

  // Replaces the array by X(u, v) = Σy Σx x(x, y)·e^(−2πi(ux/width + vy/height)), unscaled.
  // Answers 1 on success; 0 for null data, a side below 1 or an unsupported side (the array
  // is then unchanged), and 0 when the work could not be done (the array is then not a valid
  // transform).
  virtual int32_t Forward2D(FFTComplex* data, int32_t width, int32_t height) = 0;
  // Replaces the array by Σv Σu X(u, v)·e^(+2πi(ux/width + vy/height)); divided by
  // width·height only when IsNormalized answers true. Answers as Forward2D.
  virtual int32_t Inverse2D(FFTComplex* data, int32_t width, int32_t height) = 0;
  // Whether lines of n samples can be transformed.
  virtual bool IsSupportedSize(int32_t n) const = 0;
  // Whether Inverse2D divides by width·height (so that it undoes Forward2D exactly).
  virtual bool IsNormalized() const = 0;

  // The smallest m ≥ n for which IsSupportedSize(m) holds (1 for n ≤ 1); 0 when no such m
  // fits in 32 bits.
  int32_t NextGoodSize(int32_t n) const;

  // Transform objects live in the platform allocator; operator new throws std::bad_alloc
  // when it fails.
  static void* operator new(size_t size);
  static void operator delete(void* block);
};

struct FFTKernelVariant;

// The mixed-radix transform: line lengths whose prime factors are at most 11. Inverse2D is
// not normalised: Inverse2D(Forward2D(x)) = width·height·x. Each pass forks its lines over
// the processors (FFTPassSlices) where it is large enough to gain from it; the result does not
// depend on how many there are. Holds no state that changes: one object may serve several
// callers at once.
class genericFFT final : public FastFourierTransform {
 public:
  // Runs the kernel variant chosen once for this processor (SelectedFFTKernel).
  genericFFT();
  // Runs the given variant (tests and benchmarks compare variants); it must be one of
  // FFTKernelVariants().
  explicit genericFFT(const FFTKernelVariant& kernel);

  int32_t Forward2D(FFTComplex* data, int32_t width, int32_t height) override;
  int32_t Inverse2D(FFTComplex* data, int32_t width, int32_t height) override;
  bool IsSupportedSize(int32_t n) const override;
  bool IsNormalized() const override { return false; }

 private:
  const FFTKernelVariant* kernel_;
};

// Room for the stage factors of any 32-bit length (at most 19 of them).
inline constexpr int32_t kFFTMaxFactors = 20;

// The stage factors of a line of n samples, first stage first, in factors[0..count-1].
// Radices are taken from 10, 8, 5, 4, 3, 2 (a final 2 after an 8 makes the two a 4·4), the
// rest by trial division. False (count 0 for n < 1) when a factor exceeds 11 or n < 1.
bool FactorizeFFTSize(int32_t n, int32_t& count, int32_t factors[kFFTMaxFactors]);

// How many slices a pass over a width × height array is cut into: one more per 4096 samples.
int32_t FFTPassSlices(int32_t width, int32_t height);
// Lines [first, end) of `lines` that fall to slice `slice` (0-based) of `slices`; empty for the
// surplus slices when there are more slices than lines. A pass moves every cut down to a
// multiple of its kernel's lanes before its slices transform their lines.
void FFTSliceLines(int32_t lines, int32_t slice, int32_t slices, int32_t& first, int32_t& end);
