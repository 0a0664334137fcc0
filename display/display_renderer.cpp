/*
 * Converts rows of 8, 10, 12 or 16-bit or float RGBA pixels to 8-bit RGBA through one LUT per
 * colour; alpha skips the LUTs and is only reduced to 8 bits. DisplayRenderer::Setup chooses a
 * DisplayRendererImp instantiation from the source maximum and, for floats, the LUT kind; Create
 * allocates its luts_ and its own Setup fills them. RenderRow then goes pixel by pixel through
 * ConvertPixel and Convert, or takes a bulk loop for float and 16-bit rows. MapColor sends single
 * 8-bit values through the same LUTs. The conversions only read luts_, so set-up has to come
 * before them.
 */
#include "display/display_renderer.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "display/renderer_rows.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kwclass/assert_fail.h"

namespace {

// Float LUT objects that evaluate per component rather than index a table.
template <class Lut>
constexpr bool kIsRecord = std::is_same_v<Lut, FloatGammaLut<0>> ||
                           std::is_same_v<Lut, FloatLogToLinLut<0>> ||
                           std::is_same_v<Lut, FloatLinToLogLut<0>>;

// Float alpha: trunc(a × 255) clamped to 0..255; NaN is transparent.
uint8_t FloatAlpha(float a) {
  // Written as a negation because every comparison with NaN is false: NaN fails a > 0 and leaves
  // here with the negatives.
  if (!(a > 0.0f)) return 0;
  // Large values and infinity must leave before the cast, which is undefined for a float outside
  // the target's range. Below 1 the product truncates: 0.5 gives 127.5, stored as 127.
  if (a >= 1.0f) return 255;
  return static_cast<uint8_t>(a * 255.0f);
}

}  // namespace

// Allocates the object and its three LUTs without throwing, so that failure reaches the caller as
// null.
template <class Buffer, class Pixel, class Lut>
std::unique_ptr<DisplayRendererImp<Buffer, Pixel, Lut>>
DisplayRendererImp<Buffer, Pixel, Lut>::Create() {
  std::unique_ptr<DisplayRendererImp> imp(new (std::nothrow) DisplayRendererImp());
  if (!imp) return nullptr;
  for (auto& lut : imp->luts_) {
    // Cleared, with the max index and output maximum of the class.
    lut.reset(new (std::nothrow) Lut());
    // Returning here destroys imp, which also frees the LUTs already allocated for earlier
    // colours.
    if (!lut) return nullptr;
  }
  return imp;
}

// Fills luts_ in place, one per colour. The 1 returned is what DisplayRenderer::Setup takes as
// leave to remember the build key.
template <class Buffer, class Pixel, class Lut>
int32_t DisplayRendererImp<Buffer, Pixel, Lut>::Setup(const BitDepthParams* params) {
  KW_ASSERT(params);
  for (int32_t channel = 0; channel < 3; ++channel) {
    if constexpr (kIsRecord<Lut>) {
      luts_[channel]->Setup(*params, channel, 0.0);
    } else {
      luts_[channel]->Build(*params, channel, 0.0);
    }
  }
  return 1;
}

// Looks up or evaluates one colour component; the LUT type settles at compile time which of the
// three forms is used.
template <class Buffer, class Pixel, class Lut>
uint8_t DisplayRendererImp<Buffer, Pixel, Lut>::Convert(int32_t channel, Pixel value) const {
  const Lut& lut = *luts_[channel];
  if constexpr (kIsRecord<Lut>) {
    return lut.Evaluate(value);
  } else if constexpr (std::is_same_v<Buffer, KWBufferRGBA16> ||
                       std::is_same_v<Buffer, KWBufferRGBAFloat>) {
    // These sources have more values than the table has entries, so Index reduces the value first.
    // For 16 bits it keeps the top 12: 65535 becomes entry 4095.
    return lut.table[Lut::Index(value)];
  } else {
    // The unpacked component of an 8, 10 or 12-bit pixel cannot exceed its table.
    return lut.table[value];
  }
}

