#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/class_id.h"
#include "platform/kw/rect.h"
#include "platform/kwclass/job.h"
#include "platform/ui/palette.h"
#include "plugins/memory_player/frame_store.h"
#include "viewer/bitmap_view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_player.h"

struct KWBitmap;
struct KWKeySection;
struct KWMenu;
struct KWNativeBitmap;
struct ZPOutputMetrics;

// The view kind File > Render to RAM switches the current view to.
inline constexpr ZPClassID kMemoryPlayerViewID{0x1f6b218bu, 0x3b94342eu};

// Commands of the "MemoryPlayer" key section ("Host.key").
inline constexpr uint32_t kMemoryPlayerStop = 2100;
inline constexpr uint32_t kMemoryPlayerRenderAgain = 2101;

class MemoryPlayerView;
class MemoryRenderPanel;

// Makes memory players: a new player takes over the operator and route of the view its pane
// shows (null when that view shows no operator). Its frames live only in memory: a workspace
// saved while it shows records its operator's route, which opens as the operator's own view.
class MemoryPlayerDesc : public ZPViewDescriptor {
 public:
  ZPClassID ClassID() const override { return kMemoryPlayerViewID; }
  ZPView* CreateView(ZPViewPane* pane, int32_t x, int32_t y) override;
  int32_t IsViewPersistent() override { return 0; }
};

// Plays a memory player's frames in real time: the frame due at each run follows from the
// stopwatch and the workspace's rate, so frames the display cannot keep up with are skipped
// and the next one shown is the one due; it always loops over the frames held. The base
// player's start (the start frame, the soundtrack) and its stop through the time manager are
// kept, so the transport acts on it as on any view.
class MemoryPlayer : public ZPViewPlayer {
 public:
  explicit MemoryPlayer(MemoryPlayerView* view);

  int32_t JobStart(KWJob* job) override;
  int32_t JobRun(KWJob* job) override;
  int32_t JobAbort(KWJob* job) override;

 private:
  MemoryPlayerView* owner_;
  // The frame playback started on, the stopwatch steps shown so far (-1: none yet) and the
  // index last shown among the frames held.
  double startFrame_ = 0.0;
  double lastStep_ = -1.0;
  int32_t lastIndex_ = -1;
  // The rate measurement: frames shown, and the stopwatch and count when last measured.
  double shown_ = 0.0;
  double measuredAt_ = 0.0;
  double shownAtMeasure_ = 0.0;
};

