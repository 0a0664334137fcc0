/*
 * Exercises the 2-D complex FFT, from its size and factor rules through line slicing to
 * transforms, accuracy and failed allocations. Transforms run in place on row-major planes and
 * report 1 for success and 0 for refusal or failure. Accuracy is judged against a direct DFT in
 * double precision, against the scalar kernel, and by a round trip that scales by width times
 * height. Most transform tests repeat for each kernel variant the library lists. The worker pool's
 * serial mode and the injected allocation failure outlive a single call, so a test that sets
 * either one must reset it before the next transform that should run normally.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "platform/kw/fork.h"
#include "platform/kw/memory.h"
#include "tracker/fft/fast_fourier_transform.h"
#include "tracker/fft/fft_plan.h"

namespace {

using Plane = std::vector<FFTComplex>;
using Reference = std::vector<std::complex<double>>;

// The same seed repeats the same samples, so a failing case can be rerun. The width is widened
// before the multiplication, which keeps the area from overflowing 32 bits.
Plane RandomPlane(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  Plane plane(static_cast<size_t>(width) * height);
  // Braced initialisers are evaluated left to right, so the two draws reach the two parts of a
  // sample in a fixed order.
  for (FFTComplex& sample : plane)
    sample = {unit(generator), unit(generator)};
  return plane;
}

// One direct DFT of every line of length n (stride apart, lines `lineStep` apart), in double.
void DirectLines(Reference& data, int32_t n, int32_t lines, int64_t sampleStep,
                 int64_t lineStep) {
  // Entry m holds e^(-2πi·m/n). The minus sign makes this the forward direction.
  std::vector<std::complex<double>> roots(n);
  for (int32_t m = 0; m < n; ++m)
    roots[m] = std::polar(1.0, -2.0 * std::numbers::pi * m / n);
  // Every output needs all n inputs, so results wait here until the line is finished; writing them
  // straight back would spoil the sums still to come.
  std::vector<std::complex<double>> line(n);
  for (int32_t l = 0; l < lines; ++l) {
    std::complex<double>* p = data.data() + l * lineStep;
    for (int32_t k = 0; k < n; ++k) {
      std::complex<double> sum = 0.0;
      // The roots repeat every n steps, so the exponent x·k is reduced modulo n: with n = 12, x =
      // 5 and k = 7, 35 becomes entry 11. The 64-bit product cannot overflow for large n.
      for (int32_t x = 0; x < n; ++x)
        sum += p[x * sampleStep] * roots[(static_cast<int64_t>(x) * k) % n];
      line[k] = sum;
    }
    for (int32_t k = 0; k < n; ++k)
      p[k * sampleStep] = line[k];
  }
}

// The forward 2-D transform computed directly in double precision: rows, then columns.
Reference DirectForward(const Plane& plane, int32_t width, int32_t height) {
  Reference data(plane.size());
  for (size_t i = 0; i < plane.size(); ++i)
    data[i] = {plane[i].re, plane[i].im};
  // Rows have adjacent samples and start a width apart; columns swap the two steps. In a plane 12
  // wide, column 3 reads indices 3, 15, 27 and so on.
  DirectLines(data, width, height, 1, width);
  DirectLines(data, height, width, width, 1);
  return data;
}

// Largest complex magnitude, not the largest single part; the tests multiply it into their
// tolerances. An empty plane gives 0.
double MaxAbs(const Plane& plane) {
  double most = 0.0;
  for (const FFTComplex& s : plane)
    most = std::max(most, std::abs(std::complex<double>(s.re, s.im)));
  return most;
}

// Walks the length of a, so b must be at least as long. The subtraction is done in float and
// widened afterwards.
double MaxDifference(const Plane& a, const Plane& b) {
  double most = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    most = std::max(most, std::abs(std::complex<double>(a[i].re - b[i].re, a[i].im - b[i].im)));
  return most;
}

// The library returns an array of pointers and fills in count; the pointers are copied, not the
// variants they point to. The scalar comparison test skips entry 0, so the order matters.
std::vector<const FFTKernelVariant*> Variants() {
  int32_t count = 0;
  const FFTKernelVariant* const* variants = FFTKernelVariants(count);
  return {variants, variants + count};
}

// Stricter than comparing floats: 0.0 and -0.0 differ here. The size check comes first so that
// memcmp never reads beyond the shorter plane.
bool SameBits(const Plane& a, const Plane& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// The worker pool in serial mode while it lives.
class SerialPool {
 public:
  // The destructor also runs when a failed ASSERT returns early from a test. It switches serial
  // mode off without regard to the earlier state, so these objects must not be nested.
  SerialPool() { KWWorkerPool::Instance().SetSerial(true); }
  ~SerialPool() { KWWorkerPool::Instance().SetSerial(false); }
  SerialPool(const SerialPool&) = delete;
  SerialPool& operator=(const SerialPool&) = delete;
};

TEST(FFTSizes, SupportedSizesHaveNoPrimeFactorAbove11) {
  genericFFT fft;
  for (int32_t n : {1, 7, 11, 12, 14, 16, 121, 1024})
    EXPECT_TRUE(fft.IsSupportedSize(n)) << n;
  for (int32_t n : {13, 17, 26, 169, 0, -4})
    EXPECT_FALSE(fft.IsSupportedSize(n)) << n;
  // Agrees with the round-trip test, where forward then inverse multiplies by the area.
  EXPECT_FALSE(fft.IsNormalized());
}

TEST(FFTSizes, NextGoodSizeRoundsUp) {
  genericFFT fft;
  // For 37, both 38 = 2·19 and 39 = 3·13 are skipped before 40. A size that is already good stays
  // as it is, and zero or negative requests give 1.
  const int32_t cases[][2] = {{13, 14}, {17, 18}, {23, 24}, {26, 27}, {29, 30}, {31, 32},
                              {37, 40}, {47, 48}, {51, 54}, {61, 63}, {64, 64}, {1, 1},
                              {0, 1},   {-5, 1}};
  for (const auto& [n, good] : cases)
    EXPECT_EQ(fft.NextGoodSize(n), good) << n;
  // 2^31 − 1 has prime factors above 11 and nothing above it fits.
  EXPECT_EQ(fft.NextGoodSize(std::numeric_limits<int32_t>::max()), 0);
}

TEST(FFTSizes, FactorLists) {
  // The order of factors is part of the expectation, not just their product: 48 must give 4, 3, 4.
  // Size 1 yields a single factor 1 rather than an empty list.
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> cases = {
      {1, {1}},          {12, {3, 4}},         {14, {7, 2}},     {16, {4, 4}},
      {20, {2, 10}},     {32, {4, 8}},         {54, {2, 3, 3, 3}}, {64, {8, 8}},
      {128, {4, 4, 8}},  {77, {11, 7}},        {250, {5, 5, 10}}, {48, {4, 3, 4}},
      {1162261467, std::vector<int32_t>(19, 3)}};  // 3^19, the longest list in 32 bits
  for (const auto& [n, expected] : cases) {
    // Starting at -1 shows whether the call really wrote the count.
    int32_t count = -1;
    int32_t factors[kFFTMaxFactors];
    ASSERT_TRUE(FactorizeFFTSize(n, count, factors)) << n;
    EXPECT_EQ(std::vector<int32_t>(factors, factors + count), expected) << n;
  }
  for (int32_t n : {13, 26, 0, -1}) {
    int32_t count = -1;
    int32_t factors[kFFTMaxFactors];
    EXPECT_FALSE(FactorizeFFTSize(n, count, factors)) << n;
    EXPECT_EQ(count, 0) << n;
  }
}

TEST(FFTSlices, OneMoreSlicePer4096Samples) {
  // The count is 1 plus the whole multiples of 4096 in the area: 54·54 = 2916 gives 1, and 256·256
  // = 65536 gives 1 + 16 = 17.
  EXPECT_EQ(FFTPassSlices(54, 54), 1);
  EXPECT_EQ(FFTPassSlices(64, 63), 1);
  EXPECT_EQ(FFTPassSlices(128, 64), 3);  // 8192 samples
  EXPECT_EQ(FFTPassSlices(256, 256), 17);
}

TEST(FFTSlices, SlicesCoverEveryLineOnce) {
  const int32_t cases[][2] = {{64, 3}, {128, 3}, {7, 7}, {2, 3}, {1, 17}, {250, 16}};
  for (const auto& [lines, slices] : cases) {
    std::vector<int32_t> covered(lines, 0);
    int32_t empty = 0;
    int32_t previousEnd = 0;
    for (int32_t slice = 0; slice < slices; ++slice) {
      int32_t first = -1;
      int32_t end = -1;
      FFTSliceLines(lines, slice, slices, first, end);
      // Each slice must begin where the last one ended, which rules out gaps and overlaps even for
      // empty slices.
      EXPECT_EQ(first, previousEnd);
      previousEnd = end;
      empty += first == end;
      for (int32_t line = first; line < end; ++line)
        ++covered[line];
    }
    EXPECT_EQ(previousEnd, lines);
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int32_t c) { return c == 1; }))
        << lines << " lines in " << slices << " slices";
    // With more slices than lines, the surplus slices transform nothing.
    EXPECT_EQ(empty, std::max(0, slices - lines));
  }
}

TEST(FFTTransform, ImpulseAtOriginIsOneEverywhere) {
  for (const FFTKernelVariant* variant : Variants()) {
    genericFFT fft(*variant);
    Plane plane(12 * 7, {0.0f, 0.0f});
    // Only the term at x = 0, y = 0 is non-zero and its root is 1, so each output equals the
    // impulse itself.
    plane[0] = {1.0f, 0.0f};
    ASSERT_EQ(fft.Forward2D(plane.data(), 12, 7), 1);
    for (const FFTComplex& s : plane) {
      EXPECT_FLOAT_EQ(s.re, 1.0f) << variant->name;
      EXPECT_FLOAT_EQ(s.im, 0.0f) << variant->name;
    }
  }
}

TEST(FFTTransform, ImpulseAtOneIsARotationInEveryRow) {
  const int32_t width = 20;
  const int32_t height = 9;
  for (const FFTKernelVariant* variant : Variants()) {
    genericFFT fft(*variant);
    Plane plane(width * height, {0.0f, 0.0f});
    // The impulse sits in column 1 of row 0, so the result turns with u and does not depend on v.
    // At u = 5 of 20 the angle is -π/2 and the value -i; a wrong sign would give +i, and swapped
    // axes would make it vary by row.
    plane[1] = {1.0f, 0.0f};
    ASSERT_EQ(fft.Forward2D(plane.data(), width, height), 1);
    for (int32_t v = 0; v < height; ++v) {
      for (int32_t u = 0; u < width; ++u) {
        const double angle = -2.0 * std::numbers::pi * u / width;
        EXPECT_NEAR(plane[v * width + u].re, std::cos(angle), 1e-6) << variant->name;
        EXPECT_NEAR(plane[v * width + u].im, std::sin(angle), 1e-6) << variant->name;
      }
    }
  }
}

TEST(FFTTransform, OneByOneIsUnchanged) {
  genericFFT fft;
  FFTComplex sample{0.25f, -3.5f};
  ASSERT_EQ(fft.Forward2D(&sample, 1, 1), 1);
  EXPECT_EQ(sample.re, 0.25f);
  EXPECT_EQ(sample.im, -3.5f);
  ASSERT_EQ(fft.Inverse2D(&sample, 1, 1), 1);
  EXPECT_EQ(sample.re, 0.25f);
  EXPECT_EQ(sample.im, -3.5f);
}

TEST(FFTTransform, RefusesBadInputAndLeavesTheArray) {
  genericFFT fft;
  const Plane original = RandomPlane(13, 12, 5);
  Plane plane = original;
  // The bad size 13 is tried once as the width and once as the height, so both must be checked
  // before the first pass changes any sample.
  EXPECT_EQ(fft.Forward2D(plane.data(), 13, 12), 0);
  EXPECT_EQ(fft.Inverse2D(plane.data(), 12, 13), 0);
  EXPECT_EQ(fft.Forward2D(plane.data(), 0, 12), 0);
  EXPECT_EQ(fft.Inverse2D(plane.data(), 12, -1), 0);
  EXPECT_TRUE(SameBits(plane, original));
  // The sizes are valid here, which leaves the null pointer as the only reason to refuse.
  EXPECT_EQ(fft.Forward2D(nullptr, 12, 12), 0);
  EXPECT_EQ(fft.Inverse2D(nullptr, 12, 12), 0);
}

// Sizes that use every butterfly: 2, 3, 4, 5, 7, 8, 10 and 11.
struct Size {
  int32_t width;
  int32_t height;
};
// By the factor lists tested above, 54 brings in 2 and 3, 12 brings 3 and 4, 250 brings 5 and 10,
// 64 brings 8, and 77 brings 7 and 11.
const Size kAccuracySizes[] = {{1, 1},    {7, 11},    {12, 20},   {10, 8},   {54, 54},
                               {121, 64}, {77, 110}, {250, 250}, {256, 256}};

TEST(FFTAccuracy, ForwardMatchesADirectDoubleTransform) {
  for (const Size size : kAccuracySizes) {
    const Plane input = RandomPlane(size.width, size.height, 11);
    const Reference reference = DirectForward(input, size.width, size.height);
    // The tolerance is relative to the largest coefficient, because a coefficient near zero can
    // have a large relative error from rounding alone.
    double largest = 0.0;
    for (const std::complex<double>& r : reference)
      largest = std::max(largest, std::abs(r));
    for (const FFTKernelVariant* variant : Variants()) {
      genericFFT fft(*variant);
      Plane plane = input;
      ASSERT_EQ(fft.Forward2D(plane.data(), size.width, size.height), 1);
      double worst = 0.0;
      for (size_t i = 0; i < plane.size(); ++i)
        worst = std::max(worst, std::abs(std::complex<double>(plane[i].re, plane[i].im) -
                                         reference[i]));
      EXPECT_LE(worst, 1e-5 * largest)
          << variant->name << " " << size.width << "x" << size.height;
    }
  }
}

TEST(FFTAccuracy, InverseOfForwardScalesByTheArea) {
  for (const Size size : kAccuracySizes) {
    const Plane input = RandomPlane(size.width, size.height, 12);
    // Neither direction divides, so a 12 × 20 plane comes back 240 times as large, and the
    // tolerance grows by the same factor.
    const double area = static_cast<double>(size.width) * size.height;
    for (const FFTKernelVariant* variant : Variants()) {
      genericFFT fft(*variant);
      Plane plane = input;
      ASSERT_EQ(fft.Forward2D(plane.data(), size.width, size.height), 1);
      ASSERT_EQ(fft.Inverse2D(plane.data(), size.width, size.height), 1);
      double worst = 0.0;
      for (size_t i = 0; i < plane.size(); ++i)
        worst = std::max(worst, std::abs(std::complex<double>(plane[i].re - area * input[i].re,
                                                              plane[i].im - area * input[i].im)));
      EXPECT_LE(worst, 1e-5 * area * MaxAbs(input))
          << variant->name << " " << size.width << "x" << size.height;
    }
  }
}

TEST(FFTAccuracy, SimdVariantsAgreeWithTheScalarKernel) {
  const std::vector<const FFTKernelVariant*> variants = Variants();
  for (const Size size : kAccuracySizes) {
    const Plane input = RandomPlane(size.width, size.height, 13);
    genericFFT scalar(FFTScalarKernel());
    Plane expectedForward = input;
    ASSERT_EQ(scalar.Forward2D(expectedForward.data(), size.width, size.height), 1);
    // The inverse starts from the input, not from the forward result, so a forward error cannot
    // show up as an inverse one.
    Plane expectedInverse = input;
    ASSERT_EQ(scalar.Inverse2D(expectedInverse.data(), size.width, size.height), 1);
    for (size_t v = 1; v < variants.size(); ++v) {
      genericFFT fft(*variants[v]);
      Plane forward = input;
      ASSERT_EQ(fft.Forward2D(forward.data(), size.width, size.height), 1);
      EXPECT_LE(MaxDifference(forward, expectedForward), 1e-5 * MaxAbs(expectedForward))
          << variants[v]->name << " " << size.width << "x" << size.height;
      Plane inverse = input;
      ASSERT_EQ(fft.Inverse2D(inverse.data(), size.width, size.height), 1);
      EXPECT_LE(MaxDifference(inverse, expectedInverse), 1e-5 * MaxAbs(expectedInverse))
          << variants[v]->name << " " << size.width << "x" << size.height;
    }
  }
}

TEST(FFTAccuracy, SerialAndForkedRunsAreBitIdentical) {
  // From one slice (54 × 54) to seventeen (256 × 256), with partial lane batches.
  const Size sizes[] = {{54, 54}, {121, 64}, {77, 110}, {250, 250}, {256, 256}, {10, 1000}};
  for (const Size size : sizes) {
    const Plane input = RandomPlane(size.width, size.height, 14);
    for (const FFTKernelVariant* variant : Variants()) {
      genericFFT fft(*variant);
      Plane forked = input;
      ASSERT_EQ(fft.Forward2D(forked.data(), size.width, size.height), 1);
      // Both inverses continue from their own forward result, so they can only be expected to
      // match bit for bit if the forward results do.
      Plane forkedInverse = forked;
      ASSERT_EQ(fft.Inverse2D(forkedInverse.data(), size.width, size.height), 1);
      Plane serial = input;
      Plane serialInverse;
      {
        // The inner scope ends serial mode before the next variant makes its forked run.
        SerialPool serialPool;
        ASSERT_EQ(fft.Forward2D(serial.data(), size.width, size.height), 1);
        serialInverse = serial;
        ASSERT_EQ(fft.Inverse2D(serialInverse.data(), size.width, size.height), 1);
      }
      EXPECT_TRUE(SameBits(serial, forked)) << variant->name << " " << size.width << "x"
                                            << size.height;
      EXPECT_TRUE(SameBits(serialInverse, forkedInverse))
          << variant->name << " " << size.width << "x" << size.height;
    }
  }
}

TEST(FFTFailure, ASliceWithoutItsWorkLineFailsThePass) {
  const int32_t width = 128;
  // Three slices of rows, cut at 21 and 42 and moved down to a multiple of the kernel's lanes
  // (up to 8): the first starts at row 0 and ends at row 16 at the least, the second holds
  // rows 24 to 39 at the least.
  const int32_t height = 64;
  const Plane input = RandomPlane(width, height, 15);
  genericFFT fft;
  {
    // Serial mode fixes the order in which slices ask for memory, so the injected failure hits a
    // known slice.
    SerialPool serialPool;
    // Plans are kept per thread: take them first so that the next allocation is a work line.
    Plane warm = input;
    ASSERT_EQ(fft.Forward2D(warm.data(), width, height), 1);

    Plane plane = input;
    InjectAllocFailureKW(1);
    EXPECT_EQ(fft.Forward2D(plane.data(), width, height), 0);
    InjectAllocFailureKW(0);
    // The first slice's rows are as they were; the other slices did their rows, and the
    // columns pass did not run.
    EXPECT_EQ(std::memcmp(plane.data(), input.data(), 16 * width * sizeof(FFTComplex)), 0);
    // Rows 24 and 39 belong to the second slice for any lane count up to 8. Row 40 falls in the
    // second or third depending on the lanes, but is transformed either way.
    for (const int32_t row : {24, 39, 40, 63})
      EXPECT_NE(std::memcmp(plane.data() + row * width, input.data() + row * width,
                            width * sizeof(FFTComplex)),
                0)
          << "row " << row;

    // The failed forward call left the plane partly transformed, so it is filled again.
    plane = input;
    InjectAllocFailureKW(2);  // the second slice of the columns pass
    EXPECT_EQ(fft.Inverse2D(plane.data(), width, height), 0);
    InjectAllocFailureKW(0);
  }
  // Forked, a failing slice fails the transform as well; afterwards all is well again.
  Plane plane = input;
  // With forked slices it is not fixed which one meets the failure, so only the return value is
  // checked.
  InjectAllocFailureKW(1);
  EXPECT_EQ(fft.Forward2D(plane.data(), width, height), 0);
  InjectAllocFailureKW(0);
  plane = input;
  EXPECT_EQ(fft.Forward2D(plane.data(), width, height), 1);
  EXPECT_EQ(fft.Inverse2D(plane.data(), width, height), 1);
  // The round trip must return the input times 128·64 = 8192, which also shows that the earlier
  // failures left the object usable.
  EXPECT_LE(MaxDifference(plane, [&] {
              Plane scaled = input;
              for (FFTComplex& s : scaled)
                s = {s.re * width * height, s.im * width * height};
              return scaled;
            }()),
            1e-5 * width * height * MaxAbs(input));
}

TEST(FFTObject, LivesInThePlatformAllocator) {
  InjectAllocFailureKW(1);
  // The delete releases the object if the expected exception does not come, so a failing test does
  // not leak.
  EXPECT_THROW(delete new genericFFT, std::bad_alloc);
  InjectAllocFailureKW(0);
  // Deleting through the base pointer needs a virtual destructor in FastFourierTransform.
  FastFourierTransform* fft = new genericFFT;
  EXPECT_EQ(fft->NextGoodSize(13), 14);
  delete fft;
}

}  // namespace
