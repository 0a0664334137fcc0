// The cell editor's line edit over a gadget in a real palette window (offscreen): typed keys
// reach the model, the model's changes show in the line edit, and the keys the model decides
// on (Return, Escape, Pause) go to it.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kw/tag_item.h"
#include "platform/ui/application.h"
#include "platform/ui/cell_editor.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/main_window_qt.h"
#include "platform/ui/palette.h"

namespace {

// Answers each event with 1 and draws nothing, so what the tests see in the gadget comes from the
// cell editor alone.
int32_t WidgetPlain(KWCustomEvent*) { return 1; }

// Copies each accepted text into a std::string, so it can be checked after the editor's buffer is
// gone. Cancels are only counted.
struct WidgetHeard : KWCCellEditor::Listener {
  void CellValueChanged(const char*, const char* newText) override { accepted.push_back(newText); }
  void CellValueCanceled(const char*, const char*) override { ++cancelled; }
  std::vector<std::string> accepted;
  int cancelled = 0;
};

class KeyEditor : public KWCCellEditor {
 public:
  using KWCCellEditor::KWCCellEditor;
  // Keys that reached the model, in order of arrival.
  std::vector<int32_t> keys;

 protected:
  // Records the key before the base class acts on it, so a key that ends the edit, such as Return,
  // is still logged.
  int32_t OnKey(int32_t key, uint32_t qualifiers) override {
    keys.push_back(key);
    return KWCCellEditor::OnKey(key, qualifiers);
  }
};

// Puts one 160 by 40 custom gadget into a displayed palette. The gadget's widget is fetched only
// after DisplayPaletteKW has succeeded, and the tests build their editors on top of it.
class CellEditorWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPaletteKW("Cells", nullptr);
    const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&WidgetPlain)},
                            {kKWTagWidth, 160},
                            {kKWTagHeight, 40},
                            {TAG_DONE, 0}};
    item_ = AddGadgetLabelKW(1, 0, 0, kKWItemCustom, 2, "", tags);
    palette_ = EndPaletteKW(0, nullptr, nullptr);
    ASSERT_NE(item_, nullptr);
    palette_->title = "Cells";
    const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
    ASSERT_EQ(DisplayPaletteKW(palette_, description), 1);
    gadget_ = ItemWidgetQt(item_);
    ASSERT_NE(gadget_, nullptr);
  }
  void TearDown() override {
    ClosePaletteKW(palette_);
    DeliverPeriodicEventsKW();
  }
  // Searches the gadget's children at every depth and gives null when there is no line edit, so it
  // serves to check both that one appears and that it is gone.
  QLineEdit* Edit() const { return gadget_->findChild<QLineEdit*>(); }
  // sendEvent delivers at once, so the model and the widget can be checked on the next line. The
  // line edit inserts `text`; keys such as Left or Return leave it empty.
  static void Key(QWidget* widget, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
  }

  // Declared first, so it is built before the other members and outlives TearDown. Qt widgets need
  // a live application.
  KWCApplication app_{"CellEditorApp", 1};
  KWPalette* palette_ = nullptr;
  KWItem* item_ = nullptr;
  QWidget* gadget_ = nullptr;
};

TEST_F(CellEditorWidgetTest, TheLineEditFollowsTheModelAndHandsItTheKeys) {
  WidgetHeard heard;
  KeyEditor editor(item_, &heard, 1, 0);
  // The clip covers the whole gadget, so the 100 by 15 edit at (10, 5) keeps its full geometry.
  const KWRectT<int32_t> clip{0, 0, 160, 40};
  ASSERT_EQ(editor.CreateCellEditor(10, 5, 100, 15, "1 +", &clip), 1);
  QLineEdit* edit = Edit();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("1 +"));
  EXPECT_EQ(edit->geometry(), QRect(10, 5, 100, 15));
  EXPECT_EQ(edit->cursorPosition(), 3);

  // Typing goes in at the end, where the cursor starts: two characters after position 3 put the
  // caret at 5.
  Key(edit, Qt::Key_Space, QStringLiteral(" "));
  Key(edit, Qt::Key_2, QStringLiteral("2"));
  EXPECT_EQ(editor.GetValue(), "1 + 2");
  KWTextEditorProperties caret;
  editor.GetTextEditorProperties(&caret);
  EXPECT_EQ(caret.cursorPosition, 5);

  // The model's changes show; the cursor counts bytes in the model, characters in the widget.
  editor.SetValue("\xC3\xA9 * x");
  // The accented letter takes two bytes, so byte 5, just before the x, is character 4 in the
  // widget. One step left is character 3, which is byte 4.
  editor.SetTextEditorProperties({5, 5, 5});
  EXPECT_EQ(edit->text(), QString::fromUtf8("\xC3\xA9 * x"));
  EXPECT_EQ(edit->cursorPosition(), 4);
  Key(edit, Qt::Key_Left);
  editor.GetTextEditorProperties(&caret);
  EXPECT_EQ(caret.cursorPosition, 4);

  // Pause comes first because Return ends the edit. The typed characters and Left are absent from
  // the list: the line edit handled those itself.
  Key(edit, Qt::Key_Pause);
  Key(edit, Qt::Key_Return);
  EXPECT_EQ(editor.keys, (std::vector<int32_t>{kKWPalKeyPause, kKWPalKeyReturn}));
  EXPECT_FALSE(editor.IsEditing());
  EXPECT_EQ(heard.accepted, (std::vector<std::string>{"\xC3\xA9 * x"}));
  // No event loop runs here, so the pending deferred deletes are carried out by hand before
  // looking for the line edit again.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Edit(), nullptr);
}

TEST_F(CellEditorWidgetTest, EscapeGivesTheEditUp) {
  WidgetHeard heard;
  KWCCellEditor editor(item_, &heard, 0, 0);
  ASSERT_EQ(editor.CreateCellEditor(0, 0, 80, 15, "a", nullptr), 1);
  // Searched from the window down, so the test does not depend on which widget is the line edit's
  // parent.
  QLineEdit* edit = gadget_->window()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  Key(edit, Qt::Key_Escape);
  EXPECT_EQ(heard.cancelled, 1);
  EXPECT_TRUE(heard.accepted.empty());
}

}  // namespace
