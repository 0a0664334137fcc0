/*
 * Presents the soundtrack in a palette: its file, the region of it in use, a waveform, level
 * meters and a preview player. Gadget events arrive in EventHandler, which changes the shared
 * soundtrack object or the preview state and then refreshes the gadgets. A job with its own clip
 * summarises the waveform some columns at a time. The preview plays the region from memory or
 * streams the file through a ring of two halves, which the periodic tick must keep filled.
 * Positions and regions are counted in samples at kRate, while the number fields show frames.
 */
#include "palettes/audio_palette.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/persistent.h"
#include "core/services.h"
#include "document/route_desc.h"
#include "palettes/custom_gadgets.h"
#include "palettes/host_palette_name.h"
#include "palettes/operator_picker.h"
#include "platform/kw/clock.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/timecode.h"
#include "platform/kw/user_message.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "platform/ui/app_state.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/file_request.h"
#include "render/global_cache_manager.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"

namespace {

constexpr uint32_t kStrAudioName = 5388;
constexpr uint32_t kStrVolume = 5389;
constexpr uint32_t kStrLoad = 5390;
constexpr uint32_t kStrUnload = 5391;
constexpr uint32_t kStrLink = 5392;
constexpr uint32_t kStrFromMemory = 5393;
constexpr uint32_t kStrRegionStart = 5394;
constexpr uint32_t kStrRegionDuration = 5395;
constexpr uint32_t kStrChooseFile = 5397;
constexpr uint32_t kStrAskUnload = 5398;
constexpr uint32_t kStrLoaded = 5399;
constexpr uint32_t kStrLinkedTo = 5400;
constexpr uint32_t kStrRate = 5401;
constexpr uint32_t kStrFormat = 5402;
constexpr uint32_t kStrStereo = 5403;
constexpr uint32_t kStrMono = 5404;
constexpr uint32_t kStrType = 5405;
constexpr uint32_t kStrFileSize = 5406;
constexpr uint32_t kStrDuration = 5407;
constexpr uint32_t kStrPosition = 5387;
constexpr uint32_t kStrLoadTip = 5386;
constexpr uint32_t kStrGroupTitle = 1541;
constexpr int32_t kImportLruSet = 1;
constexpr uint32_t kRecentCount = 10;
constexpr int32_t kRate = ZPAudio::kRate;
// The cursor shown over a region line.
constexpr uint32_t kRegionCursor = 1010;

// Waveform colours.
constexpr uint32_t kWaveBackground = 0xff000001u;
constexpr uint32_t kWaveInside = 21845u;  // 0x005555
constexpr uint32_t kWaveLine = 0x000000u;
constexpr uint32_t kWavePosition = 0xffffffu;
constexpr uint32_t kWavePositionDisabled = 0x888888u;

// Meter colours: lit and peak, for segments 6 to 16, 2 to 5, 0 and 1.
constexpr uint32_t kMeterGreen = 0x55dd1fu;
constexpr uint32_t kMeterYellow = 0xdddd00u;
constexpr uint32_t kMeterRed = 0xdd0000u;
constexpr uint32_t kMeterGreenPeak = 0x88ff44u;
constexpr uint32_t kMeterYellowPeak = 0xffff44u;
constexpr uint32_t kMeterRedPeak = 0xff4444u;
constexpr uint32_t kMeterDark = 0x000000u;

std::string Text(uint32_t id) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

ZPAudio* Soundtrack() { return AudioZP(); }

// Maps any index into 0 .. length - 1. The remainder of a negative number is negative or zero in
// C++, so length is added: -3 with a length of 10 gives 7. A length of 0 or less gives 0 instead
// of a division by zero.
int64_t Wrap(int64_t value, int64_t length) {
  if (length <= 0) return 0;
  value %= length;
  return value < 0 ? value + length : value;
}

}  // namespace

// --- The overview --------------------------------------------------------------------------

void ZPWaveformSummary::Start(int32_t columns, int64_t samples, int64_t chunk, double rate) {
  columns_ = std::max(columns, 0);
  next_ = 0;
  // Whole samples per column: 1000 samples over 300 columns give 3, so the columns cover 900
  // samples and the last 100 are not scanned. With fewer samples than columns this is 0 and Step
  // stores silent columns.
  perColumn_ = columns_ > 0 ? samples / columns_ : 0;
  rate_ = rate > 0.0 && std::isfinite(rate) ? rate : static_cast<double>(kRate);
  chunkLength_ = std::max<int64_t>(chunk, 1);
  chunk_.clear();
  // Describes an empty window of the file, so the first Step has to read.
  chunkFirst_ = 0;
  chunkFill_ = 0;
  values_.assign(static_cast<size_t>(columns_) * kValuesPerColumn, 0);
}

void ZPWaveformSummary::Clear() {
  columns_ = 0;
  next_ = 0;
  perColumn_ = 0;
  chunk_.clear();
  // clear() alone keeps the capacity; this asks for the chunk's memory to be given back as well.
  chunk_.shrink_to_fit();
  values_.clear();
}

namespace {

// The extremes of `n` interleaved pairs into out[4] (first channel max, min, second max, min).
// SSE2 is part of every x86-64 processor: eight values a step, the pairs' order kept in the
// lanes (even lanes the first channel); the plain loop is the reference and the fallback.
void PairExtremes(const int16_t* p, int64_t n, int32_t out[4]) {
  const int64_t m = 2 * n;
  int64_t k = 0;
  int32_t mx[2] = {-32768, -32768};
  int32_t mn[2] = {32767, 32767};
#if defined(__SSE2__)
  __m128i vmax = _mm_set1_epi16(-32768);
  __m128i vmin = _mm_set1_epi16(32767);
  // Four independent pairs of running extremes over 32 values a step: one pair alone would
  // wait a cycle for each max and min before the next, the loads being far quicker.
  {
    __m128i max1 = vmax, max2 = vmax, max3 = vmax;
    __m128i min1 = vmin, min2 = vmin, min3 = vmin;
    // For 21 pairs m is 42: one step here takes 32 values, one step of the next loop 8, and the
    // plain loop the last 2.
    for (; k + 32 <= m; k += 32) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 8));
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16));
      const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 24));
      vmax = _mm_max_epi16(vmax, v0);
      vmin = _mm_min_epi16(vmin, v0);
      max1 = _mm_max_epi16(max1, v1);
      min1 = _mm_min_epi16(min1, v1);
      max2 = _mm_max_epi16(max2, v2);
      min2 = _mm_min_epi16(min2, v2);
      max3 = _mm_max_epi16(max3, v3);
      min3 = _mm_min_epi16(min3, v3);
    }
    vmax = _mm_max_epi16(_mm_max_epi16(vmax, max1), _mm_max_epi16(max2, max3));
    vmin = _mm_min_epi16(_mm_min_epi16(vmin, min1), _mm_min_epi16(min2, min3));
  }
  for (; k + 8 <= m; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    vmax = _mm_max_epi16(vmax, v);
    vmin = _mm_min_epi16(vmin, v);
  }
  alignas(16) int16_t lanesMax[8];
  alignas(16) int16_t lanesMin[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanesMax), vmax);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanesMin), vmin);
  for (int j = 0; j < 8; ++j) {
    // j & 1 picks the channel because k has moved in steps of 32 and 8 only, so each vector began
    // with a value of the first channel.
    mx[j & 1] = std::max<int32_t>(mx[j & 1], lanesMax[j]);
    mn[j & 1] = std::min<int32_t>(mn[j & 1], lanesMin[j]);
  }
#endif
  for (; k < m; ++k) {
    mx[k & 1] = std::max<int32_t>(mx[k & 1], p[k]);
    mn[k & 1] = std::min<int32_t>(mn[k & 1], p[k]);
  }
  // Merged with what out already holds, so Step can build one column from several chunks. With n =
  // 0 out comes back unchanged.
  out[0] = std::max(out[0], mx[0]);
  out[1] = std::min(out[1], mn[0]);
  out[2] = std::max(out[2], mx[1]);
  out[3] = std::min(out[3], mn[1]);
}

}  // namespace

