#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"

class KWCFileSpec;

// An imported curve of a view LUT: one 16-bit output value per input index (entry count = the
// curve's last index + 1).
class LutCurve {
 public:
  LutCurve(const uint16_t* values, int32_t count);
  const uint16_t* GetValues() const { return values_.data(); }
  int32_t GetCount() const { return static_cast<int32_t>(values_.size()); }
  // The last index; -1 for an empty curve.
  int32_t GetLastIndex() const { return GetCount() - 1; }

 private:
  std::vector<uint16_t> values_;
};

// The parameter set of one view LUT: the conversion kind, seven per-colour conversion values,
// the depths of an imported curve and up to three imported curves. Every value is a hidden
// channel so that ranges, undo and time come from the channel machinery; the conversions read
// the values at time 0.
//
// Depths are bits × 4: 32 (8-bit), 40 (10-bit), 48 (12-bit), 64 (16-bit), 128 (float).
//
// Main thread only; the display renderers read a set while nobody edits it.
class BitDepthParams {
 public:
  // LUT kinds, the LUT-kind channel's values.
  enum LutKind : int32_t { kCurve = 0, kLogToLin = 1, kLinToLog = 2, kGamma = 3 };

  // Red, green and blue values of one conversion parameter. A folder with a partner keeps
  // its values on one side of the partner's, colour by colour.
  class ChannelThreeComponent : public ZPChannelFolder {
   public:
    // Directions: kAbove keeps this folder's values at or above the partner's.
    static constexpr int32_t kAbove = 0;
    static constexpr int32_t kBelow = 1;

    ChannelThreeComponent(ZPChannelFolder* parent, uint32_t nameStringId, double value,
                          uint32_t id);
    // A copy of the source's channels and direction. The copy has no partner of its own: a
    // partner pointer copied from the source would point into the source's set.
    ChannelThreeComponent(ZPChannelFolder* parent, const char* name,
                          const ChannelThreeComponent& source);
    ~ChannelThreeComponent() override;

    using ZPChannelFolder::CloneSub;
    // A copy under `parent`. When `parent` already holds the clone of the source's partner,
    // the two clones are linked, so a cloned set keeps its pairs among the clones.
    ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;

    // Links the two folders both ways; `direction` is this folder's.
    void SetPartner(ChannelThreeComponent* partner, int32_t direction);
    ChannelThreeComponent* GetPartner() const { return partner_; }
    int32_t GetPartnerDirection() const { return direction_; }

    void GetValues(double time, double* r, double* g, double* b) const;
    // Index 0..2, else KWAssertFail.
    double GetComponent(double time, int32_t index) const;
    // Values that cross the partner's value of the same colour are moved onto it first.
    // No operator is told; a channel undo item joins the open undo sequence.
    void SetValues(double r, double g, double b, double time, int32_t final = 1);
    // `undo` 0 records no channel undo item (the caller records the change its own way).
    void SetComponent(double value, double time, int32_t index, int32_t final = 1,
                      int32_t undo = 1);

    ZPChannelDouble& GetChannel(int32_t index);
    ZPChannelBool& GetLink() { return link_; }

   private:
    double KeepOnSide(double value, double time, int32_t index) const;
    // The sibling under `parent` that is a component folder with unique id `id`; null when
    // none.
    ChannelThreeComponent* FindSibling(uint32_t id) const;

    ZPChannelDouble red_;
    ZPChannelDouble green_;
    ZPChannelDouble blue_;
    ZPChannelBool link_;
    ChannelThreeComponent* partner_ = nullptr;
    int32_t direction_ = kAbove;
  };

  static constexpr int32_t kDefaultDepth = 32;

  // Everything the tables and records of a set are built from: the kind, the seven values of
  // each colour and the curve depths at time 0, and the curves. Two sets with equal keys build
  // equal tables, so a renderer whose key is unchanged need not rebuild. Values compare bit
  // for bit (a NaN equals itself). Curves are named by a stamp that no other set or curve
  // state ever shares: a curve is never edited in place, only replaced.
  struct BuildKey {
    int32_t kind = 0;
    double values[3][7] = {};
    double curveInDepth = 0.0;
    double curveOutDepth = 0.0;
    uint64_t curveStamp = 0;

    bool operator==(const BuildKey& other) const {
      return kind == other.kind && curveStamp == other.curveStamp &&
             std::memcmp(values, other.values, sizeof values) == 0 &&
             std::memcmp(&curveInDepth, &other.curveInDepth, sizeof curveInDepth) == 0 &&
             std::memcmp(&curveOutDepth, &other.curveOutDepth, sizeof curveOutDepth) == 0;
    }
  };

  // Channels are created under `owner` (null for the view-LUT records, which own their set).
  explicit BitDepthParams(ZPChannelFolder* owner);
  BitDepthParams(const BitDepthParams&) = delete;
  BitDepthParams& operator=(const BitDepthParams&) = delete;
  ~BitDepthParams();

  // The channel's values (0 red, 1 green, 2 blue; else KWAssertFail); the last three pointers
  // may be null.
  void GetParams(double time, int32_t channel, double* black, double* white, double* shadow,
                 double* highlight, double* softclip, double* gammaCorrection,
                 double* filmGamma) const;

