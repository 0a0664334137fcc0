// Every dialog the menus, the view's, the Workspace window's and the Timeline's contextual
// menus and the composition's palettes open, left by each of its ways out in the running
// application (`vandrel` on the example workspace, Qt's offscreen platform): its OK and Cancel
// buttons clicked, Escape typed, its close box used as the window system closes a window. Each
// way out closes the dialog, and the application goes on afterwards (its palette records
// freed, another dialog opened, the application shut down) without touching what the dialog
// left behind. Every palette the Window menu lists is closed by its close box and by its menu
// item, and opens again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "palettes/document_info.h"
#include "palettes/view_lut_controller.h"
#include "palettes/view_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/menu.h"
#include "palettes/expression_browser.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_view.h"
#include "render/capture_device_manager.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_marker_input.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/fake_camera.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// A dialog's ways out.
enum class Exit { kOk, kCancel, kDone, kEscape, kCloseBox, kChoose };

const char* ExitName(Exit exit) {
  switch (exit) {
    case Exit::kOk: return "OK";
    case Exit::kCancel: return "Cancel";
    case Exit::kDone: return "Done";
    case Exit::kEscape: return "Escape";
    case Exit::kCloseBox: return "close box";
    case Exit::kChoose: return "a choice in its list";
  }
  return "";
}

// A double click on the expression browser's first preset confirms it.
void ChooseFirstPreset(KWCPalette* dialog) {
  auto* browser = dynamic_cast<ZPExpressionBrowser*>(dialog);
  KWPalette* palette = browser != nullptr ? browser->GetPalette() : nullptr;
  if (palette == nullptr)
    return;
  const auto canvas = [&] {
    return qt_input::ItemWidget(palette->FindItem(ZPExpressionBrowser::kListGadget));
  };
  if (canvas() == nullptr)
    return;
  // A click selects and shows the preset's parameters, which lays the window out anew: each
  // press goes to the list's widget as it is then.
  const QPoint first(20, 20);
  qt_input::Press(canvas(), first);
  qt_input::Release(canvas(), first);
  qt_input::SendMouse(canvas(), QEvent::MouseButtonDblClick, first, Qt::LeftButton,
                      Qt::LeftButton);
}

class DialogClosingAppTest;

// Zeroes the stack below the caller's frame, where the dialogs opened meanwhile lived.
[[gnu::noinline]] void ClearStackBelow() {
  volatile unsigned char scratch[256 * 1024];
  for (size_t i = 0; i < sizeof scratch; ++i)
    scratch[i] = 0;
}

// One dialog: how the user opens it and its ways out (its buttons read "OK", "Cancel" or
// "Done").
struct DialogRow {
  const char* name;
  // Opens the dialog as the user does (a menu item, a right-click and a menu choice); the
  // modal loop it runs is answered by the test. False when the way to it was not there.
  std::function<bool(DialogClosingAppTest&)> open;
  std::vector<Exit> exits;
  // A window of its own, not a palette's.
  bool ownWindow = false;
};

// What the dialog's modal loop saw of the way out taken.
struct Seen {
  int32_t opened = 0;
  // The way out closed the dialog by itself.
  bool closed = false;
  // A way out the dialog lacks (no such button).
  bool missing = false;
};

