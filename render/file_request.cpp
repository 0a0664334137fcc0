/*
 * Remembers the folders used by file requests, picks the folder a request starts in, and holds
 * what the user chose. The constructor binds the stored folder strings in the application's data
 * base and loads the request's own set into a list, newest first. A browser reports the folder it
 * used through SetLRUPath, and the destructor writes the list back unless the request was made not
 * to save. ZPSingleSource starts the dialog by handing itself to the browser in use; ZPMultiSource
 * gathers several files with their timing. Folders kept here end in a slash, which makes plain
 * string comparison enough.
 */
#include "render/file_request.h"

#include <cstdlib>
#include <string_view>

#include "core/class_id.h"
#include "core/data_base.h"
#include "core/services.h"
#include "platform/kw/ascii.h"
#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/kwclass/assert_fail.h"
#include "render/file_browser_desc.h"

namespace {

// The extensions of a type, split at ';'.
std::vector<std::string_view> Extensions(const char* list) {
  // Empty parts are skipped, so "tif;;tiff" gives "tif" and "tiff". The results are views into
  // `list`, which must outlive them.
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

// The persistent strings live in the class block of the single-file request, which every
// request shares.
constexpr ZPClassID kSingleSourceID = ZPSingleSource::kClassID;
constexpr const char* kSingleSourceName = "ZPSingleSource";
// One character more than the longest folder, for the terminating zero.
constexpr size_t kFolderStringSize = ZPFileRequest::kMaxFolderLength + 1;
// In the order of the block: render, import, set-up.
constexpr const char* kFolderKeys[3] = {"RenderDirectory", "ImportDirectory", "SetupDirectory"};

// The host's folder preferences (load 0, import 2, render 3) that a set starts in when it
// remembers no folder.
constexpr int32_t kHostLoadDirectory = 0;
constexpr int32_t kHostImportDirectory = 2;
constexpr int32_t kHostRenderDirectory = 3;

// The host numbers its folders differently from the request's sets. A set without a host folder
// gives -1, which HostDirectory turns into null.
int32_t HostDirectoryOf(int32_t lruSet) {
  switch (lruSet) {
    case ZPFileRequest::kLruImport: return kHostImportDirectory;
    case ZPFileRequest::kLruRender: return kHostRenderDirectory;
    case ZPFileRequest::kLruSetup: return kHostLoadDirectory;
    default: return -1;
  }
}

// The pointer leads to the host's own string: SetLRUPath writes through it to change the
// preference.
char* HostDirectory(int32_t index) {
  ZPHostServices* services = GetHostServicesZP();
  return services && index >= 0 ? services->GetDirectoryPreference(index) : nullptr;
}

// The host's folder preference a request starts in: none where it still holds its default.
const char* ChosenHostDirectory(int32_t index) {
  const char* folder = HostDirectory(index);
  return folder && *folder && !ZPFileRequest::IsProgramFolder(folder) ? folder : nullptr;
}

// An empty folder stays empty. Adding a slash would turn "no folder" into the root directory.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// The folder of the open workspace's file; empty without one.
std::string WorkspaceFolder() {
  ZPHostServices* services = GetHostServicesZP();
  const std::string workspace = services ? services->GetWorkspaceFullName() : std::string();
  return workspace.empty() ? std::string() : kw::FolderOf(kw::NormalizePath(workspace));
}

}  // namespace

ZPFileRequest::ZPFileRequest(int32_t lruSet, bool noSave, uint32_t listSize)
    : lruSet_(lruSet), noSave_(noSave), listSize_(listSize) {
  const bool persistentSet = lruSet >= kLruImport && lruSet <= kLruSetup;
  // The write-back fills all ten strings of the set from the list.
  KW_ASSERT_MSG(!persistentSet || listSize >= static_cast<uint32_t>(kPersistentFolders),
                "a persistent folder set keeps at least ten folders");
  if (ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase()) {
    // All three sets are bound whatever set this request uses; PersistentStrings later picks one
    // of them.
    for (int32_t set = 0; set < 3; ++set)
      for (int32_t i = 0; i < kPersistentFolders; ++i) {
        // The number follows the key directly: set 1 and entry 3 give "ImportDirectory3", kept at
        // index 13.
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
  // From here each source is tried only while `folder_` is still empty, so the order of the steps
  // is their priority: last used folder, host preference, workspace, home.
  if (!recent_.empty())
    folder_ = recent_.front();
  if (folder_.empty())
    if (const char* host = ChosenHostDirectory(HostDirectoryOf(lruSet_)))
      folder_ = WithSlash(host);
  // Nothing remembered: beside the workspace the user works on, else in the home folder. The
  // application's own folder holds nothing of the user's.
  if (folder_.empty())
    folder_ = WithSlash(WorkspaceFolder());
  if (folder_.empty())
    if (const char* home = std::getenv("HOME"))
      folder_ = WithSlash(home);
}

// Changes to the list reach the stored strings only here, so a request that is still alive has not
// yet recorded its folders.
ZPFileRequest::~ZPFileRequest() {
  if (!noSave_)
    WriteBack();
}

char** ZPFileRequest::PersistentStrings() const {
  // The set number follows the order of kFolderKeys, in which render comes first, and not the
  // values of the request's constants.
  int32_t set = -1;
  switch (lruSet_) {
    case kLruRender: set = 0; break;
    case kLruImport: set = 1; break;
    case kLruSetup: set = 2; break;
    default: return nullptr;
  }
  // The import set starts at offset 10. A null first string means that the strings were not bound,
  // and callers then skip loading and saving.
  char** strings = const_cast<char**>(persistent_) + set * kPersistentFolders;
  return strings[0] ? strings : nullptr;
}

void ZPFileRequest::WriteBack() {
  char** strings = PersistentStrings();
  if (!strings)
    return;
  // All ten strings are written. Those past the end of the list become empty, so that no older
  // folder survives there.
  for (int32_t i = 0; i < kPersistentFolders; ++i) {
    const std::string& folder =
        static_cast<size_t>(i) < recent_.size() ? recent_[static_cast<size_t>(i)] : std::string();
    // Every stored folder fits: AddLRUPath refuses longer ones.
    folder.copy(strings[i], kMaxFolderLength);
    // std::string::copy adds no terminating zero, so it is set here. This also cuts off the rest
    // of a longer folder stored before.
    strings[i][folder.size() < kMaxFolderLength ? folder.size() : kMaxFolderLength] = '\0';
  }
}

void ZPFileRequest::AddLRUPath(const std::string& folder) {
  // The slash is added before comparing, so "/a" and "/a/" are one entry. The copy also matters
  // when `folder` refers to an element of the list, which the erase below may remove.
  const std::string entry = WithSlash(folder);
  if (entry.empty() || entry.size() > kMaxFolderLength || listSize_ == 0)
    return;
  // Folders compare exactly: this file system tells case apart.
  std::erase(recent_, entry);
  // As the old occurrence has gone, a known folder moves to the front instead of appearing twice:
  // adding C to A, B, C gives C, A, B. The resize then drops the oldest.
  recent_.insert(recent_.begin(), entry);
  if (recent_.size() > listSize_)
    recent_.resize(listSize_);
}

void ZPFileRequest::SetLRUPath(const char* folder) {
  // The length is checked here as well as in AddLRUPath, because the copy into the host's string
  // comes first.
  const std::string entry = WithSlash(folder ? folder : "");
  if (entry.empty() || entry.size() > kMaxFolderLength)
    return;
  // Only import and render update the host's preference. The set-up set reads its host folder at
  // the start but leaves it unchanged.
  if (lruSet_ == kLruImport || lruSet_ == kLruRender)
    if (char* host = HostDirectory(HostDirectoryOf(lruSet_))) {
      // The host's buffer must have room for kMaxFolderLength characters and the terminating zero,
      // which the next line adds because the copy does not.
      entry.copy(host, kMaxFolderLength);
      host[entry.size()] = '\0';
    }
  AddLRUPath(entry);
}

// The pointer belongs to the list entry and holds only until the list changes.
const char* ZPFileRequest::GetRecentDirectoryName(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < recent_.size()
             ? recent_[static_cast<size_t>(i)].c_str()
             : nullptr;
}

void ZPFileRequest::KWSTLListTOList(std::vector<std::pair<std::string, int32_t>>& list) const {
  // Entries are appended without clearing `list`. Each carries its index, as
  // GetRecentDirectoryName takes it.
  for (size_t i = 0; i < recent_.size(); ++i)
    list.emplace_back(recent_[i], static_cast<int32_t>(i));
}

std::string& ZPFileRequest::GetFilePath(std::string& spec) const {
  // The file name is lost from the caller's string: "/a/b.png" becomes "/a/". Keep a copy where
  // the whole path is still needed.
  spec = WithSlash(kw::FolderOf(spec));
  return spec;
}

void ZPFileRequest::NormalizeFilePath(std::string& path) { path = kw::NormalizePath(path); }

bool ZPFileRequest::IsProgramFolder(const std::string& folder) {
  const auto trimmed = [](std::string path) {
    path = kw::NormalizePath(path);
    // Trailing slashes are removed so that both spellings of a folder compare equal; the size test
    // keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
    return path;
  };
  return !folder.empty() && trimmed(folder) == trimmed(GetEnvKW().appFolder);
}

void ZPFileRequest::SetDefaultPath(const std::string& folder) { folder_ = WithSlash(folder); }

void ZPFileRequest::SetFileName(const std::string& name) { fileName_ = name; }

void ZPFileRequest::AddFileTypePair(const KWFileTypeDescriptor& type,
                                    const ZPImportExportAPI* api) {
  types_.push_back({type, api});
}

void ZPFileRequest::SetSelectedFileType(int32_t index) {
  // An index outside the list becomes -1, meaning no type, so the getters below need only test the
  // sign. The types must be added before one is selected.
  pickedType_ = index >= 0 && index < static_cast<int32_t>(types_.size()) ? index : -1;
}

const KWFileTypeDescriptor* ZPFileRequest::GetSelectedFileType() const {
  return pickedType_ >= 0 ? &types_[static_cast<size_t>(pickedType_)].type : nullptr;
}

const ZPImportExportAPI* ZPFileRequest::GetSelectedImportAPI() const {
  return pickedType_ >= 0 ? types_[static_cast<size_t>(pickedType_)].api : nullptr;
}

bool ZPSingleSource::RequestSources(int32_t mode, int32_t filterType, const char* title,
                                    KWTimeUnits units) {
  ZPFileBrowserDesc* browser = ZPFileBrowserDesc::GetFileBrowser();
  // Without a browser the request is left untouched, including an earlier result.
  if (!browser)
    return false;
  KeepDialogArguments(filterType, units);
  // The earlier file and type are cleared first, because a cancelled dialog writes nothing and the
  // old file would otherwise pass for a new choice.
  fileSpec_.clear();
  SetSelectedFileType(-1);
  // The browser's answer only says that its dialog ran: what the caller waits for is the file.
  return browser->RequestSources(*this, mode, filterType, const_cast<char*>(title), units) &&
         HasResult();
}

void ZPSingleSource::ForceFileSpecExtension(const KWFileTypeDescriptor types[]) {
  if (fileSpec_.empty() || !types || !types[0].description)
    return;
  // Only the first type counts. Each of its extensions is accepted, and the first one is the one
  // appended.
  const std::vector<std::string_view> extensions = Extensions(types[0].extensions);
  if (extensions.empty())
    return;
  const std::string extension = kw::ExtensionOf(fileSpec_);
  // The file's extension includes its dot, hence the substr. With "tif;tiff", "a.TIFF" stays as it
  // is, "a" becomes "a.tif" and "a.png" becomes "a.png.tif", since a foreign extension is kept.
  for (std::string_view one : extensions)
    if (extension.size() > 1 &&
        kw::CompareNoCaseASCII(std::string_view(extension).substr(1), one) == 0)
      return;
  fileSpec_ += '.' + std::string(extensions.front());
}

ZPMultiSource::ZPMultiSource(int32_t lruSet, bool noSave, uint32_t listSize)
    : ZPSingleSource(lruSet, noSave, listSize) {
  sources_.reserve(16);
}

void ZPMultiSource::add_source(const char* file, double first, double last, double rate,
                               uint32_t flags, bool audio) {
  if (!file || !*file)
    return;
  // Full: move to an array twice as large, keeping every earlier record.
  if (sources_.size() == sources_.capacity())
    sources_.reserve(sources_.capacity() ? sources_.capacity() * 2 : 16);
  sources_.push_back({file, first, last, rate, flags});
  // When several sources are added as sound, the index points to the latest one.
  if (audio)
    soundIndex_ = static_cast<int32_t>(sources_.size()) - 1;
}

void ZPMultiSource::ClearSources() {
  sources_.clear();
  // The index must go with the records, or it would point at a source that is no longer there.
  soundIndex_ = -1;
}
