#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/descriptor.h"
#include "core/descriptor_manager.h"
#include "platform/kw/memory.h"
#include "render/cache_clock.h"
#include "render/cache_manager.h"
#include "render/cache_policy_lock.h"
#include "render/global_cache_manager.h"
#include "tests/render/memory_doubles.h"
#include "tests/support/host_app_fixture.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr int64_t kDayMs = 24 * 3600 * 1000;
const double kRecommended = static_cast<double>(0.87f);

ZPCacheID RectID(double frame, bool region = false) {
  ZPCacheID id;
  id.type = kPacketRect;
  id.time = {frame, 30.0};
  id.globalOptions = 9;
  if (region) id.region = {0, 0, 8, 8};
  return id;
}

// A fresh global cache manager over a fake probe.
class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZPGlobalCacheManager::DeleteInstance();
    global_ = ZPGlobalCacheManager::Instantiate();
    ASSERT_NE(global_, nullptr);
  }
  void TearDown() override { ZPGlobalCacheManager::DeleteInstance(); }

  CacheMemoryProbe probe_{64 * kMiB};
  ZPGlobalCacheManager* global_ = nullptr;
};

// ---- Settings ----

TEST(CachePolicySettings, DefaultsUnderTheClassBlock) {
  ZPDataBase db(0);
  ZPDataBase* previous = ZPDataBase::GetApplicationDataBase();
  ZPDataBase::SetApplicationDataBase(&db);
  ZPGlobalCacheManager::DeleteInstance();
  ZPGlobalCacheManager* global = ZPGlobalCacheManager::Instantiate();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->ClassID(), ZPClassID(0x2c8e2961u, 0x5ce0122cu));
  EXPECT_STREQ(global->ClassName(), "CacheManager");
  EXPECT_EQ(global->SuperClassID(), 1u);

  const ZPClassID id(0x2c8e2961u, 0x5ce0122cu);
  double* usage = db.FindOrAddEntry<double>(1, &id, "CacheManager", "MaxCacheUsage3", 0.0);
  EXPECT_EQ(*usage, 0.8700000047683716);
  EXPECT_EQ(*db.FindOrAddEntry<long>(1, &id, "CacheManager", "KeepInCashThreshold", 0), 5);
  EXPECT_STREQ(db.FindOrAddEntry<char[512]>(1, &id, "CacheManager", "CacheToDiskPath", "x"), "");
  EXPECT_EQ(*db.FindOrAddEntry<double>(1, &id, "CacheManager", "CacheToDiskRoom", 1.0), 0.0);

  // The fraction goes through single precision both ways, and lives in the database.
  global->SetMaxCacheUsage(0.3f);
  EXPECT_EQ(*usage, static_cast<double>(0.3f));
  EXPECT_EQ(global->GetMaxCacheUsage(), 0.3f);
  EXPECT_EQ(global->GetRecommendedCacheUsage(), 0.87f);
  ZPGlobalCacheManager::DeleteInstance();

  // Damaged values are mended when bound.
  *usage = std::numeric_limits<double>::quiet_NaN();
  *db.FindOrAddEntry<long>(1, &id, "CacheManager", "KeepInCashThreshold", 0) = -4;
  global = ZPGlobalCacheManager::Instantiate();
  EXPECT_EQ(*usage, kRecommended);
  EXPECT_EQ(global->GetKeepThreshold(), 0);
  ZPGlobalCacheManager::DeleteInstance();
  *usage = 3.0;
  global = ZPGlobalCacheManager::Instantiate();
  EXPECT_EQ(*usage, 1.0);
  ZPGlobalCacheManager::DeleteInstance();
  ZPDataBase::SetApplicationDataBase(previous);
}

