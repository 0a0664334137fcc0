#include "plugins/vector_art/vector_art_reader.h"

#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kHeaderWindow = 1024;
// Files above this size are not read (a damaged or hostile file must not exhaust memory).
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// Poppler reports damage on stderr by default; the reader answers its own errors.
void Quiet(ErrorCategory, Goffset, const char*) {}

void SilencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { setErrorCallback(Quiet); });
}

// Poppler sizes its table of objects by what a file declares (an xref subsection's count, an
// xref stream's /Index, the trailer's /Size, the highest "N G obj" it finds when it rebuilds a
// damaged table) before it checks that the objects are there: a few hundred bytes asking for
// twenty million objects held the reader for seven seconds and 800 MB. A sound file holds far
// fewer objects than bytes (an object costs its table entry, 20 bytes in a table, a few even
// compressed in a stream, besides its own text), so a declaration above the file's size, and
// above a floor that leaves room for sparse numbering in small files, marks it as damaged.
constexpr uint64_t kObjectFloor = uint64_t{1} << 18;

bool IsPdfSpace(uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsPdfDelimiter(uint8_t c) {
  return IsPdfSpace(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' ||
         c == ')' || c == '{' || c == '}' || c == '%';
}

// Reads the plain unsigned integer at `at` (after any white space) as Poppler's lexer does,
// saturating; false when the token there is not one. `at` moves past what was read.
bool ReadCount(const uint8_t* bytes, size_t size, size_t& at, uint64_t& value) {
  while (at < size && IsPdfSpace(bytes[at]))
    ++at;
  const size_t start = at;
  value = 0;
  while (at < size && bytes[at] >= '0' && bytes[at] <= '9') {
    value = std::min<uint64_t>(value * 10 + (bytes[at] - '0'), uint64_t{1} << 40);
    ++at;
  }
  return at > start && (at == size || IsPdfDelimiter(bytes[at]));
}

bool WordAt(const uint8_t* bytes, size_t size, size_t at, std::string_view word) {
  return size - at >= word.size() && std::memcmp(bytes + at, word.data(), word.size()) == 0;
}

// The largest number of objects the file's text makes Poppler allocate room for. Numbers
// beyond what Poppler takes as an integer are left out: it refuses them itself. The entries of
// a sound file's tables follow their own "xref" and never overlap, so walking them passes over
// each byte once at most; tables that would be walked over more bytes than the file has are
// damaged, and answered as declaring every object there can be.
uint64_t DeclaredObjects(const uint8_t* bytes, size_t size) {
  constexpr uint64_t kIntMax = 0x7fffffff;
  uint64_t most = 0;
  size_t walked = 0;
  const auto note = [&](uint64_t first, uint64_t count) {
    if (first <= kIntMax && count <= kIntMax)
      most = std::max(most, first + count);
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = bytes[i];
    if (c != 'x' && c != '/' && (c < '0' || c > '9'))
      continue;
    uint64_t a = 0, b = 0;
    size_t at = i;
    if (c == 'x' && WordAt(bytes, size, i, "xref") &&
        (i == 0 || IsPdfDelimiter(bytes[i - 1]))) {
      // Subsections "first count", each followed by `count` entries of three tokens.
      at = i + 4;
      while (ReadCount(bytes, size, at, a) && ReadCount(bytes, size, at, b)) {
        note(a, b);
        const size_t from = at;
        size_t tokens = 0;
        for (; tokens < 3 * b && at < size; ++tokens) {
          while (at < size && IsPdfSpace(bytes[at]))
            ++at;
          while (at < size && !IsPdfSpace(bytes[at]))
            ++at;
        }
        walked += at - from;
        if (walked > size)
          return UINT64_MAX;
        if (tokens < 3 * b)
          break;
      }
    } else if (c == '/' && WordAt(bytes, size, i, "/Size")) {
      at = i + 5;
      if ((at == size || IsPdfDelimiter(bytes[at])) && ReadCount(bytes, size, at, a))
        note(0, a);
    } else if (c == '/' && WordAt(bytes, size, i, "/Index")) {
      at = i + 6;
      while (at < size && IsPdfSpace(bytes[at]))
        ++at;
      if (at < size && bytes[at] == '[') {
        ++at;
        while (ReadCount(bytes, size, at, a) && ReadCount(bytes, size, at, b))
          note(a, b);
      }
    } else if (c >= '0' && c <= '9' && (i == 0 || IsPdfDelimiter(bytes[i - 1]))) {
      // "N G obj": object N.
      if (ReadCount(bytes, size, at, a) && ReadCount(bytes, size, at, b)) {
        while (at < size && IsPdfSpace(bytes[at]))
          ++at;
        if (WordAt(bytes, size, at, "obj"))
          note(a, 1);
      }
    }
  }
  return most;
}

}  // namespace

struct VectorArtDocument::Impl {
  // Poppler's global settings, counted by Poppler: they live while any of its documents does
  // (its other interfaces count them the same way).
  GlobalParamsIniter params{Quiet};
  std::unique_ptr<PDFDoc> document;
  // Made on the first render and kept with the document it was started on: its font engine
  // holds the fonts it has loaded and the glyphs it has rasterised at each size, so the page
  // drawn again (every frame the operator renders) finds them there instead of loading its
  // fonts and rasterising its text anew. Each render takes the picture away from it, so only
  // the fonts stay between renders.
  std::unique_ptr<SplashOutputDev> output;
};

bool HasPdfHeader(const uint8_t* bytes, size_t size) {
  if (!bytes)
    return false;
  const size_t window = std::min(size, kHeaderWindow);
  static const char kHeader[] = "%PDF-";
  const auto* end = bytes + window;
  return std::search(bytes, end, kHeader, kHeader + 5) != end;
}

VectorArtDocument::VectorArtDocument() = default;

VectorArtDocument::~VectorArtDocument() = default;

bool VectorArtDocument::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_ = "the file cannot be read";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
    error_ = "the file is too large";
    return false;
  }
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error_ = "the file cannot be read";
    return false;
  }
  return Load(std::move(bytes));
}

