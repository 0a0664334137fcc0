#include "core/class_id.h"

#include "platform/kw/ascii.h"

ZPClassID::ZPClassID(const char* first, const char* second)
    : partA_(hash_string(first, false)), partB_(hash_string(second, false)) {}

void ZPClassID::SetID(const char* first, const char* second) {
  partA_ = hash_string(first, false);
  partB_ = hash_string(second, false);
}

uint32_t ZPClassID::hash_string(const char* text, bool keepCase) {
  if (!text) return 0;
  uint32_t hash = 0;
  uint32_t state = 0;
  for (const char* at = text; *at; ++at) {
    // The ASCII rule, not tolower: a Latin-1 locale would fold 0xC9 and change stored ids.
    const char folded = keepCase ? *at : kw::ToLowerASCII(*at);
    // Bytes from 0x80 on count as negative on every platform (char is unsigned on arm64).
    const int8_t signedByte = static_cast<int8_t>(static_cast<unsigned char>(folded));
    state = state * 1664525u + static_cast<uint32_t>(int32_t{signedByte}) + 1013904223u;
    hash ^= state;
  }
  return hash;
}
