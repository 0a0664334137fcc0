// What dialogs say and propose, in the running application: the Image Sequence dialog offers
// the composition's rate and the files' own numbers, and a number typed there picks that
// file; the capture dialog's icon buttons tell what they do and its settings dialogs read
// their texts from the string table.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "palettes/additional_palette.h"
#include "palettes/document_info.h"
#include "palettes/general_prefs_palette.h"
#include "palettes/preference_manager_dialog.h"
#include "palettes/video_capture.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/strings.h"
#include "platform/media/image_file.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/capture_device_manager.h"
#include "render/file_browser_desc.h"
#include "viewer/save_image.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/fake_camera.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"

namespace {

template <class T = QWidget>
T* Widget(KWCPalette* dialog, uint32_t id) {
  KWItem* item = dialog && dialog->GetPalette() ? dialog->GetPalette()->FindItem(id) : nullptr;
  return item ? qt_input::ItemWidget<T>(item) : nullptr;
}

void ClickButton(KWCPalette* dialog, uint32_t id) {
  if (auto* button = Widget<QAbstractButton>(dialog, id))
    qt_input::Click(button, qt_input::Middle(button));
}

std::string String(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

class DialogTextsAppTest : public started_app::StartedAppTest {
 public:
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousDialog_ = SetFileDialogSinkKW(&files_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
    gSelf = this;
  }
  void TearDown() override {
    gSelf = nullptr;
    SetModalHookKW(previousHook_);
    SetChoiceDialogSinkKW(previousChoice_);
    SetFileDialogSinkKW(previousDialog_);
    StartedAppTest::TearDown();
  }

  // Numbered pictures `name`.0000.png from `first` to `last`, of `width` × `height`.
  void WriteRun(const char* name, int32_t first, int32_t last, int32_t width, int32_t height) {
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, width, height);
    ASSERT_NE(picture, nullptr);
    for (int32_t n = first; n <= last; ++n) {
      char file[64];
      std::snprintf(file, sizeof file, "/%s.%04d.png", name, n);
      EXPECT_EQ(WriteImageFileKW((folder_ + file).c_str(), picture, FindFormatKW("PNG")), 1);
    }
    FreeBitmapKW(picture);
  }

  bool ChooseWithFile(std::initializer_list<const char*> path, const std::string& file) {
    files_.files = {file};
    const bool chosen = qt_input::ChooseMenuItem(path);
    files_.files.clear();
    return chosen;
  }

  ScriptedFileDialog files_;
  KWFileDialogSink* previousDialog_ = nullptr;
  PlainFootageChoice choice_;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWModalHook previousHook_ = nullptr;
  static inline DialogTextsAppTest* gSelf = nullptr;

  // What the sequence dialog showed as it opened.
  std::string first_, last_;
  double rate_ = 0.0;
  // What the capture dialogs showed.
  std::vector<std::string> tips_;
  std::vector<std::string> labels_;
  std::string firstInput_;
};

// Four numbered pictures, 0005 to 0008, of the PAL size (whose own guess is 25 frames a second),
// opened into the example, a composition at 24: the dialog proposes 24 and the numbers 5 to 8;
// the first typed as 6 imports the run from file 6 on, at 24.
TEST_F(DialogTextsAppTest, TheSequenceDialogProposesTheCompositionsRateAndTheFilesNumbers) {
  WriteRun("shot", 5, 8, 720, 576);
  ASSERT_FALSE(HasFatalFailure());

  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    using M = ZPSequenceDialogModel;
    DialogTextsAppTest& self = *gSelf;
    auto* first = Widget<QSpinBox>(dialog, M::kFirst);
    auto* last = Widget<QSpinBox>(dialog, M::kLast);
    auto* rate = Widget<QDoubleSpinBox>(dialog, M::kRate);
    if (first == nullptr || last == nullptr || rate == nullptr) {
      ClickButton(dialog, M::kCancel);
      return;
    }
    self.first_ = first->text().toStdString();
    self.last_ = last->text().toStdString();
    self.rate_ = rate->value();
    ClickButton(dialog, M::kImportSequence);
    // The first file typed over, and the field left with Tab.
    qt_input::Click(first, qt_input::Middle(first));
    qt_input::KeyClick(first, Qt::Key_A, Qt::ControlModifier);
    qt_input::TypeText(first, "6");
    qt_input::KeyClick(first, Qt::Key_Tab);
    ClickButton(dialog, M::kOk);
  });
  ASSERT_TRUE(ChooseWithFile({"File", "Open Footage..."}, folder_ + "/shot.0007.png"));
  EXPECT_EQ(first_, "5");
  EXPECT_EQ(last_, "8");
  EXPECT_DOUBLE_EQ(rate_, 24.0);

  // The saved workspace holds the run as imported: files 6 to 8 (its end one past the last)
  // at 24 frames a second.
  const std::string saved = folder_ + "/imported.vwk";
  ASSERT_TRUE(ChooseWithFile({"File", "Save Workspace As..."}, saved));
  std::ifstream file(saved);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("SetSequenceInfo 24 6 9"), std::string::npos) << text.str();
}

