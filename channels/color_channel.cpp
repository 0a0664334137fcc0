/*
 * Holds a colour as red, green, blue and optional alpha channels, each bound to a double in the
 * same object, and converts it to and from packed form. EditColor goes through the virtual
 * AnimateColor; that and SetColor end in one call per component. The plain colour brackets those
 * calls in an undo sequence, while the folder variant captures its state first, passes undo 0 down
 * and completes one item afterwards. A null alpha_ marks a colour without alpha throughout. Packed
 * colours are read in one byte order and written in another, so PackColor does not reverse
 * UnpackColor.
 */
#include "channels/color_channel.h"

#include <cmath>
#include <new>

#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "platform/kw/strings.h"
#include "render/global_options.h"
#include "render/output_metrics.h"

// One static description serves the components of every colour built from a packed or float value;
// the copying constructor builds its channels from the source's channels instead.
ChannelInfo ZPChannelRGBColor::chInfoRGBColor_{.infoFlags = 1,
                                               .min = 0,
                                               .max = 1,
                                               .padChar = '%',
                                               .valueBase = 25,
                                               .valueMul = 200,
                                               .valueScale = 0.5,
                                               .step = 0.005,
                                               .shiftStep = 0.1};

namespace {

constexpr double kByteToFraction = 0.00392156862745098;  // 1 / 255

// Values outside 0 .. 1 (an expression, a loaded file) still give a byte:
// out-of-range conversions to an integer are undefined.
uint32_t ToByte(double scaled) {
  // The comparison is negated so that NaN, which fails every comparison, also ends here as 0 and
  // never reaches the cast.
  if (!(scaled > 0.0)) return 0;
  // Full intensity arrives above the limit when the caller rounds: 1.0 * 255 + 0.5 is 255.5 and
  // must give 255.
  if (scaled >= 255.0) return 255;
  return static_cast<uint32_t>(scaled);
}

// Moves the wanted byte to the bottom, masks off the rest and scales it to a fraction: with shift
// 8, 0x00008000 gives 128 / 255, about 0.502.
double ByteOf(uint32_t packed, int32_t shift) {
  return static_cast<double>((packed >> shift) & 0xFFu) * kByteToFraction;
}

const char* Text(uint32_t id) { return GetStringKW(static_cast<int32_t>(id)); }

// Replaces just the hidden bit: it is cleared in the target and then taken from the source, so a
// visible source also unhides the target. The target's other flags stay.
void CopyHidden(ZPChannel& target, const ZPChannel& source) {
  target.flags = (target.flags & ~ChannelHeader::kHidden) | (source.flags & ChannelHeader::kHidden);
}

// One undo entry around several component edits; nothing without an undo
// manager.
class UndoSequence {
 public:
  // The manager is looked up once and kept, so the sequence is ended on the same manager that
  // started it. With undo 0 the pointer stays null and both ends do nothing.
  explicit UndoSequence(int32_t undo) : manager_(undo ? UndoManagerZP() : nullptr) {
    if (manager_) manager_->StartUndoSequence();
  }
  // A copy would end the same sequence a second time when it is destroyed.
  UndoSequence(const UndoSequence&) = delete;
  UndoSequence& operator=(const UndoSequence&) = delete;
  ~UndoSequence() {
    if (manager_) manager_->EndUndoSequence();
  }

 private:
  ZPUndoManager* manager_;
};

// The bitmap type the picker shows colours in: that of the current view's
// operator output.
int32_t PickerBitmapType(double time) {
  // DisplayOperatorZP gets the address of a copy, so whatever it does with it, the caller's time
  // is what the metrics are asked for. Without an operator or metrics the type is 0.
  double shown = time;
  ZPOperator* op = DisplayOperatorZP(&shown);
  if (!op) return 0;
  ZPOutputMetrics metrics;
  if (!op->GetOutputMetrics(time, 0.0, ZPGlobalOptions(UIRenderQualityZP()), metrics)) return 0;
  return metrics.bitmapType;
}

}  // namespace

ZPChannelRGBColor::ZPChannelRGBColor(ZPChannelFolder* parent, uint32_t packed, int32_t withAlpha,
                                     int32_t defaultKeyframing, uint32_t firstId)
    : ZPChannelRGBColor(parent, UnpackColor(packed), withAlpha, defaultKeyframing, firstId) {}

