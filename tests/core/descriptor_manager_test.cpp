/*
 * Exercises the descriptor registry through its public calls: descriptors go in with AddDescriptor
 * and come back through EnumDescriptors, which hands each match to a listener. One listener merely
 * collects what it is given, the other adds to the registry from inside the callback. A second
 * live registry throws, so each test that needs one builds it on the stack and it is gone before
 * the next test starts.
 */
#include "core/descriptor_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kwclass/assert_fail.h"
#include "tests/core/test_descriptors.h"

namespace {

// Keeps the pointers in callback order, so comparing with an expected vector checks order as well
// as membership.
class Collector : public ZPDescriptorManager::odListener {
 public:
  void OnFoundDescriptor(ZPDescriptor* desc) override { found.push_back(desc); }
  std::vector<ZPDescriptor*> found;
};

TEST(DescriptorManagerTest, GetManagerAnswersTheOneRegistryOrNull) {
  EXPECT_EQ(ZPDescriptorManager::GetManager(), nullptr);
  {
    ZPDescriptorManager registry;
    EXPECT_EQ(ZPDescriptorManager::GetManager(), &registry);
    // The failed construction must leave the published pointer alone, which the next line checks.
    EXPECT_THROW(ZPDescriptorManager second, KWAssertFail);
    EXPECT_EQ(ZPDescriptorManager::GetManager(), &registry);
  }
  EXPECT_EQ(ZPDescriptorManager::GetManager(), nullptr);
}

TEST(DescriptorManagerTest, EnumeratesMatchesInRegistrationOrder) {
  ZPDescriptorManager registry;
  ZPDescriptor* blur = registry.AddDescriptor(std::make_unique<TestOperatorDesc>("Blur"));
  ZPDescriptor* general = registry.AddDescriptor(std::make_unique<TestGeneralDesc>("Blur"));
  ZPDescriptor* glow = registry.AddDescriptor(std::make_unique<TestOperatorDesc>("Glow"));
  EXPECT_EQ(registry.AddDescriptor(nullptr), nullptr);
  EXPECT_EQ(registry.DescriptorCount(), 3u);

  struct Case {
    uint32_t superClass;
    ZPClassID id;
    std::vector<ZPDescriptor*> expected;
  };
  // A zero super-class and a zero id each match anything. Given real values, both must match, so
  // blur's id under kSuperClassGeneral finds nothing.
  const Case cases[] = {
      {0, ZPClassID(0, 0), {blur, general, glow}},
      {kSuperClassOperatorDesc, ZPClassID(0, 0), {blur, glow}},
      {kSuperClassOperatorDesc, glow->ClassID(), {glow}},
      {0, general->ClassID(), {general}},
      {kSuperClassGeneral, blur->ClassID(), {}},
      {kSuperClassViewDesc, ZPClassID(0, 0), {}},
  };
  for (const Case& c : cases) {
    Collector collector;
    registry.EnumDescriptors(&collector, c.superClass, c.id);
    EXPECT_EQ(collector.found, c.expected) << "super-class " << c.superClass;
  }
}

TEST(DescriptorManagerTest, DescriptorsRegisteredDuringAnEnumerationAreNotVisited) {
  ZPDescriptorManager registry;
  registry.AddDescriptor(std::make_unique<TestOperatorDesc>("Blur"));

  class Adder : public ZPDescriptorManager::odListener {
   public:
    explicit Adder(ZPDescriptorManager& registry) : registry_(registry) {}
    void OnFoundDescriptor(ZPDescriptor*) override {
      ++calls;
      // Enough to move the registry's storage.
      for (int i = 0; i < 64; ++i)
        registry_.AddDescriptor(std::make_unique<TestOperatorDesc>("More"));
    }
    int calls = 0;

   private:
    ZPDescriptorManager& registry_;
  } adder(registry);
  // One descriptor exists when the walk starts, so there is one call, although its 64 additions
  // bring the count to 65.
  registry.EnumDescriptors(&adder, 0, ZPClassID(0, 0));
  EXPECT_EQ(adder.calls, 1);
  EXPECT_EQ(registry.DescriptorCount(), 65u);
}

TEST(DescriptorManagerTest, OperatorDescriptorsAreOfKindTwo) {
  const TestOperatorDesc desc("Blur");
  EXPECT_EQ(desc.SuperClassID(), 2u);
  EXPECT_STREQ(desc.ClassName(), "Operator");
  EXPECT_EQ(desc.GetFlags(), 0u);
}

}  // namespace
