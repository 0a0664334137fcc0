/*
 * Drives file requests end to end without a window, from the recent-folder table and its
 * persistent strings to the dialog's answer and the range of an image sequence. The fixture swaps
 * the process-wide database, host services and dialog sink for its own, so a request reads and
 * writes state the test can inspect. A derived fixture adds real TIFF files and a script in place
 * of the sequence dialog. The last tests work on the sequence dialog's model alone, feeding it
 * gadget and key events and reading back frames and times.
 */
#include "render/file_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "core/services.h"
#include "tests/support/stub_host_services.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "render/file_browser_desc.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/file_dialog.h"

namespace {

// A host whose only services are its four folder preferences (load, save, import, render)
// and the open workspace's file.
class FolderServices final : public StubHostServices {
 public:
  // Hands out the array itself, not a copy: a request that stores through this pointer changes
  // `folders`, which is how a test sees the preference written. An index outside 0 to 3 gives
  // null.
  char* GetDirectoryPreference(int32_t index) override {
    return index >= 0 && index < 4 ? folders[index] : nullptr;
  }
  std::string GetWorkspaceFullName() override { return workspace; }

  char folders[4][512] = {};
  std::string workspace;
};

// Answers every dialog with `files` (a cancel when empty) and keeps the requests.
class ScriptedDialog final : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) override {
    requests.push_back(request);
    answer.files = files;
    // Without a scripted format the answer keeps whatever format it came in with.
    if (format)
      answer.format = format;
    return files.empty() ? 0 : 1;
  }
  std::vector<std::string> files;
  const KWFormatDesc* format = nullptr;
  std::vector<KWFileDialogRequest> requests;
};

// Installs its own database, host services and dialog sink for each test and puts the previous
// ones back afterwards. All three are process-wide, so a request made in a test body finds them
// without being given them, and each test starts with no stored folders.
class FileRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    savedServices_ = SetHostServicesZP(&services_);
    savedSink_ = SetFileDialogSinkKW(&dialog_);
    // The default browser runs every request's dialog, as at start-up.
    if (!ZPDescriptorManager::GetManager()) {
      // Made only when the process has no manager yet. Otherwise `descriptors_` stays null and the
      // reset in TearDown does nothing.
      descriptors_ = std::make_unique<ZPDescriptorManager>();
      descriptors_->AddDescriptor(std::make_unique<ZPDefFileBrowserDesc>());
    }
  }
  void TearDown() override {
    // The manager goes first, while the test's database and services are still installed.
    descriptors_.reset();
    SetFileDialogSinkKW(savedSink_);
    SetHostServicesZP(savedServices_);
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
  }

  // The persistent string "<key><i>" as the settings database holds it.
  std::string Stored(const char* key, int32_t i) {
    // The class ID, the owner name and the key together name the entry, so all three must match
    // what the request itself uses. With another ID the lookup would add a fresh entry and the
    // test would read that instead of the stored folder.
    const ZPClassID id{0x4e8f1536u, 0x4a414452u};
    const std::string name = key + std::to_string(i);
    return dataBase_.FindOrAddEntry<char[512]>(kSuperClassGeneral, &id, "ZPSingleSource",
                                               name.c_str(), "");
  }
  std::vector<std::string> StoredSet(const char* key) {
    std::vector<std::string> set;
    // Ten strings make up a persistent set, for example "ImportDirectory0" to "ImportDirectory9".
    for (int32_t i = 0; i < 10; ++i)
      set.push_back(Stored(key, i));
    return set;
  }

  ZPDataBase dataBase_{0};
  FolderServices services_;
  ScriptedDialog dialog_;

 private:
  std::unique_ptr<ZPDescriptorManager> descriptors_;
  ZPDataBase* savedDataBase_ = nullptr;
  ZPHostServices* savedServices_ = nullptr;
  KWFileDialogSink* savedSink_ = nullptr;
};

