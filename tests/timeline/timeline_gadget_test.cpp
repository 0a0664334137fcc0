// The timeline gadget's drawing: the time bars and the graph against reference pictures (text
// measured, not drawn), the cursor's quick redraw, the graph's records, grid and fit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/expression.h"
#include "channels/marker_list.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/number_text.h"
#include "platform/kw/timecode.h"
#include "platform/ui/draw_info.h"
#include "render/audio.h"
#include "tests/support/picture_compare.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_input_context.h"
#include "viewer/view_manager.h"

namespace {

using Node = TimelineSelectionNode;

// The timeline's rows in a list gadget beside a timeline gadget, in one palette.
class TimelineGadgetTest : public TimelineTreeTest {
 protected:
  static constexpr int32_t kRows = 16;
  static constexpr int32_t kWidth = 404;

  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    savedRemembered_ = TLTimelineGadget::RememberedTimeBased();
    // A folder bar without trim tabs, beside the fixture's folder bar with them.
    fb2_ = b_->Folder(nullptr, "fb2");
    fb2_->SetHeaderSelectable(1, 1);
    fb2_->SetUseTimeBar(1);
    b_->trims.erase(bar_);
    Rebuild();
    rows_->UnfoldAll();
    list_ = std::make_unique<CountingListGad>(nullptr, 2, *rows_);
    gadget_ = std::make_unique<TLTimelineGadget>(nullptr, 1, timeline_);
    palette_ = InitPaletteKW("Timeline", nullptr);
    const int32_t height = kRows * kRow + 2;
    const TagItem listTags[] = {{kKWTagWidth, 160u},
                                {kKWTagHeight, static_cast<uintptr_t>(height)},
                                {TAG_DONE, 0}};
    list_->BuildUI(0, 0, 2, "", listTags);
    timeline_->rowsGadget = list_.get();
    const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(kWidth)},
                            {kKWTagHeight, static_cast<uintptr_t>(height)},
                            {TAG_DONE, 0}};
    gadget_->BuildUI(2, 2, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    timeline_->pixelsPerFrame = 10.0;
    timeline_->rulerStep = 10;
    timeline_->scroll = 0;
    SetTime(10.0);
  }
  void TearDown() override {
    if (app_ && app_->GetViewManager()) app_->GetViewManager()->SetCurrentInputContext(nullptr);
    if (timeline_ != nullptr) timeline_->rowsGadget = nullptr;
    if (palette_ != nullptr) ClosePaletteKW(palette_);
    gadget_.reset();
    list_.reset();
    TLTimelineGadget::RememberedTimeBased() = savedRemembered_;
    TimelineTreeTest::TearDown();
  }

  void Activate() {
    app_->GetViewManager()->SetCurrentInputContext(timeline_->GetInputContext());
  }
  // Bars, a marker, a slide selection, a folder summary, an expression and a keyed row.
  void BarScene() {
    b_->trims[fb_] = TrimInfo{kTrimMediaLimited | kTrimSlip, 5, 20, 2, 30};
    b_->trims[fb2_] = TrimInfo{kTrimMediaLimited | kTrimNoTrimIn | kTrimNoTrimOut, 8, 25, 4, 35};
    fb_->SetCanAddMarkers(1, 0);
    fb_->GetMarkerList()->AddMarker(12.0);
    Keys(v1_, {3, 8, 14});
    Keys(sk_, {4, 12});
    v2_->CreateExpression();
    TLAddSelectionNode(timeline_, fb2_, nullptr, Node::kSlide);
    TLAddSelectionNode(timeline_, v1_, Key(v1_, 1), Node::kKey);
    Activate();
  }
  // Key `n` (from 0) of `channel`.
  static ChannelData* Key(ChannelHeader* channel, int32_t n) {
    MinNode* node = channel->keys.lh_Head.ln_Succ;
    ChannelData* key = node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
    while (key != nullptr && n-- > 0) key = key->NextKey();
    return key;
  }
  // The bitmap's bytes, row by row.
  static std::vector<uint8_t> Bytes(const KWNativeBitmap* bitmap) {
    return std::vector<uint8_t>(bitmap->bits, bitmap->bits + bitmap->rowBytes * bitmap->height);
  }
  void Bezier(ChannelHeader* channel) {
    for (ChannelData* key = Key(channel, 0); key != nullptr; key = key->NextKey())
      key->interpolation = kIpolBezier;
    RecalcChannelCoeffs(channel);
  }

  ZPChannelFolder* fb2_ = nullptr;
  std::unique_ptr<CountingListGad> list_;
  std::unique_ptr<TLTimelineGadget> gadget_;
  KWPalette* palette_ = nullptr;
  int32_t savedRemembered_ = -1;
};

