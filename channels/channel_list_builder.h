#pragma once

#include <cstdint>

#include "core/descriptor_manager.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/stl.h"

class ChannelHeader;
class ZPFoldEntryList;

// Builds the entries of the workspace tree from the operators and their channels. Sections
// (named parts of the tree, contributed by the host and by descriptors) are kept in one
// class-wide list ordered by ascending priority. It listens to descriptor enumerations so that
// every descriptor can register its sections.
//
// Main thread only.
class ZPChannelListBuilder : public ZPDescriptorManager::odListener {
 public:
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
    // The channel that heads the section in the tree, or null.
    virtual ChannelHeader* GetSectionChannel() const = 0;

    const KWCString& GetName() const { return name_; }
    Priority GetPriority() const { return priority_; }

   private:
    friend class ZPChannelListBuilder;

    void SetPriority(Priority priority) { priority_ = priority; }

    KWCString name_;
    Priority priority_ = 0;
  };

  explicit ZPChannelListBuilder(ZPFoldEntryList& tree);
  ZPChannelListBuilder(const ZPChannelListBuilder&) = delete;
  ZPChannelListBuilder& operator=(const ZPChannelListBuilder&) = delete;
  ~ZPChannelListBuilder() override;

  // Lets a descriptor that contributes a tree section register it.
  void OnFoundDescriptor(ZPDescriptor* desc) override;

  // Takes over `section` and inserts it before the first section of greater or equal
  // priority; 0 for null.
  int32_t RegisterFoldEntrySection(Section* section, Section::Priority priority);
  // Removes a section without deleting it; nothing when it is not registered.
  void UnregisterFoldEntrySection(Section* section);
  // Deletes every registered section (application shut-down).
  void UnregisterAllSections();
  static const KWSTLList<Section*>& GetSections() { return _sectionList; }

  ZPFoldEntryList& GetTree() const { return tree_; }

 private:
  static KWSTLList<Section*> _sectionList;

  ZPFoldEntryList& tree_;
};

// The host's section of the tree: one branch per root operator reference.
class BranchesSection : public ZPChannelListBuilder::Section {
 public:
  explicit BranchesSection(const char* name) : Section(name) {}

  int32_t GetSectionType() const override { return 1; }
  ChannelHeader* GetSectionChannel() const override { return nullptr; }
};
