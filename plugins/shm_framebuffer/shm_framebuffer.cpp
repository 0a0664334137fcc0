/*
 * Publishes frames to other programs by converting bitmap rows to blue, green, red, alpha in a
 * shared-memory object. Both Update methods pick a row converter, let BeginFrame clip the region
 * and make the sequence number odd, convert the region row by row, and let EndFrame make the
 * number even again. Clear follows the same protocol, while the cursor and video-key setters write
 * header fields without opening a frame. Initialize has to succeed first: until then Header
 * returns null, and the drawing and cursor methods return without writing.
 */
#include "plugins/shm_framebuffer/shm_framebuffer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/os/shared_memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- Row conversions to blue, green, red, alpha ----
// Each is a plain loop over one row that the compiler vectorises where it can.

void RowFromRGBA8(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t x = 0; x < count; ++x, src += 4, dst += 4) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    dst[3] = src[3];
  }
}

// Four big-endian values of `bits` bits packed into `bytes` bytes: the top eight bits of each.
void RowFromPacked(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bits, int32_t bytes) {
  // For 10 bits in 5 bytes, the first value sits 30 bits up in the 40-bit word, the second 20, the
  // third 10 and the fourth 0. The final shift by 2 drops the low bits, so 1023 becomes 255 and
  // 512 becomes 128.
  for (int32_t x = 0; x < count; ++x, src += bytes, dst += 4) {
    uint64_t packed = 0;
    for (int32_t i = 0; i < bytes; ++i)
      packed = packed << 8 | src[i];
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    const auto channel = [&](int32_t index) {
      const uint64_t value = packed >> ((3 - index) * bits) & mask;
      return static_cast<uint8_t>(value >> (bits - 8));
    };
    dst[0] = channel(2);
    dst[1] = channel(1);
    dst[2] = channel(0);
    dst[3] = channel(3);
  }
}

void RowFromRGBA16(const uint8_t* src, uint8_t* dst, int32_t count) {
  // The high byte of each little-endian word.
  for (int32_t x = 0; x < count; ++x, src += 8, dst += 4) {
    // Red, green, blue and alpha words start at bytes 0, 2, 4 and 6, so their high bytes are 1, 3,
    // 5 and 7. The low byte is dropped without rounding: 0x80FF becomes 0x80.
    dst[0] = src[5];
    dst[1] = src[3];
    dst[2] = src[1];
    dst[3] = src[7];
  }
}

// The first test is written as a negation because a comparison with NaN is false, which sends NaN
// to 0 along with negative values.
uint8_t FloatTo8(float value) {
  // Clamped first: NaN and values out of range convert defined.
  if (!(value > 0.0f))
    return 0;
  if (value >= 1.0f)
    return 255;
  // The added half rounds to the nearest step: 0.25 gives 63.75 + 0.5, which truncates to 64.
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

void RowFromFloat(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t x = 0; x < count; ++x, src += 16, dst += 4) {
    float rgba[4];
    // Copied out rather than read through a float pointer, so the row need not be aligned for
    // floats.
    std::memcpy(rgba, src, sizeof(rgba));
    dst[0] = FloatTo8(rgba[2]);
    dst[1] = FloatTo8(rgba[1]);
    dst[2] = FloatTo8(rgba[0]);
    dst[3] = FloatTo8(rgba[3]);
  }
}

void RowFromDisplay16(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t x = 0; x < count; ++x, src += 2, dst += 4) {
    // Five bits a channel: blue in bits 0 to 4, green in 5 to 9, red in 10 to 14, with the top bit
    // ignored. The shifts put them in the upper five bits of a byte, so 0x7C00 becomes red 0xF8
    // with green and blue 0.
    const uint32_t word = src[0] | (src[1] << 8);
    dst[0] = static_cast<uint8_t>((word & 0x1F) << 3);
    dst[1] = static_cast<uint8_t>((word >> 2) & 0xF8);
    dst[2] = static_cast<uint8_t>((word >> 7) & 0xF8);
    dst[3] = 255;
  }
}

void RowFromDisplay24(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t x = 0; x < count; ++x, src += 3, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

// The fourth byte of a display pixel is nobody's: it becomes opaque alpha. A frame larger
// than the last-level cache is written with streaming stores, which do not first read the
// target lines in and do not push the rest of the cache out (EndFrame orders them before the
// sequence number); a frame the cache holds is written with plain stores, which leave it in
// the cache for the program that reads it next.
template <bool Stream>
void RowFromDisplay32(const uint8_t* src, uint8_t* dst, int32_t count) {
  int32_t x = 0;
#if defined(__SSE2__)
  // The aligned and streaming stores need a target on a 16-byte boundary. A row that starts
  // elsewhere goes entirely through the loop below.
  if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= count; x += 4) {
      const __m128i pixels =
          _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4)), alpha);
      if constexpr (Stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x * 4), pixels);
      else
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + x * 4), pixels);
    }
  }