TEST_F(FileRequestTest, RecentFoldersAreAMostRecentFirstTableOfTen) {
  // The arguments are the folder set, a no-save flag and the table's capacity. Set 4 has no
  // persistent strings, so the table starts empty.
  ZPSingleSource request(4, true, 10);
  // Each folder goes in at the front and gains a closing '/', so "/f0" ends as "/f0/" at index 9
  // and "/f9" as "/f9/" at index 0.
  for (int32_t i = 0; i < 10; ++i)
    request.AddLRUPath("/f" + std::to_string(i));
  // An empty path is ignored; had it been taken, "/f9/" would no longer be first.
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

  // An index past the end or below zero gives null rather than an empty string.
  EXPECT_EQ(request.GetRecentDirectoryName(10), nullptr);
  EXPECT_EQ(request.GetRecentDirectoryName(-1), nullptr);

  // 511 characters with the '/' fit a persistent string; one more is refused, never cut.
  const std::string longest = "/" + std::string(509, 'x') + "/";
  // 1 + 509 + 1 = 511 characters, which together with the terminating zero exactly fill a
  // char[512] entry.
  request.AddLRUPath(longest);
  EXPECT_EQ(request.GetRecentDirectoryName(0), longest);
  // This one is 512 characters before any '/' is added. The refusal leaves the table as it was,
  // with the previous folder still in front.
  request.AddLRUPath("/" + std::string(511, 'y'));
  EXPECT_EQ(request.GetRecentDirectoryName(0), longest);
}

TEST_F(FileRequestTest, PersistentSetsWriteBackAndLoadInOrder) {
  {
    // The block destroys this request before the database is read, so anything written back on
    // destruction is in place by then. Adding the folders in the order c, b, a leaves "/a/" in
    // front.
    ZPSingleSource request(ZPFileRequest::kLruRender, false, 10);
    request.AddLRUPath("/c");
    request.AddLRUPath("/b");
    request.AddLRUPath("/a");
  }
  const std::vector<std::string> expected = {"/a/", "/b/", "/c/", "", "", "", "", "", "", ""};
  EXPECT_EQ(StoredSet("RenderDirectory"), expected);
  // The sets are stored apart: saving render folders leaves the import strings empty.
  EXPECT_EQ(StoredSet("ImportDirectory"), std::vector<std::string>(10));

  // No-save stops only the writing; the stored folders are still loaded. The seven empty strings
  // are left out, so the table holds three folders and not ten.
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

TEST_F(FileRequestTest, AnEmptySetStartsInTheHostFolderThenTheWorkspacesThenHome) {
  std::strcpy(services_.folders[0], "/load");
  std::strcpy(services_.folders[2], "/import/");
  std::strcpy(services_.folders[3], "/render/");
  services_.workspace = "/shots/job.vwk";
  // With no recent folders each set takes its own host preference: import index 2, render index 3
  // and set-up index 0. The set-up folder was stored without a closing '/' and comes back with
  // one.
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruImport, true, 10).GetDefaultPath(), "/import/");
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruRender, true, 10).GetDefaultPath(), "/render/");
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruSetup, true, 10).GetDefaultPath(), "/load/");
  services_.folders[2][0] = '\0';
  // With the import preference empty, the folder part of the workspace's file name is next:
  // "/shots/job.vwk" gives "/shots/".
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruImport, true, 10).GetDefaultPath(), "/shots/");
  // The preferences' default, the program's folder, is no choice of the user's.
  const std::string savedProgram = GetEnvKW().appFolder;
  GetEnvKW().appFolder = "/opt/vandrel";
  // Equal to the program folder except for the closing '/', and still recognised as that folder
  // and passed over.
  std::strcpy(services_.folders[2], "/opt/vandrel/");
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruImport, true, 10).GetDefaultPath(), "/shots/");
  // The environment is global and the fixture does not save this field, so it is put back by hand.
  // The check above is an EXPECT, which lets the test run on to this line even when it fails.
  GetEnvKW().appFolder = savedProgram;
  services_.folders[2][0] = '\0';
  // The load and render preferences are still filled here, so this also shows that set 4 takes
  // neither and goes straight to the workspace.
  EXPECT_EQ(ZPSingleSource(4, true, 10).GetDefaultPath(), "/shots/");
  // Never the program's own folder.
  services_.workspace.clear();
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // The expected value gains a '/' only when HOME lacks one, so a HOME of "/" stays "/".
  EXPECT_EQ(ZPSingleSource(ZPFileRequest::kLruImport, true, 10).GetDefaultPath(),
            std::string(home) + (std::string(home).ends_with('/') ? "" : "/"));

  // A persistent set needs room for its ten strings.
  EXPECT_THROW(ZPSingleSource(ZPFileRequest::kLruImport, false, 9), KWAssertFail);
  // Set 4 stores nothing, so even a capacity of 0 is accepted with saving on.
  EXPECT_NO_THROW(ZPSingleSource(4, false, 0));
}

