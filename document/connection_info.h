#pragma once

#include <cstdint>

class ZPOperatorReference;

// One connection point of an operator as GetConnectionInfo describes it.
struct ZPConnectionInfo {
  static constexpr int32_t kNameSize = 256;

  ZPOperatorReference* reference = nullptr;
  char name[kNameSize] = {};
  uint32_t point = 0;
  int32_t word = 0;
};
