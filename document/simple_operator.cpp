/*
 * Implements everything of an effect operator but its rendering: the single input connection, the
 * root folder with the parameters, the trim range, cache identity, palettes and the script text
 * that stores it all. A cache request goes through ConfirmCacheID, which checks the enable state,
 * the trim range and the offered packet types, then has AdjustCacheID stamp the active snapshot
 * index into the id; a later channel change damages the ids that carry this index. Trim positions
 * share one convention: trimIn_ and trimOut_ count from trimOffset_, and a negative trimOut_ means
 * up to the input's last frame. On loading, "SetCurrentSnapShot" redirects the reader to another
 * folder, so ExecuteCommand starts by dropping the scratch folder an earlier command may have
 * left.
 */
#include "document/simple_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "channels/root_channel.h"
#include "core/error_log.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/connection_info.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_palette.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "platform/kw/strings.h"
#include "render/cache_id.h"
#include "render/output_metrics.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "render/static_format.h"

namespace {

// Used in both directions: StringToToken looks words up here, and the Save functions hand the
// table to StartChunk with a token. Renaming a word therefore changes what is written and what can
// still be read.
constexpr const ZPTokenCommand kCommands[] = {
    {"SetCurrentSnapShot", ZPSimpleOperator::kSetCurrentSnapShot},
    {"SetActiveSnapShot", ZPSimpleOperator::kSetActiveSnapShot},
    {"SetTrim", ZPSimpleOperator::kSetTrim},
    {"SetupClassInfo", ZPSimpleOperator::kSetupClassInfo},
    {nullptr, 0},
};

constexpr int32_t kStrPresetOfAnotherClass = 6102;
constexpr int32_t kStrPresetVersion = 6114;
constexpr int32_t kStrSnapShotSlotRange = 6115;
// SaveClassInfo writes this word and ValidateClassInfo compares against it; presets saved with
// another word would be refused.
constexpr const char* kOpType = "OpType";

// Trim sums are taken in 64 bits and clamped: the three numbers come from scripts.
int32_t ClampTo32(int64_t value) {
  // For example, an offset of 2147483647 plus a trim in of 10 gives 2147483657 in 64 bits and
  // comes back as 2147483647 instead of wrapping to a negative frame.
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// An empty string counts as missing too, so a log entry or preset header never ends up without its
// text.
const char* StringOr(int32_t id, const char* fallback) {
  const char* text = GetStringKW(id);
  return text && *text ? text : fallback;
}

}  // namespace

ZPSimpleOperator::ZPSimpleOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
    : ZPOperator(context ? context->GetUniqueID() : 0, desc, nullptr),
      snapshots_(kSnapShotSlots, this) {
  // Without a context the operator has unique id 0 and starts unconnected. The 1 passed below is
  // the main connection point, the one value ConnectReference accepts.
  if (!context) return;
  if (ZPOperator* input = context->GetSelectedOperator(0)) input->AddReference(this, 1, nullptr);
}

ZPSimpleOperator::~ZPSimpleOperator() {
  // The script manager must not keep a folder that goes now: the scratch folder or a
  // snapshot being read.
  if (ZPScriptManager* scripts = ZPScriptManager::GetManager()) {
    ChannelHeader* current = scripts->GetCurrentChannel();
    bool ours = current && scratch_ && current == scratch_.get();
    // The loop runs only while `current` is non-null, so a slot without a folder, which answers
    // null, cannot be taken for a match.
    for (int32_t i = 0; current && i < snapshots_.GetCount(); ++i)
      ours = ours || current == snapshots_.GetChannelHeader(i);
    if (ours) scripts->SetCurrentChannel(nullptr);
  }
  // Freed by hand so that both folders go while snapshots_ and the base are still alive; by
  // declaration order root_ would otherwise outlive snapshots_.
  scratch_.reset();
  root_.reset();
}

// ---- Connections ----

uint32_t ZPSimpleOperator::GetConnectionPoint(ZPOperatorReference* reference) {
  // The null test matters: while nothing is connected mainInput_ is null as well, and a null
  // reference would compare equal and be reported as point 1.
  return reference && reference == mainInput_ ? 1u : 0u;
}

void ZPSimpleOperator::GetConnectionInfo(int32_t, ZPConnectionInfo* info) {
  if (!info) return;
  info->reference = mainInput_;
  // strncpy adds no terminator when the text fills the space it is given, so the last byte is set
  // separately.
  std::strncpy(info->name, "Main Input", ZPConnectionInfo::kNameSize - 1);
  info->name[ZPConnectionInfo::kNameSize - 1] = '\0';
  info->point = GetMainConnectionPoint();
  info->word = 1;
}

ZPOperatorReference* ZPSimpleOperator::GetReferenceFromConnectionPoint(uint32_t point) {
  return point == GetMainConnectionPoint() ? mainInput_ : nullptr;
}

void ZPSimpleOperator::ConnectReference(ZPOperatorReference* reference, uint32_t point) {
  if (point == 1) mainInput_ = reference;
}

// Clears the input only if it is still this reference, so a disconnect that arrives after a new
// input was connected leaves the new one in place.
void ZPSimpleOperator::DisconnectReference(ZPOperatorReference* reference) {
  if (reference && reference == mainInput_) mainInput_ = nullptr;
}

// ---- Root channel ----

ChannelHeader* ZPSimpleOperator::RootChannel() const { return GetRootChannel(); }

ZPChannelFolder* ZPSimpleOperator::GetRootChannel() const {
  // root_ is mutable so that this const getter can fill it. A failed allocation leaves it empty,
  // which is why callers test the result.
  if (!root_) root_.reset(new (std::nothrow) ZPRootChannel(this));
  return root_.get();
}

// Looks at root_ directly and does not create the folder. A true answer thus guarantees that root_
// is set, and the callers below dereference it on that basis.
bool ZPSimpleOperator::IsRoot(const ChannelHeader* channel) const {
  return channel && root_ && channel == static_cast<const ChannelHeader*>(root_.get());
}

// Only the root folder's name is the operator's name; for another channel the call does nothing.
void ZPSimpleOperator::SetName(ChannelHeader* channel, const char* name) {
  if (!IsRoot(channel)) return;
  channel->SetName(name);
  UpdateName(0, 1);
}

int32_t ZPSimpleOperator::GetThingEnableState(ChannelHeader* channel) {
  return IsRoot(channel) ? root_->GetEnableState() : 0;
}

void ZPSimpleOperator::SetThingEnableState(ChannelHeader* channel, int32_t state) {
  if (IsRoot(channel)) root_->SetEnableState(state);
}

KWBitmap* ZPSimpleOperator::GetThingEnableIcon(ChannelHeader* channel, int32_t state) {
  if (!IsRoot(channel)) return nullptr;
  // The folder answers a platform image id; the operator hands out no bitmap of its own.
  root_->GetIcon(state);
  return nullptr;
}

void ZPSimpleOperator::BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                                             ZPOperatorReference* reference) {
  BuildRootChannelHierarchy(builder, entry, reference);
}

