// The caching page: an amount typed in percent or megabytes, brought into range and confirmed
// above the recommended share, over a global cache manager with a fake memory size.

#include "palettes/caching_prefs_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/user_message.h"
#include "render/global_cache_manager.h"
#include "tests/palettes/prefs_page_fixture.h"
#include "tests/render/memory_doubles.h"
#include "tests/support/non_finite.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(CachingPrefsAmount, AmountsComeIntoRange) {
  struct Case {
    double amount;
    int32_t unit;
    uint64_t usable;
    bool apply;
    double share;
    bool clamped;
    double field;
  };
  // Megabyte rows divide by the usable size, here 1024 MB: 256 gives 0.25, while 4096 would give
  // 4, so the share is cut to 1.0 and the field goes back to 1024. With no usable size there is
  // nothing to divide by and apply is false. The field column is compared just where clamping is
  // expected.
  const Case cases[] = {
      {80, kCacheUnitPercent, kGiB, true, 0.8, false, 0},
      {150, kCacheUnitPercent, kGiB, true, 1.0, true, 100},
      {-5, kCacheUnitPercent, kGiB, true, 0.0, true, 0},
      {kNaN, kCacheUnitPercent, kGiB, true, 0.1, false, 0},  // an empty field counts as 10
      {256, kCacheUnitMegabytes, kGiB, true, 0.25, false, 0},
      {4096, kCacheUnitMegabytes, kGiB, true, 1.0, true, 1024},
      {-1, kCacheUnitMegabytes, kGiB, true, 0.0, true, 0},
      {256, kCacheUnitMegabytes, 0, false, 0.0, false, 0},  // no usable memory known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " unit " << c.unit << " of " << c.usable);
    const ZPCacheAmountEntry entry = EnterCacheAmount(c.amount, c.unit, c.usable);
    EXPECT_EQ(entry.apply, c.apply);
    EXPECT_DOUBLE_EQ(entry.share, c.share);
    EXPECT_EQ(entry.clamped, c.clamped);
    if (c.clamped) { EXPECT_DOUBLE_EQ(entry.field, c.field); }
  }
  // Starts from a float because the manager hands its share out as one. 0.871 lies above it and
  // still passes without a question, so the comparison leaves a little room; 0.88 is past it.
  const double recommended = static_cast<double>(0.87f);
  EXPECT_TRUE(CacheShareNeedsConfirmation(0.88, recommended));
  EXPECT_FALSE(CacheShareNeedsConfirmation(0.871, recommended));
  EXPECT_EQ(CacheQuestionMegabytes(recommended, 8 * kGiB), 7197);
  // A stored share outside 0..1, or not a number, shows clamped.
  EXPECT_DOUBLE_EQ(CacheAmountFromShare(1.5, kCacheUnitPercent, kGiB), 100.0);
  // Here not-a-number shows as 0, while typed into the field it counts as 10 percent.
  EXPECT_DOUBLE_EQ(CacheAmountFromShare(kNaN, kCacheUnitPercent, kGiB), 0.0);
  EXPECT_DOUBLE_EQ(CacheAmountFromShare(-2.0, kCacheUnitMegabytes, kGiB), 0.0);
  EXPECT_DOUBLE_EQ(CacheAmountFromShare(0.5, kCacheUnitMegabytes, kGiB), 512.0);
}

// Answers every question with `answer` and keeps the texts asked.
class AnsweringSink : public KWMessageSink {
 public:
  void Message(const std::string& text) override { messages.push_back(text); }
  void ScrollMessage(const std::string&, const std::string& text) override {
    messages.push_back(text);
  }
  int32_t Ask(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
  int32_t answer = 1;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
};

// Opens the page over a fresh global manager in a known state. The manager is a singleton, so it
// is deleted and made again around each test; otherwise one test's share and spill settings would
// reach the next.
class CachingPrefsPageTest : public PrefsPageFixture {
 protected:
  void SetUp() override {
    PrefsPageFixture::SetUp();
    previousSink_ = SetMessageSinkKW(&sink_);
    ZPGlobalCacheManager::DeleteInstance();
    cache_ = ZPGlobalCacheManager::Instantiate();
    ASSERT_NE(cache_, nullptr);
    // These three values are in place before the page opens, because they are what Revert brings
    // back later.
    cache_->SetMaxCacheUsage(0.5f);
    cache_->SetCacheToDiskPath("/spill");
    cache_->SetCacheToDiskRoom(1000.0f);
    page_ = std::make_unique<ZPCachingPrefsPalette>();
    Open(*page_);
  }
  void TearDown() override {
    PrefsPageFixture::TearDown();
    // The page goes before the manager it edits. The sink must be unhooked here, since sink_ dies
    // with the fixture and the global pointer would go on naming it.
    page_.reset();
    ZPGlobalCacheManager::DeleteInstance();
    SetMessageSinkKW(previousSink_);
  }

