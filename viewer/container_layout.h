#pragma once

#include <cstdint>
#include <vector>

#include "platform/kw/rect.h"

// Where one monitor's palette containers lie in screen mode: a band of palettes at the bottom
// (toolbar, workspace list, operator controls with their additional controls, timeline,
// tracker, audio, operator bin), an info row under it and a row of transport and view
// controls above it. The band is 14 columns of gadget width g with s between them, centred on
// the monitor. A pure function of the monitor's statistics, the style's measures and which
// palettes are to be shown, so that the arithmetic can be checked without windows.

// Pseudo-window ids of the containers.
inline constexpr int32_t kContainerIdInfo = 1001;
inline constexpr int32_t kContainerIdToolbar = 1002;
inline constexpr int32_t kContainerIdWorkspaceList = 1003;
inline constexpr int32_t kContainerIdTimeline = 1004;
inline constexpr int32_t kContainerIdOperatorControls = 1005;
inline constexpr int32_t kContainerIdAdditionalControls = 1006;
inline constexpr int32_t kContainerIdTracker = 1007;
inline constexpr int32_t kContainerIdAudio = 1008;
inline constexpr int32_t kContainerIdFrameControls = 1009;
inline constexpr int32_t kContainerIdViewControls = 1010;
inline constexpr int32_t kContainerIdQualityControls = 1011;
inline constexpr int32_t kContainerIdOperatorBin = 1012;
// Window styles: the bottom band's containers and the rows' (info and controls).
inline constexpr uint32_t kContainerStyleBand = 0x5000;
inline constexpr uint32_t kContainerStyleRow = 0;

struct ZPContainerLayoutInput {
  // The monitor's statistics: left, top, width, usable height, bottom height and palette flags
  // (viewer/monitor_table.h).
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bottomHeight = 0;
  uint32_t flags = 0;
  // The style: gadget height d and width g (gadget kind 0, size class 3), spacing s, palette
  // title height c.
  int32_t d = 0;
  int32_t g = 0;
  int32_t s = 0;
  int32_t c = 0;
  // HidePalettes: no container at all.
  bool hidePalettes = false;
  // Whether each palette is user-visible (its "visible" setting).
  bool info = false;
  bool toolbar = false;
  bool workspaceList = false;
  bool timeline = false;
  bool tracker = false;
  bool audio = false;
  bool operatorBin = false;
  bool frameControls = false;
  bool viewControls = false;
  bool qualityControls = false;
  // The filmstrip: user-visible, laid horizontally, and its thickness.
  bool filmstrip = false;
  bool filmstripHorizontal = false;
  int32_t filmstripThickness = 0;
  // "EnableExpandWorkspace" and "Workspace_width".
  bool expandWorkspace = false;
  int32_t workspaceWidth = 0;
};

struct ZPContainerRect {
  int32_t id = 0;
  uint32_t style = 0;
  KWRectT<int32_t> rect;
};

struct ZPContainerLayout {
  // The bottom height the monitor gets (at least the band, at most what the panes leave).
  int32_t bottomHeight = 0;
  // The band's left margin, its height (0 when no bottom palette is placed) and the info
  // row's height.
  int32_t margin = 0;
  int32_t bandHeight = 0;
  int32_t infoHeight = 0;
  // The containers in the order they are made; a shared container appears once.
  std::vector<ZPContainerRect> containers;
  // Per placement kind 0..14 the index into `containers`, -1 when the kind has none. Kind 13
  // is kind 1's; kind 5 (the filmstrip) and 0 (floating) are never laid out here.
  int32_t kindIndex[15] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  // The container of placement kind `kind`, or null.
  const ZPContainerRect* ForKind(int32_t kind) const;
  // The container with pseudo-window id `id`, or null.
  const ZPContainerRect* ForId(int32_t id) const;
};

// The containers of one monitor.
ZPContainerLayout ComputeContainerLayoutZP(const ZPContainerLayoutInput& in);
