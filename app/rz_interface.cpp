// The exported render interface: the RZ_ functions of include/zephal/rz.h. They drive one
// RenderHostApp, made by the first successful initialisation and destroyed by the last
// clean-up, and render synchronously on the caller's thread.
//
// Threads: one call at a time, on the thread that initialised the library; nothing here is
// locked. The state below belongs to that thread. RZTryFrameImageZP alone is called on other
// threads, several at once, while that thread waits for their frames: it reads the document and
// the operators, and says nothing.

#include "include/zephal/rz.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/render_host_app.h"
#include "channels/expression.h"
#include "channels/script_engine.h"
#include "core/undo_manager.h"
#include "document/audio_script.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/referenced_file.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/memory.h"
#include "platform/kw/path.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/node_list.h"
#include "platform/media/clip.h"
#include "platform/os/registry.h"
#include "render/cache_entry.h"
#include "render/file_request.h"
#include "render/global_cache_manager.h"
#include "render/output_metrics.h"
#include "render/process_control.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "render/static_format.h"

namespace {

// The document handle: the range of operator ids one load made and the operator rendered.
struct RZDocument {
  int32_t renderID;
  int32_t firstID;
  int32_t lastID;
};
static_assert(sizeof(RZDocument) == 12, "the document handle is three 32-bit ids");

// Notifications a load leaves pending that the rebuild below makes moot: connections and
// structure.
constexpr uint32_t kLoadNotifications = 0x900000;
// RZ_FlushCache keeps a frame of this size, the size its callers have always rendered.
constexpr int32_t kFlushWidth = 720;
constexpr int32_t kFlushHeight = 486;
// Rates this close to 29.97 are counted as 30 frames per second.
constexpr double kNtscRate = 29.97;
constexpr double kNtscTolerance = 0.00001;
// rate × time this close to a whole frame is that frame: n / rate must render frame n.
constexpr double kWholeFrameTolerance = 1e-6;

int32_t gInitCount = 0;
RenderHostApp* gApp = nullptr;
// The frame RZ_FlushCache keeps while the rest of the cache goes.
KWCShdPtr<ZPBitmapCacheEntry> gHeldPacket;
// The sound file the soundtrack line of each loaded workspace names, by handle: a render of
// the workspace with its soundtrack needs it as much as its footage. The handle's own record
// keeps its layout.
std::map<const void*, std::string> gSoundFiles;

bool Ready() { return gInitCount > 0 && gApp && Host == gApp; }

RZDocument* AsDocument(void* doc) { return static_cast<RZDocument*>(doc); }

struct FileSpecDeleter {
  void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
};

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The given folder, else the folder the interactive application recorded, else the one the
// platform found (the folder of the library).
std::string ApplicationFolder(const char* folder) {
  if (folder && *folder)
    return kw::NormalizePath(folder);
  std::string recorded;
  if (GetRegistryValueKW("Software/Tarvisk/Vandrel", "Location", recorded) && !recorded.empty())
    return kw::NormalizePath(recorded);
  return GetEnvKW().appFolder;
}

void PauseProcessing() {
  if (ZPProcessManager* processes = Host->GetProcessManager())
    processes->Pause();
}

// The operators of the current workspace whose ids lie in [first, last], in list order.
std::vector<ZPOperator*> OperatorsInRange(int32_t first, int32_t last) {
  std::vector<ZPOperator*> found;
  ZPWorkspace* workspace = Host->GetCurrentWorkspace();
  if (!workspace || first < 1 || last < first)
    return found;
  List& list = workspace->GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    if (!op || op->IsDeleted())
      continue;
    const uint32_t id = op->GetUniqueID();
    if (id >= static_cast<uint32_t>(first) && id <= static_cast<uint32_t>(last))
      found.push_back(op);
  }
  return found;
}

ZPOperator* RenderOperator(const RZDocument& doc) {
  if (doc.renderID < 1)
    return nullptr;
  ZPOperatorManager* operators = Host->GetOperatorManager();
  ZPOperator* op =
      operators ? operators->FindOperatorByIDWithoutOffset(static_cast<uint32_t>(doc.renderID))
                : nullptr;
  return op && !op->IsDeleted() ? op : nullptr;
}

