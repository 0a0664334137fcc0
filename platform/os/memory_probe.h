#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the memory policy asks of the system: how much memory this process may use, and how
// much it uses now.
//
// The probe can be replaced by a test double (a probe that reports the cache's own total plus
// some other use), so that the policy is tested under any load. Replace it only while no other
// thread asks it. Asking it is safe from any thread.

struct KWProcessMemory {
  // Resident size of the process.
  uint64_t workingSet = 0;
  // Anonymous memory the system would have to page out: resident anonymous pages and swap.
  uint64_t pagefileUsage = 0;
  // What the system could still give the process now, whatever else runs: MemAvailable, and
  // no more than the room left under the limits of its control group and their ancestors.
  // Not known (false) when a probe cannot tell; the policy then has only its fraction.
  bool availableKnown = false;
  uint64_t available = 0;
};

class KWMemoryProbe {
 public:
  virtual ~KWMemoryProbe() = default;
  // Bytes this process may use; 0 when nothing could be read.
  virtual uint64_t UsableMemory() = 0;
  // false when the counters cannot be read.
  virtual bool ProcessMemory(KWProcessMemory* usage) = 0;
  // How long, in milliseconds, a caller may keep a ProcessMemory reading and add its own
  // allocations to it instead of asking again; 0: ask every time. A probe whose reading costs
  // system calls lets it be kept for a few milliseconds.
  virtual int64_t ReadingLifetimeMs() const { return 0; }
};

// The system's own counters under a root folder ("/" normally; a folder of fixture files in
// tests): proc/meminfo, proc/self/cgroup, sys/fs/cgroup/..., proc/self/statm and
// proc/self/status. Text that is not exactly in the kernel's format is ignored.
//
// Usable memory = the smallest of the physical memory (MemTotal), the memory limit of the
// process's control group and its ancestors (memory.max; cgroup v1's memory.limit_in_bytes)
// and the address-space limit (RLIMIT_AS) less 300 MB. The system overcommits, so an
// allocation rarely fails: the working-set limit the policy derives from this is the guard.
class KWSystemMemoryProbe : public KWMemoryProbe {
 public:
  // Room the address space keeps for code, stacks and the allocator's own use.
  static constexpr uint64_t kAddressSpaceReserve = 314572800;
  // A reading opens and reads two kernel files (tens of microseconds on a virtual machine),
  // while a render asks before every cache allocation.
  static constexpr int64_t kReadingLifetimeMs = 10;

  explicit KWSystemMemoryProbe(std::string root = "/");

  uint64_t UsableMemory() override;
  bool ProcessMemory(KWProcessMemory* usage) override;
  int64_t ReadingLifetimeMs() const override { return kReadingLifetimeMs; }

  // The parts of UsableMemory; nullopt where there is no such limit or it cannot be read.
  std::optional<uint64_t> PhysicalMemory() const;
  std::optional<uint64_t> ControlGroupLimit() const;
  // The parts of KWProcessMemory::available: MemAvailable, and the smallest room (limit less
  // usage) of the process's control group and its ancestors, where a group's reclaimable page
  // cache (memory.stat: its inactive file pages and half its active ones) is not usage;
  // nullopt where there is no such figure or it cannot be read.
  std::optional<uint64_t> AvailableMemory() const;
  std::optional<uint64_t> ControlGroupRoom() const;
  // RLIMIT_AS of the process; a derived probe may answer another.
  virtual std::optional<uint64_t> AddressSpaceLimit() const;
  // What the process may still map under its address-space limit: the limit less its virtual
  // size (VmSize of proc/self/status), 0 when it is over; nullopt where there is no limit or
  // the size cannot be read.
  std::optional<uint64_t> AddressSpaceRoom() const;

 private:
  std::string Path(std::string_view relative) const;
  bool OwnMemoryGroup(std::string* mount, std::string* path, bool* unified) const;
  std::optional<uint64_t> LimitOfGroup(const std::string& mount, std::string_view path,
                                       const char* file) const;
  // The files of one control-group version that give a group's room, and the keys of its
  // page cache in the statistics file.
  struct GroupFiles {
    const char* limit;
    const char* usage;
    const char* stat;
    const char* inactiveFile;
    const char* activeFile;
  };
  std::optional<uint64_t> RoomOfGroup(const std::string& mount, std::string_view path,
                                      const GroupFiles& files) const;

  std::string root_;
};

// The installed probe; by default a KWSystemMemoryProbe over "/".
KWMemoryProbe& GetMemoryProbeOS();
// Installs `probe` (not owned; null puts the system's back) and answers the one that was
// installed (null for the system's).
KWMemoryProbe* SetMemoryProbeOS(KWMemoryProbe* probe);

namespace kw {
// Strict parsers of the kernel's text, exposed for tests. Each answers nullopt for anything
// but the exact format.
// The value of `key` in /proc/meminfo or /proc/<pid>/status ("Key:   1234 kB"), in bytes.
std::optional<uint64_t> ParseKilobyteField(std::string_view text, std::string_view key);
// A memory.max or memory.limit_in_bytes file: digits and a line end; "max" is no limit, which
// answers UINT64_MAX, and so is version 1's way of saying it (a number of 2^62 or more).
std::optional<uint64_t> ParseMemoryLimit(std::string_view text);
// The value of `key` in a control group's memory.stat ("key 1234", one a line).
std::optional<uint64_t> ParseStatField(std::string_view text, std::string_view key);
// The resident pages of /proc/<pid>/statm (its second field).
std::optional<uint64_t> ParseStatmResident(std::string_view text);
}  // namespace kw
