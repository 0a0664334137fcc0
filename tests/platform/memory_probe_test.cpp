#include "platform/os/memory_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

// A root folder of fixture files standing for /proc and /sys.
class ProbeRoot {
 public:
  ProbeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "probe-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  ~ProbeRoot() { std::filesystem::remove_all(root_); }
  ProbeRoot(const ProbeRoot&) = delete;
  ProbeRoot& operator=(const ProbeRoot&) = delete;

  void Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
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
  std::optional<uint64_t> AddressSpaceLimit() const override { return space_; }

 private:
  std::optional<uint64_t> space_;
};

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
  if (c.memTotal)
    root.Write("proc/meminfo", MemInfo(c.memTotal / 1024));
  if (c.cgroup)
    root.Write("proc/self/cgroup", c.cgroup);
  if (c.memoryMax)
    root.Write("sys/fs/cgroup/app/render/memory.max", c.memoryMax);
  if (c.parentMax)
    root.Write("sys/fs/cgroup/app/memory.max", c.parentMax);
  FixtureProbe probe(root, c.space);
  EXPECT_EQ(probe.UsableMemory(), c.expected);
}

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
  EXPECT_EQ(usage.workingSet, 300u * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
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
  EXPECT_EQ(usage.available, 50000u) << "the parent's room is the smaller";

  root.Write("sys/fs/cgroup/app/memory.current", "2000000\n");
  ASSERT_TRUE(probe.ProcessMemory(&usage));
  EXPECT_EQ(usage.available, 0u) << "a group over its limit leaves no room";
}

TEST(MemoryProbe, UnreadableCountersFail) {
  ProbeRoot root;
  FixtureProbe probe(root, std::nullopt);
  KWProcessMemory usage;
  EXPECT_FALSE(probe.ProcessMemory(&usage));
  root.Write("proc/self/statm", "5000 3x0 20 10 0 400 0\n");
  EXPECT_FALSE(probe.ProcessMemory(&usage));
}

TEST(MemoryProbe, StrictParsers) {
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  16 kB\n", "MemTotal"), 16u * 1024);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotalX: 16 kB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  16 MB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  -16 kB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:16 kB\n", "MemTotal"), std::nullopt);
  EXPECT_EQ(kw::ParseKilobyteField("MemTotal:  99999999999999999999 kB", "MemTotal"),
            std::nullopt);
  EXPECT_EQ(kw::ParseMemoryLimit("max\n"), UINT64_MAX);
  EXPECT_EQ(kw::ParseMemoryLimit("4096"), 4096u);
  EXPECT_EQ(kw::ParseMemoryLimit(" 4096\n"), std::nullopt);
  EXPECT_EQ(kw::ParseMemoryLimit("4096\n\n"), std::nullopt);
  EXPECT_EQ(kw::ParseMemoryLimit(""), std::nullopt);
  EXPECT_EQ(kw::ParseStatmResident("1 2 3 4 5 6 7\n"), 2u);
  EXPECT_EQ(kw::ParseStatmResident("1 2 3 4 5 6\n"), std::nullopt);
  EXPECT_EQ(kw::ParseStatmResident("1  2 3 4 5 6 7\n"), std::nullopt);
}

TEST(MemoryProbe, TheSystemProbeReadsThisProcess) {
  KWSystemMemoryProbe probe;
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
  SetMemoryProbeOS(previous);
  EXPECT_NE(&GetMemoryProbeOS(), &fixed);
}

}  // namespace
