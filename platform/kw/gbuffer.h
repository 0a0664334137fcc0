#pragma once

#include <cstdint>

// One geometry-buffer layer of the platform library: a plane of fixed-size elements, rows
// without padding. The element code says what one element holds.
struct KWGBuffer {
  int32_t width;
  int32_t height;
  int32_t elementCode;
  int32_t elementSize;
  uint8_t* data;
};

// Bytes of one element of `code` (0: 1 byte, 1: 2, 2: 4, 3: 4, 4: 3, 5: 8, 6: 8, 7: 4); 0 for
// an unknown code.
int32_t GBufferElementSizeKW(int32_t code);
// A zero-filled layer through the platform allocator, or null for an unknown code, a width or
// height below 1, a size that does not fit the address space, or no memory.
KWGBuffer* AllocGBufferKW(int32_t width, int32_t height, int32_t code);
// Accepts null.
void FreeGBufferKW(KWGBuffer* buffer);
