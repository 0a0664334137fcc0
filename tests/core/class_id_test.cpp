/*
 * Fixes the values and ordering of ZPClassID, a pair of 32-bit words that are either hashed from
 * two texts or given directly. The hash values are compared bit for bit, then setting, equality,
 * the default value and use as a map key are checked.
 */
#include "core/class_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

struct HashCase {
  const char* text;
  uint32_t expected;
};

// The words are stored in files: these values fix the hash bit for bit.
TEST(ClassIDTest, StringHashMatchesTheStoredValues) {
  const HashCase cases[] = {
      {nullptr, 0},
      {"", 0},
      {"a", 0x3C6EF3C0},            // s = 97 + 1013904223
      {"A", 0x3C6EF3C0},            // capitals fold to small letters
      {"\xE9", 0x3C6EF348},         // 0xE9 counts as -23, not 233
      {"\xC9", 0x3C6EF328},         // and is not folded: only ASCII capitals are
      {"ab", 0x6C812741},
      {"PreferenceManager", 0x835E2E55},
      {"FOOTAGE", 0x1BEECEEF},
      {"footage", 0x1BEECEEF},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    const ZPClassID id(c.text, c.text);
    EXPECT_EQ(id.PartA(), c.expected);
    EXPECT_EQ(id.PartB(), c.expected);
  }
}

TEST(ClassIDTest, WordsAreHashedIndependently) {
  const ZPClassID id("a", "ab");
  EXPECT_EQ(id.PartA(), 0x3C6EF3C0u);
  EXPECT_EQ(id.PartB(), 0x6C812741u);

  ZPClassID set;
  set.SetID("ab", "a");
  EXPECT_EQ(set, ZPClassID(0x6C812741u, 0x3C6EF3C0u));
  set.SetPartB(7);
  EXPECT_EQ(set, ZPClassID(0x6C812741u, 7u));
}

TEST(ClassIDTest, DefaultMeansNoClassAndDiffersFromAnyClass) {
  const ZPClassID none;
  EXPECT_EQ(none, ZPClassID(0xFFFFFFFFu, 0xFFFFFFFFu));
  // An id of two zero words, which is what empty texts hash to, is not the default.
  EXPECT_NE(none, ZPClassID(0, 0));
  EXPECT_FALSE(none != ZPClassID(0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_TRUE(ZPClassID(1, 2) != ZPClassID(1, 3));
}

TEST(ClassIDTest, OrderIsUnsignedWithPartAFirst) {
  // As signed numbers 0x80000000 would be the smaller one, and by the second word low would be the
  // larger; both orders would fail here.
  const ZPClassID low(0x7FFFFFFFu, 0xFFFFFFFFu);
  const ZPClassID high(0x80000000u, 0);
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
  EXPECT_TRUE(ZPClassID(5, 1) < ZPClassID(5, 0x80000000u));
  EXPECT_FALSE(ZPClassID(5, 1) < ZPClassID(5, 1));

  // Inserted out of order, so the values 0, 1, 2 come out in sequence just when the map sorts by
  // the ids.
  std::map<ZPClassID, int> byClass{{high, 2}, {low, 1}, {ZPClassID(0, 0), 0}};
  int expected = 0;
  for (const auto& [id, value] : byClass) EXPECT_EQ(value, expected++);
}

}  // namespace