// Under a comma locale the Image Sequence dialog's preset rates show a decimal comma, each
// rate one choice.
class DialogTextsGermanAppTest : public DialogTextsAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* arguments) override {
    Remember("LANG", "de_DE.UTF-8");
    Remember("LC_ALL", "de_DE.UTF-8");
    DialogTextsAppTest::BeforeStart(arguments);
  }
};

TEST_F(DialogTextsGermanAppTest, TheSequenceDialogsRatesShowTheLocalesDecimalMark) {
  WriteRun("run", 1, 2, 16, 16);
  ASSERT_FALSE(HasFatalFailure());

  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    using M = ZPSequenceDialogModel;
    DialogTextsAppTest& self = *gSelf;
    auto* rates = Widget<QComboBox>(dialog, M::kRatePopup);
    if (rates == nullptr) {
      ClickButton(dialog, M::kCancel);
      return;
    }
    for (int i = 0; i < rates->count(); ++i)
      self.labels_.push_back(rates->itemText(i).toStdString());
    ClickButton(dialog, M::kCancel);
  });
  ASSERT_TRUE(ChooseWithFile({"File", "Open Footage..."}, folder_ + "/run.0001.png"));
  ASSERT_FALSE(labels_.empty());
  EXPECT_NE(std::find(labels_.begin(), labels_.end(), "29,97"), labels_.end())
      << ::testing::PrintToString(labels_);
  EXPECT_NE(std::find(labels_.begin(), labels_.end(), "25,00"), labels_.end());
  for (const std::string& label : labels_) EXPECT_NE(label, "29") << "a rate split in two";
}

// File > Capture with a test camera: Record and Pause name what they do in their tooltips;
// Video Settings and Sound Settings label their rows and the default input with the string
// table's texts.
TEST_F(DialogTextsAppTest, TheCaptureDialogsTellWhatTheirButtonsAndRowsAre) {
  ZPCaptureDeviceManager* manager = ZPCaptureDeviceManager::GetManager();
  ASSERT_NE(manager, nullptr);
  std::vector<ZPCaptureDeviceDesc*> devices;
  manager->GetCaptureDeviceList(devices);
  for (ZPCaptureDeviceDesc* desc : devices)
    if (std::string(desc->GetDeviceName()) == "V4L2 Video")
      manager->SetCaptureDevice(desc);
  FakeCamera camera({{"/dev/video0", 320, 240, true}});

  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    DialogTextsAppTest& self = *gSelf;
    const auto labels = [&](std::initializer_list<uint32_t> ids) {
      for (uint32_t id : ids)
        if (auto* label = Widget<QLabel>(dialog, id))
          self.labels_.push_back(label->text().toStdString());
    };
    if (dynamic_cast<zpCaptureVideoSettingsDialog*>(dialog)) {
      using S = zpCaptureVideoSettingsDialog;
      labels({S::kFormat + 10, S::kSize + 10, S::kRate + 10});
      ClickButton(dialog, kKWDialogCancel);
      return;
    }
    if (dynamic_cast<zpCaptureSoundSettingsDialog*>(dialog)) {
      using S = zpCaptureSoundSettingsDialog;
      labels({S::kInput + 10});
      if (auto* inputs = Widget<QComboBox>(dialog, S::kInput))
        self.firstInput_ = inputs->itemText(0).toStdString();
      ClickButton(dialog, kKWDialogCancel);
      return;
    }
    using D = CDQuickTimeVideoCapture;
    for (uint32_t id : {D::kRecord, D::kPause})
      if (auto* button = Widget<QAbstractButton>(dialog, id))
        self.tips_.push_back(button->toolTip().toStdString());
    ClickButton(dialog, D::kVideoSettings);
    ClickButton(dialog, D::kSoundSettings);
    ClickButton(dialog, D::kDone);
  });
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Capture..."}));

  ASSERT_EQ(tips_.size(), 2u);
  EXPECT_EQ(tips_[0], String(7360));
  EXPECT_EQ(tips_[1], String(7361));
  EXPECT_NE(tips_[0], tips_[1]);
  for (const std::string& tip : tips_)
    EXPECT_GE(tip.size(), 2u);
  EXPECT_EQ(labels_, (std::vector<std::string>{String(7362), String(7363), String(7364),
                                               String(7365)}));
  for (const std::string& label : labels_)
    EXPECT_FALSE(label.empty());
  EXPECT_EQ(firstInput_, String(7366));
  EXPECT_FALSE(firstInput_.empty());
}

