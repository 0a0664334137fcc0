// Tracker files: setup, track and shift files written and read back under a decimal-comma
// locale, bad files, and the menu commands that ask for them.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <memory>
#include <vector>

#include "core/descriptor_manager.h"
#include "core/preference_manager.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "platform/kw/clock.h"
#include "platform/kw/files.h"
#include "platform/kw/user_message.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "render/process_manager.h"
#include "tests/tracker/tracker_palette_fixture.h"
#include "tracker/tracking_control.h"
#include "viewer/overlay.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"

namespace {

using tracker_palette_test::FakeContext;
using tracker_palette_test::Key;
using tracker_palette_test::TrackerPaletteTest;
using tracker_palette_test::UndoEntries;

// Milliseconds stays at 0, so whatever a save derives from the wall clock is the same in each run.
// The byte-for-byte comparison with the stored example depends on that and on the UTC setting.
class FixedWallClock : public KWClock {
 public:
  int64_t Milliseconds() override { return 0; }
};

// Runs under a locale whose decimal mark is a comma, in UTC, at a fixed date, with the
// recording message sink.
class TrackerFilesTest : public TrackerPaletteTest {
 protected:
  void SetUp() override {
    TrackerPaletteTest::SetUp();
    // A fatal failure inside the base SetUp returns only from that function, so it has to be
    // looked up here before going on.
    if (HasFatalFailure()) return;
    // Copied into a string before the locale is changed, because the buffer setlocale returns may
    // be overwritten by the next call.
    savedLocale_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 must be installed (scripts/setup generates it)";
    // The comma operator puts both assignments under the if. hadTz_ tells an unset TZ from an
    // empty one, and the text is copied because setenv below may invalidate the pointer.
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz, hadTz_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
    previousClock_ = SetWallClockKW(&clock_);
    GetRecordingSinkKW()->Clear();
    // The process id and the test name keep test processes that run side by side out of each
    // other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("tracker_files_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed delete instead of throwing, so the clock, the time
    // zone and the locale below are still restored.
    std::filesystem::remove_all(dir_, ignored);
    SetWallClockKW(previousClock_);
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    if (!savedLocale_.empty()) std::setlocale(LC_ALL, savedLocale_.c_str());
    // The sink is shared by the whole process. A test that set the default answer to 1 would
    // otherwise accept the questions of the tests after it.
    GetRecordingSinkKW()->SetDefaultAnswer(0);
    GetRecordingSinkKW()->Clear();
    TrackerPaletteTest::TearDown();
  }

  KWFileSpec* Spec(const std::string& name) const {
    return MakeFileSpecKW((dir_ / name).string().c_str());
  }
  // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
  // empty string.
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& e : GetRecordingSinkKW()->Entries()) out.push_back(e.text);
    return out;
  }
  // The example: one tracker made at frame 10 at (100, 50) on a 640 × 480 source.
  ZPTracker* Example() {
    op_->width = 640;
    // The height shows up in track files, which count y from the other edge: y 50 is written as
    // 480 - 50 = 430.
    op_->height = 480;
    FakeContext* context = Attached({{100.0, 50.0}}, 0x1, 10.0);
    return context->Trackers().at(0);
  }

  std::filesystem::path dir_;

 private:
  FixedWallClock clock_;
  KWClock* previousClock_ = nullptr;
  std::string savedLocale_;
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(TrackerFilesTest, TheExampleSetupIsWrittenByteForByteAndReadBack) {
  ZPTracker* tracker = Example();
  // The name has no extension; the save adds it, which is why the file is read back as
  // example.stabilizer.
  palette_->Save_Setup(Spec("example"));
  const std::string written = Read(dir_ / "example.stabilizer");
  EXPECT_EQ(written, Read(VANDREL_SOURCE_DIR "/tests/data/tracker/example.stabilizer"));

  // Keys and selection are wiped first, so the values checked below can only come from the file.
  tracker->refX->FreeAllKeys();
  tracker->refY->FreeAllKeys();
  tracker->selection = 0;
  palette_->Load_Setup(Spec("example.stabilizer"));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(tracker->selection, 1);
  ASSERT_EQ(tracker->refX->GetKeyframes().GetSize(), 1);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetHead()->frame, 10);
  EXPECT_EQ(tracker->GetRefX(10.0), 100.0);
  EXPECT_EQ(tracker->GetRefY(10.0), 50.0);
}

