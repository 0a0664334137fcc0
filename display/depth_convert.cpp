// Deep sources: the row conversions of every bitmap type into 8-bit RGBA, the view LUT's
// renderers shared by a Generate's slices, and the kernels that draw a slice through a
// converted row.

#include <algorithm>
#include <cstring>
#include <new>

#include "display/display_generator.h"
#include "display/display_kernels.h"
#include "display/display_renderer.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/memory.h"
#include "platform/kw/native_bitmap.h"

namespace {

// Source layouts: bytes per pixel and one pixel as an 8-bit RGBA word (red in bits 0 to 7).
// Without a LUT a deep component shows its top 8 bits; float is clamped and scaled.
struct From8 {
  static constexpr int32_t kBytes = 4;
  static uint32_t Word(const uint8_t* s) {
    uint32_t w;
    std::memcpy(&w, s, sizeof w);
    return w;
  }
};

// Four 10-bit components packed big-endian into 5 bytes.
struct From10 {
  static constexpr int32_t kBytes = 5;
  static uint32_t Word(const uint8_t* s) {
    const uint32_t r = s[0];
    const uint32_t g = (uint32_t{s[1]} << 2 | s[2] >> 6) & 0xFF;
    const uint32_t b = (uint32_t{s[2]} << 4 | s[3] >> 4) & 0xFF;
    const uint32_t a = (uint32_t{s[3]} << 6 | s[4] >> 2) & 0xFF;
    return r | g << 8 | b << 16 | a << 24;
  }
};

// Four 12-bit components packed big-endian into 6 bytes.
struct From12 {
  static constexpr int32_t kBytes = 6;
  static uint32_t Word(const uint8_t* s) {
    const uint32_t r = s[0];
    const uint32_t g = (uint32_t{s[1]} << 4 | s[2] >> 4) & 0xFF;
    const uint32_t b = s[3];
    const uint32_t a = (uint32_t{s[4]} << 4 | s[5] >> 4) & 0xFF;
    return r | g << 8 | b << 16 | a << 24;
  }
};

// Four little-endian 16-bit words: the high byte of each.
struct From16 {
  static constexpr int32_t kBytes = 8;
  static constexpr bool kComponentRun = true;
  static uint32_t Word(const uint8_t* s) {
    return uint32_t{s[1]} | uint32_t{s[3]} << 8 | uint32_t{s[5]} << 16 | uint32_t{s[7]} << 24;
  }
  // `count` contiguous pixels, one component at a time.
  static void Run(const uint8_t* __restrict s, uint8_t* __restrict d, int32_t count) {
    for (int32_t i = 0; i < count * 4; ++i)
      d[i] = s[2 * i + 1];
  }
};

// truncate(v × 255) with the product clamped to 0..255 first; NaN gives 0 (the clamps are
// written so that NaN fails the first one, and no float outside the byte range is converted).
inline uint32_t FloatByte(float v) {
  const float scaled = std::min(255.0f, std::max(0.0f, v * 255.0f));
  return static_cast<uint32_t>(static_cast<int32_t>(scaled));
}

struct FromFloat {
  static constexpr int32_t kBytes = 16;
  static constexpr bool kComponentRun = true;
  static uint32_t Word(const uint8_t* s) {
    float c[4];
    std::memcpy(c, s, sizeof c);
    return FloatByte(c[0]) | FloatByte(c[1]) << 8 | FloatByte(c[2]) << 16 | FloatByte(c[3]) << 24;
  }
  static void Run(const uint8_t* __restrict s, uint8_t* __restrict d, int32_t count) {
    for (int32_t i = 0; i < count * 4; ++i) {
      float v;
      std::memcpy(&v, s + size_t(i) * 4, sizeof v);
      d[i] = static_cast<uint8_t>(FloatByte(v));
    }
  }
};

// Layouts whose contiguous rows convert one component at a time (the others a pixel at a time).
template <class From>
concept ComponentRun = From::kComponentRun;

// `count` pixels of a source row into `dst`. With offsets, a negative entry gives four zero
// bytes: a pixel outside a layer is transparent black, never the buffer's earlier colour.
// Plain loops the compiler vectorises (gathers where the processor has them).
template <class From>
ZP_ROW_CLONES void ConvertRow(const uint8_t* __restrict src, uint8_t* __restrict dst,
                              int32_t xStart, int32_t xStep, int32_t count,
                              const int32_t* __restrict offsets) {
  if (count <= 0)
    return;
  if (offsets != nullptr) {
    for (int32_t k = 0; k < count; ++k) {
      const int32_t offset = offsets[k];
      const uint32_t word = From::Word(src + (offset < 0 ? 0 : offset));
      const uint32_t shown = offset < 0 ? 0u : word;
      std::memcpy(dst + size_t(k) * 4, &shown, 4);
    }
    return;
  }
  const uint8_t* first = src + (int64_t{xStart} >> 16) * From::kBytes;
  if constexpr (ComponentRun<From>) {
    if (xStep == 0x10000) {
      From::Run(first, dst, count);
      return;
    }
  }
  if (xStep == 0x10000) {
    for (int32_t k = 0; k < count; ++k) {
      const uint32_t word = From::Word(first + size_t(k) * From::kBytes);
      std::memcpy(dst + size_t(k) * 4, &word, 4);
    }
    return;
  }
  // Every position from the start, in 64 bits: a wide row's 16.16 position can pass 2^31.
  for (int32_t k = 0; k < count; ++k) {
    const int64_t x = int64_t{xStart} + int64_t{k} * xStep;
    const uint32_t word = From::Word(src + (x >> 16) * From::kBytes);
    std::memcpy(dst + size_t(k) * 4, &word, 4);
  }
}

// The per-row prefetch hook: the row's first sampled pixel and the bytes the samples span,
// when fewer than three source pixels make one display pixel.
void PrefetchSource(ZPDisplayGenerator& generator, const uint8_t* src, int32_t xStart,
                    int32_t xStep, int32_t count, int32_t pixelBytes) {
  if (xStep >= 0x30000)
    return;
  const int64_t bytes = (int64_t{xStep} * count >> 16) * pixelBytes;
  generator.Prefetch(src + (int64_t{xStart} >> 16) * pixelBytes,
                     static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, INT32_MAX)));
}

