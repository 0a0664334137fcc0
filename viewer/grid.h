#pragma once

#include <cstdint>

#include "display/display_generator.h"

struct KWNativeBitmap;
class ZPChunkReader;
class ZPChunkWriter;
class ZPView;

// The grid over the document of one pane: main lines at a spacing in document units with finer
// subdivision lines between them, drawn over the image by the display generator when it is
// shown (or through OpenGL by views that draw with it), and used for snapping points. Spacings
// and subdivisions adapt to the zoom so that lines are never closer than 5 view pixels. Show
// and snap are stored in the view settings of workspace scripts; colours, spacings,
// subdivisions and styles are the preferences the view hands over before each redraw.
// Main thread only.
class ZPGrid : public ZPDisplayAid {
 public:
  // How the lines of one direction are drawn: the preferences "...GridColor", "...GridStyle",
  // "...GridSpacing" and "...GridSubdivisions". The horizontal settings govern the lines of
  // constant y, the vertical ones the lines of constant x. Styles: 1 solid, 2 stippled
  // (every second pixel), 3 dots; any other value draws solid lines.
  struct Lines {
    uint32_t color = 0xD2D2D2;
    uint32_t style = 1;
    uint32_t spacing = 50;
    uint32_t subdivisions = 5;
    bool operator==(const Lines&) const = default;
  };

  // Where the shared drawing puts its lines: coordinates are document units, each strategy
  // maps them to view pixels.
  class GridDrawUtility {
   public:
    virtual ~GridDrawUtility() = default;
    virtual void DrawVerticalLine(int32_t x, int32_t docHeight) = 0;
    virtual void DrawVerticalStippledLine(int32_t x, int32_t docHeight) = 0;
    virtual void DrawVerticalDots(int32_t x, int32_t docHeight, int32_t dotSpacing) = 0;
    virtual void DrawHorizontalLine(int32_t y, int32_t docWidth) = 0;
    virtual void DrawHorizontalStippledLine(int32_t y, int32_t docWidth) = 0;
    virtual void SetVerticalColor(uint32_t color) = 0;
    virtual void SetHorizontalColor(uint32_t color) = 0;
  };

  void SetView(ZPView* view) { view_ = view; }
  ZPView* GetView() const { return view_; }
  void SetHorizontal(const Lines& lines) { horizontal_ = lines; }
  const Lines& GetHorizontal() const { return horizontal_; }
  void SetVertical(const Lines& lines) { vertical_ = lines; }
  const Lines& GetVertical() const { return vertical_; }
  void SetShow(bool show) { show_ = show; }
  bool GetShow() const { return show_; }
  void SetSnap(bool snap) { snap_ = snap; }
  bool IsSnapped() const { return snap_; }
  void SetHorizontalGridColor(uint32_t color) { horizontal_.color = color; }
  void SetHorizontalGridStyle(uint32_t style) { horizontal_.style = style; }
  void SetHorizontalGridSpacing(uint32_t spacing) { horizontal_.spacing = spacing; }
  void SetHorizontalGridSubdivisions(uint32_t count) { horizontal_.subdivisions = count; }
  void SetVerticalGridColor(uint32_t color) { vertical_.color = color; }
  void SetVerticalGridStyle(uint32_t style) { vertical_.style = style; }
  void SetVerticalGridSpacing(uint32_t spacing) { vertical_.spacing = spacing; }
  void SetVerticalGridSubdivisions(uint32_t count) { vertical_.subdivisions = count; }

  int32_t IsShown() const override { return show_ ? 1 : 0; }
  // Draws into a display bitmap; `width` and `height` are the extent of the displayed source
  // bitmap in its pixels. Nothing without a view.
  void Draw(int32_t width, int32_t height, KWNativeBitmap* display) const override;
  // The same through the current kwgl target of viewportWidth × viewportHeight pixels.
  void DrawGL(int32_t width, int32_t height, int32_t viewportWidth,
              int32_t viewportHeight) const;

  // Moves a document point onto the nearest subdivision within "GridSnapTolerance" percent of
  // a subdivision step; true when a coordinate moved. False, point unchanged, when hidden, not
  // snapping or without a view.
  bool Snap(double& x, double& y) const;

  // The spacing in document units after doubling for the zoom (at least 1), and the
  // subdivisions of `spacing` after halving: how many and their step in document units.
  int32_t ComputeVerticalGridSpacing() const;
  int32_t ComputeHorizontalGridSpacing() const;
  void ComputeVerticalGridSubdivisions(int32_t spacing, int32_t& count, double& step) const;
  void ComputeHorizontalGridSubdivisions(int32_t spacing, int32_t& count, double& step) const;

  // Show and snap as two BOOLs; 1.
  int32_t SaveSettings(ZPChunkWriter* writer) const;
  // Up to two BOOLs, each applied when present. 0 when a value was missing.
  int32_t LoadSettings(ZPChunkReader* reader);

 private:
  int32_t ComputeSpacing(uint32_t spacing, bool alongX) const;
  void ComputeSubdivisions(int32_t spacing, uint32_t subdivisions, bool alongX, int32_t& count,
                           double& step) const;
  void Draw(GridDrawUtility& utility, int32_t width, int32_t height) const;

  ZPView* view_ = nullptr;
  bool show_ = false;
  bool snap_ = false;
  Lines horizontal_;
  Lines vertical_;
};
