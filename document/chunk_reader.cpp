#include "document/chunk_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

#include "channels/channel_base.h"
#include "channels/channel_path.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "platform/kw/ascii.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kw/path.h"
#include "platform/kwclass/guid.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Bytes that end a bare token: whitespace and NUL.
constexpr std::array<bool, 256> MakeTokenStops() {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 256; ++c)
    stops[c] = c == 0 || kw::IsSpaceASCII(static_cast<unsigned char>(c));
  return stops;
}
constexpr std::array<bool, 256> kTokenStops = MakeTokenStops();

[[maybe_unused]] bool IsTokenStop(char c) { return kTokenStops[static_cast<unsigned char>(c)]; }

// Whitespace before a token that stays on the line (CR and LF end it).
constexpr std::array<bool, 256> MakeBlanks() {
  std::array<bool, 256> blanks{};
  for (int c = 0; c < 256; ++c)
    blanks[c] = c != '\n' && c != '\r' && kw::IsSpaceASCII(static_cast<unsigned char>(c));
  return blanks;
}
[[maybe_unused]] constexpr std::array<bool, 256> kBlanks = MakeBlanks();

// A command starts at a letter, a digit or a punctuation character: the graphic ASCII range.
bool StartsCommand(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f;
}

// The first LF, CR or NUL in [p, end), or end. Line skipping is the interpreter's inner loop,
// so whole blocks are tested at once: 32 bytes where the processor has AVX2 (chosen once at
// run time), else 16. The loads never reach past `end`.
const char* FindLineEndScalar(const char* p, const char* end) {
  while (p < end && *p != '\n' && *p != '\r' && *p != '\0') ++p;
  return p;
}

#if defined(__SSE2__)
const char* FindLineEndSse2(const char* p, const char* end) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                     _mm_cmpeq_epi8(block, nul));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  return FindLineEndScalar(p, end);
}

[[gnu::target("avx2")]] const char* FindLineEndAvx2(const char* p, const char* end) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i nul = _mm256_setzero_si256();
  while (end - p >= 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hits = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(block, lf), _mm256_cmpeq_epi8(block, cr)),
        _mm256_cmpeq_epi8(block, nul));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  return FindLineEndSse2(p, end);
}

using LineEndFn = const char* (*)(const char*, const char*);
const LineEndFn kFindLineEnd =
    __builtin_cpu_supports("avx2") ? &FindLineEndAvx2 : &FindLineEndSse2;

const char* FindLineEnd(const char* p, const char* end) { return kFindLineEnd(p, end); }
#else
const char* FindLineEnd(const char* p, const char* end) { return FindLineEndScalar(p, end); }
#endif

// The first '"', '*' or NUL in [p, end), or end: the end of a plain run inside a quoted token.
// Quoted tokens hold whole expression scripts, so they are searched a block at a time.
const char* FindQuoteStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i star = _mm_set1_epi8('*');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, star)),
                     _mm_cmpeq_epi8(block, nul));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != '"' && *p != '*' && *p != '\0') ++p;
  return p;
}

// The masks (ZPChunkReader::View) of `windows` runs of 64 bytes from `p`. Once with SSE2 and
// once with AVX2, chosen at run time; one call classifies a whole block, so the choice costs
// one indirect call per block rather than one per window.
struct WindowMasks {
  uint64_t blanks;
  uint64_t stops;
  uint64_t quotes;
};

#if defined(__SSE2__)
inline uint64_t Bits16(__m128i m) {
  return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m)));
}

[[gnu::target("avx2")]] inline uint64_t Bits32(__m256i m) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m)));
}

inline WindowMasks ClassifySse2(const char* p) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  const __m128i quote = _mm_set1_epi8('"');
  WindowMasks masks{0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // TAB, LF, VT, FF and CR are 9 to 13: (c - 9) is at most 4 as an unsigned byte.
    const __m128i offset = _mm_sub_epi8(block, tab);
    const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(offset, four), offset),
                                       _mm_cmpeq_epi8(block, blank));
    const __m128i lineEnd = _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr));
    const __m128i blanks = _mm_andnot_si128(lineEnd, space);
    const __m128i stops = _mm_or_si128(space, _mm_cmpeq_epi8(block, nul));
    masks.blanks |= Bits16(blanks) << (16 * i);
    masks.stops |= Bits16(stops) << (16 * i);
    masks.quotes |= Bits16(_mm_cmpeq_epi8(block, quote)) << (16 * i);
  }
  return masks;
}

