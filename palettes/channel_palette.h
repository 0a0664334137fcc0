#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "core/kw_color.h"
#include "palettes/view_palette.h"
#include "platform/ui/gadget.h"

class ChannelHeader;
class ZPChannel;
class ZPChannelBase;
class ZPOperator;
class ZPRouteDesc;
struct KWCustomEvent;
struct KWItem;

// The palette of an operator's parameters: every gadget on it is linked to one channel of the
// operator, and the palette keeps both sides in step. A link names its channel directly, or by
// the path of channel ids from the operator's root, so that the same palette keeps working when
// it is handed to another operator of the same class. Time and value changes push channel
// values into the gadgets; a gadget the user moves animates its channel at the route's current
// frame, with undo. Scalars are shown in display units; a colour folder as a swatch edited
// through the colour picker. Main thread only.
class ZPChannelPalette : public ZPViewPalette {
 public:
  // One gadget-channel link.
  class Param {
   public:
    // With an operator, the path from its root channel to `channel` is kept; without one (or
    // when no path leads there) the link holds the channel itself.
    Param(KWItem* gadget, ZPChannelBase* channel, ZPOperator* op);
    virtual ~Param();
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    // Whether a change of `item` is this link's to commit: its gadget, or one of the further
    // fields a link of several gadgets shows.
    virtual bool IsForGadget(const KWItem* item) const { return GetGadget() == item; }
    // A direct link compares the channel; a path link compares the channel's id and its
    // ancestors' ids with the path from its end (nothing above the path's first id).
    bool IsForChannel(ZPChannelBase* channel) const;
    // The linked channel for `op`: the direct one, or the path resolved from op's root
    // channel (null without an operator, or through a channel that is not a folder).
    ZPChannelBase* GetChannel(ZPOperator* op) const;

    // Gadget to channel; answers whether the palette must not refresh itself meanwhile.
    virtual bool UpdateChannelFromGadget(double time, ZPOperator* op, int32_t final,
                                         int32_t recordUndo);
    virtual void UpdateGadgetFromChannel(double time, ZPOperator* op);
    virtual KWItem* GetGadget() const { return gadget_; }
    // The further field of a link of two (a point's Y), or null.
    virtual KWItem* GetSecondGadget() const { return nullptr; }

    const std::vector<uint32_t>& GetPath() const { return path_; }
    ZPChannelBase* GetDirectChannel() const { return channel_; }
    // The path of ids from a child of `from` down to `to`; empty when from is to, from is not a
    // folder, or no child leads there.
    static std::vector<uint32_t> BuildRelativeChanPath(ZPChannelBase* from, ZPChannelBase* to);

   private:
    static bool UpdateRGBChannelFromGadget(KWItem* gadget, ZPChannelBase* channel, double time,
                                           ZPOperator* op, int32_t final, int32_t recordUndo);
    static void UpdateGadgetFromRGBChannel(KWItem* gadget, ZPChannelBase* channel, double time);
    static void UpdateNormalChannelFromGadget(KWItem* gadget, ZPChannel* channel, double time,
                                              ZPOperator* op, int32_t final,
                                              int32_t recordUndo);
    static void UpdateGadgetFromNormalChannel(KWItem* gadget, ZPChannel* channel, double time);

    // What a resolved channel is: a colour folder, a scalar, or neither.
    enum class Kind : int32_t { kOther, kColour, kScalar };
    // Its kind, worked out once per dynamic type (a refresh asks for every link).
    Kind KindOf(ZPChannelBase* channel) const;

    KWItem* gadget_;
    ZPChannelBase* channel_ = nullptr;
    std::vector<uint32_t> path_;
    mutable const std::type_info* kindType_ = nullptr;
    mutable Kind kind_ = Kind::kOther;
    // The last path resolution: the operator and root it was made from, and the root's
    // generation then, which moves with any id or child-list change below the root.
    mutable ZPOperator* resolvedOp_ = nullptr;
    mutable const ChannelHeader* resolvedRoot_ = nullptr;
    mutable uint64_t resolvedGeneration_ = 0;
    mutable ZPChannelBase* resolved_ = nullptr;
    // What the last push into the gadget showed: the scalar; for a path link the operator and
    // root it was resolved from and the root's generation, for a direct link the generation
    // of the channel's folder (either moves with the channel and with the siblings a time
    // remap reads); the time; and the gadget's value and palette afterwards. While all still
    // hold, the push would show the same again.
    struct Shown {
      const ZPChannelBase* channel = nullptr;
      const ZPOperator* op = nullptr;
      const ChannelHeader* root = nullptr;
      uint64_t generation = 0;
      double time = 0;
      double value = 0;
      int32_t intValue = 0;
      const void* palette = nullptr;
    };
    Shown shown_;
  };

  // Called with every link in list order.
  class ParamListVisitor {
   public:
    virtual ~ParamListVisitor() = default;
    virtual void Visit(Param& param) = 0;
  };

  ZPChannelPalette(ZPRouteDesc* route, uint32_t nameId);
  ~ZPChannelPalette() override;

  const char* GetName() const override = 0;
  uint32_t GetID() const override { return 0; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteOperatorControls, 0, 0, 0, 0};
  }
  // Pushes every link's channel value into its gadget.
  void UpdateUI() override;
  // A gadget moved: its link animates the channel (see the event table in the source).
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  // Time, value and general-state changes refresh an open palette.
  void Notification(uint32_t mask) override;

  void VisitParams(ParamListVisitor& visitor);
  size_t GetParamCount() const { return params_.size(); }

 protected:
  // The palette owns the links in its list.
  void AddParamLink(Param& param);
  Param& AddParamLink(KWItem* gadget, ZPChannelBase* channel, ZPOperator* op);
  // Unlinks the first node holding `param` (not deleted: the caller owns it again).
  void RemoveParamLink(Param& param);
  KWItem* GetParamGadget(ZPChannel* channel) const;
  ZPChannel* GetParamChannel(KWItem* gadget, ZPOperator* op) const;

 private:
  // The frame the links show and an edit acts at: the frame on screen while the current view
  // plays (Render to RAM's frames among them), for the workspace's time stays where the
  // playback started; else the route's current frame. A drag keeps the frame its press found.
  double EditFrame(ZPRouteDesc* route) const;

  // A refresh walks every link: held contiguously, the links' loads overlap instead of
  // following one node to the next.
  std::vector<Param*> params_;
  // Between a gadget's press and its release: the frame the drag acts at.
  bool dragging_ = false;
  double dragFrame_ = 0.0;
};

// The class library's colour swatch gadget: the float swatch (ColorCustomFuncNew) as a gadget
// object. Its release runs the colour picker and posts the release event.
class KWCColorGadget : public KWCGadget {
 public:
  KWCColorGadget(KWCPalette* palette, uint32_t id);
  ~KWCColorGadget() override;

  // Adds the swatch to the palette being built.
  KWItem* BuildUI(int32_t place, int32_t reference, int32_t sizeClass, const char* label,
                  const TagItem* tags) override;
  int32_t EventHandler(KWCustomEvent* event) override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
  // The swatch's colour (alpha included); black before it has an item.
  KWFloatRGB GetColor() const;
  void SetColor(const KWFloatRGB& colour);
};

// The swatch of channel palettes. One click runs exactly one picker (the swatch's own); the
// release reaches the palette only when the colour changed, and the link then takes the colour
// the picker chose.
class ZPColorGadget : public KWCColorGadget {
 public:
  explicit ZPColorGadget(KWCPalette* palette, uint32_t id = 0);
  ~ZPColorGadget() override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
};
