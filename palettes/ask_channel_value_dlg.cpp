#include "palettes/ask_channel_value_dlg.h"

#include <algorithm>
#include <cmath>

#include "channels/channel.h"
#include "channels/channel_header.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;
constexpr uint32_t kStrPrompt = 5303;
constexpr uint32_t kStrReset = 5304;
// Labels beside the fields.
constexpr uint32_t kFirstLabel = 210;

// A field refuses nothing it would clamp: the dialog clamps when the field is left, so that
// 250 typed where 100 is the maximum shows 100 rather than a refused keystroke.
constexpr double kFieldRange = 1e300;

// The final-edit bit of a field's report: the user left the field or pressed Return in it.
constexpr unsigned long kFinalEdit = kKWReasonRelease;

// The number of comma-separated value names; 0 for a plain channel.
int32_t CountNames(const ZPChannel& channel) {
  const ChannelInfo* info = channel.GetChannelInfo();
  if (info == nullptr || info->enumNames == nullptr || *info->enumNames == '\0')
    return 0;
  const std::string_view names(info->enumNames);
  return static_cast<int32_t>(std::count(names.begin(), names.end(), ',')) + 1;
}

// Makes `palette` current for the gadget calls of one scope.
class CurrentPalette {
 public:
  explicit CurrentPalette(KWPalette* palette) { PushCurrentPaletteKW(palette); }
  ~CurrentPalette() { PopCurrentPaletteKW(); }
  CurrentPalette(const CurrentPalette&) = delete;
  CurrentPalette& operator=(const CurrentPalette&) = delete;
};

}  // namespace

ZPAskChannelValueDlg::ZPAskChannelValueDlg(KWCApplication* app, KWCString& title, int showReset,
                                           int recordUndo, ZPChannel& channel1,
                                           ZPChannel* channel2, ZPChannel* channel3)
    : KWCPalette(app, 0),
      title_(title.IsEmpty() ? GetStringKW(static_cast<int32_t>(kStrPrompt)) : title.Get()),
      showReset_(showReset == 1),
      recordUndo_(recordUndo == 1) {
  const std::array<ZPChannel*, 3> given{&channel1, channel2, channel3};
  for (size_t i = 0; i < given.size(); ++i)
    channels_[i] = given[i] != nullptr && !given[i]->IsDisabled() ? given[i] : nullptr;
  // Reset is registered even when its button is not shown: no key reaches it then.
  AddHandler(kOkGadget, &ZPAskChannelValueDlg::OnOk);
  AddHandler(kCancelGadget, &ZPAskChannelValueDlg::OnCancel);
  AddHandler(kResetGadget, &ZPAskChannelValueDlg::OnReset);
}

ZPAskChannelValueDlg::~ZPAskChannelValueDlg() {
  // A dialog closed without a button (no user to answer, the window gone) still balances the
  // undo sequence its build opened.
  if (sequenceOpen_) {
    if (ZPUndoManager* undo = UndoManagerZP())
      undo->EndUndoSequence();
    sequenceOpen_ = false;
  }
}

ZPChannel* ZPAskChannelValueDlg::GetChannel(int32_t index) const {
  return index >= 0 && index < 3 ? channels_[static_cast<size_t>(index)] : nullptr;
}

uint32_t ZPAskChannelValueDlg::GetFieldId(int32_t index) const {
  return index >= 0 && index < 3 ? fields_[static_cast<size_t>(index)] : 0;
}

void ZPAskChannelValueDlg::AddHandler(uint32_t id, Handler handler) {
  if (handlerCount_ >= kMaxHandlers)
    return;
  handlers_[static_cast<size_t>(handlerCount_)] = HandlerEntry{static_cast<uint16_t>(id), handler};
  ++handlerCount_;
}

int32_t ZPAskChannelValueDlg::DoModal(int32_t placement) {
  const int32_t result = KWCPalette::DoModal(placement);
  // The loop can end without a button (no one to answer): the sequence ends with it.
  if (sequenceOpen_) {
    if (ZPUndoManager* undo = UndoManagerZP())
      undo->EndUndoSequence();
    sequenceOpen_ = false;
  }
  return result;
}