[[gnu::target("avx2")]] inline WindowMasks ClassifyAvx2(const char* p) {
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i four = _mm256_set1_epi8(4);
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i quote = _mm256_set1_epi8('"');
  WindowMasks masks{0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i offset = _mm256_sub_epi8(block, tab);
    const __m256i space = _mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_min_epu8(offset, four), offset), _mm256_cmpeq_epi8(block, blank));
    const __m256i lineEnd =
        _mm256_or_si256(_mm256_cmpeq_epi8(block, lf), _mm256_cmpeq_epi8(block, cr));
    const __m256i blanks = _mm256_andnot_si256(lineEnd, space);
    const __m256i stops = _mm256_or_si256(space, _mm256_cmpeq_epi8(block, nul));
    masks.blanks |= Bits32(blanks) << (32 * i);
    masks.stops |= Bits32(stops) << (32 * i);
    masks.quotes |= Bits32(_mm256_cmpeq_epi8(block, quote)) << (32 * i);
  }
  return masks;
}

template <typename Masks>
void StoreMasks(const WindowMasks& masks, Masks* out) {
  *out = {masks.blanks, masks.stops, masks.quotes};
}

template <typename Masks>
void ClassifyWindowsSse2(const char* p, int32_t windows, Masks* out) {
  for (int32_t w = 0; w < windows; ++w) StoreMasks(ClassifySse2(p + 64 * w), out + w);
}

template <typename Masks>
[[gnu::target("avx2")]] void ClassifyWindowsAvx2(const char* p, int32_t windows, Masks* out) {
  for (int32_t w = 0; w < windows; ++w) StoreMasks(ClassifyAvx2(p + 64 * w), out + w);
}

template <typename Masks>
void ClassifyWindows(const char* p, int32_t windows, Masks* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    ClassifyWindowsAvx2(p, windows, out);
  } else {
    ClassifyWindowsSse2(p, windows, out);
  }
}
#else
WindowMasks ClassifyScalar(const char* p) {
  WindowMasks masks{0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const uint64_t bit = uint64_t{1} << i;
    if (kBlanks[c]) masks.blanks |= bit;
    if (IsTokenStop(static_cast<char>(c))) masks.stops |= bit;
    if (c == '"') masks.quotes |= bit;
  }
  return masks;
}

template <typename Masks>
void ClassifyWindows(const char* p, int32_t windows, Masks* out) {
  for (int32_t w = 0; w < windows; ++w) {
    const WindowMasks masks = ClassifyScalar(p + 64 * w);
    out[w] = {masks.blanks, masks.stops, masks.quotes};
  }
}
#endif

// As C's "%d" and "%x" read into 32 bits: the longest prefix of digits counts; values beyond
// 64 bits saturate before the low 32 bits are kept.
uint32_t ParseInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[i++] == '-';
  }
  uint64_t value = 0;
  constexpr uint64_t kLimit = UINT64_MAX / 16;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    int digit;
    if (kw::IsDigitASCII(c)) {
      digit = c - '0';
    } else if (base == 16 && kw::IsXDigitASCII(c)) {
      digit = kw::ToLowerASCII(static_cast<char>(c)) - 'a' + 10;
    } else {
      break;
    }
    value = value > kLimit ? UINT64_MAX
                           : value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (negative) value = ~value + 1;
  return static_cast<uint32_t>(value & 0xffffffffu);
}

int HexValue(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (kw::IsDigitASCII(u)) return u - '0';
  if (!kw::IsXDigitASCII(u)) return -1;
  return kw::ToLowerASCII(c) - 'a' + 10;
}

// Collects a token into a caller's buffer of `size` bytes (size - 1 characters and a NUL);
// the whole token is consumed whatever fits.
struct BufferSink {
  char* out;
  int64_t size;
  int64_t used = 0;
  bool overflow = false;

  void Append(const char* text, int64_t n) {
    const int64_t room = size - 1 - used;
    if (n > room) {
      overflow = true;
      n = room > 0 ? room : 0;
    }
    // Most tokens are a few bytes long: a plain loop beats a library call for them. The
    // destination is held locally so that the byte stores need not reload the fields.
    char* to = out + used;
    used += n;
    if (n <= 16) {
      for (int64_t i = 0; i < n; ++i) to[i] = text[i];
    } else {
      std::memcpy(to, text, static_cast<size_t>(n));
    }
  }
  void Append(char c) { Append(&c, 1); }
  // The same for a token with at least 16 readable bytes from `text`: when the buffer has
  // room for 16 more, one fixed-size copy replaces the byte loop (bytes past the token are
  // overwritten by the NUL or lie beyond it).
  void AppendShort(const char* text, int64_t n) {
    if (n > 16 || size - 1 - used < 16) {
      Append(text, n);
      return;
    }
    std::memcpy(out + used, text, 16);
    used += n;
  }
  void Finish() {
    if (size > 0) out[used] = '\0';
  }
};

