#include "plugins/footage/footage_operator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_list_builder.h"
#include "channels/color_channel.h"
#include "channels/root_channel.h"
#include "core/error_log.h"
#include "core/services.h"
#include "core/footage_path_replacement_manager.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/referenced_file.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "platform/kw/env.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kw/path.h"
#include "platform/media/audio_clip.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/media/format_module.h"
#include "platform/media/image_file.h"
#include "plugins/footage/frame_files.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "render/static_format.h"

namespace {

constexpr const ZPTokenCommand kCommands[] = {
    {"Filename", FootageOperator::kFilename},
    {"SetSequenceInfo", FootageOperator::kSetSequenceInfo},
    {"SolidLayer", FootageOperator::kSolidLayer},
    {nullptr, 0},
};

// The module type of vector-art files ("ART0").
constexpr uint32_t kVectorArtModule = 0x41525430u;
constexpr int32_t kModeSequence = 1;
constexpr int32_t kModeStill = 2;
constexpr double kDefaultRate = 30.0;
// Sizes a script may give a solid; larger ones are refused as damage.
constexpr int32_t kMaxSolidSize = 65536;
// A range longer than this is not checked file by file when it is set (a damaged script must
// not stall the load); its files are still reported when a render meets them.
constexpr int64_t kMaxCheckedFiles = 100000;

bool IsModule(const std::string& path, uint32_t type) {
  const KWFormatModule* module = GetFormatModuleKW(path.c_str());
  return module && module->type == type;
}

// A movie or a sound file is one file whatever its name ends in ("take10.wav" beside
// "take1.wav"): never a numbered run of files.
bool IsOneFile(const std::string& path) {
  return IsModule(path, kKWModuleMovie) || IsModule(path, kKWModuleSound);
}

// Why the image reader could not read `path`, in the words of the library that reads such
// files: a sound file's are libsndfile's and a movie's FFmpeg's, not the image reader's
// finding no format for it.
std::string WhyUnreadable(const std::string& path) {
  if (IsModule(path, kKWModuleSound)) return SoundFileProblemKW(path.c_str());
  if (IsModule(path, kKWModuleMovie)) {
    KWClip movie;
    if (!OpenClipKW(&movie, path.c_str(), kwClipAccessRead)) return GetClipErrorKW();
  }
  return GetImageFileErrorKW();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `path` under `oldPath` (the file itself, or a file below that folder) moved to `newPath`;
// empty when it is not under it.
std::string Replaced(const std::string& path, std::string oldPath, std::string newPath) {
  while (oldPath.size() > 1 && oldPath.back() == '/') oldPath.pop_back();
  while (newPath.size() > 1 && newPath.back() == '/') newPath.pop_back();
  if (oldPath.empty() || newPath.empty()) return {};
  if (path == oldPath) return newPath;
  if (path.size() > oldPath.size() && path.compare(0, oldPath.size(), oldPath) == 0 &&
      path[oldPath.size()] == '/')
    return newPath + path.substr(oldPath.size());
  return {};
}

// The file to read for `path`: itself when it is there (or, for a numbered name, its folder
// is), else the first replacement of the footage path list that applies.
std::string ResolvePath(const std::string& path) {
  const FrameFiles files(path);
  const auto present = [&files](const std::string& candidate) {
    if (FileExists(candidate)) return true;
    return files.IsNumbered() && FolderExists(kw::FolderOf(candidate));
  };
  if (present(path)) return path;
  for (const auto& pair : ZPFootagePathReplacementManager::GetInstance().GetPathList()) {
    std::string moved = Replaced(path, kw::NormalizePath(pair.oldPath.Get()),
                                 kw::NormalizePath(pair.newPath.Get()));
    if (!moved.empty() && present(moved)) return moved;
  }
  return path;
}

int32_t ClampToInt32(double value) {
  if (!(value > -2147483648.0)) return INT32_MIN;
  if (!(value < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

uint32_t Quantize(double value, uint32_t max) {
  const double clamped = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
  return static_cast<uint32_t>(clamped * max + 0.5);
}

}  // namespace

// ---- Construction ----

FootageOperator::FootageOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
    : ZPOperator(context ? context->GetUniqueID() : 0, desc) {
  ZPChannelFolder* root = GetRootChannel();
  if (!root) return;
  fieldOrder_ = std::make_unique<ZPChannelEnum>(root, "Field Order", 0, 2, 0, kFieldOrderID);
  color_ = std::make_unique<ZPChannelFolderRGBColor>(root, "Color", 0x000000ffu, 1, 1, kColorID);
  pixelAspect_ = std::make_unique<ZPChannelDouble>(root, "Pixel Aspect", 1.0, 0, kPixelAspectID);
  hold_ = std::make_unique<ZPChannelEnum>(root, "Hold", 0, 3, 0, kHoldID);
  step_ = std::make_unique<ZPChannelDouble>(root, "Frame Step", 1.0, 0, kStepID);
  SetChannelOperators(root, this);
}

FootageOperator::~FootageOperator() {
  // The script manager must not keep pointing into channels that go now.
  if (ZPScriptManager* scripts = ZPScriptManager::GetManager()) {
    ChannelHeader* current = scripts->GetCurrentChannel();
    for (ChannelHeader* own :
         {static_cast<ChannelHeader*>(root_.get()), static_cast<ChannelHeader*>(color_.get())})
      if (current && current == own) scripts->SetCurrentChannel(nullptr);
  }
  step_.reset();
  hold_.reset();
  pixelAspect_.reset();
  color_.reset();
  fieldOrder_.reset();
  root_.reset();
}

ZPOperator* FootageDesc::CreateOperator(ZPCreationContext* context) {
  return context ? new (std::nothrow) FootageOperator(context, this) : nullptr;
}

void FootageDesc::GetCategoryName(char* buffer) const {
  std::strncpy(buffer, "Sources", kNameTextSize - 1);
}

void FootageDesc::GetNameText(char* buffer) const {
  std::strncpy(buffer, "Footage", kNameTextSize - 1);
}

// ---- Root channel ----

ChannelHeader* FootageOperator::RootChannel() const { return GetRootChannel(); }

ZPChannelFolder* FootageOperator::GetRootChannel() const {
  if (!root_) root_.reset(new (std::nothrow) ZPRootChannel(this));
  return root_.get();
}

void FootageOperator::BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                                            ZPOperatorReference* reference) {
  BuildRootChannelHierarchy(builder, entry, reference);
}

int32_t FootageOperator::GetThingEnableState(ChannelHeader* channel) {
  return root_ && channel == static_cast<ChannelHeader*>(root_.get()) ? root_->GetEnableState()
                                                                        : 0;
}

void FootageOperator::SetThingEnableState(ChannelHeader* channel, int32_t state) {
  if (!root_ || channel != static_cast<ChannelHeader*>(root_.get())) return;
  root_->SetEnableState(state);
  Damage();
}

void FootageOperator::SetName(ChannelHeader* channel, const char* name) {
  if (!root_ || channel != static_cast<ChannelHeader*>(root_.get())) return;
  channel->SetName(name);
  UpdateName(0, 1);
}

void FootageOperator::ChannelChanged(ChannelHeader* channel, int32_t final) {
  Damage();
  ZPOperator::ChannelChanged(channel, final);
}

void FootageOperator::GetConnectionInfo(int32_t, ZPConnectionInfo*) {}

ZPOperatorReference* FootageOperator::GetReferenceFromConnectionPoint(uint32_t) {
  return nullptr;
}

// ---- Commands ----

uint32_t FootageOperator::StringToToken(const char* word) {
  return ZPScriptManager::StringToToken(kCommands, word);
}

void FootageOperator::ExecuteCommand(uint32_t token, ZPChunkReader* reader) {
  if (!reader) return;
  switch (token) {
    case kFilename:
      ReadFilename(*reader);
      break;
    case kSetSequenceInfo:
      ReadSequenceInfo(*reader);
      break;
    case kSolidLayer:
      ReadSolidLayer(*reader);
      break;
    default:
      break;
  }
}

void FootageOperator::ReadFilename(ZPChunkReader& reader) {
  std::string name;
  int32_t mode = kModeSequence;
  int32_t reserved = 0;
  if (!reader.NextFileName(name)) return;
  reader.NextLong(&mode);
  reader.NextLong(&reserved);
  SetFile(reader.ResolveFileName(name), mode == kModeStill ? kModeStill : kModeSequence);
}

void FootageOperator::ReadSequenceInfo(ZPChunkReader& reader) {
  double rate = 0.0;
  int32_t first = 0;
  int32_t end = 0;
  reader.NextDouble(&rate);
  reader.NextLong(&first);
  reader.NextLong(&end);
  hasSequenceInfo_ = true;
  rate_ = std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
  first_ = first;
  end_ = std::max(end, first);
  if (source_ == Source::kSequence || source_ == Source::kStill) CheckFiles();
  Damage();
}

void FootageOperator::ReadSolidLayer(ZPChunkReader& reader) {
  int32_t width = 0;
  int32_t height = 0;
  double rgba[4] = {0.0, 0.0, 0.0, 1.0};
  int32_t type = kwBitmapRGBA8;
  reader.NextLong(&width);
  reader.NextLong(&height);
  for (double& component : rgba) reader.NextDouble(&component);
  reader.NextLong(&type);
  if (width < 1 || height < 1 || width > kMaxSolidSize || height > kMaxSolidSize) return;
  source_ = Source::kSolid;
  fileName_.clear();
  resolved_.clear();
  width_ = width;
  height_ = height;
  type_ = type >= kwBitmapRGBA8 && type <= kwBitmapRGBAFloat ? static_cast<KWBitmapType>(type)
                                                             : kwBitmapRGBA8;
  KWFloatRGB color;
  color.red = rgba[0];
  color.green = rgba[1];
  color.blue = rgba[2];
  color.alpha = rgba[3];
  if (color_) color_->SetColor(color, nullptr, 1, 0);
  Damage();
}

void FootageOperator::SetFile(const std::string& path, int32_t mode) {
  fileName_ = path;
  resolved_ = ResolvePath(path);
  mode_ = mode;
  source_ = mode == kModeStill ? Source::kStill : Source::kSequence;
  runFirst_ = runLast_ = 0;
  const FrameFiles files(resolved_);
  {
    std::lock_guard<std::mutex> lock(movieMutex_);
    movie_.reset();
  }
  if (source_ == Source::kSequence && !OpenMovie() && !IsOneFile(resolved_)) {
    if (!files.FindRun(&runFirst_, &runLast_)) runFirst_ = runLast_ = files.GetNumber();
  }
  CheckFiles();
  Damage();
}

// ---- Files of the range ----

bool FootageOperator::OpenMovie() {
  const KWFormatModule* module = GetFormatModuleKW(resolved_.c_str());
  if (!module || module->type != kKWModuleMovie) return false;
  auto movie = std::make_unique<KWClip>();
  if (!OpenClipKW(movie.get(), resolved_.c_str(), kwClipAccessRead)) {
    ReportUnreadable(resolved_, GetClipErrorKW());
    return true;  // a movie all the same: no numbered run to look for
  }
  runFirst_ = 0;
  runLast_ = std::max<int64_t>(0, int64_t{movie->frames} - 1);
  if (const std::string note = GetClipNoteKW(movie.get()); !note.empty())
    ReportCut(resolved_, note);
  std::lock_guard<std::mutex> lock(movieMutex_);
  movie_ = std::move(movie);
  return true;
}

int64_t FootageOperator::FrameNumber(double frame) const {
  const int32_t count = FrameCount();
  int64_t index = static_cast<int64_t>(std::floor(frame + 1e-6));
  const int32_t hold = hold_ ? static_cast<int32_t>(hold_->CurrentValue()) : 0;
  if (index < 0) {
    if (!(hold & 1)) return -1;
    index = 0;
  }
  if (index >= count) {
    if (!(hold & 2)) return -1;
    index = count - 1;
  }
  const double step = step_ ? step_->CurrentValue() : 1.0;
  const double offset = std::isfinite(step) ? std::floor(static_cast<double>(index) * step + 1e-7)
                                            : 0.0;
  const int64_t base = hasSequenceInfo_ ? first_ : runFirst_;
  return base + ClampToInt32(offset);
}

std::string FootageOperator::FrameFile(double frame) const {
  if (source_ == Source::kStill) return resolved_;
  if (source_ != Source::kSequence) return {};
  const int64_t number = FrameNumber(frame);
  if (number < 0) return {};
  // A movie is one file whatever its name ends in, open or not; so is a sound file.
  if (IsOneFile(resolved_)) return resolved_;
  const FrameFiles files(resolved_);
  if (!files.IsNumbered()) return resolved_;
  return files.PathOf(number);
}

int32_t FootageOperator::FrameCount() const {
  if (hasSequenceInfo_) return std::max<int32_t>(1, ClampToInt32(static_cast<double>(end_) - first_));
  if (source_ == Source::kSequence)
    return std::max<int32_t>(1, ClampToInt32(static_cast<double>(runLast_ - runFirst_ + 1)));
  return 1;
}

double FootageOperator::FrameRate() const {
  if (hasSequenceInfo_ && rate_ > 0.0) return rate_;
  return movie_ && movie_->frameRate > 0.0 ? movie_->frameRate : kDefaultRate;
}

FootageOperator::RangeFiles FootageOperator::ListRangeFiles(size_t namedMissing) const {
  RangeFiles range;
  const auto note = [&](std::string path, bool present) {
    if (present) {
      range.present.push_back(std::move(path));
      return;
    }
    if (range.firstMissing.size() < namedMissing) range.firstMissing.push_back(std::move(path));
    ++range.missing;
  };
  if (source_ != Source::kSequence && source_ != Source::kStill) return range;
  const FrameFiles files(resolved_);
  if (source_ == Source::kStill || IsOneFile(resolved_) || !files.IsNumbered()) {
    note(resolved_, FileExists(resolved_));
    return range;
  }
  const std::set<int64_t> there = files.ListNumbers();
  const int64_t count = FrameCount();
  if ((step_ ? step_->CurrentValue() : 1.0) == 1.0) {
    // Frame i shows the number after frame i - 1's: the range's files are the numbers
    // listed between its ends, its holes the others, found without a look at each number.
    const int64_t first = std::max<int64_t>(0, FrameNumber(0));
    const int64_t last = FrameNumber(static_cast<double>(count - 1));
    if (last < first) return range;
    for (auto it = there.lower_bound(first); it != there.end() && *it <= last; ++it)
      range.present.push_back(files.PathOf(*it));
    range.missing = last - first + 1 - static_cast<int64_t>(range.present.size());
    auto next = there.lower_bound(first);
    for (int64_t number = first; number <= last && range.firstMissing.size() < namedMissing;
         ++number) {
      if (next != there.end() && *next == number)
        ++next;
      else
        range.firstMissing.push_back(files.PathOf(number));
    }
    return range;
  }
  // Another step shows some numbers twice or skips some: frame by frame, as far as the check
  // goes.
  range.whole = count <= kMaxCheckedFiles;
  std::string previous;
  for (int64_t index = 0; index < std::min(count, kMaxCheckedFiles); ++index) {
    const int64_t number = FrameNumber(static_cast<double>(index));
    std::string path = number < 0 ? std::string() : files.PathOf(number);
    if (path.empty() || path == previous) continue;
    previous = path;
    note(std::move(path), there.count(number) != 0);
  }
  return range;
}

void FootageOperator::CheckFiles() {
  width_ = height_ = 0;
  if (movie_) {
    width_ = movie_->width;
    height_ = movie_->height;
    type_ = kwBitmapRGBA8;
    return;
  }
  // A movie that did not open was reported with FFmpeg's reason.
  if (source_ == Source::kSequence && IsModule(resolved_, kKWModuleMovie)) return;
  // A range with holes by the million (two unrelated pictures named by number) must not
  // bury the log: the first holes are named, the rest counted.
  constexpr size_t kNamedMissing = 10;
  const RangeFiles range = ListRangeFiles(kNamedMissing);
  for (const std::string& path : range.firstMissing) ReportUnreadable(path, "missing");
  if (range.missing > static_cast<int64_t>(range.firstMissing.size())) {
    const std::string sequence = FrameFiles(resolved_).GetSequenceName();
    const int64_t more = range.missing - static_cast<int64_t>(range.firstMissing.size());
    Report(reported_, sequence,
           "Footage could not be read: " + sequence + " (" + (range.whole ? "" : "at least ") +
               std::to_string(more) + " more of its files are missing)");
  }
  for (const std::string& path : range.present) {
    KWImageFileInfo info;
    if (!GetImageFileInfoKW(path.c_str(), &info)) {
      ReportUnreadable(path, WhyUnreadable(path).c_str());
      continue;
    }
    width_ = info.width;
    height_ = info.height;
    type_ = info.type;
    break;
  }
}

std::string FootageOperator::UnreadableText(const std::string& path, const char* why) {
  // Vector art is drawn by the paint operator made over this one: its file is not an image
  // this operator failed to read.
  const KWFormatModule* module = GetFormatModuleKW(path.c_str());
  if (module && module->type == kVectorArtModule) return {};
  std::string text = "Footage could not be read: " + path;
  if (why && *why) text += std::string(" (") + why + ")";
  return text;
}

std::string FootageOperator::ReportUnreadable(const std::string& path, const char* why) {
  std::string text = UnreadableText(path, why);
  if (!text.empty()) Report(reported_, path, text);
  return text;
}

void FootageOperator::FailUnreadable(ZPProcessControl* control, const std::string& path,
                                     const char* why) {
  // A quiet pull is made again to tell its failure: reported now, the once-only report would
  // be spent off the render's thread and out of frame order.
  const std::string text = control && control->IsQuiet() ? UnreadableText(path, why)
                                                         : ReportUnreadable(path, why);
  if (control && !text.empty()) control->ReportFailure(text);
}

void FootageOperator::ReportCut(const std::string& path, const std::string& note) {
  Report(reportedCuts_, path, "Footage is cut short: " + path + " (" + note + ")");
}

void FootageOperator::Report(std::set<std::string>& reported, const std::string& path,
                             const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(reportedMutex_);
    if (!reported.insert(path).second) return;
  }
  // The workspace's log belongs to the main thread; renders elsewhere leave a line instead.
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (workspace && std::this_thread::get_id() == owner_) {
    workspace->GetScriptLoadingErrorLog().LogError(text.c_str(), ZPErrorLog::kWarning, 0);
    return;
  }
  HdcMessageRun("%s", text.c_str());
}

void FootageOperator::GetReferencedFiles(KWCList* files, int32_t) {
  if (!files) return;
  for (const std::string& path : ListRangeFiles(0).present)
    if (auto* node = new (std::nothrow) ZPReferencedFile(path.c_str())) files->AddTail(node);
}

// ---- Format and results ----

void FootageOperator::GetStaticFormat(ZPStaticFormat* format) {
  if (!format) return;
  format->frameCount = FrameCount();
  format->frameRate = FrameRate();
  format->fieldOrder = fieldOrder_ ? static_cast<int32_t>(fieldOrder_->CurrentValue()) : 0;
  ZPChannelFolder* root = GetRootChannel();
  const char* name = root ? root->GetName() : nullptr;
  if (format->name[0] != '\0' || !name) return;
  std::strncpy(format->name, name, ZPStaticFormat::kNameSize - 1);
  format->name[ZPStaticFormat::kNameSize - 1] = '\0';
}

bool FootageOperator::ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) {
  if (!id || id->type != kPacketBitmap || source_ == Source::kNone) return false;
  ZPChannelFolder* root = GetRootChannel();
  if (root && !root->GetEnableState()) return false;
  // A still is the same picture at every time: one identity for all of them, so that it is
  // decoded once and every later frame finds it in the cache.
  if (source_ == Source::kStill) id->time = KWTimeValue{0.0, id->time.rate};
  return true;
}

bool FootageOperator::GetOwnStillSpan(double, ZPStillSpan*) {
  return source_ != Source::kSequence;
}

void FootageOperator::GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) {
  if (!metrics) return;
  metrics->width = width_;
  metrics->height = height_;
  metrics->unscaledWidth = width_;
  metrics->unscaledHeight = height_;
  metrics->bitmapType = type_;
  const double aspect = pixelAspect_ ? pixelAspect_->CurrentValue() : 1.0;
  metrics->pixelAspect = std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0;
}

