// Custom items that ask for hover moves follow the pointer with no button held in a real
// window: the move reaches the item's custom function as a drag while it is not pressed, and a
// cursor the function sets shows at once. Other custom items see no such moves.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "platform/kw/tag_item.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

struct Move {
  int32_t id;
  int32_t x;
  int32_t y;
  int32_t pressed;
};
std::vector<Move> gMoves;
std::vector<int32_t> gPaletteMoves;

// Records drags and, over its right half, asks for the size-all cursor.
int32_t Follow(KWCustomEvent* event) {
  if (event->code == kKWCustomDrag) {
    gMoves.push_back({static_cast<int32_t>(event->item->id), event->x, event->y,
                      event->item->pressed});
    SetItemCursorKW(event->item, event->x >= event->item->width / 2 ? kKWCursorSizeAll
                                                                      : kKWCursorArrow);
  }
  return 1;
}

class HoverMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMoves.clear();
    gPaletteMoves.clear();
    InitPaletteKW("Hover", nullptr);
    const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&Follow)},
                            {kKWTagWidth, 40},
                            {kKWTagHeight, 30},
                            {TAG_DONE, 0}};
    follower_ = AddGadgetLabelKW(1, 0, 0, kKWItemCustom, 2, "", tags);
    plain_ = AddGadgetLabelKW(2, kKWPlaceBelow, -1, kKWItemCustom, 2, "", tags);
    palette_ = EndPaletteKW(0, nullptr, nullptr);
    ASSERT_NE(follower_, nullptr);
    ASSERT_NE(plain_, nullptr);
    SetItemHoverMovesKW(follower_, 1);
    palette_->title = "Hover";
    palette_->routine = [](KWPaletteEvent* event) {
      if (event->type == kKWPalMouseMove)
        gPaletteMoves.push_back(event->x);
      return int32_t{1};
    };
    const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
    ASSERT_EQ(DisplayPaletteKW(palette_, description), 1);
  }
  void TearDown() override {
    ClosePaletteKW(palette_);
    DeliverPeriodicEventsKW();  // frees the closed record
  }
  QWidget* WidgetOf(int32_t id) const {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->windowTitle() == QLatin1String("Hover"))
        return window->findChild<QWidget*>(QString::number(id));
    return nullptr;
  }
  static void HoverAt(QWidget* widget, int32_t x, int32_t y) {
    const QPointF at(x, y);
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }

  KWCApplication app_{"HoverMovesApp", 1};
  KWPalette* palette_ = nullptr;
  KWItem* follower_ = nullptr;
  KWItem* plain_ = nullptr;
};

TEST_F(HoverMovesTest, AskingItemsGetHoverMovesAndShowTheirCursorOthersLeaveThemToThePalette) {
  QWidget* follows = WidgetOf(1);
  QWidget* plain = WidgetOf(2);
  ASSERT_NE(follows, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(follows->hasMouseTracking());
  EXPECT_FALSE(plain->hasMouseTracking());

  HoverAt(follows, 5, 6);
  HoverAt(follows, 30, 7);
  ASSERT_EQ(gMoves.size(), 2u);
  EXPECT_EQ(gMoves[0].id, 1);
  EXPECT_EQ(gMoves[0].x, 5);
  EXPECT_EQ(gMoves[0].y, 6);
  EXPECT_EQ(gMoves[1].x, 30);
  EXPECT_EQ(gMoves[1].pressed, 0);
  EXPECT_EQ(follows->cursor().shape(), Qt::SizeAllCursor);
  EXPECT_TRUE(gPaletteMoves.empty());

  HoverAt(plain, 5, 6);
  EXPECT_EQ(gMoves.size(), 2u);

  // Given up again, the item's widget no longer follows the pointer; a move that reaches the
  // record anyway goes to the palette as before.
  SetItemHoverMovesKW(follower_, 0);
  EXPECT_FALSE(follows->hasMouseTracking());
  HoverAt(follows, 5, 6);
  InjectPointerKW(palette_, kKWPointerMove, follower_->left + 5, follower_->top + 6, 0);
  EXPECT_EQ(gMoves.size(), 2u);
  EXPECT_EQ(gPaletteMoves.size(), 1u);
}

}  // namespace
