// The application as a user works with it: started as `vandrel` starts it without a
// workspace, driven through its menus, keys and file dialogs on Qt's offscreen platform, and
// checked on what its viewer pane shows. Along the way the user cancels a dialog, saves onto
// a disk that fails, and picks a recent workspace whose file has gone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QString>

#include <array>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "display/display_generator.h"
#include "display/view_lut.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/exit_dialog.h"
#include "palettes/monitor_palettes.h"
#include "palettes/view_lut_controller.h"
#include "palettes/view_lut_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/cache_entry.h"
#include "render/result_desc.h"
#include "tests/app/screen_shot.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

constexpr int32_t kStrCannotOpen = 5913;
constexpr int32_t kStrDiskFull = 5918;
// The Tracker window's controls.
constexpr uint32_t kTrackerPosition = 2;
constexpr uint32_t kTrackerForward = 8;
constexpr uint32_t kTrackerStopForward = 11;
constexpr uint32_t kTrackerApply = 15;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the pane shows of the picture: its pixels inside the image, the title left out.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Rgb> pixels;
  bool operator==(const Picture& other) const {
    if (width != other.width || height != other.height ||
        pixels.size() != other.pixels.size())
      return false;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (!Near(pixels[i], other.pixels[i], 0))
        return false;
    return true;
  }
};

// Notes that a widget was shown.
struct ShowWatcher : QObject {
  bool shown = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      shown = true;
    return QObject::eventFilter(watched, event);
  }
};

