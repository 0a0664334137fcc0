/*
 * Checks the word table behind a script section and the way the script manager picks a section. A
 * test section registers words with member functions as handlers; dispatch by word runs one of
 * them, and the handler appends its name to a list, so a test can read both the table's order and
 * what ran. Handlers point at the section itself, and the section has to drop its commands before
 * its base class is destroyed, which the death test shows. The last fixture starts a host app,
 * since sections are looked up by class ID and instance through that app's script manager.
 */
#include "document/script_interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/class_id.h"
#include "document/chunk_reader.h"
#include "document/script_manager.h"
#include "tests/document/writer_capture.h"
#include "tests/support/host_app_fixture.h"

namespace {

// The least class info a section needs. The ID given here is what the manager later compares when
// a section is selected by class and instance.
class SectionOwner : public ZPClassInfo {
 public:
  explicit SectionOwner(ZPClassID id) : id_(id) {}
  ZPClassID ClassID() const override { return id_; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "SectionOwner"; }

 private:
  ZPClassID id_;
};

// A section whose handlers record which of them ran; each answers 0, which the dispatch must
// not pass on.
class Section : public ZPScriptInterface {
 public:
  Section(const ZPClassInfo& owner, uint32_t instance)
      : ZPScriptInterface(owner, instance, kSectionPerObject) {}
  // The commands must go here, in the derived destructor, because the base destructor asserts that
  // none are left. keepCommands skips this step so that the death test can reach the assert.
  ~Section() override {
    if (!keepCommands) UnregisterAllCommands();
  }

  int32_t WriteScript(ZPChunkWriter*) override { return 1; }
  // The word is stored before the limit is checked, so the word that ends the enumeration is
  // recorded too. With a limit of 2, the first call answers 1 < 2, go on, and the second answers 2
  // < 2, stop, leaving two words.
  bool OnEnumCommand(const char* word, ZPHandler*) override {
    enumerated.emplace_back(word);
    return enumerated.size() < enumerateLimit;
  }

  int32_t First(ZPChunkReader&) { return Ran("first"); }
  int32_t Second(ZPChunkReader&) { return Ran("second"); }
  int32_t Third(ZPChunkReader&) { return Ran("third"); }

  // Reads the table by index, so the result shows the order the section keeps and not the order of
  // registration.
  std::vector<std::string> Words() const {
    std::vector<std::string> words;
    for (size_t i = 0; i < GetCommandCount(); ++i) words.emplace_back(GetCommand(i)->GetName());
    return words;
  }

  std::vector<std::string> ran;
  std::vector<std::string> enumerated;
  // Higher than the number of commands registered here, so enumeration runs to the end unless a
  // test lowers it.
  size_t enumerateLimit = 100;
  bool keepCommands = false;

 private:
  int32_t Ran(const char* name) {
    ran.emplace_back(name);
    return 0;
  }
};

const ZPClassID kOwnerID(0x12345678u, 0x9abcdef0u);

class ScriptInterfaceTest : public ::testing::Test {
 protected:
  // The words arrive as b, A, a while byte order is A, a, b, so a table that merely appended would
  // fail the order checks.
  ScriptInterfaceTest() : owner_(kOwnerID), section_(owner_, 7) {
    section_.RegisterCommand("b", &section_, &Section::Third);
    section_.RegisterCommand("A", &section_, &Section::First);
    section_.RegisterCommand("a", &section_, &Section::Second);
  }

