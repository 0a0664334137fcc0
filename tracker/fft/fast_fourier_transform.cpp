#include "tracker/fft/fast_fourier_transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>

#include "platform/kw/fork.h"
#include "platform/kw/memory.h"
#include "tracker/fft/fft_plan.h"

void* FastFourierTransform::operator new(size_t size) {
  void* block = AllocMemKW(size, kwMemClear);
  if (block == nullptr)
    throw std::bad_alloc();
  return block;
}

void FastFourierTransform::operator delete(void* block) { FreeMemKW(block); }

int32_t FastFourierTransform::NextGoodSize(int32_t n) const {
  for (int32_t m = std::max(n, 1);; ++m) {
    if (IsSupportedSize(m))
      return m;
    if (m == std::numeric_limits<int32_t>::max())
      return 0;
  }
}

bool FactorizeFFTSize(int32_t n, int32_t& count, int32_t factors[kFFTMaxFactors]) {
  count = 0;
  if (n < 1)
    return false;
  if (n == 1) {
    factors[count++] = 1;
    return true;
  }
  // Collected last stage first, reversed at the end. A 32-bit length has at most 31 prime
  // factors, so the list has room before the 8·2 merge and the size check.
  int32_t found[32];
  int32_t numFound = 0;
  static constexpr int32_t kRadices[] = {10, 8, 5, 4, 3, 2};
  for (const int32_t radix : kRadices) {
    if (n == 1)
      break;
    while (n % radix == 0) {
      n /= radix;
      found[numFound++] = radix;
    }
  }
  // Two stages of 4 are cheaper than an 8 and a 2.
  if (numFound > 0 && found[numFound - 1] == 2) {
    for (int32_t i = numFound - 2; i >= 0; --i) {
      if (found[i] == 8) {
        found[i] = 4;
        found[numFound - 1] = 4;
        break;
      }
    }
  }
  // What remains has no factor 2, 3 or 5.
  for (int32_t k = 2; n > 1 && k < std::sqrt(static_cast<double>(n)) + 1.0; ++k) {
    while (n % k == 0) {
      n /= k;
      found[numFound++] = k;
    }
  }
  if (n > 1)
    found[numFound++] = n;
  for (int32_t i = 0; i < numFound; ++i) {
    if (found[i] > 11)
      return false;
  }
  if (numFound > kFFTMaxFactors)
    return false;
  for (int32_t i = 0; i < numFound; ++i)
    factors[i] = found[numFound - 1 - i];
  count = numFound;
  return true;
}

int32_t FFTPassSlices(int32_t width, int32_t height) {
  const int64_t samples = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0);
  return static_cast<int32_t>(std::min<int64_t>(samples / 4096 + 1,
                                                std::numeric_limits<int32_t>::max()));
}

void FFTSliceLines(int32_t lines, int32_t slice, int32_t slices, int32_t& first, int32_t& end) {
  first = static_cast<int32_t>(static_cast<int64_t>(lines) * slice / slices);
  end = static_cast<int32_t>(static_cast<int64_t>(lines) * (slice + 1) / slices);
}

namespace {

// A pass's serial time for ForkSizedKW: about a third of a nanosecond per sample and halving
// of the line length, as the FFT benchmark's one-processor rows take (a 128 x 128 pass in about
// 40 µs, a 110 x 110 one in about 28 µs).
int64_t PassNanoseconds(int32_t n, int32_t lines) {
  int64_t stages = 1;
  while ((int64_t{1} << stages) < n)
    ++stages;
  return int64_t{n} * lines * stages / 3;
}

// The lines of one slice with its ends moved down to a multiple of the kernel's lanes (the
// pass's end stays where it is). The kernel transforms `lanes` lines at a time, and a batch
// short of lines costs a whole one: slices cut anywhere would leave a short batch at the end of
// every slice (128 rows in five slices of 25 or 26 take 20 batches of 8, not 16). Moved alike
// on both sides of every cut, the slices still cover every line once.
void LaneSliceLines(int32_t lines, int32_t slice, int32_t slices, int32_t lanes, int32_t& first,
                    int32_t& end) {
  FFTSliceLines(lines, slice, slices, first, end);
  const auto down = [&](int32_t line) { return line >= lines ? lines : line - line % lanes; };
  first = down(first);
  end = down(end);
}

// One pass: `lines` lines of n samples in FFTPassSlices slices, forked where the pass is worth
// it. Each slice takes its plan and its own work line; a slice that cannot leaves its lines as
// they were, and the pass then answers 0.
int32_t RunPass(const FFTKernelVariant& kernel, FFTComplex* data, int32_t width, int32_t height,
                bool columns, bool inverse) {
  const int32_t n = columns ? height : width;
  const int32_t lines = columns ? width : height;
  if (n == 1)
    return 1;
  const int64_t lineStep = columns ? 1 : width;
  const int64_t sampleStep = columns ? width : 1;
  std::atomic<bool> failed{false};
  const KWForkJob job = [&](int32_t slice, int32_t slices) {
    int32_t first = 0;
    int32_t end = 0;
    LaneSliceLines(lines, slice, slices, kernel.lanes, first, end);
    if (first >= end)
      return;
    const FFTLinePlan* plan = AcquireFFTLinePlan(n);
    void* work = plan != nullptr ? AllocMemKW(kernel.WorkBytes(n), 0) : nullptr;
    if (work == nullptr) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    kernel.transformLines(*plan, data, first, end, lineStep, sampleStep, inverse, work);
    FreeMemKW(work);
  };
  // Small planes run their slices on the calling thread: the same lines, without the fork.
  ForkSizedKW(PassNanoseconds(n, lines), FFTPassSlices(width, height), job);
  return failed.load() ? 0 : 1;
}

} // namespace

genericFFT::genericFFT() : kernel_(&SelectedFFTKernel()) {}

genericFFT::genericFFT(const FFTKernelVariant& kernel) : kernel_(&kernel) {}

bool genericFFT::IsSupportedSize(int32_t n) const {
  int32_t count = 0;
  int32_t factors[kFFTMaxFactors];
  return FactorizeFFTSize(n, count, factors);
}

int32_t genericFFT::Forward2D(FFTComplex* data, int32_t width, int32_t height) {
  if (data == nullptr || !IsSupportedSize(width) || !IsSupportedSize(height))
    return 0;
  // A failed rows pass leaves nothing worth transforming further.
  if (!RunPass(*kernel_, data, width, height, false, false))
    return 0;
  return RunPass(*kernel_, data, width, height, true, false);
}

int32_t genericFFT::Inverse2D(FFTComplex* data, int32_t width, int32_t height) {
  if (data == nullptr || !IsSupportedSize(width) || !IsSupportedSize(height))
    return 0;
  if (!RunPass(*kernel_, data, width, height, true, true))
    return 0;
  return RunPass(*kernel_, data, width, height, false, true);
}
