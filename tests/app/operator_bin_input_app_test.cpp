// The operator bin in the application started on the example workspace (Qt's offscreen
// platform), used with real clicks: a click on an operator button adds one operator through
// the panel the user clicked last, connected as that panel connects it, as one undo step; with
// no such panel the click says so; the favourites toggles are offered only when they can act,
// say while they wait for an operator button, and an operator button dragged onto the
// Favorites row becomes a favourite.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "palettes/operator_bin_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/env.h"
#include "platform/kw/user_message.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/input_context.h"
#include "viewer/view_manager.h"

namespace {

class OperatorBinInputAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    gain_ = ShownOperator();
    ASSERT_NE(gain_, nullptr);
    bin_ = views_->GetOperatorBinPalette();
    ASSERT_NE(bin_, nullptr);
    // The bin is open by default.
    ASSERT_TRUE(RunUntil([&] { return bin_->GetCategoryList() && Widget(kList); }));
    previousSink_ = SetMessageSinkKW(&messages_);
    // Favourites are written to the user's settings: these are the test's own.
    ASSERT_EQ(GetEnvKW().userFolder.rfind(folder_, 0), 0u) << GetEnvKW().userFolder;
  }
  void TearDown() override {
    SetMessageSinkKW(previousSink_);
    StartedAppTest::TearDown();
  }

  static constexpr uint32_t kList = BNOperatorBinPalette::kCategoryList;

  static QWidget* Widget(uint32_t id) { return qt_input::FindGadget(static_cast<int32_t>(id)); }
  bool Enabled(uint32_t id) {
    QWidget* widget = Widget(id);
    return widget && widget->isEnabled();
  }

  // A click on the category's row of the list.
  void ChooseCategory(const std::string& name) {
    BNCategoryListGad* list = bin_->GetCategoryList();
    const auto& categories = list->Model().Categories();
    int32_t row = -1;
    for (size_t i = 0; i < categories.size(); ++i)
      if (categories[i].name == name) row = static_cast<int32_t>(i);
    ASSERT_GE(row, 0) << name;
    qt_input::Click(Widget(kList),
                    QPoint(10, 2 + row * list->RowHeight() + list->RowHeight() / 2));
    ASSERT_EQ(list->Model().CurrentIndex(), row);
  }
  // The shown operator button labelled `label`, or null.
  static QPushButton* OperatorButton(const char* label) {
    for (uint32_t id = BNOperatorBinPalette::kFirstOperator;
         id <= BNOperatorBinPalette::kLastOperator; ++id) {
      auto* button = qt_input::FindGadget<QPushButton>(static_cast<int32_t>(id));
      if (button && button->text() == label) return button;
    }
    return nullptr;
  }
  void ClickButton(QWidget* button) {
    ASSERT_NE(button, nullptr);
    qt_input::Click(button, qt_input::Middle(button));
    for (int i = 0; i < 5; ++i) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  ZPOperator* Made(uint32_t id) { return app_->GetOperatorManager()->FindOperatorByID(id); }
  // The names of the favourites, as the Favorites category holds them.
  std::vector<std::string> Favorites() {
    std::vector<std::string> names;
    if (const BNCategory* favorites = bin_->GetCategoryList()->Model().Favorites())
      for (const BNOperatorItem& item : favorites->items) names.push_back(item.name);
    return names;
  }
  // The middle of the category's row in the list's widget.
  QPoint RowMiddle(const std::string& name) {
    BNCategoryListGad* list = bin_->GetCategoryList();
    const auto& categories = list->Model().Categories();
    for (size_t i = 0; i < categories.size(); ++i)
      if (categories[i].name == name)
        return QPoint(10, 2 + static_cast<int>(i) * list->RowHeight() + list->RowHeight() / 2 -
                              list->GetScroll());
    ADD_FAILURE() << "no category " << name;
    return QPoint();
  }

  ZPOperator* gain_ = nullptr;
  BNOperatorBinPalette* bin_ = nullptr;
  KWRecordingSink messages_;
  KWMessageSink* previousSink_ = nullptr;
};

