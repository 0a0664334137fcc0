#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "palettes/view_palette.h"

class ZPChannelFolder;
class ZPRouteDesc;
class ZPSimpleOperator;
struct KWNativeBitmap;

// The set-up strip beside an effect operator's parameter palettes, in the additional-controls
// container: a small rendered preview of the operator's result, buttons for about, reset,
// remove, enable, export and import of the operator's settings (".vos" files), an optional
// options button, and the operator's five snapshot slots with their store toggle. Operator
// plug-ins add it among their palettes; it works on ZPSimpleOperators and does nothing for
// other operators.
//
// Main thread only; the preview renders synchronously on it.
class ZPAdditionalPalette : public ZPViewPalette {
 public:
  // Gadget ids.
  static constexpr uint32_t kAbout = 5000;
  static constexpr uint32_t kReset = 5001;
  static constexpr uint32_t kRemove = 5002;
  static constexpr uint32_t kEnable = 5003;
  static constexpr uint32_t kExport = 5004;
  static constexpr uint32_t kImport = 5005;
  static constexpr uint32_t kPreview = 5006;
  static constexpr uint32_t kOptions = 5007;
  static constexpr uint32_t kStore = 5008;
  static constexpr uint32_t kFirstSlot = 5009;
  static constexpr uint32_t kLastSlot = 5013;
  static constexpr int32_t kPreviewWidth = 128;
  static constexpr int32_t kPreviewHeight = 96;

  ZPAdditionalPalette(ZPRouteDesc* route, int32_t hasOptions);
  ~ZPAdditionalPalette() override;

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteAdditionalControls, 0, 0, 0, 0};
  }
  void DestroyUI() override;
  void Notification(uint32_t mask) override;
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "AdditionalPalette"; }
  // The title a user reads on the strip's window and its tab.
  const char* GetName() const override;

  virtual void OnAbout();
  virtual void OnEnable(int32_t state);
  virtual void OnExport();
  virtual void OnImport();
  virtual void OnOptions() {}
  virtual void OnRemove();
  virtual void OnReset();
  virtual void OnSnapShot(uint32_t id);
  virtual void OnStore();
  virtual void BuildPreviewGadget(uint16_t id, int16_t flags);
  virtual void UpdatePreview();

  int32_t HasOptions() const { return hasOptions_; }
  // What the preview shows (null before the first render that gave a bitmap).
  const KWNativeBitmap* GetPreviewBitmap() const { return preview_; }
  // The about message of `op` as OnAbout shows it.
  static std::string AboutText(const ZPSimpleOperator* op);

 protected:
  void SetHasOptions(int32_t hasOptions) { hasOptions_ = hasOptions ? 1 : 0; }
  // Writes the operator's settings of `folder` into a ".vos" file the user names; 1 when
  // written. A failure shows its message and leaves an existing file as it was.
  int32_t Export(ZPSimpleOperator* op, ZPChannelFolder* folder) const;
  // Reads a ".vos" file the user names into the operator as one undo step; 1 when a file was
  // read (its errors are in the script log).
  int32_t Import(ZPSimpleOperator* op, ZPChannelFolder* folder) const;

  // The route's operator when it is a simple operator, else null.
  ZPSimpleOperator* SimpleOperator() const;

 private:
  int32_t EnableGadgetState() const;

  int32_t hasOptions_ = 0;
  KWNativeBitmap* preview_ = nullptr;
  // Cleared by the destructor: OnGadget learns through it that an action (Remove) deleted the
  // palette with its operator, and touches nothing more.
  std::shared_ptr<bool> alive_;
};

// Reads and writes operator set-up files without a dialog: the engine under the palette's
// Export and Import, also used by the fuzz target and tests. Scrambling is off during both
// and restored after.
namespace ZPEffectSetup {
// 1 when the whole file was written and replaced `path`; 0 leaves an existing file untouched
// (the message says why).
int32_t WriteFile(ZPSimpleOperator* op, ZPChannelFolder* folder, const char* path);
// Runs `path` on the operator as one undo step (string 5942): only "ScriptInfo", the
// operator's own commands and channel lines run, the rest is skipped with a warning, and the
// operator's class must be named before any of its commands. 1 when the file was read.
int32_t ReadFile(ZPSimpleOperator* op, ZPChannelFolder* folder, const char* path);
}  // namespace ZPEffectSetup
