#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "palettes/view_palette.h"
#include "platform/kwclass/job.h"
#include "render/audio.h"

struct KWAudioBuffer;
struct KWAudioClip;
struct KWNativeBitmap;
class ZPAudioWaveformGadget;
class ZPAudioMeterGadget;

// Reads `count` frames from sample `first` of the soundtrack's file into `out`, in the
// playback format; 1 when read.
using ZPAudioReadFn = std::function<int32_t(int64_t first, uint32_t* out, int64_t count)>;
// Reads `count` of the file's own frames from `first` into `out` as interleaved 16-bit pairs
// (first channel, second channel); 1 when read.
using ZPAudioShortsFn = std::function<int32_t(int64_t first, int16_t* out, int64_t count)>;

// The waveform overview: per column the largest and smallest value of each channel over an
// equal share of the file, read chunk by chunk and computed a few columns at a time.
class ZPWaveformSummary {
 public:
  // Values per column: first channel max, min; second channel max, min.
  static constexpr int32_t kValuesPerColumn = 4;

  // `columns` over `samples` samples (at 44100) of a file of `rate` frames a second, read
  // `chunk` of the file's frames at a time. Each column covers samples / columns samples; the
  // file is read at its own rate, its frames mapped to the columns' samples, since the
  // extremes need no conversion of the values.
  void Start(int32_t columns, int64_t samples, int64_t chunk, double rate = 44100.0);
  // Computes up to `count` further columns, reading the file's own frames through `read`;
  // 0 when reading failed. Reads in chunks, so a column's frames may come from two reads.
  int32_t Step(int32_t count, const ZPAudioShortsFn& read);
  bool Done() const { return next_ >= columns_; }
  int32_t Columns() const { return columns_; }
  int32_t NextColumn() const { return next_; }
  int64_t SamplesPerColumn() const { return perColumn_; }
  const std::vector<int16_t>& Values() const { return values_; }
  const int16_t* Column(int32_t column) const { return &values_[column * kValuesPerColumn]; }
  void Clear();

 private:
  int32_t columns_ = 0;
  int32_t next_ = 0;
  int64_t perColumn_ = 0;
  double rate_ = 44100.0;
  int64_t chunkLength_ = 0;
  std::vector<int16_t> chunk_;
  // File samples [chunkFirst_, chunkFirst_ + chunkFill_) are in the chunk.
  int64_t chunkFirst_ = 0;
  int64_t chunkFill_ = 0;
  std::vector<int16_t> values_;
};

// Level meters: 17 segments per channel, segment i standing for -2i dB (0 dB at the right).
inline constexpr int32_t kMeterSegments = 17;
// 20 log10(peak / 32767) with the peak at least 0.1.
double MeterLevelDb(double peak);
// 0 dark, 1 lit (the level lies above the segment's mark), 2 the held peak's segment
// (-2i < peak <= -2(i - 1)), drawn brighter when lit.
int32_t MeterSegmentState(double level, double peak, int32_t segment);
// The peak absolute values of both channels over every 8th frame of `buffer` from `from` to
// `to` (buffer indexes); when playback wrapped (to < from) the interval runs to `wrapEnd` and
// on from `wrapStart`. At least 0.1 each.
void ScanMeterPeaks(const KWAudioBuffer* buffer, int64_t from, int64_t to, int64_t wrapStart,
                    int64_t wrapEnd, double* left, double* right);

// The loaded region kept inside the file: duration = max(min(file, start + duration) - start,
// one frame), start within the file.
void ClampAudioRegion(int64_t fileSamples, int64_t frameSamples, int64_t& start,
                      int64_t& duration);

// What a press or hover on the waveform takes: the position (anywhere else), the region's
// start or its end line (within 9 columns and not within 9 of the position line). With the
// modifier 0x400 a press takes whichever of start and end lies nearer.
enum class ZPWaveformZone { kPosition, kStart, kEnd };
inline constexpr int32_t kWaveformZoneColumns = 9;
inline constexpr uint32_t kWaveformNearerEdge = 0x400;
ZPWaveformZone WaveformDragZone(int32_t column, int32_t startColumn, int32_t endColumn,
                                int32_t positionColumn, uint32_t modifiers);

