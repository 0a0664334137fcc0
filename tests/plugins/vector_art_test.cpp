// Vector-art import through the paint operator of the sample plug-ins: the reader, the import
// modes, rasterised runs (whole and stopped), the refusal of a PostScript-only file, and the
// square drawn at full and quarter size.

#include "palettes/illustrator_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "document/output_info.h"
#include "document/undo_context.h"
#include "platform/kwclass/job.h"
#include "platform/media/clip.h"
#include "platform/ui/palette.h"
#include "plugins/footage/footage_operator.h"
#include "plugins/vector_art/vector_art_reader.h"
#include "tests/plugins/plugins_fixture.h"

namespace fs = std::filesystem;

namespace plugins_test {
namespace {

constexpr ZPClassID kPaintID{0x4e23277fu, 0x31c27e5fu};

std::string DataFile(const char* name) {
  return std::string(VANDREL_SOURCE_DIR "/tests/data/").append(name);
}

// What the running test does inside the import dialog. A test fills it before it calls Import, and
// DriveHook runs it on the palette the modal hook receives. TearDown empties it, since a closure
// may refer to locals of a test that has ended.
std::function<void(ZPIllustratorImportModesDlg*)> gDrive;
// A palette of another kind arrives in gDrive as null through the dynamic_cast, so a drive that
// uses the dialog has to check for that first.
void DriveHook(KWCPalette* palette) {
  if (gDrive)
    gDrive(dynamic_cast<ZPIllustratorImportModesDlg*>(palette));
}

// The red level of pixel (x, y) and its alpha.
std::pair<int, int> RedAt(const KWBitmap* bitmap, int32_t x, int32_t y) {
  // Both factors are widened to 64 bits before the multiplication, so a large row offset cannot
  // overflow a 32-bit int. Red is byte 0 of a pixel and alpha byte 3; pixel (50, 50) starts at 50
  // * rowBytes + 200.
  const uint8_t* p = bitmap->data + int64_t{y} * bitmap->rowBytes + int64_t{x} * 4;
  return {p[0], p[3]};
}

// Runs imports without a user: Drive stores the choices, Import starts the work, and the modal
// hook plays the choices back while the dialog is open. Drive therefore has to come before Import
// in a test.
class VectorArtTest : public PluginsTest {
 protected:
  void SetUp() override {
    PluginsTest::SetUp();
    // A fatal failure here skips the test body, but gtest still calls TearDown, with undo_ and
    // previousHook_ at their null defaults.
    ASSERT_NE(ZPOperatorManager::FindOperatorDesc(kPaintID), nullptr);
    previousHook_ = SetModalHookKW(DriveHook);
    undo_ = CreateOpUndoContextZP();
  }
  void TearDown() override {
    if (undo_)
      undo_->Abort();
    SetModalHookKW(previousHook_);
    gDrive = nullptr;
    PluginsTest::TearDown();
  }
  // Chooses `mode`, writes to `output` (when given) and processes until the dialog closes or
  // `runs` job rounds have gone (then stops).
  void Drive(int32_t mode, const std::string& output, int runs = 1000) {
    // Captured by value: the closure runs from within Import, after Drive has returned and a
    // temporary passed as `output` is gone.
    gDrive = [=](ZPIllustratorImportModesDlg* dialog) {
      ASSERT_NE(dialog, nullptr);
      dialog->ChooseMode(mode);
      if (!output.empty()) {
        dialog->GetOutputInfo()->SetVideoFormat(FindFormatKW("PNG"));
        dialog->GetOutputInfo()->SetVideoOutputFile(output.c_str());
      }
      dialog->RunAction(ZPOutputSettingsDlg::kActionProcess);
      // One round of jobs a turn. The default of 1000 is only a bound against a process that never
      // ends; a small `runs` leaves the process unfinished, and the stop action below then
      // interrupts it.
      for (int i = 0; i < runs && dialog->processInProgress(); ++i)
        RunJobsKW();
      if (dialog->processInProgress())
        dialog->RunAction(ZPOutputSettingsDlg::kActionStop);
      // A dialog that has already closed has no palette left, and must not be closed twice.
      if (dialog->GetPalette())
        dialog->Close(0);
    };
  }
  ZPOperator* FootageOf(const std::string& file, int32_t mode = 2) {
    return Footage({"Filename " + Quoted(file) + " " + std::to_string(mode) + " 0"});
  }
  ZPOperator* Import(ZPOperator* footage, const std::string& file, int32_t first, int32_t last) {
    return ProcessIllustratorFileZP(file.c_str(), first, last, *footage, *undo_);
  }

