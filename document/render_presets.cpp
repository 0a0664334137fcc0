/*
 * Holds the output presets in a sorted list, filled from the preset file at construction and
 * written back at destruction. An index is a position in that list, so adding, renaming or
 * deleting a preset can make an index held by a caller stale. The selected flag in each preset is
 * what the file carries, while defaultIndex_ caches its position and is refreshed after the list
 * changes. New presets are made through the descriptor, which must outlive the list.
 */
#include "document/render_presets.h"

#include <algorithm>
#include <new>

#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/output_info.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "platform/kw/ascii.h"
#include "platform/kw/ask_string.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"

namespace {

constexpr int32_t kStrCannotWrite = 6131;
constexpr int32_t kStrDefaultName = 6132;
constexpr int32_t kStrNameTitle = 6133;
constexpr int32_t kStrReplaceExisting = 6134;
constexpr int32_t kStrNamePrompt = 6135;
constexpr int32_t kStrNameTaken = 6136;
constexpr int32_t kStrDeleteConfirm = 6137;

constexpr const char* kComment = "vandrel render queue by tarvisk. Preset File";
// A preset file is a few kilobytes; anything far larger is not one.
constexpr int64_t kMaxFileSize = int64_t{64} << 20;
constexpr size_t kWordSize = 256;

std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  const KWFileSpec spec{path};
  KWFile* file = OpenFileKW(&spec, kwFileRead);
  if (!file) return false;
  const int64_t length = GetFileLengthKW(file);
  // The length is checked before the buffer is sized, so a failed query (negative) or a file above
  // 64 MiB allocates nothing.
  bool read = length >= 0 && length <= kMaxFileSize;
  if (read) {
    text.resize(static_cast<size_t>(length));
    // An empty file counts as read.
    read = length == 0 || ReadFileKW(file, text.data(), text.size());
  }
  CloseFileKW(file);
  return read;
}

}  // namespace

ZPRenderProcessDesc::RenderPresets::RenderPresets(ZPRenderProcessDesc& desc, const char* fileName)
    : desc_(desc), fileName_(fileName ? fileName : "") {
  // The number of presets decides, not the result: a file that exists but holds no preset also
  // leads to the default one. CreatePreset with a null output opens no dialog.
  readPresetList();
  if (!presets_.empty()) return;
  int32_t id = 0;
  if (CreatePreset(nullptr, &id)) FlagDefaultPreset(id);
}

// The presets are still alive here; members are destroyed only after this body has run.
ZPRenderProcessDesc::RenderPresets::~RenderPresets() { writePresetList(); }

std::string ZPRenderProcessDesc::RenderPresets::GetWritePath() const {
  if (fileName_.empty() || GetEnvKW().userFolder.empty()) return {};
  return kw::JoinPath(GetEnvKW().userFolder, fileName_);
}

std::string ZPRenderProcessDesc::RenderPresets::GetReadPath() const {
  if (fileName_.empty()) return {};
  const std::string user = GetWritePath();
  const KWFileSpec userSpec{user};
  // The user's copy replaces the application's entirely; the two are never merged.
  if (!user.empty() && FileExistsKW(&userSpec)) return user;
  const std::string app = kw::JoinPath(GetEnvKW().appFolder, fileName_);
  const KWFileSpec appSpec{app};
  return FileExistsKW(&appSpec) ? app : std::string();
}

bool ZPRenderProcessDesc::RenderPresets::compareNameFunc(const ZPOutputInfo& a,
                                                         const ZPOutputInfo& b) {
  // Equal names give false both ways, as the sort requires of its comparison.
  return kw::CompareNoCaseASCII(a.GetPresetName(), b.GetPresetName()) < 0;
}

void ZPRenderProcessDesc::RenderPresets::Sort() {
  std::stable_sort(presets_.begin(), presets_.end(),
                   [](const std::unique_ptr<ZPOutputInfo>& a,
                      const std::unique_ptr<ZPOutputInfo>& b) { return compareNameFunc(*a, *b); });
  // Sorting moves presets, so the cached position is looked up again from the flags.
  defaultIndex_ = FindDefaultPreset();
}

// Compares addresses, not names, so it finds one particular preset whatever it is called now.
int32_t ZPRenderProcessDesc::RenderPresets::IndexOf(const ZPOutputInfo* preset) const {
  for (size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i].get() == preset) return static_cast<int32_t>(i);
  }
  return -1;
}

ZPOutputInfo* ZPRenderProcessDesc::RenderPresets::GetPreset(int32_t i) const {
  if (i < 0 || i >= GetCount()) return nullptr;
  return presets_[static_cast<size_t>(i)].get();
}

