/*
 * Edits a folder's markers on a cloned list, one marker at a time. The constructor clones the list
 * and points current_ at the copy of the given marker, so edits made through current_ land in
 * markers_. BuildUI lays out the gadgets, and UpdateUI fills them from current_. OnGadget carries
 * input the other way, then refreshes where other gadgets depend on the change. The colour strip
 * is drawn here; its events arrive through ColorsCustomFunc, which finds the dialog by the pointer
 * stored in the item. OnOk pairs copies with the folder's markers by position and writes the
 * values back.
 */
#include "palettes/marker_dialog.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/text_editor.h"
#include "viewer/time_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5226;
constexpr uint32_t kStrTime = 5228;
constexpr uint32_t kStrLock = 5229;
constexpr uint32_t kStrUndo = 5958;
constexpr uintptr_t kImagePrevious = 10025;
constexpr uintptr_t kImageNext = 10026;
constexpr uintptr_t kStrPreviousMarkerTip = 5325;
constexpr uintptr_t kStrNextMarkerTip = 5332;

// Style pens of the strip: its background and the arrow.
constexpr uint32_t kPenBackground = 0xFF000001u;
constexpr uint32_t kPenArrow = 0xFF000006u;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// The comment's longest text.
constexpr uintptr_t kMaxComment = 0x7FFF;

// The stored preference is a plain integer, so it is cast only when it lies within the enum's
// range; a missing manager, a missing setting or a value outside the range gives frames.
KWTimeUnits CurrentTimeUnits() {
  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  const int32_t units = prefs && prefs->TimeUnits ? *prefs->TimeUnits : kTimeUnitsFrames;
  return units >= kTimeUnitsTimecode && units <= kTimeUnitsFramesBias1
             ? static_cast<KWTimeUnits>(units)
             : kTimeUnitsFrames;
}

// Falls back to 30 when there is no time manager or when the rate is zero, negative, infinite or
// NaN, so the time field gets a positive finite rate.
double CurrentFrameRate() {
  ZPTimeManager* time = TimeManagerZP();
  const double rate = time ? time->GetFrameRate() : 0.0;
  return std::isfinite(rate) && rate > 0.0 ? rate : 30.0;
}

// A marker's time as the whole frame the field shows (toward zero; 32 bits).
int32_t WholeFrame(double time) {
  // NaN would pass through the clamp below, and converting it to an integer is undefined, so it is
  // caught first.
  if (!std::isfinite(time))
    return 0;
  // The clamp comes before the cast because converting a double outside the 32-bit range is
  // undefined. For example 12.9 gives 12, -2.7 gives -2 and 1e12 gives 2147483647.
  return static_cast<int32_t>(std::clamp(std::trunc(time), -2147483648.0, 2147483647.0));
}

// Makes a palette current for the length of a scope, so early returns and exceptions still pop it.
// A null palette pushes nothing, and active_ remembers that so nothing is popped either. Copying
// is barred because a second destructor would pop twice.
class CurrentPalette {
 public:
  explicit CurrentPalette(KWPalette* palette) : active_(palette != nullptr) {
    if (active_)
      PushCurrentPaletteKW(palette);
  }
  ~CurrentPalette() {
    if (active_)
      PopCurrentPaletteKW();
  }
  CurrentPalette(const CurrentPalette&) = delete;
  CurrentPalette& operator=(const CurrentPalette&) = delete;

 private:
  bool active_;
};

}  // namespace

namespace {

// The dialogs alive (main thread only): the window outlives its dialog object for a while (the
// palette base closes it after the dialog's own members are gone) and closing still sends the
// colour strip its last events, which must not reach a dialog that is gone.
std::unordered_set<const ZPMarkerDialog*>& LiveDialogs() {
  // Built on first use, so it does not depend on the initialisation order of other statics.
  static std::unordered_set<const ZPMarkerDialog*> live;
  return live;
}

}  // namespace

