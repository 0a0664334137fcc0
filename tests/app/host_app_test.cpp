/*
 * Constructs host applications directly and checks their life cycle: what exists while one lives,
 * what its destructor clears and writes, and what the next one reads back. Several tests end a
 * host in an inner scope on purpose, because the settings reach the database file only when it is
 * destroyed. The remaining tests cover the quality preference, the rules for workspace paths, the
 * order of the hooks around a workspace change, and Initialize with CleanUp.
 */
#include "app/host_app.h"
#include "core/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <vector>
#include <string>

#include "channels/channel_list_builder.h"
#include "core/data_base.h"
#include "core/preference_manager.h"
#include "document/fold_entry_list.h"
#include "platform/kw/strings.h"
#include "platform/os/registry.h"
#include "tests/support/host_app_fixture.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing settings file shows up as
// failed searches in the text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(HostAppTest, HeadlessConstructionCreatesEveryManagerAndSetsHost) {
  // Both paths are copied out of the host, because they are checked after it has been destroyed.
  std::string settingsPath;
  std::string tempFolder;
  {
    ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
    EXPECT_EQ(Host, &app);
    EXPECT_EQ(app.GetUserInterface(), 0);
    EXPECT_NE(app.GetRootList(), nullptr);
    EXPECT_NE(app.GetRootListBuilder(), nullptr);
    EXPECT_NE(app.GetDataBase(), nullptr);
    EXPECT_NE(app.GetDescriptorManager(), nullptr);
    EXPECT_NE(app.GetTimeline(), nullptr);
    EXPECT_NE(app.GetPreferenceManager(), nullptr);
    EXPECT_NE(app.GetProcessManager(), nullptr);
    EXPECT_NE(app.GetOperatorManager(), nullptr);
    EXPECT_NE(app.GetRouteManager(), nullptr);
    EXPECT_NE(app.GetScriptManager(), nullptr);
    EXPECT_NE(app.GetViewManager(), nullptr);
    EXPECT_NE(app.GetTimeManager(), nullptr);
    EXPECT_NE(app.GetUndoManager(), nullptr);
    EXPECT_NE(app.GetToolManager(), nullptr);
    EXPECT_NE(app.GetAudio(), nullptr);
    EXPECT_EQ(app.GetWorkspaceTypeName(), "Vandrel Workspace");
    EXPECT_EQ(app.GetPlayRangeEnd(), -1.0);
    EXPECT_EQ(*app.GetRamViewUnlocked(), 0);
    // The valid entries are 0 to 9. An unused one is an empty string, while an index past the end
    // gives nullptr, so callers can tell the two apart.
    EXPECT_STREQ(app.GetRecentWorkspace(9), "");
    EXPECT_EQ(app.GetRecentWorkspace(10), nullptr);
    // The floors below reach the same managers through the services.
    EXPECT_EQ(NotificationManagerZP(), &app.GetNotificationManager());
    EXPECT_EQ(OperatorManagerZP(), app.GetOperatorManager());
    EXPECT_EQ(ViewManagerZP(), app.GetViewManager());
    EXPECT_EQ(TimelineZP(), app.GetTimeline());
    EXPECT_EQ(RootListZP(), app.GetRootList());
    EXPECT_EQ(TempFolderZP(), app.GetTempFolder());

    tempFolder = app.GetTempFolder();
    ASSERT_FALSE(tempFolder.empty());
    EXPECT_EQ(tempFolder.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(tempFolder));
    settingsPath = app.GetDataBase()->GetFilePath();
    // Written straight into the host's own buffer. The destructor at the end of this scope carries
    // it into the settings file, where it is searched for below.
    std::strcpy(app.GetRecentWorkspace(0), "/jobs/a.vwk");
  }
  // With the host gone, the global pointer and the service functions give nullptr instead of an
  // old address, and the temporary folder has been removed from the disk.
  EXPECT_EQ(Host, nullptr);
  EXPECT_EQ(GetHostServicesZP(), nullptr);
  EXPECT_EQ(NotificationManagerZP(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(tempFolder));
  const std::string settings = ReadAll(settingsPath);
  EXPECT_NE(settings.find("ZephalHost"), std::string::npos);
  EXPECT_NE(settings.find("PreferenceManager"), std::string::npos);
  EXPECT_NE(settings.find("/jobs/a.vwk"), std::string::npos);
}

// Three runs in a row: the first stores "/jobs/out/" as it ends, the second reads it, changes it
// and disables saving, and the third must still find the first run's value.
TEST_F(HostAppTest, SettingsComeBackInTheNextRunAndDisabledSaveWritesNothing) {
  {
    ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
    std::strcpy(app.GetDirectorySetting(1), "/jobs/out/");
  }
  {
    ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
    EXPECT_STREQ(app.GetDirectorySetting(1), "/jobs/out/");
    std::strcpy(app.GetDirectorySetting(1), "/elsewhere/");
    app.DisableDatabaseSave();
  }
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
  EXPECT_STREQ(app.GetDirectorySetting(1), "/jobs/out/");
}