class DialogClosingAppTest : public started_app::StartedAppTest,
                             public ::testing::WithParamInterface<DialogRow> {
 public:
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    messages_.SetDefaultAnswer(0);
    previousMessages_ = SetMessageSinkKW(&messages_);
  }
  void TearDown() override {
    SetModalHookKW(nullptr);
    if (previousMessages_ != nullptr)
      SetMessageSinkKW(previousMessages_);
    StartedAppTest::TearDown();
  }

  void Settle() {
    for (int32_t round = 0; round < 10; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }

  // The gain's channel `name`, with an expression when `script` is given.
  ChannelHeader* GainChannel(const char* name, const char* script = nullptr) {
    ZPOperator* gain = ShownOperator();
    if (gain == nullptr)
      return nullptr;
    ChannelHeader* channel = gain->GetRootChannel()->FindChannel(KWCString(name));
    if (channel != nullptr && script != nullptr) {
      const KWCString text(script);
      if (channel->CreateExpression(&text) != 1)
        return nullptr;
    }
    return channel;
  }

  // Selects the channel's row in the Timeline with a click on its name; `out` gets the row's
  // place and the list's widget.
  bool SelectTimelineRow(ChannelHeader* channel, TimelineRowInView* out, QWidget** widget,
                         QPoint* name) {
    if (channel == nullptr)
      return false;
    ShowTimelineRow(views_, app_->GetTimeline(), channel,
                    [this](const auto& done) { return RunUntil(done); }, out);
    if (HasFatalFailure())
      return false;
    Settle();
    ZPFoldEntryListGad* list = out->list;
    *widget = qt_input::ItemWidget(list->GetItem());
    if (*widget == nullptr)
      return false;
    KWCDrawInfo info(list->GetItem());
    ZPFoldEntryListGad::LineInfo line;
    if (!list->GetLineInfo(&info, out->row, &line, false))
      return false;
    *name = QPoint(line.name.left + 2, line.name.top + list->GetRowHeight() / 2);
    if (!out->rows->IsEntrySelected(out->row)) {
      qt_input::Click(*widget, *name);
      Settle();
    }
    return out->rows->IsEntrySelected(out->row);
  }

  // Right-clicks the channel's row in the Timeline's list and chooses `item` of its menu.
  bool ChooseFromTimelineRow(ChannelHeader* channel, const std::string& item) {
    TimelineRowInView shown;
    QWidget* widget = nullptr;
    QPoint name;
    if (!SelectTimelineRow(channel, &shown, &widget, &name))
      return false;
    return qt_input::ClickAndChoose(widget, name, Qt::RightButton, item).chosen;
  }

  // With the channel's row selected, clicks the Timeline palette's button `id`.
  bool ClickTimelineButton(ChannelHeader* channel, uint32_t id) {
    TimelineRowInView shown;
    QWidget* widget = nullptr;
    QPoint name;
    if (!SelectTimelineRow(channel, &shown, &widget, &name))
      return false;
    auto* button = qt_input::ItemWidget<QPushButton>(shown.palette->GetPalette()->FindItem(id));
    if (button == nullptr || !button->isVisible() || !button->isEnabled())
      return false;
    qt_input::Click(button, qt_input::Middle(button));
    return true;
  }

  // With the channel's row selected, chooses `item` of the Timeline's options button's menu.
  bool ChooseFromTimelineOptions(ChannelHeader* channel, const std::string& item) {
    TimelineRowInView shown;
    QWidget* widget = nullptr;
    QPoint name;
    if (!SelectTimelineRow(channel, &shown, &widget, &name))
      return false;
    QWidget* options = qt_input::ItemWidget(
        shown.palette->GetPalette()->FindItem(TLTimelinePalette::kItemOptions));
    if (options == nullptr || !options->isVisible())
      return false;
    return qt_input::ClickAndChoose(options, qt_input::Middle(options), Qt::LeftButton, item)
        .chosen;
  }

  // Right-clicks the gain's marker at frame 30 in the Timeline (added first with an alt-click
  // on its bar, as a user adds one) and chooses `item` of the marker's menu.
  bool ChooseFromMarker(const std::string& item) {
    ZPOperator* gain = ShownOperator();
    if (gain == nullptr)
      return false;
    ZPChannelFolder* root = gain->GetRootChannel();
    Timeline* timeline = app_->GetTimeline();
    TimelineRowInView shown;
    ShowTimelineRow(views_, timeline, root, [this](const auto& done) { return RunUntil(done); },
                    &shown);
    if (HasFatalFailure())
      return false;
    Settle();
    TLZoomToFit(timeline, 0, 48);
    Settle();
    ZPMarkerList* markers = root->GetMarkerList();
    if (markers == nullptr)
      return false;
    if (!markers->GetMarker(30)) {
      if (!timeline_marker_input::AltClickNewMarker(shown.gadget, shown.row, 30))
        return false;
      Settle();
    }
    const KWCShdPtr<ZPMarker> marker = markers->GetMarker(30);
    if (!marker)
      return false;
    return timeline_marker_input::RightClickMarkerAndChoose(shown.gadget, shown.row,
                                                            marker.get(), item)
        .chosen;
  }

  // Right-clicks the middle of the first pane's view and chooses `item` of its menu.
  bool ChooseFromView(const std::string& item) {
    if (!RunUntil([this] { return views_->GetCurrentView() != nullptr; }))
      return false;
    QMainWindow* window = qt_input::MainWindow();
    QWidget* central = window != nullptr ? window->centralWidget() : nullptr;
    if (central == nullptr)
      return false;
    return qt_input::ClickAndChoose(central, qt_input::Middle(central), Qt::RightButton, item)
        .chosen;
  }

  // Right-clicks the Workspace window's list below its rows (opened from the Window menu when
  // it is closed) and chooses `item` of its menu.
  bool ChooseFromWorkspaceList(const std::string& item) {
    WSListPalette* palette = views_->GetWorkspaceListPalette();
    if (palette == nullptr)
      return false;
    if (!palette->IsVisible() && palette->GetMenuItem() != nullptr)
      ChooseMenuItemKW(palette->GetMenuItem());
    if (!RunUntil([palette] {
          return palette->IsVisible() && palette->GetListGadget() != nullptr &&
                 palette->GetListGadget()->GetItem() != nullptr;
        }))
      return false;
    Settle();
    QWidget* list = qt_input::ItemWidget(palette->GetListGadget()->GetItem());
    if (list == nullptr)
      return false;
    const QPoint below(list->width() / 2, list->height() - 4);
    return qt_input::ClickAndChoose(list, below, Qt::RightButton, item).chosen;
  }

  // A composition made as the user makes one, the first time: File > New Composition accepted
  // with its values, and a small picture added with its layer list's Add Layer. Then a click
  // on the button `gadget` of its palette `paletteId`.
  bool PressCompositionButton(uint32_t paletteId, uint32_t gadget) {
    if (composition_ == nullptr && !MakeComposition())
      return false;
    ZPViewPalette* palette = CompositionPalette(paletteId);
    if (palette == nullptr)
      return false;
    auto* button = qt_input::ItemWidget<QPushButton>(
        composite_app::ItemOf(palette->GetPalette(), gadget));
    if (button == nullptr || !button->isEnabled())
      return false;
    qt_input::Click(button, qt_input::Middle(button));
    return true;
  }
  bool MakeComposition() {
    const KWModalHook rowHook = SetModalHookKW([](KWCPalette* dialog) {
      composite_app::ClickItem(
          composite_app::ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
    });
    const bool chosen = Menu({"File", "New Composition..."});
    SetModalHookKW(rowHook);
    composition_ = chosen ? composite_app::FindComposite(app_->GetCurrentWorkspace()) : nullptr;
    if (composition_ == nullptr ||
        !RunUntil([this] { return CompositionPalette(kLayerListPalette) != nullptr; }))
      return false;
    const std::string file = PictureFile();
    if (file.empty())
      return false;
    ScriptedFileDialog files;
    files.files = {file};
    KWFileDialogSink* previous = SetFileDialogSinkKW(&files);
    const int32_t layers = composition_->GetNumConnections();
    composite_app::ClickItem(
        composite_app::ItemOf(CompositionPalette(kLayerListPalette)->GetPalette(), kAddLayer));
    Settle();
    SetFileDialogSinkKW(previous);
    return composition_->GetNumConnections() == layers + 1;
  }
  // The composition's palette `id` once its window shows; null before.
  ZPViewPalette* CompositionPalette(uint32_t id) const {
    auto* palette = dynamic_cast<ZPViewPalette*>(composition_->FindPalette(id));
    return palette != nullptr && palette->GetPalette() != nullptr ? palette : nullptr;
  }
  // A 16 × 16 red PNG in the test's folder; empty when it could not be written.
  std::string PictureFile() const {
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 16, 16);
    if (picture == nullptr)
      return {};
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
    return written ? file : std::string();
  }

  // File > Capture with the built-in video device chosen and a camera in the kernel's place.
  bool OpenCapture() {
    ZPCaptureDeviceManager* manager = ZPCaptureDeviceManager::GetManager();
    if (manager == nullptr)
      return false;
    std::vector<ZPCaptureDeviceDesc*> devices;
    manager->GetCaptureDeviceList(devices);
    for (ZPCaptureDeviceDesc* desc : devices)
      if (std::string(desc->GetDeviceName()) == "V4L2 Video")
        manager->SetCaptureDevice(desc);
    FakeCamera camera({{"/dev/video0", 64, 48, true}});
    return Menu({"File", "Capture..."});
  }

  // With the rulers shown, a guide dragged out of the left band to view x 200 and then
  // double-clicked in the top band, which asks for its place.
  bool DoubleClickGuide() {
    if (!RunUntil([this] { return views_->GetCurrentView() != nullptr; }))
      return false;
    ZPView* view = views_->GetCurrentView();
    ZPViewPane* pane = view->GetPane();
    QWidget* widget = pane != nullptr ? qt_input::ItemWidget(pane->Gadget()) : nullptr;
    if (widget == nullptr)
      return false;
    if (!view->GetRuler()->GetShow() &&
        !Menu({"View", "Window", "Grid, Guides and Rulers", "Show Rulers"}))
      return false;
    Settle();
    const QPoint origin(pane->GetRect().left, pane->GetRect().top);
    constexpr int32_t kGuideX = 200;
    std::vector<double>& guides = view->GetGuides()->GetVerticalGuideList();
    if (guides.empty())
      qt_input::Drag(widget, origin + QPoint(6, 150), origin + QPoint(kGuideX, 150));
    Settle();
    if (guides.size() != 1)
      return false;
    double x = guides.front();
    double y = 0.0;
    view->DoctoViewCoords(&x, &y);
    qt_input::DoubleClick(widget, origin + QPoint(static_cast<int32_t>(std::lround(x)), 6));
    return true;
  }

  // The view's first LUT chosen in View > Display LUT, and the View LUT palette's Export
  // (opened from the Window menu when it is closed), its file dialog answered with a file in
  // the test's folder: the depths are asked next.
  bool PressLutExport() {
    if (!Menu({"View", "Display LUT", "View LUT 1"}))
      return false;
    Settle();
    ZPViewPalette* palette = nullptr;
    for (ZPViewPalette* host : views_->GetHostPalettes())
      if (host->GetID() == kPaletteIdViewLut)
        palette = host;
    if (palette == nullptr)
      return false;
    if (!palette->IsVisible() && !Menu({"View", "Window", "Show View LUT"}))
      return false;
    if (!RunUntil([palette] { return palette->IsVisible() && palette->GetPalette() != nullptr; }))
      return false;
    Settle();
    auto* button =
        qt_input::ItemWidget<QPushButton>(palette->GetPalette()->FindItem(kVLExport));
    if (button == nullptr || !button->isVisible())
      return false;
    ScriptedFileDialog files;
    files.files = {folder_ + "/setup.lut"};
    KWFileDialogSink* previous = SetFileDialogSinkKW(&files);
    qt_input::Click(button, qt_input::Middle(button));
    SetFileDialogSinkKW(previous);
    return files.requests.size() == 1;
  }

  static bool Menu(std::initializer_list<const char*> path) {
    return qt_input::ChooseMenuItem(path);
  }

  // The composite's palettes and their buttons.
  static constexpr uint32_t kLayerListPalette = 2;
  static constexpr uint32_t kCompositionPalette = 3;
  static constexpr uint32_t kAddLayer = 2;
  static constexpr uint32_t kAddOperator = 3;
  static constexpr uint32_t kCompositionSettings = 7;

  // The modal loop's answer: the way out of the row under test, given with real input to the
  // dialog's window. A dialog opened from inside the dialog is cancelled.
  static void Leave(KWCPalette* dialog) {
    if (gDepth > 0) {
      dialog->Close(0);
      return;
    }
    ++gDepth;
    LeaveOuter(dialog);
    --gDepth;
  }
  static void LeaveOuter(KWCPalette* dialog) {
    ++gSeen.opened;
    KWPalette* window = dialog->GetPalette();
    if (window == nullptr || window->GetItems().empty())
      return;
    // As the modal loop does when it opens the dialog: its window takes the keyboard.
    ViewFocusPaletteKW(window);
    QApplication::processEvents();
    QWidget* top = nullptr;
    for (const auto& item : window->GetItems())
      if (QWidget* widget = qt_input::ItemWidget(item.get())) {
        top = widget->window();
        break;
      }
    if (top == nullptr)
      return;
    TakeWayOut(top, dialog);
    gSeen.closed = dialog->GetPalette() == nullptr;
    if (!gSeen.closed)
      dialog->Close(0);
  }

  // The answer to a dialog that runs as a window of its own (a text entry, the About box): the
  // row's way out once it is the modal window.
  static void LeaveModalWindow(QTimer* watch) {
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr || !top->isVisible())
      return;
    watch->stop();
    ++gSeen.opened;
    TakeWayOut(top, nullptr);
    QApplication::processEvents();
    gSeen.closed = !top->isVisible();
    if (auto* dialog = qobject_cast<QDialog*>(top); dialog != nullptr && !gSeen.closed)
      dialog->reject();
  }

  // The row's way out of the dialog's window `top` (of `dialog` when it is a palette's).
  static void TakeWayOut(QWidget* top, KWCPalette* dialog) {
    switch (gExit) {
      case Exit::kOk:
      case Exit::kCancel:
      case Exit::kDone: {
        QPushButton* button = Button(top, ExitName(gExit));
        if (button == nullptr) {
          gSeen.missing = true;
          break;
        }
        qt_input::Click(button, qt_input::Middle(button));
        break;
      }
      case Exit::kEscape: {
        QWidget* target = qt_input::KeyTarget();
        qt_input::KeyClick(target != nullptr && target->window() == top ? target : top,
                           Qt::Key_Escape);
        break;
      }
      case Exit::kCloseBox:
        // The window system's close: a close event through the window, which the window may
        // refuse.
        if (QWindow* handle = top->windowHandle())
          handle->close();
        QApplication::processEvents();
        break;
      case Exit::kChoose:
        if (dialog != nullptr)
          ChooseFirstPreset(dialog);
        break;
    }
  }

  // The visible push button of `top` showing `text`.
  static QPushButton* Button(QWidget* top, const char* text) {
    for (QPushButton* button : top->findChildren<QPushButton*>()) {
      QString shown = button->text();
      shown.remove(QLatin1Char('&'));
      if (button->isVisible() && shown == QString::fromUtf8(text))
        return button;
    }
    return nullptr;
  }

  static inline Exit gExit = Exit::kCancel;
  static inline Seen gSeen;
  static inline int32_t gDepth = 0;

 protected:
  KWRecordingSink messages_;
  KWMessageSink* previousMessages_ = nullptr;
  ZPOperator* composition_ = nullptr;
};

