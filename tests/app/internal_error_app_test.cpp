// The running application (`vandrel` on the example workspace, Qt's offscreen platform) meets
// a broken internal check, or memory it cannot have, in the middle of a command: a menu command
// of the test's own that changes "Red Gain" and then fails a check (or runs out of memory), and
// a palette of the test's own whose button fails one when clicked. The application goes on
// with the document and its undo history as they were before the command, the error log holds
// the place, the user is told once, and the next commands work. A render of the application's
// queue whose buffer cannot be had ends, told, and the queue goes on.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_base.h"
#include "core/error_log.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/stl.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/process_manager.h"
#include "render/process_node.h"
#include "render/result_desc.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"

namespace {

constexpr int32_t kTestMenuID = 9101;
constexpr uint32_t kCmdChangeRed = 1;
constexpr uint32_t kCmdFailAfterChange = 2;
constexpr uint32_t kCmdBrokenDialog = 3;
constexpr uint32_t kCmdOutOfMemory = 4;
constexpr uint32_t kFailButton = 7;
constexpr char kTestMenu[] = "Checks";
constexpr char kChangeRed[] = "Change Red";
constexpr char kFailAfterChange[] = "Fail After Change";
constexpr char kBrokenDialog[] = "Broken Dialog...";
constexpr char kOutOfMemory[] = "Run Out of Memory";
constexpr char kPaletteTitle[] = "Broken Checks";

constexpr char kDialogTitle[] = "Broken Dialog";

const KWKeyCommand kTestCommands[] = {{"ChangeRed", kCmdChangeRed},
                                      {"FailAfterChange", kCmdFailAfterChange},
                                      {"BrokenDialog", kCmdBrokenDialog},
                                      {"RunOutOfMemory", kCmdOutOfMemory},
                                      {"None", 0}};

// Where the test's checks fail, as the message names them.
int gMenuCheckLine = 0;
int gPaletteCheckLine = 0;
int gDialogCheckLine = 0;

// A modal dialog of OK and a button that changes "Red Gain" and then fails a check.
class BrokenDialog : public KWCDialog {
 public:
  BrokenDialog(KWCApplication* app, ChannelHeader* red) : KWCDialog(app, 0), red_(red) {}
  const char* GetName() const override { return kDialogTitle; }
  void BuildUI(int32_t, int32_t) override {
    AddGadgetLabelKW(kKWDialogOk, 0, 0, kKWItemButton, 3, "OK", nullptr);
    AddGadgetLabelKW(kFailButton, kKWPlaceRightOf, -1, kKWItemButton, 3, "Fail", nullptr);
  }
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    if (id != kFailButton)
      return KWCDialog::OnGadget(event, id);
    static_cast<ZPChannelBase*>(red_)->AddChannelToUndo("Dialog Change", 0);
    *red_->value = 0.9;
    gDialogCheckLine = __LINE__ + 1;
    KW_ASSERT_MSG(id != kFailButton, "the dialog's button breaks its check");
    return 1;
  }

 private:
  ChannelHeader* red_;
};

class InternalErrorAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    allowInternalErrors_ = true;
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    // Messages are recorded, not shown: a message box would wait for a person.
    previousSink_ = SetMessageSinkKW(&messages_);
    ZPOperator* gain = ShownOperator();
    ASSERT_NE(gain, nullptr);
    KWCString name("Red Gain");
    red_ = gain->GetRootChannel()->FindChannel(name);
    ASSERT_NE(red_, nullptr);
    ASSERT_NE(red_->value, nullptr);
    undo_ = app_->GetUndoManager();
    ASSERT_NE(undo_, nullptr);

    section_.name = "InternalErrorTest";
    section_.commands = kTestCommands;
    section_.callback = &InternalErrorAppTest::Command;
    section_.user = this;
    InitMenuKW(kTestMenuID, kTestMenu, &section_);
    AddMenuItemKW(0, kChangeRed, kCmdChangeRed);
    AddMenuItemKW(0, kFailAfterChange, kCmdFailAfterChange);
    AddMenuItemKW(0, kBrokenDialog, kCmdBrokenDialog);
    AddMenuItemKW(0, kOutOfMemory, kCmdOutOfMemory);
    EndMenuKW();
    ASSERT_TRUE(RunUntil(
        [] { return qt_input::FindMenuAction({kTestMenu, kFailAfterChange}) != nullptr; }));
  }
  void TearDown() override {
    if (palette_ != nullptr)
      ClosePaletteKW(palette_);
    SetMessageSinkKW(previousSink_);
    StartedAppTest::TearDown();
  }

  // The test's key section: the commands of its menu.
  static void Command(KWEvent* event, void* user) {
    auto* self = static_cast<InternalErrorAppTest*>(user);
    if (event->command == kCmdChangeRed) {
      self->Change("Change Red", 0.25);
      return;
    }
    if (event->command == kCmdBrokenDialog) {
      // The command goes on after its dialog, whatever failed in the dialog's loop.
      BrokenDialog dialog(self->app_, self->red_);
      self->dialogResult_ = dialog.DoModal();
      self->Change("After Dialog", 0.5);
      return;
    }
    if (event->command == kCmdOutOfMemory) {
      // A change inside a sequence, then an allocation that fails: not a broken check.
      self->undo_->StartUndoSequence();
      self->Change("Change Before Shortage", 0.75);
      throw std::bad_alloc();
    }
    if (event->command == kCmdFailAfterChange) {
      // An undoable change inside a sequence the command never gets to end.
      self->undo_->StartUndoSequence();
      self->Change("Failing Change", 0.75);
      gMenuCheckLine = __LINE__ + 1;
      KW_ASSERT_MSG(self->undo_ == nullptr, "the test's command breaks its check");
      self->undo_->EndUndoSequence();
    }
  }

  // The test's palette: its button changes the value and then fails a check.
  static int32_t Routine(KWPaletteEvent* event) {
    auto* self = static_cast<InternalErrorAppTest*>(event->palette->user);
    if (event->type != kKWPalGadget || event->item == nullptr || event->item->id != kFailButton)
      return 0;
    self->Change("Palette Change", 0.5);
    if (self->buttonRunsOutOfMemory_)
      throw std::bad_alloc();
    gPaletteCheckLine = __LINE__ + 1;
    KW_ASSERT_MSG(event->item == nullptr, "the test's button breaks its check");
    return 1;
  }

  void Change(const char* label, double value) {
    static_cast<ZPChannelBase*>(red_)->AddChannelToUndo(label, 0);
    *red_->value = value;
  }

  KWPalette* OpenPalette() {
    palette_ = InitPaletteKW("BrokenChecks", nullptr);
    AddGadgetLabelKW(kFailButton, 0, 0, kKWItemButton, 3, "Fail", nullptr);
    EndPaletteKW(0, nullptr, nullptr);
    palette_->title = kPaletteTitle;
    palette_->user = this;
    palette_->routine = &InternalErrorAppTest::Routine;
    const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
    DisplayPaletteKW(palette_, description);
    return palette_;
  }

  // The palette opened, and its failing button once the window shows it.
  void OpenPaletteButton(QPushButton*& button) {
    OpenPalette();
    ASSERT_TRUE(RunUntil([&] {
      button = qt_input::FindGadget<QPushButton>(kFailButton, kPaletteTitle);
      return button != nullptr;
    }));
  }

  static std::string Place(int line, const char* message) {
    return "app/internal_error_app_test.cpp:" + std::to_string(line) + " (" + message + ")";
  }
  // What the user is told and the log keeps (string 6200).
  static std::string Message(const std::string& command, const std::string& place) {
    return "An internal error stopped " + command + ": " + place +
           ". Your work is kept; please save it.";
  }
  // The same for memory the work could not have (string 6201).
  static std::string MemoryMessage(const std::string& command, const std::string& what) {
    return "There was not enough memory for " + command + ", so it was stopped (" + what +
           "). Your work is kept; please save it.";
  }
  std::vector<std::string> Told() const {
    std::vector<std::string> texts;
    for (const KWRecordingSink::Entry& entry : messages_.Entries())
      texts.push_back(entry.text);
    return texts;
  }
  bool Logged(const std::string& text) const {
    const ZPErrorLog& log = app_->GetErrorLog();
    for (int32_t i = 0; i < log.LogCount(); ++i)
      if (std::string(log.GetLog(i).Get()) == text)
        return true;
    return false;
  }
  std::vector<std::string> UndoNames() const {
    std::vector<std::string> names;
    for (KWCMinNode* node = undo_->GetUndoList().GetHead(); node; node = node->GetNext())
      names.emplace_back(static_cast<ZPUndoEntry*>(node)->GetName());
    return names;
  }
  std::vector<std::string> RedoNames() const {
    std::vector<std::string> names;
    for (KWCMinNode* node = undo_->GetRedoList().GetHead(); node; node = node->GetNext())
      names.emplace_back(static_cast<ZPUndoEntry*>(node)->GetName());
    return names;
  }
  // The process and the application are still there, and it is not on its way out.
  bool StillRunning() {
    app_->PumpMessages();
    return KWCApplication::GetApplication() == app_ && !app_->QuitRequested() &&
           qt_input::MainWindow() != nullptr;
  }

  ChannelHeader* red_ = nullptr;
  ZPUndoManager* undo_ = nullptr;
  KWKeySection section_;
  KWPalette* palette_ = nullptr;
  int32_t dialogResult_ = -1;
  bool buttonRunsOutOfMemory_ = false;
  KWRecordingSink messages_;
  KWMessageSink* previousSink_ = nullptr;
};

