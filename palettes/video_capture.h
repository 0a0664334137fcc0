#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "platform/ui/palette.h"
#include "platform/media/audio_input.h"
#include "platform/media/video_capture.h"
#include "render/capture_device.h"

struct KWBitmap;
struct KWNativeBitmap;
class KWCApplication;
class CDQuickTimeVideoCapture;
class zpVideoCaptureDialog;
class ZPOperator;

// The video settings chosen for this run (kept until the application exits, never stored):
// which node, pixel format, size and rate. Empty or 0 fields take the device's own.
struct ZPCaptureVideoSettings {
  std::string node;
  uint32_t fourcc = 0;
  int32_t width = 0;
  int32_t height = 0;
  double rate = 0.0;
};
// The sound settings of the run: the input device by name (empty: the default input).
struct ZPCaptureSoundSettings {
  std::string input;
};
ZPCaptureVideoSettings& CaptureVideoSettingsZP();
ZPCaptureSoundSettings& CaptureSoundSettingsZP();

// The video settings dialog of the capture dialog: the capture node, then its pixel format,
// frame size and rate, each list the device's own for the choices above it. DoModal answers 1
// when confirmed; Chosen then holds the settings.
class zpCaptureVideoSettingsDialog : public KWCDialog {
 public:
  static constexpr uint32_t kNode = 10;
  static constexpr uint32_t kFormat = 11;
  static constexpr uint32_t kSize = 12;
  static constexpr uint32_t kRate = 13;

  explicit zpCaptureVideoSettingsDialog(const ZPCaptureVideoSettings& current);
  const char* GetName() const override { return title_.c_str(); }
  void BuildUI(int32_t x, int32_t y) override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  const ZPCaptureVideoSettings& Chosen() const { return chosen_; }

  // What the lists offer.
  const std::vector<std::string>& Nodes() const { return nodes_; }
  const std::vector<uint32_t>& Formats() const { return formats_; }
  const std::vector<KWCaptureSize>& Sizes() const { return sizes_; }
  const std::vector<double>& Rates() const { return rates_; }

 private:
  // Reads the chosen node's lists, keeping each choice that the device still offers and
  // taking its first entry otherwise; `from` is the first list read again (kNode: all).
  void Probe(uint32_t from);
  // Shows the lists and the choices in the gadgets of the current palette.
  void ShowLists();

  std::string title_;
  ZPCaptureVideoSettings chosen_;
  std::vector<std::string> nodes_;
  std::vector<uint32_t> formats_;
  std::vector<KWCaptureSize> sizes_;
  std::vector<double> rates_;
};

// The sound settings dialog: the input device recordings hear, the default input first.
class zpCaptureSoundSettingsDialog : public KWCDialog {
 public:
  static constexpr uint32_t kInput = 10;

  explicit zpCaptureSoundSettingsDialog(const ZPCaptureSoundSettings& current);
  const char* GetName() const override { return title_.c_str(); }
  void BuildUI(int32_t x, int32_t y) override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  const ZPCaptureSoundSettings& Chosen() const { return chosen_; }
  // The devices offered after the default input.
  const std::vector<std::string>& Inputs() const { return inputs_; }

 private:
  std::string title_;
  ZPCaptureSoundSettings chosen_;
  std::vector<std::string> inputs_;
};

// The built-in capture device kind: V4L2 video through platform/media's capture layer.
class CDQuickTimeVideoDesc : public ZPCaptureDeviceDesc {
 public:
  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "QuickTimeVideoDesc"; }
  ZPCaptureDevice* CreateCaptureDevice() override;
  // "V4L2 Video".
  const char* GetDeviceName() override;
};

// The built-in capture device: one modal dialog with a live preview, record and pause, the
// channel switches and settings, and the output file; a stopped recording is imported into
// the workspace as a footage operator.
//
// Main thread only.
class CDQuickTimeVideoCapture : public ZPCaptureDevice, public ZPClassInfo {
 public:
  // Gadgets of the capture dialog.
  static constexpr uint32_t kPreview = 1;
  static constexpr uint32_t kRecord = 2;
  static constexpr uint32_t kPause = 3;
  static constexpr uint32_t kDone = 4;
  static constexpr uint32_t kVideo = 5;
  static constexpr uint32_t kSound = 6;
  static constexpr uint32_t kChooseFile = 7;
  static constexpr uint32_t kFileText = 8;
  static constexpr uint32_t kVideoSettings = 9;
  static constexpr uint32_t kSoundSettings = 10;
  static constexpr uint32_t kImport = 11;