template <class From>
void Convert(ZPDisplayGenerator& generator, const uint8_t* src, uint8_t* dst, int32_t xStart,
             int32_t xStep, int32_t count, const int32_t* offsets) {
  PrefetchSource(generator, src, xStart, xStep, count, From::kBytes);
  ConvertRow<From>(src, dst, xStart, xStep, count, offsets);
}

// The source maximum a renderer is set up with: 1 stands for float.
int32_t SourceMaximum(KWBitmapType type) {
  return type == kwBitmapRGBAFloat ? 1 : (1 << GetBitsPerChannelKW(type)) - 1;
}

}  // namespace

void ZPDisplayGenerator::DepthConvert32(const uint8_t* src, uint8_t* dst, int32_t xStart,
                                        int32_t xStep, int32_t count, const int32_t* offsets) {
  Convert<From8>(*this, src, dst, xStart, xStep, count, offsets);
}

void ZPDisplayGenerator::DepthConvert40(const uint8_t* src, uint8_t* dst, int32_t xStart,
                                        int32_t xStep, int32_t count, const int32_t* offsets) {
  Convert<From10>(*this, src, dst, xStart, xStep, count, offsets);
}

void ZPDisplayGenerator::DepthConvert48(const uint8_t* src, uint8_t* dst, int32_t xStart,
                                        int32_t xStep, int32_t count, const int32_t* offsets) {
  Convert<From12>(*this, src, dst, xStart, xStep, count, offsets);
}

void ZPDisplayGenerator::DepthConvert64(const uint8_t* src, uint8_t* dst, int32_t xStart,
                                        int32_t xStep, int32_t count, const int32_t* offsets) {
  Convert<From16>(*this, src, dst, xStart, xStep, count, offsets);
}

void ZPDisplayGenerator::DepthConvertFloat(const uint8_t* src, uint8_t* dst, int32_t xStart,
                                           int32_t xStep, int32_t count, const int32_t* offsets) {
  Convert<FromFloat>(*this, src, dst, xStart, xStep, count, offsets);
}

ZPDisplayGenerator::DepthConvertFunc ZPDisplayGenerator::GetConvertFunc(const KWBitmap* bitmap) {
  if (bitmap == nullptr)
    return nullptr;
  switch (bitmap->type) {
  case kwBitmapRGBA8:
    return &ZPDisplayGenerator::DepthConvert32;
  case kwBitmapRGBA10:
    return &ZPDisplayGenerator::DepthConvert40;
  case kwBitmapRGBA12:
    return &ZPDisplayGenerator::DepthConvert48;
  case kwBitmapRGBA16:
    return &ZPDisplayGenerator::DepthConvert64;
  case kwBitmapRGBAFloat:
    return &ZPDisplayGenerator::DepthConvertFloat;
  }
  return nullptr;
}

void ZPDisplayGenerator::RendererFree::operator()(DisplayRenderer* renderer) const {
  if (renderer == nullptr)
    return;
  renderer->~DisplayRenderer();
  FreeMemKW(renderer);
}

void ZPDisplayGenerator::SetupRenderers(const KWBitmap* source) {
  ReleaseRenderers();
  if (lut_ == nullptr)
    return;
  bool inUse[kRendererSlots] = {};
  auto use = [&inUse](const KWBitmap* bitmap) {
    if (bitmap != nullptr && GetPackSizeKW(bitmap->type) != 0)
      inUse[bitmap->type] = true;
  };
  if (IsLayeredDisplay() != 0) {
    for (KWCMinNode* node = layers_.GetHead(); node != nullptr; node = node->GetNext())
      use(static_cast<const ZPSourceLayer*>(node)->bitmap);
  } else {
    use(source);
  }
  for (int32_t type = kwBitmapRGBA8; type <= kwBitmapRGBAFloat; ++type) {
    if (!inUse[type])
      continue;
    if (renderers_[type] == nullptr) {
      // Through the platform allocator, so that a shortage reaches its failure handler.
      void* block = AllocMemKW(sizeof(DisplayRenderer), 0);
      if (block == nullptr)
        continue;
      renderers_[type].reset(new (block) DisplayRenderer());
    }
    renderers_[type]->Setup(SourceMaximum(static_cast<KWBitmapType>(type)), lut_);
    rendererReady_[type] = true;
  }
}

