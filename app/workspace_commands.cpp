// The host's workspace file commands: open, import, save, save as and close, and the file
// requests that choose the files.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/command_line.h"
#include "app/host_app.h"
#include "app/recent_workspaces.h"
#include "core/automation_notify.h"
#include "core/data_base.h"
#include "core/error_log.h"
#include "core/footage_path_replacement_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/render_process_desc.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/undo_context.h"
#include "document/version_checker.h"
#include "document/workspace.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/ascii.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kw/xfer_events.h"
#include "render/audio.h"
#include "render/file_request.h"
#include "render/process_manager.h"
#include "timeline/timeline.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kStrWorkspaceType = 5909;
constexpr int32_t kStrOpenTitle = 5902;
constexpr int32_t kStrImportTitle = 5903;
constexpr int32_t kStrSaveTitle = 5904;
constexpr int32_t kStrCannotOpen = 5913;
constexpr int32_t kStrImportUndo = 5942;
constexpr int32_t kStrNewerWorkspace = 5916;

constexpr uint32_t kNotifyWorkspaceLoaded = 0x2100000;
constexpr uint32_t kNotifyWorkspaceImported = 0x900000;
constexpr uint32_t kNotifyWorkspaceClosed = 0x2800000;

// The settings' slots.
constexpr int32_t kLoadDirectory = 0;
constexpr int32_t kSaveDirectory = 1;

// The plug-in operators that read the projects of older versions.
constexpr ZPClassID kEffectProjectClass{0x6ed73e76u, 0x32505a4du};
constexpr ZPClassID kPaintProjectClass{0x4e23277fu, 0x31c27e5fu};

// File requests of workspaces: the workspace set of recent paths, offered, ten of them.
constexpr int32_t kWorkspaceLruSet = 4;
constexpr uint32_t kRecentPathCount = 10;
constexpr int32_t kWorkspaceFilter = 4;

// The pane whose view becomes current when an open leaves none.
constexpr uint32_t kFirstPane = 0;
constexpr uint32_t kShowInEmptyPanes = 0x4;
constexpr uint32_t kShowInCurrentPane = 0x1;

using FileSpecPtr = std::unique_ptr<KWFileSpec, void (*)(KWFileSpec*)>;

FileSpecPtr MakeSpec(const char* path) { return FileSpecPtr(MakeFileSpecKW(path), FreeFileSpecKW); }

// The native form of a path as it is stored, compared and listed.
std::string NativePath(const char* path) {
  const FileSpecPtr spec = MakeSpec(path);
  return FileSpecToDosKW(spec.get());
}

// The text of a numbered message with its one "%s" replaced by `argument`; no length limit.
std::string MessageWith(int32_t id, const std::string& argument) {
  const char* text = GetStringKW(id);
  std::string message = text ? text : "";
  const size_t at = message.find("%s");
  if (at == std::string::npos)
    return message.empty() ? argument : message + ' ' + argument;
  return message.replace(at, 2, argument);
}

