/*
 * Checks how key file text becomes bindings and how key events become command numbers. A test
 * builds a section over the command table, parses text into it, then hands made-up key events to
 * ProcessKeyEventKW, which answers the command and runs the section's callback, or to
 * GetKeyActionKW, which only answers. A Recorder behind the callback shows which commands really
 * ran. The later tests load key files from disk, with the global folders redirected to a temporary
 * tree, and parse the key file shipped in the source tree.
 */
#include "platform/kw/key_section.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kw/env.h"

namespace {

// The numbers are arbitrary to the parser but are the answers expected throughout the tests, such
// as 28 for Quit. The None entry with command 0 closes the table, and 0 is also the answer for a
// key or name that isn't found.
constexpr KWKeyCommand kCommands[] = {{"SaveWorkspace", 8}, {"Quit", 28}, {"MarkInPoint", 47},
                                      {"Pan", 31},          {"Okay", 1},  {"None", 0}};

// Callback is static so that it fits a plain function pointer, and the recorder itself travels
// through the user pointer. It returns void because ASSERT_EQ needs that; an event of another type
// fails the test and isn't recorded.
struct Recorder {
  std::vector<uint32_t> commands;
  static void Callback(KWEvent* event, void* user) {
    ASSERT_EQ(event->type, kKWEventAction);
    static_cast<Recorder*>(user)->commands.push_back(event->command);
  }
};

// The section keeps the recorder's address, so the recorder must outlive any event processed
// through it. With no recorder the callback stays at its default, and commands are answered
// without running anything.
KWKeySection Section(const char* name, Recorder* recorder = nullptr) {
  KWKeySection section;
  section.name = name;
  section.commands = kCommands;
  if (recorder != nullptr) {
    section.callback = &Recorder::Callback;
    section.user = recorder;
  }
  return section;
}

int32_t Parse(const std::string& text, KWKeySection& section) {
  return ParseKeyFileKW(text.data(), text.size(), "test", &section);
}

// Letters and digits are given as their uppercase character code, while punctuation goes in as
// kKWKeyOther plus the character. The modifiers argument also carries the repeat and release
// flags.
KWEvent Key(int32_t key, uint32_t modifiers = 0, uint32_t character = 0) {
  KWEvent event;
  event.type = kKWEventKey;
  event.key = key;
  event.modifiers = modifiers;
  event.character = character;
  return event;
}

TEST(KeySection, BindsOnlyItsOwnSectionAndRunsTheCallback) {
  Recorder recorder;
  KWKeySection general = Section("General", &recorder);
  // The text mixes CRLF ends, a comment, a blank line, stray spaces and lower case, all of which
  // must be tolerated. Pan stands under another header, so two bindings remain out of three.
  ASSERT_EQ(Parse("// comment\r\n[General]\r\nSaveWorkspace=Ctrl+S\r\n  quit = ctrl + q \r\n"
                  "\r\n[ViewManager]\r\nPan=Space\r\n",
                  general),
            1);
  ASSERT_EQ(general.bindings.size(), 2u);

  // Ctrl+S arrives with the control character 0x13 and Ctrl+Q below with none, yet both match:
  // with such keys the key code and modifiers decide, not the character.
  KWEvent save = Key('S', kKWModControl, 0x13);
  EXPECT_EQ(ProcessKeyEventKW(&general, &save), 8u);
  KWEvent quit = Key('Q', kKWModControl);
  EXPECT_EQ(ProcessKeyEventKW(&general, &quit), 28u);
  KWEvent space = Key(kKWKeySpace);
  EXPECT_EQ(ProcessKeyEventKW(&general, &space), 0u);
  EXPECT_EQ(recorder.commands, (std::vector<uint32_t>{8, 28}));

  // The lower case name must still find the [ViewManager] header, since section names are compared
  // without regard to case.
  KWKeySection view = Section("viewmanager");
  ASSERT_EQ(Parse("[General]\nQuit=Q\n[ViewManager]\nPan=Space\n", view), 1);
  ASSERT_EQ(view.bindings.size(), 1u);
  // Without a callback the command is still answered, for requesters.
  EXPECT_EQ(ProcessKeyEventKW(&view, &space), 31u);
  CleanupKeySectionKW(&view);
  EXPECT_TRUE(view.bindings.empty());
}

TEST(KeySection, AKeyTheSectionDoesNotBindGoesOnAlongTheChain) {
  Recorder first;
  Recorder second;
  KWKeySection view = Section("View", &first);
  KWKeySection base = Section("Base", &second);
  // Both sections parse the same text and keep their own part: view gets Q=28, while base gets
  // W=28, Space=31 and Q=8.
  ASSERT_EQ(Parse("[View]\nQuit=Q\n[Base]\nQuit=W\nPan=Space\nSaveWorkspace=Q\n", view), 1);
  ASSERT_EQ(Parse("[View]\nQuit=Q\n[Base]\nQuit=W\nPan=Space\nSaveWorkspace=Q\n", base), 1);
  view.next = &base;

  // The nearer section wins a key both bind; the section that binds the key runs it.
  KWEvent q = Key('Q');
  KWEvent space = Key(kKWKeySpace);
  EXPECT_EQ(ProcessKeyEventKW(&view, &q), 28u);
  EXPECT_EQ(ProcessKeyEventKW(&view, &space), 31u);
  // This lookup follows the chain as well but runs no callback, which is why second holds a single
  // 31 below although Space was asked about twice.
  EXPECT_EQ(GetKeyActionKW(&view, &space), 31u);
  EXPECT_EQ(first.commands, (std::vector<uint32_t>{28}));
  EXPECT_EQ(second.commands, (std::vector<uint32_t>{31}));

  // A chain that loops ends: an unbound key answers 0.
  base.next = &view;
  // The links now form a ring, view to base to view. X is bound in neither, so a walk that waited
  // for a null next would never return.
  KWEvent x = Key('X');
  EXPECT_EQ(ProcessKeyEventKW(&view, &x), 0u);
  EXPECT_EQ(GetKeyActionKW(&base, &x), 0u);
}

TEST(KeySection, ModifiersMatchExactlyExceptKeypadAndShiftOfPunctuation) {
  KWKeySection section = Section("S");
  // A bracket after the equals sign is a key, not a section header. Keypad+5 names the keypad
  // explicitly, so the plain 5 must not trigger it.
  ASSERT_EQ(Parse("[S]\nSaveWorkspace=Ctrl+S\nMarkInPoint=[\nQuit=Keypad+5\nPan=?\n", section), 1);
  struct Case {
    KWEvent key;
    uint32_t expected;
  };
  // An extra Shift spoils Ctrl+S, but an extra keypad bit doesn't, and a repeat still answers 8
  // while a release answers 0. Punctuation is matched by its character, so the Shift needed to
  // type a question mark is ignored; an extra Ctrl is not.
  const Case cases[] = {
      {Key('S', kKWModControl), 8},
      {Key('S', kKWModControl | kKWModShift), 0},
      {Key('S', 0), 0},
      {Key('S', kKWModControl | kKWModKeypad), 8},
      {Key('S', kKWModControl | kKWKeyRepeat), 8},
      {Key('S', kKWModControl | kKWKeyRelease), 0},
      {Key(kKWKeyOther, 0, '['), 47},
      {Key(kKWKeyOther, kKWModControl, '['), 0},
      {Key(kKWKeyOther, 0, ']'), 0},
      {Key(kKWKeyOther, kKWModShift, '?'), 31},
      {Key('5', kKWModKeypad), 28},
      {Key('5', 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key.key) + " " + std::to_string(c.key.modifiers));
    EXPECT_EQ(ProcessKeyEventKW(&section, &c.key), c.expected);
  }
}

TEST(KeySection, GetKeyActionFollowsRepeatsAndReleasesWithoutRunning) {
  Recorder recorder;
  KWKeySection section = Section("ViewManager", &recorder);
  ASSERT_EQ(Parse("[ViewManager]\nPan=Space\n", section), 1);
  // All three flags answer 31, unlike ProcessKeyEventKW, which answers 0 for a release. A caller
  // can thus tell that a held Pan key has been let go.
  for (const uint32_t flags : {0u, kKWKeyRepeat, kKWKeyRelease}) {
    KWEvent key = Key(kKWKeySpace, flags);
    EXPECT_EQ(GetKeyActionKW(&section, &key), 31u) << flags;
  }
  KWEvent other = Key('P');
  EXPECT_EQ(GetKeyActionKW(&section, &other), 0u);
  EXPECT_TRUE(recorder.commands.empty());
  EXPECT_EQ(GetKeyActionKW(nullptr, &other), 0u);
}

TEST(KeySection, BadLinesAreSkippedAndTheRestBinds) {
  KWKeySection section = Section("General");
  // The rejected lines have, in turn, an unknown command, an unknown modifier, an unknown key, no
  // equals sign and no key after the plus. Ctrl++ and Pan== are valid, because the last character
  // there is the key itself.
  const std::string text =
      "[General]\n"
      "NoSuchCommand=Ctrl+X\n"
      "Quit=Hyper+Q\n"
      "Quit=F13\n"
      "just text\n"
      "Quit=Ctrl+\n"
      "SaveWorkspace=Ctrl+S\n"
      "Quit=ctrl+s\n"  // taken already: the first binding stays
      "Quit=Ctrl++\n"
      "Pan==\n"
      "Okay=F12\n"
      "[General\n"
      "MarkInPoint=M\n";  // after a malformed header: in no section
  // Skipped lines don't make the parse fail; the answer is still 1.
  ASSERT_EQ(Parse(text, section), 1);
  std::vector<std::string> texts;
  for (const KWKeyBinding& binding : section.bindings)
    texts.push_back(KeyBindingTextKW(binding) + "=" + std::to_string(binding.command));
  // Bindings keep file order. The entry "==31" is the key text "=" followed by the "=31" added by
  // the loop.
  EXPECT_EQ(texts, (std::vector<std::string>{"Ctrl+S=8", "Ctrl++=28", "==31", "F12=1"}));
}

TEST(KeySection, BindingTextRoundTrips) {
  KWKeySection section = Section("S");
  // The strings must already be in the form KeyBindingTextKW writes, with modifiers in the order
  // Ctrl, Shift, Alt, Meta, Keypad, or the comparison would fail.
  const char* keys[] = {"Ctrl+Shift+Alt+Meta+Keypad+Z", "F1", "Return", "PageDown", "7",
                        "Shift+,",                      "Delete", "Ctrl+Left"};
  for (const char* key : keys) {
    const std::string line = std::string("[S]\nQuit=") + key + "\n";
    ASSERT_EQ(Parse(line, section), 1);
    // The same section is parsed again on each pass, so a size of 1 also shows that a parse
    // replaces the earlier bindings instead of adding to them.
    ASSERT_EQ(section.bindings.size(), 1u) << key;
    EXPECT_EQ(KeyBindingTextKW(section.bindings[0]), key);
  }
  EXPECT_EQ(KeyBindingTextKW(KWKeyBinding{}), "");
}

TEST(KeySection, FindKeyCommandIgnoresCaseAndStopsAtNone) {
  KWKeySection section = Section("S");
  EXPECT_EQ(FindKeyCommandKW(&section, "saveworkspace"), 8u);
  EXPECT_EQ(FindKeyCommandKW(&section, "None"), 0u);
  EXPECT_EQ(FindKeyCommandKW(&section, "Missing"), 0u);
  EXPECT_EQ(FindKeyCommandKW(nullptr, "Quit"), 0u);
}

// The user's copy of the keyboard file wins over the application's.
class KeyFileFolders : public ::testing::Test {
 protected:
  // The environment is global, so its folders are saved before they are replaced. The process id
  // in the folder name keeps test processes running at the same time apart.
  void SetUp() override {
    KWEnv& env = GetEnvKW();
    savedApp_ = env.appFolder;
    savedUser_ = env.userFolder;
    root_ = std::filesystem::temp_directory_path() /
            ("key_section_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "app");
    std::filesystem::create_directories(root_ / "user");
    env.appFolder = (root_ / "app").string();
    env.userFolder = (root_ / "user").string();
  }
  // Runs even when an ASSERT ends the test body early, so later tests in this process get the real
  // folders back.
  void TearDown() override {
    KWEnv& env = GetEnvKW();
    env.appFolder = savedApp_;
    env.userFolder = savedUser_;
    std::filesystem::remove_all(root_);
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before SetKeyFileKW reads it.
  void Write(const char* folder, const std::string& text) {
    std::ofstream(root_ / folder / "Test.key", std::ios::binary) << text;
  }

  std::filesystem::path root_;
  std::string savedApp_;
  std::string savedUser_;
};

TEST_F(KeyFileFolders, UserCopyWinsAndMissingFileAnswersZero) {
  KWKeySection section = Section("General");
  EXPECT_EQ(SetKeyFileKW("Test.key", &section), 0);
  EXPECT_TRUE(section.bindings.empty());

  Write("app", "[General]\nQuit=Q\n");
  ASSERT_EQ(SetKeyFileKW("Test.key", &section), 1);
  ASSERT_EQ(section.bindings.size(), 1u);
  EXPECT_EQ(section.bindings[0].key, 'Q');

  // The application's file with Quit=Q is still there. One binding with W shows that the user's
  // file replaces it and the two are not merged.
  Write("user", "[General]\nQuit=W\n");
  ASSERT_EQ(SetKeyFileKW("Test.key", &section), 1);
  ASSERT_EQ(section.bindings.size(), 1u);
  EXPECT_EQ(section.bindings[0].key, 'W');
}

TEST(KeySection, ShippedHostKeyBindsEverySection) {
  const std::string path = VANDREL_SOURCE_DIR "/data/Host.key";
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened reads as empty text, so the test stops here instead of failing
  // later on missing bindings.
  ASSERT_FALSE(text.empty());
  constexpr KWKeyCommand kRequesters[] = {{"Okay", 1}, {"Cancel", 2}, {"Abort", 3}, {"Yes", 4},
                                          {"No", 5},   {"DontSave", 6}, {"None", 0}};
  KWKeySection requesters;
  requesters.name = "Requesters";
  requesters.commands = kRequesters;
  ASSERT_EQ(Parse(text, requesters), 1);
  // Tied to the contents of the shipped file: changing the bindings in its Requesters section
  // means changing this count.
  EXPECT_EQ(requesters.bindings.size(), 4u);
  KWKeySection view = Section("ViewManager");
  ASSERT_EQ(Parse(text, view), 1);
  KWEvent space = Key(kKWKeySpace);
  EXPECT_EQ(GetKeyActionKW(&view, &space), 31u);
}

}  // namespace