ZPStaticFormat StaticFormatOf(ZPOperator& op) {
  ZPStaticFormat format;
  op.GetStaticFormat(&format);
  return format;
}

int32_t TruncateToInt(double value) {
  if (!(value > 0.0))
    return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// The operator's output at time 0 with default parameters.
ZPOutputMetrics MetricsAtStart(ZPOperator& op, const ZPStaticFormat& format) {
  ZPOutputMetrics metrics;
  const ZPInputParams params(KWTimeValue{0.0, format.frameRate});
  op.GetOutputMetrics(&metrics, params);
  return metrics;
}

void NormalSize(const ZPOutputMetrics& metrics, int32_t* width, int32_t* height) {
  double w = 0.0;
  double h = 0.0;
  metrics.GetNormalSize(&w, &h);
  *width = TruncateToInt(w);
  *height = TruncateToInt(h);
}

void CopyName(char (&field)[64], const char* text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, sizeof field - 1);
}

bool IsNtscRate(double rate) { return std::fabs(rate - kNtscRate) < kNtscTolerance; }

// The operator frame for `time` seconds: false for a time that maps to no number.
bool FrameForTime(double time, const ZPStaticFormat& format, double* frame) {
  if (!std::isfinite(time))
    return false;
  const double duration = static_cast<double>(format.frameCount);
  if (duration <= 0.0) {
    *frame = 0.0;
    return true;
  }
  const double rate = IsNtscRate(format.frameRate) ? 30.0 : format.frameRate;
  double value = rate * time;
  if (!std::isfinite(value))
    return false;
  const double whole = std::round(value);
  if (std::fabs(value - whole) < kWholeFrameTolerance)
    value = whole;
  *frame = std::fmod(value, duration);
  return true;
}

ZPGlobalOptions OptionsFor(RZQuality quality) {
  return ZPGlobalOptions(quality == RZ_QUALITY_DRAFT ? 8u : 9u);
}

// The request of the frame calls for `time` seconds; false when the time maps to no frame.
bool BuildRequest(ZPOperator& op, double time, RZQuality quality, int32_t useFieldOrder,
                  std::unique_ptr<ZPResultDesc>* request) {
  const ZPStaticFormat format = StaticFormatOf(op);
  double frame = 0.0;
  if (!FrameForTime(time, format, &frame))
    return false;
  auto desc = std::make_unique<ZPResultDesc>(KWTimeValue{frame, format.frameRate});
  desc->SetFieldOrder(useFieldOrder ? format.fieldOrder : 0);
  desc->SetGlobalOptionsToUse(OptionsFor(quality));
  desc->RequestBitmapPacket();
  *request = std::move(desc);
  return true;
}

// A destination the frame calls can fill without writing past it.
bool ValidDestination(const RZBitmapDesc& bitmap) {
  const int32_t bytes = RZBytesPerPixelZP(bitmap.bitsPerPixel);
  return bytes && bitmap.bits && bitmap.width > 0 && bitmap.height > 0 &&
         int64_t{bitmap.rowBytes} >= int64_t{bitmap.width} * bytes;
}

// The rendered packet of the frame at `time` for a destination of `width` × `height` in the
// layout of `bitsPerPixel`; empty when the frame cannot be rendered whole. Failures are not
// said here: GetFrameReported says them. A `quiet` pull (one of several frames pulled at once)
// leaves the process manager alone, and the operators report its failures to its control only.
KWCShdPtr<ZPBitmapCacheEntry> RenderFrame(void* doc, double time, int32_t width, int32_t height,
                                          int32_t bitsPerPixel, RZQuality quality,
                                          int32_t useFieldOrder, bool quiet = false) {
  if (!Ready() || !doc)
    return {};
  ZPOperator* op = RenderOperator(*AsDocument(doc));
  if (!op)
    return {};
  if (!quiet)
    PauseProcessing();
  std::unique_ptr<ZPResultDesc> request;
  if (!BuildRequest(*op, time, quality, useFieldOrder, &request))
    return {};
  request->SetCustomDimensions(width, height);
  request->SetCustomBitmapType(RZSourceTypeForDepthZP(bitsPerPixel));

  ZPProcessControl control(false);
  control.SetQuiet(quiet);
  if (op->GetResult(&control, *request))
    return {};
  // A part of the frame could not be made (a layer's file cannot be read): what was made
  // without it is not the frame. The reason was reported where it was found.
  if (control.HasFailed())
    return {};
  KWCShdPtr<ZPBitmapCacheEntry> packet = request->GetBitmapPacket();
  const KWBitmap* rendered = packet ? packet->GetBitmap() : nullptr;
  if (!rendered || !rendered->data || rendered->width != width || rendered->height != height)
    return {};
  return packet;
}

