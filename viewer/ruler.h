#pragma once

#include <cstdint>

#include "core/undo_manager.h"
#include "display/display_generator.h"

struct KWNativeBitmap;
class ZPChunkReader;
class ZPChunkWriter;
class ZPView;

// The rulers along the top and left edges of one pane, with their origin in document units;
// the display generator draws them over the image when they are shown. Show and origin are
// stored in the view settings of workspace scripts. Drawing comes with the view aids.
class ZPRuler : public ZPDisplayAid {
 public:
  // A view's ruler origin saved before a change; swapping exchanges it with the ruler's. The
  // view is named by its serial number (see ZPGuides::UndoItem).
  class OriginUndoItem : public ZPUndoItem {
   public:
    OriginUndoItem(ZPView& view, uint32_t stringId, int32_t append);
    void Swap() override;
    // Records an item for `view` when there is an undo manager to take it.
    static void Record(ZPView& view, uint32_t stringId);

   private:
    uint32_t viewSerial_;
    int32_t x_ = 0;
    int32_t y_ = 0;
  };

  // The thickness of the ruler band in view pixels.
  static constexpr int32_t kSize = 16;

  void SetView(ZPView* view) { view_ = view; }
  void SetShow(bool show) { show_ = show; }
  bool GetShow() const { return show_; }
  void SetOriginOffset(int32_t x, int32_t y) {
    originX_ = x;
    originY_ = y;
  }
  void GetOriginOffset(int32_t& x, int32_t& y) const {
    x = originX_;
    y = originY_;
  }
  int32_t GetSize() const { return kSize; }

  int32_t IsShown() const override { return show_ ? 1 : 0; }
  void Draw(int32_t /*width*/, int32_t /*height*/, KWNativeBitmap* /*display*/) const override {}

  // BOOL show, long origin x, long origin y; 1.
  int32_t SaveSettings(ZPChunkWriter* writer) const;
  // Show when present; the origin only when both longs are there. 0 when a value was missing.
  int32_t LoadSettings(ZPChunkReader* reader);

 private:
  ZPView* view_ = nullptr;
  bool show_ = false;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
};