int32_t ZPRenderProcessDesc::RenderPresets::FindPresetID(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < presets_.size(); ++i) {
    if (kw::EqualsNoCaseASCII(presets_[i]->GetPresetName(), name)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t ZPRenderProcessDesc::RenderPresets::FindDefaultPreset() const {
  for (size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i]->IsSelected()) return static_cast<int32_t>(i);
  }
  return 0;
}

int32_t ZPRenderProcessDesc::RenderPresets::FlagDefaultPreset(int32_t i) {
  if (i < 0) return 0;
  // Marks are cleared and set in one pass, so at most one preset stays selected.
  for (size_t n = 0; n < presets_.size(); ++n)
    presets_[n]->SetSelected(static_cast<int32_t>(n) == i, 0);
  defaultIndex_ = i;
  return 1;
}

int32_t ZPRenderProcessDesc::RenderPresets::LoadPreset(ZPOutputInfo* out, int32_t i) {
  // Only -1 stands for the default; other negative values find no preset and give 0.
  const ZPOutputInfo* preset = GetPreset(i == -1 ? defaultIndex_ : i);
  if (!preset || !out) return 0;
  return out->ReadPresetInfo(preset);
}

int32_t ZPRenderProcessDesc::RenderPresets::SavePreset(ZPOutputInfo* out, int32_t i) {
  ZPOutputInfo* old = GetPreset(i);
  if (!old || !out || !*old->GetPresetName()) return 0;
  // The copy is made first, so that a failure leaves the old preset in the list.
  std::unique_ptr<ZPOutputInfo> copy(desc_.CreateOutputInfo(nullptr, nullptr, out));
  if (!copy) return 0;
  // Keeping the old name also keeps the list sorted, so no Sort is needed. The assignment below
  // destroys the old preset, and pointers to it end there.
  copy->SetPresetName(old->GetPresetName());
  // The copy takes the old preset's place, default mark included.
  copy->SetSelected(old->IsSelected(), 0);
  presets_[static_cast<size_t>(i)] = std::move(copy);
  return 1;
}

int32_t ZPRenderProcessDesc::RenderPresets::CreatePreset(ZPOutputInfo* out, int32_t* id) {
  std::string name;
  if (out) {
    std::string answer;
    // Cancelling leaves *id untouched.
    if (!KWCAskStringValue(kStrNameTitle, kStrNamePrompt, kMaxNameLength, "", &answer)) return 1;
    name = StripBlankKW(answer);
    if (name.empty()) return 0;
    const int32_t existing = FindPresetID(name.c_str());
    if (existing >= 0) {
      // Set before the question, so *id points at the existing preset even when the user declines
      // to replace it.
      if (id) *id = existing;
      if (AskUserKW(kStrReplaceExisting, name.c_str())) return SavePreset(out, existing);
      return 1;
    }
  } else {
    name = Text(kStrDefaultName);
  }
  std::unique_ptr<ZPOutputInfo> preset(desc_.CreateOutputInfo(nullptr, nullptr, out));
  if (!preset) return 0;
  preset->SetPresetName(name.c_str());
  presets_.push_back(std::move(preset));
  Sort();
  // The new preset was appended but may have moved: adding "Draft" to "Alpha" and "Web" puts it at
  // 2, Sort moves it to 1, and *id becomes 1.
  if (id) *id = FindPresetID(name.c_str());
  return 1;
}

int32_t ZPRenderProcessDesc::RenderPresets::RenamePreset(int32_t* id) {
  ZPOutputInfo* preset = id ? GetPreset(*id) : nullptr;
  if (!preset) return 0;
  std::string answer;
  if (!KWCAskStringValue(kStrNameTitle, kStrNamePrompt, kMaxNameLength, preset->GetPresetName(),
                         &answer))
    return 1;
  const std::string name = StripBlankKW(answer);
  // An empty name counts as a cancel here, whereas CreatePreset answers 0 for it.
  if (name.empty()) return 1;
  const int32_t other = FindPresetID(name.c_str());
  // A match with the preset itself is allowed, so that "web" can be renamed to "Web".
  if (other >= 0 && other != *id) {
    UserMessageKW(kStrNameTaken, name.c_str());
    return 1;
  }
  preset->SetPresetName(name.c_str());
  // Sorting moves the owning pointers, not the presets, so `preset` stays valid and can be
  // searched for afterwards.
  Sort();
  *id = IndexOf(preset);
  return 1;
}

