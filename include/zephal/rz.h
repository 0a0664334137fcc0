/* The exported render interface of the zephal engine: load a workspace or a footage file
 * and render its frames, without a user interface, on the caller's thread.
 *
 * Calling order: RZ_Initialize2 (or RZ_Initialize) first; every other function except
 * RZ_Cleanup returns at once while the library is not initialised (0 for the frame calls).
 * Then any number of RZ_LoadProject, information calls, frame calls, RZ_FlushCache and
 * RZ_FreeDocument; RZ_Cleanup once per successful initialisation. One call at a time: the
 * functions take no locks.
 *
 * Plain C; the records keep a fixed layout (checked below), so callers in any language can
 * mirror them. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define RZ_API __attribute__((visibility("default")))
#else
#define RZ_API
#endif

#ifdef __cplusplus
#define RZ_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define RZ_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Document information (88 bytes). */
typedef struct RZDocumentInfo {
  int32_t width;     /* pixels, the operator's unscaled output size */
  int32_t height;
  int32_t duration;  /* frames */
  int32_t reserved0; /* not written */
  double frameRate;  /* frames per second; 29.97 is reported as 30.0 */
  char name[64];     /* a fixed text */
} RZDocumentInfo;

/* Extended document information (168 bytes), cleared before it is filled. */
typedef struct RZDocumentInfoEx {
  int32_t width;
  int32_t height;
  int32_t bitsPerChannel; /* 8, 10, 12, 16 or 32 */
  int32_t duration;       /* frames */
  double frameRate;       /* as the operator reports it (29.97 stays 29.97) */
  double pixelAspect;
  int32_t fieldOrder;     /* 0 frames; 1 or 2 fields */
  char reserved0[64];
  char name[64];          /* a fixed text */
  int32_t reserved1;
} RZDocumentInfoEx;

/* The caller's destination bitmap, rows from the top, `rowBytes` apart. bitsPerPixel:
 *   16   one little-endian word: red bits 10-14, green 5-9, blue 0-4, premultiplied
 *   24   blue, green, red bytes, premultiplied
 *   32   alpha, red, green, blue bytes
 *   40   alpha, red, green, blue 10-bit values packed big-endian into 5 bytes
 *   48   the same with 12-bit values in 6 bytes
 *   64   alpha, red, green, blue little-endian 16-bit words
 *   128  alpha, red, green, blue 32-bit floats
 * Nothing is written outside the first width × bytes-per-pixel bytes of each row. */
typedef struct RZBitmapDesc {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t rowBytes;
  void* bits;
} RZBitmapDesc;

/* Starts with the fields of RZBitmapDesc; nothing after them is read. */
typedef struct RZBitmapDescEx {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t rowBytes;
  void* bits;
} RZBitmapDescEx;

/* Render quality: RZ_QUALITY_DRAFT renders faster, every other value at full quality. */
typedef enum RZQuality {
  RZ_QUALITY_BEST = 1,
  RZ_QUALITY_DRAFT = 2,
  RZ_QUALITY_FORCE_32BIT = 0x7fffffff
} RZQuality;

RZ_STATIC_ASSERT(sizeof(RZDocumentInfo) == 88, "RZDocumentInfo is 88 bytes");
RZ_STATIC_ASSERT(offsetof(RZDocumentInfo, frameRate) == 16, "RZDocumentInfo.frameRate at 16");
RZ_STATIC_ASSERT(offsetof(RZDocumentInfo, name) == 24, "RZDocumentInfo.name at 24");
RZ_STATIC_ASSERT(sizeof(RZDocumentInfoEx) == 168, "RZDocumentInfoEx is 168 bytes");
RZ_STATIC_ASSERT(offsetof(RZDocumentInfoEx, frameRate) == 16, "RZDocumentInfoEx.frameRate at 16");
RZ_STATIC_ASSERT(offsetof(RZDocumentInfoEx, pixelAspect) == 24,
                 "RZDocumentInfoEx.pixelAspect at 24");