// ---- Format, trim ----

void ZPSimpleOperator::GetStaticFormat(ZPStaticFormat* format) {
  if (!format) return;
  if (mainInput_ && mainInput_->GetOperator()) mainInput_->GetOperator()->GetStaticFormat(format);
  // The input's name wins; the root folder's name is used only when the input is missing or left
  // the name empty.
  if (format->name[0] != '\0') return;
  ZPChannelFolder* root = GetRootChannel();
  const char* name = root ? root->GetName() : nullptr;
  if (!name) return;
  std::strncpy(format->name, name, ZPStaticFormat::kNameSize - 1);
  format->name[ZPStaticFormat::kNameSize - 1] = '\0';
}

int32_t ZPSimpleOperator::InputLastFrame() {
  ZPStaticFormat format;
  if (mainInput_ && mainInput_->GetOperator()) mainInput_->GetOperator()->GetStaticFormat(&format);
  // The small addend absorbs rounding in a fractional frame count: 99.99999995 becomes just over
  // 100, so the last frame is 99, where a plain floor would give 98.
  return ClampTo32(static_cast<int64_t>(std::floor(format.frameCount + 1e-7)) - 1);
}

bool ZPSimpleOperator::GetProcessedStillSpan(double frame, ZPStillSpan* span) {
  ZPOperator* input = mainInput_ ? mainInput_->GetOperator() : nullptr;
  // Without an input nothing here limits the span, so the answer is true with the span untouched;
  // without a span there is nothing to fill and it is false.
  if (!span || !input) return span != nullptr;
  // The frames ConfirmCacheID processes: floor(frame) within [first, last].
  const double first = static_cast<double>(int64_t{trimOffset_} + trimIn_);
  // One operand is widened to 64 bits before adding, so that large script values cannot overflow
  // the sum.
  const double last = static_cast<double>(trimOut_ >= 0 ? int64_t{trimOffset_} + trimOut_
                                                        : int64_t{trimOffset_} + InputLastFrame());
  // Outside them the request is passed down in ways of the kind's own: not answered.
  const double whole = std::floor(frame);
  // Comparing the whole frame keeps fractions of the last frame inside: with offset 10, in 5 and
  // out 20 the range is 15 to 30, and frame 30.7 still counts as 30.
  if (whole < first || whole > last) return false;
  span->first = std::max(span->first, first);
  // The end is exclusive, hence the added 1: a last frame of 30 limits the span to 31.
  span->end = std::min(span->end, last + 1.0);
  ZPStaticFormat format;
  GetStaticFormat(&format);
  // The comparison with 0 also fails for NaN, so a zero, negative, NaN or infinite rate falls back
  // to 30.
  const double rate =
      format.frameRate > 0.0 && std::isfinite(format.frameRate) ? format.frameRate : 30.0;
  return NarrowToInput(*input, frame, 0.0, rate, span);
}

