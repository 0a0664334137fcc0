#include "platform/kw/number_text.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

#include "platform/kw/ascii.h"

namespace kw {

namespace {

template <typename T> void AppendChars(std::string& out, T value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

// to_chars with a precision is specified to write what printf writes in the C locale, including
// "inf", "nan" and their signs; only the buffer size is ours to get right.
void AppendFloat(std::string& out, double value, std::chars_format format, int precision,
                 size_t maxLength) {
  // The usual precisions are formatted on the stack: growing `out` by the most a number can
  // take would allocate for nearly every number a script line holds.
  char local[400];
  if (maxLength <= sizeof local) {
    const auto result = std::to_chars(local, local + maxLength, value, format, precision);
    if (result.ec == std::errc()) {
      out.append(local, result.ptr);
      return;
    }
  }
  const size_t start = out.size();
  out.resize(start + maxLength);
  char* first = out.data() + start;
  const auto result = std::to_chars(first, first + maxLength, value, format, precision);
  out.resize(start + static_cast<size_t>(result.ptr - first));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() && IsBlank(text[pos]))
    ++pos;
  return pos;
}

// Position after an optional sign, and whether it was '-'. A sign must be followed by the
// number itself, so "+-1" and "--1" are not numbers.
size_t SkipSign(std::string_view text, size_t pos, bool& negative) {
  negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  return pos;
}

bool StartsWithDigit(std::string_view text, size_t pos) {
  return pos < text.size() && IsDigitASCII(static_cast<unsigned char>(text[pos]));
}

// Decimal integers into `T` with strtol's sign handling; 0 when out of `T`'s range.
template <typename T> size_t ReadDecimal(std::string_view text, T& value, bool allowMinus) {
  bool negative = false;
  const size_t signPos = SkipBlanks(text, 0);
  const size_t digits = SkipSign(text, signPos, negative);
  if (!StartsWithDigit(text, digits) || (negative && !allowMinus))
    return 0;
  // The minus sign stays in front of the digits so the most negative value is in range.
  const size_t from = negative ? signPos : digits;
  T parsed{};
  const auto result = std::from_chars(text.data() + from, text.data() + text.size(), parsed);
  if (result.ec != std::errc())
    return 0;
  value = parsed;
  return static_cast<size_t>(result.ptr - text.data());
}

// from_chars reports a double out of range without a value; strtod answers an infinity for an
// overflow and zero for an underflow. The decimal exponent of the first significant digit
// tells which one it was.
double OutOfRangeValue(std::string_view number) {
  constexpr int64_t kExponentCap = 1000000;
  int64_t leadingExponent = 0;
  bool seenPoint = false;
  bool seenSignificant = false;
  size_t pos = 0;
  for (; pos < number.size(); ++pos) {
    const unsigned char c = static_cast<unsigned char>(number[pos]);
    if (c == '.') {
      seenPoint = true;
      continue;
    }
    if (!IsDigitASCII(c))
      break;
    if (c != '0')
      seenSignificant = true;
    if (seenSignificant && !seenPoint)
      ++leadingExponent;
    if (!seenSignificant && seenPoint)
      --leadingExponent;
  }
  if (pos < number.size() && (number[pos] == 'e' || number[pos] == 'E')) {
    int64_t exponent = 0;
    // An exponent beyond int64 still only decides the direction.
    if (ReadDecimal(number.substr(pos + 1), exponent, true) == 0)
      exponent = (pos + 1 < number.size() && number[pos + 1] == '-') ? -kExponentCap : kExponentCap;
    leadingExponent += std::clamp<int64_t>(exponent, -kExponentCap, kExponentCap);
  }
  return leadingExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

bool OnlyBlanksFrom(std::string_view text, size_t pos) {
  return SkipBlanks(text, pos) == text.size();
}

} // namespace

void AppendInt(std::string& out, int64_t value) { AppendChars(out, value); }

void AppendUnsigned(std::string& out, uint64_t value) { AppendChars(out, value); }

void AppendHex(std::string& out, uint64_t value, int minDigits) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, 16);
  const size_t digits = static_cast<size_t>(result.ptr - buffer);
  const size_t wanted = minDigits > 0 ? static_cast<size_t>(minDigits) : 1;
  if (wanted > digits)
    out.append(wanted - digits, '0');
  out.append(buffer, digits);
}