TEST_F(FileRequestTest, AChosenFolderBecomesRecentAndTheHostPreference) {
  ZPSingleSource request(ZPFileRequest::kLruImport, true, 10);
  // Beyond adding a recent folder, this call stores the choice in the host's preference, here the
  // import folder at index 2.
  request.SetLRUPath("/shots");
  EXPECT_STREQ(services_.folders[2], "/shots/");
  EXPECT_STREQ(request.GetRecentDirectoryName(0), "/shots/");
  ZPSingleSource setup(ZPFileRequest::kLruSetup, true, 10);
  // The set-up set may start from host folder 0, as the test above shows, but a choice made in it
  // is not written back there.
  setup.SetLRUPath("/setups");
  EXPECT_STREQ(services_.folders[0], "");  // set-up folders have no host preference to follow
}

TEST_F(FileRequestTest, CancellingLeavesNoSourcesAndTheFoldersUnchanged) {
  {
    // Seeds the stored import folders; the second request loads them and so has a folder to open
    // the dialog in.
    ZPMultiSource seeded(ZPFileRequest::kLruImport, false, 10);
    seeded.AddLRUPath("/footage");
  }
  {
    ZPMultiSource request(ZPFileRequest::kLruImport, false, 10);
    // No files were scripted, so the dialog answers as cancelled and the request fails.
    EXPECT_FALSE(request.RequestSources(ZPFileRequest::kModeImport, 1, "Open", kTimeUnitsTimecode));
    EXPECT_EQ(request.GetCount(), 0);
    ASSERT_EQ(dialog_.requests.size(), 1u);
    EXPECT_EQ(dialog_.requests[0].folder, "/footage/");
  }
  EXPECT_EQ(Stored("ImportDirectory", 0), "/footage/");
  // Still a single entry: the cancelled request did not add its folder a second time.
  EXPECT_EQ(Stored("ImportDirectory", 1), "");
}

TEST_F(FileRequestTest, SourcesGrowPastSixteenKeepingEveryRecord) {
  ZPMultiSource request(0, true, 0);
  // Seventeen sources go one past sixteen. Only the last, with i == 16, sets the final argument,
  // and the sound index must then point at it. Reading back records 0 and 16 checks both sides of
  // the growth.
  for (int32_t i = 0; i < 17; ++i)
    request.add_source(("/f/" + std::to_string(i) + ".tif").c_str(), i, i + 1.0, 25.0, 0,
                       i == 16);
  ASSERT_EQ(request.GetCount(), 17);
  EXPECT_EQ(request.GetSource(0).file, "/f/0.tif");
  EXPECT_EQ(request.GetSource(16).first, 16.0);
  EXPECT_EQ(request.GetSoundIndex(), 16);
}

TEST_F(FileRequestTest, WithoutABrowserNothingIsAsked) {
  ZPDescriptorManager* manager = ZPDescriptorManager::GetManager();
  ASSERT_NE(manager, nullptr);
  // Empties the manager but leaves it in place, so the request finds a manager with no browser in
  // it.
  manager->FreeDescriptorList();
  // An answer stands ready, so the failure below cannot be taken for a cancelled dialog.
  dialog_.files = {"/f/a.tif"};
  ZPSingleSource request(4, true, 10);
  EXPECT_FALSE(request.RequestSources(ZPFileRequest::kModeOpen, 4, nullptr, kTimeUnitsTimecode));
  EXPECT_TRUE(dialog_.requests.empty());
  EXPECT_EQ(ZPFileBrowserDesc::GetFileBrowser(), nullptr);
}

