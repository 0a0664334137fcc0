#include "platform/media/clip.h"

#include <sndfile.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/kw/ascii.h"
#include "platform/media/clip_stream.h"
#include "platform/media/image_io.h"

namespace {

constexpr uint32_t kImageProperties = kwFormatReads | kwFormatSequence | kwFormatWritesVideo;
constexpr uint32_t kSoundProperties = kwFormatReads | kwFormatSound;
// The depths OpenImageIO's writers of each format keep without loss.
constexpr uint32_t kDepths8 = kwFormatDepth8;
constexpr uint32_t kDepths8And16 = kwFormatDepth8 | kwFormatDepth16;
// No format of the list writes fields as such: a picture is saved as one frame.
constexpr uint32_t kImageExport = kwExportSingleImage;

// Movies hold 8-bit pictures (ProRes 10); each is one file, never a single picture.
constexpr uint32_t kMovieProperties =
    kwFormatReads | kwFormatWritesVideo | kwFormatMovie | kDepths8;
constexpr uint32_t kMovieExport = kwExportClip | kwExportMovieOnly;

// The fixed table: names and order never change, since files store the names and a missing
// format falls back to the first one.
constexpr KWFormatDesc kAllFormats[] = {
    {"TIFF", "tif;tiff", kImageProperties | kDepths8And16 | kwFormatDepth32, "tiff", 0,
     kImageExport},
    {"OpenEXR", "exr", kImageProperties | kwFormatDepth32, "openexr", 0, kImageExport},
    {"PNG", "png", kImageProperties | kDepths8And16, "png", 0, kImageExport},
    {"JPEG", "jpg;jpeg", kImageProperties | kDepths8, "jpeg", 0, kImageExport},
    {"Targa", "tga;targa", kImageProperties | kDepths8, "targa", 0, kImageExport},
    {"DPX", "dpx", kImageProperties | kDepths8And16 | kwFormatDepth10 | kwFormatDepth12, "dpx",
     0, kImageExport},
    {"BMP", "bmp", kImageProperties | kDepths8, "bmp", 0, kImageExport},
    {"SGI", "sgi;rgb", kImageProperties | kDepths8And16, "sgi", 0, kImageExport},
    {"MOV", "mov", kMovieProperties, "mov", 0, kMovieExport},
    {"MPEG-4", "mp4", kMovieProperties, "mp4", 0, kMovieExport},
    {"WAVE", "wav", kSoundProperties, "", SF_FORMAT_WAV, 0},
    {"AIFF", "aif;aiff", kSoundProperties, "", SF_FORMAT_AIFF, 0},
    {"FLAC", "flac", kSoundProperties, "", SF_FORMAT_FLAC, 0},
};

bool ListHas(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t end = list.find_first_of(",;");
    if (kw::EqualsNoCaseASCII(list.substr(0, end), name)) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// `imageWriters`: OpenImageIO's list of the formats it writes.
bool CanWrite(const KWFormatDesc& format, std::string_view imageWriters) {
  if (format.properties & kwFormatSound) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format.soundFormat | SF_FORMAT_PCM_16;
    return sf_format_check(&info) != 0;
  }
  if (format.properties & kwFormatMovie) return CanWriteMovieKW(format.name);
  return ListHas(imageWriters, format.writerName);
}

struct FormatList {
  FormatList() {
    // Without the image module no image format can be written, and none is listed.
    const KWImageIOTable* io = GetImageIOKW();
    const std::string imageWriters = io ? io->stringAttribute("output_format_list") : "";
    for (const KWFormatDesc& format : kAllFormats) {
      if (CanWrite(format, imageWriters)) formats.push_back(&format);
    }
  }
  std::vector<const KWFormatDesc*> formats;
};

const std::vector<const KWFormatDesc*>& Formats() {
  static const FormatList list;
  return list.formats;
}

// The sound formats of Formats(), in the same order, found without it: whether libsndfile
// writes a format needs neither the image module nor the movie writer, whose loading would
// cost a render of sound alone far more than writing its file.
const std::vector<const KWFormatDesc*>& SoundFormats() {
  static const std::vector<const KWFormatDesc*> list = [] {
    std::vector<const KWFormatDesc*> sound;
    for (const KWFormatDesc& format : kAllFormats) {
      if ((format.properties & kwFormatSound) && CanWrite(format, {})) sound.push_back(&format);
    }
    return sound;
  }();
  return list;
}

// The list a format of the table is listed in when it can be written.
const std::vector<const KWFormatDesc*>& ListOf(const KWFormatDesc& format) {
  return (format.properties & kwFormatSound) ? SoundFormats() : Formats();
}

std::string_view ExtensionOfName(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

KWClip MakeClipKW(int32_t kind) {
  KWClip clip;
  clip.kind = kind;
  clip.format = FirstFormatKW(kind == kwClipAudio ? kwFormatSound : kwFormatWritesVideo);
  return clip;
}

int32_t SetClipOptionKW(KWClip* clip, uint32_t tag, double value) {
  if (!clip) return 0;
  const auto whole = [](double v) {
    if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
  };
  switch (tag) {
    case kwClipFrameRate:
      clip->frameRate = value;
      // 3:2 pull-down spreads four frames over five interlaced frames.
      clip->mediaRate = clip->pullDown ? value * 5.0 / 4.0 : value;
      return 1;
    case kwClipScale: clip->scale = value; return 1;
    case kwClipWidth: clip->width = whole(value); return 1;
    case kwClipHeight: clip->height = whole(value); return 1;
    case kwClipDepth: clip->depth = whole(value); return 1;
    default: return 0;
  }
}

double GetClipOptionKW(const KWClip* clip, uint32_t tag) {
  if (!clip) return 0.0;
  switch (tag) {
    case kwClipFrameRate: return clip->frameRate;
    case kwClipScale: return clip->scale;
    case kwClipWidth: return clip->width;
    case kwClipHeight: return clip->height;
    case kwClipDepth: return clip->depth;
    default: return 0.0;
  }
}

int32_t CountFormatsKW() { return static_cast<int32_t>(Formats().size()); }

const KWFormatDesc* GetFormatKW(int32_t index) {
  if (index < 0 || index >= CountFormatsKW()) return nullptr;
  return Formats()[static_cast<size_t>(index)];
}

const KWFormatDesc* FindFormatKW(const char* name) {
  if (!name) return nullptr;
  // The table's names are unique: the one entry of that name, if its list holds it.
  for (const KWFormatDesc& format : kAllFormats) {
    if (!kw::EqualsNoCaseASCII(format.name, name)) continue;
    const std::vector<const KWFormatDesc*>& list = ListOf(format);
    return std::find(list.begin(), list.end(), &format) != list.end() ? &format : nullptr;
  }
  return nullptr;
}

const KWFormatDesc* FirstFormatKW(uint32_t properties) {
  // Only sound formats carry kwFormatSound, so their own list gives the same first one.
  for (const KWFormatDesc* format : (properties & kwFormatSound) ? SoundFormats() : Formats()) {
    if ((format->properties & properties) == properties) return format;
  }
  return nullptr;
}

uint32_t GetImportPropertiesKW(const KWFormatDesc* format) {
  return format ? format->properties : 0;
}

uint32_t GetExportPropertiesKW(const KWFormatDesc* format) {
  return format ? format->exportProperties : 0;
}

uint32_t DepthPropertyKW(int32_t bitsPerChannel) {
  switch (bitsPerChannel) {
    case 8: return kwFormatDepth8;
    case 10: return kwFormatDepth10;
    case 12: return kwFormatDepth12;
    case 16: return kwFormatDepth16;
    case 32: return kwFormatDepth32;
    default: return 0;
  }
}

int32_t ChangeClipFormatParamsKW(KWClip* clip, const KWFormatDesc* format, uint32_t) {
  if (!clip || !format) return 0;
  if (clip->format != format) {
    clip->formatOptions.bytes.clear();
    clip->audioFormatOptions.bytes.clear();
  }
  clip->format = format;
  if (!clip->outputFile.empty()) MakeValidExtensionKW(&clip->outputFile, 1, format, 0, 1);
  return 1;
}

int32_t MakeValidExtensionKW(std::string* path, int32_t addMissing, const KWFormatDesc* format,
                             int32_t, int32_t) {
  if (!path || path->empty()) return 0;
  // A path that ends in a folder names no file: an extension appended there would make a
  // hidden file ".ext" of it, and the next call would append a second one.
  if (path->back() == '/') return 0;
  if (!format || !format->extensions) return 1;
  const std::string_view extensions = format->extensions;
  const std::string_view current = ExtensionOfName(*path);
  if (!current.empty() && ListHas(extensions, current)) return 1;
  if (current.empty() && !addMissing) return 1;
  const std::string_view wanted = extensions.substr(0, extensions.find(';'));
  if (!current.empty()) path->resize(path->size() - current.size() - 1);
  path->push_back('.');
  path->append(wanted);
  return 1;
}

void ClipConvertEndianOptionsKW(const KWFormatDesc*, KWHandle* options) {
  if (!options) return;
  std::vector<uint8_t>& bytes = options->bytes;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
}