int32_t GetFrame(void* doc, double time, const RZBitmapDesc* bitmap, RZQuality quality,
                 int32_t useFieldOrder) {
  if (!bitmap || !ValidDestination(*bitmap))
    return 0;
  const KWCShdPtr<ZPBitmapCacheEntry> packet = RenderFrame(
      doc, time, bitmap->width, bitmap->height, bitmap->bitsPerPixel, quality, useFieldOrder);
  if (!packet)
    return 0;
  return PackFrameZP(*packet->GetBitmap(), bitmap->bitsPerPixel, bitmap->rowBytes, bitmap->bits);
}

// The rendered frame's pixels in the red-first layout of `bitsPerPixel`, held for as long as
// the pointer lives: the packet itself when it has that layout, else a converted copy.
std::shared_ptr<const KWBitmap> FrameImage(void* doc, double time, int32_t width, int32_t height,
                                           int32_t bitsPerPixel, RZQuality quality,
                                           int32_t useFieldOrder, bool quiet = false) {
  const KWBitmapType type = RZSourceTypeForDepthZP(bitsPerPixel);
  if (!type || width < 1 || height < 1)
    return nullptr;
  KWCShdPtr<ZPBitmapCacheEntry> packet =
      RenderFrame(doc, time, width, height, bitsPerPixel, quality, useFieldOrder, quiet);
  if (!packet)
    return nullptr;
  const KWBitmap* rendered = packet->GetBitmap();
  if (rendered->type != type)
    return ConvertFrameZP(*rendered, type);
  // The bitmap lives in the packet: the pointer keeps a reference to the packet (its count is
  // atomic, so the last reference may go on any thread).
  auto holder = std::make_shared<KWCShdPtr<ZPBitmapCacheEntry>>(std::move(packet));
  return std::shared_ptr<const KWBitmap>(holder, (*holder)->GetBitmap());
}

// Load problems reach the user as lines on standard error: the headless application has no
// one to show a message to.
void PrintLoadLine(const std::string& text) {
  std::string line = "vandrel: ";
  for (char c : text)
    line += c == '\n' || c == '\r' ? ' ' : c;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

// Whether every line of `text` is one of `lines`.
bool AllLinesAmong(std::string_view text, const std::set<std::string, std::less<>>& lines) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (lines.find(text.substr(0, end)) == lines.end())
      return false;
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return true;
}

void ReportLoadProblems(size_t recordedBefore) {
  // The application also tells the user the log's lines in one message, which the sink
  // records: a message that only repeats them is not printed again.
  std::set<std::string, std::less<>> printed;
  if (ZPWorkspace* workspace = Host->GetCurrentWorkspace()) {
    ZPErrorLog& log = workspace->GetScriptLoadingErrorLog();
    for (int32_t i = 0; i < log.LogCount(); ++i) {
      const std::string line(log.GetLog(i).View());
      PrintLoadLine(line);
      printed.insert(line);
    }
    log.ClearLog();
  }
  if (GetMessageSinkKW() != GetRecordingSinkKW())
    return;
  const std::vector<KWRecordingSink::Entry> entries = GetRecordingSinkKW()->Entries();
  for (size_t i = recordedBefore; i < entries.size(); ++i)
    if (printed.empty() || !AllLinesAmong(entries[i].text, printed))
      PrintLoadLine(entries[i].text);
}

