// Tracking through the shipped composite, as a user does it in the application as `vandrel`
// starts it (Qt's offscreen platform), Animate left off: a numbered PNG run of a moving square
// opened with File > Open Footage as a composite (or added to File > New Composition's
// composition with the layer list's Add Layer), pictures added with the layer list's Add
// Layer; a layer palette's point picker made current, so that the Tracker window tracks that
// layer's picture; one tracker placed on the square with the mouse, tracked forward and
// applied; the result rendered with File > Render and measured in the files.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QTest>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/connection_info.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/output_info.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/document_info.h"
#include "palettes/output_settings_dlg.h"
#include "palettes/view_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/media/image_file.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/file_browser_desc.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_palette.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/screen_shot.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/bitmap_ptr.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/point_picker_tool.h"
#include "viewer/point_space.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

using composite_app::kComposite;
constexpr int32_t kFootageWidth = 200;
constexpr int32_t kFootageHeight = 120;
constexpr int32_t kFootageFrames = 24;
constexpr double kHalfSide = 16.0;
// The open-as dialog's choice of a 2-D composite.
using composite_app::kOpenAsComposite;
// The composite's palettes and layer channels.
using composite_app::kLayerPalette;
using composite_app::kLayerListPalette;
constexpr uint32_t kLayerCycleGadget = 1;
using composite_app::kAddLayerGadget;
using composite_app::kDownGadget;
constexpr const char* kAnchorPath = "~1/~2";
constexpr const char* kPositionPath = "~1/~1";
// The Tracker window's gadgets.
constexpr uint32_t kNoTracking = 1;
constexpr uint32_t kTrackPosition = 2;
constexpr uint32_t kTrackScale = 3;
constexpr uint32_t kTrackRotation = 4;
constexpr uint32_t kTrackHeadline = 5;
constexpr uint32_t kTrackTracks = 19;
constexpr uint32_t kTrackForward = 8;
constexpr uint32_t kTrackStopForward = 11;
constexpr uint32_t kTrackTolerance = 14;
constexpr uint32_t kTrackApply = 15;
constexpr uint32_t kTrackerOptions = 16;

// The square's centre at frame t: an arc to the right and down, then up, with sub-pixel steps.
void SquareCentre(int32_t t, double* x, double* y) {
  *x = 60.0 + 1.625 * t + 0.025 * t * t;
  *y = 50.0 + 1.3 * t - 0.035 * t * t;
}

// Where a moving square's centre is at frame t.
using SquarePath = void (*)(int32_t t, double* x, double* y);

// A square running off the picture's right edge: from where SquareCentre starts, 8 pixels a
// frame along its row.
void RunningOffCentre(int32_t t, double* x, double* y) {
  *x = 60.0 + 8.0 * t;
  *y = 50.0;
}

// A square circling inside the picture, so that a long run never loses it.
void CirclingCentre(int32_t t, double* x, double* y) {
  *x = 100.0 + 40.0 * std::cos(t / 12.0);
  *y = 60.0 + 20.0 * std::sin(t / 12.0);
}

// The square's path half a pixel further down and right: at frame 0 its centre is the middle
// of pixel (60, 50).
void PixelCentredCentre(int32_t t, double* x, double* y) {
  SquareCentre(t, x, y);
  *x += 0.5;
  *y += 0.5;
}

// A square 8 pixels a frame along its row towards the right edge, slowing down there: 6
// pixels at frame 16, 2 at 17, where it stops with its 20-pixel box 2 pixels inside the edge.
void SlowingAtTheEdgeCentre(int32_t t, double* x, double* y) {
  *x = t <= 15 ? 60.0 + 8.0 * t : t == 16 ? 186.0 : 188.0;
  *y = 50.0;
}

// The square's path with a jump 24 pixels to the right at frame 12, further than the
// tracker's search range reaches.
void JumpingCentre(int32_t t, double* x, double* y) {
  SquareCentre(t, x, y);
  if (t >= 12) *x += 24.0;
}

// Picture by picture along a line 20° below the horizontal, each picture further on than the
// one before by 4, 8, 12, 16 and 20 pixels, then by less again; from picture 11 on it stands.
void FasterAndSlowerCentre(int32_t t, double* x, double* y) {
  static constexpr double kTravelled[] = {0, 4, 12, 24, 40, 60, 76, 88, 96, 100, 102, 103};
  const double s = kTravelled[std::clamp(t, 0, 11)];
  *x = 60.0 + s * std::cos(20.0 * M_PI / 180.0);
  *y = 50.0 + s * std::sin(20.0 * M_PI / 180.0);
}

// The fraction of pixel [p, p + 1) covered by [lo, hi).
double Cover(int32_t p, double lo, double hi) {
  return std::clamp(std::min(hi, p + 1.0) - std::max(lo, double(p)), 0.0, 1.0);
}

// Frame t: a 32 × 32 square on black along `path`, its edges antialiased by their cover, so
// that the brightness centre of red is the square's centre; green and blue carry a texture
// that moves with it for the tracker to match.
void SquarePixel(SquarePath path, int32_t t, int32_t x, int32_t y, uint8_t rgb[3]) {
  double cx = 0.0, cy = 0.0;
  path(t, &cx, &cy);
  const double cover = Cover(x, cx - kHalfSide, cx + kHalfSide) *
                       Cover(y, cy - kHalfSide, cy + kHalfSide);
  const double u = x + 0.5 - cx, v = y + 0.5 - cy;
  const double texture =
      0.5 + 0.2 * std::sin(u / 2.1) * std::cos(v / 2.9) + 0.15 * std::sin((u + v) / 3.3);
  rgb[0] = static_cast<uint8_t>(std::lround(255.0 * cover));
  rgb[1] = rgb[2] = static_cast<uint8_t>(std::lround(255.0 * cover * texture));
}

// The turning picture's motion to frame t: frame 0's point q is at frame t's
// centre + scale · R(turn) · (q − frame 0's centre): a sway with a turn of up to 1.5° and a
// scale of ±3 %, as a hand-held shot turns and breathes; the identity at frame 0.
struct Turning {
  double cx = 0.0, cy = 0.0, scale = 1.0, turn = 0.0;
  static Turning At(int32_t t) {
    return {100.0 + 8.0 * std::sin(t / 7.0), 60.0 + 5.0 * std::sin(t / 5.0),
            1.0 + 0.03 * std::sin(t / 6.0), 0.026 * std::sin(t / 8.0)};
  }
  void Apply(double x, double y, double* ox, double* oy) const {
    const Turning first = At(0);
    const double u = scale * (x - first.cx), v = scale * (y - first.cy);
    *ox = cx + std::cos(turn) * u - std::sin(turn) * v;
    *oy = cy + std::sin(turn) * u + std::cos(turn) * v;
  }
  // The inverse: where frame t's point (x, y) was at frame 0.
  void Back(double x, double y, double* ox, double* oy) const {
    const Turning first = At(0);
    const double u = x - cx, v = y - cy;
    *ox = first.cx + (std::cos(turn) * u + std::sin(turn) * v) / scale;
    *oy = first.cy + (-std::sin(turn) * u + std::cos(turn) * v) / scale;
  }
};

// The grey of frame 0's picture at point (x, y): soft blobs of either sign on mid grey, at
// places a fixed generator scatters, so that every box of 20 pixels holds a pattern of its own.
double BlobGrey(double x, double y) {
  struct Blob {
    double x, y, amount;
  };
  static const std::vector<Blob> blobs = [] {
    std::vector<Blob> made;
    uint32_t seed = 20261218;
    const auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int32_t i = 0; i < 160; ++i) {
      const double bx = -30.0 + 260.0 * next(), by = -30.0 + 180.0 * next();
      made.push_back({bx, by, (next() - 0.5) * 0.9});
    }
    return made;
  }();
  double grey = 0.5;
  for (const Blob& blob : blobs) {
    const double dx = x - blob.x, dy = y - blob.y, d2 = dx * dx + dy * dy;
    if (d2 < 150.0) grey += blob.amount * std::exp(-d2 / 18.0);
  }
  return std::clamp(grey, 0.0, 1.0);
}

// Frame t of the turning picture: each pixel the mean of 3 × 3 samples of frame 0's picture
// where they were at frame 0.
uint8_t TurningGrey(int32_t t, int32_t x, int32_t y) {
  const Turning motion = Turning::At(t);
  double sum = 0.0;
  for (int32_t i = 0; i < 9; ++i) {
    double qx = 0.0, qy = 0.0;
    motion.Back(x + (i % 3 + 0.5) / 3.0, y + (i / 3 + 0.5) / 3.0, &qx, &qy);
    sum += BlobGrey(qx, qy);
  }
  return static_cast<uint8_t>(std::lround(255.0 * sum / 9.0));
}

// Where layer pixel (x, y) is drawn in the composition, computed from the layer's channels as
// the composite documents it: position + R(rotation) · S(scale) · (source − anchor).
struct LayerPlacement {
  double px = 0.0, py = 0.0, ax = 0.0, ay = 0.0, sx = 1.0, sy = 1.0, rotation = 0.0;
  void Apply(double x, double y, double* ox, double* oy) const {
    const double u = sx * (x - ax), v = sy * (y - ay);
    *ox = px + std::cos(rotation) * u - std::sin(rotation) * v;
    *oy = py + std::sin(rotation) * u + std::cos(rotation) * v;
  }
};

// The grey of the movie's frame t at pixel (x, y): a textured disc of radius 18 on black,
// centred on `path` (the square's), its edge antialiased by 4 × 4 samples.
uint8_t DiscGrey(int32_t t, int32_t x, int32_t y, SquarePath path = SquareCentre) {
  double cx = 0.0, cy = 0.0;
  path(t, &cx, &cy);
  int32_t inside = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const double u = x + (i % 4 + 0.5) / 4.0 - cx, v = y + (i / 4 + 0.5) / 4.0 - cy;
    inside += u * u + v * v < 18.0 * 18.0;
  }
  const double u = x + 0.5 - cx, v = y + 0.5 - cy;
  const double texture =
      0.6 + 0.25 * std::sin(u / 2.3) * std::cos(v / 3.1) + 0.15 * std::sin((u - v) / 2.7);
  return static_cast<uint8_t>(std::lround(255.0 * inside / 16.0 * texture));
}

// The disc's frames as an H.264 movie (Debian's libavcodec carries the libx264 encoder) at
// 29.97 frames a second, the New Composition dialog's rate, divided by `slower`, the disc
// along `centre`; empty when it was made, else why not.
std::string WriteDiscMovie(const std::string& path, int32_t slower = 1,
                           SquarePath centre = SquareCentre) {
  // The encoder's statistics are of no interest here; its errors are.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0)
    return "no MPEG-4 muxer";
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    avformat_free_context(format);
    return "no libx264 encoder";
  }
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = kFootageWidth;
  encoder->height = kFootageHeight;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = AVRational{1001 * slower, 30000};
  encoder->framerate = AVRational{30000, 1001 * slower};
  encoder->gop_size = 12;
  encoder->max_b_frames = 2;
  encoder->colorspace = AVCOL_SPC_BT470BG;
  encoder->color_range = AVCOL_RANGE_MPEG;
  av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
  av_opt_set(encoder->priv_data, "crf", "12", 0);
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  std::string why;
  AVStream* stream = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto drain = [&] {
    while (avcodec_receive_packet(encoder, packet) >= 0) {
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) why = "a packet was not written";
    }
  };
  if (avcodec_open2(encoder, codec, nullptr) < 0) {
    why = "the encoder did not open";
  } else if (!(stream = avformat_new_stream(format, nullptr)) ||
             avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
    why = "no stream";
  } else {
    stream->time_base = encoder->time_base;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(format, nullptr) < 0)
      why = "no header";
  }
  if (why.empty()) {
    for (int32_t t = 0; t < kFootageFrames && why.empty(); ++t) {
      frame->format = encoder->pix_fmt;
      frame->width = kFootageWidth;
      frame->height = kFootageHeight;
      if (av_frame_get_buffer(frame, 0) < 0) {
        why = "no frame";
        break;
      }
      // Video-range luma; grey has no colour.
      for (int32_t y = 0; y < kFootageHeight; ++y)
        for (int32_t x = 0; x < kFootageWidth; ++x)
          frame->data[0][y * frame->linesize[0] + x] =
              static_cast<uint8_t>(16 + std::lround(DiscGrey(t, x, y, centre) * 219.0 / 255.0));
      for (int32_t plane = 1; plane < 3; ++plane)
        for (int32_t y = 0; y < kFootageHeight / 2; ++y)
          std::fill_n(frame->data[plane] + y * frame->linesize[plane], kFootageWidth / 2, uint8_t{128});
      frame->pts = t;
      if (avcodec_send_frame(encoder, frame) < 0) why = "a frame was not encoded";
      drain();
      av_frame_unref(frame);
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    if (av_write_trailer(format) < 0) why = "no trailer";
  }
  if (format->pb) avio_closep(&format->pb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  return why;
}

using started_app::FileOf;

// Weights of a pixel for the centres measured: the red of the square (its cover), and the
// blue of the solid above green (the square's texture has as much green as blue); the red of
// the movie's disc above the coding's noise in the black.
double RedOf(const uint8_t* p) { return p[0]; }
double LitRedOf(const uint8_t* p) { return std::max(0, int(p[0]) - 24); }
double BlueOverGreen(const uint8_t* p) { return std::max(0, int(p[2]) - int(p[1])); }

// The centre of an RGBA picture's pixels weighted by `weight`; false when nothing weighs.
bool CentreOf(const KWBitmap& bitmap, double (*weight)(const uint8_t*), double* x, double* y) {
  double sum = 0.0, sx = 0.0, sy = 0.0;
  for (int32_t row = 0; row < bitmap.height; ++row)
    for (int32_t col = 0; col < bitmap.width; ++col) {
      const double w = weight(bitmap.data + row * bitmap.rowBytes + col * 4);
      sum += w;
      sx += w * (col + 0.5);
      sy += w * (row + 0.5);
    }
  if (sum < 255.0) return false;
  *x = sx / sum;
  *y = sy / sum;
  return true;
}

// The same for a picture file; false also when it cannot be read.
bool Centre(const std::string& path, double (*weight)(const uint8_t*), double* x, double* y) {
  KWImageFileInfo info;
  if (!GetImageFileInfoKW(path.c_str(), &info) || info.width != kFootageWidth || info.height != kFootageHeight)
    return false;
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, kFootageWidth, kFootageHeight));
  if (!bitmap || !ReadImageFileKW(path.c_str(), bitmap.get())) return false;
  return CentreOf(*bitmap, weight, x, y);
}

using composite_app::CompositeChoice;

