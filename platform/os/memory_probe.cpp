#include "platform/os/memory_probe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <vector>

#include "platform/kw/ascii.h"

namespace {

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kVersionOneNoLimitFloor = uint64_t{1} << 62;
// The kernel's files are small; anything larger is not one of them.
constexpr size_t kMaxFileSize = 1 << 20;

std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 || text.size() + static_cast<size_t>(got) > kMaxFileSize) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// Digits only, no sign, no overflow.
std::optional<uint64_t> ParseDecimal(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return kw::IsDigitASCII(static_cast<unsigned char>(c));
      }))
    return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

std::optional<uint64_t> Multiply(uint64_t value, uint64_t factor) {
  if (factor != 0 && value > kNoLimit / factor)
    return std::nullopt;
  return value * factor;
}

std::string_view StripLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n')
    text.remove_suffix(1);
  return text;
}

std::optional<uint64_t> Smaller(std::optional<uint64_t> a, std::optional<uint64_t> b) {
  if (!a)
    return b;
  if (!b)
    return a;
  return std::min(*a, *b);
}

// The control-group path of the memory controller from /proc/self/cgroup: the unified
// hierarchy's "0::/path" (v2) or the line whose controllers include "memory" (v1).
struct GroupPath {
  std::string path;
  bool unified = false;
};

std::optional<GroupPath> FindMemoryGroup(std::string_view text) {
  std::optional<GroupPath> unified;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos)
      continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (path.empty() || path.front() != '/' || path.find("..") != std::string_view::npos ||
        !ParseDecimal(id))
      continue;
    if (id == "0" && controllers.empty()) {
      unified = GroupPath{std::string(path), true};
      continue;
    }
    std::string_view rest = controllers;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      if (rest.substr(0, comma) == "memory")
        return GroupPath{std::string(path), false};
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return unified;
}

// The page cache of a group that its limit would reclaim rather than fail an allocation:
// every inactive file page, and half the active ones. The active half stands for the files
// the group keeps reading (a render's own inputs): counting those free too would let the
// cache grow into memory the next frame reads its inputs through. Keys the file lacks or
// damages count nothing, so the room is never larger than the counters show.
uint64_t ReclaimablePageCache(std::string_view stat, std::string_view inactiveKey,
                              std::string_view activeKey) {
  const uint64_t inactive = kw::ParseStatField(stat, inactiveKey).value_or(0);
  const uint64_t active = kw::ParseStatField(stat, activeKey).value_or(0);
  return inactive > kNoLimit - active / 2 ? kNoLimit : inactive + active / 2;
}

std::atomic<KWMemoryProbe*> gProbe{nullptr};

}  // namespace

namespace kw {

std::optional<uint64_t> ParseKilobyteField(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
        line[key.size()] != ':')
      continue;
    std::string_view value = line.substr(key.size() + 1);
    const size_t digits = value.find_first_not_of(" \t");
    if (digits == std::string_view::npos || digits == 0)
      return std::nullopt;
    value.remove_prefix(digits);
    if (value.size() < 3 || value.substr(value.size() - 3) != " kB")
      return std::nullopt;
    value.remove_suffix(3);
    const std::optional<uint64_t> kilobytes = ParseDecimal(value);
    return kilobytes ? Multiply(*kilobytes, 1024) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<uint64_t> ParseMemoryLimit(std::string_view text) {
  text = StripLineEnd(text);
  if (text == "max")
    return kNoLimit;
  const std::optional<uint64_t> value = ParseDecimal(text);
  // Version 1 writes "no limit" as the largest page count the kernel keeps in bytes (LONG_MAX
  // rounded down to a page, so a little less than 2^63): no machine has a quarter of that.
  if (value && *value >= kVersionOneNoLimitFloor)
    return kNoLimit;
  return value;
}

std::optional<uint64_t> ParseStatField(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() > key.size() && line.substr(0, key.size()) == key &&
        line[key.size()] == ' ')
      return ParseDecimal(line.substr(key.size() + 1));
  }
  return std::nullopt;
}