TEST_F(TrackerFilesTest, EveryChannelComesBackToSixDigitsAndKeysAreSorted) {
  ZPTracker* tracker = Example();
  const std::vector<ZPChannel*> channels = {
      tracker->tolerance.get(), tracker->refX.get(), tracker->refY.get(), tracker->refW.get(),
      tracker->refH.get(),      tracker->refDX.get(), tracker->refDY.get(), tracker->trackX.get(),
      tracker->trackY.get(),    tracker->trackW.get(), tracker->trackH.get(), tracker->shiftX.get(),
      tracker->shiftY.get()};
  // The first keys get about 1.854 and 3.585, and each later one is 1.731 higher. No two keys
  // share a value, so channels swapped in the file would show up, and the long fractions force the
  // writer to round.
  double v = 0.123456789;
  for (ZPChannel* c : channels)
    for (double t : {3.0, 17.0}) Key(c, v += 1.731, t);
  std::vector<std::vector<double>> expected;
  // Counts are taken per channel because they differ: refX and refY already hold the key made with
  // the tracker at frame 10, besides the two added at 3 and 17.
  std::vector<int32_t> counts;
  for (ZPChannel* c : channels) {
    expected.push_back({c->GetValue(3.0), c->GetValue(17.0)});
    counts.push_back(c->GetKeyframes().GetSize());
  }
  palette_->Save_Setup(Spec("all.stabilizer"));
  for (ZPChannel* c : channels) c->FreeAllKeys();
  palette_->Load_Setup(Spec("all.stabilizer"));
  for (size_t i = 0; i < channels.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(channels[i]->GetKeyframes().GetSize(), counts[i]);
    EXPECT_NEAR(channels[i]->GetValue(3.0), expected[i][0], 5e-3);
    EXPECT_NEAR(channels[i]->GetValue(17.0), expected[i][1], 5e-3);
  }

  // Keys out of order and twice on one frame: sorted, the later one kept.
  palette_->LoadSetupText(
      "StabilizerFileVersion 5.0\nAnim\nChannel tracker1/ref/x\n\tInterpolation linear\n"
      "\tKey 0\n\t\tFrame 21\n\t\tValue 7\n\t\tEnd\n\tKey 1\n\t\tFrame 5\n\t\tValue 1\n\t\tEnd\n"
      "\tKey 2\n\t\tFrame 5\n\t\tValue 2\n\t\tEnd\n\tEnd\nChannelEnd\n");
  // Frames in the file count from 1, so 21 and 5 become 20 and 4. Of the two keys on file frame 5,
  // the value 2 replaces the value 1, leaving two keys.
  ASSERT_EQ(tracker->refX->GetKeyframes().GetSize(), 2);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetHead()->frame, 4);
  EXPECT_EQ(tracker->GetRefX(4.0), 2.0);
  // Linear between 2 at frame 4 and 7 at frame 20: frame 12 is half way, which gives 4.5.
  EXPECT_EQ(tracker->GetRefX(12.0), 4.5);
}

