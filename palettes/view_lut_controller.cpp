/*
 * Edits the display-LUT record in the current view's slot and works out what the palette's
 * controls show. UpdateUI compares the host's view, slot and record with the bound ones, rebinds
 * when they differ and fills the UI state. HandleEvent records undo where needed, changes the
 * bound record, and then refreshes the state and asks the host to redraw. The bound record belongs
 * to the host's slot; only the working copy and the neutral record are owned here, and the working
 * copy is what a slot goes back to when edits are not kept.
 */
#include "palettes/view_lut_controller.h"

#include <algorithm>
#include <cmath>

#include "display/bit_depth_params.h"
#include "display/view_lut.h"
#include "palettes/lut_editor.h"
#include "timeline/axis.h"

namespace {

constexpr int32_t kOutputMaximum = 255;
constexpr uint32_t kNotifyValuesChanged = 0x40000;

// The ids whose change an undo item precedes.
bool ChangesRecord(int32_t id) {
  // The ranges run from red up to and including the link toggle, so switching a link is undoable.
  // Zoom, channel choice, export, pattern and slot selection are left out because they do not edit
  // the bound record's values.
  return id == kVLImport || id == kVLReset || id == kVLEditor ||
         (id >= kVLGammaRed && id <= kVLGammaLink) || (id >= kVLSlopeRed && id <= kVLSlopeLink) ||
         (id >= kVLOffsetRed && id <= kVLOffsetLink) ||
         (id >= kVLExposureRed && id <= kVLExposureLink) || id == kVLMethod ||
         id == kVLDataSource || id == kVLPrintFilm;
}

}  // namespace

ZPViewLutController::ZPViewLutController(ZPViewLutHost* host, KWCPalette* palette)
    : host_(host),
      editor_(std::make_unique<BitDepthLutEditor>(palette, kLutEditorGadgetId, nullptr)) {
  // Axes 0..255 with twenty step sizes 16384 / 2^k.
  double steps[20];
  // The steps halve from 16384 down to 16384 / 2^19 = 0.03125, which leaves fine steps for a float
  // source whose axis spans only 0 to 1.
  for (int32_t k = 0; k < 20; ++k) steps[k] = 16384.0 / std::ldexp(1.0, k);
  editor_->GetHorizontalAxis().SetStepSizes(steps, 20);
  editor_->GetVerticalAxis().SetStepSizes(steps, 20);
  editor_->SetEditable(1);
}

// Defined here because the header only forward-declares the editor and record classes, and
// unique_ptr needs the complete types to delete them.
ZPViewLutController::~ZPViewLutController() = default;

int32_t ZPViewLutController::SourceMaximumOfDepth(int32_t depth) {
  if (depth >= 128)
    return 1;
  // The depth is four times the bits, so 32 gives 8 bits and 255, and 40 gives 10 bits and 1023.
  // The clamp keeps the shift within 1 to 16 bits: a depth of 96 still gives 65535.
  const int32_t bits = std::clamp(depth / 4, 1, 16);
  return (1 << bits) - 1;
}

int32_t ZPViewLutController::GetSourceMaximum() const {
  return SourceMaximumOfDepth(host_->GetSourceDepth());
}

// Sets the binding's fields together so that they cannot disagree: without a record the slot
// becomes 0 and the params and working copy become null. Each call takes a new working copy, so
// edits made before it are no longer undone by a later change of slot.
void ZPViewLutController::BindTo(const void* view, int32_t slot, ZPViewLut* record) {
  view_ = view;
  bound_ = record;
  params_ = record ? record->GetParams() : nullptr;
  slot_ = record ? slot : 0;
  working_ = record ? std::make_unique<ZPViewLut>(*record) : nullptr;
  editor_->SetParams(params_);
}

void ZPViewLutController::Bind() {
  const void* view = host_->GetView();
  int32_t slot = 1;
  if (view && host_->ViewSupportsLut())
    slot = host_->GetViewSlot();
  BindTo(view, slot, host_->GetSlot(slot));
}