// Builds up to `count` more columns, going on from next_, so a caller repeats the call until
// Done(). Returns 0 when a read fails, with next_ still on the column that could not be finished.
int32_t ZPWaveformSummary::Step(int32_t count, const ZPAudioShortsFn& read) {
  // Two shorts a frame, allocated on first use and released once the last column is built.
  if (chunk_.empty() && columns_ > 0) chunk_.resize(static_cast<size_t>(chunkLength_) * 2);
  // The file's frames of a column: its samples at 44100 mapped to the file's rate.
  const double ratio = rate_ / kRate;
  // Both edges of a column go through this one rounding, so the end of a column is the start of
  // the next and no frame between them is missed or counted twice. At a file rate of 22050 the
  // ratio is 0.5 and sample 1001 maps to frame 500.
  auto frameOf = [&](int64_t sample) {
    return static_cast<int64_t>(std::floor(static_cast<double>(sample) * ratio));
  };
  for (int32_t done = 0; done < count && next_ < columns_; ++done, ++next_) {
    int16_t* out = &values_[static_cast<size_t>(next_) * kValuesPerColumn];
    int32_t extremes[4] = {-32768, 32767, -32768, 32767};
    int64_t frame = frameOf(next_ * perColumn_);
    const int64_t end = frameOf((next_ + 1) * perColumn_);
    // No frame falls into this column. It is stored as zeros because the untouched starting
    // extremes, maximum -32768 and minimum 32767, would be drawn as a line of full height.
    if (frame >= end) {
      out[0] = out[1] = out[2] = out[3] = 0;
      continue;
    }
    while (frame < end) {
      // The chunk stays loaded between columns and between calls, so neighbouring columns share
      // one read.
      if (frame < chunkFirst_ || frame >= chunkFirst_ + chunkFill_) {
        // A full chunk is asked for even where less of the file is left, so the reader has to
        // accept a count that runs past the end.
        if (!read(frame, chunk_.data(), chunkLength_)) return 0;
        chunkFirst_ = frame;
        chunkFill_ = chunkLength_;
      }
      const int64_t stop = std::min(end, chunkFirst_ + chunkFill_);
      // The chunk's first pair is frame chunkFirst_, hence the subtraction. A column that crosses
      // the end of the chunk takes another turn of the loop with the next one.
      PairExtremes(chunk_.data() + 2 * (frame - chunkFirst_), stop - frame, extremes);
      frame = stop;
    }
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int16_t>(extremes[i]);
  }
  if (Done()) {
    chunk_.clear();
    chunk_.shrink_to_fit();
  }
  return 1;
}

// --- Meters ----------------------------------------------------------------------------------

double MeterLevelDb(double peak) {
  // Written as a negated comparison so that NaN is caught too. The floor keeps the logarithm
  // finite: 0.1 gives about -110 dB, 16384 about -6 dB and 32767 gives 0 dB.
  if (!(peak >= 0.1)) peak = 0.1;
  return 20.0 * std::log10(peak * (1.0 / 32767.0));
}

int32_t MeterSegmentState(double level, double peak, int32_t segment) {
  // Segments count downwards in steps of 2 dB. A level of -5 lights segment 3, whose mark is -6,
  // and those after it, and leaves segment 2 at -4 dark.
  const double mark = -2.0 * segment;
  if (!(level > mark)) return 0;
  // The band is open below and closed above, so a peak belongs to one segment at most: -5 and -4
  // both fall into segment 3.
  const bool peakHere = mark < peak && peak <= mark + 2.0;
  return peakHere ? 2 : 1;
}

void ScanMeterPeaks(const KWAudioBuffer* buffer, int64_t from, int64_t to, int64_t wrapStart,
                    int64_t wrapEnd, double* left, double* right) {
  int32_t peak[2] = {0, 0};
  auto scan = [&](int64_t a, int64_t b) {
    if (!buffer) return;
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, buffer->Length());
    // Looks at one frame in eight, so 8000 frames cost 1000 reads and a short peak between them
    // can go unseen.
    for (int64_t k = a; k < b; k += 8) {
      const uint32_t f = buffer->frames[static_cast<size_t>(k)];
      // The left channel is in the high 16 bits, the right in the low. The cast to int16_t
      // restores the sign of each half, and in 32 bits the absolute value of -32768 fits.
      peak[0] = std::max(peak[0], std::abs(static_cast<int32_t>(static_cast<int16_t>(f >> 16))));
      peak[1] = std::max(peak[1], std::abs(static_cast<int32_t>(static_cast<int16_t>(f & 0xffff))));
    }
  };
  // An end before the start means that playback has looped: from 900 to 100 in a region of 0 ..
  // 1000 scans 900 .. 1000 and then 0 .. 100.
  if (to >= from) {
    scan(from, to);
  } else {
    scan(from, wrapEnd);
    scan(wrapStart, to);
  }
  // The same floor as in MeterLevelDb; it is also the answer for a null buffer or an empty range.
  if (left) *left = std::max(0.1, static_cast<double>(peak[0]));
  if (right) *right = std::max(0.1, static_cast<double>(peak[1]));
}

void ClampAudioRegion(int64_t fileSamples, int64_t frameSamples, int64_t& start,
                      int64_t& duration) {
  // Corrected first, because the duration is cut against the corrected start.
  start = std::clamp<int64_t>(start, 0, std::max<int64_t>(fileSamples - 1, 0));
  // With 1000 samples, a start of 900 and a duration of 300, the duration becomes 100. The minimum
  // of one frame is applied last and so wins over the end of the file.
  duration = std::max(std::min(fileSamples, start + duration) - start, frameSamples);
}

ZPWaveformZone WaveformDragZone(int32_t column, int32_t startColumn, int32_t endColumn,
                                int32_t positionColumn, uint32_t modifiers) {
  // With the modifier the position line is out of play and the distance does not matter; a tie
  // goes to the start.
  if (modifiers & kWaveformNearerEdge)
    return std::abs(column - startColumn) <= std::abs(column - endColumn) ? ZPWaveformZone::kStart
                                                                          : ZPWaveformZone::kEnd;
  // The order of the tests settles overlaps: the position line wins over both region lines, and
  // the start over the end.
  if (std::abs(column - positionColumn) < kWaveformZoneColumns) return ZPWaveformZone::kPosition;
  if (std::abs(column - startColumn) < kWaveformZoneColumns) return ZPWaveformZone::kStart;
  if (std::abs(column - endColumn) < kWaveformZoneColumns) return ZPWaveformZone::kEnd;
  return ZPWaveformZone::kPosition;
}

// --- The disk preview's ring -------------------------------------------------------------------

int32_t ZPRingFeeder::Fill(int32_t half, int64_t from, const ZPAudioReadFn& read) {
  uint32_t* out = ring_->frames.data() + half * half_;
  int64_t done = 0;
  int64_t at = Wrap(from, fileSamples_);
  // The file wraps at its end: the preview loops it.
  while (done < half_) {
    // A run stops at the end of the half or of the file, whichever is nearer. With 100 samples,
    // halves of 60 and a start at 80 it copies 20, wraps to 0 and copies 40. A file shorter than a
    // half goes round several times.
    const int64_t run = std::min(half_ - done, fileSamples_ - at);
    if (run <= 0 || !read(at, out + done, run)) return 0;
    done += run;
    at = Wrap(at + run, fileSamples_);
  }
  // Recorded once the copy has succeeded; Tick and FilePosition translate ring positions into file
  // positions through it.
  start_[half] = Wrap(from, fileSamples_);
  return 1;
}

int32_t ZPRingFeeder::Start(int64_t half, int64_t fileSamples, int64_t from,
                            const ZPAudioReadFn& read) {
  if (half <= 0 || fileSamples <= 0) return 0;
  half_ = half;
  fileSamples_ = fileSamples;
  ring_ = AllocAudioBufferKW(2 * half);
  if (ZPGlobalCacheManager* caches = ZPGlobalCacheManager::GetInstance()) caches->CheckCacheSize();
  if (!ring_) return 0;
  playing_ = 0;
  // Both halves: playback must not start into a half that waits for its first refill.
  return Fill(0, from, read) && Fill(1, from + half, read);
}

