// The workspace list under the pointer: presses, drags, releases, ticks and the wheel.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "platform/ui/calculator.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_view.h"
#include "render/process_manager.h"
#include "timeline/action_handler.h"
#include "timeline/branch_reorder_undo_item.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/quick_pick_context.h"
#include "timeline/timeline.h"
#include "timeline/timeline_palette.h"
#include "viewer/input_context.h"
#include "viewer/view_manager.h"

namespace {

// The custom event's flag word.
constexpr uint32_t kMain = 0x1;
// Equals kMain combined with kOtherButtons, so testing against it asks whether a button is held at
// all.
constexpr uint32_t kButtons = 0x7;
constexpr uint32_t kOtherButtons = 0x6;
constexpr uint32_t kDouble = 0x40;
constexpr uint32_t kDragged = 0x80;
constexpr uint32_t kToggle = 0x200;
constexpr uint32_t kRange = 0x400;
constexpr uint32_t kAlt = 0x800;
constexpr uint32_t kContext = 0x10000;

// Why the palette hears from the list.
constexpr uint32_t kReasonPress = 0x8;
constexpr uint32_t kReasonMove = 0x10;
constexpr uint32_t kReasonRelease = 0x20;

// Undo names.
constexpr uint32_t kStrReorderBranch = 5969;
constexpr uint32_t kStrChangeValue = 5970;

// The pointer while panning.
constexpr uint32_t kCursorPanning = 1070;
constexpr uint32_t kCursorPlain = 1;

// Limits that stand for "unbounded".
constexpr double kUnbounded = 1e30;

// The list's ticks, for the action handler's delayed edit.

void ProcessNotifications() {
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ProcessNotifications();
}

// Sends and delivers in one go, so listeners have been told by the time the caller continues.
// ProcessNotifications above only delivers what is already queued.
void Notify(uint32_t mask) {
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, mask);
    notes->ProcessNotifications();
  }
}

TLTimelinePalette* TimelinePalette() {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetTimelinePalette() : nullptr;
}

// Both steps depend on the timeline palette being there; without one nothing is redrawn.
void RefreshTimelinePalette() {
  if (TLTimelinePalette* timeline = TimelinePalette()) {
    RedrawTimeline(TimelineZP());
    timeline->CancelCellEditing();
  }
}

// The operator's time now, for a key set from the list.
int32_t KeyFrameOf(ZPFoldEntry* entry) {
  // An entry without a route falls back to the global current frame, and so does a null entry.
  ZPRouteDesc* route = entry ? entry->GetRouteDesc() : nullptr;
  const double frame = route ? route->GetCurrentFrame() : CurrentFrameZP();
  // The small addition absorbs rounding error: 11.9999999999 becomes frame 12, not 11. Floor
  // rather than a plain cast keeps negative times consistent, so -0.5 gives -1. A non-finite time
  // yields 0, because casting it to an integer would be undefined.
  return std::isfinite(frame) ? static_cast<int32_t>(std::floor(frame + 1e-9)) : 0;
}

// `final` is 0 while a value is still moving and 1 once the edit is finished. The operator and the
// tracker service are both told, in that order, and either may be absent.
void TellChannelChanged(ChannelHeader* header, int32_t final) {
  if (ZPOperator* op = header->GetOperator())
    op->ChannelChanged(header, final);
  if (ZPHostServices* services = GetHostServicesZP())
    services->TrackerChannelChanged(ZPChannelBase::FromHeader(header), final);
}

bool HasEnumeration(const ChannelHeader* header) {
  return header->info != nullptr && header->info->enumNames != nullptr;
}

// Rounds to the nearest multiple of `step`, halves away from zero; a step of 0 leaves it.
double SnapToStep(double value, double step) {
  // Written as a negated comparison so that a negative or NaN step also leaves the value alone.
  if (!(step > 0.0))
    return value;
  // With a step of 5, 7.5 gives 1.5, which rounds to 2 and returns 10; -7.5 returns -10.
  return std::round(value / step) * step;
}

}  // namespace

// ---- Press, move, release ----

