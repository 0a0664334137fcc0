#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "timeline/curve_fit.h"

class ChannelHeader;
class Timeline;
class ZPChannelBase;
struct ChannelData;
struct ChannelInfo;

// The clones that hold a math-operation preview: one per selected row's channel (linked
// siblings included) in row order.
using TLChannelClones = std::vector<std::unique_ptr<ZPChannelBase>>;

// The timeline's keyframe math: operations over the selected keys or rows, each a static
// instance whose parameters last for the process, and the holder the dialog keeps the chosen
// one in.
//
// Main thread only.
class TLMathOperations {
 public:
  class MathOpBase {
   public:
    MathOpBase() = default;
    MathOpBase(const MathOpBase&) = delete;
    MathOpBase& operator=(const MathOpBase&) = delete;
    virtual ~MathOpBase() = default;

    // The operation's name string id.
    virtual uint32_t GetNameID() const = 0;
    virtual void Begin() {}
    virtual void Apply(Timeline* timeline) = 0;
    virtual void End(Timeline* timeline, int32_t result);
  };

  // An operation that computes each selected key's new value; a value beyond the channel's
  // limits leaves the key as it was.
  class PerKeypointMathOp : public MathOpBase {
   public:
    void Apply(Timeline* timeline) final;
    virtual void Prepare(Timeline* timeline);
    // The new value of `key` of `channel`.
    virtual double Modify(ChannelHeader* channel, ChannelData* key) = 0;
    virtual void Finish(Timeline* timeline);
  };

  class Negate : public PerKeypointMathOp {
   public:
    uint32_t GetNameID() const override { return 5285; }
    double Modify(ChannelHeader* channel, ChannelData* key) override;
  };

  class Scale : public PerKeypointMathOp {
   public:
    uint32_t GetNameID() const override { return 5289; }
    void End(Timeline* timeline, int32_t result) override;
    void Prepare(Timeline* timeline) override;
    double Modify(ChannelHeader* channel, ChannelData* key) override;
    void Finish(Timeline* timeline) override;

    double timeFactor = 1.0;
    double valueFactor = 1.0;
  };

  // The tent-weighted mean of the curve over a window around each selected key.
  class Average : public PerKeypointMathOp {
   public:
    uint32_t GetNameID() const override { return 5287; }
    void Prepare(Timeline* timeline) override;
    double Modify(ChannelHeader* channel, ChannelData* key) override;

    double window = 1.0;

   protected:
    std::deque<double> means_;
  };

  // The key's value less the local mean: what the curve does within the window.
  class RemoveJitter : public Average {
   public:
    uint32_t GetNameID() const override { return 5290; }
    double Modify(ChannelHeader* channel, ChannelData* key) override;
  };

  class AddNoise : public PerKeypointMathOp {
   public:
    uint32_t GetNameID() const override { return 5291; }
    double Modify(ChannelHeader* channel, ChannelData* key) override;

    double amount = 0.0;
    double step = 1.0;  // the first selected channel's display step
  };

  // Mirrors the selected key range in time.
  class Reverse : public MathOpBase {
   public:
    uint32_t GetNameID() const override { return 5286; }
    void Apply(Timeline* timeline) override;
  };

  // Bakes periods of the extrapolation before the first key and after the last into keys.
  class ConvertEP : public MathOpBase {
   public:
    uint32_t GetNameID() const override { return 5292; }
    void Apply(Timeline* timeline) override;

    int32_t inPeriods = 0;
    int32_t outPeriods = 0;
  };

  // Replaces the selected keys of each selected row by the fewest Bezier keys that stay within
  // the tolerance of the curve.
  class Simplify : public MathOpBase {
   public:
    uint32_t GetNameID() const override { return 5288; }
    void Apply(Timeline* timeline) override;
    // The frames to resample and the number of points the fit reads; false when the channel
    // gives no range.
    virtual bool GetRange(Timeline* timeline, ChannelHeader* channel, double* start,
                          double* end, int32_t* count);
    // A channel that can take keys (refused insertions would lose what is replaced).
    virtual bool Accepts(ChannelHeader* channel);
    // Takes the keys to replace out of the selection and into `keys`, each once.
    virtual void NextKeyToDelete(Timeline* timeline, ChannelHeader* channel,
                                 std::vector<ChannelData*>& keys);
    // The channel's points (frame, display value) over the range; false (with an error-log
    // entry naming the channel for a value that is not finite) when they cannot be fitted.
    virtual bool Sample(double start, double end, ChannelHeader* channel,
                        std::vector<TLFitPoint>& points);

    double tolerance = 4.0;
  };

  // Bakes an expression into Bezier keys over the time manager's range.
  class ConvertExpression : public Simplify {
   public:
    uint32_t GetNameID() const override { return 5301; }
    bool GetRange(Timeline* timeline, ChannelHeader* channel, double* start, double* end,
                  int32_t* count) override;
    bool Accepts(ChannelHeader* channel) override;
    void NextKeyToDelete(Timeline* timeline, ChannelHeader* channel,
                         std::vector<ChannelData*>& keys) override;
    bool Sample(double start, double end, ChannelHeader* channel,
                std::vector<TLFitPoint>& points) override;
  };

  // The process's operations.
  static Negate negate;
  static Reverse reverse;
  static Average average;
  static Simplify simplify;
  static Scale scale;
  static RemoveJitter removeJitter;
  static ConvertEP convertEP;
  static AddNoise addNoise;
  static ConvertExpression convertExpression;

  // The preview state: the channels as they were before the dialog, and as the last preview
  // left them. Filled and emptied by Timeline::DisplayMathOpsRequestor.
  static TLChannelClones& SavedClones();
  static TLChannelClones& PreviewClones();
  // Whether parameter changes redraw the preview (initially on, kept for the process).
  static int32_t previewFlag;

  // Clones every selected row's channel (linked siblings included) into `clones`; false when
  // a clone could not be made (the list is then empty).
  static bool CopyChannelClones(Timeline* timeline, TLChannelClones& clones);
  static void FreeChannelClones(TLChannelClones& clones);

  // The operation the dialog chose; null for none.
  MathOpBase* operation = nullptr;
};

// The fit callback of Simplify: turns each segment into Bezier keys of the channel in
// `context` (a TLFitTarget).
struct TLFitTarget {
  ChannelHeader* channel = nullptr;
  double offset = 0;  // the channel's display offset and scale
  double scale = 1;
  int32_t segments = 0;
  // The keys whose handles the fit wrote, with 0x1 for the in side and 0x2 for the out side:
  // their eases and slopes are derived once the run's keys are all in place.
  std::vector<std::pair<ChannelData*, int32_t>> written;
};
void EmitFitSegment(const TLFitPoint* segment, void* context);

// Mirrors the keys of `channel` between frames first and last (F + L - frame), their handles
// turned with them.
void ReverseKeyRange(ChannelHeader* channel, int32_t first, int32_t last);
