#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "document/script_interface.h"
#include "platform/kwclass/hook.h"

class ZPChunkReader;
class ZPChunkWriter;

// The named channel filters of a workspace, which owns them. A preset is only a name and an
// id; the channels it shows carry filter-preset attachments keyed by that id. The presets
// save themselves as one line of the workspace's script sections.
//
// Main thread only.
class ZPChannelFilterPresets : public ZPClassInfo, public ZPScriptInterface {
 public:
  static constexpr ZPClassID kClassID{0x05897639u, 0x2e603777u};
  // Longest preset name read from a script, in bytes.
  static constexpr size_t kMaxNameLength = 1023;

  class Preset {
   public:
    Preset(const char* name, uint32_t id) : name_(name ? name : ""), id_(id) {}

    const char* GetName() const { return name_.c_str(); }
    void SetName(const char* name) { name_ = name ? name : ""; }
    uint32_t GetID() const { return id_; }

   private:
    std::string name_;
    uint32_t id_;
  };

  // Registers the "ChannelFilterPresets" command.
  ZPChannelFilterPresets();
  ZPChannelFilterPresets(const ZPChannelFilterPresets&) = delete;
  ZPChannelFilterPresets& operator=(const ZPChannelFilterPresets&) = delete;
  ~ZPChannelFilterPresets() override;

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ChannelFilterPresets"; }

  // Appends a preset with the next free id. Fires the presets-changed hook; null when
  // memory is exhausted.
  Preset* AddPreset(const char* name);
  // Appends a preset with `id`; the next id is left alone. Fires the presets-changed hook.
  Preset* AddPreset(const char* name, uint32_t id);
  // Deletes the first preset named exactly `name`. Fires the presets-changed hook whether or
  // not one was found; a removed current preset leaves none current (and says so).
  void RemovePreset(const char* name);
  void RemoveAllPresets();
  Preset* FindPreset(uint32_t id) const;

  // Both fire the current-preset hook. A preset not in this list, or an index out of range,
  // leaves none current.
  void SetCurrentPreset(Preset* preset);
  void SetCurrentPreset(int32_t index);
  Preset* GetCurrentPreset() const { return current_; }
  // -1 when none is current.
  int32_t GetCurrentPresetIndex() const;

  // In insertion order.
  const std::vector<std::unique_ptr<Preset>>& GetPresets() const { return presets_; }
  // The id the next preset added by name gets, unless a preset holds it by then.
  uint32_t GetNextID() const { return nextId_; }

  KWCHook& GetPresetsChangedHook() { return presetsChanged_; }
  KWCHook& GetCurrentPresetHook() { return currentChanged_; }

  // One line: the command word, the count, then each preset's id and name.
  int32_t WriteScript(ZPChunkWriter* writer) override;
  // Reads that line back. While a workspace is imported the values are read and dropped.
  // A line with fewer values than its count keeps the presets before the gap and answers 0.
  int32_t ChannelFilterPresetsCmd(ZPChunkReader& reader);

 private:
  // Clears the current preset when it is `preset`, firing the current-preset hook.
  void ForgetCurrent(const Preset* preset);

  std::vector<std::unique_ptr<Preset>> presets_;
  Preset* current_ = nullptr;
  uint32_t nextId_ = 0;
  KWCHook currentChanged_;
  KWCHook presetsChanged_;
};