int32_t ZPFoldEntryListGad::OnMouseDown(KWCustomEvent* event) {
  // A press is handled in three stages: activate the view if needed, choose what the hit row or
  // empty area does, then pass this same press to whichever drag handler was chosen. Moves, ticks
  // and the release reach that handler through dragHandler_.
  const uint32_t flags = event->modifiers;
  // Reset on entry to each mouse method; branches and handlers set it when something happened, and
  // it decides whether a gadget event is posted afterwards.
  currentEvent_ = kEventNone;
  if (inputContext_ != nullptr) {
    // A press that also activates the view is remembered until the release, so that it neither
    // starts a rename nor clears the selection as an empty click.
    if (inputContext_->IsActive() == 0) {
      activatedByPress_ = true;
      if (ZPViewManager* views = ViewManagerZP())
        views->SetInputContext(inputContext_, GetPalette(), GetItem());
      SelectCurrentViewObjects();
      Update();
    }
    // OnMouseUp compares against this to learn whether the gesture changed the edit status.
    editStatusAtPress_ = static_cast<int32_t>(inputContext_->GetEditStatus());
  } else {
    activatedByPress_ = false;
  }

  // Cleared before the early return below, so a press on an unavailable row leaves no handler from
  // an earlier gesture running.
  dragHandler_ = nullptr;
  ZPFoldEntry* entry = GetEntryAt(event->y);
  // Positions above the first row count as empty area, whatever the lookup returned.
  if (event->y < 0)
    entry = nullptr;
  ChannelHeader* header = entry ? entry->GetChannel() : nullptr;
  if (header != nullptr && header->IsUnavailable())
    return 0;

  const int32_t hit = entry ? GetEntryHitCode(entry, event->x, event->y) : 0;
  TLActionHandler* handler = dynamic_cast<TLActionHandler*>(GetPalette());
  // The order of these branches matters: fold and key boxes win over a pending quick pick, and a
  // quick pick wins over ordinary selection. A press on empty area abandons the pick.
  if (entry == nullptr || hit == 0) {
    if (quickPick_ != nullptr) {
      quickPick_.reset();
      RefreshTimelinePalette();
    }
    // Empty area pans with kAlt held and otherwise starts a marquee.
    dragHandler_ = (flags & kAlt) ? &ZPFoldEntryListGad::HandlePanning
                                  : &ZPFoldEntryListGad::HandleMarqueSelection;
  } else if (hit == kHitFoldBox) {
    if ((flags & kToggle) && !(flags & kContext))
      manager_->UnfoldEntry(entry, 1);
    else
      manager_->ToggleEntryFoldState(entry, 0);
    currentEvent_ = kEventViewMoved;
    Update();
  } else if (hit == kHitKeyBox) {
    ToggleKeyFramingState(entry);
    Update();
  } else if (quickPick_ != nullptr &&
             quickPick_->CompleteQuickPick(*manager_, entry, (flags & 0x2) != 0)) {
    // Reached only when the pick accepted this row. A refused pick stays pending and the press
    // falls through to the branches below.
    quickPick_.reset();
    ProcessNotifications();
    RefreshTimelinePalette();
    currentEvent_ = kEventQuickPickDone;
  } else if (entry->IsChannelEntry()) {
    // Channel rows do their own selecting, in the handler's press case, which runs at the end of
    // this method.
    dragHandler_ = &ZPFoldEntryListGad::HandleProperyEntry;
  } else if (manager_->IsEntryDisabled(entry)) {
    // Disabled in this view: nothing to select.
  } else if ((flags & (kToggle | kRange)) && !(flags & kContext)) {
    // Range is tested first, so it wins when both modifiers are held.
    if (flags & kRange)
      MultiSelectEntries(entry);
    else
      manager_->ToggleEntrySelection(entry, true);
    MirrorSelectionToViewer();
    // For a header that can become current, the list's selection is rebuilt from the highlighted
    // objects, which were just updated from the list by the mirroring step. The mirror must
    // therefore come first.
    if (header != nullptr && header->CanBecomeCurrent()) {
      manager_->DeselectAll(false);
      manager_->SelectHilightedObjects(true);
    }
    currentEvent_ = kEventSelectionChanged;
    Update();
  } else if ((flags & kDouble) && inputContext_ != nullptr) {
    if (entry->IsWorkspaceTopEntry())
      OpenFileCommandZP(0);
    else
      OpenEntryControls(entry);
  } else {
    // Read before the selection changes below, since renaming is meant for a row that was already
    // selected when pressed.
    const bool selected = manager_->IsEntrySelected(entry);
    // Renaming needs a plain main-button press, without kAlt or kContext, on a selected row whose
    // object is not highlighted, in a view that was active before the press.
    if ((flags & kMain) && !(flags & (kOtherButtons | kAlt | kContext)) && selected &&
        header != nullptr && !header->ObjectIsHilighted2() && inputContext_ != nullptr &&
        !activatedByPress_) {
      RenameEntry(entry);
      if (handler != nullptr)
        handler->CanEditOnPress(flags);
    }
    // Pressing an already selected row with button flag 0x4 or kContext keeps the selection as it
    // is, so several selected rows stay selected. Other presses reduce it to this row.
    if (!((flags & (0x4 | kContext)) && selected)) {
      manager_->DeselectAll(false);
      const bool done = manager_->SelectEntry(entry, true, false) != 0;
      if (done && !entry->IsCategoryEntry() &&
          !(header != nullptr && header->IsSelectableAndNotEditableHeader()))
        DeHilightAllObjects();
    }
    currentEvent_ = kEventSelectionChanged;
    MirrorSelectionToViewer();
    // Reordering follows the header's own draggability, whatever EnableDragging stored.
    if (inputContext_ != nullptr && header != nullptr && header->IsDraggable())
      dragHandler_ = &ZPFoldEntryListGad::HandleDraggableEntry;
    Update();
  }

  // The handler sees the press itself and sets up its state there; its drag and release cases rely
  // on that state.
  if (dragHandler_ != nullptr)
    (this->*dragHandler_)(event);
  selected_ = manager_->GetNextSelectedEntry(nullptr, 0, 1);
  InvalidateContentWidth();
  if (currentEvent_ != kEventNone)
    PostGadgetEventKW(event, GetItem(), kReasonPress);
  return 1;
}