// The disk preview: a ring of two halves that playback loops over; each tick refills from the
// file the half playback has just left, and the file wraps at its end.
class ZPRingFeeder {
 public:
  // A ring of 2 × `half` frames over a file of `fileSamples` samples, preview from `from`.
  // Reads the first half; 0 when that fails.
  int32_t Start(int64_t half, int64_t fileSamples, int64_t from, const ZPAudioReadFn& read);
  // Playback stands at `ringPosition` (frames since it started, or within the ring): refills
  // the half it has left, if any; 0 when reading failed.
  int32_t Tick(int64_t ringPosition, const ZPAudioReadFn& read);
  // The file sample heard at `ringPosition`.
  int64_t FilePosition(int64_t ringPosition) const;
  KWAudioBuffer* Ring() const { return ring_.get(); }
  int64_t Half() const { return half_; }
  // The half playback is in, 0 or 1.
  int32_t PlayingHalf() const { return playing_; }
  // The file sample at the start of each half.
  int64_t HalfStart(int32_t half) const { return start_[half & 1]; }

 private:
  int32_t Fill(int32_t half, int64_t from, const ZPAudioReadFn& read);

  std::unique_ptr<KWAudioBuffer> ring_;
  int64_t half_ = 0;
  int64_t fileSamples_ = 0;
  int64_t start_[2] = {0, 0};
  int32_t playing_ = 0;
};

// Draws the waveform into `bitmap` (its whole size): background, the columns of `summary`
// (pen 21845 inside the region [regionFirst, regionLast] columns, the background shaded
// lighter outside), a stereo file in two lanes, the region's lines, the centre line, a frame
// and the position line (white, grey when disabled). Without a summary only the background.
void DrawWaveform(KWNativeBitmap* bitmap, const ZPWaveformSummary* summary, int32_t stereo,
                  int32_t regionFirst, int32_t regionLast, int32_t position, int32_t enabled);
// Draws the level meters for levels and held peaks in dB into `bitmap`: the bars only (labels
// and scale are drawn around them by DrawMeterScale).
void DrawMeterBars(KWNativeBitmap* bitmap, double leftLevel, double rightLevel,
                   double leftPeak, double rightPeak);
// The meters' room around the bars: a column on the left for "L" and "R" and a row below for
// the scale, "db" and the marks 0, -8 ... -32 under their segments.
int32_t MeterLabelWidth();
int32_t MeterScaleHeight();
// The meter gadget's picture of `width` × `height`: labels, scale and the bars of the levels.
void DrawMeters(KWNativeBitmap* bitmap, double leftLevel, double rightLevel, double leftPeak,
                double rightPeak);

// The soundtrack's palette: loads, unloads and links the soundtrack, shows the file's
// properties, the waveform overview with the region and the preview position, previews the
// sound from memory or streamed from disk, shows level meters and sets the volume.
//
// The view manager owns it and docks it in the audio container (or the band's shared one).
// Main thread only: the overview runs as a platform job between events.
class ZPAudioPalette : public ZPComponentPalette, public ZPAudioWatcher, private KWCJob {
 public:
  // Gadget ids.
  enum : uint32_t {
    kGadVolume = 1,
    kGadPlay = 2,
    kGadStop = 3,
    kGadRewind = 4,
    kGadLoad = 5,
    kGadLink = 7,
    kGadWaveform = 9,
    kGadPath = 10,
    kGadMeters = 11,
    kGadUnload = 12,
    kGadInfo = 13,
    kGadPosition = 16,
    kGadRegionStart = 14,
    kGadRegionDuration = 15,
    kGadFromMemory = 17,
    // The labels beside the volume slider and the frame fields.
    kGadVolumeLabel = 20,
    kGadPositionLabel = 21,
    kGadRegionStartLabel = 22,
    kGadRegionDurationLabel = 23,
  };
  // Columns computed per run of the overview job.
  static constexpr int32_t kColumnsPerRun = 10;