// The example opens with the gain's set-up strip (its preview, snapshots, export and import)
// in a window of its own: its title is a word a user reads, not the class's name.
TEST_F(DialogTextsAppTest, TheSetUpStripIsTitledForItsUser) {
  QWidget* preview = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    preview = qt_input::FindGadget(ZPAdditionalPalette::kPreview);
    return preview != nullptr;
  }));
  EXPECT_EQ(preview->window()->windowTitle().toStdString(), String(7368));
  EXPECT_FALSE(preview->window()->windowTitle().contains(QStringLiteral("Palette")));
}

// File > Preferences, its General page: each switch says what it does, none names another
// company's product.
TEST_F(DialogTextsAppTest, TheGeneralPreferencesNameNoOtherProduct) {
  static std::vector<std::string> texts;
  texts.clear();
  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    if (dialog->GetPalette() != nullptr)
      if (QWidget* any = qt_input::ItemWidget(dialog->GetPalette()->FindItem(kPrefsDialogList)))
        for (QAbstractButton* button : any->window()->findChildren<QAbstractButton*>())
          if (button->isVisible())
            texts.push_back(button->text().toStdString());
    ClickButton(dialog, kPrefsDialogCancel);
  });
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Preferences..."}));
  const auto shown = [](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(shown(String(5459))) << "not on the General page";
  EXPECT_TRUE(shown(String(5460)));
  for (const std::string& text : texts)
    EXPECT_EQ(text.find("Photoshop"), std::string::npos) << text;
}

// File > Save Image: the note beside Depth, what the frame is rendered at, reads whole.
TEST_F(DialogTextsAppTest, TheSaveImageDepthNoteReadsWhole) {
  static std::string note;
  static int shownWidth = 0;
  static int neededWidth = 0;
  note.clear();
  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    if (QWidget* widget = Widget(dialog, kSaveImageSourceDepth)) {
      if (auto* label = qobject_cast<QLabel*>(widget))
        note = label->text().toStdString();
      else if (auto* line = qobject_cast<QLineEdit*>(widget))
        note = line->text().toStdString();
      shownWidth = widget->contentsRect().width();
      neededWidth = widget->fontMetrics().horizontalAdvance(QString::fromStdString(note));
    }
    ClickButton(dialog, kSaveImageCancel);
  });
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Save Image..."}));
  EXPECT_EQ(note, "Rendered at 8 bits");
  EXPECT_GE(shownWidth, neededWidth) << "the note is cut";
}

// File > New Composition... with Solid chosen as the kind: the dialog's title names no
// composition's settings, as it makes whichever kind is chosen.
TEST_F(DialogTextsAppTest, TheNewDialogIsTitledForAnyKind) {
  static std::string title;
  title.clear();
  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    auto* kinds = Widget<QComboBox>(dialog, ZPDocumentInfoEditor::kKind);
    if (kinds != nullptr) {
      const int solid = kinds->findText(QString::fromUtf8(String(6096).c_str()));
      if (solid >= 0) {
        kinds->setCurrentIndex(solid);
        emit kinds->activated(solid);
        QApplication::processEvents();
      }
      title = kinds->window()->windowTitle().toStdString();
    }
    ClickButton(dialog, ZPDocumentInfoEditor::kCancel);
  });
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  EXPECT_EQ(title, "New");
}

// File > New: a Paint Layer holds imported vector art and no brush strokes, so its kind says
// so, and reads whole once chosen.
TEST_F(DialogTextsAppTest, TheNewDialogsPaintLayerSaysWhatItHolds) {
  static std::string paint;
  static int shownWidth = 0;
  static int neededWidth = 0;
  paint.clear();
  previousHook_ = SetModalHookKW([](KWCPalette* dialog) {
    auto* kinds = Widget<QComboBox>(dialog, ZPDocumentInfoEditor::kKind);
    if (kinds != nullptr)
      for (int i = 0; i < kinds->count(); ++i)
        if (kinds->itemText(i).startsWith("Paint Layer")) {
          paint = kinds->itemText(i).toStdString();
          kinds->setCurrentIndex(i);
          emit kinds->activated(i);
          QApplication::processEvents();
          shownWidth = kinds->width();
          neededWidth = kinds->minimumSizeHint().width();
        }
    ClickButton(dialog, ZPDocumentInfoEditor::kCancel);
  });
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  EXPECT_EQ(paint, "Paint Layer (imported vector art)");
  EXPECT_GE(shownWidth, neededWidth) << "the kind is cut";
}

}  // namespace