std::optional<uint64_t> ParseStatmResident(std::string_view text) {
  text = StripLineEnd(text);
  // Seven fields of digits separated by single spaces.
  std::optional<uint64_t> resident;
  int32_t field = 0;
  while (true) {
    const size_t space = text.find(' ');
    const std::optional<uint64_t> value = ParseDecimal(text.substr(0, space));
    if (!value)
      return std::nullopt;
    if (++field == 2)
      resident = value;
    if (space == std::string_view::npos)
      break;
    text.remove_prefix(space + 1);
  }
  return field == 7 ? resident : std::nullopt;
}

}  // namespace kw

KWSystemMemoryProbe::KWSystemMemoryProbe(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/')
    root_.pop_back();
}

std::string KWSystemMemoryProbe::Path(std::string_view relative) const {
  std::string path = root_;
  if (path.empty() || path.back() != '/')
    path += '/';
  path += relative;
  return path;
}

std::optional<uint64_t> KWSystemMemoryProbe::PhysicalMemory() const {
  const std::optional<std::string> text = ReadSmallFile(Path("proc/meminfo"));
  return text ? kw::ParseKilobyteField(*text, "MemTotal") : std::nullopt;
}

namespace {

// Calls `visit` with the folder of the group at `path` under the hierarchy's root folder
// `mount`, then with each of its ancestors' up to the root.
template <typename Visit>
void ForEachGroupFolder(const std::string& mount, std::string_view path, Visit visit) {
  for (;;) {
    while (!path.empty() && path.back() == '/')
      path.remove_suffix(1);
    std::string folder = mount;
    folder += path;
    folder += '/';
    visit(folder);
    if (path.empty())
      return;
    path = path.substr(0, path.find_last_of('/'));
  }
}

}  // namespace

// The limit of a group is the smallest of its own and its ancestors'.
std::optional<uint64_t> KWSystemMemoryProbe::LimitOfGroup(const std::string& mount,
                                                          std::string_view path,
                                                          const char* file) const {
  std::optional<uint64_t> limit;
  ForEachGroupFolder(mount, path, [&](const std::string& folder) {
    if (const std::optional<std::string> text = ReadSmallFile(folder + file)) {
      const std::optional<uint64_t> value = kw::ParseMemoryLimit(*text);
      if (value && *value != kNoLimit)
        limit = Smaller(limit, value);
    }
  });
  return limit;
}

// The room of a group is the smallest of its own and its ancestors' (a limit less its usage).
// The usage counts the page cache the group's reads left behind, which the kernel reclaims
// before it fails an allocation: that part is room, or a render that reads a large file
// would find its cache budget gone although nothing it allocated grew.
std::optional<uint64_t> KWSystemMemoryProbe::RoomOfGroup(const std::string& mount,
                                                         std::string_view path,
                                                         const GroupFiles& files) const {
  std::optional<uint64_t> room;
  ForEachGroupFolder(mount, path, [&](const std::string& folder) {
    const std::optional<std::string> limitText = ReadSmallFile(folder + files.limit);
    const std::optional<uint64_t> limit =
        limitText ? kw::ParseMemoryLimit(*limitText) : std::nullopt;
    if (!limit || *limit == kNoLimit)
      return;
    const std::optional<std::string> usageText = ReadSmallFile(folder + files.usage);
    const std::optional<uint64_t> usage =
        usageText ? kw::ParseMemoryLimit(*usageText) : std::nullopt;
    if (!usage || *usage == kNoLimit)
      return;
    const std::optional<std::string> stat = ReadSmallFile(folder + files.stat);
    const uint64_t reclaimable =
        stat ? std::min(*usage, ReclaimablePageCache(*stat, files.inactiveFile,
                                                     files.activeFile))
             : 0;
    const uint64_t used = *usage - reclaimable;
    room = Smaller(room, *limit > used ? *limit - used : 0);
  });
  return room;
}

std::optional<uint64_t> KWSystemMemoryProbe::AvailableMemory() const {
  const std::optional<std::string> text = ReadSmallFile(Path("proc/meminfo"));
  return text ? kw::ParseKilobyteField(*text, "MemAvailable") : std::nullopt;
}

