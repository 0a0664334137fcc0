#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

// A 16-byte unique identifier. A default-constructed value is fresh and random (version 4,
// variant 1, 122 random bits from std::random_device).
//
// Text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, the bytes in their
// stored order (no byte swapping of the first groups). Parse takes that form with or without
// the braces and in any letter case.
class KWCGUID {
 public:
  using Bytes = std::array<uint8_t, 16>;

  KWCGUID();
  explicit KWCGUID(const Bytes& bytes) : bytes_(bytes) {}

  // All zero.
  static KWCGUID Nil();
  bool IsNil() const;

  const Bytes& GetBytes() const { return bytes_; }
  std::string ToString() const;
  // True and `out` set when `text` is a whole GUID; false and `out` untouched otherwise.
  static bool Parse(std::string_view text, KWCGUID& out);

  friend bool operator==(const KWCGUID&, const KWCGUID&) = default;
  friend auto operator<=>(const KWCGUID&, const KWCGUID&) = default;

 private:
  Bytes bytes_;
};