RZ_STATIC_ASSERT(offsetof(RZDocumentInfoEx, fieldOrder) == 32,
                 "RZDocumentInfoEx.fieldOrder at 32");
RZ_STATIC_ASSERT(offsetof(RZDocumentInfoEx, name) == 100, "RZDocumentInfoEx.name at 100");
RZ_STATIC_ASSERT(offsetof(RZBitmapDesc, rowBytes) == 12, "RZBitmapDesc.rowBytes at 12");
RZ_STATIC_ASSERT(offsetof(RZBitmapDesc, bits) == 16, "RZBitmapDesc.bits at 16");
RZ_STATIC_ASSERT(sizeof(RZBitmapDesc) == 16 + sizeof(void*), "RZBitmapDesc has no padding");
RZ_STATIC_ASSERT(offsetof(RZBitmapDescEx, bits) == 16, "RZBitmapDescEx.bits at 16");
RZ_STATIC_ASSERT(sizeof(RZQuality) == 4, "RZQuality is 32 bits");

/* RZ_Initialize2(NULL). */
RZ_API int32_t RZ_Initialize(void);
/* Makes the library ready, counted: 1 on success, 0 on failure. `folder` is the application
 * folder (Locale/, Plugins/ ...); NULL or empty: the folder the interactive application
 * recorded, else the folder of the library. */
RZ_API int32_t RZ_Initialize2(const char* folder);
/* Undoes one successful initialisation; the last one shuts the library down. */
RZ_API void RZ_Cleanup(void);

/* Bytes RZ_GetLoadFormats writes. */
RZ_API int32_t RZ_GetLoadFormatsSize(void);
/* Writes the file-dialog filter list: pairs of a description and a pattern, each ended by a
 * zero byte, the list ended by one more zero byte. */
RZ_API void RZ_GetLoadFormats(char* buffer);

/* Loads a workspace or a footage file into the library's one workspace and returns its
 * handle; NULL for a NULL or empty path. A file that loads nothing still gets a handle, with
 * no render operator: RZ_GetRenderOperator then reports an index below 1. */
RZ_API void* RZ_LoadProject(const char* path);
/* Deletes every operator the load made and frees the handle. */
RZ_API void RZ_FreeDocument(void* doc);

RZ_API void RZ_GetDocInfo(void* doc, RZDocumentInfo* info);
RZ_API void RZ_GetDocInfoEx(void* doc, RZDocumentInfoEx* info);
/* Always black. */
RZ_API void RZ_GetBackgroundColor(void* doc, double* r, double* g, double* b);
/* The render operator as an index into the load's operators, from 1. */
RZ_API void RZ_GetRenderOperator(void* doc, int32_t* index);
/* Makes the index-th operator of the load the render operator; an index outside the load is
 * ignored. */
RZ_API void RZ_SetRenderOperator(void* doc, int32_t index);
/* The files the load's operators use: each path followed by a zero byte, then one more zero
 * byte, in a block the caller frees with free(). *list NULL and *length 0 when there are
 * none. */
RZ_API void RZ_GetReferencedFiles(void* doc, char** list, int32_t* length);

/* Renders the frame at `time` seconds into `bitmap`, whose size must equal the document's:
 * 1 on success, 0 when nothing was written. RZ_GetFrame renders frames, RZ_GetFrame2 the
 * operator's fields, RZ_GetFrameEx either by `useFieldOrder`. */
RZ_API int32_t RZ_GetFrame(void* doc, double time, RZBitmapDesc* bitmap, RZQuality quality);
RZ_API int32_t RZ_GetFrame2(void* doc, double time, RZBitmapDesc* bitmap, RZQuality quality);
RZ_API int32_t RZ_GetFrameEx(void* doc, double time, RZBitmapDescEx* bitmap, RZQuality quality,
                             int32_t useFieldOrder);
/* Flushes the cache, keeping the frame at `time` when it is cached; a negative time releases
 * the frame kept before. */
RZ_API void RZ_FlushCache(void* doc, double time, RZQuality quality, int32_t useFieldOrder);

#ifdef __cplusplus
}
#endif