std::string NotEnoughMemory(const std::string& what) {
  return "There was not enough memory to " + what + ".";
}

// Seconds as the user gave them, in the C locale: "1.5 s".
std::string TimeText(double seconds) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text - 1, seconds);
  return std::string(text, end.ptr) + " s";
}

size_t RecordedMessageCount() {
  return GetMessageSinkKW() == GetRecordingSinkKW() ? GetRecordingSinkKW()->Entries().size() : 0;
}

// False when a workspace's load was stopped by a fatal error: what it read is a part.
bool LoadFile(const char* path) {
  if (IsWorkspaceZP(path)) {
    const bool whole = Host->ImportWorkspace(path, 0, true, nullptr, true) != 0;
    Host->GetNotificationManager().ClearPendingNotifications(kLoadNotifications, nullptr);
    if (ZPWorkspace* workspace = Host->GetCurrentWorkspace())
      workspace->UpdateRootList();
    std::error_code error;
    return whole || !std::filesystem::is_regular_file(path, error);
  }
  ZPMultiSource source(0, false, 0);
  source.add_source(path, -1.0, -1.0, 0.0, 0, false);
  Host->Open(&source, ZPClassID(0u, 0u), 0);
  return true;
}

// Why a workspace file is not rendered: it is cut short, not a workspace, newer than this
// program, or shows signs of a cut; empty for a sound file and for anything else.
std::string WorkspaceDamage(const char* path) {
  std::error_code error;
  if (!IsWorkspaceZP(path) || !std::filesystem::is_regular_file(path, error))
    return {};
  return WorkspaceDamageTextZP(FindWorkspaceFileDamageZP(path));
}

// Deletes the operators of one load: their edges first, wherever they lead, so that no
// deletion walks into an operator of another load or one already freed.
void FreeOperators(const std::vector<ZPOperator*>& operators) {
  ZPWorkspace* workspace = Host->GetCurrentWorkspace();
  if (!workspace || operators.empty())
    return;
  // No expression may read the operators while they go.
  workspace->SetRootListValid(false);
  ZPNotificationManager& notifications = Host->GetNotificationManager();
  notifications.SuspendProcessNotification();
  for (ZPOperator* op : operators) {
    while (!List_Empty(&op->GetReferences()))
      ZPOperatorReference::FromLink(op->GetReferences().lh_Head.ln_Succ)->RemoveAndDelete();
    while (!List_Empty(&op->GetInputs()))
      ZPOperatorReference::FromLink(op->GetInputs().lh_Head.ln_Succ)->RemoveAndDelete();
  }
  for (ZPOperator* op : operators)
    op->DeleteThis();
  // Undo items of the load name operators that are gone.
  if (ZPUndoManager* undo = Host->GetUndoManager())
    undo->FreeAllUndo();
  notifications.ClearPendingNotifications(kLoadNotifications, nullptr);
  notifications.ResumeProcessNotification();
  workspace->UpdateRootList();
}

// The extensions of a format's list ("tif;tiff"), each whole.
std::vector<std::string> ExtensionsOf(const KWFormatDesc& format) {
  std::vector<std::string> extensions;
  std::string current;
  for (const char* p = format.extensions ? format.extensions : ""; ; ++p) {
    if (*p == ';' || *p == '\0') {
      if (!current.empty())
        extensions.push_back(current);
      current.clear();
      if (*p == '\0')
        break;
      continue;
    }
    current += *p;
  }
  return extensions;
}

// The formats footage is read in: the image formats of the format list.
std::vector<const KWFormatDesc*> LoadableFormats() {
  std::vector<const KWFormatDesc*> formats;
  for (int32_t i = 0; i < CountFormatsKW(); ++i) {
    const KWFormatDesc* format = GetFormatKW(i);
    const uint32_t properties = GetImportPropertiesKW(format);
    if (format && (properties & kwFormatReads) && !(properties & kwFormatSound))
      formats.push_back(format);
  }
  return formats;
}

