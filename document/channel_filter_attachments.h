#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "channels/channel_base.h"

// The channel filter presets a channel belongs to: the presets' ids, in the order they were
// added. Saved with the workspace while it holds any id.
class FilterPresetAttachment : public ZPChannelBase::Attachment {
 public:
  FilterPresetAttachment() = default;

  Attachment* Clone() const override;
  // The count, then each id.
  int32_t WriteScript(ZPChunkWriter& writer) const override;
  // Reads the ids that are on the line, at most the count given; a negative count reads
  // none. Nothing is reserved from the count, which comes from the file.
  int32_t ReadScript(ZPChunkReader& reader) override;
  int32_t NeedToSave() const override { return ids_.empty() ? 0 : 1; }

  const std::vector<uint32_t>& GetIDs() const { return ids_; }
  bool HasID(uint32_t id) const;
  // Appends the id unless it is held already.
  void AddID(uint32_t id);
  // Drops the ids for which `keep` answers false.
  template <typename Keep>
  void KeepIDs(Keep keep) {
    std::erase_if(ids_, [&](uint32_t id) {
      if (keep(id)) return false;
      held_.erase(id);
      return true;
    });
  }

 private:
  std::vector<uint32_t> ids_;
  // The same ids, for the membership test: a file's line may hold any number of them.
  std::unordered_set<uint32_t> held_;
};

// The object-specific channel types a folder shows (a bit mask of the folder's own types).
// Saved while any type is chosen.
class ObjectChannelFiltersAttachment : public ZPChannelBase::Attachment {
 public:
  ObjectChannelFiltersAttachment() = default;

  Attachment* Clone() const override;
  int32_t WriteScript(ZPChunkWriter& writer) const override;
  int32_t ReadScript(ZPChunkReader& reader) override;
  int32_t NeedToSave() const override { return mask_ ? 1 : 0; }

  uint32_t GetMask() const { return mask_; }
  void SetMask(uint32_t mask) { mask_ = mask; }

 private:
  uint32_t mask_ = 0;
};

class FilterPresetAttachmentDesc : public ZPChannelBase::AttachmentDesc {
 public:
  static constexpr ZPClassID kClassID{0x65581badu, 0x774f58f5u};

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "FilterPresetAttachmentDesc"; }
  ZPChannelBase::Attachment* CreateAttachment() override;
  // Accepted while a workspace is opened. Otherwise only while an undo or redo replays a
  // script, and then only with the ids of presets the current workspace still has (the
  // others are dropped).
  bool ValidateAttachment(ZPChannelBase::Attachment& attachment) override;

  // The identity channels key these attachments by.
  static const FilterPresetAttachmentDesc& Key();
};

class ObjectChannelFiltersAttachmentDesc : public ZPChannelBase::AttachmentDesc {
 public:
  static constexpr ZPClassID kClassID{0x3c6b3a94u, 0x5ab668eau};

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ObjectChannelFiltersAttachmentDesc"; }
  ZPChannelBase::Attachment* CreateAttachment() override;
  bool ValidateAttachment(ZPChannelBase::Attachment&) override { return true; }

  static const ObjectChannelFiltersAttachmentDesc& Key();
};

// The attachments of a channel, null when it has none (or is not a channel object).
FilterPresetAttachment* GetFilterPresetAttachmentZP(ChannelHeader* channel);
ObjectChannelFiltersAttachment* GetObjectChannelFiltersAttachmentZP(ChannelHeader* channel);

// Registers both descriptors with the application's descriptor manager unless they are
// registered already; nothing without one. Called once plug-ins have been loaded.
void RegisterChannelFilterAttachmentsZP();
