#include "platform/media/imageio/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "platform/kw/files.h"

namespace {

// OpenImageIO's strips: small enough that a reader decodes a band without the whole picture.
constexpr uint32_t kRowsPerStrip = 32;
constexpr int kSamplesPerPixel = 4;
// Classic TIFF's offsets are 32 bits: from this many bytes of pixels, as OpenImageIO's writer
// judges it before anything is compressed, the file is a BigTIFF.
constexpr uint64_t kBigTiffPixelBytes = uint64_t{4000} << 20;

// The file as it is made: libtiff writes, seeks back to patch offsets and may read what it
// wrote, all in memory; the bytes go to the caller's file once the picture is whole.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t at = 0;
  bool failed = false;  // out of memory
  std::string error;    // libtiff's last complaint
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  if (size <= 0 || file.at >= file.bytes.size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(size), file.bytes.size() - file.at);
  std::memcpy(buffer, file.bytes.data() + file.at, count);
  file.at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  if (size <= 0) return 0;
  const uint64_t end = file.at + static_cast<uint64_t>(size);
  try {
    if (end > file.bytes.size()) {
      // Grown by half again, so that a file of many strips is not copied once a strip.
      if (end > file.bytes.capacity())
        file.bytes.reserve(std::max<size_t>(end, file.bytes.capacity() + file.bytes.capacity() / 2));
      file.bytes.resize(end);
    }
  } catch (const std::bad_alloc&) {
    file.failed = true;
    return -1;
  }
  std::memcpy(file.bytes.data() + file.at, buffer, static_cast<size_t>(size));
  file.at = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  const uint64_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? file.bytes.size() : 0;
  file.at = base + offset;
  return file.at;
}

int CloseProc(thandle_t /*handle*/) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF* /*tif*/, void* user, const char* module, const char* format,
                 va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  MemoryFile& file = *static_cast<MemoryFile*>(user);
  file.error = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Two digits of `value` at `at`.
void PutTwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string DateTimeNowKW() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return {};
  char text[20] = "0000:00:00 00:00:00";
  char year[8];
  const std::to_chars_result result =
      std::to_chars(year, year + sizeof year, std::clamp(local.tm_year + 1900, 0, 9999));
  const size_t digits = static_cast<size_t>(result.ptr - year);
  std::memcpy(text + 4 - digits, year, digits);
  PutTwoDigits(text + 5, local.tm_mon + 1);
  PutTwoDigits(text + 8, local.tm_mday);
  PutTwoDigits(text + 11, local.tm_hour);
  PutTwoDigits(text + 14, local.tm_min);
  PutTwoDigits(text + 17, local.tm_sec);
  return text;
}

namespace {

int BitsOf(KWTiffSamples samples) {
  switch (samples) {
    case KWTiffSamples::kUint8: return 8;
    case KWTiffSamples::kUint16: return 16;
    case KWTiffSamples::kFloat: return 32;
  }
  return 0;
}

// The tags of the picture and its compression; false when libtiff refuses one.
bool SetTags(TIFF* tif, const KWTiffPicture& picture, int32_t level) {
  const bool floats = picture.samples == KWTiffSamples::kFloat;
  static constexpr uint16_t kExtraSamples[] = {EXTRASAMPLE_UNASSALPHA};
  const std::string date = DateTimeNowKW();
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height)) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, kSamplesPerPixel) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, BitsOf(picture.samples)) &&
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT,
                         floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kExtraSamples) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            (date.empty() || TIFFSetField(tif, TIFFTAG_DATETIME, date.c_str()));
  if (!ok) return false;
  if (level == 0) return TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) != 0;
  // The sub-codec before the quality: libtiff takes qualities above 9 only for libdeflate.
  const KWTiffDeflate deflate = TiffDeflateKW(level, picture.samples);
  return TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
         TIFFSetField(tif, TIFFTAG_PREDICTOR,
                      floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL) &&
         TIFFSetField(tif, TIFFTAG_DEFLATE_SUBCODEC,
                      deflate.libdeflate ? DEFLATE_SUBCODEC_LIBDEFLATE : DEFLATE_SUBCODEC_ZLIB) &&
         TIFFSetField(tif, TIFFTAG_ZIPQUALITY, deflate.quality);
}

}  // namespace