int32_t ZPFoldEntryListGad::OnMouseMove(KWCustomEvent* event) {
  currentEvent_ = kEventNone;
  if (dragHandler_ != nullptr)
    (this->*dragHandler_)(event);
  TLActionHandler* handler = dynamic_cast<TLActionHandler*>(GetPalette());
  // Moving with a button held withdraws the pending row edit, so a drag does not end in an edit.
  if (handler != nullptr && handler->GetRowToEdit() != nullptr && (event->modifiers & kButtons))
    handler->CancelArm(event->modifiers & kButtons);
  if (currentEvent_ != kEventNone)
    PostGadgetEventKW(event, GetItem(), kReasonMove);
  return 1;
}

int32_t ZPFoldEntryListGad::OnMouseUp(KWCustomEvent* event) {
  currentEvent_ = kEventNone;
  if (dragHandler_ != nullptr) {
    // The member is cleared before the call, so the gesture is already over for anything the
    // handler triggers, and later moves or ticks find no handler.
    auto handlerFn = dragHandler_;
    dragHandler_ = nullptr;
    (this->*handlerFn)(event);
  }
  activatedByPress_ = false;
  PostGadgetEventKW(event, GetItem(), kReasonRelease);
  TLActionHandler* handler = dynamic_cast<TLActionHandler*>(GetPalette());
  // The edit is only armed here, with the current tick count; OnTick passes later counts to the
  // action handler.
  if (handler != nullptr && handler->GetRowToEdit() != nullptr)
    handler->ArmEdit(TLEditTicks(), event->modifiers);
  if (inputContext_ != nullptr &&
      static_cast<int32_t>(inputContext_->GetEditStatus()) != editStatusAtPress_)
    Notify(kNotifyUndoList);
  ProcessNotifications();
  selected_ = manager_->GetNextSelectedEntry(nullptr, 0, 1);
  if (inputContext_ != nullptr) {
    if (ZPViewManager* views = ViewManagerZP()) {
      // Takes the first selected row that is not a channel and whose route has an operator. The
      // current view's route is used only when nothing at all is selected, so a selection made up
      // of channel rows leaves the menu unchanged.
      ZPRouteDesc* route = nullptr;
      for (ZPFoldEntry* e = manager_->GetNextSelectedEntry(nullptr, 0, 1); e != nullptr;
           e = manager_->GetNextSelectedEntry(e, 0, 1)) {
        if (e->IsChannelEntry())
          continue;
        ZPRouteDesc* near = e->GetRouteDesc();
        if (near != nullptr && near->GetOperator() != nullptr) {
          route = near;
          break;
        }
      }
      if (route == nullptr && manager_->SelectedCount() == 0)
        route = CurrentViewRoute();
      if (route != nullptr)
        views->ShowOperatorMenu(route);
    }
  }
  // A release that ends a drag must not also open the contextual menu.
  if (event->modifiers & kDragged)
    IgnoreContextualMenuEventKW();
  return 1;
}

int32_t ZPFoldEntryListGad::OnTick(KWCustomEvent* event) {
  // Advanced on each tick, even when no edit is pending, because ArmEdit measures from this same
  // counter.
  const int32_t tick = TLAdvanceEditTicks();
  currentEvent_ = kEventNone;
  // Ticks reach the drag handler too, which lets marquee and reorder drags scroll while the
  // pointer is still.
  if (dragHandler_ != nullptr)
    (this->*dragHandler_)(event);
  TLActionHandler* handler = dynamic_cast<TLActionHandler*>(GetPalette());
  if (handler != nullptr && handler->GetRowToEdit() != nullptr)
    handler->OnTick(tick);
  if (currentEvent_ != kEventNone)
    PostGadgetEventKW(event, GetItem(), kReasonMove);
  return 1;
}

