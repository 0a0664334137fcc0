// The render driver of the simple operators: which packets the operator makes and which it
// needs of its input, one pull of the input for all of them, the cache entries for the
// results, the subclass's processing, and the selection step that limits the effect to the
// input's selection. A disabled operator pulls its input straight into the caller's slots.
//
// Runs on the thread of the render. Nothing a failed render allocated stays in the cache:
// an abort's section clean-up flushes it, and so does the driver itself after a failure
// without an abort.

#include <algorithm>
#include <array>
#include <limits>

#include "channels/channel_folder.h"
#include "document/operator_reference.h"
#include "document/simple_op_params.h"
#include "document/simple_operator.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/process_control.h"
#include "render/process_section.h"
#include "render/result_desc.h"

// ---- ZPSimpleOpPacketSet ----

KWCShdPtr<ZPCacheEntry>& ZPSimpleOpPacketSet::At(ZPPacketType kind) {
  static thread_local KWCShdPtr<ZPCacheEntry> none;
  const int32_t index = IndexOf(kind);
  if (index < 0) {
    none.reset();
    return none;
  }
  return packets[index];
}

const KWCShdPtr<ZPCacheEntry>& ZPSimpleOpPacketSet::At(ZPPacketType kind) const {
  static const KWCShdPtr<ZPCacheEntry> none;
  const int32_t index = IndexOf(kind);
  return index < 0 ? none : packets[index];
}

KWBitmap* ZPSimpleOpPacketSet::Bitmap(ZPPacketType kind) const {
  if (kind != kPacketBitmap && kind != kPacketSelection) return nullptr;
  auto* entry = dynamic_cast<ZPBitmapCacheEntry*>(At(kind).get());
  if (!entry) return nullptr;
  KWBitmap* bitmap = entry->GetBitmap();
  return bitmap && bitmap->data ? bitmap : nullptr;
}

void ZPSimpleOpPacketSet::Clear() {
  for (KWCShdPtr<ZPCacheEntry>& packet : packets) packet.reset();
}

// ---- The packet table ----

namespace {

constexpr uint32_t kRequested = 0x1;  // the caller asked this operator for the type
constexpr uint32_t kInput = 0x2;      // needed of the input
constexpr uint32_t kFillSlot = 0x4;   // the caller's slot gets a newly allocated entry

struct PacketEntry {
  ZPPacketType type = 0;
  uint32_t flags = 0;
  // Where the input packet goes: the caller's own slot for a pass-through, else `own`.
  KWCShdPtr<ZPCacheEntry>* inputSlot = nullptr;
  KWCShdPtr<ZPCacheEntry> output;
  KWCShdPtr<ZPCacheEntry>* outputSlot = nullptr;
  KWCShdPtr<ZPCacheEntry> own;
  bool allocationPending = false;
  // Set when the input packet must not reach the processing (a mask of another size).
  bool dropped = false;
  ZPOutputMetrics metrics;
  ZPCacheID id;

  bool IsPassThrough() const {
    return (flags & (kRequested | kInput)) == (kRequested | kInput) && !(flags & kFillSlot);
  }
};

// One entry per packet type, in the order the types were first met; the table is the
// section's user data, so the clean-up of an abort finds the outputs to flush.
struct PacketTable {
  ZPOperator* op = nullptr;
  std::array<PacketEntry, ZPSimpleOpPacketSet::kSlots> entries;
  int32_t count = 0;

  PacketEntry* Find(ZPPacketType type) {
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].type == type) return &entries[i];
    return nullptr;
  }
  // The entry of `type`, added when new; null for a type without a packet-set slot.
  PacketEntry* Get(ZPPacketType type) {
    if (ZPSimpleOpPacketSet::IndexOf(type) < 0) return nullptr;
    if (PacketEntry* entry = Find(type)) return entry;
    if (count == static_cast<int32_t>(entries.size())) return nullptr;
    PacketEntry& entry = entries[count++];
    entry.type = type;
    return &entry;
  }
  bool HasWork() const {
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].output || entries[i].allocationPending) return true;
    return false;
  }
  // Flushes every output from the operator's cache and releases it.
  void FlushOutputs() {
    ZPCacheManager* cache = op ? op->GetCacheManager() : nullptr;
    for (int32_t i = 0; i < count; ++i) {
      if (cache) cache->Flush(entries[i].output);
      entries[i].output.reset();
    }
  }
};

int32_t ClampToInt32(long value) {
  return static_cast<int32_t>(std::clamp<long>(value, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()));
}

bool IsRegistered(const ZPProcessControl& control, const ZPProcessSection* section) {
  const auto& sections = control.GetSections();
  return std::find(sections.begin(), sections.end(), section) != sections.end();
}

// A section still bound to the control when the driver gives up did not see an abort's
// clean-up (the control may have been aborted before it was added): the driver runs that
// clean-up itself. The table lives on the driver's stack, so no section may outlive it.
void EndSection(ZPProcessControl& control, ZPProcessSection* section, PacketTable& table,
                bool failed) {
  if (!section || !IsRegistered(control, section)) {
    if (failed) table.FlushOutputs();
    return;
  }
  if (failed) table.FlushOutputs();
  section->DeleteThis();
}

}  // namespace

void ZPSimpleOperator::SectionCleanupFunc(void* table, const ZPProcessSection::ThreadList*) {
  if (table) static_cast<PacketTable*>(table)->FlushOutputs();
}