struct StringSink {
  std::string& out;
  void Append(const char* text, int64_t n) { out.append(text, static_cast<size_t>(n)); }
  void AppendShort(const char* text, int64_t n) { Append(text, n); }
  void Append(char c) { out += c; }
  void Finish() {}
};

// Bitmap pixel storage, one function per layout.
void StorePixel(KWBitmapType type, uint8_t* p, const uint32_t (&c)[4], bool alphaGiven) {
  switch (type) {
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(type);
      const uint32_t v[4] = {c[0], c[1], c[2], alphaGiven ? c[3] : PackedMaxKW(bits)};
      PackPixelKW(p, bits, v);
      return;
    }
    case kwBitmapRGBA16:
      for (int i = 0; i < 4; ++i) {
        const uint32_t v = (i == 3 && !alphaGiven) ? 65535u : c[i];
        p[2 * i] = static_cast<uint8_t>(v & 0xff);
        p[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
      }
      return;
    case kwBitmapRGBAFloat:
      for (int i = 0; i < 4; ++i) {
        // Components arrive as signed integers; the float holds that integer.
        const float v =
            (i == 3 && !alphaGiven) ? 1.0f : static_cast<float>(static_cast<int32_t>(c[i]));
        std::memcpy(p + 4 * i, &v, sizeof(v));
      }
      return;
    default:
      p[0] = static_cast<uint8_t>(c[0] & 0xff);
      p[1] = static_cast<uint8_t>(c[1] & 0xff);
      p[2] = static_cast<uint8_t>(c[2] & 0xff);
      p[3] = static_cast<uint8_t>(alphaGiven ? c[3] & 0xff : 255);
      return;
  }
}

// The pixel area of a bitmap, or false when it has none.
bool PixelArea(const KWBitmap* bitmap, uint8_t*& begin, uint8_t*& end, int32_t& pixelSize) {
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) return false;
  pixelSize = GetPackSizeKW(bitmap->type);
  if (pixelSize < 1) pixelSize = 4;
  begin = bitmap->data;
  end = bitmap->data + static_cast<int64_t>(bitmap->width) * pixelSize * bitmap->height;
  return true;
}

}  // namespace

ZPChunkReader::ZPChunkReader(const char* text, int64_t length, const char* scriptFile)
    : scriptFile_(scriptFile ? scriptFile : "") {
  if (!text || length < 0) return;
  start_ = cursor_ = text;
  end_ = text + length;
}

ZPChunkReader::ZPChunkReader(const char* path) : scriptFile_(path ? path : "") {
  std::unique_ptr<KWFileSpec, void (*)(KWFileSpec*)> spec(MakeFileSpecKW(path), FreeFileSpecKW);
  if (!spec) return;
  KWFile* file = OpenFileKW(spec.get(), kwFileRead);
  if (!file) return;
  const int64_t length = GetFileLengthKW(file);
  if (length >= 0) {
    owned_.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  }
  if (owned_ && (length == 0 || ReadFileKW(file, owned_.get(), static_cast<size_t>(length)))) {
    owned_[static_cast<size_t>(length)] = '\0';
    start_ = cursor_ = owned_.get();
    end_ = start_ + length;
  } else {
    owned_.reset();
  }
  CloseFileKW(file);
}

ZPChunkReader::~ZPChunkReader() = default;

int32_t ZPChunkReader::FindBeginning() {
  if (!cursor_) return 0;
  return SkipToCommand(cursor_);
}

inline int32_t ZPChunkReader::SkipToCommand(const char* p) {
  // Iterative: a file of many comment lines must not deepen the stack. Between two commands
  // lie a line end and an indent of a few bytes: a byte loop, whose branches the processor
  // predicts, leaves the next command's work free to start before this one's search is done.
  for (;;) {
    while (p < end_ && *p != '\0' && !StartsCommand(*p)) ++p;
    cursor_ = p;
    if (AtEnd(p)) return 0;
    if (end_ - p < 2 || p[0] != '/' || p[1] != '/') return 1;
    p = FindLineEnd(p, end_);
    cursor_ = p;
    if (AtEnd(p)) return 0;
  }
}