int32_t ZPRingFeeder::Tick(int64_t ringPosition, const ZPAudioReadFn& read) {
  if (!ring_) return 0;
  // Calls must come more often than a half takes to play. If the ring went right round between two
  // calls it would look unmoved, and neither half would be refilled.
  const int32_t now = static_cast<int32_t>(Wrap(ringPosition, 2 * half_) / half_);
  if (now == playing_) return 1;
  // With halves of 100 and the ring at 120, `now` is 1, so half 0 was left and is refilled from
  // start_[1] + 100.
  const int32_t left = playing_;
  playing_ = now;
  // The half just left follows the one now playing.
  return Fill(left, start_[now] + half_, read);
}

int64_t ZPRingFeeder::FilePosition(int64_t ringPosition) const {
  if (!ring_) return 0;
  const int64_t r = Wrap(ringPosition, 2 * half_);
  const int32_t h = static_cast<int32_t>(r / half_);
  // With halves of 100 and start_[1] at 300, ring position 130 is file sample 330. The wrap covers
  // a half that runs over the end of the file.
  return Wrap(start_[h] + r - h * half_, fileSamples_);
}

// --- Drawing ---------------------------------------------------------------------------------

void DrawWaveform(KWNativeBitmap* bitmap, const ZPWaveformSummary* summary, int32_t stereo,
                  int32_t regionFirst, int32_t regionLast, int32_t position, int32_t enabled) {
  if (!bitmap) return;
  KWCDrawInfo draw(bitmap);
  const int32_t width = draw.GetWidth();
  const int32_t height = draw.GetHeight();
  const uint32_t background = ResolveColorKW(kWaveBackground);
  draw.FillRect(0, 0, width, height, background);
  if (!summary || summary->Columns() <= 0) return;
  const uint32_t outside = ShadeColorKW(background, 1.3);
  // Limited to the columns already built, so a summary in progress shows as a waveform growing
  // from the left.
  const int32_t columns = std::min(summary->Columns(), summary->NextColumn());
  // The 10 rows held back leave 5 free above and 5 below: at a height of 100 a mono sample of
  // 32767 reaches 45 rows from the centre.
  const double scale = (height - 10) / 65536.0;
  const int32_t centres[2] = {stereo ? height / 4 : height / 2, stereo ? height * 3 / 4 : height / 2};
  const double s = stereo ? scale / 2.0 : scale;
  for (int32_t c = 0; c < columns && c + 1 < width - 1; ++c) {
    const int16_t* v = summary->Column(c);
    const uint32_t colour = c >= regionFirst && c <= regionLast ? kWaveInside : outside;
    // Column 0 goes to x 1 because the frame takes x 0; the region and position lines below are
    // shifted in the same way.
    const int32_t x = c + 1;
    for (int32_t lane = 0; lane < (stereo ? 2 : 1); ++lane) {
      // Positive values upwards.
      const int32_t top = centres[lane] - static_cast<int32_t>(std::lround(v[lane * 2] * s));
      const int32_t bottom = centres[lane] - static_cast<int32_t>(std::lround(v[lane * 2 + 1] * s));
      draw.DrawLine(x, top, x, bottom, colour);
    }
  }
  // Lines and frame follow the waveform because later drawing covers earlier; the position line
  // comes last and stays visible over the others.
  draw.DrawLine(regionFirst + 1, 0, regionFirst + 1, height - 1, kWaveLine);
  draw.DrawLine(regionLast + 1, 0, regionLast + 1, height - 1, kWaveLine);
  for (int32_t lane = 0; lane < (stereo ? 2 : 1); ++lane)
    draw.DrawLine(1, centres[lane], width - 2, centres[lane], kWaveLine);
  draw.FrameRect(0, 0, width, height, kWaveLine);
  draw.DrawLine(position + 1, 1, position + 1, height - 2,
                enabled ? kWavePosition : kWavePositionDisabled);
}

void DrawMeterBars(KWNativeBitmap* bitmap, double leftLevel, double rightLevel, double leftPeak,
                   double rightPeak) {
  if (!bitmap) return;
  KWCDrawInfo draw(bitmap);
  const int32_t width = draw.GetWidth();
  const int32_t height = draw.GetHeight();
  draw.FillRect(0, 0, width, height, ResolveColorKW(kKWFillWindowColor));
  // Three rows stay free: above, between and below the bars. A height of 21 gives bars of 9 rows
  // that begin at rows 1 and 11.
  const int32_t barHeight = std::max((height - 3) / 2, 1);
  const double levels[2] = {leftLevel, rightLevel};
  const double peaks[2] = {leftPeak, rightPeak};
  // At least 2, since a segment is drawn step - 1 wide to leave a gap of one column.
  const int32_t step = std::max(width / kMeterSegments, 2);
  for (int32_t bar = 0; bar < 2; ++bar) {
    const int32_t top = 1 + bar * (barHeight + 1);
    for (int32_t i = 0; i < kMeterSegments; ++i) {
      // Segment 0 (0 dB) at the right end.
      const int32_t left = (kMeterSegments - 1 - i) * step;
      const int32_t state = MeterSegmentState(levels[bar], peaks[bar], i);
      uint32_t colour = kMeterDark;
      if (state != 0) {
        const bool peak = state == 2;
        // At 2 dB a segment, 6 and up have marks of -12 dB and lower, 2 to 5 run from -4 to -10
        // dB, and 0 and 1 are the top.
        if (i >= 6)
          colour = peak ? kMeterGreenPeak : kMeterGreen;
        else if (i >= 2)
          colour = peak ? kMeterYellowPeak : kMeterYellow;
        else
          colour = peak ? kMeterRedPeak : kMeterRed;
      }
      draw.FillRect(left, top, step - 1, barHeight, colour);
    }
  }
}

namespace {

constexpr int32_t kMeterFont = kKWFontSmall;
// The scale marks every fourth segment: 0, -8, -16, -24, -32 dB.
constexpr int32_t kMeterMarkEvery = 4;

}  // namespace

int32_t MeterLabelWidth() {
  int32_t widest = 0;
  for (const char* text : {"L", "R", "db"}) widest = std::max(widest, TextWidthOfKW(text, kMeterFont));
  return widest + 4;
}

int32_t MeterScaleHeight() { return CharHeightKW(kMeterFont) + 1; }

void DrawMeters(KWNativeBitmap* bitmap, double leftLevel, double rightLevel, double leftPeak,
                double rightPeak) {
  if (!bitmap) return;
  KWCDrawInfo draw(bitmap);
  const int32_t width = draw.GetWidth();
  const int32_t height = draw.GetHeight();
  draw.FillRect(0, 0, width, height, ResolveColorKW(kKWFillWindowColor));
  draw.SetFont(kMeterFont);
  const uint32_t ink = GetColorKW(kKWPenDarkText);
  const int32_t labels = MeterLabelWidth();
  const int32_t barsHeight = std::max(height - MeterScaleHeight(), 3);
  const int32_t barsWidth = std::max(width - labels, kMeterSegments * 2);
  // DrawMeterBars fills its bitmap from edge to edge, so the bars are drawn apart and copied in
  // beside the labels. If the bitmap cannot be had, the labels and the scale are still drawn.
  if (KWNativeBitmap* bars = AllocNativeBitmapKW(bitmap->depth, barsWidth, barsHeight)) {
    DrawMeterBars(bars, leftLevel, rightLevel, leftPeak, rightPeak);
    draw.CopyBitmap(bars, labels, 0);
    FreeNativeBitmapKW(bars);
  }
  // "L" and "R" beside their bars, as DrawMeterBars lays them out.
  const int32_t barHeight = std::max((barsHeight - 3) / 2, 1);
  const int32_t line = draw.CharHeight();
  draw.DrawText(1, 1 + (barHeight - line) / 2, "L", ink);
  draw.DrawText(1, 2 + barHeight + (barHeight - line) / 2, "R", ink);
  // The scale: "db", then each mark centred under its segment, kept inside the gadget.
  const int32_t scaleTop = barsHeight;
  draw.DrawText(1, scaleTop, "db", ink);
  const int32_t step = std::max(barsWidth / kMeterSegments, 2);
  for (int32_t i = 0; i < kMeterSegments; i += kMeterMarkEvery) {
    char mark[16];
    // 0 dB is written "0": -2.0 * 0 is a negative zero, which "%2.0f" writes "-0".
    std::snprintf(mark, sizeof mark, "%2.0f", i == 0 ? 0.0 : -2.0 * i);
    // The format pads to two characters, so 0 comes out with a blank in front; it is skipped to
    // centre the digit alone.
    const char* text = mark[0] == ' ' ? mark + 1 : mark;
    const int32_t textWidth = draw.TextWidth(text);
    // The bars begin after the labels and segment 0 is the rightmost, so the mark for 0 dB lands
    // at the right end.
    const int32_t centre = labels + (kMeterSegments - 1 - i) * step + (step - 1) / 2;
    // The inner max keeps the upper limit from falling below the lower one in a very narrow
    // gadget, a case in which std::clamp is undefined.
    const int32_t x = std::clamp(centre - textWidth / 2, labels, std::max(labels, width - textWidth));
    draw.DrawText(x, scaleTop, text, ink);
  }
}