class CompositeTrackAppTest : public started_app::StartedAppTest {
 public:
  std::string Workspace() override { return ""; }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure()) return;
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
    previousHook_ = SetModalHookKW(&Drive);
    gSelf = this;
  }
  void TearDown() override {
    gSelf = nullptr;
    SetModalHookKW(previousHook_);
    SetChoiceDialogSinkKW(previousChoice_);
    SetFileDialogSinkKW(previousDialog_);
    StartedAppTest::TearDown();
  }

  static void Click(KWCPalette* dialog, uint32_t id) {
    KWPalette* window = dialog->GetPalette();
    QWidget* widget = window ? qt_input::ItemWidget(window->FindItem(id)) : nullptr;
    ASSERT_NE(widget, nullptr) << "gadget " << id;
    qt_input::Click(widget, qt_input::Middle(widget));
  }

  // What the user does in each dialog: the Image Sequence dialog takes the run; the render
  // dialog renders with the output it offers.
  static void Drive(KWCPalette* palette) {
    CompositeTrackAppTest& self = *gSelf;
    if (auto* render = dynamic_cast<ZPOutputSettingsDlg*>(palette)) {
      if (ZPOutputInfo* offered = render->GetOutputInfo())
        self.offeredFile_ = offered->GetClip()->outputFile;
      Click(render, ZPOutputSettingsDlg::kProcessButton);
      for (int32_t i = 0; i < 4000 && render->GetPalette(); ++i) {
        RunJobsKW();
        QApplication::processEvents();
      }
      return;
    }
    Click(palette, ZPSequenceDialogModel::kImportSequence);
    Click(palette, ZPSequenceDialogModel::kOk);
  }

  ZPViewPane* Pane() const { return views_->GetViewerPane(0); }
  ZPView* View() const { return Pane() ? Pane()->GetView() : nullptr; }
  ZPOperator* Shown() const {
    const ZPRouteDesc* route = View() ? View()->GetRoute() : nullptr;
    return route ? route->GetOperator() : nullptr;
  }
  bool Rendered() const {
    ZPViewPlayer* player = View() ? View()->GetPlayer() : nullptr;
    return player && !player->GetPendingRequest() && !player->GetRenderingRequest();
  }
  void Settle() {
    for (int32_t round = 0; round < 10; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
    app_->GetNotificationManager().ProcessNotifications();
  }

  ZPOperator* Composite() const {
    return composite_app::FindComposite(app_->GetCurrentWorkspace());
  }
  static ZPChannel2DPoint* Point(ZPOperator* op, const char* path) {
    ChannelHeader* header = GetChannelFromPath(op->RootChannel(), path, nullptr,
                                               op->RootChannel(), nullptr, nullptr);
    return header ? dynamic_cast<ZPChannel2DPoint*>(ZPChannelBase::FromHeader(header)) : nullptr;
  }

  // `frames` frames written as the numbered PNG run folder_/stem/stem.NNNN.png, frame t's
  // pixel (x, y) filled by fill(t, x, y, rgba) on opaque black; the run's first file, or an
  // empty name when a frame could not be written.
  template <class Fill>
  std::string WriteRun(const char* stem, int32_t frames, Fill&& fill) {
    const std::string shots = folder_ + "/" + stem;
    std::filesystem::create_directories(shots);
    for (int32_t t = 0; t < frames; ++t) {
      BitmapPtr picture(AllocBitmapKW(kwBitmapRGBA8, kFootageWidth, kFootageHeight));
      if (!picture) return {};
      for (int32_t y = 0; y < kFootageHeight; ++y)
        for (int32_t x = 0; x < kFootageWidth; ++x) {
          uint8_t* p = picture->data + y * picture->rowBytes + x * 4;
          fill(t, x, y, p);
          p[3] = 255;
        }
      if (WriteImageFileKW(FileOf(shots, stem, t + 1).c_str(), picture.get(),
                           FindFormatKW("PNG")) != 1)
        return {};
    }
    return FileOf(shots, stem, 1);
  }

  // The turning picture's kFrames frames as a numbered PNG run.
  std::string WriteTurningRun() {
    return WriteRun("turning", kFootageFrames, [](int32_t t, int32_t x, int32_t y, uint8_t* p) {
      p[0] = p[1] = p[2] = TurningGrey(t, x, y);
    });
  }

  // The square's `frames` frames along `path` written as a numbered PNG run. From frame
  // `lostFrom` on, the square is gone and the frames are noise.
  std::string WriteSquareRun(int32_t lostFrom = kFootageFrames, int32_t frames = kFootageFrames,
                             SquarePath path = SquareCentre) {
    uint32_t noise = 12345;
    return WriteRun("square", frames, [&](int32_t t, int32_t x, int32_t y, uint8_t* p) {
      if (t < lostFrom) {
        SquarePixel(path, t, x, y, p);
      } else {
        noise = noise * 1103515245u + 12345u;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(noise >> 24);
      }
    });
  }

  // The moving square's run of `frames` frames along `path` opened as a composite.
  ZPOperator* OpenSquareAsComposite(int32_t lostFrom = kFootageFrames, int32_t frames = kFootageFrames,
                                    SquarePath path = SquareCentre) {
    const std::string first = WriteSquareRun(lostFrom, frames, path);
    if (first.empty()) return nullptr;
    dialog_.files = {first};
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
    dialog_.files.clear();
    Settle();
    ZPOperator* comp = Composite();
    if (!comp || !RunUntil([&] { return Shown() == comp && Rendered(); })) return nullptr;
    return comp;
  }

  // The New Composition dialog made to match the run as the user does it: its size, length and
  // square pixels typed, each field left with Tab, and "No Fields" chosen, since the run has
  // whole frames; then accepted.
  static void TypeNewComposition(KWCPalette* dialog) {
    ++gSelf->newDialogs_;
    KWPalette* window = dialog->GetPalette();
    auto widget = [&](uint32_t id) {
      QWidget* shown = window ? qt_input::ItemWidget(window->FindItem(id)) : nullptr;
      return shown && shown->isVisible() ? shown : nullptr;
    };
    const NewFormat& format = gSelf->format_;
    std::vector<std::pair<uint32_t, std::string>> typed = {
        {ZPDocumentInfoEditor::kWidth, std::to_string(format.width)},
        {ZPDocumentInfoEditor::kHeight, std::to_string(format.height)},
        {ZPDocumentInfoEditor::kDuration, std::to_string(format.frames)},
        {ZPDocumentInfoEditor::kAspect, "1"}};
    if (!format.rate.empty()) typed.emplace_back(ZPDocumentInfoEditor::kRate, format.rate);
    for (const auto& [id, text] : typed) {
      QWidget* field = widget(id);
      EXPECT_NE(field, nullptr) << "field " << id;
      if (!field) continue;
      // Typed as the window system delivers keys: to the dialog once it is active.
      qt_input::Click(field, qt_input::Middle(field));
      EXPECT_TRUE(qt_input::TypeKey(field, Qt::Key_A, Qt::ControlModifier)) << "field " << id;
      EXPECT_TRUE(qt_input::TypeInto(field, text.c_str())) << "field " << id;
      EXPECT_TRUE(qt_input::TypeKey(field, Qt::Key_Tab)) << "field " << id;
    }
    QWidget* noFields = widget(ZPDocumentInfoEditor::kField0);
    EXPECT_NE(noFields, nullptr) << "no field-order choice";
    if (noFields)
      qt_input::Click(noFields, QPoint(noFields->height() / 2, noFields->height() / 2));
    QApplication::processEvents();
    Click(dialog, ZPDocumentInfoEditor::kAccept);
  }
  // The New Composition dialog accepted as it opens.
  static void AcceptDefaults(KWCPalette* dialog) { Click(dialog, ZPDocumentInfoEditor::kAccept); }
  // The sequence question, counted and answered with the run.
  static void AnswerTheRun(KWCPalette* dialog) {
    ++gSelf->sequenceQuestions_;
    Drive(dialog);
  }
  // The square's `frames` frames along `path` written as a numbered PNG run; File > New
  // Composition at the run's size and kFrames long, and the run added with the layer list's
  // Add Layer, its first file chosen.
  ZPOperator* NewCompositionWithTheSquareRun(int32_t frames = kFootageFrames,
                                             SquarePath path = SquareCentre) {
    const std::string first = WriteSquareRun(frames, frames, path);
    if (first.empty()) return nullptr;
    return NewCompositionWith(first, true);
  }
  // File > New Composition at the run's size and length, and `footage` added with the layer
  // list's Add Layer; a numbered picture's sequence question answered with the run.
  ZPOperator* NewCompositionWith(const std::string& footage, bool sequence) {
    newDialogs_ = 0;
    SetModalHookKW(&TypeNewComposition);
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
    SetModalHookKW(&Drive);
    EXPECT_EQ(newDialogs_, 1) << "no New Composition dialog";
    Settle();
    ZPOperator* comp = Composite();
    if (!comp || !RunUntil([&] { return Shown() == comp && Rendered(); })) return nullptr;
    const ZPNewCompositionSettings& made = app_->GetNewOpSettings();
    EXPECT_EQ(*made.width, static_cast<uint32_t>(format_.width));
    EXPECT_EQ(*made.height, static_cast<uint32_t>(format_.height));
    EXPECT_EQ(*made.duration, static_cast<uint32_t>(format_.frames));
    EXPECT_EQ(*made.pixelAspect, 1.0);
    EXPECT_EQ(*made.fieldOrder, 0u);

    sequenceQuestions_ = 0;
    SetModalHookKW(&AnswerTheRun);
    dialog_.files = {footage};
    ClickLayerList(comp, kAddLayerGadget);
    dialog_.files.clear();
    SetModalHookKW(&Drive);
    EXPECT_EQ(sequenceQuestions_, sequence ? 1 : 0) << "Add Layer's sequence question";
    if (comp->GetNumConnections() != 1 ||
        !RunUntil([&] { return Shown() == comp && Rendered(); }))
      return nullptr;
    return comp;
  }

  // The button of `tool` on an operator's palette.
  static QWidget* ToolButton(ZPViewPalette* controls, ZPTool* tool) {
    KWPalette* window = controls->GetPalette();
    if (!window) return nullptr;
    for (const auto& item : window->GetItems())
      if (auto* button = dynamic_cast<ZPToolGadget*>(item->gadget);
          button && button->GetTool() == tool)
        return qt_input::ItemWidget(item.get());
    return nullptr;
  }

  // The picker of the layer palette's point item for `point`, made current with its button.
  ZPTool* ChoosePicker(ZPOperator* comp, ZPChannel2DPoint* point) {
    auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(kLayerPalette));
    if (!layer) return nullptr;
    ZPAutoLayoutPalette::LayoutItem* item = layer->FindItem(*point);
    ZPTool* tool = item ? item->GetTool() : nullptr;
    QWidget* button = nullptr;
    if (!tool || !RunUntil([&] {
          button = ToolButton(layer, tool);
          return button && button->isVisible();
        }))
      return nullptr;
    for (const std::string& missing : IconsNotLoadedKW())
      EXPECT_EQ(missing.find("/13003.png"), std::string::npos) << "no image on the picker's button";
    qt_input::Click(button, qt_input::Middle(button));
    Settle();
    return tool;
  }

  // The square's run opened as a composite, a logo added as its second layer, layer `layer`
  // (bottom 0) made current and its position's picker chosen, and position trackers made in
  // the Tracker window; a fatal failure says which step failed.
  void TrackLayerPosition(int32_t layer, ZPOperator** comp, ZPTrackerPalette** tracker) {
    *comp = OpenSquareAsComposite();
    ASSERT_NE(*comp, nullptr) << "Open Footage as a composite made none";
    AddPictureLayer(*comp, "logo", 12, 12, {0, 0, 255});
    if (HasFatalFailure()) return;
    ChooseLayer(*comp, layer);
    if (HasFatalFailure()) return;
    const std::string path = "~" + std::to_string(layer + 1) + "/~1";
    ZPChannel2DPoint* position = Point(*comp, path.c_str());
    ASSERT_NE(position, nullptr);
    *tracker = TrackerOfPicker(*comp, position);
    ASSERT_NE(*tracker, nullptr);
    ClickTrackerControl(*tracker, kTrackPosition);
  }

  // The Tracker window from the Window menu, and one of its shown, enabled controls.
  ZPTrackerPalette* TrackerWindow() {
    ZPTrackerPalette* tracker = views_->GetTrackerPalette();
    if (tracker && !tracker->IsVisible()) {
      EXPECT_TRUE(qt_input::ChooseMenuItem({"Window", "Show Tracker"}));
      Settle();
    }
    return tracker && tracker->IsVisible() && tracker->GetPalette() ? tracker : nullptr;
  }
  QWidget* TrackerControl(ZPTrackerPalette* tracker, uint32_t id) {
    QWidget* widget = nullptr;
    EXPECT_TRUE(RunUntil([&] {
      KWItem* item = tracker->GetPalette()->FindItem(id);
      widget = item ? qt_input::ItemWidget(item) : nullptr;
      return widget && widget->isVisible() && widget->isEnabled();
    })) << "tracker control " << id;
    return widget;
  }
  void ClickTrackerControl(ZPTrackerPalette* tracker, uint32_t id) {
    QWidget* widget = TrackerControl(tracker, id);
    ASSERT_NE(widget, nullptr);
    qt_input::Click(widget, qt_input::Middle(widget));
    Settle();
  }

  // The Tracker window's options button clicked and, once its menu is up, the item `text`
  // clicked; false when the item is not there.
  bool ChooseTrackerOption(ZPTrackerPalette* tracker, const std::string& text) {
    QWidget* button = TrackerControl(tracker, kTrackerOptions);
    if (!button) return false;
    bool chosen = false;
    QTimer chooser;
    chooser.setInterval(0);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !menu->isVisible() || !menu->windowHandle()) return;
      chooser.stop();
      for (QAction* action : menu->actions())
        if (!action->isSeparator() && qt_input::ActionText(action) == text) {
          chosen = true;
          QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                            menu->actionGeometry(action).center());
          return;
        }
      menu->close();
    });
    chooser.start();
    qt_input::Click(button, qt_input::Middle(button));
    RunUntil([&] { return !chooser.isActive(); });
    chooser.stop();
    Settle();
    return chosen;
  }

  // Real input in the pane at document point (x, y).
  QPoint PanePoint(double x, double y) const {
    View()->DoctoViewCoords(&x, &y);
    return QPoint(Pane()->GetRect().left + static_cast<int32_t>(std::lround(x)),
                  Pane()->GetRect().top + static_cast<int32_t>(std::lround(y)));
  }
  // Drags with the mouse in the pane from document point `from` to `to`.
  void DragInPane(std::array<double, 2> from, std::array<double, 2> to) {
    QWidget* pane = qt_input::ItemWidget(Pane()->Gadget());
    ASSERT_NE(pane, nullptr);
    const QPoint a = PanePoint(from[0], from[1]);
    const QPoint b = PanePoint(to[0], to[1]);
    qt_input::Press(pane, a);
    for (int step = 1; step <= 4; ++step) qt_input::MoveHeld(pane, a + (b - a) * step / 4);
    qt_input::Release(pane, b);
    Settle();
  }

  // Saves the workspace in folder_/work and renders it with File > Render; the frames
  // written, in order.
  std::vector<std::string> SaveAndRender() {
    const std::string work = folder_ + "/work";
    std::filesystem::create_directories(work);
    dialog_.files = {work + "/tracked.vwk"};
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Save Workspace As..."}));
    dialog_.files.clear();
    offeredFile_.clear();
    // The message that names the files written is answered by the sink.
    KWRecordingSink messages;
    KWMessageSink* previous = SetMessageSinkKW(&messages);
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
    SetMessageSinkKW(previous);
    if (offeredFile_.empty()) return {};
    const std::filesystem::path offered(offeredFile_);
    return composite_app::FilesOf(offered.parent_path().string(), offered.stem().string());
  }

  // The workspace SaveAndRender saved, rendered by vandrel-render; the frames written, in
  // order.
  std::vector<std::string> RenderedByProgram() {
    const std::string out = folder_ + "/program";
    std::filesystem::create_directories(out);
    const std::string command = std::string(VANDREL_APP_DIR) + "/vandrel-render -o '" + out +
                                "/held.####.png' --depth 8 '" + folder_ +
                                "/work/tracked.vwk' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return composite_app::FilesOf(out, "held");
  }

  // Every frame of `frames` shows the logo (blue over the square's grey) moving with the
  // square as `square` draws it, within half a pixel of its motion since frame 0, and at
  // frame 0 within `dropped` pixels of the square's centre, where the box was dropped by hand.
  static void ExpectLogoFollows(const std::vector<std::string>& frames,
                                const LayerPlacement& square, double dropped) {
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFootageFrames));
    double x0 = 0.0, y0 = 0.0, sx = 0.0, sy = 0.0, qx0 = 0.0, qy0 = 0.0;
    ASSERT_TRUE(Centre(frames[0], BlueOverGreen, &x0, &y0));
    SquareCentre(0, &sx, &sy);
    square.Apply(sx, sy, &qx0, &qy0);
    EXPECT_NEAR(x0, qx0, dropped);
    EXPECT_NEAR(y0, qy0, dropped);
    for (int32_t t = 1; t < kFootageFrames; ++t) {
      SCOPED_TRACE(frames[t]);
      double x = 0.0, y = 0.0, cx = 0.0, cy = 0.0, qx = 0.0, qy = 0.0;
      ASSERT_TRUE(Centre(frames[t], BlueOverGreen, &x, &y));
      SquareCentre(t, &cx, &cy);
      square.Apply(cx, cy, &qx, &qy);
      EXPECT_NEAR(x - x0, qx - qx0, 0.5);
      EXPECT_NEAR(y - y0, qy - qy0, 0.5);
    }
  }

  // Every frame of `frames` shows the square's centre at (x, y) within half a pixel.
  static void ExpectSquareHeldAt(const std::vector<std::string>& frames, double x, double y,
                                 double (*weight)(const uint8_t*) = RedOf) {
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFootageFrames));
    for (const std::string& frame : frames) {
      SCOPED_TRACE(frame);
      double cx = 0.0, cy = 0.0;
      ASSERT_TRUE(Centre(frame, weight, &cx, &cy));
      EXPECT_NEAR(cx, x, 0.5);
      EXPECT_NEAR(cy, y, 0.5);
    }
  }

  // Frame 0 of `frames` shows the square's centre within `near` of `at`, and every frame shows
  // it where frame 0 does (ExpectSquareHeldAt); where frame 0 shows it.
  static std::array<double, 2> ExpectSquareHeldFromFrame0(
      const std::vector<std::string>& frames, std::array<double, 2> at, double near,
      double (*weight)(const uint8_t*) = RedOf) {
    std::array<double, 2> first{};
    EXPECT_FALSE(frames.empty()) << "nothing rendered";
    if (frames.empty() || !Centre(frames[0], weight, &first[0], &first[1])) {
      ADD_FAILURE() << "no square in the first frame";
      return first;
    }
    EXPECT_NEAR(first[0], at[0], near);
    EXPECT_NEAR(first[1], at[1], near);
    ExpectSquareHeldAt(frames, first[0], first[1], weight);
    return first;
  }

  // The layer at `layer` scaled to `scalePercent` of the scale slider's range (0–4) and turned
  // to `turnPercent` of the rotation slider's (−π–π), with the layer palette's sliders.
  void ScaleAndTurn(ZPOperator* comp, const std::string& layer, int scalePercent,
                    int turnPercent) {
    auto* palette = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(kLayerPalette));
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
    for (const auto& [id, percent] : {std::pair{std::string("/~3"), scalePercent},
                                      std::pair{std::string("/~6"), turnPercent}}) {
      ZPAutoLayoutPalette::LayoutItem* item = palette->FindItem(
          *ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, (layer + id).c_str())));
      ASSERT_NE(item, nullptr) << id;
      auto* slider = qt_input::ItemWidget<QSlider>(item->GetGadget());
      ASSERT_NE(slider, nullptr) << id;
      const int span = slider->maximum() - slider->minimum();
      qt_input::DragSliderTo(slider, slider->minimum() + span * percent / 100);
      Settle();
    }
  }

  // The name the Tracker window gives tracker `t`'s target.
  static std::string TargetName(ZPTracker* t) {
    char name[ZPTrackerObject::kNameSize] = {};
    if (t && t->object) t->object->GetName(name);
    return name;
  }

  // The Edit menu's undo item as the user reads it.
  static std::string UndoText() {
    QAction* edit = qt_input::FindMenuAction({"Edit"});
    if (!edit || !edit->menu()) return {};
    emit edit->menu()->aboutToShow();
    for (QAction* action : edit->menu()->actions())
      if (qt_input::ActionText(action).rfind("Undo", 0) == 0) return qt_input::ActionText(action);
    return {};
  }

  // What the layer palette calls `point` ("Layer 1 Anchor Point").
  static std::string PointName(ZPOperator* comp, ZPChannel2DPoint* point) {
    ZPPointSpace* space = dynamic_cast<ZPPointSpace*>(comp);
    return space && point ? space->PointName(*point) : std::string();
  }

  // The Tracker window's headline names `name` whole: its text, drawn within the gadget.
  static void ExpectHeadline(ZPTrackerPalette* tracker, const std::string& name) {
    KWItem* item = tracker->GetPalette()->FindItem(kTrackHeadline);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, name);
    QWidget* shown = qt_input::ItemWidget(item);
    ASSERT_NE(shown, nullptr);
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(QString::fromStdString(name)),
              shown->width())
        << "the headline cuts " << name;
  }

  // Layer `index` (bottom 0) made current with the layer list's popup, by keys.
  void ChooseLayer(ZPOperator* comp, int32_t index) {
    auto* list = dynamic_cast<ZPViewPalette*>(comp->FindPalette(kLayerListPalette));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(RunUntil([&] { return list->GetPalette() != nullptr; }));
    auto* popup = qobject_cast<QComboBox*>(
        qt_input::ItemWidget(list->GetPalette()->FindItem(kLayerCycleGadget)));
    ASSERT_NE(popup, nullptr);
    StepPopupTo(popup, index);
    ASSERT_EQ(popup->currentIndex(), index);
  }

  // The popup given the keyboard and stepped to entry `index` with the arrow keys.
  void StepPopupTo(QComboBox* popup, int index) {
    popup->setFocus();
    for (int32_t i = 0; i < 8 && popup->currentIndex() != index; ++i) {
      qt_input::KeyClick(popup, popup->currentIndex() > index ? Qt::Key_Up : Qt::Key_Down);
      Settle();
    }
  }

  // `target` chosen in the Tracker window's Track popup, which moves the trackers to that
  // point; false when the popup or the choice is not there.
  bool ChooseTrackTarget(ZPTrackerPalette* tracker, const std::string& target) {
    auto* popup = qobject_cast<QComboBox*>(TrackerControl(tracker, kTrackTracks));
    EXPECT_NE(popup, nullptr);
    if (!popup) return false;
    const int wanted = popup->findText(QString::fromStdString(target));
    EXPECT_GE(wanted, 0) << "the Track popup does not offer " << target;
    if (wanted < 0) return false;
    StepPopupTo(popup, wanted);
    return true;
  }

  // The layer palette's picker of `point` made current with its button and the Tracker window
  // shown from the Window menu, once it has taken the picker's context: the window, or null
  // with a failure that says which step failed.
  ZPTrackerPalette* TrackerOfPicker(ZPOperator* comp, ZPChannel2DPoint* point) {
    ZPTool* picker = ChoosePicker(comp, point);
    EXPECT_NE(picker, nullptr) << "no picker for the point";
    if (!picker) return nullptr;
    EXPECT_EQ(app_->GetToolManager()->GetCurrentTool(), picker) << "the picker is not current";
    ZPTrackerPalette* tracker = TrackerWindow();
    EXPECT_NE(tracker, nullptr) << "no Tracker window";
    if (!tracker || app_->GetToolManager()->GetCurrentTool() != picker) return nullptr;
    const bool taken =
        RunUntil([&] { return tracker->Get_Context() == picker->GetTrackerContext(); });
    EXPECT_TRUE(taken) << "the Tracker window did not take the picker's context";
    return taken ? tracker : nullptr;
  }

  // A button of the layer list pressed.
  void ClickLayerList(ZPOperator* comp, uint32_t id) {
    auto* list = dynamic_cast<ZPViewPalette*>(comp->FindPalette(kLayerListPalette));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(RunUntil([&] { return list->GetPalette() != nullptr; }));
    QWidget* button = qt_input::ItemWidget(list->GetPalette()->FindItem(id));
    ASSERT_NE(button, nullptr);
    qt_input::Click(button, qt_input::Middle(button));
    Settle();
  }

  // A w × h picture of one colour written as a PNG and added with the layer list's Add Layer:
  // the new top layer.
  void AddPictureLayer(ZPOperator* comp, const char* name, int32_t w, int32_t h,
                       std::array<uint8_t, 3> rgb) {
    BitmapPtr picture(AllocBitmapKW(kwBitmapRGBA8, w, h));
    ASSERT_NE(picture, nullptr);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = picture->data + y * picture->rowBytes + x * 4;
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 255;
      }
    const std::string file = folder_ + "/" + name + ".png";
    ASSERT_EQ(WriteImageFileKW(file.c_str(), picture.get(), FindFormatKW("PNG")), 1);
    const int32_t layers = comp->GetNumConnections();
    dialog_.files = {file};
    ClickLayerList(comp, kAddLayerGadget);
    dialog_.files.clear();
    ASSERT_EQ(comp->GetNumConnections(), layers + 1) << "Add Layer added no layer";
  }

  // A 12 × 12 blue logo added as Layer 2 with Add Layer, the square's layer made current again:
  // the logo's position; a fatal failure when a step failed.
  ZPChannel2DPoint* AddLogoOverTheSquare(ZPOperator* comp) {
    AddPictureLayer(comp, "logo", 12, 12, {0, 0, 255});
    if (HasFatalFailure()) return nullptr;
    ZPChannel2DPoint* logo = Point(comp, "~2/~1");
    [&] { ASSERT_NE(logo, nullptr) << "the logo's layer is not Layer 2"; }();
    if (HasFatalFailure()) return nullptr;
    ChooseLayer(comp, 0);
    return logo;
  }

  // The placement of the layer at `layer` ("~1"), from its channels at `frame`.
  static LayerPlacement PlacementOf(ZPOperator* comp, const std::string& layer, double frame) {
    LayerPlacement placement;
    auto value = [&](const char* id, double otherwise) {
      ChannelHeader* header = composite_app::ChannelAt(comp, (layer + "/" + id).c_str());
      auto* channel = header ? dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(header)) : nullptr;
      return channel ? channel->GetValue(frame) : otherwise;
    };
    Point(comp, (layer + "/~1").c_str())->GetPoint(frame, &placement.px, &placement.py);
    Point(comp, (layer + "/~2").c_str())->GetPoint(frame, &placement.ax, &placement.ay);
    placement.sx = value("~3", 1.0);
    placement.sy = value("~5", 1.0) != 0.0 ? placement.sx : value("~4", 1.0);
    placement.rotation = value("~6", 0.0);
    return placement;
  }

  // Where the composition draws a pixel of the layer at `layer` at frame 0, in place.
  static auto PlacedBy(ZPOperator* comp, std::string layer) {
    return [comp, layer](double* x, double* y) {
      PlacementOf(comp, layer, 0.0).Apply(*x, *y, x, y);
    };
  }

  // The layer palette's picker of `source` (a point of the layer whose picture is tracked)
  // made current with its button, Animate left as the user has it (off); the Tracker window's
  // "Track position" makes one tracker, on the picker's point, named in full in the headline;
  // when `target` is another point, it is chosen in the Track popup by keys; the tracker's box
  // dragged from where it was made onto the square, whose centre `toDoc` places in the view's
  // document; applied absolute or relative; its tolerance dragged to `tolerance` percent
  // when below the whole; tracked forward through the frames, to `trackedTo`. Null when a
  // step failed.
  template <class ToDoc>
  ZPTracker* TrackOnto(ZPOperator* comp, ZPChannel2DPoint* source, bool absolute,
                       const std::string& target, ToDoc&& toDoc, int32_t tolerance = 100,
                       int32_t trackedTo = kFootageFrames - 1) {
    EXPECT_EQ(*app_->GetPreferenceManager()->Animate, 0) << "Animate is off as the user left it";
    ZPTrackerPalette* tracker = TrackerOfPicker(comp, source);
    if (!tracker) return nullptr;
    ClickTrackerControl(tracker, kTrackPosition);
    // One tracker, on the chosen picker's point, selected and named in the headline.
    std::vector<ZPTracker*> trackers;
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* t = tracker->Next_Tracker(&it)) trackers.push_back(t);
    EXPECT_EQ(trackers.size(), 1u) << "one tracker for the chosen point";
    if (trackers.empty()) return nullptr;
    ZPTracker* chosen = trackers[0];
    EXPECT_EQ(chosen->selection, 1);
    EXPECT_EQ(tracker->Get_Context()->currentTracker, chosen);
    const std::string own = PointName(comp, source);
    EXPECT_EQ(TargetName(chosen), own);
    ExpectHeadline(tracker, own);
    if (target != own) {
      // Another point: the Track popup, open while the tracker exists, moves it there.
      if (!ChooseTrackTarget(tracker, target)) return nullptr;
      EXPECT_EQ(TargetName(chosen), target);
      ExpectHeadline(tracker, target);
    }
    double sx = 0.0, sy = 0.0;
    SquareCentre(0, &sx, &sy);
    std::array<double, 2> from{chosen->GetRefX(0.0), chosen->GetRefY(0.0)};
    std::array<double, 2> to{sx, sy};
    toDoc(&from[0], &from[1]);
    toDoc(&to[0], &to[1]);
    DragInPane(from, to);
    // The README's picture of the tracker on its point: the Operator Bin, which tracking does
    // not use, put away from over the view meanwhile.
    screen_shot::Hide([&] { app_->PumpMessages(); }, "Operator Bin");
    Shot("14-tracker-placed", "Tracker");
    screen_shot::Show([&] { app_->PumpMessages(); }, "Operator Bin");
    // The box is in the tracked picture's pixels, dropped by hand to a pixel of the pane.
    EXPECT_NEAR(chosen->GetRefX(0.0), sx, 1.5);
    EXPECT_NEAR(chosen->GetRefY(0.0), sy, 1.5);

    // The Apply popup: relative first, absolute second.
    auto* apply = qobject_cast<QComboBox*>(TrackerControl(tracker, kTrackApply));
    EXPECT_NE(apply, nullptr);
    if (!apply) return nullptr;
    EXPECT_EQ(chosen->absoluteApply, 0) << "relative is the default";
    if (absolute) {
      apply->setFocus();
      qt_input::KeyClick(apply, Qt::Key_Down);
      Settle();
      EXPECT_EQ(chosen->absoluteApply, 1);
    }
    if (tolerance < 100) {
      auto* slider = qobject_cast<QSlider*>(TrackerControl(tracker, kTrackTolerance));
      EXPECT_NE(slider, nullptr);
      if (!slider) return nullptr;
      qt_input::DragSliderTo(slider, tolerance);
      Settle();
      EXPECT_NEAR(chosen->GetTolerance(0.0), tolerance / 100.0, 0.015);
    }
    const int32_t entries = app_->GetUndoManager()->GetUndoList().Entries();
    ClickTrackerControl(tracker, kTrackForward);
    EXPECT_TRUE(RunUntil([&] { return tracker->Is_Analyzing() == 0; }));
    EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), entries + 1)
        << "one undo step for the analysis";
    EXPECT_EQ(UndoText(), "Undo Track") << "the step is named after what the user did";
    EXPECT_TRUE(ZPTracker::HasKeyAt(chosen->shiftX.get(), trackedTo));
    return chosen;
  }

  // The layer palette's picker of `source` made current; the Tracker window's Position, Scale
  // and Rotation checked, which makes a pair of trackers on the picker's point (and moves it
  // to `target` in the Track popup when that is another point); the pair's boxes dragged onto
  // the features at `a` and `b` of the tracked picture, whose pixels `toDoc` places in the
  // view's document: the first box, then the second, each moving alone and the pair staying
  // selected, so that it tracks together; applied absolute or relative and tracked forward
  // through the frames. The pair (first, partner), or nulls when a step failed.
  template <class ToDoc>
  std::array<ZPTracker*, 2> TrackPairOnto(ZPOperator* comp, ZPChannel2DPoint* source,
                                          bool absolute, const std::string& target,
                                          std::array<double, 2> a, std::array<double, 2> b,
                                          ToDoc&& toDoc) {
    const std::array<ZPTracker*, 2> none{nullptr, nullptr};
    ZPTrackerPalette* tracker = TrackerOfPicker(comp, source);
    if (!tracker) return none;
    for (uint32_t id : {kTrackPosition, kTrackScale, kTrackRotation}) {
      ClickTrackerControl(tracker, id);
      if (::testing::Test::HasFatalFailure()) return none;
    }
    EXPECT_EQ(tracker->Get_Context()->TrackFlags(), 0x7u);
    std::vector<ZPTracker*> trackers;
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* t = tracker->Next_Tracker(&it)) trackers.push_back(t);
    EXPECT_EQ(trackers.size(), 2u) << "a pair for the chosen point";
    if (trackers.size() != 2) return none;
    ZPTracker* first = trackers[0];
    ZPTracker* second = trackers[1];
    EXPECT_EQ(first->partner, second);
    if (target != PointName(comp, source) && !ChooseTrackTarget(tracker, target)) return none;
    EXPECT_EQ(TargetName(first), target);
    EXPECT_EQ(TargetName(second), target);
    const auto drag = [&](ZPTracker* box, std::array<double, 2> to) {
      std::array<double, 2> from{box->GetRefX(0.0), box->GetRefY(0.0)};
      toDoc(&from[0], &from[1]);
      toDoc(&to[0], &to[1]);
      DragInPane(from, to);
    };
    drag(first, a);
    drag(second, b);
    for (ZPTracker* t : {first, second})
      EXPECT_EQ(t->selection, 1) << t->name << ": the pair is not selected as one";
    EXPECT_NEAR(first->GetRefX(0.0), a[0], 1.5);
    EXPECT_NEAR(first->GetRefY(0.0), a[1], 1.5);
    EXPECT_NEAR(second->GetRefX(0.0), b[0], 1.5);
    EXPECT_NEAR(second->GetRefY(0.0), b[1], 1.5);
    if (absolute) {
      auto* apply = qobject_cast<QComboBox*>(TrackerControl(tracker, kTrackApply));
      EXPECT_NE(apply, nullptr);
      if (!apply) return none;
      apply->setFocus();
      qt_input::KeyClick(apply, Qt::Key_Down);
      Settle();
    }
    for (ZPTracker* t : {first, second}) EXPECT_EQ(t->absoluteApply, absolute ? 1 : 0);
    ClickTrackerControl(tracker, kTrackForward);
    EXPECT_TRUE(RunUntil([&] { return tracker->Is_Analyzing() == 0; }));
    for (ZPTracker* t : {first, second})
      EXPECT_TRUE(ZPTracker::HasKeyAt(t->shiftX.get(), format_.frames - 1)) << t->name;
    return {first, second};
  }

  // TrackPairOnto from the first layer's position picker, its picture's pixels placed by it.
  std::array<ZPTracker*, 2> TrackPairFromTheFirstLayer(ZPOperator* comp, bool absolute,
                                                       const std::string& target,
                                                       std::array<double, 2> a,
                                                       std::array<double, 2> b) {
    ZPChannel2DPoint* position = Point(comp, kPositionPath);
    EXPECT_NE(position, nullptr);
    if (!position) return {nullptr, nullptr};
    return TrackPairOnto(comp, position, absolute, target, a, b, PlacedBy(comp, "~1"));
  }

  // The turning picture's run, File > New Composition at its size and length, the run added
  // with Add Layer.
  ZPOperator* NewCompositionWithTheTurningRun() {
    const std::string first = WriteTurningRun();
    return first.empty() ? nullptr : NewCompositionWith(first, true);
  }

  // Every frame of the track is a key of `point`.
  static void ExpectKeyedEveryFrame(ZPChannel2DPoint* point) {
    for (int32_t t = 0; t < kFootageFrames; ++t) {
      EXPECT_TRUE(ZPTracker::HasKeyAt(&point->GetX(), t)) << "no key of x at frame " << t;
      EXPECT_TRUE(ZPTracker::HasKeyAt(&point->GetY(), t)) << "no key of y at frame " << t;
    }
  }

  // Where `point` is at frame 0.
  static std::array<double, 2> AtFrame0(ZPChannel2DPoint* point) {
    std::array<double, 2> at{};
    point->GetPoint(0.0, &at[0], &at[1]);
    return at;
  }

  // Relative: at frames 0 to `end` − 1, `point` has moved from `start`, where it was at frame
  // 0, by the motion of the square along `path` since frame 0, within 0.2 pixels.
  static void ExpectMovedWithTheSquare(ZPChannel2DPoint* point, std::array<double, 2> start,
                                       int32_t end = kFootageFrames, SquarePath path = SquareCentre) {
    double sx = 0.0, sy = 0.0;
    path(0, &sx, &sy);
    for (int32_t t = 0; t < end; ++t) {
      SCOPED_TRACE(t);
      double x = 0.0, y = 0.0, cx = 0.0, cy = 0.0;
      point->GetPoint(t, &x, &y);
      path(t, &cx, &cy);
      EXPECT_NEAR(x - start[0], cx - sx, 0.2);
      EXPECT_NEAR(y - start[1], cy - sy, 0.2);
    }
  }

  // Where the first layer draws the square's centre at frame 0: a stabilisation holds it there.
  static std::array<double, 2> SquareAsDrawn(ZPOperator* comp) {
    double sx = 0.0, sy = 0.0;
    std::array<double, 2> drawn{};
    SquareCentre(0, &sx, &sy);
    PlacementOf(comp, "~1", 0.0).Apply(sx, sy, &drawn[0], &drawn[1]);
    return drawn;
  }

  // The first layer's `point` tracked onto the square and applied relative (TrackOnto), every
  // frame a key of it; false when a step failed.
  bool TrackRelative(ZPOperator* comp, ZPChannel2DPoint* point, const std::string& name) {
    if (!TrackOnto(comp, point, false, name, PlacedBy(comp, "~1"))) return false;
    ExpectKeyedEveryFrame(point);
    return true;
  }

  // Tracking done and the trackers put away: File > Render of the saved workspace, and
  // vandrel-render of it when `byProgram`, hold the square's centre at `at` on every frame.
  void ExpectRendersHoldTheSquareAt(std::array<double, 2> at, bool byProgram,
                                    double (*weight)(const uint8_t*) = RedOf) {
    PutTrackersAway();
    ExpectSquareHeldAt(SaveAndRender(), at[0], at[1], weight);
    if (byProgram) ExpectSquareHeldAt(RenderedByProgram(), at[0], at[1], weight);
  }

  // Tracking done: the Tracker window's "No tracking" puts the trackers away, and the
  // composite shows again.
  void PutTrackersAway() {
    ZPTrackerPalette* tracker = views_->GetTrackerPalette();
    ASSERT_NE(tracker, nullptr);
    ClickTrackerControl(tracker, kNoTracking);
    ASSERT_NE(tracker->Get_Context(), nullptr);
    EXPECT_EQ(tracker->Get_Context()->TrackFlags(), 0u);
  }

  // The screen saved for the README once the view has rendered, the palette window titled
  // `window` in front (scripts/screenshots).
  void Shot(const char* name, const char* window) {
    if (!screen_shot::Folder()) return;
    RunUntil([&] { return Rendered(); });
    screen_shot::Save([&] { app_->PumpMessages(); }, name, window);
  }

  // An H.264 movie of the textured disc, at the composition's rate divided by `slower`; File >
  // New Composition at its size and length, the movie added with Add Layer, the layer's anchor
  // tracked onto the disc and applied relative: both File > Render and vandrel-render of the
  // saved workspace hold the disc within half a pixel of where frame 0 shows it.
  void StabiliseTheDiscMovie(int32_t slower) {
    const std::string movie = folder_ + "/disc.mp4";
    const std::string why = WriteDiscMovie(movie, slower);
    ASSERT_EQ(why, "") << "the H.264 movie was not made";
    ZPOperator* comp = NewCompositionWith(movie, false);
    ASSERT_NE(comp, nullptr) << "no composition with the movie as its layer";
    if (HasFatalFailure()) return;
    ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
    ASSERT_NE(anchor, nullptr);
    const std::array<double, 2> drawn = SquareAsDrawn(comp);
    ASSERT_TRUE(TrackRelative(comp, anchor, "Layer 1 Anchor Point"));
    if (HasFatalFailure()) return;
    PutTrackersAway();
    // The texture weighs the disc's measured centre a fraction of a pixel off its middle: what
    // is held still is where frame 0 shows it.
    const std::array<double, 2> first =
        ExpectSquareHeldFromFrame0(SaveAndRender(), drawn, 1.0, LitRedOf);
    ExpectSquareHeldAt(RenderedByProgram(), first[0], first[1], LitRedOf);
  }

  // The first layer's anchor tracked forward relative (TrackOnto), what the user is told
  // meanwhile kept in `said`.
  ZPTracker* TrackAnchorTelling(ZPOperator* comp, ZPChannel2DPoint* anchor,
                                std::vector<std::string>* said, int32_t tolerance = 100,
                                int32_t trackedTo = kFootageFrames - 1) {
    KWRecordingSink messages;
    KWMessageSink* previous = SetMessageSinkKW(&messages);
    ZPTracker* tracker = TrackOnto(comp, anchor, false, "Layer 1 Anchor Point",
                                   PlacedBy(comp, "~1"), tolerance, trackedTo);
    SetMessageSinkKW(previous);
    for (const KWRecordingSink::Entry& entry : messages.Entries()) said->push_back(entry.text);
    return tracker;
  }

  // The layer's anchor tracked forward relative with the tolerance at `tolerance` percent,
  // the square along `path`: the track ends at frame `lost` − 1, the last good one, and the
  // user is told once, naming the tracker and frame `lost`; the anchor follows the square up
  // to there and is keyed no further.
  void ExpectTrackEndsBefore(ZPOperator* comp, int32_t lost, int32_t tolerance,
                             SquarePath path) {
    ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
    ASSERT_NE(anchor, nullptr);
    const std::array<double, 2> start = AtFrame0(anchor);
    std::vector<std::string> said;
    ZPTracker* tracker = TrackAnchorTelling(comp, anchor, &said, tolerance, lost - 1);
    ASSERT_NE(tracker, nullptr);
    if (HasFatalFailure()) return;
    EXPECT_EQ(said.size(), 1u) << "the user is told once";
    for (const std::string& text : said) {
      EXPECT_NE(text.find("lost its feature at frame " + std::to_string(lost)),
                std::string::npos)
          << text;
      EXPECT_NE(text.find(tracker->name), std::string::npos) << text;
    }
    for (int32_t t = lost; t < kFootageFrames; ++t) {
      EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->shiftX.get(), t)) << "tracked at frame " << t;
      EXPECT_FALSE(ZPTracker::HasKeyAt(&anchor->GetX(), t)) << "keyed at frame " << t;
    }
    for (int32_t t = 0; t < lost; ++t)
      EXPECT_TRUE(ZPTracker::HasKeyAt(&anchor->GetX(), t)) << "not keyed at frame " << t;
    ExpectMovedWithTheSquare(anchor, start, lost, path);
    // The keys stop at the last good frame: after it the anchor stays where it was there.
    double xl = 0.0, yl = 0.0, xe = 0.0, ye = 0.0;
    anchor->GetPoint(lost - 1, &xl, &yl);
    anchor->GetPoint(kFootageFrames - 1, &xe, &ye);
    EXPECT_NEAR(xe, xl, 1e-4);
    EXPECT_NEAR(ye, yl, 1e-4);
  }

  // The square's run along `path` added to a new composition and its anchor tracked at the
  // tracker's defaults: the track ends at frame `lost` − 1 (ExpectTrackEndsBefore).
  void ExpectRunTrackedUntil(SquarePath path, int32_t lost) {
    ZPOperator* comp = NewCompositionWithTheSquareRun(kFootageFrames, path);
    ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
    if (HasFatalFailure()) return;
    ExpectTrackEndsBefore(comp, lost, 100, path);
  }

  // The layer's anchor tracked relative at the tracker's defaults, the layer's frame t showing
  // picture t / `repeat` of a run along `path`: no frame is lost (the user is told nothing),
  // every frame is a key, the anchor follows the picture within `within` pixels, and a frame
  // that shows the picture of the frame before keeps its place exactly.
  void ExpectAnchorFollowsEveryFrame(ZPOperator* comp, SquarePath path, int32_t repeat,
                                     double within) {
    ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
    ASSERT_NE(anchor, nullptr);
    const auto [ax0, ay0] = AtFrame0(anchor);
    std::vector<std::string> said;
    ZPTracker* tracker = TrackAnchorTelling(comp, anchor, &said);
    ASSERT_NE(tracker, nullptr);
    if (HasFatalFailure()) return;
    EXPECT_EQ(said.size(), 0u) << "the track was said to be lost";
    ExpectKeyedEveryFrame(anchor);
    double sx = 0.0, sy = 0.0;
    path(0, &sx, &sy);
    double lastX = 0.0, lastY = 0.0, lastCx = NAN, lastCy = NAN;
    for (int32_t t = 0; t < kFootageFrames; ++t) {
      SCOPED_TRACE(t);
      double x = 0.0, y = 0.0, cx = 0.0, cy = 0.0;
      anchor->GetPoint(t, &x, &y);
      path(t / repeat, &cx, &cy);
      EXPECT_NEAR(x - ax0, cx - sx, within);
      EXPECT_NEAR(y - ay0, cy - sy, within);
      if (cx == lastCx && cy == lastCy) {
        EXPECT_EQ(x, lastX) << "a repeated picture moved the anchor";
        EXPECT_EQ(y, lastY);
      }
      lastX = x, lastY = y, lastCx = cx, lastCy = cy;
    }
  }

  // The layer palette's picker of `point` chosen and the Tracker window's "Track position"
  // clicked: the one tracker made, or null.
  ZPTracker* MakeTrackerOn(ZPOperator* comp, ZPChannel2DPoint* point) {
    ZPTrackerPalette* tracker = TrackerOfPicker(comp, point);
    if (!tracker) return nullptr;
    ClickTrackerControl(tracker, kTrackPosition);
    ZPTrackerNode* it = nullptr;
    return tracker->Next_Tracker(&it);
  }

  // Whether the Timeline lists the row of the channel at `path` of `comp`.
  bool Listed(ZPOperator* comp, const char* path) const {
    ZPFoldEntryListManager* rows = app_->GetTimeline()->GetListManager();
    return rows && rows->FindEntry(composite_app::ChannelAt(comp, path),
                                   static_cast<ZPFoldEntry*>(nullptr)) != nullptr;
  }

  // The square's run opened as a composite and a tracker made on the layer's anchor
  // (MakeTrackerOn): the composite, the anchor and the tracker, null from the step that failed.
  struct AnchorTracker {
    ZPOperator* comp = nullptr;
    ZPChannel2DPoint* anchor = nullptr;
    ZPTracker* made = nullptr;
  };
  AnchorTracker MakeAnchorTrackerOnTheSquare() {
    AnchorTracker made;
    made.comp = OpenSquareAsComposite();
    EXPECT_NE(made.comp, nullptr) << "Open Footage as a composite made none";
    made.anchor = made.comp ? Point(made.comp, kAnchorPath) : nullptr;
    EXPECT_NE(made.anchor, nullptr) << "no anchor";
    made.made = made.anchor ? MakeTrackerOn(made.comp, made.anchor) : nullptr;
    return made;
  }

  // Animate switched with its key, Ctrl+Shift+A, typed to the main window.
  void ToggleAnimate() {
    EXPECT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier,
                                          qt_input::MainWindow()));
    Settle();
  }

  // `text` typed into the layer palette's field of the channel at `path` as a user types: a
  // click in it, everything selected, the text, Return.
  void TypeIntoLayerField(ZPOperator* comp, const char* path, const char* text) {
    auto* palette = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(kLayerPalette));
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
    ZPAutoLayoutPalette::LayoutItem* item =
        palette->FindItem(*ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, path)));
    ASSERT_NE(item, nullptr) << path;
    // The item's gadget is the arrows beside the field, which name the field they step.
    const auto typed = static_cast<uint32_t>(item->GetGadget()->GetTag(kKWTagTarget, 0));
    QWidget* field = qt_input::ItemWidget(palette->GetPalette()->FindItem(typed));
    ASSERT_NE(field, nullptr) << path;
    qt_input::Click(field, qt_input::Middle(field));
    EXPECT_TRUE(qt_input::TypeKey(field, Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(qt_input::TypeInto(field, text));
    EXPECT_TRUE(qt_input::TypeKey(field, Qt::Key_Return));
    Settle();
  }

  static inline CompositeTrackAppTest* gSelf = nullptr;
  // What the New Composition dialog is given: its size, length and (when not empty) rate.
  struct NewFormat {
    int32_t width = kFootageWidth;
    int32_t height = kFootageHeight;
    int32_t frames = kFootageFrames;
    std::string rate;
  };
  NewFormat format_;
  ScriptedFileDialog dialog_;
  CompositeChoice choice_;
  std::string offeredFile_;
  int32_t newDialogs_ = 0;
  int32_t sequenceQuestions_ = 0;

 private:
  KWFileDialogSink* previousDialog_ = nullptr;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWModalHook previousHook_ = nullptr;
};