TEST_F(FileRequestTest, AnOutputRequestCarriesItsFormatAndKeepsTheChosenOne) {
  const KWFormatDesc* tiff = FindFormatKW("TIFF");
  const KWFormatDesc* png = FindFormatKW("PNG");
  ASSERT_TRUE(tiff && png);
  dialog_.files = {"/renders/shot.png"};
  // The dialog returns another format than the request offers, so the checks can tell the chosen
  // format from the proposed one.
  dialog_.format = png;
  ZPSingleSource request(ZPFileRequest::kLruRender, true, 10);
  request.SetFileName("shot.tif");
  request.SetSelectedClipFormat(tiff);
  ASSERT_TRUE(request.RequestSources(ZPFileRequest::kModeOutput, ZPFileRequest::kFilterFootage,
                                     nullptr, kTimeUnitsTimecode));
  ASSERT_EQ(dialog_.requests.size(), 1u);
  // A reference into the vector, valid because no further dialog runs in this test and the vector
  // does not grow.
  const KWFileDialogRequest& asked = dialog_.requests[0];
  EXPECT_TRUE(asked.output);
  EXPECT_TRUE(asked.footageFormats);
  EXPECT_EQ(asked.format, tiff);
  EXPECT_EQ(asked.fileName, "shot.tif");
  EXPECT_EQ(asked.mode, kKWFileDialogSave);
  // The answer replaces the proposed name "shot.tif". The folder of the chosen file also becomes
  // the most recent one and the host's render preference, without a separate SetLRUPath call.
  EXPECT_EQ(request.GetFileSpec(), "/renders/shot.png");
  EXPECT_EQ(request.GetSelectedClipFormat(), png);
  EXPECT_STREQ(request.GetRecentDirectoryName(0), "/renders/");
  EXPECT_STREQ(services_.folders[3], "/renders/");
  std::string spec = request.GetFileSpec();
  EXPECT_EQ(request.GetFilePath(spec), "/renders/");
}

// Numbered TIFF files in a folder of their own, and the sequence dialog driven by a script.
class FootageBrowserTest : public FileRequestTest {
 protected:
  void SetUp() override {
    FileRequestTest::SetUp();
    // The process ID in the name keeps test processes running side by side out of each other's
    // files.
    folder_ = std::filesystem::temp_directory_path() /
              ("file_browser_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    previousRunner_ = SetSequenceDialogRunnerZP(&Script);
    // `shown_` and `accept_` are static, because the runner is a plain function without a fixture
    // object, so they outlive a test and must be cleared here.
    shown_.clear();
    accept_ = false;
  }
  void TearDown() override {
    SetSequenceDialogRunnerZP(previousRunner_);
    std::filesystem::remove_all(folder_);
    FileRequestTest::TearDown();
  }
  // Writes a TIFF of the given size and returns its path. The size matters beyond the file itself,
  // since the sequence dialog's first frame rate is guessed from it.
  std::string Picture(const std::string& name, int32_t width, int32_t height) {
    const std::string path = (folder_ / name).string();
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, width, height);
    EXPECT_EQ(WriteImageFileKW(path.c_str(), bitmap, FindFormatKW("TIFF")), 1);
    FreeBitmapKW(bitmap);
    return path;
  }
  // Runs a complete import with `file` as the dialog's answer and returns the one source it
  // yields.
  ZPMultiSource::Source Open(const std::string& file) {
    dialog_.files = {file};
    ZPMultiSource request(ZPFileRequest::kLruImport, true, 10);
    EXPECT_TRUE(request.RequestSources(ZPFileRequest::kModeImport, 1, nullptr,
                                       kTimeUnitsTimecode));
    EXPECT_EQ(request.GetCount(), 1);
    // An EXPECT does not stop the function, so the count is checked again before the source is
    // read.
    return request.GetCount() ? request.GetSource(0) : ZPMultiSource::Source{};
  }