#endif
  // Finishes what the vector loop left: 2 pixels of a 10-pixel row, or the whole row when its
  // target was not aligned or SSE2 is absent.
  for (; x < count; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, src + int64_t{x} * 4, 4);
    pixel |= 0xFF000000u;
    std::memcpy(dst + int64_t{x} * 4, &pixel, 4);
  }
}

// The bytes of a frame from which it is streamed: three quarters of the last-level cache, as
// the C library's memcpy judges it; every frame where the cache size is not known.
size_t StreamingBytes() {
  // Worked out once, on the first call. A 32 MiB cache gives 24 MiB, so a 1920 × 1080 frame of
  // 8,294,400 bytes is written with plain stores. An unknown size gives 0, which no frame is
  // smaller than.
  static const size_t bytes = [] {
    const long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
    return cache > 0 ? static_cast<size_t>(cache) / 4 * 3 : size_t{0};
  }();
  return bytes;
}

// Gives atomic access to a plain field, so the header stays a fixed record. It relies on the
// field's 8-byte alignment, which its offset of 64 keeps.
std::atomic_ref<uint64_t> Sequence(ShmFrameHeader* header) {
  return std::atomic_ref<uint64_t>(header->sequence);
}

}  // namespace

ShmFrameBuffer::ShmFrameBuffer() { canKeyOverVideo_ = 1; }

ShmFrameBuffer::~ShmFrameBuffer() = default;

std::string ShmFrameBuffer::ObjectName() {
  // An empty variable counts as unset, and a missing leading slash is added: "frames" becomes
  // "/frames". The user id in the default name keeps the objects of different users apart.
  const char* chosen = std::getenv("VANDREL_FRAMEBUFFER");
  if (chosen && *chosen)
    return chosen[0] == '/' ? std::string(chosen) : "/" + std::string(chosen);
  return "/vandrel-framebuffer-" + std::to_string(static_cast<unsigned long>(getuid()));
}

int32_t ShmFrameBuffer::Initialize() {
  const std::string name = ObjectName();
  memory_ = KWSharedMemory::Create(name, kShmFrameBytes);
  if (!memory_) {
    // Saved before the message call, which could overwrite errno.
    const int error = errno;
    HdcMessageRun("Shared memory output: cannot create \"%s\" (%s)\n", name.c_str(),
                  error == EEXIST ? "the name is taken by another program or user"
                                  : std::strerror(error));
    return 0;
  }
  ShmFrameHeader* header = Header();
  std::memcpy(header->magic, kShmFrameMagic, sizeof(header->magic));
  header->version = kShmFrameVersion;
  header->headerBytes = sizeof(ShmFrameHeader);
  header->format = kShmFrameFormatBGRA8;
  header->scaleX = 1.0;
  header->scaleY = 1.0;
  // Zero is even, so the object starts with no frame in progress. Release order keeps the header
  // stores above ahead of it.
  Sequence(header).store(0, std::memory_order_release);
  return 1;
}

ShmFrameHeader* ShmFrameBuffer::Header() const {
  return memory_ ? static_cast<ShmFrameHeader*>(memory_->Data()) : nullptr;
}

uint8_t* ShmFrameBuffer::Pixels() const {
  return static_cast<uint8_t*>(memory_->Data()) + kShmFramePixelOffset;
}

// After true the caller must call EndFrame, or the sequence stays odd and readers keep waiting.
// After false the sequence is untouched, so EndFrame must not be called.
bool ShmFrameBuffer::BeginFrame(int32_t width, int32_t height, KWRectT<int32_t>* rect,
                                double sx, double sy, KWRectT<int32_t>* region) {
  ShmFrameHeader* header = Header();
  if (!header || width < 1 || height < 1)
    return false;
  const auto maxWidth = static_cast<int32_t>(kShmFrameMaxWidth);
  const auto maxHeight = static_cast<int32_t>(kShmFrameMaxHeight);
  if (width > maxWidth || height > maxHeight)
    HdcMessageRun("Shared memory output: a %d x %d frame is clipped to %d x %d\n", width, height,
                  std::min(width, maxWidth), std::min(height, maxHeight));
  width = std::min(width, maxWidth);
  height = std::min(height, maxHeight);
  *region = rect ? *rect : KWRectT<int32_t>{0, 0, width, height};
  // Cuts the region to the frame: in a frame 100 wide, a region at left 90 with width 20 keeps 10
  // columns.
  region->Intersect({0, 0, width, height});
  if (region->width <= 0 || region->height <= 0)
    return false;
  // Made odd before the size or a pixel changes, so a reader can tell that what it copies is in
  // flux.
  Sequence(header).fetch_add(1, std::memory_order_acq_rel);
  header->width = static_cast<uint32_t>(width);
  header->height = static_cast<uint32_t>(height);
  // Rows are packed without padding at the clipped width: 1920 pixels give 7680 bytes.
  header->rowBytes = static_cast<uint32_t>(width) * 4;
  header->scaleX = sx;
  header->scaleY = sy;
  return true;
}