void AppendGeneral(std::string& out, double value, int precision) {
  // printf treats a negative precision as absent (6) and 0 as 1.
  if (precision < 0)
    precision = 6;
  if (precision == 0)
    precision = 1;
  // Fixed form is chosen only for exponents -4..precision-1, so the digits, a sign, a point,
  // four leading zeros or an exponent of at most "e-324" fit in precision + 16.
  AppendFloat(out, value, std::chars_format::general, precision,
              static_cast<size_t>(precision) + 16);
}

void AppendFixed(std::string& out, double value, int precision) {
  if (precision < 0)
    precision = 6;
  // DBL_MAX has 309 integer digits.
  AppendFloat(out, value, std::chars_format::fixed, precision,
              static_cast<size_t>(precision) + 320);
}

std::string FormatInt(int64_t value) {
  std::string out;
  AppendInt(out, value);
  return out;
}

std::string FormatUnsigned(uint64_t value) {
  std::string out;
  AppendUnsigned(out, value);
  return out;
}

std::string FormatHex(uint64_t value, int minDigits) {
  std::string out;
  AppendHex(out, value, minDigits);
  return out;
}

std::string FormatGeneral(double value, int precision) {
  std::string out;
  AppendGeneral(out, value, precision);
  return out;
}

std::string FormatFixed(double value, int precision) {
  std::string out;
  AppendFixed(out, value, precision);
  return out;
}

std::string FormatFixedShown(double value, int precision) {
  std::string out = FormatFixed(value, precision);
  if (!out.empty() && out[0] == '-' &&
      out.find_first_not_of("0.", 1) == std::string::npos)
    out.erase(0, 1);
  return out;
}

size_t ReadInt(std::string_view text, int32_t& value) { return ReadDecimal(text, value, true); }

size_t ReadInt(std::string_view text, int64_t& value) { return ReadDecimal(text, value, true); }

// strtoul would wrap "-1" to the largest value; a negative number is no unsigned number here.
size_t ReadUnsigned(std::string_view text, uint32_t& value) {
  return ReadDecimal(text, value, false);
}

size_t ReadHex(std::string_view text, uint32_t& value) {
  bool negative = false;
  size_t pos = SkipSign(text, SkipBlanks(text, 0), negative);
  if (negative)
    return 0;
  // "0x" without a hex digit after it is the number 0 followed by an 'x', as for strtoul.
  const bool prefixed = pos + 2 < text.size() && text[pos] == '0' &&
                        (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
                        IsXDigitASCII(static_cast<unsigned char>(text[pos + 2]));
  if (prefixed)
    pos += 2;
  uint32_t parsed = 0;
  const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), parsed, 16);
  if (result.ec != std::errc())
    return 0;
  value = parsed;
  return static_cast<size_t>(result.ptr - text.data());
}

size_t ReadDouble(std::string_view text, double& value) {
  bool negative = false;
  const size_t pos = SkipSign(text, SkipBlanks(text, 0), negative);
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    return 0;
  double parsed = 0.0;
  const char* first = text.data() + pos;
  const auto result =
      std::from_chars(first, text.data() + text.size(), parsed, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument)
    return 0;
  if (result.ec == std::errc::result_out_of_range)
    parsed = OutOfRangeValue(std::string_view(first, static_cast<size_t>(result.ptr - first)));
  value = negative ? -parsed : parsed;
  return static_cast<size_t>(result.ptr - text.data());
}

bool ParseInt(std::string_view text, int32_t& value) {
  int32_t parsed = 0;
  const size_t taken = ReadInt(text, parsed);
  if (taken == 0 || !OnlyBlanksFrom(text, taken))
    return false;
  value = parsed;
  return true;
}

bool ParseDouble(std::string_view text, double& value) {
  double parsed = 0.0;
  const size_t taken = ReadDouble(text, parsed);
  if (taken == 0 || !OnlyBlanksFrom(text, taken))
    return false;
  value = parsed;
  return true;
}

std::string FormatCLocaleV(const char* format, va_list args) {
  std::string text;
  if (!format) return text;
  // Made once for the process and never freed: uselocale() switches only the calling
  // thread, so other threads keep theirs.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  if (cLocale) uselocale(previous);
  return text;
}

std::string FormatCLocale(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatCLocaleV(format, args);
  va_end(args);
  return text;
}

} // namespace kw
