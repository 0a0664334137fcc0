#pragma once

#include <cstdint>
#include <vector>

#include "display/display_generator.h"

class ZPView;

// A view kept while its viewer pane is destroyed and made again (a monitor's layout changes),
// with everything of the pane that belongs to what the user was looking at: zoom and pan,
// display modes, pixel aspect, LUT slot, display flags and the view aids with both guide lists.
// The view manager holds one per pane index and owns the view while it sits here.
struct ZPViewBackup {
  ZPView* view = nullptr;
  double zoom = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  ZPChannelViewMode channelMode{};
  ZPFieldViewMode fieldMode{};
  // The pane's ratio while it uses one (pane flag 0x8000), else 1.0.
  double pixelAspect = 1.0;
  int32_t lut = 0;
  // Pane flags 0x4000 (safe zones), 0x8000 (pixel aspect), 0x10000 (hide overlays), 0x200
  // (marquee) and 0x400 (mesh), as they were.
  uint32_t paneFlags = 0;
  bool gridShow = false;
  bool gridSnap = false;
  bool guidesShow = false;
  bool guidesSnap = false;
  bool guidesLock = false;
  bool rulerShow = false;
  std::vector<double> verticalGuides;
  std::vector<double> horizontalGuides;
};

// The pane flags a backup keeps.
inline constexpr uint32_t kViewBackupPaneFlags = 0x4000 | 0x8000 | 0x10000 | 0x200 | 0x400;
