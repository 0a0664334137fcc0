/*
 * Checks pixel buffers and the rectangles used to clip and track areas of them. Channel bitmaps
 * are allocated, filled at raw byte offsets and converted from alpha last to alpha first, so the
 * tests pin down the memory layout as well as the returned values. A shared bitmap is opened a
 * second time by its name, to see the same bytes from a client's side. Native bitmaps go through
 * set, get and fill calls, with the stored bytes read beside them. The tests own what they
 * allocate, and each of the two bitmap kinds has its own free call.
 */
#include "platform/kw/bitmap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/rect.h"
#include "platform/os/shared_memory.h"

namespace {

TEST(BitmapTest, LayoutPerType) {
  // Four channels are packed without gaps: 4 x 10 bits make 5 bytes and 4 x 12 bits make 6. In
  // these two types a channel can therefore start in the middle of a byte.
  struct Case {
    KWBitmapType type;
    int32_t packSize;
    int32_t bits;
  } cases[] = {
      {kwBitmapRGBA8, 4, 8},   {kwBitmapRGBA10, 5, 10},     {kwBitmapRGBA12, 6, 12},
      {kwBitmapRGBA16, 8, 16}, {kwBitmapRGBAFloat, 16, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPackSizeKW(c.type), c.packSize);
    EXPECT_EQ(BytesPerPixelKW(c.type), c.packSize);
    EXPECT_EQ(GetBitsPerChannelKW(c.type), c.bits);
    KWBitmap* bitmap = AllocBitmapKW(c.type, 3, 2);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->type, c.type);
    // Rows carry no padding.
    EXPECT_EQ(bitmap->rowBytes, 3 * c.packSize);
    // A new bitmap must start zeroed. Both rows are compared in one go, which works because no
    // padding lies between them: for RGBA10 that is 2 x 15 = 30 bytes.
    std::vector<uint8_t> zeros(static_cast<size_t>(bitmap->rowBytes * 2), 0);
    EXPECT_EQ(std::memcmp(bitmap->data, zeros.data(), zeros.size()), 0);
    FreeBitmapKW(bitmap);
  }
  // A value that names no type has size 0.
  EXPECT_EQ(GetPackSizeKW(static_cast<KWBitmapType>(0)), 0);
}

TEST(BitmapTest, BadSizesAreRefused) {
  EXPECT_EQ(AllocBitmapKW(kwBitmapRGBA8, 0, 4), nullptr);
  EXPECT_EQ(AllocBitmapKW(kwBitmapRGBA8, 4, -1), nullptr);
  EXPECT_EQ(AllocBitmapKW(static_cast<KWBitmapType>(6), 4, 4), nullptr);
  // Each side is valid alone, but about 2^31 x 2^31 pixels of 16 bytes come to 2^66 bytes, more
  // than 64 bits can hold. The refusal must not depend on a product that has already wrapped.
  EXPECT_EQ(AllocBitmapKW(kwBitmapRGBAFloat, INT32_MAX, INT32_MAX), nullptr);
  EXPECT_EQ(AllocBitmapHeaderKW(kwBitmapRGBA8, 0, 1), nullptr);
  // A header gets its type and stride, here 5 x 8 = 40 bytes, but no pixel memory. It still goes
  // through the same free call as a full bitmap.
  KWBitmap* header = AllocBitmapHeaderKW(kwBitmapRGBA16, 5, 5);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->data, nullptr);
  EXPECT_EQ(header->rowBytes, 40);
  FreeBitmapKW(header);
  FreeBitmapKW(nullptr);
}