// --- Gadgets ---------------------------------------------------------------------------------

class ZPAudioWaveformGadget final : public KWCGadget {
 public:
  ZPAudioWaveformGadget(ZPAudioPalette* palette)
      : KWCGadget(palette, ZPAudioPalette::kGadWaveform), owner_(palette) {}

  int32_t OnCreate(KWCustomEvent*) override {
    // The number of columns comes from the gadget's width, so the scan is started over once the
    // gadget exists.
    owner_->RestartWaveform();
    return 1;
  }
  int32_t OnRedraw(int32_t /*full*/, int32_t disabled) override {
    KWItem* item = GetItem();
    if (!item || !item->bitmap) return 1;
    // The palette owns this image and uses it again for later redraws, so it is copied here and
    // not freed.
    KWNativeBitmap* image = owner_->DrawWaveformImage(item->bitmap->width, item->bitmap->height,
                                                      disabled ? 0 : 1);
    KWCDrawInfo draw(item->bitmap);
    if (image) draw.CopyBitmap(image, 0, 0);
    return 1;
  }
  int32_t OnMouseDown(KWCustomEvent* event) override {
    // Less 1 because DrawWaveform puts column 0 at x 1.
    owner_->WaveformPress(event->x - 1, event->modifiers);
    return 1;
  }
  int32_t OnMouseMove(KWCustomEvent* event) override {
    owner_->WaveformDrag(event->x - 1);
    return 1;
  }
  int32_t OnMouseUp(KWCustomEvent*) override {
    owner_->WaveformRelease();
    return 1;
  }

 private:
  // Not owned: the palette holds this gadget in a unique_ptr and so outlives it.
  ZPAudioPalette* owner_;
};

class ZPAudioMeterGadget final : public KWCGadget {
 public:
  ZPAudioMeterGadget(ZPAudioPalette* palette)
      : KWCGadget(palette, ZPAudioPalette::kGadMeters), owner_(palette) {}

  int32_t OnRedraw(int32_t /*full*/, int32_t /*disabled*/) override {
    KWItem* item = GetItem();
    if (!item || !item->bitmap) return 1;
    double level[2];
    double peak[2];
    // Redrawing just reads the levels; PollMeters measures them on the periodic event.
    owner_->GetMeterLevels(&level[0], &level[1], &peak[0], &peak[1]);
    DrawMeters(item->bitmap, level[0], level[1], peak[0], peak[1]);
    return 1;
  }

 private:
  ZPAudioPalette* owner_;
};

// --- The palette -----------------------------------------------------------------------------

ZPAudioPalette::ZPAudioPalette()
    : ZPComponentPalette(nullptr, kStrAudioName, kNotifyPriorityPalette) {
  options_ |= 0x102;
  // volume_ points at the persistent value or, without an application database, at
  // volumeFallback_, so the other methods need not tell the two cases apart.
  if (ZPDataBase::GetApplicationDataBase() != nullptr) {
    ZPPersistent<double> volume;
    volume.Init(this, "Volume", 1.0, 0, nullptr);
    volume_ = volume.Get();
  } else {
    volume_ = &volumeFallback_;
  }
  waveform_ = std::make_unique<ZPAudioWaveformGadget>(this);
  meters_ = std::make_unique<ZPAudioMeterGadget>(this);
  AddAppStateObserverKW(&ZPAudioPalette::AppState, this);
}

ZPAudioPalette::~ZPAudioPalette() {
  // Done first, so that no change of the application's state calls Resume on a palette that is
  // being taken down.
  RemoveAppStateObserverKW(&ZPAudioPalette::AppState, this);
  // BuildUI registers this palette only if the place is free, so the watcher may be another
  // object; that one is left in place.
  if (ZPAudio* audio = Soundtrack(); audio && audio->GetWatcher() == this)
    audio->SetWatcher(nullptr);
  // Playback may be reading the ring that streamer_ owns, so it has to stop before the members are
  // destroyed.
  StopPreview();
  StopWaveformJob();
  FreeNativeBitmapKW(waveformBitmap_);
}

ZPClassID ZPAudioPalette::ClassID() const { return ZPClassID(0x26D44539u, 0x5D277A77u); }

const char* ZPAudioPalette::GetName() const { return HostPaletteNameZP(kStrAudioName, "Audio"); }

void ZPAudioPalette::AppState(int32_t active, void* user) {
  auto* palette = static_cast<ZPAudioPalette*>(user);
  if (active)
    palette->Resume();
  else
    palette->Suspend();
}

void ZPAudioPalette::SetVolume(double volume) {
  // A volume that is not finite counts as full. The test has to come before the clamp, which would
  // pass NaN on.
  volume = std::clamp(std::isfinite(volume) ? volume : 1.0, 0.0, 1.0);
  if (volume_) *volume_ = volume;
  SetAudioVolumeKW(volume);
}

void ZPAudioPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  const TagItem sliderTags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 100}, {TAG_DONE, 0}};
  // Gadgets are placed by the id of another one, so the calls below keep each reference ahead of
  // the gadgets that hang on it.
  InitGroupKW();
  AddGadgetKW(kGadVolumeLabel, kKWPlaceLeftAlign, 0, kKWItemLabel, 2, kStrVolume, nullptr);
  AddGadgetKW(kGadVolume, kKWPlaceRightOf, kGadVolumeLabel, kKWItemSlider, 3, kStrVolume,
              sliderTags);
  // The soundtrack comes from a sound file only: footage, a movie included, brings none.
  const TagItem loadTags[] = {{kKWTagTooltip, kStrLoadTip}, {TAG_DONE, 0}};
  AddGadgetKW(kGadLoad, kKWPlaceBelow, kGadVolumeLabel, kKWItemButton, 2, kStrLoad, loadTags);
  const TagItem pathTags[] = {{kKWTagMaxChars, 1024}, {kKWTagWidth, 330}, {TAG_DONE, 0}};
  AddGadgetKW(kGadPath, kKWPlaceRightOf, kGadLoad, kKWItemText, 4, 0, pathTags);
  AddGadgetKW(kGadUnload, kKWPlaceBelow, kGadLoad, kKWItemButton, 2, kStrUnload, nullptr);
  AddGadgetKW(kGadLink, kKWPlaceRightOf, kGadUnload, kKWItemButton, 2, kStrLink, nullptr);
  const TagItem infoTags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&InfoCustomFunc)},
                              {kKWTagRows, 7},
                              {kKWTagWidth, 420},
                              {kKWTagHeight, 7 * 16},
                              {TAG_DONE, 0}};
  AddGadgetKW(kGadInfo, kKWPlaceBelow, kGadUnload, kKWItemCustom, 4, 0, infoTags);
  // Two bars of a small line's height each, with "L", "R" and the dB scale around them.
  const int32_t barsHeight = 2 * CharHeightKW(kKWFontSmall) + 3;
  const TagItem meterTags[] = {
      {kKWTagGadget, reinterpret_cast<uintptr_t>(meters_.get())},
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&KWCGadget::CustomFunc)},
      {kKWTagWidth, static_cast<uintptr_t>(MeterLabelWidth() + kMeterSegments * 8)},
      {kKWTagHeight, static_cast<uintptr_t>(barsHeight + MeterScaleHeight())},
      {TAG_DONE, 0}};
  AddGadgetKW(kGadMeters, kKWPlaceBelow, kGadInfo, kKWItemCustom, 4, 0, meterTags);
  const TagItem waveTags[] = {{kKWTagGadget, reinterpret_cast<uintptr_t>(waveform_.get())},
                              {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&KWCGadget::CustomFunc)},
                              {kKWTagWidth, 420},
                              {kKWTagHeight, 100},
                              {TAG_DONE, 0}};
  AddGadgetKW(kGadWaveform, kKWPlaceBelow, kGadMeters, kKWItemCustom, 4, 0, waveTags);
  AddGadgetLabelKW(kGadRewind, kKWPlaceBelow, kGadWaveform, kKWItemButton, 1, "|<", nullptr);
  AddGadgetLabelKW(kGadStop, kKWPlaceRightOf, kGadRewind, kKWItemButton, 1, "[]", nullptr);
  AddGadgetLabelKW(kGadPlay, kKWPlaceRightOf, kGadStop, kKWItemButton, 1, ">", nullptr);
  // Starts from the current mode, so a window that is opened again agrees with fromMemory_.
  const TagItem toggleTags[] = {{kKWTagValue, static_cast<uintptr_t>(fromMemory_)}, {TAG_DONE, 0}};
  AddGadgetKW(kGadFromMemory, kKWPlaceRightOf, kGadPlay, kKWItemCheck, 3, kStrFromMemory,
              toggleTags);
  AddGadgetKW(kGadPositionLabel, kKWPlaceRightOf, kGadFromMemory, kKWItemLabel, 1, kStrPosition,
              nullptr);
  AddGadgetKW(kGadPosition, kKWPlaceRightOf, kGadPositionLabel, kKWItemInteger, 2, 0, nullptr);
  AddGadgetKW(kGadRegionStartLabel, kKWPlaceBelow, kGadRewind, kKWItemLabel, 1, kStrRegionStart,
              nullptr);
  AddGadgetKW(kGadRegionStart, kKWPlaceRightOf, kGadRegionStartLabel, kKWItemInteger, 2,
              kStrRegionStart, nullptr);
  AddGadgetKW(kGadRegionDurationLabel, kKWPlaceRightOf, kGadRegionStart, kKWItemLabel, 1,
              kStrRegionDuration, nullptr);
  AddGadgetKW(kGadRegionDuration, kKWPlaceRightOf, kGadRegionDurationLabel, kKWItemInteger, 2,
              kStrRegionDuration, nullptr);
  const std::string title = Text(kStrGroupTitle);
  EndGroupKW(1, kKWPlaceLeftAlign, 0, title.c_str(), nullptr);
  // The slider runs from 0 to 100, the volume from 0 to 1.
  SetGadgetValueKW(kGadVolume, GetVolume() * 100.0);
  SetAudioVolumeKW(GetVolume());
  // Registers only where no watcher is set, so an existing one is not pushed out.
  if (ZPAudio* audio = Soundtrack(); audio && !audio->GetWatcher()) audio->SetWatcher(this);
}

