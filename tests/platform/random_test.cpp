/*
 * Checks a 15-bit random generator, both as an object and through functions that keep one state
 * for each thread. A given seed must always yield the same numbers, and skipping ahead must end in
 * the same state as drawing one by one.
 */
#include "platform/kw/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

TEST(Random, ReproducesTheClassicSequenceInRange) {
  SRandKW(1);
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
  for (int32_t value : expected)
    EXPECT_EQ(RandKW(), value);

  // Without a seed the object starts as if seeded with 1.
  KWRandom15 own;
  for (int32_t value : expected)
    EXPECT_EQ(own.Next(), value);

  int32_t low = KWRandom15::kMax, high = 0;
  KWRandom15 wide(0xDEADBEEFu);
  for (int i = 0; i < 200000; ++i) {
    const int32_t value = wide.Next();
    low = std::min(low, value);
    high = std::max(high, value);
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 32767);
}

TEST(Random, EachThreadHasItsOwnSequence) {
  SRandKW(1);
  // This uses up 41 here, so a shared state would hand the other thread 18467.
  RandKW();
  int32_t otherFirst = -1;
  std::thread other([&] { otherFirst = RandKW(); });
  other.join();
  EXPECT_EQ(otherFirst, 41);  // a fresh thread starts at seed 1
  EXPECT_EQ(RandKW(), 18467); // and did not advance this one
}

} // namespace
TEST(KWRandom15Test, DiscardMatchesSteppingOneByOne) {
  for (uint32_t n : {0u, 1u, 2u, 3u, 17u, 1000u, 65537u}) {
    KWRandom15 stepped(12345), jumped(12345);
    for (uint32_t i = 0; i < n; ++i) stepped.Next();
    jumped.Discard(n);
    EXPECT_EQ(stepped.Next(), jumped.Next()) << n;
  }
  // The state's period is 2^32: a full turn changes nothing.
  KWRandom15 turned(99), plain(99);
  // This and the one Next make 2^32 steps, one more than the argument can express.
  turned.Discard(0xffffffffu);
  turned.Next();
  EXPECT_EQ(turned.Next(), plain.Next());
}

