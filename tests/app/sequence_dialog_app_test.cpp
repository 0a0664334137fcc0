// The sequence dialog in the running application: opening one file of a numbered run asks how
// to import it, and accepting the run brings its range at the guessed rate.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "render/file_request.h"
#include "tests/app/started_app_fixture.h"

namespace {

class OneFile final : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer& answer) override {
    answer.files = {file};
    return 1;
  }
  std::string file;
};

// Without a workspace: no composition gives its rate, the pictures' size does.
class SequenceDialogAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override { return {}; }
  void TearDown() override {
    SetModalHookKW(previousHook_);
    SetFileDialogSinkKW(previousSink_);
    StartedAppTest::TearDown();
  }

  static void Press(KWCPalette* palette, uint32_t id) {
    PushCurrentPaletteKW(palette->GetPalette());
    KWItem* item = FindItemKW(id);
    PopCurrentPaletteKW();
    ASSERT_NE(item, nullptr) << id;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }

  OneFile files_;
  KWFileDialogSink* previousSink_ = nullptr;
  KWModalHook previousHook_ = nullptr;
  static inline int32_t gShown = 0;
};

TEST_F(SequenceDialogAppTest, AcceptingTheRunImportsItsRangeAtTheGuessedRate) {
  for (int32_t i = 1; i <= 3; ++i) {
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 720, 576);
    const std::string path = folder_ + "/shot.000" + std::to_string(i) + ".png";
    ASSERT_EQ(WriteImageFileKW(path.c_str(), picture, FindFormatKW("PNG")), 1);
    FreeBitmapKW(picture);
  }
  files_.file = folder_ + "/shot.0002.png";
  previousSink_ = SetFileDialogSinkKW(&files_);
  previousHook_ = SetModalHookKW([](KWCPalette* palette) {
    ++gShown;
    Press(palette, ZPSequenceDialogModel::kImportSequence);
    Press(palette, ZPSequenceDialogModel::kOk);
  });

  ZPMultiSource request(ZPFileRequest::kLruImport, true, 10);
  ASSERT_TRUE(request.RequestSources(ZPFileRequest::kModeImport, ZPFileRequest::kFilterFootage,
                                     nullptr, kTimeUnitsTimecode));
  EXPECT_EQ(gShown, 1);
  ASSERT_EQ(request.GetCount(), 1);
  const ZPMultiSource::Source& source = request.GetSource(0);
  EXPECT_EQ(source.rate, 25.0);
  EXPECT_EQ(source.first, 0.0);
  EXPECT_DOUBLE_EQ(source.last, 3.0 / 25.0);
}

}  // namespace