// The layer's anchor point tracked onto the square, applied relative, Animate off: every frame
// of the track is a key, the analysis is one undo step, and the composite holds the square
// where it was at frame 0 on every rendered frame.
TEST_F(CompositeTrackAppTest, TheLayersAnchorTrackedRelativeStabilisesTheSquare) {
  ZPOperator* comp = OpenSquareAsComposite();
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  const std::array<double, 2> start = AtFrame0(anchor);
  ASSERT_TRUE(TrackRelative(comp, anchor, "Layer 1 Anchor Point"));
  if (HasFatalFailure()) return;
  // Relative: the anchor moves by the square's motion from where it was.
  ExpectMovedWithTheSquare(anchor, start);
  // The analysis is undone and redone as one step.
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  double ux = 0.0, uy = 0.0;
  anchor->GetPoint(12.0, &ux, &uy);
  EXPECT_EQ(ux, start[0]);
  EXPECT_EQ(uy, start[1]);
  ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
  ExpectMovedWithTheSquare(anchor, start);
  // The README's picture of the square tracked: the last frame, the tracker on the square.
  Shot("7-tracked", "Tracker");
  PutTrackersAway();
  // And of the composition it stabilised, the trackers put away and the Operator Bin, which
  // this scenario does not use, hidden from over the view.
  screen_shot::Hide([&] { app_->PumpMessages(); }, "Operator Bin");
  Shot("12-stabilised", "Layer");

  double sx = 0.0, sy = 0.0;
  SquareCentre(0, &sx, &sy);
  ExpectSquareHeldFromFrame0(SaveAndRender(), {sx, sy}, 0.5);
}

