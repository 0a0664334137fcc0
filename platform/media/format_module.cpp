#include "platform/media/format_module.h"

#include <algorithm>
#include <filesystem>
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
  static constexpr std::string_view kSound[] = {"wav", "aif", "aiff", "aifc", "flac",
                                               "ogg", "au",  "snd",  "caf"};
  const std::string extension = LowerExtension(path);
  return std::find(std::begin(kSound), std::end(kSound), extension) != std::end(kSound) ? 1
                                                                                         : 0;
}

constexpr std::string_view kMovieExtensions[] = {"mov", "qt", "mp4", "m4v", "avi", "mkv"};

int32_t MovieAccepts(const char* path) {
  const std::string extension = LowerExtension(path);
  return std::find(std::begin(kMovieExtensions), std::end(kMovieExtensions), extension) !=
                 std::end(kMovieExtensions)
             ? 1
             : 0;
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
  for (std::string_view extension : kMovieExtensions)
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
