#include "platform/media/format_module.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/media/image_io.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFormatPluginSuffix = ".imageio.so";

bool IsFormatPlugin(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.size() <= kFormatPluginSuffix.size())
    return false;
  if (std::string_view(name).substr(name.size() - kFormatPluginSuffix.size()) !=
      kFormatPluginSuffix)
    return false;
  std::error_code error;
  return fs::is_regular_file(path, error);
}

} // namespace

int32_t FormatModule_CheckFile(const char* path) {
  if (path == nullptr)
    return 0;
  const fs::path file(path);
  if (!IsFormatPlugin(file))
    return 0;
  // Noted for OpenImageIO now, handed to it when image files are first used: finding a format
  // plug-in must not load the image formats.
  AddImageIOPluginFolderKW(file.parent_path().c_str());
  return 1;
}

namespace {

// The sound files libsndfile reads for the sound module (".oga" and ".opus": Ogg files that
// hold sound only).
constexpr std::string_view kSound[] = {"wav", "aif", "aiff", "aifc", "flac", "ogg",
                                       "oga", "opus", "au",  "snd",  "caf"};

// The extension of the file name, lower-cased ASCII, without its dot; empty for none.
std::string LowerExtension(const char* path) {
  const std::string name = fs::path(path).filename().native();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size())
    return {};
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

int32_t ImageAccepts(const char* path) {
  const std::string extension = LowerExtension(path);
  if (extension.empty())
    return 0;
  // OpenImageIO's list is "format:ext,ext;format:ext": an extension matches between a ':'
  // or ',' and a ',' or ';'.
  const KWImageIOTable* io = GetImageIOKW();
  if (io == nullptr)
    return 0;
  const std::string list = io->stringAttribute("extension_list");
  size_t at = 0;
  while ((at = list.find(extension, at)) != std::string::npos) {
    const size_t end = at + extension.size();
    const bool startOk = at > 0 && (list[at - 1] == ':' || list[at - 1] == ',');
    const bool endOk = end == list.size() || list[end] == ',' || list[end] == ';';
    if (startOk && endOk)
      return 1;
    at = end;
  }
  return 0;
}

int32_t SoundAccepts(const char* path) {
  const std::string extension = LowerExtension(path);
  return std::find(std::begin(kSound), std::end(kSound), extension) != std::end(kSound) ? 1
                                                                                         : 0;
}

// The extensions of a comma-separated list of FFmpeg's, lower-cased, into `into`.
void AddExtensions(const char* list, std::set<std::string>& into) {
  if (list == nullptr)
    return;
  std::string extension;
  for (const char* c = list;; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!extension.empty())
        into.insert(extension);
      extension.clear();
      if (*c == '\0')
        return;
      continue;
    }
    if (*c == ' ')
      continue;
    extension.push_back(*c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c);
  }
}

// The extensions of the movies the installed FFmpeg reads: those its readers name, and those of
// the movie files it writes (a reader knows them by their contents: ".mpg", ".ogv"), less those
// of files it writes without pictures (sound, subtitles), of still pictures (its picture-file
// writer's list, and the animated pictures OpenImageIO reads: the image module's, as before),
// and of text files some of its readers show as pictures. Asks nothing of OpenImageIO, which
// is loaded only when an image is used. Built once.
const std::set<std::string>& MovieExtensions() {
  static const std::set<std::string> extensions = [] {
    std::set<std::string> movies;
    std::set<std::string> others{// text and subtitles
                                 "txt", "nfo", "asc", "diz", "ans", "ice", "vt", "sub", "idx",
                                 "srt", "ass", "ssa", "vtt", "smi", "sami", "stl", "scc", "mcc",
                                 "rt", "pjs", "aqt", "jss", "js", "lrc", "sup", "mpl2", "dat",
                                 // pictures OpenImageIO reads
                                 "gif", "webp", "ico", "rgb", "fits"};
    void* at = nullptr;
    while (const AVInputFormat* reader = av_demuxer_iterate(&at))
      AddExtensions(reader->extensions, movies);
    at = nullptr;
    while (const AVOutputFormat* writer = av_muxer_iterate(&at)) {
      const bool pictures = writer->video_codec != AV_CODEC_ID_NONE &&
                            std::string_view(writer->name) != "image2";
      AddExtensions(writer->extensions, pictures ? movies : others);
    }
    for (const std::string& other : others)
      movies.erase(other);
    for (const std::string_view sound : kSound)
      movies.erase(std::string(sound));
    return movies;
  }();
  return extensions;
}

int32_t MovieAccepts(const char* path) {
  const std::string extension = LowerExtension(path);
  return !extension.empty() && MovieExtensions().count(extension) != 0 ? 1 : 0;
}

const KWFormatModule kMovieModule{kKWModuleMovie, "Movie", &MovieAccepts};
const KWFormatModule kImageModule{kKWModuleImage, "Image", &ImageAccepts};
const KWFormatModule kSoundModule{kKWModuleSound, "Sound", &SoundAccepts};

std::vector<const KWFormatModule*>& Registered() {
  static std::vector<const KWFormatModule*> modules;
  return modules;
}

} // namespace

const KWFormatModule* GetFormatModuleKW(const char* path) {
  if (path == nullptr)
    return nullptr;
  const std::vector<const KWFormatModule*>& modules = Registered();
  for (auto it = modules.rbegin(); it != modules.rend(); ++it)
    if ((*it)->accepts && (*it)->accepts(path))
      return *it;
  // Sound first: OpenImageIO claims no sound extension, and this keeps it that way.
  if (SoundAccepts(path))
    return &kSoundModule;
  // Movies before images: OpenImageIO's own movie reader would take them frame by frame.
  if (MovieAccepts(path))
    return &kMovieModule;
  if (ImageAccepts(path))
    return &kImageModule;
  return nullptr;
}

void RegisterFormatModuleKW(const KWFormatModule* module) {
  if (module == nullptr)
    return;
  UnregisterFormatModuleKW(module);
  Registered().push_back(module);
}

void UnregisterFormatModuleKW(const KWFormatModule* module) {
  std::vector<const KWFormatModule*>& modules = Registered();
  modules.erase(std::remove(modules.begin(), modules.end(), module), modules.end());
}

std::vector<std::string> GetFootageExtensionsKW() {
  std::vector<std::string> extensions;
  const auto add = [&extensions](std::string_view extension) {
    if (extension.empty() || SoundAccepts(("x." + std::string(extension)).c_str()))
      return;
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
      extensions.emplace_back(extension);
  };
  for (const std::string& extension : MovieExtensions())
    add(extension);
  const KWImageIOTable* io = GetImageIOKW();
  const std::string list = io != nullptr ? io->stringAttribute("extension_list") : std::string();
  // "format:ext,ext;format:ext".
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = std::min(list.find(';', at), list.size());
    const size_t colon = list.find(':', at);
    size_t from = colon != std::string::npos && colon < end ? colon + 1 : at;
    while (from < end) {
      const size_t comma = std::min(list.find(',', from), end);
      add(std::string_view(list).substr(from, comma - from));
      from = comma + 1;
    }
    at = end + 1;
  }
  return extensions;
}