// The user's way to the same stabilisation: File > New Composition at the run's size and
// length, the run added with Add Layer (its sequence question answered with the run), the
// layer's anchor tracked onto the square and applied relative, Animate off: every tracked frame
// is a key of the anchor and the rendered composition holds the square still.
TEST_F(CompositeTrackAppTest, AnAddedRunsAnchorTrackedRelativeStabilisesTheSquare) {
  ZPOperator* comp = NewCompositionWithTheSquareRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  const std::array<double, 2> start = AtFrame0(anchor);
  // Where the layer draws the square's first centre: the track holds it there.
  const std::array<double, 2> drawn = SquareAsDrawn(comp);
  ASSERT_TRUE(TrackRelative(comp, anchor, "Layer 1 Anchor Point"));
  if (HasFatalFailure()) return;
  ExpectMovedWithTheSquare(anchor, start);
  ExpectRendersHoldTheSquareAt(drawn, false);
}

// A still picture added with Add Layer and moved to the bottom with Down, then the square's
// layer made current again and its anchor tracked: the tracker analyses the square's layer,
// whose picker was chosen, not the bottom layer's still picture.
TEST_F(CompositeTrackAppTest, TheTrackerAnalysesThePictureOfTheLayerWhosePickerIsChosen) {
  ZPOperator* comp = OpenSquareAsComposite();
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  AddPictureLayer(comp, "backdrop", kFootageWidth, kFootageHeight, {40, 40, 40});
  if (HasFatalFailure()) return;
  ClickLayerList(comp, kDownGadget);
  ChooseLayer(comp, 1);
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  const std::array<double, 2> start = AtFrame0(anchor);
  ASSERT_TRUE(TrackRelative(comp, anchor, "Layer 1 Anchor Point"));
  if (HasFatalFailure()) return;
  ExpectMovedWithTheSquare(anchor, start);
}

