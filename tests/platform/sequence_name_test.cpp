#include "platform/kw/sequence_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* file;
  bool forOutput;
  const char* sequence;  // null: not a sequence
};

TEST(SequenceName, FileNamesTurnIntoPatterns) {
  const NameCase cases[] = {
      {"shot.0001.exr", false, "shot.[####].exr"},
      {"/footage/a0002.tif", false, "/footage/a[####].tif"},
      {"take2_0010.tif", false, "take2_[####].tif"},  // the last run only
      {"shot.0001", false, "shot.[####]"},            // a digit tail is the number
      {"/r2/shot.tif", false, nullptr},               // the folder's digits do not count
      {"shot.tif", false, nullptr},
      {"a1234567890.tif", false, nullptr},  // more digits than a frame number holds
      {"shot.tif", true, "shot.[####].tif"},
      {"/out/shot", true, "/out/shot.[####]"},
      // An output's name keeps its digits: only a number set apart before the extension is
      // the frame.
      {"shot12.tif", true, "shot12.[####].tif"},
      {"Composite(2).png", true, "Composite(2).[####].png"},
      {"take2_0010.tif", true, "take2_0010.[####].tif"},
      {"shot.12.tif", true, "shot.[##].tif"},
      {"/out/shot.0001", true, "/out/shot.[####]"},
      {"0007.tif", true, "[####].tif"},
      {"a1[#].tif", false, nullptr},  // already a sequence name
      {"a[#].tif", true, nullptr},
  };
  for (const NameCase& c : cases) {
    std::string name = "untouched";
    const bool made = FileNameToSequenceNameKW(c.file, name, c.forOutput);
    EXPECT_EQ(made, c.sequence != nullptr) << c.file;
    EXPECT_EQ(name, c.sequence ? c.sequence : "untouched") << c.file;
  }
  // Digits inside the extension are not a frame number.
  std::string name;
  EXPECT_FALSE(FileNameToSequenceNameKW("clip.mp4", name));
}

TEST(SequenceName, NumbersFillThePattern) {
  std::string file;
  ASSERT_TRUE(SequenceNumberToNameValidateKW("/o/shot.[####].tif", 7, file));
  EXPECT_EQ(file, "/o/shot.0007.tif");
  ASSERT_TRUE(SequenceNumberToNameValidateKW("shot.[##].tif", 12345, file));
  EXPECT_EQ(file, "shot.12345.tif");  // longer numbers are kept whole
  file = "kept";
  EXPECT_FALSE(SequenceNumberToNameValidateKW("shot.tif", 1, file));
  EXPECT_FALSE(SequenceNumberToNameValidateKW("shot.[####].tif", -1, file));
  EXPECT_FALSE(SequenceNumberToNameValidateKW("/x[##]/shot.tif", 1, file));  // folder only
  EXPECT_EQ(file, "kept");
  EXPECT_TRUE(IsSequenceKW("shot.[#].tif"));
  EXPECT_FALSE(IsSequenceKW("shot.[].tif"));
  EXPECT_FALSE(IsSequenceKW("shot.[##.tif"));
}

TEST(SequenceName, MatchIgnoresOnlyThePatternWidth) {
  EXPECT_TRUE(SequenceNamesMatchKW("a[####].tif", "a[##].tif"));
  EXPECT_TRUE(SequenceNamesMatchKW("a[####].tif", "a[####].tif"));
  // Case tells names apart on this file system.
  EXPECT_FALSE(SequenceNamesMatchKW("A[####].TIF", "a[#####].tif"));
  EXPECT_FALSE(SequenceNamesMatchKW("a[####].tif", "a[####].tiff"));
  EXPECT_FALSE(SequenceNamesMatchKW("a[####].tif", "b[####].tif"));

  int64_t number = -1;
  EXPECT_TRUE(SequenceFileNumberKW("shot.[####].exr", "shot.0048.exr", &number));
  EXPECT_EQ(number, 48);
  EXPECT_TRUE(SequenceFileNumberKW("shot.[####].exr", "shot.12345.exr", &number));
  EXPECT_EQ(number, 12345);
  EXPECT_FALSE(SequenceFileNumberKW("shot.[####].exr", "shot.0048.tif", &number));
  EXPECT_FALSE(SequenceFileNumberKW("shot.[####].exr", "shot.exr", &number));
}

}  // namespace
