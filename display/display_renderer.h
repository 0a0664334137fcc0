#pragma once

#include <cstdint>
#include <memory>

#include "display/bit_depth_lut.h"
#include "platform/kw/bitmap.h"

// Source layouts of the display renderers: bytes per pixel and the component type a pixel
// unpacks to (components in the bitmap's order, alpha last).
struct KWBufferRGBA8 {
  using Component = uint8_t;
  static constexpr int32_t kBytes = 4;
  static constexpr KWBitmapType kType = kwBitmapRGBA8;
};
struct KWBufferRGBA10 {
  using Component = uint16_t;
  static constexpr int32_t kBytes = 5;
  static constexpr KWBitmapType kType = kwBitmapRGBA10;
};
struct KWBufferRGBA12 {
  using Component = uint16_t;
  static constexpr int32_t kBytes = 6;
  static constexpr KWBitmapType kType = kwBitmapRGBA12;
};
struct KWBufferRGBA16 {
  using Component = uint16_t;
  static constexpr int32_t kBytes = 8;
  static constexpr KWBitmapType kType = kwBitmapRGBA16;
};
struct KWBufferRGBAFloat {
  using Component = float;
  static constexpr int32_t kBytes = 16;
  static constexpr KWBitmapType kType = kwBitmapRGBAFloat;
};

// One depth's conversion of source rows into 8-bit RGBA rows through a view LUT.
class DisplayRendererInterface {
 public:
  virtual ~DisplayRendererInterface() = default;
  // Rebuilds the three per-colour tables or records from the set at time 0.
  virtual int32_t Setup(const BitDepthParams* params) = 0;
  // `count` pixels into `dst` (four bytes each). With `offsets`, entry k is the byte offset
  // of the k-th source pixel from `src`, and a negative entry writes four zero bytes;
  // without, the k-th pixel is the one at index x >> 16, x starting at `xStart` and
  // advancing by `xStep` (16.16 fixed point).
  virtual void RenderRow(const void* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                         int32_t count, const int32_t* offsets) const = 0;
  // Three 8-bit values through LUT 0, 1 and 2 (read as the source depth's equivalent values
  // on the deeper variants).
  virtual void MapColor(uint8_t* c0, uint8_t* c1, uint8_t* c2) const = 0;
};

// The front the display generator and the view-LUT palette use: it owns the implementation
// for the current source maximum (and, for float sources, LUT kind) and keeps it across
// set-ups of the same depth.
//
// Setup runs on the calling thread and must not overlap a conversion; RenderRow and MapColor
// only read, so one renderer set up on the calling thread can be shared by the display
// generator's slices.
class DisplayRenderer {
 public:
  DisplayRenderer() = default;
  DisplayRenderer(const DisplayRenderer&) = delete;
  DisplayRenderer& operator=(const DisplayRenderer&) = delete;
  virtual ~DisplayRenderer();

  // `sourceMaximum`: 255, 1023, 4095 or 65535 for integer sources, 1 for floats. Builds a
  // new implementation when there is none or the maximum (or a float source's kind)
  // changed, then rebuilds the tables unless they were built from a set with the same
  // build key (BitDepthParams::BuildKey) by the previous Setup. KWAssertFail, leaving the
  // renderer empty, for another maximum, a float kind outside 0..3 or a failed allocation.
  virtual int32_t Setup(int32_t sourceMaximum, const BitDepthParams* params);
  // An empty renderer writes transparent black.
  virtual void RenderRow(const void* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                         int32_t count, const int32_t* offsets) const;
  // An empty renderer leaves the values as they are.
  virtual void MapColor(uint8_t* c0, uint8_t* c1, uint8_t* c2) const;

  const DisplayRendererInterface* GetImplementation() const { return implementation_.get(); }
  // How many times Setup has rebuilt the tables.
  int64_t GetBuildCount() const { return builds_; }

