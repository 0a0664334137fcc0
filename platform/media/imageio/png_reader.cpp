#include "platform/media/imageio/png_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/kw/bitmap.h"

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

// The whole file when it starts with PNG's signature; empty otherwise, having read no more
// than the signature's bytes of another file.
std::vector<uint8_t> PngBytes(const char* path) {
  Descriptor file{open(path, O_RDONLY | O_CLOEXEC)};
  uint8_t signature[sizeof kSignature];
  struct stat status{};
  if (file.fd < 0 || !ReadAll(file.fd, signature, sizeof signature) ||
      std::memcmp(signature, kSignature, sizeof kSignature) != 0 ||
      fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size < static_cast<off_t>(sizeof kSignature))
    return {};
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::memcpy(bytes.data(), signature, sizeof signature);
  if (!ReadAll(file.fd, bytes.data() + sizeof signature, bytes.size() - sizeof signature))
    return {};
  return bytes;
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

// Walks the chunks up to IEND, checking each one's CRC. False for a file cut short, a bad
// checksum, IDAT chunks not in one run, or anything that changes the pixels beyond what this
// decoder does: a palette, transparency, significant bits, a chunk it does not know that a
// reader must understand.
bool ReadLayout(const std::vector<uint8_t>& bytes, Layout& layout) {
  size_t at = sizeof kSignature;
  bool header = false;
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
    if (!header) {
      if (!is("IHDR") || size != 13) return false;
      layout.width = BigEndian(data);
      layout.height = BigEndian(data + 4);
      layout.depth = data[8];
      const uint8_t colour = data[9];
      // Deflate, adaptive filtering, not interlaced.
      if (data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
      if (layout.depth != 8 && layout.depth != 16) return false;
      switch (colour) {
        case 0: layout.channels = 1; break;
        case 2: layout.channels = 3; break;
        case 4: layout.channels = 2; break;
        case 6: layout.channels = 4; break;
        default: return false;
      }
      header = true;
      continue;
    }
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

inline uint8_t Paeth(int left, int up, int upperLeft) {
  const int toLeft = std::abs(up - upperLeft);
  const int toUp = std::abs(left - upperLeft);
  const int toUpperLeft = std::abs(left + up - 2 * upperLeft);
  if (toLeft <= toUp && toLeft <= toUpperLeft) return static_cast<uint8_t>(left);
  return static_cast<uint8_t>(toUp <= toUpperLeft ? up : upperLeft);
}

// Undoes `filter` on `row` (`bytes` bytes, pixels `bpp` bytes apart) in place, `above` the
// row above already undone (null over the first row). False for a filter PNG does not have.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (above)
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      return true;
    case 3:
      if (above) {
        for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
        for (size_t i = bpp; i < bytes; ++i)
          row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      } else {
        for (size_t i = bpp; i < bytes; ++i)
          row[i] = static_cast<uint8_t>(row[i] + (row[i - bpp] >> 1));
      }
      return true;
    case 4:
      if (above) {
        for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
        for (size_t i = bpp; i < bytes; ++i)
          row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - bpp], above[i], above[i - bpp]));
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
  const std::vector<uint8_t> bytes = PngBytes(path);
  Layout layout;
  if (bytes.empty() || !ReadLayout(bytes, layout)) return false;
  const KWBitmapType type = layout.depth == 8 ? kwBitmapRGBA8 : kwBitmapRGBA16;
  if (bitmap->type != type || layout.width != static_cast<uint32_t>(bitmap->width) ||
      layout.height != static_cast<uint32_t>(bitmap->height))
    return false;

  const size_t bpp = static_cast<size_t>(layout.channels * layout.depth / 8);
  const size_t rowBytes = size_t{layout.width} * bpp;
  const size_t filteredBytes = (rowBytes + 1) * layout.height;
  if (filteredBytes > kMostFilteredBytes) return false;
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
