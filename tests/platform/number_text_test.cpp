/*
 * Checks the conversion between numbers and text against what the C library does in the C locale,
 * and that it stays the same when the process runs under another locale. Formatting is compared
 * with snprintf over chosen and random values, and reading is checked through tables of text,
 * characters taken and value. The last test switches the process-wide locale and has to put it
 * back, since the printf reference is valid only while the decimal separator is a point.
 */
#include "platform/kw/number_text.h"
#include "tests/support/non_finite.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace kw;

// What printf writes in the C locale; the reference for every format.
std::string Printf(const char* format, double value, int precision) {
  // The longest text needed is the largest double with 20 decimals: 309 digits, the point and 20
  // more make 330 characters.
  char buffer[512];
  // The star in the format takes its int before the value, hence precision comes first.
  std::snprintf(buffer, sizeof(buffer), format, precision, value);
  return buffer;
}


TEST(NumberText, FloatsMatchPrintfInTheCLocale) {
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  const double third = 1.0 / 3.0;
  const double largest = std::numeric_limits<double>::max();
  // Values sit on the edges of the formats: 1e-4 is still written plainly by %g while 9.9999e-5
  // needs an exponent, 99999.5 rounds up to 1e+05 at precision 4, and 0.5, 1.5 and 2.5 are exact
  // ties with no decimals. Negative zero must keep its sign.
  const double values[] = {0.0,    -0.0,    1.0,         -1.0,        0.5,     1.5,   2.5,
                           0.1,    third,   123456789.0, 1e14,        1e15,    1e-4,  9.9999e-5,
                           1e-5,   123.456, -987654.321, 0.000123456, 1e21,    1e300, -1e-300,
                           5e-324, largest, 9.5,         0.05,        99999.5, 1e100, kInf,
                           -kInf,  kNaN,    -kNaN};
  const int precisions[] = {0, 1, 2, 4, 6, 8, 14, 17, 20};
  for (double value : values) {
    for (int precision : precisions) {
      SCOPED_TRACE(Printf("%.*g", value, 17) + " precision " + std::to_string(precision));
      EXPECT_EQ(FormatGeneral(value, precision), Printf("%.*g", value, precision));
      EXPECT_EQ(FormatFixed(value, precision), Printf("%.*f", value, precision));
    }
  }
}

TEST(NumberText, RandomDoublesMatchPrintfAndReadBack) {
  // The fixed seed repeats the same sequence, so a failing value can be reproduced.
  std::mt19937_64 generator(20240601);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 4000; ++i) {
    const double value = mantissa(generator) * std::pow(10.0, exponent(generator));
    ASSERT_EQ(FormatGeneral(value, 14), Printf("%.*g", value, 14));
    ASSERT_EQ(FormatGeneral(value, 8), Printf("%.*g", value, 8));
    ASSERT_EQ(FormatFixed(value, 3), Printf("%.*f", value, 3));
    double back = 0.0;
    // Seventeen significant digits identify a double uniquely, which is why the value read back is
    // compared exactly and not within a tolerance.
    ASSERT_TRUE(ParseDouble(FormatGeneral(value, 17), back));
    ASSERT_EQ(back, value);
  }
}

TEST(NumberText, IntegersAndHex) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(-2147483648LL), "-2147483648");
  EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(FormatUnsigned(4294967295u), "4294967295");
  EXPECT_EQ("0x" + FormatHex(0xABCu, 8), "0x00000abc");
  // The second argument is a minimum width: 4 pads 1f to 001f but does not cut eight digits short.
  EXPECT_EQ(FormatHex(0xDEADBEEFu, 4), "deadbeef");
  EXPECT_EQ(FormatHex(0x1Fu, 4), "001f");
  std::string out = "id ";
  AppendInt(out, -7);
  out += ' ';
  AppendGeneral(out, 0.25, 8);
  EXPECT_EQ(out, "id -7 0.25");
}

