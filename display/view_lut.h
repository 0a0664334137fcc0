#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/undo_manager.h"
#include "display/film_look.h"

class BitDepthParams;
class ZPChunkReader;
class ZPChunkWriter;
class ZPViewLut;

// The view manager's display-LUT slots as the display floor reaches them: the viewer registers
// these at start-up (the display floor may not include it). Slots are 1-5.
struct ZPViewLutSlotHooks {
  // Puts `lut` into an occupied slot and hands back the record that was there. An empty or
  // unknown slot takes nothing and hands `lut` back.
  std::unique_ptr<ZPViewLut> (*exchange)(int32_t slot, std::unique_ptr<ZPViewLut> lut) = nullptr;
  // Shows every view again through its (changed) display LUT.
  void (*refreshViews)() = nullptr;
};
// Installs the hooks (a copy); answers the previous ones.
ZPViewLutSlotHooks SetViewLutSlotHooksZP(const ZPViewLutSlotHooks& hooks);
const ZPViewLutSlotHooks& GetViewLutSlotHooksZP();

// One of the view manager's five display-LUT slots: the user-level description of a view LUT
// (a method, per-channel gamma, slope and offset, film-look settings, an imported curve set)
// together with the parameters the display renderers read. Apply turns the description into
// the parameters.
//
// Main thread only.
class ZPViewLut {
 public:
  // Methods.
  enum Method : int32_t { kStraight = 0, kFilmLook = 1, kImported = 2 };
  // A view LUT is shown with this source maximum when nothing says otherwise.
  static constexpr int32_t kDefaultSourceMaximum = 255;
  // The longest name kept (the name field holds 256 bytes with its terminator).
  static constexpr size_t kMaxName = 255;

  // Swaps a whole record with the one in a slot.
  class UndoItem : public ZPUndoItem {
   public:
    // A copy of `record`, to be swapped with slot `slot`'s record; named "View LUT Change".
    UndoItem(const ZPViewLut& record, int32_t slot, int32_t append = 0);
    ~UndoItem() override;
    // The slot's record and the held copy change places; the slot's new record is applied
    // with its own method at source maximum 255, the views are refreshed and 0x2000000 is
    // sent. Nothing happens on an empty slot or without a held copy.
    void Swap() override;
    const ZPViewLut* GetRecord() const { return record_.get(); }

   private:
    std::unique_ptr<ZPViewLut> record_;
    int32_t slot_;
  };

  ZPViewLut();
  // A copy of the description: new parameters of default values, the copy's curves; the
  // parameters are not applied (that is the caller's business).
  ZPViewLut(const ZPViewLut& other);
  ZPViewLut& operator=(const ZPViewLut&) = delete;
  ~ZPViewLut();

  BitDepthParams* GetParams() const { return params_.get(); }

  // The defaults: identity straight mapping, Linear film look on "2383", no imported LUT;
  // applied as Straight.
  void Reset();

  // Writes the channel's (0..2) gamma correction and the black, white, shadow and highlight
  // points of the line y = slope × x + offset into the parameters, in that order.
  void SetChannel(int32_t channel, double gamma, double slope, double offset);
  // The channel's gamma, slope and offset as the parameters hold them.
  void GetChannel(int32_t channel, double* gamma, double* slope, double* offset) const;

  // Turns the description into the parameters with `method` for sources of `sourceMaximum`
  // (1 for float). Straight: the gamma kind. Film Look: three film-look curves. Use Imported
  // LUT: the record's three curves, which must exist and have 256, 1024, 4096 or 65536
  // entries; otherwise the method stays as it was (the parameters' curves are gone).
  void Apply(int32_t method, int32_t sourceMaximum);

  // Opens "Import LUT Setup" in `folder`, reads the chosen LUT file and makes it the record's
  // imported LUT (Use Imported LUT). False on cancel or failure, the record unchanged.
  bool ImportSetup(const std::string& folder);

  // The record's workspace-script lines after their LUT number: the older record
  // ("ViewLUTParams"), the record ("ViewLUTSettings") and one curve map ("ViewLUTMap"). Each
  // answers 1 (the line was taken).
  int32_t ReadParams(ZPChunkReader& reader);
  int32_t ReadSettings(ZPChunkReader& reader);
  int32_t ReadMap(ZPChunkReader& reader);
  // Writes the record's "ViewLUTSettings" line and its "ViewLUTMap" lines as slot `number`.
  void WriteScript(ZPChunkWriter& writer, int32_t number) const;

