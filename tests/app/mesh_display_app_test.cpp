// The running application (`vandrel` on the example workspace, Qt's offscreen platform): the
// test grid on the gain drawn in the mesh colour and switched with the Show Mesh item, and the
// shared-memory output restored from the settings holding the current view's frame.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/class_id.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/workspace.h"
#include "platform/kw/menu.h"
#include "platform/os/shared_memory.h"
#include "platform/ui/application.h"
#include "plugins/shm_framebuffer/shm_frame_layout.h"
#include "render/cache_entry.h"
#include "render/frame_buffer_manager.h"
#include "render/result_desc.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/operator_view.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

const ZPClassID kGainID("Gain", "Vandrel Sample Plug-ins");

class MeshDisplayAppTest : public started_app::StartedAppTest {
 protected:
  ZPOperatorView* CurrentGainView() {
    auto* view = dynamic_cast<ZPOperatorView*>(views_->GetCurrentView());
    ZPOperator* op = view ? view->GetOperator() : nullptr;
    const ZPOperatorDesc* desc = op ? op->GetOperatorDesc() : nullptr;
    return desc && desc->ClassID() == kGainID ? view : nullptr;
  }
  // Pixels of the client area in exactly the mesh colour.
  int32_t MeshPixels() {
    app_->PumpMessages();
    Grab grab(GrabAppClientAreaKW());
    if (!grab.Valid())
      return -1;
    const uint32_t colour = *app_->GetPreferenceManager()->MeshColor;
    const Rgb mesh{static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                   static_cast<int>(colour & 0xFF)};
    int32_t count = 0;
    for (int32_t y = 0; grab.Contains(0, y); ++y)
      for (int32_t x = 0; grab.Contains(x, y); ++x)
        count += started_app::Near(grab.At(x, y), mesh, 0) ? 1 : 0;
    return count;
  }
};

TEST_F(MeshDisplayAppTest, TheGridOnTheGainShowsAndHidesWithTheShowMeshItem) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return CurrentGainView() != nullptr; }));
  ZPOperatorView* view = CurrentGainView();
  const int32_t before = MeshPixels();
  ASSERT_GE(before, 0);

  // Building the mesh switches it on in the view showing the gain.
  Create_Mesh(view->GetOperator());
  EXPECT_TRUE(view->GetShowMesh());
  KWMenu* item = FindMenuItemKW(kOperatorViewMeshItem);
  ASSERT_NE(item, nullptr);
  // The 640 × 360 frame at its zoom holds a grid of 16 lines each way.
  ASSERT_TRUE(RunUntil([&] { return MeshPixels() > before + 1000; }));

  EXPECT_EQ(ChooseMenuItemKW(item), 1);
  EXPECT_FALSE(view->GetShowMesh());
  EXPECT_TRUE(RunUntil([&] { return MeshPixels() == before; }));

  EXPECT_EQ(ChooseMenuItemKW(FindMenuItemKW(kOperatorViewMeshItem)), 1);
  EXPECT_TRUE(view->GetShowMesh());
  EXPECT_TRUE(RunUntil([&] { return MeshPixels() > before + 1000; }));
}

// "FrameBufferName" names the shared-memory output in the settings the application starts
// with; the object is this test's own.
class FrameBufferAppTest : public started_app::StartedAppTest {
 protected:
  void BeforeStart(std::vector<std::string>*) override {
    name_ = "/vandrel-framebuffer-apptest-" + std::to_string(getpid());
    Remember("VANDREL_FRAMEBUFFER", name_.c_str());
    const std::filesystem::path settings = std::filesystem::path(folder_) / "vandrel";
    std::filesystem::create_directories(settings);
    std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
    std::ofstream(settings / "vandrel-settings.txt", std::ios::binary)
        << "// Tarvisk Zephal Database\r\n// Version 1.0\r\n\r\n"
           "\tZPClass ZPFrameBufferManager [0x00000001, 0x03272232, 0x1b9a7d78]\r\n"
           "FrameBufferName=Shared memory output\r\n\r\n";
  }

  std::string name_;
};

TEST_F(FrameBufferAppTest, TheObjectHoldsTheCurrentViewsFrameAfterStartUp) {
  ASSERT_NE(views_, nullptr);
  ZPFrameBufferManager* manager = views_->GetFrameBufferManager();
  ASSERT_TRUE(manager->HasDevice());
  EXPECT_STREQ(manager->GetFrameBufferName(), "Shared memory output");
  std::unique_ptr<KWSharedMemory> object = KWSharedMemory::Open(name_, 0);
  ASSERT_NE(object, nullptr);
  const auto* header = static_cast<const ShmFrameHeader*>(object->Data());
  const auto* pixels = static_cast<const uint8_t*>(object->Data()) + kShmFramePixelOffset;
  ASSERT_TRUE(RunUntil([&] {
    const uint64_t sequence =
        std::atomic_ref<const uint64_t>(header->sequence).load(std::memory_order_acquire);
    return views_->GetCurrentView() != nullptr && sequence > 0 && sequence % 2 == 0 &&
           header->width == 640;
  }));
  EXPECT_EQ(header->height, 360u);

  // The frame the current view shows, rendered again for the comparison.
  ZPView* view = views_->GetCurrentView();
  double offset = 0.0;
  ZPOperator* op = view->GetDisplayOperator(&offset);
  ASSERT_NE(op, nullptr);
  ZPResultDesc request(KWTimeValue{0.0, 0.0});
  view->SetupResultDesc(request, op, offset, 0);
  op->GetResult(nullptr, request);
  KWCShdPtr<ZPBitmapCacheEntry> frame = request.GetBitmapPacket();
  ASSERT_TRUE(frame);
  const KWBitmap* bitmap = frame->GetBitmap();
  ASSERT_EQ(bitmap->type, kwBitmapRGBA8);
  for (const auto& [x, y] : {std::pair{320, 180}, std::pair{0, 0}, std::pair{639, 359}}) {
    const uint8_t* rgba = bitmap->data + y * bitmap->rowBytes + x * 4;
    const uint8_t* bgra = pixels + y * header->rowBytes + x * 4;
    EXPECT_EQ(bgra[0], rgba[2]) << x << " " << y;
    EXPECT_EQ(bgra[1], rgba[1]) << x << " " << y;
    EXPECT_EQ(bgra[2], rgba[0]) << x << " " << y;
    EXPECT_EQ(bgra[3], rgba[3]) << x << " " << y;
  }
}

}  // namespace