// Converts one packed pixel to four bytes. Each depth unpacks its components its own way, then the
// first three go through Convert.
template <class Buffer, class Pixel, class Lut>
void DisplayRendererImp<Buffer, Pixel, Lut>::ConvertPixel(const uint8_t* pixel,
                                                          uint8_t* out) const {
  if constexpr (std::is_same_v<Buffer, KWBufferRGBA8>) {
    out[0] = Convert(0, pixel[0]);
    out[1] = Convert(1, pixel[1]);
    out[2] = Convert(2, pixel[2]);
    out[3] = pixel[3];
  } else if constexpr (std::is_same_v<Buffer, KWBufferRGBA10> ||
                       std::is_same_v<Buffer, KWBufferRGBA12>) {
    constexpr int bits = PackedBitsKW(Buffer::kType);
    uint32_t c[4];
    UnpackPixelKW(pixel, bits, c);
    out[0] = Convert(0, static_cast<Pixel>(c[0]));
    out[1] = Convert(1, static_cast<Pixel>(c[1]));
    out[2] = Convert(2, static_cast<Pixel>(c[2]));
    // Keeps the top 8 bits of alpha: at 10 bits the shift is 2 and 1023 becomes 255, at 12 bits it
    // is 4 and 4095 becomes 255.
    out[3] = static_cast<uint8_t>(c[3] >> (bits - 8));
  } else if constexpr (std::is_same_v<Buffer, KWBufferRGBA16>) {
    uint16_t c[4];
    // Copied rather than read through a cast pointer, since the row is only known as bytes and may
    // not be aligned for 16-bit access.
    std::memcpy(c, pixel, sizeof c);
    out[0] = Convert(0, c[0]);
    out[1] = Convert(1, c[1]);
    out[2] = Convert(2, c[2]);
    out[3] = static_cast<uint8_t>(c[3] >> 8);
  } else {
    float c[4];
    std::memcpy(c, pixel, sizeof c);
    out[0] = Convert(0, c[0]);
    out[1] = Convert(1, c[1]);
    out[2] = Convert(2, c[2]);
    out[3] = FloatAlpha(c[3]);
  }
}

template <class Buffer, class Pixel, class Lut>
void DisplayRendererImp<Buffer, Pixel, Lut>::ConvertFloatRun(const uint8_t* src, uint8_t* dst,
                                                             int32_t count) const {
  if constexpr (std::is_same_v<Lut, FloatGammaLut<0>>) {
    // Where the processor has a vector row and every colour has steps, it converts the row's
    // pixels in blocks; the scalar loops below take what it leaves.
    if (const ZPGammaRow row = ChooseGammaRowZP(); row != nullptr && count > 0) {
      ZPGammaSteps colours[3];
      bool stepped = true;
      // Stops at the first colour without steps; the vector row needs all three, so the whole run
      // then stays with the scalar loops.
      for (int32_t channel = 0; channel < 3 && stepped; ++channel) {
        ZPGammaSteps& c = colours[channel];
        stepped = luts_[channel]->GetSteps(&c.steps, &c.from, &c.to, &c.below, &c.above);
      }
      if (stepped) {
        const int32_t done = row(src, dst, count, colours);
        // Moves past the converted pixels, 16 source bytes and 4 output bytes each. This must come
        // before the component lambda, which captures src by value and would otherwise read from
        // the old start.
        src += static_cast<size_t>(done) * 16;
        dst += static_cast<size_t>(done) * 4;
        count -= done;
      }
    }
  }
  // Rows need not be float-aligned: components are read through memcpy (one load).
  auto component = [src](int32_t index) {
    float v;
    std::memcpy(&v, src + static_cast<size_t>(index) * sizeof(float), sizeof v);
    return v;
  };
  if constexpr (std::is_same_v<Buffer, KWBufferRGBAFloat>) {
    // A contiguous float row, one colour at a time: each loop holds one record or table and
    // one evaluation per pixel, and the alpha loop is plain enough for the compiler to
    // vectorise.
    for (int32_t channel = 0; channel < 3; ++channel) {
      const Lut& lut = *luts_[channel];
      for (int32_t k = 0; k < count; ++k) {
        const float v = component(k * 4 + channel);
        if constexpr (kIsRecord<Lut>) {
          dst[k * 4 + channel] = lut.Evaluate(v);
        } else {
          dst[k * 4 + channel] = lut.table[Lut::Index(v)];
        }
      }
    }
    for (int32_t k = 0; k < count; ++k) dst[k * 4 + 3] = FloatAlpha(component(k * 4 + 3));
  }
}