int32_t ZPChunkReader::NextLine() {
  const char* p = cursor_;
  if (!p) return 0;
  // After the last token of a line the cursor is on its end already. FindBeginning skips the
  // LF of a CR LF like any other byte that starts no command.
  if (p < end_ && *p != '\n' && *p != '\r') p = FindLineEnd(p, end_);
  if (AtEnd(p)) {
    cursor_ = p;
    return 0;
  }
  return SkipToCommand(p);
}

const char* ZPChunkReader::NextData(int64_t n) {
  if (!cursor_) return nullptr;
  const char* data = cursor_;
  if (n > 0) cursor_ += n < end_ - cursor_ ? n : end_ - cursor_;
  return data;
}

int64_t ZPChunkReader::BytesLeft() const { return cursor_ ? end_ - cursor_ : 0; }

void ZPChunkReader::ClassifyBlock(const char* p) {
  // Windows sit on 64-byte boundaries, so each block of the text is classified once however
  // the lines fall (the window after a block is classified with it, and again as the next
  // block's first). A window that reaches outside the text is classified from a copy in which
  // the bytes outside are NUL: no scan guided by it passes the end, and no load leaves the
  // text. Windows wholly past the end are all stops without a load.
  const auto address = reinterpret_cast<uintptr_t>(p);
  blockBase_ = address & ~uintptr_t{63};
  const auto first = reinterpret_cast<uintptr_t>(start_);
  const auto last = reinterpret_cast<uintptr_t>(end_);
  int32_t w = 0;
  while (w <= kBlockWindows) {
    const uintptr_t at = blockBase_ + 64 * static_cast<uintptr_t>(w);
    if (at >= last) {
      for (; w <= kBlockWindows; ++w) blockMasks_[w] = {0, ~uint64_t{0}, 0};
      break;
    }
    if (at >= first && last - at >= 64) {
      const auto whole = static_cast<int32_t>(
          std::min<uintptr_t>((last - at) / 64, static_cast<uintptr_t>(kBlockWindows + 1 - w)));
      ClassifyWindows(start_ + (at - first), whole, blockMasks_ + w);
      w += whole;
      continue;
    }
    alignas(64) char copy[64] = {};
    const uintptr_t from = at > first ? at : first;
    const uintptr_t to = last - at < 64 ? last : at + 64;
    if (to > from) std::memcpy(copy + (from - at), start_ + (from - first), to - from);
    ClassifyWindows(copy, 1, blockMasks_ + w);
    ++w;
  }
}

inline ZPChunkReader::View ZPChunkReader::ViewAt(const char* p) {
  auto offset = reinterpret_cast<uintptr_t>(p) - blockBase_;
  if (offset >= kBlockBytes) {
    ClassifyBlock(p);
    offset = reinterpret_cast<uintptr_t>(p) - blockBase_;
  }
  const auto window = static_cast<size_t>(offset >> 6);
  const auto bit = static_cast<unsigned>(offset & 63);
  // The next window's bits above this one's: a shift by 64 - bit in two steps, so that a
  // view starting on a window boundary (bit 0) takes nothing from the next window. (Inlined,
  // only the masks a caller uses are worked out.)
  const View& low = blockMasks_[window];
  const View& high = blockMasks_[window + 1];
  const auto join = [bit](uint64_t lowBits, uint64_t highBits) {
    return (lowBits >> bit) | ((highBits << 1) << (63 - bit));
  };
  return {join(low.blanks, high.blanks), join(low.stops, high.stops),
          join(low.quotes, high.quotes)};
}

const char* ZPChunkReader::FindTokenEndBeyond(const char* p) {
  for (;;) {
    const View view = ViewAt(p);
    if (view.stops != 0) return p + __builtin_ctzll(view.stops);
    p += 64;
  }
}

inline int32_t ZPChunkReader::LocateToken(const char*& begin, const char*& end, bool quotes) {
  const char* p = cursor_;
  if (!p) return 0;
  View view = ViewAt(p);
  // Every byte past the text reads as NUL, which is no blank: the loop stops at the end.
  while (view.blanks == ~uint64_t{0}) {
    p += 64;
    view = ViewAt(p);
  }
  const auto skipped = static_cast<unsigned>(__builtin_ctzll(~view.blanks));
  p += skipped;
  cursor_ = p;
  const uint64_t stops = view.stops >> skipped;
  // A line end, a NUL or the end of the text: no token, and the cursor stays on it.
  if (stops & 1) {
    NoteNoToken();
    return 0;
  }
  if (quotes && *p == '"') return 2;
  begin = p;
  // The token's end is in this view unless the token runs to its last byte.
  end = stops != 0 ? p + __builtin_ctzll(stops) : FindTokenEndBeyond(p + (64 - skipped));
  cursor_ = end;
  return 1;
}

