// The render pull every operator kind shares: cache look-ups through the request, the
// do-not-process short cut, the split of a field-rendered request into two frame renders
// woven row by row, and the hand-over of what is left to the kind's GetResultSub.
//
// Runs on the thread of the render; the weave runs there too, after both fields are done.

#include "document/operator_pull.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "channels/expression.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "platform/kw/number_text.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "render/process_control.h"
#include "render/process_section.h"
#include "render/result_desc.h"

namespace {

// What a field split holds while it runs. The record is the one owner of the three entries:
// whoever discards the split (the section's clean-up on an abort, or the pull when a field is
// unusable) flushes and releases them, and a second discard finds nothing left to release.
struct FieldRecord {
  ZPOperator* op = nullptr;
  KWCShdPtr<ZPBitmapCacheEntry> result;
  KWCShdPtr<ZPBitmapCacheEntry> evenField;
  KWCShdPtr<ZPBitmapCacheEntry> oddField;
};

// A split that does not end in a good frame leaves nothing behind: neither the unfilled
// result nor the fields it was made from stay in the operator's cache.
void Discard(FieldRecord& record) {
  if (ZPCacheManager* cache = record.op ? record.op->GetCacheManager() : nullptr) {
    cache->Flush(record.result);
    cache->Flush(record.evenField);
    cache->Flush(record.oddField);
  }
  record.result.reset();
  record.evenField.reset();
  record.oddField.reset();
}

bool SameLayout(const KWBitmap& a, const KWBitmap& b) {
  return a.type == b.type && a.width == b.width && a.height == b.height &&
         a.rowBytes == b.rowBytes;
}

// The result bitmap of a split, or empty when the metrics are unusable or the memory policy
// refuses the room: then nothing is allocated or cached.
KWCShdPtr<ZPBitmapCacheEntry> AllocResult(ZPOperator& op, const ZPCacheID& id,
                                          const ZPOutputMetrics& metrics) {
  ZPCacheManager* cache = op.GetCacheManager();
  if (!cache || metrics.width <= 0 || metrics.height <= 0) return {};
  uint64_t size;
  if (!ZPBitmapCacheEntry::ComputeSize(metrics.width, metrics.height, metrics.bitmapType, &size))
    return {};
  ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance();
  if (global && !global->GuarantySpace(size)) return {};
  return cache->AllocBitmapCacheEntry(id, metrics, metrics.bitmapType, true);
}

// One field as a frame render of `op` at `time`; true when it was aborted.
bool RenderField(ZPOperator& op, ZPProcessControl& control, ZPResultDesc& field,
                 const KWTimeValue& time, KWCShdPtr<ZPBitmapCacheEntry>& out) {
  field.ResetPacketList();
  field.SetTimeValue(time);
  field.RequestBitmapPacket();
  const bool aborted = op.GetResult(&control, field);
  // Taken even from an aborted render, so that discarding the split flushes it too.
  out = field.GetBitmapPacket();
  return aborted;
}

bool IsRegistered(const ZPProcessControl& control, const ZPProcessSection* section) {
  const auto& sections = control.GetSections();
  return std::find(sections.begin(), sections.end(), section) != sections.end();
}

// Renders the outstanding bitmap of a field request as two frames woven into one result;
// true when the render was aborted. Without an outstanding bitmap nothing is done. The
// section is gone when this returns: deleted here, or run and deleted by the control's abort.
bool SplitFields(ZPOperator& op, ZPProcessControl& control, ZPResultDesc& desc,
                 ZPProcessSection::CleanupFn cleanup) {
  ZPCacheID id;
  KWCShdPtr<ZPCacheEntry>* slot = desc.GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
  if (!slot) return false;

  ZPOutputMetrics metrics;
  op.GetOutputMetrics(&metrics, desc);
  FieldRecord record;
  record.op = &op;
  record.result = AllocResult(op, id, metrics);
  if (!record.result) return false;
  ZPProcessSection* section = control.AddSection(cleanup, &record);
  if (!section) {
    Discard(record);
    return false;
  }
  record.result->StartTimer();

  // Order 1 takes the even rows at the request's time and the odd rows half a frame later;
  // order 2 the other way round.
  const KWTimeValue time = desc.GetTimeValue();
  const bool evenFirst = desc.GetFieldOrder() == 1;
  const KWTimeValue evenTime{time.value + (evenFirst ? 0.0 : 0.5), time.rate};
  const KWTimeValue oddTime{time.value + (evenFirst ? 0.5 : 0.0), time.rate};
  ZPResultDesc field(time);
  field.CopyInputParams(desc);
  field.SetFieldOrder(0);
  if (RenderField(op, control, field, evenTime, record.evenField) ||
      RenderField(op, control, field, oddTime, record.oddField)) {
    // The control's abort has run the clean-up and deleted the section, unless the control
    // was aborted before the section was added. A field taken after the clean-up ran is
    // flushed here; what the clean-up released is not released again.
    if (IsRegistered(control, section)) section->DeleteThis();
    Discard(record);
    return true;
  }

  const bool woven = record.evenField && record.oddField &&
                     WeaveFieldsZP(*record.result->GetBitmap(), *record.evenField->GetBitmap(),
                                   *record.oddField->GetBitmap());
  if (!woven) {
    // A missing field or one of another layout would leave the result unfilled: no frame is
    // better than a blank one taken for good.
    Discard(record);
    section->DeleteThis();
    return false;
  }
  record.result->StopTimer();
  *slot = record.result;
  record.result.reset();
  record.evenField.reset();
  record.oddField.reset();
  section->DeleteThis();
  return false;
}

// Forgets, as the pull ends, what it rendered while an expression could not be evaluated: its
// channel took 0 in place of its value. The caller still gets the results (a view shows what
// could be made), but a later render that writes them out must meet the failure again rather
// than find them in the cache as if they were whole.
class ForgetIfExpressionsFail {
 public:
  ForgetIfExpressionsFail(ZPOperator& op, const ZPResultDesc& desc)
      : op_(op), desc_(desc), failures_(ZPExpression::FailureCount()) {}
  ForgetIfExpressionsFail(const ForgetIfExpressionsFail&) = delete;
  ForgetIfExpressionsFail& operator=(const ForgetIfExpressionsFail&) = delete;
  ~ForgetIfExpressionsFail() {
    ZPCacheManager* cache = op_.GetCacheManager();
    if (!cache || ZPExpression::FailureCount() == failures_) return;
    for (const ZPResultDesc::PacketRecord& record : desc_.GetRequestedPackets())
      cache->Flush(record.result);
  }