int32_t ZPSimpleOperator::GetTrimInfo(ChannelHeader* channel, TrimInfo* info) {
  // The range is reported only for the root folder, when it uses the time bar and an input is
  // connected, since the media length comes from that input.
  if (!info || !IsRoot(channel) || !channel->UseTimeBar() || !mainInput_) return 0;
  const int64_t last = InputLastFrame();
  info->flags |= 0x1u;
  // Turns the stored relative values into timeline positions. With offset 100, in 5, out -1 and an
  // input of 50 frames, the media runs from 100 to 149 and the layer from 105 to 149.
  info->mediaIn = trimOffset_;
  info->mediaOut = ClampTo32(int64_t{trimOffset_} + last);
  info->layerIn = ClampTo32(int64_t{trimOffset_} + trimIn_);
  info->layerOut = trimOut_ >= 0 ? ClampTo32(int64_t{trimOffset_} + trimOut_) : info->mediaOut;
  return 1;
}

void ZPSimpleOperator::SetTrimInfo(ChannelHeader* channel, TrimInfo* info) {
  if (!info || !IsRoot(channel)) return;
  // The inverse of GetTrimInfo: positions become distances from mediaIn, and mediaOut is not read.
  // An open end comes back as a fixed one: a layerOut of 149 with mediaIn 100 stores 49 where -1
  // stood before.
  trimOffset_ = info->mediaIn;
  trimIn_ = ClampTo32(int64_t{info->layerIn} - info->mediaIn);
  trimOut_ = ClampTo32(int64_t{info->layerOut} - info->mediaIn);
}

// ---- Change notices and cache ----

void ZPSimpleOperator::ChannelChanged(const ZPChannelBase* channel, int32_t final) {
  ZPOperator::ChannelChanged(channel, final);
}

void ZPSimpleOperator::ChannelChanged(ChannelHeader* channel, int32_t final) {
  // The manager is paused before cached results are damaged, and nothing here resumes it. Results
  // made with other snapshots stay, because their ids carry another index.
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Pause();
  DamageSelective(&ActiveSnapShotTest, this);
  snapshots_.ChannelChanged();
  ZPOperator::ChannelChanged(channel, final);
}