TEST_F(PolicyTest, FlagsAndDiskSettings) {
  EXPECT_EQ(global_->IsDamageSuspended(), 0);
  global_->SuspendDamage();
  global_->SuspendDamage();
  global_->ResumeDamage();
  EXPECT_EQ(global_->IsDamageSuspended(), 1);
  global_->ResumeDamage();
  EXPECT_EQ(global_->IsDamageSuspended(), 0);

  EXPECT_FALSE(global_->IsCacheToDiskEnabled());
  global_->SetCacheToDiskRoom(2.5f);
  EXPECT_FALSE(global_->IsCacheToDiskEnabled());  // no folder
  const std::string longPath(700, 'p');
  global_->SetCacheToDiskPath(longPath.c_str());
  EXPECT_EQ(std::string(global_->GetCacheToDiskPath()), longPath.substr(0, 511));
  EXPECT_TRUE(global_->IsCacheToDiskEnabled());
  EXPECT_EQ(global_->GetCacheToDiskRoom(), 2.5f);
  EXPECT_FALSE(global_->GuarantyDiskSpace(100));
  global_->SetCacheToDiskPath(nullptr);
  EXPECT_FALSE(global_->IsCacheToDiskEnabled());
}

// ---- Limits ----

struct LimitCase {
  const char* name;
  uint64_t usable;
  float fraction;
  int32_t force;
  uint64_t expected;
};

