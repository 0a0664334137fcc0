#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kwclass/dependency_node.h"

namespace {

// A node that writes its name into a shared log when a node it depends on fires, and may run
// an action then.
class Node : public KWCDependencyNode {
 public:
  Node(char name, std::string* log) : name_(name), log_(log) {}
  void Notify(KWCHook*) override {
    *log_ += name_;
    if (action) action();
  }
  std::function<void()> action;

 private:
  char name_;
  std::string* log_;
};

// A plain observer of a node's hook.
struct Plain : KWCObserverBase {
  explicit Plain(std::string* log) : log(log) {}
  void Notify(KWCHook*) override { *log += 'p'; }
  std::string* log;
};

TEST(KWCDependencyNodeTest, EdgesOnBothSidesCyclesRefusedAndFiringOrder) {
  std::string log;
  Node source('s', &log), a('a', &log), b('b', &log);
  Plain plain(&log);
  EXPECT_TRUE(b.AddDependency(&source));
  EXPECT_TRUE(a.AddDependency(&source));
  EXPECT_TRUE(a.AddDependency(&source));  // already there
  source.AttachObserver(&plain);
  EXPECT_EQ(source.GetDependentCount(), 2u);
  EXPECT_EQ(a.GetDependencies(), std::vector<KWCDependencyNode*>{&source});
  // b reads a, which reads source: source may read neither of them.
  EXPECT_TRUE(b.AddDependency(&a));
  EXPECT_FALSE(source.AddDependency(&b));
  EXPECT_FALSE(source.AddDependency(&source));
  EXPECT_FALSE(source.AddDependency(nullptr));
  EXPECT_TRUE(b.Reaches(&source));
  EXPECT_FALSE(source.Reaches(&b));

  // Plain observers first, then the dependents in the order their edges were made; a fired
  // node's Notify does not fire it in turn.
  static_cast<KWCHook&>(source).FireNotifications();
  EXPECT_EQ(log, "pba");

  a.RemoveAllDependencies();
  EXPECT_FALSE(a.DependsOn(&source));
  EXPECT_EQ(source.GetDependentCount(), 1u);
  log.clear();
  source.FireNotifications();
  EXPECT_EQ(log, "pb");
}

TEST(KWCDependencyNodeTest, DependentsDroppedOrAddedDuringAFiring) {
  std::string log;
  Node source('s', &log), a('a', &log), c('c', &log), late('l', &log);
  auto b = std::make_unique<Node>('b', &log);
  auto d = std::make_unique<Node>('d', &log);
  const std::vector<KWCDependencyNode*> readers{&a, b.get(), &c, d.get()};
  for (KWCDependencyNode* reader : readers) ASSERT_TRUE(reader->AddDependency(&source));
  a.action = [&] {
    b.reset();                     // destroyed before its turn
    c.RemoveDependency(&source);   // its edge dropped before its turn
    late.AddDependency(&source);   // first told by the next firing
  };
  source.FireNotifications();
  EXPECT_EQ(log, "ad");
  log.clear();
  a.action = nullptr;
  source.FireNotifications();
  EXPECT_EQ(log, "adl");
  EXPECT_EQ(source.GetDependentCount(), 3u);
}

TEST(KWCDependencyNodeTest, ANodeDestroyedWhileItFiresStopsTheFiring) {
  std::string log;
  auto source = std::make_unique<Node>('s', &log);
  Node a('a', &log), b('b', &log);
  ASSERT_TRUE(a.AddDependency(source.get()));
  ASSERT_TRUE(b.AddDependency(source.get()));
  a.action = [&] { source.reset(); };
  source->FireNotifications();
  EXPECT_EQ(log, "a");
  EXPECT_TRUE(a.GetDependencies().empty());
  EXPECT_TRUE(b.GetDependencies().empty());
}

TEST(KWCDependencyNodeTest, NestedFiringsEachTellEveryDependentOnce) {
  std::string log;
  Node source('s', &log), a('a', &log), b('b', &log);
  ASSERT_TRUE(a.AddDependency(&source));
  ASSERT_TRUE(b.AddDependency(&source));
  int depth = 0;
  a.action = [&] {
    if (depth++ == 0) source.FireNotifications();
  };
  source.FireNotifications();
  EXPECT_EQ(log, "aabb");
}

}  // namespace