class EndToEndTest : public started_app::StartedAppTest {
 protected:
  std::string AppDir() override { return TrackingAppDir(); }
  std::string Workspace() override { return ""; }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousSink_ = SetMessageSinkKW(&messages_);
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    ASSERT_NE(views_, nullptr);
    ASSERT_NE(Pane(), nullptr);
    ASSERT_NE(qt_input::MainWindow(), nullptr);
  }
  void TearDown() override {
    RestoreSinks();
    StartedAppTest::TearDown();
  }
  // The application's own message sink goes with it: it is put back while the application
  // lives.
  void RestoreSinks() {
    if (restored_)
      return;
    restored_ = true;
    SetFileDialogSinkKW(previousDialog_);
    SetMessageSinkKW(previousSink_);
  }
  // After File > Quit, what `vandrel` does: the loop, which ends at once, and the end of the
  // application.
  void EndApplication() {
    RestoreSinks();
    app_->Loop();
    app_ = nullptr;
    startup_.app.reset();
  }

  // Chooses a menu item with the file dialog answering `files` (none: cancelled).
  bool ChooseWithFiles(std::initializer_list<const char*> path,
                       const std::vector<std::string>& files) {
    dialog_.files = files;
    const bool chosen = qt_input::ChooseMenuItem(path);
    dialog_.files.clear();
    app_->GetNotificationManager().ProcessNotifications();
    return chosen;
  }

  // The first viewer pane, asked for each time: opening a workspace lays the panes out anew.
  ZPViewPane* Pane() const { return views_->GetViewerPane(0); }
  ZPView* View() const { return Pane() ? Pane()->GetView() : nullptr; }
  ZPOperator* Shown() const {
    const ZPRouteDesc* route = View() ? View()->GetRoute() : nullptr;
    return route ? route->GetOperator() : nullptr;
  }
  static ZPChannelBase* ChannelBase(ZPOperator* op, const char* path) {
    ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
    KWCString name(path);
    return root ? root->FindChannel(name) : nullptr;
  }
  static ChannelHeader* Channel(ZPOperator* op, const char* path) {
    ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
    KWCString name(path);
    return root ? static_cast<ChannelHeader*>(root->FindChannel(name)) : nullptr;
  }
  // The names of the workspace's operators, in their order.
  std::vector<std::string> OperatorNames() const {
    std::vector<std::string> names;
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    if (!workspace)
      return names;
    for (MinNode* n = workspace->GetOperatorList().lh_Head.ln_Succ; n && n->ln_Succ;
         n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      const char* name = op && op->GetRootChannel() ? op->GetRootChannel()->GetName() : nullptr;
      names.emplace_back(name ? name : "");
    }
    return names;
  }
  double CurrentFrame() const {
    ZPRouteDesc* route = View() ? View()->GetRoute() : nullptr;
    return route ? route->GetCurrentFrame() : -1.0;
  }
  std::vector<std::string> Recent() const {
    std::vector<std::string> entries;
    for (int32_t i = 0; i < kRecentWorkspaces; ++i)
      entries.emplace_back(app_->GetRecentWorkspace(i));
    return entries;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const KWRecordingSink::Entry& entry : messages_.Entries())
      texts.push_back(entry.text);
    return texts;
  }
  // The workspace as a save writes it. The stored value of a keyed point channel is left
  // out: it is the value last evaluated (after tracking, the last tracked frame's), which a
  // reopened workspace evaluates anew.
  std::string WorkspaceText(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    app_->GetScriptManager()->SaveWorkspace(path.c_str());
    std::string text = ReadFile(path);
    for (const char* line : {"\tResetChannel Anchor/X ", "\tResetChannel Anchor/Y "})
      if (size_t at = text.find(line); at != std::string::npos)
        text.erase(at, text.find('\n', at) - at);
    return text;
  }

  ZPOperator* FindOperator(const char* name) const {
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    if (!workspace)
      return nullptr;
    for (MinNode* n = workspace->GetOperatorList().lh_Head.ln_Succ; n && n->ln_Succ;
         n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      if (op && op->GetRootChannel() && op->GetRootChannel()->GetName() &&
          std::string(op->GetRootChannel()->GetName()) == name)
        return op;
    }
    return nullptr;
  }
  // The button of `tool` in an operator's palette.
  static QWidget* ToolButton(ZPAutoLayoutPalette* controls, ZPTool* tool) {
    KWPalette* window = controls->GetPalette();
    if (!window)
      return nullptr;
    for (const auto& item : window->GetItems())
      if (auto* button = dynamic_cast<ZPToolGadget*>(item->gadget);
          button && button->GetTool() == tool)
        return qt_input::ItemWidget(item.get());
    return nullptr;
  }
  // Clicks a button of the first monitor's frame controls with the mouse.
  void ClickFrameControl(uint32_t id) {
    ZPFrameControlsPalette* controls = FrameControls();
    ASSERT_NE(controls, nullptr);
    ASSERT_TRUE(controls->IsVisible());
    KWItem* item = controls->GetGadget(id);
    ASSERT_NE(item, nullptr);
    QWidget* button = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      button = qt_input::ItemWidget(item);
      return button && button->isVisible();
    })) << "frame control " << id << " has no shown widget";
    qt_input::Click(button, qt_input::Middle(button));
    app_->GetNotificationManager().ProcessNotifications();
  }

  // The first monitor's frame controls, shown from View > Window when the layout keeps them
  // hidden.
  ZPFrameControlsPalette* FrameControls() {
    auto* controls = dynamic_cast<ZPFrameControlsPalette*>(
        views_->GetMonitorPalette(kPaletteFrameControls, 0));
    if (!controls || controls->IsVisible())
      return controls;
    QAction* show = nullptr;
    if (QAction* window = qt_input::FindMenuAction({"View", "Window"}); window && window->menu())
      for (QAction* action : window->menu()->actions()) {
        const std::string text = qt_input::ActionText(action);
        const std::string name = controls->GetName();
        if (text.size() > name.size() &&
            text.compare(text.size() - name.size(), name.size(), name) == 0)
          show = action;
      }
    if (!show)
      return nullptr;
    show->trigger();
    QApplication::processEvents();
    app_->GetNotificationManager().ProcessNotifications();
    return controls;
  }
  // The frame the frame controls' time slider shows; -1 while it is not shown.
  int32_t TimeDisplay() {
    ZPFrameControlsPalette* controls = FrameControls();
    KWPalette* window = controls ? controls->GetPalette() : nullptr;
    auto* slider =
        window ? qt_input::ItemWidget<QSlider>(window->FindItem(ZPFrameControlsPalette::kTimeSlider))
               : nullptr;
    return slider && slider->isVisible() ? slider->value() : -1;
  }
  // The timeline palette, shown from its Window menu item when hidden, with its time bars
  // drawn.
  TLTimelinePalette* TimelinePalette() {
    TLTimelinePalette* palette = views_->GetTimelinePalette();
    if (!palette)
      return nullptr;
    if (!palette->IsVisible()) {
      EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
    }
    EXPECT_TRUE(RunUntil([&] {
      return palette->IsVisible() && palette->GetTimelineGadget() != nullptr &&
             palette->GetTimelineGadget()->GetBitmap() != nullptr &&
             qt_input::ItemWidget(palette->GetTimelineGadget()->GetItem()) != nullptr;
    }));
    return palette;
  }
  // Takes the timeline's time cursor by its head above the rows and drags it to `frame`.
  void DragTimeCursorTo(int32_t frame) {
    Timeline* timeline = app_->GetTimeline();
    ASSERT_NE(timeline, nullptr);
    TLTimelinePalette* palette = TimelinePalette();
    ASSERT_NE(palette, nullptr);
    QWidget* widget = qt_input::ItemWidget(palette->GetTimelineGadget()->GetItem());
    ASSERT_NE(widget, nullptr);
    timeline->UpdateCurrentFrame();
    const int32_t y = timeline->topMargin + 3;
    const QPoint head(timeline->leftMargin +
                          frame_to_pixel_rounded(timeline, timeline->GetCurrentFrame()),
                      y);
    const QPoint to(timeline->leftMargin + frame_to_pixel_rounded(timeline, frame), y);
    ASSERT_GT(to.x(), head.x());
    ASSERT_LT(to.x(), widget->width()) << "frame " << frame << " is outside the time area";
    qt_input::Drag(widget, head, to, 8);
    app_->GetNotificationManager().ProcessNotifications();
  }

  // Double-clicks the row of operator `name` in the workspace list with the mouse, the list
  // opened from the Window menu when it is hidden.
  void DoubleClickOperatorRow(const char* name) {
    WSListPalette* list = views_->GetWorkspaceListPalette();
    ASSERT_NE(list, nullptr);
    if (!list->IsVisible()) {
      ASSERT_EQ(ChooseMenuItemKW(list->GetMenuItem()), 1);
    }
    ASSERT_TRUE(RunUntil([&] {
      return list->IsVisible() && list->GetListGadget() != nullptr &&
             list->GetListGadget()->GetItem() != nullptr &&
             qt_input::ItemWidget(list->GetListGadget()->GetItem()) != nullptr &&
             qt_input::ItemWidget(list->GetListGadget()->GetItem())->isVisible();
    }));
    ZPFoldEntryListGad* rows = list->GetListGadget();
    ZPFoldEntryListManager* manager = list->GetListManager();
    ZPFoldEntry* entry = nullptr;
    int32_t index = -1;
    for (int32_t row = 0; row < manager->UnfoldedCount() && !entry; ++row)
      if (manager->GetList()->GetEntryName(manager->GetEntry(row)) == std::string(name)) {
        entry = manager->GetEntry(row);
        index = row;
      }
    ASSERT_NE(entry, nullptr) << name;
    ASSERT_GE(index, rows->TopEntry());
    ASSERT_LT(index - rows->TopEntry(), rows->GetVisibleRows()) << name << " is scrolled away";
    KWItem* item = rows->GetItem();
    KWCDrawInfo info(item);
    ZPFoldEntryListGad::LineInfo line;
    ASSERT_TRUE(rows->GetLineInfo(&info, entry, &line, false));
    QWidget* widget = qt_input::ItemWidget(item);
    ASSERT_NE(widget, nullptr);
    qt_input::DoubleClick(widget, QPoint(line.name.left + line.name.width / 2,
                                         line.name.top + line.name.height / 2));
    app_->GetNotificationManager().ProcessNotifications();
  }

  // The three curves of a LUT file of tables without a header ("LUT: 3 256").
  using Curves = std::array<std::vector<int>, 3>;
  static Curves ReadCurves(const std::string& file) {
    Curves curves;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    for (auto& curve : curves)
      for (int i = 0; i < 256 && std::getline(in, line); ++i)
        curve.push_back(std::stoi(line));
    return curves;
  }
  // "" when `shown` is the render `earlier` (8-bit RGBA, one pixel for each of the picture's)
  // through the curves within 1 level (the display's opaque step rounds down); else the first
  // pixel that is not.
  static std::string Through(const std::vector<uint8_t>& earlier, const Curves& curves,
                             const Picture& shown) {
    if (earlier.size() != shown.pixels.size() * 4)
      return "another size";
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
      if (shown.pixels[i].r < 0)
        continue;
      const uint8_t* e = &earlier[i * 4];
      const Rgb want{curves[0][e[0]], curves[1][e[1]], curves[2][e[2]]};
      if (!Near(shown.pixels[i], want, 1))
        return "pixel " + std::to_string(i) + ": " + Text(shown.pixels[i]) + " for (" +
               std::to_string(e[0]) + ", " + std::to_string(e[1]) + ", " +
               std::to_string(e[2]) + "), wanted " + Text(want);
    }
    return "";
  }
  // The bytes of the shown operator's render of `frame` at the interface's quality.
  std::vector<uint8_t> RenderedBytes(double frame) const {
    ZPOperator* op = Shown();
    if (!op)
      return {};
    ZPResultDesc request(KWTimeValue{frame, 24.0});
    request.SetGlobalOptionsToUse(UIRenderQualityZP());
    request.RequestBitmapPacket();
    op->GetResult(nullptr, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
    KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
    if (!bitmap || !bitmap->data)
      return {};
    return std::vector<uint8_t>(bitmap->data, bitmap->data + bitmap->rowBytes * bitmap->height);
  }

  // Where document point (x, y) of the view lies in the grab of the pane's palette.
  void ToGrab(double x, double y, int32_t* gx, int32_t* gy) const {
    View()->DoctoViewCoords(&x, &y);
    *gx = Pane()->Gadget()->left + Pane()->GetRect().left + static_cast<int32_t>(x);
    *gy = Pane()->Gadget()->top + Pane()->GetRect().top + static_cast<int32_t>(y);
  }
  bool Rendered() const {
    ZPViewPlayer* player = View() ? View()->GetPlayer() : nullptr;
    return player && !player->GetPendingRequest() && !player->GetRenderingRequest();
  }
  // The colour at the centre of the 640 × 360 picture.
  Rgb Centre() const {
    if (!View())
      return {-1, -1, -1};
    Grab grab(Pane()->Gadget()->palette);
    int32_t gx = 0, gy = 0;
    ToGrab(320, 180, &gx, &gy);
    return grab.Contains(gx, gy) ? grab.At(gx, gy) : Rgb{-1, -1, -1};
  }
  Picture Shown640x360() const {
    Picture picture;
    if (!View())
      return picture;
    Grab grab(Pane()->Gadget()->palette);
    KWRectT<int32_t> title;
    View()->GetTitleRect(&title);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    ToGrab(0, 0, &left, &top);
    ToGrab(640, 360, &right, &bottom);
    const int32_t paneLeft = Pane()->Gadget()->left + Pane()->GetRect().left;
    const int32_t paneTop = Pane()->Gadget()->top + Pane()->GetRect().top;
    picture.width = right - left;
    picture.height = bottom - top;
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x) {
        const int32_t vx = x - paneLeft, vy = y - paneTop;
        const bool inTitle = vx >= title.left - 1 && vx <= title.left + title.width &&
                             vy >= title.top - 1 && vy <= title.top + title.height;
        picture.pixels.push_back(grab.Contains(x, y) && !inTitle ? grab.At(x, y)
                                                                 : Rgb{-1, -1, -1});
      }
    return picture;
  }

  // The centre of `frame` as the engine renders the shown operator, at the interface's
  // quality, and turns it into display pixels through the view's LUT; with `x` and `y`, that
  // pixel instead (-1s outside the picture).
  Rgb EngineCentre(double frame, int32_t x = -1, int32_t y = -1) const {
    ZPOperator* op = Shown();
    if (!op)
      return {-1, -1, -1};
    ZPResultDesc request(KWTimeValue{frame, View()->GetRoute()->GetFrameRate()});
    request.SetGlobalOptionsToUse(UIRenderQualityZP());
    request.RequestBitmapPacket();
    op->GetResult(nullptr, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
    KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
    if (!bitmap)
      return {-1, -1, -1};
    ZPDisplayGenerator generator;
    const ZPViewLut* lut = views_->GetDisplayLut(View()->GetLut());
    generator.SetLut(lut ? lut->GetParams() : nullptr);
    std::unique_ptr<KWNativeBitmap, void (*)(KWNativeBitmap*)> display(
        AllocNativeBitmapKW(32, bitmap->width, bitmap->height), FreeNativeBitmapKW);
    if (!display)
      return {-1, -1, -1};
    generator.Generate(bitmap, display.get(), nullptr);
    if (x < 0 && y < 0) {
      x = bitmap->width / 2;
      y = bitmap->height / 2;
    }
    if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
      return {-1, -1, -1};
    const uint32_t pixel = GetNativePixelKW(display.get(), x, y);
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF)};
  }
  ::testing::AssertionResult ShowsEngineFrame(double frame) {
    const Rgb expected = EngineCentre(frame);
    Rgb shown{};
    if (RunUntil([&] {
          shown = Centre();
          return Rendered() && Near(shown, expected);
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the view shows " << Text(shown) << ", the engine renders " << Text(expected);
  }
  // Steps the time through the Time menu to `frame`.
  void GoToFrame(int32_t frame) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
    for (int32_t i = 0; i < frame; ++i)
      ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Next Frame"}));
    app_->GetNotificationManager().ProcessNotifications();
  }

  // The screen saved for the README once the view has rendered, the palette window titled
  // `window` in front (scripts/screenshots).
  void Shot(const char* name, const char* window = nullptr) {
    if (!screen_shot::Folder()) return;
    RunUntil([&] { return !View() || Rendered(); });
    screen_shot::Save([&] { app_->PumpMessages(); }, name, window);
  }

  KWRecordingSink messages_;
  ScriptedFileDialog dialog_;

 private:
  KWMessageSink* previousSink_ = nullptr;
  KWFileDialogSink* previousDialog_ = nullptr;
  bool restored_ = false;
};

TEST_F(EndToEndTest, OpenEditUndoSaveReopenAndQuit) {
  const std::string example = std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk";
  ASSERT_EQ(app_->GetWorkspaceFullName(), "");
  EXPECT_EQ(View(), nullptr);

  // File > Open Workspace: the view shows the engine's frame 0.
  ASSERT_TRUE(ChooseWithFiles({"File", "Open Workspace..."}, {example}));
  ASSERT_EQ(app_->GetWorkspaceFullName(), example);
  ASSERT_TRUE(RunUntil([&] { return Shown() != nullptr; }));
  ZPOperator* gain = Shown();
  EXPECT_STREQ(gain->GetRootChannel()->GetName(), "Gain");
  EXPECT_TRUE(ShowsEngineFrame(0));
  EXPECT_EQ(Recent()[0], example);
  Shot("1-open-workspace");

  // A cancelled dialog changes nothing.
  const std::vector<std::string> recent = Recent();
  const Picture opened = Shown640x360();
  ASSERT_FALSE(opened.pixels.empty());
  for (const char* item : {"Open Workspace...", "Save Workspace As...", "Import Workspace..."}) {
    SCOPED_TRACE(item);
    const size_t asked = dialog_.requests.size();
    ASSERT_TRUE(ChooseWithFiles({"File", item}, {}));
    EXPECT_EQ(dialog_.requests.size(), asked + 1);
    EXPECT_EQ(app_->GetWorkspaceFullName(), example);
    EXPECT_EQ(Shown(), gain);
    EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
    EXPECT_EQ(Recent(), recent);
    EXPECT_EQ(app_->GetUndoManager()->GetLastEntry(), nullptr);
    RunUntil([&] { return Rendered(); });
    EXPECT_EQ(Shown640x360(), opened);
  }

  // At frame 24 (between the red gain's keys), "Red Gain" dragged to 1.0 in the gain's
  // palette with the mouse on its slider: one undo entry, and the view shows the engine's new
  // frame.
  // The timeline's time cursor dragged with the mouse to frame 24: the frame controls' time
  // slider stands at 24 and the view shows the engine's frame 24.
  EXPECT_TRUE(RunUntil([&] { return TimeDisplay() == 0; })) << TimeDisplay();
  DragTimeCursorTo(24);
  if (HasFatalFailure())
    return;
  ASSERT_EQ(CurrentFrame(), 24.0);
  EXPECT_EQ(app_->GetTimeline()->GetCurrentFrame(), 24);
  EXPECT_TRUE(RunUntil([&] { return TimeDisplay() == 24; })) << TimeDisplay();
  ASSERT_TRUE(ShowsEngineFrame(24));
  const Picture at24 = Shown640x360();
  const std::string unedited = WorkspaceText("unedited.vwk");
  auto* controls = dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1));
  ASSERT_NE(controls, nullptr);
  auto* red = dynamic_cast<ZPChannel*>(ChannelBase(gain, "Red Gain"));
  ASSERT_NE(red, nullptr);
  ZPAutoLayoutPalette::LayoutItem* redItem = controls->FindItem(*red);
  ASSERT_NE(redItem, nullptr);
  QSlider* slider = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    slider = redItem->GetGadget() ? qt_input::ItemWidget<QSlider>(redItem->GetGadget()) : nullptr;
    return slider && slider->isVisible();
  }));
  const double red24 = red->GetValue(24.0);
  ASSERT_GT(std::abs(red24 - 1.0), 0.1);
  EXPECT_EQ(slider->value(), static_cast<int>(std::lround(red24 * 100)));
  const Rgb centre24 = Centre();
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t entries = undo->GetUndoList().Entries();
  // The slider is narrower than its 200 steps: the pixel nearest 1.0 may give 0.99 or 1.01.
  const int reached = qt_input::DragSliderTo(slider, 100);
  ASSERT_LE(std::abs(reached - 100), 1) << "the slider was not dragged";
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_NEAR(red->GetValue(24.0), reached / 100.0, 1e-6);
  EXPECT_EQ(undo->GetUndoList().Entries(), entries + 1);
  EXPECT_TRUE(ShowsEngineFrame(24));
  EXPECT_GT(Centre().r, centre24.r + 10) << Text(centre24);
  Shot("3-red-gain");

  // Ctrl+Z on the main window: the channel and the pixels are back exactly.
  qt_input::KeyClick(qt_input::MainWindow(), Qt::Key_Z, Qt::ControlModifier);
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(red->GetValue(24.0), red24);
  EXPECT_EQ(WorkspaceText("undone.vwk"), unedited);
  EXPECT_TRUE(RunUntil([&] { return Rendered() && Shown640x360() == at24; }));
  EXPECT_TRUE(RunUntil([&] { return slider->value() == static_cast<int>(std::lround(red24 * 100)); }));
  Shot("4-undo");

  // At frame 24, "Green Gain" selected in the timeline's list and the palette's "Add Key"
  // pressed, with the mouse: the key holds the value the channel had there, as one undo
  // step, and the timeline draws its box at frame 24's x on that row.
  ChannelHeader* green = Channel(gain, "Green Gain");
  ASSERT_NE(green, nullptr);
  ASSERT_EQ(GetKeyframe(green, 24), nullptr);
  auto* greenChannel = dynamic_cast<ZPChannel*>(ChannelBase(gain, "Green Gain"));
  ASSERT_NE(greenChannel, nullptr);
  const double green24 = greenChannel->GetValue(24.0);
  Timeline* timeline = app_->GetTimeline();
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, green, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  {
    KWCDrawInfo info(shown.list->GetItem());
    ZPFoldEntryListGad::LineInfo line;
    ASSERT_TRUE(shown.list->GetLineInfo(&info, shown.row, &line, false));
    QWidget* rows = qt_input::ItemWidget(shown.list->GetItem());
    ASSERT_NE(rows, nullptr);
    qt_input::Click(rows,
                    QPoint(line.name.left + 4, line.name.top + shown.list->GetRowHeight() / 2));
    app_->GetNotificationManager().ProcessNotifications();
  }
  EXPECT_TRUE(shown.rows->IsEntrySelected(shown.row));
  const int32_t beforeKey = undo->GetUndoList().Entries();
  auto* addKey = qt_input::ItemWidget<QPushButton>(
      shown.palette->GetPalette()->FindItem(TLTimelinePalette::kItemAddKey));
  ASSERT_NE(addKey, nullptr);
  ASSERT_TRUE(RunUntil([&] { return addKey->isVisible() && addKey->isEnabled(); }));
  qt_input::Click(addKey, qt_input::Middle(addKey));
  app_->GetNotificationManager().ProcessNotifications();
  const ChannelData* added = GetKeyframe(green, 24);
  ASSERT_NE(added, nullptr);
  EXPECT_NEAR(added->value, green24, 1e-9);
  EXPECT_EQ(undo->GetUndoList().Entries(), beforeKey + 1);
  EXPECT_TRUE(ShowsEngineFrame(24));
  {
    KWItem* item = shown.gadget->GetItem();
    const int32_t keyY =
        item->top + timeline->topMargin + shown.visibleRow * timeline->rowHeight + 8;
    const auto isKeyBox = [&](int32_t f) {
      Grab grab(shown.palette->GetPalette());
      return KeyBoxInGrab(grab, item, timeline, f, keyY);
    };
    EXPECT_TRUE(RunUntil([&] { return isKeyBox(24); }));
    EXPECT_FALSE(isKeyBox(30));
  }
  Shot("5-key-added", "Timeline");

  // View > Display LUT > Edit LUT..., "Use LUT", and "Import..." answered with a LUT file of
  // three curves: the view shows the earlier picture through them; the render is the same.
  const std::vector<uint8_t> rendered = RenderedBytes(24);
  ASSERT_FALSE(rendered.empty());
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Display LUT", "Edit LUT..."}));
  ZPViewLutPalette* lutPalette = views_->GetViewLutPalette();
  ASSERT_NE(lutPalette, nullptr);
  ASSERT_TRUE(RunUntil([&] { return lutPalette->GetPalette() != nullptr; }));
  QCheckBox* useLut = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    useLut = qt_input::ItemWidget<QCheckBox>(lutPalette->GetPalette()->FindItem(kVLUseLut));
    return useLut && useLut->isVisible() && useLut->isEnabled();
  }));
  qt_input::Click(useLut, qt_input::Middle(useLut));
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_NE(View()->GetLut(), 0);
  auto* import = qt_input::ItemWidget<QPushButton>(lutPalette->GetPalette()->FindItem(kVLImport));
  ASSERT_NE(import, nullptr);
  ASSERT_TRUE(RunUntil([&] { return import->isVisible() && import->isEnabled(); }));
  const std::string lutFile = std::string(VANDREL_SOURCE_DIR) + "/tests/data/lut/three_curves.lut";
  const Curves curves = ReadCurves(lutFile);
  ASSERT_EQ(curves[2].size(), 256u);
  const size_t asked = dialog_.requests.size();
  const auto undoEntries = [&] {
    size_t count = 0;
    for (KWCMinNode* n = app_->GetUndoManager()->GetUndoList().GetHead(); n; n = n->GetNext())
      ++count;
    return count;
  };
  const size_t entriesBefore = undoEntries();
  dialog_.files = {lutFile};
  qt_input::Click(import, qt_input::Middle(import));
  dialog_.files.clear();
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(dialog_.requests.size(), asked + 1);
  // One import, one undo step.
  EXPECT_EQ(undoEntries(), entriesBefore + 1);
  ASSERT_NE(app_->GetUndoManager()->GetLastEntry(), nullptr);
  EXPECT_STREQ(app_->GetUndoManager()->GetLastEntry()->GetName(), "View LUT Change");
  std::string mismatch;
  EXPECT_TRUE(RunUntil([&] {
    mismatch = Through(rendered, curves, Shown640x360());
    return Rendered() && mismatch.empty();
  })) << mismatch;
  EXPECT_EQ(RenderedBytes(24), rendered);
  const int32_t lutSlot = View()->GetLut();
  Shot("6-view-lut", lutPalette->GetName());

  // File > Import Workspace brings the moving square's operators, kinds of the application
  // folder's tracking plug-in, beside the gain; the view stays on the gain.
  const std::vector<std::string> exampleOperators = OperatorNames();
  ASSERT_TRUE(ChooseWithFiles({"File", "Import Workspace..."},
                              {TrackingAppDir() + "/moving_square.vwk"}));
  std::vector<std::string> operators = exampleOperators;
  operators.insert(operators.end(), {"Anchor Shift", "Textured Square"});
  EXPECT_EQ(OperatorNames(), operators);
  EXPECT_EQ(Shown(), gain);

  // Track the moving square: frame 0 through the frame controls, Anchor Shift shown and made
  // current with its palette, its "Anchor" picker activated with the mouse, a position tracker
  // made and tracked forward to the end of the play range.
  ZPOperator* shift = FindOperator("Anchor Shift");
  ZPOperator* square = FindOperator("Textured Square");
  ASSERT_NE(shift, nullptr);
  ASSERT_NE(square, nullptr);
  ClickFrameControl(ZPFrameControlsPalette::kFirstFrame);
  EXPECT_EQ(CurrentFrame(), 0.0);
  DoubleClickOperatorRow("Anchor Shift");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(RunUntil([&] { return Shown() == shift && Rendered(); }));
  EXPECT_EQ(CurrentFrame(), 0.0);
  auto* anchor = dynamic_cast<ZPChannel2DPoint*>(ChannelBase(shift, "Anchor"));
  auto* path = dynamic_cast<ZPChannel2DPoint*>(ChannelBase(square, "Center"));
  ASSERT_NE(anchor, nullptr);
  ASSERT_NE(path, nullptr);
  auto* shiftControls = dynamic_cast<ZPAutoLayoutPalette*>(shift->FindPalette(1));
  ASSERT_NE(shiftControls, nullptr);
  ZPAutoLayoutPalette::LayoutItem* anchorItem = shiftControls->FindItem(*anchor);
  ASSERT_NE(anchorItem, nullptr);
  ASSERT_NE(anchorItem->GetTool(), nullptr);
  QWidget* picker = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    picker = ToolButton(shiftControls, anchorItem->GetTool());
    return picker && picker->isVisible();
  }));
  qt_input::Click(picker, qt_input::Middle(picker));
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_EQ(app_->GetToolManager()->GetCurrentTool(), anchorItem->GetTool());
  ZPTrackerPalette* tracker = views_->GetTrackerPalette();
  ASSERT_NE(tracker, nullptr);
  ASSERT_TRUE(RunUntil([&] {
    return tracker->Get_Context() == anchorItem->GetTool()->GetTrackerContext();
  }));
  // Animate on, so that the tracked positions key the anchor.
  ClickFrameControl(ZPFrameControlsPalette::kAnimate);
  ASSERT_NE(*app_->GetPreferenceManager()->Animate, 0);
  // The Tracker window from the Window menu; "Track position", then "Track forward".
  if (!tracker->IsVisible()) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"Window", "Show Tracker"}));
  }
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_TRUE(tracker->IsVisible());
  KWPalette* trackerWindow = tracker->GetPalette();
  ASSERT_NE(trackerWindow, nullptr);
  auto trackerControl = [&](uint32_t id) {
    QWidget* widget = nullptr;
    EXPECT_TRUE(RunUntil([&] {
      KWItem* item = trackerWindow->FindItem(id);
      widget = item ? qt_input::ItemWidget(item) : nullptr;
      return widget && widget->isVisible() && widget->isEnabled();
    })) << id;
    return widget;
  };
  QWidget* trackPosition = trackerControl(kTrackerPosition);
  ASSERT_NE(trackPosition, nullptr);
  qt_input::Click(trackPosition, qt_input::Middle(trackPosition));
  app_->GetNotificationManager().ProcessNotifications();
  ZPTrackerNode* node = nullptr;
  ZPTracker* track = tracker->Next_Tracker(&node);
  ASSERT_NE(track, nullptr);
  // "Absolute" from the Apply popup with the keyboard, so that the anchor lands on the
  // square rather than moving by the square's motion from where it was.
  auto* apply = qobject_cast<QComboBox*>(trackerControl(kTrackerApply));
  ASSERT_NE(apply, nullptr);
  ASSERT_EQ(apply->currentIndex(), 0);
  apply->setFocus();
  qt_input::KeyClick(apply, Qt::Key_Down);
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(apply->currentText().toStdString(), "Absolute");
  EXPECT_EQ(track->absoluteApply, 1);
  QWidget* trackForward = trackerControl(kTrackerForward);
  ASSERT_NE(trackForward, nullptr);
  QWidget* stopForward = qt_input::ItemWidget(trackerWindow->FindItem(kTrackerStopForward));
  ASSERT_NE(stopForward, nullptr);
  // The stop button stands in for "Track forward" while the analysis runs (a short run may
  // end within the click's own events), and gives way to it again at the end.
  ShowWatcher stopShown;
  stopForward->installEventFilter(&stopShown);
  qt_input::Click(trackForward, qt_input::Middle(trackForward));
  ASSERT_TRUE(RunUntil([&] {
    return tracker->Is_Analyzing() == 0 && trackForward->isVisible() && !stopForward->isVisible();
  }));
  stopForward->removeEventFilter(&stopShown);
  EXPECT_TRUE(stopShown.shown);
  for (int32_t t = 0; t <= 23; ++t) {
    SCOPED_TRACE(t);
    double x = 0.0, y = 0.0, cx = 0.0, cy = 0.0;
    anchor->GetPoint(t, &x, &y);
    path->GetPoint(t, &cx, &cy);
    EXPECT_NEAR(x, cx, 0.1);
    EXPECT_NEAR(y, cy, 0.1);
  }
  // The view is left at the last tracked frame, with the anchor tracker's search box drawn
  // round the square's place in the shift's input (its reference box stays at frame 0's
  // place): the shift holds the square itself still at its target, so the search box lies
  // where the square was taken from.
  EXPECT_EQ(CurrentFrame(), 23.0);
  ASSERT_TRUE(RunUntil([&] { return Rendered(); }));
  {
    const double f = CurrentFrame();
    double cx = 0.0, cy = 0.0, px = 0.0, py = 0.0;
    track->GetTrackPosition(f, &cx, &cy);
    path->GetPoint(f, &px, &py);
    EXPECT_NEAR(cx, px, 0.1);
    EXPECT_NEAR(cy, py, 0.1);
    const double w = track->GetTrackWidth(f), h = track->GetTrackHeight(f);
    ASSERT_GE(w, 8.0);
    Grab grab(Pane()->Gadget()->palette);
    // Whether something is drawn over the picture near document point (x, y).
    auto drawnAt = [&](double x, double y) {
      const Rgb beneath = EngineCentre(f, static_cast<int32_t>(x), static_cast<int32_t>(y));
      EXPECT_GE(beneath.r, 0);
      int32_t gx = 0, gy = 0;
      ToGrab(x, y, &gx, &gy);
      bool drawn = false;
      for (int32_t oy = -1; oy <= 1; ++oy)
        for (int32_t ox = -1; ox <= 1; ++ox)
          if (grab.Contains(gx + ox, gy + oy) && !Near(grab.At(gx + ox, gy + oy), beneath, 40))
            drawn = true;
      return drawn;
    };
    // Each corner of the search box is drawn; inside it, off its cross and the path that
    // comes in from the left, the picture shows through.
    for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
      SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
      EXPECT_TRUE(drawnAt(cx + dx * w / 2.0, cy + dy * h / 2.0));
      if (dy < 0) {
        EXPECT_FALSE(drawnAt(cx + dx * w / 8.0, cy - 3.0 * h / 8.0));
      }
    }
  }

  // The gain shown and made current again from the list, through its LUT.
  DoubleClickOperatorRow("Gain");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(RunUntil([&] { return Shown() == gain && Rendered(); }));
  EXPECT_EQ(View()->GetLut(), lutSlot);

  // A Save As onto a full disk says so and keeps the dirty state, the path and the list.
  const std::string saved = folder_ + "/saved.vwk";
  const std::vector<std::string> listedBefore = Recent();
  messages_.Clear();
  InjectFileFaultKW(kwFaultWrite, ENOSPC, 1);
  EXPECT_TRUE(ChooseWithFiles({"File", "Save Workspace As..."}, {saved}));
  InjectFileFaultKW(kwFaultWrite, 0, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{GetStringKW(kStrDiskFull)});
  EXPECT_NE(app_->IsWorkspaceDirty(), 0);
  EXPECT_EQ(app_->GetWorkspaceFullName(), example);
  EXPECT_EQ(Recent(), listedBefore);
  EXPECT_FALSE(std::filesystem::exists(saved));

  // Save As, Close, and back through the recent list: the same workspace and picture.
  GoToFrame(12);
  ASSERT_TRUE(ChooseWithFiles({"File", "Save Workspace As..."}, {saved}));
  EXPECT_EQ(app_->GetWorkspaceFullName(), saved);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
  EXPECT_EQ(Recent()[0], saved);
  ASSERT_TRUE(RunUntil([&] { return Rendered(); }));
  const Picture before = Shown640x360();
  const std::string text = WorkspaceText("before.vwk");
  ASSERT_TRUE(ChooseWithFiles({"File", "Close Workspace"}, {}));
  EXPECT_EQ(app_->GetWorkspaceFullName(), "");
  EXPECT_EQ(Shown(), nullptr);
  ASSERT_TRUE(ChooseWithFiles({"File", "Recent Workspaces", saved.c_str()}, {}));
  EXPECT_EQ(app_->GetWorkspaceFullName(), saved);
  ASSERT_TRUE(RunUntil([&] { return Shown() != nullptr; }));
  EXPECT_EQ(OperatorNames(), operators);
  ChannelHeader* greenBack = Channel(FindOperator("Gain"), "Green Gain");
  ASSERT_NE(greenBack, nullptr);
  const ChannelData* key = GetKeyframe(greenBack, 24);
  ASSERT_NE(key, nullptr);
  EXPECT_NEAR(key->value, green24, 1e-9);
  auto* anchorBack = dynamic_cast<ZPChannel2DPoint*>(ChannelBase(FindOperator("Anchor Shift"), "Anchor"));
  ASSERT_NE(anchorBack, nullptr);
  auto* pathBack =
      dynamic_cast<ZPChannel2DPoint*>(ChannelBase(FindOperator("Textured Square"), "Center"));
  ASSERT_NE(pathBack, nullptr);
  for (int32_t t = 0; t <= 23; ++t) {
    double x = 0.0, y = 0.0, bx = 0.0, by = 0.0;
    pathBack->GetPoint(t, &x, &y);
    anchorBack->GetPoint(t, &bx, &by);
    EXPECT_NEAR(bx, x, 0.1) << t;
    EXPECT_NEAR(by, y, 0.1) << t;
  }
  EXPECT_EQ(View()->GetLut(), lutSlot);
  GoToFrame(12);
  EXPECT_EQ(WorkspaceText("after.vwk"), text);
  EXPECT_TRUE(ShowsEngineFrame(12));
  EXPECT_TRUE(RunUntil([&] { return Rendered() && Shown640x360() == before; }));
  Shot("8-reopened");

  // A recent workspace whose file has gone, chosen while the open workspace has unsaved
  // changes: the message and the entry dropped, without a question about saving first; the
  // open workspace keeps its changes.
  const std::string gone = folder_ + "/gone.vwk";
  std::filesystem::copy_file(saved, gone);
  ASSERT_TRUE(ChooseWithFiles({"File", "Open Workspace..."}, {gone}));
  ASSERT_EQ(Recent()[0], gone);
  ASSERT_TRUE(ChooseWithFiles({"File", "Recent Workspaces", saved.c_str()}, {}));
  ASSERT_EQ(app_->GetWorkspaceFullName(), saved);
  ASSERT_TRUE(RunUntil([&] { return Shown() != nullptr; }));
  ZPOperator* open = Shown();
  std::filesystem::remove(gone);
  const std::vector<std::string> listed = Recent();
  ASSERT_EQ(listed[1], gone);
  ChannelHeader* blue = Channel(FindOperator("Gain"), "Blue Gain");
  ASSERT_NE(blue, nullptr);
  const double unsaved = 0.75;
  ASSERT_NE(InsertKeyframe(blue, 30, kKeyTagValue, &unsaved, 0), nullptr);
  FindOperator("Gain")->ChannelChanged(blue, 1);
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_NE(app_->IsWorkspaceDirty(), 0);
  messages_.Clear();
  ASSERT_TRUE(ChooseWithFiles({"File", "Recent Workspaces", gone.c_str()}, {}));
  std::string message = GetStringKW(kStrCannotOpen);
  message.replace(message.find("%s"), 2, gone);
  EXPECT_EQ(Messages(), std::vector<std::string>{message});
  std::vector<std::string> dropped = listed;
  dropped.erase(dropped.begin() + 1);
  dropped.push_back("");
  EXPECT_EQ(Recent(), dropped);
  EXPECT_EQ(qt_input::FindMenuAction({"File", "Recent Workspaces", gone.c_str()}), nullptr);
  EXPECT_EQ(app_->GetWorkspaceFullName(), saved);
  EXPECT_EQ(Shown(), open);
  EXPECT_NE(app_->IsWorkspaceDirty(), 0);
  EXPECT_NE(GetKeyframe(blue, 30), nullptr);

  // File > Quit ends the loop as `vandrel` runs it; the private temporary folder goes with
  // the application.
  const std::string temp = TempFolderZP();
  ASSERT_FALSE(temp.empty());
  ASSERT_TRUE(std::filesystem::is_directory(temp));
  // The unsaved change is asked about in the save-changes dialog, and let go.
  static int32_t saveQuestions = 0;
  saveQuestions = 0;
  const KWModalHook previousHook = SetModalHookKW([](KWCPalette* dialog) {
    if (dynamic_cast<ZPExitDialog*>(dialog) == nullptr || dialog->GetPalette() == nullptr)
      return;
    ++saveQuestions;
    InjectGadgetEventKW(dialog->GetPalette()->FindItem(ZPExitDialog::kDontSaveGadget),
                        kKWReasonRelease, 0);
  });
  messages_.Clear();
  const bool chosen = ChooseWithFiles({"File", "Quit"}, {});
  SetModalHookKW(previousHook);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(saveQuestions, 1);
  EXPECT_TRUE(messages_.Entries().empty());
  EXPECT_TRUE(app_->QuitRequested());
  EndApplication();
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