ZPMarkerDialog::ZPMarkerDialog(KWCApplication& app, ZPChannelFolder& folder,
                               const KWCShdPtr<ZPMarker>& marker)
    : KWCDialog(&app, kStrTitle), folder_(folder) {
  const ZPMarkerList* source = folder.GetMarkerList();
  if (source == nullptr)
    throw KWAssertFail(__FILE__, __LINE__, "the folder keeps no markers");
  // From here on the dialog changes only its clones, which is why leaving without OK needs no
  // rollback.
  markers_.Clone(*source);
  // The copies stand in the folder's order: the given marker's copy is at its position.
  auto copy = markers_.GetBegin();
  for (auto it = source->GetBegin(); it != source->GetEnd() && copy != markers_.GetEnd();
       ++it, ++copy) {
    // Markers are matched by identity, not by value, so two markers with equal contents stay
    // distinct. A null marker matches nothing and ends in the throw below.
    if (it->get() == marker.get() && marker) {
      current_ = *copy;
      break;
    }
  }
  if (!current_)
    throw KWAssertFail(__FILE__, __LINE__, "the marker is not one of the folder's");
  // Registered last: when the constructor throws, the destructor does not run, and an earlier
  // entry would stay in the set with a dangling address.
  LiveDialogs().insert(this);
}

ZPMarkerDialog::~ZPMarkerDialog() { LiveDialogs().erase(this); }

// Searches by identity on each call instead of keeping an iterator, so the answer follows the
// marker wherever it stands in the list. Gives the end iterator when it is not found, which
// callers must check before stepping.
ZPMarkerList::Markers::const_iterator ZPMarkerDialog::GetCurrentMarkerIt() const {
  for (auto it = markers_.GetBegin(); it != markers_.GetEnd(); ++it)
    if (it->get() == current_.get())
      return it;
  return markers_.GetEnd();
}

int32_t ZPMarkerDialog::GetCurrentColorIndex() const {
  if (!current_)
    return 0;
  // Only the low 24 bits are compared, as the entries of kColors have nothing above them. A colour
  // that is not in the strip counts as index 0, so the arrow stands under the first cell.
  const uint32_t colour = static_cast<uint32_t>(current_->GetColor()) & 0xFFFFFF;
  const auto found = std::find(kColors.begin(), kColors.end(), colour);
  return found == kColors.end() ? 0 : static_cast<int32_t>(found - kColors.begin());
}

int32_t ZPMarkerDialog::ColorIndexAt(int32_t x) const {
  if (x < 2)
    return 0;
  // Cells repeat every cell_ + 2 pixels, with the fill starting one pixel after the left line.
  // With cell_ = 10, x = 12 gives 11 / 12 = 0 and x = 13 gives 12 / 12 = 1. Positions past the
  // right end are held at the last cell, so a drag may leave the strip.
  return std::min((x - 1) / (cell_ + 2), static_cast<int32_t>(kColors.size()) - 1);
}

