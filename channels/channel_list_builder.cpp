/*
 * Walks the workspace sections and turns channels into entries of the fold-entry tree. The section
 * list and the folder pool are static and shared by all builders, while each builder has its own
 * cursor into both. A rebuild has to begin with GetFirstSection, which rewinds the two cursors,
 * and then steps with GetNextSection until it answers null. In between, the section under the
 * cursor decides which operators are excluded and which channel is passed to the tree as a
 * heading.
 */
#include "channels/channel_list_builder.h"

#include <algorithm>
#include <new>

#include "channels/channel_base.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/descriptor.h"

KWSTLList<ZPChannelListBuilder::Section*> ZPChannelListBuilder::_sectionList;
KWSTLList<ZPChannelFolder*> ZPChannelListBuilder::_branchFolders;

namespace {

constexpr uint32_t kBranchFolderFlags =
    ChannelHeader::kSelectable | ChannelHeader::kDraggable | ChannelHeader::kEditable;

ZPChannelFolder* MakeBranchFolder() {
  auto* folder = new (std::nothrow) ZPChannelFolder(nullptr, "BranchFolder", 0u);
  // Allocation is nothrow, so exhausted memory arrives here as null and GetBranchFolder passes it
  // on, leaving the pool as it was.
  if (!folder) return nullptr;
  // The folder stands for no channel of any operator: it has no id of its own.
  folder->SetUniqueID(0);
  folder->flags |= kBranchFolderFlags;
  return folder;
}

}  // namespace

ZPChannelListBuilder::ZPChannelListBuilder(ZPFoldEntryList& tree)
    : sectionCursor_(_sectionList.begin()), branchCursor_(_branchFolders.begin()), tree_(tree) {}

ZPChannelListBuilder::~ZPChannelListBuilder() = default;

void ZPChannelListBuilder::OnFoundDescriptor(ZPDescriptor* desc) {
  if (desc && (desc->GetFlags() & kDescWorkspaceSection)) desc->RegisterWorkspaceSection(*this);
}

// ---- Sections ----

int32_t ZPChannelListBuilder::RegisterFoldEntrySection(Section* section,
                                                       Section::Priority priority) {
  if (!section) return 0;
  section->SetPriority(priority);
  // Stopping at the first priority that is not lower puts a newcomer ahead of its equals: with 10,
  // 20, 20 in the list, another 20 lands right after the 10. Duplicates are not checked, and
  // UnregisterAllSections deletes once per list element, so a section must be registered only
  // once.
  auto at = std::find_if(_sectionList.begin(), _sectionList.end(),
                         [priority](const Section* s) { return s->GetPriority() >= priority; });
  const bool atEnd = at == _sectionList.end();
  _sectionList.insert(at, section);
  // In an empty list the cursor rests on the end, where GetCurrentSection answers null; this moves
  // it onto the new section. Appending during a walk also sends the walk back to the first
  // section.
  if (atEnd) sectionCursor_ = _sectionList.begin();
  return 1;
}

void ZPChannelListBuilder::UnregisterFoldEntrySection(Section* section) {
  auto at = std::find(_sectionList.begin(), _sectionList.end(), section);
  if (at == _sectionList.end()) return;
  // Erasing invalidates an iterator to the removed element, so the cursor has to step off it
  // first.
  if (sectionCursor_ == at) ++sectionCursor_;
  _sectionList.erase(at);
}

void ZPChannelListBuilder::UnregisterAllSections() {
  for (Section* section : _sectionList) delete section;
  _sectionList.clear();
  for (ZPChannelFolder* folder : _branchFolders) delete folder;
  _branchFolders.clear();
  // Clearing invalidated both cursors; on the empty lists they now equal the end, which the
  // getters test for.
  sectionCursor_ = _sectionList.begin();
  branchCursor_ = _branchFolders.begin();
}

ZPChannelListBuilder::Section* ZPChannelListBuilder::GetFirstSection() {
  sectionCursor_ = _sectionList.begin();
  branchCursor_ = _branchFolders.begin();
  return GetCurrentSection();
}

