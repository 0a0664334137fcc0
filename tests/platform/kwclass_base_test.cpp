/*
 * Checks the reference counting of KWCBase through its two holders, KWCShdPtr and KWCObjPtr, and
 * through direct calls. Test objects add to an outside counter when destroyed, so a test can see
 * both that an object died and that it died once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/kwclass/base.h"

namespace {

// The counter lives in the test and is reached by pointer, so it can still be read after the
// object is gone.
struct Counted : KWCBase {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }
  int* deaths_;
};

TEST(KWCBaseTest, HoldersCountAndTheLastDeletes) {
  int deaths = 0;
  auto* object = new Counted(&deaths);
  {
    KWCShdPtr<Counted> first(object);
    EXPECT_EQ(object->GetReferenceCount(), 1);
    KWCShdPtr<Counted> second = first;
    KWCShdPtr<KWCBase> base = second;
    EXPECT_EQ(object->GetReferenceCount(), 3);
    // A move hands the reference over without counting, so the count stays at 3 and second is left
    // empty.
    KWCShdPtr<Counted> moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(object->GetReferenceCount(), 3);
    KWCShdPtr<Counted>& alias = first;
    first = alias;  // self-assignment keeps the reference
    EXPECT_EQ(object->GetReferenceCount(), 3);
    first.reset();
    base.reset();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(moved->GetReferenceCount(), 1);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(KWCBaseTest, DecReferenceCountDeletesAtZero) {
  int deaths = 0;
  auto* object = new Counted(&deaths);
  // A new object starts at 0, with no reference for its creator; the first increment answers 1.
  EXPECT_EQ(object->IncReferenceCount(), 1);
  EXPECT_EQ(object->IncReferenceCount(), 2);
  EXPECT_EQ(object->DecReferenceCount(), 1);
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(object->DecReferenceCount(), 0);
  EXPECT_EQ(deaths, 1);
}

TEST(KWCBaseTest, AssigningAHolderOfTheOnlyHolder) {
  // The object held by `outer` is kept alive only by a holder inside the object being dropped.
  struct Chain : KWCBase {
    explicit Chain(int* d) : deaths(d) {}
    ~Chain() override { ++*deaths; }
    KWCShdPtr<Chain> next;
    int* deaths;
  };
  int deaths = 0;
  KWCShdPtr<Chain> outer(new Chain(&deaths));
  outer->next.reset(new Chain(&deaths));
  // The source of this assignment lies inside the object it releases. The second object must gain
  // its new reference before the first is let go, or it would die along with next.
  outer = outer->next;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(outer->GetReferenceCount(), 1);
}

TEST(KWCBaseTest, ObjPtrOwnsAndShares) {
  int deaths = 0;
  KWCShdPtr<Counted> shared;
  {
    KWCObjPtr<Counted> owner(new Counted(&deaths));
    shared = owner.Share();
    EXPECT_EQ(owner->GetReferenceCount(), 2);
    KWCObjPtr<Counted> moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), shared.get());
  }
  EXPECT_EQ(deaths, 0);
  shared.reset();
  EXPECT_EQ(deaths, 1);
}

TEST(KWCBaseTest, ConcurrentHoldersDeleteExactlyOnce) {
  int deaths = 0;
  KWCShdPtr<Counted> root(new Counted(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The copy is captured on this thread, before root is reset, so the object can't die before a
    // thread starts. Unsynchronised counting would lose updates over 8 times 20000 copies and
    // resets.
    threads.emplace_back([copy = root]() mutable {
      for (int i = 0; i < 20000; ++i) {
        KWCShdPtr<Counted> local = copy;
        local.reset();
      }
    });
  }
  root.reset();  // the threads now hold the only references
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
