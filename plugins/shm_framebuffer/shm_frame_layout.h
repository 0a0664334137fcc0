#pragma once

#include <cstddef>
#include <cstdint>

// The layout of the shared-memory output, for the programs that read it. The object starts
// with this header; the pixels follow at kShmFramePixelOffset, `rowBytes` apart, four bytes a
// pixel: blue, green, red, alpha (alpha 255 where the source has none). Frames are at most
// kShmFrameMaxWidth × kShmFrameMaxHeight.
//
// `sequence` is odd while a frame is written and even once it is complete: a reader copies
// the pixels between two reads of the same even value. All fields are in the machine's byte
// order.
struct ShmFrameHeader {
  char magic[8];        // "VDRLFB1\0"
  uint32_t version;     // kShmFrameVersion
  uint32_t headerBytes; // sizeof(ShmFrameHeader)
  uint32_t width;       // pixels of the frame now held
  uint32_t height;
  uint32_t rowBytes;
  uint32_t format;      // kShmFrameFormatBGRA8
  double scaleX;        // the view's horizontal and vertical scale of the frame
  double scaleY;
  int32_t cursorX;
  int32_t cursorY;
  uint32_t cursorShown; // 1 while a cursor is shown at (cursorX, cursorY)
  uint32_t videoKey;    // 1: key the output over video (alpha is carried)
  uint64_t sequence;
  uint8_t reserved[56];
};
static_assert(sizeof(ShmFrameHeader) == 128, "the shared header is a fixed record");
static_assert(offsetof(ShmFrameHeader, sequence) == 64, "the shared header is a fixed record");

inline constexpr char kShmFrameMagic[8] = {'V', 'D', 'R', 'L', 'F', 'B', '1', '\0'};
inline constexpr uint32_t kShmFrameVersion = 1;
inline constexpr uint32_t kShmFrameFormatBGRA8 = 1;
inline constexpr uint32_t kShmFrameMaxWidth = 8192;
inline constexpr uint32_t kShmFrameMaxHeight = 4320;
inline constexpr size_t kShmFramePixelOffset = sizeof(ShmFrameHeader);
inline constexpr size_t kShmFrameBytes =
    kShmFramePixelOffset + size_t{kShmFrameMaxWidth} * kShmFrameMaxHeight * 4;