TEST_F(TimelineGadgetTest, TimeBarsMatchTheReference) {
  ASSERT_NE(gadget_->GetBitmap(), nullptr);
  ASSERT_GE(list_->GetVisibleRows(), 14);
  BarScene();
  gadget_->DrawAll();
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(gadget_->GetBitmap(), "timeline/timebars.png"));
  // The keyed row's first key at frame 3: its box's left edge, in the key colour.
  const int32_t row = rows_->GetEntryIndex(Row(v1_)) - list_->TopEntry();
  const int32_t x = frame_to_pixel_rounded(timeline_, 3);
  EXPECT_EQ(GetNativePixelKW(gadget_->GetBitmap(), x - 3, row * timeline_->rowHeight + 8),
            GetIndexedColorKW(23));
}

// An operator may answer trim information for a channel that is no folder: its bar is drawn
// without markers, and the rows below it still draw theirs.
TEST_F(TimelineGadgetTest, ABarOfAChannelThatIsNoFolderDrawsWithoutMarkers) {
  BarScene();
  b_->trims[bar_] = TrimInfo{0, 1, 5, 1, 5};
  ASSERT_NO_THROW(gadget_->DrawAll());
  const KWNativeBitmap* bitmap = gadget_->GetBitmap();
  const auto rowOf = [&](ChannelHeader* channel) {
    return rows_->GetEntryIndex(Row(channel)) - list_->TopEntry();
  };
  const int32_t barMiddle = rowOf(bar_) * timeline_->rowHeight + timeline_->rowHeight / 2;
  EXPECT_EQ(GetNativePixelKW(bitmap, frame_to_pixel_rounded(timeline_, 3), barMiddle),
            ShadeColorKW(timeline_->rowColour, 1.7));
  // The folder's marker at 12, filled with a new marker's colour.
  const int32_t markerMiddle = rowOf(fb_) * timeline_->rowHeight + timeline_->rowHeight - 10;
  EXPECT_EQ(GetNativePixelKW(bitmap, frame_to_pixel_rounded(timeline_, 12), markerMiddle),
            static_cast<uint32_t>(ZPMarker::kDefaultColor));
}

// The cursor moved away and back leaves the bitmap as it was, at every screen depth; a handle
// column at x <= 0 is not painted; an 8-bit bitmap is not drawn into.
TEST_F(TimelineGadgetTest, TheCursorsQuickRedrawRestoresWhatItCovered) {
  BarScene();
  const int32_t width = gadget_->GetBitmap()->width;
  const int32_t height = gadget_->GetBitmap()->height;
  for (const int32_t depth : {16, 24, 32}) {
    ASSERT_EQ(gadget_->CreateBitmaps(depth, width, height), 1) << depth;
    SetTime(10.0);
    gadget_->DrawAll();
    const std::vector<uint8_t> before = Bytes(gadget_->GetBitmap());
    for (const double frame : {3.0, 0.0, 25.0, 10.0}) {
      SetTime(frame);
      timeline_->UpdateCurrentFrame();
      QuickDrawTimeline(timeline_);
    }
    EXPECT_EQ(Bytes(gadget_->GetBitmap()), before) << depth;
  }

  // The cursor 3 pixels in: the handle's top row would reach x = -3 .. 9, column 0 stays.
  timeline_->scroll = 12;
  SetTime(0.0);
  gadget_->DrawAll();
  ASSERT_EQ(frame_to_pixel_rounded(timeline_, 0), 3);
  EXPECT_EQ(GetNativePixelKW(gadget_->GetBitmap(), 0, 0), timeline_->rowColour);
  EXPECT_EQ(GetNativePixelKW(gadget_->GetBitmap(), 1, 0), GetIndexedColorKW(21));

  ASSERT_EQ(gadget_->CreateBitmaps(8, width, height), 1);
  std::memset(gadget_->GetBitmap()->bits, 0x5A,
              gadget_->GetBitmap()->rowBytes * gadget_->GetBitmap()->height);
  const std::vector<uint8_t> eight = Bytes(gadget_->GetBitmap());
  gadget_->DrawAll();
  QuickDrawTimeline(timeline_);
  EXPECT_EQ(Bytes(gadget_->GetBitmap()), eight);
}

