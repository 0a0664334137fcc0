/*
 * Checks a table of texts looked up by number and filled from lines of an id and a quoted text.
 * Parsing answers how many entries it took, skips bad lines and reports them on stderr by file and
 * line. The table is shared by the whole process and grows with each parse, so the fixture clears
 * it around every test.
 */
#include "platform/kw/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StringTable : public ::testing::Test {
protected:
  void SetUp() override { ClearStringTablesKW(); }
  void TearDown() override { ClearStringTablesKW(); }

  static int32_t Parse(const std::string& text) {
    return ParseStringTableKW(text.data(), text.size(), "mem.txt");
  }
  // A missing id becomes a visible marker, because a std::string can't be built from null and ""
  // is a valid text, as entry -3 shows.
  static std::string Text(int32_t id) {
    const char* text = GetStringKW(id);
    return text != nullptr ? text : "<none>";
  }
};

TEST_F(StringTable, ReadsEntriesEscapesCommentsAndBothLineEnds) {
  // The byte order mark stands before the first comment, which must still be recognized. The star
  // is the escape sign: *" gives a quote and ** a single star.
  const std::string text = "\xEF\xBB\xBF# header\r\n"
                           "10 \"Plain\"\r\n"
                           "  ; indented comment\n"
                           "\n"
                           "11\t \"Say *\"hi*\" with ** stars\"  \n"
                           "-3 \"\"\n"
                           "12 \"last line without end\"";
  EXPECT_EQ(Parse(text), 4);
  EXPECT_EQ(Text(10), "Plain");
  EXPECT_EQ(Text(11), "Say \"hi\" with * stars");
  EXPECT_EQ(Text(-3), "");
  EXPECT_EQ(Text(12), "last line without end");
  EXPECT_EQ(GetStringKW(13), nullptr);
  EXPECT_EQ(StringTableSizeKW(), 4u);
}

TEST_F(StringTable, BadLinesAreReportedAndSkippedGoodOnesKept) {
  const std::string text = "1 \"good\"\n"
                           "2 \"unterminated\n"
                           "3 \"bad *x escape\"\n"
                           "four \"no id\"\n"
                           "5\"no blank\"\n"
                           "6 \"text\" trailing\n"
                           "9999999999 \"id out of range\"\n"
                           "7 \"also good\"\n";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Parse(text), 2);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Text(1), "good");
  EXPECT_EQ(Text(7), "also good");
  for (int line = 2; line <= 7; ++line) {
    EXPECT_NE(errors.find("mem.txt:" + std::to_string(line) + ": "), std::string::npos) << errors;
  }
  EXPECT_EQ(errors.find("mem.txt:1:"), std::string::npos);
  EXPECT_EQ(errors.find("mem.txt:8:"), std::string::npos);
}

TEST_F(StringTable, LaterEntryReplacesEarlierWithoutInvalidatingIt) {
  Parse("5 \"first\"\n");
  const char* first = GetStringKW(5);
  Parse("5 \"second\"\n");
  EXPECT_EQ(Text(5), "second");
  EXPECT_STREQ(first, "first"); // a reader holding the old text is not left dangling
  // The size counts ids, not the older texts still kept for readers.
  EXPECT_EQ(StringTableSizeKW(), 1u);
}

TEST_F(StringTable, LoadsShippedFilesAndRejectsMissingOnes) {
  const std::string locale = VANDREL_SOURCE_DIR "/data/Locale/";
  // A lower bound lets the file gain entries, while FormatStr.txt below must yield exactly one.
  EXPECT_GE(LoadStringTableKW((locale + "ZephalStr.txt").c_str()), 2);
  EXPECT_EQ(Text(6100), "Warning");
  EXPECT_EQ(Text(6101), "Error");
  EXPECT_EQ(LoadStringTableKW((locale + "FormatStr.txt").c_str()), 1);
  EXPECT_NE(GetStringKW(1), nullptr);

  // -1 stands for a file that could not be read, apart from the counts of a successful load.
  EXPECT_EQ(LoadStringTableKW((locale + "NoSuchFile.txt").c_str()), -1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadStringTableKW(locale.c_str()), -1); // a folder is no table
  ::testing::internal::GetCapturedStderr();
}

} // namespace
