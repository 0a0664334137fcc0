// The composition palette in the application as `vandrel` starts it without a workspace (Qt's
// offscreen platform), on a composition made with File > New Composition and a PNG added with
// the layer list's Add Layer: a key of the layer's position dragged in the curve editor moves
// the rendered layer and the motion path drawn in the view; the background colour taken with
// the palette's colour picker from the view, the info palette reading the picked pixel's
// levels and alpha; the colour picker opened from the background swatch labels its fields.
// Every layer added has its operator listed in the Workspace list and in Add Operator.
// After a key dragged and the drag undone, the saved workspace's frames are the same from
// File > Render, from vandrel-render, in the view and played from memory by Render to RAM.

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/output_info.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/color_picker.h"
#include "palettes/document_info.h"
#include "palettes/monitor_palettes.h"
#include "palettes/operator_picker.h"
#include "palettes/output_settings_dlg.h"
#include "palettes/view_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/bitmap_image_qt.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/axis.h"
#include "timeline/buttoned_chan_editor.h"
#include "timeline/chan_editor_gad.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

using composite_app::ClickItem;
using composite_app::ItemOf;

using started_app::Grab;
using started_app::Rgb;
using started_app::Text;

using composite_app::kComposite;
using composite_app::kAddLayerGadget;
using composite_app::kLayerListPalette;
using composite_app::kAddOperatorGadget;
// The composition palette and its gadgets.
using composite_app::kCompositionPalette;
using composite_app::kBackgroundSwatch;
using composite_app::kPickerButton;
using composite_app::kCurvePlot;
// The layer's picture: one opaque colour.
constexpr Rgb kLayerColour{230, 60, 40};
constexpr int32_t kLayerWidth = 120;
constexpr int32_t kLayerHeight = 80;

using composite_app::PixelOf;

class CompositeCurvesAppTest : public composite_app::CompositeAppTest {
 protected:
  // A new composition with one layer, the PNG, as a user makes them.
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    NewComposition();
    ASSERT_FALSE(HasFatalFailure());
    AddPictureLayer("layer.png", kLayerWidth, kLayerHeight, [](int32_t, int32_t, uint8_t* p) {
      p[0] = kLayerColour.r;
      p[1] = kLayerColour.g;
      p[2] = kLayerColour.b;
      p[3] = 255;
    });
    ASSERT_FALSE(HasFatalFailure());
    position_ = dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(Channel("~1/~1")));
    ASSERT_NE(position_, nullptr) << "no layer was added";
    ASSERT_NO_FATAL_FAILURE(FindCompositionPalette());
  }

  // The composition palette, whose curves are the current layer's.
  void FindCompositionPalette() {
    composition_ = dynamic_cast<ZPViewPalette*>(comp_->FindPalette(kCompositionPalette));
    ASSERT_NE(composition_, nullptr);
    ASSERT_TRUE(RunUntil([&] { return composition_->GetPalette() != nullptr; }));
  }

  ChannelHeader* Channel(const char* path) const {
    return GetChannelFromPath(comp_->RootChannel(), path, nullptr, comp_->RootChannel(), nullptr,
                              nullptr);
  }

  // A document point of the view in the pane's palette (grab and pointer coordinates).
  QPoint PalettePoint(double x, double y) const {
    Pane()->GetView()->DoctoViewCoords(&x, &y);
    return QPoint(Pane()->Gadget()->left + Pane()->GetRect().left + static_cast<int32_t>(x),
                  Pane()->Gadget()->top + Pane()->GetRect().top + static_cast<int32_t>(y));
  }

  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      app_->DeliverTick();
      RunJobsKW();
    }
  }

  // Drags the key of the curve editor's current curve at (`frame`, `value`) up by the pixels
  // of about 60 composition pixels and right by about 4 frames, with the mouse.
  void DragKey(double frame, double value, ZPChanEditorGad** editorOut, QPoint* toOut,
               int32_t* upOut) {
    KWItem* plot = ItemOf(composition_->GetPalette(), kCurvePlot);
    ASSERT_NE(plot, nullptr);
    auto* editor = dynamic_cast<ZPChanEditorGad*>(plot->gadget);
    ASSERT_NE(editor, nullptr);
    QWidget* plotWidget = qt_input::ItemWidget(plot);
    ASSERT_NE(plotWidget, nullptr);
    // The key's place in the plot: its bitmap sits at (1, 1) in the item.
    const QPoint from(1 + static_cast<int32_t>(std::lround(editor->GetPlot().left +
                                                           editor->XAxis().Transform(frame))),
                      1 + static_cast<int32_t>(std::lround(editor->YAxis().Transform(value))));
    ASSERT_TRUE(plotWidget->rect().contains(from)) << from.x() << ", " << from.y();
    const int32_t up = std::max(8, static_cast<int32_t>(std::lround(
                                       60.0 * std::fabs(editor->YAxis().Scale()))));
    const int32_t right = std::max(4, static_cast<int32_t>(std::lround(
                                          4.0 * std::fabs(editor->XAxis().Scale()))));
    const QPoint to = from + QPoint(right, -up);
    ASSERT_TRUE(plotWidget->rect().contains(to)) << to.x() << ", " << to.y();
    qt_input::Press(plotWidget, from);
    for (int step = 1; step <= 4; ++step)
      qt_input::MoveHeld(plotWidget, from + (to - from) * step / 4);
    qt_input::Release(plotWidget, to);
    Settle();
    *editorOut = editor;
    *toOut = to;
    *upOut = up;
  }

  ZPChannel2DPoint* position_ = nullptr;
  ZPViewPalette* composition_ = nullptr;
};

