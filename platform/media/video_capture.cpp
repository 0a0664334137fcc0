/*
 * Reads pictures from Video4Linux devices, turns their pixel layouts into four-byte bitmaps, and
 * records bitmaps and sound into a movie. Device access goes through a replaceable set of system
 * calls, used by the capture class to open a node, agree on a format, map the driver's buffers and
 * stream. Each frame taken from the driver has its row padding removed, is converted into a render
 * bitmap, a display bitmap or both, and goes back to the driver. The 4:2:2 converters have scalar
 * and vector kernels that give equal pixels. The recorder stands apart from the device: its caller
 * hands it bitmaps and samples between beginning and ending a movie.
 */
#include "platform/media/video_capture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "platform/kw/native_bitmap.h"
#include "platform/media/clip_io.h"

namespace {

KWVideoDeviceFiles gKernel;
// Null means the kernel's own calls in gKernel. It is a borrowed pointer, which nothing here
// deletes.
KWVideoDeviceFiles* gFiles = nullptr;

// Looked up anew at each call, so a replacement takes effect at once, even for a device that is
// already open.
KWVideoDeviceFiles& Files() { return gFiles ? *gFiles : gKernel; }

// ioctl retried when a signal interrupts it.
int Xioctl(int fd, unsigned long request, void* arg) {
  int answer;
  do {
    // The loop tests errno right after the call, so a replacement Ioctl must set errno as the
    // system's does when it answers below zero.
    answer = Files().Ioctl(fd, request, arg);
  } while (answer < 0 && errno == EINTR);
  return answer;
}

inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601 studio range, as capture devices deliver it; 8-bit fixed point.
inline void YuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t& r, uint8_t& g, uint8_t& b) {
  // The added 128 is one half in 8-bit fixed point, so the later shift by 8 rounds. With u = v =
  // 128, y = 16 gives 128 >> 8 = 0, and y = 235 gives 298 * 219 + 128 = 65390, >> 8 = 255.
  const int32_t c = 298 * (y - 16) + 128;
  const int32_t d = u - 128;
  const int32_t e = v - 128;
  r = Clamp8((c + 409 * e) >> 8);
  g = Clamp8((c - 100 * d - 208 * e) >> 8);
  b = Clamp8((c + 516 * d) >> 8);
}

// Packed 4:2:2 pixel pairs into pixels of four bytes at byte offsets R, G, B (alpha at A when
// not negative). Y0 U Y1 V (YUYV) with kYFirst, else U Y0 V Y1 (UYVY). This scalar loop is
// the reference the vector kernels below must match bit for bit; they hand it the pairs left
// over at a row's end.
template <bool kYFirst, int R, int G, int B, int A>
void Convert422PairsScalar(const uint8_t* s, uint8_t* d, int32_t first, int32_t pairs) {
  // Byte offsets of the first luma and of U within a four-byte pair; the second luma and V lie two
  // bytes after them in both orders.
  constexpr int yo = kYFirst ? 0 : 1;
  constexpr int uo = kYFirst ? 1 : 0;
  for (int32_t i = first; i < pairs; ++i) {
    const uint8_t* q = s + i * 4;
    uint8_t* p = d + i * 8;
    // Both pixels of a pair share one U and one V, so the chroma terms are worked out once and
    // added to each pixel's own luma.
    const int32_t du = q[uo] - 128;
    const int32_t ev = q[uo + 2] - 128;
    const int32_t rv = 409 * ev;
    const int32_t gv = -100 * du - 208 * ev;
    const int32_t bu = 516 * du;
    const int32_t c0 = 298 * (q[yo] - 16) + 128;
    const int32_t c1 = 298 * (q[yo + 2] - 16) + 128;
    p[R] = Clamp8((c0 + rv) >> 8);
    p[G] = Clamp8((c0 + gv) >> 8);
    p[B] = Clamp8((c0 + bu) >> 8);
    p[4 + R] = Clamp8((c1 + rv) >> 8);
    p[4 + G] = Clamp8((c1 + gv) >> 8);
    p[4 + B] = Clamp8((c1 + bu) >> 8);
    if constexpr (A >= 0) {
      p[A] = 255;
      p[4 + A] = 255;
    }
  }
}

#if defined(__x86_64__)
// The vector kernels work on 16-bit (luma, chroma) pairs: one multiply-add of a pair with
// (298, 409) gives 298 (y - 16) + 409 e in 32 bits, exactly the scalar sums, so the results
// are the reference's. Signed saturation to 16 bits and unsigned to 8 bits then clamp as
// Clamp8 does. The shuffles put each pixel's luma beside its pair's U (for blue and green)
// and V (for red and green).
constexpr int Shuffle(int a, int b, int c, int d) { return a | b << 2 | c << 4 | d << 6; }
// Lane numbers count from the lowest 16-bit sample. YUYV holds Y0 U Y1 V in lanes 0 to 3, so (0,
// 1, 2, 1) picks Y0 U Y1 U; UYVY holds U Y0 V Y1, so (1, 0, 3, 0) picks the same. From here on the
// kernels need not know the source order.
template <bool kYFirst>
constexpr int kWithU = kYFirst ? Shuffle(0, 1, 2, 1) : Shuffle(1, 0, 3, 0);
// The same for V: (0, 3, 2, 3) from YUYV and (1, 2, 3, 2) from UYVY both give Y0 V Y1 V.
template <bool kYFirst>
constexpr int kWithV = kYFirst ? Shuffle(0, 3, 2, 3) : Shuffle(1, 2, 3, 2);

