// Writing workspace files and branch scripts: the members of ZPScriptManager that turn the
// open workspace, or one branch of it, into a command script.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "channels/channel_engine.h"
#include "core/automation_notify.h"
#include "core/kw_color.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/placeholder_operator.h"
#include "document/render_info.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/view_setup_reader.h"
#include "document/workspace.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "render/audio.h"
#include "render/cache_entry.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "render/static_format.h"

namespace {

constexpr int32_t kStrCannotSave = 5914;
constexpr int32_t kStrCannotReplace = 5915;
constexpr int32_t kStrDiskFull = 5918;
constexpr int32_t kStrWriteFailed = 5919;
constexpr int32_t kStrScriptType = 6113;

constexpr int32_t kScriptMajor = 3;
constexpr int32_t kScriptMinor = 5;
constexpr int32_t kScriptPlatform = 1;
constexpr int32_t kThumbnailWidth = 128;
constexpr int32_t kThumbnailHeight = 96;

// Sizes and counts an operator reports may be anything a double holds; the file takes them
// as 32-bit numbers, clamped, with NaN as 0.
int32_t ClampToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(value));
}

int32_t AsScriptID(uint32_t id) { return static_cast<int32_t>(id); }

// Operators joined by a list link, in list order.
template <typename Visit>
void ForEachReference(List& list, Visit visit) {
  for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    if (ZPOperatorReference* reference = ZPOperatorReference::FromLink(n)) visit(reference);
  }
}

std::vector<ZPOperator*> OperatorsInListOrder(ZPWorkspace& workspace) {
  std::vector<ZPOperator*> operators;
  List& list = workspace.GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    if (op && !op->IsDeleted()) operators.push_back(op);
  }
  return operators;
}

// Every operator that `starts` hold and everything feeding them, at any depth.
std::unordered_set<ZPOperator*> Upstream(std::vector<ZPOperator*> pending) {
  std::unordered_set<ZPOperator*> found(pending.begin(), pending.end());
  while (!pending.empty()) {
    ZPOperator* op = pending.back();
    pending.pop_back();
    ForEachReference(op->GetInputs(), [&](ZPOperatorReference* reference) {
      ZPOperator* input = reference->GetOperator();
      if (input && found.insert(input).second) pending.push_back(input);
    });
  }
  return found;
}

// The operators a workspace file holds: those used from the workspace root, directly or as
// inputs at any depth.
std::unordered_set<ZPOperator*> ReachableFromRoot(ZPWorkspace& workspace) {
  std::vector<ZPOperator*> tops;
  ForEachReference(workspace.GetRootList(), [&](ZPOperatorReference* reference) {
    if (reference->GetOperator()) tops.push_back(reference->GetOperator());
  });
  return Upstream(std::move(tops));
}

std::string OperatorName(ZPOperator* op) {
  const ChannelHeader* root = op->RootChannel();
  return root && root->name ? std::string(root->name) : std::string();
}

// The point the parent keeps for a use of an operator; 0 for a use from the workspace root.
uint32_t ConnectionPoint(ZPOperatorReference* reference) {
  ZPOperator* parent = reference->GetParent();
  return parent ? parent->GetConnectionPoint(reference) : 0;
}

int32_t WriteConnection(ZPChunkWriter& writer, ZPOperatorReference* reference) {
  ZPOperator* parent = reference->GetParent();
  return writer.StartChunk(GetHostCommandsZP(), kTokMakeConnection) &&
         writer.WriteLong(parent ? AsScriptID(parent->GetUniqueID()) : 0) &&
         writer.WriteLong(static_cast<int32_t>(ConnectionPoint(reference))) && writer.EndChunk();
}

// Shows the message of a write error: a full disk 5918, anything else 5919.
void ReportWriteError(int32_t error) {
  UserMessageKW(error == kwIOErrDiskFull ? kStrDiskFull : kStrWriteFailed);
}