void ZPAudioPalette::FillInfo() {
  ZPAudio* audio = Soundtrack();
  KWAudioClip* clip = audio ? audio->GetClip() : nullptr;
  if (!clip) {
    // Empties all seven rows, or the details of an unloaded file would stay on show.
    for (int32_t row = 0; row < 7; ++row) SetInfoGadgetState(kGadInfo, row, 0, nullptr);
    return;
  }
  // Returns a temporary string: the c_str() taken from it below is valid only until the end of the
  // call it is passed to.
  auto label = [](uint32_t id) { return Text(id); };
  SetInfoGadgetState(kGadInfo, 0, kInfoFirstColumn, "%s: %.1f kHz", label(kStrRate).c_str(),
                     clip->sampleRate / 1000.0);
  SetInfoGadgetState(kGadInfo, 1, kInfoFirstColumn, "%s: %d bit, %s", label(kStrFormat).c_str(),
                     clip->bytesPerSample * 8,
                     label(clip->channels == 2 ? kStrStereo : kStrMono).c_str());
  SetInfoGadgetState(kGadInfo, 2, kInfoFirstColumn, "%s: %s", label(kStrType).c_str(),
                     clip->formatName.c_str());
  std::error_code ec;
  // The form with an error code does not throw if the file has gone or cannot be examined; row 3
  // is then emptied.
  const auto size = std::filesystem::file_size(clip->path, ec);
  if (!ec)
    SetInfoGadgetState(kGadInfo, 3, kInfoFirstColumn, "%s: %.2f MB", label(kStrFileSize).c_str(),
                       static_cast<double>(size) / (1 << 20));
  else
    SetInfoGadgetState(kGadInfo, 3, 0, nullptr);
  char code[kTimecodeTextSize] = {};
  const KWTimeValue length{static_cast<double>(clip->lengthInFrames), clip->frameRate};
  TimecodeToStringKW(code, sizeof code, &length, kTimeUnitsTimecode, 0);
  SetInfoGadgetState(kGadInfo, 4, kInfoFirstColumn, "%s: %s", label(kStrDuration).c_str(), code);
  // Counts four bytes a sample, two channels of 16 bits: a region of one minute, 2646000 samples,
  // shows as 10.09 MB.
  SetInfoGadgetState(kGadInfo, 5, kInfoFirstColumn, "%s: %.2f MB", label(kStrLoaded).c_str(),
                     static_cast<double>(audio->GetRegionDuration()) * 4.0 / (1 << 20));
  SetInfoGadgetState(kGadInfo, 6, kInfoFirstColumn, "%s: %s", label(kStrLinkedTo).c_str(),
                     audio->GetLinkedOperatorName().c_str());
}

void ZPAudioPalette::UpdateUI() {
  // Without a window there is nothing to refresh, so methods that change state can call this
  // whether or not the palette is open.
  if (!GetPalette()) return;
  // The window is made after BuildUI: its tick (preview, meters) is set once it exists.
  if (GetPalette()->periodicTicks != 1) SetPeriodicEvent(1);
  PushCurrentPaletteKW(GetPalette());
  ZPAudio* audio = Soundtrack();
  const int32_t loaded = audio && audio->IsLoaded();
  FillInfo();
  UpdateGadgetKW(kGadInfo);
  if (loaded) {
    KWAudioClip* clip = audio->GetClip();
    const double rate = ZPAudio::AudioFrameRate();
    // Samples to frames, cut to whole frames: at 25 frames a second 44100 samples give 25, and
    // 44099 give 24.
    auto frames = [rate](int64_t samples) {
      return static_cast<double>(std::trunc(static_cast<double>(samples) * rate / kRate));
    };
    int64_t start = audio->GetRegionStart();
    int64_t duration = audio->GetRegionDuration();
    const int64_t frameSamples = rate > 0.0 ? static_cast<int64_t>(kRate / rate) : 1;
    ClampAudioRegion(ClipSamplesKW(clip), frameSamples, start, duration);
    // The corrected region is written back before it is shown, so the fields and the soundtrack
    // hold the same region.
    audio->SetRegion(start, duration);
    SetGadgetTextKW(kGadPath, clip->path.c_str());
    SetGadgetValueKW(kGadRegionStart, frames(start));
    SetGadgetValueKW(kGadRegionDuration, frames(duration));
    SetGadgetValueKW(kGadPosition, frames(ZPAudio::PreviewPosition()));
  } else {
    SetGadgetTextKW(kGadPath, "");
  }
  // The transport buttons are in this list too and get their stricter condition right after it, so
  // the two loops must keep their order.
  for (uint32_t id : {kGadVolume, kGadUnload, kGadRewind, kGadStop, kGadPlay, kGadFromMemory,
                      kGadRegionStart, kGadRegionDuration, kGadLink, kGadPosition})
    EnableGadgetKW(id, loaded);
  // StartPreview refuses while the soundtrack is playing with a view, and the buttons are disabled
  // to match.
  const int32_t transport = loaded && !(audio && audio->IsPlaying()) && transportEnabled_;
  for (uint32_t id : {kGadPlay, kGadStop, kGadRewind}) EnableGadgetKW(id, transport);
  PopCurrentPaletteKW();
  RedrawWaveform();
}

void ZPAudioPalette::RedrawWaveform() {
  if (!GetPalette()) return;
  PushCurrentPaletteKW(GetPalette());
  UpdateGadgetKW(kGadWaveform);
  UpdateGadgetKW(kGadMeters);
  PopCurrentPaletteKW();
}