// Packs two signed 16-bit values into one 32-bit lane, luma's factor low and chroma's high, as the
// shuffles order the samples. The masks keep a negative low value from spilling its sign into the
// high half: -100 becomes 0xff9c.
inline constexpr int32_t PairOf(int32_t low, int32_t high) {
  return static_cast<int32_t>((static_cast<uint32_t>(high) & 0xffffu) << 16 |
                              (static_cast<uint32_t>(low) & 0xffffu));
}

// Four pixels (two pairs of 16-bit samples a pixel pair) into red, green and blue in 32 bits.
template <bool kYFirst>
inline void Pixels4Sse2(__m128i h, __m128i& r, __m128i& g, __m128i& b) {
  // Takes 16 from each luma and 128 from each chroma in one subtraction. The results lie between
  // -128 and 239, well inside 16 bits.
  const __m128i offset = _mm_set1_epi32(PairOf(16, 128));
  const __m128i round = _mm_set1_epi32(128);
  const __m128i yu = _mm_sub_epi16(
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, kWithU<kYFirst>), kWithU<kYFirst>), offset);
  const __m128i yv = _mm_sub_epi16(
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, kWithV<kYFirst>), kWithV<kYFirst>), offset);
  r = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yv, _mm_set1_epi32(PairOf(298, 409))), round),
                     8);
  // Green needs both chroma samples, thus two multiply-adds. The luma factor is 0 in the second,
  // or 298 (y - 16) would be counted twice.
  g = _mm_srai_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yu, _mm_set1_epi32(PairOf(298, -100))),
                                  _mm_madd_epi16(yv, _mm_set1_epi32(PairOf(0, -208)))),
                    round),
      8);
  b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu, _mm_set1_epi32(PairOf(298, 516))), round),
                     8);
}

// Eight pixels from 16 source bytes into 32 destination bytes: B G R A with kBgra, else
// R G B A.
template <bool kYFirst, bool kBgra>
inline void Pixels8Sse2(const uint8_t* s, uint8_t* d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i r0, g0, b0, r1, g1, b1;
  // Interleaving with zero widens the bytes to 16 bits; the low eight bytes are pixels 0 to 3, the
  // high eight pixels 4 to 7.
  Pixels4Sse2<kYFirst>(_mm_unpacklo_epi8(in, zero), r0, g0, b0);
  Pixels4Sse2<kYFirst>(_mm_unpackhi_epi8(in, zero), r1, g1, b1);
  // The signed packing loses nothing: the largest red is (298 * 239 + 409 * 127 + 128) >> 8 = 481.
  // The clamp to 0..255 comes with the unsigned packing below.
  const __m128i r = _mm_packs_epi32(r0, r1);
  const __m128i g = _mm_packs_epi32(g0, g1);
  const __m128i b = _mm_packs_epi32(b0, b1);
  // Only the outer channels trade places between the two layouts. With kBgra, ends holds B0..B7
  // R0..R7 and middle holds G0..G7 and eight 255s, so the byte unpacking gives B0 G0 B1 G1... and
  // R0 255 R1 255..., and the 16-bit unpacking joins these into B0 G0 R0 255.
  const __m128i ends = kBgra ? _mm_packus_epi16(b, r) : _mm_packus_epi16(r, b);
  const __m128i middle = _mm_packus_epi16(g, _mm_set1_epi16(255));
  const __m128i low = _mm_unpacklo_epi8(ends, middle);   // first, green
  const __m128i high = _mm_unpackhi_epi8(ends, middle);  // last, alpha
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(low, high));
}

// The vector part looks only at R to choose its layout, and writes green at byte 1 and alpha at
// byte 3. It therefore agrees with the scalar tail only for the offsets (2, 1, 0, 3) and (0, 1, 2,
// 3); another layout needs a kernel of its own.
template <bool kYFirst, int R, int G, int B, int A>
void Convert422PairsSse2(const uint8_t* s, uint8_t* d, int32_t pairs) {
  constexpr bool kBgra = R == 2;
  int32_t i = 0;
  // Four pairs are 16 source and 32 destination bytes, so the unaligned loads and stores stay
  // within the pairs given. Of 11 pairs, two steps take 8 and the scalar loop the last 3.
  for (; i + 4 <= pairs; i += 4)
    Pixels8Sse2<kYFirst, kBgra>(s + i * 4, d + i * 8);
  Convert422PairsScalar<kYFirst, R, G, B, A>(s, d, i, pairs);
}

// The same on 256-bit registers: each 128-bit half works as the SSE2 kernel does on its own
// eight pixels, and the halves are put in order when stored.
template <bool kYFirst>
[[gnu::target("avx2")]] inline void Pixels8Avx2(__m256i h, __m256i& r, __m256i& g, __m256i& b) {
  const __m256i offset = _mm256_set1_epi32(PairOf(16, 128));
  const __m256i round = _mm256_set1_epi32(128);
  const __m256i yu = _mm256_sub_epi16(
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(h, kWithU<kYFirst>), kWithU<kYFirst>),
      offset);
  const __m256i yv = _mm256_sub_epi16(
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(h, kWithV<kYFirst>), kWithV<kYFirst>),
      offset);
  r = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(yv, _mm256_set1_epi32(PairOf(298, 409))), round), 8);
  g = _mm256_srai_epi32(
      _mm256_add_epi32(
          _mm256_add_epi32(_mm256_madd_epi16(yu, _mm256_set1_epi32(PairOf(298, -100))),
                           _mm256_madd_epi16(yv, _mm256_set1_epi32(PairOf(0, -208)))),
          round),
      8);
  b = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(yu, _mm256_set1_epi32(PairOf(298, 516))), round), 8);
}