void ZPMarkerDialog::BuildUI(int32_t, int32_t) {
  int32_t w3 = 0;
  int32_t h3 = 0;
  int32_t w1 = 0;
  int32_t w14 = 0;
  GetGadgetSizeKW(kKWItemButton, 3, &w3, &h3);
  GetGadgetSizeKW(kKWItemButton, 1, &w1, nullptr);
  GetGadgetSizeKW(kKWItemScroller, 3, &w14, nullptr);
  const int32_t spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  // The common width of the rows: two size-3 buttons and the gap between them.
  const int32_t content = spacing + 2 * w3;
  // Divides the width among the 11 colours, less the two border lines of each. With content = 250
  // that is 22 - 2 = 20, and the strip is 11 * 22 = 242 wide. At least one pixel remains for the
  // fill.
  cell_ = std::max(1, content / 11 - 2);
  const auto count = static_cast<int32_t>(kColors.size());

  InitGroupKW();
  // The editor gives up w14 of its width to the scroller, so both together fill the content width;
  // its height does not drop below that of a button.
  const int32_t editorHeight = std::max(h3, content - w14 - h3);
  const TagItem editorTags[] = {{kKWTagMaxChars, kMaxComment},
                                {kKWTagWidth, static_cast<uintptr_t>(content - w14)},
                                {kKWTagHeight, static_cast<uintptr_t>(editorHeight)},
                                {TAG_DONE, 0}};
  AddGadgetKW(kCommentGadget, 0, 0, kKWItemTextEditor, 5, 0, editorTags);
  const TagItem scrollTags[] = {{kKWTagHeight, static_cast<uintptr_t>(editorHeight)},
                                {TAG_DONE, 0}};
  AddGadgetKW(kScrollGadget, kKWPlaceRightOf, -1, kKWItemScroller, 3, 0, scrollTags);
  // The dialog passes itself as user data, since the callback is static. The height leaves room
  // below the cells for the lower part of the arrow.
  const TagItem stripTags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(count * (cell_ + 2))},
      {kKWTagHeight, static_cast<uintptr_t>(cell_ + 7)},
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ZPMarkerDialog::ColorsCustomFunc)},
      {kKWTagUser, reinterpret_cast<uintptr_t>(this)},
      {TAG_DONE, 0}};
  strip_ = AddGadgetKW(kColorGadget, kKWPlaceBelow, static_cast<int32_t>(kCommentGadget),
                       kKWItemCustom, 0, 0, stripTags);
  AddGadgetKW(kTimeLabelGadget, kKWPlaceBelow, -1, kKWItemLabel, 3, kStrTime, nullptr);
  AddGadgetKW(kTimeGadget, kKWPlaceRightOf, -1, kKWItemText, 3, 0, nullptr);
  // Arrows as images; their text stays where the images are missing.
  const TagItem previousTags[] = {
      {kKWTagIcon, kImagePrevious}, {kKWTagTooltip, kStrPreviousMarkerTip}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kPreviousGadget, kKWPlaceBelow, static_cast<int32_t>(kTimeLabelGadget),
                   kKWItemButton, 1, "<", previousTags);
  const TagItem nextTags[] = {
      {kKWTagIcon, kImageNext}, {kKWTagTooltip, kStrNextMarkerTip}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kNextGadget, kKWPlaceRightOf, -1, kKWItemButton, 1, ">", nextTags);
  const TagItem lockTags[] = {{kKWTagWidth, static_cast<uintptr_t>(w1 + spacing + w3)},
                              {TAG_DONE, 0}};
  AddGadgetKW(kLockGadget, kKWPlaceRightOf, -1, kKWItemCheck, 1, kStrLock, lockTags);

  // The time field counts in the user's units.
  timeRecord_.flag = 0;
  timeRecord_.option1 = 1;
  timeRecord_.option2 = 1;
  // Units and rate are read once per build. The record must be complete before UpdateUI below,
  // which formats the marker's time with it.
  timeRecord_.units = CurrentTimeUnits();
  timeRecord_.rate = CurrentFrameRate();
  const TagItem groupTags[] = {{kKWTagGroupFrame, 0}, {TAG_DONE, 0}};
  EndGroupKW(2, 0, 0, nullptr, groupTags);

  // The platform dialog's own part: OK and Cancel below the group.
  InitGroupKW();
  AddGadgetKW(kKWDialogOk, 0, 0, kKWItemButton, 2, 5002, nullptr);
  AddGadgetKW(kKWDialogCancel, kKWPlaceRightOf, -1, kKWItemButton, 2, 5003, nullptr);
  EndGroupKW(3, kKWPlaceBelow | kKWPlaceRightAlign, -1, nullptr, groupTags);

  // Comes after all gadgets have been added, because it sets their states by id.
  UpdateUI();
}

// Brings the scroller in line with the text editor; the kScrollGadget case in OnGadget goes the
// other way. With 40 lines and a page of 10 the scroller runs from 0 to 30; a text shorter than
// the page gives 0 instead of a negative range.
void ZPMarkerDialog::FollowEditor() {
  KWTextEditorProperties properties;
  if (!GetTextEditorPropertiesKW(kCommentGadget, &properties))
    return;
  SetScrollerKW(kScrollGadget, 0, std::max(0, properties.lines - properties.page),
                properties.page, properties.position);
}

void ZPMarkerDialog::UpdateUI() {
  // The build shows the marker too, before the window is bound to the dialog.
  KWPalette* window = GetPalette() ? GetPalette() : BuildingPaletteKW();
  if (window == nullptr || !current_)
    return;
  CurrentPalette current(window);
  // Replaces whatever the editor holds, so typed text has to be saved with TakeComment before this
  // runs.
  SetTextGadgetStateKW(kCommentGadget, current_->GetComment().Get());
  FollowEditor();
  SetTimeFieldKW(kTimeGadget, WholeFrame(current_->GetTime()), timeRecord_);
  SetGadgetStateKW(kLockGadget, current_->IsLocked() ? 1 : 0);
  const auto it = GetCurrentMarkerIt();
  EnableGadgetKW(kPreviousGadget, it != markers_.GetBegin() ? 1 : 0);
  // The end check comes first because std::next must not be applied to the end iterator.
  EnableGadgetKW(kNextGadget, it != markers_.GetEnd() && std::next(it) != markers_.GetEnd());
  EnableGadgetKW(kTimeGadget, current_->IsLocked() ? 0 : 1);
  // The strip keeps no colour of its own: redrawing it recomputes the arrow's place from current_.
  UpdateGadgetKW(kColorGadget);
  KWCDialog::UpdateUI();
}