int32_t ZPAudioPalette::SampleToColumn(int64_t sample) const {
  ZPAudio* audio = Soundtrack();
  const int64_t samples = audio && audio->GetClip() ? ClipSamplesKW(audio->GetClip()) : 0;
  // Falls back to columns_ while there is no summary, so that positions can be converted without a
  // waveform.
  const int32_t columns = summary_.Columns() > 0 ? summary_.Columns() : columns_;
  if (samples <= 0 || columns <= 0) return 0;
  // The long double keeps sample * columns from overflowing. With 441000 samples on 420 columns,
  // sample 220500 falls on column 210, and a sample equal to the length gives 420, one past the
  // last column.
  return static_cast<int32_t>(static_cast<long double>(sample) * columns / samples);
}

int64_t ZPAudioPalette::ColumnToSample(int32_t column) const {
  ZPAudio* audio = Soundtrack();
  const int64_t samples = audio && audio->GetClip() ? ClipSamplesKW(audio->GetClip()) : 0;
  const int32_t columns = summary_.Columns() > 0 ? summary_.Columns() : columns_;
  if (samples <= 0 || columns <= 0) return 0;
  // A drag can leave the gadget; held to this range, it maps to the start of the file at one side
  // and to its full length at the other.
  column = std::clamp(column, 0, columns);
  return static_cast<int64_t>(static_cast<long double>(column) * samples / columns);
}

KWNativeBitmap* ZPAudioPalette::DrawWaveformImage(int32_t width, int32_t height,
                                                  int32_t enabled) {
  if (width <= 0 || height <= 0) return nullptr;
  // The bitmap is kept between redraws and replaced when the size changes. The caller must not
  // free it, and a call with another size ends its life.
  if (!waveformBitmap_ || waveformBitmap_->width != width || waveformBitmap_->height != height) {
    FreeNativeBitmapKW(waveformBitmap_);
    waveformBitmap_ = AllocNativeBitmapKW(32, width, height);
    if (!waveformBitmap_) return nullptr;
  }
  ZPAudio* audio = Soundtrack();
  // During a restart the soundtrack can be loaded while the summary is still empty; DrawWaveform
  // then gets null and stops after the background.
  const bool loaded = audio && audio->IsLoaded() && summary_.Columns() > 0;
  const int32_t first = loaded ? SampleToColumn(audio->GetRegionStart()) : 0;
  const int32_t last =
      loaded ? SampleToColumn(audio->GetRegionStart() + audio->GetRegionDuration()) : 0;
  DrawWaveform(waveformBitmap_, loaded ? &summary_ : nullptr, audio ? audio->IsStereo() : 0,
               first, last, SampleToColumn(ZPAudio::PreviewPosition()), enabled);
  return waveformBitmap_;
}

ZPAudioShortsFn ZPAudioPalette::FileReader() {
  // Looks the clip up at each call instead of capturing it, so once waveformClip_ is gone the
  // reader answers 0 and Step stops.
  return [this](int64_t first, int16_t* out, int64_t count) {
    return waveformClip_ ? GetClipShortsKW(waveformClip_.get(), first, out, count) : 0;
  };
}

void ZPAudioPalette::RestartWaveform() {
  // The old job goes first, because it reads waveformClip_ and writes into the summary that is
  // cleared next.
  StopWaveformJob();
  summary_.Clear();
  ZPAudio* audio = Soundtrack();
  if (audio && audio->IsLoaded()) StartWaveformJob();
  UpdateUI();
}

void ZPAudioPalette::StartWaveformJob() {
  ZPAudio* audio = Soundtrack();
  if (!audio || !audio->GetClip()) return;
  KWItem* item = *waveform_;
  int32_t columns = item ? ColumnsFor(item->width) : columns_;
  if (columns <= 0) {
    // No gadget yet: the job starts when the palette is next activated.
    waveformPending_ = 1;
    return;
  }
  waveformPending_ = 0;
  // The job opens the same path through a clip of its own, apart from the one the soundtrack
  // holds.
  waveformClip_ = std::make_unique<KWAudioClip>();
  waveformClip_->path = audio->GetClip()->path;
  if (!OpenClipKW(waveformClip_.get())) {
    waveformClip_.reset();
    return;
  }
  const double rate = waveformClip_->frameRate;
  // At a rate of 44100 the chunk is 2621440 frames, about 59 seconds and 10 MB at two shorts a
  // frame. It grows and shrinks with the rate, so the time it covers stays the same.
  const int64_t chunk = static_cast<int64_t>(rate * 2621440.0 / kRate);
  summary_.Start(columns, ClipSamplesKW(waveformClip_.get()), chunk, rate);
  StartJob(0);
}

void ZPAudioPalette::StopWaveformJob() {
  // The job has to be gone before the clip it reads from is closed.
  if (IsJobStarted()) RemoveJob();
  waveformClip_.reset();
}

int32_t ZPAudioPalette::JobStart(KWJob* /*job*/) { return waveformClip_ ? 1 : 0; }

int32_t ZPAudioPalette::JobRun(KWJob* /*job*/) {
  // A failed read clears the whole summary, so that no half-built waveform stays on show. The
  // answer is 1 only while columns remain to be built.
  if (!waveformClip_ || !summary_.Step(kColumnsPerRun, FileReader())) {
    summary_.Clear();
    return 0;
  }
  RedrawWaveform();
  return summary_.Done() ? 0 : 1;
}

int32_t ZPAudioPalette::JobAbort(KWJob* /*job*/) {
  // The summary is left alone, so the columns built so far can still be drawn.
  waveformClip_.reset();
  RedrawWaveform();
  return 1;
}

void ZPAudioPalette::FinishWaveform() {
  // A start that was put off for want of a gadget is made up here first. The rest of the method
  // builds the remaining columns at once instead of waiting for the job.
  if (summary_.Columns() == 0 && waveformPending_) {
    waveformPending_ = 0;
    StartWaveformJob();
  }
  // If opening the clip failed, waveformClip_ is null and the loop is skipped. A failed read has
  // to break out, since next_ would not move and the loop would not end.
  while (waveformClip_ && !summary_.Done())
    if (!summary_.Step(kColumnsPerRun, FileReader())) break;
  StopWaveformJob();
  RedrawWaveform();
}

void ZPAudioPalette::StartPreview() {
  ZPAudio* audio = Soundtrack();
  if (!audio || !audio->IsLoaded() || audio->IsPlaying()) return;
  int64_t& position = ZPAudio::PreviewPosition();
  if (fromMemory_) {
    KWAudioBuffer* buffer = audio->GetBuffer();
    if (!buffer) return;
    const int64_t start = audio->GetRegionStart();
    const int64_t duration = audio->GetRegionDuration();
    // In this mode the buffer holds the region alone, so a position outside the region cannot be
    // played and moves to its start.
    if (position < start || position >= start + duration) position = start;
    SetAudioPlaybackBufferKW(buffer);
    // The last index is inclusive, hence duration - 1.
    SetAudioPlaybackRegionKW(0, duration - 1);
    SetAudioBufferTimeOffsetKW(0);
    // Buffer index 0 is the start of the region: with a region from 1000, position 1500 plays from
    // index 500.
    SetAudioPositionKW(position - start);
  } else {
    auto clip = std::make_unique<KWAudioClip>();
    clip->path = audio->GetClip()->path;
    if (!OpenClipKW(clip.get())) return;
    // Clip and feeder stay local until the ring has been filled, so a failed open or read returns
    // with the members as they were.
    auto feeder = std::make_unique<ZPRingFeeder>();
    KWAudioClip* raw = clip.get();
    auto read = [raw](int64_t first, uint32_t* out, int64_t count) {
      return GetAudioFramesKW(raw, first, out, count);
    };
    // The frames in one half equal the clip's frame rate, rounded, so the ring is allocated with
    // twice that; the tick has to come round before a half has been played.
    const int64_t half = std::llround(raw->frameRate);
    if (!feeder->Start(half, ClipSamplesKW(raw), position, read)) return;
    streamClip_ = std::move(clip);
    streamer_ = std::move(feeder);
    SetAudioPlaybackBufferKW(streamer_->Ring());
    SetAudioPlaybackRegionKW(0, 2 * half - 1);
    SetAudioBufferTimeOffsetKW(0);
    // The ring was filled from `position` on, so that sample sits at index 0.
    SetAudioPositionKW(0);
  }
  MuteAudioKW(audio->IsMuted());
  StartAudioPlaybackKW(kwAudioPlayQuiet);
  previewRunning_ = 1;
  // Makes PollMeters take a new starting point instead of scanning on from where an earlier
  // playback ended.
  lastPoll_ = -1;
}

