#pragma once

#include <cstdint>
#include <memory>

class BitDepthParams;
class ZPChunkReader;
class ZPChunkWriter;

// One of the view manager's five display-LUT slots: the parameters the display renderers read
// when a view shows through the slot. A new record holds the default parameters, which leave
// the picture unchanged; the user-level settings (method, gamma, slope, film look, imported
// curves) grow on it with the view-LUT palette.
//
// Main thread only.
class ZPViewLut {
 public:
  ZPViewLut();
  ZPViewLut(const ZPViewLut&) = delete;
  ZPViewLut& operator=(const ZPViewLut&) = delete;
  ~ZPViewLut();

  BitDepthParams* GetParams() const { return params_.get(); }

  // The record's workspace-script lines after their LUT number: the older parameter record
  // ("ViewLUTParams"), the record ("ViewLUTSettings") and one curve map ("ViewLUTMap"). Until
  // the record holds its user-level settings each takes the line and keeps the defaults (the
  // interpreter moves on to the next line); 1 when the line was taken.
  int32_t ReadParams(ZPChunkReader& reader);
  int32_t ReadSettings(ZPChunkReader& reader);
  int32_t ReadMap(ZPChunkReader& reader);
  // Writes the record's "ViewLUTSettings" and "ViewLUTMap" lines as slot `number` (1-5); a
  // record of defaults only has nothing to write yet.
  void WriteScript(ZPChunkWriter& writer, int32_t number) const;

 private:
  std::unique_ptr<BitDepthParams> params_;
};