// One pixel of each type: red 1, green 2, blue 3, alpha 4 in the type's channel size, except
// the packed types, which use values that fill their bit widths.
TEST(BitmapTest, ConvertsToAlphaFirstInEveryChannelSize) {
  // RGBA10 is read from the high bit down: red 1023 fills 0xFF and the top two bits of 0xC0, ten
  // zero bits of green follow, blue 512 leaves its one set bit in 0x08, and alpha 1 is the very
  // last bit. Converting shifts the colours by ten bits, so moving whole bytes is not enough.
  struct Case {
    KWBitmapType type;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> argb;
  } cases[] = {
      {kwBitmapRGBA8, {1, 2, 3, 4}, {4, 1, 2, 3}},
      {kwBitmapRGBA16, {1, 0x10, 2, 0x20, 3, 0x30, 4, 0x40}, {4, 0x40, 1, 0x10, 2, 0x20, 3, 0x30}},
      // R 1023, G 0, B 512, A 1 -> A 1, R 1023, G 0, B 512.
      {kwBitmapRGBA10, {0xFF, 0xC0, 0x08, 0x00, 0x01}, {0x00, 0x7F, 0xF0, 0x02, 0x00}},
      // R 0xABC, G 0x123, B 0xFFF, A 0x001 -> A, R, G, B.
      {kwBitmapRGBA12, {0xAB, 0xC1, 0x23, 0xFF, 0xF0, 0x01}, {0x00, 0x1A, 0xBC, 0x12, 0x3F, 0xFF}},
  };
  for (const Case& c : cases) {
    KWBitmap* bitmap = AllocBitmapKW(c.type, 2, 2);
    ASSERT_NE(bitmap, nullptr);
    // Only the pixel at column 1, row 1 is set, so a wrong stride or pixel step moves it away from
    // where it is looked for. For RGBA8 it sits at byte 8 + 4 = 12 here and at 11 + 4 = 15 in the
    // padded destination.
    std::memcpy(bitmap->data + bitmap->rowBytes + c.rgba.size(), c.rgba.data(), c.rgba.size());
    // A destination with padded rows: the row stride is the caller's.
    const int64_t dstRowBytes = bitmap->rowBytes + 3;
    std::vector<uint8_t> dst(static_cast<size_t>(dstRowBytes * 2), 0xEE);
    ASSERT_TRUE(ConvertRGBAToARGBKW(bitmap, dst.data(), dstRowBytes));
    std::vector<uint8_t> pixel(dst.begin() + dstRowBytes + static_cast<int64_t>(c.argb.size()),
                               dst.begin() + dstRowBytes + 2 * static_cast<int64_t>(c.argb.size()));
    EXPECT_EQ(pixel, c.argb) << c.type;
    // This is the first byte after row 0's pixels, so it must still hold the 0xEE the buffer was
    // filled with.
    EXPECT_EQ(dst[static_cast<size_t>(bitmap->rowBytes)], 0xEE) << "padding written";

    // In place over the bitmap's own rows.
    ASSERT_TRUE(ConvertRGBAToARGBKW(bitmap, bitmap->data, bitmap->rowBytes));
    // Source and destination are the same bytes here, so a pixel's alpha has to be read before the
    // first channel is written over it.
    EXPECT_EQ(
        std::memcmp(bitmap->data + bitmap->rowBytes + c.argb.size(), c.argb.data(), c.argb.size()),
        0);
    // With a stride one byte short of a row, each row would run into the next.
    EXPECT_FALSE(ConvertRGBAToARGBKW(bitmap, dst.data(), bitmap->rowBytes - 1));
    FreeBitmapKW(bitmap);
  }

  KWBitmap* floats = AllocBitmapKW(kwBitmapRGBAFloat, 1, 1);
  const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(floats->data, rgba, sizeof rgba);
  float argb[4];
  ASSERT_TRUE(ConvertRGBAToARGBKW(floats, argb, sizeof argb));
  // Floats are moved, not scaled, so exact comparison is right.
  EXPECT_EQ(argb[0], 1.0f);
  EXPECT_EQ(argb[1], 0.25f);
  EXPECT_EQ(argb[3], 0.75f);
  FreeBitmapKW(floats);
  EXPECT_FALSE(ConvertRGBAToARGBKW(nullptr, argb, 16));
}