// Bound to the same two layouts as the SSE2 row kernel. It must be called only where the processor
// has AVX2, which Pairs422 checks.
template <bool kYFirst, int R, int G, int B, int A>
[[gnu::target("avx2")]] void Convert422PairsAvx2(const uint8_t* s, uint8_t* d, int32_t pairs) {
  constexpr bool kBgra = R == 2;
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  // One step takes 8 pairs: 32 source bytes, 16 pixels, 64 destination bytes.
  for (; i + 8 <= pairs; i += 8) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    __m256i r0, g0, b0, r1, g1, b1;
    Pixels8Avx2<kYFirst>(_mm256_unpacklo_epi8(in, zero), r0, g0, b0);
    Pixels8Avx2<kYFirst>(_mm256_unpackhi_epi8(in, zero), r1, g1, b1);
    const __m256i r = _mm256_packs_epi32(r0, r1);
    const __m256i g = _mm256_packs_epi32(g0, g1);
    const __m256i b = _mm256_packs_epi32(b0, b1);
    const __m256i ends = kBgra ? _mm256_packus_epi16(b, r) : _mm256_packus_epi16(r, b);
    const __m256i middle = _mm256_packus_epi16(g, _mm256_set1_epi16(255));
    const __m256i low = _mm256_unpacklo_epi8(ends, middle);
    const __m256i high = _mm256_unpackhi_epi8(ends, middle);
    // Each half holds pixels 0–3 (first) and 4–7 (second) of its own eight.
    const __m256i first = _mm256_unpacklo_epi16(low, high);
    const __m256i second = _mm256_unpackhi_epi16(low, high);
    uint8_t* p = d + i * 8;
    // The unpacking works within 128-bit halves, so first holds pixels 0–3 and 8–11, and second
    // 4–7 and 12–15. Selector 0x20 joins the two low halves into pixels 0–7, and 0x31 the two high
    // halves into 8–15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                        _mm256_permute2x128_si256(first, second, 0x31));
  }
  // At most 7 pairs are left: one SSE2 step may take 4 of them, and the scalar loop the remaining
  // 0 to 3.
  for (; i + 4 <= pairs; i += 4)
    Pixels8Sse2<kYFirst, kBgra>(s + i * 4, d + i * 8);
  Convert422PairsScalar<kYFirst, R, G, B, A>(s, d, i, pairs);
}
#endif

using Convert422PairsFn = void (*)(const uint8_t* s, uint8_t* d, int32_t pairs);

// The row kernel of a layout, chosen once from the processor's features.
template <bool kYFirst, int R, int G, int B, int A>
Convert422PairsFn Pairs422() {
#if defined(__x86_64__)
  static const Convert422PairsFn chosen = __builtin_cpu_supports("avx2")
                                              ? &Convert422PairsAvx2<kYFirst, R, G, B, A>
                                              : &Convert422PairsSse2<kYFirst, R, G, B, A>;
  return chosen;
#else
  // A lambda that captures nothing converts to a plain function pointer, so callers see the same
  // type on each processor.
  return [](const uint8_t* s, uint8_t* d, int32_t pairs) {
    Convert422PairsScalar<kYFirst, R, G, B, A>(s, d, 0, pairs);
  };
#endif
}

// Frames from this many pixels on are split in bands of rows over the processors.
constexpr int64_t kForkPixels = 256 * 256;
// Rows in one band, the unit of work handed to the pool.
constexpr int32_t kBandRows = 32;

// Converts a whole picture, row by row through the chosen kernel. Rows may lie further apart than
// their pixels need, in source and destination alike. An odd width still needs a whole last pair
// of four bytes in the source, because V, or the pair's U and V, lie around its one used luma.
template <bool kYFirst, int R, int G, int B, int A>
void Convert422Rows(const uint8_t* src, int64_t srcRowBytes, int32_t width, int32_t height,
                    uint8_t* dst, int64_t dstRowBytes) {
  constexpr int yo = kYFirst ? 0 : 1;
  constexpr int uo = kYFirst ? 1 : 0;
  const Convert422PairsFn pairs = Pairs422<kYFirst, R, G, B, A>();
  const auto rows = [&](int32_t first, int32_t last) {
    for (int32_t row = first; row < last; ++row) {
      const uint8_t* s = src + row * srcRowBytes;
      uint8_t* d = dst + row * dstRowBytes;
      pairs(s, d, width / 2);
      if (width & 1) {
        // The last pair holds one pixel.
        const uint8_t* q = s + (width / 2) * 4;
        // For width 5 the kernel did two pairs; the last pixel is read from source byte 8 on and
        // written at destination byte 16. Running the kernel on this pair would write a sixth
        // pixel beyond the row.
        uint8_t* p = d + (width / 2) * 8;
        YuvToRgb(q[yo], q[uo], q[uo + 2], p[R], p[G], p[B]);
        if constexpr (A >= 0)
          p[A] = 255;
      }
    }
  };
  // The product is taken in 64 bits so that large sizes do not overflow. A 320 × 200 picture has
  // 64000 pixels and stays on this thread; 256 × 256 is just large enough to be split.
  if (int64_t{width} * height < kForkPixels) {
    rows(0, height);
    return;
  }
  // Each row stands alone, so the bands give the same pixels however many threads run them.
  const int32_t bands = (height + kBandRows - 1) / kBandRows;
  KWWorkerPool::Instance().Run(bands, [&](int32_t band, int32_t) {
    // The last band may be short: 1080 rows make 34 bands, and the last covers rows 1056 to 1079.
    rows(band * kBandRows, std::min(height, (band + 1) * kBandRows));
  });
}

