/*
 * Tests the channel list builder in three areas: the priority order of registered sections, the
 * pool of branch folders, and which channels get an entry in a fold tree. Sections and pooled
 * folders are shared by the whole class, so the tests must take out what they register and count
 * relative to what the pool already holds. Calling GetFirstSection restarts both the section walk
 * and the handing out of folders.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "document/fold_entry_list.h"

namespace {

class NamedSection : public ZPChannelListBuilder::Section {
 public:
  explicit NamedSection(const char* name) : Section(name) {}
  int32_t GetSectionType() const override { return 5; }
  ChannelHeader* GetSectionChannel() const override { return nullptr; }
};

// Registers sections for one test and takes them out again, leaving the class-wide list as
// it was.
class SectionScope {
 public:
  explicit SectionScope(ZPChannelListBuilder& builder) : builder_(builder) {}
  ~SectionScope() {
    // The destructor body runs before the members are destroyed, so the shared list lets go of
    // these pointers while the sections still exist.
    for (auto& section : sections_) builder_.UnregisterFoldEntrySection(section.get());
  }
  NamedSection* Add(const char* name, int32_t priority) {
    sections_.push_back(std::make_unique<NamedSection>(name));
    // The builder gets a raw pointer, which stays valid when the vector grows because the section
    // itself is on the heap.
    builder_.RegisterFoldEntrySection(sections_.back().get(), priority);
    return sections_.back().get();
  }

 private:
  // Held by reference, so the builder must outlive the scope; the test declares it first for that
  // reason.
  ZPChannelListBuilder& builder_;
  std::vector<std::unique_ptr<NamedSection>> sections_;
};

std::vector<std::string> Names(const ZPFoldEntryList& tree, ZPFoldEntry* first) {
  std::vector<std::string> names;
  // Follows siblings from the given entry and does not go down into children.
  for (ZPFoldEntry* e = first; e; e = e->GetNext()) names.push_back(tree.GetEntryName(e));
  return names;
}

}  // namespace

TEST(ChannelListBuilderTest, EqualPrioritiesGoBeforeTheSectionsAlreadyThere) {
  ZPFoldEntryList tree;
  ZPChannelListBuilder builder(tree);
  SectionScope scope(builder);
  NamedSection* first5 = scope.Add("first 5", 5);
  NamedSection* one = scope.Add("1", 1);
  NamedSection* second5 = scope.Add("second 5", 5);
  EXPECT_EQ(builder.RegisterFoldEntrySection(nullptr, 0), 0);

  std::vector<ZPChannelListBuilder::Section*> visited;
  // Registration gives 5, then 1 before it, then the second 5 before the first. The exact
  // comparison also needs the class-wide list to be empty at the start.
  for (auto* s = builder.GetFirstSection(); s; s = builder.GetNextSection()) visited.push_back(s);
  EXPECT_EQ(visited, (std::vector<ZPChannelListBuilder::Section*>{one, second5, first5}));
  // After the last section the walk starts again at the first.
  EXPECT_EQ(builder.GetCurrentSection(), one);
}

TEST(ChannelListBuilderTest, BranchFoldersArePooledAndHandedOutInOrder) {
  ZPFoldEntryList tree;
  ZPChannelListBuilder builder(tree);
  const size_t pooled = ZPChannelListBuilder::GetBranchFolders().size();
  builder.GetFirstSection();
  std::vector<ZPChannelFolder*> first;
  // Asking for three more than the pool holds forces it to grow by exactly three.
  for (size_t i = 0; i < pooled + 3; ++i) first.push_back(builder.GetBranchFolder());
  EXPECT_EQ(ZPChannelListBuilder::GetBranchFolders().size(), pooled + 3);
  builder.GetFirstSection();
  for (ZPChannelFolder* expected : first) EXPECT_EQ(builder.GetBranchFolder(), expected);

  ZPChannelFolder* folder = first.back();
  EXPECT_EQ(folder->GetID(), 0u);
  EXPECT_EQ(folder->GetParent(), nullptr);
  EXPECT_STREQ(folder->GetName(), "BranchFolder");
  const uint32_t wanted =
      ChannelHeader::kSelectable | ChannelHeader::kDraggable | ChannelHeader::kEditable;
  EXPECT_EQ(folder->flags & wanted, wanted);
  // What the application does at shut-down: the pool this test grew is freed.
  builder.UnregisterAllSections();
}

TEST(ChannelListBuilderTest, HiddenDisabledAndEmptyHiddenFoldersGetNoEntry) {
  ZPFoldEntryList tree;
  ZPChannelListBuilder builder(tree);
  ZPChannelFolder root(nullptr, "root", 1u);
  root.SetHeaderSelectable(1, 1);
  ZPChannelFolder empty(&root, "empty", 0u);
  empty.SetHideIfEmpty(1);
  ZPChannelFolder holder(&root, "holder", 0u);
  // This folder has a child, though a hidden one, so it does not count as empty and keeps its
  // entry.
  holder.SetHideIfEmpty(1);
  holder.SetHeaderSelectable(1, 1);
  ZPChannelDouble hiddenChild(&holder, "hiddenChild", 0.0, 1, 0u);
  hiddenChild.Hide(0);
  ZPChannelDouble shown(&root, "shown", 0.0, 1, 0u);
  ZPChannelDouble disabled(&root, "disabled", 0.0, 1, 0u);
  disabled.Disable();

  tree.SaveState();
  builder.AddFoldEntries(&root, nullptr, nullptr, 0);
  tree.FreeState();
  ZPFoldEntry* top = tree.GetTopLevelRoot();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Names(tree, top->GetFirstChild()), (std::vector<std::string>{"holder", "shown"}));
  EXPECT_EQ(top->GetFirstChild()->GetFirstChild(), nullptr);  // its only child is hidden
  EXPECT_TRUE(top->GetFirstChild()->GetNext()->IsChannelEntry());
}