  // Declared before section_, which is built from a reference to it: members are constructed in
  // this order and destroyed in reverse, so the owner outlives the section.
  SectionOwner owner_;
  Section section_;
  // An empty text is enough, since the section's handlers do not read their arguments.
  ZPChunkReader reader_{"", 0, nullptr};
};

TEST_F(ScriptInterfaceTest, KeepsWordsInByteOrderAndRunsTheFirstCaseInsensitiveMatch) {
  EXPECT_EQ(section_.Words(), (std::vector<std::string>{"A", "a", "b"}));

  // "A" stands before "a" in the table and the match ignores case, so both spellings run First.
  // The answer is 1 although the handler returned 0.
  EXPECT_EQ(section_.ExecuteScriptCommand("a", reader_), 1);
  EXPECT_EQ(section_.ExecuteScriptCommand("A", reader_), 1);
  EXPECT_EQ(section_.ExecuteScriptCommand("B", reader_), 1);
  EXPECT_EQ(section_.ran, (std::vector<std::string>{"first", "first", "third"}));

  // An unknown, empty or null word answers 0 and runs nothing, so the list of handlers that ran
  // stays at three.
  EXPECT_EQ(section_.ExecuteScriptCommand("c", reader_), 0);
  EXPECT_EQ(section_.ExecuteScriptCommand("", reader_), 0);
  EXPECT_EQ(section_.ExecuteScriptCommand(nullptr, reader_), 0);
  EXPECT_EQ(section_.ran.size(), 3u);
}

TEST_F(ScriptInterfaceTest, EqualWordsGoAfterTheExistingOnes) {
  section_.RegisterCommand("a", &section_, &Section::Third);
  EXPECT_EQ(section_.Words(), (std::vector<std::string>{"A", "a", "a", "b"}));
  // The two "a" entries look alike by name. The member function behind index 2 tells that the
  // later registration went after the earlier one.
  auto* added = dynamic_cast<ZPScriptHandler<Section>*>(section_.GetCommand(2)->GetHandler());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetMember(), &Section::Third);
  section_.ExecuteScriptCommand("a", reader_);
  EXPECT_EQ(section_.ran, (std::vector<std::string>{"first"}));
}