// The doubles are declared before the channels in the class, so they already hold the colour when
// the channel constructors receive their addresses. Reordering those members would hand the
// channels values not yet set. Ids run upwards from firstId: with 1, red is 1, green 2, blue 3 and
// alpha 4.
ZPChannelRGBColor::ZPChannelRGBColor(ZPChannelFolder* parent, const KWFloatRGB& color,
                                     int32_t withAlpha, int32_t defaultKeyframing, uint32_t firstId)
    : redValue_(color.red),
      greenValue_(color.green),
      blueValue_(color.blue),
      alphaValue_(color.alpha),
      red_(parent, Text(kRedName), &redValue_, &chInfoRGBColor_, defaultKeyframing, firstId),
      green_(parent, Text(kGreenName), &greenValue_, &chInfoRGBColor_, defaultKeyframing,
             firstId + 1),
      blue_(parent, Text(kBlueName), &blueValue_, &chInfoRGBColor_, defaultKeyframing,
            firstId + 2) {
  red_.defaultValue = color.red;
  green_.defaultValue = color.green;
  blue_.defaultValue = color.blue;
  // alphaValue_ keeps the given alpha even here, but readers test alpha_ and report 1.0 when it is
  // null.
  if (!withAlpha) return;
  alpha_.reset(new ZPChannel(parent, Text(kAlphaName), &alphaValue_, &chInfoRGBColor_,
                             defaultKeyframing, firstId + 3));
  alpha_->defaultValue = color.alpha;
}

// The new channels take their settings from the source's channels but are bound to this object's
// own doubles, so editing the copy does not write into the source's values.
ZPChannelRGBColor::ZPChannelRGBColor(ZPChannelFolder* parent, const ZPChannelRGBColor& source)
    : redValue_(source.redValue_),
      greenValue_(source.greenValue_),
      blueValue_(source.blueValue_),
      alphaValue_(source.alphaValue_),
      red_(parent, Text(kRedName), &redValue_, source.red_),
      green_(parent, Text(kGreenName), &greenValue_, source.green_),
      blue_(parent, Text(kBlueName), &blueValue_, source.blue_) {
  CopyHidden(red_, source.red_);
  CopyHidden(green_, source.green_);
  CopyHidden(blue_, source.blue_);
  if (source.alpha_) CopyAlpha(parent, *source.alpha_);
}

// Members go in reverse order of declaration: alpha_, blue_, green_ and red_ first, the doubles
// they are bound to last.
ZPChannelRGBColor::~ZPChannelRGBColor() = default;

// Binds the new channel to this colour's alphaValue_, not the source's. Both callers come here
// with alpha_ still null.
void ZPChannelRGBColor::CopyAlpha(ZPChannelFolder* parent, const ZPChannel& source) {
  alpha_.reset(new ZPChannel(parent, Text(kAlphaName), &alphaValue_, source));
  CopyHidden(*alpha_, source);
}

ZPChannelRGBColor* ZPChannelRGBColor::Clone(ZPChannelFolder* parent) const {
  return new (std::nothrow) ZPChannelRGBColor(parent, *this);
}

KWFloatRGB ZPChannelRGBColor::UnpackColor(uint32_t packed) {
  KWFloatRGB color;
  color.red = ByteOf(packed, 24);
  color.green = ByteOf(packed, 16);
  color.blue = ByteOf(packed, 8);
  color.alpha = ByteOf(packed, 0);
  return color;
}

// Only red, green and blue get the 0.5 that turns truncation into rounding. Red 1, green 0.5, blue
// 0 and alpha 0.5 give bytes 255, 128, 0 and 127, so the result is 0x7FFF8000.
uint32_t ZPChannelRGBColor::PackColor(const KWFloatRGB& color, bool withAlpha) {
  const uint32_t alpha = withAlpha ? ToByte(color.alpha * 255.0) : 0;
  return alpha << 24 | ToByte(color.red * 255.0 + 0.5) << 16 |
         ToByte(color.green * 255.0 + 0.5) << 8 | ToByte(color.blue * 255.0 + 0.5);
}

// A colour without an alpha channel reads as opaque.
void ZPChannelRGBColor::GetColor(double time, KWFloatRGB& color) const {
  color.red = red_.GetValue(time);
  color.green = green_.GetValue(time);
  color.blue = blue_.GetValue(time);
  color.alpha = alpha_ ? alpha_->GetValue(time) : 1.0;
}

KWFloatRGB ZPChannelRGBColor::GetColor(double time) const {
  KWFloatRGB color;
  GetColor(time, color);
  return color;
}

void ZPChannelRGBColor::GetCurrentColor(KWFloatRGB& color) const {
  color.red = red_.CurrentValue();
  color.green = green_.CurrentValue();
  color.blue = blue_.CurrentValue();
  color.alpha = alpha_ ? alpha_->CurrentValue() : 1.0;
}

// The alpha test is passed on because the float colour reports 1.0 when there is no alpha channel,
// while the packed form must have a top byte of 0 then.
void ZPChannelRGBColor::GetColor(double time, uint32_t& packed) const {
  packed = PackColor(GetColor(time), alpha_ != nullptr);
}