// A match-move: the square's layer scaled and turned with the layer palette's sliders, a blue
// logo added with Add Layer, the square's layer made current and its position picker chosen;
// the one tracker made on it moved to "Layer 2 Position" (the logo's) in the Track popup,
// placed on the square and applied absolute. Every frame of the logo's position is a key at
// the square's place in the composition, and the logo rendered by File > Render follows the
// square within half a pixel.
TEST_F(CompositeTrackAppTest, ALogoMatchMovedOntoTheSquaresLayerFollowsItWhereverTheLayerIs) {
  ZPOperator* comp = OpenSquareAsComposite();
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  // The square's layer scaled up and turned a little, with the sliders: scale about 1.2 of
  // 0–4, rotation a little right of the middle of −π–π.
  ScaleAndTurn(comp, "~1", 30, 52);
  if (HasFatalFailure()) return;
  const LayerPlacement square = PlacementOf(comp, "~1", 0.0);
  ASSERT_GT(std::fabs(square.sx - 1.0), 0.05) << "the scale slider did not move";
  ASSERT_GT(std::fabs(square.rotation), 0.01) << "the rotation slider did not move";

  ZPChannel2DPoint* logo = AddLogoOverTheSquare(comp);
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* position = Point(comp, kPositionPath);
  ASSERT_NE(position, nullptr);
  ZPTracker* tracker =
      TrackOnto(comp, position, true, "Layer 2 Position", PlacedBy(comp, "~1"));
  ASSERT_NE(tracker, nullptr);
  if (HasFatalFailure()) return;
  {
    std::vector<std::string> names;
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* t = views_->GetTrackerPalette()->Next_Tracker(&it))
      names.push_back(TargetName(t));
    EXPECT_EQ(names, (std::vector<std::string>{"Layer 2 Position"}));
  }
  ExpectKeyedEveryFrame(logo);
  // Absolute: the logo's position is the tracked point where the square's layer draws it.
  for (int32_t t = 0; t < kFootageFrames; ++t) {
    SCOPED_TRACE(t);
    double x = 0.0, y = 0.0, tx = 0.0, ty = 0.0, cx = 0.0, cy = 0.0;
    logo->GetPoint(t, &x, &y);
    ASSERT_TRUE(tracker->TrackedPosition(t, &tx, &ty));
    PlacementOf(comp, "~1", t).Apply(tx, ty, &cx, &cy);
    EXPECT_NEAR(x, cx, 1e-4);
    EXPECT_NEAR(y, cy, 1e-4);
  }
  PutTrackersAway();

  // Where the logo is drawn (blue over the square's grey texture and the black) against where
  // the square's layer draws the square's centre; the box was dropped on the square's centre
  // by hand, to a pixel of the pane.
  ExpectLogoFollows(SaveAndRender(), square, 2.0);
}

// Trackers made on the square's layer with "Hide objects" checked: only the tracked layer's
// rows other than its points are hidden, so the composition's rows and the points being keyed
// stay in the Timeline. The trackers stay while their points do: when another layer is made
// current (the layer palette is rebuilt with new pickers) and when a layer-list edit is
// undone; the square's position picker chosen again finds them.
TEST_F(CompositeTrackAppTest, TrackersStayWhileTheirPointsDoAndHideOnlyTheTrackedLayersRows) {
  ZPOperator* comp = nullptr;
  ZPTrackerPalette* tracker = nullptr;
  TrackLayerPosition(0, &comp, &tracker);
  if (HasFatalFailure()) return;
  std::vector<ZPTracker*> made;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* t = tracker->Next_Tracker(&it)) made.push_back(t);
  ASSERT_EQ(made.size(), 1u);
  ASSERT_EQ(TargetName(made[0]), "Layer 1 Position");
  EXPECT_EQ(made[0]->selection, 1);
  // Hide Objects is on by default; otherwise the user turns it on in the options menu.
  if (!(tracker->GetFlags() & ZPTrackerPalette::kFlagHideObjects)) {
    ASSERT_TRUE(ChooseTrackerOption(tracker, "Hide Objects"));
  }
  ASSERT_TRUE(tracker->Get_Context()->Flags() & ZPTrackerContext::kObjectsHidden);

  // Hidden: the tracked layer's other rows alone.
  EXPECT_FALSE(comp->RootChannel()->IsDisabled()) << "the whole composition was hidden";
  EXPECT_FALSE(comp->RootChannel()->IsHidden());
  EXPECT_TRUE(composite_app::ChannelAt(comp, "~1/~3")->IsHidden()) << "Layer 1's scale shown";
  for (const char* shown : {"~1/~1", "~1/~2", "~2/~1", "~2/~3"}) {
    ChannelHeader* row = composite_app::ChannelAt(comp, shown);
    EXPECT_FALSE(row->IsHidden() || row->IsDisabled()) << shown << " hidden";
  }

  auto trackers = [&] {
    std::vector<ZPTracker*> now;
    ZPTrackerNode* at = nullptr;
    while (ZPTracker* t = tracker->Next_Tracker(&at)) now.push_back(t);
    return now;
  };
  // Another layer made current: the palette's pickers are made anew.
  ChooseLayer(comp, 1);
  if (HasFatalFailure()) return;
  EXPECT_EQ(trackers(), made) << "the trackers went with the layer palette";
  // A layer-list edit and its undo.
  ClickLayerList(comp, kDownGadget);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  EXPECT_EQ(trackers(), made) << "the trackers went with the undone layer edit";
  // Back on the square's layer, its position picker chosen again: the same trackers.
  ChooseLayer(comp, 0);
  if (HasFatalFailure()) return;
  ZPTool* again = ChoosePicker(comp, Point(comp, kPositionPath));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetTrackerContext(), tracker->Get_Context());
  EXPECT_EQ(trackers(), made);
  // The application quits with the trackers there.
}