// The two layouts callers ask for: render bitmaps (RGBA) and display bitmaps (BGRA).
void Convert422(const uint8_t* src, int64_t srcRowBytes, int32_t width, int32_t height,
                bool yFirst, uint8_t* dst, int64_t dstRowBytes, bool display) {
  if (yFirst && display)
    Convert422Rows<true, 2, 1, 0, 3>(src, srcRowBytes, width, height, dst, dstRowBytes);
  else if (yFirst)
    Convert422Rows<true, 0, 1, 2, 3>(src, srcRowBytes, width, height, dst, dstRowBytes);
  else if (display)
    Convert422Rows<false, 2, 1, 0, 3>(src, srcRowBytes, width, height, dst, dstRowBytes);
  else
    Convert422Rows<false, 0, 1, 2, 3>(src, srcRowBytes, width, height, dst, dstRowBytes);
}

// Decodes one Motion JPEG picture into RGBA rows. False when it does not decode to that size.
bool DecodeMJPEG(const uint8_t* data, size_t size, int32_t width, int32_t height, uint8_t* dst,
                 int64_t dstRowBytes) {
  // The bound keeps size plus padding within an int, the type of the packet's size field.
  if (size == 0 || size > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
    return false;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  if (!codec)
    return false;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = false;
  // The decoder reads past the end of its input by up to the padding: give it zeros there.
  std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), data, size);
  // The three allocations are checked together here, and the frees below accept null, so each path
  // through the function ends in the same cleanup.
  if (context && packet && frame && avcodec_open2(context, codec, nullptr) == 0) {
    // The packet only borrows these bytes: it has no buffer reference, so freeing it leaves them
    // alone, and padded must outlive the decoding.
    packet->data = padded.data();
    packet->size = static_cast<int>(size);
    // The picture must come out of this one packet and have exactly the expected size, because dst
    // was sized by the caller and not by the picture's own header.
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
        frame->width == width && frame->height == height) {
      SwsContext* sws = sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format),
                                       width, height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr,
                                       nullptr, nullptr);
      if (sws) {
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(dstRowBytes), 0, 0, 0};
        // Source and target have equal size, so this only changes the pixel format. sws_scale
        // returns the rows it wrote; fewer than height counts as failure, though dst may by then
        // be partly written.
        ok = sws_scale(sws, frame->data, frame->linesize, 0, height, planes, strides) == height;
        sws_freeContext(sws);
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return ok;
}

}  // namespace

// Lists the /dev entries whose names begin with "video". A /dev that cannot be opened gives an
// empty list. The order is that of the strings, so video10 comes before video2, and OpenFirst
// tries the nodes in this order.
std::vector<std::string> KWVideoDeviceFiles::Nodes() {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) == 0)
      nodes.push_back(entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

int KWVideoDeviceFiles::Open(const char* path, int flags) { return ::open(path, flags); }

int KWVideoDeviceFiles::Ioctl(int fd, unsigned long request, void* arg) {
  return ::ioctl(fd, request, arg);
}

void* KWVideoDeviceFiles::Mmap(size_t length, int prot, int flags, int fd, off_t offset) {
  return ::mmap(nullptr, length, prot, flags, fd, offset);
}

int KWVideoDeviceFiles::Munmap(void* address, size_t length) { return ::munmap(address, length); }

int KWVideoDeviceFiles::Poll(pollfd* fds, unsigned long count, int timeout) {
  return ::poll(fds, count, timeout);
}

int KWVideoDeviceFiles::Close(int fd) { return ::close(fd); }

// Puts other device calls in place and returns the former ones, null for the kernel's, so that a
// caller can restore them. The object must live as long as it is set. Swap while no capture is
// open: a descriptor opened through one set would otherwise be used and closed through the other.
KWVideoDeviceFiles* SetVideoDeviceFilesKW(KWVideoDeviceFiles* files) {
  KWVideoDeviceFiles* previous = gFiles;
  gFiles = files;
  return previous;
}

bool IsCaptureFormatKnownKW(uint32_t fourcc) {
  return fourcc == kwCaptureYUYV || fourcc == kwCaptureUYVY || fourcc == kwCaptureRGB24 ||
         fourcc == kwCaptureBGR24 || fourcc == kwCaptureGrey || fourcc == kwCaptureMJPEG;
}

// The bytes of a frame whose rows follow each other without padding, or 0 for a size out of range
// or a format without a fixed frame size, such as Motion JPEG. A 4:2:2 row is rounded up to whole
// pairs: 5 × 2 pixels take 3 * 4 * 2 = 24 bytes.
size_t CaptureFrameBytesKW(uint32_t fourcc, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > 65536 || height > 65536)
    return 0;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  switch (fourcc) {
    case kwCaptureYUYV:
    case kwCaptureUYVY:
      return static_cast<size_t>((width + 1) / 2) * 4 * static_cast<size_t>(height);
    case kwCaptureRGB24:
    case kwCaptureBGR24:
      return pixels * 3;
    case kwCaptureGrey:
      return pixels;
    default:
      return 0;
  }
}

