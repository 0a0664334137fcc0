#pragma once

#include <cstdint>

#include "platform/kw/bitmap.h"

// The packed layouts, kwBitmapRGBA10 and kwBitmapRGBA12: four components of 10 or 12 bits,
// red first and alpha last, packed big-endian into 5 or 6 bytes. Every reader and writer of
// those layouts goes through these, so the layout is written down once.

// 10 or 12 for the packed layouts; 0 for the others.
constexpr int PackedBitsKW(KWBitmapType type) {
  return type == kwBitmapRGBA10 ? 10 : type == kwBitmapRGBA12 ? 12 : 0;
}

// The largest component value of a packed layout of `bits` (10 or 12) bits.
constexpr uint32_t PackedMaxKW(int bits) { return (1u << bits) - 1; }

// The components of one packed pixel of `bits` (10 or 12) bits, each 0 .. PackedMaxKW(bits).
inline void UnpackPixelKW(const uint8_t* pixel, int bits, uint32_t rgba[4]) {
  const int bytes = bits / 2;
  uint64_t packed = 0;
  for (int i = 0; i < bytes; ++i) packed = packed << 8 | pixel[i];
  const uint64_t mask = PackedMaxKW(bits);
  for (int c = 3; c >= 0; --c, packed >>= bits) rgba[c] = static_cast<uint32_t>(packed & mask);
}

// Packs four components, each 0 .. PackedMaxKW(bits) (higher bits are dropped), into one
// pixel of `bits` (10 or 12) bits.
inline void PackPixelKW(uint8_t* pixel, int bits, const uint32_t rgba[4]) {
  const int bytes = bits / 2;
  const uint64_t mask = PackedMaxKW(bits);
  uint64_t packed = 0;
  for (int c = 0; c < 4; ++c) packed = packed << bits | (rgba[c] & mask);
  for (int i = bytes - 1; i >= 0; --i, packed >>= 8) pixel[i] = static_cast<uint8_t>(packed);
}