template <typename Sink>
int32_t ZPChunkReader::ReadToken(Sink& sink) {
  const char* begin = nullptr;
  const char* end = nullptr;
  const int32_t kind = LocateToken(begin, end);
  if (kind == 0) {
    sink.Finish();
    return 0;
  }
  if (kind == 1) {
    if (end_ - begin >= 16) {
      sink.AppendShort(begin, end - begin);
    } else {
      sink.Append(begin, end - begin);
    }
    sink.Finish();
    return 1;
  }
  ReadQuoted(sink);
  sink.Finish();
  return 1;
}

template <typename Sink>
void ZPChunkReader::ReadQuoted(Sink& sink) {
  const char* p = cursor_ + 1;
  for (;;) {
    // Copy the plain run up to the next quote, asterisk or end in one go.
    const char* q = FindQuoteStop(p, end_);
    sink.Append(p, q - p);
    p = q;
    if (AtEnd(p)) break;
    if (*p == '"') {
      ++p;
      break;
    }
    if (p + 1 < end_ && (p[1] == '*' || p[1] == '"')) {
      sink.Append(p[1]);
      p += 2;
    } else {
      sink.Append('*');
      ++p;
    }
  }
  cursor_ = p;
}

void ZPChunkReader::ScanLine(const char* p) {
  tableCursor_ = p;
  tableNext_ = 0;
  int32_t n = 0;
  for (;;) {
    const View view = ViewAt(p);
    // Token bytes are the bytes that end no bare token; a token starts at a token byte after
    // none and ends at the stop after it. The first stop that is no blank ends the line: a LF,
    // a CR, a NUL or the end of the text (bytes past it read as NUL).
    const uint64_t tokenBytes = ~view.stops;
    const uint64_t lineEnds = view.stops & ~view.blanks;
    // The bits below the first line end, all of them when the view holds none.
    const uint64_t line = (lineEnds - 1) & ~lineEnds;
    uint64_t starts = tokenBytes & ~(tokenBytes << 1) & line;
    uint64_t ends = ~tokenBytes & (tokenBytes << 1);
    // A quoted token ends the table: only the tokens before it are taken.
    const uint64_t quoted = starts & view.quotes;
    starts &= (quoted - 1) & ~quoted;
    const char* next = p + 64;
    if ((lineEnds | quoted) == 0 && starts != 0) {
      // Without a line end the last token may run past the view: the next view starts at it.
      const auto last = static_cast<unsigned>(63 - __builtin_clzll(starts));
      if ((ends >> last) == 0) {
        if (last == 0) {
          // The token fills the view: its end is searched beyond.
          next = FindTokenEndBeyond(p + 64);
          table_[n++] = {p, next - p};
          starts = 0;
        } else {
          next = p + last;
          starts ^= uint64_t{1} << last;
        }
      }
    }
    // Each start pairs with the next end. A view holds at most 32 tokens, for which the table
    // has room beyond kLineTokens, so the loop needs no test of its own.
    while (starts != 0) {
      const auto first = static_cast<unsigned>(__builtin_ctzll(starts));
      const auto after = static_cast<unsigned>(__builtin_ctzll(ends));
      table_[n++] = {p + first, static_cast<int64_t>(after) - first};
      starts &= starts - 1;
      ends &= ends - 1;
    }
    if (n >= kLineTokens) {
      // The rest of the line is scanned again when the reads reach it.
      n = kLineTokens - 1;
      table_[n] = {table_[n - 1].begin + table_[n - 1].length, kTableRescan};
      return;
    }
    if (quoted != 0) {
      table_[n] = {p + __builtin_ctzll(quoted), kTableQuoted};
      return;
    }
    if (lineEnds != 0) {
      table_[n] = {p + __builtin_ctzll(lineEnds), kTableLineEnd};
      return;
    }
    p = next;
  }
}

inline const ZPChunkReader::TokenSpan& ZPChunkReader::TableEntry() {
  if (cursor_ != tableCursor_ || table_[tableNext_].length == kTableRescan) ScanLine(cursor_);
  return table_[tableNext_];
}

