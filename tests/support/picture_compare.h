#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/media/image_file.h"

// Picture tests: a display bitmap compared with a reference PNG under tests/data/, exactly or
// within a tolerance (anti-aliased edges, text). The bitmap is written as 8-bit RGB through
// GetNativePixelKW (16-bit components expanded from 5 bits, which keeps the comparison exact
// at every depth).
//
// A missing or different reference leaves the bitmap as drawn in
// <build>/tests/pictures/<name> for a look. Running with VANDREL_UPDATE_PICTURES=1 writes
// the references into the source tree instead; look at every one before committing it.

namespace vandrel_test {

// The bitmap as an RGBA8 bitmap with opaque alpha; the caller frees it with FreeBitmapKW.
inline KWBitmap* NativeToRGBA8(const KWNativeBitmap* bitmap) {
  KWBitmap* out = AllocBitmapKW(kwBitmapRGBA8, bitmap->width, bitmap->height);
  if (out == nullptr)
    return nullptr;
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x) {
      const uint32_t rgb = GetNativePixelKW(bitmap, x, y);
      uint8_t* p = out->data + y * out->rowBytes + x * 4;
      p[0] = static_cast<uint8_t>(rgb >> 16);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb);
      p[3] = 255;
    }
  return out;
}

// How far a picture may be from its reference: a pixel whose red, green and blue each lie
// within `perChannel` levels of the reference's is equal; of the others at most
// `outlierShare` of all pixels (0.03: 3 %) may be there. The default is exact.
struct PictureTolerance {
  int32_t perChannel = 0;
  double outlierShare = 0.0;
};

// Compares two RGBA8 bitmaps of one size by red, green and blue within `tolerance`; the
// failure names the first few pixels beyond the per-channel tolerance and their count.
inline ::testing::AssertionResult ComparePictures(const KWBitmap* actual, const KWBitmap* expected,
                                                  const PictureTolerance& tolerance = {}) {
  if (actual == nullptr || expected == nullptr)
    return ::testing::AssertionFailure() << "no bitmap to compare";
  if (actual->width != expected->width || actual->height != expected->height)
    return ::testing::AssertionFailure()
           << "the picture is " << actual->width << " x " << actual->height
           << ", the reference " << expected->width << " x " << expected->height;
  std::ostringstream problem;
  int64_t different = 0;
  for (int32_t y = 0; y < actual->height; ++y)
    for (int32_t x = 0; x < actual->width; ++x) {
      const uint8_t* a = actual->data + y * actual->rowBytes + x * 4;
      const uint8_t* e = expected->data + y * expected->rowBytes + x * 4;
      bool within = true;
      for (int c = 0; c < 3; ++c)
        within = within && std::abs(int32_t{a[c]} - int32_t{e[c]}) <= tolerance.perChannel;
      if (within)
        continue;
      if (different++ < 5)
        problem << " (" << x << ", " << y << "): " << int(a[0]) << " " << int(a[1]) << " "
                << int(a[2]) << " instead of " << int(e[0]) << " " << int(e[1]) << " "
                << int(e[2]) << ";";
    }
  const int64_t total = int64_t{actual->width} * actual->height;
  if (static_cast<double>(different) <= tolerance.outlierShare * static_cast<double>(total))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem.str() << " " << different << " of " << total
                                       << " pixels differ by more than "
                                       << tolerance.perChannel << " a channel";
}

// Success when tests/data/<name> holds the bitmap's pixels within `tolerance` (exactly by
// default).
inline ::testing::AssertionResult MatchesReferencePicture(const KWNativeBitmap* bitmap,
                                                          const std::string& name,
                                                          const PictureTolerance& tolerance = {}) {
  if (bitmap == nullptr)
    return ::testing::AssertionFailure() << "no bitmap for " << name;
  const std::filesystem::path reference =
      std::filesystem::path(VANDREL_SOURCE_DIR) / "tests" / "data" / name;
  KWBitmap* actual = NativeToRGBA8(bitmap);
  if (actual == nullptr)
    return ::testing::AssertionFailure() << "no memory for " << name;

  const char* update = std::getenv("VANDREL_UPDATE_PICTURES");
  if (update != nullptr && update[0] == '1') {
    std::filesystem::create_directories(reference.parent_path());
    const int32_t written = WriteImageFileKW(reference.c_str(), actual, nullptr);
    FreeBitmapKW(actual);
    if (written == 0)
      return ::testing::AssertionFailure() << "cannot write " << reference << ": "
                                           << GetImageFileErrorKW();
    return ::testing::AssertionSuccess() << "wrote " << reference;
  }

  std::ostringstream problem;
  KWImageFileInfo info;
  KWBitmap* expected = nullptr;
  if (GetImageFileInfoKW(reference.c_str(), &info) == 0) {
    problem << "cannot read " << reference << ": " << GetImageFileErrorKW();
  } else if (info.width != bitmap->width || info.height != bitmap->height) {
    problem << reference << " is " << info.width << " x " << info.height << ", the bitmap "
            << bitmap->width << " x " << bitmap->height;
  } else {
    expected = AllocBitmapKW(kwBitmapRGBA8, info.width, info.height);
    if (expected == nullptr || ReadImageFileKW(reference.c_str(), expected) == 0) {
      problem << "cannot read " << reference << ": " << GetImageFileErrorKW();
    } else {
      const ::testing::AssertionResult compared = ComparePictures(actual, expected, tolerance);
      if (!compared)
        problem << compared.message() << " from " << reference;
    }
  }
  FreeBitmapKW(expected);

  if (problem.str().empty()) {
    FreeBitmapKW(actual);
    return ::testing::AssertionSuccess();
  }
  const std::filesystem::path drawn =
      std::filesystem::path(VANDREL_TEST_BINARY_DIR) / "pictures" / name;
  std::filesystem::create_directories(drawn.parent_path());
  WriteImageFileKW(drawn.c_str(), actual, nullptr);
  FreeBitmapKW(actual);
  return ::testing::AssertionFailure() << problem.str() << " (drawn: " << drawn << ")";
}

}  // namespace vandrel_test
