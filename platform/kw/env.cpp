/*
 * Holds the process-wide environment: InitEnvKW fills the single KWEnv with the arguments, the
 * application and settings folders and the processor count. Beside it stand an error mode, a
 * nesting busy counter that tells a hook when work starts and ends, and a message writer for
 * stderr. The counter, the mode and the hook are atomic, while InitEnvKW fills the environment
 * without a lock.
 */
#include "platform/kw/env.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::atomic<uint32_t> gErrorMode{0};
std::atomic<int32_t> gBusyDepth{0};

std::string NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The error_code overload keeps a missing or unreadable path from throwing; it simply answers
// false.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The folder of the shared library this function lives in: when the library sits in an
// application folder, the executable may live elsewhere (a test runner, a host program).
std::string LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetEnvKW), &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  std::error_code error;
  // Resolves symbolic links, so a linked library leads to the folder of the real file.
  const fs::path library = fs::canonical(info.dli_fname, error);
  return error ? std::string() : library.parent_path().string();
}

std::string ExecutableFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

// The variable wins unchecked. The library's folder counts only if it contains "Locale"; otherwise
// the executable's folder is the last resort.
std::string FindAppFolder() {
  std::string folder = NonEmptyEnv("VANDREL_APP_DIR");
  if (!folder.empty())
    return folder;
  folder = LibraryFolder();
  if (!folder.empty() && IsFolder(fs::path(folder) / "Locale"))
    return folder;
  return ExecutableFolder();
}

std::string HomeFolder() {
  std::string home = NonEmptyEnv("HOME");
  if (!home.empty())
    return home;
  // getpwuid answers a pointer to storage that a later call may overwrite, so the folder is copied
  // into a string at once.
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

std::string FindUserFolder() {
  // XDG asks to ignore a relative XDG_CONFIG_HOME.
  const std::string config = NonEmptyEnv("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/')
    return config + "/vandrel";
  const std::string home = HomeFolder();
  if (home.empty())
    return std::string();
  // With HOME=/home/u this gives /home/u/.config/vandrel.
  return home + "/.config/vandrel";
}

// Creates `folder` and its missing parents private to the user; settings are nobody else's.
void MakePrivateFolder(const std::string& folder) {
  if (folder.empty() || IsFolder(folder))
    return;
  const fs::path parent = fs::path(folder).parent_path();
  // The parent must exist before mkdir can succeed. The root is its own parent, so the comparison
  // ends the recursion there.
  if (!parent.empty() && parent != fs::path(folder))
    MakePrivateFolder(parent.string());
  // EEXIST is no error, as another process may have created the folder since the check above.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    HdcMessageRun("Cannot create the settings folder %s: %s", folder.c_str(), std::strerror(errno));
}

} // namespace

KWEnv& GetEnvKW() {
  static KWEnv env;
  return env;
}

void InitEnvKW(int argc, const char* const* argv) {
  KWEnv& env = GetEnvKW();
  // Cleared first, so that a second call replaces the arguments instead of adding to them;
  // argv[0], the program's name, is left out.
  env.commandLine.clear();
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] != nullptr)
      env.commandLine.emplace_back(argv[i]);
  }
  env.appFolder = FindAppFolder();
  env.userFolder = FindUserFolder();
  MakePrivateFolder(env.userFolder);
  env.processors = GetProcessorsKW();
  env.processorsInUse = env.processors;
}

int32_t GetProcessorsKW() {
  // The affinity mask, not the machine's count: a container or taskset may grant fewer.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0)
    return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<int32_t>(count) : 1;
}

uint32_t SetErrorModeKW(uint32_t mode) { return gErrorMode.exchange(mode); }

namespace {
std::atomic<KWBusyHook> gBusyHook{nullptr};
}  // namespace

KWBusyHook SetBusyHookKW(KWBusyHook hook) { return gBusyHook.exchange(hook); }

void BusyKW() {
  // Only the step from 0 to 1 calls the hook; nested calls just raise the depth.
  if (gBusyDepth.fetch_add(1) == 0)
    if (KWBusyHook hook = gBusyHook.load())
      hook(1);
}

void NotBusyKW() {
  // An unbalanced NotBusyKW must not make the next BusyKW a no-op.
  int32_t depth = gBusyDepth.load();
  // A failed exchange reloads depth, and a successful one leaves the value from before the
  // decrement. So depth == 1 below means this call ended the last busy span: from 2 the hook stays
  // silent, from 0 nothing changes.
  while (depth > 0 && !gBusyDepth.compare_exchange_weak(depth, depth - 1)) {
  }
  if (depth == 1)
    if (KWBusyHook hook = gBusyHook.load())
      hook(0);
}

int32_t BusyDepthKW() { return gBusyDepth.load(); }

void HdcMessageRun(const char* format, ...) {
  if (format == nullptr)
    return;
  va_list args;
  va_start(args, format);
  va_list sizing;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // second pass.
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for vsnprintf's terminating null, which lands on the string's own: "abc" has
  // length 3 and takes 4.
  if (length > 0)
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  if (text.empty() || text.back() != '\n')
    text += '\n';
  std::fputs(text.c_str(), stderr);
}
