#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "channels/channel_header.h"
#include "core/class_id.h"
#include "core/descriptor.h"

class ZPChannelFolder;
class ZPChunkReader;
class ZPChunkWriter;

// The polymorphic base of every channel object (value channels, folders and their kinds). The
// header record stays a plain base, so the channel engine's free functions and the classes
// work on the same object; this class adds typed attachments, references that survive cloning
// and reloading, and cloning under a new parent.
//
// Channel objects belong to the main thread.
class ZPChannelBase : public ChannelHeader {
 public:
  // Data another subsystem hangs on a channel, keyed by the class id of its kind.
  class Attachment {
   public:
    Attachment() = default;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // A copy for a cloned channel; null when this kind does not follow clones.
    virtual Attachment* Clone() const { return nullptr; }
    virtual ~Attachment() = default;
    // The attachment's own values after the "NewChannelAttachment" line's class id.
    virtual int32_t WriteScript(ZPChunkWriter& writer) const;
    virtual int32_t ReadScript(ZPChunkReader& reader);
    virtual int32_t NeedToSave() const { return 0; }
  };

  // Describes an attachment kind so that the script reader can recreate it.
  class AttachmentDesc : public ZPDescriptor {
   public:
    // A new, empty attachment of this kind; null when it cannot be allocated.
    virtual Attachment* CreateAttachment() = 0;
    // Whether an attachment just read from a script may be added to its channel.
    virtual bool ValidateAttachment(Attachment& attachment);
  };

  // A channel named by unique ids below its operator's root channel, so that it survives
  // renaming, cloning and reloading, but not a move to another folder.
  class Reference {
   public:
    Reference() = default;

    // The channel, or null when the operator is gone, a step is not a folder or an id is
    // missing.
    ZPChannelBase* GetChannel() const;

    const std::vector<uint32_t>& GetPath() const { return path_; }
    uint32_t GetOperatorID() const { return operatorID_; }

   private:
    friend class ZPChannelBase;

    std::vector<uint32_t> path_;
    uint32_t operatorID_ = 0;
  };

  ZPChannelBase(const ZPChannelBase&) = delete;
  virtual ~ZPChannelBase();

  // The channel object holding a header of a channel tree; null stays null. Every header of
  // a tree of channel objects is one.
  static ZPChannelBase* FromHeader(ChannelHeader* header) {
    return static_cast<ZPChannelBase*>(header);
  }
  static const ZPChannelBase* FromHeader(const ChannelHeader* header) {
    return static_cast<const ZPChannelBase*>(header);
  }

  // Records this channel for undo under a string id or a label; 1 when recorded.
  virtual int32_t AddChannelToUndo(uint32_t stringId, int32_t append) = 0;
  virtual int32_t AddChannelToUndo(const char* label, int32_t append) = 0;
  virtual void ResetToDefault(bool notify, bool undo) = 0;

  // Copies the source's attachments (those that clone themselves) in place of this one's.
  virtual void CloneSub(const ZPChannelBase& source);
  // A copy of this object under `parent`; null when it cannot be allocated.
  virtual ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const = 0;

  // A copy flagged as dynamically allocated (the caller deletes it); null when none was made.
  ZPChannelBase* Clone(ZPChannelFolder* parent, const char* name) const;
  // The source's keys, flags, values and attachments; this object's name and links stay.
  ZPChannelBase& operator=(const ZPChannelBase& source);

  // The parent folder; null for a root.
  ZPChannelFolder* GetParent() const;

  void MakeUniqueID() { ::MakeUniqueID(this); }
  void SetChannelThing(void* thing, uint32_t tag) { ::SetChannelThing(this, thing, tag); }
  ZPChannelGraphNode* CreateGraphNode();

  // Attachments. The channel owns what it stores.
  Attachment* GetAttachment(const ZPClassInfo& kind) const;
  // Stores `attachment` under the kind's id and takes it over. False when the id is taken:
  // the stored attachment stays and `attachment` remains the caller's.
  bool AddAttachment(const ZPClassInfo& kind, Attachment& attachment);
  // Forgets the attachment without deleting it; the caller takes it back.
  void RemoveAttachment(const ZPClassInfo& kind);
  // One "NewChannelAttachment" line for every attachment that asks to be saved; 0 when a
  // write failed.
  int32_t SaveAttachments(ZPChunkWriter& writer, const char* path) const;
  size_t GetAttachmentCount() const { return attachments_.size(); }

  Reference GetReference() const;

 protected:
  ZPChannelBase(ZPChannelFolder* parent, const char* name, uint32_t id);

  // Navigation: lowers `result` to the next key after the whole frame of `time`, raises it to
  // the previous one.
  virtual void GetNextKeyframe(double time, double& result) = 0;
  virtual void GetPrevKeyframe(double time, double& result) = 0;

  // Releases what the header owns, an owned ChannelInfo included.
  void FreeChannelHeader();

 private:
  // Folders combine their children's navigation.
  friend class ZPChannelFolder;

  void DeleteAllAttachments() { attachments_.clear(); }

  std::map<ZPClassID, std::unique_ptr<Attachment>> attachments_;
};
