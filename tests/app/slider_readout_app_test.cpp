// The gain's parameter palette in the application as `vandrel` starts it on the example
// workspace (Qt's offscreen platform): each of its six sliders shows its value and unit beside
// the track, and a click on that value lets the user type another one, which Return or a click
// elsewhere puts into the channel as one undo step and Escape takes back. A composition's
// layer shows and takes its rotation in degrees.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_header.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/undo_manager.h"
#include "document/connection_info.h"
#include "document/operator.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/document_info.h"
#include "palettes/view_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/time_manager.h"

namespace {

class SliderReadoutAppTest : public started_app::StartedAppTest {
 protected:
  struct Slider {
    ZPChannel* channel = nullptr;
    KWItem* item = nullptr;
    QSlider* track = nullptr;
    QLineEdit* readout = nullptr;
  };

  // The gain's slider of channel `name`, once its palette shows it, with the value beside it.
  Slider Find(const char* name) {
    Slider found;
    ZPOperator* gain = ShownOperator();
    auto* palette = gain ? dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1)) : nullptr;
    if (palette == nullptr)
      return found;
    for (ZPChannelBase& child : gain->GetRootChannel()->GetChannels())
      if (std::string(child.GetName()) == name)
        found.channel = dynamic_cast<ZPChannel*>(&child);
    ZPAutoLayoutPalette::LayoutItem* item =
        found.channel ? palette->FindItem(*found.channel) : nullptr;
    RunUntil([&] {
      found.item = item ? item->GetGadget() : nullptr;
      found.track = found.item ? qt_input::ItemWidget<QSlider>(found.item) : nullptr;
      return found.track != nullptr && found.track->isVisible();
    });
    if (found.track != nullptr && found.track->parentWidget() != nullptr)
      found.readout = found.track->parentWidget()->findChild<QLineEdit*>(
          found.track->objectName() + QStringLiteral(".value"), Qt::FindDirectChildrenOnly);
    return found;
  }

  int32_t UndoEntries() { return app_->GetUndoManager()->GetUndoList().Entries(); }

  double Frame() {
    KWTimeValue now{0.0, 0.0};
    app_->GetTimeManager()->GetTime(&now);
    return now.value;
  }

  // A click into the readout, as the user gives it in the palette's window, which the window
  // system makes the active one: through the window, as the platform delivers it, so that Qt
  // gives the keyboard to what the user clicked.
  void ClickInto(QLineEdit* readout) {
    readout->window()->activateWindow();
    QApplication::processEvents();
    QTest::mouseClick(readout, Qt::LeftButton, {}, qt_input::Middle(readout));
    QApplication::processEvents();
  }

  void Settle() { app_->GetNotificationManager().ProcessNotifications(); }
};

// Six numbers with their units, each to the right of its track, whole and over nothing else.
TEST_F(SliderReadoutAppTest, EachGainSliderShowsItsValueAndUnitBesideIt) {
  struct Row {
    const char* name;
    const char* text;
    const char* widest;  // the widest value of the slider's range
  } rows[] = {{"Red Gain", "100%", "200%"},  {"Green Gain", "100%", "200%"},
              {"Blue Gain", "100%", "200%"}, {"Red Offset", "0%", "-100%"},
              {"Green Offset", "0%", "-100%"}, {"Blue Offset", "0%", "-100%"}};
  for (const auto& [name, text, widest] : rows) {
    SCOPED_TRACE(name);
    const Slider slider = Find(name);
    ASSERT_NE(slider.track, nullptr);
    ASSERT_NE(slider.readout, nullptr) << "no value beside the slider";
    EXPECT_TRUE(slider.readout->isVisible());
    EXPECT_EQ(slider.readout->text().toStdString(), text);
    const QRect track = slider.track->geometry();
    const QRect readout = slider.readout->geometry();
    EXPECT_GT(readout.left(), track.right());
    EXPECT_EQ(readout.center().y(), track.center().y());
    // Room for the widest value the slider can take.
    const QFontMetrics metrics = slider.readout->fontMetrics();
    EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(widest)) + 4,
              slider.readout->contentsRect().width());
    for (QWidget* other : slider.readout->parentWidget()->findChildren<QWidget*>(
             Qt::FindDirectChildrenOnly))
      if (other != slider.readout && other->isVisible()) {
        EXPECT_FALSE(other->geometry().intersects(readout))
            << other->metaObject()->className() << " " << other->objectName().toStdString();
      }
    const QRect inWindow(slider.readout->mapTo(slider.readout->window(), QPoint(0, 0)),
                         readout.size());
    EXPECT_TRUE(slider.readout->window()->rect().contains(inWindow));
  }

  // A drag of the track writes the value it comes to.
  const Slider red = Find("Red Gain");
  ASSERT_NE(red.readout, nullptr);
  qt_input::DragSliderTo(red.track, SliderPositionOfKW(red.item, 50.0));
  Settle();
  const double dragged = red.channel->GetValue(0.0) * 100.0;
  EXPECT_NEAR(dragged, 50.0, 2.0);
  EXPECT_EQ(red.readout->text().toStdString(), std::to_string(std::lround(dragged)) + "%");
}

