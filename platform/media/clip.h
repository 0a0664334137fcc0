#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Clip records and the list of formats clips are written in. A clip record says how a render
// writes a video or audio file: the format and its options, the image size and depth, the
// frame rate, the audio layout and the file. The render process hands the record to the clip
// writer unchanged, so every setting the output dialog makes lives here.
//
// Formats are known by fixed names ("TIFF", "OpenEXR", "WAVE" …) that outlive library
// versions, because workspaces and preset files store them. Image formats are written through
// OpenImageIO, sound formats through libsndfile; a format the installed library cannot write
// is left out of the list.
//
// Records are plain values owned by their callers; the format list is built once and read from
// any thread afterwards.

// A block of bytes handed between a format and its callers (a format's option block).
struct KWHandle {
  std::vector<uint8_t> bytes;

  size_t Size() const { return bytes.size(); }
  bool Empty() const { return bytes.empty(); }
};

// One writable format of the list.
struct KWFormatDesc {
  // The fixed name that files store.
  const char* name;
  // Extensions without dots, the first the one files get, separated by ';'.
  const char* extensions;
  // GetImportPropertiesKW's answer.
  uint32_t properties;
  // The writer's own name of the format: OpenImageIO's format name or, for sound, the
  // libsndfile major format.
  const char* writerName;
  int32_t soundFormat;
  // GetExportPropertiesKW's answer.
  uint32_t exportProperties;
};

// GetImportPropertiesKW bits.
inline constexpr uint32_t kwFormatReads = 0x1;
inline constexpr uint32_t kwFormatSound = 0x2;
inline constexpr uint32_t kwFormatSequence = 0x4;
// Writes pictures: only such formats may be a video clip's format.
inline constexpr uint32_t kwFormatWritesVideo = 0x8;
// The depths the format's files hold, in bits per channel (32: floating point).
inline constexpr uint32_t kwFormatDepth8 = 0x10000;
inline constexpr uint32_t kwFormatDepth10 = 0x20000;
inline constexpr uint32_t kwFormatDepth12 = 0x40000;
inline constexpr uint32_t kwFormatDepth16 = 0x80000;
inline constexpr uint32_t kwFormatDepth32 = 0x100000;

// A movie format (one file holds every frame).
inline constexpr uint32_t kwFormatMovie = 0x20;

// GetExportPropertiesKW bits.
// Writes interlaced fields as such.
inline constexpr uint32_t kwExportFields = 0x1;
// A clip format: the frames go into one movie file, not a file each.
inline constexpr uint32_t kwExportClip = 0x2;
// Writes a single picture as a file of its own.
inline constexpr uint32_t kwExportSingleImage = 0x8;
// Writes only whole movies: a single picture cannot be saved in it.
inline constexpr uint32_t kwExportMovieOnly = 0x80;

// Clip kinds.
inline constexpr int32_t kwClipVideo = 1;
inline constexpr int32_t kwClipAudio = 2;

// Clip options (SetClipOptionKW, GetClipOptionKW).
inline constexpr uint32_t kwClipFrameRate = 4096;
inline constexpr uint32_t kwClipScale = 4103;
inline constexpr uint32_t kwClipWidth = 4104;
inline constexpr uint32_t kwClipHeight = 4105;
inline constexpr uint32_t kwClipDepth = 4109;

// Bits of KWClip::clipFlags: the frames are written as an image sequence.
inline constexpr uint32_t kwClipSequence = 0x2;

// The open file of a clip (clip_io.h); its kinds live in the clip code.
struct KWClipStream;

struct KWClip {
  int32_t kind = kwClipVideo;
  const KWFormatDesc* format = nullptr;
  // The format's own options; for a video clip also the options of the sound it carries.
  KWHandle formatOptions;
  KWHandle audioFormatOptions;
  // The file written, a native path; empty for none.
  std::string outputFile;