void ZPAudioPalette::StopPreview() {
  if (!previewRunning_) return;
  previewRunning_ = 0;
  previewSuspended_ = 0;
  StopAudioPlaybackKW();
  if (streamer_) {
    // Playback is stopped and the ring detached before the ring is freed. The comparison leaves
    // alone a buffer that has been set by someone else since.
    if (GetAudioPlaybackBufferKW() == streamer_->Ring()) SetAudioPlaybackBufferKW(nullptr);
    streamer_.reset();
    streamClip_.reset();
  }
  // Far below the lowest segment's mark of -32 dB, so the bars go dark.
  level_[0] = level_[1] = -1000.0;
  RedrawWaveform();
}

void ZPAudioPalette::Rewind() {
  // Read before StopPreview, which resets it.
  const bool running = previewRunning_ != 0;
  StopPreview();
  ZPAudio* audio = Soundtrack();
  // From memory the preview covers the region, from disk the whole file, so the two begin at
  // different samples.
  ZPAudio::PreviewPosition() = fromMemory_ && audio ? audio->GetRegionStart() : 0;
  if (running) StartPreview();
  UpdateUI();
}

void ZPAudioPalette::TickPreview() {
  ZPAudio* audio = Soundtrack();
  // Playback with a view moves the position line too: the file sample heard.
  if (!previewRunning_ && audio && audio->IsPlaying()) {
    // The output position, less where the soundtrack begins, plus the region's start: 50000 with
    // an offset of 10000, no operator offset and a region from 2000 is file sample 42000. Before
    // the soundtrack begins the sum can be negative and is held at 0.
    ZPAudio::PreviewPosition() = std::max<int64_t>(
        GetAudioPositionKW() - audio->GetOffset() - audio->GetOperatorOffset() +
            audio->GetRegionStart(),
        0);
    RedrawWaveform();
    return;
  }
  if (!previewRunning_) return;
  if (streamer_) {
    KWAudioClip* raw = streamClip_.get();
    auto read = [raw](int64_t first, uint32_t* out, int64_t count) {
      return GetAudioFramesKW(raw, first, out, count);
    };
    const int64_t ring = GetAudioPositionKW();
    // A half that cannot be refilled ends the preview, or the ring would repeat old sound.
    if (!streamer_->Tick(ring, read)) {
      StopPreview();
      return;
    }
    ZPAudio::PreviewPosition() = streamer_->FilePosition(ring);
  } else if (audio) {
    // The reverse of StartPreview, which set the position to the preview position less the
    // region's start.
    ZPAudio::PreviewPosition() = GetAudioPositionKW() + audio->GetRegionStart();
  }
  if (GetPalette()) {
    PushCurrentPaletteKW(GetPalette());
    const double rate = ZPAudio::AudioFrameRate();
    SetGadgetValueKW(kGadPosition,
                     std::trunc(static_cast<double>(ZPAudio::PreviewPosition()) * rate / kRate));
    PopCurrentPaletteKW();
  }
  RedrawWaveform();
}

void ZPAudioPalette::Suspend() {
  if (!previewRunning_) return;
  StopPreview();
  // Set after StopPreview, which clears this flag; the other way round Resume would find nothing
  // to do.
  previewSuspended_ = 1;
}

void ZPAudioPalette::Resume() {
  if (!previewSuspended_) return;
  previewSuspended_ = 0;
  // PreviewPosition still holds what the last tick stored, so the preview goes on from about where
  // it was interrupted.
  StartPreview();
}

void ZPAudioPalette::SetFromMemory(int32_t on) {
  const bool running = previewRunning_ != 0;
  // The source is chosen in StartPreview, so a running preview has to be stopped and started to
  // change over.
  StopPreview();
  fromMemory_ = on ? 1 : 0;
  if (running) StartPreview();
}

void ZPAudioPalette::EnableTransport(int32_t enable) {
  // Remembered even without a window, so that the next UpdateUI applies the same choice.
  transportEnabled_ = enable ? 1 : 0;
  if (!GetPalette()) return;
  PushCurrentPaletteKW(GetPalette());
  for (uint32_t id : {kGadPlay, kGadStop, kGadRewind}) EnableGadgetKW(id, transportEnabled_);
  PopCurrentPaletteKW();
}

int32_t ZPAudioPalette::LoadFile(const char* path) {
  // A preview from memory plays the soundtrack's own buffer, so it is stopped before Load can
  // replace that buffer. This also happens when the path then turns out to be null or empty.
  StopPreview();
  ZPAudio* audio = Soundtrack();
  if (!audio || !path || !*path) return 0;
  ZPAudio::PreviewPosition() = 0;
  const int32_t loaded = audio->Load(path);
  if (!loaded) UserMessageKW("The sound file %s could not be read.", path);
  UpdateUI();
  return loaded;
}

void ZPAudioPalette::ChooseFile() {
  if (ZPProcessManager* processes = ProcessManagerZP()) processes->Abort();
  StopPreview();
  ZPSingleSource request(kImportLruSet, false, kRecentCount);
  request.BrowseAudioSources(true);
  if (!request.RequestSources(ZPFileRequest::kModeImport, 0, Text(kStrChooseFile).c_str(),
                              kTimeUnitsTimecode))
    return;
  const std::string file = request.GetFileSpec();
  if (!file.empty()) LoadFile(file.c_str());
}

void ZPAudioPalette::LinkOperator() {
  ZPAudio* audio = Soundtrack();
  if (!audio) return;
  ZPRouteDesc* route = nullptr;
  // The picker can be cancelled or can answer without a route; either way the existing link is
  // kept.
  if (!OperatorPickerZP(&route, nullptr, nullptr, Text(kStrLink).c_str(), 0, 0, nullptr, 0) ||
      !route)
    return;
  audio->LinkToOperator(route);
  UpdateUI();
}

void ZPAudioPalette::AskUnload() {
  ZPAudio* audio = Soundtrack();
  if (!audio || !AskUserKW(static_cast<int32_t>(kStrAskUnload))) return;
  // Comes after the question, so a refusal leaves the preview running, and before Unload, because
  // a preview from memory plays the soundtrack's own buffer.
  StopPreview();
  audio->Unload();
  RedrawTimeline(TimelineZP());
  UpdateUI();
}

void ZPAudioPalette::GetMeterLevels(double* left, double* right, double* leftPeak,
                                    double* rightPeak) const {
  if (left) *left = level_[0];
  if (right) *right = level_[1];
  if (leftPeak) *leftPeak = peak_[0];
  if (rightPeak) *rightPeak = peak_[1];
}

void ZPAudioPalette::PollMeters() {
  ZPAudio* audio = Soundtrack();
  // Without a soundtrack there is no sync to test, and running output alone is enough to measure.
  const bool playing = AudioIsRunningKW() && (!audio || audio->InSync());
  if (!playing) {
    level_[0] = level_[1] = -1000.0;
    lastPoll_ = -1;
    return;
  }
  const int64_t position = GetAudioPositionKW();
  // A span needs two different positions. The first poll after a start only records where playback
  // is, and a position that has not moved shows as silence.
  if (position == lastPoll_ || lastPoll_ < 0) {
    if (lastPoll_ < 0) lastPoll_ = position;
    level_[0] = level_[1] = -1000.0;
    return;
  }
  KWAudioBuffer* buffer = GetAudioPlaybackBufferKW();
  const int64_t offset = GetAudioBufferTimeOffsetKW();
  int64_t first = 0;
  int64_t last = -1;
  GetAudioPlaybackRegionKW(&first, &last);
  double peak[2];
  // Subtracting the offset turns output positions into buffer indices: with an offset of 1000, a
  // move from 1500 to 1900 scans 500 .. 900. The region's last index is inclusive, so the end
  // passed on is last + 1.
  ScanMeterPeaks(buffer, lastPoll_ - offset, position - offset, first - offset, last + 1 - offset,
                 &peak[0], &peak[1]);
  lastPoll_ = position;
  // The held peaks start again every second.
  const double now = static_cast<double>(GetTimeKW()) / 1000.0;
  if (now - peakSince_ >= 1.0) {
    peak_[0] = peak_[1] = -1000.0;
    peakSince_ = now;
  }
  for (int32_t c = 0; c < 2; ++c) {
    level_[c] = MeterLevelDb(peak[c]);
    // After a restart the -1000 gives way at once to the level just measured.
    peak_[c] = std::max(peak_[c], level_[c]);
  }
}

