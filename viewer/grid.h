#pragma once

#include <cstdint>

#include "display/display_generator.h"

struct KWNativeBitmap;
class ZPChunkReader;
class ZPChunkWriter;
class ZPView;

// The grid over the document of one pane; the display generator draws it over the image when
// it is shown. Show and snap are stored in the view settings of workspace scripts. Spacing,
// drawing and snapping come with the view aids: until then it draws nothing and never snaps.
class ZPGrid : public ZPDisplayAid {
 public:
  // How the lines of one direction are drawn: the preferences "...GridColor", "...GridStyle",
  // "...GridSpacing" and "...GridSubdivisions", handed over by the view before each redraw.
  struct Lines {
    uint32_t color = 0xD2D2D2;
    uint32_t style = 1;
    uint32_t spacing = 50;
    uint32_t subdivisions = 5;
    bool operator==(const Lines&) const = default;
  };

  void SetView(ZPView* view) { view_ = view; }
  void SetHorizontal(const Lines& lines) { horizontal_ = lines; }
  const Lines& GetHorizontal() const { return horizontal_; }
  void SetVertical(const Lines& lines) { vertical_ = lines; }
  const Lines& GetVertical() const { return vertical_; }
  void SetShow(bool show) { show_ = show; }
  bool GetShow() const { return show_; }
  void SetSnap(bool snap) { snap_ = snap; }
  bool IsSnapped() const { return snap_; }

  int32_t IsShown() const override { return show_ ? 1 : 0; }
  void Draw(int32_t /*width*/, int32_t /*height*/, KWNativeBitmap* /*display*/) const override {}

  // Moves a document point onto the grid; false (point unchanged) for now.
  bool Snap(double& x, double& y) const;

  // Show and snap as two BOOLs; 1.
  int32_t SaveSettings(ZPChunkWriter* writer) const;
  // Up to two BOOLs, each applied when present. 0 when a value was missing.
  int32_t LoadSettings(ZPChunkReader* reader);

 private:
  ZPView* view_ = nullptr;
  bool show_ = false;
  bool snap_ = false;
  Lines horizontal_;
  Lines vertical_;
};
