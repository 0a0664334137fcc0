#pragma once

#include <cstdint>

#include "core/descriptor_manager.h"
#include "document/fold_entry_list.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/stl.h"

class ChannelHeader;
class ZPChannelBase;
class ZPChannelFolder;
class ZPOperator;
class ZPOperatorReference;

// Builds the entries of the workspace tree from the operators and their channels. Sections
// (named parts of the tree, contributed by the host and by descriptors) are kept in one
// class-wide list ordered by ascending priority, and parentless "BranchFolder" folders head the
// branches of operators; they are pooled class-wide and handed out in order on every rebuild,
// so a rebuild re-uses the folders (and the tree its entries) of the previous one. It listens
// to descriptor enumerations so that every descriptor can register its sections.
//
// Main thread only.
class ZPChannelListBuilder : public ZPDescriptorManager::odListener {
 public:
  using DetailLevel = ZPFoldEntryList::DetailLevel;

  // A named part of the tree.
  class Section {
   public:
    using Priority = int32_t;

    explicit Section(const char* name) : name_(name) {}
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    virtual ~Section() = default;

    // How the workspace traversal fills the section: 1 one branch per root reference, 2 one
    // branch per operator, 3 and 4 the same inside pooled branch folders; other values: the
    // section adds its items itself.
    virtual int32_t GetSectionType() const = 0;
    virtual void AddSectionItems(ZPChannelListBuilder& /*builder*/) {}
    // Non-zero keeps an operator or a root reference out of `current`.
    virtual int32_t ExcludeFromSection(const Section* /*current*/, const ZPOperator* /*op*/) {
      return 0;
    }
    virtual int32_t ExcludeFromSection(const Section* /*current*/,
                                       const ZPOperatorReference* /*reference*/) {
      return 0;
    }
    // The channel that heads the section in the tree, or null.
    virtual ChannelHeader* GetSectionChannel() const = 0;

    const KWCString& GetName() const { return name_; }
    Priority GetPriority() const { return priority_; }

   protected:
    void SetPriority(Priority priority) { priority_ = priority; }

   private:
    friend class ZPChannelListBuilder;

    KWCString name_;
    Priority priority_ = 0;
  };

  explicit ZPChannelListBuilder(ZPFoldEntryList& tree);
  ZPChannelListBuilder(const ZPChannelListBuilder&) = delete;
  ZPChannelListBuilder& operator=(const ZPChannelListBuilder&) = delete;
  ~ZPChannelListBuilder() override;

  // Lets a descriptor that contributes a tree section register it.
  void OnFoundDescriptor(ZPDescriptor* desc) override;

  // Hidden channels, disabled ones and empty folders that hide when empty get no entry.
  virtual bool ShowThisChannel(const ZPChannelBase* channel);
  virtual bool ShowThisChannel(const ChannelHeader* channel);
  // The entry of one channel under `parent` (new or re-used); null when it cannot be made.
  // `branch` non-zero makes a branch entry.
  virtual EntryNode* AddFoldEntry(ZPChannelBase* channel, EntryNode* parent,
                                  ZPOperatorReference* reference, DetailLevel level,
                                  int32_t branch);
  virtual EntryNode* AddFoldEntry(ChannelHeader* channel, EntryNode* parent,
                                  ZPOperatorReference* reference, DetailLevel level,
                                  int32_t branch);
  virtual int32_t IsShowOnlyAnimatedChannels() const { return 0; }

  // The entries of `channel` and of every descendant that is shown, in order.
  void AddFoldEntries(ChannelHeader* channel, EntryNode* parent, ZPOperatorReference* reference,
                      DetailLevel level);
  void AddFoldEntries(ZPChannelBase* channel, EntryNode* parent, ZPOperatorReference* reference,
                      DetailLevel level);

  // Takes over `section` and inserts it before the first section of greater or equal
  // priority; 0 for null.
  int32_t RegisterFoldEntrySection(Section* section, Section::Priority priority);
  // Removes a section without deleting it; nothing when it is not registered.
  void UnregisterFoldEntrySection(Section* section);
  // Deletes every registered section and every pooled branch folder (application shut-down).
  void UnregisterAllSections();
  static const KWSTLList<Section*>& GetSections() { return _sectionList; }
  static const KWSTLList<ZPChannelFolder*>& GetBranchFolders() { return _branchFolders; }

  // The section walk of a rebuild. GetFirstSection also starts the branch-folder pool again;
  // GetNextSection answers null after the last section and returns to the first.
  Section* GetFirstSection();
  Section* GetNextSection();
  Section* GetCurrentSection() const;
  // 1 when any registered section keeps the reference (operator) out of the current section.
  int32_t ExcludeFromCurrentSection(const ZPOperatorReference* reference) const;
  int32_t ExcludeFromCurrentSection(const ZPOperator* op) const;
  // The next pooled branch folder; the pool grows when it runs out. Null only when memory is
  // exhausted.
  ZPChannelFolder* GetBranchFolder();

  ZPFoldEntryList& GetTree() const { return tree_; }

 private:
  static KWSTLList<Section*> _sectionList;
  static KWSTLList<ZPChannelFolder*> _branchFolders;

  KWSTLList<Section*>::iterator sectionCursor_;
  KWSTLList<ZPChannelFolder*>::iterator branchCursor_;
  ZPFoldEntryList& tree_;
};

// The host's section of the tree: each root operator reference heads a top-level branch.
class BranchesSection : public ZPChannelListBuilder::Section {
 public:
  explicit BranchesSection(const char* name) : Section(name) {}

  int32_t GetSectionType() const override { return 3; }
  ChannelHeader* GetSectionChannel() const override { return nullptr; }
};