// The checkpoints of a workspace save: the first write error of the file, reported once.
// Only the file's own errors count, so that a failed look-up elsewhere during an operator's
// save (a missing footage file, say) never stops the save; the file keeps its first error
// however many writes follow it.
class SaveCheck {
 public:
  // `quiet`: failures end the writing without a message (a copy the user never sees).
  SaveCheck(KWFile* file, bool quiet) : file_(file), quiet_(quiet) {}

  // False, with the message shown, once the file has failed a write.
  bool Passed() {
    if (failed_) return false;
    const int32_t error = GetFileWriteErrorKW(file_);
    if (error == kwIOErrNone || error == kwIOErrEndOfFile) return true;
    if (!quiet_) ReportWriteError(error);
    failed_ = true;
    return false;
  }
  // A write that failed without a file error (the writer refused it) ends the save as well.
  bool Passed(int32_t written) {
    if (!Passed()) return false;
    if (written) return true;
    if (!quiet_) ReportWriteError(kwIOErrOther);
    failed_ = true;
    return false;
  }

 private:
  KWFile* file_;
  bool quiet_;
  bool failed_ = false;
};

// Workspace files are written in plain words; temporary scripts written after a save are
// scrambled again, whatever the save's outcome.
class PlainWordsWhileSaving {
 public:
  explicit PlainWordsWhileSaving(ZPScriptManager& manager) : manager_(manager) {
    manager_.SetScramble(0);
  }
  PlainWordsWhileSaving(const PlainWordsWhileSaving&) = delete;
  PlainWordsWhileSaving& operator=(const PlainWordsWhileSaving&) = delete;
  ~PlainWordsWhileSaving() { manager_.SetScramble(1); }

 private:
  ZPScriptManager& manager_;
};

int32_t WriteHeader(ZPChunkWriter& writer) {
  const char* type = GetStringKW(kStrScriptType);
  return writer.EndChunk() && writer.WriteComment(kWorkspaceFileCommentZP) && writer.EndChunk() &&
         writer.EndChunk() && writer.StartChunk(GetHostCommandsZP(), kTokScriptInfo) &&
         writer.WriteLong(kScriptMajor) && writer.WriteLong(kScriptMinor) &&
         writer.WriteLong(kScriptPlatform) &&
         writer.WriteString(type && *type ? type : "Vandrel workspace") && writer.EndChunk() &&
         writer.EndChunk();
}

int32_t WriteRootMetricsLine(ZPChunkWriter& writer, const ZPRootMetrics& metrics) {
  return writer.StartChunk(GetHostCommandsZP(), kTokRootMetrics) &&
         writer.WriteLong(metrics.width) && writer.WriteLong(metrics.height) &&
         writer.WriteLong(metrics.frameCount) && writer.WriteFloat(metrics.frameRate) &&
         writer.WriteLong(metrics.bitsPerChannel) && writer.WriteFloat(metrics.scale) &&
         writer.WriteLong(metrics.fieldOrder) && writer.EndChunk() && writer.EndChunk();
}

ZPRootMetrics MetricsOf(ZPOperator& op) {
  ZPStaticFormat format;
  op.GetStaticFormat(&format);
  ZPInputParams params(KWTimeValue{0.0, format.frameRate});
  ZPOutputMetrics output;
  op.GetOutputMetrics(&output, params);
  double width = 0.0;
  double height = 0.0;
  output.GetNormalSize(&width, &height);
  double scaleX = 0.0;
  double scaleY = 0.0;
  output.GetResolution(&scaleX, &scaleY);
  ZPRootMetrics metrics;
  metrics.width = ClampToInt32(width);
  metrics.height = ClampToInt32(height);
  metrics.frameCount = format.frameCount;
  metrics.frameRate = format.frameRate;
  metrics.bitsPerChannel = GetBitsPerChannelKW(output.bitmapType);
  metrics.scale = scaleX;
  metrics.fieldOrder = format.fieldOrder;
  return metrics;
}