void ZPMarkerDialog::Refresh() { UpdateUI(); }

void ZPMarkerDialog::TakeComment() {
  KWPalette* window = GetPalette() ? GetPalette() : BuildingPaletteKW();
  const KWItem* editor = window ? window->FindItem(kCommentGadget) : nullptr;
  // Writes only when the text differs, so calling this on nearly every gadget event leaves an
  // unedited marker untouched.
  if (editor != nullptr && current_ && editor->text != current_->GetComment().View())
    current_->SetComment(KWCString(std::string_view(editor->text)));
}

int32_t ZPMarkerDialog::OnGadget(KWPaletteEvent* event, uint32_t id) {
  KWPalette* window = GetPalette();
  const uint32_t reason = event ? event->reason : 0;
  {
    // The inner scope pops the palette before the base class handles the event at the end.
    CurrentPalette current(window);
    // What was typed stays with the marker it was typed for, whatever shows the dialog anew.
    if (id != kCommentGadget || (reason & kKWReasonRelease) != 0)
      TakeComment();
    switch (id) {
      // While typing goes on only the scroller follows; the text itself is stored on release or
      // when another gadget reports.
      case kCommentGadget:
        FollowEditor();
        break;
      case kPreviousGadget:
      case kNextGadget: {
        // At either end of the list neither branch applies and current_ stays as it is.
        auto it = GetCurrentMarkerIt();
        if (id == kPreviousGadget && it != markers_.GetBegin() && it != markers_.GetEnd())
          current_ = *std::prev(it);
        else if (id == kNextGadget && it != markers_.GetEnd() && std::next(it) != markers_.GetEnd())
          current_ = *std::next(it);
        Refresh();
        break;
      }
      case kTimeGadget: {
        int32_t frame = 0;
        // A text that is no time moves nothing: the field shows the marker's time again.
        if (current_ && !current_->IsLocked() && GetTimeFieldKW(kTimeGadget, timeRecord_, &frame))
          current_->SetTime(static_cast<double>(frame));
        if (current_)
          SetTimeFieldKW(kTimeGadget, WholeFrame(current_->GetTime()), timeRecord_);
        Refresh();
        break;
      }
      case kLockGadget:
        if (current_)
          current_->SetLock(GetGadgetStateKW(kLockGadget) ? 1 : 0);
        // The refresh also enables or disables the time field to match the new lock state.
        Refresh();
        break;
      case kScrollGadget: {
        KWTextEditorProperties properties;
        if (GetTextEditorPropertiesKW(kCommentGadget, &properties)) {
          // The properties are read first and written back with only the position changed, which
          // leaves the editor's other settings alone.
          properties.position = GetGadgetStateKW(kScrollGadget);
          SetTextEditorPropertiesKW(kCommentGadget, properties);
        }
        break;
      }
      default: break;
    }
  }
  return KWCDialog::OnGadget(event, id);
}

int32_t ZPMarkerDialog::OnOk() {
  {
    // The last typed text may not have been stored by a gadget event yet, so it is taken before
    // the copies are written back.
    CurrentPalette current(GetPalette());
    TakeComment();
  }
  ZPMarkerList* target = folder_.GetMarkerList();
  if (target != nullptr) {
    // Created before the first write, so whatever it captures of the folder on construction is the
    // state before the edit.
    new ZPMarkerListUndoItem(folder_, kStrUndo, 0);
    // The folder's markers in their order before any changes: their list re-sorts as times
    // change, and the walk must not follow it.
    std::vector<KWCShdPtr<ZPMarker>> before(target->GetBegin(), target->GetEnd());
    auto copy = markers_.GetBegin();
    // The vector holds its own shared pointers, so the markers stay alive during the walk. Pairs
    // are formed by position, and the walk stops at the end of the shorter list.
    for (const KWCShdPtr<ZPMarker>& marker : before) {
      if (copy == markers_.GetEnd())
        break;
      const ZPMarker& edited = **copy;
      marker->SetComment(edited.GetComment());
      marker->SetTime(edited.GetTime());
      marker->SetColor(edited.GetColor());
      marker->SetLock(edited.IsLocked());
      ++copy;
    }
    // The default colour changes along with the markers: SelectCurrentColor set it on the cloned
    // list to the last colour picked.
    target->SetDefaultColor(markers_.GetDefaultColor());
    target->Changed();
  }
  return KWCDialog::OnOk();
}