// The example's Gain chosen in the Workspace list, then one click on the bin's Gain: one new
// gain fed by the chosen one, and Undo takes it away in one step.
TEST_F(OperatorBinInputAppTest, OneClickAddsOneOperatorAboveTheOneChosenInTheList) {
  WSListPalette* workspace = views_->GetWorkspaceListPalette();
  ASSERT_NE(workspace, nullptr);
  ZPFoldEntryListGad* rows = workspace->GetListGadget();
  ASSERT_NE(rows, nullptr);
  QWidget* rowsWidget = qt_input::ItemWidget(rows->GetGadget());
  ASSERT_NE(rowsWidget, nullptr);
  // Row 0 is the branch, row 1 its top operator: the Gain.
  qt_input::Click(rowsWidget, QPoint(60, rows->GetRowHeight() + rows->GetRowHeight() / 2));
  ASSERT_EQ(views_->GetCurrentInputContext(), rows->GetInputContext());
  // The row stands for the gain or for its use in the branch, as the list chooses.
  KWSTLList<ZPOperator*> chosen;
  rows->GetInputContext()->getOperators(chosen);
  KWSTLList<ZPOperatorReference*> uses;
  rows->GetInputContext()->getOperatorReferences(uses);
  for (ZPOperatorReference* use : uses) chosen.push_back(use->GetOperator());
  ASSERT_EQ(chosen.size(), 1u);
  ASSERT_EQ(chosen.front(), gain_);

  ChooseCategory("Color");
  const uint32_t next = app_->GetOperatorManager()->GetNextUniqueID();
  ClickButton(OperatorButton("Gain"));
  ZPOperator* made = Made(next);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Made(next + 1), nullptr) << "one click made more than one operator";
  ASSERT_NE(made->GetOperatorDesc(), nullptr);
  EXPECT_STREQ(made->GetOperatorDesc()->ClassName(), "Gain");
  EXPECT_EQ(gain_->IsParentOf(gain_, made), 1) << "the new gain is not fed by the chosen one";
  EXPECT_TRUE(messages_.Entries().empty());

  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  EXPECT_EQ(Made(next), nullptr);
  EXPECT_EQ(gain_->GetReferenceCount(), 1) << "the chosen gain's use did not come back";
}

// The Workspace list had the keyboard and is closed: no panel takes new operators, and a click
// on an operator button tells the user where to click instead of doing nothing.
TEST_F(OperatorBinInputAppTest, WithNoPanelToAddToAClickSaysWhereToClick) {
  WSListPalette* workspace = views_->GetWorkspaceListPalette();
  ASSERT_NE(workspace, nullptr);
  ZPFoldEntryListGad* rows = workspace->GetListGadget();
  ASSERT_NE(rows, nullptr);
  qt_input::Click(qt_input::ItemWidget(rows->GetGadget()), QPoint(60, rows->GetRowHeight() / 2));
  ASSERT_EQ(views_->GetCurrentInputContext(), rows->GetInputContext());
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Hide Workspace"}));
  ASSERT_EQ(views_->GetCurrentInputContext(), nullptr);

  ChooseCategory("Color");
  const uint32_t next = app_->GetOperatorManager()->GetNextUniqueID();
  ClickButton(OperatorButton("Gain"));
  EXPECT_EQ(Made(next), nullptr);
  const auto said = messages_.Entries();
  ASSERT_EQ(said.size(), 1u) << "the click did nothing the user could see";
  EXPECT_NE(said[0].text.find("Workspace list"), std::string::npos) << said[0].text;
}

// Add to Favorites is offered while an operator category shows; Remove from Favorites only
// while the favourites show and hold one the user added.
TEST_F(OperatorBinInputAppTest, TheFavouritesTogglesAreOfferedOnlyWhenTheyCanAct) {
  const uint32_t add = BNOperatorBinPalette::kAddToggle;
  const uint32_t remove = BNOperatorBinPalette::kRemoveToggle;
  ASSERT_TRUE(bin_->GetCategoryList()->Model().Current()->favorites);
  ASSERT_TRUE(bin_->GetCategoryList()->Model().Current()->items.empty());
  EXPECT_FALSE(Enabled(add));
  EXPECT_FALSE(Enabled(remove)) << "Remove from Favorites offered with no favourites";

  ChooseCategory("Color");
  EXPECT_TRUE(Enabled(add));
  EXPECT_FALSE(Enabled(remove));
  ClickButton(Widget(add));
  ASSERT_EQ(bin_->GetAddMode(), 1);
  ClickButton(OperatorButton("Gain"));
  EXPECT_EQ(bin_->GetAddMode(), 0);

  ChooseCategory("Favorites");
  ASSERT_NE(OperatorButton("Gain"), nullptr) << "Gain did not become a favourite";
  EXPECT_FALSE(Enabled(add));
  EXPECT_TRUE(Enabled(remove));
  ClickButton(Widget(remove));
  ASSERT_EQ(bin_->GetRemoveMode(), 1);
  ClickButton(OperatorButton("Gain"));
  EXPECT_EQ(OperatorButton("Gain"), nullptr);
  EXPECT_EQ(bin_->GetRemoveMode(), 0);
  EXPECT_FALSE(Enabled(remove)) << "Remove from Favorites offered after the last one went";
}

