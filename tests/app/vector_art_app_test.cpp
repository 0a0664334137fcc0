// File > Open Footage of a vector-art file in the running application: the file dialog gives
// the red-square artwork, the open-as choice plain footage, the import modes dialog a
// rasterised image, and the first pane then shows the red square on its transparent page.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdint>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "document/operator.h"
#include "document/output_info.h"
#include "document/route_desc.h"
#include "palettes/illustrator_import.h"
#include "platform/kwclass/job.h"
#include "platform/media/clip.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/palette.h"
#include "tests/app/screen_size_fixture.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

class VectorArtAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override { return {}; }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousFiles_ = SetFileDialogSinkKW(&files_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
    previousHook_ = SetModalHookKW(&Rasterise);
    gOutput = folder_ + "/square.png";
    gMode = 0;
  }
  void TearDown() override {
    SetModalHookKW(previousHook_);
    SetChoiceDialogSinkKW(previousChoice_);
    SetFileDialogSinkKW(previousFiles_);
    StartedAppTest::TearDown();
  }

  // The import modes dialog as a user answers it: the rasterised image, a PNG beside the test's
  // files, Process, and the dialog closes when the picture is written.
  static void Rasterise(KWCPalette* palette) {
    auto* dialog = dynamic_cast<ZPIllustratorImportModesDlg*>(palette);
    if (!dialog)
      return;
    // The "rasterise" button, clicked as a user clicks it, in a dialog whose items all show.
    if (QWidget* button = qt_input::FindGadget(ZPIllustratorImportModesDlg::kChoice502)) {
      gLayoutFaults = screen_size::LayoutFaults(button->window());
      qt_input::Click(button, qt_input::Middle(button));
    }
    gMode = dialog->GetMode();
    dialog->GetOutputInfo()->SetVideoFormat(FindFormatKW("PNG"));
    dialog->GetOutputInfo()->SetVideoOutputFile(gOutput.c_str());
    dialog->RunAction(ZPOutputSettingsDlg::kActionProcess);
    for (int i = 0; i < 1000 && dialog->processInProgress(); ++i)
      RunJobsKW();
    // A finished run closes the dialog as accepted; one that hangs is cancelled.
    if (dialog->processInProgress()) {
      dialog->RunAction(ZPOutputSettingsDlg::kActionStop);
      dialog->Close(0);
    }
  }

  ZPViewPane* Pane() const { return views_->GetViewerPane(0); }
  ZPView* View() const { return Pane() ? Pane()->GetView() : nullptr; }
  ZPOperator* Shown() const {
    const ZPRouteDesc* route = View() ? View()->GetRoute() : nullptr;
    return route ? route->GetOperator() : nullptr;
  }
  bool Rendered() const {
    ZPViewPlayer* player = View() ? View()->GetPlayer() : nullptr;
    return player && !player->GetPendingRequest() && !player->GetRenderingRequest();
  }
  // Where document point (x, y) of the view lies in the grab of the pane's palette.
  void ToGrab(double x, double y, int32_t* gx, int32_t* gy) const {
    View()->DoctoViewCoords(&x, &y);
    *gx = Pane()->Gadget()->left + Pane()->GetRect().left + static_cast<int32_t>(x);
    *gy = Pane()->Gadget()->top + Pane()->GetRect().top + static_cast<int32_t>(y);
  }

  static inline std::string gOutput;
  static inline int32_t gMode = 0;
  static inline std::vector<std::string> gLayoutFaults;
  ScriptedFileDialog files_;
  PlainFootageChoice choice_;
  KWFileDialogSink* previousFiles_ = nullptr;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWModalHook previousHook_ = nullptr;
};

TEST_F(VectorArtAppTest, OpenFootageOfArtworkShowsTheRedSquareInTheFirstPane) {
  files_.files = {std::string(VANDREL_SOURCE_DIR) + "/tests/data/square.ai"};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(gMode, kIllustratorRasterImage);
  // The window checks look at places on a screen of a common size; here only the items count.
  for (const std::string& fault : gLayoutFaults)
    if (fault.find("not inside the screen") == std::string::npos)
      ADD_FAILURE() << fault;
  ASSERT_TRUE(RunUntil([&] { return Shown() != nullptr && Rendered(); }));

  // The artwork is a 100-point page with a 50-point square in its middle, one pixel a point.
  const Rgb red{255, 0, 0};
  std::string wrong;
  auto check = [&] {
    wrong.clear();
    Grab grab(Pane()->Gadget()->palette);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    ToGrab(25, 25, &left, &top);
    ToGrab(75, 75, &right, &bottom);
    if (right - left != 50 || bottom - top != 50)
      return (wrong = "square spans " + std::to_string(right - left) + " x " +
                      std::to_string(bottom - top)),
             false;
    // Inside, red within 2 levels up to the edge pixels; the ring of pixels around it is
    // the background, nowhere near red.
    for (int32_t y = top - 1; y <= bottom; ++y)
      for (int32_t x = left - 1; x <= right; ++x) {
        if (!grab.Contains(x, y))
          return (wrong = "outside the grab"), false;
        const Rgb at = grab.At(x, y);
        const bool inside = x >= left && x < right && y >= top && y < bottom;
        if (inside != Near(at, red, 2)) {
          wrong = "(" + std::to_string(x - left) + ", " + std::to_string(y - top) + ") is " +
                  Text(at);
          return false;
        }
      }
    return true;
  };
  EXPECT_TRUE(RunUntil([&] { return Rendered() && check(); })) << wrong;
}

}  // namespace