namespace {

// Converts into four-byte pixels with the given byte offsets. The destination holds
// width × height pixels with rows dstRowBytes apart.
bool ConvertInto(uint32_t fourcc, int32_t width, int32_t height, const uint8_t* data, size_t size,
                 uint8_t* dst, int64_t dstRowBytes, int ro, int go, int bo, int ao) {
  // The only test of the destination's size is the callers': they must supply width × height
  // pixels. Motion JPEG skips the length test further down, since its byte count says nothing of
  // its pixels.
  if (!data || !IsCaptureFormatKnownKW(fourcc) || width < 1 || height < 1)
    return false;
  if (fourcc == kwCaptureMJPEG) {
    if (!DecodeMJPEG(data, size, width, height, dst, dstRowBytes))
      return false;
    if (ro == 0 && go == 1 && bo == 2)
      return true;
    // The decoder wrote RGBA; reorder in place.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = dst + y * dstRowBytes;
      for (int32_t x = 0; x < width; ++x, p += 4) {
        // All four bytes are read before the first is written, as the new places overlap the old
        // ones.
        const uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
        p[ro] = r;
        p[go] = g;
        p[bo] = b;
        if (ao >= 0)
          p[ao] = a;
      }
    }
    return true;
  }
  const size_t need = CaptureFrameBytesKW(fourcc, width, height);
  // Extra bytes after the frame are accepted, missing ones are not. Once this test is passed, the
  // conversions below cannot fail.
  if (need == 0 || size < need)
    return false;
  if (fourcc == kwCaptureYUYV || fourcc == kwCaptureUYVY) {
    // Odd widths pad each row's last pair.
    const int64_t srcRow = int64_t{(width + 1) / 2} * 4;
    // Red at byte 2 stands for the display layout; the other offsets are not passed on, as both
    // layouts fix them.
    Convert422(data, srcRow, width, height, fourcc == kwCaptureYUYV, dst, dstRowBytes, ro == 2);
    return true;
  }
  const int step = fourcc == kwCaptureGrey ? 1 : 3;
  const bool bgr = fourcc == kwCaptureBGR24;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = data + static_cast<size_t>(y) * static_cast<size_t>(width) * step;
    uint8_t* d = dst + y * dstRowBytes;
    for (int32_t x = 0; x < width; ++x, s += step, d += 4) {
      // Grey repeats its one byte in the three colours; BGR24 has its red last.
      const uint8_t r = step == 1 ? s[0] : bgr ? s[2] : s[0];
      const uint8_t g = step == 1 ? s[0] : s[1];
      const uint8_t b = step == 1 ? s[0] : bgr ? s[0] : s[2];
      d[ro] = r;
      d[go] = g;
      d[bo] = b;
      if (ao >= 0)
        d[ao] = 255;
    }
  }
  return true;
}

}  // namespace

// Fills a render bitmap and returns 1, or returns 0. It does not scale: the bitmap must be RGBA8
// and have exactly the frame's size.
int32_t ConvertCaptureFrameKW(uint32_t fourcc, int32_t width, int32_t height,
                              const uint8_t* data, size_t size, KWBitmap* bitmap) {
  if (!bitmap || !bitmap->data || bitmap->type != kwBitmapRGBA8 || bitmap->width != width ||
      bitmap->height != height)
    return 0;
  if (fourcc == kwCaptureMJPEG) {
    // Decode aside so that a damaged picture leaves the bitmap as it was.
    std::vector<uint8_t> rows(static_cast<size_t>(bitmap->rowBytes) * height);
    if (!ConvertInto(fourcc, width, height, data, size, rows.data(), bitmap->rowBytes, 0, 1, 2, 3))
      return 0;
    // The side buffer was made with the bitmap's own rowBytes, so a single copy moves all rows
    // with their spacing.
    std::memcpy(bitmap->data, rows.data(), rows.size());
    return 1;
  }
  return ConvertInto(fourcc, width, height, data, size, bitmap->data, bitmap->rowBytes, 0, 1, 2,
                     3)
             ? 1
             : 0;
}

// Fills a 32-bit display bitmap of whatever size, scaling by nearest pixel when the sizes differ.
// Only an uncompressed frame of equal size is converted straight into the display; the rest go
// through a side buffer, so a frame that fails to convert leaves the display as it was.
int32_t ConvertCaptureFrameToDisplayKW(uint32_t fourcc, int32_t width, int32_t height,
                                       const uint8_t* data, size_t size,
                                       KWNativeBitmap* display) {
  if (!display || !display->bits || display->depth != 32 || display->width < 1 ||
      display->height < 1)
    return 0;
  if (display->width == width && display->height == height && fourcc != kwCaptureMJPEG)
    return ConvertInto(fourcc, width, height, data, size, display->bits, display->rowBytes, 2, 1,
                       0, 3)
               ? 1
               : 0;
  // Needed before the allocation: for Motion JPEG no later check bounds the size.
  if (width < 1 || height < 1 || width > 65536 || height > 65536)
    return 0;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (!ConvertInto(fourcc, width, height, data, size, rgba.data(), int64_t{width} * 4, 2, 1, 0,
                   3))
    return 0;
  for (int32_t y = 0; y < display->height; ++y) {
    // Since y is below display->height, sy stays below height. Showing 480 rows on 240 takes rows
    // 0, 2, ... 478; showing 2 rows on 4 takes 0, 0, 1, 1. The 64-bit product cannot overflow.
    const int64_t sy = int64_t{y} * height / display->height;
    const uint8_t* srow = rgba.data() + sy * width * 4;
    auto* drow = reinterpret_cast<uint32_t*>(display->bits + y * display->rowBytes);
    for (int32_t x = 0; x < display->width; ++x) {
      const int64_t sx = int64_t{x} * width / display->width;
      // The side buffer already holds B G R A, so a pixel moves as four bytes whatever the
      // machine's byte order.
      std::memcpy(&drow[x], srow + sx * 4, 4);
    }
  }
  return 1;
}

KWVideoCapture::~KWVideoCapture() { Close(); }

// Reads errno, so it must come before any cleanup call that could change it. It returns false so
// that callers can return its result directly.
bool KWVideoCapture::Fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  return false;
}

