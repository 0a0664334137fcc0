/*
 * Creates and frees element planes whose byte size follows from an element code. The struct and
 * its data are two separate allocations, so a layer has to be released through FreeGBufferKW.
 */
#include "platform/kw/gbuffer.h"

#include <limits>
#include <new>

#include "platform/kw/memory.h"

int32_t GBufferElementSizeKW(int32_t code) {
  static constexpr int32_t kSizes[] = {1, 2, 4, 4, 3, 8, 8, 4};
  if (code < 0 || code >= static_cast<int32_t>(sizeof(kSizes) / sizeof(kSizes[0])))
    return 0;
  return kSizes[code];
}

KWGBuffer* AllocGBufferKW(int32_t width, int32_t height, int32_t code) {
  const int32_t elementSize = GBufferElementSizeKW(code);
  if (elementSize == 0 || width < 1 || height < 1)
    return nullptr;
  int64_t bytes;
  // The product of two 32-bit sizes always fits in 64 bits, so only the multiplication by the
  // element size needs the overflow check.
  if (__builtin_mul_overflow(int64_t{width} * height, int64_t{elementSize}, &bytes) ||
      static_cast<uint64_t>(bytes) > std::numeric_limits<size_t>::max())
    return nullptr;
  KWGBuffer* buffer = new (std::nothrow) KWGBuffer{width, height, code, elementSize, nullptr};
  if (buffer == nullptr)
    return nullptr;
  buffer->data = static_cast<uint8_t*>(AllocMemKW(static_cast<size_t>(bytes), kwMemClear));
  if (buffer->data == nullptr) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

void FreeGBufferKW(KWGBuffer* buffer) {
  if (buffer == nullptr)
    return;
  FreeMemKW(buffer->data);
  delete buffer;
}
