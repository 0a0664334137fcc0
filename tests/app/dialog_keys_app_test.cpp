// Keys as a keyboard user gives them in the running application (Qt's offscreen platform):
// File > Render's dialog renders on Return and closes on Escape, also while its file field
// has the keyboard, and draws Process as its default button; after a click on a slider of the
// composite's Layer palette End, Home, the arrows and L drive the time; while a point picker
// is chosen, the toolbar says what the arrows do.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/connection_info.h"
#include "document/route_desc.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/document_info.h"
#include "palettes/output_settings_dlg.h"
#include "palettes/view_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/media/clip_io.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_view.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view_manager.h"

namespace {

// ---- File > Render's dialog ----

// What one opening of the render dialog saw and what became of it.
struct RenderDialogSeen {
  bool shown = false;
  bool processDrawnDefault = false;
  bool closeDrawnDefault = true;
  // The dialog was still open after the keys and their render: the test closed it.
  bool leftOpen = false;
};

class RenderDialogKeysAppTest : public started_app::StartedAppTest {
 protected:
  // A copy of the example: File > Render writes beside the workspace.
  std::string Workspace() override {
    const std::string copy = folder_ + "/example.vwk";
    std::filesystem::copy_file(StartedAppTest::Workspace(), copy);
    return copy;
  }
  void TearDown() override {
    SetModalHookKW(nullptr);
    StartedAppTest::TearDown();
  }

  // The user's keys in the dialog as File > Render opens it: in the field the output's file
  // typed first when `gTyped` says so, then `gKeys`, each followed by the render it starts.
  static void Drive(KWCPalette* palette) {
    auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
    if (dialog == nullptr || dialog->GetPalette() == nullptr)
      return;
    gSeen.shown = true;
    KWPalette* window = dialog->GetPalette();
    // As the modal loop does when it opens the dialog: its window takes the keyboard.
    ViewFocusPaletteKW(window);
    QApplication::processEvents();
    auto* process =
        qt_input::ItemWidget<QPushButton>(window->FindItem(ZPOutputSettingsDlg::kProcessButton));
    auto* close =
        qt_input::ItemWidget<QPushButton>(window->FindItem(ZPOutputSettingsDlg::kCloseButton));
    gSeen.processDrawnDefault = process != nullptr && process->isDefault();
    gSeen.closeDrawnDefault = close == nullptr || close->isDefault();
    if (!gTyped.empty()) {
      auto* field =
          qt_input::ItemWidget<QLineEdit>(window->FindItem(ZPOutputSettingsDlg::kOutputFile));
      ASSERT_NE(field, nullptr);
      qt_input::Click(field, qt_input::Middle(field));
      qt_input::KeyClick(field, Qt::Key_A, Qt::ControlModifier);
      qt_input::TypeText(field, gTyped.c_str());
    }
    for (const Qt::Key key : gKeys) {
      if (dialog->GetPalette() == nullptr)
        break;
      qt_input::KeyClick(qt_input::KeyTarget(), key);
      for (int32_t i = 0;
           i < 5000 && dialog->GetPalette() != nullptr && dialog->processInProgress() != 0; ++i) {
        RunJobsKW();
        QApplication::processEvents();
      }
    }
    if (dialog->GetPalette() != nullptr) {
      gSeen.leftOpen = true;
      dialog->Close(0);
    }
  }

  // File > Render chosen from the menu, the dialog driven by Drive.
  RenderDialogSeen Render(std::vector<Qt::Key> keys, std::string typed = {}) {
    gSeen = {};
    gKeys = std::move(keys);
    gTyped = std::move(typed);
    SetModalHookKW(&Drive);
    KWRecordingSink messages;
    KWMessageSink* previous = SetMessageSinkKW(&messages);
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
    SetMessageSinkKW(previous);
    SetModalHookKW(nullptr);
    return gSeen;
  }

  // The PNG files in `folder`.
  static int32_t Pictures(const std::string& folder) {
    int32_t count = 0;
    if (!std::filesystem::is_directory(folder))
      return 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      count += entry.path().extension() == ".png" ? 1 : 0;
    return count;
  }

  static inline RenderDialogSeen gSeen;
  static inline std::vector<Qt::Key> gKeys;
  static inline std::string gTyped;
};

// The dialog opens over the workspace with its default output: Return renders the Gain's 48
// frames beside the workspace and the dialog closes by itself; Process is drawn as the button
// Return presses.
TEST_F(RenderDialogKeysAppTest, ReturnRendersAndProcessIsTheDefaultButton) {
  ASSERT_NE(ShownOperator(), nullptr);
  const RenderDialogSeen seen = Render({Qt::Key_Return});
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.leftOpen) << "Return did not render";
  EXPECT_EQ(Pictures(folder_), 48);
  EXPECT_TRUE(seen.processDrawnDefault);
  EXPECT_FALSE(seen.closeDrawnDefault);
}

