#include "platform/kw/shared_bitmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <bit>
#include <cstring>
#include <string>

namespace {

// 1 when the object of that name exists and belongs to us, 0 when it belongs to someone
// else or cannot be examined (errno EACCES), -1 when there is none.
int32_t OwnsExisting(const std::string& systemName) {
  int fd = shm_open(systemName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0)
    return errno == ENOENT ? -1 : 0;
  struct stat info;
  const bool ours = fstat(fd, &info) == 0 && info.st_uid == geteuid();
  close(fd);
  if (!ours)
    errno = EACCES;
  return ours ? 1 : 0;
}

// Rotates each pixel word left by one channel: RGBA in memory order becomes ARGB. A plain
// loop over whole words that the compiler vectorises.
// The word rotation reads pixels as little-endian words.
static_assert(std::endian::native == std::endian::little);

template <typename Word, int kChannelBits>
void RotateWords(const uint8_t* src, uint8_t* dst, int64_t pixels) {
  for (int64_t i = 0; i < pixels; ++i) {
    Word w;
    std::memcpy(&w, src + i * int64_t{sizeof(Word)}, sizeof(Word));
    w = static_cast<Word>((w << kChannelBits) | (w >> (sizeof(Word) * 8 - kChannelBits)));
    std::memcpy(dst + i * int64_t{sizeof(Word)}, &w, sizeof(Word));
  }
}

}  // namespace

KWBitmap* AllocOwnSharedBitmapKW(const char* name, KWBitmapType type, int32_t width,
                                 int32_t height) {
  if (name == nullptr || *name == '\0')
    return nullptr;
  KWBitmap* bitmap = AllocSharedBitmapKW(name, type, width, height);
  if (bitmap != nullptr || errno != EEXIST)
    return bitmap;
  std::string systemName(name);
  if (systemName[0] != '/')
    systemName.insert(systemName.begin(), '/');
  if (OwnsExisting(systemName) != 1)
    return nullptr;
  shm_unlink(systemName.c_str());
  return AllocSharedBitmapKW(name, type, width, height);
}

int32_t ConvertRGBAToARGBRowsKW(const KWBitmap* src, void* dst, int64_t dstRowBytes,
                                int32_t firstRow, int32_t rows) {
  if (src == nullptr || src->data == nullptr || dst == nullptr)
    return 0;
  if (firstRow < 0 || rows < 0 || int64_t{firstRow} + rows > src->height)
    return 0;
  const int32_t packSize = GetPackSizeKW(src->type);
  const int64_t rowLength = int64_t{src->width} * packSize;
  if (packSize == 0 || dstRowBytes < rowLength)
    return 0;
  const uint8_t* in = src->data + int64_t{firstRow} * src->rowBytes;
  uint8_t* out = static_cast<uint8_t*>(dst) + int64_t{firstRow} * dstRowBytes;
  if (src->type != kwBitmapRGBA8 && src->type != kwBitmapRGBA16) {
    KWBitmap band = *src;
    band.data = const_cast<uint8_t*>(in);
    band.height = rows;
    band.storage = KWBitmap::Storage::kNone;
    band.shared = nullptr;
    return ConvertRGBAToARGBKW(&band, out, dstRowBytes);
  }
  // Contiguous rows on both sides convert as one run.
  const bool contiguous = src->rowBytes == rowLength && dstRowBytes == rowLength;
  const int64_t runs = contiguous ? 1 : rows;
  const int64_t pixels = contiguous ? int64_t{src->width} * rows : src->width;
  for (int64_t r = 0; r < runs; ++r) {
    const uint8_t* from = in + r * src->rowBytes;
    uint8_t* to = out + r * dstRowBytes;
    if (src->type == kwBitmapRGBA8)
      RotateWords<uint32_t, 8>(from, to, pixels);
    else
      RotateWords<uint64_t, 16>(from, to, pixels);
  }
  return 1;
}