TEST_F(TrackerFilesTest, BadSetupFilesAreRefusedOrSkippedRowByRow) {
  ZPTracker* tracker = Example();
  const std::string good = "StabilizerFileVersion 5.0\n";
  // The version line is judged before the rest is used: one message, and the Zoom row after it has
  // no effect.
  palette_->LoadSetupText("StabilizerFileVersion 4.0\nZoom 3\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(palette_->GetMagnifyLevel(), 3);

  // Three trackers in the file, one here: declined, nothing read.
  GetRecordingSinkKW()->Clear();
  // The sink still answers 0 here, which declines the question about the tracker count.
  palette_->LoadSetupText(good + "NbTrackers 3\nZoom 3\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("3 trackers"), std::string::npos);
  EXPECT_NE(palette_->GetMagnifyLevel(), 3);
  // Accepted: rows of the missing trackers act on nothing.
  GetRecordingSinkKW()->SetDefaultAnswer(1);
  const double tolerance = tracker->tolerance->CurrentValue();
  // Channel names count trackers from 1 but Tracker rows count from 0, so tracker3 and Tracker 2
  // both mean the third one. Tracker 0 is the one that exists: its nan tolerance is dropped, yet
  // the Active row after it still applies.
  palette_->LoadSetupText(good +
                          "NbTrackers 3\nZoom 3\nAnim\nChannel tracker3/ref/x\n\tValue 5\n\tKey 0\n"
                          "\t\tFrame 2\n\tEnd\nChannelEnd\nTracker 2\n\tActive no\n\tColour\n"
                          "\t\tRed 10\n\t\tGreen 10\n\t\tBlue 10\n\tFixedRef no\n\tTolerance 12\n"
                          "Tracker 0\n\tTolerance nan\n\tActive no\n");
  EXPECT_EQ(palette_->GetMagnifyLevel(), 3);
  EXPECT_EQ(tracker->active, 0);
  EXPECT_EQ(tracker->tolerance->CurrentValue(), tolerance);
  EXPECT_EQ(palette_->GetBoxColor(3), 0xFFFFFFu);
  // Frames beyond 32 bits are clamped; non-numbers change nothing.
  palette_->LoadSetupText(good + "Anim\nChannel tracker1/ref/x\n\tKey 0\n\t\tFrame 1e300\n\t\tValue 4\n"
                          "\t\tEnd\n\tKey 1\n\t\tFrame -5\n\t\tValue inf\n\t\tEnd\n\tEnd\n");
  // The two loaded keys replace the one at frame 10. Frame -5 ends up at 0 and 1e300 at the
  // largest 32-bit integer; the key whose value is inf still counts as a key.
  ASSERT_EQ(tracker->refX->GetKeyframes().GetSize(), 2);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetHead()->frame, 0);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetTail()->frame, 2147483647);
}

