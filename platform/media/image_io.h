#pragma once

#include <cstdint>

struct KWBitmap;
struct KWImageFileInfo;

// The image-format stack, loaded on first use. OpenImageIO and the few hundred libraries behind
// it (codecs, GDAL, OpenCV, OpenVDB …) cost every process over a second of loading and
// relocation, while most processes that link the engine (tests, a render of a workspace that
// reads no file) never touch an image file. So OpenImageIO lives in a module of its own,
// libkwimageio.so beside libkwmedia.so, opened with dlopen the first time an image file is read
// or written or the format and extension lists are asked for, and kept for the life of the
// process.
//
// The module exports one C-linkage function, KWImageIOEntry, answering its table. Only
// platform/media uses the table; callers go through image_file.h, clip.h and format_module.h.

extern "C" {

struct KWImageIOTable {
  // The table's size and version as the module was built; a module of another build is refused.
  uint32_t size;
  uint32_t version;
  // image_file.h's GetImageFileInfoKW, ReadImageFileKW and WriteImageFileKW; `writerName` is
  // OpenImageIO's name of the format, or null to choose it by the file's extension. The
  // caller has checked the depth against the format. Any thread.
  int32_t (*fileInfo)(const char* path, KWImageFileInfo* info);
  int32_t (*readFile)(const char* path, KWBitmap* bitmap);
  int32_t (*writeFile)(const char* path, const KWBitmap* bitmap, const char* writerName,
                       int32_t bitsPerChannel, int32_t compression);
  // Why the calling thread's last call of the three failed; never null.
  const char* (*lastError)(void);
  // OpenImageIO's global string attribute `name` ("extension_list", "output_format_list" …),
  // "" when it has none. The text stays valid until the calling thread's next call.
  const char* (*stringAttribute)(const char* name);
  // Adds `folder` to OpenImageIO's plug-in search path unless it is there already.
  void (*addPluginFolder)(const char* folder);
  // 1 when the writer of `writerOrPath` (OpenImageIO's format name, or a file name whose
  // extension chooses it) takes a compression level. Any thread.
  int32_t (*takesCompression)(const char* writerOrPath);
};

using KWImageIOEntryProc = const KWImageIOTable* (*)(void);

}  // extern "C"

inline constexpr uint32_t kKWImageIOVersion = 2;
inline constexpr const char* kKWImageIOEntryName = "KWImageIOEntry";
// Names another module file for this process (a test of the missing module); read once, when
// the module is first needed.
inline constexpr const char* kKWImageIOModuleVariable = "VANDREL_IMAGEIO_MODULE";

// The module's table, loading it on the first call (any thread; one load per process). Null
// when it cannot be loaded; GetImageIOErrorKW then says why, and every later call answers null
// again without retrying.
const KWImageIOTable* GetImageIOKW();
// Why the module could not be loaded ("" while it is loaded or not yet tried); never null.
const char* GetImageIOErrorKW();
// Starts loading the module on a thread of its own, once per process, and returns at once: an
// interactive program calls it as it starts, so that the first open-footage dialog (which lists
// the extensions OpenImageIO reads) or picture does not wait seconds for the libraries behind
// it. GetImageIOKW called meanwhile waits for that load.
void PreloadImageIOKW();

// Adds `folder` to OpenImageIO's plug-in search path: at once when the module is loaded,
// otherwise when it loads, so that finding format plug-ins does not load it.
void AddImageIOPluginFolderKW(const char* folder);