void ZPChannelRGBColor::GetCurrentColor(uint32_t& packed) const {
  KWFloatRGB color;
  GetCurrentColor(color);
  packed = PackColor(color, alpha_ != nullptr);
}

// The sequence opens before the first component is set and closes when the function returns, after
// the last one. With undo 0 no sequence is opened and the components are told not to record
// either.
void ZPChannelRGBColor::SetColor(const KWFloatRGB& color, ZPOperator* op, int32_t final,
                                 int32_t undo) {
  UndoSequence sequence(undo);
  red_.SetValue(color.red, op, final, undo, 0u);
  green_.SetValue(color.green, op, final, undo, 0u);
  blue_.SetValue(color.blue, op, final, undo, 0u);
  if (alpha_) alpha_->SetValue(color.alpha, op, final, undo, 0u);
}

void ZPChannelRGBColor::SetColor(const KWFloatRGB& color, double time, ZPOperator* op,
                                 int32_t final, int32_t undo) {
  UndoSequence sequence(undo);
  red_.SetValue(color.red, time, op, final, undo, 0u);
  green_.SetValue(color.green, time, op, final, undo, 0u);
  blue_.SetValue(color.blue, time, op, final, undo, 0u);
  if (alpha_) alpha_->SetValue(color.alpha, time, op, final, undo, 0u);
}

void ZPChannelRGBColor::AnimateColor(const KWFloatRGB& color, double time, ZPOperator* op,
                                     int32_t final, int32_t undo) {
  // Each component records its own item; the sequence makes them one entry.
  UndoSequence sequence(undo);
  red_.AnimateValue(color.red, time, op, final, undo, 0u);
  green_.AnimateValue(color.green, time, op, final, undo, 0u);
  blue_.AnimateValue(color.blue, time, op, final, undo, 0u);
  if (alpha_) alpha_->AnimateValue(color.alpha, time, op, final, undo, 0u);
}

// The picker starts from the colour at `time` and edits that local copy in place. AnimateColor is
// virtual, so a folder colour edited here records its single script item rather than a sequence.
void ZPChannelRGBColor::EditColor(double time, ZPOperator* op, int32_t final, int32_t undo) {
  KWFloatRGB color = GetColor(time);
  // A cancelled pick leaves the colour as it was, which is then keyed as it stands.
  PickColorZP(&color, PickerBitmapType(time), 0);
  AnimateColor(color, time, op, final, undo);
}

void ZPChannelRGBColor::LinkRGB() {
  red_.Link(0);
  green_.Link(0);
  blue_.Link(0);
  if (alpha_) alpha_->Link(0);
}

// Each colour component has its own enabling call, so the three cannot be swapped; alpha takes no
// part.
void ZPChannelRGBColor::EnableMultiColorRGB(int32_t on) {
  red_.EnableMultiColor1(on);
  green_.EnableMultiColor2(on);
  blue_.EnableMultiColor3(on);
}

// Keeps the red, green and blue channel objects and assigns into them through ZPChannelBase, so
// pointers to them stay valid. A pointer to the alpha does not survive when the source has none,
// because the channel is then deleted.
ZPChannelRGBColor& ZPChannelRGBColor::operator=(const ZPChannelRGBColor& source) {
  if (&source == this) return *this;
  static_cast<ZPChannelBase&>(red_) = source.red_;
  static_cast<ZPChannelBase&>(green_) = source.green_;
  static_cast<ZPChannelBase&>(blue_) = source.blue_;
  if (!source.alpha_) {
    alpha_.reset();
  } else if (alpha_) {
    static_cast<ZPChannelBase&>(*alpha_) = *source.alpha_;
  } else {
    // Beside this colour's own components, not in the source's folder.
    CopyAlpha(red_.GetParent(), *source.alpha_);
  }
  return *this;
}

// -----------------------------------------------------------------------------------------

ZPChannelFolderRGBColor::UndoItem::UndoItem(Capture* capture)
    : ZPChannelScriptUndoItem(capture, kLabel) {}

// Must run before the edit, since Begin captures the folder as it stands. If the item cannot be
// allocated nothing else would hold the capture, so it is discarded here.
ZPChannelFolderRGBColor::UndoItem* ZPChannelFolderRGBColor::UndoItem::Create(
    ZPChannelFolder& folder) {
  Capture* capture = Begin(folder);
  if (!capture) return nullptr;
  auto* item = new (std::nothrow) UndoItem(capture);
  if (!item) Discard(capture);
  return item;
}

