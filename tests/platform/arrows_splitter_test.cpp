// Number fields' arrows and splitters in a real window, used with the mouse: a click on an
// arrow steps its field once, a drag a step a pixel within the field's range as one edit, and
// a value typed into the field reaches the owner through the arrows; a splitter dragged
// sideways widens the items on its left and narrows those on its right, its own widget going
// on with the drag.

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "platform/kw/tag_item.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/ui/splitter.h"

namespace {

struct Report {
  uint32_t id;
  uint32_t reason;
  double value;
};
std::vector<Report> gReports;

class ArrowsSplitterTest : public ::testing::Test {
 protected:
  void Open(const char* title) {
    palette_->title = title;
    title_ = title;
    palette_->routine = [](KWPaletteEvent* event) {
      if (event->type == kKWPalGadget && event->item != nullptr)
        gReports.push_back({event->item->id, event->reason, event->item->value});
      return int32_t{1};
    };
    const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
    ASSERT_EQ(DisplayPaletteKW(palette_, description), 1);
  }
  void TearDown() override {
    gReports.clear();
    if (palette_ != nullptr)
      ClosePaletteKW(palette_);
    DeliverPeriodicEventsKW();  // frees the closed record
  }
  template <class T = QWidget>
  T* WidgetOf(uint32_t id, const char* child = nullptr) const {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->windowTitle() == QString::fromUtf8(title_)) {
        auto* widget = window->findChild<QWidget*>(QString::number(id));
        if (widget != nullptr && child != nullptr)
          return widget->findChild<T*>(QString::fromUtf8(child));
        return qobject_cast<T*>(widget);
      }
    return nullptr;
  }
  // One mouse event at `global` on the screen (the widget moves, the screen does not).
  static void Send(QWidget* widget, QEvent::Type type, QPoint global, Qt::MouseButton button,
                   Qt::MouseButtons held) {
    const QPointF local = widget->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
  }

  KWCApplication app_{"ArrowsSplitterApp", 1};
  KWPalette* palette_ = nullptr;
  const char* title_ = "";
};

