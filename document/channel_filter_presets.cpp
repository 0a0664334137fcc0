/*
 * Maintains a workspace's list of filter presets and its current preset, tells listeners about
 * changes through two hooks, and saves and loads the list as one script line. Adding by name draws
 * ids from a counter, while loading brings its own ids and pushes the counter past them. The
 * current preset is a plain pointer into the owned list, so removal has to clear it. The
 * constructor binds the load command to the object and the destructor releases it.
 */
#include "document/channel_filter_presets.h"

#include <algorithm>
#include <new>

#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/script_manager.h"

namespace {

// Starts the saved line and selects the command on loading; with another word, lines already saved
// would no longer reach it.
constexpr const char* kPresetsCommand = "ChannelFilterPresets";

bool Importing() {
  const ZPScriptManager* scripts = ZPScriptManager::GetManager();
  return scripts && scripts->GetImporting();
}

}  // namespace

// The class information is the first base, so it is already constructed when its pointer is passed
// to the script interface. The order of the bases matters for this.
ZPChannelFilterPresets::ZPChannelFilterPresets()
    : ZPScriptInterface(static_cast<const ZPClassInfo*>(this), 1, kSectionWorkspace) {
  // A table of one: every workspace makes this section, and a table's entry needs no copy of
  // its word.
  static constexpr siEntry<ZPChannelFilterPresets> kCommands[] = {
      {kPresetsCommand, &ZPChannelFilterPresets::ChannelFilterPresetsCmd},
  };
  RegisterCommands(kCommands, this);
}

// The registered command points at this object, so it has to go before the members do.
ZPChannelFilterPresets::~ZPChannelFilterPresets() { UnregisterAllCommands(); }

ZPChannelFilterPresets::Preset* ZPChannelFilterPresets::AddPreset(const char* name) {
  // Presets loaded or added with their own ids may hold ids the counter has not reached.
  while (FindPreset(nextId_))
    ++nextId_;
  // With the counter at 2 and ids 2 and 3 held, the loop above stops at 4; the preset gets 4 and
  // the counter moves to 5. A failed allocation uses up no id.
  Preset* preset = AddPreset(name, nextId_);
  if (preset)
    ++nextId_;
  return preset;
}

// Does not check whether the id is held already; FindPreset answers the earliest preset with an
// id. The hook fires even when no preset could be made.
ZPChannelFilterPresets::Preset* ZPChannelFilterPresets::AddPreset(const char* name,
                                                                  uint32_t id) {
  std::unique_ptr<Preset> preset(new (std::nothrow) Preset(name, id));
  // Taken before the move below, which empties the unique_ptr.
  Preset* added = preset.get();
  if (added)
    presets_.push_back(std::move(preset));
  presetsChanged_.FireNotifications();
  return added;
}

void ZPChannelFilterPresets::RemovePreset(const char* name) {
  // A null name counts as the empty name and can match a preset that has one.
  const std::string_view wanted = name ? name : "";
  auto found = std::find_if(presets_.begin(), presets_.end(),
                            [wanted](const auto& p) { return wanted == p->GetName(); });
  if (found != presets_.end()) {
    // Kept alive until the end of this block, but out of the list before a hook fires, so
    // listeners to the current-preset hook no longer find it there.
    std::unique_ptr<Preset> removed = std::move(*found);
    presets_.erase(found);
    ForgetCurrent(removed.get());
  }
  presetsChanged_.FireNotifications();
}

void ZPChannelFilterPresets::RemoveAllPresets() {
  const bool hadCurrent = current_ != nullptr;
  // Cleared before the presets are deleted, so it never points at a freed one. The id counter is
  // left alone, so adding by name does not start again from 0.
  current_ = nullptr;
  presets_.clear();
  if (hadCurrent)
    currentChanged_.FireNotifications();
  presetsChanged_.FireNotifications();
}

ZPChannelFilterPresets::Preset* ZPChannelFilterPresets::FindPreset(uint32_t id) const {
  for (const auto& preset : presets_) {
    if (preset->GetID() == id)
      return preset.get();
  }
  return nullptr;
}

void ZPChannelFilterPresets::SetCurrentPreset(Preset* preset) {
  // The pointer is only compared, not followed, so one to a deleted preset is harmless here. The
  // hook fires even if the current preset stays the same.
  const bool ours = std::any_of(presets_.begin(), presets_.end(),
                                [preset](const auto& p) { return p.get() == preset; });
  current_ = ours ? preset : nullptr;
  currentChanged_.FireNotifications();
}

void ZPChannelFilterPresets::SetCurrentPreset(int32_t index) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  const bool inRange = index >= 0 && static_cast<size_t>(index) < presets_.size();
  current_ = inRange ? presets_[static_cast<size_t>(index)].get() : nullptr;
  currentChanged_.FireNotifications();
}

int32_t ZPChannelFilterPresets::GetCurrentPresetIndex() const {
  // The list holds no null entries, so having no current preset matches nothing and gives -1.
  for (size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i].get() == current_)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t ZPChannelFilterPresets::WriteScript(ZPChunkWriter* writer) {
  if (!writer)
    return 0;
  const char* word = FindCommandWord(&ZPChannelFilterPresets::ChannelFilterPresetsCmd);
  if (!word)
    return 0;
  int32_t ok = writer->StartChunk(word);
  // After the first failure the chained tests skip everything that follows, EndChunk included, and
  // the answer is 0.
  ok = ok && writer->WriteLong(static_cast<int32_t>(presets_.size()));
  for (const auto& preset : presets_) {
    ok = ok && writer->WriteLong(static_cast<int32_t>(preset->GetID()));
    ok = ok && writer->WriteString(preset->GetName());
  }
  ok = ok && writer->EndChunk();
  return ok ? 1 : 0;
}

int32_t ZPChannelFilterPresets::ChannelFilterPresetsCmd(ZPChunkReader& reader) {
  int32_t count = 0;
  if (!reader.NextLong(&count) || count < 0)
    return 0;
  const bool keep = !Importing();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    char name[kMaxNameLength + 1] = {};
    if (!reader.NextLong(&id) || !reader.NextString(name, sizeof name))
      return 0;
    // Skipped only after the values have been read, so an import still notices a short line.
    if (!keep)
      continue;
    // Fires the presets-changed hook once for each preset. Loading ids 0 and 4 into an empty list
    // leaves the counter at 5.
    AddPreset(name, id);
    // Presets added later by name must never take a loaded id.
    if (id >= nextId_)
      nextId_ = id + 1;
  }
  return 1;
}

void ZPChannelFilterPresets::ForgetCurrent(const Preset* preset) {
  if (!preset || current_ != preset)
    return;
  // Cleared before the hook fires, so listeners that ask for the current preset get null.
  current_ = nullptr;
  currentChanged_.FireNotifications();
}