void ShmFrameBuffer::EndFrame() {
#if defined(__SSE2__)
  // Streaming stores are not ordered by the release below: fence them first.
  _mm_sfence();
#endif
  // The second step makes the number even, for example 4 to 5 in BeginFrame and 6 here. Release
  // order makes the pixels visible before the new number.
  Sequence(Header()).fetch_add(1, std::memory_order_release);
}

void ShmFrameBuffer::Update(KWNativeBitmap* bitmap, KWRectT<int32_t>* rect, double sx,
                            double sy) {
  if (!bitmap || !bitmap->bits)
    return;
  void (*convert)(const uint8_t*, uint8_t*, int32_t) = nullptr;
  // An unsupported depth returns here, before BeginFrame has touched the sequence.
  switch (bitmap->depth) {
    case 16: convert = RowFromDisplay16; break;
    case 24: convert = RowFromDisplay24; break;
    case 32: convert = RowFromDisplay32<true>; break;
    default: return;
  }
  KWRectT<int32_t> region;
  if (!BeginFrame(bitmap->width, bitmap->height, rect, sx, sy, &region))
    return;
  // The clipped region decides, not the whole bitmap, so a small update of a large frame can still
  // use plain stores.
  if (bitmap->depth == 32 &&
      size_t{4} * static_cast<size_t>(region.width) * static_cast<size_t>(region.height) <
          StreamingBytes())
    convert = RowFromDisplay32<false>;
  // Taken from the header because BeginFrame may have clipped the width. The source keeps its own
  // row pitch.
  const int64_t rowBytes = Header()->rowBytes;
  const int32_t pixelBytes = bitmap->depth / 8;
  for (int32_t y = region.top; y < region.top + region.height; ++y)
    convert(bitmap->bits + y * bitmap->rowBytes + int64_t{region.left} * pixelBytes,
            Pixels() + y * rowBytes + int64_t{region.left} * 4, region.width);
  EndFrame();
}

void ShmFrameBuffer::Update(KWBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy) {
  if (!bitmap || !bitmap->data)
    return;
  // A type without a pixel size is turned away before the frame is opened.
  const int32_t pixelBytes = GetPackSizeKW(bitmap->type);
  if (pixelBytes == 0)
    return;
  KWRectT<int32_t> region;
  if (!BeginFrame(bitmap->width, bitmap->height, rect, sx, sy, &region))
    return;
  const int64_t rowBytes = Header()->rowBytes;
  for (int32_t y = region.top; y < region.top + region.height; ++y) {
    const uint8_t* src = bitmap->data + y * bitmap->rowBytes + int64_t{region.left} * pixelBytes;
    uint8_t* dst = Pixels() + y * rowBytes + int64_t{region.left} * 4;
    switch (bitmap->type) {
      case kwBitmapRGBA8: RowFromRGBA8(src, dst, region.width); break;
      case kwBitmapRGBA10: RowFromPacked(src, dst, region.width, 10, 5); break;
      case kwBitmapRGBA12: RowFromPacked(src, dst, region.width, 12, 6); break;
      case kwBitmapRGBA16: RowFromRGBA16(src, dst, region.width); break;
      case kwBitmapRGBAFloat: RowFromFloat(src, dst, region.width); break;
    }
  }
  EndFrame();
}

void ShmFrameBuffer::Clear() {
  ShmFrameHeader* header = Header();
  if (!header)
    return;
  // Uses the same odd and even steps as a frame, so a reader does not take a half-cleared picture
  // for a complete one.
  Sequence(header).fetch_add(1, std::memory_order_acq_rel);
  // Zeroes the area of the frame now held, alpha included, and leaves its size in the header.
  std::memset(Pixels(), 0, size_t{header->rowBytes} * header->height);
  EndFrame();
}

// The sequence is left alone, so a cursor move does not look like a new frame to a reader.
void ShmFrameBuffer::DisplayCursor(int32_t x, int32_t y) {
  if (ShmFrameHeader* header = Header()) {
    header->cursorX = x;
    header->cursorY = y;
    header->cursorShown = 1;
  }
}

void ShmFrameBuffer::RemoveCursor() {
  if (ShmFrameHeader* header = Header())
    header->cursorShown = 0;
}

void ShmFrameBuffer::SetVideoKey(int32_t on) {
  if (ShmFrameHeader* header = Header())
    header->videoKey = on ? 1 : 0;
}

ZPClassID ShmFrameBufferDesc::ClassID() const {
  static const ZPClassID id(0x5a1d0f37u, 0x2c84e6b1u);
  return id;
}

ZPFrameBuffer* ShmFrameBufferDesc::CreateFrameBuffer() { return new ShmFrameBuffer; }