TEST_F(CompositeCurvesAppTest, AKeyDraggedInTheCurveEditorMovesTheLayerAndItsMotionPath) {
  // The layer keyed to move right over frames 0 to 20.
  ZPChannel& x = position_->GetX();
  ZPChannel& y = position_->GetY();
  x.InsertKeyframe(0, 200.0, 1, 0, 0);
  x.InsertKeyframe(20, 450.0, 1, 0, 0);
  y.InsertKeyframe(0, 150.0, 1, 0, 0);
  y.InsertKeyframe(20, 150.0, 1, 0, 0);
  comp_->ChannelChanged(position_, 1);
  Settle();
  ASSERT_NE(x.GetKeyframe(20), nullptr);

  ZPChanEditorGad* editor = nullptr;
  QPoint to;
  int32_t up = 0;
  ASSERT_NO_FATAL_FAILURE(DragKey(20.0, 450.0, &editor, &to, &up));

  // The channel follows the pointer: the key has left frame 20 for a later one, its value
  // raised by the pixels dragged.
  EXPECT_EQ(x.GetKeyframe(20), nullptr);
  ChannelData* moved = x.GetNthKeyframe(1);
  ASSERT_NE(moved, nullptr);
  EXPECT_GT(moved->frame, 20);
  EXPECT_NEAR(moved->frame,
              editor->XAxis().InvTransform(to.x() - 1 - editor->GetPlot().left), 1.0);
  EXPECT_NEAR(moved->value, 450.0 + up / std::fabs(editor->YAxis().Scale()),
              1.0 / std::fabs(editor->YAxis().Scale()) + 0.5);

  // The rendered layer stands centred on the new value at the new key's frame.
  {
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(moved->frame);
    ASSERT_TRUE(frame);
    const KWBitmap& bitmap = *frame->GetBitmap();
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t px = 0; px < bitmap.width; ++px)
      if (started_app::Near(PixelOf(bitmap, px, 150), kLayerColour, 2)) {
        if (first < 0) first = px;
        last = px;
      }
    ASSERT_GE(first, 0) << "no layer on row 150";
    EXPECT_NEAR((first + last + 1) / 2.0, moved->value, 1.0);
  }

  // The view (at frame 0) shows the path with the new key's hollow square on it, over the
  // black background: its corners are lit; where the key was, the path runs on but no square
  // is drawn any more.
  const double newX = moved->value;
  auto lit = [](const Rgb& c) { return c.r + c.g + c.b > 300; };
  ASSERT_TRUE(RunUntil([&] {
    Grab grab(views_->GetPanePalette(0));
    const QPoint at = PalettePoint(newX, 150.0);
    return grab.Contains(at.x() + 3, at.y() + 3) && lit(grab.At(at.x() - 3, at.y() - 3)) &&
           lit(grab.At(at.x() + 3, at.y() + 3)) && lit(grab.At(at.x() + 3, at.y() - 3));
  })) << "no key square at the new place in the view";
  Grab grab(views_->GetPanePalette(0));
  const QPoint old = PalettePoint(450.0, 150.0);
  EXPECT_FALSE(lit(grab.At(old.x() - 3, old.y() - 3))) << "a key square where the key was";
  EXPECT_TRUE(lit(grab.At(old.x(), old.y()))) << "the path does not run through the old place";

  // The drag is one undo step: the key is back at frame 20.
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  ChannelData* back = x.GetKeyframe(20);
  ASSERT_NE(back, nullptr);
  EXPECT_DOUBLE_EQ(back->value, 450.0);
  EXPECT_EQ(x.GetNthKeyframe(2), nullptr);
}