TEST_F(InternalErrorAppTest, AMenuCommandThatFailsACheckIsTakenBackAndTheNextCommandsWork) {
  const double before = *red_->value;
  // An earlier change, undone: the history has an entry to undo and one to redo.
  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kChangeRed}));
  ASSERT_EQ(*red_->value, 0.25);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Undo Change Red"}));
  ASSERT_EQ(*red_->value, before);
  const std::vector<std::string> undoBefore = UndoNames();
  ASSERT_EQ(RedoNames(), std::vector<std::string>{"Change Red"});

  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kFailAfterChange}));

  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(*red_->value, before);
  EXPECT_EQ(UndoNames(), undoBefore);
  EXPECT_EQ(RedoNames(), std::vector<std::string>{"Change Red"});
  EXPECT_EQ(undo_->GetSequenceDepth(), 0);
  const std::string told =
      Message(kFailAfterChange, Place(gMenuCheckLine, "the test's command breaks its check"));
  EXPECT_TRUE(Logged(told));
  EXPECT_EQ(Told(), std::vector<std::string>{told});

  // The next commands work: the earlier change is redone from the Edit menu, and undone again.
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Redo Change Red"}));
  EXPECT_EQ(*red_->value, 0.25);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Undo Change Red"}));
  EXPECT_EQ(*red_->value, before);

  // The same failure again is taken back as well, but told only once.
  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kFailAfterChange}));
  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(*red_->value, before);
  EXPECT_EQ(app_->GetInternalErrorHandler()->GetFailureCount(), 2);
  EXPECT_EQ(Told().size(), 1u);
  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kChangeRed}));
  EXPECT_EQ(*red_->value, 0.25);
  EXPECT_EQ(UndoNames().front(), "Change Red");
}

