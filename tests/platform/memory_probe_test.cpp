/*
 * Tests how a memory probe works out usable, used and available memory from Linux's /proc and /sys
 * files. ProbeRoot writes small copies of those files into a temporary folder, and FixtureProbe
 * reads them with a chosen address-space limit, so the results don't depend on the machine. Two
 * tables cover the limits and the room of control groups in versions 1 and 2, and further tests
 * feed the text parsers directly. The last ones read the real system and swap the installed probe.
 */
#include "platform/os/memory_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// The 64-bit type matters: 16 * kGiB is 2^34, beyond 32 bits.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A root folder of fixture files standing for /proc and /sys.
class ProbeRoot {
 public:
  ProbeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "probe-XXXXXX").string();
    // mkdtemp replaces the X's in place, so root_ can take the real folder name only after this
    // call.
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  ~ProbeRoot() { std::filesystem::remove_all(root_); }
  // A copy would delete the same folder in its destructor while the original still uses it.
  ProbeRoot(const ProbeRoot&) = delete;
  ProbeRoot& operator=(const ProbeRoot&) = delete;

  void Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // probe reads it. Writing the same path again replaces the old content.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Path() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

// A probe over fixtures with an address-space limit of the test's choice.
class FixtureProbe : public KWSystemMemoryProbe {
 public:
  FixtureProbe(const ProbeRoot& root, std::optional<uint64_t> space)
      : KWSystemMemoryProbe(root.Path()), space_(space) {}
  // Stands in for the limit of the running process; nullopt means that there is none.
  std::optional<uint64_t> AddressSpaceLimit() const override { return space_; }

 private:
  std::optional<uint64_t> space_;
};

// Takes kilobytes, as /proc/meminfo counts them. MemAvailable is fixed at 2000 kB, a figure the
// available-memory test relies on.
std::string MemInfo(uint64_t totalKb) {
  return "MemTotal:       " + std::to_string(totalKb) +
         " kB\nMemFree:         1000 kB\nMemAvailable:    2000 kB\n";
}

struct UsableCase {
  const char* name;
  uint64_t memTotal;             // bytes, 0: no meminfo
  const char* cgroup;            // /proc/self/cgroup text, null: none
  const char* memoryMax;         // the group's memory.max, null: none
  const char* parentMax;         // its parent's memory.max, null: none
  std::optional<uint64_t> space; // RLIMIT_AS
  uint64_t expected;
};

class UsableMemoryTable : public testing::TestWithParam<UsableCase> {};

TEST_P(UsableMemoryTable, TakesTheSmallestLimit) {
  const UsableCase& c = GetParam();
  ProbeRoot root;
  // Zero leaves the file out altogether, which is a different case from a file that says 0 kB.
  if (c.memTotal)
    root.Write("proc/meminfo", MemInfo(c.memTotal / 1024));
  if (c.cgroup)
    root.Write("proc/self/cgroup", c.cgroup);
  // The folder is fixed, so a case's cgroup text must name /app/render for its limits to be found.
  if (c.memoryMax)
    root.Write("sys/fs/cgroup/app/render/memory.max", c.memoryMax);
  if (c.parentMax)
    root.Write("sys/fs/cgroup/app/memory.max", c.parentMax);
  FixtureProbe probe(root, c.space);
  EXPECT_EQ(probe.UsableMemory(), c.expected);
}

// The answer is the smallest of physical memory, the limits of the group and its parent, and the
// address space less a reserve. The reserve is 314572800 bytes, or 300 MiB, so a 2 GiB address
// space gives 1748 MiB. "1G" is not a plain number and counts as no limit, which leaves 16 GiB.
// With nothing readable the answer is 0.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, UsableMemoryTable,
    testing::Values(
        UsableCase{"GroupLimitWins", 16 * kGiB, "0::/app/render\n", "1073741824\n", nullptr,
                   std::nullopt, 1 * kGiB},
        UsableCase{"NoGroupLimit", 16 * kGiB, "0::/app/render\n", "max\n", nullptr,
                   std::nullopt, 16 * kGiB},
        UsableCase{"ParentLimitWins", 16 * kGiB, "0::/app/render\n", "max\n", "2147483648\n",
                   std::nullopt, 2 * kGiB},
        UsableCase{"AddressSpaceLessReserve", 16 * kGiB, nullptr, nullptr, nullptr,
                   2 * kGiB, 2 * kGiB - 314572800},
        UsableCase{"LargeAddressSpace", 8 * kGiB, nullptr, nullptr, nullptr,
                   uint64_t{128} << 40, 8 * kGiB},
        UsableCase{"DamagedLimitIgnored", 16 * kGiB, "0::/app/render\n", "1G\n", nullptr,
                   std::nullopt, 16 * kGiB},
        UsableCase{"NothingReadable", 0, nullptr, nullptr, nullptr, std::nullopt, 0}),
    [](const testing::TestParamInfo<UsableCase>& info) { return info.param.name; });

