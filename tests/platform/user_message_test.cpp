/*
 * Checks that messages and questions, given as a format or as a string number, reach the current
 * sink with their text filled in. With no sink installed they go to one shared recording sink,
 * which keeps entries and gives preset answers. That sink and the string tables outlive a test, so
 * the fixture resets them around each one.
 */
#include "platform/kw/user_message.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/kw/strings.h"

namespace {

class UserMessage : public ::testing::Test {
protected:
  void SetUp() override {
    SetMessageSinkKW(nullptr);
    GetRecordingSinkKW()->Clear();
    GetRecordingSinkKW()->SetDefaultAnswer(0);
  }
  void TearDown() override {
    // A test may end with its own local sink still installed, so the pointer is dropped here
    // before another message can use it.
    SetMessageSinkKW(nullptr);
    GetRecordingSinkKW()->Clear();
    GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceCancel);
    ClearStringTablesKW();
  }
  static std::vector<KWRecordingSink::Entry> Entries() {
    return GetRecordingSinkKW()->Entries();
  }
};

TEST_F(UserMessage, RecordsFormattedTextsAndNumberedStrings) {
  // Inside a quoted table string, *" stands for a quote mark, so 4242 with 7 and "shot" gives
  // Frame 7 of "shot".
  const std::string table = "4242 \"Frame %d of *\"%s*\"\"\n";
  ParseStringTableKW(table.data(), table.size(), "mem.txt");

  UserMessageKW("Cannot open %s (%d)", "clip.tif", 2);
  UserMessageKW(4242, 7, "shot");
  UserMessageKW(4243, 7); // missing string: the id still reaches the user
  UserScrollMessageKW("Log", "line 1\nline 2");

  // The size is asserted, not just expected, so that a short list stops the test before it is
  // indexed.
  ASSERT_EQ(Entries().size(), 4u);
  EXPECT_EQ(Entries()[0].kind, KWRecordingSink::Kind::kMessage);
  EXPECT_EQ(Entries()[0].text, "Cannot open clip.tif (2)");
  EXPECT_EQ(Entries()[1].text, "Frame 7 of \"shot\"");
  EXPECT_EQ(Entries()[2].text, "String 4243");
  EXPECT_EQ(Entries()[3].kind, KWRecordingSink::Kind::kScroll);
  EXPECT_EQ(Entries()[3].title, "Log");
  EXPECT_EQ(Entries()[3].text, "line 1\nline 2");
}

TEST_F(UserMessage, QuestionsAnswerTheDefault) {
  EXPECT_EQ(AskUserKW("Replace %s?", "a.wsp"), 0);
  GetRecordingSinkKW()->SetDefaultAnswer(1);
  EXPECT_EQ(AskUserKW(99), 1);
  ASSERT_EQ(Entries().size(), 2u);
  EXPECT_EQ(Entries()[0].kind, KWRecordingSink::Kind::kAsk);
  EXPECT_EQ(Entries()[0].text, "Replace a.wsp?");
  EXPECT_EQ(Entries()[1].text, "String 99");
}

// Counts nothing: it keeps the last text and answers 1 to each yes/no question. It leaves the
// three-way question to its base class.
class CountingSink : public KWMessageSink {
public:
  void Message(const std::string& text) override { last = text; }
  void ScrollMessage(const std::string&, const std::string& text) override { last = text; }
  int32_t Ask(const std::string& text) override {
    last = text;
    return 1;
  }
  std::string last;
};

// Without a person nothing is thrown away: the three-way question answers Cancel, or No when
// it has no Cancel; a sink that cannot ask it does the same; a stray answer is never a yes.
TEST_F(UserMessage, ThreeWayQuestionsAnswerCancelUnlessTold) {
  KWChoiceQuestion question{"Save Changes", "Save a?", "Save", "Don't Save", "Cancel"};
  EXPECT_EQ(AskUserChoiceKW(question), kKWChoiceCancel);
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceYes);
  EXPECT_EQ(AskUserChoiceKW(question), kKWChoiceYes);
  GetRecordingSinkKW()->SetDefaultChoice(42);
  EXPECT_EQ(AskUserChoiceKW(question), kKWChoiceCancel);
  ASSERT_EQ(Entries().size(), 3u);
  EXPECT_EQ(Entries()[0].kind, KWRecordingSink::Kind::kChoice);
  EXPECT_EQ(Entries()[0].title, "Save Changes");
  EXPECT_EQ(Entries()[0].text, "Save a?");

  KWChoiceQuestion noCancel = question;
  // An empty cancel label takes Cancel away, so the recorder's preset Cancel comes back as No.
  noCancel.cancel.clear();
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceCancel);
  EXPECT_EQ(AskUserChoiceKW(noCancel), kKWChoiceNo);

  CountingSink sink;  // answers yes/no questions only
  SetMessageSinkKW(&sink);
  EXPECT_EQ(AskUserChoiceKW(question), kKWChoiceCancel);
  // With only two choices left, the sink's yes/no answer of 1 is enough and becomes Yes; with
  // Cancel offered it was not.
  EXPECT_EQ(AskUserChoiceKW(noCancel), kKWChoiceYes);
  EXPECT_EQ(sink.last, "Save a?");
}

TEST_F(UserMessage, InstalledSinkReceivesUntilRemoved) {
  CountingSink sink;
  // The previous sink is returned, and it is the recording sink itself rather than the null that
  // SetUp passed.
  EXPECT_EQ(SetMessageSinkKW(&sink), GetRecordingSinkKW());
  EXPECT_EQ(GetMessageSinkKW(), &sink);
  UserMessageKW("to the sink");
  EXPECT_EQ(sink.last, "to the sink");
  EXPECT_EQ(AskUserKW("Sure?"), 1);
  EXPECT_TRUE(Entries().empty());

  EXPECT_EQ(SetMessageSinkKW(nullptr), &sink);
  EXPECT_EQ(GetMessageSinkKW(), GetRecordingSinkKW());
  UserMessageKW("recorded again");
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(UserMessage, MessagesFromManyThreadsAreAllRecorded) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i)
        UserMessageKW("message %d", i);
    });
  }
  // Joining comes before the count so that all 4 * 250 = 1000 messages are in, and because
  // destroying a joinable thread ends the process. Order between threads is not fixed, so only the
  // total is checked.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(Entries().size(), 1000u);
}

} // namespace