bool IsPlaceholder(const ZPOperator* op) {
  return dynamic_cast<const ZPPlaceholderOperator*>(op) != nullptr;
}

// The operators used from the workspace root, in the order a load of the saved file lists
// them: the file gives the root uses operator by operator in list order, and each use a load
// makes goes to the head of the root list, so the last one written comes first.
std::vector<ZPOperator*> RootsAsLoaded(ZPWorkspace& workspace) {
  std::vector<ZPOperator*> roots;
  for (ZPOperator* op : OperatorsInListOrder(workspace))
    ForEachReference(op->GetReferences(), [&](ZPOperatorReference* reference) {
      if (!reference->GetParent()) roots.push_back(op);
    });
  std::reverse(roots.begin(), roots.end());
  return roots;
}

// The output of the first top-level operator, for readers that want to know a workspace's
// format without loading it: the first as a load of the file will have it, so that what a
// save writes loads back and is written again the same. An operator whose kind is not
// installed knows nothing of its output: while one is the first root, the metrics the opened
// file gave stand, else those of the first root that can give them; with neither the line is
// left out rather than written with made-up values.
int32_t WriteRootMetrics(ZPChunkWriter& writer, ZPWorkspace& workspace) {
  ZPOperator* first = nullptr;
  ZPOperator* known = nullptr;
  for (ZPOperator* op : RootsAsLoaded(workspace)) {
    if (!first) first = op;
    if (!known && !IsPlaceholder(op)) known = op;
  }
  if (!first) return 1;
  if (first == known) return WriteRootMetricsLine(writer, MetricsOf(*first));
  if (const std::optional<ZPRootMetrics>& kept = workspace.GetFileRootMetrics())
    return WriteRootMetricsLine(writer, *kept);
  if (known) return WriteRootMetricsLine(writer, MetricsOf(*known));
  return 1;
}

// Nearest-pixel scaling keeps the source's pixel layout; the thumbnail rows are written as
// 8-bit components whatever that layout is.
KWBitmap* ScaleToThumbnail(const KWBitmap& source) {
  const int32_t pixel = GetPackSizeKW(source.type);
  if (pixel <= 0 || source.width < 1 || source.height < 1 || !source.data) return nullptr;
  KWBitmap* thumbnail = AllocBitmapKW(source.type, kThumbnailWidth, kThumbnailHeight);
  if (!thumbnail) return nullptr;
  for (int32_t y = 0; y < kThumbnailHeight; ++y) {
    const int64_t sy = int64_t{y} * source.height / kThumbnailHeight;
    const uint8_t* row = source.data + sy * source.rowBytes;
    uint8_t* out = thumbnail->data + int64_t{y} * thumbnail->rowBytes;
    for (int32_t x = 0; x < kThumbnailWidth; ++x) {
      const int64_t sx = int64_t{x} * source.width / kThumbnailWidth;
      std::memcpy(out + int64_t{x} * pixel, row + sx * pixel, static_cast<size_t>(pixel));
    }
  }
  return thumbnail;
}

// The operator of the current view, when the workspace has something to show.
ZPOperator* ThumbnailOperator(ZPWorkspace& workspace) {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (!prefs || !prefs->SaveThumbnail || !*prefs->SaveThumbnail) return nullptr;
  if (List_Empty(&workspace.GetRootList())) return nullptr;
  double time = 0.0;
  return DisplayOperatorZP(&time);
}