// Every pixel of an 8-bit picture, RGBA row by row.
std::vector<uint8_t> PixelsOf(const KWBitmap& bitmap) {
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.data + int64_t{y} * bitmap.rowBytes;
    pixels.insert(pixels.end(), row, row + 4 * int64_t{bitmap.width});
  }
  return pixels;
}

// A PNG's pixels as PixelsOf gives them; empty when it cannot be read.
std::vector<uint8_t> PixelsOfFile(const std::string& path) {
  KWImageFileInfo info{};
  if (!GetImageFileInfoKW(path.c_str(), &info)) return {};
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, info.width, info.height);
  if (!bitmap) return {};
  std::vector<uint8_t> pixels;
  if (ReadImageFileKW(path.c_str(), bitmap)) pixels = PixelsOf(*bitmap);
  FreeBitmapKW(bitmap);
  return pixels;
}

// How many pixels of a picture file differ from where a view at 100% shows them (the picture
// under the title strip is not compared); -1 when the file cannot be read.
int32_t DifferingFromFile(ZPView& view, const std::string& path) {
  KWImageFileInfo info{};
  const std::vector<uint8_t> file = PixelsOfFile(path);
  KWNativeBitmap* display = view.GetDisplayBitmap();
  if (file.empty() || !display || !GetImageFileInfoKW(path.c_str(), &info)) return -1;
  KWRectT<int32_t> title;
  view.GetTitleRect(&title);
  int32_t differ = 0;
  for (int32_t y = 0; y < info.height; ++y)
    for (int32_t x = 0; x < info.width; ++x) {
      double vx = x;
      double vy = y;
      view.DoctoViewCoords(&vx, &vy);
      const auto px = static_cast<int32_t>(std::floor(vx));
      const auto py = static_cast<int32_t>(std::floor(vy));
      if (px < 0 || py < title.top + title.height || px >= display->width ||
          py >= display->height)
        continue;
      const uint8_t* shown = NativePixelAddressKW(display, px, py);
      const uint8_t* rgba = file.data() + (int64_t{y} * info.width + x) * 4;
      if (shown[2] != rgba[0] || shown[1] != rgba[1] || shown[0] != rgba[2]) ++differ;
    }
  return differ;
}

// The render dialog of File > Render as a user runs it: Process pressed with the mouse, the
// run watched until the dialog closes itself. The output it rendered.
ZPOutputInfo* gRendered = nullptr;

void RunRenderDialog(KWCPalette* palette) {
  auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
  if (!dialog) return;
  gRendered = dialog->GetOutputInfo();
  QWidget* process =
      qt_input::ItemWidget(dialog->GetPalette()->FindItem(ZPOutputSettingsDlg::kProcessButton));
  ASSERT_NE(process, nullptr);
  qt_input::Click(process, qt_input::Middle(process));
  for (int32_t i = 0; i < 5000 && dialog->GetPalette(); ++i) RunJobsKW();
}

