/*
 * Gives channel objects typed attachments, copying and lasting references on top of the plain
 * header record. Attachments sit in one map keyed by class id, which owns them, so adding,
 * removing, copying and saving all work on that map. Assignment copies the header data first and
 * the attachments second. A reference is an operator id plus the unique ids on the way down from
 * that operator's root channel; GetReference records this path and GetChannel walks it again from
 * the root, looking up each id among one folder's children.
 */
#include "channels/channel_base.h"

#include <new>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_graph_node.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/token_command.h"

namespace {

// Depth first, each folder's children in list order: the unique ids from below `from` down to
// `target`. False when `target` is not below `from`.
bool FindPath(const ChannelHeader* from, const ChannelHeader* target,
              std::vector<uint32_t>& path) {
  // The path works as a stack: an id is pushed before its subtree is searched and popped when that
  // fails, so a false result leaves `path` as it came in. With channel 7 inside folder 3 below
  // `from`, the result is {3, 7}.
  for (const ChannelHeader* child = from->FirstChild(); child; child = child->NextSibling()) {
    path.push_back(child->GetID());
    if (child == target) return true;
    if (child->IsFolder() && FindPath(child, target, path)) return true;
    path.pop_back();
  }
  return false;
}

// Looks at direct children only; if two siblings share an id, the first in list order wins.
ChannelHeader* ChildWithID(const ChannelHeader* folder, uint32_t id) {
  for (ChannelHeader* child = folder->FirstChild(); child; child = child->NextSibling()) {
    if (child->GetID() == id) return child;
  }
  return nullptr;
}

}  // namespace

// Writes nothing yet reports success, because SaveAttachments takes 0 as a failed write.
int32_t ZPChannelBase::Attachment::WriteScript(ZPChunkWriter&) const { return 1; }

int32_t ZPChannelBase::Attachment::ReadScript(ZPChunkReader&) { return 1; }

bool ZPChannelBase::AttachmentDesc::ValidateAttachment(Attachment&) { return true; }

ZPChannelBase::ZPChannelBase(ZPChannelFolder*, const char*, uint32_t) {}

ZPChannelBase::~ZPChannelBase() {
  FreeName();
  DeleteAllAttachments();
}

ZPChannelBase* ZPChannelBase::Clone(ZPChannelFolder* parent, const char* newName) const {
  ZPChannelBase* copy = CloneSub(parent, newName);
  if (copy) copy->SetDynamicAllocation(1);
  return copy;
}

// The old attachments go first, whatever their kind. If this channel holds kinds A and B, and the
// source holds B, which clones, and C, whose Clone gives null, only a new B remains.
void ZPChannelBase::CloneSub(const ZPChannelBase& source) {
  DeleteAllAttachments();
  for (const auto& [id, attachment] : source.attachments_) {
    Attachment* copy = attachment->Clone();
    if (!copy) continue;
    attachments_.emplace(id, std::unique_ptr<Attachment>(copy));
  }
}

ZPChannelBase& ZPChannelBase::operator=(const ZPChannelBase& source) {
  // Without this test, self-assignment would lose the attachments: CloneSub empties the target's
  // map before it reads the source's.
  if (&source == this) return *this;
  CloneChannel(&source, this);
  // The header copy knows nothing of attachments; they follow here.
  CloneSub(source);
  return *this;
}

ZPChannelFolder* ZPChannelBase::GetParent() const {
  ChannelHeader* header = ChannelHeader::GetParent();
  // The downcast below is valid only for a folder, so the header's kind is tested first.
  if (!header || !header->IsFolder()) return nullptr;
  return static_cast<ZPChannelFolder*>(FromHeader(header));
}

ZPChannelGraphNode* ZPChannelBase::CreateGraphNode() {
  return ChannelHeader::CreateGraphNode();
}

ZPChannelBase::Attachment* ZPChannelBase::GetAttachment(const ZPClassInfo& kind) const {
  const auto found = attachments_.find(kind.ClassID());
  return found == attachments_.end() ? nullptr : found->second.get();
}

bool ZPChannelBase::AddAttachment(const ZPClassInfo& kind, Attachment& attachment) {
  const ZPClassID id = kind.ClassID();
  // Tested before the unique_ptr is made: a refused attachment must stay the caller's, and a
  // temporary owner would delete it on return.
  if (attachments_.count(id)) return false;
  attachments_.emplace(id, std::unique_ptr<Attachment>(&attachment));
  return true;
}

// Returns nothing, so a caller needs its own pointer, for instance from GetAttachment, before
// calling; afterwards the map no longer leads to the object.
void ZPChannelBase::RemoveAttachment(const ZPClassInfo& kind) {
  const auto found = attachments_.find(kind.ClassID());
  if (found == attachments_.end()) return;
  // Handed back to the caller, not deleted.
  static_cast<void>(found->second.release());
  attachments_.erase(found);
}

int32_t ZPChannelBase::SaveAttachments(ZPChunkWriter& writer, const char* path) const {
  int32_t ok = 1;
  // A failed write only clears the result. The remaining fields, EndChunk and later attachments
  // are still attempted, so 0 can go with partly written output.
  for (const auto& [id, attachment] : attachments_) {
    if (!attachment->NeedToSave()) continue;
    if (!writer.StartChunk(GetHostCommandTableZP(), kTokNewChannelAttachment)) ok = 0;
    if (!writer.WriteString(path)) ok = 0;
    if (!writer.WriteLongHex(id.PartA())) ok = 0;
    if (!writer.WriteLongHex(id.PartB())) ok = 0;
    if (!attachment->WriteScript(writer)) ok = 0;
    if (!writer.EndChunk()) ok = 0;
  }
  return ok;
}

ZPChannelBase::Reference ZPChannelBase::GetReference() const {
  Reference reference;
  ZPOperator* owner = GetOperator();
  if (!owner) return reference;
  reference.operatorID_ = owner->GetUniqueID();
  const ZPChannelFolder* root = owner->GetRootChannel();
  // An empty path with a valid operator id stands for the root itself, which GetChannel returns
  // without taking a step.
  if (!root || root == this) return reference;
  // A channel outside the root's tree gets the root's (empty) path.
  if (!FindPath(root, this, reference.path_)) reference.path_.clear();
  return reference;
}

ZPChannelBase* ZPChannelBase::Reference::GetChannel() const {
  // Id 0 is what a channel without an owning operator gets: it names no operator.
  if (operatorID_ == 0) return nullptr;
  ZPOperatorManager* manager = OperatorManagerZP();
  ZPOperator* owner = manager ? manager->FindOperatorByID(operatorID_) : nullptr;
  if (!owner) return nullptr;
  ChannelHeader* current = owner->GetRootChannel();
  for (uint32_t id : path_) {
    // Tests the result of the previous step as well as the root, so an id that was not found ends
    // the walk here. The last channel found is not tested, as it need not be a folder.
    if (!current || !current->IsFolder()) return nullptr;
    current = ChildWithID(current, id);
  }
  return FromHeader(current);
}

void ZPChannelBase::FreeChannelHeader() {
  ChannelHeader::FreeChannelHeader();
  // Bit 0x2 marks an info record this header must delete; without it the pointer is left alone.
  // Clearing the pointer after the delete keeps a second call from freeing it twice.
  if (info && (info->infoFlags & 0x2)) {
    delete info;
    info = nullptr;
  }
}
