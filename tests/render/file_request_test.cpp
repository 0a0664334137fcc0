#include "render/file_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/services.h"
#include "platform/kw/env.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/file_dialog.h"

namespace {

// A host whose only service is its four folder preferences (load, save, import, render).
class FolderServices final : public ZPHostServices {
 public:
  ZPNotificationManager* GetNotificationManager() override { return nullptr; }
  ZPOperatorManager* GetOperatorManager() override { return nullptr; }
  ZPScriptManager* GetScriptManager() override { return nullptr; }
  ZPUndoManager* GetUndoManager() override { return nullptr; }
  ZPTimeManager* GetTimeManager() override { return nullptr; }
  ZPProcessManager* GetProcessManager() override { return nullptr; }
  ZPRouteManager* GetRouteManager() override { return nullptr; }
  ZPPreferenceManager* GetPreferenceManager() override { return nullptr; }
  ZPDescriptorManager* GetDescriptorManager() override { return nullptr; }
  ZPViewManager* GetViewManager() override { return nullptr; }
  ZPToolManager* GetToolManager() override { return nullptr; }
  Timeline* GetTimeline() override { return nullptr; }
  ZPAudio* GetAudio() override { return nullptr; }
  ZPWorkspace* GetCurrentWorkspace() override { return nullptr; }
  ZPWorkspace* CreateNewCurrentWorkspace() override { return nullptr; }
  void DirtyWorkspace() override {}
  std::string GetWorkspaceName() override { return ""; }
  ZPFoldEntryList* GetRootList() override { return nullptr; }
  KWCHook* GetPreCurrentWorkspaceChangedHook() override { return nullptr; }
  double GetPlayRangeStart() override { return 0.0; }
  double GetPlayRangeEnd() override { return 0.0; }
  void SetPlayRange(double, double) override {}
  std::string GetTempFolder() override { return ""; }
  int32_t GetUserInterface() override { return 0; }
  uint32_t GetUIRenderQuality() override { return 9; }
  bool GetGlobalTime(KWTimeValue*) override { return false; }
  double GetTimelineFrame() override { return 0.0; }
  ZPOperator* GetDisplayOperator(double*) override { return nullptr; }
  void ShowRenderProgress(int32_t) override {}
  void AdvanceRenderProgress() override {}
  KWKeySection* GetViewKeySection() override { return nullptr; }
  int32_t SaveWorkspace() override { return 0; }
  char* GetDirectoryPreference(int32_t index) override {
    return index >= 0 && index < 4 ? folders[index] : nullptr;
  }

  char folders[4][512] = {};
};

// Answers every dialog with `files` (a cancel when empty) and keeps the requests.
class ScriptedDialog final : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) override {
    requests.push_back(request);
    answer.files = files;
    return files.empty() ? 0 : 1;
  }
  std::vector<std::string> files;
  std::vector<KWFileDialogRequest> requests;
};

class FileRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    savedServices_ = SetHostServicesZP(&services_);
    savedSink_ = SetFileDialogSinkKW(&dialog_);
  }
  void TearDown() override {
    SetFileDialogSinkKW(savedSink_);
    SetHostServicesZP(savedServices_);
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
  }

  // The persistent string "<key><i>" as the settings database holds it.
  std::string Stored(const char* key, int32_t i) {
    const ZPClassID id{0x4e8f1536u, 0x4a414452u};
    const std::string name = key + std::to_string(i);
    return dataBase_.FindOrAddEntry<char[512]>(kSuperClassGeneral, &id, "ZPSingleSource",
                                               name.c_str(), "");
  }
  std::vector<std::string> StoredSet(const char* key) {
    std::vector<std::string> set;
    for (int32_t i = 0; i < 10; ++i)
      set.push_back(Stored(key, i));
    return set;
  }

  ZPDataBase dataBase_{0};
  FolderServices services_;
  ScriptedDialog dialog_;

 private:
  ZPDataBase* savedDataBase_ = nullptr;
  ZPHostServices* savedServices_ = nullptr;
  KWFileDialogSink* savedSink_ = nullptr;
};

TEST_F(FileRequestTest, RecentFoldersAreAMostRecentFirstTableOfTen) {
  ZPSingleSource request(4, true, 10);
  for (int32_t i = 0; i < 10; ++i)
    request.AddLRUPath("/f" + std::to_string(i));
  request.AddLRUPath("");
  EXPECT_EQ(request.GetLRUPaths().size(), 10u);
  EXPECT_STREQ(request.GetRecentDirectoryName(0), "/f9/");
  EXPECT_STREQ(request.GetRecentDirectoryName(9), "/f0/");

  request.AddLRUPath("/f10/");  // an eleventh folder drops the oldest
  EXPECT_STREQ(request.GetRecentDirectoryName(0), "/f10/");
  EXPECT_STREQ(request.GetRecentDirectoryName(9), "/f1/");
  request.AddLRUPath("/f5");  // an equal folder moves to the front, the count stays
  EXPECT_STREQ(request.GetRecentDirectoryName(0), "/f5/");
  EXPECT_EQ(request.GetLRUPaths().size(), 10u);
  request.AddLRUPath("/F5/");  // folders compare exactly here
  EXPECT_STREQ(request.GetRecentDirectoryName(1), "/f5/");

  EXPECT_EQ(request.GetRecentDirectoryName(10), nullptr);
  EXPECT_EQ(request.GetRecentDirectoryName(-1), nullptr);

  // 511 characters with the '/' fit a persistent string; one more is refused, never cut.
  const std::string longest = "/" + std::string(509, 'x') + "/";
  request.AddLRUPath(longest);
  EXPECT_EQ(request.GetRecentDirectoryName(0), longest);
  request.AddLRUPath("/" + std::string(511, 'y'));
  EXPECT_EQ(request.GetRecentDirectoryName(0), longest);
}

