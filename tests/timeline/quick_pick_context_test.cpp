/*
 * Checks how picked channels are linked to a target by generated expressions. A pick context keeps
 * its sources as path strings; completing it resolves them and gives each a script that reads the
 * target's value at the current frame. The tests start picks through the list gadget or build
 * contexts directly, then compare the resulting script text with the expected call. The quoting of
 * paths for that script is tested first, and the last test evaluates real links.
 */
#include "timeline/quick_pick_context.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/expression.h"
#include "channels/script_string.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"

namespace {

using QuickPick = ZPFoldEntryListGad::QuickPickContext;

TEST(ScriptStringTest, QuotesWhatAJavaScriptLiteralCannotHoldAsItStands) {
  EXPECT_EQ(QuoteJavaScriptString("A/k"), "'A/k'");
  EXPECT_EQ(QuoteJavaScriptString("Branch 'A'"), "'Branch \\'A\\''");
  // The double quote becomes a hex escape, so none remains in the result, and the backslash is
  // doubled.
  EXPECT_EQ(QuoteJavaScriptString("a\"b\\c"), "'a\\x22b\\\\c'");
  EXPECT_EQ(QuoteJavaScriptString(std::string("x\n\t\x01\x7f", 5)), "'x\\n\\t\\u0001\\u007f'");
  // The two UTF-8 bytes of a non-ASCII letter pass through unescaped.
  EXPECT_EQ(QuoteJavaScriptString("gr\xc3\xbcn"), "'gr\xc3\xbcn'");
}

// Operator "A" of the list fixture (k, e, p, f/fk) with three more channels s1..s3 after the
// folder f, a folder g holding ge, and a channel whose name holds a quote and a backslash.
class QuickPickTest : public ListGadTest {
 protected:
  void SetUp() override {
    ListGadTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before a_ is used.
    if (HasFatalFailure()) return;
    for (const char* name : {"s1", "s2", "s3"}) s_.push_back(a_->Channel(nullptr, name));
    g_ = a_->Folder(nullptr, "g");
    ge_ = a_->Channel(g_, "ge");
    gz_ = a_->Channel(a_->Folder(nullptr, "g/h"), "z");
    odd_ = a_->Channel(nullptr, "a\"b\\c");
    // Comes after all channels are added, so that the rebuilt list can contain them.
    Rebuild();
    manager_->UnfoldAll();
    Build(8);
  }
  std::string Script(ChannelHeader* channel) {
    // A channel without an expression gives an empty string, which the tests use to show that no
    // link was made.
    if (channel->GetExpression() == nullptr) return "";
    KWCString text;
    channel->GetExpression()->GetScript(text);
    return std::string(text.View());
  }
  std::string Path(ZPChannelBase* source, ZPChannelBase* target, bool relative) {
    KWCString path;
    QuickPick::GetPathToTarget(*manager_, *source, *target, relative, path);
    return std::string(path.View());
  }
  std::string Link(const std::string& path) {
    // Has to match the generated script to the last space. Link("../e") gives VN.GetChannelValue(
    // '../e', VN.GetCurrentFrame() );
    return "VN.GetChannelValue( " + QuoteJavaScriptString(path) + ", VN.GetCurrentFrame() );";
  }
  // A pick of s1..s3 through the gadget, as the pick buttons start it.
  QuickPick& StartPick(bool relative) {
    // The selections add up: three calls lead to three sources.
    for (ZPChannelDouble* s : s_) manager_->SelectEntry(Entry(s), false, false);
    EXPECT_EQ(gadget_->HandleQuickPickContext(1, relative), 1);
    EXPECT_EQ(gadget_->IsRelQuickPickModeON(), relative);
    EXPECT_EQ(gadget_->IsAbsQuickPickModeON(), !relative);
    return *gadget_->GetQuickPickContext();
  }