TEST_P(DialogClosingAppTest, EachWayOutClosesIt) {
  const DialogRow& row = GetParam();
  ASSERT_NE(ShownOperator(), nullptr);
  gDepth = 0;
  SetModalHookKW(&Leave);
  // A dialog of its own window runs Qt's modal loop, in which this watch answers it.
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&watch] { LeaveModalWindow(&watch); });
  for (const Exit exit : row.exits) {
    SCOPED_TRACE(ExitName(exit));
    gExit = exit;
    gSeen = {};
    if (row.ownWindow)
      watch.start();
    ASSERT_TRUE(row.open(*this)) << "the way to the dialog is not there";
    watch.stop();
    Settle();
    EXPECT_EQ(gSeen.opened, 1);
    EXPECT_FALSE(gSeen.missing) << "no such button";
    EXPECT_TRUE(gSeen.closed) << "the dialog stayed open";
  }
  // A dialog that lived on its caller's stack is gone, and what it left there may still look
  // like it: that stack is cleared before the closed records are freed, so that a record
  // still reaching its dialog's code fails here in every build.
  ClearStackBelow();
  Settle();
}

bool Menu(std::initializer_list<const char*> path) { return DialogClosingAppTest::Menu(path); }

const std::vector<Exit> kEveryWayOut = {Exit::kOk, Exit::kCancel, Exit::kEscape, Exit::kCloseBox};

