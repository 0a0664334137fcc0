#pragma once

#include <cstdint>
#include <string>

#include "platform/kw/key_section.h"
#include "platform/kwclass/hook.h"
#include "platform/media/clip.h"
#include "platform/ui/palette.h"

class KWCApplication;
class ZPClipGenerator;
class ZPOutputInfo;
struct KWEvent;

// The modal dialog in which the user sets up where and how a clip generator writes its output
// (format, depth, size, clip mode, file), starts the generation, watches its progress and
// stops it. It edits a ZPOutputInfo; derived dialogs add gadgets and choose the groups. Its
// keys come from the section "RenderProcess" of "Host.key". Main thread only.
class ZPOutputSettingsDlg : public KWCDialog {
 public:
  // Gadgets.
  static constexpr uint32_t kFormatGroup = 200;
  static constexpr uint32_t kProgressGroup = 202;
  static constexpr uint32_t kButtonGroup = 203;
  static constexpr uint32_t kFormatLabel = 302;
  static constexpr uint32_t kFormatOptions = 303;
  static constexpr uint32_t kOperatorOptions = 306;
  static constexpr uint32_t kSizeLabel = 307;
  static constexpr uint32_t kSizePreset = 308;
  static constexpr uint32_t kCustomWidth = 309;
  static constexpr uint32_t kCustomHeight = 310;
  static constexpr uint32_t kWidthText = 311;
  static constexpr uint32_t kHeightText = 312;
  static constexpr uint32_t kAspectLock = 313;
  static constexpr uint32_t kDepthLabel = 314;
  static constexpr uint32_t kDepth = 315;
  static constexpr uint32_t kDepthText = 316;
  // The compression level of formats that take one: "Default", then 0 to 9.
  static constexpr uint32_t kCompressionLabel = 317;
  static constexpr uint32_t kCompression = 318;
  static constexpr uint32_t kModeLabel = 320;
  static constexpr uint32_t kBrowse = 325;
  static constexpr uint32_t kOutputFile = 326;
  static constexpr uint32_t kFrameText = 330;
  static constexpr uint32_t kTimeText = 331;
  static constexpr uint32_t kProgressBar = 332;
  static constexpr uint32_t kFormat = 403;
  static constexpr uint32_t kMode0 = 405;
  static constexpr uint32_t kMode1 = 406;
  static constexpr uint32_t kMode2 = 407;
  static constexpr uint32_t kModeValue0 = 408;
  static constexpr uint32_t kModeValue1 = 409;
  static constexpr uint32_t kProcessButton = 32101;
  static constexpr uint32_t kCloseButton = 32102;
  // Groups of BuildVideoFormat.
  static constexpr uint32_t kBuildMode = 0x1;
  static constexpr uint32_t kBuildSize = 0x10;
  static constexpr uint32_t kBuildDepth = 0x20;
  // Commands of the key section.
  static constexpr uint32_t kActionProcess = 100;
  static constexpr uint32_t kActionStopCancel = 101;
  static constexpr uint32_t kActionStop = 102;

  ZPOutputSettingsDlg(KWCApplication* app, uint32_t titleId, ZPClipGenerator* generator);
  ~ZPOutputSettingsDlg() override;

  void UpdateOutputInfoPtr(ZPOutputInfo* info) { info_ = info; }
  ZPOutputInfo* GetOutputInfo() const { return info_; }
  int32_t processInProgress() const { return running_; }
  void SetAutoClose(int32_t on) { autoClose_ = on; }

  // The progress bar's end and position, and the texts of the progress group.
  void SetCurProgBarInfo(int32_t end, int32_t position);
  int32_t GetProgBarEnd() const { return barEnd_; }
  int32_t GetProgBarPosition() const { return barPosition_; }
  void SetCurFrameInfo(double rate, int32_t frame, int32_t position, int32_t end);
  const std::string& GetCurProgFrame() const { return frameText_; }
  // Milliseconds left; -1 shows none.
  void SetCurTimeInfo(int32_t milliseconds);
  const std::string& GetCurTimeText() const { return timeText_; }

  // The file shown for `spec`: its path, `fallback` without one; cut to `width` characters
  // (from the front, keeping the name) unless 0.
  static std::string FileSpecToString(const char* spec, const char* fallback, int32_t width);
  // Removes, in place, every character that is not printable and every one of \ / : * ? " < > |.
  static void ValidateFilename(char* name);
  // Asks for the output file; a chosen format is applied and the folder joins the render
  // folders. 1 when a file was chosen.
  int32_t BrowseOutputFile(ZPOutputInfo* info);
  // Text typed into the output file field: a bare name goes into the host's render folder
  // (the program's without one); a path whose folder does not exist says so and asks again.
  void TypeOutputFile(const std::string& text);

  // KWCDialog.
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnAction(KWPaletteEvent* event) override;
  int32_t OnKey(KWPaletteEvent* event) override;
  // Return starts the render.
  uint32_t GetDefaultGadget() const override { return kProcessButton; }
  int32_t OnOk() override;
  int32_t OnCancel() override;

  // The generator's hooks.
  virtual void UpdateStatistics(KWCHook* hook);
  virtual void ProcessDone(KWCHook* hook);
  // Runs an action id as the key section would (100 to 102).
  int32_t RunAction(uint32_t id);
  // The user asked to quit: while a run goes on, asks whether to stop it ("Stop and Quit") or
  // go on ("Continue", also Escape). Stopped, or idle, the dialog closes and 1 answers that the
  // application may quit; the frames written so far stay. 0 when the user goes on.
  int32_t StopForQuit();

 protected:
  virtual void BuildVideoFormat(uint32_t flags);
  virtual void BuildProgressBar();
  // Answers the clip's export properties.
  virtual uint32_t UpdateVideoFormat(ZPOutputInfo* info);
  virtual void UpdateFrameSize(ZPOutputInfo* info);
  virtual void UpdateOutputFile(ZPOutputInfo* info);
  virtual void UpdateProgressBar(ZPOutputInfo* info);

  ZPClipGenerator* GetGenerator() const { return generator_; }
  // The groups BuildVideoFormat builds (kBuild* bits); set before the dialog opens.
  void SetBuildFlags(uint32_t flags) { buildFlags_ = flags; }

 private:
  static void ActionFuncBridge(KWEvent* event, void* user);
  bool VideoRendered() const;
  // Sets a gadget's state, text, label or enabling while the palette is open or being built.
  KWPalette* Window() const;

  ZPOutputInfo* info_ = nullptr;
  KWClip spare_;
  ZPClipGenerator* generator_;
  int32_t autoClose_ = 1;
  int32_t running_ = 0;
  int32_t barEnd_ = 0;
  int32_t barPosition_ = 0;
  std::string frameText_;
  std::string timeText_;
  uint32_t buildFlags_ = kBuildSize;
  KWCObserver<ZPOutputSettingsDlg> doneObserver_;
  KWCObserver<ZPOutputSettingsDlg> statsObserver_;
  // The section's dialog before this one (the section is shared by every instance).
  void* previousUser_ = nullptr;
};

// The key section "RenderProcess" of "Host.key", bound on first use.
KWKeySection* GetRenderProcessKeySectionZP();