  // 8 GiB is 8192 MB, the base for the megabyte figures below: a share of 0.5 shows as 4096, and
  // 2048 typed gives 0.25.
  CacheMemoryProbe probe_{8 * kGiB};
  AnsweringSink sink_;
  KWMessageSink* previousSink_ = nullptr;
  ZPGlobalCacheManager* cache_ = nullptr;
  std::unique_ptr<ZPCachingPrefsPalette> page_;
};

TEST_F(CachingPrefsPageTest, PercentAboveTheRecommendedShareAsksFirst) {
  EXPECT_DOUBLE_EQ(Value(kCachingPrefsAmount), 50.0);
  // Typing is not acted on until the edit ends.
  Set(kCachingPrefsAmount, 80, kKWReasonDrag);
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 0.5f);
  Set(kCachingPrefsAmount, 80);
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 0.8f);
  EXPECT_TRUE(sink_.questions.empty());

  // 150 is cut to 100 before it is stored, and 100 is above 87, so the page asks; the sink answers
  // 1 and the full share goes in.
  Set(kCachingPrefsAmount, 150);
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 1.0f);
  EXPECT_DOUBLE_EQ(Value(kCachingPrefsAmount), 100.0);
  ASSERT_EQ(sink_.questions.size(), 1u);
  EXPECT_NE(sink_.questions[0].find("87%"), std::string::npos) << sink_.questions[0];
  EXPECT_NE(sink_.questions[0].find("7197 MB"), std::string::npos) << sink_.questions[0];

  // A refused 88 must leave no trace: the manager keeps 1.0 and the field returns from the typed
  // 88 to 100.
  sink_.answer = 0;
  Set(kCachingPrefsAmount, 88);
  EXPECT_EQ(sink_.questions.size(), 2u);
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 1.0f);
  EXPECT_DOUBLE_EQ(Value(kCachingPrefsAmount), 100.0);
}

TEST_F(CachingPrefsPageTest, MegabytesAndRevertAndDefaults) {
  Set(kCachingPrefsUnit, 2);
  EXPECT_EQ(page_->GetUnit(), kCacheUnitMegabytes);
  EXPECT_DOUBLE_EQ(Value(kCachingPrefsAmount), 4096.0);
  Set(kCachingPrefsAmount, 2048);
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 0.25f);
  EXPECT_DOUBLE_EQ(Value(kCachingPrefsAmount), 2048.0);

  // Defaults writes to the manager at once, yet the page still holds the values it opened with, so
  // Revert can restore all three.
  page_->Defaults();
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 0.87f);
  EXPECT_STREQ(cache_->GetCacheToDiskPath(), "");
  EXPECT_EQ(cache_->GetCacheToDiskRoom(), 0.0f);
  page_->Revert();
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 0.5f);
  EXPECT_STREQ(cache_->GetCacheToDiskPath(), "/spill");
  EXPECT_EQ(cache_->GetCacheToDiskRoom(), 1000.0f);
}

TEST_F(CachingPrefsPageTest, NoUsableMemoryLeavesMegabytesAlone) {
  probe_.usable = 0;
  ZPGlobalCacheManager::DeleteInstance();
  cache_ = ZPGlobalCacheManager::Instantiate();
  cache_->SetMaxCacheUsage(0.5f);
  Set(kCachingPrefsUnit, 2);
  // 300 MB cannot be turned into a share of nothing, so the edit is dropped and the field falls to
  // 0 instead of keeping the typed number.
  Set(kCachingPrefsAmount, 300);
  EXPECT_FLOAT_EQ(cache_->GetMaxCacheUsage(), 0.5f);
  EXPECT_DOUBLE_EQ(Value(kCachingPrefsAmount), 0.0);
  // A hand-edited share shows clamped, and stays stored until edited.
  Set(kCachingPrefsUnit, 1);
  cache_->SetMaxCacheUsage(std::numeric_limits<float>::quiet_NaN());
  page_->InitUI();
  EXPECT_DOUBLE_EQ(Value(kCachingPrefsAmount), 0.0);
  // Not-a-number equals nothing, itself included, so an ordinary comparison could not check this.
  EXPECT_TRUE(std::isnan(cache_->GetMaxCacheUsage()));
}

}  // namespace