TEST_F(InternalErrorAppTest, APaletteButtonThatFailsACheckIsTakenBackAndTheNextCommandsWork) {
  const double before = *red_->value;
  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kChangeRed}));
  const std::vector<std::string> undoBefore = UndoNames();
  const std::vector<std::string> redoBefore = RedoNames();
  QPushButton* button = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPaletteButton(button));

  qt_input::Click(button, qt_input::Middle(button));

  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(*red_->value, 0.25);
  EXPECT_EQ(UndoNames(), undoBefore);
  EXPECT_EQ(RedoNames(), redoBefore);
  const std::string told = Message("\"Fail\" in Broken Checks",
                                   Place(gPaletteCheckLine, "the test's button breaks its check"));
  EXPECT_TRUE(Logged(told));
  EXPECT_EQ(Told(), std::vector<std::string>{told});

  // The palette and the menus still take the user's input.
  qt_input::Click(button, qt_input::Middle(button));
  EXPECT_EQ(Told().size(), 1u);
  EXPECT_EQ(*red_->value, 0.25);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Undo Change Red"}));
  EXPECT_EQ(*red_->value, before);
}

TEST_F(InternalErrorAppTest, AFailureInADialogsLoopStopsOnlyTheDialogsButton) {
  const double before = *red_->value;
  const std::vector<std::string> undoBefore = UndoNames();
  QAction* open = qt_input::FindMenuAction({kTestMenu, kBrokenDialog});
  ASSERT_NE(open, nullptr);
  // What the user does while the dialog waits: its failing button, then OK.
  bool clicked = false;
  double afterFailure = -1;
  QObject scope;  // the answer goes with the test if the loop never ran
  QTimer::singleShot(0, &scope, [&] {
    QPushButton* fail = qt_input::FindGadget<QPushButton>(kFailButton, kDialogTitle);
    QPushButton* ok = qt_input::FindGadget<QPushButton>(kKWDialogOk, kDialogTitle);
    if (fail == nullptr || ok == nullptr) {
      // Not as expected: the dialog is closed, so that the loop ends and the test fails.
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == QLatin1String(kDialogTitle))
          window->close();
      return;
    }
    qt_input::Click(fail, qt_input::Middle(fail));
    afterFailure = *red_->value;
    qt_input::Click(ok, qt_input::Middle(ok));
    clicked = true;
  });
  open->trigger();
  QApplication::processEvents();

  ASSERT_TRUE(clicked);
  EXPECT_TRUE(StillRunning());
  // The button's change was taken back inside the loop; the dialog and its command went on.
  EXPECT_EQ(afterFailure, before);
  EXPECT_EQ(dialogResult_, 1);
  EXPECT_EQ(*red_->value, 0.5);
  std::vector<std::string> expected = undoBefore;
  expected.insert(expected.begin(), "After Dialog");
  EXPECT_EQ(UndoNames(), expected);
  const std::string told = Message("\"Fail\" in Broken Dialog",
                                   Place(gDialogCheckLine, "the dialog's button breaks its check"));
  EXPECT_TRUE(Logged(told));
  EXPECT_EQ(Told(), std::vector<std::string>{told});
}

TEST_F(InternalErrorAppTest, AMenuCommandThatRunsOutOfMemoryIsTakenBackAndToldOnce) {
  const double before = *red_->value;
  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kChangeRed}));
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Undo Change Red"}));
  const std::vector<std::string> undoBefore = UndoNames();

  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kOutOfMemory}));

  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(*red_->value, before);
  EXPECT_EQ(UndoNames(), undoBefore);
  EXPECT_EQ(RedoNames(), std::vector<std::string>{"Change Red"});
  EXPECT_EQ(undo_->GetSequenceDepth(), 0);
  const std::string told = MemoryMessage(kOutOfMemory, std::bad_alloc().what());
  EXPECT_TRUE(Logged(told));
  EXPECT_EQ(Told(), std::vector<std::string>{told});

  // Again: taken back, not told again; the next command works and is undone on its own.
  ASSERT_TRUE(qt_input::ChooseMenuItem({kTestMenu, kOutOfMemory}));
  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(*red_->value, before);
  EXPECT_EQ(undo_->GetSequenceDepth(), 0);
  EXPECT_EQ(app_->GetInternalErrorHandler()->GetFailureCount(), 2);
  EXPECT_EQ(Told().size(), 1u);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Redo Change Red"}));
  EXPECT_EQ(*red_->value, 0.25);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Undo Change Red"}));
  EXPECT_EQ(*red_->value, before);

  // The same shortage in another command is news to the user: a palette's button.
  buttonRunsOutOfMemory_ = true;
  QPushButton* button = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPaletteButton(button));
  qt_input::Click(button, qt_input::Middle(button));
  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(*red_->value, before);
  EXPECT_EQ(UndoNames(), undoBefore);
  EXPECT_EQ(Told(), (std::vector<std::string>{
                        told, MemoryMessage("\"Fail\" in Broken Checks", std::bad_alloc().what())}));
}

