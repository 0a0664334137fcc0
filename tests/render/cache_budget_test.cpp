// The memory bound under random load: whatever renders, lookups, flushes, node deletions and
// other memory use do, the process stays within the cache budget as long as what clients
// hold and the rest of the process together stay under half of it; held pixels stay intact;
// and a purge never takes a protected entry while an unprotected purgeable one remains.
//
// Every run is seeded; a failure names its seed. A worker thread releases entries handed to
// it while the main thread goes on (the ThreadSanitizer build runs this test too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "tests/render/memory_doubles.h"
#include "tests/support/host_app_fixture.h"

namespace {

constexpr uint64_t kUsable = 8 << 20;
constexpr uint64_t kBudget = kUsable / 2;  // "MaxCacheUsage3" 0.5

// Releases the entries it is handed, on its own thread, a few at a time.
class ReleasingWorker {
 public:
  explicit ReleasingWorker(std::atomic<uint64_t>* heldBytes)
      : heldBytes_(heldBytes), thread_([this] { Run(); }) {}
  ~ReleasingWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  ReleasingWorker(const ReleasingWorker&) = delete;
  ReleasingWorker& operator=(const ReleasingWorker&) = delete;

  void Hand(KWCShdPtr<ZPCacheEntry> entry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(entry));
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      KWCShdPtr<ZPCacheEntry> entry = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      const uint64_t size = entry->GetAllocatedSize();
      std::this_thread::yield();
      entry.reset();
      heldBytes_->fetch_sub(size);
      lock.lock();
    }
  }

  std::atomic<uint64_t>* heldBytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<KWCShdPtr<ZPCacheEntry>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

struct Held {
  KWCShdPtr<ZPCacheEntry> entry;
  uint8_t pattern;
};

// One purgeable-or-not entry as the test sees it before a step that may purge.
struct Seen {
  bool purgeable;
  bool isProtected;
};

class BudgetRun {
 public:
  BudgetRun(uint32_t seed, CacheMemoryProbe& probe, ZPHostApp& host)
      : random_(seed), probe_(probe), host_(host), global_(*ZPGlobalCacheManager::GetInstance()) {
    for (int32_t i = 0; i < 4; ++i) managers_.push_back(std::make_unique<ZPCacheManager>());
  }

  void Run(int32_t steps) {
    for (int32_t step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      Step();
      CheckBound();
      CheckHeldPixels();
    }
  }

  // Entries the purge took, and the highest usage seen: a run that never comes near the
  // budget proves nothing.
  int64_t Purged() const { return purged_; }
  uint64_t HighestUsage() const { return highest_; }

  ~BudgetRun() {
    held_.clear();
    managers_.clear();
  }

