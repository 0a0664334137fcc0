#pragma once

#include <string_view>

// ASCII character classes on bytes, independent of the locale: a Latin-1 locale must not make
// 0xC9 a letter in file and script text.

namespace kw {

constexpr bool IsDigitASCII(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpperASCII(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLowerASCII(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlphaASCII(unsigned char c) { return IsUpperASCII(c) || IsLowerASCII(c); }
constexpr bool IsAlnumASCII(unsigned char c) { return IsAlphaASCII(c) || IsDigitASCII(c); }
constexpr bool IsXDigitASCII(unsigned char c) {
  return IsDigitASCII(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool IsSpaceASCII(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
constexpr char ToLowerASCII(char c) {
  return IsUpperASCII(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ToUpperASCII(char c) {
  return IsLowerASCII(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Case-insensitive comparison over ASCII letters: <0, 0, >0 like strcmp.
constexpr int CompareNoCaseASCII(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(ToLowerASCII(a[i]));
    const unsigned char cb = static_cast<unsigned char>(ToLowerASCII(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
constexpr bool EqualsNoCaseASCII(std::string_view a, std::string_view b) {
  return CompareNoCaseASCII(a, b) == 0;
}

}  // namespace kw
