#pragma once

#include <cstdint>
#include <memory>

#include "core/undo_manager.h"
#include "display/display_generator.h"

struct KWNativeBitmap;
class ZPChunkReader;
class ZPChunkWriter;
class ZPTextPainter;
class ZPView;

// The rulers along the top and left edges of one pane, with their origin in document units;
// the display generator draws them over the image when they are shown. Show and origin are
// stored in the view settings of workspace scripts. The numbers count document units from the
// origin; where the stored origin of an axis is 0, "RulerOriginChoices" may place it in the
// middle or at the far edge of the document. Main thread only.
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
  // Document units between labelled ticks, the first whose view length exceeds the width of
  // "000000"; kLastStep when none does.
  static constexpr int32_t kSteps[] = {2, 5, 10, 20, 50, 100, 200, 400, 800, 1600, 3200, 6400,
                                       12800};
  static constexpr int32_t kLastStep = 25600;
  // The strip's base line (the minor ticks run from row 12 to it), and the ink lines of the
  // corner square.
  static constexpr int32_t kRulerBaseRow = 15;
  static constexpr int32_t kCornerOuter = 15;
  static constexpr int32_t kCornerInner = 8;

  struct StripFree {
    void operator()(KWNativeBitmap* strip) const;
  };
  using Strip = std::unique_ptr<KWNativeBitmap, StripFree>;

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

  // Who measures and draws the numbers; null (the default) is the interface's painter. Not
  // owned.
  void SetTextPainter(const ZPTextPainter* painter) { painter_ = painter; }

  int32_t IsShown() const override { return show_ ? 1 : 0; }
  // Both rulers and their corner into the display bitmap; `width` and `height` are the extent
  // of the displayed source bitmap in its pixels. Nothing without a view.
  void Draw(int32_t width, int32_t height, KWNativeBitmap* display) const override;
  // The same through the current kwgl target of viewportWidth × viewportHeight pixels.
  void DrawGL(int32_t width, int32_t height, int32_t viewportWidth,
              int32_t viewportHeight) const;

  // The labelled step along x (y) at the view's zoom.
  int32_t ComputeStep(bool alongX) const;
  // The origin the numbers count from, for a source of width × height bitmap pixels: the
  // stored one, or by "RulerOriginChoices" on an axis whose stored origin is 0.
  void GetEffectiveOrigin(int32_t width, int32_t height, int32_t& x, int32_t& y) const;
  // The rulers as 24-bit strips of viewWidth × 16 and viewHeight × 16 pixels (the vertical
  // one drawn lying down, to be turned when copied); null without a view or memory.
  Strip CreateHorizontalRuler(int32_t width, int32_t height, int32_t viewWidth,
                              int32_t viewHeight) const;
  Strip CreateVerticalRuler(int32_t width, int32_t height, int32_t viewWidth,
                            int32_t viewHeight) const;

  // BOOL show, long origin x, long origin y; 1.
  int32_t SaveSettings(ZPChunkWriter* writer) const;
  // Show when present; the origin only when both longs are there. 0 when a value was missing.
  int32_t LoadSettings(ZPChunkReader* reader);

 private:
  Strip CreateRuler(int32_t width, int32_t height, int32_t length, bool alongX) const;
  const ZPTextPainter& Painter() const;

  ZPView* view_ = nullptr;
  const ZPTextPainter* painter_ = nullptr;
  bool show_ = false;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
};