  CDQuickTimeVideoCapture();
  ~CDQuickTimeVideoCapture() override;

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ZPQuickTimeVideoCapture"; }

  // Runs the capture dialog; answers 0.
  int32_t Capture() override;

  // The preview size for a source: halved while wider than 800, then while taller than 600.
  static void PreviewSize(int32_t sourceWidth, int32_t sourceHeight, int32_t* width,
                          int32_t* height);
  // The source size under the run's video settings; 720 × 486 when it cannot be measured.
  static void MeasureSource(int32_t* width, int32_t* height);

  // The open dialog while Capture runs (null otherwise).
  zpVideoCaptureDialog* GetDialog() const { return dialog_.get(); }
  int32_t GetPreviewWidth() const { return previewWidth_; }
  int32_t GetPreviewHeight() const { return previewHeight_; }
  // The preview area's display bitmap: the latest frame.
  const KWNativeBitmap* GetPreviewBitmap() const { return preview_; }
  bool IsRecording() const { return recording_; }
  bool IsPaused() const { return paused_; }
  // Sound frames of the recording so far (0 without a sound track).
  int64_t RecordedSoundFrames() const { return recorder_.SoundFrames(); }
  int32_t RecordedFrames() const { return recorder_.FramesWritten(); }
  bool IsPreviewing() const { return capture_.IsStreaming(); }
  const std::string& GetCaptureFile() const { return captureFile_; }
  // Replaces the capture file (a native path) and sets the output up again.
  void SetCaptureFile(const std::string& path);

  // The dialog's preview area was made / is going.
  void SetUpPreview();
  void TearDownPreview();
  // One idle turn: takes the newest frame into the preview, and it and the sound heard since
  // the last turn into the recording.
  void Idle();
  // Gadget events of the dialog; 1 when handled.
  int32_t DialogEvent(uint32_t id);
  // A key of the dialog; 1 when it closed the dialog or stopped a recording.
  int32_t DialogKey(int32_t key, uint32_t modifiers);
  // Applies new video settings; a new source size closes the dialog to rebuild it.
  void SetVideoSettings(const ZPCaptureVideoSettings& settings);
  // The settings dialogs of buttons 9 and 10: what they confirm becomes the run's settings.
  void ChooseVideoSettings();
  void ChooseSoundSettings();

  // The settings ("CaptureAudio", "CaptureVideo", "ImportIntoWS", "CaptureDirectory").
  int32_t& CaptureAudio() { return *captureAudio_; }
  int32_t& CaptureVideo() { return *captureVideo_; }
  int32_t& ImportIntoWS() { return *importIntoWS_; }
  char* CaptureDirectory() { return captureDirectory_; }

 private:
  void StartRecording();
  void StopRecording();
  // Pausing holds the preview and the recording's clock: no frame is taken and the sound
  // input stops listening, so the recording goes on after the pause without a gap.
  void SetPaused(bool paused);
  // Moves what the sound input heard into the recording: silence while the sound switch is
  // off, so that sound and pictures stay in step.
  void TakeSound();
  // Adds the latest picture again until the pictures cover the sound heard; false when
  // writing failed.
  bool KeepInStepWithSound();
  // Shows why the device stopped and stops preview and recording.
  void DeviceGone();
  void ImportRecording();
  void ChooseFile();
  void TypeFile();
  void RefreshFileAndRecord();
  bool OpenPreviewDevice();

  std::unique_ptr<zpVideoCaptureDialog> dialog_;
  class IdleJob;
  std::unique_ptr<IdleJob> idle_;
  KWVideoCapture capture_;
  KWCaptureRecorder recorder_;
  // The sound input of a recording with sound, listening while recording and not paused.
  std::unique_ptr<KWAudioInput> input_;
  KWBitmap* frame_ = nullptr;
  KWNativeBitmap* preview_ = nullptr;
  bool recording_ = false;
  bool paused_ = false;
  bool rebuild_ = false;
  std::string captureFile_;
  int32_t sourceWidth_ = 0;
  int32_t sourceHeight_ = 0;
  int32_t previewWidth_ = 0;
  int32_t previewHeight_ = 0;
  int32_t* captureAudio_ = nullptr;
  int32_t* captureVideo_ = nullptr;
  int32_t* importIntoWS_ = nullptr;
  char* captureDirectory_ = nullptr;
  int32_t ownInts_[3] = {1, 1, 1};
  char ownDirectory_[512] = {};
};

// Tells the capture device which operator it imported last (tests and the host's menus).
ZPOperator* LastCaptureImportZP();