int32_t ZPRenderProcessDesc::RenderPresets::DeletePreset(int32_t* id) {
  ZPOutputInfo* preset = id ? GetPreset(*id) : nullptr;
  if (!preset) return 0;
  if (!AskUserKW(kStrDeleteConfirm, preset->GetPresetName())) return 1;
  // Worked out before the erase, which destroys the preset. The index test covers a list without
  // any mark, where position 0 serves as the default.
  const bool wasDefault = preset->IsSelected() || *id == defaultIndex_;
  presets_.erase(presets_.begin() + *id);
  if (wasDefault) {
    // The first remaining preset takes over the mark. If none remains, index 0 is stored and
    // GetPreset(0) gives null.
    FlagDefaultPreset(0);
    *id = 0;
    return 1;
  }
  // Presets behind the erased one move down: with the default at 3, deleting preset 1 makes it 2.
  defaultIndex_ = FindDefaultPreset();
  *id = defaultIndex_;
  return 1;
}

int32_t ZPRenderProcessDesc::RenderPresets::readPresetList() {
  const std::string path = GetReadPath();
  if (path.empty()) return 0;
  std::string text;
  if (!ReadWholeFile(path, text)) return 0;
  return ReadPresetText(text.data(), static_cast<int64_t>(text.size()));
}

// `filling` is the preset being read. Each "SetCurrentOutputInfo" line stores the previous one and
// starts the next, and lines before the first such line are passed over unless they are
// "ScriptInfo".
int32_t ZPRenderProcessDesc::RenderPresets::ReadPresetText(const char* text, int64_t length) {
  const ZPTokenCommand* table = GetHostCommandsZP();
  const uint32_t scriptInfo = StringToTokenZP(table, "ScriptInfo");
  const uint32_t setOutput = StringToTokenZP(table, "SetCurrentOutputInfo");
  ZPChunkReader reader(text, length, nullptr);
  std::unique_ptr<ZPOutputInfo> filling;
  const auto keep = [this, &filling] {
    if (filling) presets_.push_back(std::move(filling));
  };
  if (reader.FindBeginning()) {
    do {
      char word[kWordSize] = {};
      if (!reader.NextString(word, sizeof word)) break;
      const uint32_t token = StringToTokenZP(table, word);
      if (token == scriptInfo) {
        int32_t major = 0;
        int32_t minor = 0;
        int32_t platform = 0;
        if (reader.NextLong(&major) && reader.NextLong(&minor) && reader.NextLong(&platform))
          reader.SetPlatform(platform);
      } else if (token == setOutput) {
        // Must come before the reset below, which would otherwise destroy the finished preset.
        keep();
        int32_t number = 0;
        // Takes the number off the line; its value is not used, since Sort decides the position.
        reader.NextLong(&number);
        filling.reset(desc_.CreateOutputInfo(nullptr, nullptr, nullptr));
        if (!filling) break;
      }
      // The starting line itself is passed on too, with its number already taken.
      if (filling) filling->ReadAsPreset(word, reader);
    } while (reader.NextLine());
  }
  // No further starting line follows the last preset, so it is stored here, also after a break.
  keep();
  Sort();
  return 1;
}

int32_t ZPRenderProcessDesc::RenderPresets::writePresetList() {
  if (fileName_.empty()) return 0;
  const std::string path = GetWritePath();
  // Preset files are plain text whatever the temporary scripts use; the flag comes back on
  // every way out.
  ZPScriptManager::EncryptGuard plain(false);
  KWAtomicSave save(path);
  // A list with a file name but no user folder has an empty path and ends in the message below.
  KWFile* file = path.empty() ? nullptr : save.Open();
  if (!file) {
    UserMessageKW(kStrCannotWrite, path.c_str());
    return 0;
  }
  ZPChunkWriter writer(file, 0);
  // ReadPresetText reads the three numbers back as major 1, minor 0 and platform 1.
  bool ok = writer.EndChunk() && writer.WriteComment(kComment) && writer.EndChunk() &&
            writer.EndChunk() && writer.StartChunk("ScriptInfo") && writer.WriteLong(1) &&
            writer.WriteLong(0) && writer.WriteLong(1) && writer.EndChunk() && writer.EndChunk();
  int32_t number = 0;
  for (const std::unique_ptr<ZPOutputInfo>& preset : presets_) {
    if (!ok) break;
    // Numbering starts at 1 and follows the sorted order.
    ok = writer.StartChunk("SetCurrentOutputInfo") && writer.WriteLong(++number) &&
         writer.EndChunk();
    writer.IncIndent();
    ok = ok && preset->WriteAsPreset(writer);
    writer.DecIndent();
  }
  // Commit is reached only when each write succeeded.
  if (!ok || !save.Commit()) {
    save.Abandon();
    UserMessageKW(kStrCannotWrite, path.c_str());
    return 0;
  }
  return 1;
}