// Tracking and masking on the second layer of a composition, as a user does them: the
// Timeline lists that layer's points alone while its trackers hide the other rows (the
// Tracker's Hide Objects, on by default), and says so on the layer's row; the mask drawn
// meanwhile goes into the hidden rows. Hide Objects turned off in the Tracker's options
// brings every row of the layer back to the Timeline, the new mask's with them, at once.
TEST_F(CompositeTrackAppTest, TheTimelineFollowsTheRowsTrackingHidesAndShowsOnASecondLayer) {
  ZPOperator* comp = nullptr;
  ZPTrackerPalette* tracker = nullptr;
  TrackLayerPosition(1, &comp, &tracker);
  if (HasFatalFailure()) return;
  if (!(tracker->GetFlags() & ZPTrackerPalette::kFlagHideObjects)) {
    ASSERT_TRUE(ChooseTrackerOption(tracker, "Hide Objects"));
  }
  ASSERT_TRUE(tracker->Get_Context()->Flags() & ZPTrackerContext::kObjectsHidden);

  // A triangle drawn on the layer with the shape tool of the toolbar.
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  QWidget* shapeTool = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& b : toolbar->GetButtons())
      if (b->GetTool() && b->GetTool()->GetToolID() == composite_app::kMaskCreateTool &&
          b->GetItem())
        shapeTool = qt_input::ItemWidget(b->GetItem());
    return shapeTool && shapeTool->isVisible();
  }));
  qt_input::Click(shapeTool, qt_input::Middle(shapeTool));
  Settle();
  QWidget* pane = qt_input::ItemWidget(Pane()->Gadget());
  ASSERT_NE(pane, nullptr);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {40.0, 30.0}, {150.0, 40.0}, {90.0, 100.0}, {40.0, 30.0}}) {
    qt_input::MoveHeld(pane, PanePoint(x, y), {}, Qt::NoButton);
    DeliverQueuedPointerMovesKW();
    qt_input::Click(pane, PanePoint(x, y));
  }
  Settle();
  ChannelHeader* masks = composite_app::ChannelAt(comp, "~2/~10");
  ASSERT_NE(masks, nullptr);
  ChannelHeader* shape = masks->FirstChild();
  ASSERT_NE(shape, nullptr) << "no shape was drawn on the layer";

  Timeline* timeline = app_->GetTimeline();
  ZPFoldEntryListManager* rows = timeline->GetListManager();
  ZPFoldEntryListGad* list = views_->GetTimelinePalette()->GetListGadget();
  ASSERT_TRUE(rows && list);
  const auto listed = [&](const char* path) { return Listed(comp, path); };
  ZPFoldEntry* layerRow = rows->FindEntry(composite_app::ChannelAt(comp, "~2"),
                                          static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(layerRow, nullptr);
  EXPECT_TRUE(listed("~2/~1") && listed("~2/~2")) << "the layer's points are not listed";
  EXPECT_FALSE(listed("~2/~3")) << "the tracked layer's scale is listed while hidden";
  EXPECT_TRUE(listed("~1/~3")) << "the first layer's rows were hidden too";
  EXPECT_NE(list->GetValueText(layerRow).find("hidden"), std::string::npos)
      << "the layer's row does not say that rows are hidden: '" << list->GetValueText(layerRow)
      << "'";

  // Hide Objects off: the layer's rows, the new mask's among them, are listed again.
  ASSERT_TRUE(ChooseTrackerOption(tracker, "Hide Objects"));
  EXPECT_FALSE(tracker->Get_Context()->Flags() & ZPTrackerContext::kObjectsHidden);
  EXPECT_TRUE(listed("~2/~3")) << "the layer's scale is not listed again";
  EXPECT_TRUE(listed("~2/~10")) << "the layer's masks are not listed again";
  EXPECT_NE(rows->FindEntry(shape, static_cast<ZPFoldEntry*>(nullptr)), nullptr)
      << "the mask drawn while the rows were hidden is not listed";
  layerRow = rows->FindEntry(composite_app::ChannelAt(comp, "~2"),
                             static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(layerRow, nullptr);
  EXPECT_EQ(list->GetValueText(layerRow).find("hidden"), std::string::npos);
}

// The anchor point's handle of a scaled layer: drawn where the anchor sits in the picture (at
// the layer's position), grabbed there and dragged, it moves with the pointer while the
// picture stays where it is, as one undo step.
TEST_F(CompositeTrackAppTest, TheAnchorsHandleIsDraggedWhereTheAnchorSitsInThePicture) {
  ZPOperator* comp = OpenSquareAsComposite();
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  AddPictureLayer(comp, "logo", 12, 12, {0, 0, 255});
  if (HasFatalFailure()) return;
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(kLayerPalette));
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(RunUntil([&] { return layer->GetPalette() != nullptr; }));
  ZPAutoLayoutPalette::LayoutItem* scale =
      layer->FindItem(*ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, "~2/~3")));
  ASSERT_NE(scale, nullptr);
  auto* slider = qt_input::ItemWidget<QSlider>(scale->GetGadget());
  ASSERT_NE(slider, nullptr);
  qt_input::DragSliderTo(slider, slider->minimum() + (slider->maximum() - slider->minimum()) / 2);
  Settle();
  const LayerPlacement before = PlacementOf(comp, "~2", 0.0);
  ASSERT_GT(before.sx, 1.5) << "the scale slider did not move";
  ZPChannel2DPoint* anchor = Point(comp, "~2/~2");
  ZPChannel2DPoint* position = Point(comp, "~2/~1");
  ASSERT_NE(anchor, nullptr);
  ASSERT_NE(position, nullptr);
  ASSERT_NE(ChoosePicker(comp, anchor), nullptr);

  // The logo's picture in the view before and after, measured in the composite's result.
  auto logoCentre = [&](double* x, double* y) {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{0.0, 30.0});
    request.RequestBitmapPacket();
    ASSERT_FALSE(comp->GetResult(&control, request));
    KWCShdPtr<ZPBitmapCacheEntry> result = request.GetBitmapPacket();
    ASSERT_TRUE(result && result->GetBitmap());
    ASSERT_TRUE(CentreOf(*result->GetBitmap(), BlueOverGreen, x, y)) << "no logo in the picture";
  };
  double lx0 = 0.0, ly0 = 0.0;
  logoCentre(&lx0, &ly0);
  if (HasFatalFailure()) return;

  // Grabbed where the anchor sits in the picture, dragged 20 right and 10 down.
  const int32_t entries = app_->GetUndoManager()->GetUndoList().Entries();
  double hx = 0.0, hy = 0.0;
  before.Apply(before.ax, before.ay, &hx, &hy);
  DragInPane({hx, hy}, {hx + 20.0, hy + 10.0});
  const double zoom = std::max(1.0, 1.0 / View()->GetZoom());
  double px = 0.0, py = 0.0, ax = 0.0, ay = 0.0;
  position->GetPoint(0.0, &px, &py);
  anchor->GetPoint(0.0, &ax, &ay);
  // The handle followed the pointer: the anchor's new place in the picture is drawn there.
  LayerPlacement after = PlacementOf(comp, "~2", 0.0);
  double nx = 0.0, ny = 0.0;
  after.Apply(ax, ay, &nx, &ny);
  EXPECT_NEAR(nx, hx + 20.0, 1.0 + zoom);
  EXPECT_NEAR(ny, hy + 10.0, 1.0 + zoom);
  EXPECT_NEAR(ax - before.ax, 20.0 / before.sx, (1.0 + zoom) / before.sx);
  EXPECT_NEAR(ay - before.ay, 10.0 / before.sy, (1.0 + zoom) / before.sy);
  double lx = 0.0, ly = 0.0;
  logoCentre(&lx, &ly);
  EXPECT_NEAR(lx, lx0, 0.05) << "the picture moved";
  EXPECT_NEAR(ly, ly0, 0.05) << "the picture moved";
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), entries + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  position->GetPoint(0.0, &px, &py);
  anchor->GetPoint(0.0, &ax, &ay);
  EXPECT_EQ(px, before.px);
  EXPECT_EQ(py, before.py);
  EXPECT_EQ(ax, before.ax);
  EXPECT_EQ(ay, before.ay);
}

// The user's way to stabilise by the layer's position: File > New Composition, the run added
// with Add Layer and scaled to 80 % and turned about 10° with the layer palette's sliders, the
// position picker chosen, its tracker placed on the square and applied relative: the position
// moves against the square's motion, and both File > Render and vandrel-render of the saved
// workspace hold the square where the layer drew it at frame 0.
TEST_F(CompositeTrackAppTest, AScaledTurnedLayersPositionTrackedRelativeStabilisesTheSquare) {
  ZPOperator* comp = NewCompositionWithTheSquareRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ScaleAndTurn(comp, "~1", 20, 53);
  if (HasFatalFailure()) return;
  const LayerPlacement placed = PlacementOf(comp, "~1", 0.0);
  ASSERT_NEAR(placed.sx, 0.8, 0.05) << "the scale slider did not move";
  ASSERT_GT(std::fabs(placed.rotation), 0.1) << "the rotation slider did not move";
  const std::array<double, 2> drawn = SquareAsDrawn(comp);
  ZPChannel2DPoint* position = Point(comp, kPositionPath);
  ASSERT_NE(position, nullptr);
  ASSERT_TRUE(TrackRelative(comp, position, "Layer 1 Position"));
  if (HasFatalFailure()) return;
  ExpectRendersHoldTheSquareAt(drawn, true);
}

// An anchor point saved as not animatable: the track still keys it on every frame, and the
// composition holds the square still.
TEST_F(CompositeTrackAppTest, ANotAnimatableAnchorIsKeyedOnEveryTrackedFrame) {
  ZPOperator* comp = NewCompositionWithTheSquareRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  // As a workspace saved with `ResetChannel "Layer 1/Anchor Point/X" 160 off 0 0` loads it.
  anchor->GetX().SetAnimatable(0);
  anchor->GetY().SetAnimatable(0);
  const std::array<double, 2> drawn = SquareAsDrawn(comp);
  ASSERT_TRUE(TrackRelative(comp, anchor, "Layer 1 Anchor Point"));
  if (HasFatalFailure()) return;
  ExpectRendersHoldTheSquareAt(drawn, false);
}

// Trackers made on one composition, then File > New Composition with its dialog's defaults:
// the Tracker window lets go of the first composition's trackers, which are neither drawn over
// the new one nor analysed by Track forward.
TEST_F(CompositeTrackAppTest, TheTrackerFollowsTheCompositionInTheView) {
  ZPOperator* comp = NewCompositionWithTheSquareRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* position = Point(comp, kPositionPath);
  ASSERT_NE(position, nullptr);
  ZPTrackerPalette* tracker = TrackerOfPicker(comp, position);
  ASSERT_NE(tracker, nullptr);
  ClickTrackerControl(tracker, kTrackPosition);
  ZPTrackerContext* first = tracker->Get_Context();
  ASSERT_FALSE(first->trackers.IsEmpty());

  SetModalHookKW(&AcceptDefaults);
  EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  SetModalHookKW(&Drive);
  Settle();
  ASSERT_TRUE(RunUntil([&] { return Shown() && Shown() != comp && Rendered(); }))
      << "the new composition is not shown";
  Settle();
  EXPECT_NE(tracker->Get_Context(), first) << "the Tracker stayed on a composition not shown";
  EXPECT_FALSE(tracker->Get_Context() && tracker->Get_Context()->GetView() == View() &&
               !tracker->Get_Context()->trackers.IsEmpty())
      << "trackers drawn over the new composition";
  KWItem* forward = tracker->GetPalette()->FindItem(kTrackForward);
  QWidget* button = forward ? qt_input::ItemWidget(forward) : nullptr;
  if (button && button->isVisible() && button->isEnabled()) {
    qt_input::Click(button, qt_input::Middle(button));
    Settle();
    RunUntil([&] { return tracker->Is_Analyzing() == 0; });
  }
  for (int32_t t = 1; t < kFootageFrames; ++t)
    EXPECT_FALSE(ZPTracker::HasKeyAt(&position->GetX(), t)) << "keyed at frame " << t;
}

// The square gone from frame 12 on (noise in its place), the tracker's tolerance dragged to
// half: Track forward stops at frame 11, the last frame it was found on, and says so; the
// anchor is keyed up to there and no further, and holds the square still on the frames it was
// tracked.
TEST_F(CompositeTrackAppTest, ALostFeatureEndsTheTrackAtTheLastGoodFrameAndSaysSo) {
  constexpr int32_t kLost = 12;
  ZPOperator* comp = OpenSquareAsComposite(kLost);
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  ExpectTrackEndsBefore(comp, kLost, 50, SquareCentre);
}

// The square running off the picture's right edge, the tracker left at its defaults (a
// tolerance of 100 %, which accepts every match): Track forward stops at frame 16, the last
// one whose box lies wholly on the picture, and says so, instead of keying matches against
// the edge's pixels.
TEST_F(CompositeTrackAppTest, AFeatureLeavingThePictureEndsTheTrackAtTheDefaults) {
  // The box, 20 pixels wide on the square's centre, reaches past the right edge from the frame
  // the centre passes 190.
  ExpectRunTrackedUntil(RunningOffCentre, 17);
}

// A layer's time offset animated with Animate on in the layer palette, 0 at the first frame
// and −16 at the last, so that the layer runs through 40 frames of its run in the
// composition's 24: the anchor tracked relative holds the square still in both renders, since
// the Tracker analyses at each frame the picture the composition shows there.
TEST_F(CompositeTrackAppTest, ALayersAnimatedTimeOffsetIsReadAtEveryTrackedFrame) {
  ZPOperator* comp = NewCompositionWithTheSquareRun(40);
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  auto* offset = dynamic_cast<ZPChannel*>(
      ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, "~1/~9")));
  ASSERT_NE(offset, nullptr);
  ToggleAnimate();
  ASSERT_NE(*app_->GetPreferenceManager()->Animate, 0);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Last Frame"}));
  TypeIntoLayerField(comp, "~1/~9", "-16");
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
  TypeIntoLayerField(comp, "~1/~9", "0");
  ToggleAnimate();
  ASSERT_EQ(*app_->GetPreferenceManager()->Animate, 0);
  Settle();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ZPTracker::HasKeyAt(offset, 0.0));
  ASSERT_TRUE(ZPTracker::HasKeyAt(offset, kFootageFrames - 1));
  ASSERT_EQ(offset->GetValue(0.0), 0.0);
  ASSERT_EQ(offset->GetValue(kFootageFrames - 1), -16.0);

  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  ASSERT_TRUE(TrackRelative(comp, anchor, "Layer 1 Anchor Point"));
  if (HasFatalFailure()) return;
  ExpectRendersHoldTheSquareAt(SquareAsDrawn(comp), true);
}

// The user's way to a match-move: File > New Composition, the run added with Add Layer and
// scaled to 80 % and turned about 10° with the layer palette's sliders, a blue logo added and
// scaled and turned the same way; the square's position picker chosen, its tracker moved to
// "Layer 2 Position" in the Track popup, placed on the square and applied absolute. The logo
// follows the square within half a pixel on every frame of File > Render and of
// vandrel-render of the saved workspace.
TEST_F(CompositeTrackAppTest, ALogoMatchMovedOntoAScaledTurnedLayerFollowsItInBothRenders) {
  ZPOperator* comp = NewCompositionWithTheSquareRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ScaleAndTurn(comp, "~1", 20, 53);
  if (HasFatalFailure()) return;
  const LayerPlacement square = PlacementOf(comp, "~1", 0.0);
  ASSERT_NEAR(square.sx, 0.8, 0.05) << "the scale slider did not move";
  ASSERT_NEAR(square.rotation, 10.0 * M_PI / 180.0, 0.05) << "the rotation slider did not move";
  AddPictureLayer(comp, "logo", 12, 12, {0, 0, 255});
  if (HasFatalFailure()) return;
  ScaleAndTurn(comp, "~2", 20, 53);
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* logo = Point(comp, "~2/~1");
  ASSERT_NE(logo, nullptr) << "the logo's layer is not Layer 2";
  ChooseLayer(comp, 0);
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* position = Point(comp, kPositionPath);
  ASSERT_NE(position, nullptr);
  ASSERT_NE(TrackOnto(comp, position, true, "Layer 2 Position", PlacedBy(comp, "~1")), nullptr);
  if (HasFatalFailure()) return;
  ExpectKeyedEveryFrame(logo);
  PutTrackersAway();
  ExpectLogoFollows(SaveAndRender(), square, 1.0);
  ExpectLogoFollows(RenderedByProgram(), square, 1.0);
}

// The user's way to stabilise a movie: an H.264 movie of a textured disc along a curved
// sub-pixel path at the composition's rate, its layer's anchor tracked relative; both renders
// hold the disc still.
TEST_F(CompositeTrackAppTest, AnH264MoviesAnchorTrackedRelativeStabilisesTheDisc) {
  StabiliseTheDiscMovie(1);
}

// The same with the movie at half the composition's rate, each of its frames shown twice: the
// Tracker analyses the frames the composition shows, not the movie's own, and the disc is
// held still on every frame.
TEST_F(CompositeTrackAppTest, AMovieAtHalfTheCompositionsRateIsTrackedAtTheFramesShown) {
  StabiliseTheDiscMovie(2);
}