  struct Shown {
    std::string name;
    int32_t count;
    double rate;
  };
  // Records the dialog as it opens; accepts the sequence when asked to, else closes it as is.
  static void Script(ZPSequenceDialogModel& model) {
    // Recorded before any gadget is touched, so these are the values the dialog opens with.
    shown_.push_back({model.GetFileName(), model.GetCount(), model.GetRate()});
    if (accept_) {
      // The model opens as a single image, so the sequence has to be switched on before OK for the
      // run to be taken.
      model.OnGadget(ZPSequenceDialogModel::kImportSequence, 0, 0);
      model.OnGadget(ZPSequenceDialogModel::kOk, 0, 0);
    }
  }
  static inline std::vector<Shown> shown_;
  static inline bool accept_ = false;

  std::filesystem::path folder_;
  ZPSequenceDialogRunner previousRunner_ = nullptr;
};

TEST_F(FootageBrowserTest, ANumberedRunOpensTheSequenceDialogAndASingleFileDoesNot) {
  const std::string alone = Picture("b0001.tif", 8, 8);
  ZPMultiSource::Source single = Open(alone);
  EXPECT_TRUE(shown_.empty());
  // A rate and a start of -1 mark a source without a range of its own.
  EXPECT_EQ(single.rate, -1.0);
  EXPECT_EQ(single.first, -1.0);

  const std::string first = Picture("a0001.tif", 720, 576);
  Picture("a0002.tif", 720, 576);
  Picture("a02.jpg.tif", 720, 576);  // another name: not of the run
  accept_ = true;
  const ZPMultiSource::Source run = Open(first);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].name, "a0001.tif");
  EXPECT_EQ(shown_[0].count, 2);
  // Nothing set this rate: it is the guess for 720 by 576 pictures.
  EXPECT_EQ(shown_[0].rate, 25.0);
  EXPECT_EQ(run.rate, 25.0);
  EXPECT_EQ(run.first, 0.0);
  // The files are numbered from 1 but time starts at 0. Two frames at 25 per second end at 2 / 25
  // = 0.08 seconds, one frame past the start of the last.
  EXPECT_DOUBLE_EQ(run.last, 2.0 / 25.0);

  accept_ = false;  // closed as it opens: the file by itself
  EXPECT_EQ(Open(first).rate, -1.0);
  // A file the browser's modules do not read keeps no range either.
  EXPECT_EQ(Open((folder_ / "notes.txt").string()).rate, -1.0);
}

TEST(SequenceDialogModelTest, FieldsClampAndTheRateKeepsItsFloor) {
  EXPECT_EQ(ZPSequenceDialogModel::GuessRate(720, 576), 25.0);
  EXPECT_EQ(ZPSequenceDialogModel::GuessRate(720, 486), 29.97);
  EXPECT_EQ(ZPSequenceDialogModel::GuessRate(2048, 1536), 24.0);
  EXPECT_EQ(ZPSequenceDialogModel::GuessRate(1920, 1080), 30.0);

  // Opens as a single image, with the range fields disabled until the sequence is switched on,
  // although the length already covers all ten files.
  ZPSequenceDialogModel model("a0001.tif", 10, 25.0);
  EXPECT_TRUE(model.IsSingleImage());
  EXPECT_FALSE(model.IsEnabled(ZPSequenceDialogModel::kFirst));
  EXPECT_EQ(model.GetRateItem(), 4);
  EXPECT_EQ(model.GetLength(), 10);
  model.OnGadget(ZPSequenceDialogModel::kImportSequence, 0, 0);
  EXPECT_TRUE(model.IsEnabled(ZPSequenceDialogModel::kRate));

  model.OnGadget(ZPSequenceDialogModel::kFirst, 4, 0);
  model.OnGadget(ZPSequenceDialogModel::kLast, 2, 0);  // below the first: the first
  EXPECT_EQ(model.GetLast(), 4);
  // Both ends count: 4 - 4 + 1 = 1.
  EXPECT_EQ(model.GetLength(), 1);
  // A length of 50 from frame 4 would end at 4 + 50 - 1 = 53; ten files end at frame 9.
  model.OnGadget(ZPSequenceDialogModel::kLength, 50, 0);  // clamped to the last file
  EXPECT_EQ(model.GetLast(), 9);
  model.OnGadget(ZPSequenceDialogModel::kFirst, 0, 0x10);  // still being typed: ignored
  EXPECT_EQ(model.GetFirst(), 4);

  // A rate of 0 is raised to 0.01, so a time found by dividing by the rate stays finite. No preset
  // has that value, and the popup shows its custom item.
  model.OnGadget(ZPSequenceDialogModel::kRate, 0, 0);
  EXPECT_EQ(model.GetRate(), 0.01);
  EXPECT_EQ(model.GetRateItem(), ZPSequenceDialogModel::kCustomItem);
  model.OnGadget(ZPSequenceDialogModel::kRatePopup, 3, 0);
  EXPECT_EQ(model.GetRate(), 24.0);

  EXPECT_EQ(model.OnKey(111, 0x2000), 0);  // with a modifier the key is not the dialog's
  // This key cancels, and a cancelled dialog gives the same rate of -1 as a file taken by itself.
  EXPECT_EQ(model.OnKey(316, 0), 1);
  EXPECT_TRUE(model.IsCancelled());
  EXPECT_EQ(model.GetTiming().rate, -1.0);
}