// A 16-bit PCM sound file at the soundtrack's rate: `channels` interleaved samples a frame.
std::string WriteWave(const std::vector<int16_t>& samples, int32_t channels) {
  char pattern[] = "/tmp/timeline-wave-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return {};
  close(fd);
  const std::string path = std::string(pattern) + ".wav";
  std::filesystem::rename(pattern, path);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(ZPAudio::kRate);
  u32(ZPAudio::kRate * 2 * channels);
  u16(static_cast<uint16_t>(2 * channels));
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(bytes);
  std::fwrite(samples.data(), 2, samples.size(), file);
  std::fclose(file);
  return path;
}

// Columns take the minimum and maximum of each channel from 0; samples past the buffer are 0.
TEST_F(TimelineGadgetTest, WaveformColumns) {
  ZPAudio* audio = app_->GetAudio();
  ASSERT_NE(audio, nullptr);
  struct Case {
    int32_t channels;
    int64_t start, count;
    int32_t channel;
    int32_t min, max;
  } const cases[] = {
      {1, 0, 4, 0, -200, 300},  {1, 1, 1, 0, -200, 0}, {1, 2, 1, 0, 0, 300},
      {1, 3, 100, 0, -50, 0},   {1, 1000, 10, 0, 0, 0}, {1, -10, 5, 0, 0, 0},
      {2, 0, 2, 0, -7, 100},    {2, 0, 2, 1, -3000, 0},
      {2, 1, 1, 1, 0, 0},       {2, 5000, 3, 1, 0, 0},
  };
  const std::string mono = WriteWave({100, -200, 300, -50}, 1);
  const std::string stereo = WriteWave({100, -3000, -7, 0}, 2);
  ASSERT_FALSE(mono.empty());
  ASSERT_FALSE(stereo.empty());
  for (const int32_t channels : {1, 2}) {
    // The region a load keeps from the file before: the whole file here.
    audio->SetRegion(0, 0);
    ASSERT_EQ(audio->Load((channels == 1 ? mono : stereo).c_str()), 1) << channels;
    for (const Case& c : cases) {
      if (c.channels != channels) continue;
      int32_t min = 1;
      int32_t max = -1;
      TLWaveformColumn(c.start, c.count, c.channel, &min, &max);
      EXPECT_EQ(min, c.min) << channels << " " << c.start << " " << c.channel;
      EXPECT_EQ(max, c.max) << channels << " " << c.start << " " << c.channel;
    }
  }
  // Long columns read per-block summaries: they equal a scan of every sample.
  std::vector<int16_t> noise(2 * 5000);
  uint32_t seed = 7;
  for (int16_t& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int16_t>(seed >> 16);
  }
  const std::string longer = WriteWave(noise, 2);
  audio->SetRegion(0, 5000);
  ASSERT_EQ(audio->Load(longer.c_str()), 1);
  for (const int64_t start : {-300, 0, 1, 255, 256, 777, 4000}) {
    for (const int64_t count : {1, 255, 256, 600, 3000}) {
      for (const int32_t channel : {0, 1}) {
        int32_t want_min = 0;
        int32_t want_max = 0;
        for (int64_t i = std::max<int64_t>(start, 0); i < std::min<int64_t>(start + count, 5000);
             ++i) {
          const int32_t v = noise[static_cast<size_t>(2 * i + channel)];
          want_min = std::min(want_min, v);
          want_max = std::max(want_max, v);
        }
        int32_t min = 0;
        int32_t max = 0;
        TLWaveformColumn(start, count, channel, &min, &max);
        EXPECT_EQ(min, want_min) << start << " " << count << " " << channel;
        EXPECT_EQ(max, want_max) << start << " " << count << " " << channel;
      }
    }
  }
  // A soundtrack drawn into the bitmap: nothing breaks at any zoom, in or out.
  for (const double zoom : {0.01, 10.0, 5000.0}) {
    timeline_->pixelsPerFrame = zoom;
    gadget_->DrawAll();
  }
  audio->Unload();
  std::filesystem::remove(longer);
  std::filesystem::remove(mono);
  std::filesystem::remove(stereo);
}