// Gives the same bytes as ConvertPixel, but loads each pixel as two 32-bit words and indexes the
// tables directly.
template <class Buffer, class Pixel, class Lut>
void DisplayRendererImp<Buffer, Pixel, Lut>::ConvertRow16(const uint8_t* row, uint8_t* dst,
                                                          int32_t xStart, int32_t xStep,
                                                          int32_t count) const {
  if constexpr (std::is_same_v<Buffer, KWBufferRGBA16>) {
    // The lookups below have no range check: a 16-bit value shifted right by 4 is at most 4095, so
    // the table needs exactly this size.
    static_assert(Lut::kSourceMaximum == 65535 && sizeof(Lut::table) == 4096);
    // The tables' own 12 KB stay in the first-level cache beside the streamed row, and each
    // byte is stored where it goes. Local pointers: the byte stores may alias anything, and the
    // tables must not be looked up again after each one.
    const uint8_t* red = luts_[0]->table;
    const uint8_t* green = luts_[1]->table;
    const uint8_t* blue = luts_[2]->table;
    // The conversion of ConvertPixel: the top 12 bits index the tables, as Lut::Index does.
    auto convert = [=](const uint8_t* pixel, uint8_t* out) {
      uint32_t low, high;
      std::memcpy(&low, pixel, 4);
      std::memcpy(&high, pixel + 4, 4);
      // On a little-endian processor the first component is the low half of the word. With low =
      // 0x80001230, red uses entry 0x123 and green, in the high half, entry 0x800.
      out[0] = red[(low & 0xFFFF) >> 4];
      out[1] = green[low >> 20];
      out[2] = blue[(high & 0xFFFF) >> 4];
      out[3] = static_cast<uint8_t>(high >> 24);
    };
    // A step of exactly one pixel never changes the fraction, so pixel k is the start's whole part
    // plus k: a start of 0x28000 reads pixels 2, 3, 4.
    if (xStep == 0x10000) {
      const uint8_t* first = row + (int64_t{xStart} >> 16) * Buffer::kBytes;
      for (int32_t k = 0; k < count; ++k)
        convert(first + static_cast<size_t>(k) * Buffer::kBytes, dst + static_cast<size_t>(k) * 4);
      return;
    }
    // 64 bits: a wide row's 16.16 position must not overflow.
    int64_t x = xStart;
    for (int32_t k = 0; k < count; ++k, x += xStep)
      convert(row + (x >> 16) * Buffer::kBytes, dst + static_cast<size_t>(k) * 4);
  }
}