// Lists each node that opens and answers as a video device, including those that cannot capture,
// because Open accepts these too. The probe closes its node at the end of each pass.
std::vector<std::string> KWVideoCapture::ListNodes() {
  std::vector<std::string> found;
  for (const std::string& node : Files().Nodes()) {
    KWVideoCapture probe;
    if (probe.Open(node))
      found.push_back(node);
  }
  return found;
}

// Closes the device held before, so a failed Open leaves the object closed. Success means only
// that the node is a video device; CanCapture tells whether it can stream pictures.
bool KWVideoCapture::Open(const std::string& node) {
  Close();
  // Without O_NONBLOCK the dequeueing loop in ReadFrame would block once the queue is empty
  // instead of ending with EAGAIN.
  const int fd = Files().Open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return Fail(node);
  v4l2_capability caps{};
  if (Xioctl(fd, VIDIOC_QUERYCAP, &caps) < 0) {
    Fail(node + " is no video device");
    Files().Close(fd);
    return false;
  }
  // One physical device may have several nodes. capabilities covers them all, while device_caps,
  // when the flag says it is filled in, covers the node just opened.
  const uint32_t device =
      (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  fd_ = fd;
  node_ = node;
  canCapture_ = (device & V4L2_CAP_VIDEO_CAPTURE) && (device & V4L2_CAP_STREAMING);
  error_.clear();
  return true;
}

// Stops at the first node that can capture and has a showable format, and leaves it open.
// anyOpened lets the caller tell a machine without a usable video node from one whose devices open
// but do not serve.
bool KWVideoCapture::OpenFirst(bool* anyOpened) {
  if (anyOpened)
    *anyOpened = false;
  for (const std::string& node : Files().Nodes()) {
    if (!Open(node))
      continue;
    if (anyOpened)
      *anyOpened = true;
    if (CanCapture() && ReadFormat())
      return true;
    // Close does not touch error_, so the reason ReadFormat gave survives the loop unless a later
    // node replaces or clears it.
    Close();
  }
  if (error_.empty())
    error_ = "no capture device";
  return false;
}

std::vector<uint32_t> KWVideoCapture::Formats() {
  std::vector<uint32_t> formats;
  if (fd_ < 0)
    return formats;
  // The driver ends the list by failing at the first index past its last entry; 256 bounds the
  // loop should that not happen.
  for (uint32_t i = 0; i < 256; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(fd_, VIDIOC_ENUM_FMT, &desc) < 0)
      break;
    if (IsCaptureFormatKnownKW(desc.pixelformat))
      formats.push_back(desc.pixelformat);
  }
  return formats;
}

std::vector<KWCaptureSize> KWVideoCapture::Sizes(uint32_t fourcc) {
  std::vector<KWCaptureSize> sizes;
  if (fd_ < 0)
    return sizes;
  for (uint32_t i = 0; i < 256; ++i) {
    v4l2_frmsizeenum size{};
    size.index = i;
    size.pixel_format = fourcc;
    if (Xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
      break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back({static_cast<int32_t>(size.discrete.width),
                       static_cast<int32_t>(size.discrete.height)});
      continue;
    }
    // Stepwise and continuous ranges are described in full by index 0, so the smallest and largest
    // sizes stand for the range and the loop ends.
    sizes.push_back({static_cast<int32_t>(size.stepwise.min_width),
                     static_cast<int32_t>(size.stepwise.min_height)});
    sizes.push_back({static_cast<int32_t>(size.stepwise.max_width),
                     static_cast<int32_t>(size.stepwise.max_height)});
    break;
  }
  return sizes;
}

// Frame rates for one format and size, highest first and without duplicates. A range of intervals
// gives only its two ends.
std::vector<double> KWVideoCapture::Rates(uint32_t fourcc, int32_t width, int32_t height) {
  std::vector<double> rates;
  if (fd_ < 0 || width < 1 || height < 1)
    return rates;
  // V4L2 states seconds per frame, so the rate is the inverse: 1/30 gives 30, and 1001/30000 gives
  // about 29.97. A zero on either side gives 0.0, which is left out of the list.
  const auto rate = [](const v4l2_fract& interval) {
    return interval.numerator > 0 && interval.denominator > 0
               ? static_cast<double>(interval.denominator) / interval.numerator
               : 0.0;
  };
  for (uint32_t i = 0; i < 256; ++i) {
    v4l2_frmivalenum interval{};
    interval.index = i;
    interval.pixel_format = fourcc;
    interval.width = static_cast<uint32_t>(width);
    interval.height = static_cast<uint32_t>(height);
    if (Xioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0)
      break;
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (const double r = rate(interval.discrete); r > 0.0)
        rates.push_back(r);
      continue;
    }
    for (const double r : {rate(interval.stepwise.min), rate(interval.stepwise.max)})
      if (r > 0.0)
        rates.push_back(r);
    break;
  }
  std::sort(rates.begin(), rates.end(), std::greater<>());
  // unique drops only neighbours that are equal, so the sort must come first.
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  return rates;
}

// Takes over what the device is set to now. The picture fields change only after all checks have
// passed, so a refused format leaves the former values in place. ReadFrame and PackedRows rely on
// the ranges checked here.
bool KWVideoCapture::ReadFormat() {
  if (fd_ < 0)
    return false;
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd_, VIDIOC_G_FMT, &format) < 0)
    return Fail("reading the format");
  const v4l2_pix_format& pix = format.fmt.pix;
  if (!IsCaptureFormatKnownKW(pix.pixelformat) || pix.width < 1 || pix.height < 1 ||
      pix.width > 16384 || pix.height > 16384) {
    error_ = "the device's picture format cannot be shown";
    return false;
  }
  fourcc_ = pix.pixelformat;
  width_ = static_cast<int32_t>(pix.width);
  height_ = static_cast<int32_t>(pix.height);
  bytesPerLine_ = pix.bytesperline;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Stays 0.0 when the device does not tell its rate; this is no failure.
  rate_ = 0.0;
  if (Xioctl(fd_, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0)
    rate_ = static_cast<double>(parm.parm.capture.timeperframe.denominator) /
            parm.parm.capture.timeperframe.numerator;
  return true;
}