// A render whose buffer the allocator cannot give: a size past what any block can hold.
class ShortOfMemoryNode : public ZPProcessNode {
 public:
  bool GetResult(ZPProcessControl* /*control*/, ZPResultDesc& /*request*/) override {
    ++renders;
    KWSTLAllocator<float> allocator;
    float* buffer = allocator.allocate(elements);
    buffer[0] = 0.0f;
    allocator.deallocate(buffer, elements);
    return false;
  }
  void GetStaticFormat(ZPStaticFormat* /*format*/) override {}
  bool ConfirmCacheID(ZPCacheID* /*id*/, ZPViewOptions* /*options*/) override { return true; }

  size_t elements = SIZE_MAX / 2;
  int32_t renders = 0;
};

// Keeps the outcome its owner hears.
class HeardRender : public ZPProcessInstruction {
 public:
  HeardRender(ZPProcessNode& node, ZPResultDesc& desc) : ZPProcessInstruction(node, desc) {}
  void ProcessingDone(int32_t status, int32_t /*elapsed*/) override { heard.push_back(status); }
  std::vector<int32_t> heard;
};

TEST_F(InternalErrorAppTest, ARenderWhoseAllocationFailsEndsWithAMessageAndTheQueueGoesOn) {
  ZPProcessManager* renders = app_->GetProcessManager();
  ASSERT_NE(renders, nullptr);
  ShortOfMemoryNode failing;
  ShortOfMemoryNode fine;
  fine.elements = 16;
  ZPResultDesc desc{KWTimeValue{0.0, 30.0}};
  KWCShdPtr<HeardRender> bad(new HeardRender(failing, desc));
  KWCShdPtr<HeardRender> good(new HeardRender(fine, desc));
  // Queued as the views queue theirs; the application's own loop runs them.
  ASSERT_TRUE(renders->AddAsyncInstruction(bad, ZPProcessManager::kPriorityHighest));
  ASSERT_TRUE(renders->AddAsyncInstruction(good, ZPProcessManager::kPriorityPlayer));
  ASSERT_TRUE(RunUntil([&] { return !good->heard.empty(); }));

  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(failing.renders, 1);
  EXPECT_EQ(bad->heard, std::vector<int32_t>{ZPProcessInstruction::kAborted});
  EXPECT_EQ(good->heard, std::vector<int32_t>{ZPProcessInstruction::kDone});
  std::string what;
  try {
    KWSTLAllocator<float>().allocate(failing.elements);
  } catch (const std::bad_alloc& shortage) {
    what = shortage.what();
  }
  const std::string told = MemoryMessage("a render", what);
  EXPECT_TRUE(Logged(told));
  EXPECT_EQ(Told(), std::vector<std::string>{told});

  // The next render of the same kind fails the same way and is not told again.
  KWCShdPtr<HeardRender> again(new HeardRender(failing, desc));
  ASSERT_TRUE(renders->AddAsyncInstruction(again, ZPProcessManager::kPriorityHighest));
  ASSERT_TRUE(RunUntil([&] { return !again->heard.empty(); }));
  EXPECT_TRUE(StillRunning());
  EXPECT_EQ(again->heard, std::vector<int32_t>{ZPProcessInstruction::kAborted});
  EXPECT_EQ(Told().size(), 1u);
}

}  // namespace
