#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "fuzz/input_file.h"
#include "platform/kw/bitmap.h"
#include "platform/media/imageio/png_reader.h"

namespace {

// The image module's PNG decoder reads from files.
FuzzInputFile& Input() {
  static FuzzInputFile file(".png");
  return file;
}

uint32_t BigEndian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

void PutBigEndian(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The input with the CRC of every whole chunk made good, so that mutations reach what the
// decoder does past its checksums (a wrong CRC is the damaged-file tests' case).
std::vector<uint8_t> WithGoodChecksums(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = BigEndian(&bytes[at]);
    if (length > bytes.size() - at - 12) break;
    PutBigEndian(&bytes[at + 8 + length], libdeflate_crc32(0, &bytes[at + 4], length + 4));
    at += 12 + length;
  }
  return bytes;
}

}  // namespace

// PNG files come from anywhere: a damaged or hostile one must be decoded within the caller's
// pixels or refused (for OpenImageIO to read), never read or write out of bounds. The bitmaps
// are of the size the input's header claims (kept small), so that the decoder goes past it.
VANDREL_FUZZ_TARGET(png_file) {
  const std::vector<uint8_t> bytes = WithGoodChecksums(data, size);
  if (!Input().Write(bytes.data(), bytes.size())) return 0;
  uint32_t width = 1;
  uint32_t height = 1;
  if (size >= 24) {
    width = BigEndian(data + 16);
    height = BigEndian(data + 20);
  }
  if (width < 1 || height < 1 || width > 4096 || height > 4096 ||
      uint64_t{width} * height > (uint64_t{1} << 20))
    width = height = 1;
  for (const KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16}) {
    KWBitmap* bitmap =
        AllocBitmapKW(type, static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!bitmap) continue;
    ReadPngKW(Input().Path().c_str(), bitmap);
    FreeBitmapKW(bitmap);
  }
  return 0;
}
