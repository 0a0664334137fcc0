#include "tracker/fft/fft_plan.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <utility>

namespace {

std::unique_ptr<FFTLinePlan> BuildPlan(int32_t n) {
  auto plan = std::unique_ptr<FFTLinePlan>(new (std::nothrow) FFTLinePlan);
  if (plan == nullptr)
    return nullptr;
  int32_t factors[kFFTMaxFactors];
  if (!FactorizeFFTSize(n, plan->count, factors))
    return nullptr;
  plan->n = n;
  int64_t sofar = 1;
  int64_t remain = n;
  int64_t twiddleCount = 0;
  for (int32_t i = 0; i < plan->count; ++i) {
    remain /= factors[i];
    plan->sofar[i] = static_cast<int32_t>(sofar);
    plan->radix[i] = factors[i];
    plan->remain[i] = static_cast<int32_t>(remain);
    plan->twiddleOffset[i] = twiddleCount;
    twiddleCount += 2 * sofar * (factors[i] - 1);
    sofar *= factors[i];
  }
  plan->gather.reset(new (std::nothrow) int32_t[n]);
  plan->scatter.reset(new (std::nothrow) int32_t[n]);
  plan->twiddles.reset(new (std::nothrow) double[std::max<int64_t>(twiddleCount, 1)]);
  if (plan->gather == nullptr || plan->scatter == nullptr || plan->twiddles == nullptr)
    return nullptr;

  // Decimation in time: the sub-transform that stage i combines from position k is made of
  // the samples whose stage-i digit is (k / sofar) mod radix, so work position k reads the
  // sample Σi ((k / sofar[i]) mod radix[i]) · remain[i].
  for (int32_t k = 0; k < n; ++k) {
    int64_t source = 0;
    for (int32_t i = 0; i < plan->count; ++i)
      source += static_cast<int64_t>((k / plan->sofar[i]) % plan->radix[i]) * plan->remain[i];
    plan->gather[k] = static_cast<int32_t>(source);
    plan->scatter[source] = k;
  }

  // Each twiddle straight from cos and sin in double precision, not by rotation, so that long
  // lines lose nothing to accumulated rounding.
  for (int32_t i = 0; i < plan->count; ++i) {
    const int64_t s = plan->sofar[i];
    const int64_t r = plan->radix[i];
    double* tw = plan->twiddles.get() + plan->twiddleOffset[i];
    for (int64_t d = 0; d < s; ++d) {
      for (int64_t b = 1; b < r; ++b) {
        // Reduce d·b modulo the span first: the angle stays small and exact.
        const double angle = 2.0 * std::numbers::pi * static_cast<double>((d * b) % (s * r)) /
                             static_cast<double>(s * r);
        *tw++ = std::cos(angle);
        *tw++ = -std::sin(angle);
      }
    }
  }
  for (int32_t m = 0; m < 7; ++m) {
    plan->odd7Cos[m] = std::cos(2.0 * std::numbers::pi * m / 7.0);
    plan->odd7Sin[m] = std::sin(2.0 * std::numbers::pi * m / 7.0);
  }
  for (int32_t m = 0; m < 11; ++m) {
    plan->odd11Cos[m] = std::cos(2.0 * std::numbers::pi * m / 11.0);
    plan->odd11Sin[m] = std::sin(2.0 * std::numbers::pi * m / 11.0);
  }
  return plan;
}

// A few plans per thread, most recently used first: the correlator alternates between its
// plane's two sides, and a worker thread serves every pass.
constexpr int kCachedPlans = 4;
thread_local std::unique_ptr<FFTLinePlan> tPlans[kCachedPlans];

} // namespace

const FFTLinePlan* AcquireFFTLinePlan(int32_t n) {
  int found = kCachedPlans - 1;
  for (int i = 0; i < kCachedPlans; ++i) {
    if (tPlans[i] != nullptr && tPlans[i]->n == n) {
      found = i;
      break;
    }
  }
  if (tPlans[found] == nullptr || tPlans[found]->n != n) {
    tPlans[found] = BuildPlan(n);
    if (tPlans[found] == nullptr)
      return nullptr;
  }
  for (int i = found; i > 0; --i)
    std::swap(tPlans[i], tPlans[i - 1]);
  return tPlans[0].get();
}

const FFTKernelVariant* const* FFTKernelVariants(int32_t& count) {
  struct List {
    const FFTKernelVariant* variants[3];
    int32_t count;
  };
  static const List list = [] {
    List made{{&FFTScalarKernel(), nullptr, nullptr}, 1};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
      made.variants[made.count++] = FFTAvx2Kernel();
      if (__builtin_cpu_supports("avx512f"))
        made.variants[made.count++] = FFTAvx512Kernel();
    }
    return made;
  }();
  count = list.count;
  return list.variants;
}

const FFTKernelVariant& SelectedFFTKernel() {
  static const FFTKernelVariant& selected = [&]() -> const FFTKernelVariant& {
    int32_t count = 0;
    const FFTKernelVariant* const* variants = FFTKernelVariants(count);
    return *variants[count - 1];
  }();
  return selected;
}
