/*
 * Exercises a timeline's selection list, its class identity and key commands, and its stored
 * settings. The selection tests add nodes by channel, key and kind, then walk the linked list or
 * look nodes up to see what the exclusion rules left. The identity tests read the command table
 * that timelines share and parse the shipped key file against it. The settings test swaps in its
 * own application database, writes entries behind the timeline's back and reads them through its
 * getters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "core/data_base.h"
#include "platform/kw/key_section.h"
#include "platform/kw/node_list.h"
#include "timeline/timeline.h"

namespace {

using Node = TimelineSelectionNode;

std::vector<int32_t> Kinds(Timeline& timeline) {
  std::vector<int32_t> kinds;
  // The list head is itself a node, so the walk starts at its successor and stops at the end node,
  // the one with no successor. An empty list gives an empty vector.
  for (MinNode* n = timeline.selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr;
       n = n->ln_Succ) {
    kinds.push_back(static_cast<Node*>(n)->kind);
  }
  return kinds;
}

TEST(TimelineSelection, TrimSlideAndSlipExcludeEachOther) {
  struct Case {
    std::vector<int32_t> before;
    int32_t added;
    std::vector<int32_t> after;
  };
  const Case cases[] = {
      {{22}, 20, {22}},              // a trim part beside a slide: the slide answers
      {{22}, 21, {22}},
      {{20, 21, 23}, 22, {22}},      // a slide removes trims and slip
      {{20, 21, 22}, 23, {23}},      // a slip removes trims and slide
      {{23}, 20, {20}},              // a trim part removes the slip
      {{20}, 21, {20, 21}},
  };
  for (const Case& c : cases) {
    Timeline timeline;
    ChannelHeader bar;
    // The starting kinds pass through the same exclusion rules: {20, 21, 22} is already down to
    // {22} when the slip is added.
    for (const int32_t kind : c.before) TLAddSelectionNode(&timeline, &bar, nullptr, kind);
    // The setup adds raise this flag too; clearing it ties the later value to the one add under
    // test.
    timeline.selectionChanged = 0;
    // Looked up before the add, which may remove the slide; the pointer is compared only where a
    // trim part leaves the slide in place.
    Node* slide = TLFindSelectionNode(&timeline, &bar, nullptr, Node::kSlide);
    Node* added = TLAddSelectionNode(&timeline, &bar, nullptr, c.added);
    EXPECT_EQ(Kinds(timeline), c.after) << c.added;
    if (slide != nullptr && (c.added == Node::kTrimIn || c.added == Node::kTrimOut)) {
      EXPECT_EQ(added, slide);
      EXPECT_EQ(timeline.selectionChanged, 0);
    } else {
      EXPECT_EQ(added->kind, c.added);
      EXPECT_EQ(timeline.selectionChanged, 1);
    }
  }
}

TEST(TimelineSelection, HiddenNodesCountAsAbsentAndOtherBarsAreLeftAlone) {
  Timeline timeline;
  ChannelHeader bar;
  ChannelHeader other;
  Node* hiddenTrim = TLAddSelectionNode(&timeline, &bar, nullptr, Node::kTrimIn);
  hiddenTrim->flags |= Node::kHidden;
  TLAddSelectionNode(&timeline, &other, nullptr, Node::kTrimIn);
  EXPECT_EQ(TLFindSelectionNode(&timeline, &bar, nullptr, Node::kTrimIn), nullptr);
  TLAddSelectionNode(&timeline, &bar, nullptr, Node::kSlide);
  // Both trims survive the slide: the first is hidden and so passed over, the second belongs to
  // the other bar.
  EXPECT_EQ(Kinds(timeline), (std::vector<int32_t>{20, 20, 22}));
  // A hidden slide does not turn a trim part away.
  TLFindSelectionNode(&timeline, &bar, nullptr, Node::kSlide)->flags |= Node::kHidden;
  Node* trimOut = TLAddSelectionNode(&timeline, &bar, nullptr, Node::kTrimOut);
  EXPECT_EQ(trimOut->kind, Node::kTrimOut);
  // A null channel is no wildcard: the bar's visible trim-out is not returned.
  EXPECT_EQ(TLFindSelectionNode(&timeline, nullptr, nullptr, Node::kTrimOut), nullptr);
}

TEST(TimelineSelection, KeyNodesRememberTheirFrameAndSortByIt) {
  Timeline timeline;
  ChannelHeader channel;
  std::unique_ptr<ChannelData> keys[3];
  const int32_t frames[3] = {30, 10, 20};
  for (int i = 0; i < 3; ++i) {
    keys[i].reset(new ChannelData);
    keys[i]->frame = frames[i];
    Node* node = TLAddSelectionNode(&timeline, &channel, keys[i].get(), Node::kKey);
    EXPECT_EQ(node->keyFrame, frames[i]);
    EXPECT_EQ(node->remainder, 1.0);
  }
  // All three nodes share channel and kind, so only the key pointer tells them apart.
  EXPECT_EQ(TLFindSelectionNode(&timeline, &channel, keys[1].get(), Node::kKey)->key,
            keys[1].get());
  SortSelectionList(&timeline);
  std::vector<int32_t> sorted;
  for (MinNode* n = timeline.selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr;
       n = n->ln_Succ) {
    sorted.push_back(static_cast<Node*>(n)->key->frame);
  }
  EXPECT_EQ(sorted, (std::vector<int32_t>{10, 20, 30}));
}

TEST(TimelineSelection, ClearingForgetsTheDraggedNode) {
  Timeline timeline;
  ChannelHeader bar;
  // The dragged node points into the selection list, so clearing the list must also reset it.
  timeline.draggedNode = TLAddSelectionNode(&timeline, &bar, nullptr, Node::kSlide);
  timeline.selectionChanged = 0;
  ClearAllSelections(&timeline);
  EXPECT_TRUE(List_Empty(&timeline.selectionList));
  EXPECT_EQ(timeline.draggedNode, nullptr);
  EXPECT_EQ(timeline.selectionChanged, 1);
  TLAddSelectionNode(&timeline, &bar, nullptr, Node::kSlip);
  // Closing the workspace has to empty the selection by itself; the slip gives it something to
  // remove.
  timeline.WorkspaceClose();
  EXPECT_TRUE(List_Empty(&timeline.selectionList));
}

}  // namespace

namespace {

TEST(TimelineIdentity, ClassAndKeySection) {
  Timeline timeline;
  EXPECT_EQ(timeline.ClassID(), ZPClassID(0x7a8142dfu, 0x75f3079fu));
  EXPECT_EQ(timeline.SuperClassID(), 1u);
  EXPECT_STREQ(timeline.ClassName(), "Timeline");
  KWKeySection* section = timeline.GetKeySection();
  ASSERT_NE(section, nullptr);
  EXPECT_STREQ(section->name, "Timeline");
  Timeline other;
  EXPECT_EQ(other.GetKeySection(), section);
  std::vector<uint32_t> ids;
  // The table carries no length: an entry named "None" ends it and must stay last.
  for (const KWKeyCommand* c = section->commands; std::string(c->name) != "None"; ++c) {
    ids.push_back(c->id);
  }
  ASSERT_EQ(ids.size(), 23u);
  EXPECT_EQ(ids[4], 15u);  // the two filters stand between 4 and 10
  EXPECT_EQ(ids[6], 10u);
  EXPECT_EQ(ids.back(), 28u);
}

}  // namespace

namespace {

TEST(TimelineIdentity, ShippedHostKeyBindsTheTimelineWithoutADiagnostic) {
  const std::string path = VANDREL_SOURCE_DIR "/data/Host.key";
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  Timeline timeline;
  // A local section borrows the command table, so the parsed bindings land here and not in the
  // section timelines share.
  KWKeySection section;
  section.name = "Timeline";
  section.commands = timeline.GetKeySection()->commands;
  testing::internal::CaptureStderr();
  const int32_t read = ParseKeyFileKW(text.data(), text.size(), "Host.key", &section);
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_EQ(read, 1);
  EXPECT_EQ(diagnostics, "");
  std::vector<uint32_t> bound;
  for (const KWKeyBinding& binding : section.bindings) bound.push_back(binding.command);
  // Sorted so that the order of bindings doesn't matter to the comparison.
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, (std::vector<uint32_t>{1, 2, 3, 4, 14}));
}

}  // namespace

namespace {

TEST(TimelineSettings, LiveValuesWithDefaultsAndDamagedValuesReadAsDefaults) {
  ZPDataBase db(0);
  ZPDataBase* previous = ZPDataBase::GetApplicationDataBase();
  ZPDataBase::SetApplicationDataBase(&db);
  {
    // The inner scope destroys the timeline while its database is still the application's.
    Timeline timeline;
    EXPECT_EQ(timeline.IsGraphView(), 0);
    EXPECT_EQ(timeline.IsContext(), 1);
    EXPECT_EQ(timeline.IsShowAudio(), 1);
    EXPECT_EQ(timeline.IsAutoYScale(), 1);
    EXPECT_EQ(timeline.GetListDetailLevel(), 0);
    timeline.SetShowOnlyExpressions(1);
    const ZPClassID id = timeline.ClassID();
    int* expressions = db.FindOrAddEntry<int>(1, &id, "Timeline", "ShowOnlyExpressions", 0);
    EXPECT_EQ(*expressions, 1);  // written through the live value
    *db.FindOrAddEntry<int>(1, &id, "Timeline", "Context", 1) = 7;
    *db.FindOrAddEntry<long>(1, &id, "Timeline", "ListDetailLevel", 0) = 3;
    *db.FindOrAddEntry<int>(1, &id, "Timeline", "GraphView", 0) = 1;
    // The stored 7 reads as the default 1 and the detail level 3 as 0, while the valid graph view
    // value 1 is kept.
    EXPECT_EQ(timeline.IsContext(), 1);
    EXPECT_EQ(timeline.GetListDetailLevel(), 0);
    EXPECT_EQ(timeline.IsGraphView(), 1);
  }
  // Only non-fatal checks come before this, so a failed one can't skip the restore and leave later
  // tests a pointer to a dead database.
  ZPDataBase::SetApplicationDataBase(previous);
}

}  // namespace
