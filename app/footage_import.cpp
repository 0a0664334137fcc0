// Footage import and new compositions: the host turns footage files into footage operators
// (inside composites, paint or edit operators when asked) and creates new compositions and
// layers. Every operator is made by its descriptor and configured by host command lines run
// through the script manager, the same lines that describe it in a saved workspace.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_header.h"
#include "core/data_base.h"
#include "core/error_log.h"
#include "core/import_export_api.h"
#include "core/preference_manager.h"
#include "document/chunk_writer.h"
#include "document/script_command_line.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/undo_context.h"
#include "document/workspace.h"
#include "palettes/document_info.h"
#include "palettes/footage_presets.h"
#include "palettes/illustrator_import.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/media/file_type.h"
#include "platform/media/format_module.h"
#include "platform/media/image_file.h"
#include "platform/ui/choice_dialog.h"
#include "render/audio.h"
#include "render/file_browser_desc.h"
#include "render/file_request.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"
#include "viewer/view_manager_internal.h"

namespace {

// Shows the entries the workspace's script log took after its first `from` in one message
// (nothing in batch mode); true when there were any.
bool TellUnreadableFootage(ZPWorkspace* workspace, int32_t from, bool batch) {
  if (!workspace)
    return false;
  ZPErrorLog& log = workspace->GetScriptLoadingErrorLog();
  if (log.LogCount() <= from)
    return false;
  std::string text;
  for (int32_t i = std::max(from, 0); i < log.LogCount(); ++i) {
    if (!text.empty())
      text += '\n';
    text += log.GetLog(i).Get();
  }
  if (!batch)
    UserMessageKW("%s", text.c_str());
  return true;
}

// Whether the picture `file` decodes whole; false, with the reason logged as the footage
// operator logs a file it cannot read, where its pixels fail. A picture cut short gives its
// size from its header, so the operator takes it, and fails only when it is decoded (a JPEG
// decodes a strip over grey and warns): a picture opened in the window is decoded once to
// learn that before it adds anything. Other files, and pictures whose header fails (which
// the operator reports), answer true.
bool PictureDecodes(const std::string& file, ZPWorkspace& workspace) {
  const KWFormatModule* module = GetFormatModuleKW(file.c_str());
  KWImageFileInfo info;
  if (!module || module->type != kKWModuleImage || !GetImageFileInfoKW(file.c_str(), &info))
    return true;
  const std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> picture(
      AllocBitmapKW(kwBitmapRGBA8, info.width, info.height), FreeBitmapKW);
  if (!picture || ReadImageFileKW(file.c_str(), picture.get()))
    return true;
  const std::string text =
      "Footage could not be read: " + file + " (" + GetImageFileErrorKW() + ")";
  workspace.GetScriptLoadingErrorLog().LogError(text.c_str(), ZPErrorLog::kWarning, 0);
  return false;
}

// The operator kinds footage import and new compositions make.
constexpr ZPClassID kFootageClass{0x764521a0u, 0x2b271cbau};
constexpr ZPClassID kCompositeClass{0x6ed73e76u, 0x32505a4du};
constexpr ZPClassID kPaintClass{0x4e23277fu, 0x31c27e5fu};
constexpr ZPClassID kEditClass{0x60bb2a87u, 0x2b2b31d4u};
constexpr ZPClassID kOpenAs111Class{0x481e5fd7u, 0x194d4bbbu};
constexpr ZPClassID kOpenAs112Class{0x23ec6df8u, 0x6bb03a21u};
constexpr ZPClassID kLayer3Class{0x03a26562u, 0x71f8112au};
constexpr ZPClassID kLayer4Class{0x09674dafu, 0x055d46b4u};

// The module type of Illustrator files ("ART0").
constexpr uint32_t kIllustratorModule = 0x41525430u;

// New-composition types.
constexpr int32_t kTypeComposition = 1;
constexpr int32_t kTypePaintLayer = 2;
constexpr int32_t kTypeLayer3 = 3;
constexpr int32_t kTypeLayer4 = 4;
constexpr int32_t kTypeEdit = 5;
constexpr int32_t kTypeSolid = 6;

// Texts.
constexpr int32_t kStrUntitled = 5009;
constexpr int32_t kStrNewUndo = 5941;
constexpr int32_t kStrOpenUndo = 5943;
constexpr int32_t kStrOpenAsTitle = 5886;
constexpr int32_t kStrOpenAsIntro = 5887;
constexpr int32_t kStrOk = 5002;
constexpr int32_t kStrCancel = 5003;
constexpr int32_t kStrOpenAsSummary = 5908;
constexpr int32_t kStrOpenAsLastSummary = 5910;
constexpr int32_t kStrOpenTitle = 5905;
constexpr int32_t kStrImportTitle = 5907;
constexpr int32_t kStrLightName = 6093;
constexpr int32_t kStrCompositionName = 6094;
constexpr int32_t kStrPaintLayerName = 6095;
constexpr int32_t kStrSolidName = 6096;
constexpr int32_t kStrLayer3Name = 6097;
constexpr int32_t kStrLayer4Name = 6098;
constexpr int32_t kStrEditName = 6099;
constexpr int32_t kStrKindNotInstalled = 6190;
constexpr int32_t kStrKindNotMade = 6191;
constexpr int32_t kStrFootageKind = 5888;

// The settings dialog shows the field order and lists the composition kinds.
constexpr uint32_t kNewDialogFlags = 24;
// ShowOperator: the current pane and empty panes.
constexpr uint32_t kShowNewOperator = 5;
// Pending structure and connection changes the immediate tree rebuild makes unnecessary.
constexpr uint32_t kNotifyRebuildTree = 0x900000;
// Footage file requests: the import set of recent folders, ten of them.
constexpr int32_t kImportLruSet = 1;
constexpr uint32_t kRecentCount = 10;
constexpr int32_t kFootageFilter = 1;
constexpr int32_t kGivenTypesFilter = 4;

// The open-as choices in display order: gadget, label text (the description is the next
// text), class and 2-D flag.
struct OpenAsChoice {
  int32_t gadget;
  int32_t label;
  ZPClassID asClass;
  int32_t in2D;
};
constexpr OpenAsChoice kOpenAsChoices[] = {
    {113, 5888, ZPClassID(0u, 0u), 0},   {108, 5890, kCompositeClass, 1},
    {109, 5892, kCompositeClass, 0},     {110, 5894, kPaintClass, 0},
    {114, 5900, kEditClass, 0},          {111, 5896, kOpenAs111Class, 0},
    {112, 5898, kOpenAs112Class, 0},
};

std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// One host command line, built in the C locale with names and paths quoted by the script
// writer's quoting.
using CommandLine = ZPScriptCommandLine;

void RunLine(ZPScriptManager* scripts, const CommandLine& line) {
  scripts->ExecuteCommand("%s", line.Get().c_str());
}

void RunWord(ZPScriptManager* scripts, const char* word) { RunLine(scripts, CommandLine(word)); }

// "Reset" and "SetCurrentOperator": the commands that follow address `op`.
void SelectOperator(ZPScriptManager* scripts, ZPOperator* op, bool reset) {
  if (reset)
    RunWord(scripts, "Reset");
  RunLine(scripts, CommandLine("SetCurrentOperator").Int(op->GetUniqueID()));
}

void SetOperatorName(ZPScriptManager* scripts, int32_t kindText, const char* name) {
  RunLine(scripts, CommandLine("SetOperatorName").Quoted(Text(kindText) + " - " + name));
}

// The composite's default light, placed in front of the frame.
void AddDefaultLight(ZPScriptManager* scripts) {
  RunLine(scripts, CommandLine("NewLight").Int(0));
  RunLine(scripts, CommandLine("SetName").Quoted(Text(kStrLightName)));
  RunLine(scripts, CommandLine("ResetChannel").Word("~1/~1").Word("180.0").Word("on"));
  RunLine(scripts, CommandLine("ResetChannel").Word("~1/~2").Word("120.0").Word("on"));
  RunLine(scripts, CommandLine("ResetChannel").Word("~1/~3").Word("-250.0").Word("on"));
}

// A frame number made whole: the product is nudged away from zero by 1e-7 so that a time
// that is a whole frame up to rounding error lands on it, then truncated toward zero.
int32_t WholeFrame(double product) {
  if (std::isnan(product))
    return 0;
  const double nudged = product + (product < 0 ? -1e-7 : 1e-7);
  if (nudged >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (nudged <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(nudged);
}

// A colour component packed as its 8-bit value, trunc(c × 255 + 0.5), clamped.
uint32_t PackComponent(double component) {
  const double scaled = component * 255.0 + 0.5;
  if (!(scaled > 0.0))
    return 0;
  return scaled >= 255.0 ? 255u : static_cast<uint32_t>(scaled);
}

KWLONGCOLOR PackColor(const KWFloatRGB& color) {
  return static_cast<KWLONGCOLOR>((PackComponent(color.red) << 16) |
                                  (PackComponent(color.green) << 8) |
                                  PackComponent(color.blue));
}

KWFloatRGB UnpackColor(KWLONGCOLOR packed) {
  const uint32_t value = static_cast<uint32_t>(packed);
  return KWFloatRGB{((value >> 16) & 0xffu) / 255.0, ((value >> 8) & 0xffu) / 255.0,
                    (value & 0xffu) / 255.0, 1.0};
}

int32_t ToInt(uint32_t value) {
  return value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(value);
}

uint32_t ToUnsigned(int32_t value) { return value < 0 ? 0u : static_cast<uint32_t>(value); }

void FillRecord(const ZPNewCompositionSettings& set, bool composition, ZPDocumentInfo& info) {
  info.type = ToInt(*set.type);
  info.width = ToInt(*set.width);
  info.height = ToInt(*set.height);
  info.bitmapType = ToInt(*set.bitmapType);
  info.duration = ToInt(*set.duration);
  info.frameRate = *set.frameRate;
  info.fieldOrder = ToInt(*set.fieldOrder);
  info.pixelAspect = *set.pixelAspect;
  info.background = UnpackColor(*set.bgColor);
  info.flags = 0;
  if (*set.bgTransparent)
    info.flags |= ZPDocumentInfo::kTransparent;
  if (*set.threeD)
    info.flags |= ZPDocumentInfo::k3D;
  if (composition && set.autoAdjustDuration && *set.autoAdjustDuration)
    info.flags |= ZPDocumentInfo::kAutoAdjustDuration;
  const uint32_t preset = ZPFootagePresets().GetPresetId(set.preset);
  info.preset = preset ? preset : ZPFootagePresets::kCustomPresetId;
  std::strncpy(info.name, Text(kStrUntitled).c_str(), sizeof info.name - 1);
  info.name[sizeof info.name - 1] = '\0';
}

void StoreRecord(const ZPDocumentInfo& info, bool composition, ZPNewCompositionSettings& set) {
  *set.type = ToUnsigned(info.type);
  *set.width = ToUnsigned(info.width);
  *set.height = ToUnsigned(info.height);
  *set.bitmapType = ToUnsigned(info.bitmapType);
  *set.duration = ToUnsigned(info.duration);
  *set.frameRate = info.frameRate;
  *set.fieldOrder = ToUnsigned(info.fieldOrder);
  *set.pixelAspect = info.pixelAspect;
  *set.bgColor = PackColor(info.background);
  *set.bgTransparent = (info.flags & ZPDocumentInfo::kTransparent) ? 1 : 0;
  *set.threeD = (info.flags & ZPDocumentInfo::k3D) ? 1 : 0;
  if (composition && set.autoAdjustDuration)
    *set.autoAdjustDuration = (info.flags & ZPDocumentInfo::kAutoAdjustDuration) ? 1 : 0;
  // The setting is a 64-byte text.
  const char* name = ZPFootagePresets().GetPresetName(info.preset);
  std::strncpy(set.preset, name ? name : "", 63);
  set.preset[63] = '\0';
}

bool SettingsBound(const ZPNewCompositionSettings& set) {
  return set.preset && set.type && set.width && set.height && set.bitmapType && set.duration &&
         set.frameRate && set.fieldOrder && set.pixelAspect && set.bgColor && set.bgTransparent &&
         set.threeD;
}

// Deletes an operator that nothing has recorded or referenced yet.
void DeleteUnrecorded(ZPOperator* op) {
  if (op)
    op->DeleteThis();
}

ZPOperator* Create(ZPOperatorDesc* desc, ZPCreationContext& context) {
  return desc ? desc->CreateOperator(&context) : nullptr;
}

bool IsClass(ZPOperator* op, const ZPClassID& id) {
  return op && op->GetOperatorDesc() && op->GetOperatorDesc()->ClassID() == id;
}

std::string NativePath(const std::string& path) {
  KWFileSpec* spec = MakeFileSpecKW(path.c_str());
  std::string native = spec ? FileSpecToDosKW(spec) : path;
  FreeFileSpecKW(spec);
  return native.empty() ? path : native;
}

bool IsIllustratorFile(const std::string& path) {
  const KWFormatModule* module = GetFormatModuleKW(path.c_str());
  return module && module->type == kIllustratorModule;
}

// The first and last frames of a source entry.
struct FrameRange {
  int32_t first;
  int32_t last;
};

FrameRange FramesOf(const ZPMultiSource::Source& entry) {
  // A file read by itself (rate and range -1) is its one picture, frame 0: the product of
  // the two -1s would make it frame 1.
  if (entry.rate <= 0 || entry.first < 0 || entry.last < 0)
    return {0, 0};
  return {WholeFrame(entry.rate * entry.first), WholeFrame(entry.rate * entry.last)};
}

// The last frame of a vector-art run, inclusive: a sequence's out point lies one frame past
// its last file; a single file (no rate, no range) is its first frame alone.
int32_t IllustratorLastFrame(const ZPMultiSource::Source& entry, const FrameRange& frames) {
  if (entry.rate <= 0 || entry.first < 0 || entry.last < 0)
    return frames.first;
  return std::max(frames.first, frames.last - 1);
}

// "Filename" and, for a sequence with a range, "SetSequenceInfo" on the current operator.
void ConfigureFootage(ZPScriptManager* scripts, const std::string& file,
                      const ZPMultiSource::Source& entry, const FrameRange& frames) {
  const int32_t mode = entry.rate < 0 ? 2 : 1;
  RunLine(scripts, CommandLine("Filename").Quoted(file).Int(mode).Int(0));
  if (mode != 1 || entry.first < 0 || entry.last < 0)
    return;
  // The range counts frames from the run's first file; the operator names files by number.
  const int64_t start = SequenceRunStartZP(file);
  RunLine(scripts, CommandLine("SetSequenceInfo")
                       .Fixed(entry.rate, 6)
                       .Int(start + frames.first)
                       .Int(start + frames.last));
}

// `name`, or with the lowest number "(n)" that makes it a name no operator of `workspace` has:
// the footage operators' names are shown side by side with the workspace's top-level ones, and
// a clash would be settled later by renaming one of them, when the next edit of a layer list
// (an undo) rebuilds the workspace's tree.
std::string UnusedName(ZPWorkspace* workspace, const std::string& name) {
  if (!workspace)
    return name;
  std::set<std::string> used;
  List& list = workspace->GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    const ZPOperator* other = static_cast<ZPOperatorLink*>(n)->op;
    const ChannelHeader* root = other ? other->RootChannel() : nullptr;
    if (root && root->GetName())
      used.insert(root->GetName());
  }
  std::string candidate = name;
  for (int64_t number = 2; used.count(candidate); ++number)
    candidate = name + "(" + std::to_string(number) + ")";
  return candidate;
}

// Names the operator made of `file` after the file, so that the Workspace window, the
// Timeline and a composite's layer list tell one import from another, however it was made.
void NameAfterFile(ZPScriptManager* scripts, ZPWorkspace* workspace, ZPOperator* op,
                   const std::string& file) {
  SelectOperator(scripts, op, true);
  const std::string name = UnusedName(workspace, kw::FileNameOf(file));
  RunLine(scripts, CommandLine("SetOperatorName").Quoted(name));
  RunWord(scripts, "Reset");
}

// The choice the stored class and 2-D flag stand for.
int32_t GadgetFromPreferences(const ZPClassID& id, int32_t in2D) {
  if (id == kCompositeClass)
    return in2D ? 108 : 109;
  if (id == kPaintClass)
    return 110;
  if (id == kEditClass)
    return 114;
  if (id == kOpenAs111Class)
    return 111;
  if (id == kOpenAs112Class)
    return 112;
  return 113;
}

// The stored open-as preferences of one file or of several.
struct OpenAsPreferences {
  uint32_t* partA = nullptr;
  uint32_t* partB = nullptr;
  int* in2D = nullptr;

  bool Bound() const { return partA && partB && in2D; }
  ZPClassID GetClass() const { return Bound() ? ZPClassID(*partA, *partB) : ZPClassID(0u, 0u); }
  int32_t Get2D() const { return Bound() ? *in2D : 0; }
};

OpenAsPreferences PreferencesFor(ZPPreferenceManager* preferences, bool single) {
  if (!preferences)
    return {};
  if (single)
    return {preferences->OpenWithPartA, preferences->OpenWithPartB, preferences->OpenIn2D};
  return {preferences->OpenMultiWithPartA, preferences->OpenMultiWithPartB,
          preferences->OpenMultiIn2D};
}

// The modal open-as question. True with the chosen class and 2-D flag when confirmed.
bool AskOpenAs(const OpenAsPreferences& stored, ZPClassID& asClass, int32_t& in2D) {
  KWChoiceDialogRequest request;
  request.title = Text(kStrOpenAsTitle);
  request.introduction = Text(kStrOpenAsIntro);
  request.okText = Text(kStrOk);
  request.cancelText = Text(kStrCancel);
  for (const OpenAsChoice& choice : kOpenAsChoices)
    request.choices.push_back({choice.gadget, Text(choice.label), Text(choice.label + 1)});
  // Only the choices whose operator kinds are installed are offered.
  const auto offered = [](const OpenAsChoice& choice) {
    return choice.asClass == ZPClassID(0u, 0u) ||
           ZPOperatorManager::FindOperatorDesc(choice.asClass) != nullptr;
  };
  request.choices.clear();
  for (const OpenAsChoice& choice : kOpenAsChoices)
    if (offered(choice))
      request.choices.push_back({choice.gadget, Text(choice.label), Text(choice.label + 1)});
  request.initial = GadgetFromPreferences(stored.GetClass(), stored.Get2D());
  const bool initialOffered =
      std::any_of(std::begin(kOpenAsChoices), std::end(kOpenAsChoices),
                  [&](const OpenAsChoice& c) { return c.gadget == request.initial && offered(c); });
  if (!initialOffered)
    request.initial = kOpenAsChoices[0].gadget;
  // The choice starts from the kind chosen last time: the dialog says so, beside OK.
  request.summary = Text(kStrOpenAsSummary);
  if (request.initial != kOpenAsChoices[0].gadget)
    request.initialSummary = Text(kStrOpenAsLastSummary);
  int32_t chosen = request.initial;
  if (!RunChoiceDialogKW(request, chosen))
    return false;
  for (const OpenAsChoice& choice : kOpenAsChoices) {
    if (choice.gadget != chosen)
      continue;
    asClass = choice.asClass;
    in2D = choice.in2D;
    return true;
  }
  return false;
}

// The name text of a new kind.
int32_t KindNameText(int32_t type) {
  switch (type) {
    case kTypeComposition: return kStrCompositionName;
    case kTypePaintLayer: return kStrPaintLayerName;
    case kTypeLayer3: return kStrLayer3Name;
    case kTypeLayer4: return kStrLayer4Name;
    case kTypeEdit: return kStrEditName;
    default: return kStrSolidName;
  }
}

// Tells the user that a new kind was not made, and whether its plug-in is missing.
void TellNotMade(int32_t type) {
  const bool installed = type == kTypeSolid
                             ? ZPOperatorManager::FindOperatorDesc(kFootageClass) != nullptr
                             : ZPDocumentInfoEditor::CanMakeKind(type);
  UserMessageKW(installed ? kStrKindNotMade : kStrKindNotInstalled,
                Text(KindNameText(type)).c_str());
}

}  // namespace

// ---- New compositions ----

void ZPHostApp::New() {
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  ZPOperator* op = New(context, nullptr, 0, 0);
  if (!context)
    return;
  if (op)
    context->Complete(static_cast<uint32_t>(kStrNewUndo));
  else
    context->Abort();
}

ZPOperator* ZPHostApp::New(const ZPDocumentInfo& record, int32_t noShow) {
  ZPDocumentInfo copy(record);
  return New(nullptr, &copy, noShow, 0);
}

int32_t ZPHostApp::OnFileNew(int32_t /*reserved*/) {
  return New(nullptr, nullptr, 0, 0) ? 1 : 0;
}

ZPOperator* ZPHostApp::New(ZPUndoContext* ctx, ZPDocumentInfo* record, int32_t noShow,
                           int32_t layer) {
  if (processManager_)
    processManager_->Abort();
  BindNewCompositionSettings(newOp_, "NewOp");
  BindNewCompositionSettings(newLayer_, "NewLayer");
  if (dataBase_) {
    const ZPClassID id = ClassID();
    newOp_.autoAdjustDuration = dataBase_->FindOrAddEntry<int>(
        SuperClassID(), &id, ClassName(), "NewOpAutoAdjustDuration", 1);
  }

  ZPDocumentInfo info;
  if (record) {
    info = *record;
  } else {
    ZPNewCompositionSettings& set = layer ? newLayer_ : newOp_;
    if (!SettingsBound(set))
      return nullptr;
    FillRecord(set, layer == 0, info);
    if (!info.AskSettings(kNewDialogFlags, nullptr))
      return nullptr;
    StoreRecord(info, layer == 0, set);
  }

  const bool madeWorkspace = !currentWorkspace_;
  if (madeWorkspace)
    CreateNewCurrentWorkspace();
  if (!currentWorkspace_ || !scriptManager_)
    return nullptr;

  ZPOperator* op = nullptr;
  switch (info.type) {
    case kTypeComposition: op = NewComposition(info); break;
    case kTypePaintLayer:
    case kTypeLayer3:
    case kTypeLayer4:
    case kTypeSolid: op = NewLayer(info, ctx); break;
    case kTypeEdit: op = NewEdit(info); break;
    default: break;
  }
  if (!op) {
    if (madeWorkspace)
      DeleteCurrentWorkspace();
    // The user asked for it through the dialog: say why nothing came.
    if (!record)
      TellNotMade(info.type);
    return nullptr;
  }

  if (ctx)
    ctx->WhenCreated(op);
  op->AddReference(nullptr, 0, nullptr);

  if (!record && !noShow && viewManager_) {
    ZPRouteDesc route(op);
    viewManager_->ShowOperator(&route, kShowNewOperator, false);
    notificationManager_.ProcessNotifications();
    // The timeline shows the new operator's rows.
    if (TLTimelinePalette* timeline = viewManager_->GetTimelinePalette())
      timeline->ShowOperatorChannels(&route, nullptr, 0);
    viewManager_->ShowNewPicture();
  }
  return op;
}

namespace {

// A new operator of class `id`, made current and named "<kind> - <name>"; null when the class
// is missing or refuses.
ZPOperator* NewNamedOperator(ZPScriptManager* scripts, const ZPClassID& id, int32_t kindText,
                             const char* name) {
  ZPCreationContext context;
  ZPOperator* op = Create(ZPOperatorManager::FindOperatorDesc(id), context);
  if (!op)
    return nullptr;
  SelectOperator(scripts, op, true);
  SetOperatorName(scripts, kindText, name);
  return op;
}

// `command` with the frame format a composition and an edit both start their settings with.
CommandLine FrameFormatLine(const char* command, const ZPDocumentInfo& info) {
  CommandLine line(command);
  line.Int(info.width)
      .Int(info.height)
      .Int(info.bitmapType)
      .Fixed(info.pixelAspect, 8)
      .Fixed(info.frameRate, 6)
      .Int(info.duration)
      .Int(info.fieldOrder);
  return line;
}

}  // namespace

ZPOperator* ZPHostApp::NewComposition(const ZPDocumentInfo& info) {
  ZPScriptManager* scripts = scriptManager_.get();
  ZPOperator* op = NewNamedOperator(scripts, kCompositeClass, kStrCompositionName, info.name);
  if (!op)
    return nullptr;
  RunLine(scripts, FrameFormatLine("CompositionSettingsExt", info));
  const double components[] = {info.background.red, info.background.green,
                               info.background.blue};
  const char* paths[] = {"~399999999/~7/~1", "~399999999/~7/~2", "~399999999/~7/~3"};
  for (int i = 0; i < 3; ++i)
    RunLine(scripts, CommandLine("ResetChannel").Word(paths[i]).Fixed(components[i], 4).Word("off"));
  RunLine(scripts, CommandLine("ResetChannel")
                   .Word("~399999999/~9/~11")
                   .Int((info.flags & ZPDocumentInfo::k3D) ? 1 : 0)
                   .Word("off"));
  // A transparent composition shows nothing where no layer covers it.
  if (info.flags & ZPDocumentInfo::kTransparent)
    RunLine(scripts, CommandLine("ResetChannel").Word("~399999999/~9/~12").Int(1).Word("off"));
  AddDefaultLight(scripts);
  return op;
}

ZPOperator* ZPHostApp::NewLayer(const ZPDocumentInfo& info, ZPUndoContext* ctx) {
  ZPOperatorDesc* footage = ZPOperatorManager::FindOperatorDesc(kFootageClass);
  if (!footage)
    return nullptr;
  ZPOperatorDesc* layerDesc = nullptr;
  int32_t nameText = kStrSolidName;
  switch (info.type) {
    case kTypePaintLayer:
      layerDesc = ZPOperatorManager::FindOperatorDesc(kPaintClass);
      nameText = kStrPaintLayerName;
      break;
    case kTypeLayer3:
      layerDesc = ZPOperatorManager::FindOperatorDesc(kLayer3Class);
      nameText = kStrLayer3Name;
      break;
    case kTypeLayer4:
      layerDesc = ZPOperatorManager::FindOperatorDesc(kLayer4Class);
      nameText = kStrLayer4Name;
      break;
    default: break;
  }
  if (info.type != kTypeSolid && !layerDesc)
    return nullptr;

  ZPCreationContext solidContext;
  ZPOperator* solid = Create(footage, solidContext);
  if (!solid)
    return nullptr;
  ZPScriptManager* scripts = scriptManager_.get();
  SelectOperator(scripts, solid, true);
  const double alpha = (info.flags & ZPDocumentInfo::kTransparent) ? 0.0 : 1.0;
  RunLine(scripts, CommandLine("SolidLayer")
                   .Int(info.width)
                   .Int(info.height)
                   .Fixed(info.background.red, 6)
                   .Fixed(info.background.green, 6)
                   .Fixed(info.background.blue, 6)
                   .Fixed(alpha, 6)
                   .Int(info.bitmapType));
  RunLine(scripts,
      CommandLine("SetSequenceInfo").Fixed(info.frameRate, 6).Int(0).Int(info.duration));
  RunLine(scripts, CommandLine("ResetChannel").Word("~14").Fixed(info.pixelAspect, 6).Word("off"));
  RunLine(scripts, CommandLine("ResetChannel").Word("~8").Int(info.fieldOrder).Word("off"));
  if (info.type == kTypeSolid) {
    SetOperatorName(scripts, nameText, info.name);
    return solid;
  }

  ZPCreationContext layerContext;
  layerContext.AddSelectedOperator(solid);
  ZPOperator* layerOp = Create(layerDesc, layerContext);
  if (!layerOp) {
    DeleteUnrecorded(solid);
    return nullptr;
  }
  // Recorded once the layer stands, so that a failed layer leaves no record of the solid.
  if (ctx)
    ctx->WhenCreated(solid);
  SelectOperator(scripts, layerOp, true);
  if (info.type == kTypePaintLayer || info.type == kTypeLayer3)
    RunLine(scripts, CommandLine("PaintSettings")
                     .Int(info.width)
                     .Int(info.height)
                     .Fixed(info.pixelAspect, 6)
                     .Fixed(info.frameRate, 6)
                     .Int(info.duration)
                     .Quoted(info.name));
  SetOperatorName(scripts, nameText, info.name);
  return layerOp;
}

ZPOperator* ZPHostApp::NewEdit(const ZPDocumentInfo& info) {
  ZPScriptManager* scripts = scriptManager_.get();
  ZPOperator* op = NewNamedOperator(scripts, kEditClass, kStrEditName, info.name);
  if (!op)
    return nullptr;
  RunLine(scripts, FrameFormatLine("SetEditSettings", info)
                   .Fixed(info.background.red, 6)
                   .Fixed(info.background.green, 6)
                   .Fixed(info.background.blue, 6)
                   .Int((info.flags & ZPDocumentInfo::kAutoAdjustDuration) ? 1 : 0));
  return op;
}

// ---- Footage import ----

void ZPHostApp::Open() { Open(nullptr); }

int32_t ZPHostApp::OnFileOpen(int32_t /*reserved*/) {
  Open(nullptr);
  return 1;
}

void ZPHostApp::Open(ZPMultiSource* source) {
  if (processManager_)
    processManager_->Abort();
  // Footage from the command line or an open-document request is opened the way the user
  // last chose for as many files, without asking.
  if (source) {
    const OpenAsPreferences stored =
        PreferencesFor(preferenceManager_.get(), source->GetCount() == 1);
    Open(source, stored.GetClass(), stored.Get2D());
    return;
  }

  ZPMultiSource request(kImportLruSet, false, kRecentCount);
  request.BrowseAudioSources(true);
  const KWTimeUnits units = preferenceManager_ && preferenceManager_->TimeUnits
                                ? *preferenceManager_->TimeUnits
                                : kTimeUnitsTimecode;
  if (!request.RequestSources(ZPFileRequest::kModeImport, kFootageFilter,
                              Text(kStrOpenTitle).c_str(), units) ||
      request.GetCount() == 0)
    return;

  const OpenAsPreferences stored =
      PreferencesFor(preferenceManager_.get(), request.GetCount() == 1);
  ZPClassID asClass(0u, 0u);
  int32_t in2D = 0;
  if (!AskOpenAs(stored, asClass, in2D))
    return;
  if (stored.Bound()) {
    *stored.partA = asClass.PartA();
    *stored.partB = asClass.PartB();
    *stored.in2D = in2D;
  }
  Open(&request, asClass, in2D);
}

void ZPHostApp::Open(ZPMultiSource* source, const ZPClassID& asClass, int32_t in2D) {
  if (!source || source->GetCount() == 0 || !scriptManager_)
    return;
  const bool plain = asClass == ZPClassID(0u, 0u);
  ZPOperatorDesc* footage = ZPOperatorManager::FindOperatorDesc(kFootageClass);
  ZPOperatorDesc* container = plain ? nullptr : ZPOperatorManager::FindOperatorDesc(asClass);
  if (!footage || (!plain && !container)) {
    // Stored preferences (the command line) may name a kind that is no longer installed.
    std::string kind = Text(kStrFootageKind);
    for (const OpenAsChoice& choice : kOpenAsChoices)
      if (!plain && choice.asClass == asClass)
        kind = Text(choice.label);
    UserMessageKW(kStrKindNotInstalled, kind.c_str());
    return;
  }

  const bool madeWorkspace = !currentWorkspace_;
  if (madeWorkspace)
    CreateNewCurrentWorkspace();
  if (!currentWorkspace_)
    return;
  // What the log held before: the entries after it are the files of this open that could not
  // be read.
  const int32_t logged = currentWorkspace_->GetScriptLoadingErrorLog().LogCount();
  // Setting up an operator that is then dropped marks the workspace changed: what it was
  // comes back when nothing is added.
  const uint8_t wasDirty = dirty_;

  ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
  const bool shared = asClass == kCompositeClass || asClass == kEditClass;
  std::unique_ptr<ZPCreationContext> sharedContext;
  if (shared)
    sharedContext = std::make_unique<ZPCreationContext>(undo);

  ZPScriptManager* scripts = scriptManager_.get();
  ZPOperator* lastFootage = nullptr;
  ZPOperator* lastContainer = nullptr;
  // The operator whose file the soundtrack plays, and that file.
  ZPOperator* soundOperator = nullptr;
  std::string soundFile;
  bool madeAny = false;
  for (int32_t i = 0; i < source->GetCount(); ++i) {
    const ZPMultiSource::Source& entry = source->GetSource(i);
    const std::string file = NativePath(entry.file);
    const bool illustrator = IsIllustratorFile(file);
    const FrameRange frames = FramesOf(entry);

    ZPCreationContext context(undo);
    ZPOperator* op = Create(footage, context);
    if (!op)
      continue;
    const int32_t loggedBefore = currentWorkspace_->GetScriptLoadingErrorLog().LogCount();
    SelectOperator(scripts, op, false);
    ConfigureFootage(scripts, file, entry, frames);
    // A picture or movie the operator could not read (it says so in the log as it takes the
    // file) would leave an operator with nothing in it: the file adds nothing, and the user
    // is told why below; so does a picture in the window whose pixels fail. Headless, such a
    // picture stays, and the render fails on it with the reason. Vector art is read by the
    // paint operator made over it, and a sound file is kept for the soundtrack.
    if (!illustrator && i != source->GetSoundIndex() &&
        ((currentWorkspace_->GetScriptLoadingErrorLog().LogCount() > loggedBefore &&
          !view_manager_internal::HasImageNow(op)) ||
         (HasUserInterface() && !PictureDecodes(file, *currentWorkspace_)))) {
      DeleteUnrecorded(op);
      continue;
    }
    if (asClass == kPaintClass && entry.rate < 0) {
      RunLine(scripts, CommandLine("ResetChannel").Word("~15").Int(3).Word("off"));
      RunLine(scripts, CommandLine("ResetChannel").Word("~16").Int(1).Word("off"));
    }

    bool ownContainer = !plain && !shared;
    if (illustrator) {
      ZPOperator* result =
          undo ? ProcessIllustratorFileZP(file.c_str(), frames.first,
                                          IllustratorLastFrame(entry, frames), *op, *undo)
               : nullptr;
      if (!result) {
        // Nothing was made of the file: its footage operator goes, unrecorded and unused.
        DeleteUnrecorded(op);
        continue;
      }
      op = result;
      if (asClass == kPaintClass && IsClass(result, kPaintClass))
        ownContainer = false;
    }

    NameAfterFile(scripts, currentWorkspace_, op, file);
    if (undo)
      undo->WhenCreated(op);
    madeAny = true;
    lastFootage = op;
    if (i == source->GetSoundIndex()) {
      soundOperator = op;
      soundFile = file;
    }
    if (shared) {
      sharedContext->AddSelectedOperator(op);
      continue;
    }
    if (!ownContainer) {
      op->AddReference(nullptr, 0, nullptr);
      continue;
    }
    ZPCreationContext containerContext(undo);
    containerContext.AddSelectedOperator(op);
    ZPOperator* made = Create(container, containerContext);
    if (!made) {
      // The footage stays usable on its own rather than hanging without a reference.
      op->AddReference(nullptr, 0, nullptr);
      continue;
    }
    made->AddReference(nullptr, 0, nullptr);
    if (undo)
      undo->WhenCreated(made);
    lastContainer = made;
  }

  if (shared && sharedContext->NumSelectedOperators() > 0) {
    ZPOperator* made = Create(container, *sharedContext);
    if (made) {
      made->AddReference(nullptr, 0, nullptr);
      if (asClass == kCompositeClass) {
        SelectOperator(scripts, made, true);
        AddDefaultLight(scripts);
        SelectOperator(scripts, made, true);
        RunLine(scripts, CommandLine("ResetChannel")
                         .Word("~399999999/~9/~11")
                         .Int(in2D ? 0 : 1)
                         .Word("on"));
        RunLine(scripts, CommandLine("SetCurrentObject").Int(2));
      }
      if (undo)
        undo->WhenCreated(made);
      lastContainer = made;
    } else {
      // Without their container the files are still the user's: each is used from the root.
      for (uint32_t k = 0; k < sharedContext->NumSelectedOperators(); ++k)
        sharedContext->GetSelectedOperator(k)->AddReference(nullptr, 0, nullptr);
    }
  }

  if (undo) {
    if (madeAny)
      undo->Complete(static_cast<uint32_t>(kStrOpenUndo));
    else
      undo->Abort();
  }
  if (!madeAny) {
    // Nothing came of the files: whatever was open stays as it was, and the user learns why.
    // The title is put back first: it is redrawn while the message is up.
    dirty_ = wasDirty;
    UpdateWindowTitle();
    TellUnreadableFootage(currentWorkspace_, logged, batch_ != 0);
    if (madeWorkspace)
      DeleteCurrentWorkspace();
    dirty_ = wasDirty;
    return;
  }
  if (soundOperator && audio_) {
    audio_->LinkToOperator(new (std::nothrow) ZPRouteDesc(soundOperator));
    audio_->Load(soundFile.c_str());
  }
  if (ZPOperator* shown = lastContainer ? lastContainer : lastFootage; shown && viewManager_) {
    // Asked first: a footage operator reads its file's format when asked for its image.
    const bool hasImage = view_manager_internal::HasImageNow(shown);
    // A file that could not be read says why, in one message, and an operator left with
    // nothing to show gets no view that would only say so, pane after pane.
    const bool toldWhy = TellUnreadableFootage(currentWorkspace_, logged, batch_ != 0);
    if (hasImage || !toldWhy) {
      ZPRouteDesc route(shown);
      viewManager_->ShowOperator(&route, kShowNewOperator, false);
      notificationManager_.ProcessNotifications();
      viewManager_->ShowNewPicture();
    }
  }
  // A shown list rebuilds the tree when it processes the changes; otherwise it is done now.
  const TLTimelinePalette* timeline = viewManager_ ? viewManager_->GetTimelinePalette() : nullptr;
  const WSListPalette* list = viewManager_ ? viewManager_->GetWorkspaceListPalette() : nullptr;
  const bool listShown = (timeline && timeline->IsShown()) || (list && list->IsVisible());
  if (!listShown && currentWorkspace_) {
    notificationManager_.ClearPendingNotifications(kNotifyRebuildTree, nullptr);
    currentWorkspace_->UpdateRootList();
  }
}

std::vector<ZPOperator*> ZPHostApp::BuildSources(ZPMultiSource& source,
                                                 ZPAddDeleteOpUndoContext* ctx) {
  std::vector<ZPOperator*> made;
  ZPOperatorDesc* footage = ZPOperatorManager::FindOperatorDesc(kFootageClass);
  if (!footage || !scriptManager_)
    return made;
  ZPScriptManager* scripts = scriptManager_.get();
  for (int32_t i = 0; i < source.GetCount(); ++i) {
    const ZPMultiSource::Source& entry = source.GetSource(i);
    const std::string file = NativePath(entry.file);
    source.SetLRUPath(std::filesystem::path(file).parent_path().native().c_str());
    ZPCreationContext context;
    ZPOperator* op = Create(footage, context);
    if (!op)
      continue;
    SelectOperator(scripts, op, false);
    ConfigureFootage(scripts, file, entry, FramesOf(entry));
    if (IsIllustratorFile(file)) {
      ZPCreationContext paintContext;
      paintContext.AddSelectedOperator(op);
      if (ZPOperator* paint =
              Create(ZPOperatorManager::FindOperatorDesc(kPaintClass), paintContext)) {
        SelectOperator(scripts, paint, false);
        RunLine(scripts, CommandLine("ImportIllustratorFile").Quoted(file));
        // The footage operator stays as the paint operator's input: undo must know it too.
        if (ctx)
          ctx->WhenCreated(op);
        op = paint;
      }
    }
    NameAfterFile(scripts, currentWorkspace_, op, file);
    if (ctx)
      ctx->WhenCreated(op);
    made.push_back(op);
  }
  return made;
}

// ---- Import and export interfaces ----

void ZPHostApp::OnFileImport(const char* typeName, ZPImportExportAPI* api) {
  if (processManager_)
    processManager_->Abort();
  if (!typeName || !api)
    return;
  const KWFileTypeDescriptor* types = api->GetFileTypes(typeName);
  if (!types || !types[0].description)
    return;
  ZPSingleSource request(kImportLruSet, false, kRecentCount);
  for (const KWFileTypeDescriptor* type = types; type->description; ++type)
    request.AddFileTypePair(*type, api);
  const KWTimeUnits units = preferenceManager_ && preferenceManager_->TimeUnits
                                ? *preferenceManager_->TimeUnits
                                : kTimeUnitsTimecode;
  if (!request.RequestSources(ZPFileRequest::kModeImport, kGivenTypesFilter,
                              Text(kStrImportTitle).c_str(), units))
    return;
  const std::string file = request.GetFileSpec();
  if (file.empty())
    return;
  api->OnImport(typeName, NativePath(file).c_str());
}

void ZPHostApp::OnFileExport(const char* /*typeName*/, ZPImportExportAPI* /*api*/) {}