// What a drag shows beside the pointer: the cursor's frame, a bar's range, a key's frame and
// value.
TEST_F(TimelineGadgetTest, FeedbackTexts) {
  BarScene();
  auto label = [&](int32_t frame) {
    char text[64];
    timeline_->TimecodeToString(text, frame, sizeof(text));
    return std::string(text);
  };
  timeline_->UpdateCurrentFrame();
  timeline_->timeCursorDrag = 1;
  EXPECT_EQ(gadget_->FeedbackText(kTLHitTimeCursor), label(10));
  timeline_->timeCursorDrag = 0;
  EXPECT_EQ(gadget_->FeedbackText(kTLHitNothing), "");
  timeline_->draggedNode = TLAddSelectionNode(timeline_, fb_, nullptr, Node::kTrimIn);
  EXPECT_EQ(gadget_->FeedbackText(kTLHitTrimIn), "[" + label(5) + ", " + label(20) + "]");
  timeline_->draggedNode = TLAddSelectionNode(timeline_, fb_, nullptr, Node::kSlip);
  EXPECT_EQ(gadget_->FeedbackText(kTLHitSlip), "[" + label(2) + ", " + label(30) + "]");
  timeline_->draggedNode = TLFindSelectionNode(timeline_, v1_, Key(v1_, 1), Node::kKey);
  ASSERT_NE(timeline_->draggedNode, nullptr);
  const ChannelInfo& info = *v1_->info;
  const double shown = (2.0 + info.valueAdd) * info.valueMul * info.valueScale;
  EXPECT_EQ(gadget_->FeedbackText(kTLHitKey),
            "(" + label(8) + "," + kw::FormatFixed(shown, info.decDigits) + ")");
  // A key a hair below zero shows as the list shows it, without a minus.
  ChannelData* key = Key(v1_, 1);
  const float kept = key->value;
  key->value = static_cast<float>(-0.001 / (info.valueMul * info.valueScale) - info.valueAdd);
  EXPECT_EQ(gadget_->FeedbackText(kTLHitKey),
            "(" + label(8) + "," + std::string(info.decDigits > 0 ? "0." : "0") +
                std::string(info.decDigits, '0') + ")");
  key->value = kept;
  timeline_->draggedNode = nullptr;
}

TEST_F(TimelineGadgetTest, RulerLabelFrames) {
  timeline_->rulerStep = 10;
  timeline_->scroll = 0;
  EXPECT_EQ(TLRulerFrames(timeline_, kTimeUnitsTimecode), (std::vector<int32_t>{0, 10, 20, 30}));
  // Users who count from 1 see 1, 10, 20 …: frame 0, then one frame below each step.
  EXPECT_EQ(TLRulerFrames(timeline_, kTimeUnitsFramesBias1),
            (std::vector<int32_t>{0, 9, 19, 29}));
  // Scrolled to frame 40 the first label is the step at or before frame 39.
  timeline_->scroll = 400;
  EXPECT_EQ(TLRulerFrames(timeline_, kTimeUnitsTimecode).front(), 30);
  EXPECT_EQ(TLRulerFrames(timeline_, kTimeUnitsFramesBias1).front(), 29);
}

TEST_F(TimelineGadgetTest, GridStepsAndTheLineCap) {
  struct Case {
    double scale;
    double step;
  } const cases[] = {{100, 1}, {40, 1}, {39.9, 5}, {8, 5}, {7.9, 10}, {4, 10}, {3.9, 20},
                     {1, 40}, {0.5, 80}, {0, 0}, {-2, 0}, {NAN, 0}, {INFINITY, 0}};
  for (const Case& c : cases) EXPECT_EQ(TLGridStep(c.scale), c.step) << c.scale;
  timeline_->yScale = 1.0;
  timeline_->yTop = 100.0;
  EXPECT_EQ(TLGridValues(timeline_, 110).size(), 5u);  // round(110 / 40) + 2
  timeline_->yScale = 1e-9;
  EXPECT_EQ(TLGridValues(timeline_, 100000).size(), 40u);
  timeline_->yScale = 0.0;
  EXPECT_TRUE(TLGridValues(timeline_, 100).empty());
}

TEST_F(TimelineGadgetTest, FitOfTheValueAxis) {
  struct Case {
    int32_t height;
    double max, min;
    double scale, top;
  } const cases[] = {
      {110, 10, 0, 1, 55},      // fits: one pixel a unit, centred
      {110, 5, 5, 1, 55},       // no range: centred
      {110, 1000, 0, 0.1, 1000},  // too large: (h - 10) / r
      {8, 1000, 0, 1, 1000 + (-2 - 1000) / 2.0},  // no room: never a scale <= 0
  };
  for (const Case& c : cases) {
    timeline_->bitmapHeight = c.height;
    timeline_->yScale = 3;
    timeline_->yTop = 7;
    TLFitYAxis(timeline_, c.max, c.min);
    EXPECT_DOUBLE_EQ(timeline_->yScale, c.scale) << c.max << " " << c.min;
    EXPECT_DOUBLE_EQ(timeline_->yTop, c.top) << c.max << " " << c.min;
  }
  // Nothing measured: unchanged.
  timeline_->yScale = 3;
  timeline_->yTop = 7;
  double min = 0;
  double max = 0;
  rows_->DeselectAll(false);
  timeline_->CalcChannelMinMax(&min, &max);
  EXPECT_GT(min, max);
  TLFitYAxis(timeline_, max, min);
  EXPECT_EQ(timeline_->yScale, 3);
  EXPECT_EQ(timeline_->yTop, 7);
  ZoomYAxis(timeline_, 1);
  EXPECT_NEAR(timeline_->yScale, 3.3, 1e-12);
  timeline_->yScale = 99;
  ZoomYAxis(timeline_, 1);
  EXPECT_EQ(timeline_->yScale, 100);
}