bool VectorArtDocument::Load(std::vector<uint8_t> bytes) {
  SilencePoppler();
  std::lock_guard<std::mutex> guard(lock_);
  impl_.reset();
  width_ = height_ = 0.0;
  if (!HasPdfHeader(bytes.data(), bytes.size())) {
    error_ = "it holds no PDF document (save it again with PDF compatibility)";
    return false;
  }
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    error_ = "the file is too large";
    return false;
  }
  if (DeclaredObjects(bytes.data(), bytes.size()) > std::max<uint64_t>(kObjectFloor, bytes.size())) {
    error_ = "the document is damaged (it declares more objects than it can hold)";
    return false;
  }
  bytes_ = std::move(bytes);
  auto impl = std::make_unique<Impl>();
  // Poppler reads the bytes where they are; `bytes_` outlives the document.
  impl->document = std::make_unique<PDFDoc>(
      new MemStream(reinterpret_cast<const char*>(bytes_.data()), 0,
                    static_cast<Goffset>(bytes_.size()), Object(objNull)));
  if (!impl->document->isOk()) {
    error_ = impl->document->getErrorCode() == errEncrypted
                 ? "the document is protected by a password"
                 : "the document cannot be opened";
    return false;
  }
  const Page* page = impl->document->getNumPages() < 1 ? nullptr : impl->document->getPage(1);
  if (!page) {
    error_ = "the document has no page";
    return false;
  }
  const PDFRectangle* box = page->getCropBox();
  const double width = box->x2 - box->x1;
  const double height = box->y2 - box->y1;
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1.0 || height < 1.0) {
    error_ = "the page has no size";
    return false;
  }
  if (width > kVectorArtMaxSide || height > kVectorArtMaxSide) {
    error_ = "the page is larger than 16384 pixels a side";
    return false;
  }
  width_ = width;
  height_ = height;
  impl_ = std::move(impl);
  error_.clear();
  return true;
}