// Typed and confirmed with Return: the channel takes the value in one undo step, the track
// moves to it, and the keyboard goes back to the application (End goes to the last frame).
TEST_F(SliderReadoutAppTest, AValueTypedIntoTheReadoutKeysTheChannelInOneStep) {
  const Slider red = Find("Red Gain");
  ASSERT_NE(red.readout, nullptr);
  const int32_t entries = UndoEntries();
  ClickInto(red.readout);
  ASSERT_EQ(QApplication::focusWidget(), red.readout);
  // The click chose the whole value: what the user types replaces it.
  EXPECT_EQ(red.readout->selectedText().toStdString(), "100%");
  qt_input::TypeText(red.readout, "37");
  qt_input::KeyClick(red.readout, Qt::Key_Return);
  Settle();
  // The channel keeps single precision.
  EXPECT_NEAR(red.channel->GetValue(0.0), 0.37, 1e-6);
  EXPECT_EQ(UndoEntries(), entries + 1);
  EXPECT_EQ(red.readout->text().toStdString(), "37%");
  EXPECT_EQ(red.track->value(), SliderPositionOfKW(red.item, 37.0));
  EXPECT_NE(QApplication::focusWidget(), red.readout);

  // What Edit > Undo runs: the value and its readout come back.
  app_->GetUndoManager()->Undo();
  Settle();
  EXPECT_DOUBLE_EQ(red.channel->GetValue(0.0), 1.0);
  EXPECT_TRUE(RunUntil([&] { return red.readout->text() == QStringLiteral("100%"); }))
      << red.readout->text().toStdString();

  // The keyboard is the application's again: End goes to the last frame.
  KWTimeValue end{0.0, 0.0};
  app_->GetTimeManager()->GetEndTime(&end);
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget()
                                                : QApplication::activeWindow();
  ASSERT_NE(target, nullptr);
  qt_input::KeyClick(target, Qt::Key_End);
  Settle();
  EXPECT_EQ(Frame(), end.value);
}