KWTiffDeflate TiffDeflateKW(int32_t level, KWTiffSamples samples) {
  level = std::clamp(level, 1, 9);
  switch (samples) {
    case KWTiffSamples::kUint8: return {level == 9 ? 12 : level, true};
    case KWTiffSamples::kUint16: return {level == 9 ? 9 : 1, true};
    case KWTiffSamples::kFloat: return level >= 8 ? KWTiffDeflate{level, false} : KWTiffDeflate{1, true};
  }
  return {level, false};
}

bool WriteTiffKW(KWFile* file, const KWTiffPicture& picture, int32_t level, std::string* why) {
  if (!file || picture.width < 1 || picture.height < 1 || !picture.readRow || level < 0 ||
      level > 9) {
    *why = "no picture a TIFF file holds";
    return false;
  }
  const size_t rowBytes =
      static_cast<size_t>(picture.width) * kSamplesPerPixel * BitsOf(picture.samples) / 8;
  const uint64_t pixelBytes = uint64_t{rowBytes} * static_cast<uint64_t>(picture.height);
  MemoryFile memory;
  std::unique_ptr<uint8_t[]> strip;
  try {
    // A deflated picture is most often a third to a half of its pixels.
    memory.bytes.reserve(static_cast<size_t>(level == 0 ? pixelBytes + 4096 : pixelBytes / 2));
    strip = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * kRowsPerStrip);
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
    return false;
  }
  const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) {
    *why = "out of memory";
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &ErrorHandler, &memory);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &WarningHandler, &memory);
  // "w" writes a classic TIFF, "w8" a BigTIFF; "m" keeps libtiff from mapping the file.
  const char* mode = pixelBytes > kBigTiffPixelBytes ? "w8m" : "wm";
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", mode, &memory, &ReadProc,
                                                          &WriteProc, &SeekProc, &CloseProc,
                                                          &SizeProc, &MapProc, &UnmapProc,
                                                          options.get()));
  const auto failed = [&](const char* what) {
    *why = memory.failed ? std::string("out of memory")
           : memory.error.empty() ? std::string(what)
                                  : std::string(what) + ": " + memory.error;
    return false;
  };
  if (!tif) return failed("libtiff could not start the file");
  if (!SetTags(tif.get(), picture, level)) return failed("libtiff refused the picture's tags");
  // The directory goes first, before the strips, as OpenImageIO's writer places it: the
  // finished directory is written over it in place, and no padding before it at the end.
  if (!TIFFCheckpointDirectory(tif.get()))
    return failed("the file's directory could not be written");
  const uint32_t strips = (static_cast<uint32_t>(picture.height) + kRowsPerStrip - 1) / kRowsPerStrip;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t first = s * kRowsPerStrip;
    const uint32_t rows = std::min(kRowsPerStrip, static_cast<uint32_t>(picture.height) - first);
    for (uint32_t r = 0; r < rows; ++r)
      picture.readRow(static_cast<int32_t>(first + r), strip.get() + r * rowBytes);
    // A whole strip at once: libtiff hands it to libdeflate only then.
    if (TIFFWriteEncodedStrip(tif.get(), s, strip.get(), static_cast<tmsize_t>(rows * rowBytes)) < 0)
      return failed("the picture's strips could not be written");
  }
  if (!TIFFWriteDirectory(tif.get())) return failed("the file's directory could not be written");
  tif.reset();
  if (memory.failed) return failed("");
  if (!WriteFileKW(file, memory.bytes.data(), memory.bytes.size())) {
    *why = "the file cannot be written";
    return false;
  }
  return true;
}