int32_t ZPChunkReader::NextStringFromTable(char* out, int64_t size) {
  if (!cursor_ || !out || size < 1) return NextStringGeneral(out, size);
  const TokenSpan token = TableEntry();
  if (token.length == kTableLineEnd) {
    cursor_ = token.begin;
    out[0] = '\0';
    NoteNoToken();
    return 0;
  }
  if (token.length == kTableQuoted) return NextStringGeneral(out, size);
  BufferSink sink{out, size};
  if (token.length <= 16 && size > 16 && end_ - token.begin >= 16) {
    sink.AppendShort(token.begin, token.length);
  } else if (token.length <= 32 && size > 32 && end_ - token.begin >= 32) {
    std::memcpy(out, token.begin, 32);
    sink.used = token.length;
  } else {
    sink.Append(token.begin, token.length);
  }
  sink.Finish();
  ConsumeTableEntry(token);
  return 1;
}

int32_t ZPChunkReader::NextStringGeneral(char* out, int64_t size) {
  if (!out) size = 0;
  const char* begin = nullptr;
  const char* end = nullptr;
  const int32_t kind = LocateToken(begin, end);
  BufferSink sink{out, size};
  if (kind == 1) sink.Append(begin, end - begin);
  if (kind == 2) ReadQuoted(sink);
  sink.Finish();
  return kind == 0 ? 0 : 1;
}

int32_t ZPChunkReader::NextBareString(char* out, int64_t size) {
  if (!out) size = 0;
  const char* begin = nullptr;
  const char* end = nullptr;
  const int32_t kind = LocateToken(begin, end, false);
  BufferSink sink{out, size};
  if (kind == 1) sink.Append(begin, end - begin);
  sink.Finish();
  return kind;
}

int32_t ZPChunkReader::NextString(std::string& out) {
  StringSink sink{out};
  return ReadToken(sink);
}

int32_t ZPChunkReader::NextString(KWCString& out) {
  const char* begin = nullptr;
  const char* end = nullptr;
  switch (LocateToken(begin, end)) {
    case 0:
      return 0;
    case 1:
      // A bare token goes from the text into the string without a copy in between.
      out += KWCString(std::string_view(begin, static_cast<size_t>(end - begin)));
      return 1;
    default: {
      std::string text;
      StringSink sink{text};
      ReadQuoted(sink);
      out += KWCString(std::string_view(text));
      return 1;
    }
  }
}

int32_t ZPChunkReader::NextTokenText(std::string_view& token) {
  if (cursor_) {
    const TokenSpan& entry = TableEntry();
    if (entry.length == kTableLineEnd) {
      cursor_ = entry.begin;
      token = {};
      NoteNoToken();
      return 0;
    }
    if (entry.length >= 0) {
      // As below: a bare token is read where it stands, one too long for the scratch as nothing.
      token = entry.length < static_cast<int64_t>(sizeof scratch_)
                  ? std::string_view(entry.begin, static_cast<size_t>(entry.length))
                  : std::string_view();
      ConsumeTableEntry(entry);
      return 1;
    }
  }
  const char* begin = nullptr;
  const char* end = nullptr;
  switch (LocateToken(begin, end)) {
    case 0:
      token = {};
      return 0;
    case 1:
      // A bare token is read where it stands; one the scratch could not hold reads as
      // nothing, as it always has.
      token = end - begin < static_cast<int64_t>(sizeof scratch_)
                  ? std::string_view(begin, static_cast<size_t>(end - begin))
                  : std::string_view();
      return 1;
    default: {
      BufferSink sink{scratch_, sizeof(scratch_)};
      ReadQuoted(sink);
      sink.Finish();
      token = sink.overflow ? std::string_view() : std::string_view(scratch_, sink.used);
      return 1;
    }
  }
}

int32_t ZPChunkReader::NextLong(uint32_t* out) {
  std::string_view token;
  const int32_t found = NextTokenText(token);
  if (out) *out = found ? ParseInteger(token) : 0;
  return found;
}

int32_t ZPChunkReader::NextLong(int32_t* out) {
  uint32_t value = 0;
  const int32_t found = NextLong(&value);
  if (out) *out = static_cast<int32_t>(value);
  return found;
}

int32_t ZPChunkReader::NextDouble(double* out) {
  std::string_view token;
  double value = 0.0;
  const int32_t found = NextTokenText(token);
  if (found && kw::ReadDouble(token, value) == 0) value = 0.0;
  if (out) *out = value;
  return found;
}

int32_t ZPChunkReader::NextBool(int32_t* out) {
  struct Word {
    std::string_view text;
    int32_t value;
  };
  static constexpr Word kWords[] = {{"False", 0}, {"True", 1}, {"No", 0}, {"Yes", 1},
                                    {"Off", 0},   {"On", 1},   {"0", 0},  {"1", 1}};
  std::string_view token;
  const int32_t found = NextTokenText(token);
  int32_t value = 0;
  for (const Word& word : kWords) {
    if (token.size() >= word.text.size() &&
        kw::EqualsNoCaseASCII(token.substr(0, word.text.size()), word.text))
      value = word.value;
  }
  if (out) *out = value;
  return found;
}