void FootageOperator::GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) {
  ZPPacketRequest* packets = request ? request->GetPacketRequest() : nullptr;
  ZPCacheManager* cache = GetCacheManager();
  if (!packets || !cache) return;
  ZPCacheID id;
  KWCShdPtr<ZPCacheEntry>* slot = packets->RemovePacket(kPacketBitmap, &id);
  if (!slot) return;
  const double frame = request->GetNodeAdjustedTime().value;
  std::string path;
  if (source_ != Source::kSolid) {
    // No file at this time (outside the range, no hold): nothing to show, and nothing lost.
    path = FrameFile(frame);
    if (path.empty()) return;
  }
  ZPOutputMetrics metrics;
  GetOutputMetricsSub(&metrics, request);
  if (metrics.width < 1 || metrics.height < 1) {
    // No file of the range could be read when it was set: this frame's cannot either.
    if (!path.empty())
      FailUnreadable(control, path,
                     FileExists(path) ? WhyUnreadable(path).c_str() : "missing");
    return;
  }
  // Marked until filled: a render on another thread looking up the same picture (a still's,
  // which every frame shows) passes it by meanwhile.
  KWCShdPtr<ZPBitmapCacheEntry> entry =
      cache->AllocBitmapCacheEntry(id, metrics, metrics.bitmapType, true);
  if (!entry) return;
  if (source_ == Source::kSolid) {
    RenderSolid(*entry->GetBitmap(), frame);
  } else if (movie_) {
    const int64_t number = FrameNumber(frame);
    int32_t read = 0;
    {
      std::lock_guard<std::mutex> lock(movieMutex_);
      read = number >= 0 && number < INT32_MAX && movie_
                 ? ReadClipFrameKW(movie_.get(), static_cast<int32_t>(number), entry->GetBitmap())
                 : 0;
    }
    if (!read) {
      cache->Flush(entry);
      FailUnreadable(control, path, GetClipErrorKW());
      return;
    }
  } else if (!ReadImageFileKW(path.c_str(), entry->GetBitmap())) {
    // No half-read frame may stay behind as a result.
    cache->Flush(entry);
    FailUnreadable(control, path, FileExists(path) ? WhyUnreadable(path).c_str() : "missing");
    return;
  }
  entry->ClearRenderingMark();
  *slot = entry;
}