  // Picture.
  int32_t outputPreset = 0;
  int32_t customWidth = 0;
  int32_t customHeight = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8;
  double scale = 1.0;
  int32_t frames = 1;
  double frameRate = 30.0;
  // The rate the file plays at: the frame rate, or with pull-down the rate of the fields
  // the pull-down spreads the frames over.
  double mediaRate = 30.0;
  int32_t channels = 0;
  int32_t fieldOrder = 0;
  int32_t pullDown = 0;
  int32_t invertAlpha = 0;
  int32_t premultiply = 0;
  double premultiplyColor[4] = {0.0, 0.0, 0.0, 1.0};
  // 0x00RRGGBB.
  uint32_t backgroundColor = 0;
  int32_t firstFrameNumber = 0;

  // Writing: kwClipSequence and the generator's flags; the first frame's time; the file number
  // of each output frame where it differs from the frame (empty: the frame itself).
  uint32_t clipFlags = 0;
  uint32_t clipFlags2 = 0;
  int32_t startTime = 0;
  std::vector<int32_t> frameNumbers;
  // The clip mode (0 to 2), its two values and the format's quality, edited by the output
  // settings dialog for the formats that read them.
  int32_t clipMode = 0;
  int32_t modeValues[2] = {0, 0};
  int32_t quality = 0;
  // The deflate level of an image sequence's files where the format takes one
  // (image_file.h): kKWDefaultCompression (-1) keeps the format's own.
  int32_t compression = -1;

  // Sound.
  int32_t sampleRate = 44100;
  int32_t bytesPerSample = 2;
  int32_t audioChannels = 2;

  // The open file, shared by copies of the record; null while closed.
  std::shared_ptr<KWClipStream> stream;
};

// A new clip of `kind` with the list's first format of that kind.
KWClip MakeClipKW(int32_t kind);

// Sets an option; unknown tags are ignored. 1 when the tag is known.
int32_t SetClipOptionKW(KWClip* clip, uint32_t tag, double value);
// The option's value; 0 for an unknown tag or a null clip.
double GetClipOptionKW(const KWClip* clip, uint32_t tag);

// The format list, in its fixed order: image formats first, then movies, then sound formats.
int32_t CountFormatsKW();
// Null outside 0 .. CountFormatsKW() - 1.
const KWFormatDesc* GetFormatKW(int32_t index);
// The format of that name (ASCII case ignored); null when none.
const KWFormatDesc* FindFormatKW(const char* name);
// The first format of the list whose properties hold every bit of `properties`.
const KWFormatDesc* FirstFormatKW(uint32_t properties);

uint32_t GetImportPropertiesKW(const KWFormatDesc* format);
uint32_t GetExportPropertiesKW(const KWFormatDesc* format);
// The kwFormatDepth* bit of a depth of 8, 10, 12, 16 or 32 bits per channel; 0 for another.
uint32_t DepthPropertyKW(int32_t bitsPerChannel);

// Gives the clip a new format: the old format's options no longer apply and are dropped, and
// the clip's file gets the format's extension. `flags` is reserved (0). 1, or 0 for a null
// clip or format.
int32_t ChangeClipFormatParamsKW(KWClip* clip, const KWFormatDesc* format, uint32_t flags);

// Replaces the extension of `path` by the format's first one unless it already has one of the
// format's (ASCII case ignored). `addMissing` non-zero also adds one to a name without any;
// the two reserved arguments are 0 and 1 by custom. 1 when `path` names a file afterwards.
int32_t MakeValidExtensionKW(std::string* path, int32_t addMissing, const KWFormatDesc* format,
                             int32_t reserved1, int32_t reserved2);

// Option blocks are sequences of 32-bit words in the byte order of the platform that wrote
// them; this platform writes little-endian. Swaps each whole word of `options` (a trailing
// part word is left alone). Nothing for a null handle.
void ClipConvertEndianOptionsKW(const KWFormatDesc* format, KWHandle* options);
