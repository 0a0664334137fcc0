// The public header seen from C and from C++ gives the same record layout.

#include <gtest/gtest.h>

#include <cstddef>

#include "include/zephal/rz.h"

extern "C" size_t RZHeaderCheckSize(int record);

namespace {

TEST(RZHeaderTest, CAndCppAgreeOnTheRecords) {
  EXPECT_EQ(RZHeaderCheckSize(0), sizeof(RZDocumentInfo));
  EXPECT_EQ(RZHeaderCheckSize(1), sizeof(RZDocumentInfoEx));
  EXPECT_EQ(RZHeaderCheckSize(2), sizeof(RZBitmapDesc));
  EXPECT_EQ(RZHeaderCheckSize(3), sizeof(RZBitmapDescEx));
  EXPECT_EQ(RZHeaderCheckSize(4), 4u);
  EXPECT_EQ(RZHeaderCheckSize(5), 100u);
  EXPECT_EQ(RZHeaderCheckSize(6), 16u);
}

}  // namespace