// Two channels with Bezier keys, a selected key with its handles, a channel shown with a
// display offset of 5, the zero line.
class TimelineGraphTest : public TimelineGadgetTest {
 protected:
  void SetUp() override {
    TimelineGadgetTest::SetUp();
    if (HasFatalFailure()) return;
    timeline_->SetGraphView(1);
    TLTimelineGadget::RememberedTimeBased() = 1;
    offsetInfo_ = *child_->info;
    offsetInfo_.valueAdd = 5.0;
    savedInfo_ = child_->info;
    child_->info = &offsetInfo_;
    Keys(v1_, {0, 10, 30});
    Key(v1_, 1)->value = -20;
    Bezier(v1_);
    Keys(child_, {5, 25});
    Bezier(child_);
    rows_->SelectEntry(Row(v1_), false, false);
    rows_->SelectEntry(Row(child_), false, false);
    TLAddSelectionNode(timeline_, v1_, Key(v1_, 1), Node::kKey);
    Activate();
  }
  void TearDown() override {
    if (savedInfo_ != nullptr) child_->info = savedInfo_;
    if (timeline_ != nullptr) timeline_->SetGraphView(0);
    TimelineGadgetTest::TearDown();
  }
  const GraphKeyRecord* Record(ChannelData* key) {
    for (const auto& record : timeline_->graphKeyList)
      if (record->key == key) return record.get();
    return nullptr;
  }

  ChannelInfo offsetInfo_;
  ChannelInfo* savedInfo_ = nullptr;
};

TEST_F(TimelineGraphTest, TheGraphMatchesTheReference) {
  ASSERT_TRUE(rows_->IsEntrySelected(Row(v1_)));
  gadget_->DrawAll();
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(gadget_->GetBitmap(), "timeline/graph.png"));
  ASSERT_EQ(timeline_->graphKeyList.size(), 5u);
  const GraphKeyRecord* selected = Record(Key(v1_, 1));
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->flags & 0x70, 0x70);
  // Handles of keys next to no selected key are not shown.
  EXPECT_EQ(Record(Key(child_, 0))->flags & 0x60, 0);
}

// A handle lies on its key's tangent line whatever the display offset: the tangent is a
// difference of values, the offset does not enter it.
TEST_F(TimelineGraphTest, HandlesOfAnOffsetChannelLieOnTheTangent) {
  TLAddSelectionNode(timeline_, child_, Key(child_, 0), Node::kKey);
  gadget_->DrawAll();
  ChannelData* key = Key(child_, 0);
  const GraphKeyRecord* record = Record(key);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->flags & GraphKeyRecord::kOutHandleDrawn);
  const double mul = child_->info->valueMul;
  EXPECT_NEAR(record->outY - record->keyY, -key->tanY2 * mul / 3.0 * timeline_->yScale, 1e-9);
  // The records are reused: a second draw keeps their number.
  gadget_->DrawAll();
  EXPECT_EQ(timeline_->graphKeyList.size(), 5u);
}

// A key exactly at x = width is neither drawn nor hit.
TEST_F(TimelineGraphTest, AKeyAtTheBitmapsWidthIsNeitherDrawnNorHit) {
  const int32_t width = gadget_->GetBitmap()->width;
  timeline_->scroll = 300 + 15 - width;  // frame 30 at x = width
  timeline_->SetGraphView(1);
  gadget_->DrawAll();
  ASSERT_EQ(frame_to_pixel_rounded(timeline_, 30), width);
  const GraphKeyRecord* last = Record(Key(v1_, 2));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->flags & GraphKeyRecord::kKeyDrawn, 0);
  ZPFoldEntry* entry = nullptr;
  ChannelData* key = nullptr;
  TLGraphHitTest(timeline_, width, static_cast<int32_t>(last->keyY), &entry, &key, nullptr,
                 nullptr);
  EXPECT_NE(key, Key(v1_, 2));
}

// Nothing graphable selected: the ruler alone, and no records.
TEST_F(TimelineGraphTest, NothingGraphableDrawsTheRulerAlone) {
  rows_->DeselectAll(false);
  gadget_->DrawAll();
  EXPECT_TRUE(timeline_->graphKeyList.empty());
}

}  // namespace