// ZPChannelFolder is the first base, so the folder is fully constructed when the colour part adds
// its components to `this`. Swapping the bases would attach children to a folder that does not
// exist yet. The other constructors rely on the same order.
ZPChannelFolderRGBColor::ZPChannelFolderRGBColor(ZPChannelFolder* parent, const char* name,
                                                 uint32_t packed, int32_t withAlpha,
                                                 int32_t defaultKeyframing, uint32_t id)
    : ZPChannelFolder(parent, name, id),
      ZPChannelRGBColor(this, packed, withAlpha, defaultKeyframing, 1) {}

ZPChannelFolderRGBColor::ZPChannelFolderRGBColor(ZPChannelFolder* parent, uint32_t nameStringId,
                                                 uint32_t packed, int32_t withAlpha,
                                                 int32_t defaultKeyframing, uint32_t id)
    : ZPChannelFolder(parent, nameStringId, id),
      ZPChannelRGBColor(this, packed, withAlpha, defaultKeyframing, 1) {}

ZPChannelFolderRGBColor::ZPChannelFolderRGBColor(ZPChannelFolder* parent, const char* name,
                                                 const KWFloatRGB& color, int32_t withAlpha,
                                                 int32_t defaultKeyframing, uint32_t id)
    : ZPChannelFolder(parent, name, id),
      ZPChannelRGBColor(this, color, withAlpha, defaultKeyframing, 1) {}

ZPChannelFolderRGBColor::ZPChannelFolderRGBColor(ZPChannelFolder* parent, uint32_t nameStringId,
                                                 const KWFloatRGB& color, int32_t withAlpha,
                                                 int32_t defaultKeyframing, uint32_t id)
    : ZPChannelFolder(parent, nameStringId, id),
      ZPChannelRGBColor(this, color, withAlpha, defaultKeyframing, 1) {}

ZPChannelFolderRGBColor::ZPChannelFolderRGBColor(ZPChannelFolder* parent, const char* name,
                                                 const ZPChannelFolderRGBColor& source)
    : ZPChannelFolder(parent, name, source), ZPChannelRGBColor(this, source) {}

ZPChannelFolderRGBColor::ZPChannelFolderRGBColor(ZPChannelFolder* parent, uint32_t nameStringId,
                                                 const ZPChannelFolderRGBColor& source)
    : ZPChannelFolder(parent, nameStringId, source), ZPChannelRGBColor(this, source) {}

ZPChannelBase* ZPChannelFolderRGBColor::CloneSub(ZPChannelFolder* parent, const char* name) const {
  return new (std::nothrow) ZPChannelFolderRGBColor(parent, name, *this);
}

// Returns the colour part of the new object, whose address can differ from that of its folder
// part; deleting through it works because the destructor is virtual. The copy takes its name from
// the parent, or a null name without one.
ZPChannelRGBColor* ZPChannelFolderRGBColor::Clone(ZPChannelFolder* parent) const {
  return new (std::nothrow)
      ZPChannelFolderRGBColor(parent, parent ? parent->GetName() : nullptr, *this);
}

// The item brackets the edit: captured before, completed after. The base call gets undo 0 so that
// the components do not add items of their own, and it is qualified because a plain SetColor would
// call this override again. When no item can be created the edit still happens, without undo.
void ZPChannelFolderRGBColor::SetColor(const KWFloatRGB& color, ZPOperator* op, int32_t final,
                                       int32_t undo) {
  UndoItem* item = undo ? UndoItem::Create(*this) : nullptr;
  ZPChannelRGBColor::SetColor(color, op, final, 0);
  ZPChannelScriptUndoItem::Complete(item);
}

void ZPChannelFolderRGBColor::SetColor(const KWFloatRGB& color, double time, ZPOperator* op,
                                       int32_t final, int32_t undo) {
  UndoItem* item = undo ? UndoItem::Create(*this) : nullptr;
  ZPChannelRGBColor::SetColor(color, time, op, final, 0);
  ZPChannelScriptUndoItem::Complete(item);
}

void ZPChannelFolderRGBColor::AnimateColor(const KWFloatRGB& color, double time, ZPOperator* op,
                                           int32_t final, int32_t undo) {
  UndoItem* item = undo ? UndoItem::Create(*this) : nullptr;
  ZPChannelRGBColor::AnimateColor(color, time, op, final, 0);
  ZPChannelScriptUndoItem::Complete(item);
}

// Copies the folder part first and the colour components second. The early return keeps a folder
// from being cloned onto itself.
ZPChannelFolderRGBColor& ZPChannelFolderRGBColor::operator=(const ZPChannelFolderRGBColor& source) {
  if (&source == this) return *this;
  CloneChannel(&source, this);
  ZPChannelRGBColor::operator=(source);
  return *this;
}
