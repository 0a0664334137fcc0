/*
 * Exercises an error log that keeps messages with a type, a persistence flag and an id, answers a
 * repeat with the earlier id, and shows its entries through the message sink. The sink and the
 * string tables are shared by the process, so the fixture clears both around each test and loads
 * the table that holds the dialog titles. The display tests log first, ask for a type, and then
 * read what the sink recorded. Ids are compared with one another and not with fixed numbers,
 * because their counter runs on across logs.
 */
#include "core/error_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"

namespace {

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageSinkKW(nullptr);
    GetRecordingSinkKW()->Clear();
    ClearStringTablesKW();
    // A fatal failure here keeps the test body from running, so a table that does not load is not
    // mistaken for wrong titles.
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
  }
  void TearDown() override {
    GetRecordingSinkKW()->Clear();
    ClearStringTablesKW();
  }

  static std::vector<KWRecordingSink::Entry> Shown() {
    return GetRecordingSinkKW()->Entries();
  }

  ZPErrorLog log;
};

TEST_F(ErrorLogTest, RepeatAnswersTheSameIdWhileTheCounterAdvances) {
  const uint32_t first = log.LogError("missing clip", ZPErrorLog::kError, 0);
  const uint32_t repeat = log.LogError(KWCString("missing clip"), ZPErrorLog::kError, 0);
  const uint32_t next = log.LogError("other", ZPErrorLog::kError, 0);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(repeat, first);
  // The repeat uses up a number although it answers the old one: if first is 5, the repeat takes 6
  // but returns 5, and the next new message gets 7.
  EXPECT_EQ(next, first + 2);
  EXPECT_EQ(log.LogCount(), 2);
  EXPECT_EQ(log.AnyFatalError(), 0);
  EXPECT_EQ(log.AnyWarning(), 0);

  // The counter is shared by every log.
  ZPErrorLog other;
  EXPECT_EQ(other.LogError("missing clip", ZPErrorLog::kError, 0), next + 1);
}

TEST_F(ErrorLogTest, TypeAndPersistenceTellEntriesApart) {
  log.LogError("text", ZPErrorLog::kError, 0);
  log.LogError("text", ZPErrorLog::kWarning, 0);
  log.LogError("text", ZPErrorLog::kError, 1);
  log.LogError("text", ZPErrorLog::kError, 2);  // persistence is a flag: a repeat of the last
  log.LogError("Text", ZPErrorLog::kError, 0);  // messages compare case-sensitively
  EXPECT_EQ(log.LogCount(), 4);
  EXPECT_EQ(log.AnyWarning(), 1);
  EXPECT_EQ(log.AnyFatalError(), 0);
  // Five calls left four entries, so index 3 is the last one logged.
  EXPECT_STREQ(log.GetLog(3).Get(), "Text");
}

TEST_F(ErrorLogTest, ClearLogKeepsPersistentEntriesAndRecomputesFlags) {
  log.LogError("graph loop", ZPErrorLog::kWarning, 1);
  log.LogError("cannot open", ZPErrorLog::kFatalError, 0);
  log.LogError("notice", ZPErrorLog::kError, 0);
  ASSERT_EQ(log.AnyFatalError(), 1);
  // Only the persistent warning survives. The flags have to follow the remaining entries, so the
  // fatal one drops to 0 while the warning one stays 1.
  log.ClearLog();
  ASSERT_EQ(log.LogCount(), 1);
  EXPECT_STREQ(log.GetLog(0).Get(), "graph loop");
  EXPECT_EQ(log.AnyWarning(), 1);
  EXPECT_EQ(log.AnyFatalError(), 0);

  // Unlike ClearLog, this removes persistent entries too.
  log.ResetLog();
  EXPECT_EQ(log.LogCount(), 0);
  EXPECT_EQ(log.AnyWarning(), 0);
}

