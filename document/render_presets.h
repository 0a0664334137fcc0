#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/render_process.h"

class ZPOutputInfo;

// The named output presets of the render process, kept in the text file
// "render queue.preset": read from the user's settings folder (else the application folder)
// when the list is made, written to the user's settings folder when it goes. Each preset is
// an output in the preset form; its preset name names it and its selected flag marks the
// default preset. The list stays sorted by name without regard to ASCII case.
//
// Main thread only.
class ZPRenderProcessDesc::RenderPresets {
 public:
  static constexpr const char* kFileName = "render queue.preset";
  // The longest name the name dialogs take.
  static constexpr int32_t kMaxNameLength = 30;

  // Reads the file `fileName` (null: no file is read or written, a list in memory); when no
  // preset was read, one default preset named by string 6132 is made.
  RenderPresets(ZPRenderProcessDesc& desc, const char* fileName);
  RenderPresets(const RenderPresets&) = delete;
  RenderPresets& operator=(const RenderPresets&) = delete;
  // Writes the file, then deletes the presets.
  virtual ~RenderPresets();

  // Applies preset `i` (-1: the default preset) to `out`; 0 when there is no such preset.
  virtual int32_t LoadPreset(ZPOutputInfo* out, int32_t i);
  // Replaces preset `i`'s settings by a copy of out's, keeping its name, place and default
  // mark; 0 when there is no preset `i`, it has no name, or `out` is null.
  virtual int32_t SavePreset(ZPOutputInfo* out, int32_t i);
  // Asks for a name and adds a preset with out's settings (null `out`: the default preset
  // with the defaults); an existing name asks whether to replace it. *id is the preset's
  // index afterwards. 1 also when the user cancels; 0 for an empty name or without memory.
  virtual int32_t CreatePreset(ZPOutputInfo* out, int32_t* id);

  // Asks for a new name of preset *id; *id follows the preset to its sorted place. 0 when
  // there is no preset *id.
  int32_t RenamePreset(int32_t* id);
  // Asks, then deletes preset *id; *id becomes the default preset's index. 0 when there is no
  // preset *id.
  int32_t DeletePreset(int32_t* id);

  // The index of the first preset of that name (ASCII case ignored); -1 for null or none.
  int32_t FindPresetID(const char* name) const;
  // The index of the first preset marked as default; 0 when none is.
  int32_t FindDefaultPreset() const;
  // Marks preset `i` as the default and only it; 0 for i < 0.
  int32_t FlagDefaultPreset(int32_t i);
  int32_t GetDefaultIndex() const { return defaultIndex_; }

  int32_t GetCount() const { return static_cast<int32_t>(presets_.size()); }
  // Null outside the list.
  ZPOutputInfo* GetPreset(int32_t i) const;

  // Reads the file into the list; 0 when no file was found.
  int32_t readPresetList();
  // Writes the list into the user's settings folder through a temporary file, so that a
  // failed write leaves the old file; shows message 6131 and answers 0 when it cannot.
  int32_t writePresetList();
  // Reads presets from the text of a preset file and adds them; a damaged text gives the
  // presets read before the damage. Answers 1.
  int32_t ReadPresetText(const char* text, int64_t length);

  // The file read (the user's copy when it exists, else the application's) and the file
  // written; empty for a list without a file.
  std::string GetReadPath() const;
  std::string GetWritePath() const;
  ZPRenderProcessDesc& GetDescriptor() const { return desc_; }

  // The list order: preset names compared without regard to ASCII case.
  static bool compareNameFunc(const ZPOutputInfo& a, const ZPOutputInfo& b);

 private:
  void Sort();
  int32_t IndexOf(const ZPOutputInfo* preset) const;

  ZPRenderProcessDesc& desc_;
  std::string fileName_;
  std::vector<std::unique_ptr<ZPOutputInfo>> presets_;
  int32_t defaultIndex_ = 0;
};