// "*.a;*.b" for the extensions.
std::string Patterns(const std::vector<std::string>& extensions) {
  std::string text;
  for (const std::string& extension : extensions) {
    if (!text.empty())
      text += ';';
    text += "*.";
    text += extension;
  }
  return text;
}

void AppendPair(std::string& list, const std::string& description, const std::string& pattern) {
  list += description;
  list += '\0';
  list += pattern;
  list += '\0';
}

// The whole filter list, its zero bytes included.
std::string BuildLoadFormats() {
  std::vector<std::string> all = {"vwk", "rzp", "rzc"};
  const std::vector<const KWFormatDesc*> formats = LoadableFormats();
  for (const KWFormatDesc* format : formats)
    for (const std::string& extension : ExtensionsOf(*format))
      all.push_back(extension);

  std::string list;
  const std::string everything = Patterns(all);
  AppendPair(list, "All Acceptable Files (" + everything + ")", everything);
  AppendPair(list, "vandrel Workspace (*.vwk;*.rzp;*.rzc)", "*.vwk;*.rzp;*.rzc");
  for (const KWFormatDesc* format : formats) {
    const std::string patterns = Patterns(ExtensionsOf(*format));
    AppendPair(list, std::string(format->name) + " (" + patterns + ")", patterns);
  }
  AppendPair(list, "All Files (*.*)", "*.*");
  list += '\0';
  return list;
}

// Loads `path` into a new handle; the engine is ready and the path named.
void* LoadProject(const char* path) {
  const std::unique_ptr<KWFileSpec, FileSpecDeleter> spec(MakeFileSpecKW(path));
  ZPOperatorManager* operators = Host->GetOperatorManager();
  if (!spec || !operators)
    return nullptr;
  const uint32_t first = operators->GetNextUniqueID();

  // A damaged workspace gives a handle without operator, as a missing file does: rendering
  // the part of one that could be read would pass it off as the whole.
  const std::string damage = WorkspaceDamage(path);
  bool whole = damage.empty();
  if (!whole) {
    PrintLoadLine(std::string(path) + " was not loaded. " + damage);
  } else {
    ZPScriptManager* scripts = Host->GetScriptManager();
    const int32_t suppressed = scripts ? scripts->GetSuppressMessages() : 0;
    if (scripts)
      scripts->SetSuppressMessages(1);
    const size_t recorded = RecordedMessageCount();
    whole = LoadFile(path);
    if (scripts)
      scripts->SetSuppressMessages(suppressed);
    ReportLoadProblems(recorded);
    if (!whole) {
      PrintLoadLine(std::string(path) + " was not loaded: its load was stopped.");
      FreeOperators(OperatorsInRange(static_cast<int32_t>(first),
                                     static_cast<int32_t>(operators->GetNextUniqueID() - 1)));
    }
  }

  auto* doc = static_cast<RZDocument*>(AllocMemKW(sizeof(RZDocument), 1));
  if (!doc)
    return nullptr;
  doc->firstID = static_cast<int32_t>(first);
  doc->lastID = static_cast<int32_t>(operators->GetNextUniqueID() - 1);
  const std::vector<ZPOperator*> loaded =
      whole ? OperatorsInRange(doc->firstID, doc->lastID) : std::vector<ZPOperator*>{};
  doc->renderID = loaded.empty() ? 0 : static_cast<int32_t>(loaded.front()->GetUniqueID());
  if (whole && IsWorkspaceZP(path))
    if (std::string sound = WorkspaceSoundFileZP(path); !sound.empty())
      gSoundFiles[doc] = std::move(sound);
  return doc;
}

}  // namespace

