#pragma once

#include <cstdint>
#include <vector>

#include "core/undo_manager.h"
#include "display/display_generator.h"

struct KWNativeBitmap;
class ZPChunkReader;
class ZPChunkWriter;
class ZPView;

// The guide lines of one pane: vertical guides at document x positions and horizontal guides
// at document y positions, in creation order. The display generator draws them when they are
// shown; the view's snapping tries them before the grid. Stored in the view settings of
// workspace scripts. Main thread only.
class ZPGuides : public ZPDisplayAid {
 public:
  // A copy of a view's guide lists taken before a change; swapping exchanges it with the
  // lists. The view is named by its serial number, so an item outliving its view (or a new
  // view made at the same address) changes nothing.
  class UndoItem : public ZPUndoItem {
   public:
    UndoItem(ZPView& view, uint32_t stringId, int32_t append);
    void Swap() override;
    // Records an item for `view` when there is an undo manager to take it.
    static void Record(ZPView& view, uint32_t stringId);

   private:
    uint32_t viewSerial_;
    std::vector<double> vertical_;
    std::vector<double> horizontal_;
  };

  // The snapping distance in view pixels without the preference "GuidesSnapTolerance".
  static constexpr double kDefaultSnapTolerance = 7.0;
  // "GuidesSnapTolerance", or the default without preferences.
  static double SnapTolerance();

  void SetView(ZPView* view) { view_ = view; }
  void SetShow(bool show) { show_ = show; }
  bool GetShow() const { return show_; }
  void SetLock(bool lock) { lock_ = lock; }
  bool IsLocked() const { return lock_; }
  void SetSnap(bool snap) { snap_ = snap; }
  bool IsSnapped() const { return snap_; }
  void SetColor(uint32_t color) { color_ = color; }
  void SetStyle(uint32_t style) { style_ = style; }
  uint32_t GetColor() const { return color_; }
  uint32_t GetStyle() const { return style_; }
  std::vector<double>& GetVerticalGuideList() { return vertical_; }
  const std::vector<double>& GetVerticalGuideList() const { return vertical_; }
  std::vector<double>& GetHorizontalGuideList() { return horizontal_; }
  const std::vector<double>& GetHorizontalGuideList() const { return horizontal_; }
  void Clear() {
    vertical_.clear();
    horizontal_.clear();
  }

  int32_t IsShown() const override { return show_ ? 1 : 0; }
  // Every guide over the whole display bitmap (the extents are not used): one pixel wide
  // across the image, three inside its ruler band; style 2 draws every second pixel. Nothing
  // without a view.
  void Draw(int32_t width, int32_t height, KWNativeBitmap* display) const override;
  // The same through the current kwgl target of viewportWidth × viewportHeight pixels.
  void DrawGL(int32_t viewportWidth, int32_t viewportHeight) const;

  // Moves x (y) onto the nearest vertical (horizontal) guide when it lies within the tolerance
  // in view pixels; true when either moved. False when hidden, not snapping or without a view.
  bool Snap(double& x, double& y) const;

  // BOOL show, BOOL lock, BOOL snap, long n, n doubles (vertical), long m, m doubles
  // (horizontal); 1.
  int32_t SaveSettings(ZPChunkWriter* writer) const;
  // Empties both lists, then reads what is present. 0 when a value was missing.
  int32_t LoadSettings(ZPChunkReader* reader);

 private:
  ZPView* view_ = nullptr;
  bool show_ = false;
  bool lock_ = false;
  bool snap_ = false;
  uint32_t color_ = 0xFF0000;
  uint32_t style_ = 2;
  std::vector<double> vertical_;
  std::vector<double> horizontal_;
};