ZPChannelListBuilder::Section* ZPChannelListBuilder::GetNextSection() {
  if (sectionCursor_ != _sectionList.end()) ++sectionCursor_;
  if (sectionCursor_ == _sectionList.end()) {
    // After the null the cursor is back on the first section, so GetCurrentSection answers that
    // one once a walk is over. The branch-folder cursor stays where it is.
    sectionCursor_ = _sectionList.begin();
    return nullptr;
  }
  return *sectionCursor_;
}

ZPChannelListBuilder::Section* ZPChannelListBuilder::GetCurrentSection() const {
  return sectionCursor_ == _sectionList.end() ? nullptr : *sectionCursor_;
}

int32_t ZPChannelListBuilder::ExcludeFromCurrentSection(
    const ZPOperatorReference* reference) const {
  const Section* current = GetCurrentSection();
  // Every section has a say, not just the current one, and the first non-zero answer ends the
  // search. `current` may be null here.
  for (Section* section : _sectionList) {
    if (section->ExcludeFromSection(current, reference)) return 1;
  }
  return 0;
}

int32_t ZPChannelListBuilder::ExcludeFromCurrentSection(const ZPOperator* op) const {
  const Section* current = GetCurrentSection();
  for (Section* section : _sectionList) {
    if (section->ExcludeFromSection(current, op)) return 1;
  }
  return 0;
}

ZPChannelFolder* ZPChannelListBuilder::GetBranchFolder() {
  // With two folders pooled, the third call of a rebuild creates one; after the next
  // GetFirstSection the same three come out again in the same order.
  if (branchCursor_ != _branchFolders.end()) return *branchCursor_++;
  ZPChannelFolder* folder = MakeBranchFolder();
  if (!folder) return nullptr;
  _branchFolders.push_back(folder);
  branchCursor_ = _branchFolders.end();
  return folder;
}

// ---- Entries ----

bool ZPChannelListBuilder::ShowThisChannel(const ZPChannelBase* channel) {
  // The cast selects the ChannelHeader overload; without it the call would resolve to this method
  // and recurse forever.
  return ShowThisChannel(static_cast<const ChannelHeader*>(channel));
}

bool ZPChannelListBuilder::ShowThisChannel(const ChannelHeader* channel) {
  if (!channel || channel->IsHidden() || channel->IsDisabled()) return false;
  // Only the presence of children counts, not whether they are shown: a folder whose children are
  // all hidden still gets an entry.
  return !channel->IsHiddenIfEmpty() || !List_Empty(&channel->children);
}

EntryNode* ZPChannelListBuilder::AddFoldEntry(ZPChannelBase* channel, EntryNode* parent,
                                              ZPOperatorReference* reference, DetailLevel level,
                                              int32_t branch) {
  return AddFoldEntry(static_cast<ChannelHeader*>(channel), parent, reference, level, branch);
}

EntryNode* ZPChannelListBuilder::AddFoldEntry(ChannelHeader* channel, EntryNode* parent,
                                              ZPOperatorReference* reference, DetailLevel level,
                                              int32_t branch) {
  const Section* section = GetCurrentSection();
  ChannelHeader* heading = section ? section->GetSectionChannel() : nullptr;
  // The tree is told of a heading only when this very channel heads the current section; for other
  // channels it gets null.
  if (heading != channel) heading = nullptr;
  ZPFoldEntry* entry = tree_.AddFoldEntry(channel, parent, reference, level, branch, heading);
  return entry ? entry->AsNode() : nullptr;
}

void ZPChannelListBuilder::AddFoldEntries(ChannelHeader* channel, EntryNode* parent,
                                          ZPOperatorReference* reference, DetailLevel level) {
  // A channel that is not shown takes its whole subtree with it, since the recursion never reaches
  // its children.
  if (!channel || !ShowThisChannel(channel)) return;
  EntryNode* entry = AddFoldEntry(channel, parent, reference, level, 0);
  if (!entry) return;
  for (ChannelHeader* child = channel->FirstChild(); child; child = child->NextSibling())
    AddFoldEntries(child, entry, reference, level);
}

void ZPChannelListBuilder::AddFoldEntries(ZPChannelBase* channel, EntryNode* parent,
                                          ZPOperatorReference* reference, DetailLevel level) {
  AddFoldEntries(static_cast<ChannelHeader*>(channel), parent, reference, level);
}
