/*
 * Checks how a workspace rebuilds its root list, runs postponed unique-name validation and
 * rewrites channel paths in expression scripts after a rename. The fixture tests create operators
 * with Make, place them with Root where needed, and then trigger work through Rebuild or through
 * the notification manager. Sending a notification only queues it here, so the tests call
 * ProcessNotifications before they read the counters. The table-driven test calls the script
 * updater directly on plain strings, while the last test goes through the workspace and a live
 * expression.
 */
#include <gtest/gtest.h>

#include <string>

#include "channels/channel_graph_node.h"
#include "channels/expression.h"
#include "document/channel_filter_presets.h"
#include "document/render_info.h"
#include "platform/kwclass/kw_string.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

// Counts the firings of a hook.
class FireCounter : public KWCObserverBase {
 public:
  void Notify(KWCHook*) override { ++fired; }
  int32_t fired = 0;
};

}  // namespace

using WorkspaceTest = WorkspaceTreeTest;

TEST_F(WorkspaceTest, MadeWithRenderSettingsPresetsAndNameValidation) {
  EXPECT_NE(workspace_->GetRenderInfo(), nullptr);
  EXPECT_NE(workspace_->GetChannelFilterPresets(), nullptr);
  EXPECT_EQ(workspace_->RequestRootList(), tree_);
  EXPECT_EQ(workspace_->IsNamesValidationEnabled(), 1);
  EXPECT_TRUE(ChannelHeader::IsNamesValidationEnable());
  // The switch is set on the workspace but read back through a static query on ChannelHeader, so
  // it is not state of a single channel.
  workspace_->SetNamesValidationEnable(0);
  EXPECT_FALSE(ChannelHeader::IsNamesValidationEnable());
  workspace_->SetNamesValidationEnable(1);
}

TEST_F(WorkspaceTest, OnlyStructureAndConnectionChangesRebuild) {
  FireCounter treeFired;
  FireCounter rootFired;
  tree_->GetHook().AttachObserver(&treeFired);
  workspace_->AttachRootListObs(rootFired);
  TreeOperator* a = Make(1, "A");
  a->Channel(nullptr, "x");
  Root(a);
  ZPNotificationManager& notifications = app_->GetNotificationManager();
  notifications.ProcessNotifications();  // the new root reference posted a connection change
  // The observers were attached before the operator, its channel and its root reference were
  // added, yet one processing pass fires each hook once.
  EXPECT_EQ(treeFired.fired, 1);
  EXPECT_EQ(rootFired.fired, 1);
  EXPECT_TRUE(workspace_->GetRootListHook().IsValid());
  EXPECT_EQ(tree_->CountEntries(), 3);

  // The counters are cumulative: a time change leaves the tree's count at 1, and the structure
  // change below raises it to 2.
  notifications.SendNotification(nullptr, kNotifyTimeChanged);
  notifications.ProcessNotifications();
  EXPECT_EQ(treeFired.fired, 1);
  notifications.SendNotification(nullptr, kNotifyChannelStructure);
  notifications.ProcessNotifications();
  EXPECT_EQ(treeFired.fired, 2);
}

TEST_F(WorkspaceTest, AChainThatLoopsStopsAfterAsManyStepsAsThereAreOperators) {
  TreeOperator* a = Make(1, "A");
  TreeOperator* b = Make(2, "B");
  ZPOperatorReference* rootA = Root(a);
  // Following next from A leads to B and then back to A, so a walk that waited for a null end
  // would never finish.
  a->next = b->AddReference(a, 1, nullptr);
  b->next = rootA;  // broken: leads back to the top
  Rebuild();
  // The chain A, B is cut after two steps; B is also built once as A's input.
  EXPECT_EQ(a->builds, 1);
  EXPECT_EQ(b->builds, 2);
}

TEST_F(WorkspaceTest, PendingValidationKeepsTheFirstModeAndRunsAfterTheRebuild) {
  workspace_->ValidateUniqueNamesOnNextRebuild(0);
  // Mode 0 does not hold the slot, so 2 replaces it; the later request for 1 leaves 2 in place.
  workspace_->ValidateUniqueNamesOnNextRebuild(2);
  workspace_->ValidateUniqueNamesOnNextRebuild(1);
  EXPECT_EQ(workspace_->IsUniqueNameValidationPending(), 1);
  EXPECT_EQ(workspace_->GetUniqueNameValidationMode(), 2);
  // Building the list directly does not run the pending validation; the count stays 0 until
  // Rebuild, which also clears the pending flag and the mode.
  workspace_->BuildRootList();
  EXPECT_EQ(workspace_->GetUniqueNameValidationCount(), 0);
  Rebuild();
  EXPECT_EQ(workspace_->GetUniqueNameValidationCount(), 1);
  EXPECT_EQ(workspace_->IsUniqueNameValidationPending(), 0);
  EXPECT_EQ(workspace_->GetUniqueNameValidationMode(), 0);

  workspace_->SetNamesValidationEnable(0);
  // With validation switched off, a request is dropped instead of being kept for later.
  workspace_->ValidateUniqueNamesOnNextRebuild(3);
  EXPECT_EQ(workspace_->IsUniqueNameValidationPending(), 0);
}

