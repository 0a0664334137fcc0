/*
 * Takes a clip generator through choosing an output file, opening the clip, writing frames as a
 * scheduled job and ending the run, with real files in a temporary folder. The fixture answers the
 * file dialog from OutputDialog and records the aborted flag of each finished run through the done
 * hook. A run needs OpenClip, then StartProcess, then turns of the scheduler, since each turn
 * writes a single frame. The overwrite question is answered by the recording sink's default
 * answer, which TearDown sets back to 0.
 */
#include "render/clip_generator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/descriptor_manager.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/hook.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/ui/file_dialog.h"
#include "render/file_browser_desc.h"

namespace {

namespace fs = std::filesystem;

// Answers the output dialog with one file and a format.
class OutputDialog final : public KWFileDialogSink {
 public:
  // An empty file name plays the user cancelling: 0 is returned and the answer stays untouched.
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer& answer) override {
    ++asked;
    if (file.empty())
      return 0;
    answer.files = {file};
    answer.format = format;
    return 1;
  }
  std::string file;
  const KWFormatDesc* format = nullptr;
  int32_t asked = 0;
};

// Writes `frames` frames of a flat picture, one a run, then ends the job itself.
class CountingGenerator final : public ZPClipGenerator {
 public:
  int32_t frames = 3;
  int32_t written = 0;

 protected:
  int32_t JobRun(KWJob* /*job*/) override {
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 8, 8);
    const int32_t saved = SaveFrame(picture, written, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
    // Freed before the result is looked at, so a failed write does not leak the picture.
    FreeBitmapKW(picture);
    if (!saved)
      return 1;  // the failed write ended the job already
    ZPBasicInfoStats stats;
    stats.frameTotal = frames;
    stats.framePosition = written;
    PostStats(stats);
    // With frames = 3 the runs save indices 0, 1 and 2, and the third closes the clip before
    // ending the process. The test for equality means a second run needs written set back to 0.
    if (++written == frames) {
      CloseClip();
      EndProcess();
    }
    return 1;
  }
};

struct DoneRecorder {
  void Done(KWCHook* hook) {
    // The cast is valid only while this recorder observes nothing but a generator's process-done
    // hook.
    aborted.push_back(static_cast<ZPClipGenerator::ProcessDoneHook*>(hook)->IsAborted());
  }
  std::vector<int32_t> aborted;
};

class ClipGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("clip_generator_test_" + std::to_string(getpid()));
    // Clears what an earlier process with the same ID may have left, since a leftover frame would
    // bring up the overwrite question.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previousSink_ = SetFileDialogSinkKW(&dialog_);
    // A descriptor manager that already exists is used as it is; descriptors_ then stays null and
    // TearDown leaves that manager alone.
    if (!ZPDescriptorManager::GetManager()) {
      descriptors_ = std::make_unique<ZPDescriptorManager>();
      descriptors_->AddDescriptor(std::make_unique<ZPDefFileBrowserDesc>());
    }
    generator_.GetProcessDoneHook().AttachObserver(&doneObserver_);
  }
  void TearDown() override {
    descriptors_.reset();
    SetFileDialogSinkKW(previousSink_);
    GetRecordingSinkKW()->SetDefaultAnswer(0);
    fs::remove_all(dir_);
  }
  // Runs the scheduler until the generator's job has ended.
  void RunToEnd() {
    // The cap of 100 turns makes a job that never ends fail the checks instead of hanging.
    for (int32_t i = 0; i < 100 && generator_.IsJobStarted(); ++i)
      RunJobsKW();
  }

  fs::path dir_;
  OutputDialog dialog_;
  CountingGenerator generator_;
  DoneRecorder done_;
  // Declared after generator_ and done_, so it is destroyed before both the hook it is attached to
  // and the recorder it calls.
  KWCObserver<DoneRecorder> doneObserver_{&done_, &DoneRecorder::Done};
  std::unique_ptr<ZPDescriptorManager> descriptors_;
  KWFileDialogSink* previousSink_ = nullptr;
};

TEST_F(ClipGeneratorTest, AnImageFormatsOutputGetsASequencePatternAMovieKeepsItsName) {
  const KWFormatDesc* tiff = FindFormatKW("TIFF");
  KWClip clip;
  clip.format = tiff;
  dialog_.file = (dir_ / "shot.tif").string();
  dialog_.format = tiff;
  const KWFormatDesc* format = tiff;
  EXPECT_EQ(generator_.BrowseOutputFile(&clip, nullptr, &format),
            (dir_ / "shot.[####].tif").string());

  if (const KWFormatDesc* mov = FindFormatKW("MOV")) {
    dialog_.file = (dir_ / "shot.mov").string();
    dialog_.format = mov;
    EXPECT_EQ(generator_.BrowseOutputFile(&clip, nullptr, &format), dialog_.file);
    EXPECT_EQ(format, mov);
  }
  dialog_.file.clear();  // cancelled
  EXPECT_EQ(generator_.BrowseOutputFile(&clip, nullptr, &format), "");
}

