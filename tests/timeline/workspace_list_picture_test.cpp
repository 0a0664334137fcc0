// The workspace list as a person sees it: an operator with a branch, a folder, keyed,
// expression and time-remap channels, a disabled row, a selection, the current view's operator
// and a marquee, drawn with text measured but not drawn, against a reference picture; the same
// rows drawn at 24 and 16 bits.

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "channels/channel_engine.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/support/picture_compare.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"

namespace {

// The current view shows the operator of `route`; nothing else is current.
class ViewedListGad : public CountingListGad {
 public:
  using CountingListGad::CountingListGad;
  ZPRouteDesc* route = nullptr;

 protected:
  ZPRouteDesc* CurrentRoute() const override { return route; }
  ZPRouteDesc* CurrentViewRoute() const override { return route; }
  ChannelHeader* CurrentViewChannel() const override { return nullptr; }
};

// Icons need a Qt GUI application; the process's locale comes back when it goes.
class WorkspaceListPicture : public ListGadTest {
 protected:
  void SetUp() override {
    savedLocale_ = std::setlocale(LC_ALL, nullptr);
    static int argc = 1;
    static char name[] = "workspace-list-picture";
    static char* argv[] = {name, nullptr};
    qt_ = std::make_unique<QApplication>(argc, argv);
    ListGadTest::SetUp();
  }
  void TearDown() override {
    ListGadTest::TearDown();
    qt_.reset();
    std::setlocale(LC_ALL, savedLocale_.c_str());
  }

  // The fixture's picture: B feeds A; k keyed, e with an expression, p selected, t the
  // time-remap channel; the folder f and operator B show their enable boxes, f unavailable
  // and B's row disabled in this view.
  ViewedListGad& BuildScene() {
    b_ = Make(2, "B");
    b_->Channel(nullptr, "gain");
    t_ = a_->Channel(nullptr, "t");
    t_->SetRemapTime(1);
    InsertKeyframe(k_, 3, nullptr);
    e_->CreateExpression();
    a_->root.SetGetEnableGadget(1);
    b_->root.SetGetEnableGadget(1);
    f_->SetGetEnableGadget(1);
    f_->SetUnavailable(1);
    Feed(b_, a_, 1);
    Rebuild();
    manager_->UnfoldAll();
    manager_->SelectEntry(Entry(p_), false, false);
    manager_->SetEntryDisabled(Entry(&b_->root), true);

    auto gadget = std::make_unique<ViewedListGad>(nullptr, 1, *manager_);
    gadget->route = Entry(&a_->root)->GetOwnRouteDesc();
    gadget->ShowHierarchyLines(1);
    gadget->SetMarquee(150, 40, -60, 50);
    ViewedListGad& raw = *gadget;
    gadget_ = std::move(gadget);
    palette_ = InitPaletteKW("List", nullptr);
    const TagItem tags[] = {{kKWTagWidth, 220}, {kKWTagHeight, 12 * kRow + 2}, {TAG_DONE, 0}};
    gadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    return raw;
  }

  // The rows drawn into a bitmap of `depth`, as a redraw draws them before the copy.
  KWNativeBitmap* Rows(int32_t depth) {
    KWNativeBitmap* bitmap =
        AllocNativeBitmapKW(depth, gadget_->GetWidth() - 1, gadget_->GetHeight() - 1);
    if (bitmap != nullptr)
      gadget_->DrawRows(bitmap);
    return bitmap;
  }

  std::unique_ptr<QApplication> qt_;
  std::string savedLocale_;
  TreeOperator* b_ = nullptr;
  ZPChannelDouble* t_ = nullptr;
};

TEST_F(WorkspaceListPicture, RowsMatchTheReferenceAtEveryDepth) {
  ViewedListGad& gadget = BuildScene();
  KWItem* item = gadget.GetItem();
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->bitmap, nullptr);
  ASSERT_GE(manager_->UnfoldedCount(), 9);

  KWCustomEvent draw;
  draw.code = kKWCustomDraw;
  SendCustomEventKW(item, &draw);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(item->bitmap, "timeline/workspace_list.png"));

  // 24 bits draw the same pixels; 16 bits the same within one step of five bits where icons
  // blend.
  KWNativeBitmap* full = Rows(32);
  KWNativeBitmap* rgb = Rows(24);
  KWNativeBitmap* low = Rows(16);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(rgb, nullptr);
  ASSERT_NE(low, nullptr);
  int32_t differentRgb = 0;
  int32_t beyondOneStep = 0;
  for (int32_t y = 0; y < full->height; ++y)
    for (int32_t x = 0; x < full->width; ++x) {
      const uint32_t want = GetNativePixelKW(full, x, y);
      differentRgb += GetNativePixelKW(rgb, x, y) != want;
      const uint32_t got = GetNativePixelKW(low, x, y);
      for (int shift : {16, 8, 0}) {
        const int32_t a = static_cast<int32_t>((got >> shift) & 0xFF) >> 3;
        const int32_t b = static_cast<int32_t>((want >> shift) & 0xFF) >> 3;
        beyondOneStep += std::abs(a - b) > 1;
      }
    }
  EXPECT_EQ(differentRgb, 0);
  EXPECT_EQ(beyondOneStep, 0);
  FreeNativeBitmapKW(full);
  FreeNativeBitmapKW(rgb);
  FreeNativeBitmapKW(low);
}

// The current object's row shows its icon in place of the value: with text drawn, no ink
// after the icon where the value would be, while another channel's value has ink.
TEST_F(WorkspaceListPicture, TheCurrentObjectsRowShowsNoValue) {
  k_->SetHilightObject1(1);
  ViewedListGad& gadget = BuildScene();
  gadget.SetMarquee(0, 0, 0, 0);
  const int32_t previous = SetTextDrawingKW(1);
  KWNativeBitmap* rows = Rows(32);
  SetTextDrawingKW(previous);
  ASSERT_NE(rows, nullptr);
  const auto ink = [&](ChannelHeader* channel, int32_t skip) {
    ZPFoldEntry* entry = Entry(channel);
    KWCDrawInfo info(rows);
    ZPFoldEntryListGad::LineInfo line;
    EXPECT_TRUE(gadget.GetLineInfo(&info, entry, &line, false));
    const uint32_t background = GetNativePixelKW(rows, rows->width - 2, line.value.top + 8);
    int32_t count = 0;
    for (int32_t y = line.value.top + 1; y < line.value.top + line.value.height - 1; ++y)
      for (int32_t x = line.value.left + skip; x < line.value.left + line.value.width; ++x)
        count += x < rows->width && GetNativePixelKW(rows, x, y) != background;
    return count;
  };
  EXPECT_EQ(ink(k_, 12), 0);
  EXPECT_GT(ink(fk_, 12), 0);
  FreeNativeBitmapKW(rows);
}

}  // namespace