TEST(RenameChannelExpUpdaterTest, RewritesWholeComponentsOnly) {
  const std::string longOld(60, 'o');
  const std::string longNew(60, 'w');
  struct Case {
    std::string oldName;
    std::string newName;
    bool operatorRename;
    std::string script;
    std::string expected;
  };
  // A channel rename matches a path that is just the name, while an operator rename needs a
  // following component: "Old/x" changes but "Old" alone does not. Branch labels carry at most the
  // first 50 characters, so a 60-character name is matched in cut form there and in full in the
  // next component. Names are compared unescaped, and an escaped quote inside a literal does not
  // start a new path.
  const Case cases[] = {
      {"Blur", "Soften", false, "VN.Value(\"Op/Blur\") + VN.Value(\"Op/Blur/x\")",
       "VN.Value(\"Op/Soften\") + VN.Value(\"Op/Soften/x\")"},
      {"Blur", "Soften", false, "VN.Value(\"Op/Blurry\")", "VN.Value(\"Op/Blurry\")"},
      {"Blur", "Soften", false, "VN.Value(\"Blur\") * 2", "VN.Value(\"Soften\") * 2"},
      {"Old", "New", true, "VN.Value(\"Branch 'Old'/Old/x\")", "VN.Value(\"Branch 'New'/New/x\")"},
      {"Old", "New", true, "VN.Value(\"Branch 'Older'/Older/x\")",
       "VN.Value(\"Branch 'Older'/Older/x\")"},
      {longOld, longNew, true,
       "VN.Value(\"Branch '" + longOld.substr(0, 50) + "'/" + longOld + "/x\")",
       "VN.Value(\"Branch '" + longNew.substr(0, 50) + "'/" + longNew + "/x\")"},
      {"Q\"", "R", false, "VN.Value(\"Op/Q\\\"\")", "VN.Value(\"Op/R\")"},
      // A path may start at the operator, leaving its branch out.
      {"Old", "New", true, "VN.Value(\"Old/x\") + VN.Value('Old/F/y')",
       "VN.Value(\"New/x\") + VN.Value('New/F/y')"},
      {"Old", "New", true, "VN.Value(\"Branch 'Old'/Old/x\") + VN.Value(\"Old/y\")",
       "VN.Value(\"Branch 'New'/New/x\") + VN.Value(\"New/y\")"},
      {"Old", "New", true, "VN.Value(\"Older/x\") + VN.Value(\"Old\") + VN.Value(\"a\\\"Old/x\")",
       "VN.Value(\"Older/x\") + VN.Value(\"Old\") + VN.Value(\"a\\\"Old/x\")"},
  };
  for (const Case& c : cases) {
    // Rewrite takes the script as an argument and returns the result, so a null first argument is
    // enough here.
    RenameChannelExpUpdater updater(nullptr, c.oldName.c_str(), c.newName.c_str(),
                                    c.operatorRename);
    EXPECT_EQ(updater.Rewrite(c.script), c.expected) << c.oldName << " in " << c.script;
  }
}

TEST_F(WorkspaceTest, RenameRewritesTheExpressionsThatReadTheChannel) {
  TreeOperator* a = Make(1, "A");
  ZPChannelDouble* blur = a->Channel(nullptr, "Blur");
  ZPChannelDouble* reader = a->Channel(nullptr, "reader");
  Root(a);
  Rebuild();
  KWCString script("VN.Value(\"A/Blur\") + VN.Value(\"A/Blurry\")");
  // Asserted because the expression is dereferenced further down.
  ASSERT_EQ(reader->CreateExpression(&script), 1);
  ASSERT_TRUE(reader->GetDependencyNode()->AddDependency(blur));

  blur->SetName("Soften");
  // The second argument is the former name; when it equals the current one, the script stays
  // untouched even though SetName has already run.
  workspace_->RefreshExpressionsForRename(blur, "Soften");  // no rename: nothing
  KWCString text;
  reader->GetExpression()->GetScript(text);
  EXPECT_EQ(std::string(text.View()), "VN.Value(\"A/Blur\") + VN.Value(\"A/Blurry\")");

  // The new name comes from the channel itself, so SetName must precede this call. "A/Blurry"
  // survives because only whole components match.
  workspace_->RefreshExpressionsForRename(blur, "Blur");
  reader->GetExpression()->GetScript(text);
  EXPECT_EQ(std::string(text.View()), "VN.Value(\"A/Soften\") + VN.Value(\"A/Blurry\")");
  EXPECT_EQ(workspace_->GetRenamedChannel(), blur);
  EXPECT_EQ(workspace_->GetRenamedFrom(), "Blur");
}
