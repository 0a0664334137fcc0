#pragma once

#include <cstdint>
#include <memory>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_script_undo_item.h"
#include "core/kw_color.h"

class ZPOperator;

// A colour kept as red, green, blue and an optional alpha channel (fractions 0
// .. 1) that are children of the folder given at construction, read and written
// as one colour. Packed colours come in as 0xRRGGBBAA and go out as 0xAARRGGBB.
//
// Main thread only.
class ZPChannelRGBColor {
 public:
  // Bounded 0 .. 1, shown as percent.
  static ChannelInfo chInfoRGBColor_;
  // String ids of the component names.
  static constexpr uint32_t kRedName = 5305;
  static constexpr uint32_t kGreenName = 5306;
  static constexpr uint32_t kBlueName = 5307;
  static constexpr uint32_t kAlphaName = 5308;

  // Component ids firstId .. firstId + 3 (alpha only with `withAlpha`).
  ZPChannelRGBColor(ZPChannelFolder* parent, uint32_t packed, int32_t withAlpha,
                    int32_t defaultKeyframing, uint32_t firstId);
  ZPChannelRGBColor(ZPChannelFolder* parent, const KWFloatRGB& color, int32_t withAlpha,
                    int32_t defaultKeyframing, uint32_t firstId);
  // Copies of the source's components under `parent` (the alpha only when it
  // has one).
  ZPChannelRGBColor(ZPChannelFolder* parent, const ZPChannelRGBColor& source);
  ZPChannelRGBColor(const ZPChannelRGBColor&) = delete;
  virtual ~ZPChannelRGBColor();

  // A copy under `parent`, the caller's to delete; null without memory.
  virtual ZPChannelRGBColor* Clone(ZPChannelFolder* parent) const;
  // With `undo` the component edits form one undo entry.
  virtual void SetColor(const KWFloatRGB& color, ZPOperator* op, int32_t final, int32_t undo);
  virtual void SetColor(const KWFloatRGB& color, double time, ZPOperator* op, int32_t final,
                        int32_t undo);
  virtual void AnimateColor(const KWFloatRGB& color, double time, ZPOperator* op, int32_t final,
                            int32_t undo);
  // Opens the colour picker on the colour at `time` and applies what it leaves
  // (the same colour when cancelled).
  virtual void EditColor(double time, ZPOperator* op, int32_t final, int32_t undo);

  void GetColor(double time, KWFloatRGB& color) const;
  KWFloatRGB GetColor(double time) const;
  void GetCurrentColor(KWFloatRGB& color) const;
  void GetColor(double time, uint32_t& packed) const;
  void GetCurrentColor(uint32_t& packed) const;

  void LinkRGB();
  void EnableMultiColorRGB(int32_t on);
  ZPChannel* GetAlphaComp() const { return alpha_.get(); }
  ZPChannel& GetRed() { return red_; }
  ZPChannel& GetGreen() { return green_; }
  ZPChannel& GetBlue() { return blue_; }

  // Components copied; the alpha removed, assigned or created (beside this
  // colour's other components) as the source has one or not.
  ZPChannelRGBColor& operator=(const ZPChannelRGBColor& source);

  // 0xAARRGGBB of a colour: red, green and blue rounded, alpha truncated, top
  // byte 0 without alpha.
  static uint32_t PackColor(const KWFloatRGB& color, bool withAlpha);
  // The colour of 0xRRGGBBAA.
  static KWFloatRGB UnpackColor(uint32_t packed);

 private:
  void CopyAlpha(ZPChannelFolder* parent, const ZPChannel& source);

  double redValue_ = 0.0;
  double greenValue_ = 0.0;
  double blueValue_ = 0.0;
  double alphaValue_ = 1.0;
  ZPChannel red_;
  ZPChannel green_;
  ZPChannel blue_;
  std::unique_ptr<ZPChannel> alpha_;
};

// A folder whose children are its colour's components, with ids 1 .. 4.
class ZPChannelFolderRGBColor : public ZPChannelFolder, public ZPChannelRGBColor {
 public:
  // The undo of one colour edit, captured as scripts.
  class UndoItem : public ZPChannelScriptUndoItem {
   public:
    static constexpr uint32_t kLabel = 6032;
    // Null (nothing recorded) when the edit cannot be captured.
    static UndoItem* Create(ZPChannelFolder& folder);

   private:
    explicit UndoItem(Capture* capture);
  };

  ZPChannelFolderRGBColor(ZPChannelFolder* parent, const char* name, uint32_t packed,
                          int32_t withAlpha, int32_t defaultKeyframing, uint32_t id);
  ZPChannelFolderRGBColor(ZPChannelFolder* parent, uint32_t nameStringId, uint32_t packed,
                          int32_t withAlpha, int32_t defaultKeyframing, uint32_t id);
  ZPChannelFolderRGBColor(ZPChannelFolder* parent, const char* name, const KWFloatRGB& color,
                          int32_t withAlpha, int32_t defaultKeyframing, uint32_t id);
  ZPChannelFolderRGBColor(ZPChannelFolder* parent, uint32_t nameStringId, const KWFloatRGB& color,
                          int32_t withAlpha, int32_t defaultKeyframing, uint32_t id);
  ZPChannelFolderRGBColor(ZPChannelFolder* parent, const char* name,
                          const ZPChannelFolderRGBColor& source);
  ZPChannelFolderRGBColor(ZPChannelFolder* parent, uint32_t nameStringId,
                          const ZPChannelFolderRGBColor& source);
  ~ZPChannelFolderRGBColor() override = default;

  using ZPChannelFolder::CloneSub;
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;
  using ZPChannelBase::Clone;
  // A copy under `parent` named like it; its colour part.
  ZPChannelRGBColor* Clone(ZPChannelFolder* parent) const override;

  // With `undo` the edit is recorded as one script undo item.
  void SetColor(const KWFloatRGB& color, ZPOperator* op, int32_t final, int32_t undo) override;
  void SetColor(const KWFloatRGB& color, double time, ZPOperator* op, int32_t final,
                int32_t undo) override;
  void AnimateColor(const KWFloatRGB& color, double time, ZPOperator* op, int32_t final,
                    int32_t undo) override;

  ZPChannelFolderRGBColor& operator=(const ZPChannelFolderRGBColor& source);
};