ZPWaveformZone ZPAudioPalette::HoverZone(int32_t column) const {
  ZPAudio* audio = Soundtrack();
  if (!audio || !audio->IsLoaded()) return ZPWaveformZone::kPosition;
  // Passes no modifiers, so the answer is what a plain press at this column would take hold of.
  return WaveformDragZone(column, SampleToColumn(audio->GetRegionStart()),
                          SampleToColumn(audio->GetRegionStart() + audio->GetRegionDuration()),
                          SampleToColumn(ZPAudio::PreviewPosition()), 0);
}

void ZPAudioPalette::WaveformPress(int32_t column, uint32_t modifiers) {
  ZPAudio* audio = Soundtrack();
  if (!audio || !audio->IsLoaded()) return;
  // Decided once for the whole drag, so that crossing another line does not change what is being
  // moved.
  dragZone_ = WaveformDragZone(column, SampleToColumn(audio->GetRegionStart()),
                               SampleToColumn(audio->GetRegionStart() + audio->GetRegionDuration()),
                               SampleToColumn(ZPAudio::PreviewPosition()), modifiers);
  dragging_ = 1;
  if (KWItem* item = *waveform_)
    item->cursor = dragZone_ == ZPWaveformZone::kPosition ? kKWCursorArrow : kRegionCursor;
  if (dragZone_ == ZPWaveformZone::kPosition) {
    // Saved first because StopPreview clears previewRunning_. The preview is stopped because its
    // tick would pull the position line away from the mouse.
    restartAfterDrag_ = previewRunning_;
    StopPreview();
  }
  // The press counts as the first move, so a click without any movement already places the line.
  WaveformDrag(column);
}

void ZPAudioPalette::WaveformDrag(int32_t column) {
  ZPAudio* audio = Soundtrack();
  if (!dragging_ || !audio || !audio->GetClip()) return;
  const int64_t sample = ColumnToSample(column);
  const int64_t samples = ClipSamplesKW(audio->GetClip());
  const double rate = ZPAudio::AudioFrameRate();
  // The shortest region allowed, one frame in whole samples: 44100 / 25 is 1764. An unknown rate,
  // or one so high that the division gives 0, counts as 1.
  const int64_t frameSamples = rate > 0.0 ? std::max<int64_t>(static_cast<int64_t>(kRate / rate), 1) : 1;
  int64_t start = audio->GetRegionStart();
  int64_t duration = audio->GetRegionDuration();
  switch (dragZone_) {
    case ZPWaveformZone::kPosition:
      ZPAudio::PreviewPosition() = std::clamp<int64_t>(sample, 0, std::max<int64_t>(samples - 1, 0));
      break;
    case ZPWaveformZone::kStart: {
      // The end stays where it is.
      const int64_t end = start + duration;
      // Stops one frame short of the end. With a region from 1000 to 5000 and frames of 1764
      // samples, a drag to 4000 is held at 3236 and the duration becomes 1764.
      start = std::clamp<int64_t>(sample, 0, std::max<int64_t>(end - frameSamples, 0));
      duration = end - start;
      audio->SetRegion(start, duration);
      break;
    }
    case ZPWaveformZone::kEnd:
      audio->SetRegionStart(start);
      // Falls below one frame, or below zero, when the end is dragged up to the start or past it;
      // ClampAudioRegion after the switch brings it back to the minimum.
      audio->SetRegionDuration(std::min(sample, samples) - start);
      break;
  }
  // Read back from the soundtrack, so one clamp serves all three zones.
  start = audio->GetRegionStart();
  duration = audio->GetRegionDuration();
  ClampAudioRegion(samples, frameSamples, start, duration);
  audio->SetRegion(start, duration);
  RedrawWaveform();
}

void ZPAudioPalette::WaveformRelease() {
  ZPAudio* audio = Soundtrack();
  // Without a press on a loaded file there is no drag to finish, and the release is ignored.
  if (!dragging_) return;
  dragging_ = 0;
  if (KWItem* item = *waveform_) item->cursor = kKWCursorArrow;
  if (dragZone_ == ZPWaveformZone::kPosition) {
    if (restartAfterDrag_) StartPreview();
    restartAfterDrag_ = 0;
  } else if (audio) {
    StopPreview();
    // Called once on release and not at each move of the drag. The preview is stopped before it
    // because it may be playing the buffer concerned.
    audio->LoadCurrent();
  }
  UpdateUI();
}

int32_t ZPAudioPalette::EventHandler(KWPaletteEvent* event) {
  if (!event) return 0;
  ZPAudio* audio = Soundtrack();
  switch (event->type) {
    case kKWPalPeriodic:
      // Comes before PollMeters because it may end the preview, and the meters then go dark in the
      // same tick.
      TickPreview();
      PollMeters();
      if (GetPalette()) {
        PushCurrentPaletteKW(GetPalette());
        UpdateGadgetKW(kGadMeters);
        PopCurrentPaletteKW();
      }
      return 0;
    case kKWPalActivate:
      // Makes up for a start that found no gadget to take a width from.
      if (waveformPending_) RestartWaveform();
      return 0;
    case kKWPalCleanUp:
      StopPreview();
      return 0;
    case kKWPalGadget:
      break;
    default:
      return 0;
  }
  if (!event->item) return 0;
  const double rate = ZPAudio::AudioFrameRate();
  // The inverse of the conversion in UpdateUI: 25 frames at 25 frames a second give 44100 samples.
  // Without a valid rate the answer is 0.
  auto samples = [rate](double frames) {
    return rate > 0.0 ? static_cast<int64_t>(std::trunc(frames * kRate / rate)) : 0;
  };
  switch (event->item->id) {
    case kGadVolume: {
      // A slider at 75 of 100 sets a volume of 0.75; an item without a maximum is taken to end at
      // 100.
      const double range = event->item->intMax > 0 ? event->item->intMax : 100.0;
      SetVolume(event->item->value / range);
      return 1;
    }
    case kGadPlay: StartPreview(); return 1;
    case kGadStop: StopPreview(); return 1;
    case kGadRewind: Rewind(); return 1;
    case kGadLoad: ChooseFile(); return 1;
    case kGadLink: LinkOperator(); return 1;
    case kGadPath: {
      // Copied because LoadFile leads to UpdateUI, which sets this same gadget's text. The
      // comparison with GetPath keeps a field that was left unedited from loading its file again.
      const std::string path = event->item->text;
      if (!path.empty() && (!audio || path != audio->GetPath())) LoadFile(path.c_str());
      return 1;
    }
    case kGadUnload: AskUnload(); return 1;
    case kGadRegionStart:
    case kGadRegionDuration: {
      if (!audio || !audio->GetClip()) return 1;
      int64_t start = audio->GetRegionStart();
      int64_t duration = audio->GetRegionDuration();
      // Only the edited number is taken from its field; the other keeps its exact samples, which
      // the field shows cut to whole frames.
      if (event->item->id == kGadRegionStart)
        start = samples(event->item->value);
      else
        duration = samples(event->item->value);
      const int64_t frameSamples = rate > 0.0 ? std::max<int64_t>(static_cast<int64_t>(kRate / rate), 1) : 1;
      ClampAudioRegion(ClipSamplesKW(audio->GetClip()), frameSamples, start, duration);
      audio->SetRegion(start, duration);
      // Stopped before LoadCurrent for the same reason as at the end of a region drag.
      StopPreview();
      audio->LoadCurrent();
      UpdateUI();
      return 1;
    }
    case kGadPosition: {
      const bool running = previewRunning_ != 0;
      // Stopped first, or the next tick would overwrite the new position; StartPreview then picks
      // that position up.
      StopPreview();
      ZPAudio::PreviewPosition() = std::max<int64_t>(samples(event->item->value), 0);
      if (running) StartPreview();
      RedrawWaveform();
      return 1;
    }
    case kGadFromMemory: SetFromMemory(event->item->intValue); return 1;
    default: return 0;
  }
}
