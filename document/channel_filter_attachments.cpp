/*
 * Stores on a channel which filter presets it belongs to, or which object-specific types it shows,
 * and carries that data through copying, saving and loading. The descriptors create empty
 * attachments, which are then filled from a script line, and decide whether a filled one may stay.
 * Lookups go through a shared key object for each kind, and registration makes both kinds known to
 * the descriptor manager.
 */
#include "document/channel_filter_attachments.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/descriptor_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/channel_filter_presets.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/script_manager.h"
#include "document/workspace.h"

// Both containers are copied, since HasID and AddID go by the set while saving goes by the vector;
// they must hold the same ids.
ZPChannelBase::Attachment* FilterPresetAttachment::Clone() const {
  auto* copy = new (std::nothrow) FilterPresetAttachment();
  if (copy) {
    copy->ids_ = ids_;
    copy->held_ = held_;
  }
  return copy;
}

int32_t FilterPresetAttachment::WriteScript(ZPChunkWriter& writer) const {
  if (!writer.WriteLong(static_cast<int32_t>(ids_.size()))) return 0;
  // The cast keeps the 32 bits, so an id above 2147483647 is written as a negative number.
  for (uint32_t id : ids_) {
    if (!writer.WriteLong(static_cast<int32_t>(id))) return 0;
  }
  return 1;
}

int32_t FilterPresetAttachment::ReadScript(ZPChunkReader& reader) {
  int32_t count = 0;
  if (!reader.NextLong(&count)) return 0;
  // Cleared only once the count has been read, so a line without one leaves the old ids in place.
  ids_.clear();
  held_.clear();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    // A short line is no failure: the ids read so far stay and the answer is still 1.
    if (!reader.NextLong(&id)) break;
    // Repeated ids collapse: a count of 3 with 7, 7, 9 leaves 7 and 9, and the next save writes a
    // count of 2.
    AddID(id);
  }
  return 1;
}

bool FilterPresetAttachment::HasID(uint32_t id) const {
  return held_.contains(id);
}

void FilterPresetAttachment::AddID(uint32_t id) {
  // The insertion tells whether the id is new, so one lookup both tests and records it, and the
  // vector keeps the order of first arrival.
  if (held_.insert(id).second) ids_.push_back(id);
}

ZPChannelBase::Attachment* ObjectChannelFiltersAttachment::Clone() const {
  auto* copy = new (std::nothrow) ObjectChannelFiltersAttachment();
  if (copy) copy->mask_ = mask_;
  return copy;
}

int32_t ObjectChannelFiltersAttachment::WriteScript(ZPChunkWriter& writer) const {
  return writer.WriteLong(static_cast<int32_t>(mask_));
}

int32_t ObjectChannelFiltersAttachment::ReadScript(ZPChunkReader& reader) {
  // Read into a local first, so a failed read leaves the held mask as it was.
  uint32_t mask = 0;
  if (!reader.NextLong(&mask)) return 0;
  mask_ = mask;
  return 1;
}

ZPChannelBase::Attachment* FilterPresetAttachmentDesc::CreateAttachment() {
  return new (std::nothrow) FilterPresetAttachment();
}

bool FilterPresetAttachmentDesc::ValidateAttachment(ZPChannelBase::Attachment& attachment) {
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  // Ids are accepted unchecked while a workspace opens; the presets are not consulted.
  if (scripts && scripts->IsInOpenWorkspaceMode()) return true;
  ZPUndoManager* undo = UndoManagerZP();
  // Outside opening, undo and redo the attachment is refused, whatever ids it holds.
  if (!undo || !(undo->IsUndoing() || undo->IsRedoing())) return false;
  auto* presets = dynamic_cast<FilterPresetAttachment*>(&attachment);
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  ZPChannelFilterPresets* known = workspace ? workspace->GetChannelFilterPresets() : nullptr;
  if (!presets || !known) return false;
  // Changes the attachment before judging it: with ids 3 and 5 and only preset 5 known, 3 is
  // dropped and the answer is true. When none is left the answer is false.
  presets->KeepIDs([&](uint32_t id) { return known->FindPreset(id) != nullptr; });
  return !presets->GetIDs().empty();
}

const FilterPresetAttachmentDesc& FilterPresetAttachmentDesc::Key() {
  // Made on the first call and the same object afterwards. It is separate from the descriptor that
  // registration hands to the manager.
  static const FilterPresetAttachmentDesc key;
  return key;
}

ZPChannelBase::Attachment* ObjectChannelFiltersAttachmentDesc::CreateAttachment() {
  return new (std::nothrow) ObjectChannelFiltersAttachment();
}

const ObjectChannelFiltersAttachmentDesc& ObjectChannelFiltersAttachmentDesc::Key() {
  static const ObjectChannelFiltersAttachmentDesc key;
  return key;
}

FilterPresetAttachment* GetFilterPresetAttachmentZP(ChannelHeader* channel) {
  if (!channel) return nullptr;
  // The cast gives null both for no attachment and for one of another type, so callers need a
  // single test.
  return dynamic_cast<FilterPresetAttachment*>(
      ZPChannelBase::FromHeader(channel)->GetAttachment(FilterPresetAttachmentDesc::Key()));
}

ObjectChannelFiltersAttachment* GetObjectChannelFiltersAttachmentZP(ChannelHeader* channel) {
  if (!channel) return nullptr;
  return dynamic_cast<ObjectChannelFiltersAttachment*>(ZPChannelBase::FromHeader(channel)->GetAttachment(
      ObjectChannelFiltersAttachmentDesc::Key()));
}

void RegisterChannelFilterAttachmentsZP() {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors) return;
  // Each descriptor is looked up by itself, so calling this again adds only what is absent. The
  // manager receives ownership through the unique_ptr.
  if (!descriptors->FindDescriptor(kSuperClassGeneral, FilterPresetAttachmentDesc::kClassID)) {
    descriptors->AddDescriptor(
        std::unique_ptr<ZPDescriptor>(new (std::nothrow) FilterPresetAttachmentDesc()));
  }
  if (!descriptors->FindDescriptor(kSuperClassGeneral, ObjectChannelFiltersAttachmentDesc::kClassID)) {
    descriptors->AddDescriptor(
        std::unique_ptr<ZPDescriptor>(new (std::nothrow) ObjectChannelFiltersAttachmentDesc()));
  }
}
