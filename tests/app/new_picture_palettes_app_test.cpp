// The palettes that open with a new picture leave it in sight, on a screen of a common size,
// in the application started as a user starts it: after a numbered run is opened with
// File > Open Footage as a composite, or a composition is made with File > New Composition, no
// floating palette covers the picture the view shows.
//
// On Qt's offscreen platform the screen is the test's own; scripts/test-xcb runs the same
// tests on an X server with a window manager, which frames and places the windows itself.

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kwclass/job.h"
#include "palettes/document_info.h"
#include "platform/media/image_file.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/screen_size_fixture.h"
#include "tests/support/bitmap_ptr.h"
#include "tests/support/qt_input.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

using screen_size::Outer;
using screen_size::PaletteWindows;
using screen_size::ScreenSize;

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 120;
constexpr int32_t kFrames = 4;
// The open-as dialog's choice of a 2-D composite.
using composite_app::kOpenAsComposite;

using composite_app::CompositeChoice;

// A screen, and the palettes the user shows from View > Window before the step.
struct Screen {
  ScreenSize size;
  std::vector<const char*> shown;
  const char* name = "";
};

class NewPicturePalettesAppTest : public screen_size::ScreenSizeAppTest,
                                  public ::testing::WithParamInterface<Screen> {
 protected:
  ScreenSize Size() const override { return GetParam().size; }
  std::string Workspace() override { return ""; }

  void SetUp() override {
    ScreenSizeAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
    previousHook_ = SetModalHookKW(&AnswerTheRun);
  }
  void TearDown() override {
    SetModalHookKW(previousHook_);
    SetChoiceDialogSinkKW(previousChoice_);
    ScreenSizeAppTest::TearDown();
  }

  static void Click(KWCPalette* dialog, uint32_t id) {
    KWPalette* window = dialog->GetPalette();
    QWidget* widget = window ? qt_input::ItemWidget(window->FindItem(id)) : nullptr;
    ASSERT_NE(widget, nullptr) << "gadget " << id;
    qt_input::Click(widget, qt_input::Middle(widget));
  }
  // The sequence question as a user answers it: with the run.
  static void AnswerTheRun(KWCPalette* dialog) {
    Click(dialog, ZPSequenceDialogModel::kImportSequence);
    Click(dialog, ZPSequenceDialogModel::kOk);
  }

  ZPView* View() const {
    ZPViewPane* pane = views_->GetViewerPane(0);
    return pane ? pane->GetView() : nullptr;
  }
  ZPOperator* Composite() const {
    return composite_app::FindComposite(app_->GetCurrentWorkspace());
  }
  // Whether the view shows `op` with no frame waiting.
  bool Shows(ZPOperator* op) const {
    ZPView* view = View();
    const ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
    ZPViewPlayer* player = view ? view->GetPlayer() : nullptr;
    return route && route->GetOperator() == op && player && !player->GetPendingRequest() &&
           !player->GetRenderingRequest();
  }

  // A moving square's run of PNG frames; its first file, or empty.
  std::string WriteRun() {
    const std::string shots = folder_ + "/square";
    std::filesystem::create_directories(shots);
    for (int32_t t = 0; t < kFrames; ++t) {
      std::unique_ptr<KWBitmap, BitmapDeleter> picture(
          AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
      if (!picture)
        return {};
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
          uint8_t* p = picture->data + y * picture->rowBytes + x * 4;
          const bool square = x >= 40 + 10 * t && x < 72 + 10 * t && y >= 40 && y < 72;
          p[0] = square ? 255 : 0;
          p[1] = p[2] = square ? 128 : 0;
          p[3] = 255;
        }
      char name[32];
      std::snprintf(name, sizeof name, "/square.%04d.png", t + 1);
      if (WriteImageFileKW((shots + name).c_str(), picture.get(), FindFormatKW("PNG")) != 1)
        return {};
    }
    return shots + "/square.0001.png";
  }

  // The picture the view shows, on the screen.
  QRect PictureOnScreen() { return screen_size::PictureOnScreen(views_->GetViewerPane(0)); }

  // Every floating palette shown stays off the picture.
  void ExpectPictureUncovered(const char* step) {
    SCOPED_TRACE(step);
    const QRect picture = PictureOnScreen();
    ASSERT_FALSE(picture.isEmpty()) << "no picture shows";
    // Not moved off the screen to clear them.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(picture))
        << "the picture " << screen_size::Text(picture) << " off the screen "
        << screen_size::Text(screen);
    const std::vector<QWidget*> palettes = PaletteWindows();
    EXPECT_FALSE(palettes.empty());
    for (QWidget* palette : palettes)
      EXPECT_FALSE(Outer(palette).intersects(picture))
          << palette->windowTitle().toStdString() << " " << screen_size::Text(Outer(palette))
          << " over the picture " << screen_size::Text(picture);
  }

 private:
  CompositeChoice choice_;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWModalHook previousHook_ = nullptr;
};

TEST_P(NewPicturePalettesAppTest, FootageOpenedAsACompositeShowsItsPictureUncovered) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  const std::string first = WriteRun();
  ASSERT_FALSE(first.empty());
  dialog_.files = {first};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  dialog_.files.clear();
  ZPOperator* comp = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (comp = Composite()) != nullptr && Shows(comp); }))
      << "the run did not open as a composite";
  Settle();
  ExpectPictureUncovered("File > Open Footage");
}

// The example open, as a user starts the application on it, and a composition made with the
// New dialog's defaults.
class NewCompositionPalettesAppTest : public NewPicturePalettesAppTest {
 protected:
  std::string Workspace() override {
    return std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk";
  }

  // The palettes of the case shown as a user shows them.
  void ShowPalettes() {
    for (const char* palette : GetParam().shown) {
      const std::string show = std::string("Show ") + palette;
      ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", show.c_str()})) << show;
    }
    Settle();
  }

  void NewComposition() {
    const KWModalHook before = SetModalHookKW([](KWCPalette* dialog) {
      Click(dialog, ZPDocumentInfoEditor::kAccept);
    });
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
    SetModalHookKW(before);
    ZPOperator* comp = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (comp = Composite()) != nullptr && Shows(comp); }))
        << "the composition does not show";
    Settle();
  }
};

TEST_P(NewCompositionPalettesAppTest, ANewCompositionShowsItsPictureUncovered) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  ASSERT_NO_FATAL_FAILURE(ShowPalettes());
  ASSERT_NO_FATAL_FAILURE(NewComposition());
  ExpectPictureUncovered("File > New Composition");
}

std::string ScreenName(const ::testing::TestParamInfo<Screen>& info) {
  const ScreenSize& size = info.param.size;
  return std::to_string(size.width) + "x" + std::to_string(size.height) + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Screens, NewPicturePalettesAppTest,
                         ::testing::Values(Screen{{1920, 1080}, {}}), ScreenName);
// Info and Frame Controls, shown first, take room the composition's palettes would have had.
INSTANTIATE_TEST_SUITE_P(Screens, NewCompositionPalettesAppTest,
                         ::testing::Values(Screen{{1920, 1080}, {}},
                                           Screen{{1920, 1080},
                                                  {"Info", "Frame Controls"},
                                                  "_InfoAndFrameControls"}),
                         ScreenName);

}  // namespace