TEST_F(ErrorLogTest, ClearErrorByIdOrByTextOfEveryType) {
  const uint32_t fatal = log.LogError("a", ZPErrorLog::kFatalError, 0);
  log.LogError("b", ZPErrorLog::kWarning, 1);
  log.LogError("b", ZPErrorLog::kError, 0);
  log.LogError("c", ZPErrorLog::kWarning, 0);

  log.ClearError(fatal);
  EXPECT_EQ(log.AnyFatalError(), 0);
  // Both "b" entries go, the persistent warning and the plain error. The warning flag stays set
  // because "c" is a warning as well.
  log.ClearError("b");
  ASSERT_EQ(log.LogCount(), 1);
  EXPECT_STREQ(log.GetLog(0).Get(), "c");
  EXPECT_EQ(log.AnyWarning(), 1);
  log.ClearError(static_cast<const char*>(nullptr));
  log.ClearError(KWCString("c"));
  EXPECT_EQ(log.LogCount(), 0);
  EXPECT_EQ(log.AnyWarning(), 0);
}

TEST_F(ErrorLogTest, CopyKeepsIdsAndFlags) {
  const uint32_t id = log.LogError("lost", ZPErrorLog::kFatalError, 0);
  // Copied before the reset, so the copy must hold entries of its own, with the id carried over
  // and not drawn anew.
  const ZPErrorLog copy(log);
  log.ResetLog();
  ASSERT_EQ(copy.LogCount(), 1);
  EXPECT_EQ(copy.GetLogEntry(0).GetErrorID(), id);
  EXPECT_EQ(copy.AnyFatalError(), 1);
}

TEST_F(ErrorLogTest, ShowAllUsesTheFatalTitleAndListsOldestFirst) {
  log.LogError("first", ZPErrorLog::kFatalError, 0);
  log.LogError("second", ZPErrorLog::kWarning, 0);
  log.ShowErrorMessages(ZPErrorLog::kAllTypes);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].kind, KWRecordingSink::Kind::kScroll);
  EXPECT_EQ(Shown()[0].title, GetStringKW(6101));
  EXPECT_EQ(Shown()[0].text, "\n- first\n- second");

  // The fatal entry is still in the log, yet a request for warnings alone leaves it out and gets
  // title 6100 instead of 6101.
  log.ShowErrorMessages(ZPErrorLog::kWarning);
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Shown()[1].title, GetStringKW(6100));
  EXPECT_EQ(Shown()[1].text, "\n- second");
  EXPECT_EQ(log.LogCount(), 2);  // showing changes nothing
}

// An empty log and a log without the requested type both record no message at all, not an empty
// one.
TEST_F(ErrorLogTest, ShowsNothingWithoutAMatch) {
  log.ShowErrorMessages(ZPErrorLog::kAllTypes);
  log.LogError("first", ZPErrorLog::kFatalError, 0);
  log.LogError("second", ZPErrorLog::kWarning, 0);
  log.ShowErrorMessages(ZPErrorLog::kError);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(ErrorLogTest, MissingTitleStringGivesAnEmptyTitle) {
  log.LogError("only", ZPErrorLog::kError, 0);
  // Cleared between logging and showing, since the title is looked up when the messages are shown.
  ClearStringTablesKW();
  log.ShowErrorMessages(ZPErrorLog::kAllTypes);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].title, "");
  EXPECT_EQ(Shown()[0].text, "\n- only");
}

// With one entry only index 0 is valid, so -1 and 1 are the nearest misses. kAllTypes serves as a
// filter for showing and is refused as an entry's type. The rejected calls must store nothing, so
// the count stays 1.
TEST_F(ErrorLogTest, BrokenInvariantsRaiseAssertFail) {
  log.LogError("one", ZPErrorLog::kError, 0);
  EXPECT_THROW(log.GetLog(-1), KWAssertFail);
  EXPECT_THROW(log.GetLog(1), KWAssertFail);
  EXPECT_THROW(log.LogError(static_cast<const char*>(nullptr), ZPErrorLog::kError, 0),
               KWAssertFail);
  EXPECT_THROW(log.LogError("x", ZPErrorLog::kAllTypes, 0), KWAssertFail);
  EXPECT_THROW(log.LogError("x", static_cast<ZPErrorLog::ErrorType>(4), 0), KWAssertFail);
  EXPECT_EQ(log.LogCount(), 1);
}

}  // namespace