TEST_F(CompositeCurvesAppTest, AfterAKeyIsDraggedAndUndoneRenderViewerAndVandrelRenderAgree) {
  // Three layers, each over the last, added with Add Layer: the red picture in the middle; a
  // larger sky cut by a shape drawn on it with the shape tool, which hides the red picture's
  // left part and leaves its right part showing; and a badge with clear pixels around a disc,
  // keyed to move right across both over frames 0 to 20.
  const double w = width_;
  const double h = height_;
  const int32_t skyWidth = width_ * 3 / 4;
  const int32_t skyHeight = height_ * 7 / 10;
  AddPictureLayer("sky.png", skyWidth, skyHeight, [&](int32_t px, int32_t py, uint8_t* p) {
    composite_app::SkyPixel(skyWidth, skyHeight, px, py, p);
  });
  ASSERT_FALSE(HasFatalFailure());
  DrawMask({{0.2 * w, 0.25 * h}, {0.56 * w, 0.2 * h}, {0.5 * w, 0.75 * h}, {0.24 * w, 0.7 * h}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Masks(2).size(), 1u) << "no shape was drawn on the sky";
  ASSERT_TRUE(Masks(2)[0]->IsClosed());
  app_->GetToolManager()->SetCurrentTool(nullptr);
  constexpr int32_t kBadge = 100;
  AddPictureLayer("badge.png", kBadge, kBadge, [](int32_t px, int32_t py, uint8_t* p) {
    composite_app::BadgePixel(kBadge / 2.0, kBadge / 2.0, kBadge * 0.45, px, py, p);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(comp_->GetNumConnections(), 3);
  auto* badge = dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(Channel("~3/~1")));
  ASSERT_NE(badge, nullptr);
  const double row = std::round(0.45 * h);
  ZPChannel& x = badge->GetX();
  ZPChannel& y = badge->GetY();
  x.InsertKeyframe(0, 200.0, 1, 0, 0);
  x.InsertKeyframe(20, 450.0, 1, 0, 0);
  y.InsertKeyframe(0, row, 1, 0, 0);
  y.InsertKeyframe(20, row, 1, 0, 0);
  comp_->ChannelChanged(badge, 1);
  Settle();

  // The badge's key dragged in the curve editor (which shows the current layer, the badge) and
  // the drag undone: every frame is as it was before the drag.
  ASSERT_NO_FATAL_FAILURE(FindCompositionPalette());
  ZPChanEditorGad* editor = nullptr;
  QPoint to;
  int32_t up = 0;
  ASSERT_NO_FATAL_FAILURE(DragKey(20.0, 450.0, &editor, &to, &up));
  ASSERT_EQ(x.GetKeyframe(20), nullptr) << "the key was not dragged";
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  ASSERT_NE(x.GetKeyframe(20), nullptr);
  ASSERT_EQ(Masks(2).size(), 1u);

  // Each layer shows where it should at frame 0: the sky over the red picture inside the shape,
  // the red picture right of the shape, the badge's disc over both.
  {
    KWCShdPtr<ZPBitmapCacheEntry> frame = Render(0.0);
    ASSERT_TRUE(frame);
    const KWBitmap& b = *frame->GetBitmap();
    const auto at = [&](double px, double py) {
      return PixelOf(b, static_cast<int32_t>(px), static_cast<int32_t>(py));
    };
    EXPECT_TRUE(started_app::Near(at(0.5 * w + 50, 0.5 * h + 10), kLayerColour, 2))
        << "no red picture right of the shape: " << Text(at(0.5 * w + 50, 0.5 * h + 10));
    EXPECT_FALSE(started_app::Near(at(0.5 * w - 40, 0.5 * h + 10), kLayerColour, 30))
        << "the red picture is over the sky";
    EXPECT_TRUE(started_app::Near(at(200.0, row), Rgb{230, 190, 50}, 2))
        << "no badge: " << Text(at(200.0, row));
  }

  // Saved, rendered with File > Render, and rendered by vandrel-render from the saved file.
  const std::string work = folder_ + "/work";
  std::filesystem::create_directories(work);
  const std::string saved = work + "/curves.vwk";
  files_.files = {saved};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Save Workspace As..."}));
  ASSERT_TRUE(std::filesystem::exists(saved));
  gRendered = nullptr;
  KWModalHook previousHook = SetModalHookKW(&RunRenderDialog);
  KWRecordingSink messages;
  KWMessageSink* previousMessages = SetMessageSinkKW(&messages);
  const bool chosen = qt_input::ChooseMenuItem({"File", "Render..."});
  SetMessageSinkKW(previousMessages);
  SetModalHookKW(previousHook);
  ASSERT_TRUE(chosen);
  ASSERT_NE(gRendered, nullptr);
  const std::filesystem::path output(gRendered->GetClip()->outputFile);
  const std::vector<std::string> rendered =
      composite_app::FilesOf(output.parent_path().string(), output.stem().string());
  ASSERT_GT(rendered.size(), 18u) << output;
  const std::string command = std::string("'") + VANDREL_RENDER_EXE + "' -o '" + folder_ +
                              "/cli.####.png' '" + saved + "' > '" + folder_ +
                              "/cli.log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<std::string> cli = composite_app::FilesOf(folder_, "cli");
  ASSERT_EQ(cli.size(), rendered.size());
  for (size_t i = 0; i < rendered.size(); ++i)
    EXPECT_TRUE(PixelsOfFile(rendered[i]) == PixelsOfFile(cli[i])) << rendered[i];

  // The viewer shows those frames: the frame it rendered for each is the one written.
  ZPView* view = Pane()->GetView();
  ASSERT_NE(view, nullptr);
  ZPViewPlayer* player = view->GetPlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
  for (int32_t frame = 0; frame <= 18; ++frame) {
    if (frame > 0) {
      ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Next Frame"}));
    }
    if (frame % 9 != 0) continue;
    ASSERT_TRUE(RunUntil([&] {
      return std::lround(view->GetCurrentFrame()) == frame && !player->GetPendingRequest() &&
             !player->GetRenderingRequest();
    })) << "frame " << frame;
    ZPResultDesc shown(KWTimeValue{0.0, 0.0});
    view->SetupResultDesc(shown, comp_, 0.0, 0);
    shown.SetDoNotProcess(true);
    comp_->GetResult(nullptr, shown);
    const KWCShdPtr<ZPBitmapCacheEntry> entry = shown.GetBitmapPacket();
    ASSERT_TRUE(entry && entry->GetBitmap()) << "the view rendered no frame " << frame;
    ASSERT_EQ(entry->GetBitmap()->type, kwBitmapRGBA8);
    EXPECT_TRUE(PixelsOf(*entry->GetBitmap()) ==
                PixelsOfFile(rendered[static_cast<size_t>(frame)]))
        << "the view does not show frame " << frame << " as File > Render wrote it";
  }

  // File > Render to RAM plays those frames as File > Render wrote them (the view is at 100%):
  // stopped with Escape and stepped to each with the Time menu.
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render to RAM"}));
  ZPView* memory = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    memory = views_->GetCurrentView();
    char title[1024] = {};
    if (memory)
      memory->GetTitle(title, sizeof title);
    return memory != view && std::string(title).find("frames in memory") != std::string::npos;
  }));
  // Typed to the main window, as the player's own tests do: under a window manager a busy
  // machine may not have handed the keyboard back from the menu yet.
  ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Escape, {}, qt_input::MainWindow()));
  ASSERT_TRUE(RunUntil([&] { return !memory->IsPlaying(); }));
  ASSERT_DOUBLE_EQ(memory->GetZoom(), 1.0);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
  for (int32_t frame = 0; frame <= 18; ++frame) {
    if (frame > 0) {
      ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Next Frame"}));
    }
    app_->GetNotificationManager().ProcessNotifications();
    if (frame % 9 != 0) continue;
    EXPECT_EQ(DifferingFromFile(*memory, rendered[static_cast<size_t>(frame)]), 0)
        << "Render to RAM does not show frame " << frame << " as File > Render wrote it";
  }
}