int32_t ZPSimpleOperator::ActiveSnapShotTest(const ZPCacheID& id, void* data) {
  auto* op = static_cast<ZPSimpleOperator*>(data);
  if (!op) return 0;
  // Relies on AdjustCacheID having put the snapshot index into nodeWordB. `data` must point to a
  // ZPSimpleOperator, as the cast cannot check it.
  return id.nodeWordB == static_cast<uint32_t>(op->snapshots_.GetActiveIdx()) ? 1 : 0;
}

int32_t ZPSimpleOperator::SnapShotTest(const ZPCacheID& id, void* data) {
  const auto* index = static_cast<const uint32_t*>(data);
  return index && id.nodeWordB == *index ? 1 : 0;
}

// The test reads the index through a pointer to this parameter, which is valid only until this
// function returns.
void ZPSimpleOperator::DamageSnapShot(uint32_t index) { DamageSelective(&SnapShotTest, &index); }

void ZPSimpleOperator::AdjustCacheID(ZPCacheID* id, ZPViewOptions*) {
  if (!id) return;
  // An override has to keep the snapshot index in nodeWordB, or both damage tests above will miss
  // the results it stamps.
  id->nodeWordA = 0;
  id->nodeWordB = static_cast<uint32_t>(snapshots_.GetActiveIdx());
}

bool ZPSimpleOperator::ConfirmCacheID(ZPCacheID* id, ZPViewOptions* options) {
  if (!id) return false;
  ZPChannelFolder* root = GetRootChannel();
  if (root && !root->GetEnableState()) return false;
  if (mainInput_) {
    const double frame = std::floor(id->time.value);
    const int64_t first = int64_t{trimOffset_} + trimIn_;
    const int64_t last =
        trimOut_ >= 0 ? int64_t{trimOffset_} + trimOut_ : int64_t{trimOffset_} + InputLastFrame();
    // The first comparison is negated so that a NaN time, which fails every comparison, is refused
    // as well. Without an input there is no trim check at all.
    if (!(frame >= static_cast<double>(first)) || frame > static_cast<double>(last)) return false;
  }
  // EnumOutPackets takes a request, not a cache id, so one is rebuilt from the id's time, options
  // and view; an override may offer different packets depending on it.
  ZPResultDesc request(id->time);
  request.SetNodeAdjustedTime(id->time);
  request.SetGlobalOptionsToUse(static_cast<uint32_t>(id->globalOptions));
  request.SetViewOptions(options);
  for (int32_t i = 0;; ++i) {
    // An override has to return 0 at some index: that ends the search for a type that is not
    // offered, which would otherwise never stop.
    const uint32_t type = EnumOutPackets(i, &request);
    if (type == 0) return false;
    if (type == id->type) break;
  }
  // Stamping comes last, so an id that is refused keeps its words as they were.
  AdjustCacheID(id, options);
  return true;
}

void ZPSimpleOperator::GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc* request) {
  if (!metrics || !request) return;
  if (mainInput_ && mainInput_->GetOperator())
    mainInput_->GetOperator()->GetOutputMetrics(metrics, *request);
  // Recorded before TransformOutputMetrics can change the size, so the unscaled size stays that of
  // the input. A disabled operator returns right after this with the input's metrics.
  metrics->unscaledWidth = metrics->width;
  metrics->unscaledHeight = metrics->height;
  ZPChannelFolder* root = GetRootChannel();
  if (root && !root->GetEnableState()) return;
  // Outside the trim range only this transformation is skipped; the geometry mask below is still
  // updated.
  if (InTimebarRangeZP(trimOffset_, trimIn_, trimOut_, request->GetNodeAdjustedTime(),
                       mainInput_))
    TransformOutputMetrics(metrics, request);

  // Geometry layers: the outputs need all their inputs; invalid outputs always go.
  bool inputsPresent = true;
  // A single missing input layer is enough to hold back all output bits. Types whose mask bit is 0
  // are not geometry layers and have no say.
  for (int32_t i = 0;; ++i) {
    const uint32_t type = EnumInPackets(i, request);
    if (type == 0) break;
    const uint32_t bit = GBufferMaskBit(type);
    if (bit && !(metrics->gBufferMask & bit)) inputsPresent = false;
  }
  if (inputsPresent) {
    for (int32_t i = 0;; ++i) {
      const uint32_t type = EnumOutPackets(i, request);
      if (type == 0) break;
      metrics->gBufferMask |= GBufferMaskBit(type);
    }
  }
  // Runs after the outputs were added, so a type listed as both output and invalid ends up
  // cleared.
  for (int32_t i = 0;; ++i) {
    const uint32_t type = EnumInvalidOutPackets(i, request);
    if (type == 0) break;
    metrics->gBufferMask &= ~GBufferMaskBit(type);
  }
}

