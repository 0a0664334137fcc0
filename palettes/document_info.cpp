#include "palettes/document_info.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstring>

#include "palettes/footage_presets.h"
#include "palettes/presets.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"

namespace {

ZPDocumentInfoDialogSink* _dialogSink = nullptr;

// The kind without a depth choice always renders 8 bits.
constexpr int32_t kKindWithoutDepth = 4;
constexpr int32_t kKindWith3D = 1;
constexpr int32_t kKindWithAutoAdjust = 5;
// Presets whose summary carries the note of string 5792.
constexpr uint32_t kNotedPresetA = 12;
constexpr uint32_t kNotedPresetB = 13;

std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// A field's number as a whole count, at least `minimum`; NaN counts as the minimum.
int32_t WholeAtLeast(double value, int32_t minimum) {
  if (!(value >= minimum)) return minimum;
  if (value >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(value);
}

}  // namespace

ZPDocumentInfoDialogSink* ZPDocumentInfo::SetDialogSink(ZPDocumentInfoDialogSink* sink) {
  ZPDocumentInfoDialogSink* previous = _dialogSink;
  _dialogSink = sink;
  return previous;
}

int32_t ZPDocumentInfo::AskSettings(uint32_t dialogFlags, const TagItem* /*tags*/) {
  flags &= ~kColorChanged;
  if (bitmapType == 0)
    bitmapType = 1;
  ZPDocumentInfo working(*this);
  ZPFootagePresets().ApplyPreset(&working);
  if (_dialogSink && !_dialogSink->Answer(working, dialogFlags))
    return 0;
  *this = working;
  if (type == kKindWithoutDepth)
    bitmapType = 1;
  return 1;
}

int32_t ZPDocumentInfo::AskSettings(uint32_t dialogFlags, int32_t tag, ...) {
  std::vector<TagItem> tags;
  va_list arguments;
  va_start(arguments, tag);
  for (int32_t t = tag; t != 0; t = va_arg(arguments, int32_t))
    tags.push_back({static_cast<uint32_t>(t), va_arg(arguments, uintptr_t)});
  va_end(arguments);
  tags.push_back({TAG_DONE, 0});
  return AskSettings(dialogFlags, tags.data());
}

namespace {

std::string TagText(uint32_t tag, int32_t defaultId, const TagItem* tags) {
  const auto* text = reinterpret_cast<const char*>(GetTagData(tag, 0, tags));
  return text ? std::string(text) : Text(defaultId);
}

}  // namespace

std::string ZPDocumentInfoEditor::Title(const TagItem* tags) {
  return TagText(ZPDocumentInfo::kTagTitle, 5781, tags);
}

std::string ZPDocumentInfoEditor::NameLabel(const TagItem* tags) {
  return TagText(ZPDocumentInfo::kTagNameLabel, 5794, tags);
}

ZPDocumentInfoEditor::ZPDocumentInfoEditor(const ZPDocumentInfo& record, uint32_t dialogFlags)
    : working_(record), dialogFlags_(dialogFlags) {
  ZPFootagePresets().ApplyPreset(&working_);
}

ZPDocumentInfoEditor::Outcome ZPDocumentInfoEditor::OnGadget(int32_t gadgetId, double value,
                                                             bool final) {
  switch (gadgetId) {
    case kKind:
      working_.type = WholeAtLeast(value, 0);
      break;
    case kPreset:
      working_.preset = static_cast<uint32_t>(WholeAtLeast(value, 0));
      ZPFootagePresets().ApplyPreset(&working_);
      break;
    case kWidth:
      if (final) working_.width = WholeAtLeast(value, kMinSize);
      break;
    case kHeight:
      if (final) working_.height = WholeAtLeast(value, kMinSize);
      break;
    case kDepth:
      if (final) working_.bitmapType = WholeAtLeast(value, 1);
      break;
    case kAspectPreset:
    case kAspect:
      if (final) working_.pixelAspect = std::isnan(value) ? kMinAspect
                                                          : std::clamp(value, kMinAspect, kMaxAspect);
      break;
    case kRatePreset:
    case kRate:
      if (final) working_.frameRate = value >= kMinRate ? value : kMinRate;
      break;
    case kDuration:
      if (final) working_.duration = WholeAtLeast(value, 1);
      break;
    case kTransparent:
      working_.flags ^= ZPDocumentInfo::kTransparent;
      break;
    case k3DOn:
      working_.flags |= ZPDocumentInfo::k3D;
      break;
    case k3DOff:
      working_.flags &= ~ZPDocumentInfo::k3D;
      break;
    case kAutoAdjust:
      working_.flags ^= ZPDocumentInfo::kAutoAdjustDuration;
      break;
    case kField0:
    case kField1:
    case kField2:
      working_.fieldOrder = gadgetId - kField0;
      break;
    case kAccept:
      return kAccepted;
    case kCancel:
      return kCancelled;
    default:
      break;
  }
  return kContinue;
}

void ZPDocumentInfoEditor::SetName(const char* text) {
  std::memset(working_.name, 0, sizeof(working_.name));
  if (text) std::strncpy(working_.name, text, sizeof(working_.name) - 1);
}

void ZPDocumentInfoEditor::SetBackground(const KWFloatRGB& color) {
  working_.background = color;
  working_.flags |= ZPDocumentInfo::kColorChanged;
}

ZPDocumentInfoEditor::Outcome ZPDocumentInfoEditor::OnKey(int32_t key, uint32_t qualifiers,
                                                          bool textEditing) {
  if (qualifiers & 0x6000) return kContinue;
  switch (key) {
    case 310:
    case 317:
      return kAccepted;
    case 316:
      return kCancelled;
    case 111:
      return textEditing ? kContinue : kAccepted;
    case 99:
      return textEditing ? kContinue : kCancelled;
    default:
      return kContinue;
  }
}

int32_t ZPDocumentInfoEditor::DepthStringId() const {
  if (working_.type == kKindWithoutDepth || working_.bitmapType < 2 || working_.bitmapType > 5)
    return 5805;
  return 5804 + working_.bitmapType;
}

std::vector<ZPDocumentInfoEditor::SummaryRow> ZPDocumentInfoEditor::Summary() const {
  const ZPDocumentInfo& w = working_;
  std::vector<SummaryRow> rows;
  rows.push_back({Text(5785), " " + kw::FormatInt(w.width) + " x " + kw::FormatInt(w.height)});
  rows.push_back({Text(5786), Text(DepthStringId())});
  const double frameAspect = w.height > 0 ? double(w.width) / w.height * w.pixelAspect : 0.0;
  std::string aspect = " " + kw::FormatFixed(frameAspect, 3);
  if (w.preset != ZPFootagePresets::kCustomPresetId) {
    double ratioWidth = 1.0;
    double ratioHeight = 1.0;
    ZPFootagePresets().GetFrameAspect(w.preset, ratioWidth, ratioHeight);
    aspect += "  (" + kw::FormatInt(static_cast<int64_t>(ratioWidth)) + ":" +
              kw::FormatInt(static_cast<int64_t>(ratioHeight)) + ")";
  }
  rows.push_back({Text(5787), aspect});
  rows.push_back({Text(5788), " " + kw::FormatFixed(w.pixelAspect, 3)});
  rows.push_back({Text(5789), " " + kw::FormatFixed(w.frameRate, 2) + " " + Text(5790)});
  if (dialogFlags_ & ZPDocumentInfo::kDialogFieldOrder) {
    const char* name = nullptr;
    uint32_t nameId = 0;
    ZPFieldOrderPresets().GetPreset(w.fieldOrder + 1, nullptr, &name, &nameId, nullptr);
    rows.push_back({Text(5791), " " + (name ? std::string(name) : Text(int32_t(nameId)))});
  }
  rows.push_back({"", ""});
  const bool noted = w.preset == kNotedPresetA || w.preset == kNotedPresetB;
  rows.push_back({"", noted ? Text(5792) : ""});
  return rows;
}

bool ZPDocumentInfoEditor::IsShown(int32_t gadgetId) const {
  const int32_t kind = working_.type;
  const bool custom = working_.preset == ZPFootagePresets::kCustomPresetId;
  switch (gadgetId) {
    case k3DLabel:
    case k3DOn:
    case k3DOff:
      return kind == kKindWith3D;
    case kAutoAdjust:
      return kind == kKindWithAutoAdjust;
    case kTransparent:
      return kind != kKindWith3D && kind != kKindWithAutoAdjust;
    case kDepthLabel:
    case kDepth:
      return kind != kKindWithoutDepth;
    case kWidth:
    case kHeight:
    case kAspectPreset:
    case kAspect:
    case kRatePreset:
    case kRate:
      return custom;
    case kFieldOrderLabel:
    case kField0:
    case kField1:
    case kField2:
      return custom && (dialogFlags_ & ZPDocumentInfo::kDialogFieldOrder);
    default:
      return true;
  }
}
