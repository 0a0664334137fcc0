#pragma once

#include <cstdint>

// The render quality handed to requests: 9 is full quality, lower values trade quality for
// speed.
class ZPGlobalOptions {
 public:
  static constexpr uint32_t kFullQuality = 9;

  constexpr ZPGlobalOptions() = default;
  constexpr explicit ZPGlobalOptions(uint32_t quality) : quality_(quality) {}

  constexpr uint32_t GetQuality() const { return quality_; }
  constexpr void SetQuality(uint32_t quality) { quality_ = quality; }

  constexpr bool operator==(const ZPGlobalOptions& other) const = default;

 private:
  uint32_t quality_ = kFullQuality;
};