// ---- Interface ----

void ZPSimpleOperator::ShowUI(ZPRouteDesc* route) {
  AddPalettes(route);
  // A copy: showing may not change the list, but a palette's own code is not ours to trust.
  const std::vector<ZPOperatorPalette*> palettes = GetViewPalettes();
  for (ZPOperatorPalette* palette : palettes) palette->Show(0);
}

void ZPSimpleOperator::HideUI() {
  // RemoveViewPalette changes the operator's list, so the loop walks a copy. Each palette leaves
  // the list before it is deleted, and the list never holds a freed pointer.
  const std::vector<ZPOperatorPalette*> palettes = GetViewPalettes();
  for (ZPOperatorPalette* palette : palettes) {
    palette->Hide(0);
    RemoveViewPalette(palette);
    delete palette;
  }
}

void ZPSimpleOperator::SelectSetup(int32_t mode) {
  snapshots_.SwitchToIdx(mode);
  snapshots_.InitGadgets();
}

// ---- Script commands ----

uint32_t ZPSimpleOperator::StringToToken(const char* word) {
  return ZPScriptManager::StringToToken(kCommands, word);
}

void ZPSimpleOperator::LogScriptError(const char* text, int32_t type) {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  // Without a current workspace there is no log to write to, and the message is dropped.
  if (!workspace) return;
  workspace->GetScriptLoadingErrorLog().LogError(text, static_cast<ZPErrorLog::ErrorType>(type),
                                                 0);
}

void ZPSimpleOperator::DropScratchFolder() {
  if (!scratch_) return;
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  // The script manager is moved to the root folder before the scratch folder is freed, so it does
  // not keep a dangling pointer.
  if (scripts && scripts->GetCurrentChannel() == scratch_.get())
    scripts->SetCurrentChannel(GetRootChannel());
  scratch_.reset();
}

void ZPSimpleOperator::ReadSnapShotSlot(ZPChunkReader* reader) {
  int32_t index = -1;
  int32_t full = 0;
  reader->NextLong(&index);
  reader->NextBool(&full);
  const bool inRange = index >= 0 && index < snapshots_.GetCount();
  if (!inRange) {
    std::string text = StringOr(kStrSnapShotSlotRange, "A snapshot slot that does not exist was named:");
    text += " " + std::to_string(index);
    LogScriptError(text.c_str(), ZPErrorLog::kWarning);
  }
  // An index out of range has been logged by now but does not end the function, so the steps below
  // run for it too.
  snapshots_.SetIdxFull(index, full);
  // The slot's previous folder goes; the reader must not go on reading into it.
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  ZPChannelFolder* previous = snapshots_.GetChannelHeader(index);
  if (scripts && previous && scripts->GetCurrentChannel() == previous)
    scripts->SetCurrentChannel(GetRootChannel());
  // SaveSnapShots writes channel lines for full slots only, so an empty slot needs no folder to
  // read into.
  if (!full) {
    snapshots_.SetChannelHeader(index, nullptr);
    return;
  }
  ZPChannelFolder* root = GetRootChannel();
  if (!root) return;
  // Cloning the root gives the slot the same channels as the live ones, ready for the lines that
  // follow to fill. The cast relies on the clone of a folder being a folder.
  auto* clone = static_cast<ZPChannelFolder*>(
      root->Clone(nullptr, ZPSnapShotManager::GetSnapShotHeaderName()));
  if (!clone) return;
  // A slot the operator does not have still has lines that follow: they load into a scratch
  // folder that goes with the next command of the section, never into the live channels.
  if (!snapshots_.SetChannelHeader(index, clone)) scratch_.reset(clone);
  // The clone has an owner by now, the snapshot manager or scratch_, and stays alive while the
  // following lines are read into it.
  reader->SetCurrentChannel(clone);
}