TEST_F(TrackerFilesTest, TrackFilesRoundTripAtTheReferenceAndRebaseElsewhere) {
  ZPTracker* tracker = Example();
  // A shift is the reference minus the position. At 13 the position is (106, 47), so the shift is
  // (-6, 3).
  for (double t : {11.0, 12.0, 13.0}) tracker->WriteShiftKeys(t, 100.0 + 2 * (t - 10), 50.0 - (t - 10), 0.5);
  std::vector<std::pair<double, double>> shifts;
  for (double t : {10.0, 11.0, 12.0, 13.0}) shifts.emplace_back(tracker->GetShiftX(t), tracker->GetShiftY(t));
  palette_->Save_Track(Spec("path"), tracker);
  const std::string text = Read(dir_ / "path.ascii");
  // Frame 10 is written as 11.0 because the file counts from 1, and y is 480 - 50 = 430. The first
  // line is exactly 27 characters with its newline.
  EXPECT_EQ(text.substr(0, 27), "   11.0 : +100.00, +430.00\n");

  palette_->Load_Track(Spec("path.ascii"), tracker);
  EXPECT_EQ(tracker->GetRefX(10.0), 100.0);
  EXPECT_EQ(tracker->GetRefY(10.0), 50.0);
  for (size_t i = 0; i < shifts.size(); ++i) {
    const double t = 10.0 + i;
    EXPECT_NEAR(tracker->GetShiftX(t), shifts[i].first, 0.01);
    EXPECT_NEAR(tracker->GetShiftY(t), shifts[i].second, 0.01);
    // The keys were written with confidence 0.5, but a line holds only frame, x and y, so loaded
    // keys get 1.
    EXPECT_EQ(tracker->confidence->GetValue(t), 1.0);
  }
  // Loaded at frame 12: the reference moves there and the shift at 12 becomes 0.
  palette_->Set_Frame(12.0);
  palette_->Load_Track(Spec("path.ascii"), tracker);
  EXPECT_NEAR(tracker->GetRefX(12.0), 104.0, 0.01);
  EXPECT_NEAR(tracker->GetShiftX(12.0), 0.0, 0.01);
  // With the reference now at 104 and the position at 13 at 106, the shift is -2, the same as -6
  // minus -4.
  EXPECT_NEAR(tracker->GetShiftX(13.0), shifts[3].first - shifts[2].first, 0.01);

  palette_->Load_Track(Spec("missing.ascii"), tracker);
  // Messages are counted since SetUp, so this also shows that the two loads before the missing
  // file reported nothing.
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(TrackerFilesTest, ShiftFilesAndTheirBadLines) {
  ZPTracker* tracker = Example();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load_Shift opens it.
  std::ofstream(dir_ / "s.ascii") << "   12.0 :   +3.50,  -2.00\n13 : 1, 1\n14 : 2 2\n15 : 3, 3\n";
  palette_->Load_Shift(Spec("s.ascii"), tracker);
  // File frame 12 is frame 11 here. The x column has the opposite sign of the shift key, so +3.50
  // loads as -3.5, while y keeps its sign.
  EXPECT_EQ(tracker->GetShiftX(11.0), -3.5);
  EXPECT_EQ(tracker->GetShiftY(11.0), -2.0);
  // The malformed third line ends the read.
  EXPECT_EQ(tracker->shiftX->GetKeyframes().GetSize(), 2);

  // fixedX makes the save write 0 for x, although the shiftX keys are still there; y is written as
  // usual.
  tracker->fixedX = 1;
  palette_->Save_Shift(Spec("out"), tracker);
  EXPECT_EQ(Read(dir_ / "out.ascii"), "   12.0 :   +0.00,   -2.00\n   13.0 :   +0.00,   +1.00\n");

  // A save into a folder that does not exist says so and leaves nothing.
  palette_->Save_Shift(MakeFileSpecKW((dir_ / "no" / "x").string().c_str()), tracker);
  palette_->Save_Setup(MakeFileSpecKW((dir_ / "no" / "x").string().c_str()));
  EXPECT_EQ(Messages().size(), 2u);
}

// Answers the file dialog with a path, or cancels it (empty path); keeps what was asked.
class ScriptedFileDialog : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) override {
    // Recorded before the cancel test, so a cancelled dialog also counts as a request.
    requests.push_back(request);
    if (path.empty()) return 0;
    answer.files = {path};
    return 1;
  }
  std::string path;
  std::vector<KWFileDialogRequest> requests;
};

// The file commands run through the application's file dialog.
class TrackerFileCommandsTest : public TrackerFilesTest {
 protected:
  void SetUp() override {
    TrackerFilesTest::SetUp();
    if (HasFatalFailure()) return;
    // The dialog sink, the modal hook and the file format are process-wide, so the values found
    // here are kept for TearDown.
    previousFiles_ = SetFileDialogSinkKW(&files_);
    previousModal_ = SetModalHookKW(&Drive);
    previousFormat_ = GetTrackerFileFormatZP();
    // A manager is made, and owned by the fixture, only when none exists. Otherwise descriptors_
    // stays null and resetting it in TearDown does nothing.
    if (!ZPDescriptorManager::GetManager()) descriptors_ = std::make_unique<ZPDescriptorManager>();
    if (!ZPFileBrowserDesc::GetFileBrowser())
      ZPDescriptorManager::GetManager()->AddDescriptor(std::make_unique<ZPDefFileBrowserDesc>());
    ASSERT_NE(ZPFileBrowserDesc::GetFileBrowser(), nullptr);
  }
  void TearDown() override {
    SetFileDialogSinkKW(previousFiles_);
    SetModalHookKW(previousModal_);
    SetTrackerFileFormatZP(previousFormat_);
    gChoice = 0;
    descriptors_.reset();
    TrackerFilesTest::TearDown();
  }
  // The format dialog's user: picks radio button `gChoice` (32103-32105) and OK, or cancels
  // with 0.
  static inline uint32_t gChoice = 0;
  // Runs in place of a user while the format dialog is modal, and has to release OK or Cancel for
  // the dialog to get its answer.
  static void Drive(KWCPalette* dialog) {
    KWPalette* window = dialog->GetPalette();
    if (!window) return;
    if (gChoice == 0) {
      InjectGadgetEventKW(window->FindItem(kKWDialogCancel), kKWReasonRelease, 0);
      return;
    }
    KWItem* radio = window->FindItem(gChoice);
    ASSERT_NE(radio, nullptr);
    // The button's value is set by hand before its release is injected, so a handler that reads it
    // finds it switched on.
    radio->intValue = 1;
    InjectGadgetEventKW(radio, kKWReasonRelease, 0);
    InjectGadgetEventKW(window->FindItem(kKWDialogOk), kKWReasonRelease, 0);
  }

