/*
 * Turns stored Windows-style paths into slash form and joins or splits slash paths. Drive letters
 * are looked up in one process-wide table, and the functions that read or change it hold its mutex
 * throughout. Lookups and additions load the environment's mappings first, so explicit settings
 * override them. The joining and splitting functions use no shared state and know only '/', so a
 * path with backslashes must go through NormalizePath before them.
 */
#include "platform/kw/path.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace kw {
namespace {

// Folders mapped to drives 'A'..'Z'; empty for none. Guarded by the mutex.
struct DriveMap {
  std::mutex mutex;
  std::array<std::string, 26> folders;
  // Once true, the environment is not consulted again.
  bool environmentRead = false;
};

// A function-local static is built on first call, so the map is ready even for callers that run
// during static initialisation.
DriveMap& TheDriveMap() {
  static DriveMap map;
  return map;
}

int DriveIndex(char drive) {
  if (drive >= 'A' && drive <= 'Z')
    return drive - 'A';
  if (drive >= 'a' && drive <= 'z')
    return drive - 'a';
  return -1;
}

// A trailing slash would double up with the separator after the drive.
std::string WithoutTrailingSlashes(std::string folder) {
  // Stops at one character so that the root stays "/"; "/data//" becomes "/data".
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

// The caller holds the map's mutex. "C=/mnt/c;;D=/data" gives 2, the empty entry being skipped.
// "C=" is too short to count, so a text cannot remove a mapping. If a drive appears twice the
// later folder wins, and both entries are counted.
int ParseMappingsLocked(DriveMap& map, std::string_view text) {
  int taken = 0;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.size() < 3 || entry[1] != '=')
      continue;
    int index = DriveIndex(entry[0]);
    if (index < 0)
      continue;
    map.folders[static_cast<size_t>(index)] = WithoutTrailingSlashes(std::string(entry.substr(2)));
    ++taken;
  }
  return taken;
}

// The environment is read once, under the lock, by whichever call comes first.
void ReadEnvironmentLocked(DriveMap& map) {
  if (map.environmentRead)
    return;
  map.environmentRead = true;
  if (const char* text = std::getenv("VANDREL_DRIVE_MAP"))
    ParseMappingsLocked(map, text);
}

// `drive` must be a letter, as HasDrivePrefix ensures, because the index is not checked here.
// Answers a copy made under the lock, so later changes to the map cannot affect it.
std::string MappedFolder(char drive) {
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  ReadEnvironmentLocked(map);
  return map.folders[static_cast<size_t>(DriveIndex(drive))];
}

bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':' || DriveIndex(path[0]) < 0)
    return false;
  // "C:" and "C:/x" qualify, but "C:x" does not and keeps its letter even when the drive is
  // mapped.
  return path.size() == 2 || path[2] == '/' || path[2] == '\\';
}

}  // namespace

std::string NormalizePath(std::string_view stored) {
  std::string path(stored);
  for (char& c : path) {
    if (c == '\\')
      c = '/';
  }
  if (!HasDrivePrefix(path))
    return path;
  std::string folder = MappedFolder(path[0]);
  if (folder.empty())
    return path;
  std::string rest = path.substr(2);
  // Joining the root with "/x" would give "//x", so the rest stands alone; a bare "C:" still
  // becomes "/".
  if (folder == "/" && !rest.empty())
    return rest;
  return folder + rest;
}

void SetDriveMapping(char drive, std::string folder) {
  int index = DriveIndex(drive);
  if (index < 0)
    return;
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  ReadEnvironmentLocked(map);
  map.folders[static_cast<size_t>(index)] = WithoutTrailingSlashes(std::move(folder));
}

void ClearDriveMappings() {
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  // Marks the environment as read without reading it, otherwise the next lookup could bring its
  // mappings back after the clear.
  map.environmentRead = true;
  for (std::string& folder : map.folders)
    folder.clear();
}

int SetDriveMappingsFromText(std::string_view text) {
  DriveMap& map = TheDriveMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  ReadEnvironmentLocked(map);
  return ParseMappingsLocked(map, text);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() || (!name.empty() && name.front() == '/'))
    return std::string(name);
  std::string path(folder);
  if (path.back() != '/')
    path += '/';
  path += name;
  return path;
}

std::string FolderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return std::string();
  // For "/file" the part before the slash is empty, which would look like a bare name.
  if (slash == 0)
    return "/";
  return std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string ExtensionOf(std::string_view path) {
  // Cutting the folder off first keeps its dots out of the search: "/a.b/c" has no extension, and
  // "x.tar.gz" answers ".gz".
  std::string name = FileNameOf(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return std::string();
  return name.substr(dot);
}

}  // namespace kw