 private:
  ZPOperator& op_;
  const ZPResultDesc& desc_;
  const uint64_t failures_;
};

// With VANDREL_TRACE_RENDERS set in the environment, each run of an operator kind's own
// render is told on standard error ("vandrel: render Composite at frame 12"), so that a user
// or a test can see which frames were made and which the cache answered.
bool TraceRenders() {
  static const bool trace = [] {
    const char* value = std::getenv("VANDREL_TRACE_RENDERS");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return trace;
}

void TraceRender(ZPOperator& op, const ZPResultDesc& desc) {
  const ZPOperatorDesc* kind = op.GetOperatorDesc();
  const std::string line = std::string("vandrel: render ") +
                           (kind && kind->ClassName() ? kind->ClassName() : "operator") +
                           " at frame " + kw::FormatGeneral(desc.GetNodeAdjustedTime().value, 10) +
                           "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

int32_t FieldPixelSizeZP(KWBitmapType type) {
  const int32_t size = GetPackSizeKW(type);
  return size > 0 ? size : 4;
}

bool WeaveFieldsZP(KWBitmap& result, const KWBitmap& even, const KWBitmap& odd) {
  if (!SameLayout(result, even) || !SameLayout(result, odd)) return false;
  if (!result.data || !even.data || !odd.data) return false;
  if (result.width <= 0 || result.height <= 0 || result.rowBytes <= 0) return false;
  const int64_t length =
      std::min<int64_t>(int64_t{result.width} * FieldPixelSizeZP(result.type), result.rowBytes);
  const size_t rowLength = static_cast<size_t>(length);
  for (int32_t row = 0; row < result.height; ++row) {
    const KWBitmap& source = (row & 1) ? odd : even;
    const int64_t offset = int64_t{row} * result.rowBytes;
    std::memcpy(result.data + offset, source.data + offset, rowLength);
  }
  return true;
}

bool ZPOperator::GetResult(ZPProcessControl* control, ZPResultDesc& desc) {
  ZPGlobalCacheManager::Guard guard;
  const ForgetIfExpressionsFail forget(*this, desc);
  // A render without a control of its own gets a non-interactive one for this call.
  std::optional<ZPProcessControl> ownControl;
  if (!control) control = &ownControl.emplace(false);

  desc.ComputeNodeAdjustedTime(*this);
  desc.GeneratePacketRequestList(*this);
  if (desc.DoNotProcess() && !IsPassThrough(desc)) return false;
  ZPPacketRequest* pending = desc.GetPacketRequest();
  if (!pending) return false;

  const uint64_t failures = control->GetFailureCount();
  if (desc.DoFieldRendering() && !(GetCapabilities() & kCapRendersFields) &&
      SplitFields(*this, *control, desc, &FieldSectionCleanupFunc))
    return true;
  if (pending->AnyPackets()) {
    if (TraceRenders()) TraceRender(*this, desc);
    GetResultSub(control, &desc);
  }
  // A result that lacks a part that could not be made is handed to the caller (a view shows
  // it) but not kept: a later render that writes it out must meet the failure again rather
  // than find the frame in the cache as if it were whole.
  if (control->GetFailureCount() != failures) {
    if (ZPCacheManager* cache = GetCacheManager())
      for (const ZPResultDesc::PacketRecord& record : desc.GetRequestedPackets())
        cache->Flush(record.result);
  }
  return control->IsAborted();
}

void ZPOperator::GetOutputMetrics(ZPOutputMetrics* metrics, const ZPInputParams& params) {
  ZPResultDesc request(KWTimeValue{0.0, 0.0});
  request.CopyInputParams(params);
  request.ComputeNodeAdjustedTime(*this);
  GetOutputMetricsSub(metrics, &request);
}

void ZPOperator::FieldSectionCleanupFunc(void* record, const ZPProcessSection::ThreadList*) {
  if (record) Discard(*static_cast<FieldRecord*>(record));
}