  ScriptedFileDialog files_;

 private:
  std::unique_ptr<ZPDescriptorManager> descriptors_;
  KWFileDialogSink* previousFiles_ = nullptr;
  KWModalHook previousModal_ = nullptr;
  int32_t previousFormat_ = 1;
};

TEST_F(TrackerFileCommandsTest, MenuCommandsAskInThePaletteFoldersAndACancelDoesNothing) {
  ZPTracker* tracker = Example();
  files_.path = (dir_ / "setup").string();
  palette_->FileCommand(ZPTrackerPalette::kMenuSaveSetup, false);
  ASSERT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(files_.requests[0].mode, kKWFileDialogSave);
  EXPECT_EQ(files_.requests[0].title, "Save the tracker set-up as");
  ASSERT_FALSE(files_.requests[0].filters.empty());
  EXPECT_EQ(files_.requests[0].filters[0].description, "Tracker files");
  EXPECT_EQ(files_.requests[0].filters[0].extensions, "stabilizer");
  // The menu command writes the same bytes as a direct Save_Setup, extension included.
  EXPECT_EQ(Read(dir_ / "setup.stabilizer"),
            Read(VANDREL_SOURCE_DIR "/tests/data/tracker/example.stabilizer"));
  // The next save starts in the folder of this one.
  EXPECT_EQ(std::string(palette_->GetSaveDirectory()), dir_.string() + "/");

  // A cancelled load changes nothing and records no undo entry.
  tracker->refX->FreeAllKeys();
  ZPUndoManager* undo = app_->GetUndoManager();
  // Counted after the save and after the keys are freed, so a difference later can only come from
  // the load commands.
  const int32_t entries = UndoEntries(undo);
  files_.path.clear();
  palette_->FileCommand(ZPTrackerPalette::kMenuLoadSetup, false);
  EXPECT_EQ(files_.requests.back().title, "Load a tracker set-up");
  EXPECT_TRUE(tracker->refX->GetKeyframes().IsEmpty());
  EXPECT_EQ(UndoEntries(undo), entries);

  files_.path = (dir_ / "setup.stabilizer").string();
  palette_->FileCommand(ZPTrackerPalette::kMenuLoadSetup, false);
  EXPECT_EQ(tracker->GetRefX(10.0), 100.0);
  EXPECT_EQ(std::string(palette_->GetLoadDirectory()), dir_.string() + "/");
  // The load that went through adds exactly one undo entry, so one undo step covers the whole
  // file.
  EXPECT_EQ(UndoEntries(undo), entries + 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TrackerFileCommandsTest, TheFormatDialogChoosesTheKindAndIsRemembered) {
  ZPTracker* tracker = Example();
  for (double t : {11.0, 12.0}) tracker->WriteShiftKeys(t, 100.0 + t, 50.0, 0.5);
  SetTrackerFileFormatZP(1);
  gChoice = 32104;  // track
  files_.path = (dir_ / "path").string();
  // The return value is the kind chosen, 2 for the track button 32104, and the same number is
  // remembered as the format. A cancelled dialog returns 0 instead and leaves the remembered one
  // at 2.
  EXPECT_EQ(palette_->FormatCommand(true), 2);
  EXPECT_EQ(GetTrackerFileFormatZP(), 2);
  ASSERT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(files_.requests[0].title, "Save the track of " + tracker->name + " as");
  EXPECT_EQ(files_.requests[0].filters.at(0).description, "Track files");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "path.ascii"));

  gChoice = 0;  // cancelled: no file request, the kind kept
  EXPECT_EQ(palette_->FormatCommand(false), 0);
  EXPECT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(GetTrackerFileFormatZP(), 2);

  gChoice = 32105;  // shift, from the menu's filter when asked through the menu
  files_.path = (dir_ / "path.ascii").string();
  palette_->FileCommand(ZPTrackerPalette::kMenuLoadShift, false);
  EXPECT_EQ(files_.requests.back().title, "Load the stabilising motion of " + tracker->name);
  EXPECT_EQ(files_.requests.back().filters.at(0).description, "Tracker files");
  EXPECT_EQ(files_.requests.back().mode, kKWFileDialogOpen);
}