const ZPViewLutUIState& ZPViewLutController::UpdateUI() {
  const void* view = host_->GetView();
  const bool supports = view && host_->ViewSupportsLut();
  const int32_t slot = supports ? host_->GetViewSlot() : 0;
  ZPViewLut* record = supports ? host_->GetSlot(slot) : nullptr;
  // Only the presence of a record is compared here, not its address; a different record in the
  // same slot is left to the branch below, which must not restore the old working copy over it.
  if (view != view_ || slot != slot_ || (!record) != (!bound_)) {
    // A real change of view or slot: edits made while bound are dropped unless kept. The
    // slot's record is replaced (never deleted while another owner holds it: the slot hands
    // it over).
    if (working_ && !keepEdits_ && slot_ != 0 && host_->GetSlot(slot_)) {
      auto restored = std::make_unique<ZPViewLut>(*working_);
      restored->Apply(restored->GetMethod(), GetSourceMaximum());
      // The record handed back is destroyed at the end of this statement, and it can be the one
      // bound_ points to. Nothing may use bound_ or params_ until BindTo has run below.
      host_->ReplaceSlot(slot_, std::move(restored));
      // The new slot may be the one just replaced (another view on it).
      record = supports ? host_->GetSlot(slot) : nullptr;
    }
    BindTo(view, slot, record);
  } else if (record != bound_) {
    // The same slot holds another record (an undo swapped it in): follow it, and measure
    // further edits against it.
    BindTo(view, slot, record);
  }

  ZPViewLutUIState& ui = ui_;
  const bool on = slot_ >= 1;
  ui.useLut = on ? 1 : 0;
  ui.useLutEnabled = supports;
  for (int32_t g = 1; g <= kViewLutGroups; ++g) {
    // Groups 1, 4 and 6 stay enabled without a LUT; the others follow the binding.
    ui.groupEnabled[g] = g == 1 || g == 4 || g == 6 ? true : on;
    ui.groupShown[g] = true;
  }
  ui.lutControlsEnabled = on;
  ui.swatchEnabled = on && patternMode_ == 3;
  // The stored mode counts from 0 and the popup from 1, so mode 0, no pattern, shows as item 1.
  ui.patternMode = patternMode_ + 1;
  ui.solidColour = GetSolidColour();
  ui.bound = bound_ != nullptr;
  ui.slot = slot_;
  for (int32_t s = 1; s <= 5; ++s) ui.slotEmpty[s - 1] = host_->GetSlot(s) == nullptr;
  // With slot 0, groups 5 and 7 stay shown though disabled. Once a record is bound, its method
  // decides between 5, 6 and 7 further down.
  if (!on) {
    ui.groupShown[6] = false;
    ui.groupShown[8] = false;
  }
  if (!bound_) {
    // Without a LUT the view shows its pixels as they are: the greyed numbers say so with the
    // values of a fresh record (gamma and slope 1, offset 0), not with their fields' lower
    // limits.
    if (!neutral_)
      neutral_ = std::make_unique<ZPViewLut>();
    ShowRecord(*neutral_);
    return ui;
  }
  RefreshEditor();
  ShowRecord(*bound_);
  const int32_t method = bound_->GetMethod();
  ui.groupShown[5] = method == ZPViewLut::kFilmLook;
  ui.groupShown[6] = method == ZPViewLut::kImported;
  ui.groupShown[7] = method == ZPViewLut::kStraight;
  ui.groupShown[8] = method == ZPViewLut::kFilmLook && on;
  if (!on)
    ui.groupShown[6] = false;
  return ui;
}

void ZPViewLutController::ShowRecord(const ZPViewLut& record) {
  ZPViewLutUIState& ui = ui_;
  for (int32_t c = 0; c < 3; ++c) {
    double gamma = 0, slope = 0, offset = 0;
    record.GetChannel(c, &gamma, &slope, &offset);
    ui.gamma[c] = gamma;
    ui.slope[c] = slope;
    // The record keeps offsets as fractions of full scale and the palette shows them on a 255
    // scale: 0.1 appears as 25.5. NumberChanged divides by 255 on the way back.
    ui.offset255[c] = offset * 255.0;
  }
  record.GetExposure(ui.exposure);
  ui.links[0] = record.GetGammaLink();
  ui.links[1] = record.GetSlopeLink();
  ui.links[2] = record.GetOffsetLink();
  ui.links[3] = record.GetExposureLink();
  ui.dataSource = record.GetDataSource() + 1;
  ui.printFilm = record.GetPrintFilm() + 1;
  ui.method = record.GetMethod() + 1;
  ui.name = record.GetName();
}

