#include "platform/kw/typed_number.h"

#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>
#include <system_error>

#include "platform/kw/ascii.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"

namespace kw {

namespace {

constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

char Usable(char mark) { return mark == ',' ? ',' : '.'; }
char Other(char mark) { return mark == ',' ? '.' : ','; }
bool IsMark(char c) { return c == '.' || c == ','; }
bool IsDigit(char c) { return IsDigitASCII(static_cast<unsigned char>(c)); }

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// C-locale number text written with `mark` as its decimal mark.
std::string InMark(std::string text, char mark) {
  if (Usable(mark) == ',')
    std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// The refusals' texts in the string table; each "%s" takes the next argument in turn.
constexpr int32_t kStrTypeANumber = 7470;
constexpr int32_t kStrNotANumber = 7471;
constexpr int32_t kStrAmbiguousGrouping = 7472;
constexpr int32_t kStrBadGrouping = 7473;
constexpr int32_t kStrOutOfRange = 7474;
constexpr int32_t kStrNotWhole = 7475;

// String `id` with its "%s" replaced by `arguments` in order (a typed text is never taken as
// a format). A table without the string still names the message and what was typed.
std::string UserText(int32_t id, std::initializer_list<std::string> arguments) {
  const char* format = GetStringKW(id);
  if (!format) {
    std::string text = "String " + FormatInt(id);
    for (const std::string& argument : arguments) text += " " + argument;
    return text;
  }
  std::string text;
  auto next = arguments.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && next != arguments.end()) {
      text += *next++;
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

bool AllDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

// "e3", "E-12": an exponent as strtod takes it, or nothing.
bool IsExponent(std::string_view text) {
  if (text.empty())
    return true;
  if (text.front() != 'e' && text.front() != 'E')
    return false;
  text.remove_prefix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    text.remove_prefix(1);
  return !text.empty() && AllDigits(text);
}

// Digits grouped by `group` in threes after a first group of one to three; appends the digits.
bool AppendGrouped(std::string_view text, char group, std::string* out) {
  size_t at = 0;
  bool first = true;
  while (true) {
    const size_t next = std::min(text.find(group, at), text.size());
    const std::string_view run = text.substr(at, next - at);
    const bool fits = first ? !run.empty() && run.size() <= 3 : run.size() == 3;
    if (!fits || !AllDigits(run))
      return false;
    out->append(run);
    if (next == text.size())
      return true;
    at = next + 1;
    first = false;
  }
}

}  // namespace

char UserDecimalMark() {
  const char* radix = nl_langinfo(RADIXCHAR);
  return radix != nullptr && radix[0] == ',' && radix[1] == '\0' ? ',' : '.';
}

std::string FormatFixedTyped(double value, int precision, char mark) {
  return InMark(FormatFixedShown(value, precision), mark);
}

std::string FormatFixedTyped(double value, int precision) {
  return FormatFixedTyped(value, precision, UserDecimalMark());
}

std::string FormatGeneralTyped(double value, int precision, char mark) {
  return InMark(FormatGeneral(value, precision), mark);
}

std::string FormatGeneralTyped(double value, int precision) {
  return FormatGeneralTyped(value, precision, UserDecimalMark());
}

TypedNumberRefusal ReadTypedNumber(std::string_view text, char mark, double* value) {
  mark = Usable(mark);
  text = Trim(text);
  if (text.empty())
    return TypedNumberRefusal::kEmpty;
  // The number rewritten as the C locale reads it.
  std::string c;
  if (text.front() == '+' || text.front() == '-') {
    if (text.front() == '-')
      c += '-';
    text.remove_prefix(1);
  } else if (text.substr(0, kUnicodeMinus.size()) == kUnicodeMinus) {
    c += '-';
    text.remove_prefix(kUnicodeMinus.size());
  }
  const auto notMantissa = [](char ch) { return !IsDigit(ch) && !IsMark(ch); };
  const auto mantissaEnd =
      static_cast<size_t>(std::find_if(text.begin(), text.end(), notMantissa) - text.begin());
  const std::string_view mantissa = text.substr(0, mantissaEnd);
  const std::string_view exponent = text.substr(mantissaEnd);
  if (std::none_of(mantissa.begin(), mantissa.end(), IsDigit) || !IsExponent(exponent))
    return TypedNumberRefusal::kNotANumber;

  const auto points = std::count(mantissa.begin(), mantissa.end(), '.');
  const auto commas = std::count(mantissa.begin(), mantissa.end(), ',');
  // Which mark, if any, ends the whole part, and which groups its digits.
  char decimal = 0;
  char group = 0;
  if (points > 0 && commas > 0) {
    // Both marks: the last one is the decimal mark, whatever the locale says.
    decimal = mantissa[mantissa.find_last_of(".,")];
    group = Other(decimal);
    if (std::count(mantissa.begin(), mantissa.end(), decimal) > 1)
      return TypedNumberRefusal::kBadGrouping;
  } else if (points + commas > 1) {
    // One mark many times can only group.
    group = points > 0 ? '.' : ',';
  } else if (points + commas == 1) {
    decimal = points > 0 ? '.' : ',';
    const size_t at = mantissa.find(decimal);
    const std::string_view whole = mantissa.substr(0, at);
    const std::string_view fraction = mantissa.substr(at + 1);
    // The other convention's group mark before three digits reads as a thousand to some
    // users and as a decimal to others: neither is taken silently.
    if (decimal != mark && fraction.size() == 3 && !whole.empty() && whole.size() <= 3 &&
        whole.front() != '0')
      return TypedNumberRefusal::kAmbiguousGrouping;
  }
  const size_t split = decimal != 0 ? mantissa.find(decimal) : mantissa.size();
  const std::string_view whole = mantissa.substr(0, split);
  const std::string_view fraction = decimal != 0 ? mantissa.substr(split + 1) : std::string_view();
  if (group != 0) {
    if (!AppendGrouped(whole, group, &c))
      return TypedNumberRefusal::kBadGrouping;
  } else {
    c.append(whole.empty() ? "0" : whole);
  }
  if (!fraction.empty())
    c.append(".").append(fraction);
  c.append(exponent);

  double parsed = 0.0;
  const auto [end, error] = std::from_chars(c.data(), c.data() + c.size(), parsed);
  if (error == std::errc::result_out_of_range || (error == std::errc() && !std::isfinite(parsed)))
    return TypedNumberRefusal::kOutOfRange;
  if (error != std::errc() || end != c.data() + c.size())
    return TypedNumberRefusal::kNotANumber;
  *value = parsed;
  return TypedNumberRefusal::kNone;
}

TypedNumberRefusal ReadTypedNumber(std::string_view text, double* value) {
  return ReadTypedNumber(text, UserDecimalMark(), value);
}

TypedNumberRefusal ReadTypedInteger(std::string_view text, char mark, int* value) {
  double number = 0.0;
  const TypedNumberRefusal why = ReadTypedNumber(text, mark, &number);
  if (why != TypedNumberRefusal::kNone)
    return why;
  if (number != std::trunc(number))
    return TypedNumberRefusal::kNotWhole;
  if (number < -2147483648.0 || number > 2147483647.0)
    return TypedNumberRefusal::kOutOfRange;
  *value = static_cast<int>(number);
  return TypedNumberRefusal::kNone;
}

TypedNumberRefusal ReadTypedInteger(std::string_view text, int* value) {
  return ReadTypedInteger(text, UserDecimalMark(), value);
}

std::string TypedNumberMessage(std::string_view text, TypedNumberRefusal why, char mark) {
  mark = Usable(mark);
  const std::string typed(Trim(text));
  switch (why) {
    case TypedNumberRefusal::kNone: return {};
    case TypedNumberRefusal::kEmpty: return UserText(kStrTypeANumber, {});
    case TypedNumberRefusal::kNotANumber: return UserText(kStrNotANumber, {typed});
    case TypedNumberRefusal::kAmbiguousGrouping: {
      // The two readings, each written so that it reads back as itself.
      std::string one = typed;
      std::replace(one.begin(), one.end(), Other(mark), mark);
      std::string thousand = typed;
      thousand.erase(std::remove(thousand.begin(), thousand.end(), Other(mark)), thousand.end());
      return UserText(kStrAmbiguousGrouping, {typed, one, thousand});
    }
    case TypedNumberRefusal::kBadGrouping:
      return UserText(kStrBadGrouping, {typed, std::string(1, mark)});
    case TypedNumberRefusal::kOutOfRange: return UserText(kStrOutOfRange, {typed});
    case TypedNumberRefusal::kNotWhole: return UserText(kStrNotWhole, {typed});
  }
  return {};
}

std::string TypedNumberMessage(std::string_view text, TypedNumberRefusal why) {
  return TypedNumberMessage(text, why, UserDecimalMark());
}

}  // namespace kw
