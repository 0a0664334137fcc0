// Keys typed into a palette's window on the offscreen platform reach its owner in the codes
// tools and palettes take.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <utility>
#include <vector>

#include "platform/kw/tag_item.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

using Keys = std::vector<std::pair<int32_t, uint32_t>>;

// Finds a visible top-level window by its exact title, or gives null; hidden windows with the same
// title are passed over.
QWidget* WindowTitled(const char* title) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == QLatin1String(title))
      return top;
  return nullptr;
}

TEST(PaletteWindowKeys, QtKeysReachTheOwnerTranslated) {
  KWCApplication app("PaletteKeysApp", 1);
  KWPalette* palette = InitPaletteKW("PaletteKeysProbe", nullptr);
  AddGadgetLabelKW(1, 0, 0, kKWItemButton, 2, "Button", nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  Keys keys;
  // The routine captures nothing, so it reaches the vector through the palette's user pointer.
  palette->user = &keys;
  palette->routine = [](KWPaletteEvent* event) {
    // Shift and Control pressed on their own come as key 0.
    if (event->type == kKWPalKey && event->key != 0)
      static_cast<Keys*>(event->palette->user)->emplace_back(event->key, event->modifiers);
    return 1;
  };
  const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
  ASSERT_EQ(DisplayPaletteKW(palette, description), 1);
  QWidget* window = WindowTitled("PaletteKeysProbe");
  ASSERT_NE(window, nullptr);

  QTest::keyClick(window, Qt::Key_Left, Qt::ShiftModifier);
  // The keypad Enter and Return below have codes of their own, and the keypad modifier is not
  // passed on.
  QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(window, Qt::Key_Return);
  // Control with C arrives as the lower-case letter, not as a control character, and carries two
  // qualifier bits.
  QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(window, Qt::Key_Escape);
  const Keys expected = {{kKWPalKeyLeft, kKWQualShift},
                         {kKWPalKeyEnter, 0},
                         {kKWPalKeyReturn, 0},
                         {'c', kKWQualControl | kKWKeyQualControl},
                         {kKWPalKeyEscape, 0}};
  // Comparing the whole list also checks the order and that each click is recorded once, though
  // keyClick sends both a press and a release.
  EXPECT_EQ(keys, expected);
  ClosePaletteKW(palette);
}

}  // namespace