void ZPViewLutController::RefreshEditor() {
  if (!params_)
    return;
  const int32_t source = GetSourceMaximum();
  editor_->SetParams(params_);
  // A source maximum of 1 would leave almost no table entries, so the tables are built for 65535
  // while the axis below still spans 0 to 1.
  editor_->BuildTables(source == 1 ? 65535 : source);
  ZPAxis& h = editor_->GetHorizontalAxis();
  ZPAxis& v = editor_->GetVerticalAxis();
  // The range is set only when it differs, because ShowWholeRange would otherwise throw away the
  // user's zoom on every refresh, including those during a drag.
  if (h.GetMinimum() != 0 || h.GetMaximum() != source) {
    h.SetRange(0, source);
    h.ShowWholeRange(0.001);
  }
  if (v.GetMinimum() != 0 || v.GetMaximum() != kOutputMaximum) {
    v.SetRange(0, kOutputMaximum);
    v.ShowWholeRange(0.001);
  }
  double black[3], white[3], shadow[3], highlight[3], gamma[3];
  for (int32_t c = 0; c < 3; ++c)
    params_->GetParams(0.0, c, &black[c], &white[c], &shadow[c], &highlight[c], nullptr,
                       &gamma[c], nullptr);
  editor_->SetHandles(black, white, shadow, highlight, gamma);
  const int32_t kind = params_->GetLutKind();
  editor_->SetSwapped(kind == BitDepthParams::kLinToLog ? 1 : 0);
  // A curve LUT is shown but cannot be dragged by its handles.
  editor_->SetEditable(kind != BitDepthParams::kCurve ? 1 : 0);
  editor_->OnRedraw(1, 0);
}

bool ZPViewLutController::NeedsUndo(int32_t id, uint32_t flags) const {
  if (!ChangesRecord(id))
    return false;
  // A slider records at the press that starts its drag (or a change made without one); a
  // button, popup or cycle is one change that arrives with its release.
  const bool dragged = id == kVLEditor || (id >= kVLGammaRed && id <= kVLGammaLink) ||
                       (id >= kVLSlopeRed && id <= kVLSlopeLink) ||
                       (id >= kVLOffsetRed && id <= kVLOffsetLink) ||
                       (id >= kVLExposureRed && id <= kVLExposureLink);
  // Flags 0x8 and 0 record an undo item; 0x10 and 0x20 do not, so a whole drag makes one item
  // holding the values from before it.
  if (dragged)
    return (flags & 0x8) != 0 || (flags & 0x38) == 0;
  // A release (0x20) or a change without a reason (0) records; a press (0x8) or a drag step (0x10)
  // does not.
  return (flags & 0x18) == 0;
}

// Carries a handle drag from the editor into the bound params. The drag mode picks both the
// component to write and the handle array to read. HandleEvent has already checked that a record
// and its params are bound.
void ZPViewLutController::EditorChanged() {
  double gamma[3], slope[3], offset[3];
  for (int32_t c = 0; c < 3; ++c) bound_->GetChannel(c, &gamma[c], &slope[c], &offset[c]);
  // The record's channel readings are stored back as its gamma, slope and offset arrays, which
  // NumberChanged later takes as its starting point.
  bound_->SetGamma(gamma);
  bound_->SetSlope(slope);
  bound_->SetOffset(offset);
  for (int32_t c = 0; c < 3; ++c) {
    ui_.slope[c] = slope[c];
    ui_.offset255[c] = offset[c] * 255.0;
  }
  const int32_t mode = editor_->GetDragMode();
  const ZPLutHandles& h = editor_->GetHandles();
  const int32_t* shown = editor_->GetChannels();
  BitDepthParams::ChannelThreeComponent* target = nullptr;
  const double* values = nullptr;
  switch (mode) {
  case kLutDragBlack:
    target = &params_->GetBlack();
    values = h.black;
    break;
  case kLutDragWhite:
    target = &params_->GetWhite();
    values = h.white;
    break;
  case kLutDragShadow:
    target = &params_->GetShadow();
    values = h.shadow;
    break;
  case kLutDragHighlight:
    target = &params_->GetHighlight();
    values = h.highlight;
    break;
  case kLutDragGamma:
    target = &params_->GetGammaCorrection();
    values = h.gamma;
    break;
  default:
    return;
  }
  for (int32_t c = 0; c < 3; ++c)
    if (shown[c]) {
      // Only channels shown in the editor take the new handle value; hidden ones keep theirs.
      target->SetComponent(values[c], 0.0, c, 1, 0);
      if (mode == kLutDragGamma) {
        ui_.gamma[c] = values[c];
        gamma[c] = values[c];
      }
    }
  if (mode == kLutDragGamma)
    bound_->SetGamma(gamma);
  RefreshEditor();
  host_->Redraw(patternMode_);
}

