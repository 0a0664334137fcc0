#pragma once

#include <cstdint>

#include "platform/kwclass/base.h"
#include "render/process_manager.h"
#include "viewer/bitmap_view.h"

class ZPFilmstripPalette;
class ZPProcessNode;
class ZPResultDesc;

// What an empty cell shows: the window colour.
inline constexpr uint32_t kFilmstripEmptyColor = 0xFF000001u;
// The timecode band's pens: text, the other cells' background and the current frame's.
inline constexpr uint32_t kFilmstripBandText = 0xFF000007u;
inline constexpr uint32_t kFilmstripBandFill = 0xFF00000Au;
inline constexpr uint32_t kFilmstripBandCurrentFill = 0xFF000011u;
// Thumbnails are rendered at this quality, and wait this long before pumping the interface.
inline constexpr uint32_t kFilmstripQuality = 2;
inline constexpr int32_t kFilmstripMinimumRunTime = 200;

// One thumbnail of the filmstrip: a bitmap view in a cell pane showing one frame of the
// current view's display operator at the cell's size. It marks itself as a filmstrip view
// (the view manager never makes it current). A press inside the time range arms it; a drag
// then scrubs the strip and the time, the release goes to the cell's frame.
//
// Main thread only.
class ZPFilmstripView : public ZPBitmapView {
 public:
  ZPFilmstripView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane,
                  ZPOperator* op, ZPFilmstripPalette* palette);
  // Cancels and releases the request still pending.
  ~ZPFilmstripView() override;

  // Stretches the display bitmap over the pane.
  void Refresh(KWRectT<int32_t>* rect) override;
  // Renders the cell's frame at once (the view manager's refreshes).
  void ApplySettings(KWRectT<int32_t>* rect) override;
  int32_t MouseEvent(ZPMouseEvent* event) override;
  void Notification(uint32_t /*mask*/) override {}
  ZPViewPlayer* CreatePlayer() override { return nullptr; }

  // Shows `bitmap` (null or empty: the empty colour) and puts it on screen.
  void ShowThumbnail(KWBitmap* bitmap, double pixelAspect);
  // Fills the display bitmap with the empty colour and puts it on screen.
  void ShowEmpty();

  ZPFilmstripPalette* GetPalette() const { return palette_; }
  double GetFrame() const { return frame_; }
  void SetFrame(double frame) { frame_ = frame; }
  int32_t GetCellIndex() const { return cellIndex_; }
  void SetCellIndex(int32_t index) { cellIndex_ = index; }
  uint32_t IsArmed() const { return armed_; }
  const KWCShdPtr<ZPProcessInstruction>& GetPendingInstruction() const { return pending_; }
  // Cancels the pending request with the process manager and releases it.
  void CancelPending();
  void SetPending(KWCShdPtr<ZPProcessInstruction> instruction) { pending_ = instruction; }

 private:
  ZPFilmstripPalette* palette_;
  KWCShdPtr<ZPProcessInstruction> pending_;
  double frame_ = 0.0;
  int32_t cellIndex_ = 0;
  uint32_t armed_ = 0;
};

// A thumbnail request of a cell, queued on the process manager; its outcome goes to the cell's
// view when that still exists.
class FilmstripInstruction : public ZPProcessInstruction {
 public:
  FilmstripInstruction(ZPProcessNode* node, ZPResultDesc* desc, ZPBitmapView* view);

  void ProcessingDone(int32_t status, int32_t elapsedMilliseconds) override;
  ZPBitmapView* GetView() const { return view_; }
  // The cell's view is going: its outcome reaches nobody.
  void Release() { view_ = nullptr; }

 private:
  ZPBitmapView* view_;
};