extern "C" {

int32_t RZ_Initialize(void) { return RZ_Initialize2(nullptr); }

int32_t RZ_Initialize2(const char* folder) {
  if (gInitCount > 0) {
    ++gInitCount;
    return 1;
  }
  // One application object per process: an interactive one already running is not ours.
  if (Host)
    return 0;
  InitEnvKW(0, nullptr);
  const std::string appFolder = ApplicationFolder(folder);
  if (!IsFolder(appFolder)) {
    HdcMessageRun("vandrel: the application folder %s does not exist", appFolder.c_str());
    return 0;
  }
  GetEnvKW().appFolder = appFolder;

  gApp = new (std::nothrow) RenderHostApp(nullptr);
  if (!gApp)
    return 0;
  if (!gApp->Initialize()) {
    gApp->CleanUp();
    delete gApp;
    gApp = nullptr;
    return 0;
  }
  ++gInitCount;
  return 1;
}

void RZ_Cleanup(void) {
  if (gInitCount == 0)
    return;
  if (--gInitCount > 0)
    return;
  gHeldPacket.reset();
  if (!gApp)
    return;
  gApp->CleanUp();
  if (ZPScriptManager* scripts = gApp->GetScriptManager())
    if (ZPScriptEngine* engine = scripts->GetScriptEngine())
      engine->Stop();
  delete gApp;
  gApp = nullptr;
}

int32_t RZ_GetLoadFormatsSize(void) {
  if (!Ready())
    return 0;
  return static_cast<int32_t>(BuildLoadFormats().size());
}

void RZ_GetLoadFormats(char* buffer) {
  if (!Ready() || !buffer)
    return;
  const std::string list = BuildLoadFormats();
  std::memcpy(buffer, list.data(), list.size());
}

void* RZ_LoadProject(const char* path) {
  if (!Ready() || !path || !*path)
    return nullptr;
  try {
    return LoadProject(path);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  PrintLoadLine(NotEnoughMemory(std::string("load ") + path));
  return nullptr;
}

void RZ_FreeDocument(void* doc) {
  if (!Ready() || !doc)
    return;
  if (ZPProcessManager* processes = Host->GetProcessManager())
    processes->Abort();
  if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance())
    cache->FlushAll();
  const RZDocument* document = AsDocument(doc);
  FreeOperators(OperatorsInRange(document->firstID, document->lastID));
  gSoundFiles.erase(doc);
  FreeMemKW(doc);
}

void RZ_GetDocInfo(void* doc, RZDocumentInfo* info) {
  if (!Ready() || !doc || !info)
    return;
  ZPOperator* op = RenderOperator(*AsDocument(doc));
  if (!op)
    return;
  PauseProcessing();
  const ZPStaticFormat format = StaticFormatOf(*op);
  const ZPOutputMetrics metrics = MetricsAtStart(*op, format);
  NormalSize(metrics, &info->width, &info->height);
  info->duration = format.frameCount;
  info->frameRate = IsNtscRate(format.frameRate) ? 30.0 : format.frameRate;
  // The two records have always carried each other's name text; callers may compare it.
  CopyName(info->name, "RZ_GetDocInfoEx() Name");
}

void RZ_GetDocInfoEx(void* doc, RZDocumentInfoEx* info) {
  if (!Ready() || !doc || !info)
    return;
  ZPOperator* op = RenderOperator(*AsDocument(doc));
  if (!op)
    return;
  PauseProcessing();
  std::memset(info, 0, sizeof *info);
  const ZPStaticFormat format = StaticFormatOf(*op);
  const ZPOutputMetrics metrics = MetricsAtStart(*op, format);
  NormalSize(metrics, &info->width, &info->height);
  info->bitsPerChannel = GetBitsPerChannelKW(metrics.bitmapType);
  info->duration = format.frameCount;
  info->frameRate = format.frameRate;
  info->pixelAspect = metrics.pixelAspect;
  info->fieldOrder = format.fieldOrder;
  CopyName(info->name, "RZ_GetDocInfo() Name");
}

void RZ_GetBackgroundColor(void* doc, double* r, double* g, double* b) {
  if (!Ready() || !doc || !r || !g || !b)
    return;
  *r = 0.0;
  *g = 0.0;
  *b = 0.0;
}

void RZ_GetRenderOperator(void* doc, int32_t* index) {
  if (!Ready() || !doc || !index)
    return;
  const RZDocument* document = AsDocument(doc);
  *index = document->renderID - document->firstID + 1;
}

void RZ_SetRenderOperator(void* doc, int32_t index) {
  if (!Ready() || !doc)
    return;
  RZDocument* document = AsDocument(doc);
  const int64_t id = int64_t{document->firstID} + index - 1;
  if (index < 1 || id > document->lastID)
    return;
  document->renderID = static_cast<int32_t>(id);
}

void RZ_GetReferencedFiles(void* doc, char** list, int32_t* length) {
  if (list)
    *list = nullptr;
  if (length)
    *length = 0;
  if (!Ready() || !doc || !list || !length)
    return;
  const RZDocument* document = AsDocument(doc);
  KWCList files;
  for (ZPOperator* op : OperatorsInRange(document->firstID, document->lastID))
    op->GetReferencedFiles(&files, 0);
  std::string block;
  std::vector<std::string> listed;
  while (KWCMinNode* node = files.RemHead()) {
    if (auto* file = dynamic_cast<ZPReferencedFile*>(node))
      listed.emplace_back(file->GetPath().View());
    delete node;
  }
  // The soundtrack's file, where it is, as the operators list theirs.
  const auto sound = gSoundFiles.find(doc);
  std::error_code error;
  if (sound != gSoundFiles.end() && std::filesystem::is_regular_file(sound->second, error) &&
      std::find(listed.begin(), listed.end(), sound->second) == listed.end())
    listed.push_back(sound->second);
  for (const std::string& path : listed) {
    block += path;
    block += '\0';
  }
  if (block.empty())
    return;
  block += '\0';
  if (block.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return;
  char* out = static_cast<char*>(std::malloc(block.size()));
  if (!out)
    return;
  std::memcpy(out, block.data(), block.size());
  *list = out;
  *length = static_cast<int32_t>(block.size());
}

namespace {

// A frame's problems (a file that cannot be read, and why) reach the user as a load's do: the
// caller of a failed frame learns nothing else of its reason.
// Memory that runs short fails the frame and says so: the caller of a C interface cannot catch
// an exception, and the frames it wrote before must stay. What a failed frame took is freed
// with its request as the exception unwinds.
// `render` renders the frame and answers whether it did; this answers the same, and false for
// a frame during which an expression could not be evaluated.
bool RenderReported(double time, const std::function<bool()>& render) {
  if (!Ready())
    return false;
  const size_t recorded = RecordedMessageCount();
  const uint64_t failures = AllocFailureCountKW();
  // Only this frame's failures: a render on another thread may meet its own meanwhile.
  const ZPExpressionFailureScope expressionFailures;
  bool rendered = false;
  bool shortOfMemory = false;
  try {
    rendered = render();
  } catch (const std::bad_alloc&) {
    shortOfMemory = true;
  } catch (const std::length_error&) {
    shortOfMemory = true;
  }
  // The engine's own allocations answer null rather than throw: a failed frame during which
  // one did failed for want of memory.
  if (shortOfMemory || (!rendered && AllocFailureCountKW() != failures))
    PrintLoadLine(NotEnoughMemory("render the frame at " + TimeText(time)));
  // A channel whose expression could not be evaluated took 0 instead: the picture is not the
  // frame the workspace describes.
  if (rendered && expressionFailures.Count() != 0) {
    PrintLoadLine(std::string(expressionFailures.Last().View()));
    rendered = false;
  }
  ReportLoadProblems(recorded);
  return rendered;
}

int32_t GetFrameReported(void* doc, double time, const RZBitmapDesc* bitmap, RZQuality quality,
                         int32_t useFieldOrder) {
  return RenderReported(time, [&] {
           return GetFrame(doc, time, bitmap, quality, useFieldOrder) != 0;
         })
             ? 1
             : 0;
}

}  // namespace

int32_t RZ_GetFrame(void* doc, double time, RZBitmapDesc* bitmap, RZQuality quality) {
  return GetFrameReported(doc, time, bitmap, quality, 0);
}

int32_t RZ_GetFrame2(void* doc, double time, RZBitmapDesc* bitmap, RZQuality quality) {
  return GetFrameReported(doc, time, bitmap, quality, 1);
}

int32_t RZ_GetFrameEx(void* doc, double time, RZBitmapDescEx* bitmap, RZQuality quality,
                      int32_t useFieldOrder) {
  if (!bitmap)
    return 0;
  const RZBitmapDesc plain{bitmap->width, bitmap->height, bitmap->bitsPerPixel, bitmap->rowBytes,
                           bitmap->bits};
  return GetFrameReported(doc, time, &plain, quality, useFieldOrder ? 1 : 0);
}

void RZ_FlushCache(void* doc, double time, RZQuality quality, int32_t useFieldOrder) {
  if (!Ready() || !doc)
    return;
  ZPOperator* op = RenderOperator(*AsDocument(doc));
  if (time >= 0.0 && op) {
    PauseProcessing();
    std::unique_ptr<ZPResultDesc> request;
    if (BuildRequest(*op, time, quality, useFieldOrder, &request)) {
      request->SetCustomDimensions(kFlushWidth, kFlushHeight);
      // The frame calls ask for the layout they pack from; the frame kept is the one the
      // 16-, 24- and 32-bit destinations of this size were rendered as.
      request->SetCustomBitmapType(kwBitmapRGBA8);
      request->SetDoNotProcess(true);
      ZPProcessControl control(false);
      op->GetResult(&control, *request);
      gHeldPacket = request->GetBitmapPacket();
    }
  } else if (time < 0.0) {
    gHeldPacket.reset();
  }
  if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance())
    cache->FlushAll();
}

}  // extern "C"

