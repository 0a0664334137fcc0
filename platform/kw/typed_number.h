#pragma once

#include <string>
#include <string_view>

// Numbers as a person reads and types them in fields, lists and labels, in the decimal mark of
// the user's locale (the process's LC_NUMERIC, which the application sets from the
// environment at start-up; "C" without a user interface). Never for file or script text:
// those stay in the C locale (platform/kw/number_text.h). Main thread only, as the locale is.
//
// Reading is forgiving about which mark the user typed, and never silently turns a decimal
// into thousands: a point or a comma is a decimal mark unless the text can only be grouped
// thousands ("1.000.000", "1.000,5", "1,000.5"); a single mark of the other convention
// followed by exactly three digits ("1.000" under a comma locale, "1,000" under a point
// locale) could be either and is refused with a message saying how to write each.

namespace kw {

// '.' or ','; a locale with any other mark counts as '.'.
char UserDecimalMark();

// FormatFixedShown ("%.Nf", a value that rounds to zero without its minus) in `mark`; the
// second form in the user's mark. No group marks: a number shown reads back as itself.
std::string FormatFixedTyped(double value, int precision, char mark);
std::string FormatFixedTyped(double value, int precision);
// FormatGeneral ("%.Ng") in `mark`; the second form in the user's mark.
std::string FormatGeneralTyped(double value, int precision, char mark);
std::string FormatGeneralTyped(double value, int precision);

enum class TypedNumberRefusal {
  kNone,
  kEmpty,
  kNotANumber,
  kAmbiguousGrouping,  // "1.000" under a comma locale: one, or a thousand?
  kBadGrouping,        // marks that are neither one decimal mark nor groups of three digits
  kOutOfRange,         // beyond what a double holds
  kNotWhole,           // ReadTypedInteger only
};

// Reads all of `text` (blanks around it allowed; a sign '+', '-' or U+2212; digits with the
// marks described above; an optional exponent "e3", "E-2"). Answers kNone with `value` set,
// else why, with `value` unchanged. The second form reads in the user's mark.
TypedNumberRefusal ReadTypedNumber(std::string_view text, char mark, double* value);
TypedNumberRefusal ReadTypedNumber(std::string_view text, double* value);
// The same for a whole number within the range of an int (kOutOfRange beyond it).
TypedNumberRefusal ReadTypedInteger(std::string_view text, char mark, int* value);
TypedNumberRefusal ReadTypedInteger(std::string_view text, int* value);

// What to tell the user about `text` refused for `why`, in `mark` (second form: the user's):
// strings 7470 to 7475 of the string table, the typed text quoted.
std::string TypedNumberMessage(std::string_view text, TypedNumberRefusal why, char mark);
std::string TypedNumberMessage(std::string_view text, TypedNumberRefusal why);

}  // namespace kw