const DialogRow kRows[] = {
    // The menu bar.
    {"NewComposition", [](DialogClosingAppTest&) { return Menu({"File", "New Composition..."}); },
     kEveryWayOut},
    // Its OK is Process, which renders: the other ways out are the ones that close it.
    {"Render", [](DialogClosingAppTest&) { return Menu({"File", "Render..."}); },
     {Exit::kCancel, Exit::kEscape, Exit::kCloseBox}},
    {"Preferences", [](DialogClosingAppTest&) { return Menu({"File", "Preferences..."}); },
     kEveryWayOut},
    {"GoToTime", [](DialogClosingAppTest&) { return Menu({"Time", "Go to Time..."}); },
     kEveryWayOut, true},
    {"IncrementTime", [](DialogClosingAppTest&) { return Menu({"Time", "Increment Time..."}); },
     kEveryWayOut, true},
    {"About", [](DialogClosingAppTest&) { return Menu({"Help", "About Vandrel..."}); },
     {Exit::kEscape, Exit::kCloseBox}, true},
    // The Timeline: a channel row's contextual menu, the palette's buttons and options menu,
    // a marker's contextual menu.
    {"ReplaceWithPresetExpression",
     [](DialogClosingAppTest& test) {
       return test.ChooseFromTimelineRow(test.GainChannel("Red Gain", "frame * 2"),
                                         "Replace with Preset Expression");
     },
     {Exit::kCancel, Exit::kOk, Exit::kChoose, Exit::kEscape, Exit::kCloseBox}},
    {"AddPresetExpression",
     [](DialogClosingAppTest& test) {
       return test.ChooseFromTimelineRow(test.GainChannel("Green Gain"), "Add Preset Expression");
     },
     // OK gives the channel an expression, after which the menu offers to replace it.
     {Exit::kCancel, Exit::kEscape, Exit::kCloseBox, Exit::kOk}},
    {"PresetExpressionButton",
     [](DialogClosingAppTest& test) {
       return test.ClickTimelineButton(test.GainChannel("Blue Gain"),
                                       TLTimelinePalette::kItemExpressionBrowser);
     },
     {Exit::kCancel, Exit::kOk, Exit::kEscape, Exit::kCloseBox, Exit::kChoose}},
    {"KeyframeMath",
     [](DialogClosingAppTest& test) {
       return test.ChooseFromTimelineRow(test.GainChannel("Red Gain"), "Keyframe Math...");
     },
     kEveryWayOut},
    {"KeyframeMathButton",
     [](DialogClosingAppTest& test) {
       return test.ClickTimelineButton(test.GainChannel("Red Gain"),
                                       TLTimelinePalette::kItemMathOps);
     },
     kEveryWayOut},
    {"NewFilterPreset",
     [](DialogClosingAppTest& test) {
       return test.ChooseFromTimelineOptions(test.GainChannel("Red Gain"),
                                             "New Filter Preset from Selection...");
     },
     kEveryWayOut, true},
    {"EditFilterPresets",
     [](DialogClosingAppTest& test) {
       return test.ChooseFromTimelineOptions(test.GainChannel("Red Gain"),
                                             "Edit Filter Presets...");
     },
     kEveryWayOut},
    {"EditMarker", [](DialogClosingAppTest& test) { return test.ChooseFromMarker("Edit Marker..."); },
     kEveryWayOut},
    // The File and View menus' other dialogs.
    {"SaveImage", [](DialogClosingAppTest&) { return Menu({"File", "Save Image..."}); },
     {Exit::kCancel, Exit::kEscape, Exit::kCloseBox}},
    {"OnionSkinSettings",
     [](DialogClosingAppTest&) { return Menu({"View", "Window", "Onion Skin Settings..."}); },
     kEveryWayOut},
    // The view's contextual menu.
    {"ViewOnionSkinSettings",
     [](DialogClosingAppTest& test) { return test.ChooseFromView("Onion Skin Settings..."); },
     kEveryWayOut},
    {"ShowChannel", [](DialogClosingAppTest& test) { return test.ChooseFromView("Show Channel..."); },
     {Exit::kCancel, Exit::kEscape, Exit::kCloseBox}},
    // The Workspace window's contextual menu, below its rows.
    {"WorkspaceNewComposition",
     [](DialogClosingAppTest& test) { return test.ChooseFromWorkspaceList("New Composition..."); },
     kEveryWayOut},
    {"WorkspaceRender",
     [](DialogClosingAppTest& test) { return test.ChooseFromWorkspaceList("Render..."); },
     {Exit::kCancel, Exit::kEscape, Exit::kCloseBox}},
    // A composition's palettes.
    {"CompositionSettings",
     [](DialogClosingAppTest& test) {
       return test.PressCompositionButton(DialogClosingAppTest::kCompositionPalette,
                                          DialogClosingAppTest::kCompositionSettings);
     },
     kEveryWayOut},
    {"AddOperatorLayer",
     [](DialogClosingAppTest& test) {
       return test.PressCompositionButton(DialogClosingAppTest::kLayerListPalette,
                                          DialogClosingAppTest::kAddOperator);
     },
     {Exit::kCancel, Exit::kEscape, Exit::kCloseBox}},
    // File > Capture: Done is its way out.
    {"Capture", [](DialogClosingAppTest& test) { return test.OpenCapture(); },
     {Exit::kDone, Exit::kEscape, Exit::kCloseBox}},
    // A guide's place, asked by a double click on it in the ruler's band.
    {"GoToPixel", [](DialogClosingAppTest& test) { return test.DoubleClickGuide(); },
     kEveryWayOut},
    // The View LUT palette's Export asks the file's depths.
    {"LutDepths", [](DialogClosingAppTest& test) { return test.PressLutExport(); },
     kEveryWayOut},
};

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogClosingAppTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<DialogRow>& info) {
                           return std::string(info.param.name);
                         });