 private:
  int32_t Pick(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random_); }
  bool Chance(int32_t percent) { return Pick(100) < percent; }

  uint64_t HeldAndOther() const { return heldBytes_.load() + probe_.other.load(); }

  void Step() {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        Render(1 + Pick(3));
        break;
      case 4:
        Flush();
        break;
      case 5:
        ReleaseOrHand();
        break;
      case 6:
        ChangeOtherUse();
        break;
      case 7:
        ReplaceNode();
        break;
      case 8:
        managers_[Pick(int32_t(managers_.size()))]->SetFlushPriority(Pick(5));
        if (Chance(30)) {
          const double start = Pick(40);
          host_.SetPlayRange(start, start + Pick(20));
        }
        break;
      default:
        if (Chance(20)) global_.SetCachingEnabled(global_.IsCachingEnabled() ? 0 : 1);
        if (Chance(10)) global_.IgnoreFlushPriority(global_.IsIgnoringFlushPriority() ? 0 : 1);
        break;
    }
  }

  ZPCacheID RandomID() {
    ZPCacheID id;
    const int32_t kind = Pick(10);
    id.type = kind < 6 ? kPacketBitmap : kind < 7 ? kPacketTransferLut : kind < 8 ? kPacketRect
              : kind < 9 ? static_cast<ZPPacketType>(4 + Pick(15)) : kPacketRLACamera;
    id.time = {static_cast<double>(Pick(60)), 30.0};
    id.globalOptions = 9;
    id.width = 1 + Pick(256);
    id.height = 1 + Pick(256);
    if (Chance(15)) id.region = {Pick(8), Pick(8), 1 + Pick(8), 1 + Pick(8)};
    return id;
  }

  // Nested renders: each looks up a few identities again and again, and allocates (and
  // fills) what it misses.
  void Render(int32_t depth) {
    ZPGlobalCacheManager::Guard guard;
    ZPCacheManager& manager = *managers_[Pick(int32_t(managers_.size()))];
    const int32_t ids = 1 + Pick(3);
    for (int32_t i = 0; i < ids; ++i) {
      const ZPCacheID id = RandomID();
      const int32_t lookups = 1 + Pick(8);
      for (int32_t n = 0; n < lookups; ++n) {
        KWCShdPtr<ZPCacheEntry> found = manager.GetPacket(&id);
        if (!found) Allocate(manager, id);
      }
      if (depth > 1 && Chance(50)) Render(depth - 1);
    }
  }

  void Allocate(ZPCacheManager& manager, const ZPCacheID& id) {
    ZPOutputMetrics metrics;
    metrics.width = id.width;
    metrics.height = id.height;
    const std::map<uint32_t, Seen> before = Snapshot();
    KWCShdPtr<ZPCacheEntry> entry = manager.AllocCacheEntry(id, metrics);
    ASSERT_TRUE(entry);
    CheckPurgeOrder(before, entry->GetUniqueID());
    CheckBound();
    const uint64_t size = entry->GetAllocatedSize();
    if (HeldAndOther() + size >= kBudget / 2 || !Chance(25)) return;
    const uint8_t pattern = static_cast<uint8_t>(1 + Pick(250));
    if (auto bitmap = CacheEntryCast<ZPBitmapCacheEntry>(entry))
      std::memset(bitmap->GetBitmap()->data, pattern, size);
    heldBytes_ += size;
    held_.push_back(Held{entry, pattern});
  }

  void Flush() {
    ZPCacheManager& manager = *managers_[Pick(int32_t(managers_.size()))];
    switch (Pick(4)) {
      case 0:
        if (!held_.empty()) manager.Flush(held_[Pick(int32_t(held_.size()))].entry);
        break;
      case 1:
        manager.FlushSelective(
            [](const ZPCacheID& id, void*) -> int32_t { return int32_t(id.time.value) % 3 == 0; },
            nullptr);
        break;
      case 2:
        manager.FlushAll();
        break;
      default:
        if (Chance(20)) global_.FlushAll();
        break;
    }
  }

  void ReleaseOrHand() {
    if (held_.empty()) return;
    const size_t index = Pick(int32_t(held_.size()));
    Held taken = std::move(held_[index]);
    held_.erase(held_.begin() + index);
    if (Chance(50)) {
      worker_.Hand(std::move(taken.entry));  // the worker takes the size off when it lets go
      return;
    }
    const uint64_t size = taken.entry->GetAllocatedSize();
    taken.entry.reset();
    heldBytes_ -= size;
  }

  // Other memory users grow or shrink; the policy is told to check.
  void ChangeOtherUse() {
    const uint64_t room = kBudget / 2 - std::min(kBudget / 2, heldBytes_.load());
    const std::map<uint32_t, Seen> before = Snapshot();
    probe_.other = room == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, room - 1)(random_);
    global_.CheckCacheSize();
    CheckPurgeOrder(before, 0);
  }

  void ReplaceNode() {
    const size_t index = Pick(int32_t(managers_.size()));
    managers_[index] = std::make_unique<ZPCacheManager>();
  }

  bool IsProtected(const ZPCacheManager& manager, const ZPCacheEntry& entry) const {
    if (global_.IsIgnoringFlushPriority()) return false;
    const ZPCacheID& id = entry.GetCacheID();
    if (manager.GetFlushPriority() == 4 && !id.HasRegion() &&
        host_.GetPlayRangeStart() <= id.time.value && id.time.value <= host_.GetPlayRangeEnd())
      return true;
    return manager.CountRequests(id) > uint32_t(global_.GetKeepThreshold());
  }

  std::map<uint32_t, Seen> Snapshot() const {
    std::map<uint32_t, Seen> seen;
    for (const auto& manager : managers_)
      manager->ForEachEntry([&](const KWCShdPtr<ZPCacheEntry>& entry) {
        // The reference passed in is the manager's own: a count of 1 means nobody else.
        seen[entry->GetUniqueID()] =
            Seen{entry->GetReferenceCount() == 1, IsProtected(*manager, *entry)};
      });
    return seen;
  }

  void CheckPurgeOrder(const std::map<uint32_t, Seen>& before, uint32_t added) {
    const std::map<uint32_t, Seen> after = Snapshot();
    bool protectedPurged = false;
    bool unprotectedLeft = false;
    for (const auto& [unique, seen] : before) {
      const bool gone = !after.count(unique);
      if (gone) ++purged_;
      if (gone && seen.isProtected) protectedPurged = true;
      if (!gone && seen.purgeable && !seen.isProtected && unique != added) unprotectedLeft = true;
    }
    EXPECT_FALSE(protectedPurged && unprotectedLeft)
        << "a protected entry went while an unprotected purgeable one stayed";
  }

  void CheckBound() {
    const uint64_t usage = ZPCacheEntry::GetTotalSizeInRam() + probe_.other.load();
    highest_ = std::max(highest_, usage);
    ASSERT_LE(usage, kBudget) << "held " << heldBytes_.load() << ", other " << probe_.other;
  }

  void CheckHeldPixels() {
    for (const Held& held : held_) {
      auto bitmap = CacheEntryCast<ZPBitmapCacheEntry>(held.entry);
      if (!bitmap) continue;
      const uint8_t* data = bitmap->GetBitmap()->data;
      const uint64_t size = bitmap->GetAllocatedSize();
      ASSERT_NE(data, nullptr);
      ASSERT_EQ(data[0], held.pattern);
      ASSERT_EQ(data[size / 2], held.pattern);
      ASSERT_EQ(data[size - 1], held.pattern);
    }
  }

  std::mt19937 random_;
  CacheMemoryProbe& probe_;
  ZPHostApp& host_;
  ZPGlobalCacheManager& global_;
  std::atomic<uint64_t> heldBytes_{0};
  std::vector<std::unique_ptr<ZPCacheManager>> managers_;
  std::vector<Held> held_;
  int64_t purged_ = 0;
  uint64_t highest_ = 0;
  // Last member: it ends (and lets go of what it holds) before the managers go.
  ReleasingWorker worker_{&heldBytes_};
};

class CacheBudgetTest : public HostAppTest {};

TEST_F(CacheBudgetTest, RandomLoadStaysWithinTheBudget) {
  CacheMemoryProbe probe(kUsable);
  ZPGlobalCacheManager::DeleteInstance();
  RecordingHost host;
  ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance();
  ASSERT_NE(global, nullptr);
  global->SetMaxCacheUsage(0.5f);
  ASSERT_EQ(global->GetAppMemLimit(), kBudget);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    probe.other = 0;
    {
      BudgetRun run(seed, probe, host);
      run.Run(1000);
      // When the worker lets go of entries decides how close each step comes to the budget, so
      // a run may end before its first purge; it then goes on, every step checked as before,
      // until a purge has happened.
      for (int32_t more = 0; more < 50 && run.Purged() == 0 && !HasFatalFailure(); ++more)
        run.Run(100);
      EXPECT_GT(run.Purged(), 0) << "highest " << run.HighestUsage() << " of " << kBudget;
      EXPECT_GT(run.HighestUsage(), kBudget * 3 / 4);
    }
    if (HasFatalFailure()) return;
  }
}

}  // namespace