// How the typing ends: a click elsewhere in the palette confirms it, as Return does; Escape
// takes it back; a text that is no number changes nothing. None of them keeps the keyboard.
TEST_F(SliderReadoutAppTest, ClickElsewhereConfirmsEscapeAndNonsenseChangeNothing) {
  const Slider red = Find("Red Gain");
  ASSERT_NE(red.readout, nullptr);
  QWidget* page = red.readout->parentWidget();
  QPoint empty(page->width() - 2, page->height() - 2);
  ASSERT_EQ(page->childAt(empty), nullptr);

  struct Case {
    const char* typed;
    Qt::Key key;  // Qt::Key_unknown: a click on the palette's background
    double value;
    int32_t steps;
    const char* shown;
  } cases[] = {
      {"150", Qt::Key_unknown, 1.5, 1, "150%"},
      {"20", Qt::Key_Escape, 1.5, 0, "150%"},
      {"abc", Qt::Key_Return, 1.5, 0, "150%"},
      {"250%", Qt::Key_Return, 2.0, 1, "200%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const int32_t entries = UndoEntries();
    ClickInto(red.readout);
    ASSERT_EQ(QApplication::focusWidget(), red.readout);
    qt_input::TypeText(red.readout, c.typed);
    if (c.key == Qt::Key_unknown)
      qt_input::Click(page, empty);
    else
      qt_input::KeyClick(red.readout, c.key);
    Settle();
    EXPECT_DOUBLE_EQ(red.channel->GetValue(0.0), c.value);
    EXPECT_EQ(UndoEntries(), entries + c.steps);
    EXPECT_EQ(red.readout->text().toStdString(), c.shown);
    EXPECT_NE(QApplication::focusWidget(), red.readout);
  }
}

// A layer of a new composition (File > New Composition, Add Layer): its rotation's value
// stands beside the slider with the degree sign, and takes a value typed in degrees.
TEST_F(SliderReadoutAppTest, ALayersRotationShowsAndTakesDegrees) {
  using composite_app::ClickItem;
  using composite_app::ItemOf;
  constexpr uint32_t kLayerPalette = 1;
  constexpr uint32_t kLayerListPalette = 2;
  constexpr uint32_t kAddLayerGadget = 2;
  constexpr uint32_t kRotationId = 6;
  ASSERT_NE(ShownOperator(), nullptr);

  KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 8, 8);
  ASSERT_NE(picture, nullptr);
  const std::string png = folder_ + "/layer.png";
  const bool written = WriteImageFileKW(png.c_str(), picture, FindFormatKW("PNG")) == 1;
  FreeBitmapKW(picture);
  ASSERT_TRUE(written);
  ScriptedFileDialog files;
  files.files = {png};
  struct Answers {
    KWFileDialogSink* previous;
    ~Answers() {
      SetFileDialogSinkKW(previous);
      SetModalHookKW(nullptr);
    }
  } answers{SetFileDialogSinkKW(&files)};
  SetModalHookKW([](KWCPalette* dialog) {
    ClickItem(ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
  });
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  SetModalHookKW(nullptr);
  ZPOperator* comp = composite_app::FindComposite(app_->GetCurrentWorkspace());
  ASSERT_NE(comp, nullptr);
  ZPViewPalette* list = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    list = dynamic_cast<ZPViewPalette*>(comp->FindPalette(kLayerListPalette));
    return list != nullptr && list->GetPalette() != nullptr;
  }));
  ClickItem(ItemOf(list->GetPalette(), kAddLayerGadget));
  Settle();
  ZPConnectionInfo info{};
  comp->GetConnectionInfo(0, &info);
  const std::string path = "~" + std::to_string(info.point) + "/~" + std::to_string(kRotationId);
  auto* rotation = dynamic_cast<ZPChannel*>(
      ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, path.c_str())));
  ASSERT_NE(rotation, nullptr) << "no layer was added";

  QSlider* track = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(kLayerPalette));
    ZPAutoLayoutPalette::LayoutItem* item =
        layer && layer->GetPalette() ? layer->FindItem(*rotation) : nullptr;
    track = item && item->GetGadget() ? qt_input::ItemWidget<QSlider>(item->GetGadget())
                                      : nullptr;
    return track != nullptr && track->isVisible();
  }));
  auto* readout = track->parentWidget()->findChild<QLineEdit*>(
      track->objectName() + QStringLiteral(".value"), Qt::FindDirectChildrenOnly);
  ASSERT_NE(readout, nullptr) << "no value beside the rotation";
  EXPECT_EQ(readout->text().toStdString(), "0.00\u00b0");

  for (const char* typed : {"45", "-90\u00b0"}) {
    SCOPED_TRACE(typed);
    ClickInto(readout);
    ASSERT_EQ(QApplication::focusWidget(), readout);
    qt_input::TypeText(readout, typed);
    qt_input::KeyClick(readout, Qt::Key_Return);
    Settle();
  }
  EXPECT_NEAR(rotation->GetValue(0.0), -M_PI / 2.0, 1e-6);
  EXPECT_EQ(readout->text().toStdString(), "-90.00\u00b0");

  // Back to 0 on the keyed rotation: no rotation, written without a minus.
  ClickInto(readout);
  ASSERT_EQ(QApplication::focusWidget(), readout);
  qt_input::TypeText(readout, "0");
  qt_input::KeyClick(readout, Qt::Key_Return);
  Settle();
  EXPECT_EQ(rotation->GetValue(0.0), 0.0);
  EXPECT_EQ(readout->text().toStdString(), "0.00\u00b0");
}

}  // namespace