void ZPMarkerDialog::DrawColorGadget() {
  if (strip_ == nullptr)
    return;
  KWCDrawInfo info(strip_);
  // Drawing is skipped when no valid drawing context can be had for the item.
  if (!info.IsValid())
    return;
  const int32_t w = info.GetWidth();
  const int32_t h = info.GetHeight();
  const int32_t c = cell_;
  info.FillRect(0, 0, w, h, ResolveColorKW(kPenBackground));
  info.DrawLine(0, 0, w - 1, 0, kBlack);
  info.DrawLine(0, c + 1, w - 1, c + 1, kWhite);
  // Each cell is a dark line, c pixels of colour and a white line. With c = 10, cell 2 has its
  // dark line at x = 24, its fill from 25 and its white line at 35.
  for (int32_t i = 0; i < static_cast<int32_t>(kColors.size()); ++i) {
    const int32_t left = i * (c + 2);
    info.DrawLine(left, 1, left, c, kBlack);
    info.FillRect(left + 1, 1, c, c, kColors[static_cast<size_t>(i)]);
    info.DrawLine(left + c + 1, 1, left + c + 1, c, kWhite);
  }
  const int32_t k = GetCurrentColorIndex();
  // Centres the arrow, 8 pixels across, on the selected cell: with c = 10 and k = 2 it is 24 + 6 -
  // 4 = 26, putting the tip at x = 30. Both coordinates are kept in members because
  // ColorGadgetEvent tests presses against the arrow as last drawn.
  arrowX_ = k * (c + 2) + (c + 2) / 2 - 4;
  arrowY_ = h;
  const int32_t x = arrowX_;
  const int32_t y = arrowY_;
  // A flat base on the strip's bottom edge, sides 6 pixels high and a tip 10 pixels up. The sixth
  // point repeats the first: the fill takes the five corners, the frame all six to close the
  // outline.
  const int32_t arrow[] = {x, y, x + 8, y, x + 8, y - 6, x + 4, y - 10, x, y - 6, x, y};
  info.FillPolygon(arrow, 5, ResolveColorKW(kPenArrow));
  info.FramePolygon(arrow, 6, kBlack);
}

void ZPMarkerDialog::SelectCurrentColor(int32_t x) {
  const int32_t index = ColorIndexAt(x);
  // Returning when the cell is unchanged spares a redraw for each small move of a drag.
  if (!current_ || index == GetCurrentColorIndex())
    return;
  const KWLONGCOLOR colour{kColors[static_cast<size_t>(index)]};
  current_->SetColor(colour);
  // The picked colour also becomes the cloned list's default, which reaches the folder only
  // through OnOk.
  markers_.SetDefaultColor(colour);
  CurrentPalette current(GetPalette());
  UpdateGadgetKW(kColorGadget);
}

int32_t ZPMarkerDialog::ColorGadgetEvent(KWCustomEvent* event) {
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate: DrawColorGadget(); break;
    case kKWCustomRelease: dragging_ = false; break;
    case kKWCustomPress:
      // A press on the arrow's box only starts a drag and changes no colour; a press anywhere else
      // picks the cell at that x at once, and moves after it are ignored because dragging_ stays
      // false.
      if (event->x >= arrowX_ && event->x <= arrowX_ + 9 && event->y >= arrowY_ - 10 &&
          event->y <= arrowY_)
        dragging_ = true;
      else
        SelectCurrentColor(event->x);
      break;
    case kKWCustomDrag:
      if (dragging_)
        SelectCurrentColor(event->x);
      break;
    default: break;
  }
  return 1;
}

int32_t ZPMarkerDialog::ColorsCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  auto* dialog = item ? reinterpret_cast<ZPMarkerDialog*>(item->user) : nullptr;
  // The pointer is looked up only as an address and is not dereferenced until it is found among
  // the live dialogs, so late events for a destroyed dialog end here.
  if (dialog == nullptr || LiveDialogs().count(dialog) == 0)
    return 1;
  // The strip exists before AddGadgetKW hands it back: its first events find it here.
  dialog->strip_ = item;
  return dialog->ColorGadgetEvent(event);
}