int32_t ZPChunkReader::NextFileName(std::string& out) {
  std::string name;
  if (!NextString(name)) return 0;
  if (platform_ != 2 || name.find(":\\") == std::string::npos) {
    out += name;
    return 1;
  }
  std::string rewritten = "\\\\";
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == '\\') continue;
    rewritten += name[i];
  }
  out += rewritten;
  return 1;
}

int32_t ZPChunkReader::NextFileName(char* out, int64_t size) {
  if (!out) return 0;
  std::string name;
  const int32_t found = NextFileName(name);
  BufferSink sink{out, size};
  sink.Append(name.data(), static_cast<int64_t>(name.size()));
  sink.Finish();
  return found;
}

int32_t ZPChunkReader::NextFileSpec(KWFileSpec** out) {
  if (!out) return 0;
  *out = nullptr;
  std::string name;
  if (!NextFileName(name)) return 0;
  if (!name.empty()) *out = MakeFileSpecKW(name.c_str());
  return 1;
}

std::string ZPChunkReader::ResolveFileName(std::string_view name) const {
  std::string path = kw::NormalizePath(name);
  // Absolute already: a root, a share, or a drive letter no mapping turned into a folder.
  const bool driveLetter = path.size() >= 2 && kw::IsAlphaASCII(path[0]) && path[1] == ':';
  if (path.empty() || path[0] == '/' || driveLetter || scriptFile_.empty()) return path;
  // The folder as the script's path names it, made absolute against the folder the load
  // runs in; links in it are kept, so that a save writes the path the user knows.
  std::error_code error;
  const std::string folder = kw::FolderOf(scriptFile_);
  const std::filesystem::path base = folder.empty() ? std::filesystem::current_path(error)
                                                    : std::filesystem::absolute(folder, error);
  if (error) return path;
  std::string_view rest = path;
  while (rest.size() > 2 && rest.substr(0, 2) == "./") rest.remove_prefix(2);
  return kw::JoinPath(base.native(), rest);
}

int32_t ZPChunkReader::NextChannel(ChannelHeader** out, ChannelHeader* base, ChannelHeader* root) {
  std::string path;
  if (!NextString(path)) return 0;
  ChannelHeader* channel =
      GetChannelFromPath(base, std::string_view(path), nullptr, root, nullptr, nullptr);
  if (out) *out = channel;
  return 1;
}

int32_t ZPChunkReader::NextChannel(ZPChannelBase** out, ZPChannelBase* base, ZPChannelBase* root) {
  ChannelHeader* channel = nullptr;
  if (!NextChannel(&channel, base, root)) return 0;
  if (out) *out = ZPChannelBase::FromHeader(channel);
  return 1;
}

int32_t ZPChunkReader::NextGUID(std::unique_ptr<KWCGUID>& out) {
  out.reset();
  std::string text;
  if (!NextString(text)) return 0;
  KWCGUID guid;
  if (!KWCGUID::Parse(text, guid)) return 0;
  out.reset(new (std::nothrow) KWCGUID(guid));
  return out ? 1 : 0;
}

int32_t ZPChunkReader::NextBitmapData(KWBitmap* bitmap, uint8_t*& cursor, int32_t withAlpha) {
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  int32_t pixelSize = 0;
  if (!PixelArea(bitmap, begin, end, pixelSize) || cursor < begin) return 0;
  const int components = withAlpha ? 4 : 3;
  int32_t stored = 0;
  while (end - cursor >= pixelSize) {
    uint32_t c[4] = {0, 0, 0, 0};
    for (int i = 0; i < components; ++i) {
      if (!NextLong(&c[i])) return stored;
    }
    StorePixel(bitmap->type, cursor, c, withAlpha != 0);
    cursor += pixelSize;
    stored = 1;
  }
  return stored;
}