// Offsets take precedence over start and step. The row's width is not passed in, so the caller
// must choose offsets, or start, step and count, that stay inside the row.
template <class Buffer, class Pixel, class Lut>
void DisplayRendererImp<Buffer, Pixel, Lut>::RenderRow(const void* src, uint8_t* dst,
                                                       int32_t xStart, int32_t xStep,
                                                       int32_t count,
                                                       const int32_t* offsets) const {
  const auto* row = static_cast<const uint8_t*>(src);
  if (offsets) {
    for (int32_t k = 0; k < count; ++k, dst += 4) {
      // Tested before any address is formed, so a negative entry never reads the source.
      if (offsets[k] < 0) {
        std::memset(dst, 0, 4);
        continue;
      }
      ConvertPixel(row + offsets[k], dst);
    }
    return;
  }
  if constexpr (std::is_same_v<Buffer, KWBufferRGBAFloat>) {
    // ConvertFloatRun reads consecutive pixels, so only a whole-pixel start with a unit step
    // qualifies; other float rows use the loop at the end.
    if (xStep == 0x10000 && (xStart & 0xFFFF) == 0) {
      ConvertFloatRun(row + static_cast<int64_t>(xStart >> 16) * Buffer::kBytes, dst, count);
      return;
    }
  }
  if constexpr (std::is_same_v<Buffer, KWBufferRGBA16>) {
    ConvertRow16(row, dst, xStart, xStep, count);
    return;
  }
  // 64 bits: a wide row's 16.16 position must not overflow.
  int64_t x = xStart;
  // Serves 8, 10 and 12-bit rows and the remaining float rows. From 0 with a step of 0x8000 it
  // reads pixels 0, 0, 1, 1, doubling the width.
  for (int32_t k = 0; k < count; ++k, dst += 4, x += xStep)
    ConvertPixel(row + (x >> 16) * Buffer::kBytes, dst);
}

// Widens each value to the source depth and converts it in place, so a palette colour gets the
// same LUT as an image pixel.
template <class Buffer, class Pixel, class Lut>
void DisplayRendererImp<Buffer, Pixel, Lut>::MapColor(uint8_t* c0, uint8_t* c1,
                                                      uint8_t* c2) const {
  uint8_t* values[3] = {c0, c1, c2};
  for (int32_t channel = 0; channel < 3; ++channel) {
    const uint32_t v = *values[channel];
    Pixel source;
    // The 8-bit value as the same fraction of the source's range.
    if constexpr (std::is_same_v<Buffer, KWBufferRGBA8>) {
      source = static_cast<Pixel>(v);
    } else if constexpr (std::is_same_v<Buffer, KWBufferRGBA10>) {
      // Adding 127 before dividing rounds to the nearest value: 128 gives 131071 / 255, which is
      // 514.
      source = static_cast<Pixel>((v * 1023 + 127) / 255);
    } else if constexpr (std::is_same_v<Buffer, KWBufferRGBA12>) {
      source = static_cast<Pixel>((v * 4095 + 127) / 255);
    } else if constexpr (std::is_same_v<Buffer, KWBufferRGBA16>) {
      // 65535 is 255 × 257, so this scaling is exact and needs no rounding: 0x80 becomes 0x8080.
      source = static_cast<Pixel>(v * 257);
    } else {
      source = static_cast<Pixel>(static_cast<float>(v) / 255.0f);
    }
    *values[channel] = Convert(channel, source);
  }
}

// The template bodies are defined here and the header declares these instantiations extern, so a
// new combination has to be added in both places.
template class DisplayRendererImp<KWBufferRGBA8, uint8_t,
                                  SingleBasicLUT<unsigned char, unsigned char, 256>>;
template class DisplayRendererImp<KWBufferRGBA10, uint16_t,
                                  SingleBasicLUT<unsigned short, unsigned char, 1024>>;
template class DisplayRendererImp<KWBufferRGBA12, uint16_t,
                                  SingleBasicLUT<unsigned short, unsigned char, 4096>>;
template class DisplayRendererImp<KWBufferRGBA16, uint16_t,
                                  SingleBasic4kLUT<unsigned short, unsigned char, 65536>>;
template class DisplayRendererImp<KWBufferRGBAFloat, float,
                                  SingleBasic4kLUT<float, unsigned char, 1>>;
template class DisplayRendererImp<KWBufferRGBAFloat, float, FloatLogToLinLut<0>>;
template class DisplayRendererImp<KWBufferRGBAFloat, float, FloatLinToLogLut<0>>;
template class DisplayRendererImp<KWBufferRGBAFloat, float, FloatGammaLut<0>>;

