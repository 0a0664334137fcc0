/*
 * Checks the list of named output presets: where it is read from, how it is sorted, which entry is
 * the default, and how edits reach the file. The list is static state behind ZPRenderProcessDesc,
 * so it is reset around each test. A reset also writes the list, and the next List call reads it
 * back, which is how Restart shows that a change was stored. Dialog answers come from
 * ScriptedAnswers for names and from the recording sink for confirmations.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "document/output_info.h"
#include "document/render_presets.h"
#include "document/render_process.h"
#include "document/script_manager.h"
#include "platform/kw/ask_string.h"
#include "platform/kw/env.h"
#include "platform/kw/user_message.h"
#include "tests/support/host_app_fixture.h"

namespace {

namespace fs = std::filesystem;
using RenderPresets = ZPRenderProcessDesc::RenderPresets;

// Binary mode keeps the "\r\n" endings that the tests compare. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The number n serves as both block number and quality, so a preset can still be traced to its
// block after sorting has moved it.
std::string PresetBlock(int n, const char* name, bool selected) {
  return "SetCurrentOutputInfo " + std::to_string(n) + "\r\n\tOutputInfo.Info \"" + name +
         "\" " + (selected ? "on" : "off") + "\r\n\tOutputInfo.Quality " + std::to_string(n) +
         "\r\n\r\n";
}

// The name dialog answers from a script of answers; an empty script cancels.
class ScriptedAnswers {
 public:
  explicit ScriptedAnswers(std::vector<std::string> answers) : answers_(std::move(answers)) {
    // The handler captures this, so the object has to stay in place while installed. The
    // destructor puts the previous handler back, which lets scopes nest.
    previous_ = SetAskStringHandlerKW(
        [this](const std::string&, const std::string&, int32_t, std::string* answer) {
          if (answers_.empty()) return 0;
          *answer = answers_.front();
          // Removing the used answer makes each prompt take the next one in order.
          answers_.erase(answers_.begin());
          return 1;
        });
  }
  ~ScriptedAnswers() { SetAskStringHandlerKW(previous_); }

 private:
  std::vector<std::string> answers_;
  KWAskStringHandler previous_;
};

class RenderPresetsTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    appFolder_ = folder_ + "/app";
    fs::create_directories(appFolder_);
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    // Preset files of the build's application folder must not leak into the tests.
    GetEnvKW().appFolder = appFolder_;
    // Scrambling is switched on so tests can see that writing presets, which come out as plain
    // text, leaves the flag as it was.
    app_->GetScriptManager()->SetScramble(1);
    ZPRenderProcessDesc::ResetPresetsList();
  }
  void TearDown() override {
    // The reset writes the list, so it runs while the application still exists.
    ZPRenderProcessDesc::ResetPresetsList();
    app_.reset();
    HostAppTest::TearDown();
  }

  std::string UserFile() const { return folder_ + "/render queue.preset"; }
  RenderPresets* List() { return ZPRenderProcessDesc::GetPresetList(); }
  // Writes the list and reads it again, as after a restart.
  RenderPresets* Restart() {
    ZPRenderProcessDesc::ResetPresetsList();
    return List();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < List()->GetCount(); ++i)
      names.emplace_back(List()->GetPreset(i)->GetPresetName());
    return names;
  }

  std::string appFolder_;
  std::unique_ptr<ZPHostApp> app_;
};

TEST_F(RenderPresetsTest, WithoutAFileThereIsOneDefaultPresetAndItIsWritten) {
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(Names(), std::vector<std::string>{"Default"});
  EXPECT_EQ(List()->GetDefaultIndex(), 0);
  ZPRenderProcessDesc::ResetPresetsList();
  const std::string text = ReadFile(UserFile());
  // A reverse search from position 0 can only match at the very start, so a result of 0 means the
  // file begins with this text.
  EXPECT_EQ(text.rfind("\r\n\t\t// vandrel render queue by tarvisk. Preset File\r\n\r\n"
                       "ScriptInfo 1 0 1\r\n\r\nSetCurrentOutputInfo 1\r\n\tOutputInfo.Info ",
                       0),
            0u);
  EXPECT_EQ(text.find("SetCurrentOutputInfo 2"), std::string::npos);
  EXPECT_EQ(app_->GetScriptManager()->GetScramble(), 1) << "the flag comes back";
  struct stat info {};
  ASSERT_EQ(stat(UserFile().c_str(), &info), 0);
}

TEST_F(RenderPresetsTest, ApplicationFileIsReadSortedAndWrittenToTheUser) {
  // There is no user file yet, so the application's copy is the source; the write after Restart
  // goes to the user's folder instead.
  WriteFile(appFolder_ + "/render queue.preset",
            "ScriptInfo 1 0 1\r\n" + PresetBlock(1, "b", false) + PresetBlock(2, "A", true) +
                PresetBlock(3, "c", false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "b", "c"}));
  // "A" was the second block and is marked selected; the default index follows it to 0 after
  // sorting.
  EXPECT_EQ(List()->GetDefaultIndex(), 0);
  EXPECT_EQ(List()->GetPreset(1)->GetQuality(), 1);
  // Lookup ignores case, so "B" finds "b"; a null name gives -1.
  EXPECT_EQ(List()->FindPresetID("B"), 1);
  EXPECT_EQ(List()->FindPresetID(nullptr), -1);
  Restart();
  EXPECT_TRUE(fs::exists(UserFile()));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "b", "c"}));
}

TEST_F(RenderPresetsTest, SavingOverTheDefaultKeepsItTheDefault) {
  WriteFile(UserFile(), "ScriptInfo 1 0 1\r\n" + PresetBlock(1, "a", false) +
                            PresetBlock(2, "m", true) + PresetBlock(3, "z", false));
  ZPOutputInfo out(nullptr, "Out", 1);
  out.SetQuality(3);
  out.SetPresetName("elsewhere");
  ASSERT_EQ(List()->GetDefaultIndex(), 1);
  // Saving replaces the settings in slot 1 but keeps that slot's name "m" and its default mark,
  // whatever name the source carries.
  EXPECT_EQ(List()->SavePreset(&out, 1), 1);
  EXPECT_EQ(List()->GetPreset(1)->IsSelected(), 1);
  RenderPresets* after = Restart();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "m", "z"}));
  EXPECT_EQ(after->GetDefaultIndex(), 1);
  EXPECT_EQ(after->GetPreset(1)->GetQuality(), 3);
  ZPOutputInfo target;
  EXPECT_EQ(after->LoadPreset(&target, -1), 1);
  EXPECT_EQ(target.GetQuality(), 3);
  // Index 9 is past the three presets, so loading and saving both answer 0, whereas -1 is accepted
  // above.
  EXPECT_EQ(after->LoadPreset(&target, 9), 0);
  EXPECT_EQ(after->SavePreset(&out, 9), 0);
}

TEST_F(RenderPresetsTest, CreateRenameAndDeleteThroughTheDialogs) {
  KWRecordingSink* sink = GetRecordingSinkKW();
  ZPOutputInfo out(nullptr, "Out", 1);
  out.SetQuality(2);
  int32_t id = -1;
  {
    // The first answer is trimmed to "Fast", the second is blank and refused, and the third
    // matches "Default" regardless of case. The fourth prompt finds no answer and counts as a
    // cancel.
    ScriptedAnswers answers({"  Fast  ", "   ", "default"});
    EXPECT_EQ(List()->CreatePreset(&out, &id), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Default", "Fast"}));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(List()->CreatePreset(&out, &id), 0) << "a blank name";
    // An existing name, confirmed: the preset keeps its name and place.
    sink->SetDefaultAnswer(1);
    EXPECT_EQ(List()->CreatePreset(&out, &id), 1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Default", "Fast"}));
    EXPECT_EQ(List()->GetPreset(0)->GetQuality(), 2);
    // A cancel also returns 1, so the result alone does not tell whether a preset was made; the
    // count does.
    EXPECT_EQ(List()->CreatePreset(&out, &id), 1) << "cancel";
    EXPECT_EQ(List()->GetCount(), 2);
  }
  {
    ScriptedAnswers answers({"fast", "Zoom"});
    id = 0;
    // "fast" is already taken by the other preset, so a message appears and nothing is renamed.
    // The prompt is not repeated, which leaves "Zoom" for the next call.
    EXPECT_EQ(List()->RenamePreset(&id), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Default", "Fast"}));
    EXPECT_NE(sink->Entries().back().text.find("fast"), std::string::npos);
    EXPECT_EQ(List()->RenamePreset(&id), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Fast", "Zoom"}));
    // Renaming "Default" to "Zoom" moves it behind "Fast", and id follows it from 0 to 1.
    EXPECT_EQ(id, 1);
    id = 7;
    EXPECT_EQ(List()->RenamePreset(&id), 0);
  }
  // Deleting the default makes the first preset the default.
  id = 1;
  ASSERT_EQ(List()->GetDefaultIndex(), 1);
  sink->SetDefaultAnswer(0);
  // Declining the confirmation still returns 1, but both presets remain.
  EXPECT_EQ(List()->DeletePreset(&id), 1);
  EXPECT_EQ(List()->GetCount(), 2);
  sink->SetDefaultAnswer(1);
  EXPECT_EQ(List()->DeletePreset(&id), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"Fast"});
  EXPECT_EQ(id, 0);
  EXPECT_EQ(List()->GetPreset(0)->IsSelected(), 1);
  // The sink is reached through a global getter, so its default answer is set back to 0.
  sink->SetDefaultAnswer(0);
}

TEST_F(RenderPresetsTest, HeadlessNameRequestsCancel) {
  ZPOutputInfo out;
  int32_t id = -1;
  // With no scripted handler installed the name request cancels: the call succeeds, id keeps -1
  // and only the default preset exists.
  EXPECT_EQ(List()->CreatePreset(&out, &id), 1);
  EXPECT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(id, -1);
}

// A file that cannot be written shows 6131 and leaves the list and the old file alone.
TEST_F(RenderPresetsTest, UnwritableFileShowsAMessageAndKeepsEverything) {
  WriteFile(UserFile(), "ScriptInfo 1 0 1\r\n" + PresetBlock(1, "kept", true));
  const std::string before = ReadFile(UserFile());
  // This also loads the list while the user folder is still valid; the failed write below then has
  // something to preserve.
  ASSERT_EQ(Names(), std::vector<std::string>{"kept"});
  // The settings folder becomes a path through a file: every create in it fails.
  const std::string userFolder = GetEnvKW().userFolder;
  GetEnvKW().userFolder = UserFile();
  GetRecordingSinkKW()->Clear();
  EXPECT_EQ(List()->writePresetList(), 0);
  const auto entries = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].text.find("could not be written"), std::string::npos);
  EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
  EXPECT_EQ(app_->GetScriptManager()->GetScramble(), 1);
  // The folder must be back before TearDown, whose reset writes the list again.
  GetEnvKW().userFolder = userFolder;
  EXPECT_EQ(ReadFile(UserFile()), before);
}

TEST_F(RenderPresetsTest, DamagedFilesGiveWhatWasReadBeforeTheDamage) {
  // The second block has a huge number followed by just two values, then a quote that never
  // closes. The preset it started still counts, giving two, and "good" gets no format options from
  // it.
  WriteFile(UserFile(), "ScriptInfo 1 0 2\r\n" + PresetBlock(1, "good", false) +
                            "SetCurrentOutputInfo 2\r\n\tOutputInfo.VideoFormat PNG 2000000000 1 2\r\n"
                            "\tOutputInfo.Info \"x\" \"broken\r\n");
  EXPECT_EQ(List()->GetCount(), 2);
  EXPECT_GE(List()->FindPresetID("good"), 0);
  EXPECT_TRUE(List()->GetPreset(List()->FindPresetID("good"))->GetVideoFormatOptions()->Empty());
  Restart();
  EXPECT_EQ(List()->GetCount(), 2);
}

}  // namespace