// ---- The Window menu's palettes ----

// A palette the Window menu lists: its item reads "Show <name>" while it is closed and
// "Hide <name>" while it is open.
struct PaletteRow {
  const char* name;
};

class PaletteClosingAppTest : public started_app::StartedAppTest,
                              public ::testing::WithParamInterface<PaletteRow> {
 protected:
  void Settle() {
    for (int32_t round = 0; round < 10; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  static std::string ItemText(const char* verb) {
    return std::string(verb) + " " + GetParam().name;
  }
  // Chooses the Window menu's item that reads `verb` and the palette's name.
  static bool Choose(const char* verb) {
    const std::string text = ItemText(verb);
    return qt_input::ChooseMenuItem({"View", "Window", text.c_str()});
  }
  static bool Listed(const char* verb) {
    const std::string text = ItemText(verb);
    return qt_input::FindMenuAction({"View", "Window", text.c_str()}) != nullptr;
  }
  // The host palette whose Window menu item this is.
  ZPViewPalette* Palette() const {
    for (ZPViewPalette* palette : views_->GetHostPalettes()) {
      const KWMenu* item = palette->GetMenuItem();
      if (item == nullptr)
        continue;
      const std::string& text = item->text;
      const size_t blank = text.find(' ');
      if (blank != std::string::npos && text.substr(blank + 1) == GetParam().name)
        return palette;
    }
    return nullptr;
  }
  // The top window the open palette's gadgets are in.
  static QWidget* TopOf(ZPViewPalette* palette) {
    KWPalette* window = palette->GetPalette();
    if (window == nullptr)
      return nullptr;
    for (const auto& item : window->GetItems())
      if (QWidget* widget = qt_input::ItemWidget(item.get()))
        return widget->window();
    return nullptr;
  }
};

TEST_P(PaletteClosingAppTest, TheCloseBoxAndItsMenuItemCloseIt) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPViewPalette* palette = Palette();
  ASSERT_NE(palette, nullptr) << "the Window menu does not list it";
  // Opened by its menu item.
  if (!palette->IsVisible()) {
    ASSERT_TRUE(Choose("Show"));
  }
  ASSERT_TRUE(RunUntil([&] { return palette->IsVisible() && TopOf(palette) != nullptr; }));
  Settle();
  EXPECT_TRUE(Listed("Hide"));

  // Its close box: a close event through its window.
  QWidget* top = TopOf(palette);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(top, qt_input::MainWindow()) << "it is no window of its own";
  ASSERT_NE(top->windowHandle(), nullptr);
  top->windowHandle()->close();
  Settle();
  EXPECT_FALSE(palette->IsVisible()) << "the close box left it open";
  EXPECT_TRUE(Listed("Show"));

  // Opened again, and closed by its menu item.
  ASSERT_TRUE(Choose("Show"));
  ASSERT_TRUE(RunUntil([&] { return palette->IsVisible() && TopOf(palette) != nullptr; }));
  Settle();
  ASSERT_TRUE(Choose("Hide"));
  Settle();
  EXPECT_FALSE(palette->IsVisible()) << "its menu item left it open";
  EXPECT_TRUE(Listed("Show"));

  // And opened once more: the application goes on with it open.
  ASSERT_TRUE(Choose("Show"));
  EXPECT_TRUE(RunUntil([&] { return palette->IsVisible() && TopOf(palette) != nullptr; }));
}

const PaletteRow kPaletteRows[] = {
    {"Toolbar"},        {"Filmstrip"},     {"Tracker"},          {"Timeline"},
    {"Audio"},          {"Workspace"},     {"Operator Bin"},     {"Favorites"},
    {"Frame Controls"}, {"View Controls"}, {"Quality Controls"}, {"Info"},
    {"View LUT"},
};

INSTANTIATE_TEST_SUITE_P(Palettes, PaletteClosingAppTest, ::testing::ValuesIn(kPaletteRows),
                         [](const ::testing::TestParamInfo<PaletteRow>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (*c != ' ')
                               name += *c;
                           return name;
                         });

}  // namespace