void ZPAskChannelValueDlg::BuildUI(int32_t, int32_t) {
  // A second build starts over: the fields of the first and their handler entries go, so the
  // table never holds more than the buttons and one entry per field.
  handlerCount_ = kButtonHandlers;
  fields_ = {};

  int32_t w3 = 0;
  int32_t h3 = 0;
  GetGadgetSizeKW(kKWItemReal, 3, &w3, &h3);

  if (recordUndo_ && !sequenceOpen_) {
    if (ZPUndoManager* undo = UndoManagerZP()) {
      undo->StartUndoSequence();
      sequenceOpen_ = true;
    }
  }

  int32_t labelWidth = std::max(80, w3 / 2);
  for (ZPChannel* channel : channels_)
    if (channel != nullptr)
      labelWidth = std::max(labelWidth, TextWidthKW(channel->GetName()) + 8);

  static constexpr Handler kFieldHandlers[3] = {&ZPAskChannelValueDlg::OnChannel1,
                                               &ZPAskChannelValueDlg::OnChannel2,
                                               &ZPAskChannelValueDlg::OnChannel3};
  InitGroupKW();
  bool first = true;
  for (int32_t i = 0; i < 3; ++i) {
    ZPChannel* channel = channels_[static_cast<size_t>(i)];
    if (channel == nullptr)
      continue;
    const uint32_t id = kFirstField + static_cast<uint32_t>(i);
    const uint32_t label = kFirstLabel + static_cast<uint32_t>(i);
    const char* name = channel->GetName() ? channel->GetName() : "";
    const TagItem labelTags[] = {{kKWTagWidth, static_cast<uintptr_t>(labelWidth)},
                                 {kKWTagHeight, static_cast<uintptr_t>(h3)},
                                 {TAG_DONE, 0}};
    AddGadgetLabelKW(label, first ? 0 : kKWPlaceBelow, first ? 0 : -2, kKWItemLabel, 3, name,
                     labelTags);
    first = false;
    KWItem* field = nullptr;
    if (CountNames(*channel) > 0) {
      const TagItem tags[] = {
          {kKWTagLabelWidth, static_cast<uintptr_t>(static_cast<intptr_t>(-8))},
          {kKWTagItemNames, reinterpret_cast<uintptr_t>(channel->GetChannelInfo()->enumNames)},
          {TAG_DONE, 0}};
      field = AddGadgetLabelKW(id, kKWPlaceRightOf, -1, kKWItemCycle, 4, name, tags);
    } else {
      const TagItem tags[] = {{kKWTagDigits, channel->GetDecDigits()},
                              {kKWTagLabelWidth, static_cast<uintptr_t>(static_cast<intptr_t>(-8))},
                              {TAG_DONE, 0}};
      field = AddGadgetLabelKW(id, kKWPlaceRightOf, -1, kKWItemReal, 3, name, tags);
      if (field != nullptr) {
        field->realMin = -kFieldRange;
        field->realMax = kFieldRange;
      }
    }
    if (field == nullptr)
      continue;
    fields_[static_cast<size_t>(i)] = id;
    AddHandler(id, kFieldHandlers[i]);
  }
  const TagItem noFrame[] = {{kKWTagGroupFrame, 0}, {TAG_DONE, 0}};
  EndGroupKW(1, 0, -1, nullptr, noFrame);

  InitGroupKW();
  AddGadgetKW(kOkGadget, kKWPlaceRightOf, -1, kKWItemButton, 2, kStrOk, nullptr);
  AddGadgetKW(kCancelGadget, kKWPlaceRightOf, -1, kKWItemButton, 2, kStrCancel, nullptr);
  if (showReset_)
    AddGadgetKW(kResetGadget, kKWPlaceRightOf, -1, kKWItemButton, 2, kStrReset, nullptr);
  const TagItem buttonTags[] = {{kKWTagGroupFrame, 0}, {kKWTagOffset, 5}, {TAG_DONE, 0}};
  EndGroupKW(2, kKWPlaceBelow | kKWPlaceRightAlign, -1, nullptr, buttonTags);

  // The fields show the channels from the start.
  KWPalette* building = BuildingPaletteKW();
  if (building == nullptr)
    return;
  CurrentPalette current(building);
  for (int32_t i = 0; i < 3; ++i)
    if (fields_[static_cast<size_t>(i)] != 0)
      ShowValue(i, channels_[static_cast<size_t>(i)]->CurrentValue());
}

void ZPAskChannelValueDlg::UpdateUI() {
  KWPalette* window = GetPalette();
  if (window == nullptr)
    return;
  CurrentPalette current(window);
  for (int32_t i = 0; i < 3; ++i)
    if (fields_[static_cast<size_t>(i)] != 0)
      ShowValue(i, channels_[static_cast<size_t>(i)]->CurrentValue());
}

KWItem* ZPAskChannelValueDlg::Field(int32_t index) const {
  const uint32_t id = GetFieldId(index);
  KWPalette* window = GetPalette() ? GetPalette() : BuildingPaletteKW();
  return id != 0 && window != nullptr ? window->FindItem(id) : nullptr;
}

