/*
 * Computes where the palette containers of one monitor go, using arithmetic alone. The bottom
 * height and margin are settled first, then containers are placed from the info row upwards and
 * from the toolbar rightwards. The running values i, h, x and n hold what earlier containers have
 * taken, so the blocks depend on their order. LayoutBuilder appends each rectangle and notes its
 * index for the kind, and palettes that occupy the same place share one index.
 */
#include "viewer/container_layout.h"

#include <algorithm>

#include "viewer/monitor_table.h"

namespace {

constexpr int32_t kBandColumns = 14;
constexpr int32_t kNarrowColumns = 3;

class LayoutBuilder {
 public:
  explicit LayoutBuilder(ZPContainerLayout& out) : out_(out) {}

  // A new container for `kind`, answering its index.
  int32_t Add(int32_t kind, int32_t id, uint32_t style, int32_t left, int32_t top,
              int32_t width, int32_t height) {
    ZPContainerRect container;
    container.id = id;
    container.style = style;
    container.rect = {left, top, width, height};
    out_.containers.push_back(container);
    // Kinds refer to containers by index, because a later push_back may move the vector's
    // elements.
    const auto index = static_cast<int32_t>(out_.containers.size() - 1);
    out_.kindIndex[kind] = index;
    return index;
  }
  void Share(int32_t kind, int32_t index) { out_.kindIndex[kind] = index; }

 private:
  ZPContainerLayout& out_;
};

}  // namespace

// The pointer leads into `containers`, so it lasts only as long as that vector is left unchanged.
const ZPContainerRect* ZPContainerLayout::ForKind(int32_t kind) const {
  if (kind < 0 || kind >= 15 || kindIndex[kind] < 0)
    return nullptr;
  return &containers[static_cast<size_t>(kindIndex[kind])];
}

// A shared container is found only under the id of the palette that created it; ForKind finds it
// for each sharer.
const ZPContainerRect* ZPContainerLayout::ForId(int32_t id) const {
  for (const ZPContainerRect& container : containers)
    if (container.id == id)
      return &container;
  return nullptr;
}

