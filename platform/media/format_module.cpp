#include "platform/media/format_module.h"

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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

// Whether the ':'-separated search path already names `folder`.
bool SearchPathHas(std::string_view searchPath, std::string_view folder) {
  while (!searchPath.empty()) {
    const size_t end = searchPath.find(':');
    if (searchPath.substr(0, end) == folder)
      return true;
    if (end == std::string_view::npos)
      break;
    searchPath.remove_prefix(end + 1);
  }
  return false;
}

} // namespace

int32_t FormatModule_CheckFile(const char* path) {
  if (path == nullptr)
    return 0;
  const fs::path file(path);
  if (!IsFormatPlugin(file))
    return 0;
  const std::string folder = file.parent_path().native();
  std::string searchPath;
  OIIO::getattribute("plugin_searchpath", searchPath);
  if (!SearchPathHas(searchPath, folder)) {
    if (!searchPath.empty())
      searchPath += ':';
    searchPath += folder;
    OIIO::attribute("plugin_searchpath", searchPath);
  }
  return 1;
}
