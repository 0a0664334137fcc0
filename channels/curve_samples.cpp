/*
 * Fills interleaved value and frame buffers through one shared cursor, which StartIterator places
 * and the increment moves by a whole stride.
 */
#include "channels/curve_samples.h"

#include <new>

ZPCurveSamples::ZPCurveSamples(int32_t count, int32_t stride, int32_t startFrame,
                               int32_t endFrame)
    : startFrame_(startFrame), endFrame_(endFrame) {
  if (count < 1 || stride < 1) return;
  const int64_t size = static_cast<int64_t>(count) * stride;
  values_.reset(new (std::nothrow) double[static_cast<size_t>(size)]());
  frames_.reset(new (std::nothrow) int32_t[static_cast<size_t>(size)]());
  // Both buffers or neither: count_ and stride_ then stay 0, so Fits refuses every write.
  if (!values_ || !frames_) {
    values_.reset();
    frames_.reset();
    return;
  }
  count_ = count;
  stride_ = stride;
}

int32_t ZPCurveSamples::GetKeyframe(int32_t i) const {
  if (i < 0 || i >= count_) return 0;
  return frames_[static_cast<size_t>(static_cast<int64_t>(i) * stride_)];
}

// A component outside the stride parks the cursor at -1, which turns writes into no-ops.
void ZPCurveSamples::StartIterator(int32_t k) { cursor_ = k >= 0 && k < stride_ ? k : -1; }

void ZPCurveSamples::operator++(int) {
  if (cursor_ >= 0) cursor_ += stride_;
}

void ZPCurveSamples::SetSample(double value, int32_t frame) {
  if (!Fits(1)) return;
  values_[static_cast<size_t>(cursor_)] = value;
  frames_[static_cast<size_t>(cursor_)] = frame;
}

void ZPCurveSamples::SetSamples(const double* values, int32_t frame) {
  // Needs room for a whole sample: with count 4 and stride 3, a cursor at 10 writes nothing, since
  // 13 exceeds 12.
  if (!values || !Fits(stride_)) return;
  for (int64_t k = 0; k < stride_; ++k) {
    values_[static_cast<size_t>(cursor_ + k)] = values[k];
    frames_[static_cast<size_t>(cursor_ + k)] = frame;
  }
}

void ZPCurveSamples::FillConstant(double value) {
  for (; Fits(1); (*this)++) SetSample(value, 0);
}
