#include "platform/kw/typed_number.h"

#include "platform/kw/strings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace {

using namespace kw;
using Why = TypedNumberRefusal;

// What a text typed into a field is read as, under a point locale (C, en_US) and under a comma
// locale (de_DE): a value, or the reason it is refused.
struct Typed {
  const char* text;
  std::optional<double> point;
  Why pointWhy;
  std::optional<double> comma;
  Why commaWhy;
};

constexpr Why kOk = Why::kNone;

const Typed kTable[] = {
    // One mark, either one, is the decimal mark under both locales.
    {"1.8", 1.8, kOk, 1.8, kOk},
    {"1,8", 1.8, kOk, 1.8, kOk},
    {"-0,25", -0.25, kOk, -0.25, kOk},
    {" +2,5e-1 ", 0.25, kOk, 0.25, kOk},
    {"\xE2\x88\x92" "1,5", -1.5, kOk, -1.5, kOk},
    {",5", 0.5, kOk, 0.5, kOk},
    {"5.", 5.0, kOk, 5.0, kOk},
    {"0.500", 0.5, kOk, 0.5, kOk},
    {"12.3456", 12.3456, kOk, 12.3456, kOk},
    {"1e3", 1000.0, kOk, 1000.0, kOk},
    {"1,5E3", 1500.0, kOk, 1500.0, kOk},
    // Both marks: the last one is the decimal mark, the other groups thousands.
    {"1.000,5", 1000.5, kOk, 1000.5, kOk},
    {"1,000.5", 1000.5, kOk, 1000.5, kOk},
    {"-12.345.678,25", -12345678.25, kOk, -12345678.25, kOk},
    // One mark many times groups.
    {"1.000.000", 1e6, kOk, 1e6, kOk},
    {"12,345,678", 12345678.0, kOk, 12345678.0, kOk},
    // The locale's own decimal mark before three digits is a decimal; the other convention's
    // could be a thousand, and is refused rather than guessed.
    {"1.000", 1.0, kOk, std::nullopt, Why::kAmbiguousGrouping},
    {"1,000", std::nullopt, Why::kAmbiguousGrouping, 1.0, kOk},
    {"-250.125", -250.125, kOk, std::nullopt, Why::kAmbiguousGrouping},
    // Marks that are neither a decimal nor groups of three.
    {"1.00.0", std::nullopt, Why::kBadGrouping, std::nullopt, Why::kBadGrouping},
    {"1,000,5", std::nullopt, Why::kBadGrouping, std::nullopt, Why::kBadGrouping},
    {"1.5,2.5", std::nullopt, Why::kBadGrouping, std::nullopt, Why::kBadGrouping},
    {"1,0000.5", std::nullopt, Why::kBadGrouping, std::nullopt, Why::kBadGrouping},
    // Not numbers.
    {"", std::nullopt, Why::kEmpty, std::nullopt, Why::kEmpty},
    {"  ", std::nullopt, Why::kEmpty, std::nullopt, Why::kEmpty},
    {"abc", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"12abc", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"-", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {".", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"1e", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"--1", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"1 000", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"0x10", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"inf", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"nan", std::nullopt, Why::kNotANumber, std::nullopt, Why::kNotANumber},
    {"1e999", std::nullopt, Why::kOutOfRange, std::nullopt, Why::kOutOfRange},
};

TEST(TypedNumber, ReadsWhatTheUserMeantOrRefuses) {
  for (const Typed& row : kTable) {
    for (const char mark : {'.', ','}) {
      const std::optional<double> want = mark == '.' ? row.point : row.comma;
      const Why wantWhy = mark == '.' ? row.pointWhy : row.commaWhy;
      double value = -7.0;
      const Why why = ReadTypedNumber(row.text, mark, &value);
      EXPECT_EQ(why, wantWhy) << '"' << row.text << "\" with " << mark;
      if (want.has_value())
        EXPECT_DOUBLE_EQ(value, *want) << '"' << row.text << "\" with " << mark;
      else
        EXPECT_EQ(value, -7.0) << '"' << row.text << "\" with " << mark << " left the value";
      EXPECT_EQ(TypedNumberMessage(row.text, why, mark).empty(), why == kOk) << row.text;
    }
  }
}

// The refusal of a mark that could be either offers both readings, each written so that it
// reads back as what it says.
TEST(TypedNumber, AnAmbiguousMarkIsRefusedWithBothReadings) {
  struct Case {
    const char* typed;
    char mark;
    const char* one;
  };
  for (const Case& c : {Case{"1.000", ',', "1,000"}, Case{"1,000", '.', "1.000"}}) {
    double value = 0.0;
    const std::string message = TypedNumberMessage(c.typed, Why::kAmbiguousGrouping, c.mark);
    EXPECT_NE(message.find(c.typed), std::string::npos) << message;
    EXPECT_NE(message.find(c.one), std::string::npos) << message;
    EXPECT_NE(message.find("1000"), std::string::npos) << message;
    EXPECT_EQ(ReadTypedNumber(c.one, c.mark, &value), kOk);
    EXPECT_EQ(value, 1.0);
  }
}

TEST(TypedNumber, WholeNumbers) {
  int value = -7;
  EXPECT_EQ(ReadTypedInteger("1.000.000", ',', &value), kOk);
  EXPECT_EQ(value, 1000000);
  EXPECT_EQ(ReadTypedInteger("12,0", ',', &value), kOk);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(ReadTypedInteger("-2e2", '.', &value), kOk);
  EXPECT_EQ(value, -200);
  value = -7;
  EXPECT_EQ(ReadTypedInteger("2,5", ',', &value), Why::kNotWhole);
  EXPECT_EQ(ReadTypedInteger("3e9", '.', &value), Why::kOutOfRange);
  EXPECT_EQ(ReadTypedInteger("1.000", ',', &value), Why::kAmbiguousGrouping);
  EXPECT_EQ(value, -7);
}

// What a field shows reads back as the value shown, under either mark, and never carries a
// group mark.
TEST(TypedNumber, ShownNumbersReadBack) {
  EXPECT_EQ(FormatFixedTyped(1.5, 2, ','), "1,50");
  EXPECT_EQ(FormatFixedTyped(1.5, 2, '.'), "1.50");
  EXPECT_EQ(FormatFixedTyped(-0.001, 2, ','), "0,00");
  EXPECT_EQ(FormatFixedTyped(1234567.125, 3, ','), "1234567,125");
  for (const char mark : {'.', ','}) {
    for (const double v : {0.0, 1.0, -1.0, 0.25, 1000.0, 1000.5, -123.456, 99999.999}) {
      for (const int digits : {0, 1, 3}) {
        const std::string shown = FormatFixedTyped(v, digits, mark);
        double read = 0.0;
        ASSERT_EQ(ReadTypedNumber(shown, mark, &read), kOk) << shown;
        EXPECT_EQ(FormatFixedTyped(read, digits, mark), shown);
      }
    }
  }
}

// The user's mark is the process's numeric locale, which the application takes from the
// environment when it starts.
TEST(TypedNumber, TheUsersMarkFollowsTheLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "scripts/setup generates de_DE.UTF-8";
  const char german = UserDecimalMark();
  const std::string shown = FormatFixedTyped(0.25, 2);
  double read = 0.0;
  const Why why = ReadTypedNumber("1.000", &read);
  std::setlocale(LC_ALL, "C");
  const char c = UserDecimalMark();
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(german, ',');
  EXPECT_EQ(shown, "0,25");
  EXPECT_EQ(why, Why::kAmbiguousGrouping);
  EXPECT_EQ(c, '.');
}

}  // namespace