// The process's memory control group: the hierarchy's root folder and the group's path in it,
// and whether it is the unified (version 2) hierarchy. False where it cannot be found.
bool KWSystemMemoryProbe::OwnMemoryGroup(std::string* mount, std::string* path,
                                         bool* unified) const {
  const std::optional<std::string> text = ReadSmallFile(Path("proc/self/cgroup"));
  if (!text)
    return false;
  const std::optional<GroupPath> group = FindMemoryGroup(*text);
  if (!group)
    return false;
  *mount = Path(group->unified ? "sys/fs/cgroup" : "sys/fs/cgroup/memory");
  *path = group->path;
  *unified = group->unified;
  return true;
}

std::optional<uint64_t> KWSystemMemoryProbe::ControlGroupRoom() const {
  std::string mount, path;
  bool unified = false;
  if (!OwnMemoryGroup(&mount, &path, &unified))
    return std::nullopt;
  // Version 1's plain file counters are the group's own; its total_ ones include the groups
  // below it, as its usage does.
  static constexpr GroupFiles kUnified{"memory.max", "memory.current", "memory.stat",
                                       "inactive_file", "active_file"};
  static constexpr GroupFiles kVersionOne{"memory.limit_in_bytes", "memory.usage_in_bytes",
                                          "memory.stat", "total_inactive_file",
                                          "total_active_file"};
  return RoomOfGroup(mount, path, unified ? kUnified : kVersionOne);
}

std::optional<uint64_t> KWSystemMemoryProbe::ControlGroupLimit() const {
  std::string mount, path;
  bool unified = false;
  if (!OwnMemoryGroup(&mount, &path, &unified))
    return std::nullopt;
  return LimitOfGroup(mount, path, unified ? "memory.max" : "memory.limit_in_bytes");
}

std::optional<uint64_t> KWSystemMemoryProbe::AddressSpaceLimit() const {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<uint64_t>(limit.rlim_cur);
}

std::optional<uint64_t> KWSystemMemoryProbe::AddressSpaceRoom() const {
  const std::optional<uint64_t> limit = AddressSpaceLimit();
  if (!limit)
    return std::nullopt;
  const std::optional<std::string> status = ReadSmallFile(Path("proc/self/status"));
  const std::optional<uint64_t> size =
      status ? kw::ParseKilobyteField(*status, "VmSize") : std::nullopt;
  if (!size)
    return std::nullopt;
  return *limit > *size ? *limit - *size : 0;
}

uint64_t KWSystemMemoryProbe::UsableMemory() {
  std::optional<uint64_t> usable = Smaller(PhysicalMemory(), ControlGroupLimit());
  if (const std::optional<uint64_t> space = AddressSpaceLimit())
    usable = Smaller(usable, *space > kAddressSpaceReserve ? *space - kAddressSpaceReserve : 0);
  return usable.value_or(0);
}

bool KWSystemMemoryProbe::ProcessMemory(KWProcessMemory* usage) {
  if (!usage)
    return false;
  const std::optional<std::string> statm = ReadSmallFile(Path("proc/self/statm"));
  const std::optional<uint64_t> pages = statm ? kw::ParseStatmResident(*statm) : std::nullopt;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::optional<uint64_t> resident =
      pages && pageSize > 0 ? Multiply(*pages, static_cast<uint64_t>(pageSize)) : std::nullopt;
  if (!resident)
    return false;
  usage->workingSet = *resident;
  // A kernel without swap has no VmSwap line: that part is 0.
  const std::optional<std::string> status = ReadSmallFile(Path("proc/self/status"));
  const uint64_t anonymous =
      status ? kw::ParseKilobyteField(*status, "RssAnon").value_or(0) : 0;
  const uint64_t swapped = status ? kw::ParseKilobyteField(*status, "VmSwap").value_or(0) : 0;
  usage->pagefileUsage = anonymous + swapped;
  const std::optional<uint64_t> available = Smaller(AvailableMemory(), ControlGroupRoom());
  usage->availableKnown = available.has_value();
  usage->available = available.value_or(0);
  return true;
}

KWMemoryProbe& GetMemoryProbeOS() {
  if (KWMemoryProbe* probe = gProbe.load(std::memory_order_acquire))
    return *probe;
  static KWSystemMemoryProbe system;
  return system;
}

KWMemoryProbe* SetMemoryProbeOS(KWMemoryProbe* probe) {
  return gProbe.exchange(probe, std::memory_order_acq_rel);
}
