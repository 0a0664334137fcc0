#pragma once

#include <cstdint>
#include <memory>

// A buffer a channel curve is sampled into for drawing. The stride interleaves several curves:
// component k of sample i is at index i * stride + k, in the value and in the frame buffer.
// Writes through the cursors stop at the end of the buffers.
//
// Main thread only.
class ZPCurveSamples {
 public:
  // Buffers of count * stride entries, zeroed, cursors at component 0 of sample 0. A count or
  // stride below 1, or a failed allocation, leaves no buffers (GetCurve is null).
  ZPCurveSamples(int32_t count, int32_t stride, int32_t startFrame, int32_t endFrame);
  ZPCurveSamples(const ZPCurveSamples&) = delete;
  ZPCurveSamples& operator=(const ZPCurveSamples&) = delete;
  virtual ~ZPCurveSamples() = default;

  int32_t GetNbSamples() const { return count_; }
  int32_t GetStride() const { return stride_; }
  int32_t GetStartFrame() const { return startFrame_; }
  int32_t GetEndFrame() const { return endFrame_; }
  double* GetCurve() const { return values_.get(); }
  // The frame of sample i, component 0; 0 out of range.
  int32_t GetKeyframe(int32_t i) const;

  // Both cursors to component k of sample 0.
  void StartIterator(int32_t k);
  // Both cursors to the next sample.
  void operator++(int);
  // One value and one frame at the cursors.
  void SetSample(double value, int32_t frame);
  // `stride` values from `values`, and the frame in each of the stride frame entries.
  void SetSamples(const double* values, int32_t frame);
  // From the cursors on, every sample gets the value and frame 0; the cursors end past them.
  void FillConstant(double value);

 private:
  int64_t Size() const { return static_cast<int64_t>(count_) * stride_; }
  bool Fits(int64_t entries) const { return cursor_ >= 0 && cursor_ + entries <= Size(); }

  std::unique_ptr<double[]> values_;
  std::unique_ptr<int32_t[]> frames_;
  int64_t cursor_ = 0;  // the entry both cursors are at
  int32_t count_ = 0;
  int32_t stride_ = 0;
  int32_t startFrame_ = 0;
  int32_t endFrame_ = 0;
};