// "name_bak.vwk": autosaves, which the recent list and the save event leave alone.
bool IsBackupName(const std::string& path) {
  const std::string name = kw::FileNameOf(path);
  constexpr std::string_view kSuffix = "_bak.vwk";
  if (name.size() <= kSuffix.size())
    return false;
  return kw::CompareNoCaseASCII(std::string_view(name).substr(name.size() - kSuffix.size()),
                                kSuffix) == 0;
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

KWTimeUnits TimeUnitsPreference() {
  ZPPreferenceManager* preferences = Host ? Host->GetPreferenceManager() : nullptr;
  return preferences && preferences->TimeUnits ? *preferences->TimeUnits : kTimeUnitsTimecode;
}

const char* StringOrEmpty(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// Restores a script-manager flag when the scope ends.
class FlagScope {
 public:
  FlagScope(ZPScriptManager* scripts, int32_t (ZPScriptManager::*get)() const,
            void (ZPScriptManager::*set)(int32_t), int32_t value)
      : scripts_(scripts), set_(set) {
    if (!scripts_)
      return;
    previous_ = (scripts_->*get)();
    (scripts_->*set_)(value);
  }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
  ~FlagScope() {
    if (scripts_)
      (scripts_->*set_)(previous_);
  }

 private:
  ZPScriptManager* scripts_;
  void (ZPScriptManager::*set_)(int32_t);
  int32_t previous_ = 0;
};

class BusyScope {
 public:
  BusyScope() { BusyKW(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  ~BusyScope() { NotBusyKW(); }
};

// Tells the user, once, what the load logged: a missing operator kind is a notice the
// interpreter itself never shows (it shows warnings only), yet a user who saves without
// knowing destroys nothing only because the placeholder kept the lines. Headless runs and
// callers that read the log themselves (messages suppressed) find it untouched.
void TellLoadProblems(ZPWorkspace* workspace, const ZPScriptManager* scripts, bool batch) {
  if (!workspace || !scripts || batch || scripts->GetSuppressMessages())
    return;
  ZPErrorLog& log = workspace->GetScriptLoadingErrorLog();
  if (log.LogCount() == 0)
    return;
  log.ShowErrorMessages(ZPErrorLog::kAllTypes);
  log.ClearLog();
}

ZPOperatorReference* FirstRootReference(ZPWorkspace* workspace) {
  if (!workspace)
    return nullptr;
  List& roots = workspace->GetRootList();
  MinNode* first = roots.lh_Head.ln_Succ;
  if (!first || !first->ln_Succ)
    return nullptr;
  return ZPOperatorReference::FromLink(first);
}

}  // namespace

uint32_t FindWorkspaceFileTypeZP(const char* path) {
  if (!path)
    return 0;
  const std::string name = kw::FileNameOf(kw::NormalizePath(path));
  if (name.size() <= 4)
    return 0;
  const std::string_view extension = std::string_view(name).substr(name.size() - 4);
  if (kw::CompareNoCaseASCII(extension, ".vwk") == 0)
    return kWorkspaceTypeVnWS;
  if (kw::CompareNoCaseASCII(extension, ".rzc") == 0)
    return kWorkspaceTypeRzCP;
  if (kw::CompareNoCaseASCII(extension, ".rzp") == 0)
    return kWorkspaceTypeRzPP;
  return 0;
}

int32_t IsWorkspaceZP(const char* path) { return FindWorkspaceFileTypeZP(path) ? 1 : 0; }

const KWFileTypeDescriptor* GetWorkspaceFileTypesZP() {
  // The display name comes from the string table, which may be loaded after the first call.
  static KWFileTypeDescriptor types[2] = {
      {"", "vwk", kWorkspaceTypeVnWS, 0},
      {nullptr, nullptr, 0, 0},
  };
  types[0].description = StringOrEmpty(kStrWorkspaceType);
  return types;
}

void ZPHostApp::ReportUnreadableWorkspace(const std::string& path) {
  const std::string message = MessageWith(kStrCannotOpen, path);
  errorLog_.LogError(message.c_str(), ZPErrorLog::kError, 0);
  if (!batch_)
    UserMessageKW("%s", message.c_str());
  UnlistRecentWorkspace(path);
  TKxferSendLoadEventKW(GetWorkspaceFullName().c_str());
}

void ZPHostApp::ListRecentWorkspace(const std::string& path, bool insert) {
  ZPRecentWorkspaces recent = GetRecentWorkspaces();
  const int32_t index = recent.Find(path.c_str());
  if (insert ? recent.InsertAtTop(path.c_str()) : index > 0) {
    if (!insert)
      recent.MoveToTop(index);
    CreateRecentWorkspaceMenu();
  }
}

void ZPHostApp::UnlistRecentWorkspace(const std::string& path) {
  ZPRecentWorkspaces recent = GetRecentWorkspaces();
  const int32_t index = recent.Find(path.c_str());
  if (index < 0)
    return;
  recent.Remove(index);
  CreateRecentWorkspaceMenu();
}

ZPOperatorReference* ZPHostApp::ImportProjectFile(uint32_t type, const std::string& path,
                                                  uint32_t scriptID) {
  if (!scriptManager_ || !operatorManager_)
    return nullptr;
  const bool effect = type == kWorkspaceTypeRzCP;
  const ZPClassID kind = effect ? kEffectProjectClass : kPaintProjectClass;
  scriptManager_->ExecuteCommand("Reset");
  scriptManager_->ExecuteCommand("NewOperator 0x%x 0x%x %u", kind.PartA(), kind.PartB(),
                                 scriptID);
  ZPOperator* op = operatorManager_->FindOperatorByID(scriptID);
  if (!op)
    return nullptr;
  const std::string file = " " + QuoteScriptStringZP(path);
  // The paint operator reads its project into the branch it already heads; the effect
  // operator makes its inputs first and is placed afterwards.
  ZPOperatorReference* reference = nullptr;
  if (!effect)
    reference = op->AddReference(nullptr, 0, nullptr);
  scriptManager_->ExecuteCommand("%s%s", effect ? "ImportEffectProject" : "ImportPaintProject",
                                 file.c_str());
  if (effect)
    reference = op->AddReference(nullptr, 0, nullptr);
  return reference;
}

void ZPHostApp::ShowLoadedReference(ZPOperatorReference* reference) {
  if (!reference || !routeManager_ || !viewManager_)
    return;
  std::unique_ptr<ZPRouteDesc> route(routeManager_->CreateRoute());
  if (!route)
    return;
  route->AddTailReference(reference);
  route->Finish();
  const bool noView = viewManager_->GetCurrentView() == nullptr;
  viewManager_->ShowOperator(route.get(), kShowInEmptyPanes | (noView ? kShowInCurrentPane : 0),
                             false);
  if (!viewManager_->GetCurrentOperator())
    viewManager_->SetCurrentOperator(route.get(), nullptr);
  if (!viewManager_->GetMenuOperator())
    viewManager_->ShowOperatorMenu(route.get());
  route.reset();
  if (!viewManager_->GetCurrentView())
    if (ZPViewPane* pane = viewManager_->GetPane(kFirstPane))
      if (pane->GetView())
        viewManager_->ActivateView(pane->GetView(), 0, 0, true, true);
}

int32_t ZPHostApp::OpenWorkspace(const char* path) {
  if (!path || !*path)
    return 0;
  const std::string file = NativePath(path);
  // Checked before anything is touched: the open workspace, dirty or not, stays as it was.
  if (file.empty() || !IsRegularFile(file)) {
    ReportUnreadableWorkspace(file.empty() ? std::string(path) : file);
    return 0;
  }
  const FileSpecPtr spec = MakeSpec(file.c_str());
  KWFile* probe = OpenFileKW(spec.get(), kwFileRead);
  if (!probe) {
    ReportUnreadableWorkspace(file);
    return 0;
  }
  CloseFileKW(probe);
  const uint32_t type = FindWorkspaceFileTypeZP(file.c_str());
  if (!type)
    return 0;
  // A file that is cut short or not a workspace at all is refused before the open workspace
  // closes: its path, its contents and the recent list stay, so no later save can write what
  // little the file held over it.
  ZPWorkspaceDamage damage;
  if (type == kWorkspaceTypeVnWS) {
    damage = FindWorkspaceFileDamageZP(file.c_str());
    if (damage.Refuses()) {
      TellWorkspaceProblem(MessageWith(kStrCannotOpen, file) + ' ' +
                           WorkspaceDamageTextZP(damage));
      return 0;
    }
  }

  // What is open now comes back if the load is stopped part-way: a fatal error shows only
  // while the file is read, after the open workspace has gone.
  PreviousWorkspace previous;
  if (type == kWorkspaceTypeVnWS && currentWorkspace_ && scriptManager_) {
    previous.text = scriptManager_->WorkspaceCopyText();
    previous.path = GetWorkspaceFullName();
    previous.dirty = dirty_;
    previous.kept = !previous.text.empty();
  }

  OnFileClose(0);
  notificationManager_.ProcessNotifications();
  if (!currentWorkspace_ && !CreateNewCurrentWorkspace())
    return 0;

  bool loaded = false;
  bool refused = false;
  ZPLoadOutcome outcome;
  ZPOperatorReference* shown = nullptr;
  {
    VersionChecker checker(false);
    BusyScope busy;
    SetWorkspacePath(file.c_str());
    if (type == kWorkspaceTypeVnWS) {
      if (scriptManager_) {
        scriptManager_->SetOpenWorkspaceMode(true);
        {
          FlagScope plain(scriptManager_.get(), &ZPScriptManager::GetScramble,
                          &ZPScriptManager::SetScramble, 0);
          loaded = scriptManager_->LoadScript(file.c_str(), 0, &checker, &outcome) != 0;
        }
        scriptManager_->SetOpenWorkspaceMode(false);
      }
      if (audio_ && !outcome.stopped)
        audio_->Load();
      shown = FirstRootReference(currentWorkspace_);
    } else if (operatorManager_) {
      shown = ImportProjectFile(type, file, operatorManager_->TakeNextUniqueID());
      loaded = true;
    }
    refused = checker.RefusedVersion() || outcome.stopped;
  }
  if (refused) {
    // What was read is a part: it goes, and so does its log, with the reason told once.
    std::string message = MessageWith(kStrCannotOpen, file);
    for (const std::string& fatal : outcome.fatal)
      message += ' ' + fatal;
    if (outcome.fatal.empty())
      message += ' ' + std::string(StringOrEmpty(kStrNewerWorkspace));
    if (currentWorkspace_)
      currentWorkspace_->GetScriptLoadingErrorLog().ResetLog();
    TellWorkspaceProblem(message);
    RestoreWorkspace(previous);
    return 0;
  }
  TellLoadProblems(currentWorkspace_, scriptManager_.get(), batch_ != 0);

  // A file that loads but shows signs of a cut is a copy of what could be read: untitled, so
  // that Save asks for a name and the damaged file is never written over.
  const bool whole = loaded && !damage.IsSign();
  if (loaded)
    ShowLoadedReference(shown);
  if (!whole)
    workspacePath_.reset();
  notificationManager_.SendNotification(nullptr, kNotifyWorkspaceLoaded);
  // The workspace's palettes are open now: the picture comes out from under them.
  if (loaded && viewManager_)
    viewManager_->MovePictureClearOfPalettes();
  if (whole)
    ListRecentWorkspace(file, false);
  dirty_ = 0;
  UpdateWindowTitle();
  ZPFootagePathReplacementManager::GetInstance().ClearAllPaths();
  TKxferSendLoadEventKW(GetWorkspaceFullName().c_str());
  if (loaded && damage.IsSign())
    TellWorkspaceProblem("The workspace " + file +
                         " does not look whole and was opened as an untitled copy, so that "
                         "saving it asks for a new name. " +
                         WorkspaceDamageTextZP(damage));
  return loaded ? 1 : 0;
}

void ZPHostApp::TellWorkspaceProblem(const std::string& message) {
  errorLog_.LogError(message.c_str(), ZPErrorLog::kError, 0);
  if (!batch_)
    UserMessageKW("%s", message.c_str());
}

void ZPHostApp::RestoreWorkspace(const PreviousWorkspace& previous) {
  OnFileClose(0);
  notificationManager_.ProcessNotifications();
  if (!previous.kept || !scriptManager_ || (!currentWorkspace_ && !CreateNewCurrentWorkspace())) {
    workspacePath_.reset();
    notificationManager_.SendNotification(nullptr, kNotifyWorkspaceLoaded);
    UpdateWindowTitle();
    TKxferSendLoadEventKW(GetWorkspaceFullName().c_str());
    return;
  }
  {
    VersionChecker checker(false);
    BusyScope busy;
    SetWorkspacePath(previous.path.empty() ? nullptr : previous.path.c_str());
    // The copy was written a moment ago by this program: what its load logs was told when
    // the workspace was first opened.
    FlagScope quiet(scriptManager_.get(), &ZPScriptManager::GetSuppressMessages,
                    &ZPScriptManager::SetSuppressMessages, 1);
    FlagScope plain(scriptManager_.get(), &ZPScriptManager::GetScramble,
                    &ZPScriptManager::SetScramble, 0);
    scriptManager_->SetOpenWorkspaceMode(true);
    scriptManager_->LoadScriptText(previous.text.data(),
                                   static_cast<int64_t>(previous.text.size()),
                                   previous.path.empty() ? nullptr : previous.path.c_str(), 0,
                                   &checker);
    scriptManager_->SetOpenWorkspaceMode(false);
    if (audio_)
      audio_->Load();
  }
  if (currentWorkspace_)
    currentWorkspace_->GetScriptLoadingErrorLog().ClearLog();
  ShowLoadedReference(FirstRootReference(currentWorkspace_));
  notificationManager_.SendNotification(nullptr, kNotifyWorkspaceLoaded);
  dirty_ = previous.dirty;
  UpdateWindowTitle();
  ZPFootagePathReplacementManager::GetInstance().ClearAllPaths();
  TKxferSendLoadEventKW(GetWorkspaceFullName().c_str());
}

int32_t ZPHostApp::ImportWorkspace(const char* path, uint32_t idBase, bool makeUndo,
                                   ZPAddDeleteOpUndoContext* context, bool checkType) {
  if (!path || !*path || !operatorManager_)
    return 0;
  BusyScope busy;
  const std::string file = NativePath(path);
  const uint32_t type = checkType ? FindWorkspaceFileTypeZP(file.c_str()) : kWorkspaceTypeVnWS;
  if (!type)
    return 0;
  if (!currentWorkspace_ && !CreateNewCurrentWorkspace())
    return 0;

  ZPAddDeleteOpUndoContext* own = nullptr;
  if (makeUndo && !context)
    context = own = CreateOpUndoContextZP();
  const uint32_t base = idBase ? idBase : operatorManager_->GetNextUniqueID();

  bool loaded = false;
  bool refused = false;
  ZPLoadOutcome outcome;
  {
    VersionChecker checker(true);
    operatorManager_->SetIDOffset(base - 1);
    preImportHook_.FireNotifications();
    if (type == kWorkspaceTypeVnWS) {
      if (scriptManager_) {
        FlagScope importing(scriptManager_.get(), &ZPScriptManager::GetImporting,
                            &ZPScriptManager::SetImporting, 1);
        FlagScope plain(scriptManager_.get(), &ZPScriptManager::GetScramble,
                        &ZPScriptManager::SetScramble, 0);
        loaded = scriptManager_->LoadScript(file.c_str(), 0, &checker, &outcome) != 0;
      }
    } else {
      // Script id 1 is `base` once shifted by the offset.
      ImportProjectFile(type, file, 1);
      loaded = true;
    }
    operatorManager_->SetIDOffset(0);
    // The log is shown below; the stop itself must not depend on who clears it first.
    refused = checker.RefusedVersion() || outcome.stopped;
  }
  TellLoadProblems(currentWorkspace_, scriptManager_.get(), batch_ != 0);

  if (context && loaded) {
    for (MinNode* n = currentWorkspace_->GetOperatorList().lh_Head.ln_Succ; n && n->ln_Succ;
         n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      if (op && op->GetUniqueID() >= base)
        context->WhenCreated(op);
    }
    // Redoing imports the file again rather than replaying every operator it made.
    if (KWFile* redo = context->ResetRedoContext()) {
      ZPChunkWriter writer(redo, 1);
      const FileSpecPtr spec = MakeSpec(file.c_str());
      writer.StartChunk(GetHostCommandsZP(), kTokImportWorkspace);
      writer.WriteFileSpec(spec.get());
      writer.WriteLong(static_cast<int32_t>(base));
      writer.EndChunk();
    }
  }
  if (own) {
    if (loaded)
      own->Complete(static_cast<uint32_t>(kStrImportUndo));
    else
      own->Abort();
  }

  notificationManager_.SendNotification(nullptr, kNotifyWorkspaceImported);
  const bool ok = loaded && !refused;
  if (ok)
    ListRecentWorkspace(file, false);
  ZPFootagePathReplacementManager::GetInstance().ClearAllPaths();
  postImportHook_.FireNotifications();
  return ok ? 1 : 0;
}

int32_t ZPHostApp::SaveWorkspace(const char* path) {
  if (!path)
    return OnFileSaveAs(0);
  if (processManager_)
    processManager_->Pause();
  const std::string file = NativePath(path);
  if (file.empty() || !scriptManager_ || !scriptManager_->SaveWorkspace(file.c_str()))
    return 0;
  dirty_ = 0;
  // Autosaves and temporary saves are not the user's files.
  if (IsBackupName(file) || (!tempFolder_.empty() && file.find(tempFolder_) != std::string::npos))
    return 1;
  UpdateWindowTitle();
  ListRecentWorkspace(file, true);
  notificationManager_.SendNotification(nullptr, kNotifyGeneralState);
  TKxferSendSaveEventKW(file.c_str());
  return 1;
}

template <class Request>
void ZPHostApp::PrepareWorkspaceRequest(Request& request, const std::string& folder) {
  // The dialog offers the folders of the recent workspaces, the most recent first.
  for (int32_t i = kRecentWorkspaces - 1; i >= 0; --i)
    if (recent_[i] && *recent_[i])
      request.AddLRUPath(kw::FolderOf(recent_[i]));
  // Without a folder the user chose, the request keeps the one it picked (the workspace's,
  // else home).
  if (!folder.empty() && !ZPFileRequest::IsProgramFolder(folder))
    request.SetDefaultPath(folder);
  request.AddFileTypePair(GetWorkspaceFileTypesZP()[0], nullptr);
}

int32_t ZPHostApp::OnFileSaveAs(int32_t /*reserved*/) {
  if (processManager_)
    processManager_->Abort();
  ZPSingleSource request(kWorkspaceLruSet, true, kRecentPathCount);
  const char* saveFolder = GetDirectorySetting(kSaveDirectory);
  PrepareWorkspaceRequest(request, workspacePath_ ? GetWorkspaceDir()
                                                  : std::string(saveFolder ? saveFolder : ""));
  if (workspacePath_)
    request.SetFileName(GetFileNameKW(workspacePath_.get()));
  if (!request.RequestSources(ZPFileRequest::kModeSave, kWorkspaceFilter,
                              StringOrEmpty(kStrSaveTitle), TimeUnitsPreference()))
    return 0;
  if (!request.GetSelectedFileType())
    request.ForceFileSpecExtension(GetWorkspaceFileTypesZP());
  const std::string chosen = request.GetFileSpec();
  if (chosen.empty())
    return 0;
  StoreSettingPathZP(GetDirectorySetting(kSaveDirectory), chosen.c_str());
  const int32_t saved = SaveWorkspace(chosen.c_str());
  if (saved) {
    SetWorkspacePath(chosen.c_str());
    notificationManager_.SendNotification(nullptr, kNotifyGeneralState);
  }
  return saved;
}

int32_t ZPHostApp::OnFileOpenWorkspace(int32_t /*reserved*/) {
  if (processManager_)
    processManager_->Abort();
  ZPSingleSource request(kWorkspaceLruSet, true, kRecentPathCount);
  const char* loadFolder = GetDirectorySetting(kLoadDirectory);
  PrepareWorkspaceRequest(request, loadFolder ? loadFolder : "");
  if (!request.RequestSources(ZPFileRequest::kModeOpen, kWorkspaceFilter,
                              StringOrEmpty(kStrOpenTitle), TimeUnitsPreference()))
    return 0;
  const std::string chosen = request.GetFileSpec();
  if (chosen.empty())
    return 0;
  // Only a file that opened whole is remembered: a failed or damaged one must not come back
  // as the default.
  if (OpenWorkspace(chosen.c_str()) && HasWorkspacePath()) {
    StoreSettingPathZP(GetDirectorySetting(kLoadDirectory), chosen.c_str());
    ListRecentWorkspace(NativePath(chosen.c_str()), true);
  }
  return 1;
}

int32_t ZPHostApp::OnFileImportWorkspace(int32_t /*reserved*/) {
  if (processManager_)
    processManager_->Abort();
  ZPMultiSource request(kWorkspaceLruSet, true, kRecentPathCount);
  const char* loadFolder = GetDirectorySetting(kLoadDirectory);
  PrepareWorkspaceRequest(request, loadFolder ? loadFolder : "");
  if (!request.RequestSources(ZPFileRequest::kModeImport, kWorkspaceFilter,
                              StringOrEmpty(kStrImportTitle), TimeUnitsPreference()) ||
      request.GetCount() == 0)
    return 0;
  for (int32_t i = 0; i < request.GetCount(); ++i) {
    const std::string& chosen = request.GetSource(i).file;
    if (!ImportWorkspace(chosen.c_str(), 0, true, nullptr, true))
      continue;
    StoreSettingPathZP(GetDirectorySetting(kLoadDirectory), chosen.c_str());
    ListRecentWorkspace(NativePath(chosen.c_str()), true);
  }
  return 1;
}

int32_t ZPHostApp::OnFileClose(int32_t /*reserved*/) {
  if (!currentWorkspace_)
    return 0;
  if (processManager_)
    processManager_->Abort();
  if (dataBase_)
    dataBase_->Save();
  HLXNotifyDocumentClosed();
  if (viewManager_) {
    viewManager_->DeactivateCurrentView();
    viewManager_->ShowOperator(nullptr, 0x2, false);
    viewManager_->ShowOperatorMenu(nullptr);
    viewManager_->HideHostControls();
    viewManager_->HideMonitorRows();
    // Views kept across a re-layout show operators of the workspace that goes now.
    viewManager_->FreeViewBackups();
  }
  // The operators go in one step; receivers hear of it once, afterwards.
  notificationManager_.SuspendProcessNotification();
  if (undoManager_)
    undoManager_->FreeAllUndo();
  DeleteCurrentWorkspace();
  notificationManager_.ResumeProcessNotification();
  if (operatorManager_)
    operatorManager_->SetNextUniqueID(1);
  if (scriptManager_)
    scriptManager_->Reset();
  ZPRenderProcessDesc::ResetPresetsList();
  if (timeline_)
    timeline_->WorkspaceClose();
  if (WSListPalette* list = viewManager_ ? viewManager_->GetWorkspaceListPalette() : nullptr)
    list->WorkspaceClose();
  if (audio_)
    audio_->WorkspaceClose();
  workspacePath_.reset();
  dirty_ = 0;
  UpdateWindowTitle();
  if (viewManager_)
    viewManager_->FreeHistory();
  if (timeManager_) {
    const KWTimeValue start{0.0, 30.0};
    timeManager_->SetGlobalTime(&start, 0);
  }
  notificationManager_.SendNotification(nullptr, kNotifyWorkspaceClosed);
  return 1;
}

void ZPHostApp::OpenDocHandler(const char* text) {
  ParseCommandLineZP(text);
  notificationManager_.ProcessNotifications();
}

void ZPHostApp::OpenFileHandler(const char* path) {
  if (!path || !*path)
    return;
  // A dropped file is one name, whatever blanks, quotes or dashes it holds.
  ParseCommandLineZP(std::vector<std::string>{path});
  notificationManager_.ProcessNotifications();
}
