/*
 * Checks a registry of keys, names and text values kept in one text file, registry.txt, in the
 * user folder. The fixture points the process-wide environment at a scratch folder and puts the
 * old one back afterwards. The tests set, read and delete values through the API, and also read or
 * write the file directly to check its format and what becomes of damaged lines.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/kw/env.h"
#include "platform/kwclass/kw_string.h"

namespace {

namespace fs = std::filesystem;

// A private user folder for each test.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetEnvKW().userFolder;
    // The process id keeps test processes running at the same time apart; the removal below clears
    // what an earlier process with the same id may have left.
    folder_ = fs::temp_directory_path() / ("registry_test_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    GetEnvKW().userFolder = folder_.string();
  }
  void TearDown() override {
    GetEnvKW().userFolder = saved_;
    fs::remove_all(folder_);
  }

  // A file that can't be opened reads as an empty string.
  std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& text) {
    std::ofstream(folder_ / "registry.txt", std::ios::binary) << text;
  }

  fs::path folder_;
  std::string saved_;
};

TEST_F(Registry, ValuesRoundTripThroughTheFileWhateverTheyHold) {
  // Quotes, backslash, line breaks, tab, a control byte and UTF-8 all have to be escaped or kept
  // so that the value comes back byte for byte.
  const std::string awkward = "C:\\a \"b\"\r\nsecond line\tx\x01y \xc3\xa9";
  ASSERT_EQ(SetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", "/opt/vandrel"), 1);
  // Backslash and slash separate key parts alike, so this lands under the same key as the line
  // above.
  ASSERT_EQ(SetRegistryValueKW("Software\\Tarvisk\\Vandrel", "PluginDir", awkward.c_str()), 1);
  ASSERT_EQ(SetRegistryValueKW("Software/Tarvisk/Vandrel", "Empty", ""), 1);
  EXPECT_EQ(RegistryFilePathKW(), (folder_ / "registry.txt").string());

  // One line a value plus the header: no value broke a line.
  const std::string text = ReadFile(folder_ / "registry.txt");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

  std::string value;
  // Key and name are found whatever their letter case, and a trailing slash on the key is ignored.
  ASSERT_EQ(GetRegistryValueKW("software/tarvisk/vandrel/", "pluginDIR", value), 1);
  EXPECT_EQ(value, awkward);
  KWCString location;
  ASSERT_EQ(GetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", location), 1);
  EXPECT_STREQ(location.Get(), "/opt/vandrel");
  // An empty value is found and answers 1; a missing one also yields "" but answers 0, so callers
  // must look at the result to tell them apart.
  ASSERT_EQ(GetRegistryValueKW("Software/Tarvisk/Vandrel", "Empty", value), 1);
  EXPECT_EQ(value, "");

  // Replacing keeps one entry; deleting removes it.
  ASSERT_EQ(SetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", "/usr/lib/vandrel"), 1);
  ASSERT_EQ(GetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", value), 1);
  EXPECT_EQ(value, "/usr/lib/vandrel");
  EXPECT_EQ(DeleteRegistryValueKW("Software/Tarvisk/Vandrel", "Location"), 1);
  EXPECT_EQ(GetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(DeleteRegistryValueKW("Software/Tarvisk/Vandrel", "Location"), 0);
}

TEST_F(Registry, BadArgumentsAndAMissingFolderFail) {
  std::string value = "stale";
  EXPECT_EQ(GetRegistryValueKW("Software/X", "Missing", value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(SetRegistryValueKW(nullptr, "a", "b"), 0);
  // Nothing is left of this key once its separators are taken away.
  EXPECT_EQ(SetRegistryValueKW("//", "a", "b"), 0);
  EXPECT_EQ(SetRegistryValueKW("K", "", "b"), 0);
  EXPECT_EQ(SetRegistryValueKW("K", "a", nullptr), 0);

  // Saving does not create a missing user folder; it fails.
  GetEnvKW().userFolder = (folder_ / "no" / "such").string();
  EXPECT_EQ(SetRegistryValueKW("K", "a", "b"), 0);
  // With no user folder there is no file path, and so nowhere to save.
  GetEnvKW().userFolder.clear();
  EXPECT_EQ(RegistryFilePathKW(), "");
  EXPECT_EQ(SetRegistryValueKW("K", "a", "b"), 0);
}

TEST_F(Registry, ADamagedFileKeepsItsGoodLinesAndIsKeptAside) {
  // After the good entry come an unclosed quote, a line without quotes, an unknown escape and an
  // escaped zero byte. The last is plain text in the file, not a real zero.
  const std::string damaged =
      "# a comment\n"
      "\"Software/Tarvisk/Vandrel\" \"Location\" \"/opt/v\"\n"
      "\"Software/Tarvisk/Vandrel\" \"PluginDir\n"
      "garbage\n"
      "\"K\" \"bad escape\" \"\\q\"\n"
      "\"K\" \"nul\" \"\\x00\"\n";
  WriteFile(damaged);
  std::string value;
  ASSERT_EQ(GetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", value), 1);
  EXPECT_EQ(value, "/opt/v");
  EXPECT_EQ(GetRegistryValueKW("K", "nul", value), 0);
  EXPECT_EQ(ReadFile(folder_ / "registry.txt"), damaged) << "reading changes nothing";

  // An older ".bad" file is not overwritten either.
  std::ofstream(folder_ / "registry.txt.bad") << "older";
  // The first save after damage keeps the whole old file under a free name, here ".bad1" because
  // ".bad" is taken, and then writes the readable entries with the new one.
  ASSERT_EQ(SetRegistryValueKW("K", "New", "1"), 1);
  EXPECT_EQ(ReadFile(folder_ / "registry.txt.bad"), "older");
  EXPECT_EQ(ReadFile(folder_ / "registry.txt.bad1"), damaged);
  ASSERT_EQ(GetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", value), 1);
  EXPECT_EQ(value, "/opt/v");
  ASSERT_EQ(GetRegistryValueKW("K", "New", value), 1);

  // The saved file is clean: the next save keeps nothing aside.
  ASSERT_EQ(SetRegistryValueKW("K", "New", "2"), 1);
  EXPECT_FALSE(fs::exists(folder_ / "registry.txt.bad2"));
}

}  // namespace
