#include "channels/channel_folder.h"

#include <cmath>
#include <limits>
#include <new>

#include "channels/channel_undo_item.h"

ZPChannelFolder::ZPChannelFolder(ZPChannelFolder* parent, const char* newName, uint32_t id)
    : ZPChannelBase(parent, newName, id) {
  InitHeader(parent, newName, id, true);
}

ZPChannelFolder::ZPChannelFolder(ZPChannelFolder* parent, const char* newName,
                                 const ZPChannelFolder& source)
    : ZPChannelBase(parent, newName, source.GetID()) {
  InitHeaderCopy(parent, newName, source);
  constexpr uint32_t kKept = kNameOwned | kDynamicallyAllocated;
  flags = (source.flags & ~kKept) | (flags & kKept);
  flags2 = source.flags2;
  SetOperator(source.GetOperator());
  ZPChannelBase::CloneSub(source);
}

ZPChannelFolder::~ZPChannelFolder() {
  if (ln_Succ) Remove(this);
  parent = nullptr;
  while (MinNode* node = RemHead(&children)) {
    ChannelHeader* child = FromNode(node);
    child->ln_Succ = nullptr;
    child->ln_Pred = nullptr;
    child->SetParent(nullptr);
  }
  SetDynamicAllocation(0);
  FreeChannelHeader();
}

int32_t ZPChannelFolder::AddChannelToUndo(uint32_t stringId, int32_t append) {
  return ZPChannelUndoItem::Record(this, stringId, append);
}

int32_t ZPChannelFolder::AddChannelToUndo(const char* label, int32_t append) {
  return ZPChannelUndoItem::Record(this, label, append);
}

void ZPChannelFolder::ResetToDefault(bool notify, bool undo) {
  for (ChannelHeader* child = FirstChild(); child; child = child->NextSibling())
    FromHeader(child)->ResetToDefault(notify, undo);
}

ZPChannelBase* ZPChannelFolder::CloneSub(ZPChannelFolder* newParent,
                                         const char* newName) const {
  auto* copy = new (std::nothrow) ZPChannelFolder(newParent, newName, *this);
  if (!copy) return nullptr;
  for (const ChannelHeader* child = FirstChild(); child; child = child->NextSibling()) {
    FromHeader(child)->Clone(copy, child->GetName());
  }
  return copy;
}

// The children lower (or raise) a bound that starts beyond every frame.
double ZPChannelFolder::GetNextKeyframe(double time) {
  double best = std::numeric_limits<double>::infinity();
  GetNextKeyframe(time, best);
  return std::isinf(best) ? time : best;
}

double ZPChannelFolder::GetPrevKeyframe(double time) {
  double best = -std::numeric_limits<double>::infinity();
  GetPrevKeyframe(time, best);
  return std::isinf(best) ? time : best;
}

void ZPChannelFolder::GetNextKeyframe(double time, double& result) {
  for (ChannelHeader* child = FirstChild(); child; child = child->NextSibling())
    FromHeader(child)->GetNextKeyframe(time, result);
}

void ZPChannelFolder::GetPrevKeyframe(double time, double& result) {
  for (ChannelHeader* child = FirstChild(); child; child = child->NextSibling())
    FromHeader(child)->GetPrevKeyframe(time, result);
}
