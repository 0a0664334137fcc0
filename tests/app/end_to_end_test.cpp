// The application as a user works with it: started as `vandrel` starts it without a
// workspace, driven through its menus, keys and file dialogs on Qt's offscreen platform, and
// checked on what its viewer pane shows. Along the way the user cancels a dialog, saves onto
// a disk that fails, and picks a recent workspace whose file has gone.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "display/display_generator.h"
#include "display/view_lut.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/files.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/cache_entry.h"
#include "render/result_desc.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/time_manager.h"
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
    pane_ = views_->GetViewerPane(0);
    ASSERT_NE(pane_, nullptr);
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

  ZPView* View() const { return pane_->GetView(); }
  ZPOperator* Shown() const {
    const ZPRouteDesc* route = View() ? View()->GetRoute() : nullptr;
    return route ? route->GetOperator() : nullptr;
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
  std::string WorkspaceText(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    app_->GetScriptManager()->SaveWorkspace(path.c_str());
    return ReadFile(path);
  }

  // Where document point (x, y) of the view lies in the grab of the pane's palette.
  void ToGrab(double x, double y, int32_t* gx, int32_t* gy) const {
    View()->DoctoViewCoords(&x, &y);
    *gx = pane_->Gadget()->left + pane_->GetRect().left + static_cast<int32_t>(x);
    *gy = pane_->Gadget()->top + pane_->GetRect().top + static_cast<int32_t>(y);
  }
  bool Rendered() const {
    ZPViewPlayer* player = View() ? View()->GetPlayer() : nullptr;
    return player && !player->GetPendingRequest() && !player->GetRenderingRequest();
  }
  // The colour at the centre of the 640 × 360 picture.
  Rgb Centre() const {
    if (!View())
      return {-1, -1, -1};
    Grab grab(pane_->Gadget()->palette);
    int32_t gx = 0, gy = 0;
    ToGrab(320, 180, &gx, &gy);
    return grab.Contains(gx, gy) ? grab.At(gx, gy) : Rgb{-1, -1, -1};
  }
  Picture Shown640x360() const {
    Picture picture;
    if (!View())
      return picture;
    Grab grab(pane_->Gadget()->palette);
    KWRectT<int32_t> title;
    View()->GetTitleRect(&title);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    ToGrab(0, 0, &left, &top);
    ToGrab(640, 360, &right, &bottom);
    const int32_t paneLeft = pane_->Gadget()->left + pane_->GetRect().left;
    const int32_t paneTop = pane_->Gadget()->top + pane_->GetRect().top;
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
  // quality, and turns it into display pixels through the view's LUT.
  Rgb EngineCentre(double frame) const {
    ZPOperator* op = Shown();
    if (!op)
      return {-1, -1, -1};
    ZPResultDesc request(KWTimeValue{frame, 24.0});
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
    const uint32_t pixel = GetNativePixelKW(display.get(), bitmap->width / 2, bitmap->height / 2);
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

  // With VANDREL_SCREENSHOTS naming a folder (scripts/screenshots runs the test on a real X
  // server), the main window is saved there as `name`.png once the view has rendered.
  void Shot(const char* name) {
    const char* folder = std::getenv("VANDREL_SCREENSHOTS");
    if (!folder || !*folder)
      return;
    RunUntil([&] { return !View() || Rendered(); });
    QMainWindow* window = qt_input::MainWindow();
    ASSERT_NE(window, nullptr);
    const QString path = QString::fromStdString(std::string(folder) + "/" + name + ".png");
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
  }

  ZPViewPane* pane_ = nullptr;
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

  // An edit of Red Gain as a palette's slider makes it, then Ctrl+Z on the main window: the
  // channel and the pixels are back exactly.
  ChannelHeader* red = Channel(gain, "Red Gain");
  ASSERT_NE(red, nullptr);
  const Rgb centre0 = Centre();
  const double red0 = GetChannelValue(red, 0, 0);
  ZPUndoManager* undo = app_->GetUndoManager();
  undo->StartUndoSequence();
  static_cast<ZPChannelBase*>(red)->AddChannelToUndo("Red Gain", 0);
  for (double value : {0.8, 0.5}) {
    NewInsertKeyframe(red, 0, value);
    gain->ChannelChanged(red, value == 0.5 ? 1 : 0);
    app_->GetNotificationManager().ProcessNotifications();
  }
  undo->EndUndoSequence("Red Gain");
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_TRUE(ShowsEngineFrame(0));
  Shot("3-red-gain");
  EXPECT_FALSE(Near(Centre(), centre0, 3)) << Text(centre0);
  qt_input::KeyClick(qt_input::MainWindow(), Qt::Key_Z, Qt::ControlModifier);
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(GetChannelValue(red, 0, 0), red0);
  EXPECT_TRUE(RunUntil([&] { return Rendered() && Shown640x360() == opened; }));
  Shot("4-undo");

  // File > Import Workspace brings the moving square's operators, kinds of the application
  // folder's tracking plug-in, beside the gain.
  const std::vector<std::string> exampleOperators = OperatorNames();
  ASSERT_TRUE(ChooseWithFiles({"File", "Import Workspace..."},
                              {TrackingAppDir() + "/moving_square.vwk"}));
  std::vector<std::string> operators = exampleOperators;
  operators.insert(operators.end(), {"Anchor Shift", "Textured Square"});
  EXPECT_EQ(OperatorNames(), operators);
  EXPECT_EQ(Shown(), gain);

  // A change to save: a key of Green Gain added at frame 12, shown there.
  GoToFrame(12);
  ChannelHeader* green = Channel(gain, "Green Gain");
  ASSERT_NE(green, nullptr);
  const double quarter = 0.25;
  ASSERT_NE(InsertKeyframe(green, 12, kKeyTagValue, &quarter, 0), nullptr);
  gain->ChannelChanged(green, 1);
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(CurrentFrame(), 12.0);
  EXPECT_TRUE(ShowsEngineFrame(12));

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
  ChannelHeader* greenBack = Channel(Shown(), "Green Gain");
  ASSERT_NE(greenBack, nullptr);
  const ChannelData* key = GetKeyframe(greenBack, 12);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->value, 0.25);
  GoToFrame(12);
  EXPECT_EQ(WorkspaceText("after.vwk"), text);
  EXPECT_TRUE(ShowsEngineFrame(12));
  EXPECT_TRUE(RunUntil([&] { return Rendered() && Shown640x360() == before; }));
  Shot("8-reopened");

  // A recent workspace whose file has gone: the message, the entry dropped, the open
  // workspace untouched.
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
  EXPECT_EQ(app_->IsWorkspaceDirty(), 0);

  // File > Quit ends the loop as `vandrel` runs it; the private temporary folder goes with
  // the application.
  const std::string temp = TempFolderZP();
  ASSERT_FALSE(temp.empty());
  ASSERT_TRUE(std::filesystem::is_directory(temp));
  ASSERT_TRUE(ChooseWithFiles({"File", "Quit"}, {}));
  EXPECT_TRUE(app_->QuitRequested());
  EndApplication();
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