// "TNInfo" and the rows of a 128 × 96 picture of the current view's operator at the current
// time; nothing when there is no operator, no result or no bitmap.
int32_t WriteThumbnail(ZPChunkWriter& writer, ZPWorkspace& workspace) {
  ZPOperator* op = ThumbnailOperator(workspace);
  if (!op) return 1;
  KWTimeValue now{0.0, 30.0};
  GlobalTimeZP(&now);
  ZPResultDesc request(now);
  request.RequestBitmapPacket();
  if (op->GetResult(nullptr, request)) return 1;
  KWCShdPtr<ZPBitmapCacheEntry> result = request.GetBitmapPacket();
  const KWBitmap* bitmap = result ? result->GetBitmap() : nullptr;
  if (!bitmap) return 1;
  KWBitmap* thumbnail = ScaleToThumbnail(*bitmap);
  if (!thumbnail) return 1;
  ZPStaticFormat format;
  op->GetStaticFormat(&format);
  KWFloatRGB background;
  background.red = format.background[0] * 255.0;
  background.green = format.background[1] * 255.0;
  background.blue = format.background[2] * 255.0;
  background.alpha = format.background[3] * 255.0;
  const int32_t written = writer.StartChunk(GetHostCommandsZP(), kTokTNInfo) &&
                          writer.WriteLong(kThumbnailWidth) && writer.WriteLong(kThumbnailHeight) &&
                          writer.EndChunk() &&
                          writer.WriteBitmapData("TNData", thumbnail, 0, &background);
  FreeBitmapKW(thumbnail);
  return written;
}

// Operators nothing uses cannot be reached from the workspace: the user is told, and they
// are left out of the file.
void ReportOrphans(const std::vector<ZPOperator*>& operators) {
  for (ZPOperator* op : operators) {
    if (op->GetReferenceCount() == 0) UserMessageKW("Orphaned operator: %s", OperatorName(op).c_str());
  }
}

}  // namespace

int32_t ZPScriptManager::WriteHostCommand(ZPChunkWriter* writer, uint32_t token, int32_t value) {
  if (!writer) return 0;
  return writer->StartChunk(GetHostCommandsZP(), token) && writer->WriteLong(value) &&
         writer->EndChunk() && writer->EndChunk();
}

int32_t ZPScriptManager::WriteDefaultInterpolation(ZPChunkWriter* writer) {
  if (!writer) return 0;
  const auto kind = static_cast<int32_t>(PreferredInterpolation());
  return writer->StartChunk("SetDefaultInterpolation") && writer->WriteLong(kind) &&
         writer->EndChunk() && writer->EndChunk() && writer->EndChunk();
}

int32_t ZPScriptManager::WriteNewOperator(ZPChunkWriter* writer, ZPOperator* op) {
  if (!writer || !op) return 0;
  const ZPClassID kind = GetScriptClassIDZP(op);
  std::string name;
  if (dynamic_cast<ZPPlaceholderOperator*>(op)) {
    // The missing kind's display name came with the line that made the placeholder.
    name = OperatorName(op);
  } else if (const ZPOperatorDesc* desc = op->GetOperatorDesc()) {
    char text[ZPOperatorDesc::kNameTextSize] = {};
    desc->GetNameText(text);
    text[sizeof text - 1] = '\0';
    name = text;
  }
  return writer->StartChunk(GetHostCommandsZP(), kTokNewOperator) &&
         writer->WriteLongHex(kind.PartA()) && writer->WriteLongHex(kind.PartB()) &&
         writer->WriteLong(AsScriptID(op->GetUniqueID())) && writer->WriteComment(name.c_str()) &&
         writer->EndChunk() && writer->EndChunk();
}

bool ZPScriptManager::SaveScriptInterfaces(ZPChunkWriter& writer,
                                           ZPScriptInterface::siSection kind) {
  bool wrote = false;
  // A section's WriteScript may register or unregister sections: walk a copy.
  const std::vector<ZPScriptInterface*> sections = interfaces_;
  for (ZPScriptInterface* section : sections) {
    if (std::find(interfaces_.begin(), interfaces_.end(), section) == interfaces_.end()) continue;
    const ZPClassInfo* owner = section->GetClassInfo();
    if (!owner || section->GetSectionKind() != kind || !section->NeedToSave()) continue;
    const ZPClassID id = owner->ClassID();
    writer.ResetIndent();
    writer.StartChunk(GetHostCommandsZP(), kTokSetCurrentPlugin);
    writer.WriteLongHex(id.PartA());
    writer.WriteLongHex(id.PartB());
    writer.EndChunk();
    writer.IncIndent();
    section->WriteScript(&writer);
    writer.DecIndent();
    writer.EndChunk();
    wrote = true;
  }
  return wrote;
}