TEST_F(ArrowsSplitterTest, ArrowsStepTheirFieldByClickAndDragAndCarryTypedValues) {
  InitPaletteKW("Arrows", nullptr);
  const TagItem intTags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 20}, {TAG_DONE, 0}};
  KWItem* count = AddGadgetLabelKW(1, 0, 0, kKWItemInteger, 2, "", intTags);
  const TagItem countArrows[] = {{kKWTagTarget, 1}, {TAG_DONE, 0}};
  KWItem* countStep =
      AddGadgetLabelKW(2, kKWPlaceRightOf, -1, kKWItemArrows, 1, "", countArrows);
  const double low = 0.0;
  const double high = 10.0;
  const double tenth = 0.1;
  const TagItem realTags[] = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&low)},
                              {kKWTagRealMax, reinterpret_cast<uintptr_t>(&high)},
                              {kKWTagDigits, 2},
                              {TAG_DONE, 0}};
  KWItem* amount = AddGadgetLabelKW(3, kKWPlaceBelow, 1, kKWItemReal, 2, "", realTags);
  const TagItem amountArrows[] = {
      {kKWTagTarget, 3}, {kKWTagStep, reinterpret_cast<uintptr_t>(&tenth)}, {TAG_DONE, 0}};
  KWItem* amountStep =
      AddGadgetLabelKW(4, kKWPlaceRightOf, -1, kKWItemArrows, 1, "", amountArrows);
  palette_ = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_TRUE(count && countStep && amount && amountStep);
  EXPECT_EQ(ArrowsTargetKW(countStep), count);
  EXPECT_EQ(FieldArrowsKW(amount), amountStep);
  SetCurrentPaletteKW(palette_);
  SetGadgetValueKW(2, 5.0);  // the owner shows a value through the arrows
  SetCurrentPaletteKW(nullptr);
  EXPECT_EQ(count->intValue, 5);
  Open("Arrows");

  auto* up = WidgetOf<QAbstractButton>(2, "up");
  auto* down = WidgetOf<QAbstractButton>(2, "down");
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  const QPoint upAt = up->mapToGlobal(up->rect().center());
  Send(up, QEvent::MouseButtonPress, upAt, Qt::LeftButton, Qt::LeftButton);
  Send(up, QEvent::MouseButtonRelease, upAt, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(count->intValue, 6);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0].id, 2u);
  EXPECT_EQ(gReports[0].reason, kKWReasonRelease);
  EXPECT_EQ(gReports[0].value, 6.0);

  // Dragged down: a step a pixel once the drag starts, stopping at the field's minimum, and
  // no click at the release.
  gReports.clear();
  const QPoint downAt = down->mapToGlobal(down->rect().center());
  Send(down, QEvent::MouseButtonPress, downAt, Qt::LeftButton, Qt::LeftButton);
  Send(down, QEvent::MouseMove, downAt + QPoint(0, 4), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(count->intValue, 2);
  Send(down, QEvent::MouseMove, downAt + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(count->intValue, 0);
  Send(down, QEvent::MouseButtonRelease, downAt + QPoint(0, 40), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(count->intValue, 0);
  ASSERT_EQ(gReports.size(), 4u);
  EXPECT_EQ(gReports.front().reason, kKWReasonPress);
  EXPECT_EQ(gReports[1].reason, kKWReasonDrag);
  EXPECT_EQ(gReports.back().reason, kKWReasonRelease);
  EXPECT_EQ(gReports.back().value, 0.0);

  // A real field steps in tenths; a typed value goes to the owner as the arrows' value.
  gReports.clear();
  auto* tenthUp = WidgetOf<QAbstractButton>(4, "up");
  ASSERT_NE(tenthUp, nullptr);
  tenthUp->click();
  EXPECT_DOUBLE_EQ(amount->value, 0.1);
  auto* field = WidgetOf<QDoubleSpinBox>(3);
  ASSERT_NE(field, nullptr);
  field->setValue(4.25);
  emit field->editingFinished();
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_EQ(gReports[1].id, 4u);
  EXPECT_DOUBLE_EQ(gReports[1].value, 4.25);
}

TEST_F(ArrowsSplitterTest, ASplitterMovesTheBorderAndKeepsItsWidget) {
  InitPaletteKW("Splitter", nullptr);
  const TagItem wide[] = {{kKWTagWidth, 100}, {kKWTagHeight, 40}, {TAG_DONE, 0}};
  KWItem* left = AddGadgetLabelKW(1, 0, 0, kKWItemLabel, 2, "left", wide);
  const TagItem splitterTags[] = {{kKWTagWidth, 5},
                                  {kKWTagHeight, 40},
                                  {kKWTagSplitLeft, 1},
                                  {kKWTagSplitRight, 3},
                                  {TAG_DONE, 0}};
  KWItem* splitter =
      AddGadgetLabelKW(2, kKWPlaceRightOf, -1, kKWItemSplitter, 0, "", splitterTags);
  KWItem* right = AddGadgetLabelKW(3, kKWPlaceRightOf, -1, kKWItemLabel, 2, "right", wide);
  palette_ = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_TRUE(left && splitter && right);
  Open("Splitter");
  QWidget* bar = WidgetOf(2);
  ASSERT_NE(bar, nullptr);
  const int32_t rightLeft = right->left;

  const QPoint grip = bar->mapToGlobal(bar->rect().center());
  Send(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
  Send(bar, QEvent::MouseMove, grip + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(WidgetOf(2), bar);
  // Past the right item's least width: it stops there.
  Send(bar, QEvent::MouseMove, grip + QPoint(200, 0), Qt::NoButton, Qt::LeftButton);
  Send(bar, QEvent::MouseButtonRelease, grip + QPoint(200, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(right->width, kKWSplitMinWidth);
  EXPECT_EQ(left->width, 100 + 100 - kKWSplitMinWidth);
  EXPECT_EQ(right->left, rightLeft + 100 - kKWSplitMinWidth);
  EXPECT_EQ(WidgetOf(1)->width(), left->width);
  EXPECT_EQ(WidgetOf(3)->x(), right->left);
  ASSERT_FALSE(gReports.empty());
  EXPECT_EQ(gReports.back().id, 2u);
  EXPECT_EQ(gReports.back().reason, kKWReasonRelease);
}

}  // namespace