std::shared_ptr<const KWBitmap> RZGetFrameImageZP(void* doc, double time, int32_t width,
                                                  int32_t height, int32_t bitsPerPixel,
                                                  RZQuality quality, int32_t useFieldOrder) {
  std::shared_ptr<const KWBitmap> image;
  if (!RenderReported(time, [&] {
        image = FrameImage(doc, time, width, height, bitsPerPixel, quality, useFieldOrder);
        return image != nullptr;
      }))
    image.reset();
  return image;
}

namespace {

// Whether a stretch of time over which `op` holds still begins inside frames [first, last]:
// the frames pulled at once at its start would each make its picture, where one frame
// alone makes it for all. One still over the whole render is made by the first frame, which
// is pulled alone.
bool StillStretchBegins(ZPOperator& op, int32_t first, int32_t last) {
  for (int32_t frame = first; frame <= last; ++frame) {
    ZPStillSpan span;
    if (op.GetStillSpan(frame, &span) && !(span.first <= first && span.end > last))
      return true;
  }
  return false;
}

// Whether `op` and every operator it pulls render concurrently over frames [first, last];
// `seen` spares an operator used twice a second walk.
bool TreeRendersConcurrently(ZPOperator& op, int32_t first, int32_t last,
                             std::set<const ZPOperator*>& seen) {
  if (!seen.insert(&op).second)
    return true;
  if (!(op.GetCapabilities() & ZPOperator::kCapRendersConcurrently) ||
      StillStretchBegins(op, first, last))
    return false;
  List& inputs = op.GetInputs();
  for (MinNode* n = inputs.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    const ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
    ZPOperator* input = reference ? reference->GetOperator() : nullptr;
    if (input && !TreeRendersConcurrently(*input, first, last, seen))
      return false;
  }
  return true;
}

}  // namespace

bool RZCanPullConcurrentlyZP(void* doc, int32_t first, int32_t last) {
  if (!Ready() || !doc)
    return false;
  ZPOperator* op = RenderOperator(*AsDocument(doc));
  std::set<const ZPOperator*> seen;
  return op && TreeRendersConcurrently(*op, first, last, seen);
}

std::shared_ptr<const KWBitmap> RZTryFrameImageZP(void* doc, double time, int32_t width,
                                                  int32_t height, int32_t bitsPerPixel,
                                                  RZQuality quality, int32_t useFieldOrder) {
  if (!Ready())
    return nullptr;
  // Only this frame's failures: the others are pulled on other threads meanwhile.
  const ZPExpressionFailureScope expressionFailures;
  try {
    std::shared_ptr<const KWBitmap> image =
        FrameImage(doc, time, width, height, bitsPerPixel, quality, useFieldOrder, true);
    return expressionFailures.Count() == 0 ? image : nullptr;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return nullptr;
}