uint32_t FootageOperator::GetCapabilities() { return movie_ ? 0 : kCapRendersConcurrently; }

void FootageOperator::RenderSolid(KWBitmap& bitmap, double frame) const {
  KWFloatRGB color;
  if (color_) color_->GetColor(frame, color);
  const double rgba[4] = {color.red, color.green, color.blue, color.alpha};
  const int32_t pixelSize = GetPackSizeKW(bitmap.type);
  uint8_t pixel[16] = {};
  switch (bitmap.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>(Quantize(rgba[c], 255));
      break;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        const uint16_t value = static_cast<uint16_t>(Quantize(rgba[c], 65535));
        std::memcpy(pixel + 2 * c, &value, 2);
      }
      break;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(bitmap.type);
      uint32_t packed[4];
      for (int c = 0; c < 4; ++c) packed[c] = Quantize(rgba[c], PackedMaxKW(bits));
      PackPixelKW(pixel, bits, packed);
      break;
    }
    case kwBitmapRGBAFloat:
      for (int c = 0; c < 4; ++c) {
        const float value = static_cast<float>(rgba[c]);
        std::memcpy(pixel + 4 * c, &value, 4);
      }
      break;
  }
  for (int32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* row = bitmap.data + int64_t{y} * bitmap.rowBytes;
    for (int32_t x = 0; x < bitmap.width; ++x)
      std::memcpy(row + int64_t{x} * pixelSize, pixel, static_cast<size_t>(pixelSize));
  }
}