// Returns the frame with its rows close together: the bytes given when there is nothing to remove,
// else a copy in packed_, which holds until the next call. *size then becomes the copy's size.
// Null means that the frame is too short for its rows.
const uint8_t* KWVideoCapture::PackedRows(const uint8_t* bytes, size_t* size) {
  // Compressed frames have no rows; a driver may pad each row of the others beyond its pixels
  // (bytesperline), which the converters would read as the start of the next row.
  const size_t row = CaptureFrameBytesKW(fourcc_, width_, 1);
  if (row == 0 || bytesPerLine_ <= row)
    return bytes;
  const size_t stride = bytesPerLine_;
  const auto rows = static_cast<size_t>(height_);
  // The last row need not carry its padding. YUYV at 640 × 480 with 1344 bytes a line needs 1344 *
  // 479 + 1280 = 645056 bytes, and packs into 1280 * 480 = 614400.
  if (*size < stride * (rows - 1) + row)
    return nullptr;
  packed_.resize(row * rows);
  for (size_t y = 0; y < rows; ++y)
    std::memcpy(packed_.data() + y * row, bytes + y * stride, row);
  *size = packed_.size();
  return packed_.data();
}

// Asks for a format and rate, then reads back what was set, since a driver may choose a nearby
// size or another format instead of failing. Callers must use the values read, not those they
// asked for. It is refused while streaming.
bool KWVideoCapture::SetFormat(uint32_t fourcc, int32_t width, int32_t height, double rate) {
  if (fd_ < 0 || streaming_ || width < 1 || height < 1)
    return false;
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = fourcc;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (Xioctl(fd_, VIDIOC_S_FMT, &format) < 0)
    return Fail("setting the format");
  if (rate > 0.0 && std::isfinite(rate) && rate < 1000.0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1000;
    // Thousandths keep fractional rates: 29.97 becomes an interval of 1000/29970.
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(std::lround(rate * 1000));
    Xioctl(fd_, VIDIOC_S_PARM, &parm);  // devices without rate control keep their own
  }
  return ReadFormat();
}

// Gets buffers from the driver, maps and queues them all, then starts the stream. A failure on the
// way releases what was mapped, so Start may be tried again. Starting twice does nothing the
// second time.
bool KWVideoCapture::Start(int32_t buffers) {
  if (fd_ < 0 || !canCapture_)
    return false;
  if (streaming_)
    return true;
  if (fourcc_ == 0 && !ReadFormat())
    return false;
  v4l2_requestbuffers request{};
  // This is only a wish: the driver writes the number it really gives back into request.count,
  // which the loop below uses.
  request.count = static_cast<uint32_t>(std::clamp(buffers, 2, 32));
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(fd_, VIDIOC_REQBUFS, &request) < 0)
    return Fail("asking for buffers");
  if (request.count < 1) {
    error_ = "the device gave no buffers";
    return false;
  }
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (Xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) {
      // Fail goes before Unmap, whose own calls could overwrite errno.
      Fail("asking for a buffer");
      Unmap();
      return false;
    }
    void* start = Files().Mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                               static_cast<off_t>(buffer.m.offset));
    if (start == MAP_FAILED) {
      Fail("mapping a buffer");
      Unmap();
      return false;
    }
    // Stored before it is queued, so that Unmap also releases it when queueing fails. Its place in
    // buffers_ equals the driver's index, by which ReadFrame finds it.
    buffers_.push_back({start, buffer.length});
    if (Xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
      Fail("queueing a buffer");
      Unmap();
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
    Fail("starting the stream");
    Unmap();
    return false;
  }
  streaming_ = true;
  return true;
}

// Does not wait: it converts the frames that are ready and returns kwCaptureFrame when at least
// one converted. Either target may be null. On kwCaptureGone the stream is stopped but fd_ stays
// open, so later calls answer kwCaptureNoFrame until Start or Close.
int32_t KWVideoCapture::ReadFrame(KWBitmap* bitmap, KWNativeBitmap* display) {
  if (!streaming_)
    return fd_ < 0 ? kwCaptureGone : kwCaptureNoFrame;
  pollfd wait{};
  wait.fd = fd_;
  wait.events = POLLIN;
  const int ready = Files().Poll(&wait, 1, 0);
  // An error flag together with POLLIN is not yet the end, as frames may still be waiting.
  if (ready < 0 || (ready > 0 && (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) &&
                    !(wait.revents & POLLIN))) {
    error_ = "the video device went away";
    Stop();
    return kwCaptureGone;
  }
  if (ready == 0)
    return kwCaptureNoFrame;
  // Take every queued frame and keep the newest, so a slow preview never lags behind.
  int32_t answer = kwCaptureNoFrame;
  for (;;) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
      // An empty queue is the loop's normal way out.
      if (errno == EAGAIN)
        return answer;
      error_ = std::string("the video device went away: ") + std::strerror(errno);
      Stop();
      return kwCaptureGone;
    }
    // A frame the driver marks as damaged is not converted, but its buffer still goes back below;
    // otherwise the driver would run out of buffers.
    if (buffer.index < buffers_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
      const Buffer& mapped = buffers_[buffer.index];
      size_t used = std::min<size_t>(buffer.bytesused, mapped.length);
      const uint8_t* bytes = PackedRows(static_cast<const uint8_t*>(mapped.start), &used);
      bool ok = bytes != nullptr;
      if (bitmap && bytes)
        ok = ConvertCaptureFrameKW(fourcc_, width_, height_, bytes, used, bitmap) != 0;
      // The conversion stands before && ok so that the display is updated even when the bitmap was
      // refused.
      if (display && bytes)
        ok = ConvertCaptureFrameToDisplayKW(fourcc_, width_, height_, bytes, used, display) &&
             ok;
      if (ok)
        answer = kwCaptureFrame;
    }
    // Only after the conversion, because from here on the driver may write the next picture into
    // the mapped memory.
    if (Xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
      error_ = std::string("the video device went away: ") + std::strerror(errno);
      Stop();
      return kwCaptureGone;
    }
  }
}