// ---------------------------------------------------------------------------------------------

namespace {

// The kind matters only for float sources, whose maximum is 1. Null means either an unsupported
// pair or a failed allocation, which is why Setup asks IsSupported first.
std::unique_ptr<DisplayRendererInterface> CreateImplementation(int32_t sourceMaximum,
                                                               int32_t kind) {
  switch (sourceMaximum) {
    case 255:
      return DisplayRenderer8::Create();
    case 1023:
      return DisplayRenderer10::Create();
    case 4095:
      return DisplayRenderer12::Create();
    case 65535:
      return DisplayRenderer16::Create();
    case 1:
      switch (kind) {
        case BitDepthParams::kCurve:
          return DisplayRendererFloatCurve::Create();
        case BitDepthParams::kLogToLin:
          return DisplayRendererFloatLogToLin::Create();
        case BitDepthParams::kLinToLog:
          return DisplayRendererFloatLinToLog::Create();
        case BitDepthParams::kGamma:
          return DisplayRendererFloatGamma::Create();
      }
  }
  // Also reached from the float case when the inner switch matches no kind.
  return nullptr;
}

// Must accept exactly the pairs CreateImplementation handles. The range test relies on kCurve
// being the lowest kind and kGamma the highest, with no gaps.
bool IsSupported(int32_t sourceMaximum, int32_t kind) {
  switch (sourceMaximum) {
    case 255:
    case 1023:
    case 4095:
    case 65535:
      return true;
    case 1:
      return kind >= BitDepthParams::kCurve && kind <= BitDepthParams::kGamma;
  }
  return false;
}

}  // namespace

DisplayRenderer::~DisplayRenderer() = default;

// Works in two stages: replace the implementation if its type no longer fits, then refill the
// tables unless the build key shows they are current.
int32_t DisplayRenderer::Setup(int32_t sourceMaximum, const BitDepthParams* params) {
  KW_ASSERT(params);
  const int32_t kind = params->GetLutKind();
  // An integer source uses one class for every kind, so a change of kind alone replaces the
  // implementation only for floats.
  const bool rebuild = !implementation_ || sourceMaximum != sourceMaximum_ ||
                       (sourceMaximum == 1 && kind != lutKind_);
  const BitDepthParams::BuildKey key = params->GetBuildKey();
  if (!rebuild && built_ && key == builtKey_) return 1;
  // Not built until the build below has finished: a failed one leaves no stale key behind.
  built_ = false;
  if (rebuild) {
    sourceMaximum_ = sourceMaximum;
    lutKind_ = kind;
    // Drops the old tables before allocating new ones, and leaves the renderer empty if an
    // assertion below fails; the null pointer then forces a rebuild at the next call.
    implementation_.reset();
    KW_ASSERT_MSG(IsSupported(sourceMaximum, kind), "unsupported source maximum or LUT kind");
    implementation_ = CreateImplementation(sourceMaximum, kind);
    KW_ASSERT_MSG(implementation_, "display renderer tables could not be allocated");
  }
  const int32_t result = implementation_->Setup(params);
  ++builds_;
  builtKey_ = key;
  // A zero result keeps the next call with the same key from taking the early return.
  built_ = result != 0;
  return result;
}

void DisplayRenderer::RenderRow(const void* src, uint8_t* dst, int32_t xStart, int32_t xStep,
                                int32_t count, const int32_t* offsets) const {
  if (!implementation_) {
    // The test keeps a negative count from turning into a huge size in the cast.
    if (count > 0) std::memset(dst, 0, static_cast<size_t>(count) * 4);
    return;
  }
  implementation_->RenderRow(src, dst, xStart, xStep, count, offsets);
}

void DisplayRenderer::MapColor(uint8_t* c0, uint8_t* c1, uint8_t* c2) const {
  if (implementation_) implementation_->MapColor(c0, c1, c2);
}
