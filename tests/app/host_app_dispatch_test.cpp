/*
 * Drives a recording host through ActionHandler, KeyHandler and TickHandler and checks what comes
 * out: toggled preferences, saved and opened paths, notifications, tool changes, questions asked
 * and menu states. The fixture builds a new host for each test, and its helpers make key events,
 * bind key text to sections and put a view in place. The tracker, the tool and the section
 * callback write to one shared log, so the order in which a key travels can be compared as a list.
 * Ticks are sent by hand, and the autosave test replaces the clock, so tick counts and timeouts
 * are exact.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/user_message.h"
#include "platform/os/performance_counter.h"
#include "platform/ui/item.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "tracker/tracker_palette.h"
#include "viewer/input_context.h"
#include "viewer/pan_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Shared by the tracker, the tool and the section callback, so the order of its entries is the
// order of delivery. It outlives a test, which is why SetUp empties it.
std::vector<std::string> gLog;

// Keeps one entry per delivery, so a test can check how often it was notified as well as with
// which mask. The tests make it after the host exists, and as a local it is gone before TearDown
// destroys that host.
struct NotificationRecorder : ZPNotificationHandler {
  NotificationRecorder() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

// The value in take decides how far a key travels: 0 lets it go on to the tool and the sections, 1
// ends it at the tracker.
struct LoggingTracker : ZPTrackerPalette {
  int32_t KeyHit(int32_t, int32_t key, uint32_t flags) override {
    gLog.push_back("tracker");
    lastKey = key;
    lastFlags = flags;
    return take;
  }
  int32_t take = 0;
  int32_t lastKey = 0;
  uint32_t lastFlags = 0;
};

// Returns 0 for each key, so the tool sees the key without using it up and the sections still get
// their turn.
struct LoggingTool : ZPTool {
  ZPClassID ClassID() const override { return ZPClassID(1, 2); }
  const char* ClassName() const override { return "LoggingTool"; }
  int32_t KeyHit(ZPView*, int32_t, int32_t key, uint32_t flags) override {
    if (!(flags & kKWKeyRelease))
      gLog.push_back("tool");
    lastKey = key;
    lastFlags = flags;
    return 0;
  }
  int32_t lastKey = 0;
  uint32_t lastFlags = 0;
};

// A key bound to Probe reaches LogSection as command 7 and is logged as "context 7".
const KWKeyCommand kProbeCommands[] = {{"Probe", 7}, {"None", 0}};

void LogSection(KWEvent* event, void*) { gLog.push_back("context " + std::to_string(event->command)); }

// The modifiers argument carries the release and repeat flags as well as Shift and the like; left
// at 0, the event is a plain press.
KWEvent Key(int32_t key, uint32_t modifiers = 0) {
  KWEvent event;
  event.type = kKWEventKey;
  event.key = key;
  event.modifiers = modifiers;
  return event;
}

// The section is cleaned up before the text is parsed into it, so a test can bind the same section
// again in its middle. The heading in the text matches the section, such as "[Probe]" for the one
// MakeCurrentView names Probe.
void Bind(KWKeySection* section, const char* text) {
  CleanupKeySectionKW(section);
  ParseKeyFileKW(text, std::strlen(text), "test", section);
}

class HostDispatchTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    gLog.clear();
    app_ = std::make_unique<RecordingHost>();
    prefs_ = app_->GetPreferenceManager();
    ASSERT_NE(prefs_, nullptr);
    // Views fill the catalogue; the temporary pan takes its pan tool.
    app_->GetToolManager()->AddTool(std::make_unique<ZPPanTool>());
  }
  // The host is destroyed before the fixture's members are, so section_, which a view's input
  // context may still point to, outlives it.
  void TearDown() override {
    app_.reset();
    ClearMenuBarKW();
    SetPerformanceCounterSourceOS(nullptr);
    HostAppTest::TearDown();
  }

  // A view in pane 1, current, whose input context offers `section_`.
  ZPView* MakeCurrentView() {
    ZPViewManager* views = app_->GetViewManager();
    // The view is handed to the pane and no test deletes it. The section gets its name, commands
    // and callback before the key text is parsed, and is offered to the input context last.
    auto* view = new PlainView();
    TestViewerPane(views, 1)->SetView(view);
    views->ActivateView(view, 0, 0, false, false);
    section_.name = "Probe";
    section_.commands = kProbeCommands;
    section_.callback = &LogSection;
    Bind(&section_, "[Probe]\nProbe=P\n");
    view->GetInputContext()->SetKeySection(&section_);
    return view;
  }

  void Tick(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      KWEvent tick;
      tick.type = kKWEventTick;
      app_->TickHandler(&tick);
    }
  }

  std::unique_ptr<RecordingHost> app_;
  ZPPreferenceManager* prefs_ = nullptr;
  KWKeySection section_;
};

// While modalState is set, the animate toggle and playback run but a save is dropped, not
// postponed: once the state is 0 again, the command has to be sent a second time, and saved then
// holds exactly one path.
TEST_F(HostDispatchTest, ModalStateHoldsBackAllButTransportAndStillDelivers) {
  NotificationRecorder recorder;
  app_->SetWorkspacePath("/jobs/a.vwk");
  GetEnvKW().modalState = 0x20000;
  // The starting value is read first and the checks expect its opposite, so they hold whichever
  // way the preference begins.
  const int animate = *prefs_->Animate;

  app_->ActionHandler(kCmdToggleAnimate, nullptr);
  EXPECT_EQ(*prefs_->Animate, animate ? 0 : 1);
  ASSERT_EQ(recorder.masks.size(), 1u);
  EXPECT_EQ(recorder.masks[0] & kNotifyGeneralState, kNotifyGeneralState);

  MakeCurrentView();  // playback needs a view to play in
  app_->ActionHandler(kCmdPlayForwards, nullptr);
  EXPECT_EQ(app_->GetTimeManager()->IsPlaying(), 1);

  // The play command may have sent notifications of its own, so only what arrives after this count
  // is judged.
  const size_t seen = recorder.masks.size();
  // The notification waits until the next ActionHandler call delivers it, even though that call
  // refuses the save. It arrives as exactly kNotifyValuesChanged, with no bits added for a command
  // that did not run.
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyValuesChanged);
  app_->ActionHandler(kCmdSaveWorkspace, nullptr);
  EXPECT_TRUE(app_->saved.empty());
  ASSERT_EQ(recorder.masks.size(), seen + 1);
  EXPECT_EQ(recorder.masks.back(), kNotifyValuesChanged);

  GetEnvKW().modalState = 0;
  app_->ActionHandler(kCmdSaveWorkspace, nullptr);
  EXPECT_EQ(app_->saved, (std::vector<std::string>{"/jobs/a.vwk"}));
}

// A sent notification is pending here, yet the recorder stays empty: id 0 leaves before the
// delivery that even a refused command performs.
TEST_F(HostDispatchTest, IdZeroRunsNothing) {
  NotificationRecorder recorder;
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyValuesChanged);
  app_->ActionHandler(0, nullptr);
  EXPECT_TRUE(recorder.masks.empty());
}

TEST_F(HostDispatchTest, IncrementedSaveAsksBeforeOverwriting) {
  *prefs_->IncrementSave = 1;
  // The number is raised by one and keeps its width, so 009 becomes 010. The first save finds no
  // shot.010.vwk and goes through without a question.
  const std::string existing = folder_ + "/shot.009.vwk";
  const std::string next = folder_ + "/shot.010.vwk";
  app_->SetWorkspacePath(existing.c_str());
  app_->ActionHandler(kCmdSaveWorkspace, nullptr);
  EXPECT_EQ(app_->saved, std::vector<std::string>{next});

  // The recorded save left no file behind, so the test creates one. The second save aims at the
  // same name, finds it taken and asks; the answer 0 keeps saved at one entry, and the question
  // names the file.
  std::FILE* file = std::fopen(next.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  GetRecordingSinkKW()->SetDefaultAnswer(0);
  app_->ActionHandler(kCmdSaveWorkspace, nullptr);
  EXPECT_EQ(app_->saved.size(), 1u);
  ASSERT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
  EXPECT_NE(GetRecordingSinkKW()->Entries()[0].text.find(next), std::string::npos);
}

// A key goes to the tracker, then the tool, then the host's section, then the section of the
// view's input context, and stops at the first one that takes it.
TEST_F(HostDispatchTest, KeysReachTrackerToolAndSectionsInOrder) {
  auto tracker = std::make_unique<LoggingTracker>();
  LoggingTracker* trackerPtr = tracker.get();
  app_->GetViewManager()->SetTrackerPalette(std::move(tracker));
  ZPToolManager* tools = app_->GetToolManager();
  // AddTool takes over the object and returns a plain pointer, which is what SetCurrentTool needs.
  tools->SetCurrentTool(tools->AddTool(std::make_unique<LoggingTool>()));
  MakeCurrentView();

  KWEvent probe = Key('P');
  app_->KeyHandler(&probe);
  EXPECT_EQ(probe.handled, 1);
  EXPECT_EQ(gLog, (std::vector<std::string>{"tracker", "tool", "context 7"}));

  // The host's section comes before the input context's.
  Bind(app_->GetHostKeySection(), "[General]\nToggleAnimate=P\n");
  // P is now bound twice. The host's section takes it and toggles the preference, so "context 7"
  // is missing from the log although the view's binding is still there.
  const int animate = *prefs_->Animate;
  gLog.clear();
  app_->KeyHandler(&probe);
  EXPECT_EQ(*prefs_->Animate, animate ? 0 : 1);
  EXPECT_EQ(gLog, (std::vector<std::string>{"tracker", "tool"}));

  trackerPtr->take = 1;
  gLog.clear();
  app_->KeyHandler(&probe);
  EXPECT_EQ(gLog, std::vector<std::string>{"tracker"});

  // No section binds Q and the tracker lets it pass again, so it runs the whole way and handled
  // stays 0. A key that nobody uses must not be reported as used.
  KWEvent unbound = Key('Q');
  trackerPtr->take = 0;
  app_->KeyHandler(&unbound);
  EXPECT_EQ(unbound.handled, 0);
}

// One event is seen in two forms. Shift and Left reach the tracker and the tool as kKWPalKeyLeft
// with kKWQualShift, while the section still matches its "Shift+Left" binding against the platform
// key and toggles the preference.
TEST_F(HostDispatchTest, TrackerAndToolGetThePaletteCodesAndSectionsThePlatformKeys) {
  auto tracker = std::make_unique<LoggingTracker>();
  LoggingTracker* trackerPtr = tracker.get();
  app_->GetViewManager()->SetTrackerPalette(std::move(tracker));
  ZPToolManager* tools = app_->GetToolManager();
  auto* tool = static_cast<LoggingTool*>(tools->AddTool(std::make_unique<LoggingTool>()));
  tools->SetCurrentTool(tool);
  MakeCurrentView();
  Bind(app_->GetHostKeySection(), "[General]\nToggleAnimate=Shift+Left\n");
  const int animate = *prefs_->Animate;

  KWEvent left = Key(kKWKeyLeft, kKWModShift);
  app_->KeyHandler(&left);
  EXPECT_EQ(trackerPtr->lastKey, kKWPalKeyLeft);
  EXPECT_EQ(trackerPtr->lastFlags, kKWQualShift);
  EXPECT_EQ(tool->lastKey, kKWPalKeyLeft);
  EXPECT_EQ(tool->lastFlags, kKWQualShift);
  EXPECT_EQ(*prefs_->Animate, animate ? 0 : 1);

  // The release flag is translated in the same way as the modifiers, and a release reaches the
  // tool as a press does.
  KWEvent release = Key(kKWKeyDelete, kKWKeyRelease);
  app_->KeyHandler(&release);
  EXPECT_EQ(tool->lastKey, kKWPalKeyDelete);
  EXPECT_EQ(tool->lastFlags, kKWQualKeyRelease);
}

TEST_F(HostDispatchTest, PanTapReachesTheSectionsAndHoldTakesThePanTool) {
  ZPToolManager* tools = app_->GetToolManager();
  // A temporary tool over a primary one: the pan gives both roles back.
  ZPTool* primary = tools->AddTool(std::make_unique<LoggingTool>());
  // The current tool is temporary and the last tool is the primary one. A pan that restored only
  // the current tool would lose the primary, so both are compared after the hold.
  ZPTool* before = tools->AddTool(std::make_unique<LoggingTool>());
  before->AddToolFlags(kToolTemporary);
  tools->SetCurrentTool(primary);
  tools->SetCurrentTool(before);
  ASSERT_EQ(tools->GetLastTool(), primary);
  MakeCurrentView();
  // Space is bound both to the pan and to a command, so the host must wait to learn which is
  // meant. The press is marked handled at once, but the toggle runs only if the key comes up
  // before the fourth tick.
  Bind(app_->GetViewManager()->GetKeySection(), "[ViewManager]\nPan=Space\n");
  Bind(app_->GetHostKeySection(), "[General]\nToggleAnimate=Space\n");
  const int animate = *prefs_->Animate;

  KWEvent press = Key(kKWKeySpace);
  app_->KeyHandler(&press);
  EXPECT_EQ(press.handled, 1);
  EXPECT_EQ(*prefs_->Animate, animate);
  Tick(3);
  KWEvent release = Key(kKWKeySpace, kKWKeyRelease);
  app_->KeyHandler(&release);
  EXPECT_EQ(*prefs_->Animate, animate ? 0 : 1);
  EXPECT_EQ(tools->GetCurrentTool(), before);
  // The release ended the count that the press began. If it went on, these ticks would pass the
  // fourth and take the pan tool with no key held down.
  Tick(5);
  EXPECT_EQ(tools->GetCurrentTool(), before);

  press = Key(kKWKeySpace);
  app_->KeyHandler(&press);
  // A repeat in the middle of the hold neither takes the tool early nor starts the count again:
  // after three ticks and the repeat, one more tick is enough.
  KWEvent repeat = Key(kKWKeySpace, kKWKeyRepeat);
  Tick(3);
  app_->KeyHandler(&repeat);
  EXPECT_EQ(tools->GetCurrentTool(), before);
  Tick(1);
  EXPECT_NE(dynamic_cast<ZPPanTool*>(tools->GetCurrentTool()), nullptr);
  release = Key(kKWKeySpace, kKWKeyRelease);
  app_->KeyHandler(&release);
  EXPECT_EQ(release.handled, 1);
  EXPECT_EQ(tools->GetCurrentTool(), before);
  EXPECT_EQ(tools->GetLastTool(), primary);
  // The value is still the one left by the earlier tap, so releasing after a hold runs no command
  // from the sections.
  EXPECT_EQ(*prefs_->Animate, animate ? 0 : 1);
}

TEST_F(HostDispatchTest, AtStartupRunsOnceOnTheFourthTick) {
  *prefs_->AtStartup = kAtStartupOpenLastWorkspace;
  std::strcpy(app_->GetRecentWorkspace(0), "/jobs/last.vwk");
  ASSERT_EQ(app_->Initialize(), 1);
  // Three ticks open nothing and the fourth opens recent entry 0. The countdown then stands below
  // zero, and ten more ticks do not open the workspace again.
  Tick(3);
  EXPECT_TRUE(app_->opened.empty());
  Tick(1);
  EXPECT_EQ(app_->opened, std::vector<std::string>{"/jobs/last.vwk"});
  Tick(10);
  EXPECT_EQ(app_->opened.size(), 1u);
  EXPECT_LT(app_->GetStartupCountdown(), 0);
}

TEST_F(HostDispatchTest, AtStartupOutsideTheTableOrWithNoRecentEntryDoesNothing) {
  for (int32_t value : {0, 4, 5, -1}) {
    // The old host is destroyed before the next is built. A plain assignment would construct the
    // new one first and run the old one's destructor last, while both share global state such as
    // Host.
    app_.reset();
    app_ = std::make_unique<RecordingHost>();
    *app_->GetPreferenceManager()->AtStartup = static_cast<ZPAtStartup>(value);
    ASSERT_EQ(app_->Initialize(), 1);
    Tick(4);
    EXPECT_TRUE(app_->opened.empty()) << value;
  }
}

// Clock reading in milliseconds, as MsFrequency reports 1000 counts a second. Time moves only when
// the test changes it, so 4 * 60000 is a step of four minutes.
int64_t gNowMs = 0;
int64_t MsFrequency() { return 1000; }
int64_t MsCount() { return gNowMs; }

// Two conditions meet here: the host looks at the autosave only on the 51st tick, and the timeout
// must have run out by then. With the clock at four minutes and a timeout of 3, the first look
// already saves.
TEST_F(HostDispatchTest, AutoSaveTestFallsOnThe51stTick) {
  const KWPerformanceCounterSource clock{&MsFrequency, &MsCount};
  SetPerformanceCounterSourceOS(&clock);
  gNowMs = 4 * 60000;
  *prefs_->Flags |= kPrefAutoSave;
  *prefs_->AutoSaveTimeout = 3;
  // The backup is really written, and a real save clears the dirty flag: the autosave must
  // put it back, since the user's own file is still unsaved.
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  app_->realSaves = true;
  const std::string path = folder_ + "/a.vwk";
  app_->SetWorkspacePath(path.c_str());
  app_->DirtyWorkspace();

  Tick(50);
  EXPECT_TRUE(app_->saved.empty());
  Tick(1);
  // The backup of a.vwk is a_bak.vwk in the same folder. No a.vwk is written and the workspace
  // keeps its own path, so the user's next save does not land in the backup.
  EXPECT_EQ(app_->saved, std::vector<std::string>{folder_ + "/a_bak.vwk"});
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/a_bak.vwk"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
  EXPECT_EQ(app_->GetWorkspaceFullName(), path);

  // Within the timeout the next test saves nothing; in a modal state the save waits for the
  // first test after it.
  Tick(51);
  EXPECT_EQ(app_->saved.size(), 1u);
  gNowMs += 4 * 60000;
  // The time has run out, but the modal state holds the save back without using up the turn. The
  // clock is not moved again, and the next 51 ticks after the state ends save the second backup.
  GetEnvKW().modalState = 0x1;
  Tick(51);
  EXPECT_EQ(app_->saved.size(), 1u);
  GetEnvKW().modalState = 0;
  Tick(51);
  EXPECT_EQ(app_->saved.size(), 2u);
}

// "RevertWorkspace" opens the workspace's own file again; unsaved changes are given up only
// when the user agrees, and an untitled workspace has nothing to revert to.
TEST_F(HostDispatchTest, RevertOpensTheFileAgainOnlyWithAPathAndConsent) {
  app_->ActionHandler(kCmdRevertWorkspace, nullptr);
  EXPECT_TRUE(app_->opened.empty());

  app_->SetWorkspacePath("/jobs/a.vwk");
  app_->ActionHandler(kCmdRevertWorkspace, nullptr);
  EXPECT_EQ(app_->opened, std::vector<std::string>{"/jobs/a.vwk"});

  app_->SetWorkspacePath("/jobs/a.vwk");
  app_->DirtyWorkspace();
  // The answer 0 refuses to give up the changes. Nothing is opened, and the dirty flag and the
  // path must stay as they were, or the user would lose the unsaved state by saying no.
  GetRecordingSinkKW()->SetDefaultAnswer(0);
  app_->ActionHandler(kCmdRevertWorkspace, nullptr);
  EXPECT_EQ(app_->opened.size(), 1u);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
  EXPECT_EQ(app_->GetWorkspaceFullName(), "/jobs/a.vwk");

  GetRecordingSinkKW()->SetDefaultAnswer(1);
  app_->ActionHandler(kCmdRevertWorkspace, nullptr);
  GetRecordingSinkKW()->SetDefaultAnswer(0);
  EXPECT_EQ(app_->opened, (std::vector<std::string>{"/jobs/a.vwk", "/jobs/a.vwk"}));
}

// Each recent entry's command opens that entry; an empty entry does nothing.
TEST_F(HostDispatchTest, RecentEntriesOpenTheirOwnFile) {
  std::vector<std::string> files;
  for (int32_t i = 0; i < 3; ++i) {
    files.push_back(folder_ + "/w" + std::to_string(i) + ".vwk");
    std::ofstream(files.back()) << "\n";
  }
  // Each slot is written, the unused ones with an empty string, so no entry from elsewhere can
  // take part. kCmdRecentFirst + i stands for entry i: + 2 and + 0 open files[2] and files[0],
  // while + 3 and the last slot add nothing.
  for (int32_t i = 0; i < kRecentWorkspaces; ++i)
    std::snprintf(app_->GetRecentWorkspace(i), 512, "%s", i < 3 ? files[i].c_str() : "");
  app_->ActionHandler(kCmdRecentFirst + 2, nullptr);
  app_->ActionHandler(kCmdRecentFirst, nullptr);
  app_->ActionHandler(kCmdRecentFirst + 3, nullptr);
  app_->ActionHandler(kCmdRecentFirst + kRecentWorkspaces - 1, nullptr);
  EXPECT_EQ(app_->opened, (std::vector<std::string>{files[2], files[0]}));
}

// Mark In and Mark Out set one end of the play range each, to the current time.
TEST_F(HostDispatchTest, MarkInAndOutSetOneEndEachAtTheCurrentTime) {
  app_->SetPlayRange(0.0, 100.0);
  ZPTimeManager* time = app_->GetTimeManager();
  ASSERT_NE(time, nullptr);
  const KWTimeValue at12{12.0, 1.0};
  time->SetGlobalTime(&at12, 0);
  // The time is read back from the manager and the mark is compared with that reading, so the test
  // does not depend on how SetGlobalTime stores 12.
  const double twelve = time->GetGlobalTime().value;
  app_->ActionHandler(kCmdMarkInPoint, nullptr);
  EXPECT_EQ(app_->GetPlayRangeStart(), twelve);
  EXPECT_EQ(app_->GetPlayRangeEnd(), 100.0);

  const KWTimeValue at40{40.0, 1.0};
  time->SetGlobalTime(&at40, 0);
  const double forty = time->GetGlobalTime().value;
  // The two times must differ. With equal ones, a Mark Out that also moved the start would go
  // unnoticed.
  EXPECT_NE(forty, twelve);
  app_->ActionHandler(kCmdMarkOutPoint, nullptr);
  EXPECT_EQ(app_->GetPlayRangeStart(), twelve);
  EXPECT_EQ(app_->GetPlayRangeEnd(), forty);
}

TEST_F(HostDispatchTest, RenderToRamStaysDisabledWithoutACurrentView) {
  app_->BuildHostMenus();
  ASSERT_NE(FindMenuKW(1), nullptr);
  ASSERT_NE(FindMenuKW(4), nullptr);
  ASSERT_NE(FindMenuKW(9), nullptr);
  app_->CreateNewCurrentWorkspace();
  app_->UpdateMenu();
  EXPECT_TRUE(FindMenuItemKW(56)->enabled);
  EXPECT_FALSE(FindMenuItemKW(59)->enabled);
  EXPECT_FALSE(FindMenuItemKW(51)->enabled);
  // Menu 4 follows the current view: an open workspace alone leaves it disabled, and it is enabled
  // once MakeCurrentView has run. Item 51 stays disabled in both cases.
  EXPECT_FALSE(FindMenuKW(4)->enabled);
  app_->ActionHandler(kCmdRendertoRam, nullptr);

  MakeCurrentView();
  app_->UpdateMenu();
  EXPECT_TRUE(FindMenuKW(4)->enabled);
  EXPECT_FALSE(FindMenuItemKW(51)->enabled);
}

TEST_F(HostDispatchTest, RenderWithoutARenderProcessSaysSo) {
  app_->ActionHandler(kCmdRender, nullptr);
  const auto entries = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "No render process could load in the system.\nCheck your installation.");
}

// Save goes on only when the save succeeded; Cancel (the headless answer) stays; Don't Save
// goes on.
TEST_F(HostDispatchTest, AskCloseWorkspaceStaysAfterAFailedSaveOrACancel) {
  EXPECT_EQ(app_->AskCloseWorkspace(), 1);
  EXPECT_TRUE(GetRecordingSinkKW()->Entries().empty()) << "nothing to ask about";
  app_->SetWorkspacePath("/jobs/a.vwk");
  app_->DirtyWorkspace();
  EXPECT_EQ(app_->AskCloseWorkspace(), 0);
  EXPECT_TRUE(app_->saved.empty());
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceYes);
  // The path is recorded although the save fails, so the 0 comes from the result of the save and
  // not from a save that was never tried.
  EXPECT_EQ(app_->AskCloseWorkspace(), 0);
  EXPECT_EQ(app_->saved, std::vector<std::string>{"/jobs/a.vwk"});
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceNo);
  EXPECT_EQ(app_->AskCloseWorkspace(), 1);
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceCancel);
  const auto entries = GetRecordingSinkKW()->Entries();
  // Three questions for four calls: Cancel, Yes and No were each asked, while the first call, on
  // an unchanged workspace, returned 1 without asking.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, KWRecordingSink::Kind::kChoice);
  EXPECT_EQ(entries[0].title, "Save Changes");
  EXPECT_EQ(entries[0].text, "The workspace a has changed. Save the changes before closing it?");
}

}  // namespace