bool VectorArtDocument::Render(double scale, std::vector<uint8_t>& pixels, int32_t* width,
                               int32_t* height) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!impl_ || !std::isfinite(scale) || scale <= 0.0)
    return false;
  const double w = std::ceil(width_ * scale - 1e-6);
  const double h = std::ceil(height_ * scale - 1e-6);
  if (w < 1.0 || h < 1.0 || w > 4 * kVectorArtMaxSide || h > 4 * kVectorArtMaxSide)
    return false;
  // One render on a transparent paper: Poppler's picture holds blue, green, red and an unused
  // byte, each pixel's colour as painted, and the coverage in a plane of its own; the row kernel
  // premultiplies the colours into `pixels` as it copies them.
  if (!impl_->output) {
    auto output = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, nullptr, true,
                                                    splashThinLineDefault);
    output->setFontAntialias(true);
    output->setVectorAntialias(true);
    output->setFreeTypeHinting(false, false);
    output->startDoc(impl_->document.get());
    impl_->output = std::move(output);
  }
  const double dpi = 72.0 * scale;
  impl_->document->displayPageSlice(impl_->output.get(), 1, dpi, dpi, 0, false, true, false, 0, 0,
                                    static_cast<int>(w), static_cast<int>(h));
  const std::unique_ptr<SplashBitmap> bitmap(impl_->output->takeBitmap());
  if (!bitmap || bitmap->getMode() != splashModeXBGR8 || !bitmap->getDataPtr() ||
      !bitmap->getAlphaPtr() || bitmap->getWidth() != static_cast<int>(w) ||
      bitmap->getHeight() != static_cast<int>(h) || bitmap->getRowSize() < 4 * bitmap->getWidth())
    return false;
  const int32_t iw = bitmap->getWidth();
  const int32_t ih = bitmap->getHeight();
  pixels.resize(static_cast<size_t>(iw) * static_cast<size_t>(ih) * 4);
  for (int32_t y = 0; y < ih; ++y)
    PremultiplyArtRow(bitmap->getDataPtr() + static_cast<ptrdiff_t>(y) * bitmap->getRowSize(),
                      bitmap->getAlphaPtr() + static_cast<size_t>(y) * iw,
                      pixels.data() + static_cast<size_t>(y) * iw * 4, iw);
  *width = iw;
  *height = ih;
  return true;
}

namespace {

// Splash's own rounding of a product of two bytes to a byte: the nearest of x / 255.
inline uint8_t Div255(int32_t x) { return static_cast<uint8_t>((x + (x >> 8) + 0x80) >> 8); }

}  // namespace

void PremultiplyArtRowPlain(const uint8_t* colour, const uint8_t* coverage, uint8_t* row,
                            int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int32_t alpha = coverage[x];
    for (int c = 0; c < 3; ++c)
      row[4 * x + c] = Div255(colour[4 * x + c] * alpha);
    row[4 * x + 3] = static_cast<uint8_t>(alpha);
  }
}

void PremultiplyArtRow(const uint8_t* colour, const uint8_t* coverage, uint8_t* row,
                       int32_t width) {
  int32_t x = 0;
#if defined(__SSE2__)
  // SSE2 is part of every x86-64 processor: four pixels a step, each byte widened to 16 bits
  // and multiplied by its pixel's coverage. The unused fourth byte is taken as 255, so that the
  // same rounding turns it into the coverage itself.
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  const __m128i half = _mm_set1_epi16(0x80);
  const auto scale = [&](__m128i c, __m128i a) {
    const __m128i product = _mm_mullo_epi16(c, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), half),
                          8);
  };
  const auto four = [&](int32_t at) {
    const __m128i c = _mm_or_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + 4 * at)), opaque);
    int32_t alphas = 0;
    std::memcpy(&alphas, coverage + at, 4);
    // a0 a1 a2 a3 as 16-bit lanes, each repeated for its pixel's four bytes.
    const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(alphas), zero);
    const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
    const __m128i low = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i high = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i out = _mm_packus_epi16(scale(_mm_unpacklo_epi8(c, zero), low),
                                         scale(_mm_unpackhi_epi8(c, zero), high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * at), out);
  };
  // Most of a page is empty or fully covered, in runs: sixteen pixels of no coverage are
  // transparent black whatever colour the paper holds there, and sixteen fully covered ones
  // keep their colours (x × 255 / 255 rounds to x), so neither reads or multiplies more than it
  // must.
  const __m128i full = _mm_set1_epi8(static_cast<char>(0xff));
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x));
    auto* out = reinterpret_cast<__m128i*>(row + 4 * x);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0xffff) {
      for (int k = 0; k < 4; ++k)
        _mm_storeu_si128(out + k, zero);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, full)) == 0xffff) {
      const auto* in = reinterpret_cast<const __m128i*>(colour + 4 * x);
      for (int k = 0; k < 4; ++k)
        _mm_storeu_si128(out + k, _mm_or_si128(_mm_loadu_si128(in + k), opaque));
    } else {
      for (int k = 0; k < 4; ++k)
        four(x + 4 * k);
    }
  }
  for (; x + 4 <= width; x += 4)
    four(x);
#endif
  PremultiplyArtRowPlain(colour + 4 * x, coverage + x, row + 4 * x, width - x);
}