TEST(SequenceDialogModelTest, AnAcceptedRunEndsOneFramePastItsLastFile) {
  ZPSequenceDialogModel model("a0001.tif", 10, 25.0);
  model.OnGadget(ZPSequenceDialogModel::kImportSequence, 0, 0);
  // This key accepts, as the OK gadget does. Frames 0 to 9 then end at (9 + 1) / 25 = 0.4 seconds.
  EXPECT_EQ(model.OnKey(310, 0), 1);
  const ZPFootageTiming timing = model.GetTiming();
  EXPECT_EQ(timing.in, 0.0);
  EXPECT_DOUBLE_EQ(timing.out, 0.4);
  EXPECT_EQ(timing.rate, 25.0);
}

// First and last are typed as the files are numbered on disk; the frames stay counted from the
// run's first file. A run whose numbers the fields cannot hold is counted from 0.
TEST(SequenceDialogModelTest, FirstAndLastAreTheFilesOwnNumbers) {
  using M = ZPSequenceDialogModel;
  // Four files numbered 5 to 8 are frames 0 to 3. Typing 6 gives frame 6 - 5 = 1, and typing 100
  // stops at file 8, frame 3.
  M model("a0005.tif", 4, 25.0);
  model.SetRunStart(5);
  model.OnGadget(M::kImportSequence, 0, 0);
  model.OnGadget(M::kFirst, 6, 0);
  model.OnGadget(M::kLast, 100, 0);  // past the last file: the last
  EXPECT_EQ(model.GetFirst(), 1);
  EXPECT_EQ(model.GetLast(), 3);
  model.OnGadget(M::kFirst, 2, 0);  // before the first file: the first
  EXPECT_EQ(model.GetFirst(), 0);
  model.OnGadget(M::kFirst, 7, 0);
  model.OnGadget(M::kOk, 0, 0);
  // File 7 is frame 2 and starts at 2 / 25; the last frame is 3, so the end is (3 + 1) / 25.
  EXPECT_DOUBLE_EQ(model.GetTiming().in, 2 / 25.0);
  EXPECT_DOUBLE_EQ(model.GetTiming().out, 4 / 25.0);

  // A negative start, a start whose last file (start + 3) passes the 32-bit limit, and a start
  // already beyond that limit.
  for (const int64_t start : {int64_t{-3}, int64_t{2147483647}, int64_t{99999999999}}) {
    M wide("a.tif", 4, 25.0);
    wide.SetRunStart(start);
    EXPECT_EQ(wide.GetRunStart(), 0) << start;
  }
  M edge("a.tif", 4, 25.0);
  // 2147483644 + 3 = 2147483647, so this run just fits and keeps its numbers.
  edge.SetRunStart(2147483644);  // its last file is the largest number a field holds
  EXPECT_EQ(edge.GetRunStart(), 2147483644);
}

}  // namespace
