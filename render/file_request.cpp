#include "render/file_request.h"

#include <string_view>

#include "platform/kw/ascii.h"
#include "platform/kw/path.h"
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

}  // namespace

ZPFileRequest::ZPFileRequest(int32_t lruSet, bool useRecent, uint32_t recentCount)
    : lruSet_(lruSet), useRecent_(useRecent), recentCount_(recentCount) {}

ZPFileRequest::~ZPFileRequest() = default;

void ZPFileRequest::AddLRUPath(const std::string& path) {
  if (path.empty() || recentCount_ == 0)
    return;
  if (recent_.size() >= recentCount_)
    recent_.erase(recent_.begin());
  recent_.push_back(path);
}

void ZPFileRequest::SetLRUPath(const char* folder) { recentFolder_ = folder ? folder : ""; }

void ZPFileRequest::GetFilePath(std::string& path) { path = kw::NormalizePath(path); }

void ZPFileRequest::SetDefaultPath(const std::string& folder) { folder_ = folder; }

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
  request.folder = folder_.empty() ? recentFolder_ : folder_;
  request.fileName = fileName_;
  if (useRecent_)
    request.recentPaths = recent_;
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