void ZPSimpleOperator::ReadTrim(ZPChunkReader* reader) {
  // The starting values are those of a new operator: no offset, no trim in, open end. The reading
  // order has to match SaveTrimInfo.
  int32_t offset = 0;
  int32_t in = 0;
  int32_t out = -1;
  reader->NextLong(&offset);
  reader->NextLong(&in);
  reader->NextLong(&out);
  trimOffset_ = offset;
  trimIn_ = in;
  trimOut_ = out;
}

void ZPSimpleOperator::ExecuteCommand(uint32_t token, ZPChunkReader* reader) {
  // The range test relies on the four tokens being consecutive; a new token must stay inside it or
  // move its bounds. Other tokens return before the scratch folder is touched.
  if (token < kSetCurrentSnapShot || token > kSetupClassInfo) return;
  DropScratchFolder();
  if (!reader) return;
  switch (token) {
    case kSetCurrentSnapShot:
      ReadSnapShotSlot(reader);
      break;
    case kSetActiveSnapShot: {
      int32_t index = -1;
      reader->NextLong(&index);
      // Unlike a bad slot in ReadSnapShotSlot, a bad index here ends the command, and the active
      // snapshot stays as it was.
      if (index < 0 || index >= snapshots_.GetCount()) {
        std::string text =
            StringOr(kStrSnapShotSlotRange, "A snapshot slot that does not exist was named:");
        text += " " + std::to_string(index);
        LogScriptError(text.c_str(), ZPErrorLog::kWarning);
        break;
      }
      snapshots_.SetActiveIdx(index);
      break;
    }
    case kSetTrim:
      ReadTrim(reader);
      break;
    case kSetupClassInfo:
      if (!ValidateClassInfo(reader))
        LogScriptError(StringOr(kStrPresetOfAnotherClass,
                                "The preset belongs to another kind of operator."),
                       ZPErrorLog::kFatalError);
      break;
    default:
      break;
  }
}

bool ZPSimpleOperator::ValidateClassInfo(ZPChunkReader* reader) {
  if (!reader) return false;
  std::string word;
  // Reads in the order SaveClassInfo writes: the word, then part A, then part B. A failed read or
  // a missing descriptor counts as a mismatch.
  if (!reader->NextString(word) || word != kOpType) return false;
  uint32_t a = 0;
  uint32_t b = 0;
  if (!reader->NextLong(&a) || !reader->NextLong(&b)) return false;
  ZPOperatorDesc* desc = GetOperatorDesc();
  if (!desc) return false;
  const ZPClassID id = desc->ClassID();
  return id.PartA() == a && id.PartB() == b;
}

// ---- Saving and presets ----

int32_t ZPSimpleOperator::Save(ZPChunkWriter* writer) {
  if (!writer) return 0;
  ZPChannelFolder* root = GetRootChannel();
  if (root && !writer->WriteChannels(root)) return 0;
  const int32_t snapshots = SaveSnapShots(writer);
  // SaveSnapShots leaves the writer on the last snapshot folder it wrote, so the root is made
  // current again before the trim line, even if a snapshot failed.
  writer->SetCurrentChannel(root);
  return snapshots && SaveTrimInfo(writer) ? 1 : 0;
}

int32_t ZPSimpleOperator::SaveSnapShots(ZPChunkWriter* writer) {
  bool ok = writer->StartChunk(kCommands, kSetActiveSnapShot) &&
            writer->WriteLong(snapshots_.GetActiveIdx()) && writer->EndChunk();
  for (int32_t i = 0; ok && i < snapshots_.GetCount(); ++i) {
    ZPChannelFolder* folder = snapshots_.GetChannelHeader(i);
    // A slot marked full but without a folder is saved as empty, so the file never announces
    // channel lines that do not follow.
    const int32_t on = snapshots_.IsIdxFull(i) && folder ? 1 : 0;
    ok = writer->StartChunk(kCommands, kSetCurrentSnapShot) && writer->WriteLong(i) &&
         writer->WriteBOOL(on) && writer->EndChunk();
    if (!ok || !on) continue;
    writer->IncIndent();
    writer->SetCurrentChannel(folder);
    ok = writer->WriteChannels(folder);
    // The indent is taken back even when writing the channels failed, so it stays balanced; the
    // failure is still held in `ok`.
    writer->DecIndent();
    ok = ok && writer->EndChunk();
  }
  return ok ? 1 : 0;
}