// Applies a typed or dragged gamma, slope or offset to one channel, or to all three when that row
// is linked. Gamma is the default row, so callers pass only ids of these three rows and not the
// link toggles; exposure is handled in HandleEvent.
void ZPViewLutController::NumberChanged(int32_t id, double value) {
  int32_t first = kVLGammaRed;
  int32_t link = bound_->GetGammaLink();
  if (id >= kVLSlopeRed && id < kVLSlopeLink) {
    first = kVLSlopeRed;
    link = bound_->GetSlopeLink();
  } else if (id >= kVLOffsetRed && id < kVLOffsetLink) {
    first = kVLOffsetRed;
    link = bound_->GetOffsetLink();
    value /= 255.0;
  }
  double gamma[3], slope[3], offset[3];
  bound_->GetGamma(gamma);
  bound_->GetSlope(slope);
  bound_->GetOffset(offset);
  double* values = first == kVLGammaRed ? gamma : first == kVLSlopeRed ? slope : offset;
  // The distance from the row's red id is the channel: id 18 in the slope row starting at 17 gives
  // 1, green.
  const int32_t channel = id - first;
  for (int32_t c = 0; c < 3; ++c)
    if (link || c == channel)
      values[c] = value;
  bound_->SetGamma(gamma);
  bound_->SetSlope(slope);
  bound_->SetOffset(offset);
  for (int32_t c = 0; c < 3; ++c)
    if (link || c == channel) {
      // A channel is set from its three numbers together, so the two that did not change are
      // passed along as read above.
      bound_->SetChannel(c, gamma[c], slope[c], offset[c]);
      // The linked numbers show the value too.
      double g = 0, s = 0, o = 0;
      bound_->GetChannel(c, &g, &s, &o);
      ui_.gamma[c] = g;
      ui_.slope[c] = s;
      ui_.offset255[c] = o * 255.0;
    }
  RefreshEditor();
  host_->Redraw(patternMode_);
}