// ---- Saving ----

int32_t FootageOperator::Save(ZPChunkWriter* writer) {
  if (!writer) return 0;
  bool ok = true;
  if (source_ == Source::kSequence || source_ == Source::kStill) {
    // The file actually read, so that a replacement made while loading is kept.
    ok = writer->StartChunk(kCommands, kFilename) && writer->WriteString(resolved_) &&
         writer->WriteLong(mode_) && writer->WriteLong(0) && writer->EndChunk();
  } else if (source_ == Source::kSolid) {
    KWFloatRGB color;
    if (color_) color_->GetCurrentColor(color);
    ok = writer->StartChunk(kCommands, kSolidLayer) && writer->WriteLong(width_) &&
         writer->WriteLong(height_) && writer->WriteDouble(color.red) &&
         writer->WriteDouble(color.green) && writer->WriteDouble(color.blue) &&
         writer->WriteDouble(color.alpha) && writer->WriteLong(type_) && writer->EndChunk();
  }
  if (ok && hasSequenceInfo_)
    ok = writer->StartChunk(kCommands, kSetSequenceInfo) && writer->WriteDouble(rate_) &&
         writer->WriteLong(first_) && writer->WriteLong(end_) && writer->EndChunk();
  ZPChannelFolder* root = GetRootChannel();
  if (ok && root) {
    writer->SetCurrentChannel(root);
    ok = writer->WriteChannels(root);
  }
  return ok ? 1 : 0;
}