  int32_t GetMethod() const { return method_; }
  void GetGamma(double rgb[3]) const { Get(gamma_, rgb); }
  void GetSlope(double rgb[3]) const { Get(slope_, rgb); }
  void GetOffset(double rgb[3]) const { Get(offset_, rgb); }
  void GetExposure(double rgb[3]) const { Get(exposure_, rgb); }
  // Record fields only; SetChannel and Apply carry them into the parameters.
  void SetGamma(const double rgb[3]) { Set(gamma_, rgb); }
  void SetSlope(const double rgb[3]) { Set(slope_, rgb); }
  void SetOffset(const double rgb[3]) { Set(offset_, rgb); }
  void SetExposure(const double rgb[3]) { Set(exposure_, rgb); }
  int32_t GetGammaLink() const { return gammaLink_; }
  int32_t GetSlopeLink() const { return slopeLink_; }
  int32_t GetOffsetLink() const { return offsetLink_; }
  int32_t GetExposureLink() const { return exposureLink_; }
  void SetLinks(int32_t gamma, int32_t slope, int32_t offset, int32_t exposure);
  int32_t GetPrintFilm() const { return printFilm_; }
  // 0 "2383" or 1 "2393" (another value selects 0), with the film's tables.
  void SetPrintFilm(int32_t film);
  int32_t GetDataSource() const { return dataSource_; }
  // 0 Log, 1 Linear, 2 Video (another value selects Linear).
  void SetDataSource(int32_t source);
  const char* GetName() const { return name_; }
  // At most kMaxName bytes are kept.
  void SetName(const char* name);
  // n: each present curve has n + 1 entries.
  int32_t GetCurveLastIndex() const { return lastIndex_; }
  // The record's imported curve of a channel (0..2); null when absent.
  const std::vector<uint16_t>* GetCurve(int32_t channel) const;
  // Replaces the three curves (each must have n + 1 entries, n ≥ 0; else false and nothing
  // changes). Null frees them all.
  bool SetCurves(const std::vector<uint16_t>* curves, int32_t lastIndex);
  void FreeCurves();
  const FilmRow* GetFilmTable(int32_t index) const { return filmTables_[index]; }
  int32_t GetFilmRows() const { return filmRows_; }

  // The curve input depth of a curve with last index n: 32, 40, 48 or 64 for n = 255, 1023,
  // 4095 and 65535; 0 for any other n, which no curve build can read.
  static int32_t CurveDepthOfLastIndex(int32_t n);

 private:
  static void Get(const double (&from)[3], double rgb[3]) {
    for (int32_t c = 0; c < 3; ++c) rgb[c] = from[c];
  }
  static void Set(double (&to)[3], const double rgb[3]) {
    for (int32_t c = 0; c < 3; ++c) to[c] = rgb[c];
  }
  // Reads the fields of "ViewLUTParams" (without exposures) or "ViewLUTSettings".
  int32_t ReadRecord(ZPChunkReader& reader, bool withExposure);
  // Gives copies of curves to the parameters and sets the curve kind with input depth `depth`.
  void GiveCurves(const std::vector<uint16_t> (&curves)[3], int32_t depth);

  // Fields in the order of the record.
  int32_t method_ = kStraight;
  std::unique_ptr<BitDepthParams> params_;
  double gamma_[3] = {};
  double slope_[3] = {};
  double offset_[3] = {};
  double exposure_[3] = {};
  int32_t gammaLink_ = 0;
  int32_t slopeLink_ = 0;
  int32_t offsetLink_ = 0;
  int32_t exposureLink_ = 0;
  int32_t printFilm_ = 0;
  int32_t dataSource_ = kFilmSourceLinear;
  const FilmRow* filmTables_[3] = {};
  int32_t filmRows_ = kFilmRows;
  char name_[kMaxName + 1] = {};
  int32_t lastIndex_ = 0;
  // Empty when absent; a present curve has lastIndex_ + 1 entries.
  std::vector<uint16_t> curves_[3];
};