  ZPAudioPalette();
  ~ZPAudioPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPAudioPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdAudio; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteAudio, 0, 0, 0, 0};
  }
  ZPViewPalettePlacement GetWindowPlacement() const override {
    return {kPaletteFloating, 2563, 0, 0, 0};
  }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }
  void Notification(uint32_t /*mask*/) override {}

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;

  // ZPAudioWatcher.
  void StopPreview() override;
  void EnableTransport(int32_t enable) override;
  void RestartWaveform() override;

  // The preview.
  void StartPreview();
  void Rewind();
  // Advances a running preview (every tick): the streamer, or the position from the platform.
  void TickPreview();
  bool PreviewRunning() const { return previewRunning_ != 0; }
  bool PreviewSuspended() const { return previewSuspended_ != 0; }
  void Suspend();
  void Resume();
  // Loads `path` into the soundtrack, stopping a preview first; 1 when loaded.
  int32_t LoadFile(const char* path);
  // Preview from the loaded region (gadget 17 on) or streamed from the file.
  void SetFromMemory(int32_t on);
  int32_t GetFromMemory() const { return fromMemory_; }
  // The "Volume" setting, 0.0 to 1.0.
  double GetVolume() const { return volume_ ? *volume_ : 1.0; }
  void SetVolume(double volume);

  // The overview: started when a file is loaded; runs as a job while the palette is shown.
  const ZPWaveformSummary& GetSummary() const { return summary_; }
  // Runs the overview to its end at once (the job does the same a few columns per run).
  void FinishWaveform();
  bool WaveformPending() const { return waveformPending_ != 0; }
  ZPRingFeeder* GetStreamer() const { return streamer_.get(); }
  // The meters' levels and held peaks (dB) as last computed.
  void GetMeterLevels(double* left, double* right, double* leftPeak, double* rightPeak) const;
  // Computes the levels from the platform's playback since the last poll.
  void PollMeters();

  // Waveform columns of the region and the position (for drawing and dragging).
  int32_t SampleToColumn(int64_t sample) const;
  int64_t ColumnToSample(int32_t column) const;
  // Pointer events of the waveform gadget, in its columns.
  void WaveformPress(int32_t column, uint32_t modifiers);
  void WaveformDrag(int32_t column);
  void WaveformRelease();
  ZPWaveformZone HoverZone(int32_t column) const;

  ZPAudioWaveformGadget* GetWaveformGadget() const { return waveform_.get(); }
  ZPAudioMeterGadget* GetMeterGadget() const { return meters_.get(); }
  // The waveform's off-screen image, drawn at the gadget's size (null before).
  KWNativeBitmap* GetWaveformBitmap() const { return waveformBitmap_; }
  // Draws the waveform image at `width` × `height` and answers it (the gadget copies it).
  KWNativeBitmap* DrawWaveformImage(int32_t width, int32_t height, int32_t enabled);
  // The overview's columns for a gadget `width` pixels wide.
  static int32_t ColumnsFor(int32_t width) { return width > 2 ? width - 2 : 0; }
  // The columns the overview uses when no gadget exists (tests, a palette never shown).
  void SetColumns(int32_t columns) { columns_ = columns; }

 private:
  int32_t JobStart(KWJob* job) override;
  int32_t JobRun(KWJob* job) override;
  int32_t JobAbort(KWJob* job) override;
  void StartWaveformJob();
  void StopWaveformJob();
  void FillInfo();
  void RedrawWaveform();
  ZPAudioShortsFn FileReader();
  void ChooseFile();
  void LinkOperator();
  void AskUnload();

  static void AppState(int32_t active, void* user);

  double* volume_ = nullptr;
  double volumeFallback_ = 1.0;
  int32_t columns_ = 0;
  KWNativeBitmap* waveformBitmap_ = nullptr;
  std::unique_ptr<ZPRingFeeder> streamer_;
  std::unique_ptr<KWAudioClip> streamClip_;
  ZPWaveformSummary summary_;
  int32_t waveformPending_ = 0;
  // The overview's own view of the file while the job runs.
  std::unique_ptr<KWAudioClip> waveformClip_;
  int32_t previewRunning_ = 0;
  int32_t previewSuspended_ = 0;
  int32_t fromMemory_ = 1;
  int32_t transportEnabled_ = 1;
  std::unique_ptr<ZPAudioWaveformGadget> waveform_;
  std::unique_ptr<ZPAudioMeterGadget> meters_;
  // Dragging on the waveform.
  int32_t dragging_ = 0;
  ZPWaveformZone dragZone_ = ZPWaveformZone::kPosition;
  int32_t restartAfterDrag_ = 0;
  // Meters.
  double level_[2] = {-1000.0, -1000.0};
  double peak_[2] = {-1000.0, -1000.0};
  int64_t lastPoll_ = -1;
  double peakSince_ = 0.0;
};