// A file typed into the field and not confirmed: Return takes it and renders there. Escape
// from the field closes the dialog and renders nothing.
TEST_F(RenderDialogKeysAppTest, FromTheFileFieldReturnRendersTheTypedFileAndEscapeCloses) {
  ASSERT_NE(ShownOperator(), nullptr);
  std::filesystem::create_directories(folder_ + "/typed");
  RenderDialogSeen seen = Render({Qt::Key_Return}, folder_ + "/typed/take.png");
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.leftOpen) << "Return did not render";
  EXPECT_EQ(Pictures(folder_ + "/typed"), 48);
  EXPECT_EQ(Pictures(folder_), 0);

  std::filesystem::remove_all(folder_ + "/typed");
  std::filesystem::create_directories(folder_ + "/typed");
  seen = Render({Qt::Key_Escape}, folder_ + "/typed/other.png");
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.leftOpen) << "Escape did not close the dialog";
  EXPECT_EQ(Pictures(folder_ + "/typed"), 0);
  EXPECT_EQ(Pictures(folder_), 0);
}

// ---- The composite's Layer palette ----

using composite_app::kLayerPalette;
using composite_app::kLayerListPalette;
using composite_app::kAddLayerGadget;
// Layer channel ids.
using composite_app::kPositionId;
using composite_app::kOpacityId;

class LayerPaletteKeysAppTest : public started_app::StartedAppTest {
 protected:
  // The example with a composition made with File > New Composition and a layer of a small
  // red picture added with its layer list's Add Layer.
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(ShownOperator(), nullptr);
    previousFiles_ = SetFileDialogSinkKW(&files_);
    KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
      composite_app::ClickItem(
          composite_app::ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
    });
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
    SetModalHookKW(previous);
    comp_ = composite_app::FindComposite(app_->GetCurrentWorkspace());
    ASSERT_NE(comp_, nullptr);
    ASSERT_TRUE(RunUntil([&] { return ShownOperator() == comp_ && Shown(kLayerListPalette); }));

    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 40, 30);
    ASSERT_NE(picture, nullptr);
    for (int32_t y = 0; y < picture->height; ++y)
      for (int32_t x = 0; x < picture->width; ++x) {
        uint8_t* p = picture->data + int64_t{y} * picture->rowBytes + 4 * x;
        p[0] = 230;
        p[1] = 60;
        p[2] = 40;
        p[3] = 255;
      }
    const std::string file = folder_ + "/red.png";
    const bool written = WriteImageFileKW(file.c_str(), picture, FindFormatKW("PNG")) == 1;
    FreeBitmapKW(picture);
    ASSERT_TRUE(written);
    files_.files = {file};
    composite_app::ClickItem(
        composite_app::ItemOf(Shown(kLayerListPalette)->GetPalette(), kAddLayerGadget));
    ASSERT_TRUE(RunUntil([&] { return Layer() != nullptr; }));
  }
  void TearDown() override {
    if (app_)
      app_->GetToolManager()->SetCurrentTool(nullptr);
    SetModalHookKW(nullptr);
    SetFileDialogSinkKW(previousFiles_);
    StartedAppTest::TearDown();
  }

  // The composite's palette `id` once its window shows; null before.
  ZPViewPalette* Shown(uint32_t id) const {
    auto* palette = dynamic_cast<ZPViewPalette*>(comp_->FindPalette(id));
    return palette && palette->GetPalette() ? palette : nullptr;
  }
  ZPAutoLayoutPalette* Layer() const {
    auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(Shown(kLayerPalette));
    return layer && layer->FindItem(*Channel(kOpacityId)) ? layer : nullptr;
  }
  // The first layer's channel `id`.
  ZPChannelBase* Channel(uint32_t id) const {
    ChannelHeader* header = composite_app::ChannelAt(
        comp_, ("~" + std::to_string(FirstLayerPoint()) + "/~" + std::to_string(id)).c_str());
    return header ? ZPChannelBase::FromHeader(header) : nullptr;
  }
  int32_t FirstLayerPoint() const {
    ZPConnectionInfo info{};
    comp_->GetConnectionInfo(0, &info);
    return info.point;
  }

  void TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    qt_input::KeyClick(qt_input::KeyTarget(), key, modifiers);
    app_->GetNotificationManager().ProcessNotifications();
  }
  double Frame() {
    KWTimeValue now{0.0, 0.0};
    app_->GetTimeManager()->GetTime(&now);
    return now.value;
  }

  ScriptedFileDialog files_;
  KWFileDialogSink* previousFiles_ = nullptr;
  ZPOperator* comp_ = nullptr;
};

