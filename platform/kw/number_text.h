#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

// Numbers as text, independent of the process locale: exactly what the C locale's printf
// writes for "%d", "%u", "%lu", "0x%.8x", "%.4x", "%.Ng" and "%.Nf", and the matching reads.
// Every file and script text goes through these, never through printf/scanf/strtod.

namespace kw {

// "%d" / "%ld" / "%u" / "%lu"
void AppendInt(std::string& out, int64_t value);
void AppendUnsigned(std::string& out, uint64_t value);
// "%.Nx": lower-case hex with at least `minDigits` digits ("0x%.8x" is "0x" + minDigits 8).
void AppendHex(std::string& out, uint64_t value, int minDigits);
// "%.Ng": shortest of fixed and exponent form with `precision` significant digits (0 acts as 1).
void AppendGeneral(std::string& out, double value, int precision);
// "%.Nf"
void AppendFixed(std::string& out, double value, int precision);

std::string FormatInt(int64_t value);
std::string FormatUnsigned(uint64_t value);
std::string FormatHex(uint64_t value, int minDigits);
std::string FormatGeneral(double value, int precision);
std::string FormatFixed(double value, int precision);
// FormatFixed for a person to read: a value that rounds to zero at `precision` digits (-0.0,
// -0.001 at two digits) is written "0.00", without the minus that "%.Nf" keeps.
std::string FormatFixedShown(double value, int precision);

// A printf format with its arguments, formatted as the C locale writes it whatever locale the
// calling thread runs in, without a length limit. For the few texts that keep a printf format
// (command-script lines a caller hands over as a format and arguments); new code builds its
// text with the functions above.
std::string FormatCLocaleV(const char* format, va_list args);
std::string FormatCLocale(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a number at the start of `text`, after optional leading blanks (space, tab), with an
// optional sign, as strtol/strtoul/strtod do in the C locale (decimal integers; for doubles also
// exponents, "inf", "infinity" and "nan"). Answers the number of characters consumed including
// the blanks, or 0 when no number starts there (then `value` is untouched). Integers out of the
// type's range answer 0.
size_t ReadInt(std::string_view text, int32_t& value);
size_t ReadInt(std::string_view text, int64_t& value);
size_t ReadUnsigned(std::string_view text, uint32_t& value);
// Hex digits with an optional "0x"/"0X" prefix.
size_t ReadHex(std::string_view text, uint32_t& value);
size_t ReadDouble(std::string_view text, double& value);

// Whole-text reads: true when `text` (blanks allowed around it) is exactly one number.
bool ParseInt(std::string_view text, int32_t& value);
bool ParseDouble(std::string_view text, double& value);

}  // namespace kw