 private:
  std::unique_ptr<DisplayRendererInterface> implementation_;
  int32_t lutKind_ = 0;
  int32_t sourceMaximum_ = 0;
  // The key the current tables were built from; valid only while `built_`.
  BitDepthParams::BuildKey builtKey_;
  bool built_ = false;
  int64_t builds_ = 0;
};

// The implementation for one source layout and one per-colour LUT object: a table of
// bit_depth_lut.h or a float record.
template <class Buffer, class Pixel, class Lut>
class DisplayRendererImp : public DisplayRendererInterface {
 public:
  // Null when a LUT object cannot be allocated.
  static std::unique_ptr<DisplayRendererImp> Create();

  int32_t Setup(const BitDepthParams* params) override;
  void RenderRow(const void* src, uint8_t* dst, int32_t xStart, int32_t xStep, int32_t count,
                 const int32_t* offsets) const override;
  void MapColor(uint8_t* c0, uint8_t* c1, uint8_t* c2) const override;

  const Lut& GetLut(int32_t channel) const { return *luts_[channel]; }

 private:
  DisplayRendererImp() = default;
  uint8_t Convert(int32_t channel, Pixel value) const;
  void ConvertPixel(const uint8_t* pixel, uint8_t* out) const;
  // Float sources only: `count` pixels from `src` at unit steps.
  void ConvertFloatRun(const uint8_t* src, uint8_t* dst, int32_t count) const;
  // 16-bit sources only: a row at any step, without offsets.
  void ConvertRow16(const uint8_t* row, uint8_t* dst, int32_t xStart, int32_t xStep,
                    int32_t count) const;

  std::unique_ptr<Lut> luts_[3];
};

using DisplayRenderer8 =
    DisplayRendererImp<KWBufferRGBA8, uint8_t, SingleBasicLUT<unsigned char, unsigned char, 256>>;
using DisplayRenderer10 = DisplayRendererImp<KWBufferRGBA10, uint16_t,
                                             SingleBasicLUT<unsigned short, unsigned char, 1024>>;
using DisplayRenderer12 = DisplayRendererImp<KWBufferRGBA12, uint16_t,
                                             SingleBasicLUT<unsigned short, unsigned char, 4096>>;
using DisplayRenderer16 = DisplayRendererImp<KWBufferRGBA16, uint16_t,
                                             SingleBasic4kLUT<unsigned short, unsigned char, 65536>>;
using DisplayRendererFloatCurve =
    DisplayRendererImp<KWBufferRGBAFloat, float, SingleBasic4kLUT<float, unsigned char, 1>>;
using DisplayRendererFloatLogToLin =
    DisplayRendererImp<KWBufferRGBAFloat, float, FloatLogToLinLut<0>>;
using DisplayRendererFloatLinToLog =
    DisplayRendererImp<KWBufferRGBAFloat, float, FloatLinToLogLut<0>>;
using DisplayRendererFloatGamma = DisplayRendererImp<KWBufferRGBAFloat, float, FloatGammaLut<0>>;

extern template class DisplayRendererImp<KWBufferRGBA8, uint8_t,
                                         SingleBasicLUT<unsigned char, unsigned char, 256>>;
extern template class DisplayRendererImp<KWBufferRGBA10, uint16_t,
                                         SingleBasicLUT<unsigned short, unsigned char, 1024>>;
extern template class DisplayRendererImp<KWBufferRGBA12, uint16_t,
                                         SingleBasicLUT<unsigned short, unsigned char, 4096>>;
extern template class DisplayRendererImp<KWBufferRGBA16, uint16_t,
                                         SingleBasic4kLUT<unsigned short, unsigned char, 65536>>;
extern template class DisplayRendererImp<KWBufferRGBAFloat, float,
                                         SingleBasic4kLUT<float, unsigned char, 1>>;
extern template class DisplayRendererImp<KWBufferRGBAFloat, float, FloatLogToLinLut<0>>;
extern template class DisplayRendererImp<KWBufferRGBAFloat, float, FloatLinToLogLut<0>>;
extern template class DisplayRendererImp<KWBufferRGBAFloat, float, FloatGammaLut<0>>;
