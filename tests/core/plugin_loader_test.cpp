/*
 * Runs the plug-in loader on a prepared application folder and checks what reaches a descriptor
 * registry. The usual path is to point the shared environment record at a tree, build a
 * ZPDescriptorManager, call LoadPlugins and then read back descriptors, modules, hook firings and
 * captured standard error. Observers must be attached before LoadPlugins, because the hook fires
 * during that call. The last two tests leave the registry out and call the platform functions
 * directly on module files.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/descriptor_manager.h"
#include "core/import_export_api.h"
#include "core/scan_info.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/plugin.h"
#include "platform/kwclass/hook.h"
#include "platform/media/format_module.h"

namespace {

namespace fs = std::filesystem;

// Records the progress lines plug-ins print.
class RecordingScanInfo : public ZPScanInfo {
 public:
  // Text longer than 255 characters is cut, since vsnprintf keeps the last byte of the buffer for
  // the terminator.
  void PrintMessage(const char* format, ...) override {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    lines.emplace_back(line);
  }
  std::vector<std::string> lines;
};

// Counts how often a hook fires. The observer is built with this object's address, so a counter
// must stay where it was constructed; the tests declare it after the registry, so it is destroyed
// while the hook still exists.
class HookCounter {
 public:
  explicit HookCounter(KWCHook& hook) { hook.AttachObserver(&observer_); }
  int count = 0;

 private:
  void Fired(KWCHook*) { ++count; }
  KWCObserver<HookCounter> observer_{this, &HookCounter::Fired};
};

// Points the application folder at a test tree for the length of a test.
class AppFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetEnvKW().appFolder; }
  // The folder lives in a record shared by the whole process, so leaving the test tree in place
  // would leak into later tests.
  void TearDown() override { GetEnvKW().appFolder = saved_; }

 private:
  std::string saved_;
};

// Turns each descriptor into "superclass:class name:first ID part", for example "15:GoodRender:"
// plus a number, so that order and identity can be compared as plain strings.
std::vector<std::string> RegisteredNames(ZPDescriptorManager& registry) {
  KWSTLList<ZPDescriptor*> all;
  // Zero for the superclass and the class ID sets no filter: the first test gets superclasses 2,
  // 15 and 19 from this one call.
  registry.ListDescriptors(all, 0, ZPClassID(0, 0));
  std::vector<std::string> names;
  for (ZPDescriptor* desc : all)
    names.push_back(std::to_string(desc->SuperClassID()) + ":" + desc->ClassName() + ":" +
                    std::to_string(desc->ClassID().PartA()));
  return names;
}

// Compares the file name without its folder, so of two modules with the same name the first in
// registry order is returned; null means no match.
KWPlugin* ModuleNamed(ZPDescriptorManager& registry, const std::string& name) {
  for (size_t i = 0; i < registry.ModuleCount(); ++i) {
    KWPlugin* module = registry.GetModule(i);
    if (fs::path(FileSpecToDosKW(module->spec)).filename() == name) return module;
  }
  return nullptr;
}

using PluginTreeTest = AppFolderTest;

TEST_F(PluginTreeTest, LoadsTheGoodModulesInTreeOrder) {
  GetEnvKW().appFolder = VANDREL_CORE_PLUGIN_APP;
  // An inherited value would make the getenv check at the end fail although LibInit of
  // no_version.so never ran.
  unsetenv("VANDREL_NO_VERSION_PLUGIN_RAN");
  std::vector<std::string> firstRun;
  // The second pass uses a new registry in the same process, to show that loading gives the same
  // result after an earlier registry was destroyed.
  for (int run = 0; run < 2; ++run) {
    ZPDescriptorManager registry;
    HookCounter hook(registry.GetPluginsLoadedHook());
    RecordingScanInfo scanInfo;
    ::testing::internal::CaptureStderr();
    registry.LoadPlugins(&scanInfo);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(hook.count, 1);
    // The registry must not hold on to the caller's scan info once loading is over.
    EXPECT_EQ(registry.GetScanInfo(), nullptr);
    EXPECT_EQ(registry.GetStatus(), 0u);
    // Depth first, names sorted byte-wise: Effects/Deep/late.so before Effects/good.so.
    const std::vector<std::string> names = RegisteredNames(registry);
    // "Deep" sorts before "good.so" because 'D' is 0x44 and 'g' is 0x67. The three entries of
    // good.so then follow in the order its LibEnumOperatorDesc adds them.
    const std::vector<std::string> expected = {
        "2:Operator:" + std::to_string(ZPClassID("LateOperator", "Test").PartA()),
        "2:Operator:" + std::to_string(ZPClassID("GoodOperator", "Test").PartA()),
        "15:GoodRender:" + std::to_string(ZPClassID("GoodRender", "Test").PartA()),
        "19:GoodBrowser:" + std::to_string(ZPClassID("GoodBrowser", "Test").PartA()),
    };
    EXPECT_EQ(names, expected) << diagnostics;
    if (run == 0)
      firstRun = names;
    else
      EXPECT_EQ(names, firstRun);

    // These are good.so and late.so; a refused module leaves no record behind.
    ASSERT_EQ(registry.ModuleCount(), 2u);
    KWPlugin* good = ModuleNamed(registry, "good.so");
    ASSERT_NE(good, nullptr);
    using LogFn = const char* (*)();
    auto log = reinterpret_cast<LogFn>(GetProcAddressKW(good->handle, "GoodPluginLog"));
    ASSERT_NE(log, nullptr);
    // The module's log is only ever appended to, so finding the same text in the second pass also
    // shows that the first registry unloaded the module and its statics started afresh.
    EXPECT_STREQ(log(), "LibInit(good.so) parser LibVersion LibEnumOperatorDesc(good.so)");
    EXPECT_EQ(scanInfo.lines, std::vector<std::string>{"Loading good"});

    // The refused ones are named on standard error with the loader's reason; no entry point
    // of the module without LibVersion ran.
    EXPECT_NE(diagnostics.find("x.so not loaded"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("no_version.so: undefined symbol: LibVersion"), std::string::npos)
        << diagnostics;
    // Files that do not count as plug-ins are skipped silently, unlike the refused modules, which
    // are reported.
    EXPECT_EQ(diagnostics.find("good.so.off"), std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("readme"), std::string::npos) << diagnostics;
    EXPECT_EQ(getenv("VANDREL_NO_VERSION_PLUGIN_RAN"), nullptr);
  }
}

TEST_F(PluginTreeTest, APluginsImportSideIsFoundAcrossTheModuleBoundary) {
  GetEnvKW().appFolder = VANDREL_CORE_PLUGIN_APP;
  ZPDescriptorManager registry;
  ::testing::internal::CaptureStderr();
  // A null scan info just means nobody receives the messages; the module still registers its
  // descriptors.
  registry.LoadPlugins(nullptr);
  ::testing::internal::GetCapturedStderr();

  KWSTLList<ZPImportExportAPI*> apis;
  registry.GetImportExportAPIList(apis);
  ASSERT_EQ(apis.size(), 1u);
  // The cast below goes sideways, from one base of GoodFileBrowserDesc to the other, which needs
  // the run-time type information of a class defined inside the module.
  EXPECT_NE(apis.front()->FindImportData("Good Image"), nullptr);
  // One copy of the type information serves the library and the module.
  EXPECT_EQ(dynamic_cast<ZPDescriptor*>(apis.front()),
            registry.FindDescriptor(kSuperClassFileBrowserDesc, ZPClassID("GoodBrowser", "Test")));
}

// Loads three times with one registry: without a Plugins folder, with an empty one, and without an
// application folder. The hook fires each time, so the count goes 1, 2, 3 while nothing is
// registered.
TEST_F(PluginTreeTest, AMissingPluginsFolderRegistersNothing) {
  const fs::path empty = fs::path(VANDREL_TEST_BINARY_DIR) / "core_plugins_empty";
  fs::create_directories(empty);
  GetEnvKW().appFolder = empty.native();
  ZPDescriptorManager registry;
  HookCounter hook(registry.GetPluginsLoadedHook());
  registry.LoadPlugins(nullptr);
  EXPECT_EQ(registry.DescriptorCount(), 0u);
  EXPECT_EQ(registry.ModuleCount(), 0u);
  EXPECT_EQ(hook.count, 1);

  fs::create_directories(empty / "Plugins");
  registry.LoadPlugins(nullptr);
  EXPECT_EQ(registry.DescriptorCount(), 0u);
  EXPECT_EQ(hook.count, 2);

  // Without an application folder nothing is opened by a bare name.
  GetEnvKW().appFolder.clear();
  ::testing::internal::CaptureStderr();
  registry.LoadPlugins(nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No application folder"),
            std::string::npos);
  EXPECT_EQ(registry.ModuleCount(), 0u);
  EXPECT_EQ(hook.count, 3);
}

TEST(PluginPlatformTest, OnlyAModulesOwnSymbolsAreEntryPoints) {
  const std::string path = VANDREL_CORE_PLUGIN_APP "/Plugins/Effects/good.so";
  void* module = LoadPlugin2KW(path.c_str());
  ASSERT_NE(module, nullptr) << GetPluginErrorKW();
  EXPECT_NE(GetOwnProcAddressKW(module, "LibInit"), nullptr);
  // Reachable through the handle, but the C library's, not the module's.
  EXPECT_NE(GetProcAddressKW(module, "malloc"), nullptr);
  EXPECT_EQ(GetOwnProcAddressKW(module, "malloc"), nullptr);
  // The failed lookup just above must leave a reason behind.
  EXPECT_STRNE(GetPluginErrorKW(), "");

  // Built by hand instead of by a registry, so this test has to release both the handle and the
  // file spec itself.
  KWPlugin record{MakeFileSpecKW(path.c_str()), module};
  // With 0 the module stays loaded; with 1 it is released and the handle cleared, so module must
  // not be used after that call.
  PluginIdleKW(&record, 0);
  EXPECT_EQ(record.handle, module);
  PluginIdleKW(&record, 1);
  EXPECT_EQ(record.handle, nullptr);
  // A null record is accepted and ignored.
  PluginIdleKW(nullptr, 1);
  FreeFileSpecKW(record.spec);
}

TEST(PluginPlatformTest, FileTypesAndFormatModules) {
  const std::string app = VANDREL_CORE_PLUGIN_APP;
  struct Case {
    std::string path;
    uint32_t type;
  };
  const Case cases[] = {
      {app + "/Plugins/Effects/good.so", kPluginFileTypeKW},
      {app + "/Plugins/Broken/x.so", kPluginFileTypeKW},  // the loader finds out
      {app + "/Plugins/Effects/good.so.off", 0},
      {app + "/Plugins/readme.txt", 0},
      {app + "/Plugins/Effects/Deep", 0},  // a folder
      {app + "/Plugins/missing.so", 0},
  };
  // The type depends on the name and on being a regular file, not on whether it loads: x.so counts
  // as a plug-in here, yet LoadPlugins refuses it.
  for (const Case& c : cases) EXPECT_EQ(GetFileTypeKW(c.path.c_str()), c.type) << c.path;
  EXPECT_EQ(GetFileTypeKW(nullptr), 0u);

  const fs::path folder = fs::path(VANDREL_TEST_BINARY_DIR) / "core_format_modules";
  fs::create_directories(folder);
  // One byte of text is no loadable library, so the accepting answer below cannot come from
  // opening the file as a module.
  std::ofstream(folder / "dpx.imageio.so") << "x";
  EXPECT_EQ(FormatModule_CheckFile((folder / "dpx.imageio.so").c_str()), 1);
  // Asked twice, because a repeated check must give the same answer.
  EXPECT_EQ(FormatModule_CheckFile((folder / "dpx.imageio.so").c_str()), 1);
  EXPECT_EQ(FormatModule_CheckFile((app + "/Plugins/Effects/good.so").c_str()), 0);
  EXPECT_EQ(FormatModule_CheckFile((folder / "missing.imageio.so").c_str()), 0);
  EXPECT_EQ(FormatModule_CheckFile(nullptr), 0);
}

}  // namespace
