#include "platform/media/imageio/png_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/imageio/png_filter.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The most filtered bytes decoded here. The rows are inflated whole beside the caller's pixels,
// so a larger picture would need about twice its size at once; OpenImageIO's reader takes it
// row by row into the caller's pixels alone.
constexpr uint64_t kMostFilteredBytes = uint64_t{256} << 20;

uint32_t BigEndian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Closes the descriptor it holds.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Reads exactly `size` bytes; false on an error or an early end.
bool ReadAll(int fd, uint8_t* to, size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, to, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// What the chunks before the picture's end say, and where its compressed data lies.
struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  int depth = 0;     // bits per channel: 8 or 16
  int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  // The IDAT chunks' data, in order.
  std::vector<std::pair<const uint8_t*, size_t>> data;
};

// The signature and the header chunk: a PNG file's first bytes.
constexpr size_t kHeadBytes = sizeof kSignature + 12 + 13;

// Reads the header chunk at `chunk` (its 25 bytes) into `layout`: false unless it is sound
// and of a kind this decoder takes (8 or 16 bits of grey, grey and alpha, RGB or RGBA,
// deflated, adaptively filtered, not interlaced).
bool ReadHeader(const uint8_t* chunk, Layout& layout) {
  const uint8_t* data = chunk + 8;
  if (BigEndian(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0 ||
      libdeflate_crc32(0, chunk + 4, 17) != BigEndian(data + 13))
    return false;
  layout.width = BigEndian(data);
  layout.height = BigEndian(data + 4);
  layout.depth = data[8];
  if (data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
  if (layout.depth != 8 && layout.depth != 16) return false;
  switch (data[9]) {
    case 0: layout.channels = 1; break;
    case 2: layout.channels = 3; break;
    case 4: layout.channels = 2; break;
    case 6: layout.channels = 4; break;
    default: return false;
  }
  return true;
}

// The filtered rows' bytes of `layout`, each row's filter byte included.
size_t FilteredBytes(const Layout& layout) {
  const size_t rowBytes =
      size_t{layout.width} * static_cast<size_t>(layout.channels * layout.depth / 8);
  return (rowBytes + 1) * layout.height;
}

// The whole file when its first bytes are a PNG header this decoder takes into `bitmap` (of
// the picture's size and depth, and not too large); empty otherwise, having read no more than
// those first bytes.
std::vector<uint8_t> PngBytes(const char* path, const KWBitmap& bitmap) {
  Descriptor file{open(path, O_RDONLY | O_CLOEXEC)};
  uint8_t head[kHeadBytes];
  Layout layout;
  struct stat status{};
  if (file.fd < 0 || !ReadAll(file.fd, head, sizeof head) ||
      std::memcmp(head, kSignature, sizeof kSignature) != 0 ||
      !ReadHeader(head + sizeof kSignature, layout) ||
      bitmap.type != (layout.depth == 8 ? kwBitmapRGBA8 : kwBitmapRGBA16) ||
      layout.width != static_cast<uint32_t>(bitmap.width) ||
      layout.height != static_cast<uint32_t>(bitmap.height) ||
      FilteredBytes(layout) > kMostFilteredBytes || fstat(file.fd, &status) != 0 ||
      !S_ISREG(status.st_mode) || status.st_size < static_cast<off_t>(sizeof head))
    return {};
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::memcpy(bytes.data(), head, sizeof head);
  if (!ReadAll(file.fd, bytes.data() + sizeof head, bytes.size() - sizeof head)) return {};
  return bytes;
}

// Walks the chunks after the header up to IEND, checking each one's CRC. False for a file cut
// short, a bad checksum, IDAT chunks not in one run, or anything that changes the pixels
// beyond what this decoder does: a palette, transparency, significant bits, a chunk it does
// not know that a reader must understand.
bool ReadLayout(const std::vector<uint8_t>& bytes, Layout& layout) {
  if (bytes.size() < kHeadBytes || !ReadHeader(&bytes[sizeof kSignature], layout)) return false;
  size_t at = kHeadBytes;
  bool dataEnded = false;
  while (true) {
    if (bytes.size() - at < 12) return false;
    const uint32_t size = BigEndian(&bytes[at]);
    if (size > 0x7fffffffu || bytes.size() - at - 12 < size) return false;
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* data = type + 4;
    if (libdeflate_crc32(0, type, size + 4) != BigEndian(data + size)) return false;
    at += 12 + size;
    const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (is("IEND")) return !layout.data.empty();
    if (is("IDAT")) {
      if (dataEnded) return false;
      layout.data.emplace_back(data, size);
      continue;
    }
    if (!layout.data.empty()) dataEnded = true;
    if (is("PLTE") || is("tRNS") || is("sBIT")) return false;
    // An unknown chunk whose type starts with a capital is critical.
    if ((type[0] & 0x20) == 0) return false;
  }
}

// Undoes `filter` on `row` (`bytes` bytes, pixels `bpp` bytes apart) in place, `above` the
// row above already undone (null over the first row). False for a filter PNG does not have.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp) {
  switch (filter) {
    case kw::kPngNone:
      return true;
    case kw::kPngSub:
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case kw::kPngUp:
      if (above)
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      return true;
    case kw::kPngAverage:
      if (above) {
        for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
        for (size_t i = bpp; i < bytes; ++i)
          row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      } else {
        for (size_t i = bpp; i < bytes; ++i)
          row[i] = static_cast<uint8_t>(row[i] + (row[i - bpp] >> 1));
      }
      return true;
    case kw::kPngPaeth:
      if (above) {
        for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
        for (size_t i = bpp; i < bytes; ++i)
          row[i] = static_cast<uint8_t>(row[i] + kw::PngPaeth(row[i - bpp], above[i], above[i - bpp]));
      } else {
        // With nothing above, Paeth predicts from the left alone.
        for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      }
      return true;
    default:
      return false;
  }
}

// One unfiltered row of the file's components into a row of four components of type T
// (bytes, or 16-bit values the file stores most significant byte first).
template <typename T>
void Expand(const uint8_t* from, T* to, uint32_t width, int channels) {
  constexpr T kOpaque = static_cast<T>(~T{0});
  const auto component = [from](size_t i) -> T {
    if constexpr (sizeof(T) == 1)
      return from[i];
    else
      return static_cast<T>(from[2 * i] << 8 | from[2 * i + 1]);
  };
  for (uint32_t x = 0; x < width; ++x, to += 4) {
    const size_t i = size_t{x} * static_cast<size_t>(channels);
    switch (channels) {
      case 1:
        to[0] = to[1] = to[2] = component(i);
        to[3] = kOpaque;
        break;
      case 2:
        to[0] = to[1] = to[2] = component(i);
        to[3] = component(i + 1);
        break;
      case 3:
        to[0] = component(i);
        to[1] = component(i + 1);
        to[2] = component(i + 2);
        to[3] = kOpaque;
        break;
      default:
        to[0] = component(i);
        to[1] = component(i + 1);
        to[2] = component(i + 2);
        to[3] = component(i + 3);
        break;
    }
  }
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

bool ReadPngKW(const char* path, KWBitmap* bitmap) {
  if (!path || !bitmap || !bitmap->data) return false;
  const std::vector<uint8_t> bytes = PngBytes(path, *bitmap);
  Layout layout;
  if (bytes.empty() || !ReadLayout(bytes, layout)) return false;

  const size_t bpp = static_cast<size_t>(layout.channels * layout.depth / 8);
  const size_t rowBytes = size_t{layout.width} * bpp;
  const size_t filteredBytes = FilteredBytes(layout);
  // One run of data, joined where the file splits it over several chunks.
  const uint8_t* compressed = layout.data.front().first;
  size_t compressedBytes = layout.data.front().second;
  std::vector<uint8_t> joined;
  std::unique_ptr<uint8_t[]> filtered;
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  try {
    if (layout.data.size() > 1) {
      for (const auto& [data, size] : layout.data) joined.insert(joined.end(), data, data + size);
      compressed = joined.data();
      compressedBytes = joined.size();
    }
    // Every byte is written by the inflation before it is read.
    filtered = std::make_unique_for_overwrite<uint8_t[]>(filteredBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The data must inflate to exactly the rows, and its Adler-32 must hold.
  size_t usedBytes = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.get(), compressed, compressedBytes,
                                    filtered.get(), filteredBytes, &usedBytes,
                                    nullptr) != LIBDEFLATE_SUCCESS ||
      usedBytes != compressedBytes)
    return false;

  // Row by row, each undone and spread while it is still in the processor's cache.
  const uint8_t* above = nullptr;
  for (uint32_t y = 0; y < layout.height; ++y) {
    uint8_t* row = filtered.get() + size_t{y} * (rowBytes + 1);
    if (!Unfilter(row[0], row + 1, above, rowBytes, bpp)) return false;
    above = ++row;
    uint8_t* to = bitmap->data + int64_t{y} * bitmap->rowBytes;
    if (layout.depth == 8 && layout.channels == 4)
      std::memcpy(to, row, rowBytes);
    else if (layout.depth == 8)
      Expand(row, to, layout.width, layout.channels);
    else
      Expand(row, reinterpret_cast<uint16_t*>(to), layout.width, layout.channels);
  }
  return true;
}