int32_t ZPScriptManager::WriteWorkspace(KWFile* file) { return WriteWorkspaceFile(file, false); }

std::string ZPScriptManager::WorkspaceCopyText() {
  // A memory file cannot grow: a copy that fills one is written again into one twice as
  // large, up to a size no workspace script reaches.
  constexpr size_t kLargest = size_t{1} << 32;
  for (size_t capacity = size_t{1} << 20; capacity <= kLargest; capacity *= 2) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
    if (!buffer) return {};
    KWFile* file = OpenFileinMemoryKW(buffer.get(), capacity, kwFileWrite);
    if (!file) return {};
    const int32_t written = WriteWorkspaceFile(file, true);
    const int32_t error = GetFileWriteErrorKW(file);
    const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
    CloseFileKW(file);
    if (written && length >= 0 && static_cast<size_t>(length) <= capacity)
      return std::string(buffer.get(), static_cast<size_t>(length));
    // A full memory file reads as a full disk; any other failure stays one.
    if (error != kwIOErrDiskFull) return {};
  }
  return {};
}

int32_t ZPScriptManager::WriteWorkspaceFile(KWFile* file, bool quiet) {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!workspace || !file) return 0;
  PlainWordsWhileSaving plain(*this);
  ZPChunkWriter writer(file, 0);
  SaveCheck check(file, quiet);
  const ZPTokenCommand* table = GetHostCommandsZP();

  if (!check.Passed(WriteHeader(writer))) return 0;
  if (!List_Empty(&workspace->GetRootList())) WriteRootMetrics(writer, *workspace);
  WriteDefaultInterpolation(&writer);
  writer.ResetIndent();
  if (ZPRenderInfo* render = workspace->GetRenderInfo()) render->WriteScript(&writer);

  const std::vector<ZPOperator*> all = OperatorsInListOrder(*workspace);
  if (!quiet) ReportOrphans(all);
  const std::unordered_set<ZPOperator*> reachable = ReachableFromRoot(*workspace);
  std::vector<ZPOperator*> operators;
  for (ZPOperator* op : all) {
    if (reachable.count(op)) operators.push_back(op);
  }

  for (ZPOperator* op : operators) WriteNewOperator(&writer, op);
  writer.EndChunk();
  for (ZPOperator* op : operators) {
    op->MainSave(&writer);
    if (!check.Passed()) return 0;
  }

  for (ZPOperator* op : operators) {
    writer.ResetIndent();
    writer.StartChunk(table, kTokSetCurrentOperator);
    writer.WriteLong(AsScriptID(op->GetUniqueID()));
    writer.EndChunk();
    writer.IncIndent();
    // A consumer that is not in the file (used by nothing) would be a dangling number: a
    // load takes it for the root, where the operator is already used.
    ForEachReference(op->GetReferences(), [&](ZPOperatorReference* reference) {
      ZPOperator* parent = reference->GetParent();
      if (!parent || reachable.count(parent)) WriteConnection(writer, reference);
    });
    writer.DecIndent();
    writer.EndChunk();
  }
  if (!check.Passed()) return 0;

  SaveScriptInterfaces(writer, ZPScriptInterface::kSectionWorkspace);
  // The viewer's set-up (pane layouts, display LUTs, what each pane shows), then an empty line.
  if (ZPViewSetupWriter viewSetup = GetViewSetupWriterZP()) viewSetup(writer);
  writer.EndChunk();
  writer.ResetIndent();
  double now = 0.0;
  if (KWTimeValue global{0.0, 0.0}; GlobalTimeZP(&global)) now = global.value;
  writer.StartChunk(table, kTokCurrentFrame);
  writer.WriteFloat(now);
  writer.EndChunk();
  writer.ResetIndent();
  // Written whether a soundtrack is loaded or not: an empty one clears the soundtrack of an
  // older file.
  writer.StartChunk(table, kTokAudioSetup);
  if (const ZPAudio* audio = AudioZP()) {
    audio->Write(&writer);
  } else {
    ZPAudio silent;
    silent.Write(&writer);
  }
  writer.EndChunk();
  writer.ResetIndent();
  writer.StartChunk(table, kTokPlayRange);
  writer.WriteFloat(PlayRangeStartZP());
  writer.WriteFloat(PlayRangeEndZP());
  writer.EndChunk();
  // A thumbnail is a picture for file browsers: a copy goes without one.
  if (!quiet) WriteThumbnail(writer, *workspace);
  Reset();
  return check.Passed() ? 1 : 0;
}

