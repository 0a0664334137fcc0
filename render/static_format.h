#pragma once

#include <cstdint>

// The fixed format an operator reports through GetStaticFormat. Callers preset the fields
// they rely on (a frame rate, a frame count) and keep them when the operator sets nothing.
class ZPStaticFormat {
 public:
  static constexpr int32_t kNameSize = 128;

  int32_t reserved = 0;
  int32_t frameCount = 1;
  // 0 frames; 1 or 2 interlaced fields.
  int32_t fieldOrder = 0;
  double frameRate = 30.0;
  char name[kNameSize] = {};
  // Background colour, each component 0 to 1.
  double background[4] = {0.0, 0.0, 0.0, 1.0};
};