int32_t ZPFoldEntryListGad::OnMouseWheel(KWCustomEvent* event) {
  // One notch is 1.0 here (120 in the units of the toolkit's wheel delta), up positive.
  const int32_t lines = WheelScrollLinesKW();
  // Negated because wheel up should lower the top row index.
  const double notches = -event->stepY;
  // A line setting of -1 means a page, taken as the visible row count and at least 1. With 3
  // lines, one notch up gives -3 rows; a tenth of a notch gives 0.3, which rounds to 0 and does
  // not scroll.
  const int32_t rows = static_cast<int32_t>(
      std::lround(notches * (lines == -1 ? std::max(1, visibleRows_) : lines)));
  if (rows != 0)
    SetTopEntry(topRow_ + rows, false);
  Update();
  currentEvent_ = kEventViewMoved;
  // The time bars beside the rows follow them; the graph shows no rows.
  if (TLTimelinePalette* palette = TimelinePalette()) {
    Timeline* timeline = TimelineZP();
    // Only the list that belongs to the timeline palette affects the time bars.
    if (palette->GetListGadget() == this && timeline != nullptr && timeline->IsGraphView() == 0)
      RedrawTimeline(timeline);
  }
  return 1;
}

// ---- Selection ----

void ZPFoldEntryListGad::MultiSelectEntries(ZPFoldEntry* entry) {
  // Extends the selection from the topmost other selected row to the clicked one. Nothing is
  // deselected: with rows 2 and 8 selected, a click on row 5 adds 3 to 5 and leaves 8 selected.
  if (entry == nullptr)
    return;
  const int32_t clicked = manager_->GetEntryIndex(entry);
  const int32_t rows = RowCount();
  for (int32_t row = 0; row < rows; ++row) {
    ZPFoldEntry* e = manager_->GetEntry(row);
    if (e == nullptr || e == entry || !manager_->IsEntrySelected(e))
      continue;
    const int32_t from = std::min(row, clicked), to = std::max(row, clicked);
    for (int32_t r = from; r <= to; ++r)
      if (ZPFoldEntry* s = manager_->GetEntry(r))
        manager_->SelectEntry(s, false, false);
    break;
  }
  // Done outside the loop so that the clicked row is selected even when no other row was.
  manager_->SelectEntry(entry, true, false);
}

void ZPFoldEntryListGad::MirrorSelectionToViewer() {
  HilightSelectedObjects();
}

// ---- Value drag ----

void ZPFoldEntryListGad::SetDragValue(ChannelHeader* header, double value) {
  // Writes a key at the frame of the pressed row and reports a change that is not final; callers
  // send the final report themselves when the edit ends.
  NewInsertKeyframe(header, KeyFrameOf(valueDrag_.entry), value);
  TellChannelChanged(header, 0);
  ProcessNotifications();
}