// Add to Favorites waits for the operator button clicked after it: while it waits, its own
// text says to click one and the operator buttons show the picking pointer; the click adds a
// favourite instead of an operator, and the toggle reads as before. Both toggles explain
// themselves in a tooltip.
TEST_F(OperatorBinInputAppTest, AddToFavoritesSaysItWaitsForAnOperatorButton) {
  ChooseCategory("Color");
  auto* add = qt_input::FindGadget<QPushButton>(BNOperatorBinPalette::kAddToggle);
  auto* remove = qt_input::FindGadget<QPushButton>(BNOperatorBinPalette::kRemoveToggle);
  ASSERT_NE(add, nullptr);
  ASSERT_NE(remove, nullptr);
  EXPECT_NE(add->toolTip().indexOf("operator button"), -1) << add->toolTip().toStdString();
  EXPECT_NE(remove->toolTip().indexOf("favorite"), -1) << remove->toolTip().toStdString();
  EXPECT_EQ(add->text().toStdString(), "Add to Favorites");
  QPushButton* gain = OperatorButton("Gain");
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->cursor().shape(), Qt::ArrowCursor);

  ClickButton(add);
  EXPECT_TRUE(add->isChecked());
  EXPECT_EQ(add->text().toStdString(), "Click an operator...")
      << "nothing but a shade tells that the bin waits for an operator";
  EXPECT_EQ(gain->cursor().shape(), Qt::PointingHandCursor)
      << "the operator buttons do not show that a click now picks a favourite";

  const uint32_t next = app_->GetOperatorManager()->GetNextUniqueID();
  ClickButton(gain);
  EXPECT_EQ(Made(next), nullptr) << "the click made an operator instead of a favourite";
  EXPECT_EQ(Favorites().back(), "Gain");
  EXPECT_FALSE(add->isChecked());
  EXPECT_EQ(add->text().toStdString(), "Add to Favorites");
  EXPECT_EQ(gain->cursor().shape(), Qt::ArrowCursor);

  // Remove from Favorites says the same while it waits.
  ChooseCategory("Favorites");
  ClickButton(remove);
  EXPECT_EQ(remove->text().toStdString(), "Click a favorite...");
  ClickButton(OperatorButton("Gain"));
  EXPECT_EQ(remove->text().toStdString(), "Remove from Favorites");
  EXPECT_TRUE(Favorites().empty() || Favorites().back() != "Gain");
}

// An operator button dragged with the mouse onto the Favorites row of the category list
// becomes a favourite, once, and makes no operator; dropped on another row it does nothing.
TEST_F(OperatorBinInputAppTest, AnOperatorButtonDraggedOntoFavoritesBecomesOne) {
  ChooseCategory("Color");
  QWidget* list = Widget(kList);
  ASSERT_NE(list, nullptr);
  const uint32_t next = app_->GetOperatorManager()->GetNextUniqueID();
  const std::vector<std::string> before = Favorites();

  struct Case {
    const char* row;
    bool added;
  };
  // The second drop onto Favorites finds Gain there already.
  const Case drops[] = {{"Color", false}, {"Favorites", true}, {"Favorites", true}};
  for (const Case& drop : drops) {
    QPushButton* gain = OperatorButton("Gain");
    ASSERT_NE(gain, nullptr);
    qt_input::DragThroughWindow(gain, qt_input::Middle(gain), list, RowMiddle(drop.row));
    for (int i = 0; i < 5; ++i) {
      app_->PumpMessages();
      RunJobsKW();
    }
    std::vector<std::string> expected = before;
    if (drop.added) expected.push_back("Gain");
    EXPECT_EQ(Favorites(), expected) << "dropped on " << drop.row;
    EXPECT_EQ(Made(next), nullptr) << "a drag made an operator";
    EXPECT_EQ(bin_->GetCategoryList()->Model().Current()->name, "Color")
        << "the drop changed the category shown";
  }
  ChooseCategory("Favorites");
  EXPECT_NE(OperatorButton("Gain"), nullptr);
}

}  // namespace