TEST_F(ClipGeneratorTest, OpeningAsksForTheFileAppliesItsFormatAndAsksBeforeOverwriting) {
  KWClip clip;
  clip.format = FindFormatKW("TIFF");
  dialog_.file = (dir_ / "out.png").string();
  dialog_.format = FindFormatKW("PNG");
  // The file and format come from the dialog: PNG replaces the TIFF set above, and out.png becomes
  // the pattern out.[####].png. Later tests pass 0 as the second argument and fill in outputFile
  // themselves.
  ASSERT_EQ(generator_.OpenClip(&clip, 1, 1, 0), 1);
  EXPECT_EQ(clip.format, FindFormatKW("PNG"));
  EXPECT_EQ(clip.outputFile, (dir_ / "out.[####].png").string());
  EXPECT_TRUE(clip.clipFlags & kwClipSequence);
  EXPECT_TRUE(IsClipOpenKW(&clip));
  generator_.CloseClip();

  // Frame 0's file exists: declining the question creates nothing.
  std::ofstream(dir_ / "out.0000.png") << "x";
  EXPECT_EQ(generator_.OpenClip(&clip, 1, 1, 0), 0);
  EXPECT_FALSE(IsClipOpenKW(&clip));
  GetRecordingSinkKW()->SetDefaultAnswer(1);
  EXPECT_EQ(generator_.OpenClip(&clip, 1, 1, 0), 1);
  generator_.CloseClip();
  EXPECT_EQ(generator_.OpenClip(nullptr, 1, 1, 0), 0);
}

TEST_F(ClipGeneratorTest, FrameNamesFollowTheFrameTableAndTheFrameBeyondIt) {
  KWClip clip;
  clip.outputFile = "/r/shot.[####].tif";
  clip.frameNumbers = {10, 20, 30, 40, 50, 60};
  EXPECT_EQ(generator_.GetFrameFileName(0), "");  // no clip yet
  // Hands over the clip without opening a file, so /r need not exist. Later changes to clip show
  // in the names, so it must outlive these calls.
  generator_.InitClipStartTime(&clip, 12);
  EXPECT_EQ(clip.startTime, 12);
  // Index 5 is the table's sixth entry, 60, padded to 0060. Index 7 lies past the six entries, so
  // the number itself is used: 0007.
  EXPECT_EQ(generator_.GetFrameFileName(5), "/r/shot.0060.tif");
  EXPECT_EQ(generator_.GetFrameFileName(7), "/r/shot.0007.tif");
  // A plain name of an image sequence is written under its pattern; a movie is one file.
  clip.format = FindFormatKW("TIFF");
  clip.outputFile = "/r/plain.tif";
  EXPECT_EQ(generator_.GetFrameFileName(5), "/r/plain.0060.tif");
  clip.format = FindFormatKW("MOV");
  clip.outputFile = "/r/movie.mov";
  EXPECT_EQ(generator_.GetFrameFileName(5), "/r/movie.mov");
}

TEST_F(ClipGeneratorTest, AStopEndsTheRunAsAbortedAndANaturalEndDoesNot) {
  KWClip clip;
  clip.format = FindFormatKW("PNG");
  clip.outputFile = (dir_ / "run.[####].png").string();
  ASSERT_EQ(generator_.OpenClip(&clip, 0, 1, 0), 1);
  ASSERT_EQ(generator_.StartProcess(), 1);
  RunToEnd();
  EXPECT_EQ(generator_.written, 3);
  EXPECT_EQ(generator_.GetGeneratorError(), 0u);
  EXPECT_EQ(done_.aborted, std::vector<int32_t>{0});
  EXPECT_TRUE(fs::exists(dir_ / "run.0002.png"));

  // Without this reset the next increment would give 4, never equal to frames, and the job would
  // not end itself.
  generator_.written = 0;
  ASSERT_EQ(generator_.OpenClip(&clip, 0, 1, 0), 1);
  ASSERT_EQ(generator_.StartProcess(), 1);
  // One turn writes one frame of three, so the stop lands in the middle of the run.
  RunJobsKW();
  generator_.StopProcess();
  EXPECT_EQ(generator_.GetGeneratorError(), 1u);
  EXPECT_EQ(done_.aborted, (std::vector<int32_t>{0, 1}));
  // The job never reached its own CloseClip at the third frame, so the clip is closed here.
  generator_.CloseClip();
}

TEST_F(ClipGeneratorTest, AFailingWriteEndsTheRunAsFailed) {
  KWClip clip;
  clip.format = FindFormatKW("PNG");
  clip.outputFile = (dir_ / "gone" / "run.[####].png").string();
  fs::create_directories(dir_ / "gone");
  ASSERT_EQ(generator_.OpenClip(&clip, 0, 1, 0), 1);
  ASSERT_EQ(generator_.StartProcess(), 1);
  // The folder had to exist for OpenClip; removing it before the first turn makes the very first
  // SaveFrame fail. That call ends the run itself, with error 2 rather than the 1 of a stop, and
  // the hook fires once.
  fs::remove_all(dir_ / "gone");  // the disk goes away under the run
  RunToEnd();
  EXPECT_EQ(generator_.GetGeneratorError(), 2u);
  EXPECT_EQ(done_.aborted, std::vector<int32_t>{1});
  EXPECT_FALSE(IsClipOpenKW(&clip));
  KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 8, 8);
  // After the failed run no clip is open, so saving just answers 0 and the picture is still the
  // caller's to free.
  EXPECT_EQ(generator_.SaveFrame(picture, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0), 0);
  FreeBitmapKW(picture);
}

}  // namespace