int32_t ZPFoldEntryListGad::HandleProperyEntry(KWCustomEvent* event) {
  // The press selects the row and records the starting value, drags change the value, and the
  // release ends the drag, narrows the selection, or opens the calculator after a double click.
  const uint32_t flags = event->modifiers;
  ValueDrag& drag = valueDrag_;
  switch (event->code) {
    case kKWCustomPress: {
      ZPFoldEntry* entry = GetEntryAt(event->y);
      if (entry == nullptr)
        return 0;
      drag = ValueDrag{};
      // Kept from the press because the release event may not carry the flag; the release accepts
      // either.
      drag.doubleClick = (flags & kDouble) != 0;
      if (!(flags & kDouble)) {
        if (flags & kRange) {
          MultiSelectEntries(entry);
          currentEvent_ = kEventSelectionChanged;
        } else if ((flags & kToggle) && !(flags & kContext)) {
          manager_->ToggleEntrySelection(entry, true);
          currentEvent_ = kEventSelectionChanged;
        } else if (!manager_->IsEntrySelected(entry)) {
          manager_->DeselectAll(false);
          manager_->SelectEntry(entry, true, false);
          currentEvent_ = kEventSelectionChanged;
        } else if (!(flags & (0x4 | kContext))) {
          // Narrowing a multiple selection to this row waits for the release, since a drag may
          // still follow.
          drag.clickOnSelected = true;
        }
      }
      Update();
      // Read after the selection changes above: a toggle may just have deselected the row, and
      // then drags are ignored.
      drag.selectedAtPress = manager_->IsEntrySelected(entry);
      drag.entry = entry;
      ChannelHeader* header = entry->GetChannel();
      drag.start = header ? GetChannelValue(header, KeyFrameOf(entry), 1) : 0.0;
      drag.running = drag.start;
      drag.firstMove = true;
      return 1;
    }
    case kKWCustomDrag: {
      if (!(flags & kDragged) || !drag.selectedAtPress || drag.entry == nullptr)
        return 1;
      ChannelHeader* header = drag.entry->GetChannel();
      if (header == nullptr || header->info == nullptr)
        return 1;
      // Switched on while dragging so the pointer is not stopped by the screen edge; the release
      // switches it off again.
      InfiniteMouseMovesKW(1);
      // The running render shows the old value: it stops, the queue stays.
      if (ZPProcessManager* renders = ProcessManagerZP())
        renders->Pause();
      // The undo item is made once per drag and before the first write, so it covers the whole
      // drag and holds the old value.
      if (drag.firstMove) {
        drag.firstMove = false;
        if (ChannelHeader* parent = header->GetParent())
          Add_Channel_to_Undo(ZPChannelBase::FromHeader(parent), kStrChangeValue, 0);
      }
      drag.dragged = true;
      const ChannelInfo& info = *header->info;
      // The larger movement wins, with ties going to vertical. Right and up both raise the value:
      // dx 3, dy 1 gives d = -3, and subtracting -3 steps adds 3 steps.
      const int32_t d = std::abs(event->dx) > std::abs(event->dy) ? -event->dx : event->dy;
      drag.running -= d * info.step;
      // Snapping and clamping work on a copy, while the running value stays raw. Small moves thus
      // add up under snapping: with a shiftStep of 10, 14 shows 10 and 15 shows 20. After
      // overshooting a maximum of 100 to 110, the pointer must come back by 10 before the value
      // falls.
      double value = drag.running;
      if (flags & kRange)
        value = SnapToStep(value, info.shiftStep);
      // Clamped after snapping, so the limits win over the step. The limits are sorted because
      // std::clamp requires the lower one first.
      value = std::clamp(value, std::min(info.min, info.max), std::max(info.min, info.max));
      // A channel that answered no number at the press is not given one by a drag.
      if (!std::isfinite(value))
        return 1;
      SetDragValue(header, value);
      return 1;
    }
    case kKWCustomRelease: {
      ZPFoldEntry* entry = drag.entry;
      ChannelHeader* header = entry ? entry->GetChannel() : nullptr;
      if (header != nullptr) {
        // The calculator handles plain numbers only; channels with enumerated names or an
        // expression are treated as ordinary clicks even when double-clicked.
        const bool plainNumber = !HasEnumeration(header) && !header->UsesExpression();
        const bool doubleClick = (flags & kDouble) != 0 || drag.doubleClick;
        // A drag needs the closing final report, since its moves were reported as not final. A
        // click without movement on a selected row performs the narrowing postponed at the press.
        if (!doubleClick || !plainNumber) {
          if (drag.dragged) {
            TellChannelChanged(header, 1);
          } else if (drag.clickOnSelected) {
            manager_->DeselectAll(false);
            manager_->SelectEntry(entry, true, false);
            currentEvent_ = kEventSelectionChanged;
            Update();
          }
        } else if (header->info != nullptr) {
          const ChannelInfo& info = *header->info;
          // The calculator works in displayed units. With valueAdd 0, valueMul 1 and valueScale
          // 100, a stored 0.25 is shown as 25, and an entered 40 is stored as 0.4.
          const double scale = info.valueMul * info.valueScale;
          auto shown = [&](double v) { return (v + info.valueAdd) * scale; };
          KWCalculatorRequest request;
          request.value = shown(GetChannelValue(header, KeyFrameOf(entry), 1));
          // One open limit is enough to drop both from the request.
          const bool unbounded = info.min <= -kUnbounded || info.max >= kUnbounded;
          request.minimum = unbounded ? -kUnbounded : shown(info.min);
          request.maximum = unbounded ? kUnbounded : shown(info.max);
          // A negative scale turns the range around: limits 0 and 10 with a scale of -1 become 0
          // and -10, so they are swapped.
          if (request.minimum > request.maximum)
            std::swap(request.minimum, request.maximum);
          request.decimals = info.decDigits;
          // The degree sign is a single byte here but two bytes in UTF-8. Other characters are
          // passed on only if they are ASCII, since a lone higher byte would not be valid UTF-8.
          if (info.padChar == 0xB0)
            request.suffix = "\xC2\xB0";
          else if (info.padChar != 0 && info.padChar < 0x80)
            request.suffix = std::string(1, static_cast<char>(info.padChar));
          double entered = request.value;
          // A scale of 0 cannot be inverted, so the calculator is not opened for it.
          if (scale != 0.0 && DisplayCalculatorKW(request, &entered) != 0) {
            // The undo item is made only after the calculator was accepted, so cancelling leaves
            // none behind, and before the write, so it holds the old value.
            if (ChannelHeader* parent = header->GetParent())
              Add_Channel_to_Undo(ZPChannelBase::FromHeader(parent), kStrChangeValue, 0);
            // Undoes the display formula in reverse order: divide by both factors, then subtract
            // the offset.
            SetDragValue(header, entered / info.valueScale / info.valueMul - info.valueAdd);
            TellChannelChanged(header, 1);
          }
        }
      }
      // Runs on each release, whether or not a drag had switched it on.
      InfiniteMouseMovesKW(0);
      drag = ValueDrag{};
      return 1;
    }
    default:
      return 1;
  }
}