// Settings 1 to 4 give quality 10 minus the setting, so 1 gives 9 and 4 gives 6. Other values,
// such as 0, 5 or the largest unsigned number, fall back to 8, the same as setting 2. The
// preference is changed on a living host, so it is read anew on each call.
TEST_F(HostAppTest, UIGlobalOptionsMapThePreference) {
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 0, 0);
  const struct {
    uint32_t setting;
    uint32_t quality;
  } cases[] = {{1, 9}, {2, 8}, {3, 7}, {4, 6}, {0, 8}, {5, 8}, {0xFFFFFFFFu, 8}};
  for (const auto& c : cases) {
    *app.GetPreferenceManager()->UIGlobalOptions = c.setting;
    EXPECT_EQ(app.GetUIGlobalOptions().GetQuality(), c.quality) << c.setting;
  }
}

// Only the last extension counts, in upper or lower case, and a name must stand before it:
// "a.vwk.bak" fails on its ending, and "/jobs/.vwk" because nothing precedes the dot. Null is
// answered with 0.
TEST(IsWorkspaceZP, AcceptsWorkspaceAndProjectNames) {
  const struct {
    const char* path;
    int32_t expected;
  } cases[] = {
      {"a.VWK", 1},         {"/jobs/shot.vwk", 1}, {"x.rzc", 1},   {"x.RzP", 1},
      {"x.vw", 0},          {".vwk", 0},           {"/jobs/.vwk", 0}, {"a.vwk.bak", 0},
      {"C:\\work\\b.vwk", 1}, {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsWorkspaceZP(c.path), c.expected) << c.path;
  EXPECT_EQ(IsWorkspaceZP(nullptr), 0);
}

TEST_F(HostAppTest, WorkspaceNamesComeFromThePath) {
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(app.GetWorkspaceName(), "");
  EXPECT_EQ(app.GetWorkspaceFullName(), "");
  EXPECT_EQ(app.GetWorkspaceDir(), "");
  // Both kinds of separator are understood. The name loses its folder and extension, giving "shot
  // 12", and the folder below comes back without a closing slash.
  app.SetWorkspacePath("C:\\work\\shot 12.vwk");
  EXPECT_EQ(app.GetWorkspaceName(), "shot 12");
  app.SetWorkspacePath("/jobs/a.vwk");
  EXPECT_EQ(app.GetWorkspaceFullName(), "/jobs/a.vwk");
  EXPECT_EQ(app.GetWorkspaceDir(), "/jobs");
}

TEST_F(HostAppTest, CurrentWorkspaceChangesFireTheHooksAroundThem) {
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 0, 0);
  std::vector<std::string> events;
  // The three observers append to one list, so their relative order can be compared, not just
  // whether each one fired.
  struct Recorder : KWCObserverBase {
    Recorder(std::vector<std::string>& log, const char* name) : log_(log), name_(name) {}
    void Notify(KWCHook*) override { log_.push_back(name_); }
    std::vector<std::string>& log_;
    const char* name_;
  } pre(events, "pre"), post(events, "post"), tree(events, "tree");
  app.GetPreCurrentWorkspaceChangedHook().AttachObserver(&pre);
  app.GetPostCurrentWorkspaceChangedHook().AttachObserver(&post);
  app.GetRootList()->GetHook().AttachObserver(&tree);

  ASSERT_NE(app.CreateNewCurrentWorkspace(), nullptr);
  EXPECT_EQ(app.IsWorkSpaceOpen(), 1);
  // No workspace was open yet, so the tree hook stays silent. When one is replaced or deleted, it
  // fires between pre and post.
  EXPECT_EQ(events, (std::vector<std::string>{"pre", "post"}));
  events.clear();
  app.CreateNewCurrentWorkspace();
  EXPECT_EQ(events, (std::vector<std::string>{"pre", "tree", "post"}));
  events.clear();
  app.DeleteCurrentWorkspace();
  EXPECT_EQ(app.IsWorkSpaceOpen(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"pre", "tree", "post"}));
}

TEST_F(HostAppTest, InitializeStartsTheEngineAndWritesTheRegistry) {
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 0, 0);
  ASSERT_EQ(app.Initialize(), 1);
  EXPECT_EQ(GetEnvKW().tickSwitch.load(), 1);
  // The startup action waits for ticks, and none is sent here, so it is still pending after
  // Initialize returns.
  EXPECT_TRUE(app.IsStartupActionPending());
  EXPECT_EQ(app.GetRootListBuilder()->GetSections().size(), 1u);
  std::string location;
  ASSERT_EQ(GetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", location), 1);
  EXPECT_EQ(location, GetEnvKW().appFolder);
  // CleanUp turns off the tick switch that Initialize turned on, while the host object itself
  // still exists.
  app.CleanUp();
  EXPECT_EQ(GetEnvKW().tickSwitch.load(), 0);
}

}  // namespace