// A long run of a square circling in the picture opened as a composite, its anchor's tracker
// placed on the square; the layer's footage selected in the Workspace window, Track forward
// clicked and, a few frames in, Delete pressed there (the row under the composite asks no
// question). The Tracker stops analysing: it no longer says so, and choosing the anchor's
// picker again shows it with Track forward, not the stop button, and not analysing.
TEST_F(CompositeTrackAppTest, DeletingTheLayersFootageMidAnalysisStopsTheTracker) {
  constexpr int32_t kLongRun = 400;
  ZPOperator* comp = OpenSquareAsComposite(kLongRun, kLongRun, CirclingCentre);
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  ZPTrackerPalette* tracker = TrackerOfPicker(comp, anchor);
  ASSERT_NE(tracker, nullptr);
  ZPTrackerContext* context = tracker->Get_Context();
  ClickTrackerControl(tracker, kTrackPosition);
  ZPTrackerNode* it = nullptr;
  ZPTracker* made = tracker->Next_Tracker(&it);
  ASSERT_NE(made, nullptr);
  double sx = 0.0, sy = 0.0;
  CirclingCentre(0, &sx, &sy);
  std::array<double, 2> from{made->GetRefX(0.0), made->GetRefY(0.0)};
  std::array<double, 2> to{sx, sy};
  PlacedBy(comp, "~1")(&from[0], &from[1]);
  PlacedBy(comp, "~1")(&to[0], &to[1]);
  DragInPane(from, to);
  double offset = 0.0;
  ZPOperator* footage = context->GetSourceOperator(&offset);
  ASSERT_NE(footage, nullptr);

  // The footage's row under the composite in the Workspace window, selected with a click.
  WSListPalette* workspace = views_->GetWorkspaceListPalette();
  ASSERT_NE(workspace, nullptr);
  if (!workspace->IsVisible()) ChooseMenuItemKW(workspace->GetMenuItem());
  ASSERT_TRUE(RunUntil([&] {
    return workspace->IsVisible() && workspace->GetListGadget() != nullptr &&
           qt_input::ItemWidget(workspace->GetListGadget()->GetItem()) != nullptr;
  }));
  ZPFoldEntryListManager* rows = workspace->GetListManager();
  rows->UnfoldAll();
  Settle();
  ZPFoldEntry* row = nullptr;
  for (int32_t i = 0; i < rows->UnfoldedCount() && !row; ++i) {
    ZPFoldEntry* entry = rows->GetEntry(i);
    if (entry && entry->GetChannel() == footage->RootChannel() && !entry->IsBranchEntry())
      row = entry;
  }
  ASSERT_NE(row, nullptr) << "no row of the footage under the composite";
  ZPFoldEntryListGad* list = workspace->GetListGadget();
  list->SetTopEntry(rows->GetEntryIndex(row), true);
  Settle();
  QWidget* listWidget = qt_input::ItemWidget(list->GetItem());
  ASSERT_NE(listWidget, nullptr);
  KWCDrawInfo info(list->GetItem());
  ZPFoldEntryListGad::LineInfo line;
  ASSERT_TRUE(list->GetLineInfo(&info, row, &line, false));
  qt_input::Click(listWidget, QPoint(line.name.left + 4, line.name.top + list->GetRowHeight() / 2));
  Settle();
  ASSERT_TRUE(rows->IsEntrySelected(row));

  // Track forward; the analysis pumps the window system between frames, and a few frames in
  // the user presses Delete in the Workspace window, which has the keyboard.
  ASSERT_TRUE(qt_input::FocusForTyping(listWidget));
  QWidget* forward = TrackerControl(tracker, kTrackForward);
  ASSERT_NE(forward, nullptr);
  bool pressed = false, analysingWhenPressed = false, listHadKeyboard = false;
  QTimer deleter;
  deleter.setInterval(0);
  QObject::connect(&deleter, &QTimer::timeout, [&] {
    if (!tracker->Is_Analyzing() || tracker->GetAnalysisFrame() < 3.0) return;
    deleter.stop();
    pressed = true;
    analysingWhenPressed = tracker->Is_Analyzing() != 0;
    listHadKeyboard = QApplication::focusWidget() == listWidget;
    QTest::keyClick(listWidget->window()->windowHandle(), Qt::Key_Delete);
  });
  deleter.start();
  qt_input::Click(forward, qt_input::Middle(forward));
  Settle();
  deleter.stop();
  ASSERT_TRUE(pressed) << "the run ended before Delete was pressed";
  ASSERT_TRUE(analysingWhenPressed);
  EXPECT_TRUE(listHadKeyboard);
  ASSERT_TRUE(RunUntil([&] { return context->GetSourceOperator(&offset) == nullptr; }))
      << "the layer still has its footage";
  Settle();

  EXPECT_FALSE(tracker->Is_Analyzing());
  EXPECT_FALSE(tracker->ComputeUIState().stopForward);
  // The picker chosen again: its Tracker is not analysing, and offers Track forward.
  ZPTool* again = ChoosePicker(comp, anchor);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(RunUntil([&] { return tracker->Get_Context() == again->GetTrackerContext(); }))
      << "the Tracker did not take the picker's context again";
  context = again->GetTrackerContext();
  EXPECT_FALSE(tracker->Is_Analyzing());
  EXPECT_EQ(context->Flags() & ZPTrackerContext::kAnalysing, 0u);
  EXPECT_FALSE(tracker->ComputeUIState().stopForward);
  KWItem* stop = tracker->GetPalette()->FindItem(kTrackStopForward);
  QWidget* stopShown = stop ? qt_input::ItemWidget(stop) : nullptr;
  EXPECT_FALSE(stopShown && stopShown->isVisible()) << "the stop button is shown";
}

// Points of the turning picture the checks follow: the pair's two features, the middle and
// two corners well inside.
constexpr std::array<std::array<double, 2>, 5> kProbes{
    {{60.0, 50.0}, {140.0, 70.0}, {100.0, 60.0}, {40.0, 25.0}, {165.0, 100.0}}};

// The user's way to stabilise a picture that turns and scales: File > New Composition, the
// turning run added with Add Layer (mirrored left to right where the case asks: Scale Linked
// unchecked, Scale X -100 % as a workspace gives it), the layer's position picker chosen, Position, Scale
// and Rotation checked in the Tracker window, the pair's boxes dropped on two features and
// tracked forward, applied relative. On every frame the layer is keyed so that every point
// of the picture stays where frame 0 showed it: position, scale and rotation keys, the
// rotation turning against the picture's turn as the composition shows it (the other way on
// a mirrored layer).
class CompositePairTrackAppTest : public CompositeTrackAppTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(CompositePairTrackAppTest, APairTrackedRelativeHoldsATurningScalingPictureStill) {
  const bool mirrored = GetParam();
  ZPOperator* comp = NewCompositionWithTheTurningRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  if (mirrored) {
    auto* palette = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(kLayerPalette));
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
    ZPAutoLayoutPalette::LayoutItem* linked =
        palette->FindItem(*ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, "~1/~5")));
    ASSERT_NE(linked, nullptr);
    QWidget* box = qt_input::ItemWidget(linked->GetGadget());
    ASSERT_NE(box, nullptr);
    qt_input::Click(box, QPoint(box->height() / 2, box->height() / 2));
    Settle();
    // The slider and its readout stop at 0: a mirrored layer comes from a workspace, as one
    // saved with `ResetChannel "Layer 1/Scale X" -1 on 0 0` loads it.
    auto* scaleX = dynamic_cast<ZPChannel*>(
        ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, "~1/~3")));
    ASSERT_NE(scaleX, nullptr);
    scaleX->SetValue(-1.0, comp, 1, 0, 0u);
    Settle();
  }
  const LayerPlacement placed = PlacementOf(comp, "~1", 0.0);
  ASSERT_EQ(placed.sx < 0.0, mirrored) << "the layer is not mirrored as asked";
  ASSERT_EQ(placed.sy, 1.0);
  ASSERT_NE(TrackPairFromTheFirstLayer(comp, false, "Layer 1 Position", kProbes[0],
                                       kProbes[1])[0],
            nullptr);
  if (HasFatalFailure()) return;
  ExpectKeyedEveryFrame(Point(comp, kPositionPath));
  for (const char* id : {"~1/~3", "~1/~6"}) {
    auto* channel = dynamic_cast<ZPChannel*>(
        ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, id)));
    ASSERT_NE(channel, nullptr);
    for (int32_t t = 0; t < kFootageFrames; ++t)
      EXPECT_TRUE(ZPTracker::HasKeyAt(channel, t)) << id << " not keyed at frame " << t;
    // Hide Objects (on by default) leaves the rows being keyed in the Timeline.
    EXPECT_TRUE(Listed(comp, id)) << id << " keyed but hidden";
  }
  for (int32_t t = 0; t < kFootageFrames; ++t) {
    SCOPED_TRACE(t);
    const LayerPlacement now = PlacementOf(comp, "~1", t);
    const Turning motion = Turning::At(t);
    EXPECT_NEAR(now.rotation, (mirrored ? motion.turn : -motion.turn), 0.004);
    EXPECT_NEAR(std::fabs(now.sx) * motion.scale, 1.0, 0.004);
    for (const auto& q : kProbes) {
      double mx = 0.0, my = 0.0, x = 0.0, y = 0.0, x0 = 0.0, y0 = 0.0;
      motion.Apply(q[0], q[1], &mx, &my);
      now.Apply(mx, my, &x, &y);
      placed.Apply(q[0], q[1], &x0, &y0);
      EXPECT_NEAR(x, x0, 0.5) << "(" << q[0] << ", " << q[1] << ")";
      EXPECT_NEAR(y, y0, 0.5) << "(" << q[0] << ", " << q[1] << ")";
    }
  }
  // The analysis is one undo step, scale and rotation with it.
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  const LayerPlacement undone = PlacementOf(comp, "~1", 12.0);
  EXPECT_EQ(undone.rotation, placed.rotation);
  EXPECT_EQ(undone.sx, placed.sx);
  EXPECT_EQ(undone.px, placed.px);
}

INSTANTIATE_TEST_SUITE_P(Layers, CompositePairTrackAppTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Mirrored" : "Plain");
                         });

// The user's way to a match-move that turns and scales: the turning run's layer and a blue
// logo added with Add Layer; the run's position picker chosen, Position, Scale and Rotation
// checked, the pair moved to "Layer 2 Position" in the Track popup, its boxes dropped on two
// features, applied absolute and tracked. On every frame the logo's layer takes the first
// feature's place, the picture's turn and its scale since frame 0, so that its corners stay
// on the picture's points they covered at frame 0; File > Render shows the logo following.
TEST_F(CompositeTrackAppTest, ALogoMatchMovedWithAPairTurnsAndScalesWithThePicture) {
  ZPOperator* comp = NewCompositionWithTheTurningRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ZPChannel2DPoint* logo = AddLogoOverTheSquare(comp);
  if (HasFatalFailure()) return;
  ASSERT_NE(TrackPairFromTheFirstLayer(comp, true, "Layer 2 Position", kProbes[0],
                                       kProbes[1])[0],
            nullptr);
  if (HasFatalFailure()) return;
  ExpectKeyedEveryFrame(logo);
  // The picture's layer sits where the composition's pixels are its own.
  const LayerPlacement picture = PlacementOf(comp, "~1", 0.0);
  ASSERT_EQ(picture.px - picture.ax, 0.0);
  ASSERT_EQ(picture.py - picture.ay, 0.0);
  ASSERT_EQ(picture.sx, 1.0);
  ASSERT_EQ(picture.rotation, 0.0);
  const LayerPlacement logo0 = PlacementOf(comp, "~2", 0.0);
  // Where the box was dropped by hand, to a pixel of the pane.
  double fx = 0.0, fy = 0.0;
  picture.Apply(kProbes[0][0], kProbes[0][1], &fx, &fy);
  EXPECT_NEAR(logo0.px, fx, 1.5);
  EXPECT_NEAR(logo0.py, fy, 1.5);
  EXPECT_NEAR(logo0.rotation, 0.0, 1e-9);
  EXPECT_NEAR(logo0.sx, 1.0, 1e-9);
  for (int32_t t = 1; t < kFootageFrames; ++t) {
    SCOPED_TRACE(t);
    const LayerPlacement now = PlacementOf(comp, "~2", t);
    const Turning motion = Turning::At(t);
    EXPECT_NEAR(now.rotation, motion.turn, 0.004);
    EXPECT_NEAR(now.sx, motion.scale, 0.004);
    EXPECT_NEAR(now.sy, motion.scale, 0.004);
    // The logo's corners and middle, where frame 0 put them on the picture, carried by the
    // picture's motion.
    for (const auto& corner : std::array<std::array<double, 2>, 3>{{{0, 0}, {12, 12}, {6, 6}}}) {
      // The picture's point under it at frame 0, then where frame t shows that point.
      double x0 = 0.0, y0 = 0.0, qx = 0.0, qy = 0.0, x = 0.0, y = 0.0;
      logo0.Apply(corner[0], corner[1], &x0, &y0);
      motion.Apply(x0, y0, &qx, &qy);
      now.Apply(corner[0], corner[1], &x, &y);
      EXPECT_NEAR(x, qx, 0.3) << "corner " << corner[0];
      EXPECT_NEAR(y, qy, 0.3) << "corner " << corner[0];
    }
  }
  PutTrackersAway();
  // The logo (blue over the picture's grey) in the frames File > Render writes: its middle
  // where the picture carries the point it covered at frame 0.
  const std::vector<std::string> frames = SaveAndRender();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFootageFrames)) << offeredFile_;
  double mx0 = 0.0, my0 = 0.0;
  logo0.Apply(6.0, 6.0, &mx0, &my0);
  for (int32_t t = 0; t < kFootageFrames; ++t) {
    SCOPED_TRACE(frames[t]);
    double x = 0.0, y = 0.0, cx = 0.0, cy = 0.0;
    ASSERT_TRUE(Centre(frames[t], BlueOverGreen, &x, &y));
    Turning::At(t).Apply(mx0, my0, &cx, &cy);
    EXPECT_NEAR(x, cx, 0.5);
    EXPECT_NEAR(y, cy, 0.5);
  }
}

// The tracking figures on a real photograph (scripts/track-figures makes the movies, runs this
// and measures what it writes; not in the default run): File > New Composition at the movie's
// size, length and the rate given, the movie added with Add Layer, a pair tracked from the
// window onto the two features the script names, relative on the movie's layer (stabilise) or
// absolute onto a logo's layer (match-move). Each frame's placement of both layers is written
// for the script to compare with the movie's true path.
struct FiguresCase {
  const char* movie;
  bool matchMove;
};

class TrackFiguresAppTest : public CompositeTrackAppTest,
                            public ::testing::WithParamInterface<FiguresCase> {};

TEST_P(TrackFiguresAppTest, DISABLED_TrackFromTheWindow) {
  const char* folder = std::getenv("VANDREL_TRACK_FIGURES_DIR");
  ASSERT_NE(folder, nullptr) << "VANDREL_TRACK_FIGURES_DIR names the script's folder";
  const std::string dir = folder;
  // "width height frames rate x1 y1 x2 y2", numbers in the C locale.
  std::vector<std::string> words;
  {
    std::FILE* setup = std::fopen((dir + "/features.txt").c_str(), "r");
    ASSERT_NE(setup, nullptr);
    std::string word;
    for (int c = std::fgetc(setup);; c = std::fgetc(setup)) {
      if (c == EOF || c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (c == EOF) break;
      } else {
        word += static_cast<char>(c);
      }
    }
    std::fclose(setup);
  }
  ASSERT_EQ(words.size(), 8u);
  std::array<double, 7> numbers{};
  for (size_t i = 0, k = 0; i < words.size(); ++i) {
    if (i == 3) continue;
    const std::string& w = words[i];
    ASSERT_EQ(std::from_chars(w.data(), w.data() + w.size(), numbers[k++]).ec, std::errc{}) << w;
  }
  format_.width = static_cast<int32_t>(numbers[0]);
  format_.height = static_cast<int32_t>(numbers[1]);
  format_.frames = static_cast<int32_t>(numbers[2]);
  format_.rate = words[3];
  const std::array<double, 2> a{numbers[3], numbers[4]}, b{numbers[5], numbers[6]};
  const FiguresCase& which = GetParam();
  ZPOperator* comp = NewCompositionWith(dir + "/" + which.movie, false);
  ASSERT_NE(comp, nullptr) << "no composition with the movie as its layer";
  if (HasFatalFailure()) return;
  std::string target = "Layer 1 Position";
  if (which.matchMove) {
    AddPictureLayer(comp, "logo", 16, 16, {0, 0, 255});
    if (HasFatalFailure()) return;
    ChooseLayer(comp, 0);
    if (HasFatalFailure()) return;
    target = "Layer 2 Position";
  }
  ASSERT_NE(TrackPairFromTheFirstLayer(comp, which.matchMove, target, a, b)[0], nullptr);
  if (HasFatalFailure()) return;
  const std::string out = dir + "/placed-" + std::string(which.movie) +
                          (which.matchMove ? "-matchmove.txt" : "-stabilise.txt");
  std::string text;
  const auto put = [&text](double value) {
    char number[64];
    const auto end = std::to_chars(number, number + sizeof number, value);
    text.append(number, end.ptr);
    text += ' ';
  };
  // Per frame: t, then each layer's position, anchor, scale x and y and rotation.
  for (int32_t t = 0; t < format_.frames; ++t) {
    put(t);
    for (const char* layer : {"~1", "~2"}) {
      if (!which.matchMove && std::string(layer) == "~2") continue;
      const LayerPlacement p = PlacementOf(comp, layer, t);
      for (double value : {p.px, p.py, p.ax, p.ay, p.sx, p.sy, p.rotation}) put(value);
    }
    text += '\n';
  }
  const auto write = [](const std::string& path, const std::string& lines) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fclose(file);
  };
  write(out, text);
  if (which.matchMove) return;
  // The stabilised composition as File > Render writes it, its frames kept in order beside
  // the script's files (the application's folder goes with the test).
  PutTrackersAway();
  const std::string kept = dir + "/rendered-" + std::string(which.movie);
  std::filesystem::create_directories(kept);
  std::string names;
  int32_t n = 0;
  for (const std::string& frame : SaveAndRender()) {
    const std::string copy = FileOf(kept, "frame", n++);
    std::filesystem::copy_file(frame, copy, std::filesystem::copy_options::overwrite_existing);
    names += copy + '\n';
  }
  ASSERT_EQ(n, format_.frames);
  write(kept + ".txt", names);
}