  std::vector<ZPChannelDouble*> s_;
  ZPChannelFolder* g_ = nullptr;
  ZPChannelDouble* ge_ = nullptr;
  ZPChannelDouble* gz_ = nullptr;  // in folder "g/h", whose slash paths escape
  ZPChannelDouble* odd_ = nullptr;
};

TEST_F(QuickPickTest, RelativePathsClimbPastTheFoldersBothPathsShare) {
    // The first step up leaves the channel for its folder f, the second leaves f, and then the
    // path goes down through g.
    EXPECT_EQ(Path(fk_, ge_, true), "../../g/ge");
  EXPECT_EQ(Path(k_, e_, true), "../e");
  EXPECT_EQ(Path(k_, fk_, true), "../f/fk");
  EXPECT_EQ(Path(fk_, k_, true), "../../k");
  // The folders "g/h" and "g" share leading text but are different folders, so the path climbs out
  // of the first completely.
  EXPECT_EQ(Path(gz_, ge_, true), "../../g/ge");
  // The slash inside the folder name gets a backslash, otherwise it would read as a separator
  // between two folders.
  EXPECT_EQ(Path(ge_, gz_, true), "../../g\\/h/z");
  EXPECT_EQ(Path(fk_, ge_, false), PathOf(ge_, 1));
  EXPECT_NE(ge_->GetDependencyNode(), nullptr);
}

TEST_F(QuickPickTest, SourcesGoToTheTargetAndTheChannelsBelowItUnlessTheSameTargetIsAsked) {
  QuickPick& pick = StartPick(false);
  ASSERT_EQ(pick.GetSourceCount(), 3u);
  EXPECT_EQ(std::string(pick.GetSource(0).View()), PathOf(s_[0], 1));
  // With 0 as the last argument the sources spread over successive channels: s1 takes k, s2 takes
  // e and s3 takes p.
  EXPECT_TRUE(pick.CompleteQuickPick(*manager_, Entry(k_), 0));
  EXPECT_EQ(Script(s_[0]), Link(PathOf(k_, 1)));
  EXPECT_EQ(Script(s_[1]), Link(PathOf(e_, 1)));
  EXPECT_EQ(Script(s_[2]), Link(PathOf(p_, 1)));

  // Onto e only p follows before the folder f: s3 stays as it was, and the pick still ends.
  for (ZPChannelDouble* s : s_) s->RemoveExpression();
  QuickPick& second = StartPick(true);
  EXPECT_TRUE(second.CompleteQuickPick(*manager_, Entry(e_), 0));
  EXPECT_EQ(Script(s_[0]), Link("../e"));
  EXPECT_EQ(Script(s_[1]), Link("../p"));
  EXPECT_EQ(Script(s_[2]), "");

  QuickPick& third = StartPick(false);
  // With 1 all sources take the same target. The relative links left on s1 and s2 by the second
  // pick are overwritten.
  EXPECT_TRUE(third.CompleteQuickPick(*manager_, Entry(k_), 1));
  for (ZPChannelDouble* s : s_) EXPECT_EQ(Script(s), Link(PathOf(k_, 1)));
}

TEST_F(QuickPickTest, SelfLinksAreRefusedAndAnExistingExpressionKeepsItsObject) {
  EXPECT_FALSE(QuickPick::WireChannels(*manager_, *k_, *k_, 5238, false));
  // The refusal must come before an expression is created, or k would keep an empty one.
  EXPECT_EQ(k_->GetExpression(), nullptr);
  const KWCString one("1");
  ASSERT_EQ(s_[0]->CreateExpression(&one), 1);
  ZPExpression* before = s_[0]->GetExpression();
  EXPECT_TRUE(QuickPick::WireChannels(*manager_, *s_[0], *e_, 5238, false));
  // Only the script is replaced, so pointers to the expression remain valid across relinking.
  EXPECT_EQ(s_[0]->GetExpression(), before);
  EXPECT_EQ(Script(s_[0]), Link(PathOf(e_, 1)));
}

TEST_F(QuickPickTest, ABadTargetOrALostSourceAnswersFalseAndKeepsTheLinksMadeBefore) {
  QuickPick pick(*manager_, nullptr, false);
  EXPECT_FALSE(pick.SourceValid());
  pick.AddSourceChannel(new KWCString(PathOf(s_[0], 1).c_str()));
  // Names no channel, and sits between two good sources to show where completion stops.
  pick.AddSourceChannel(new KWCString((PathOf(k_, 1) + "gone").c_str()));
  pick.AddSourceChannel(new KWCString(PathOf(s_[2], 1).c_str()));
  // A folder is no target for a link, so this fails before the first source is touched.
  EXPECT_FALSE(pick.CompleteQuickPick(*manager_, Entry(f_), 1));
  EXPECT_EQ(Script(s_[0]), "");
  // s1 is linked, the lost second source ends the run, and s3 is never reached. Nothing is rolled
  // back.
  EXPECT_FALSE(pick.CompleteQuickPick(*manager_, Entry(k_), 1));
  EXPECT_EQ(Script(s_[0]), Link(PathOf(k_, 1)));
  EXPECT_EQ(Script(s_[2]), "");
  // Failed completions leave the source list whole, which is why the second attempt above could
  // start again from s1.
  EXPECT_EQ(pick.GetSourceCount(), 3u);
}

TEST_F(QuickPickTest, HandingOverFollowsTheSelection) {
  auto* context = new QuickPick(*manager_, nullptr, true);
  context->AddSourceChannel(new KWCString(PathOf(s_[0], 1).c_str()));
  // Nothing selected: refused, the caller keeps it.
  EXPECT_EQ(gadget_->HandleQuickPickContext(context, true), 0);
  EXPECT_EQ(gadget_->GetQuickPickContext(), nullptr);
  // Unchecked, the same object is accepted although nothing is selected; from here on the gadget
  // holds it.
  EXPECT_EQ(gadget_->HandleQuickPickContext(context, false), 1);
  EXPECT_TRUE(gadget_->IsRelQuickPickModeON());
  // Without sources a checked hand-over is dropped at once.
  manager_->SelectEntry(Entry(k_), false, false);
  // Returns 0 like the refusal above, but here the object is gone, so the result alone does not
  // tell whether the caller still holds it.
  EXPECT_EQ(gadget_->HandleQuickPickContext(new QuickPick(*manager_, nullptr, false), true), 0);
  EXPECT_EQ(gadget_->GetQuickPickContext(), nullptr);
  EXPECT_EQ(gadget_->HandleQuickPickContext(1, false), 1);
  // Passing 0 ends the running pick, and the result is 0 because no pick is active afterwards.
  EXPECT_EQ(gadget_->HandleQuickPickContext(0, false), 0);
  EXPECT_FALSE(gadget_->IsAbsQuickPickModeON());
  manager_->DeselectAll(false);
  EXPECT_EQ(gadget_->HandleQuickPickContext(1, false), 0);
}

TEST_F(QuickPickTest, ALinkedChannelReadsItsTargetAtEachFrame) {
  // The quote and backslash in the name must first survive the trip from path to channel before a
  // script can rely on them.
  EXPECT_EQ(tree_->GetChannelFromPath(KWCString(PathOf(odd_, 1).c_str()), nullptr), odd_);
  for (ZPChannelDouble* target : {odd_, k_}) {
    SCOPED_TRACE(target->GetName());
    // The two keys differ and are read exactly on their frames, so interpolation plays no part and
    // a link stuck on one frame would fail.
    target->InsertKeyframe(0, 5.0, 0, 0, 0);
    target->InsertKeyframe(10, 15.0, 0, 0, 0);
    ASSERT_TRUE(QuickPick::WireChannels(*manager_, *s_[0], *target, 5238, false));
    EXPECT_DOUBLE_EQ(GetChannelValue(s_[0], 0.0, 0), 5.0);
    EXPECT_DOUBLE_EQ(GetChannelValue(s_[0], 10.0, 0), 15.0);
  }
}

}  // namespace