// Gives back the mappings, then the driver's buffers by asking for zero of them. The order
// matters, since a driver may refuse to free buffers that are still mapped, and held buffers can
// block a change of format.
void KWVideoCapture::Unmap() {
  for (const Buffer& buffer : buffers_)
    Files().Munmap(buffer.start, buffer.length);
  buffers_.clear();
  if (fd_ >= 0) {
    v4l2_requestbuffers release{};
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    Xioctl(fd_, VIDIOC_REQBUFS, &release);
  }
}

// Ends streaming before the memory it fills is unmapped. The device and its format stay, so Start
// can follow. Calling it when nothing runs is allowed, and Close does so.
void KWVideoCapture::Stop() {
  if (streaming_ && fd_ >= 0) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  streaming_ = false;
  Unmap();
}

void KWVideoCapture::Close() {
  Stop();
  if (fd_ >= 0)
    Files().Close(fd_);
  fd_ = -1;
  canCapture_ = false;
  // Makes the next Start read the format of the device then open, rather than use this one's.
  fourcc_ = 0;
}

KWCaptureRecorder::~KWCaptureRecorder() { End(); }

// Ends a recording still running, then opens a new movie: MPEG-4 for the listed extensions, MOV
// for all others. On failure the clip is closed again and recording_ stays false, so AddFrame and
// AddSound do nothing.
bool KWCaptureRecorder::Begin(const std::string& path, int32_t width, int32_t height,
                              double rate, bool withSound) {
  End();
  const std::string ext = std::filesystem::path(path).extension().string();
  const bool mp4 = ext == ".mp4" || ext == ".MP4" || ext == ".m4v";
  clip_ = KWClip{};
  clip_.format = FindFormatKW(mp4 ? "MPEG-4" : "MOV");
  if (!clip_.format) {
    error_ = "no movie format can be written";
    return false;
  }
  clip_.outputFile = path;
  clip_.width = width;
  clip_.height = height;
  // A rate of 0.0, which a capture has when its device tells none, falls back to 30, as do values
  // that are not finite or reach 1000.
  clip_.frameRate = rate > 0.0 && std::isfinite(rate) && rate < 1000.0 ? rate : 30.0;
  clip_.mediaRate = clip_.frameRate;
  clip_.sampleRate = 44100;
  clip_.audioChannels = 2;
  // The tests run left to right and stop at the first failure, so sound is announced only once the
  // movie's writing has begun.
  if (!CreateClipKW(&clip_, 0) || !BeginClipIOKW(&clip_, 0) ||
      (withSound && !ExpectClipSoundKW(&clip_))) {
    error_ = GetClipErrorKW();
    CloseClipKW(&clip_);
    return false;
  }
  withSound_ = withSound;
  frames_ = 0;
  sound_.clear();
  recording_ = true;
  return true;
}

// Frames are timed by their count, not by a clock: at rate 30 the 46th frame gets the time {45,
// 30}. The caller must therefore deliver frames at the rate given to Begin. A failed write ends
// the recording.
bool KWCaptureRecorder::AddFrame(const KWBitmap* bitmap) {
  if (!recording_ || !bitmap)
    return false;
  const KWTimeValue time{static_cast<double>(frames_), clip_.frameRate};
  if (!AddFrameKW(&clip_, bitmap, time, {1.0, clip_.frameRate}, nullptr)) {
    // Taken before End, whose further clip calls could replace the message.
    error_ = GetClipErrorKW();
    End();
    return false;
  }
  ++frames_;
  return true;
}

// Takes interleaved 16-bit stereo, two samples a frame, which must be at the 44100 Hz set in
// Begin. The sound stays in memory until End; a minute takes 44100 * 4 * 60 = 10584000 bytes.
void KWCaptureRecorder::AddSound(const int16_t* samples, int64_t frames) {
  if (recording_ && withSound_ && samples && frames > 0)
    sound_.insert(sound_.end(), samples, samples + frames * 2);
}

// Finishes the file and tells whether that worked; with no recording running it returns true. The
// destructor and Begin call it as well, but drop its answer, so a caller who needs it must call
// End directly.
bool KWCaptureRecorder::End() {
  if (!recording_)
    return true;
  recording_ = false;
  // The sound track was announced when the movie was made; what was heard fills it now.
  if (!sound_.empty())
    SetClipSoundKW(&clip_, sound_.data(), static_cast<int64_t>(sound_.size() / 2));
  // The sound must be handed over before this call, which ends the writing, and the error text is
  // fetched before the clip is closed.
  const bool ended = EndClipIOKW(&clip_, 0) != 0;
  if (!ended)
    error_ = GetClipErrorKW();
  CloseClipKW(&clip_);
  return ended;
}