// Use-LUT and keep-edits come first because they must work with nothing bound; the rest needs a
// bound record. Cases that break share the redraw at the end, while those that return 1 either
// redraw for themselves or change nothing the views show. 0 means the event was not taken.
int32_t ZPViewLutController::HandleEvent(int32_t id, double value, uint32_t flags) {
  const int32_t source = GetSourceMaximum();
  const bool hasView = host_->GetView() != nullptr;
  const bool on = value != 0;
  if (id == kVLUseLut) {
    if (!hasView)
      return 0;
    if (on) {
      host_->SetViewSlot(1);
      host_->InitSlot(1);
    } else {
      host_->SetViewSlot(0);
      // Without a LUT there is nothing to judge: the pattern goes with it.
      patternMode_ = 0;
      host_->EndTestPattern();
    }
    // The view's slot may have changed, so this rebinds; turning the LUT off also puts the working
    // copy back into the slot being left unless edits are kept.
    UpdateUI();
    host_->Notify(kNotifyValuesChanged);
    return 1;
  }
  if (id == kVLKeepEdits) {
    keepEdits_ = on ? 1 : 0;
    return 1;
  }
  if ((id == kVLTestPattern || (id >= kVLSlot1 && id <= kVLSlot5)) && !hasView)
    return 0;
  if (!params_ || !bound_)
    return 0;
  // Must come before the switch, since the undo item has to copy the record while it still holds
  // the old values.
  if (NeedsUndo(id, flags))
    host_->AddUndo(*bound_, slot_);
  const int32_t choice = static_cast<int32_t>(std::lround(value));
  if (id >= kVLChannelsAll && id <= kVLChannelsBlue) {
    // Id 2 turns on all three channels and ids 3, 4 and 5 one each: id 4 gives off, on, off. Only
    // the editor's display changes.
    editor_->SetChannels(id == 2 || id == 3, id == 2 || id == 4, id == 2 || id == 5);
    editor_->OnRedraw(1, 0);
    return 1;
  }
  switch (id) {
  case kVLImport:
    host_->Import(*bound_);
    UpdateUI();
    break;
  case kVLExport:
    // The input depth is capped at 64, which is 16 bits, so a float view of depth 128 exports as
    // 64.
    host_->Export(*bound_, std::min(host_->GetSourceDepth(), 64));
    return 1;
  case kVLReset:
    bound_->Reset();
    UpdateUI();
    break;
  case kVLEditor:
    // A press alone moves nothing, so only its undo item is recorded above; drag steps, the
    // release and changes without a reason go on to the record.
    if ((flags & 0x38) != 0x8)
      EditorChanged();
    return 1;
  case kVLZoom:
    editor_->SetHistogramZoom(value);
    editor_->OnRedraw(1, 0);
    return 1;
  case kVLGammaLink:
  case kVLSlopeLink:
  case kVLOffsetLink:
  case kVLExposureLink: {
    int32_t links[4] = {bound_->GetGammaLink(), bound_->GetSlopeLink(), bound_->GetOffsetLink(),
                        bound_->GetExposureLink()};
    // The link ids lie five apart, so id 25 gives (25 - 15) / 5 = 2, the offset row. SetLinks
    // takes all four states, hence the other three are read first.
    const int32_t row = (id - kVLGammaLink) / 5;
    links[row] = on ? 1 : 0;
    bound_->SetLinks(links[0], links[1], links[2], links[3]);
    // The palette shows the state it is handed back: the toggle keeps the click.
    ui_.links[row] = links[row];
    return 1;
  }
  case kVLTestPattern:
    if (!host_->ViewHasDisplayBitmap())
      return 0;
    if (choice <= 1) {
      // The mode goes first: giving the pane back redraws it, and a redraw of the current
      // pane draws the pattern of the mode set.
      patternMode_ = 0;
      host_->EndTestPattern();
    } else {
      // Choices 2, 3 and 4 become modes 1, 2 and 3, and higher ones stop at 3.
      patternMode_ = std::min(choice - 1, 3);
    }
    UpdateUI();
    break;
  case kVLSolidColor:
    *solidColour_ = static_cast<uint32_t>(value) & 0xFFFFFF;
    break;
  case kVLMethod: {
    const int32_t previous = bound_->GetMethod();
    const int32_t method = std::clamp(choice, 1, 3) - 1;
    bound_->Apply(method, source);
    // Apply may leave the record on another method when the imported one is chosen. The user is
    // then asked for a file, and the previous method is applied again if the import is cancelled
    // or fails.
    if (method == ZPViewLut::kImported && bound_->GetMethod() != ZPViewLut::kImported &&
        !host_->Import(*bound_))
      bound_->Apply(previous, source);
    UpdateUI();
    break;
  }
  case kVLDataSource:
    bound_->SetDataSource(std::clamp(choice, 1, 3) - 1);
    // Data source, print film and exposure belong to the film look, so changing one of them
    // switches the record to that method.
    bound_->Apply(ZPViewLut::kFilmLook, source);
    UpdateUI();
    break;
  case kVLPrintFilm:
    bound_->SetPrintFilm(choice == 1 ? 0 : 1);
    bound_->Apply(ZPViewLut::kFilmLook, source);
    UpdateUI();
    break;
  default:
    if ((id >= kVLGammaRed && id < kVLGammaLink) || (id >= kVLSlopeRed && id < kVLSlopeLink) ||
        (id >= kVLOffsetRed && id < kVLOffsetLink)) {
      NumberChanged(id, value);
      return 1;
    }
    if (id >= kVLExposureRed && id < kVLExposureLink) {
      double exposure[3];
      bound_->GetExposure(exposure);
      for (int32_t c = 0; c < 3; ++c)
        if (bound_->GetExposureLink() || c == id - kVLExposureRed)
          exposure[c] = value;
      bound_->SetExposure(exposure);
      bound_->Apply(ZPViewLut::kFilmLook, source);
      UpdateUI();
      break;
    }
    if (id >= kVLSlot1 && id <= kVLSlot5) {
      // Slot ids start at 43, so id 45 gives slot 3.
      const int32_t slot = id - (kVLSlot1 - 1);
      if (!keepEdits_) {
        host_->InitSlot(slot);
      } else if (!host_->GetSlot(slot)) {
        // With edits kept, an empty slot starts as a copy of the current record; an occupied one
        // is left as it is. Without them, InitSlot supplies a default record instead.
        auto copy = std::make_unique<ZPViewLut>(*bound_);
        copy->Apply(copy->GetMethod(), source);
        host_->ReplaceSlot(slot, std::move(copy));
      }
      // The slot is filled before the view is pointed at it, so UpdateUI finds a record there to
      // bind.
      host_->SetViewSlot(slot);
      UpdateUI();
      break;
    }
    return 0;
  }
  host_->Redraw(patternMode_);
  return 1;
}