// A click on the Opacity slider's handle (the value stays), as the window system gives the
// clicked window the keyboard: End, Home, Right and L then do what they do from the viewer,
// and the layer is left as it was.
TEST_F(LayerPaletteKeysAppTest, AfterAClickOnALayerSliderTheTransportKeysDriveTheTime) {
  ZPAutoLayoutPalette* layer = Layer();
  ASSERT_NE(layer, nullptr);
  auto* opacity = dynamic_cast<ZPChannel*>(Channel(kOpacityId));
  ASSERT_NE(opacity, nullptr);
  QSlider* slider = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    ZPAutoLayoutPalette::LayoutItem* item = layer->FindItem(*opacity);
    slider = item && item->GetGadget() ? qt_input::ItemWidget<QSlider>(item->GetGadget())
                                       : nullptr;
    return slider && slider->isVisible();
  }));
  KWTimeValue end{0.0, 0.0};
  app_->GetTimeManager()->GetEndTime(&end);
  ASSERT_GT(end.value, 1.0);
  ASSERT_EQ(Frame(), 0.0);
  const int sliderValue = slider->value();

  slider->window()->activateWindow();
  QApplication::processEvents();
  qt_input::Click(slider, qt_input::SliderHandle(slider).center());
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_EQ(slider->value(), sliderValue) << "the click itself moved the slider";
  const int32_t entries = app_->GetUndoManager()->GetUndoList().Entries();

  TypeKey(Qt::Key_End);
  EXPECT_EQ(Frame(), end.value);
  TypeKey(Qt::Key_Home);
  EXPECT_EQ(Frame(), 0.0);
  TypeKey(Qt::Key_Right);
  EXPECT_EQ(Frame(), 1.0);
  TypeKey(Qt::Key_L);
  EXPECT_NE(app_->GetTimeManager()->IsPlaying(), 0) << "L did not play";
  TypeKey(Qt::Key_K);
  EXPECT_EQ(app_->GetTimeManager()->IsPlaying(), 0);
  EXPECT_EQ(opacity->GetValue(0.0), 1.0);
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), entries);
}

// The Position's picker button chosen: the toolbar's line under its buttons says that the
// arrows move the point, and they do: Right typed at once, where the click left the keyboard
// (the Layer window), moves it a pixel, Down a pixel down, and Right from the viewer a pixel
// more; the time stays. Another tool chosen, the line goes.
TEST_F(LayerPaletteKeysAppTest, AChosenPointPickerSaysInTheToolbarThatTheArrowsMoveThePoint) {
  ZPAutoLayoutPalette* layer = Layer();
  ASSERT_NE(layer, nullptr);
  auto* position = dynamic_cast<ZPChannel2DPoint*>(Channel(kPositionId));
  ASSERT_NE(position, nullptr);
  ZPAutoLayoutPalette::LayoutItem* item = layer->FindItem(*position);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->GetTool(), nullptr);
  // The picker's button sits right of the point's X and Y fields.
  QWidget* button = nullptr;
  const auto& items = layer->GetPalette()->GetItems();
  for (size_t i = 0; i + 2 < items.size(); ++i)
    if (items[i].get() == item->GetGadget())
      button = qt_input::ItemWidget(items[i + 2].get());
  ASSERT_NE(button, nullptr);
  qt_input::Click(button, qt_input::Middle(button));
  app_->GetNotificationManager().ProcessNotifications();
  ZPToolManager* tools = app_->GetToolManager();
  ASSERT_EQ(tools->GetCurrentTool(), item->GetTool());

  // The line the user reads: a label of the toolbar's window, shown, telling the arrows.
  const auto helpShown = [&] {
    ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
    KWPalette* options = toolbar ? toolbar->GetShownOptions() : nullptr;
    if (options == nullptr)
      return false;
    for (const auto& label : options->GetItems()) {
      auto* text = qt_input::ItemWidget<QLabel>(label.get());
      if (text && text->isVisible() && text->text().contains(QStringLiteral("Arrow")))
        return true;
    }
    return false;
  };
  EXPECT_TRUE(RunUntil(helpShown)) << "the toolbar does not say what the arrows do";

  const double x = position->GetX().GetValue(0.0);
  const double y = position->GetY().GetValue(0.0);
  ASSERT_TRUE(qt_input::TypeKey(button, Qt::Key_Right));
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(position->GetX().GetValue(0.0), x + 1.0) << "Right in the Layer window";
  ASSERT_TRUE(qt_input::TypeKey(button, Qt::Key_Down));
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(position->GetY().GetValue(0.0), y + 1.0) << "Down in the Layer window";
  EXPECT_EQ(Frame(), 0.0);
  qt_input::MainWindow()->activateWindow();
  QApplication::processEvents();
  TypeKey(Qt::Key_Right);
  EXPECT_EQ(position->GetX().GetValue(0.0), x + 2.0) << "Right from the viewer";
  EXPECT_EQ(Frame(), 0.0);

  tools->SetCurrentTool(nullptr);
  app_->PumpMessages();
  EXPECT_FALSE(helpShown());
}

}  // namespace
