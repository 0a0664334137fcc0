/*
 * Lets scripts build a set of channels under one root folder and writes that set back as script.
 * Each command reads all its arguments before it creates anything, so a malformed chunk adds
 * nothing. Value channels made here get a ChannelInfo of their own, whose value names point into
 * strings kept by the controller in enumNames_; those strings must outlive the channel. Plain
 * colours are owned through colors_, while the other channels are marked as dynamically allocated.
 * The gadget chosen for a channel is kept beside it in uiMap_, keyed by the channel's address.
 */
#include "channels/controller.h"

#include <cmath>
#include <new>

#include "channels/channel.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "platform/kwclass/kw_string.h"

namespace {

constexpr const char* kFolderName = "ZPController";
// The channel's ChannelInfo is its own and goes with it.
constexpr uint32_t kInfoOwned = 0x2;
constexpr size_t kNameSize = 1024;

// `out` is written only on success, so a missing, infinite or NaN number leaves the caller's value
// alone.
bool NextFinite(ZPChunkReader& reader, double& out) {
  double value = 0.0;
  if (!reader.NextDouble(&value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// A whole number from 0 to 255 (digits, pad characters).
bool NextByte(ZPChunkReader& reader, uint8_t& out) {
  // The range is checked before the narrowing cast, which would otherwise turn 256 into 0.
  int32_t value = 0;
  if (!reader.NextLong(&value) || value < 0 || value > 255) return false;
  out = static_cast<uint8_t>(value);
  return true;
}

// A packed colour 0xRRGGBBAA, written as a real.
bool NextPackedColor(ZPChunkReader& reader, uint32_t& out) {
  // Colours with a high red byte do not fit a signed 32-bit integer: 0xFF0000FF is 4278190335. The
  // upper bound is 0xFFFFFFFF, since converting a larger real would be undefined.
  double value = 0.0;
  if (!NextFinite(reader, value) || value < 0.0 || value > 4294967295.0) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

ZPController::ZPController(const ZPClassInfo* owner, uint32_t id, const char* name)
    : ZPScriptInterface(owner, id, kSectionPerObject), root_(nullptr, kFolderName, id) {
  Init(name);
}

ZPController::ZPController(const ZPClassInfo* owner, uint32_t id)
    : ZPScriptInterface(owner, id, kSectionPerObject), root_(nullptr, kFolderName, id) {
  Init(nullptr);
}

// An id of 0 means the copy keeps the source's id. The root folder is then given the same id as
// the controller, as in the other constructors.
ZPController::ZPController(const ZPController& source, uint32_t id)
    : ZPScriptInterface(source.GetClassInfo(), id ? id : source.GetUniqueID(), kSectionPerObject),
      root_(nullptr, source.root_.GetName(), source.root_) {
  root_.SetUniqueID(GetUniqueID());
  // The commands must be registered again because they are bound to one object; the null name
  // keeps the folder name copied from the source.
  Init(nullptr);
  for (const ZPChannelBase& child : source.root_.GetChannels()) {
    ZPChannelBase* clone = child.Clone(&root_, nullptr);
    if (clone) clone->SetName(child.GetName());
  }
  // The copied channels point at the source's value names; each copy gets its own.
  for (ZPChannelBase& child : root_.GetChannels()) {
    // Children that are not value channels, or that have no value names, keep the info they were
    // cloned with.
    auto* value = dynamic_cast<ZPChannel*>(&child);
    if (!value || !value->GetChannelInfo() || !value->GetChannelInfo()->enumNames) continue;
    auto* info = new ChannelInfo(*value->GetChannelInfo());
    info->infoFlags |= kInfoOwned;
    info->enumNames = KeepEnumNames(value, info->enumNames);
    value->SetChannelInfo(info);
  }
}

ZPController::~ZPController() {
  // The commands were registered with this object, so they go before its members do.
  UnregisterAllCommands();
  // The colours' components leave the folder with them, before the value names they might
  // point at go.
  colors_.clear();
}

// Shared by all constructors. The table binds script command names to members; a null name leaves
// the root folder with the name it was constructed with.
void ZPController::Init(const char* name) {
  static constexpr siEntry<ZPController> kCommands[] = {
      {"AddDoubleChannel", &ZPController::CmdAddDoubleChannel},
      {"AddColorChannel", &ZPController::CmdAddColorChannel},
      {"AddColorFolderChannel", &ZPController::CmdAddColorFolderChannel},
      {"Add2DPointChannel", &ZPController::CmdAdd2DPointChannel},
  };
  RegisterCommands(kCommands, this);
  if (name) root_.SetName(name);
  root_.SetHeaderSelectable(1, 0);
  root_.SetUseUniqueName(1);
}

// Stores a private copy of the names for this channel and returns the pointer the channel's info
// must use. The string sits on the heap behind a unique_ptr, so the pointer stays valid when the
// map rearranges its entries. A second call for the same channel frees the earlier string, so the
// old pointer must be replaced with the new one. Null or empty names drop the entry.
const char* ZPController::KeepEnumNames(ZPChannelBase* channel, const char* names) {
  if (!names || !*names) {
    enumNames_.erase(channel);
    return nullptr;
  }
  // Copied before the map entry is replaced, because `names` may point into that very entry.
  auto copy = std::make_unique<std::string>(names);
  const char* kept = copy->c_str();
  enumNames_[channel] = std::move(copy);
  return kept;
}

void ZPController::ForgetChannel(ZPChannelBase* channel) {
  uiMap_.erase(channel);
  // The channel's info still points at its names: they go only after the channel.
}

// Returns the new channel's id, or 0 without memory. The info starts as a copy of chInfoDouble_
// and takes only the fields listed from the caller; its flags, valueBase and valueScale stay those
// of the default.
uint32_t ZPController::AddChannel(const KWCString& name, const ChannelInfo& info, uint32_t id) {
  auto* channel = new (std::nothrow) ZPChannelDouble(&root_, name.Get(), 0.0, 0, id);
  if (!channel) return 0;
  channel->SetDynamicAllocation(1);
  channel->SetUseUniqueName(1);
  channel->SetAnimatable(1);
  auto* own = new ChannelInfo(ZPChannelDouble::chInfoDouble_);
  own->infoFlags |= kInfoOwned;
  own->min = info.min;
  own->max = info.max;
  own->decDigits = info.decDigits;
  own->padChar = info.padChar;
  own->step = info.step;
  own->shiftStep = info.shiftStep;
  own->valueAdd = info.valueAdd;
  own->valueMul = info.valueMul;
  own->enumNames = KeepEnumNames(channel, info.enumNames);
  channel->SetChannelInfo(own);
  return channel->GetID();
}

// Copies a value channel into `folder`; a folder or other kind gives null. Without keepId the copy
// gets a fresh id. Its info and value names are duplicated, so the copy does not depend on the
// source staying alive for them.
ZPChannelBase* ZPController::CloneChannel(const ZPChannelBase& channel, ZPChannelFolder& folder,
                                          bool keepId) {
  if (!dynamic_cast<const ZPChannel*>(&channel)) return nullptr;
  auto* copy = dynamic_cast<ZPChannel*>(channel.Clone(&folder, channel.GetName()));
  if (!copy) return nullptr;
  copy->SetUseUniqueName(1);
  if (!keepId) copy->MakeUniqueID();
  copy->SetOperator(folder.GetOperator());
  if (copy->GetChannelInfo()) {
    auto* info = new ChannelInfo(*copy->GetChannelInfo());
    info->infoFlags |= kInfoOwned;
    info->enumNames = KeepEnumNames(copy, info->enumNames);
    copy->SetChannelInfo(info);
  }
  copy->SetMin(copy->GetMin());
  return copy;
}

void ZPController::DeleteChannel(uint32_t id) {
  // The loop only notes the match; unlinking waits until it has ended, so the list is not changed
  // while it is being walked.
  ZPChannelBase* found = nullptr;
  for (ZPChannelBase& child : root_.GetChannels()) {
    if (child.GetID() == id) {
      found = &child;
      break;
    }
  }
  if (!found) return;
  root_.RemoveChannel(*found);
  ForgetChannel(found);
  // Components of a colour belong to it; everything else was made for the folder.
  if (found->IsDynamicallyAllocated()) delete found;
  enumNames_.erase(found);
}

void ZPController::SetAssociatedUIItem(ZPChannelBase& channel, UIItem item) {
  // A cycle gadget has nothing to step through when a value channel has no text, so it becomes a
  // slider. Channels of other kinds keep the gadget asked for.
  if (item == kUICycle) {
    const auto* value = dynamic_cast<const ZPChannel*>(&channel);
    if (value && (!value->GetCSVText() || !*value->GetCSVText())) item = kUISlider;
  }
  uiMap_[&channel] = item;
}

ZPController::UIItem ZPController::GetAssociatedUIItem(const ZPChannelBase& channel) const {
  // The cast only matches the map's key type; the channel is not changed. One without an entry
  // gives kUINone.
  const auto found = uiMap_.find(const_cast<ZPChannelBase*>(&channel));
  return found == uiMap_.end() ? kUINone : found->second;
}

// The reads follow the argument order that WriteScript uses, so the two must change together. The
// result is 1 even when the arguments are bad; the command then just adds nothing.
int32_t ZPController::CmdAddDoubleChannel(ZPChunkReader& reader) {
  char name[kNameSize] = {};
  double defaultValue = 0.0;
  int32_t animatable = 0;
  int32_t item = 0;
  ChannelInfo info;
  double valueBase = 0.0;
  double valueScale = 0.0;
  std::string enumNames;
  if (!reader.NextString(name, sizeof name) || !NextFinite(reader, defaultValue) ||
      !reader.NextBool(&animatable) || !reader.NextLong(&item) ||
      !reader.NextLong(&info.infoFlags) || !NextFinite(reader, info.min) ||
      !NextFinite(reader, info.max) || !NextByte(reader, info.decDigits) ||
      !NextByte(reader, info.padChar) || !NextFinite(reader, valueBase) ||
      !NextFinite(reader, info.valueAdd) || !NextFinite(reader, info.valueMul) ||
      !NextFinite(reader, valueScale) || !NextFinite(reader, info.step) ||
      !NextFinite(reader, info.shiftStep) || !reader.NextString(enumNames))
    return 1;
  // Points at a local string, which is enough because AddChannel stores its own copy of the names
  // before this function returns.
  info.enumNames = enumNames.c_str();
  const uint32_t id = AddChannel(KWCString(name), info, 0);
  // AddChannel hands back only an id, so the channel is looked up again to set what the info does
  // not carry.
  auto* channel = dynamic_cast<ZPChannel*>(root_.FindChannel(id));
  if (!channel) return 1;
  channel->SetDefaultValue(defaultValue);
  // Replaces the 1 that AddChannel sets.
  channel->SetAnimatable(animatable);
  SetAssociatedUIItem(*channel, item);
  return 1;
}

int32_t ZPController::CmdAddColorChannel(ZPChunkReader& reader) {
  std::string name;
  uint32_t packed = 0;
  int32_t animatable = 0;
  int32_t item = 0;
  int32_t withAlpha = 0;
  if (!reader.NextString(name) || !NextPackedColor(reader, packed) ||
      !reader.NextBool(&animatable) || !reader.NextLong(&item) || !reader.NextBool(&withAlpha))
    return 1;
  // The components go into the folder itself; the name and the gadget have nothing to name.
  auto color = std::unique_ptr<ZPChannelRGBColor>(
      new (std::nothrow) ZPChannelRGBColor(&root_, packed, withAlpha, 0, 0));
  // The folder lists the components, but this list owns them, which is why the destructor clears
  // it.
  if (color) colors_.push_back(std::move(color));
  return 1;
}

int32_t ZPController::CmdAddColorFolderChannel(ZPChunkReader& reader) {
  char name[kNameSize] = {};
  uint32_t packed = 0;
  int32_t animatable = 0;
  int32_t item = 0;
  int32_t withAlpha = 0;
  if (!reader.NextString(name, sizeof name) || !NextPackedColor(reader, packed) ||
      !reader.NextBool(&animatable) || !reader.NextLong(&item) || !reader.NextBool(&withAlpha))
    return 1;
  auto* folder = new (std::nothrow) ZPChannelFolderRGBColor(&root_, name, packed, withAlpha, 0, 0);
  if (!folder) return 1;
  // Marks the folder as one to delete when it is removed; DeleteChannel tests this flag.
  folder->SetDynamicAllocation(1);
  folder->SetName(name);
  SetAssociatedUIItem(*folder, item);
  return 1;
}

int32_t ZPController::CmdAdd2DPointChannel(ZPChunkReader& reader) {
  char name[kNameSize] = {};
  // Read only to step over its place in the argument list, so that x and y are taken from the
  // right positions.
  double unused = 0.0;
  int32_t animatable = 0;
  int32_t item = 0;
  double x = 0.0;
  double y = 0.0;
  if (!reader.NextString(name, sizeof name) || !NextFinite(reader, unused) ||
      !reader.NextBool(&animatable) || !reader.NextLong(&item) || !NextFinite(reader, x) ||
      !NextFinite(reader, y))
    return 1;
  auto* point = new (std::nothrow) ZPChannel2DPoint(&root_, name, x, y, 0, 0);
  if (!point) return 1;
  point->SetDynamicAllocation(1);
  point->SetName(name);
  SetAssociatedUIItem(*point, item);
  return 1;
}

// Writes one creating chunk per value channel directly under the root, then the folder's channel
// data. Other kinds of children are passed over by the loop.
int32_t ZPController::WriteScript(ZPChunkWriter* writer) {
  if (!writer) return 0;
  bool ok = true;
  for (ZPChannelBase& child : root_.GetChannels()) {
    auto* value = dynamic_cast<ZPChannel*>(&child);
    // After a failed write the remaining channels are skipped.
    if (!value || !ok) continue;
    const ChannelInfo& info = *value->GetChannelInfo();
    // The && chain stops at the first write that fails, so EndChunk is reached only after every
    // argument is out.
    ok = writer->StartChunk("AddDoubleChannel") && writer->WriteString(value->GetName()) &&
         writer->WriteDouble(value->GetDefaultValue()) &&
         writer->WriteBOOL(value->IsAnimatable() ? 1 : 0) &&
         writer->WriteLong(GetAssociatedUIItem(*value)) &&
         writer->WriteLong(static_cast<int32_t>(info.infoFlags)) && writer->WriteDouble(info.min) &&
         writer->WriteDouble(info.max) && writer->WriteLong(info.decDigits) &&
         writer->WriteLong(info.padChar) && writer->WriteDouble(info.valueBase) &&
         writer->WriteDouble(info.valueAdd) && writer->WriteDouble(info.valueMul) &&
         writer->WriteDouble(info.valueScale) && writer->WriteDouble(info.step) &&
         writer->WriteDouble(info.shiftStep) &&
         writer->WriteString(info.enumNames ? info.enumNames : "") && writer->EndChunk();
  }
  if (!ok) return 0;
  writer->SetCurrentChannel(&root_);
  return writer->WriteChannels(&root_) ? 1 : 0;
}