class LimitTable : public PolicyTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTable, FractionOfTheUsableMemory) {
  const LimitCase& c = GetParam();
  probe_.usable = c.usable;
  global_->SetMaxCacheUsage(c.fraction);
  global_->ForceMaxCacheUsage(c.force);
  probe_.other = 0;
  probe_.countCache = false;
  EXPECT_EQ(global_->GetMaxUsableMemSize(), c.usable);
  // The forced maximum counts only while space is guaranteed: here a purge of everything
  // above the limit shows which limit was used.
  probe_.other = c.expected;
  global_->CheckCacheSize();
  EXPECT_EQ(global_->GetLastPurge().bytesWanted, 0u) << "purged at the limit itself";
  probe_.other = c.expected + 1;
  global_->CheckCacheSize();
  EXPECT_EQ(global_->GetLastPurge().bytesWanted, 1u);
  if (!c.force) {
    EXPECT_EQ(global_->GetAppMemLimit(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitTable,
    testing::Values(
        // Far above 32 bits, and never clamped.
        LimitCase{"EightGiBHalf", 8 * kGiB, 0.5f, 0, 4 * kGiB},
        LimitCase{"HundredGiBWhole", 100 * kGiB, 1.0f, 0, 100 * kGiB},
        LimitCase{"TooLowActsAsFivePercent", 20 * kGiB, 0.01f, 0, kGiB},
        LimitCase{"ForcedRaisesToRecommended", 100 * kMiB, 0.25f, 1,
                  static_cast<uint64_t>(100.0L * kMiB * static_cast<long double>(kRecommended))},
        LimitCase{"ForcedKeepsAHigherFraction", 100 * kMiB, 1.0f, 1, 100 * kMiB}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(PolicyTest, UsableMemoryIsReadOnce) {
  probe_.usable = 8 * kGiB;
  EXPECT_EQ(global_->GetMaxUsableMemSize(), 8 * kGiB);
  probe_.usable = 2 * kGiB;
  EXPECT_EQ(global_->GetMaxUsableMemSize(), 8 * kGiB);
}

TEST_F(PolicyTest, UsageIsTheLargerCounterOrZero) {
  probe_.countCache = false;
  probe_.other = 3 * kGiB;
  probe_.pagefile = 5 * kGiB;
  EXPECT_EQ(global_->GetAppMemUsage(), 5 * kGiB);
  probe_.readable = false;
  EXPECT_EQ(global_->GetAppMemUsage(), 0u);
}

TEST_F(PolicyTest, GuarantySpaceAsksForTheExcessIn64Bits) {
  probe_.usable = 88 * kGiB;
  global_->SetMaxCacheUsage(0.5f);
  probe_.countCache = false;
  probe_.other = 40 * kGiB;
  ASSERT_EQ(global_->GetAppMemLimit(), 44 * kGiB);

  EXPECT_EQ(global_->GuarantySpace(4 * kGiB), 1);  // exactly at the limit: no purge
  EXPECT_EQ(global_->GetLastPurge().bytesWanted, 0u);

  // Nothing to purge: the excess was asked for, and the answer is the truth.
  EXPECT_EQ(global_->GuarantySpace(6 * kGiB), 0);
  EXPECT_EQ(global_->GetLastPurge().bytesWanted, 2 * kGiB);
  EXPECT_EQ(global_->GetLastPurge().allocationSize, 6 * kGiB);
}

TEST_F(PolicyTest, GuarantySpaceSucceedsOnlyWithRoom) {
  probe_.usable = 1 * kMiB;
  global_->SetMaxCacheUsage(1.0f);
  ZPCacheManager cache;
  for (int32_t i = 0; i < 4; ++i) cache.AllocRectCacheEntry(RectID(i));
  const uint64_t cacheTotal = ZPCacheEntry::GetTotalSizeInRam();
  probe_.other = kMiB - cacheTotal;  // full to the byte

  // Room for 32 bytes is made from two rectangles.
  EXPECT_EQ(global_->GuarantySpace(32), 1);
  EXPECT_EQ(global_->GetLastPurge().freed, 32u);
  EXPECT_EQ(cache.GetNumEntries(), 2);

  // A held entry cannot be purged: the room is not there, and the answer says so.
  const ZPCacheID kept = RectID(2);
  KWCShdPtr<ZPCacheEntry> held = cache.GetPacket(&kept);
  ASSERT_TRUE(held);
  probe_.other = kMiB - ZPCacheEntry::GetTotalSizeInRam();
  EXPECT_EQ(global_->GuarantySpace(48), 0);
  EXPECT_EQ(cache.GetNumEntries(), 1);
  EXPECT_TRUE(cache.GetPacket(&kept));
}

TEST_F(PolicyTest, UnreadableCountersPurgeOnlyForAnAllocationAboveTheLimit) {
  probe_.usable = 1 * kMiB;
  global_->SetMaxCacheUsage(1.0f);
  probe_.readable = false;
  ZPCacheManager cache;
  cache.AllocRectCacheEntry(RectID(1));
  global_->CheckCacheSize();
  EXPECT_EQ(global_->GuarantySpace(kMiB), 1);
  EXPECT_EQ(cache.GetNumEntries(), 1);
  EXPECT_EQ(global_->GuarantySpace(kMiB + 1), 0);
  EXPECT_EQ(global_->GetLastPurge().bytesWanted, 1u);
  EXPECT_EQ(cache.GetNumEntries(), 0);
}

TEST_F(PolicyTest, CheckCacheSizeTrimsOnlyTheExcess) {
  probe_.usable = 1 * kMiB;
  global_->SetMaxCacheUsage(1.0f);
  ZPCacheManager cache;
  for (int32_t i = 0; i < 10; ++i) cache.AllocTransferLutCacheEntry(RectID(i));
  probe_.other = kMiB - ZPCacheEntry::GetTotalSizeInRam();
  global_->CheckCacheSize();
  EXPECT_EQ(cache.GetNumEntries(), 10);
  probe_.other += 1000;  // two LUTs of 512 bytes cover it
  global_->CheckCacheSize();
  EXPECT_EQ(cache.GetNumEntries(), 8);
  probe_.other += kMiB;  // more than all of them: every one goes
  global_->CheckCacheSize();
  EXPECT_EQ(cache.GetNumEntries(), 0);
}

// The preference stays the ceiling; under it the caches take no more than half (the fraction)
// of what the system has available and what they hold, and make way when another program
// takes what was available.
TEST_F(PolicyTest, TheBudgetFollowsWhatTheSystemHasAvailable) {
  probe_.usable = 1 * kGiB;
  global_->SetMaxCacheUsage(0.5f);
  ZPCacheManager cache;
  for (int32_t i = 0; i < 10; ++i) cache.AllocTransferLutCacheEntry(RectID(i));
  const uint64_t held = ZPCacheEntry::GetTotalSizeInRam();
  probe_.other = 100 * kMiB;
  probe_.available = static_cast<int64_t>(2 * held);
  EXPECT_EQ(global_->GetAppMemLimit(), kGiB / 2);
  EXPECT_EQ(global_->GetAppMemBudget(), 100 * kMiB + 3 * held / 2);
  global_->CheckCacheSize();
  EXPECT_EQ(cache.GetNumEntries(), 10);

  probe_.available = 0;
  global_->CheckCacheSize();
  EXPECT_EQ(cache.GetNumEntries(), 5);
  EXPECT_EQ(global_->GuarantySpace(held), 0) << "no room for more than half of what they hold";

  probe_.available = -1;
  EXPECT_EQ(global_->GetAppMemBudget(), kGiB / 2) << "unknown: the preference alone";
}

// A probe whose readings may be kept for a while, counting how often it is read. The while
// is a day, so only the test's own clock moves expire a reading.
class KeptReadingProbe : public CacheMemoryProbe {
 public:
  static constexpr int64_t kLifetimeMs = kDayMs;
  using CacheMemoryProbe::CacheMemoryProbe;
  bool ProcessMemory(KWProcessMemory* usage) override {
    ++reads;
    return CacheMemoryProbe::ProcessMemory(usage);
  }
  int64_t ReadingLifetimeMs() const override { return kLifetimeMs; }
  int32_t reads = 0;
};

TEST_F(PolicyTest, AKeptReadingStillPurgesWhenTheRoomRunsOut) {
  KeptReadingProbe probe(1 * kMiB);
  global_->SetMaxCacheUsage(1.0f);
  ZPCacheManager cache;
  probe.other = kMiB - 4 * ZPRectCacheEntry::kSize;  // room for four rectangles

  // One reading serves the four: each grant is added to it.
  for (int32_t i = 0; i < 4; ++i) cache.AllocRectCacheEntry(RectID(i));
  EXPECT_EQ(probe.reads, 1);
  EXPECT_EQ(cache.GetNumEntries(), 4);

  // The fifth does not fit the estimate: a fresh reading finds the caches full and purges.
  cache.AllocRectCacheEntry(RectID(4));
  EXPECT_EQ(probe.reads, 3);  // before and after the purge
  EXPECT_EQ(global_->GetLastPurge().entriesFreed, 1);
  EXPECT_EQ(cache.GetNumEntries(), 4);
  EXPECT_EQ(ZPCacheEntry::GetTotalSizeInRam(), 4 * ZPRectCacheEntry::kSize);

  // Room freed meanwhile is not in the estimate: a fresh reading finds it.
  cache.FlushAll();
  cache.AllocRectCacheEntry(RectID(5));
  EXPECT_EQ(probe.reads, 4);
  cache.AllocRectCacheEntry(RectID(6));
  EXPECT_EQ(probe.reads, 4);
  // Once the kept reading has expired, the next guarantee reads again, room or not.
  AdvanceCacheClockMs(KeptReadingProbe::kLifetimeMs);
  cache.AllocRectCacheEntry(RectID(7));
  EXPECT_EQ(probe.reads, 5);
  EXPECT_EQ(cache.GetNumEntries(), 3);

  // A check of the size always reads, so other memory users' growth is trimmed at once.
  probe.other += 2 * ZPRectCacheEntry::kSize;
  global_->CheckCacheSize();
  EXPECT_EQ(probe.reads, 6);
  EXPECT_EQ(cache.GetNumEntries(), 2);

  // Unreadable counters are never kept.
  probe.readable = false;
  AdvanceCacheClockMs(KeptReadingProbe::kLifetimeMs);
  EXPECT_EQ(global_->GuarantySpace(1), 1);
  EXPECT_EQ(global_->GuarantySpace(1), 1);
  EXPECT_EQ(probe.reads, 8);
}

// ---- Purge order ----

struct EntrySpec {
  const char* name;
  int32_t manager;  // 0 or 1
  double frame;
  int64_t ageMs;
  int32_t lookups = 0;
  bool region = false;
  bool held = false;
};

struct OrderCase {
  const char* name;
  std::vector<EntrySpec> entries;
  int32_t priority = 0;  // of manager 1
  bool ignore = false;
  std::vector<std::string> order;  // the purge order; held entries are never purged
};

class PurgeOrderTable : public HostAppTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(PurgeOrderTable, UnprotectedOldestFirst) {
  const OrderCase& c = GetParam();
  CacheMemoryProbe probe(1 * kMiB);
  ZPGlobalCacheManager::DeleteInstance();
  RecordingHost host;
  host.SetPlayRange(10.0, 20.0);
  ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance();
  ASSERT_NE(global, nullptr);
  global->SetMaxCacheUsage(1.0f);
  global->IgnoreFlushPriority(c.ignore ? 1 : 0);

  ZPCacheManager managers[2];
  managers[1].SetFlushPriority(c.priority);
  ZPGlobalCacheManager::Guard guard;  // the lookups count for the current render

  // Oldest made first; each is released at once (unless held), then the clock moves on.
  std::vector<EntrySpec> specs = c.entries;
  std::stable_sort(specs.begin(), specs.end(),
                   [](const EntrySpec& a, const EntrySpec& b) { return a.ageMs > b.ageMs; });
  std::map<std::string, uint32_t> ids;
  std::vector<KWCShdPtr<ZPCacheEntry>> held;
  for (size_t i = 0; i < specs.size(); ++i) {
    const EntrySpec& spec = specs[i];
    ZPCacheManager& manager = managers[spec.manager];
    const ZPCacheID id = RectID(spec.frame, spec.region);
    for (int32_t n = 0; n < spec.lookups; ++n) manager.GetPacket(&id);  // misses count too
    KWCShdPtr<ZPCacheEntry> entry = manager.AllocRectCacheEntry(id);
    ASSERT_TRUE(entry);
    ids[spec.name] = entry->GetUniqueID();
    if (spec.held) held.push_back(entry);
    entry.reset();
    const int64_t next = i + 1 < specs.size() ? specs[i + 1].ageMs : 0;
    AdvanceCacheClockMs(spec.ageMs - next);
  }

  auto present = [&] {
    std::map<uint32_t, std::string> names;
    for (const auto& [name, unique] : ids) names[unique] = name;
    std::vector<std::string> found;
    for (ZPCacheManager& manager : managers)
      manager.ForEachEntry([&](const KWCShdPtr<ZPCacheEntry>& entry) {
        found.push_back(names[entry->GetUniqueID()]);
      });
    std::sort(found.begin(), found.end());
    return found;
  };
  // Each check asks for one byte more than the limit: exactly one entry goes.
  std::vector<std::string> purged;
  for (size_t step = 0; step <= c.order.size(); ++step) {
    const std::vector<std::string> before = present();
    probe.other = kMiB - ZPCacheEntry::GetTotalSizeInRam() + 1;
    global->CheckCacheSize();
    const std::vector<std::string> after = present();
    std::vector<std::string> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    ASSERT_LE(gone.size(), 1u);
    if (gone.empty()) break;
    purged.push_back(gone[0]);
  }
  EXPECT_EQ(purged, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PurgeOrderTable,
    testing::Values(
        OrderCase{"OldestFirst",
                  {{"a", 0, 1, 300}, {"b", 1, 2, 200}, {"c", 0, 3, 100}},
                  0, false, {"a", "b", "c"}},
        OrderCase{"RequestedAboveTheThresholdLast",
                  {{"a", 0, 1, 300, 6}, {"b", 0, 2, 200}, {"c", 0, 3, 100, 5}},
                  0, false, {"b", "c", "a"}},
        OrderCase{"PlayRangeFramesOfTheCurrentView",
                  {{"a", 1, 15, 300},
                   {"b", 1, 15, 250, 0, true},
                   {"c", 1, 30, 200},
                   {"d", 0, 15, 100}},
                  4, false, {"b", "c", "d", "a"}},
        OrderCase{"PlayRangeOnlyForPriorityFour",
                  {{"a", 1, 15, 300}, {"b", 0, 2, 100}},
                  3, false, {"a", "b"}},
        // Ages beyond 12.4 days wrapped a 32-bit key behind the protected entries.
        OrderCase{"VeryOldEntriesStillGoFirst",
                  {{"p", 0, 1, 20 * kDayMs, 6}, {"u", 0, 2, 13 * kDayMs}, {"v", 0, 3, 1}},
                  0, false, {"u", "v", "p"}},
        OrderCase{"IgnoreFlushPriorityProtectsNothing",
                  {{"a", 1, 15, 300},
                   {"b", 1, 16, 250, 9},
                   {"c", 1, 30, 200},
                   {"d", 0, 15, 100}},
                  4, true, {"a", "b", "c", "d"}},
        OrderCase{"HeldEntriesAreNeverPurged",
                  {{"a", 0, 1, 300, 0, false, true}, {"b", 0, 2, 100}},
                  0, false, {"b"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// ---- The failure handler ----

TEST_F(PolicyTest, HandlerFreesForARetryAndRefusesWhenNothingGoes) {
  ZPCacheManager cache;
  for (int32_t i = 0; i < 3; ++i) cache.AllocTransferLutCacheEntry(RectID(i));

  // A failed platform allocation purges and is retried.
  InjectAllocFailureKW(1);
  void* block = AllocMemKW(600, 0);
  EXPECT_NE(block, nullptr);
  FreeMemKW(block);
  EXPECT_EQ(cache.GetNumEntries(), 1);  // 600 bytes take two LUTs
  EXPECT_EQ(global_->GetLastPurge().allocationSize, 600u);

  // operator new's handler returns after freeing, and throws when nothing can go.
  std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  EXPECT_NO_THROW(handler());
  EXPECT_EQ(cache.GetNumEntries(), 0);
  EXPECT_THROW(handler(), std::bad_alloc);

  InjectAllocFailureKW(1);
  EXPECT_EQ(AllocMemKW(600, 0), nullptr);
  InjectAllocFailureKW(0);
}

TEST_F(PolicyTest, HandlerAnswersZeroUnderTheLockAndAfterShutDown) {
  ZPCacheManager cache;
  cache.AllocRectCacheEntry(RectID(1));
  {
    ZPCacheLock lock;
    EXPECT_EQ(ZPGlobalCacheManager::AllocFailureCallBack(16), 0);
  }
  EXPECT_EQ(cache.GetNumEntries(), 1);
  EXPECT_EQ(ZPGlobalCacheManager::AllocFailureCallBack(16), 1);
  EXPECT_EQ(cache.GetNumEntries(), 0);

  cache.AllocRectCacheEntry(RectID(2));
  const std::new_handler ours = std::get_new_handler();
  ZPGlobalCacheManager::DeleteInstance();
  EXPECT_EQ(ZPGlobalCacheManager::AllocFailureCallBack(16), 0);
  EXPECT_EQ(cache.GetNumEntries(), 1);
  // Shut-down took its handler out of operator new.
  EXPECT_NE(std::get_new_handler(), ours);
}

// A plug-in descriptor that keeps memory of its own.
class HoardingDescriptor : public ZPDescriptor {
 public:
  HoardingDescriptor(uint32_t flags, int32_t chunks, int32_t* asked)
      : chunks_(chunks), asked_(asked) {
    SetFlags(flags);
  }
  ZPClassID ClassID() const override { return ZPClassID(0x1234u, GetFlags()); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "Hoarder"; }
  uint32_t PurgeMemory(uint32_t amount) override {
    ++*asked_;
    if (chunks_ == 0) return 0;
    --chunks_;
    return amount;
  }

 private:
  int32_t chunks_;
  int32_t* asked_;
};

TEST_F(PolicyTest, PluginsGiveBackWhatTheCachesCannot) {
  probe_.usable = 1 * kMiB;
  global_->SetMaxCacheUsage(1.0f);
  probe_.countCache = false;
  int32_t hoarderAsked = 0;
  int32_t otherAsked = 0;
  ZPDescriptorManager descriptors;
  descriptors.AddDescriptor(std::make_unique<HoardingDescriptor>(0, 10, &otherAsked));
  descriptors.AddDescriptor(std::make_unique<HoardingDescriptor>(1, 10, &hoarderAsked));
  ZPCacheManager cache;
  cache.AllocRectCacheEntry(RectID(1));
  probe_.other = kMiB;

  // 10,000 bytes wanted: the rectangle's 16, then three chunks of 4096.
  global_->GuarantySpace(10000);
  EXPECT_EQ(global_->GetLastPurge().entriesFreed, 1);
  EXPECT_EQ(global_->GetLastPurge().freed, 16u + 3 * 4096u);
  EXPECT_EQ(hoarderAsked, 3);
  EXPECT_EQ(otherAsked, 0);
}

}  // namespace
