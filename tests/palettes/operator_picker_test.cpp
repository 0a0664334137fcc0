#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/chunk_writer.h"
#include "document/fold_entry_list_manager.h"
#include "document/route_desc.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/operator_picker.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

using Manager = ZPFoldEntryListManager;

// A composite "A" over the inputs "B" and "C" (C with a channel "k"), and a separate root "D".
class OperatorPickerRowsTest : public WorkspaceTreeTest {
 protected:
  void Build(bool aScopes) {
    a_ = Make(1, "A");
    b_ = Make(2, "B");
    c_ = Make(3, "C");
    d_ = Make(4, "D");
    k_ = c_->Channel(nullptr, "k");
    a_->scope = aScopes;
    Root(a_);
    Root(d_);
    Feed(b_, a_, 0);
    Feed(c_, a_, 1);
    Rebuild();
  }

  // The names of the rows that may be picked, in display order.
  std::vector<std::string> Enabled(Manager& m) {
    std::vector<std::string> names;
    for (ZPFoldEntry* e = m.GetNextEntry(nullptr, 0, 0); e; e = m.GetNextEntry(e, 0, 0)) {
      Manager::FoldEntryUI* ui = m.GetFoldEntryUI(e);
      if (ui && !ui->Has(Manager::kDisabled)) names.push_back(tree_->GetEntryName(e));
    }
    return names;
  }

  ZPFoldEntry* Row(Manager& m, TreeOperator* op, ChannelHeader* channel = nullptr) {
    return m.FindEntry(channel ? channel : &op->root, static_cast<ZPFoldEntry*>(nullptr));
  }

  AttachmentOwner owner_;
  TreeOperator* a_ = nullptr;
  TreeOperator* b_ = nullptr;
  TreeOperator* c_ = nullptr;
  TreeOperator* d_ = nullptr;
  ZPChannelDouble* k_ = nullptr;
};

TEST_F(OperatorPickerRowsTest, TheTargetAndItsConsumersAndChannelRowsAreDisabled) {
  Build(false);
  Manager m(*tree_, owner_);
  m.UnfoldAll();
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, nullptr, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"D", "A", "B", "C"}));
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, nullptr, true));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"D", "A", "B", "C", "k"}));
  // B feeds A: neither may become an input of B.
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, b_, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"D", "C"}));
}

TEST_F(OperatorPickerRowsTest, ScopesKeepPicksOnTheirSide) {
  Build(true);
  Manager m(*tree_, owner_);
  m.UnfoldAll();
  // Inside A's scope only B's siblings may be picked, and nothing may be imported.
  EXPECT_FALSE(MarkOperatorPickerRowsZP(m, b_, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"C"}));
  // Outside it, nothing inside the scope may be picked.
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, d_, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"A"}));
}

TEST_F(OperatorPickerRowsTest, ALayerButtonNamesItsOperatorOrNone) {
  Build(false);
  const std::string none = GetStringKW(5643);
  EXPECT_EQ(LayerItemButtonTextZP(c_->GetUniqueID() + 0.7), "C");
  for (double value : {0.0, -3.0, 99999.0, 1e12}) {
    EXPECT_EQ(LayerItemButtonTextZP(value), none) << value;
  }
}

TEST_F(OperatorPickerRowsTest, TheSelectionBecomesRoutesUnlessItWouldFeedTheTarget) {
  Build(false);
  Manager m(*tree_, owner_);
  m.UnfoldAll();
  std::vector<ZPRoutePtr> routes;
  EXPECT_TRUE(TakeOperatorPickerSelectionZP(m, b_, routes));
  EXPECT_TRUE(routes.empty());

  // An operator row of C and a channel row of C both name C under A.
  for (ChannelHeader* channel : {static_cast<ChannelHeader*>(&c_->root),
                                 static_cast<ChannelHeader*>(k_)}) {
    m.DeselectAll(false);
    m.SelectEntry(Row(m, c_, channel), false, false);
    ASSERT_TRUE(TakeOperatorPickerSelectionZP(m, b_, routes));
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0]->GetOperator(), c_);
    EXPECT_EQ(routes[0]->NumReferences(), 2u);
  }

  // A uses B: the pick is refused and nothing is handed out.
  GetRecordingSinkKW()->Clear();
  m.DeselectAll(false);
  m.SelectEntry(Row(m, a_), false, false);
  ASSERT_EQ(m.SelectedCount(), 1);
  EXPECT_FALSE(TakeOperatorPickerSelectionZP(m, b_, routes));
  EXPECT_TRUE(routes.empty());
  const auto messages = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("cannot be chosen"), std::string::npos) << messages[0].text;
}

}  // namespace

namespace {

TEST(OperatorPickerImportTest, ThePathStaysOneToken) {
  const auto commands = OperatorPickerImportCommandsZP(17, "/tmp/a\"b\nc.png", true);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], "SetCurrentOperator 17");
  EXPECT_EQ(commands[1], "Filename " + QuoteScriptStringZP("/tmp/a\"b\nc.png") + " 2 0");
  EXPECT_EQ(commands[1].find("a\"b"), std::string::npos);
  EXPECT_EQ(OperatorPickerImportCommandsZP(3, "x.png", false)[1], "Filename \"x.png\" 0 0");
}

}  // namespace
