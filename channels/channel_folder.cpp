/*
 * Implements the channel that holds other channels: its construction, copying and teardown, and
 * the operations that work on its children. Most methods either hand the work to the header's list
 * functions and the engine's free functions or pass the call to each child in list order, so
 * nested folders carry it down the subtree. Keyframe searches pass one shared result through that
 * recursion, while marker searches return a candidate from each level and compare. Copying happens
 * in two stages: the copy constructors take over what belongs to the folder itself, and the
 * cloning method then adds the children.
 */
#include "channels/channel_folder.h"

#include <cstdint>
#include <new>

#include "channels/channel_engine.h"
#include "channels/channel_path.h"
#include "channels/channel_undo_item.h"
#include "channels/marker_list.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/kw_string.h"

namespace {

// Navigation bounds beyond every frame a channel can hold.
constexpr double kNoNextKeyframe = 2147483647.0;
constexpr double kNoPrevKeyframe = -2147483648.0;

// The whole frame of a time, clamped to the frames a marker search can name.
int32_t WholeFrame(double time) {
  // Both tests are negated so that NaN, which fails every comparison, returns here instead of
  // reaching the cast, which is undefined for NaN and for values outside int32_t. Within the
  // bounds the fraction is cut toward zero: 12.7 gives 12.
  if (!(time > kNoPrevKeyframe)) return INT32_MIN;
  if (!(time < kNoNextKeyframe)) return INT32_MAX;
  return static_cast<int32_t>(time);
}

// The downcast is valid only for headers that belong to a folder object, so the IsFolder test has
// to come first; callers take null as "no sub-folder here".
const ZPChannelFolder* AsFolder(const ChannelHeader* header) {
  return header->IsFolder() ? static_cast<const ZPChannelFolder*>(ZPChannelBase::FromHeader(header))
                            : nullptr;
}

}  // namespace

ZPChannelFolder::ZPChannelFolder(ZPChannelFolder* parent, const char* newName, uint32_t id)
    : ZPChannelBase(parent, newName, id) {
  InitHeader(parent, newName, id, true);
}

ZPChannelFolder::ZPChannelFolder(ZPChannelFolder* parent, uint32_t nameStringId, uint32_t id)
    : ZPChannelFolder(parent, GetStringKW(static_cast<int32_t>(nameStringId)), id) {}

ZPChannelFolder::ZPChannelFolder(ZPChannelFolder* parent, const char* newName,
                                 const ZPChannelFolder& source)
    : ZPChannelBase(parent, newName, source.GetID()) {
  InitHeaderCopy(parent, newName, source);
  CloneChannel(&source, this);
  // Named with its class because this is the step for the folder's own data; the children are left
  // to CloneChildren, which needs a finished target.
  ZPChannelFolder::CloneSub(source);
}

ZPChannelFolder::ZPChannelFolder(ZPChannelFolder* parent, uint32_t nameStringId,
                                 const ZPChannelFolder& source)
    : ZPChannelFolder(parent, GetStringKW(static_cast<int32_t>(nameStringId)), source) {}

// A folder still linked leaves its parent's list first, so the parent never holds a node that is
// gone. The children are then taken off one at a time until the list is empty.
ZPChannelFolder::~ZPChannelFolder() {
  if (ln_Succ) Remove(this);
  parent = nullptr;
  while (MinNode* node = RemHead(&children)) {
    ChannelHeader* child = FromNode(node);
    // Cleared links mark the child as being in no list. A child folder deleted below tests ln_Succ
    // in its own destructor and would otherwise remove itself a second time through stale
    // neighbours.
    child->ln_Succ = nullptr;
    child->ln_Pred = nullptr;
    child->SetParent(nullptr);
    // Clones belong to the folder; embedded members of compound channels and operators go on
    // with their owners.
    if (child->IsDynamicallyAllocated()) delete FromHeader(child);
  }
  SetDynamicAllocation(0);
  FreeChannelHeader();
}

int32_t ZPChannelFolder::AddChannelToUndo(uint32_t stringId, int32_t append) {
  return Add_Channel_to_Undo(this, stringId, append);
}

