#include "plugins/vector_art/vector_art_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <bit>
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
void Quiet(const std::string&, void*) {}

void SilencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(Quiet, nullptr); });
}

// Blue, green, red bytes to blue, green, red, 0. On a little-endian machine four pixels a
// step: their 12 bytes read as one 8-byte and one 4-byte word and written as two 8-byte words
// (a byte at a time is four times slower and this runs over every pixel of both renders).
void WidenRow(const char* bgr, uint8_t* bgrx, int32_t width) {
  const auto* in = reinterpret_cast<const uint8_t*>(bgr);
  int32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= width; x += 4) {
      uint64_t first = 0;
      uint32_t last = 0;
      std::memcpy(&first, in + 3 * x, 8);
      std::memcpy(&last, in + 3 * x + 8, 4);
      const uint64_t low = (first & 0xffffffu) | ((first << 8) & 0xffffff00000000u);
      const uint64_t high =
          (((first >> 48) | (uint64_t{last} << 16)) & 0xffffffu) | (uint64_t{last >> 8} << 32);
      std::memcpy(bgrx + 4 * x, &low, 8);
      std::memcpy(bgrx + 4 * x + 8, &high, 8);
    }
  }
  for (; x < width; ++x) {
    bgrx[4 * x] = in[3 * x];
    bgrx[4 * x + 1] = in[3 * x + 1];
    bgrx[4 * x + 2] = in[3 * x + 2];
    bgrx[4 * x + 3] = 0;
  }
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
  std::unique_ptr<poppler::document> document;
  std::unique_ptr<poppler::page> page;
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
  impl->document.reset(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes_.data()), static_cast<int>(bytes_.size())));
  if (!impl->document) {
    error_ = "the document cannot be opened";
    return false;
  }
  if (impl->document->is_locked()) {
    error_ = "the document is protected by a password";
    return false;
  }
  if (impl->document->pages() < 1) {
    error_ = "the document has no page";
    return false;
  }
  impl->page.reset(impl->document->create_page(0));
  if (!impl->page) {
    error_ = "the document has no page";
    return false;
  }
  const poppler::rectf box = impl->page->page_rect(poppler::crop_box);
  const double width = box.width();
  const double height = box.height();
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
  // Poppler's renderer paints on an opaque paper. Rendered once on black and once on white,
  // the two pictures give coverage and colour exactly: on black a pixel is colour × alpha
  // (premultiplied), on white it is that plus 255 × (1 − alpha). Both are rendered as 3-byte
  // pictures: Poppler's 4-byte format gives the same colours with an unused fourth byte, and
  // the 3-byte one is a quarter fewer bytes to allocate, clear and copy. The picture on black is
  // widened into `pixels` and let go before the render on white, so that the render on white
  // takes the memory the first one gave back (its bitmaps and its copy are the same size) and
  // no more than one render's memory lives beside `pixels` at once.
  const double dpi = 72.0 * scale;
  const auto render = [&](unsigned paper) {
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_bgr24);
    renderer.set_paper_color(paper);
    poppler::image image = renderer.render_page(impl_->page.get(), dpi, dpi, 0, 0,
                                                static_cast<int>(w), static_cast<int>(h));
    if (!image.is_valid() || image.format() != poppler::image::format_bgr24)
      return poppler::image();
    return image;
  };
  int32_t iw = 0;
  int32_t ih = 0;
  {
    const poppler::image onBlack = render(0xff000000u);
    if (!onBlack.is_valid())
      return false;
    iw = onBlack.width();
    ih = onBlack.height();
    pixels.resize(static_cast<size_t>(iw) * static_cast<size_t>(ih) * 4);
    for (int32_t y = 0; y < ih; ++y)
      WidenRow(onBlack.const_data() + static_cast<size_t>(y) * onBlack.bytes_per_row(),
               pixels.data() + static_cast<size_t>(y) * iw * 4, iw);
  }
  const poppler::image onWhite = render(0xffffffffu);
  if (!onWhite.is_valid() || onWhite.width() != iw || onWhite.height() != ih)
    return false;
  // Each row on white is widened into a row of its own (it stays in the cache) for the
  // 4-byte kernel.
  std::vector<uint8_t> light(static_cast<size_t>(iw) * 4);
  for (int32_t y = 0; y < ih; ++y) {
    WidenRow(onWhite.const_data() + static_cast<size_t>(y) * onWhite.bytes_per_row(),
             light.data(), iw);
    RecoverArtAlphaRow(light.data(), pixels.data() + static_cast<size_t>(y) * iw * 4, iw);
  }
  *width = iw;
  *height = ih;
  return true;
}

void RecoverArtAlphaRowPlain(const uint8_t* onWhite, uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width * 4; x += 4) {
    int32_t gap = 0;
    for (int c = 0; c < 3; ++c)
      gap = std::max(gap, static_cast<int32_t>(onWhite[x + c]) - row[x + c]);
    const int32_t alpha = 255 - std::clamp(gap, 0, 255);
    for (int c = 0; c < 3; ++c)
      row[x + c] = static_cast<uint8_t>(std::min<int32_t>(row[x + c], alpha));
    row[x + 3] = static_cast<uint8_t>(alpha);
  }
}

void RecoverArtAlphaRow(const uint8_t* onWhite, uint8_t* row, int32_t width) {
  int32_t x = 0;
#if defined(__SSE2__)
  // SSE2 is part of every x86-64 processor: four pixels a step. The gap of each channel is a
  // saturating difference (a negative one counts as 0), its largest over blue, green and red
  // lands in each pixel's low byte, and 255 − gap, copied to all four bytes, caps the colours
  // and becomes the alpha byte (the picture's fourth byte is raised to 255 first).
  const __m128i low = _mm_set1_epi32(0xff);
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  for (; x + 4 <= width; x += 4) {
    auto* at = reinterpret_cast<__m128i*>(row + 4 * x);
    const __m128i dark = _mm_loadu_si128(at);
    const __m128i light = _mm_loadu_si128(reinterpret_cast<const __m128i*>(onWhite + 4 * x));
    const __m128i gap = _mm_subs_epu8(light, dark);
    const __m128i widest =
        _mm_max_epu8(_mm_max_epu8(gap, _mm_srli_epi32(gap, 8)), _mm_srli_epi32(gap, 16));
    const __m128i alpha = _mm_andnot_si128(widest, low);
    const __m128i twice = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
    const __m128i spread = _mm_or_si128(twice, _mm_slli_epi32(twice, 16));
    _mm_storeu_si128(at, _mm_min_epu8(_mm_or_si128(dark, opaque), spread));
  }
#endif
  RecoverArtAlphaRowPlain(onWhite + 4 * x, row + 4 * x, width - x);
}
