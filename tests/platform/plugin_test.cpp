/*
 * Checks loading a plug-in module, looking up its exports and walking a folder tree for files.
 * Failures answer null or -1, and the loader also leaves a text to be read with GetPluginErrorKW.
 * The walk hands each path to a callback together with a user pointer, and the callback's answer
 * decides whether it goes on.
 */
#include "platform/kw/plugin.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Plugin, LoadsAModuleAndFindsItsExports) {
  void* module = LoadPlugin2KW(VANDREL_FIXTURE_PLUGIN);
  ASSERT_NE(module, nullptr) << GetPluginErrorKW();
  using VersionFn = int32_t (*)();
  auto version = reinterpret_cast<VersionFn>(GetProcAddressKW(module, "LibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 0x00020017);

  // A failed lookup leaves its reason in the error text but does not unload the module, which
  // still has to be freed.
  EXPECT_EQ(GetProcAddressKW(module, "LibInit"), nullptr);
  EXPECT_STRNE(GetPluginErrorKW(), "");
  FreePluginKW(module);
  FreePluginKW(nullptr);
}

TEST(Plugin, MissingModuleAnswersNullWithAReason) {
  EXPECT_EQ(LoadPlugin2KW("/nonexistent/vandrel/NoSuch.so"), nullptr);
  EXPECT_NE(std::string(GetPluginErrorKW()).find("NoSuch.so"), std::string::npos)
      << GetPluginErrorKW();
  EXPECT_EQ(LoadPlugin2KW(""), nullptr);
  EXPECT_STRNE(GetPluginErrorKW(), "");
}

class EnumFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "kwplugins_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* rel : {"b.so", "a/z.so", "a/sub/y.so", "c.so", "a/x.so"}) {
      fs::create_directories((root_ / rel).parent_path());
      std::ofstream(root_ / rel) << "x";
    }
    fs::create_directories(root_ / "empty");
    // Following this link would report the three files below "a" a second time, giving 8 visits
    // instead of 5.
    fs::create_directory_symlink(root_ / "a", root_ / "loop");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

struct Visit {
  std::vector<std::string> seen;
  size_t stopAfter = 100;
};

// Nonzero goes on and zero stops. With stopAfter at 2, the first call leaves one path and answers
// 1, the second leaves two and answers 0.
int32_t PluginRecord(const char* path, void* user) {
  auto* visit = static_cast<Visit*>(user);
  visit->seen.push_back(path);
  return visit->seen.size() < visit->stopAfter ? 1 : 0;
}

TEST_F(EnumFiles, VisitsEveryFileInNameOrder) {
  Visit visit;
  // Files and folders are sorted together within each folder, so "sub" and its content come before
  // "x.so".
  EXPECT_EQ(EnumFilesKW(root_.c_str(), PluginRecord, &visit), 5);
  std::vector<std::string> relative;
  for (const std::string& path : visit.seen)
    relative.push_back(fs::path(path).lexically_relative(root_));
  // Folder links are not followed, so the tree is walked once.
  EXPECT_EQ(relative, (std::vector<std::string>{"a/sub/y.so", "a/x.so", "a/z.so", "b.so", "c.so"}));
}

TEST_F(EnumFiles, CallbackStopsTheWalkAndMissingFolderFails) {
  Visit visit;
  visit.stopAfter = 2;
  // The file at which the callback stops still counts.
  EXPECT_EQ(EnumFilesKW(root_.c_str(), PluginRecord, &visit), 2);
  EXPECT_EQ(visit.seen.size(), 2u);
  // A missing folder or a plain file gives -1, which keeps failure apart from the 0 of an empty
  // folder.
  EXPECT_EQ(EnumFilesKW((root_ / "missing").c_str(), PluginRecord, &visit), -1);
  EXPECT_EQ(EnumFilesKW((root_ / "b.so").c_str(), PluginRecord, &visit), -1);
  EXPECT_EQ(EnumFilesKW((root_ / "empty").c_str(), PluginRecord, &visit), 0);
}

} // namespace