TEST(NumberText, ReadsLikeTheCLibrary) {
  struct IntCase {
    const char* text;
    // Characters consumed, leading blanks included, or 0 when no number in range could be read: "
    // -17 rest" takes two blanks and three characters, 5 in all.
    size_t taken;
    int32_t value;
  };
  const IntCase ints[] = {
      {"42", 2, 42},        {"  -17 rest", 5, -17}, {"\t+8", 3, 8}, {"-2147483648", 11, INT32_MIN},
      {"2147483648", 0, 0}, {"+-3", 0, 0},          {"x1", 0, 0},   {"", 0, 0},
      {"- 1", 0, 0}};
  for (const IntCase& c : ints) {
    int32_t value = 0;
    EXPECT_EQ(ReadInt(c.text, value), c.taken) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  uint32_t u = 9;
  EXPECT_EQ(ReadUnsigned("4294967295", u), 10u);
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(ReadUnsigned("-1", u), 0u); // no wrap-around to the largest value
  EXPECT_EQ(ReadUnsigned("4294967296", u), 0u);
  EXPECT_EQ(ReadHex(" 0x1aF", u), 6u);
  EXPECT_EQ(u, 0x1AFu);
  EXPECT_EQ(ReadHex("ff", u), 2u);
  EXPECT_EQ(u, 0xFFu);
  EXPECT_EQ(ReadHex("0xg", u), 1u); // the 0 before a stray x
  EXPECT_EQ(u, 0u);

  struct DoubleCase {
    const char* text;
    size_t taken;
    double value;
  };
  // Reading stops at the longest valid number, so "1e" gives 1 and "0x10" only its first 0. Unlike
  // integers, values out of range are still taken: 1e400 becomes infinity and 1e-400 zero.
  const DoubleCase doubles[] = {{"1.5", 3, 1.5},         {"  -2.5e3x", 8, -2500.0},
                                {"+.5", 3, 0.5},         {"7.", 2, 7.0},
                                {"1e", 1, 1.0},          {"inf", 3, kInf},
                                {"-Infinity", 9, -kInf}, {"1e400", 5, kInf},
                                {"-1e400", 6, -kInf},    {"1e-400", 6, 0.0},
                                {"0x10", 1, 0.0},        {"--1", 0, 0.0},
                                {".", 0, 0.0},           {"", 0, 0.0}};
  for (const DoubleCase& c : doubles) {
    double value = 0.0;
    EXPECT_EQ(ReadDouble(c.text, value), c.taken) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  double nan = 0.0;
  EXPECT_EQ(ReadDouble("nan", nan), 3u);
  EXPECT_TRUE(std::isnan(nan));

  int32_t whole = 0;
  // The Parse functions want the whole text to be one number and allow blanks around it, where the
  // Read functions accept a trailing rest.
  EXPECT_TRUE(ParseInt(" 12\t", whole));
  EXPECT_EQ(whole, 12);
  EXPECT_FALSE(ParseInt("12a", whole));
  double d = 0.0;
  EXPECT_TRUE(ParseDouble(" -0.25 ", d));
  EXPECT_EQ(d, -0.25);
  EXPECT_FALSE(ParseDouble("0.25.1", d));
  EXPECT_FALSE(ParseDouble("", d));
}

TEST(NumberText, IndependentOfTheUserLocale) {
  // Copied into a string because a later setlocale call may overwrite the text the pointer refers
  // to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "scripts/setup generates de_DE.UTF-8";
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%.1f", 1.5);
  const std::string localised = buffer;
  const std::string general = FormatGeneral(1.5, 14);
  const std::string fixed = FormatFixed(-2.25, 2);
  double parsed = 0.0;
  const bool read = ParseDouble("1.5", parsed);
  // A script line handed over as a format, longer than any fixed buffer, and the locale
  // still in force afterwards.
  const std::string line =
      FormatCLocale("SetValue %.14g %.8g \"%s\" %d", 0.5, -1234.5678, std::string(600, 'x').c_str(), 7);
  // Formatting once more with snprintf shows that FormatCLocale left the German locale in force.
  std::snprintf(buffer, sizeof(buffer), "%.1f", 2.5);
  const std::string after = buffer;
  // Restored before the comparisons, as the locale belongs to the whole process and other tests
  // rely on "C".
  std::setlocale(LC_ALL, saved.c_str());

  EXPECT_EQ(line, "SetValue 0.5 -1234.5678 \"" + std::string(600, 'x') + "\" 7");
  EXPECT_EQ(after, "2,5");
  EXPECT_EQ(FormatCLocale("%s", ""), "");

  EXPECT_EQ(localised, "1,5"); // the locale really is in force
  EXPECT_EQ(general, "1.5");
  EXPECT_EQ(fixed, "-2.25");
  EXPECT_TRUE(read);
  EXPECT_EQ(parsed, 1.5);
}

} // namespace