int32_t ZPScriptManager::SaveWorkspace(const char* path) {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!workspace) return 0;
  PlainWordsWhileSaving plain(*this);
  if (ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager()) {
    if (ZPRenderInfo* render = workspace->GetRenderInfo()) prefs->UpdateRenderInfoPrefs(*render);
  }
  if (!path || !*path) {
    UserMessageKW(kStrCannotSave);
    return 0;
  }
  // Until Commit the old file is untouched; an abandoned save removes its temporary file.
  KWAtomicSave save(path);
  KWFile* file = save.Open();
  if (!file) {
    UserMessageKW(kStrCannotSave);
    return 0;
  }
  SetErrorKW(0);
  if (!WriteWorkspace(file)) return 0;
  // The last buffered bytes reach the disk here, so that a full disk is reported as such
  // rather than as a failed replacement.
  if (!SyncFileKW(file)) {
    const int32_t error = GetFileWriteErrorKW(file);
    ReportWriteError(error != kwIOErrNone ? error : GetFileIOErrorKW());
    return 0;
  }
  // A rename replaces even a read-only file: the user's protection of the old one is
  // honoured here.
  const KWFileSpec target{path};
  if (!CanWriteFileKW(&target)) {
    UserMessageKW(kStrCannotReplace);
    return 0;
  }
  if (!save.Commit()) {
    UserMessageKW(kStrCannotSave);
    return 0;
  }
  HLXNotifyWorkspaceSaved(path);
  return 1;
}

void ZPScriptManager::SaveBranch(ZPChunkWriter* writer, ZPOperator* root) {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (!writer || !root || !workspace) return;
  const std::unordered_set<ZPOperator*> branch = Upstream({root});
  std::vector<ZPOperator*> operators;
  for (ZPOperator* op : OperatorsInListOrder(*workspace)) {
    if (branch.count(op)) operators.push_back(op);
  }
  const ZPTokenCommand* table = GetHostCommandsZP();
  WriteDefaultInterpolation(writer);
  for (ZPOperator* op : operators) WriteNewOperator(writer, op);
  WriteHostCommand(writer, kTokSetCurrentTopOperator, AsScriptID(root->GetUniqueID()));
  writer->EndChunk();
  for (ZPOperator* op : operators) op->MainSave(writer);
  for (ZPOperator* op : operators) {
    writer->ResetIndent();
    writer->StartChunk(table, kTokSetCurrentOperator);
    writer->WriteLong(AsScriptID(op->GetUniqueID()));
    writer->EndChunk();
    writer->IncIndent();
    // Only edges inside the branch: the root's own use by its consumer stays behind.
    ForEachReference(op->GetReferences(), [&](ZPOperatorReference* reference) {
      if (reference->GetParent() && branch.count(reference->GetParent()))
        WriteConnection(*writer, reference);
    });
    writer->DecIndent();
    writer->EndChunk();
  }
  writer->ResetIndent();
}