namespace {

// The refusals are the string table's texts, so a translated table speaks for them; the
// shipped table says each in English.
TEST(TypedNumber, RefusalsComeFromTheStringTable) {
  ClearStringTablesKW();
  const std::string translated =
      "7471 \"%s ist keine Zahl.\"\n"
      "7473 \"%s: ohne Gruppenzeichen, mit %s als Dezimalzeichen.\"\n";
  ASSERT_EQ(ParseStringTableKW(translated.data(), translated.size(), "test"), 2);
  EXPECT_EQ(TypedNumberMessage(" abc ", Why::kNotANumber, ','), "abc ist keine Zahl.");
  EXPECT_EQ(TypedNumberMessage("1.00.0", Why::kBadGrouping, ','),
            "1.00.0: ohne Gruppenzeichen, mit , als Dezimalzeichen.");
  // A "%s" typed is text, never a place to fill.
  EXPECT_EQ(TypedNumberMessage("%s", Why::kNotANumber, ','), "%s ist keine Zahl.");

  ClearStringTablesKW();
  ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
  EXPECT_EQ(TypedNumberMessage("", Why::kEmpty, '.'), "Type a number.");
  EXPECT_EQ(TypedNumberMessage("1,000", Why::kAmbiguousGrouping, '.'),
            "\"1,000\" could be a decimal or a thousand: type 1.000 or 1000.");
  EXPECT_EQ(TypedNumberMessage("2,5", Why::kNotWhole, ','), "\"2,5\" is not a whole number.");
  ClearStringTablesKW();
}

}  // namespace