ZPContainerLayout ComputeContainerLayoutZP(const ZPContainerLayoutInput& in) {
  ZPContainerLayout out;
  const int32_t d = in.d;
  const int32_t g = in.g;
  const int32_t s = in.s;
  const uint32_t f = in.flags;
  const bool shown = !in.hidePalettes;

  // The bottom height holds at least the band and leaves the panes and the filmstrip room.
  const int32_t band = in.c + 8 * s + 7 * d + d / 2;
  // This cap wins over the band's minimum. With height 1080 and panes, at most 810 is left, and a
  // horizontal filmstrip of 100 lowers that to 710.
  int32_t most = (f & (kMonitorViewerPanes | kMonitorFilmstrip)) ? in.height * 3 / 4 : in.height;
  if ((f & kMonitorFilmstrip) && in.filmstrip && shown && in.filmstripHorizontal)
    most -= in.filmstripThickness;
  const int32_t bottom = std::max(0, std::min(std::max(in.bottomHeight, band), most));
  out.bottomHeight = bottom;
  // With g = 40 and s = 4 the columns take 612, so a width of 1000 gives a margin of 194. A
  // narrower monitor gives a negative margin.
  out.margin = (in.width - kBandColumns * g - (kBandColumns - 1) * s) / 2;
  if (!shown)
    return out;

  LayoutBuilder add(out);
  const int32_t m = out.margin;
  const int32_t narrow = kNarrowColumns * g + (kNarrowColumns - 1) * s;
  // The offset of the next column: a column and the spacing after it.
  const int32_t pitch = g + s;
  const int32_t controlsRow = s + 2 * d + 2;
  int32_t x = 0;
  int32_t h = 0;
  int32_t n = kBandColumns;
  int32_t i = 0;

  if ((f & kMonitorInfo) && in.info) {
    i = d;
    add.Add(10, kContainerIdInfo, kContainerStyleRow, in.left + m, in.top + in.height - d,
            (kBandColumns - 1) * s + kBandColumns * g, d);
  }
  // Reads i when called, so the info row must be settled before the first use.
  const auto bandTop = [&] { return in.top + in.height - i - bottom; };

  int32_t toolbar = -1;
  if ((f & kMonitorToolbar) && in.toolbar) {
    toolbar = add.Add(3, kContainerIdToolbar, kContainerStyleBand, in.left + m, bandTop(),
                      narrow, bottom);
    x = kNarrowColumns * pitch;
    h = bottom;
    n = kBandColumns - kNarrowColumns;
  }

  const bool workspaceList = (f & kMonitorWorkspaceList) && in.workspaceList;
  const bool operatorControls = (f & kMonitorOperatorControls) != 0;
  // h is settled before the workspace column, whose height subtracts it. An expanded workspace
  // list alone does not raise the band.
  if ((workspaceList && !in.expandWorkspace) || operatorControls ||
      ((f & kMonitorTimeline) && in.timeline) || ((f & kMonitorTracker) && in.tracker) ||
      ((f & kMonitorAudio) && in.audio) || ((f & kMonitorOperatorBin) && in.operatorBin))
    h = bottom;

  const bool controls = (f & kMonitorControls) &&
                        (in.frameControls || in.viewControls || in.qualityControls);
  if (workspaceList) {
    if (in.expandWorkspace) {
      // A column at the monitor's left edge, from its top down to the band and the controls.
      const int32_t height = in.height - h - i - (controls ? controlsRow : 0);
      add.Add(6, kContainerIdWorkspaceList, kContainerStyleBand, in.left, in.top,
              in.workspaceWidth, std::max(0, height));
    } else if (toolbar >= 0) {
      add.Share(6, toolbar);
    } else {
      add.Add(6, kContainerIdWorkspaceList, kContainerStyleBand, in.left + m + x, bandTop(),
              narrow, bottom);
      x += kNarrowColumns * pitch;
      n -= kNarrowColumns;
    }
  }

  int32_t shared = -1;
  int32_t sharedWidth = n * g + (n - 1) * s;
  if (operatorControls) {
    // Leaves three columns for the additional controls: with n = 11, g = 40, s = 4, ow is 348, and
    // 348 + 4 + 128 fills the 480 available.
    const int32_t ow = (n - 3) * g + (n - 4) * s;
    shared = add.Add(1, kContainerIdOperatorControls, kContainerStyleBand, in.left + m + x,
                     bandTop(), ow, bottom);
    add.Add(2, kContainerIdAdditionalControls, kContainerStyleBand, in.left + m + x + ow + s,
            bandTop(), narrow, bottom);
    add.Share(13, shared);
    sharedWidth = ow;
  }

  struct Shared {
    int32_t kind;
    uint32_t flag;
    bool visible;
    int32_t id;
  };
  const Shared sharers[] = {
      {8, kMonitorTimeline, in.timeline, kContainerIdTimeline},
      {9, kMonitorTracker, in.tracker, kContainerIdTracker},
      {11, kMonitorAudio, in.audio, kContainerIdAudio},
  };
  // The first visible palette creates the container unless the operator controls did. If the
  // tracker and audio are shown without those and the timeline, audio shares the container that
  // carries the tracker's id.
  for (const Shared& sharer : sharers) {
    if (!(f & sharer.flag) || !sharer.visible)
      continue;
    if (shared >= 0)
      add.Share(sharer.kind, shared);
    else
      shared = add.Add(sharer.kind, sharer.id, kContainerStyleBand, in.left + m + x, bandTop(),
                       sharedWidth, bottom);
  }
  if ((f & kMonitorOperatorBin) && in.operatorBin) {
    if (shared >= 0)
      add.Share(7, shared);
    else
      add.Add(7, kContainerIdOperatorBin, kContainerStyleBand, in.left + m + x, bandTop(),
              sharedWidth, bottom);
  }

  // One visible controls palette is enough for all three containers to be made. The row ends 3
  // above the band, or above the info row when h is 0.
  if (controls) {
    const int32_t y = in.top + in.height - i - controlsRow - 3 - h;
    add.Add(4, kContainerIdFrameControls, kContainerStyleRow, in.left + m + narrow, y,
            8 * g + 7 * s, controlsRow);
    add.Add(12, kContainerIdViewControls, kContainerStyleRow, in.left + m, y, narrow,
            controlsRow);
    add.Add(14, kContainerIdQualityControls, kContainerStyleRow,
            in.left + in.width - m - narrow, y, narrow, controlsRow);
  }
  out.bandHeight = h;
  out.infoHeight = i;
  return out;
}
