#pragma once

#include <cstdint>

#include "render/process_manager.h"

class ZPOperator;
class ZPTrackerPalette;

// The render request of one analysed frame: the source operator's bitmap at a time, queued at
// the player's priority. Its completion hands the image to the palette that asked for it; a
// palette that stopped wanting it (a stop, its destruction) makes it forget the palette, and
// a late completion then does nothing.
//
// It keeps the palette frame it was made for: the source's time alone does not give it back
// when the source's offset changes from frame to frame.
//
// Main thread only.
class TrackerInstruction : public ZPProcessInstruction {
 public:
  TrackerInstruction(ZPOperator& source, ZPResultDesc& desc, ZPTrackerPalette* palette,
                     double frame);
  ~TrackerInstruction() override;

  void ProcessingDone(int32_t status, int32_t elapsedMilliseconds) override;

  ZPTrackerPalette* GetPalette() const { return palette_; }
  void ForgetPalette() { palette_ = nullptr; }
  double GetFrame() const { return frame_; }

 private:
  ZPTrackerPalette* palette_;
  double frame_;
};