TEST_F(FileRequestTest, PersistentSetsWriteBackAndLoadInOrder) {
  {
    ZPSingleSource request(ZPFileRequest::kLruRender, false, 10);
    request.AddLRUPath("/c");
    request.AddLRUPath("/b");
    request.AddLRUPath("/a");
  }
  const std::vector<std::string> expected = {"/a/", "/b/", "/c/", "", "", "", "", "", "", ""};
  EXPECT_EQ(StoredSet("RenderDirectory"), expected);
  EXPECT_EQ(StoredSet("ImportDirectory"), std::vector<std::string>(10));

  ZPSingleSource again(ZPFileRequest::kLruRender, true, 10);
  EXPECT_EQ(again.GetLRUPaths(), (std::vector<std::string>{"/a/", "/b/", "/c/"}));
  EXPECT_EQ(again.GetDefaultPath(), "/a/");
  again.AddLRUPath("/d");  // no-save: the strings stay
  {
    ZPSingleSource workspace(4, false, 10);  // set 4 has no strings
    workspace.AddLRUPath("/w");
  }
  EXPECT_EQ(StoredSet("RenderDirectory"), expected);
  EXPECT_EQ(StoredSet("SetupDirectory"), std::vector<std::string>(10));
}

TEST_F(FileRequestTest, AnEmptySetStartsInTheHostFolderThenTheProgramFolder) {
  std::strcpy(services_.folders[0], "/load");
  std::strcpy(services_.folders[2], "/import/");
  std::strcpy(services_.folders[3], "/render/");
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruImport, true, 10).GetDefaultPath(), "/import/");
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruRender, true, 10).GetDefaultPath(), "/render/");
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruSetup, true, 10).GetDefaultPath(), "/load/");
  services_.folders[2][0] = '\0';
  std::string program = GetEnvKW().appFolder;
  if (!program.empty() && program.back() != '/')
    program += '/';
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruImport, true, 10).GetDefaultPath(), program);

  // A persistent set needs room for its ten strings.
  EXPECT_THROW(ZPSingleSource(ZPFileRequest::kLruImport, false, 9), KWAssertFail);
  EXPECT_NO_THROW(ZPSingleSource(4, false, 0));
}

TEST_F(FileRequestTest, AChosenFolderBecomesRecentAndTheHostPreference) {
  ZPSingleSource request(ZPFileRequest::kLruImport, true, 10);
  request.SetLRUPath("/shots");
  EXPECT_STREQ(services_.folders[2], "/shots/");
  EXPECT_STREQ(request.GetRecentDirectoryName(0), "/shots/");
  ZPSingleSource setup(ZPFileRequest::kLruSetup, true, 10);
  setup.SetLRUPath("/setups");
  EXPECT_STREQ(services_.folders[0], "");  // set-up folders have no host preference to follow
}

TEST_F(FileRequestTest, CancellingLeavesNoSourcesAndTheFoldersUnchanged) {
  {
    ZPMultiSource seeded(ZPFileRequest::kLruImport, false, 10);
    seeded.AddLRUPath("/footage");
  }
  {
    ZPMultiSource request(ZPFileRequest::kLruImport, false, 10);
    EXPECT_FALSE(request.RequestSources(ZPFileRequest::kModeImport, 1, "Open", kTimeUnitsTimecode));
    EXPECT_EQ(request.GetCount(), 0);
    ASSERT_EQ(dialog_.requests.size(), 1u);
    EXPECT_EQ(dialog_.requests[0].folder, "/footage/");
  }
  EXPECT_EQ(Stored("ImportDirectory", 0), "/footage/");
  EXPECT_EQ(Stored("ImportDirectory", 1), "");
}

TEST_F(FileRequestTest, SourcesGrowPastSixteenKeepingEveryRecord) {
  ZPMultiSource request(0, true, 0);
  for (int32_t i = 0; i < 17; ++i)
    request.add_source(("/f/" + std::to_string(i) + ".tif").c_str(), i, i + 1.0, 25.0, 0,
                       i == 16);
  ASSERT_EQ(request.GetCount(), 17);
  EXPECT_EQ(request.GetSource(0).file, "/f/0.tif");
  EXPECT_EQ(request.GetSource(16).first, 16.0);
  EXPECT_EQ(request.GetSoundIndex(), 16);
}

}  // namespace