TEST(MemoryProbe, ControlGroupVersionOne) {
  ProbeRoot root;
  root.Write("proc/meminfo", MemInfo(16 * kGiB / 1024));
  // Version 1 lists one line per hierarchy. The probe has to skip the cpu line and take the path
  // from the memory line; 536870912 bytes are 512 MiB, half of kGiB.
  root.Write("proc/self/cgroup", "5:cpu,cpuacct:/x\n4:memory:/job\n");
  root.Write("sys/fs/cgroup/memory/job/memory.limit_in_bytes", "536870912\n");
  FixtureProbe probe(root, std::nullopt);
  EXPECT_EQ(probe.UsableMemory(), kGiB / 2);
}

TEST(MemoryProbe, ProcessMemoryFromStatmAndStatus) {
  ProbeRoot root;
  root.Write("proc/self/statm", "5000 300 20 10 0 400 0\n");
  root.Write("proc/self/status", "Name:\tvandrel\nRssAnon:\t     800 kB\nVmSwap:\t      24 kB\n");
  FixtureProbe probe(root, std::nullopt);
  KWProcessMemory usage;
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  // The second statm field counts resident pages, not bytes: with 4096-byte pages, 300 pages are
  // 1228800 bytes.
  EXPECT_EQ(usage.workingSet, 300u * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  // RssAnon and VmSwap added up: 800 + 24 = 824 kB.
  EXPECT_EQ(usage.pagefileUsage, 824u * 1024);
}

// What the system could still give: MemAvailable, and no more than the room its control
// groups leave (each a limit less its usage); unknown without meminfo.
TEST(MemoryProbe, AvailableIsMemAvailableWithinTheGroupsRoom) {
  ProbeRoot root;
  root.Write("proc/self/statm", "5000 300 20 10 0 400 0\n");
  FixtureProbe probe(root, std::nullopt);
  KWProcessMemory usage;
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  // Missing meminfo does not fail the call; only the flag tells the caller that available holds no
  // answer.
  EXPECT_FALSE(usage.availableKnown);

  root.Write("proc/meminfo", MemInfo(16 * kGiB / 1024));
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  EXPECT_TRUE(usage.availableKnown);
  EXPECT_EQ(usage.available, 2000u * 1024);

  root.Write("proc/self/cgroup", "0::/app/render\n");
  root.Write("sys/fs/cgroup/app/render/memory.max", "max\n");
  root.Write("sys/fs/cgroup/app/render/memory.current", "4096\n");
  root.Write("sys/fs/cgroup/app/memory.max", "1050000\n");
  root.Write("sys/fs/cgroup/app/memory.current", "1000000\n");
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  // The group itself has no limit, so the parent decides: 1050000 - 1000000 = 50000 bytes, less
  // than the 2048000 of MemAvailable.
  EXPECT_EQ(usage.available, 50000u) << "the parent's room is the smaller";

  root.Write("sys/fs/cgroup/app/memory.current", "2000000\n");
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  // The plain unsigned difference 1050000 - 2000000 would wrap to a huge number, so the room must
  // stop at 0.
  EXPECT_EQ(usage.available, 0u) << "a group over its limit leaves no room";
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

// One control group's files; null: the file is missing.
struct GroupFixture {
  const char* limit;
  const char* usage;
  const char* stat;
};

struct RoomCase {
  const char* name;
  bool unified;                // cgroup v2 layout, else v1's memory hierarchy
  GroupFixture group;          // the process's group
  GroupFixture parent;         // its parent
  uint64_t expected;           // what the system could still give, in bytes
  // An expected 16 GiB alone cannot tell a group without a limit from one whose usage is missing.
  // This flag marks the first case, where limit and room must both be nullopt.
  bool noGroupLimit = false;   // no group has a limit: the probe answers none
};

// googletest finds this by argument-dependent lookup and prints the case name; otherwise it would
// dump the struct's bytes.
void PrintTo(const RoomCase& c, std::ostream* out) { *out << c.name; }

// The host has 16 GiB available, so the control groups' room is the answer wherever they
// have one.
class GroupRoomTable : public testing::TestWithParam<RoomCase> {};

TEST_P(GroupRoomTable, ReclaimablePageCacheIsRoom) {
  const RoomCase& c = GetParam();
  ProbeRoot root;
  // ProcessMemory fails without a readable statm, so each case needs one even though only the
  // available figure is checked.
  root.Write("proc/self/statm", "5000 300 20 10 0 400 0\n");
  // 32 GiB in total but 16 GiB available, so a 16 GiB result shows that MemAvailable was used and
  // not MemTotal.
  root.Write("proc/meminfo", "MemTotal:       33554432 kB\nMemAvailable:   16777216 kB\n");
  const std::string parent = c.unified ? "sys/fs/cgroup/app/" : "sys/fs/cgroup/memory/app/";
  root.Write("proc/self/cgroup", c.unified ? "0::/app/render\n" : "3:memory:/app/render\n");
  const char* const limitFile = c.unified ? "memory.max" : "memory.limit_in_bytes";
  const char* const usageFile = c.unified ? "memory.current" : "memory.usage_in_bytes";
  // A null member writes no file at all, which tests absence and not emptiness. Folder names must
  // end in a slash because the file name is simply appended.
  const auto write = [&](const std::string& folder, const GroupFixture& files) {
    if (files.limit)
      root.Write(folder + limitFile, files.limit);
    if (files.usage)
      root.Write(folder + usageFile, files.usage);
    if (files.stat)
      root.Write(folder + "memory.stat", files.stat);
  };
  write(parent + "render/", c.group);
  write(parent, c.parent);
  FixtureProbe probe(root, std::nullopt);
  KWProcessMemory usage;
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  EXPECT_TRUE(usage.availableKnown);
  // A group's room is its limit less the usage that cannot be reclaimed; inactive file pages count
  // as free in full, active ones by half. The smallest of the groups' rooms and MemAvailable is
  // the answer.
  EXPECT_EQ(usage.available, c.expected);
  if (c.noGroupLimit) {
    EXPECT_EQ(probe.ControlGroupLimit(), std::nullopt);
    EXPECT_EQ(probe.ControlGroupRoom(), std::nullopt);
  }
}

// A group limited to 2048 MiB that uses 1663 MiB, 1052 MiB of it page cache a large read left.
constexpr const char* kLimit = "2147483648\n";
constexpr const char* kUsage = "1743781888\n";
// The inactive file pages are 1000 MiB and the active ones 52 MiB, so 1000 + 26 = 1026 MiB of this
// cache counts as reclaimable.
constexpr const char* kStat =
    "anon 600000000\nfile 1103101952\nactive_anon 0\ninactive_anon 600000000\n"
    "active_file 54525952\ninactive_file 1048576000\nshmem 0\n";
constexpr GroupFixture kNone{nullptr, nullptr, nullptr};

// 800 MiB of active pages free 400: 2048 - (1663 - 400) = 785 MiB. In the damaged case "1000M"
// adds nothing, and half of 100 MiB active gives 2048 - (1663 - 50) = 435. Cache above the usage
// counts only up to that usage, so the room never exceeds the limit. With parent and child both
// limited, the child has 1411 MiB and the parent 1536 - (1663 - 1026) = 899, so the parent
// decides.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, GroupRoomTable,
    testing::Values(
        // 2048 - (1663 - 1000 - 52 / 2) MiB.
        RoomCase{"InactiveAndHalfTheActiveFilePages", true, {kLimit, kUsage, kStat}, kNone,
                 1411 * kMiB},
        RoomCase{"WithoutStatisticsAllUsageCounts", true, {kLimit, kUsage, nullptr}, kNone,
                 385 * kMiB},
        RoomCase{"ActiveFilePagesHalfFree", true,
                 {kLimit, kUsage, "active_file 838860800\ninactive_file 0\n"}, kNone,
                 785 * kMiB},
        RoomCase{"DamagedLineCountsNothing", true,
                 {kLimit, kUsage, "inactive_file 1000M\nactive_file 104857600\n"}, kNone,
                 435 * kMiB},
        // The counters are read one after the other: the cache may exceed the usage read.
        RoomCase{"CacheAboveUsageLeavesTheWholeLimit", true,
                 {kLimit, "1048576\n", "inactive_file 2097152\n"}, kNone, 2048 * kMiB},
        RoomCase{"OverTheLimitWithLittleCache", true,
                 {kLimit, "2200000000\n", "inactive_file 1048576\n"}, kNone, 0},
        RoomCase{"NoLimitIsNoGroupRoom", true, {"max\n", kUsage, kStat}, kNone,
                 16 * uint64_t{1} << 30, true},
        // Version 1 says "no limit" with LONG_MAX rounded down to a page.
        RoomCase{"VersionOneNoLimitIsNoGroupRoom", false,
                 {"9223372036854771712\n", kUsage, kStat}, kNone, 16 * uint64_t{1} << 30,
                 true},
        RoomCase{"MissingUsageIsNoGroupRoom", true, {kLimit, nullptr, kStat}, kNone,
                 16 * uint64_t{1} << 30},
        // The parent's own statistics count for its room: 1536 - (1663 - 1052 / 2) MiB.
        RoomCase{"ParentRoomFromItsOwnStatistics", true, {"max\n", "4096\n", nullptr},
                 {"1610612736\n", kUsage, "active_file 1103101952\n"}, 399 * kMiB},
        RoomCase{"ParentTighterAfterItsCache", true, {kLimit, kUsage, kStat},
                 {"1610612736\n", kUsage, kStat}, 899 * kMiB},
        // Version 1: the total_ counters include the groups below, as the usage does.
        RoomCase{"VersionOneTotals", false,
                 {kLimit, kUsage,
                  "cache 1103101952\ninactive_file 4096\nactive_file 4096\n"
                  "total_inactive_file 1048576000\ntotal_active_file 54525952\n"},
                 kNone, 1411 * kMiB},
        RoomCase{"VersionOneWithoutStatistics", false, {kLimit, kUsage, nullptr}, kNone,
                 385 * kMiB}),
    [](const testing::TestParamInfo<RoomCase>& info) { return info.param.name; });

TEST(MemoryProbe, UnreadableCountersFail) {
  ProbeRoot root;
  FixtureProbe probe(root, std::nullopt);
  KWProcessMemory usage;
  EXPECT_FALSE(probe.ProcessMemory(&usage));
  // A digit run broken by a letter must fail the whole read and not pass as 3 pages.
  root.Write("proc/self/statm", "5000 3x0 20 10 0 400 0\n");
  EXPECT_FALSE(probe.ProcessMemory(&usage));
}

TEST(MemoryProbe, StrictParsers) {
  // The name must match in full, at least one blank must follow the colon, and the unit must be
  // kB. Twenty nines exceed the 64-bit range and are refused rather than wrapped.
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  16 kB\n", "MemTotal"), 16u * 1024);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotalX: 16 kB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  16 MB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  -16 kB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:16 kB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  99999999999999999999 kB", "MemTotal"),
            std::nullopt);
  // "max" becomes the largest value, so taking a minimum with any real limit drops it. A single
  // closing newline is optional, but a second one or a leading blank is refused.
  EXPECT_EQ(kw::ParseMemoryLimit("max\n"), UINT64_MAX);
  EXPECT_EQ(kw::ParseMemoryLimit("4096"), 4096u);
  EXPECT_EQ(kw::ParseMemoryLimit(" 4096\n"), std::nullopt);
  EXPECT_EQ(kw::ParseMemoryLimit("4096\n\n"), std::nullopt);
  EXPECT_EQ(kw::ParseMemoryLimit(""), std::nullopt);
  EXPECT_EQ(kw::ParseStatField("anon 1\ninactive_file 4096\n", "inactive_file"), 4096u);
  // Version 1 files hold both inactive_file and total_inactive_file, so a match in the middle of a
  // name would read the wrong counter.
  EXPECT_EQ(kw::ParseStatField("total_inactive_file 4096\n", "inactive_file"), std::nullopt);
  EXPECT_EQ(kw::ParseStatField("inactive_files 4096\n", "inactive_file"), std::nullopt);
  EXPECT_EQ(kw::ParseStatField("inactive_file -4096\n", "inactive_file"), std::nullopt);
  EXPECT_EQ(kw::ParseStatField("inactive_file 4096 \n", "inactive_file"), std::nullopt);
  EXPECT_EQ(kw::ParseStatmResident("1 2 3 4 5 6 7\n"), 2u);
  // All seven fields are required, with a single space between them, although only the second is
  // returned.
  EXPECT_EQ(kw::ParseStatmResident("1 2 3 4 5 6\n"), std::nullopt);
  EXPECT_EQ(kw::ParseStatmResident("1  2 3 4 5 6 7\n"), std::nullopt);
}

TEST(MemoryProbe, TheSystemProbeReadsThisProcess) {
  KWSystemMemoryProbe probe;
  // Real figures vary by machine, so only non-zero answers are checked.
  EXPECT_GT(probe.UsableMemory(), 0u);
  KWProcessMemory usage;
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  EXPECT_GT(usage.workingSet, 0u);
}

TEST(MemoryProbe, DoublesReplaceTheInstalledProbe) {
  struct Fixed : KWMemoryProbe {
    uint64_t UsableMemory() override { return 42; }
    bool ProcessMemory(KWProcessMemory*) override { return false; }
  } fixed;
  KWMemoryProbe* previous = SetMemoryProbeOS(&fixed);
  EXPECT_EQ(GetMemoryProbeOS().UsableMemory(), 42u);
  // The double is a local object, so the earlier probe must go back before the test ends, or later
  // callers would reach a destroyed one.
  SetMemoryProbeOS(previous);
  EXPECT_NE(&GetMemoryProbeOS(), &fixed);
}

}  // namespace
