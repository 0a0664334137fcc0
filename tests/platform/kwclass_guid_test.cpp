/*
 * Checks creating, printing and parsing of GUIDs. Fresh values are tested for their marker bits
 * and for uniqueness, then a value goes through ToString and back through Parse. Malformed texts
 * must be refused with the output argument left as it was.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/kwclass/guid.h"

namespace {

TEST(KWCGUIDTest, FreshValuesAreUniqueVersion4) {
  std::set<KWCGUID> seen;
  for (int i = 0; i < 1000; ++i) {
    const KWCGUID id;
    // The top four bits of byte 6 hold the version and the top two of byte 8 the variant: 0x4A >>
    // 4 is 4, and 0x80 to 0xBF >> 6 is 2.
    EXPECT_EQ(id.GetBytes()[6] >> 4, 4);
    EXPECT_EQ(id.GetBytes()[8] >> 6, 2);
    EXPECT_TRUE(seen.insert(id).second);
  }
  EXPECT_FALSE(KWCGUID().IsNil());
  EXPECT_TRUE(KWCGUID::Nil().IsNil());
}

TEST(KWCGUIDTest, TextRoundTrip) {
  const KWCGUID id;
  const KWCGUID copy = id;
  EXPECT_EQ(copy, id);
  const std::string text = id.ToString();
  // 32 hex digits, 4 dashes and 2 braces make 38.
  ASSERT_EQ(text.size(), 38u);
  KWCGUID parsed = KWCGUID::Nil();
  ASSERT_TRUE(KWCGUID::Parse(text, parsed));
  EXPECT_EQ(parsed, id);
  EXPECT_NE(parsed, KWCGUID::Nil());

  const KWCGUID::Bytes bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_EQ(KWCGUID(bytes).ToString(), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
  ASSERT_TRUE(KWCGUID::Parse("01234567-89ab-cdef-FEDC-ba9876543210", parsed));
  EXPECT_EQ(parsed, KWCGUID(bytes));
}

TEST(KWCGUIDTest, ParseRejectsMalformedText) {
  const char* bad[] = {
      "",
      "{}",
      "01234567-89AB-CDEF-FEDC-BA987654321",    // short
      "01234567-89AB-CDEF-FEDC-BA98765432100",  // long
      "{01234567-89AB-CDEF-FEDC-BA9876543210",  // one brace
      "01234567-89AB-CDEF-FEDC-BA9876543210}",
      "(01234567-89AB-CDEF-FEDC-BA9876543210)",
      "0123456789AB-CDEF-FEDC-BA9876543210--",  // dash misplaced
      "01234567-89AB-CDEF-FEDC+BA9876543210",
      "0123456G-89AB-CDEF-FEDC-BA9876543210",  // not hex
      " 01234567-89AB-CDEF-FEDC-BA9876543210",
  };
  const KWCGUID original;
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Reset for each text, so one bad case cannot affect the next.
    KWCGUID out = original;
    EXPECT_FALSE(KWCGUID::Parse(text, out));
    EXPECT_EQ(out, original);  // untouched
  }
}

}  // namespace