// The names of the rows a list of the workspace shows.
std::vector<std::string> RowNames(ZPFoldEntryListManager* manager) {
  std::vector<std::string> names;
  if (!manager) return names;
  for (int32_t row = 0; row < manager->UnfoldedCount(); ++row)
    names.push_back(manager->GetList()->GetEntryName(manager->GetEntry(row)));
  return names;
}

bool ListsEveryLayer(const std::vector<std::string>& names) {
  for (const char* name : {"layer.png", "second.png", "third.png"})
    if (std::count(names.begin(), names.end(), name) != 1) return false;
  return true;
}

// The rows the layer list's Add Operator dialog offered; the user cancels it.
std::vector<std::string> gPickerRows;

TEST_F(CompositeCurvesAppTest, EveryLayerAddedIsListedInTheWorkspace) {
  // Two more pictures added with the layer list's Add Layer, one at a time.
  KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 8, 8);
  ASSERT_NE(picture, nullptr);
  for (const char* name : {"second.png", "third.png"})
    ASSERT_EQ(WriteImageFileKW((folder_ + "/" + name).c_str(), picture, FindFormatKW("PNG")), 1);
  FreeBitmapKW(picture);
  auto* list = dynamic_cast<ZPViewPalette*>(comp_->FindPalette(kLayerListPalette));
  ASSERT_NE(list, nullptr);
  for (const char* name : {"second.png", "third.png"}) {
    files_.files = {folder_ + "/" + name};
    ClickItem(ItemOf(list->GetPalette(), kAddLayerGadget));
    Settle();
  }

  WSListPalette* palette = views_->GetWorkspaceListPalette();
  ASSERT_NE(palette, nullptr);
  if (!palette->IsVisible()) {
    ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  ASSERT_TRUE(RunUntil([&] { return palette->IsVisible() && palette->GetListManager(); }));
  Settle();
  std::vector<std::string> names;
  EXPECT_TRUE(RunUntil([&] {
    names = RowNames(palette->GetListManager());
    return ListsEveryLayer(names);
  })) << ::testing::PrintToString(names);

  // The layer list's Add Operator offers them too.
  gPickerRows.clear();
  KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
    auto* picker = dynamic_cast<ZPOperatorPickerDlg*>(dialog);
    if (!picker) return;
    gPickerRows = RowNames(picker->GetManager());
    ClickItem(ItemOf(picker->GetPalette(), ZPOperatorPickerDlg::kCancel));
  });
  ClickItem(ItemOf(list->GetPalette(), kAddOperatorGadget));
  SetModalHookKW(previous);
  EXPECT_TRUE(ListsEveryLayer(gPickerRows)) << ::testing::PrintToString(gPickerRows);
}