int32_t ZPChannelFolder::AddChannelToUndo(const char* label, int32_t append) {
  return Add_Channel_to_Undo(this, label, append);
}

// The iterator reads a child's sibling link only after that child's turn, so a reset must leave
// the child linked in this folder.
void ZPChannelFolder::ResetToDefault(bool notify, bool undo) {
  for (ZPChannelBase& child : GetChannels()) child.ResetToDefault(notify, undo);
}

void ZPChannelFolder::CloneSub(const ZPChannelBase& source) {
  ZPChannelBase::CloneSub(source);
  const ZPChannelFolder* folder = AsFolder(&source);
  // A source that is no folder has only the base part to give; the marker option and markers stay
  // as they are. They also stay when a source folder has no marker list, except that the option is
  // still taken over.
  if (!folder) return;
  markerOption_ = folder->markerOption_;
  if (!folder->markerList_) return;
  if (!markerList_) markerList_ = std::make_unique<ZPMarkerList>();
  markerList_->Clone(*folder->markerList_);
}

ZPChannelBase* ZPChannelFolder::CloneSub(ZPChannelFolder* newParent,
                                         const char* newName) const {
  // The copy carries a provisional name until SetName below. If the allocation fails, the caller
  // gets null and no child has been cloned.
  auto* copy = new (std::nothrow) ZPChannelFolder(newParent, "parent", *this);
  if (!copy) return nullptr;
  copy->SetName(newName);
  CloneChildren(*copy);
  return copy;
}

void ZPChannelFolder::CloneChildren(ZPChannelFolder& target) const {
  for (const ZPChannelBase& child : GetChannels()) {
    ZPChannelBase* clone = child.Clone(&target, nullptr);
    // A child whose clone comes back null is skipped, so the target can end up with fewer children
    // than the source.
    if (clone) clone->SetName(child.GetName());
  }
}

void ZPChannelFolder::GetChannels(uint32_t, KWSTLList<const ZPChannel*>&) const {}

// The defaults go together: the state reads as enabled and setting it changes nothing. A derived
// folder with a real state has to override both.
int32_t ZPChannelFolder::GetEnableState() const { return 1; }

void ZPChannelFolder::SetEnableState(int32_t) {}

int32_t ZPChannelFolder::GetIcon(int32_t) const { return 0; }

bool ZPChannelFolder::IsEnableStateSupported() const { return true; }

// The search starts from a bound no key reaches, and a result still equal to it means no key was
// found. With no key after frame 10 the answer is therefore 10, which callers must read as "none".
double ZPChannelFolder::GetNextKeyframe(double time) {
  double result = kNoNextKeyframe;
  GetNextKeyframe(time, result);
  return result == kNoNextKeyframe ? time : result;
}

double ZPChannelFolder::GetPrevKeyframe(double time) {
  double result = kNoPrevKeyframe;
  GetPrevKeyframe(time, result);
  return result == kNoPrevKeyframe ? time : result;
}

uint32_t ZPChannelFolder::GetSupportedChannelTypes() const { return 0; }

// Every child gets the same result, so what one child has found is already there when the next one
// looks, across nested folders too.
void ZPChannelFolder::GetNextKeyframe(double time, double& result) {
  for (ZPChannelBase& child : GetChannels()) child.GetNextKeyframe(time, result);
}

void ZPChannelFolder::GetPrevKeyframe(double time, double& result) {
  for (ZPChannelBase& child : GetChannels()) child.GetPrevKeyframe(time, result);
}

void ZPChannelFolder::AddChannelFront(ZPChannelBase& channel) {
  ChannelHeader::InsertChannel(channel, InsertAtHead, nullptr);
  channel.CheckName();
}

void ZPChannelFolder::AddChannelBack(ZPChannelBase& channel) {
  ChannelHeader::InsertChannel(channel, InsertAtTail, nullptr);
  channel.CheckName();
}

void ZPChannelFolder::InsertChannel(ZPChannelBase& channel, InsertLocation location,
                                    ZPChannelBase* reference) {
  ChannelHeader::InsertChannel(channel, location, reference);
}

void ZPChannelFolder::RemoveChannel(ZPChannelBase& channel) {
  ChannelHeader::RemoveChannel(channel);
}