int32_t ZPSimpleOperator::SaveTrimInfo(ZPChunkWriter* writer) {
  // An open end is written as its negative value, so it is still open after loading.
  return writer->StartChunk(kCommands, kSetTrim) && writer->WriteLong(trimOffset_) &&
                 writer->WriteLong(trimIn_) && writer->WriteLong(trimOut_) && writer->EndChunk()
             ? 1
             : 0;
}

int32_t ZPSimpleOperator::SaveClassInfo(ZPChunkWriter* writer) {
  ZPOperatorDesc* desc = GetOperatorDesc();
  const ZPClassID id = desc ? desc->ClassID() : ZPClassID();
  return writer->StartChunk(kCommands, kSetupClassInfo) &&
                 writer->WriteUnqualifiedString(kOpType) && writer->WriteLongHex(id.PartA()) &&
                 writer->WriteLongHex(id.PartB()) && writer->EndChunk()
             ? 1
             : 0;
}

int32_t ZPSimpleOperator::SavePresetHeader(ZPChunkWriter* writer) {
  if (!writer) return 0;
  return writer->StartChunk(GetHostCommandsZP(), kTokScriptInfo) && writer->WriteLong(3) &&
                 writer->WriteLong(5) && writer->WriteLong(1) &&
                 writer->WriteUnqualifiedString(
                     StringOr(kStrPresetVersion, "Vandrel operator preset")) &&
                 writer->EndChunk() && writer->EndChunk()
             ? 1
             : 0;
}

void ZPSimpleOperator::SavePreset(ZPChunkWriter* writer, ZPChannelFolder* folder) {
  if (!writer) return;
  // The class words go first, so a reader can check the operator's kind before it meets any
  // channel lines. Without a folder they are all that is written.
  SaveClassInfo(writer);
  if (!folder) return;
  writer->SetCurrentChannel(GetRootChannel());
  writer->WriteChannels(folder);
}

// ---- Defaults of the new virtual operations ----

void ZPSimpleOperator::AddPalettes(ZPRouteDesc*) {}

uint32_t ZPSimpleOperator::EnumInPackets(int32_t index, const ZPResultDesc*) {
  return index == 0 ? kPacketBitmap : 0u;
}

uint32_t ZPSimpleOperator::EnumOutPackets(int32_t index, const ZPResultDesc*) {
  return index == 0 ? kPacketBitmap : 0u;
}

// Answering 0 for index 0 means an empty list, so GetOutputMetricsSub clears no mask bits by
// default.
uint32_t ZPSimpleOperator::EnumInvalidOutPackets(int32_t, const ZPResultDesc*) { return 0; }

void ZPSimpleOperator::TransformOutputMetrics(ZPOutputMetrics*, const ZPResultDesc*) {}

void ZPSimpleOperator::ConfirmMainInputResultDesc(ZPResultDesc&, const ZPOutputMetrics&) {}

void ZPSimpleOperator::EnumOperatorReferences(ZPOperatorReferenceList*) {}

void ZPSimpleOperator::ResetChannels() {
  // The :: is needed: inside the class the plain name finds the member function, which takes no
  // arguments.
  if (ZPChannelFolder* root = GetRootChannel()) ::ResetChannels(root, 1);
}

void ZPSimpleOperator::Reset() {
  // Calls the global function directly, so an override of the virtual ResetChannels does not run
  // as part of Reset.
  if (ZPChannelFolder* root = GetRootChannel()) ::ResetChannels(root, 1);
  // Only the operator-controls palettes show the channels that were reset.
  for (ZPOperatorPalette* palette : GetViewPalettes())
    if (palette->GetPlacementKind() == 1) palette->Refresh();
}

uint32_t ZPSimpleOperator::GetSelectionMode() { return 1; }