TEST_F(CompositeCurvesAppTest, TheBackgroundPickedFromTheViewColoursTheCompositionAndReadsOpaque) {
  ZPInfoPalette* info = dynamic_cast<ZPInfoPalette*>(views_->GetMonitorPalette(kPaletteInfo, 0));
  ASSERT_NE(info, nullptr);
  if (!info->IsVisible()) {
    ASSERT_NE(info->GetMenuItem(), nullptr);
    ChooseMenuItemKW(info->GetMenuItem());
  }
  ASSERT_TRUE(
      RunUntil([&] { return info->IsVisible() && info->GetGadget(ZPInfoPalette::kRGBA); }));

  // The picker's button on the composition palette, showing its eyedropper, then a press on
  // the layer in the view.
  for (const std::string& missing : IconsNotLoadedKW())
    EXPECT_EQ(missing.find("/13000.png"), std::string::npos) << "no image on the picker's button";
  ClickItem(ItemOf(composition_->GetPalette(), kPickerButton));
  ZPTool* picker = app_->GetToolManager()->GetCurrentTool();
  ASSERT_NE(picker, nullptr);
  double cx = 0.0;
  double cy = 0.0;
  position_->GetPoint(0.0, &cx, &cy);
  QWidget* paneWidget = qt_input::ItemWidget(Pane()->Gadget());
  ASSERT_NE(paneWidget, nullptr);
  qt_input::Press(paneWidget, PanePoint(cx, cy));
  // While the button is held the info palette reads the opaque pixel: its levels and an alpha
  // of 255, or 100 % in percent.
  auto* values =
      static_cast<InfoColorValuesData*>(info->GetGadget(ZPInfoPalette::kRGBA)->customData);
  ASSERT_NE(values, nullptr);
  InfoColorValuesData levels = *values;
  levels.percent = 0;
  std::string texts[4];
  ASSERT_EQ(InfoColorValuesTexts(levels, texts), 4);
  EXPECT_EQ(texts[0], "R: " + std::to_string(kLayerColour.r));
  EXPECT_EQ(texts[1], "G: " + std::to_string(kLayerColour.g));
  EXPECT_EQ(texts[2], "B: " + std::to_string(kLayerColour.b));
  EXPECT_EQ(texts[3], "A: 255");
  InfoColorValuesData percent = *values;
  percent.percent = 1;
  InfoColorValuesTexts(percent, texts);
  EXPECT_EQ(texts[3], "A: 100%");
  qt_input::Release(paneWidget, PanePoint(cx, cy));
  Settle();

  // The background is the layer's colour: the composition renders it around the layer.
  auto* background = dynamic_cast<ZPChannelFolderRGBColor*>(ZPChannelBase::FromHeader(
      Channel("~399999999/~7")));
  ASSERT_NE(background, nullptr);
  KWFloatRGB colour;
  background->GetColor(0.0, colour);
  EXPECT_TRUE(started_app::Near({static_cast<int>(std::lround(colour.red * 255)),
                                 static_cast<int>(std::lround(colour.green * 255)),
                                 static_cast<int>(std::lround(colour.blue * 255))},
                                kLayerColour))
      << colour.red << " " << colour.green << " " << colour.blue;
  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(0.0);
  ASSERT_TRUE(frame);
  const Rgb corner = PixelOf(*frame->GetBitmap(), 2, 2);
  EXPECT_TRUE(started_app::Near(corner, kLayerColour)) << Text(corner);
}