TEST_F(ScriptInterfaceTest, UnregistersTheFirstCaseInsensitiveMatch) {
  // Removal matches like dispatch does, so asking for "a" takes out "A" at index 0. The remaining
  // "a" belongs to Second, which is why "A" runs it below.
  EXPECT_EQ(section_.UnregisterCommand("a"), 1);
  EXPECT_EQ(section_.Words(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(section_.UnregisterCommand("zz"), 0);
  EXPECT_EQ(section_.UnregisterCommand(nullptr), 0);
  section_.ExecuteScriptCommand("A", reader_);
  EXPECT_EQ(section_.ran, (std::vector<std::string>{"second"}));

  section_.UnregisterAllCommands();
  EXPECT_EQ(section_.GetCommandCount(), 0u);
  EXPECT_EQ(section_.ExecuteScriptCommand("b", reader_), 0);
}

TEST_F(ScriptInterfaceTest, EnumerationStopsWhenTheSectionSaysSo) {
  section_.EnumRegisteredCommands();
  EXPECT_EQ(section_.enumerated, (std::vector<std::string>{"A", "a", "b"}));

  section_.enumerated.clear();
  section_.enumerateLimit = 2;
  section_.EnumRegisteredCommands();
  EXPECT_EQ(section_.enumerated, (std::vector<std::string>{"A", "a"}));
}

TEST_F(ScriptInterfaceTest, TheWordWrittenIsTheWordRegisteredForTheHandler) {
  EXPECT_STREQ(section_.FindCommandWord(&Section::Second), "a");
  EXPECT_STREQ(section_.FindCommandWord(&Section::Third), "b");
  // "b" was the only word for Third, so once it is gone the search by member function has nothing
  // to return but null.
  section_.UnregisterCommand("b");
  EXPECT_EQ(section_.FindCommandWord(&Section::Third), nullptr);
}

// A table registers as its commands would one by one: merged into the order, run, found,
// removed singly, and gone with the rest.
TEST_F(ScriptInterfaceTest, ATableRegistersLikeItsCommandsOneByOne) {
  // The rows are out of byte order. Merged with A, a, b they give A, B, a, a, b, c, because 'B'
  // (0x42) sorts before 'a' (0x61).
  static constexpr ZPScriptInterface::siEntry<Section> kTable[] = {
      {"c", &Section::Third}, {"B", &Section::Second}, {"a", &Section::First}};
  ASSERT_EQ(section_.RegisterCommands(kTable, &section_), 1);
  EXPECT_EQ(section_.Words(), (std::vector<std::string>{"A", "B", "a", "a", "b", "c"}));
  EXPECT_EQ(section_.GetCommand(1)->GetNameLength(), 1u);

  section_.ExecuteScriptCommand("C", reader_);
  section_.ExecuteScriptCommand("b", reader_);  // "B" comes first
  EXPECT_EQ(section_.ran, (std::vector<std::string>{"third", "second"}));
  // Third now has two words, "b" from the fixture and "c" from the table. The search returns the
  // one that comes first in the order.
  EXPECT_STREQ(section_.FindCommandWord(&Section::Third), "b");

  EXPECT_EQ(section_.UnregisterCommand("c"), 1);
  EXPECT_EQ(section_.ExecuteScriptCommand("c", reader_), 0);
  // A null target registers nothing: six commands less the removed "c" leaves five.
  EXPECT_EQ(section_.RegisterCommands(kTable, static_cast<Section*>(nullptr)), 0);
  EXPECT_EQ(section_.GetCommandCount(), 5u);
  // The fixture's destructor unregisters all, table entries included, without a failure.
}

// Of equal words, those registered before the table come first, and the table's own keep
// their order in the table; a second section registering the same table gets the same list.
TEST_F(ScriptInterfaceTest, ATableMergesAfterEqualWordsAndKeepsItsOwnOrder) {
  static constexpr ZPScriptInterface::siEntry<Section> kTable[] = {
      {"b", &Section::First}, {"a", &Section::Third}, {"b", &Section::Second}};
  // Equal words cannot be told apart by name, so this lists the member function of each entry. A
  // handler of another type shows up as null.
  const auto members = [](const Section& section) {
    std::vector<int32_t (Section::*)(ZPChunkReader&)> found;
    for (size_t i = 0; i < section.GetCommandCount(); ++i) {
      auto* handler = dynamic_cast<ZPScriptHandler<Section>*>(section.GetCommand(i)->GetHandler());
      found.push_back(handler ? handler->GetMember() : nullptr);
    }
    return found;
  };
  using Members = std::vector<int32_t (Section::*)(ZPChunkReader&)>;
  // The table is static, so both rounds pass the same array. Registering it for one section must
  // leave nothing behind that changes the list of the next.
  for (int round = 0; round < 2; ++round) {
    Section section(owner_, 8);
    section.RegisterCommand("b", &section, &Section::Third);
    section.RegisterCommand("a", &section, &Section::Second);
    ASSERT_EQ(section.RegisterCommands(kTable, &section), 1);
    // For "b" the order is Third, registered before the table, then First and Second from the
    // table's first and last rows. For "a" it is Second, then the table's Third.
    EXPECT_EQ(section.Words(), (std::vector<std::string>{"a", "a", "b", "b", "b"}));
    EXPECT_EQ(members(section), (Members{&Section::Second, &Section::Third, &Section::Third,
                                         &Section::First, &Section::Second}));
  }
}

TEST(ScriptInterfaceMap, ComparesWordsByteWiseAndMatchesWithoutCase) {
  // Comparison looks at names only, so these entries need no handler.
  const ZPScriptInterface::siMap upper("B", nullptr);
  const ZPScriptInterface::siMap lower("a", nullptr);
  const ZPScriptInterface::siMap same("B", nullptr);
  EXPECT_TRUE(upper < lower);  // 'B' (0x42) before 'a' (0x61)
  EXPECT_TRUE(lower > upper);
  EXPECT_TRUE(upper == same);
  EXPECT_FALSE(upper == ZPScriptInterface::siMap("b", nullptr));

  struct Target {
    int32_t Run(ZPChunkReader&) { return 5; }
  } target;
  ZPScriptInterface::siMap entry(
      "SetThing", std::make_unique<ZPScriptHandler<Target>>(&target, &Target::Run));
  // A match returns the handler itself and has to cover the whole word: one letter more, as in
  // "SetThings", gives null.
  EXPECT_EQ(entry.NameMatch("SETTHING"), entry.GetHandler());
  EXPECT_EQ(entry.NameMatch("SetThings"), nullptr);
  EXPECT_EQ(entry.NameMatch(nullptr), nullptr);
  ZPChunkReader reader("", 0, nullptr);
  // Called directly, the handler passes on the member function's own result, here 5. It is the
  // section's dispatch that replaces it with 1.
  EXPECT_EQ(entry.GetHandler()->Execute(reader), 5);
  EXPECT_EQ(entry.GetHandler()->CanExecute(reader), 1);
}

TEST_F(ScriptInterfaceTest, WritesTheExtraNumberOnlyWhenNonZero) {
  struct Case {
    uint32_t extra;
    const char* line;
  };
  // The 7 is the fixture section's instance number. The extra number follows it, and 0 leaves it
  // out along with its space.
  const Case cases[] = {
      {0, "SetCurrentInterface 0x12345678 0x9abcdef0 7\r\n"},
      {5, "SetCurrentInterface 0x12345678 0x9abcdef0 7 5\r\n"},
  };
  for (const Case& c : cases) {
    WriterCapture capture;
    capture.writer.IncIndent();  // the line starts at indentation 0 whatever came before
    EXPECT_EQ(section_.WriteCurrentInterface(capture.writer, c.extra), 1);
    EXPECT_EQ(capture.Text(), c.line) << c.extra;
  }
}

TEST(ScriptInterfaceDeathTest, DestroyingASectionThatStillHoldsCommandsAsserts) {
  // This style runs the test binary anew for the dying child, instead of going on in a plain fork,
  // which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The section is destroyed while "Left" is still registered. The last argument is a pattern that
  // the child's error output has to match, so dying for another reason does not pass.
  EXPECT_DEATH(
      {
        SectionOwner owner(kOwnerID);
        auto section = std::make_unique<Section>(owner, 1);
        section->RegisterCommand("Left", section.get(), &Section::First);
        section->keepCommands = true;
        section.reset();
      },
      "registered commands");
}

// Gives each test an app of its own, and so a manager of its own. The app goes before the base
// fixture is torn down.
class ScriptManagerSectionTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    manager_ = app_->GetScriptManager();
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    HostAppTest::TearDown();
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPScriptManager* manager_ = nullptr;
};

TEST_F(ScriptManagerSectionTest, SelectsTheFirstSectionOfClassAndInstance) {
  const SectionOwner owner(kOwnerID);
  const SectionOwner other(ZPClassID(1, 2));
  auto one = std::make_unique<Section>(owner, 1);
  auto two = std::make_unique<Section>(owner, 2);
  auto twin = std::make_unique<Section>(owner, 2);
  auto foreign = std::make_unique<Section>(other, 2);
  // The app may hold sections besides these, so positions are counted back from the end: the four
  // made here take the last four places, and the first of them is at base - 4.
  const size_t base = manager_->GetInterfaces().size();
  ASSERT_GE(base, 4u);
  EXPECT_EQ(manager_->GetInterfaces()[base - 4], one.get());  // registration order

  // Two and twin share class and instance, and the one registered first wins. Selecting another
  // section then moves the current one to previous.
  EXPECT_EQ(manager_->SetCurrentInterface(kOwnerID, 2), two.get());
  EXPECT_EQ(manager_->SetCurrentInterface(kOwnerID, 1), one.get());
  EXPECT_EQ(manager_->GetPreviousInterface(), two.get());

  // No match: nothing is current and the previous section stays.
  EXPECT_EQ(manager_->SetCurrentInterface(kOwnerID, 3), nullptr);
  EXPECT_EQ(manager_->GetCurrentInterface(), nullptr);
  EXPECT_EQ(manager_->GetPreviousInterface(), two.get());

  // A section that goes is neither current nor previous any more, nor found.
  EXPECT_EQ(manager_->SetCurrentInterface(kOwnerID, 2), two.get());
  two.reset();
  EXPECT_EQ(manager_->GetCurrentInterface(), nullptr);
  // With the first of the pair destroyed, the same lookup falls through to its twin.
  EXPECT_EQ(manager_->SetCurrentInterface(kOwnerID, 2), twin.get());
  EXPECT_EQ(manager_->GetInterfaces().size(), base - 1);
}

}  // namespace
