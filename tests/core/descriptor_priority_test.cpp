/*
 * Checks how the registry chooses, loads, finds and lists descriptors. GetPrioritizedDesc is
 * driven by flag bits and by whether deferred code loads, and the test descriptor counts its load
 * attempts so that the order of trying is visible, not just the winner. Later tests cover lookup
 * by identity, the adders' handling of null, and the listing of descriptors that also implement
 * the import and export interface. Descriptors are handed over as raw pointers and the registry
 * owns them, so the pointers a test keeps must not be used after its registry is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/descriptor.h"
#include "core/descriptor_manager.h"
#include "core/import_export_api.h"
#include "platform/kw/files.h"
#include "platform/kw/plugin.h"
#include "platform/kwclass/file.h"
#include "platform/media/file_type.h"
#include "tests/core/test_descriptors.h"
#include "viewer/view_descriptor.h"

namespace {

// How a test descriptor's deferred code behaves.
enum class Load { kCannot, kCan };

// A file browser with given flags whose deferred code loads or not. Every load attempt is
// counted; a loadable one answers the same module record on every call.
class TestBrowserDesc : public ZPDescriptor {
 public:
  // The super-class can be replaced so that the same class also serves as a high-ranked descriptor
  // of another kind, which the rank test registers as a decoy.
  TestBrowserDesc(uint32_t flags, Load load, uint32_t superClass = kSuperClassFileBrowserDesc)
      : load_(load), superClass_(superClass) {
    SetFlags(flags);
  }
  ZPClassID ClassID() const override { return ZPClassID(0x42, 0x42); }
  uint32_t SuperClassID() const override { return superClass_; }
  const char* ClassName() const override { return "TestBrowser"; }

  // Counts before answering, so a refused load is counted as well as a granted one.
  int32_t CanLoadDeferredPlugin() override {
    ++attempts;
    return load_ == Load::kCan;
  }
  KWPlugin* LoadDeferredPlugin() override {
    // Nothing is allocated until a load is really asked for, so a descriptor that is never
    // acquired leaves no record behind without an owner.
    if (!module_) module_ = new KWPlugin{MakeFileSpecKW("/deferred/test.so"), nullptr};
    return module_;
  }

  int attempts = 0;

 private:
  Load load_;
  uint32_t superClass_;
  KWPlugin* module_ = nullptr;  // owned by the registry once acquired
};

struct Entry {
  uint32_t flags;
  Load load;
};

// One row of the rank test. The indices in expected and attempts are positions in entries, not in
// the registry, which holds the decoy in front of them.
struct PriorityCase {
  const char* name;
  std::vector<Entry> entries;
  int expected;                // index of the chosen descriptor, -1 for none
  std::vector<int> attempts;  // load attempts per descriptor
};

TEST(DescriptorPriorityTest, ChoosesLikeTheRankWalk) {
  constexpr uint32_t D = kDescDeferred;
  // In these rows 0x20 and the larger bits are ranks, the larger winning, and 0x08 marks the
  // fallback. Take the third row: entry 1 (0x20) leads until entry 2 (0x40) displaces it and entry
  // 1 becomes second. Entry 2 fails its single load, so entry 1 is chosen ahead of the fallback,
  // entry 0. Entries without the deferred flag are chosen without any load attempt, hence their
  // zeros.
  const PriorityCase cases[] = {
      {"first of the highest rank wins", {{0x08, Load::kCan}, {0x40, Load::kCan}, {0x40, Load::kCan}},
       1, {0, 0, 0}},
      // The other 0x40 one never led, so it is never tried: the fallback answers.
      {"unloadable winner falls back",
       {{0x08, Load::kCan}, {0x40 | D, Load::kCannot}, {0x40 | D, Load::kCan}}, 0, {0, 1, 0}},
      {"the displaced one is tried before the fallback",
       {{0x08, Load::kCan}, {0x20, Load::kCan}, {0x40 | D, Load::kCannot}}, 1, {0, 0, 1}},
      {"two ranks on one descriptor", {{0x20 | 0x40, Load::kCan}}, 0, {0}},
      // Best and second are the same descriptor: it is tried once.
      {"two ranks, unloadable", {{0x20 | 0x40 | D, Load::kCannot}}, -1, {1}},
      {"only an unloadable deferred fallback", {{0x08 | D, Load::kCannot}}, -1, {1}},
      {"a loadable deferred one", {{0x100 | D, Load::kCan}, {0x80, Load::kCan}}, 0, {1, 0}},
      {"no rank and no fallback", {{0, Load::kCan}}, -1, {0}},
  };
  for (const PriorityCase& c : cases) {
    // Each row gets its own registry, destroyed at the end of the loop body. Declared outside the
    // loop, it would carry the descriptors of earlier rows into later ones.
    ZPDescriptorManager registry;
    // A higher rank of another kind must not count.
    registry.AddDescriptor(
        std::make_unique<TestBrowserDesc>(0x100, Load::kCan, kSuperClassRenderProcessDesc));
    std::vector<TestBrowserDesc*> descs;
    for (const Entry& e : c.entries) {
      descs.push_back(new TestBrowserDesc(e.flags, e.load));
      registry.AddDescriptor(descs.back());
    }
    ZPDescriptor* chosen = registry.GetPrioritizedDesc(kSuperClassFileBrowserDesc);
    EXPECT_EQ(chosen, c.expected < 0 ? nullptr : descs[c.expected]) << c.name;
    // The counts are read while the registry still owns the descriptors, so this loop has to stay
    // inside the body of the outer one.
    for (size_t i = 0; i < descs.size(); ++i)
      EXPECT_EQ(descs[i]->attempts, c.attempts[i]) << c.name << ", descriptor " << i;
  }
}

TEST(DescriptorPriorityTest, ADeferredModuleAcquiredTwiceIsListedOnce) {
  ZPDescriptorManager registry;
  auto* desc = new TestBrowserDesc(0x40 | kDescDeferred, Load::kCan);
  registry.AddDescriptor(desc);
  EXPECT_EQ(registry.GetPrioritizedDesc(kSuperClassFileBrowserDesc), desc);
  EXPECT_EQ(registry.GetPrioritizedDesc(kSuperClassFileBrowserDesc), desc);
  // The descriptor is asked again on the second choice: an earlier success does not skip the
  // attempt, and it is the module list that stays at one entry.
  EXPECT_EQ(desc->attempts, 2);
  // Listed twice, the record would be unloaded and freed twice when the registry goes.
  EXPECT_EQ(registry.ModuleCount(), 1u);
}

TEST(DescriptorPriorityTest, AcquiringNeedsARegistry) {
  // No registry is alive here, so the call answers 0 before the descriptor is even asked, although
  // its load is set to succeed.
  TestBrowserDesc desc(kDescDeferred, Load::kCan);
  EXPECT_EQ(desc.AcquireDeferredPlugin(), 0);
  EXPECT_EQ(desc.attempts, 0);
}

// A descriptor with an identity given as its two words.
class IdDesc : public ZPDescriptor {
 public:
  IdDesc(uint32_t a, uint32_t b) : id_(a, b) {}
  ZPClassID ClassID() const override { return id_; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "IdDesc"; }

 private:
  ZPClassID id_;
};

TEST(DescriptorRegistryTest, FindDescriptorHasNoWildcard) {
  ZPDescriptorManager registry;
  ZPDescriptor* first = registry.AddDescriptor(new IdDesc(1, 2));
  // Here the zero id is an ordinary value: nothing carries it yet, so the answer is null, and the
  // same call succeeds once such a descriptor is registered. A zero super-class still matches
  // every kind, as the search for op's id shows.
  EXPECT_EQ(registry.FindDescriptor(0, ZPClassID(0, 0)), nullptr);
  ZPDescriptor* zero = registry.AddDescriptor(new IdDesc(0, 0));
  ZPDescriptor* op = registry.AddDescriptor(new TestOperatorDesc("Blur"));

  EXPECT_EQ(registry.FindDescriptor(0, ZPClassID(0, 0)), zero);
  EXPECT_EQ(registry.FindDescriptor(kSuperClassGeneral, ZPClassID(1, 2)), first);
  EXPECT_EQ(registry.FindDescriptor(kSuperClassOperatorDesc, ZPClassID(1, 2)), nullptr);
  EXPECT_EQ(registry.FindDescriptor(0, op->ClassID()), op);

  KWSTLList<ZPDescriptor*> all;
  // Listing, unlike finding, does take the zero id as a wildcard, so all three come back in
  // registration order.
  registry.ListDescriptors(all, 0, ZPClassID(0, 0));
  EXPECT_EQ(std::vector<ZPDescriptor*>(all.begin(), all.end()),
            (std::vector<ZPDescriptor*>{first, zero, op}));
  EXPECT_EQ(registry.GetLastDescriptor(), op);
}

TEST(DescriptorRegistryTest, AddOperationsIgnoreNullAndKeepOrder) {
  ZPDescriptorManager registry;
  EXPECT_EQ(registry.GetLastDescriptor(), nullptr);
  registry.AddOperatorDesc(nullptr);
  registry.AddViewDescriptor(nullptr);
  EXPECT_EQ(registry.AddDescriptor(static_cast<ZPDescriptor*>(nullptr)), nullptr);
  EXPECT_EQ(registry.DescriptorCount(), 0u);

  // Supplies an identity and nothing else. The super-class, the name "View" and the zero flags
  // checked below come from the base class.
  class TestViewDesc : public ZPViewDescriptor {
   public:
    ZPClassID ClassID() const override { return ZPClassID("Flow", "TestView"); }
  };
  auto* view = new TestViewDesc;
  registry.AddViewDescriptor(view);
  registry.AddOperatorDesc(new TestOperatorDesc("Blur"));
  EXPECT_EQ(registry.DescriptorCount(), 2u);
  EXPECT_EQ(registry.FindDescriptor(kSuperClassViewDesc, ZPClassID("Flow", "TestView")), view);
  EXPECT_STREQ(view->ClassName(), "View");
  EXPECT_EQ(view->GetFlags(), 0u);

  // The registry stays usable after this and answers like a new one, with a count of zero and no
  // last descriptor.
  registry.FreeDescriptorList();
  EXPECT_EQ(registry.DescriptorCount(), 0u);
  EXPECT_EQ(registry.GetLastDescriptor(), nullptr);
}

// Counts the import and export types deleted.
int gDataDeleted = 0;

class CountedData : public ZPImportExportAPI::Data {
 public:
  using Data::Data;
  ~CountedData() override { ++gDataDeleted; }
};

class ImporterDesc : public ZPDescriptor, public ZPImportExportAPI {
 public:
  // "Targa" is added to both sides as two separate objects, so that a test can tell by address
  // which list a lookup searched.
  explicit ImporterDesc(uint32_t flags) {
    SetFlags(flags);
    AddImportType(*new CountedData("Targa"));
    AddImportType(*new CountedData("Targa Sequence"));
    AddExportType(*new CountedData("Targa"));
  }
  ZPClassID ClassID() const override { return ZPClassID("Importer", "Test"); }
  uint32_t SuperClassID() const override { return kSuperClassFileBrowserDesc; }
  const char* ClassName() const override { return "Importer"; }
  const KWFileTypeDescriptor* GetFileTypes(const char*) override {
    // The empty second row ends the table with a null description. The array is static because the
    // caller receives a pointer into it.
    static const KWFileTypeDescriptor kTypes[] = {{"Targa", "tga", 0, 0}, {}};
    return kTypes;
  }
};

TEST(ImportExportTest, UsableDescriptorsWithAnImportSideAreListed) {
  // The counter is global, so a repeated run in the same process would otherwise start from the
  // previous total.
  gDataDeleted = 0;
  {
    ZPDescriptorManager registry;
    registry.AddDescriptor(new TestOperatorDesc("Blur"));
    auto* importer = new ImporterDesc(0);
    registry.AddDescriptor(importer);
    // Deferred code that cannot load: passed over.
    registry.AddDescriptor(new ImporterDesc(kDescDeferred));

    KWSTLList<ZPImportExportAPI*> apis;
    registry.GetImportExportAPIList(apis);
    ASSERT_EQ(apis.size(), 1u);
    ZPImportExportAPI* api = apis.front();
    // The interface is the second base of ImporterDesc, so the list must hold a properly converted
    // pointer, not the address of the ZPDescriptor part.
    EXPECT_EQ(api, static_cast<ZPImportExportAPI*>(importer));

    ZPImportExportAPI::Data* targa = api->FindImportData("Targa");
    ASSERT_NE(targa, nullptr);
    EXPECT_STREQ(targa->GetName().Get(), "Targa");
    // Names match whole and by case: neither another case nor a prefix finds the entry, and null
    // finds nothing.
    EXPECT_EQ(api->FindImportData("targa"), nullptr);
    EXPECT_EQ(api->FindImportData("Targa Seq"), nullptr);
    EXPECT_EQ(api->FindImportData(nullptr), nullptr);
    EXPECT_NE(api->FindExportData("Targa"), targa);
    EXPECT_EQ(api->GetImportTypeList().size(), 2u);
    // Owned already: adding it again must not make a second delete.
    api->AddExportType(*targa);
    // targa already sits on the import side, so the export list keeps its single entry.
    EXPECT_EQ(api->GetExportTypeList().size(), 1u);

    // ImporterDesc does not override this call, so the null is the inherited answer.
    EXPECT_EQ(api->GetThumbnail(KWCFileSpec(), 64, 64, 0), nullptr);
    EXPECT_EQ(api->GetFileTypes("Targa")[1].description, nullptr);
  }
  // Two importers with three types each give 2 * 3 = 6. The one passed over in the listing is
  // still owned by the registry and counts too.
  EXPECT_EQ(gDataDeleted, 6);
}

}  // namespace