// Brightness as the W3C weighs it (0 .. 255); text reads on its ground from a difference of 125.
int Brightness(const Rgb& c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

TEST_F(CompositeCurvesAppTest, TheCurveListsCurrentEntryReadsOnItsRow) {
  KWItem* listItem = ItemOf(composition_->GetPalette(), kCurvePlot + 1);
  ASSERT_NE(listItem, nullptr);
  auto* list = dynamic_cast<ZPButtonedChanEditor::CurveListGadget*>(listItem->gadget);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->GetEntryCount(), 2);
  QWidget* widget = qt_input::ItemWidget(listItem);
  ASSERT_NE(widget, nullptr);
  // A click on the second entry's text makes it the current one.
  const int32_t rowHeight = list->GetRowHeight();
  const int32_t textLeft = ZPButtonedChanEditor::CurveEntry::kTextOffset;
  qt_input::Click(widget, QPoint(textLeft + 6, rowHeight + rowHeight / 2));
  Settle();
  ASSERT_EQ(list->GetCurEntryId(), 1);

  Grab grab(GrabWidgetQt(widget));
  ASSERT_TRUE(grab.Valid());
  // The row's colour is the one under the row's left end, before its icon; the text is what
  // differs from it right of the icon.
  const Rgb row = grab.At(1, rowHeight + 1);
  int strongest = 0;
  Rgb text = row;
  for (int32_t y = rowHeight; y < 2 * rowHeight - 2; ++y)
    for (int32_t x = textLeft; x < widget->width() - 4; ++x) {
      if (!grab.Contains(x, y)) continue;
      const Rgb c = grab.At(x, y);
      const int difference = std::abs(Brightness(c) - Brightness(row));
      if (difference > strongest) {
        strongest = difference;
        text = c;
      }
    }
  EXPECT_GE(strongest, 125) << "text " << Text(text) << " on the row " << Text(row);
}

// What the colour picker showed: each numeric field's label, found left of it on its row.
std::vector<std::string> gFieldLabels;

TEST_F(CompositeCurvesAppTest, TheColourPickerOfTheBackgroundSwatchLabelsItsFields) {
  KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
    KWPalette* window = dialog->GetPalette();
    for (uint32_t id = kPickerRedInt; id <= kPickerValue; ++id) {
      const KWItem* field = window->FindItem(id);
      if (!field || (field->flags & kKWItemHidden)) continue;
      std::string label = "(none)";
      for (const auto& item : window->GetItems())
        if (item->kind == kKWItemLabel && !(item->flags & kKWItemHidden) &&
            item->left + item->width <= field->left &&
            item->top < field->top + field->height && field->top < item->top + item->height)
          label = item->label;
      gFieldLabels.push_back(label);
    }
    ClickItem(window->FindItem(kPickerCancel));
  });
  ClickItem(ItemOf(composition_->GetPalette(), kBackgroundSwatch));
  SetModalHookKW(previous);
  // The picker opens showing percentages of red, green and blue.
  EXPECT_EQ(gFieldLabels, (std::vector<std::string>{"Red", "Green", "Blue"}));
}

}  // namespace