INSTANTIATE_TEST_SUITE_P(Movies, TrackFiguresAppTest,
                         ::testing::Values(FiguresCase{"turning24.mp4", false},
                                           FiguresCase{"turning24.mp4", true},
                                           FiguresCase{"turning12.mp4", false},
                                           FiguresCase{"turning12.mp4", true}),
                         [](const ::testing::TestParamInfo<FiguresCase>& info) {
                           std::string name = info.param.movie;
                           name = name.substr(0, name.find('.'));
                           return name + (info.param.matchMove ? "MatchMove" : "Stabilise");
                         });

// The square's centre at frame 0 the middle of pixel (60, 50), the layer's anchor picker
// chosen and that pixel clicked in the view: the anchor is the middle of the pixel clicked,
// not its top-left corner. "Track position" makes the tracker there, and tracked forward it
// lies on the square's centre on every frame.
TEST_F(CompositeTrackAppTest, ThePickedPointIsTheMiddleOfThePixelClickedAndTheTrackStartsThere) {
  ZPOperator* comp = OpenSquareAsComposite(kFootageFrames, kFootageFrames, PixelCentredCentre);
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  ASSERT_NE(ChoosePicker(comp, anchor), nullptr);
  double sx = 0.0, sy = 0.0;
  PixelCentredCentre(0, &sx, &sy);
  // The pane pixel that shows the layer's pixel (60, 50).
  double vx = sx, vy = sy;
  PlacedBy(comp, "~1")(&vx, &vy);
  View()->DoctoViewCoords(&vx, &vy);
  QWidget* pane = qt_input::ItemWidget(Pane()->Gadget());
  ASSERT_NE(pane, nullptr);
  const QPoint at(Pane()->GetRect().left + static_cast<int32_t>(std::floor(vx)),
                  Pane()->GetRect().top + static_cast<int32_t>(std::floor(vy)));
  // Where that pixel's middle lies in the layer, wherever the view puts the picture.
  double mx = std::floor(vx) + 0.5, my = std::floor(vy) + 0.5;
  View()->ViewtoDocCoords(&mx, &my);
  LayerPlacement placed = PlacementOf(comp, "~1", 0.0);
  const double ux = mx - placed.px, uy = my - placed.py;
  const double ex = placed.ax + ux / placed.sx, ey = placed.ay + uy / placed.sy;
  ASSERT_NEAR(ex, sx, 0.5) << "the pane does not show the layer's pixel (60, 50) there";
  ASSERT_NEAR(ey, sy, 0.5);
  qt_input::Click(pane, at);
  Settle();
  double ax = 0.0, ay = 0.0;
  anchor->GetPoint(0.0, &ax, &ay);
  EXPECT_NEAR(ax, ex, 0.01);
  EXPECT_NEAR(ay, ey, 0.01);

  ZPTrackerPalette* tracker = TrackerWindow();
  ASSERT_NE(tracker, nullptr);
  ClickTrackerControl(tracker, kTrackPosition);
  ZPTrackerNode* it = nullptr;
  ZPTracker* made = tracker->Next_Tracker(&it);
  ASSERT_NE(made, nullptr);
  EXPECT_NEAR(made->GetRefX(0.0), ax, 1e-6);
  EXPECT_NEAR(made->GetRefY(0.0), ay, 1e-6);
  ClickTrackerControl(tracker, kTrackForward);
  ASSERT_TRUE(RunUntil([&] { return tracker->Is_Analyzing() == 0; }));
  for (int32_t t = 0; t < kFootageFrames; ++t) {
    SCOPED_TRACE(t);
    double x = 0.0, y = 0.0, cx = 0.0, cy = 0.0;
    ASSERT_TRUE(made->TrackedPosition(t, &x, &y));
    PixelCentredCentre(t, &cx, &cy);
    EXPECT_NEAR(x, cx + (ex - sx), 0.1);
    EXPECT_NEAR(y, cy + (ey - sy), 0.1);
  }
}

// A 15 fps H.264 movie in the 29.97 fps composition shows each picture on two frames; the disc
// moves further from picture to picture, up to 20 pixels, more than the search range reaches
// from where it last was. The anchor tracked relative is keyed on every frame: a frame showing
// the picture of the frame before keeps its place exactly, and every frame follows the disc.
TEST_F(CompositeTrackAppTest, AMovieAtHalfTheRateKeepsItsPlaceOnRepeatedPicturesAndFollowsTheDisc) {
  const std::string movie = folder_ + "/disc.mp4";
  ASSERT_EQ(WriteDiscMovie(movie, 2, FasterAndSlowerCentre), "") << "the movie was not made";
  ZPOperator* comp = NewCompositionWith(movie, false);
  ASSERT_NE(comp, nullptr) << "no composition with the movie as its layer";
  if (HasFatalFailure()) return;
  ExpectAnchorFollowsEveryFrame(comp, FasterAndSlowerCentre, 2, 0.3);
}

// A square slowing down to a stop with its box 2 pixels inside the picture's right edge: at
// frame 17 the motion predicted from the frames before carries the box past the edge, but
// the square is found whole inside, and the anchor tracked relative follows it on every frame.
TEST_F(CompositeTrackAppTest, AFeatureNearTheEdgeIsTrackedWhileItsBoxIsWholeOnThePicture) {
  ZPOperator* comp = NewCompositionWithTheSquareRun(kFootageFrames, SlowingAtTheEdgeCentre);
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ExpectAnchorFollowsEveryFrame(comp, SlowingAtTheEdgeCentre, 1, 0.2);
}

// The square jumping 24 pixels at frame 12, further than the search range, the tracker at its
// defaults (a tolerance that takes any match): Track forward stops at frame 11 and says so,
// instead of keying frame 12 wherever the search area matched best.
TEST_F(CompositeTrackAppTest, AFeatureFasterThanTheSearchRangeEndsTheTrackAtTheDefaults) {
  ExpectRunTrackedUntil(JumpingCentre, 12);
}

// The anchor's picker current and its tracker made: a click in the view away from the
// tracker moves no point and leaves the tracker selected, its controls live (the tolerance
// reads 100 %); the tracker's box is still grabbed and dragged.
TEST_F(CompositeTrackAppTest, AStrayClickBesideTheTrackerMovesNoPointAndKeepsItsControls) {
  const auto [comp, anchor, made] = MakeAnchorTrackerOnTheSquare();
  ASSERT_NE(made, nullptr);
  ZPTool* picker = app_->GetToolManager()->GetCurrentTool();
  ZPTrackerPalette* tracker = views_->GetTrackerPalette();
  auto* tolerance = qobject_cast<QSlider*>(TrackerControl(tracker, kTrackTolerance));
  ASSERT_NE(tolerance, nullptr);
  ASSERT_EQ(tolerance->value(), 100);
  double ax = 0.0, ay = 0.0;
  anchor->GetPoint(0.0, &ax, &ay);

  QWidget* pane = qt_input::ItemWidget(Pane()->Gadget());
  ASSERT_NE(pane, nullptr);
  qt_input::Click(pane, PanePoint(175.0, 105.0));
  Settle();
  double x = 0.0, y = 0.0;
  anchor->GetPoint(0.0, &x, &y);
  EXPECT_EQ(x, ax) << "the click moved the anchor";
  EXPECT_EQ(y, ay);
  EXPECT_EQ(app_->GetToolManager()->GetCurrentTool(), picker);
  EXPECT_EQ(made->selection, 1);
  EXPECT_EQ(tracker->Get_Context()->currentTracker, made);
  EXPECT_TRUE(tolerance->isEnabled()) << "the Tracker's controls were greyed";
  EXPECT_EQ(tolerance->value(), 100);

  const double rx = made->GetRefX(0.0), ry = made->GetRefY(0.0);
  std::array<double, 2> from{rx, ry};
  PlacedBy(comp, "~1")(&from[0], &from[1]);
  DragInPane(from, {from[0] - 20.0, from[1] - 10.0});
  EXPECT_NEAR(made->GetRefX(0.0), rx - 20.0, 1.0);
  EXPECT_NEAR(made->GetRefY(0.0), ry - 10.0, 1.0);
}

// The square's layer scaled to 0.4 with the layer palette's slider: the tracker made on its
// anchor has a box the view shows at least 20 pixels wide, holding what the user can see, and
// a drag from inside it moves the box without resizing it.
TEST_F(CompositeTrackAppTest, ANewTrackersBoxHoldsAFeatureOnAScaledDownLayerAndADragMovesIt) {
  ZPOperator* comp = OpenSquareAsComposite();
  ASSERT_NE(comp, nullptr) << "Open Footage as a composite made none";
  ScaleAndTurn(comp, "~1", 10, 50);
  if (HasFatalFailure()) return;
  const LayerPlacement placed = PlacementOf(comp, "~1", 0.0);
  ASSERT_NEAR(placed.sx, 0.4, 0.05) << "the scale slider did not move";
  ASSERT_NEAR(placed.rotation, 0.0, 0.01);
  ZPChannel2DPoint* anchor = Point(comp, kAnchorPath);
  ASSERT_NE(anchor, nullptr);
  ZPTracker* made = MakeTrackerOn(comp, anchor);
  ASSERT_NE(made, nullptr);
  ZPTrackerPalette* tracker = views_->GetTrackerPalette();
  const double rx = made->GetRefX(0.0), ry = made->GetRefY(0.0);
  const double width = made->GetRefWidth(0.0), height = made->GetRefHeight(0.0);
  double lx = rx - width / 2.0, ly = ry, hx = rx + width / 2.0, hy = ry;
  tracker->Get_Context()->LineDocCoords_to_ScreenCoords(0.0, &lx, &ly, &hx, &hy);
  EXPECT_GE(std::hypot(hx - lx, hy - ly), 19.5) << "the box is too small to hold a feature";

  // Grabbed at its middle and dragged 12 pixels of the composition right and 8 down: 30 and
  // 20 of the layer's.
  std::array<double, 2> from{rx, ry};
  PlacedBy(comp, "~1")(&from[0], &from[1]);
  DragInPane(from, {from[0] + 12.0, from[1] + 8.0});
  EXPECT_EQ(made->GetRefWidth(0.0), width) << "the drag resized the box";
  EXPECT_EQ(made->GetRefHeight(0.0), height);
  EXPECT_NEAR(made->GetRefX(0.0), rx + 12.0 / placed.sx, 2.5 / placed.sx);
  EXPECT_NEAR(made->GetRefY(0.0), ry + 8.0 / placed.sx, 2.5 / placed.sx);
}

// A pair made on the turning picture's layer, Position, Scale and Rotation checked in the
// Tracker window, Hide Objects on: the rows the pair keys (the layer's points, scale and
// rotation) stay in the Timeline while the layer's other rows are hidden. Scale unchecked
// hides the scale rows with the rest; the rotation row stays.
TEST_F(CompositeTrackAppTest, TheRowsAPairKeysStayInTheTimelineWhileHideObjectsHidesTheRest) {
  ZPOperator* comp = NewCompositionWithTheTurningRun();
  ASSERT_NE(comp, nullptr) << "no composition with the run as its layer";
  if (HasFatalFailure()) return;
  ZPTrackerPalette* tracker = TrackerOfPicker(comp, Point(comp, kPositionPath));
  ASSERT_NE(tracker, nullptr);
  for (uint32_t id : {kTrackPosition, kTrackScale, kTrackRotation}) {
    ClickTrackerControl(tracker, id);
    if (HasFatalFailure()) return;
  }
  if (!(tracker->GetFlags() & ZPTrackerPalette::kFlagHideObjects)) {
    ASSERT_TRUE(ChooseTrackerOption(tracker, "Hide Objects"));
  }
  ASSERT_TRUE(tracker->Get_Context()->Flags() & ZPTrackerContext::kObjectsHidden);
  ASSERT_EQ(tracker->Get_Context()->TrackFlags(), 0x7u);
  for (const char* keyed : {"~1/~1", "~1/~2", "~1/~3", "~1/~4", "~1/~6"})
    EXPECT_TRUE(Listed(comp, keyed)) << keyed << " is keyed by the pair but hidden";
  for (const char* other : {"~1/~5", "~1/~9"})
    EXPECT_FALSE(Listed(comp, other)) << other << " is listed while the layer is hidden";

  ClickTrackerControl(tracker, kTrackScale);
  ASSERT_EQ(tracker->Get_Context()->TrackFlags(), 0x5u);
  for (const char* scale : {"~1/~3", "~1/~4"})
    EXPECT_FALSE(Listed(comp, scale)) << scale << " is listed once the pair no longer keys it";
  EXPECT_TRUE(Listed(comp, "~1/~6")) << "the rotation row went with the scale";
}

// The anchor's tracker made, then Select None in the Tracker window's options: no tracker is
// selected and the Tracker's controls are greyed. The anchor's picker chosen again (its button
// clicked twice: the first click gives the view back to the tool before it) selects its
// tracker as making it did: the tracker is current and the controls live again.
TEST_F(CompositeTrackAppTest, ChoosingThePickerAgainAfterSelectNoneSelectsItsTracker) {
  const auto [comp, anchor, made] = MakeAnchorTrackerOnTheSquare();
  ASSERT_NE(made, nullptr);
  ZPTrackerPalette* tracker = views_->GetTrackerPalette();
  ASSERT_TRUE(ChooseTrackerOption(tracker, "Select None"));
  ASSERT_EQ(made->selection, 0);
  ASSERT_EQ(tracker->Get_Context()->currentTracker, nullptr);

  ZPTool* picker = ChoosePicker(comp, anchor);
  ASSERT_NE(picker, nullptr);
  ASSERT_NE(app_->GetToolManager()->GetCurrentTool(), picker) << "the picker stayed current";
  ZPTool* again = ChoosePicker(comp, anchor);
  ASSERT_EQ(again, picker);
  ASSERT_EQ(app_->GetToolManager()->GetCurrentTool(), picker);
  ASSERT_EQ(again->GetTrackerContext(), tracker->Get_Context());
  EXPECT_EQ(made->selection, 1) << "choosing the picker again selected no tracker";
  EXPECT_EQ(tracker->Get_Context()->currentTracker, made);
  auto* tolerance = qobject_cast<QSlider*>(TrackerControl(tracker, kTrackTolerance));
  ASSERT_NE(tolerance, nullptr) << "the Tracker's controls stayed greyed";
  EXPECT_EQ(tolerance->value(), 100);
}

}  // namespace