void ZPDisplayGenerator::ReleaseRenderers() {
  std::fill(std::begin(rendererReady_), std::end(rendererReady_), false);
}

const DisplayRenderer* ZPDisplayGenerator::SharedRenderer(int32_t type) const {
  if (type < 0 || type >= kRendererSlots || !rendererReady_[type])
    return nullptr;
  return renderers_[type].get();
}

void ZPDisplayGenerator::Make_Display_DepthConvert(ZPChannelViewMode mode, KWBitmap* source,
                                                   KWNativeBitmap* display,
                                                   KWRectT<int32_t>* slice) {
  if (source == nullptr || display == nullptr || source->data == nullptr)
    return;
  int32_t fx0, fy0, x0, y0, nx, ny, stepX, stepY;
  uint8_t* first = nullptr;
  uint32_t rowMask, rowBit;
  Make_Display_Setup(display, slice, &fx0, &fy0, &x0, &y0, &nx, &ny, &stepX, &stepY, &first,
                     &rowMask, &rowBit);
  // The set-up placed the samples inside the active layer bitmap: this must be that bitmap.
  const int32_t pixelBytes = GetPackSizeKW(source->type);
  if (nx <= 0 || ny <= 0 || pixelBytes == 0 || source->width != layout_.sourceWidth ||
      source->height != layout_.sourceHeight ||
      source->rowBytes < int64_t{source->width} * pixelBytes)
    return;

  const DisplayRenderer* renderer = nullptr;
  DepthConvertFunc convert = nullptr;
  if (lut_ != nullptr) {
    renderer = SharedRenderer(source->type);
    if (renderer == nullptr)
      return;
  } else {
    convert = GetConvertFunc(source);
    if (convert == nullptr)
      return;
  }
  auto* buffer = static_cast<uint8_t*>(AllocMemKW(size_t(nx) * 4, 0));
  if (buffer == nullptr)
    return;

  // The converted row is drawn as a one-row 8-bit source at one pixel per display pixel. Display
  // rows that sample the same source row are drawn from one conversion: the row kernel computes
  // the first and copies it to the others (the checkerboard is drawn for each).
  ZPKernelSlice row{};
  row.source = buffer;
  row.sourceRowBytes = 0;
  row.sourceHeight = 1;
  row.displayRowBytes = display->rowBytes;
  row.depth = display->depth;
  row.x0 = x0;
  row.nx = nx;
  row.stepX = 0x10000;
  row.rowMask = ~0u;
  const ZPKernelColors colors = KernelColors();
  const bool fusedFloat = renderer == nullptr && source->type == kwBitmapRGBAFloat &&
                          stepX == 0x10000 && mode == zpChannelViewNormal &&
                          colors.background == 0 && display->depth == 32;

  uint32_t fy = static_cast<uint32_t>(fy0);
  for (int32_t y = 0; y < ny;) {
    const uint32_t sourceRow = FieldSourceRowZP(fy, rowMask, rowBit, source->height);
    int32_t run = 1;
    fy += static_cast<uint32_t>(stepY);
    while (y + run < ny && FieldSourceRowZP(fy, rowMask, rowBit, source->height) == sourceRow) {
      ++run;
      fy += static_cast<uint32_t>(stepY);
    }
    const uint8_t* src = source->data + int64_t{sourceRow} * source->rowBytes;
    // A float row shown whole over black, one display row to it: converted and drawn in one
    // pass, with no row buffer between them.
    if (fusedFloat && run == 1) {
      PrefetchSource(*this, src, fx0, stepX, nx, pixelBytes);
      DrawFloatRowOverBlack32ZP(reinterpret_cast<const float*>(src + (int64_t{fx0} >> 16) * 16),
                                first + int64_t{y} * display->rowBytes, nx);
      y += run;
      continue;
    }
    if (renderer != nullptr) {
      PrefetchSource(*this, src, fx0, stepX, nx, pixelBytes);
      renderer->RenderRow(src, buffer, fx0, stepX, nx, nullptr);
    } else {
      (this->*convert)(src, buffer, fx0, stepX, nx, nullptr);
    }
    row.display = first + int64_t{y} * display->rowBytes;
    row.y0 = y0 + y;
    row.ny = run;
    DrawSlice8ZP(mode, row, colors);
    y += run;
  }
  FreeMemKW(buffer);
}

void ZPDisplayGenerator::Make_Display_Transparent_DepthConvert(KWBitmap* source,
                                                               KWNativeBitmap* display,
                                                               KWRectT<int32_t>* slice) {
  Make_Display_DepthConvert(zpChannelViewTransparent, source, display, slice);
}