// ---- Panning ----

int32_t ZPFoldEntryListGad::HandlePanning(KWCustomEvent* event) {
  switch (event->code) {
    case kKWCustomPress:
      SetItemCursorKW(GetItem(), kCursorPanning);
      panAccumulator_ = 0;
      return 1;
    case kKWCustomRelease:
      SetItemCursorKW(GetItem(), kCursorPlain);
      return 1;
    case kKWCustomDrag: {
      // Slightly less than a row of movement scrolls one row; the minimum of 1 guards the division
      // below against tiny row heights.
      const int32_t step = std::max(1, rowHeight_ - 2);
      panAccumulator_ -= event->dy;
      // Leftover movement is carried over. With a step of 16, dy -40 gives 40, which scrolls 2
      // rows and keeps 8. Division and remainder both truncate toward zero, so the other direction
      // mirrors this. Horizontal movement passes through at once, with 0 rows if the vertical part
      // is still short.
      if (std::abs(panAccumulator_) >= step || event->dx != 0) {
        Scroll(event->dx, panAccumulator_ / step);
        panAccumulator_ %= step;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// ---- Marquee ----

int32_t ZPFoldEntryListGad::HandleMarqueSelection(KWCustomEvent* event) {
  const uint32_t flags = event->modifiers;
  const bool extend = (flags & kRange) != 0;
  switch (event->code) {
    case kKWCustomPress:
      SetMarquee(event->x, event->y, 0, 0);
      marqueeFirstChange_ = true;
      return 1;
    case kKWCustomDrag: {
      // Width and height are signed and measured from the press point, so dragging left or up
      // makes them negative.
      marquee_.width = event->x - marquee_.left;
      marquee_.height = event->y - marquee_.top;
      if (flags & kDragged) {
        // Normalised on a copy, because marquee_ must keep its anchor corner for later moves.
        KWRectT<int32_t> r = marquee_;
        if (r.width < 0) {
          r.left += r.width;
          r.width = -r.width;
        }
        if (r.height < 0) {
          r.top += r.height;
          r.height = -r.height;
        }
        bool changed = false;
        KWCDrawInfo info(GetItem());
        // Only rows on screen are tested; rows that have scrolled away keep their selection and
        // their mark.
        for (int32_t row = 0; row < visibleRows_; ++row) {
          ZPFoldEntry* e = manager_->GetEntry(topRow_ + row);
          if (e == nullptr)
            break;
          LineInfo line;
          GetLineInfo(&info, e, &line, false);
          const int32_t rowTop = row * rowHeight_;
          const bool vertical = rowTop <= r.top + r.height - 1 && r.top <= rowTop + rowHeight_;
          const int32_t left = line.name.left;
          // The row's hit area runs to the end of its value, or to the end of its name when no
          // value is shown.
          const int32_t right = line.value.width != 0 ? line.value.left + line.value.width - 1
                                                      : line.name.left + line.name.width - 1;
          const bool horizontal = left <= r.left + r.width - 1 && r.left <= right;
          const bool inside = vertical && horizontal;
          // The mark records whether the marquee already covers the row, so a row is handled only
          // when it enters or leaves.
          const bool mark = manager_->IsEntrySelectedByMarquee(e);
          if (inside == mark)
            continue;
          const bool selected = manager_->IsEntrySelected(e);
          // With kRange, entering a row inverts its selection and leaving restores it. A selected
          // row entering has mark 0 and selected 1, so toggle equals inside and it is deselected;
          // on leaving, mark 1 and selected 0 select it again. Without kRange, entering selects
          // and leaving deselects.
          const bool toggle = extend && (mark != selected);
          ChannelHeader* header = e->GetChannel();
          if (toggle == inside) {
            manager_->DeselectEntry(e, false);
            if (header != nullptr)
              header->HilightObject(0);
          } else {
            // The old selection is dropped at the first row change rather than at the press, and
            // only once per marquee.
            if (marqueeFirstChange_ && !extend) {
              manager_->DeselectAll(false);
              if (header != nullptr && header->IsSelectableHeader() &&
                  !header->IsSelectableAndNotEditableHeader() && !header->IsUnavailable())
                DeHilightAllObjects();
            }
            if (header == nullptr || !header->IsUnavailable())
              manager_->SelectEntry(e, false, false);
          }
          marqueeFirstChange_ = false;
          // Flipped after the decision above, which depends on the old mark. Unavailable rows are
          // marked as well, though they are not selected, so they are not handled again on the
          // next move.
          manager_->SetEntrySelectedByMarquee(e, mark ? 0 : 1);
          changed = true;
        }
        if (changed) {
          MirrorSelectionToViewer();
          ProcessNotifications();
          ZPFoldEntry* first = manager_->GetNextSelectedEntry(nullptr, 0, 1);
          ChannelHeader* firstHeader = first ? first->GetChannel() : nullptr;
          // The first selected row decides whether the list is rebuilt from the highlighted
          // objects, as in OnMouseDown.
          if (firstHeader != nullptr && firstHeader->CanBecomeCurrent()) {
            manager_->DeselectAll(false);
            manager_->SelectHilightedObjects(false);
          }
        }
      }
      currentEvent_ = kEventViewMoved;
      Update();
      return 1;
    }
    case kKWCustomTick: {
      // Scrolling moves the rows, so the anchor moves with them while the edge at the pointer
      // stays. With d = 1 and 20-pixel rows, top 100 and height 50 become 80 and 70, and the
      // bottom stays at 150.
      const int32_t d = GetMouseScrollDelta(event->y);
      if (d != 0) {
        marquee_.top -= d * rowHeight_;
        marquee_.height += d * rowHeight_;
        Scroll(0, d);
      }
      return 1;
    }
    case kKWCustomRelease: {
      SetMarquee(0, 0, 0, 0);
      // Walks the list's entries rather than the visible rows, because marks can remain on rows
      // that scrolled out of view. Leftover marks would make the next marquee misjudge which rows
      // it enters.
      for (ZPFoldEntry* e = manager_->GetNextEntry(nullptr, 0, 1); e != nullptr;
           e = manager_->GetNextEntry(e, 0, 1))
        if (manager_->IsEntrySelectedByMarquee(e))
          manager_->SetEntrySelectedByMarquee(e, 0);
      // A plain click on empty area clears the selection, unless that click activated the view.
      if (!(flags & kDragged) && !activatedByPress_) {
        manager_->DeselectAll(true);
        DeHilightAllObjects();
        currentEvent_ = kEventSelectionChanged;
      }
      Update();
      return 1;
    }
    default:
      return 1;
  }
}

// ---- Reordering ----

int32_t ZPFoldEntryListGad::HandleDraggableEntry(KWCustomEvent* event) {
  const uint32_t flags = event->modifiers;
  switch (event->code) {
    case kKWCustomPress:
      // Starting with the source as the framed row draws nothing, since FrameEntry skips the
      // source.
      dragSource_ = framedEntry_ = GetEntryAt(event->y);
      dropTarget_ = nullptr;
      return 1;
    case kKWCustomDrag: {
      if (!(flags & kDragged) || dragSource_ == nullptr)
        return 1;
      // Found anew on each move, so releasing over a row that cannot accept the drop does nothing.
      dropTarget_ = nullptr;
      ZPFoldEntry* under = GetEntryAt(event->y);
      // The old mark is erased before a new one is drawn, so at most one row is framed.
      if (under != framedEntry_) {
        FrameEntry(framedEntry_, 0);
        framedEntry_ = nullptr;
      }
      ChannelHeader* header = under ? under->GetChannel() : nullptr;
      // Two kinds of target qualify: a draggable sibling, for reordering, and a row whose operator
      // accepts the dragged one, wherever it sits in the list.
      if ((under != nullptr && under->GetParent() == dragSource_->GetParent() && header != nullptr &&
           header->IsDraggable()) ||
          TakesDroppedOperator(under, dragSource_)) {
        dropTarget_ = under;
        if (framedEntry_ != under) {
          framedEntry_ = under;
          FrameEntry(under, 1);
        }
      }
      return 1;
    }
    case kKWCustomTick:
      Scroll(0, GetMouseScrollDelta(event->y));
      return 1;
    case kKWCustomRelease: {
      ZPFoldEntry* source = dragSource_;
      ZPFoldEntry* target = dropTarget_;
      if ((flags & kDragged) && source != nullptr) {
        // Must run while dragSource_ is still set, because FrameEntry uses it to find the edge
        // where the mark was drawn.
        FrameEntry(framedEntry_, 0);
        framedEntry_ = nullptr;
        if (TakesDroppedOperator(target, source)) {
          // An operator that takes a dropped operator (a composition, as a new layer) does so
          // in place of the reorder.
          OperatorOfRow(target)->DropOperator(OperatorOfRow(source), 0);
          ProcessNotifications();
        } else if (target != nullptr && target != source) {
          ZPFoldEntry* before = target;
          // Moving down places the source after the target, moving up places it before. In A, B,
          // C, dropping A on C yields the entry after C, or null for the end; dropping C on A
          // yields A itself.
          if (manager_->GetEntryIndex(target) > manager_->GetEntryIndex(source)) {
            before = manager_->GetNextEntrySameLevel(target);
            // A workspace top entry is not a sibling to insert before, so reaching one means the
            // end.
            if (before != nullptr && before->IsWorkspaceTopEntry())
              before = nullptr;
          }
          if (source->IsBranchEntry()) {
            ReorderBranch(*source, before);
          } else if (ChannelHeader* header = source->GetChannel()) {
            if (ZPOperator* op = header->GetOperator()) {
              ZPOperatorReference* nowhere = nullptr;
              ChannelHeader* noChannel = nullptr;
              // With no following entry both the reference and the channel are passed as null.
              op->ChannelOrderChanged(source->GetOperatorReference(), header,
                                      before ? before->GetOperatorReference() : nowhere,
                                      before ? before->GetChannel() : noChannel);
              ProcessNotifications();
            }
          }
        }
      }
      dragSource_ = nullptr;
      dropTarget_ = nullptr;
      return 1;
    }
    default:
      return 1;
  }
}

// Returns an operator only for the row that shows its root channel. Branch rows and an operator's
// other channels give null, so they neither take a drop nor count as a dropped operator.
ZPOperator* ZPFoldEntryListGad::OperatorOfRow(const ZPFoldEntry* entry) {
  ChannelHeader* header = entry && !entry->IsBranchEntry() ? entry->GetChannel() : nullptr;
  ZPOperator* op = header ? header->GetOperator() : nullptr;
  return op && header == op->RootChannel() ? op : nullptr;
}

// Passes 1 to DropOperator to ask whether the drop is possible; the release calls it with 0 to
// carry it out. A row cannot take its own operator.
bool ZPFoldEntryListGad::TakesDroppedOperator(const ZPFoldEntry* target,
                                              const ZPFoldEntry* source) {
  ZPOperator* taker = OperatorOfRow(target);
  ZPOperator* dropped = OperatorOfRow(source);
  return taker && dropped && taker != dropped && taker->DropOperator(dropped, 1) != 0;
}

// Draws or erases the insertion mark straight on the item's bitmap. Rows outside the visible range
// and the dragged row itself are skipped.
void ZPFoldEntryListGad::FrameEntry(ZPFoldEntry* entry, int32_t on) {
  KWItem* item = GetItem();
  if (entry == nullptr || entry == dragSource_ || item == nullptr || item->bitmap == nullptr)
    return;
  const int32_t index = manager_->GetEntryIndex(entry);
  const int32_t row = index - topRow_;
  if (index < 0 || row < 0 || row >= visibleRows_)
    return;
  // The line lies on the edge where the source would land. With 20-pixel rows, visible row 3 gets
  // y 60 when it is above the source and y 79 when below.
  const bool above = dragSource_ != nullptr && index < manager_->GetEntryIndex(dragSource_);
  const int32_t width = GetWidth(), height = GetHeight();
  const int32_t y = std::clamp(row * rowHeight_ + (above ? 0 : rowHeight_ - 1), 2, height - 1);
  const int32_t x0 = 3, x1 = width - 5;
  // Erasing draws the same lines again in the background colour, so both calls must arrive at the
  // same position.
  const uint32_t pen = on ? GetIndexedColorKW(kKWEnvColorListText) : background_[0];
  KWCDrawInfo info(item);
  info.SetClip(0, 2, width, height);
  info.DrawLine(x0, y, x1, y, pen);
  info.DrawLine(x0, y - 3, x0, y + 3, pen);
  info.DrawLine(x1, y - 3, x1, y + 3, pen);
  ViewItemChangedKW(item);
}

// A branch is identified by the operator reference of its first child. Empty branches are left
// alone, and so are those whose reference has a parent.
void ZPFoldEntryListGad::ReorderBranch(ZPFoldEntry& moved, ZPFoldEntry* before) {
  ZPFoldEntry* movedChild = moved.GetFirstChild();
  ZPOperatorReference* reference = movedChild ? movedChild->GetOperatorReference() : nullptr;
  if (reference == nullptr || reference->GetParent() != nullptr)
    return;
  ZPFoldEntry* beforeChild = before ? before->GetFirstChild() : nullptr;
  ZPOperatorReference* beforeReference =
      beforeChild ? beforeChild->GetOperatorReference() : nullptr;
  // The branch would be placed before itself, so there is nothing to do or undo.
  if (beforeReference == reference)
    return;
  // Made before reconnecting, while the old order is still in place.
  new BranchReorderUndoItem(*reference, beforeReference, kStrReorderBranch, 0);
  // A null link stands for having no branch to go in front of.
  reference->Reconnect(nullptr, 0, beforeReference ? beforeReference->GetInputLink() : nullptr);
  Notify(kNotifyConnections);
}
