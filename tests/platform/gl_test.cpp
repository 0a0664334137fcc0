// The software stand-in for the immediate-mode GL calls of the view aids: where vertices,
// stippled lines, points and pixel rectangles land in the target bitmap.

#include "platform/gl/gl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kw/native_bitmap.h"

namespace {

using namespace kwgl;

struct BitmapFree {
  void operator()(KWNativeBitmap* b) const { FreeNativeBitmapKW(b); }
};
using BitmapPtr = std::unique_ptr<KWNativeBitmap, BitmapFree>;

uint32_t At(const BitmapPtr& b, int32_t x, int32_t y) { return GetNativePixelKW(b.get(), x, y); }

int32_t Count(const BitmapPtr& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < b->height; ++y)
    for (int32_t x = 0; x < b->width; ++x)
      n += At(b, x, y) != 0;
  return n;
}

TEST(SoftwareGL, LinesRunFromTheFirstVertexUpToTheSecondCountedFromTheBottom) {
  BitmapPtr b(AllocNativeBitmapKW(32, 10, 8));
  KWGLTarget target(b.get());
  glColor3f(1.0F, 0.5F, 2.0F);
  glBegin(GL_LINES);
  // Window y 8 is the top row; the line stops before y 3 (row 5).
  glVertex2i(2, 8);
  glVertex2i(2, 3);
  glVertex2i(0, 1);
  glVertex2i(10, 1);
  glEnd();
  const uint32_t colour = 0xFF80FF;
  for (int32_t y = 0; y < 5; ++y)
    EXPECT_EQ(At(b, 2, y), colour) << y;
  EXPECT_EQ(At(b, 2, 5), 0u);
  for (int32_t x = 0; x < 10; ++x)
    EXPECT_EQ(At(b, x, 7), colour) << x;
  EXPECT_EQ(Count(b), 15);
}

TEST(SoftwareGL, StippleDrawsEveryOtherPixelWhileEnabled) {
  BitmapPtr b(AllocNativeBitmapKW(16, 12, 4));
  KWGLTarget target(b.get());
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(1, 0x5555);
  glBegin(GL_LINES);
  glVertex2i(0, 4);
  glVertex2i(12, 4);
  glEnd();
  glDisable(GL_LINE_STIPPLE);
  glBegin(GL_LINES);
  glVertex2i(0, 2);
  glVertex2i(12, 2);
  glEnd();
  for (int32_t x = 0; x < 12; ++x) {
    EXPECT_EQ(At(b, x, 0) != 0, x % 2 == 0) << x;
    EXPECT_NE(At(b, x, 2), 0u) << x;
  }
}

TEST(SoftwareGL, PointsPixelsAndRectanglesLandWhereGLPutsThem) {
  BitmapPtr b(AllocNativeBitmapKW(24, 5, 4));
  KWGLTarget target(b.get());
  glColor3f(0.0F, 0.0F, 1.0F);
  glBegin(GL_POINTS);
  glVertex2i(4, 4);  // the top row
  glVertex2i(9, 9);  // off the bitmap
  glEnd();
  EXPECT_EQ(At(b, 4, 0), 0x0000FFu);
  // Two rows of two pixels, bottom row first, rows padded to 8 bytes.
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  glRasterPos2i(1, 1);
  glDrawPixels(2, 2, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(At(b, 1, 2), 0x010203u);
  EXPECT_EQ(At(b, 2, 2), 0x040506u);
  EXPECT_EQ(At(b, 1, 1), 0x070809u);
  EXPECT_EQ(At(b, 2, 1), 0x0A0B0Cu);
  glColor3f(1.0F, 1.0F, 1.0F);
  glRecti(0, 4, 1, 2);  // window rows 2 and 3: the top two rows of column 0
  EXPECT_EQ(At(b, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(At(b, 0, 1), 0xFFFFFFu);
  EXPECT_EQ(At(b, 0, 2), 0u);
}

TEST(SoftwareGL, WithoutATargetNothingHappensAndTargetsNest) {
  glBegin(GL_LINES);
  glVertex2i(0, 0);
  glVertex2i(5, 5);
  glEnd();
  BitmapPtr outer(AllocNativeBitmapKW(32, 4, 4));
  BitmapPtr inner(AllocNativeBitmapKW(32, 4, 4));
  KWGLTarget a(outer.get());
  glColor3f(1.0F, 0.0F, 0.0F);
  {
    KWGLTarget b(inner.get());
    glBegin(GL_POINTS);
    glVertex2i(0, 4);
    glEnd();
  }
  glBegin(GL_POINTS);
  glVertex2i(1, 4);
  glEnd();
  EXPECT_EQ(At(inner, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(At(outer, 1, 0), 0xFF0000u);
  EXPECT_EQ(Count(outer), 1);
}

}  // namespace