  // The file a footage operator reads (its accessor is inline: the plug-in is not linked, so
  // the sanitizer's type check, which needs the class's type information, is left out here).
  __attribute__((no_sanitize("vptr"))) static std::string FileOf(ZPOperator* footage) {
    // The cast is unchecked, so the operator passed in must be a footage operator and not null.
    return static_cast<FootageOperator*>(footage)->GetFileName();
  }

  ZPAddDeleteOpUndoContext* undo_ = nullptr;
  KWModalHook previousHook_ = nullptr;
};

// Three inputs: PDF-based art with a known page size, a PostScript-only file whose error has to
// mention PDF compatibility, and bytes that have a PDF header but no objects behind it.
TEST_F(VectorArtTest, TheReaderTakesPdfArtAndRefusesTheRest) {
  VectorArtDocument square;
  ASSERT_TRUE(square.LoadFile(DataFile("square.ai"))) << square.Error();
  EXPECT_DOUBLE_EQ(square.Width(), 100.0);
  EXPECT_DOUBLE_EQ(square.Height(), 100.0);
  VectorArtDocument old;
  EXPECT_FALSE(old.LoadFile(DataFile("postscript_only.ai")));
  EXPECT_NE(old.Error().find("PDF compatibility"), std::string::npos);
  VectorArtDocument broken;
  EXPECT_FALSE(broken.Load({'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x'}));
}

// Raster mode returns the same footage operator, now pointing at the written picture, and adds no
// paint operator.
TEST_F(VectorArtTest, RasterisingOneFileLeavesTheFootageShowingTheSquare) {
  ZPOperator* footage = FootageOf(DataFile("square.ai"));
  const std::string output = Path("square.png");
  Drive(kIllustratorRasterImage, output);
  ZPOperator* result = Import(footage, DataFile("square.ai"), 0, 0);
  ASSERT_EQ(result, footage);
  EXPECT_TRUE(OperatorsOf(kPaintID).empty());
  // The footage now reads the written picture.
  EXPECT_TRUE(fs::exists(FileOf(footage))) << FileOf(footage);
  // Only the ending is compared, not the whole name. A name without ".png" gives npos, which does
  // not equal the size less four.
  EXPECT_EQ(FileOf(footage).rfind(".png"), FileOf(footage).size() - 4);
  auto picture = Render(footage, 0, 30);
  ASSERT_TRUE(picture);
  const KWBitmap* bitmap = picture->GetBitmap();
  ASSERT_EQ(bitmap->width, 100);
  EXPECT_EQ(RedAt(bitmap, 50, 50), std::make_pair(255, 255));
  EXPECT_EQ(RedAt(bitmap, 5, 5).second, 0);
}

// Objects mode writes no file, so Drive gets an empty output and leaves the output settings alone.
// The result is the new paint operator instead of the footage.
TEST_F(VectorArtTest, ObjectsModeLeavesAPaintOperatorOverTheFootage) {
  ZPOperator* footage = FootageOf(DataFile("square.ai"));
  Drive(kIllustratorPaintObjects, "");
  ZPOperator* result = Import(footage, DataFile("square.ai"), 0, 0);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(OperatorsOf(kPaintID).size(), 1u);
  EXPECT_EQ(result, OperatorsOf(kPaintID)[0]);
  auto picture = Render(result, 0, 30);
  ASSERT_TRUE(picture);
  EXPECT_EQ(RedAt(picture->GetBitmap(), 50, 50), std::make_pair(255, 255));
}

// Makes art0008.ai to art0012.ai; the extra zero is added below 10 to keep four digits. Input
// numbers start at 8 while output frames count from 0, so art0008.ai becomes whole.0000.png and
// art0012.ai whole.0004.png.
TEST_F(VectorArtTest, ARunFrom0008FillsFramesZeroToFourAndAStoppedRunKeepsItsFrames) {
  for (int n = 8; n <= 12; ++n)
    fs::copy_file(DataFile("square.ai"), Path("art00" + std::string(n < 10 ? "0" : "") +
                                              std::to_string(n) + ".ai"));
  const std::string first = Path("art0008.ai");
  {
    ZPOperator* footage = FootageOf(first, 1);
    Drive(kIllustratorGroupedOrSequence, Path("whole.png"));
    ASSERT_EQ(Import(footage, first, 0, 4), footage);
    for (const char* frame : {"whole.0000.png", "whole.0004.png"})
      EXPECT_TRUE(fs::exists(Path(frame))) << frame;
    EXPECT_FALSE(fs::exists(Path("whole.0005.png")));
    EXPECT_TRUE(OperatorsOf(kPaintID).empty());
  }
  {
    // Three job rounds write one frame each, 0 to 2, before the stop. The written frames stay on
    // disk, but the footage goes on reading its original file.
    ZPOperator* footage = FootageOf(first, 1);
    const std::string before = FileOf(footage);
    Drive(kIllustratorGroupedOrSequence, Path("part.png"), 3);
    Import(footage, first, 0, 4);
    EXPECT_TRUE(fs::exists(Path("part.0002.png")));
    EXPECT_FALSE(fs::exists(Path("part.0003.png")));
    EXPECT_EQ(FileOf(footage), before);
  }
}

// The refusal must come before the dialog opens: the drive only notes that it was called, and
// `asked` has to stay false.
TEST_F(VectorArtTest, APostScriptOnlyFileIsRefusedAndNothingIsMade) {
  const size_t before = OperatorsOf(kPaintID).size();
  ZPOperator* footage = FootageOf(DataFile("postscript_only.ai"));
  bool asked = false;
  gDrive = [&](ZPIllustratorImportModesDlg*) { asked = true; };
  EXPECT_EQ(Import(footage, DataFile("postscript_only.ai"), 0, 0), nullptr);
  EXPECT_FALSE(asked);
  EXPECT_EQ(OperatorsOf(kPaintID).size(), before);
  bool named = false;
  // Looks for the file's name in the recorded messages, so the wording around it may change
  // freely.
  for (const auto& entry : GetRecordingSinkKW()->Entries())
    named = named || entry.text.find("postscript_only.ai") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(VectorArtTest, ThePaintOperatorDrawsTheSquareAtFullAndQuarterSize) {
  // Without an input picture the operator draws on a transparent page of the artwork's size:
  // the 50-point square in the middle of 100 points.
  ZPOperator* paint = Create(kPaintID);
  ASSERT_NE(paint, nullptr);
  // The import command names no operator, so the paint operator has to be made current first.
  Run("SetCurrentOperator " + std::to_string(paint->GetUniqueID()));
  Run("ImportIllustratorFile " + Quoted(DataFile("square.ai")) + " 1");
  struct Case {
    double scale;
    int32_t size;
  };
  for (const Case c : {Case{1.0, 100}, Case{0.25, 25}}) {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{0.0, 30.0});
    request.RequestBitmapPacket();
    // At full size no dimensions are requested, so the width of 100 has to come from the artwork
    // itself.
    if (c.scale != 1.0)
      request.SetCustomDimensions(c.size, c.size);
    ASSERT_FALSE(paint->GetResult(&control, request));
    auto entry = request.GetBitmapPacket();
    ASSERT_TRUE(entry);
    const KWBitmap* bitmap = entry->GetBitmap();
    ASSERT_EQ(bitmap->width, c.size);
    // Opaque red inside [25, 75) points, transparent outside, within 2 levels at the edges.
    int wrong = 0;
    for (int32_t y = 0; y < c.size; ++y)
      for (int32_t x = 0; x < c.size; ++x) {
        // The pixel's centre in points, and half a pixel's extent in points. At scale 0.25, pixel
        // 6 has its centre at 26 and a half extent of 2, so it touches the line at 25 and counts
        // as an edge; pixel 5, at 22, lies clearly outside and pixel 7, at 30, clearly inside.
        const double fx = (x + 0.5) / c.scale, fy = (y + 0.5) / c.scale;
        const double half = 0.5 / c.scale;
        // The test takes the whole lines at 25 and 75, not just the square's sides, so complete
        // rows and columns are skipped, also outside the square.
        const bool edge = std::abs(fx - 25) <= half || std::abs(fx - 75) <= half ||
                          std::abs(fy - 25) <= half || std::abs(fy - 75) <= half;
        const bool inside = fx > 25 && fx < 75 && fy > 25 && fy < 75;
        const uint8_t* p = bitmap->data + int64_t{y} * bitmap->rowBytes + int64_t{x} * 4;
        const int alpha = inside ? 255 : 0;
        if (edge)
          continue;
        // Colour is compared only inside the square; outside it alpha alone decides.
        if (std::abs(p[3] - alpha) > 2 || (inside && (p[0] < 253 || p[1] > 2 || p[2] > 2)))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.scale;
  }
}

}  // namespace
}  // namespace plugins_test
