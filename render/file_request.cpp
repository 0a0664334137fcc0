#include "render/file_request.h"

#include <string_view>

#include "core/class_id.h"
#include "core/data_base.h"
#include "core/services.h"
#include "platform/kw/ascii.h"
#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/file_dialog.h"

namespace {

// The extensions of a type, split at ';'.
std::vector<std::string_view> Extensions(const char* list) {
  std::vector<std::string_view> extensions;
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view one = rest.substr(0, end);
    if (!one.empty())
      extensions.push_back(one);
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  return extensions;
}

KWFileDialogMode DialogMode(int32_t mode) {
  switch (mode) {
    case ZPFileRequest::kModeImport: return kKWFileDialogImport;
    case ZPFileRequest::kModeOutput:
    case ZPFileRequest::kModeSave: return kKWFileDialogSave;
    default: return kKWFileDialogOpen;
  }
}

// The persistent strings live in the class block of the single-file request, which every
// request shares.
constexpr ZPClassID kSingleSourceID{0x4e8f1536u, 0x4a414452u};
constexpr const char* kSingleSourceName = "ZPSingleSource";
constexpr size_t kFolderStringSize = ZPFileRequest::kMaxFolderLength + 1;
// In the order of the block: render, import, set-up.
constexpr const char* kFolderKeys[3] = {"RenderDirectory", "ImportDirectory", "SetupDirectory"};

// The host's folder preferences (load 0, import 2, render 3) that a set starts in when it
// remembers no folder.
constexpr int32_t kHostLoadDirectory = 0;
constexpr int32_t kHostImportDirectory = 2;
constexpr int32_t kHostRenderDirectory = 3;

int32_t HostDirectoryOf(int32_t lruSet) {
  switch (lruSet) {
    case ZPFileRequest::kLruImport: return kHostImportDirectory;
    case ZPFileRequest::kLruRender: return kHostRenderDirectory;
    case ZPFileRequest::kLruSetup: return kHostLoadDirectory;
    default: return -1;
  }
}

char* HostDirectory(int32_t index) {
  ZPHostServices* services = GetHostServicesZP();
  return services && index >= 0 ? services->GetDirectoryPreference(index) : nullptr;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

}  // namespace

ZPFileRequest::ZPFileRequest(int32_t lruSet, bool noSave, uint32_t listSize)
    : lruSet_(lruSet), noSave_(noSave), listSize_(listSize) {
  const bool persistentSet = lruSet >= kLruImport && lruSet <= kLruSetup;
  // The write-back fills all ten strings of the set from the list.
  KW_ASSERT_MSG(!persistentSet || listSize >= static_cast<uint32_t>(kPersistentFolders),
                "a persistent folder set keeps at least ten folders");
  if (ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase()) {
    for (int32_t set = 0; set < 3; ++set)
      for (int32_t i = 0; i < kPersistentFolders; ++i) {
        const std::string key = kFolderKeys[set] + std::to_string(i);
        persistent_[set * kPersistentFolders + i] =
            dataBase->FindOrAddEntry<char[kFolderStringSize]>(
                kSuperClassGeneral, &kSingleSourceID, kSingleSourceName, key.c_str(), "");
      }
  }
  // Oldest first, so that the saved order comes back with entry 0 at the front.
  if (char** strings = PersistentStrings())
    for (int32_t i = kPersistentFolders - 1; i >= 0; --i)
      AddLRUPath(strings[i]);
  if (!recent_.empty())
    folder_ = recent_.front();
  if (folder_.empty())
    if (const char* host = HostDirectory(HostDirectoryOf(lruSet_)))
      folder_ = WithSlash(host);
  if (folder_.empty())
    folder_ = WithSlash(GetEnvKW().appFolder);
}

ZPFileRequest::~ZPFileRequest() {
  if (!noSave_)
    WriteBack();
}

char** ZPFileRequest::PersistentStrings() const {
  int32_t set = -1;
  switch (lruSet_) {
    case kLruRender: set = 0; break;
    case kLruImport: set = 1; break;
    case kLruSetup: set = 2; break;
    default: return nullptr;
  }
  char** strings = const_cast<char**>(persistent_) + set * kPersistentFolders;
  return strings[0] ? strings : nullptr;
}

void ZPFileRequest::WriteBack() {
  char** strings = PersistentStrings();
  if (!strings)
    return;
  for (int32_t i = 0; i < kPersistentFolders; ++i) {
    const std::string& folder =
        static_cast<size_t>(i) < recent_.size() ? recent_[static_cast<size_t>(i)] : std::string();
    // Every stored folder fits: AddLRUPath refuses longer ones.
    folder.copy(strings[i], kMaxFolderLength);
    strings[i][folder.size() < kMaxFolderLength ? folder.size() : kMaxFolderLength] = '\0';
  }
}

void ZPFileRequest::AddLRUPath(const std::string& folder) {
  const std::string entry = WithSlash(folder);
  if (entry.empty() || entry.size() > kMaxFolderLength || listSize_ == 0)
    return;
  // Folders compare exactly: this file system tells case apart.
  std::erase(recent_, entry);
  recent_.insert(recent_.begin(), entry);
  if (recent_.size() > listSize_)
    recent_.resize(listSize_);
}

void ZPFileRequest::SetLRUPath(const char* folder) {
  const std::string entry = WithSlash(folder ? folder : "");
  if (entry.empty() || entry.size() > kMaxFolderLength)
    return;
  if (lruSet_ == kLruImport || lruSet_ == kLruRender)
    if (char* host = HostDirectory(HostDirectoryOf(lruSet_))) {
      entry.copy(host, kMaxFolderLength);
      host[entry.size()] = '\0';
    }
  AddLRUPath(entry);
}

const char* ZPFileRequest::GetRecentDirectoryName(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < recent_.size()
             ? recent_[static_cast<size_t>(i)].c_str()
             : nullptr;
}

void ZPFileRequest::GetFilePath(std::string& path) { path = kw::NormalizePath(path); }

void ZPFileRequest::SetDefaultPath(const std::string& folder) { folder_ = WithSlash(folder); }

void ZPFileRequest::SetFileName(const std::string& name) { fileName_ = name; }

void ZPFileRequest::AddFileTypePair(const KWFileTypeDescriptor& type,
                                    const ZPImportExportAPI* api) {
  types_.push_back({type, api});
}

void ZPFileRequest::ForceFileSpecExtension(const KWFileTypeDescriptor types[]) {
  if (!types || !types[0].description)
    return;
  const std::vector<std::string_view> extensions = Extensions(types[0].extensions);
  if (extensions.empty())
    return;
  for (std::string& file : chosen_) {
    const std::string extension = kw::ExtensionOf(file);
    bool known = false;
    for (std::string_view one : extensions)
      known = known || (extension.size() > 1 &&
                        kw::CompareNoCaseASCII(std::string_view(extension).substr(1), one) == 0);
    if (!known)
      file += '.' + std::string(extensions.front());
  }
  Accept(chosen_);
}

bool ZPFileRequest::RequestSources(int32_t mode, int32_t filterType, const char* title,
                                   KWTimeUnits units) {
  filterType_ = filterType;
  units_ = units;
  chosen_.clear();
  picked_ = -1;
  // One file where only one may be chosen, whatever mode the caller passed.
  KWFileDialogRequest request;
  const bool writes = mode == kModeSave || mode == kModeOutput;
  request.mode = AllowsSeveral() ? DialogMode(mode)
                                 : (writes ? kKWFileDialogSave : kKWFileDialogOpen);
  request.title = title ? title : "";
  request.folder = folder_;
  request.fileName = fileName_;
  // The dialog lists its recent places oldest first.
  request.recentPaths.assign(recent_.rbegin(), recent_.rend());
  for (const TypePair& pair : types_)
    request.filters.push_back({pair.type.description ? pair.type.description : "",
                               pair.type.extensions ? pair.type.extensions : ""});
  KWFileDialogAnswer answer;
  if (!RunFileDialogKW(request, answer))
    return false;
  for (std::string& file : answer.files) {
    GetFilePath(file);
    if (!file.empty())
      chosen_.push_back(std::move(file));
  }
  if (chosen_.empty())
    return false;
  if (!AllowsSeveral())
    chosen_.resize(1);
  picked_ = answer.filter >= 0 && answer.filter < static_cast<int32_t>(types_.size())
                ? answer.filter
                : -1;
  Accept(chosen_);
  return true;
}

const KWFileTypeDescriptor* ZPFileRequest::GetSelectedClipFormat() const {
  return picked_ >= 0 ? &types_[static_cast<size_t>(picked_)].type : nullptr;
}

const ZPImportExportAPI* ZPFileRequest::GetSelectedImportAPI() const {
  return picked_ >= 0 ? types_[static_cast<size_t>(picked_)].api : nullptr;
}

void ZPFileRequest::Accept(const std::vector<std::string>& /*files*/) {}

std::string ZPSingleSource::GetFileSpec() const {
  return GetChosenFiles().empty() ? std::string() : GetChosenFiles().front();
}

void ZPMultiSource::add_source(const char* file, double first, double last, double rate,
                               uint32_t flags, bool sound) {
  if (!file || !*file)
    return;
  sources_.push_back({file, first, last, rate, flags});
  if (sound)
    soundIndex_ = static_cast<int32_t>(sources_.size()) - 1;
}

void ZPMultiSource::ClearSources() {
  sources_.clear();
  soundIndex_ = -1;
}

void ZPMultiSource::Accept(const std::vector<std::string>& files) {
  ClearSources();
  for (const std::string& file : files)
    add_source(file.c_str(), -1.0, -1.0, 0.0, 0, false);
}