void ZPChannelFolder::MoveChannel(ZPChannelBase& channel, InsertLocation location,
                                  ZPChannelBase* reference) {
  ChannelHeader::MoveChannel(channel, location, reference);
}

ZPChannelBase* ZPChannelFolder::GetNextChannel(const ZPChannelBase* channel) const {
  if (!channel || channel->ChannelHeader::GetParent() != this) return nullptr;
  return FromHeader(channel->NextSibling());
}

ZPChannelBase* ZPChannelFolder::GetPrevChannel(const ZPChannelBase* channel) const {
  if (!channel || channel->ChannelHeader::GetParent() != this) return nullptr;
  return FromHeader(channel->PrevSibling());
}

ZPChannelBase* ZPChannelFolder::FindChannel(uint32_t id) const {
  return FromHeader(FindChannelHeader(&children, id));
}

ZPChannelBase* ZPChannelFolder::FindChannel(const KWCString& path) {
  return FromHeader(GetChannelFromPath(this, path.View(), nullptr, this, nullptr, nullptr));
}

int32_t ZPChannelFolder::GetPathToChannel(const ZPChannelBase* channel, int32_t byId,
                                          KWCString& path) const {
  KWCString found;
  GetPathFromChannel(found, this, channel, byId);
  if (found.IsEmpty()) return 0;
  path = found;
  return 1;
}

void ZPChannelFolder::SetOperators(ZPOperator* op) { SetChannelOperators(this, op); }

void ZPChannelFolder::SetChannelThings(void* thing, uint32_t tag) {
  ::SetChannelThings(this, thing, tag);
}

// The leading :: is needed, since the plain name would find this one-argument member. The global
// function stores each channel's new value, touches those that changed and descends through the
// children.
void ZPChannelFolder::UpdateChannels(double time) { ::UpdateChannels(this, time); }

void ZPChannelFolder::Link() { ChannelHeader::Link(1); }

ZPChannelFolder& ZPChannelFolder::operator=(const ZPChannelFolder& source) {
  if (&source != this) CopyChannels(&source, this, 0);
  return *this;
}

void ZPChannelFolder::SetCanAddMarkers(int32_t, int32_t option) {
  // The previous list is destroyed here, so a pointer obtained earlier from GetMarkerList must not
  // be used after this call.
  markerList_ = std::make_unique<ZPMarkerList>();
  markerOption_ = option;
}

KWCShdPtr<ZPMarker> ZPChannelFolder::GetNextMarker(double time, int32_t recursive) const {
  KWCShdPtr<ZPMarker> candidate;
  if (markerList_) candidate = markerList_->GetNextMarker(WholeFrame(time));
  if (!recursive) return candidate;
  for (const ChannelHeader* child = FirstChild(); child; child = child->NextSibling()) {
    const ZPChannelFolder* folder = AsFolder(child);
    if (!folder) continue;
    // The time is passed on uncut, and each folder reduces it to a whole frame for its own list.
    KWCShdPtr<ZPMarker> answer = folder->GetNextMarker(time, 1);
    // Strictly later is required for a replacement, so ties keep the earlier find. With an own
    // marker at 30 and two sub-folders answering 20, the first 20 replaces the 30 and the second
    // changes nothing.
    if (answer && (!candidate || candidate->GetTime() > answer->GetTime())) candidate = answer;
  }
  return candidate;
}

KWCShdPtr<ZPMarker> ZPChannelFolder::GetPrevMarker(double time, int32_t recursive) const {
  KWCShdPtr<ZPMarker> candidate;
  if (markerList_) candidate = markerList_->GetPrevMarker(WholeFrame(time));
  if (!recursive) return candidate;
  for (const ChannelHeader* child = FirstChild(); child; child = child->NextSibling()) {
    const ZPChannelFolder* folder = AsFolder(child);
    if (!folder) continue;
    KWCShdPtr<ZPMarker> answer = folder->GetPrevMarker(time, 1);
    // The mirror of the forward search: the latest time wins, so an answer at 20 replaces a
    // candidate at 5, but not another one at 20.
    if (answer && (!candidate || candidate->GetTime() < answer->GetTime())) candidate = answer;
  }
  return candidate;
}