// An enumerated field shows the position of the value among the names, so that what it shows
// and what AdjustValueForChannel reads back are the same value.
void ZPAskChannelValueDlg::ShowValue(int32_t index, double value) {
  const ZPChannel* channel = channels_[static_cast<size_t>(index)];
  const uint32_t id = fields_[static_cast<size_t>(index)];
  const double display = channel->ConvertToDisplayValue(value);
  if (const int32_t names = CountNames(*channel); names > 0) {
    double position = std::round(display - channel->GetMin()) + 1.0;
    position = std::isfinite(position) ? std::clamp(position, 1.0, static_cast<double>(names))
                                       : 1.0;
    SetGadgetStateKW(id, static_cast<int32_t>(position));
    return;
  }
  SetGadgetValueKW(id, display);
}

double ZPAskChannelValueDlg::AdjustValueForChannel(const KWItem& field,
                                                   const ZPChannel& channel) const {
  double v = CountNames(channel) > 0 ? channel.GetMin() + field.intValue - 1 : field.value;
  v = channel.ConvertFromDisplayValue(v);
  // What is not a number (a scale of 0 in the channel's display conversion) keeps the value.
  if (!std::isfinite(v))
    return channel.CurrentValue();
  if (v < channel.GetMin())
    v = channel.GetMin();
  else if (v >= channel.GetMax())
    v = channel.GetMax();
  return v;
}

int32_t ZPAskChannelValueDlg::OnGadget(KWPaletteEvent* event, uint32_t id) {
  for (int32_t i = 0; i < handlerCount_; ++i) {
    const HandlerEntry& entry = handlers_[static_cast<size_t>(i)];
    if (entry.id != id)
      continue;
    const unsigned long state =
        event != nullptr && event->item != nullptr
            ? static_cast<unsigned long>(static_cast<uint32_t>(event->item->intValue))
            : 0;
    const unsigned long flags = event != nullptr ? event->reason : 0;
    return (this->*entry.handler)(state, flags);
  }
  return KWCPalette::OnGadget(event, id);
}

int32_t ZPAskChannelValueDlg::OnKey(KWPaletteEvent* event) {
  if (event == nullptr || (event->modifiers & kKWQualCommandKeys) != 0)
    return 1;
  switch (event->key) {
    case 'o':
    case kKWPalKeyReturn:
    case kKWPalKeyEnter: OnOk(0, 0); break;
    case kKWPalKeyEscape: OnCancel(0, 0); break;
    case 'c':
      // A 'c' typed into a field is text, not Cancel.
      if ((event->modifiers & (kKWQualControl | kKWQualTextEditing)) == 0)
        OnCancel(0, 0);
      break;
    default: break;
  }
  return 1;
}

// The window's close button is a Cancel: the palette's own answer would count as accepted.
int32_t ZPAskChannelValueDlg::OnAskClose(KWPaletteEvent*) {
  OnCancel(0, 0);
  return 1;
}

int ZPAskChannelValueDlg::OnChannel(int32_t index, unsigned long flags) {
  if ((flags & kFinalEdit) == 0)
    return 1;
  KWItem* field = Field(index);
  const ZPChannel* channel = channels_[static_cast<size_t>(index)];
  if (field == nullptr || channel == nullptr)
    return 1;
  const double value = AdjustValueForChannel(*field, *channel);
  CurrentPalette current(field->palette ? field->palette : GetPalette());
  // Set through a number no one types, so that the field always takes the clamped value as a
  // change and shows it, even when it equals what the field held before the edit.
  field->value = 1234567.0;
  ShowValue(index, value);
  return 1;
}

int ZPAskChannelValueDlg::OnChannel1(unsigned long, unsigned long flags) {
  return OnChannel(0, flags);
}
int ZPAskChannelValueDlg::OnChannel2(unsigned long, unsigned long flags) {
  return OnChannel(1, flags);
}
int ZPAskChannelValueDlg::OnChannel3(unsigned long, unsigned long flags) {
  return OnChannel(2, flags);
}

int ZPAskChannelValueDlg::OnOk(unsigned long, unsigned long) {
  for (int32_t i = 0; i < 3; ++i) {
    ZPChannel* channel = channels_[static_cast<size_t>(i)];
    const KWItem* field = Field(i);
    if (channel == nullptr || field == nullptr)
      continue;
    channel->SetValue(AdjustValueForChannel(*field, *channel), nullptr, 1, recordUndo_ ? 1 : 0,
                      0u);
  }
  Finish(1);
  return 1;
}

int ZPAskChannelValueDlg::OnCancel(unsigned long, unsigned long) {
  Finish(0);
  return 0;
}

int ZPAskChannelValueDlg::OnReset(unsigned long, unsigned long) {
  for (ZPChannel* channel : channels_)
    if (channel != nullptr)
      channel->ResetToDefault(false, recordUndo_);
  Finish(1);
  return 1;
}

void ZPAskChannelValueDlg::Finish(int32_t result) {
  Close(result);
  SetModalResultKW(result);
  if (sequenceOpen_) {
    if (ZPUndoManager* undo = UndoManagerZP())
      undo->EndUndoSequence();
    sequenceOpen_ = false;
  }
}