void ZPSimpleOperator::GetResultSub(ZPProcessControl* control, const ZPResultDesc* desc) {
  if (!control || !desc) return;
  ZPPacketRequest* pending = desc->GetPacketRequest();
  if (!pending) return;

  PacketTable table;
  table.op = this;
  ZPOutputMetrics metrics;
  ZPChannelFolder* root = GetRootChannel();
  const bool enabled = !root || root->GetEnableState() != 0;

  if (enabled) {
    GetOutputMetrics(&metrics, *desc);
    for (int32_t index = 0;; ++index) {
      const uint32_t type = EnumOutPackets(index, desc);
      if (type == 0) break;
      ZPCacheID id;
      KWCShdPtr<ZPCacheEntry>* slot = pending->RemovePacket(type, &id);
      if (!slot) continue;
      PacketEntry* entry = table.Get(type);
      if (!entry) continue;
      entry->flags |= kRequested | kFillSlot;
      entry->allocationPending = true;
      entry->id = id;
      entry->metrics = metrics;
      entry->outputSlot = slot;
    }
    // The selection is always wanted: it limits the effect.
    auto addInput = [&](uint32_t type) {
      PacketEntry* entry = table.Get(type);
      if (!entry || (entry->flags & kInput)) return;
      entry->flags |= kInput;
      if (KWCShdPtr<ZPCacheEntry>* slot = pending->GetPacket(type)) {
        entry->flags |= kRequested;
        entry->inputSlot = slot;
      } else {
        entry->inputSlot = &entry->own;
      }
    };
    addInput(kPacketSelection);
    for (int32_t index = 0;; ++index) {
      const uint32_t type = EnumInPackets(index, desc);
      if (type == 0) break;
      addInput(type);
    }
  }
  const bool work = table.HasWork();
  if (!work)
    for (int32_t i = 0; i < table.count; ++i) table.entries[i].inputSlot = nullptr;

  ZPProcessSection* section = control->AddSection(&SectionCleanupFunc, &table);

  if (ZPOperatorReference* input = GetMainInput(); input && input->GetOperator()) {
    ZPResultDesc inputDesc(desc->GetTimeValue());
    inputDesc.PrepareResultToPassDown(*desc);
    if (enabled) ConfirmMainInputResultDesc(inputDesc, metrics);
    for (int32_t i = 0; i < table.count; ++i)
      if (table.entries[i].inputSlot) inputDesc.RequestPacket(table.entries[i].type);
    if (input->GetOperator()->GetResult(control, inputDesc)) {
      EndSection(*control, section, table, true);
      return;
    }
    for (int32_t i = 0; i < table.count; ++i) {
      PacketEntry& entry = table.entries[i];
      if (entry.inputSlot) *entry.inputSlot = inputDesc.GetPacket(entry.type);
    }
  }

  // A mask of another size than the result cannot select in it: the operator works
  // unmasked. A mask the caller asked for stays in the caller's slot.
  if (PacketEntry* mask = table.Find(kPacketSelection); mask && mask->inputSlot) {
    auto* entry = dynamic_cast<ZPBitmapCacheEntry*>(mask->inputSlot->get());
    const KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
    if (bitmap && (bitmap->width != metrics.width || bitmap->height != metrics.height)) {
      mask->dropped = true;
      mask->own.reset();
    }
  }

  if (!work) {
    EndSection(*control, section, table, false);
    return;
  }

  ZPSimpleOpPacketSet inputs;
  ZPSimpleOpPacketSet outputs;
  ZPCacheManager* cache = GetCacheManager();
  std::array<KWCShdPtr<ZPCacheEntry>, ZPSimpleOpPacketSet::kSlots> started;
  int32_t startedCount = 0;
  for (int32_t i = 0; i < table.count; ++i) {
    PacketEntry& entry = table.entries[i];
    if (entry.allocationPending) {
      entry.allocationPending = false;
      if (cache) entry.output = cache->AllocCacheEntry(entry.id, entry.metrics, true);
      if (entry.output) started[startedCount++] = entry.output;
    }
    if (entry.inputSlot && !entry.dropped) inputs.At(entry.type) = *entry.inputSlot;
    outputs.At(entry.type) = entry.output;
  }
  for (int32_t i = 0; i < startedCount; ++i) started[i]->StartTimer();

  ZPSimpleOpParams params;
  params.inPackets = &inputs;
  params.outPackets = &outputs;
  params.control = control;
  params.metrics = &metrics;
  params.viewOptions = desc->GetViewOptions();
  params.globalOptions = static_cast<int32_t>(desc->GetGlobalOptionsToUse().GetQuality());
  params.fieldOrder = desc->GetFieldOrder();
  params.timeValue = desc->GetNodeAdjustedTime().value;
  params.timeRate = desc->GetNodeAdjustedTime().rate;
  params.customWidth = ClampToInt32(desc->GetCustomWidth());
  params.customHeight = ClampToInt32(desc->GetCustomHeight());
  params.customBitmapType = desc->GetCustomBitmapType();

  const bool failed = DoTheProcessing(&params) != 0;
  // Entries the subclass allocated in place of the driver's are flushed too on a failure.
  for (int32_t i = 0; i < table.count; ++i) {
    PacketEntry& entry = table.entries[i];
    if (entry.flags & kFillSlot) entry.output = outputs.At(entry.type);
  }
  if (failed) {
    outputs.Clear();
    for (int32_t i = 0; i < startedCount; ++i) {
      if (cache) cache->Flush(started[i]);
      started[i]->ClearRenderingMark();
    }
    EndSection(*control, section, table, true);
    return;
  }

  ApplySelection(&params);
  for (int32_t i = 0; i < startedCount; ++i) started[i]->StopTimer();
  inputs.Clear();
  outputs.Clear();
  for (int32_t i = 0; i < table.count; ++i) {
    PacketEntry& entry = table.entries[i];
    if (entry.inputSlot && !entry.IsPassThrough()) entry.inputSlot->reset();
    if (entry.outputSlot) *entry.outputSlot = entry.output;
    entry.output.reset();
  }
  EndSection(*control, section, table, false);
}