int32_t ZPChunkReader::NextBitmapDataHex(KWBitmap* bitmap, int32_t withAlpha) {
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  int32_t pixelSize = 0;
  if (!cursor_ || !PixelArea(bitmap, begin, end, pixelSize)) return 0;
  const int components = withAlpha ? 4 : 3;
  const char* p = cursor_;
  // The blank after the command word.
  if (p < end_) ++p;
  uint8_t* pixel = begin;
  for (int32_t row = 0; row < bitmap->height; ++row) {
    for (int32_t x = 0; x < bitmap->width; ++x) {
      uint32_t c[4] = {0, 0, 0, 0};
      for (int i = 0; i < components; ++i) {
        if (end_ - p < 2) {
          // A damaged block keeps the pairs that are complete.
          if (i > 0) StorePixel(bitmap->type, pixel, c, withAlpha != 0);
          cursor_ = end_;
          return 0;
        }
        const int high = HexValue(p[0]);
        const int low = HexValue(p[1]);
        c[i] = high < 0 || low < 0 ? 0u : static_cast<uint32_t>(high * 16 + low);
        p += 2;
      }
      StorePixel(bitmap->type, pixel, c, withAlpha != 0);
      pixel += pixelSize;
    }
    // The LF after the row.
    if (p < end_) ++p;
  }
  cursor_ = p;
  return 1;
}

uint32_t ZPChunkReader::StringToToken(const ZPTokenCommand* table, const char* word) {
  return StringToTokenZP(table, word);
}

int32_t ZPChunkReader::GetRestOfLine(char* out, int64_t size) {
  BufferSink sink{out, out ? size : 0};
  if (!cursor_) {
    sink.Finish();
    return 0;
  }
  while (!AtEnd(cursor_) && (*cursor_ == ' ' || *cursor_ == '\t')) ++cursor_;
  const char* lineEnd = FindLineEnd(cursor_, end_);
  sink.Append(cursor_, lineEnd - cursor_);
  sink.Finish();
  const bool empty = lineEnd == cursor_;
  cursor_ = lineEnd;
  return empty ? 0 : 1;
}

void ZPChunkReader::GetVersion(int32_t* major, int32_t* minor) const {
  if (major) *major = major_;
  if (minor) *minor = minor_;
}

std::string ZPChunkReader::GetScriptPath() const {
  if (scriptFile_.empty()) return GetEnvKW().appFolder;
  KWFileSpec spec{scriptFile_};
  return GetPathKW(&spec);
}

std::string ZPChunkReader::GetScriptName() const {
  if (scriptFile_.empty()) return {};
  KWFileSpec spec{scriptFile_};
  return GetFileNameKW(&spec);
}

void ZPChunkReader::SetCurrentChannel(ChannelHeader* channel) {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  if (manager) manager->SetCurrentChannel(channel);
}

namespace {

// The first reference of `list` (input links) to the operator with unique id `id` that is a
// root reference or that its parent connects at `point`.
ZPOperatorReference* FindRouteReference(List& list, uint32_t id, uint32_t point) {
  for (MinNode* node = list.lh_Head.ln_Succ; node->ln_Succ; node = node->ln_Succ) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(node);
    ZPOperator* op = reference ? reference->GetOperator() : nullptr;
    if (!op || op->GetUniqueID() != id)
      continue;
    ZPOperator* parent = reference->GetParent();
    if (!parent || parent->GetConnectionPoint(reference) == point)
      return reference;
  }
  return nullptr;
}

}  // namespace

int32_t ZPChunkReader::NextRouteDesc(ZPRouteDesc** out) {
  if (!out)
    return 0;
  *out = nullptr;
  int32_t count = 0;
  if (!NextLong(&count) || count < 0)
    return 0;
  if (count == 0)
    return 1;
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!workspace)
    return 0;
  ZPRouteManager* routes = RouteManagerZP();
  ZPRoutePtr route(routes ? routes->CreateRoute() : new (std::nothrow) ZPRouteDesc());
  if (!route)
    return 0;
  List* list = &workspace->GetRootList();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    uint32_t point = 0;
    if (!NextLong(&id) || !NextLong(&point))
      return 0;
    ZPOperatorReference* reference = FindRouteReference(*list, id, point);
    if (!reference)
      return 0;
    route->AddTailReference(reference);
    list = &reference->GetOperator()->GetInputs();
  }
  route->Finish();
  *out = route.release();
  return 1;
}

int32_t ExecuteSetChannelExpression(ZPChunkReader& reader, ChannelHeader* base,
                                    ChannelHeader* root) {
  ChannelHeader* channel = nullptr;
  int32_t inUse = 0;
  KWCString script;
  reader.NextChannel(&channel, base, root);
  reader.NextBool(&inUse);
  if (!channel || !reader.NextString(script)) return 0;
  if (!channel->CreateExpression(&script)) return 0;
  channel->SetUsesExpression(inUse);
  if (ZPOperator* op = channel->GetOperator()) op->ChannelChanged(channel, 1);
  return 1;
}