  // The depth at the time rounded to the nearest integer; KWAssertFail when it is no depth.
  int32_t GetFileDepth(double time) const { return ReadDepth(fileDepth_, time); }
  int32_t GetCurveInDepth(double time) const { return ReadDepth(curveInDepth_, time); }
  int32_t GetCurveOutDepth(double time) const { return ReadDepth(curveOutDepth_, time); }
  // KWAssertFail for a depth that is not valid; a channel undo item joins the open sequence.
  void SetFileDepth(int32_t depth, double time, int32_t final = 1);
  void SetCurveInDepth(int32_t depth, double time, int32_t final = 1);
  void SetCurveOutDepth(int32_t depth, double time, int32_t final = 1);

  // The kind at time 0, truncated (NaN reads 0).
  int32_t GetLutKind() const { return lutKind_.GetEnum(0.0); }
  void SetLutKind(int32_t kind, int32_t final = 1);

  static bool IsValidDepth(int32_t depth);
  // 2^(depth / 4) − 1: the largest code of a valid depth.
  static double DepthMaximum(int32_t depth);

  // Imported curves for channels 0..2 (else KWAssertFail); setting one frees the one before.
  const LutCurve* GetCurve(int32_t channel) const;
  void SetCurve(int32_t channel, std::unique_ptr<LutCurve> curve);
  // The curve the curve kind uses for a channel: its own, else channel 0's, else null
  // (identity).
  const LutCurve* SelectCurve(int32_t channel) const;

  BuildKey GetBuildKey() const;

  // LUT files (display/lut_file.cpp). A read fills the set from the file's header and tables
  // only when the whole file was read: a file that cannot be opened (message 6069) or read
  // (message 6075 naming it) changes nothing. When the header's parameters reproduce the
  // tables, the set takes the parameters without curves (message 6070).
  bool ReadLutFile(const KWCFileSpec& spec);
  // The same for the file's text; `name` names it in messages.
  bool ReadLutText(std::string_view text, const std::string& name);
  // Writes the set as a LUT file for input and output depths 32, 40, 48 or 64 (adding the
  // extension "lut" to a name without one), through a temporary file; message 6069 and false
  // when it cannot be written.
  bool WriteLutFile(const KWCFileSpec& spec, int32_t inDepth, int32_t outDepth);
  // The text WriteLutFile writes.
  std::string LutFileText(int32_t inDepth, int32_t outDepth) const;
  // Asks for the depths (starting from the given ones), then writes one file, or for the log
  // kinds the two conversion files "_<n>LogTo<m>Lin" and "_<m>LinTo<n>Log" beside the name.
  // False when cancelled or a file failed; the kind is kept.
  bool ExportLutFile(const KWCFileSpec& spec, int32_t inDepth, int32_t outDepth);
  // Takes every value, depth and curve of `other` at time 0.
  void AssignFrom(const BitDepthParams& other);

  ChannelThreeComponent& GetWhite() { return white_; }
  ChannelThreeComponent& GetBlack() { return black_; }
  ChannelThreeComponent& GetHighlight() { return highlight_; }
  ChannelThreeComponent& GetShadow() { return shadow_; }
  ChannelThreeComponent& GetSoftclip() { return softclip_; }
  ChannelThreeComponent& GetGammaCorrection() { return gammaCorrection_; }
  ChannelThreeComponent& GetFilmGamma() { return filmGamma_; }
  ZPChannelDouble& GetFileDepthChannel() { return fileDepth_; }
  ZPChannelDouble& GetCurveInDepthChannel() { return curveInDepth_; }
  ZPChannelDouble& GetCurveOutDepthChannel() { return curveOutDepth_; }
  ZPChannelBool& GetFlagChannel() { return flag_; }
  ZPChannelEnum& GetLutKindChannel() { return lutKind_; }
  ZPChannelEnum& GetModeChannel() { return mode_; }
  ZPChannelFolderRGBColor& GetColorChannel() { return color_; }
  ZPChannelFolder* GetOwner() const { return owner_; }

 private:
  static int32_t ReadDepth(const ZPChannelDouble& channel, double time);
  static void WriteDepth(ZPChannelDouble& channel, int32_t depth, double time, int32_t final);

  // Members in the order of the set: the channels are destroyed in reverse order after the
  // curves.
  ZPChannelDouble fileDepth_;
  ZPChannelBool flag_;
  ChannelThreeComponent white_;
  ChannelThreeComponent black_;
  ChannelThreeComponent highlight_;
  ChannelThreeComponent shadow_;
  ChannelThreeComponent softclip_;
  ChannelThreeComponent gammaCorrection_;
  ChannelThreeComponent filmGamma_;
  ZPChannelEnum lutKind_;
  ZPChannelEnum mode_;
  ZPChannelDouble curveInDepth_;
  ZPChannelDouble curveOutDepth_;
  ZPChannelFolderRGBColor color_;
  std::unique_ptr<LutCurve> curves_[3];
  // Changes with every SetCurve; unique over all sets (see BuildKey).
  uint64_t curveStamp_;
  ZPChannelFolder* owner_;
};