TEST_F(TrackerFileCommandsTest, TheBoxColourIsPickedForTheSelectedTrackers) {
  Example();
  const uint32_t before = palette_->GetBoxColor(1);
  // Static because the hook is a plain function pointer: only a lambda without captures converts
  // to one, so it cannot reach a local variable.
  static KWFloatRGB seen;
  ZPColorPickerHook previous = SetColorPickerHookZP(
      [](KWFloatRGB* colour, int32_t, int32_t, int32_t) -> int32_t {
        seen = *colour;
        return 0;
      });
  EXPECT_EQ(palette_->PickBoxColor(), 0);
  EXPECT_EQ(palette_->GetBoxColor(1), before);
  // The picker opens on the current colour, each byte scaled to 0..1 by dividing by 255.
  EXPECT_NEAR(seen.red, ((before >> 16) & 0xFF) / 255.0, 1e-9);
  SetColorPickerHookZP([](KWFloatRGB* colour, int32_t, int32_t, int32_t) -> int32_t {
    *colour = KWFloatRGB{1.0, 0.5, 0.0, 1.0};
    return 1;
  });
  EXPECT_EQ(palette_->PickBoxColor(), 1);
  // Rounded to the nearest byte: 0.5 * 255 = 127.5 becomes 0x80, with 1.0 as 0xFF and 0.0 as 0x00.
  EXPECT_EQ(palette_->GetBoxColor(1), 0xFF8000u);
  EXPECT_EQ(palette_->GetBoxColor(2), before);  // the unselected colours stay
  SetColorPickerHookZP(previous);
}

TEST(TrackerFileText, ExtensionsAndBooleans) {
  // A slash is put in only when the folder lacks one, and the extension is added only when the
  // name has none, so shot1.txt stays as it is.
  EXPECT_EQ(ZPTrackerPalette::AddMissingExtension("/d/", "shot1", "stabilizer"), "/d/shot1.stabilizer");
  EXPECT_EQ(ZPTrackerPalette::AddMissingExtension("/d", "shot1.txt", "stabilizer"), "/d/shot1.txt");
  const std::pair<const char*, bool> bools[] = {
      {nullptr, false}, {"no", false}, {"False", false}, {"YES", true}, {"true", true},
      {"1", true},      {"0", false},  {"", false},      {"nonsense", false}, {"Nope", false}};
  // Case does not matter, and null, empty or unknown words count as false. The conditional in the
  // message keeps a null pointer from being streamed.
  for (const auto& [text, value] : bools) EXPECT_EQ(ZPTrackerPalette::ParseBool(text), value) << (text ? text : "null");
}

}  // namespace
