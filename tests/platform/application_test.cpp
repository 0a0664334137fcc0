/*
 * Checks how an application object routes events, runs its loop and delivers ticks, by comparing
 * the text log its handlers leave. Events reach the handlers directly through SendEvent, or queued
 * by PostEvent until Run takes them; ticks also come through DeliverTick. The tests run without a
 * user interface first and then once with a Qt one. Just one application may exist at a time, so
 * each test creates its own and lets it go at the end of its scope. The tick switch belongs to the
 * whole process and has to be put back after use.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kw/env.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"

namespace {

// Records every handler call as one line of text.
class RecordingApp : public KWCApplication {
 public:
  explicit RecordingApp(int gui) : KWCApplication("RecordingApp", gui) {}

  // The quit command calls Quit from inside the handler, which lets a posted event end Run.
  void ActionHandler(uint32_t id, KWMenu* menu) override {
    Note("action " + std::to_string(id) + (menu ? " menu" : ""));
    if (id == kQuitCommand)
      Quit();
  }
  // Sets the handled mark itself; SendEvent is expected to return 1 for keys.
  void KeyHandler(KWEvent* event) override {
    Note("key " + std::to_string(event->key) + " " + std::to_string(event->modifiers));
    event->handled = 1;
  }
  void OpenDocHandler(const char* path) override { Note(std::string("open ") + path); }
  void CloseAppHandler() override { Note("close"); }
  void RemoteMessageHandler(KWEvent* event) override {
    Note("remote " + std::to_string(event->message));
  }
  void MenuInitHandler(KWEvent*) override { Note("menuinit"); }
  // Ticks are counted and not noted, so the log stays the same however many arrive. The nested
  // DeliverTick must return 0, which keeps nestedTickDelivered at 0.
  void TickHandler(KWEvent*) override {
    ++ticks;
    // A handler that pumps or ticks again must not be re-entered.
    nestedTickDelivered += DeliverTick();
    if (quitAfterTicks > 0 && ticks >= quitAfterTicks)
      Quit();
  }

  void Note(const std::string& line) { calls.push_back(line); }

  static constexpr uint32_t kQuitCommand = 28;
  std::vector<std::string> calls;
  int32_t ticks = 0;
  int32_t nestedTickDelivered = 0;
  // 0 means that ticks never quit the loop.
  int32_t quitAfterTicks = 0;
};

// Leaves the tick switch on, whatever the test did with it.
class TickSwitchGuard {
 public:
  // A switch left at 0 would stop the ticks that the user interface test needs to leave its loop.
  ~TickSwitchGuard() { GetEnvKW().tickSwitch = 1; }
};

TEST(Application, HeadlessCreatesNoQtObjectAndIsTheOnlyOne) {
  // Compared with the state before, since an interface may already exist in the process.
  const bool qtBefore = UserInterfaceExistsKW();
  {
    RecordingApp app(0);
    EXPECT_FALSE(app.HasUserInterface());
    EXPECT_EQ(UserInterfaceExistsKW(), qtBefore);
    EXPECT_EQ(KWCApplication::GetApplication(), &app);
    EXPECT_EQ(GetMessageSinkKW(), GetRecordingSinkKW());
    // The constructor refuses a second application while the first lives, and the first stays
    // usable for the checks below.
    EXPECT_THROW(RecordingApp second(0), KWAssertFail);

    app.SetAppWindowTitle("vandrel");
    EXPECT_STREQ(app.GetAppWindowTitle(), "vandrel");
    app.PumpMessages();
    EXPECT_TRUE(app.calls.empty());
  }
  EXPECT_EQ(KWCApplication::GetApplication(), nullptr);
}

TEST(Application, SendEventReachesTheMatchingHandler) {
  RecordingApp app(0);
  // The handler tests this pointer for null and never follows it, so any address that is not null
  // will do.
  KWMenu* someMenu = reinterpret_cast<KWMenu*>(&app);
  // The events hold just the pointer from c_str(), so the string has to outlive the cases.
  const std::string path = "/shots/a.vwk";
  struct Case {
    KWEvent event;
    const char* expected;
    // What SendEvent should return: 1 for actions and keys, 0 for the others even though their
    // handler has run.
    int32_t handled;
  };
  std::vector<Case> cases = {
      {{.type = kKWEventAction, .command = 8}, "action 8", 1},
      {{.type = kKWEventAction, .command = 71, .menu = someMenu}, "action 71 menu", 1},
      {{.type = kKWEventKey, .key = 'P', .modifiers = kKWModShift | kKWKeyRelease},
       "key 80 16385", 1},
      {{.type = kKWEventOpenDocument, .text = path.c_str()}, "open /shots/a.vwk", 0},
      {{.type = kKWEventCloseApp}, "close", 0},
      {{.type = kKWEventRemoteMessage, .message = 1}, "remote 1", 0},
      {{.type = kKWEventMenuInit}, "menuinit", 0},
  };
  for (Case& c : cases) {
    // Clearing the log first makes the comparison prove exactly one handler call per event.
    app.calls.clear();
    EXPECT_EQ(app.SendEvent(&c.event), c.handled) << c.expected;
    EXPECT_EQ(app.calls, std::vector<std::string>{c.expected});
  }

  app.calls.clear();
  KWEvent unknown{.type = 99};
  EXPECT_EQ(app.SendEvent(&unknown), 0);
  EXPECT_EQ(app.SendEvent(nullptr), 0);
  EXPECT_TRUE(app.calls.empty());
}

TEST(Application, HeadlessRunHandlesPostedEventsUntilQuit) {
  RecordingApp app(0);
  {
    // The posted copy owns its text: the caller's buffer is gone when the event runs.
    std::string path = "/tmp/clip.exr";
    app.PostEvent({.type = kKWEventOpenDocument, .text = path.c_str()});
  }
  app.PostEvent({.type = kKWEventAction, .command = RecordingApp::kQuitCommand});
  // Queued behind the quit, so the first Run must return without handling it.
  app.PostEvent({.type = kKWEventAction, .command = 5});

  EXPECT_EQ(app.Run(), 1);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"open /tmp/clip.exr", "action 28"}));

  app.calls.clear();
  // This second run has no quit command to end it: without a user interface, Run returns once the
  // queue is empty.
  EXPECT_EQ(app.Run(), 1) << "the event left after the quit waits for the next run";
  EXPECT_EQ(app.calls, std::vector<std::string>{"action 5"});
}

TEST(Application, TicksWaitForTheTickSwitch) {
  TickSwitchGuard guard;
  RecordingApp app(0);
  // With the switch off, a tick is dropped on both ways in, DeliverTick and SendEvent.
  GetEnvKW().tickSwitch = 0;
  EXPECT_EQ(app.DeliverTick(), 0);
  KWEvent tick{.type = kKWEventTick};
  app.SendEvent(&tick);
  EXPECT_EQ(app.ticks, 0);

  GetEnvKW().tickSwitch = 1;
  EXPECT_EQ(app.DeliverTick(), 1);
  EXPECT_EQ(app.ticks, 1);
  EXPECT_EQ(app.nestedTickDelivered, 0);
}

TEST(Application, GuiLoopTicksUntilTheHandlerQuits) {
  // The test registration sets it; this keeps a run by hand off the display too.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  {
    // A colour no palette has: the interface replaces it with its window colour.
    const uint32_t saved = GetEnvKW().windowColor.exchange(0x01020304);
    RecordingApp app(1);
    ASSERT_TRUE(app.HasUserInterface());
    EXPECT_TRUE(UserInterfaceExistsKW());
    // The 0x01020304 set above is larger than 0xFFFFFF, so this passes only if the colour was
    // replaced.
    EXPECT_LE(GetEnvKW().windowColor.load(), 0xFFFFFFu);
    GetEnvKW().windowColor.store(saved);
    EXPECT_NE(GetMessageSinkKW(), GetRecordingSinkKW()) << "dialogs replace the recording sink";

    app.SetAppWindowTitle("vandrel");
    EXPECT_STREQ(app.GetAppWindowTitle(), "vandrel");
    app.SetTickInterval(5);
    // Must be set before Run, as the third tick is what ends the loop.
    app.quitAfterTicks = 3;
    app.PostEvent({.type = kKWEventAction, .command = 42});

    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(app.ticks, 3);
    EXPECT_EQ(app.nestedTickDelivered, 0);
    // The posted action is handled by the Qt loop too, and the three ticks leave no line in the
    // log.
    EXPECT_EQ(app.calls, std::vector<std::string>{"action 42"});
  }
  // The application is gone at the end of the block, and the recording sink is back in place of
  // the dialogs.
  EXPECT_EQ(GetMessageSinkKW(), GetRecordingSinkKW());
  EXPECT_FALSE(UserInterfaceExistsKW());
}

}  // namespace
