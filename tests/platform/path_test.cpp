/*
 * Checks how paths written with drive letters and backslashes become native ones through a table
 * of drive mappings, and how paths are joined and taken apart. The table is shared by the whole
 * process, so the fixture refills it before each of its tests and clears it afterwards. The
 * joining and splitting tests use no mapping and run without the fixture.
 */
#include "platform/kw/path.h"

#include <gtest/gtest.h>

namespace {

class PathTest : public testing::Test {
 protected:
  void SetUp() override {
    kw::ClearDriveMappings();
    // Letters match in either case, and a target's trailing slash makes no difference: "D:\\x"
    // gives "/data/x". The bare root must not double its slash, so "R:\\etc\\x" gives "/etc/x".
    kw::SetDriveMapping('C', "/mnt/c/");
    kw::SetDriveMapping('d', "/data");
    kw::SetDriveMapping('R', "/");
  }
  void TearDown() override { kw::ClearDriveMappings(); }
};

TEST_F(PathTest, NormalizesPathsWrittenOnWindows) {
  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {
      {"C:\\Footage\\shot 1.tga", "/mnt/c/Footage/shot 1.tga"},
      {"c:/Footage/x.tga", "/mnt/c/Footage/x.tga"},
      {"D:\\x", "/data/x"},
      {"C:", "/mnt/c"},
      {"R:\\etc\\x", "/etc/x"},
      {"E:\\Footage\\x.tga", "E:/Footage/x.tga"},  // unmapped: the user sees the real name
      {"\\\\server\\share\\x.tga", "//server/share/x.tga"},
      {"Locale\\ZephalStr.txt", "Locale/ZephalStr.txt"},
      {"a\\..\\b\\\\c", "a/../b//c"},  // ".." and doubled separators are the caller's
      {"C:x", "C:x"},                  // not a drive prefix
      {"/already/native", "/already/native"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kw::NormalizePath(c.stored), c.expected) << c.stored;
}

TEST_F(PathTest, MappingsFromTextSkipMalformedEntries) {
  kw::ClearDriveMappings();
  // Five entries lie between the semicolons, but "bad" has no "=", "1" is not a letter and one is
  // empty, so the count returned is 2.
  EXPECT_EQ(kw::SetDriveMappingsFromText("C=/mnt/c;bad;1=/x;;E=/e/"), 2);
  EXPECT_EQ(kw::NormalizePath("c:\\a"), "/mnt/c/a");
  EXPECT_EQ(kw::NormalizePath("E:\\a"), "/e/a");
  // An empty target takes the mapping away again.
  kw::SetDriveMapping('E', "");
  EXPECT_EQ(kw::NormalizePath("E:\\a"), "E:/a");
}

TEST(PathPartsTest, SplitsAndJoins) {
  EXPECT_EQ(kw::JoinPath("/a/b", "c.vwk"), "/a/b/c.vwk");
  EXPECT_EQ(kw::JoinPath("/a/b/", "c.vwk"), "/a/b/c.vwk");
  EXPECT_EQ(kw::JoinPath("", "c.vwk"), "c.vwk");
  EXPECT_EQ(kw::JoinPath("/a", "/abs"), "/abs");

  EXPECT_EQ(kw::FolderOf("/a/b/c.vwk"), "/a/b");
  EXPECT_EQ(kw::FolderOf("/c.vwk"), "/");
  EXPECT_EQ(kw::FolderOf("c.vwk"), "");
  EXPECT_EQ(kw::FileNameOf("/a/b/c.vwk"), "c.vwk");
  EXPECT_EQ(kw::FileNameOf("c.vwk"), "c.vwk");
  EXPECT_EQ(kw::FileNameOf("/a/"), "");

  EXPECT_EQ(kw::ExtensionOf("/a/b/Shot.VWK"), ".VWK");
  EXPECT_EQ(kw::ExtensionOf("/a/b/c.tar.gz"), ".gz");
  EXPECT_EQ(kw::ExtensionOf("/a.d/noext"), "");
  // A leading dot belongs to the name and starts no extension.
  EXPECT_EQ(kw::ExtensionOf("/a/.profile"), "");
}

}  // namespace
