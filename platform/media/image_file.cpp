/*
 * Gives callers plain functions to inspect, read and write one image file through the image
 * module's function table. Each read or write fetches the table, makes one call and turns a zero
 * result into a message kept for the calling thread. The shorter write overloads pass defaults
 * down to the longest one, which checks its arguments before the module is loaded.
 */
#include "platform/media/image_file.h"

#include <string>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_io.h"

// The reading and writing is the image module's (platform/media/imageio/); these load it on
// first use and keep its failures for GetImageFileErrorKW.

namespace {

// A success doesn't clear this text, so it describes a call only when that call returned 0.
thread_local std::string tLastError;

int32_t Fail(std::string text) {
  tLastError = std::move(text);
  return 0;
}

// The module, or null with the reason it is missing kept as the failure.
const KWImageIOTable* ImageIO() {
  const KWImageIOTable* io = GetImageIOKW();
  if (io == nullptr) Fail(GetImageIOErrorKW());
  return io;
}

// Must run on the thread that made the call, before its next one, because the module keeps its
// error per thread.
int32_t Passed(int32_t result, const KWImageIOTable& io) {
  return result != 0 ? result : Fail(io.lastError());
}

}  // namespace

int32_t GetImageFileInfoKW(const char* path, KWImageFileInfo* info) {
  const KWImageIOTable* io = ImageIO();
  return io != nullptr ? Passed(io->fileInfo(path, info), *io) : 0;
}

int32_t ReadImageFileKW(const char* path, KWBitmap* bitmap) {
  const KWImageIOTable* io = ImageIO();
  return io != nullptr ? Passed(io->readFile(path, bitmap), *io) : 0;
}

int32_t WriteImageFileKW(const char* path, const KWBitmap* bitmap, const KWFormatDesc* format) {
  return WriteImageFileKW(path, bitmap, format, 0);
}

int32_t WriteImageFileKW(const char* path, const KWBitmap* bitmap, const KWFormatDesc* format,
                         int32_t bitsPerChannel) {
  return WriteImageFileKW(path, bitmap, format, bitsPerChannel, kKWDefaultCompression);
}

int32_t WriteImageFileKW(const char* path, const KWBitmap* bitmap, const KWFormatDesc* format,
                         int32_t bitsPerChannel, int32_t compression) {
  // -1 (the default) to 9 pass; -2 and 10 are refused.
  if (compression < kKWDefaultCompression || compression > kKWMaxCompression)
    return Fail("compression level " + std::to_string(compression) + " is not 0 to " +
                std::to_string(kKWMaxCompression));
  if (!path || !*path || !bitmap || !bitmap->data || GetPackSizeKW(bitmap->type) == 0)
    return Fail("no file or bitmap");
  if (bitsPerChannel != 0) {
    // With a null format only the depth itself is checked, since no format's properties are at
    // hand.
    const uint32_t depth = DepthPropertyKW(bitsPerChannel);
    if (depth == 0 || (format && !(GetImportPropertiesKW(format) & depth)))
      return Fail(std::string(format ? format->name : "the format") + " cannot hold " +
                  std::to_string(bitsPerChannel) + " bits per channel");
  }
  const KWImageIOTable* io = ImageIO();
  if (io == nullptr) return 0;
  const char* writer = format != nullptr ? format->writerName : nullptr;
  return Passed(io->writeFile(path, bitmap, writer, bitsPerChannel, compression), *io);
}

bool TakesCompressionKW(const KWFormatDesc* format, const char* path) {
  // Bypasses ImageIO() so that a mere query leaves the thread's last failure alone.
  const KWImageIOTable* io = GetImageIOKW();
  if (io == nullptr) return false;
  const char* writer = format != nullptr ? format->writerName : nullptr;
  return io->takesCompression(writer && *writer ? writer : path) != 0;
}

// The pointer is good until this thread's next failure replaces the text.
const char* GetImageFileErrorKW() { return tLastError.c_str(); }