TEST(SharedBitmapTest, LivesInPrivateNamedMemoryUntilFreed) {
  // The process id keeps test runs going on at the same time from meeting under one name.
  const std::string name = "vandrel test " + std::to_string(getpid()) + " shared buffer";
  KWBitmap* bitmap = AllocSharedBitmapKW(name.c_str(), kwBitmapRGBA8, 4, 3);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->rowBytes, 16);
  // The last byte of the buffer: 3 rows of 16 bytes make 48. Finding it through the client shows
  // that the whole buffer is shared.
  bitmap->data[47] = 0x5A;

  // A second bitmap under a name in use is refused, not shared.
  EXPECT_EQ(AllocSharedBitmapKW(name.c_str(), kwBitmapRGBA8, 4, 3), nullptr);

  std::unique_ptr<KWSharedMemory> client = KWSharedMemory::Open(name, 0);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Size(), 48u);
  EXPECT_EQ(static_cast<uint8_t*>(client->Data())[47], 0x5A);
  struct stat info;
  // Linux shows named shared memory as files in /dev/shm. Mode 0600 keeps other users out.
  ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  FreeBitmapKW(bitmap);
  // The client still has the memory mapped at this point. Freeing the bitmap must take the name
  // away regardless, so a new open finds nothing.
  EXPECT_EQ(KWSharedMemory::Open(name, 0), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(NativeBitmapTest, RowsArePaddedToFourBytes) {
  // The stride is the pixel bytes rounded up to a multiple of four: 5 pixels of 24 bits take 15
  // bytes and get 16, while 3 take 9 and get 12.
  struct Case {
    int32_t depth;
    int32_t width;
    int64_t rowBytes;
  } cases[] = {{8, 3, 4}, {8, 5, 8}, {16, 3, 8}, {16, 4, 8}, {24, 3, 12}, {24, 5, 16}, {32, 3, 12}};
  for (const Case& c : cases) {
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(c.depth, c.width, 2);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->rowBytes, c.rowBytes) << c.depth << " " << c.width;
    FreeNativeBitmapKW(bitmap);
  }
  EXPECT_EQ(AllocNativeBitmapKW(15, 4, 4), nullptr);
  EXPECT_EQ(AllocNativeBitmapKW(32, 0, 4), nullptr);
  EXPECT_EQ(AllocNativeBitmapKW(32, INT32_MAX, INT32_MAX), nullptr);
}

TEST(NativeBitmapTest, PixelsInEachDepth) {
  for (int32_t depth : {16, 24, 32}) {
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(depth, 3, 2);
    ASSERT_NE(bitmap, nullptr);
    SetNativePixelKW(bitmap, 2, 1, 0xFF8010);
    SetNativePixelKW(bitmap, 3, 0, 0xFFFFFF);  // outside: ignored
    // Sixteen-bit pixels keep five bits a channel, so green 0x80 is stored as 16. Widened again by
    // repeating its high bits, it becomes 16 x 8 + 4 = 0x84, while 0xFF and 0x10 come back
    // unchanged.
    uint32_t expected = depth == 16 ? 0xFF8410 : 0xFF8010;
    EXPECT_EQ(GetNativePixelKW(bitmap, 2, 1), expected) << depth;
    EXPECT_EQ(GetNativePixelKW(bitmap, 1, 1), 0u);
    EXPECT_EQ(GetNativePixelKW(bitmap, -1, 0), 0u);
    // Row 0 comes first in memory, and the bytes of a pixel run blue, green, red.
    const uint8_t* pixel = bitmap->bits + bitmap->rowBytes + 2 * (depth / 8);
    if (depth == 16) {
      // 0 11111 10000 00010: red 31, green 16, blue 2.
      EXPECT_EQ(pixel[0] | pixel[1] << 8, 0x7E02);
    } else {
      EXPECT_EQ(pixel[0], 0x10);
      EXPECT_EQ(pixel[2], 0xFF);
    }
    FreeNativeBitmapKW(bitmap);
  }
}

// 8-bit bitmaps hold the colour's low byte as it is.
TEST(NativeBitmapTest, EightBitPixelsKeepTheLowByte) {
  KWNativeBitmap* bitmap = AllocNativeBitmapKW(8, 3, 2);
  ASSERT_NE(bitmap, nullptr);
  SetNativePixelKW(bitmap, 2, 1, 0x123456);
  EXPECT_EQ(bitmap->bits[bitmap->rowBytes + 2], 0x56);
  EXPECT_EQ(GetNativePixelKW(bitmap, 2, 1), 0x56u);
  FillBitmapKW(bitmap, 0xABCDEF);
  EXPECT_EQ(GetNativePixelKW(bitmap, 0, 0), 0xEFu);
  EXPECT_EQ(GetNativePixelKW(bitmap, 2, 1), 0xEFu);
  FreeNativeBitmapKW(bitmap);
}