// The memory player: renders the operator of the view it replaced over the play range into
// memory (a copy of the display bitmap per frame, at the view's quality, zoom and size),
// showing "Frame n of N", a bar and a Stop button meanwhile in a small window raised above the
// palettes; Escape or Stop ends the render and keeps what was rendered. The frames fit the cache's memory budget: when the range does
// not, the frames that fit are rendered and the view says how many. Then it plays them at the
// workspace's rate through its player, with the rate reached in the title; each frame shown
// goes to the frame-buffer device ("UseWithRamPlayer"). An edit while it holds frames marks
// them out of date until they are rendered again (Return, or File > Render to RAM); a zoom or
// pan since the render is said over the frames too. Escape on a stopped player, View > Back
// (the player is a step of the view history) or showing an operator leaves it for a view of
// the operator; the frames go with the view.
//
// Main thread only.
class MemoryPlayerView : public ZPBitmapView {
 public:
  MemoryPlayerView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane,
                   ZPOperator* op);
  MemoryPlayerView(const MemoryPlayerView&) = delete;
  MemoryPlayerView& operator=(const MemoryPlayerView&) = delete;
  ~MemoryPlayerView() override;

  void Notification(uint32_t mask) override;
  // Shows the current frame again (the pane or its settings changed).
  void ApplySettings(KWRectT<int32_t>* rect) override;
  // The display bitmap is the frame shown: it is kept while the view is idle.
  void Idle() override {}
  void GetTitle(char* title, int32_t size) override;
  void ActionFunc(uint32_t id, KWMenu* menu) override;
  ZPViewPlayer* CreatePlayer() override;
  void OperatorDeleted(ZPOperator* op) override;
  // The pan and the magnifier, as on the operator's view: the Toolbar keeps buttons to show.
  void MakeToolCatalog() override;
  // The view that follows (the operator's, on leaving) makes its own catalogue again.
  int32_t ForceRefreshToolCatalog(ZPView* next) override { return next != this ? 1 : 0; }

  // (Re)starts the render of the play range; the frames held go first.
  void StartRender();
  // Renders the next frame; false when the render is over (done, stopped or failed).
  bool RenderNext();
  // Ends the render, keeping the frames rendered; `play` starts playing them.
  void StopRender(bool play);
  // The progress window while the render runs (null before the first render).
  MemoryRenderPanel* GetRenderPanel() const { return panel_.get(); }
  bool IsRendering() const { return rendering_; }

  // The frames held that lie in [start, end]: the first one's frame number and the count;
  // when none does, all the frames held.
  void PlayableFrames(double start, double end, double* first, int32_t* count) const;
  // Shows frame `frame` from memory (a frame not held: the view says so); `playing` for
  // frames shown by the player.
  void ShowFrame(double frame, bool playing);
  // Puts the title (with the rate reached while playing) on the pane.
  void UpdateTitle();
  // The playback stopped: the title, and the frame shown under it, without the rate.
  void ShowStoppedFrame();

  int32_t FramesHeld() const { return store_.Count(); }
  bool IsStale() const { return stale_; }

  // The "MemoryPlayer" section: Escape stops (the render, then the playback) and then
  // leaves, Return renders again. Keys it does not bind go on to "BitmapView".
  static KWKeySection* GetMemoryPlayerKeySection();

 private:
  class RenderJob : public KWCJob {
   public:
    explicit RenderJob(MemoryPlayerView* view) : view_(view) {}
    ~RenderJob() override { RemoveJob(); }
    int32_t JobRun(KWJob* job) override;

   private:
    MemoryPlayerView* view_;
  };

  bool IsCurrent() const;
  // Content size, original size, aspect and matrix from a result's metrics.
  void TakeMetrics(const ZPOutputMetrics& metrics, const KWBitmap& bitmap);
  // The title strip of the display bitmap with the view's title now.
  void DrawTitle(KWNativeBitmap& display);
  // The display bitmap and the pane, whole.
  void PutOnScreen();
  // Opens or updates the progress window, raised above the palettes; closes it when the
  // render is over.
  void ShowProgress();
  // Draws one line of text in a band under the title strip.
  void DrawNotice(KWNativeBitmap& display, const std::string& text);
  // The top of that band, under the title wherever it is drawn, and its left end, inside the
  // vertical ruler while the rulers are shown; in view pixels.
  int32_t NoticeTop();
  int32_t NoticeLeft();
  // The view's zoom and pan are those the frames were rendered with.
  bool SameFraming();
  // The frame buffer gets the display bitmap.
  void SendToFrameBuffer(KWNativeBitmap& display, bool playing);
  // Replaces this view in its pane by a view of its operator; this view is gone afterwards.
  void Leave();
  // What the view says about its frames: progress, budget, count, staleness.
  std::string Status() const;

  MemoryFrameStore store_;
  RenderJob job_{this};
  bool rendering_ = false;
  // The range asked for (in the time manager's frames) and the rate it was rendered at.
  double first_ = 0.0;
  int32_t wanted_ = 0;
  // How many frames the budget lets the render make (-1 until the first frame says how big
  // a frame is), and how many it made.
  int32_t budget_ = -1;
  double rate_ = 0.0;
  bool stopped_ = false;
  bool failed_ = false;
  bool stale_ = false;
  double shownFrame_ = 0.0;
  // The zoom and pan the frames were rendered with.
  struct Framing {
    double zoom = 1.0;
    double panX = 0.0;
    double panY = 0.0;
  };
  Framing framing_;
  // While a frame is generated for keeping: the view has no title.
  bool untitled_ = false;
  std::unique_ptr<MemoryRenderPanel> panel_;
  // Cleared when the view goes, so that a render that pumped the event loop can tell.
  std::shared_ptr<bool> alive_;
};

// The render's progress: "Frame n of N" (and what the cache's budget holds), a bar and Stop, in
// a window of its own that opens raised above the palettes, so that no palette hides it; it
// does not take the keyboard, which stays with the view (Escape stops). Closing it stops the
// render too. Main thread only.
class MemoryRenderPanel : public KWCPalette {
 public:
  static constexpr uint32_t kText = 1;
  static constexpr uint32_t kBar = 2;
  static constexpr uint32_t kStop = 3;

  explicit MemoryRenderPanel(MemoryPlayerView* view);
  const char* GetName() const override { return "Render to RAM"; }
  void BuildUI(int32_t x, int32_t y) override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnAskClose(KWPaletteEvent* event) override;
  // Shows `text` and the bar at `done` of `total`, opening and raising the window first.
  void Show(const std::string& text, int32_t done, int32_t total);

 private:
  MemoryPlayerView* view_;
};