// The fill code stands for the window colour; 32-bit pixels keep their fourth byte.
TEST(NativeBitmapTest, FillTakesAColourOrTheWindowCode) {
  const uint32_t saved = GetEnvKW().windowColor.exchange(0x405068);
  for (int32_t depth : {16, 24, 32}) {
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(depth, 5, 3);
    ASSERT_NE(bitmap, nullptr);
    // A known pattern in every byte makes it visible which ones the fill leaves alone.
    std::memset(bitmap->bits, 0xA5, static_cast<size_t>(bitmap->rowBytes * bitmap->height));
    FillBitmapKW(bitmap, kKWFillWindowColor);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const uint8_t* pixel = NativePixelAddressKW(bitmap, x, y);
        ASSERT_EQ(pixel, bitmap->bits + y * bitmap->rowBytes + x * depth / 8);
        if (depth == 16) {
          // The five-bit channels of 0x405068: 0x40 / 8 = 8, 0x50 / 8 = 10 and 0x68 / 8 = 13.
          EXPECT_EQ(pixel[0] | pixel[1] << 8, 8 << 10 | 10 << 5 | 13);
        } else {
          EXPECT_EQ(GetNativePixelKW(bitmap, x, y), 0x405068u);
          if (depth == 32) {
            EXPECT_EQ(pixel[3], 0xA5);
          }
        }
      }
    FillBitmapKW(bitmap, 0x00FF8010);
    EXPECT_EQ(GetNativePixelKW(bitmap, 4, 2), depth == 16 ? 0xFF8410u : 0xFF8010u);
    FreeNativeBitmapKW(bitmap);
  }
  FillBitmapKW(nullptr, 0);
  // The window colour outlives this test, so the value taken at the start is put back.
  GetEnvKW().windowColor.store(saved);
}

TEST(RectTest, SetRBAndIntersect) {
  KWRectT<int32_t> rect;
  // SetRB takes the right and bottom as the last positions inside: 647 - 72 + 1 = 576 wide and 436
  // - 48 + 1 = 389 high.
  rect.SetRB(72, 48, 647, 436);
  EXPECT_EQ(rect, (KWRectT<int32_t>{72, 48, 576, 389}));

  struct Row {
    KWRectT<int32_t> a, b, result;
    bool nonEmpty;
  };
  // The result starts at the larger left and top and ends at the smaller far edges. A negative
  // extent becomes 0, as for the rectangles at 0 and 20, but the corner is still moved to 20, 20.
  const Row rows[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, false},  // touching edges share nothing
      {{-5, -5, 10, 10}, {0, 0, 100, 100}, {0, 0, 5, 5}, true},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, {0, 0, 0, 10}, false},
      {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 0, 0}, false},
      // Corners near the limits: left + width does not overflow.
      {{INT32_MAX - 1, 0, INT32_MAX, 1}, {0, 0, INT32_MAX, 1}, {INT32_MAX - 1, 0, 1, 1}, true},
  };
  for (const Row& row : rows) {
    KWRectT<int32_t> clipped = row.a;
    EXPECT_EQ(clipped.Intersect(row.b), row.nonEmpty);
    EXPECT_EQ(clipped, row.result);
  }
}

// Union grows a damage rectangle pixel by pixel; Contains takes the far edges as inside, as
// the overlay manager's copy to the screen does.
TEST(RectTest, UnionAndContains) {
  KWRectT<int32_t> rect;
  EXPECT_FALSE(rect.Contains(0, 0));
  rect.Union(5, 7);
  EXPECT_EQ(rect, (KWRectT<int32_t>{5, 7, 1, 1}));
  rect.Union(2, 9);
  // The far edges stay where they were: x 2 to 6 gives width 4, and y 7 to 10 gives height 3.
  EXPECT_EQ(rect, (KWRectT<int32_t>{2, 7, 4, 3}));
  rect.Union(3, 8);  // inside: unchanged
  EXPECT_EQ(rect, (KWRectT<int32_t>{2, 7, 4, 3}));
  rect.Union(-4, -1);
  EXPECT_EQ(rect, (KWRectT<int32_t>{-4, -1, 10, 11}));

  const KWRectT<int32_t> area{0, 0, 10, 10};
  struct Row {
    int32_t x, y;
    bool inside;
  } rows[] = {{0, 0, true}, {10, 10, true}, {10, 0, true}, {11, 5, false},
              {-1, 5, false}, {5, 11, false}, {5, -1, false}};
  for (const Row& row : rows)
    EXPECT_EQ(area.Contains(row.x, row.y), row.inside) << row.x << ", " << row.y;
  // Width 0 contains nothing, although 0, 0 would pass the far-edge rule alone.
  EXPECT_FALSE((KWRectT<int32_t>{0, 0, 0, 10}.Contains(0, 0)));
}

}  // namespace
