// How the timeline gadget answers the pointer, the tick and the contextual menu: the press
// decides the gesture, presses that hit something go to the mode's drag handler, and the
// gestures on empty space (time jump, pan, zoom, soundtrack offset, selection box) are run
// here; the menus and the in-place expression editing follow.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "channels/expression.h"
#include "channels/marker_list.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "palettes/ask_numeric.h"
#include "palettes/marker_dialog.h"
#include "palettes/presets.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/audio.h"
#include "render/process_manager.h"
#include "timeline/action_handler.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/rubber_band.h"
#include "timeline/timeline.h"
#include "timeline/timeline_drag.h"
#include "timeline/timeline_edit.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_input_context.h"
#include "timeline/timeline_palette.h"
#include "viewer/input_context.h"
#include "viewer/view_manager.h"

namespace {

// These are string ids. GetStringKW turns some into menu text, while undo items take the id
// itself. kStrEditExpression serves both ways: as the menu item and as the label of the undo step
// in CellValueChanged.
constexpr uint32_t kStrCut = 5051;
constexpr uint32_t kStrCopy = 5052;
constexpr uint32_t kStrPaste = 5053;
constexpr uint32_t kStrDuplicate = 5054;
constexpr uint32_t kStrDelete = 5055;
constexpr uint32_t kStrKeyframeMath = 5191;
constexpr uint32_t kStrMarkerEdit = 5210;
constexpr uint32_t kStrMarkerRemove = 5211;
constexpr uint32_t kStrMarkerRemoveAll = 5212;
constexpr uint32_t kStrMarkerLockAll = 5213;
constexpr uint32_t kStrMarkerUnlockAll = 5214;
constexpr uint32_t kStrEditExpression = 5237;
constexpr uint32_t kStrEase = 5947;
constexpr uint32_t kStrChangeKeys = 5970;
constexpr uint32_t kStrUndoRemoveMarker = 5959;
constexpr uint32_t kStrUndoRemoveAllMarkers = 5960;
constexpr uint32_t kStrUndoLockMarkers = 5961;
constexpr uint32_t kStrUndoUnlockMarkers = 5962;

// Qualifier bits of the pointer events.
constexpr uint32_t kQualJumpTime = kKWQualDoubleClick;  // 0x40
// This bit has several uses in the handlers below. On empty space it pans, with kQualZoom it
// shifts the soundtrack, during a drag of the time cursor it turns scrubbing on, and over a graph
// key it swaps the pointer shape.
constexpr uint32_t kQualPan = 0x800;
constexpr uint32_t kQualZoom = 0x200;

// Edge scrolling starts this far inside the time area and scrolls at most this much a tick.
constexpr int32_t kEdgeInside = 15;
// The pull grows by one per pixel from the inner edge of the zone and stops counting at this
// distance, so a pointer far outside the time area scrolls nothing.
constexpr int32_t kEdgeZone = 90;
constexpr int32_t kEdgeStep = 30;
constexpr int32_t kVerticalStep = 15;

// The view manager's commands that the menu's clipboard items stand for.
constexpr uint32_t kMenuCut = 1;
constexpr uint32_t kMenuCopy = 2;
constexpr uint32_t kMenuPaste = 3;
constexpr uint32_t kMenuDelete = 6;
constexpr uint32_t kMenuDuplicate = 8;

// The result is null for a null gadget, and also when the gadget's palette is not a
// TLActionHandler, so callers have to test it.
TLActionHandler* HandlerOf(const TLTimelineGadget* gadget) {
  return gadget != nullptr ? dynamic_cast<TLActionHandler*>(gadget->GetPalette()) : nullptr;
}

// The value shown at bitmap row y of the graph.
double ValueAtY(const Timeline* timeline, double y) {
  // Values grow upwards while rows grow downwards, hence the minus. With yTop 100 and yScale 2,
  // row 50 shows 100 - 50 / 2 = 75. A zero scale gives yTop for any row instead of dividing by
  // zero.
  return timeline->yScale != 0 ? timeline->yTop - y / timeline->yScale : timeline->yTop;
}

// The channel folder that keeps the markers of a row; null for a row of any other channel.
ZPChannelFolder* MarkerFolderOf(ZPFoldEntry* entry) {
  // IsFolder is asked first, and the cast then confirms the type. Callers may pass a null row and
  // get null back.
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  if (channel == nullptr || !channel->IsFolder()) return nullptr;
  return dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel));
}

// A mask of 0 posts nothing new and only processes what is already pending, as the end of the
// context menu does. A non-zero mask is sent first so that it is processed in the same pass.
void ProcessNotes(uint32_t mask) {
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    if (mask != 0) notes->SendNotification(nullptr, mask);
    notes->ProcessNotifications();
  }
}

}  // namespace

// The event is changed in place, so this may run only once per event. A handler that passes an
// adjusted event on to another handler must first add the margins back, as OnTick does for
// OnMouseMove. Events with other codes keep their coordinates.
void TLTimelineGadget::AdjustMouseCoords(KWCustomEvent* event) const {
  if (event == nullptr || timeline_ == nullptr) return;
  switch (event->code) {
    case kKWCustomRelease:
    case kKWCustomPress:
    case kKWCustomDrag:
    case kKWCustomTick:
    case kKWCustomContextMenu:
      event->x -= timeline_->leftMargin;
      event->y -= timeline_->topMargin;
      break;
    default:
      break;
  }
}

// The mode was fixed by the press, so a gesture stays with the handler it began with until the
// release sets customFunction_ back to 0.
int32_t TLTimelineGadget::CallCustomFunc(KWCustomEvent* event) {
  if (customFunction_ == 1) return GraphCustomFunc(event);
  if (customFunction_ == 2) return TimebarCustomFunc(event);
  return 1;
}

// State left from an earlier gesture is cleared first, then the hit test chooses one gesture. A
// hit takes precedence over the qualifiers. On empty space the time jump is tested before panning,
// and panning before zooming. OnMouseMove, OnTick and OnMouseUp then follow the members set here.
int32_t TLTimelineGadget::OnMouseDown(KWCustomEvent* event) {
  if (event == nullptr || timeline_ == nullptr) return 1;
  AdjustMouseCoords(event);
  Timeline* timeline = timeline_;
  TLDragState& drag = TLGetDragState();
  customFunction_ = 0;
  rubberBand_.reset();
  panning_ = zooming_ = audioDrag_ = 0;
  TimelineInputContext* context = timeline->GetInputContext();
  // OnMouseUp compares this with the status at release and announces an undo list change when they
  // differ. It is read before the press changes anything, otherwise a change made by the press
  // itself would go unnoticed.
  savedEditStatus_ = context != nullptr ? context->GetEditStatus() : 0;
  // This has to be asked before SetInputContext below makes the context current. The flag lives
  // for this one press: the drag handler or the rubber band may read it, and it is cleared further
  // down.
  if (!timeline->IsInputContextActive()) drag.activating = 1;
  if (ZPViewManager* views = ViewManagerZP(); views != nullptr && context != nullptr)
    views->SetInputContext(context, GetPalette(), GetItem());
  ZPFoldEntry* entry = nullptr;
  const int32_t code = TLHitTest(timeline, event, &entry);
  timeline->lastHitCode = code;
  const uint32_t qualifiers = event->modifiers;
  if (code != kTLHitNothing) {
    if (code == kTLHitTimeCursor) {
      if (ZPAudio* audio = AudioZP()) audio->ScrubAtCurrent((qualifiers & kQualPan) ? 1 : 0);
    }
    if (ZPProcessManager* processes = ProcessManagerZP()) processes->Abort();
    // The mode must be set before CallCustomFunc, which dispatches on it. The drag handler thus
    // receives the press itself as its first event.
    customFunction_ = timeline->IsGraphView() ? 1 : 2;
    CallCustomFunc(event);
  } else if (qualifiers & kQualJumpTime) {
    // The pointer rarely lies exactly on a frame, so the time is rounded to the nearest whole one:
    // a press at 12.6 jumps to frame 13.
    timeline->HandleFrameChange(std::round(pixel_to_frame(timeline, event->x)), 0);
  } else if (qualifiers & kQualPan) {
    // The accumulator holds vertical movement that has not yet filled a whole row. It starts at 0
    // so that a remainder from an earlier pan cannot scroll the rows too soon.
    timeline->accumulator = 0;
    if (qualifiers & kQualZoom) {
      audioDrag_ = 1;
      // The frame rate is taken once at the press, and each step of the drag converts its pixels
      // to time with this same rate.
      savedRate_ = TLFrameRate();
    } else {
      panning_ = 1;
      if (KWItem* item = GetItem()) SetItemCursorKW(item, kKWCursorPan);
    }
  } else if (qualifiers & kQualZoom) {
    zooming_ = 1;
    // The frame and the value under the press are the fixed point of the zoom. OnMouseMove changes
    // the scales and then scrolls so that both return to this pixel. The unbounded pointer
    // movement switched on below is switched off again in OnMouseUp.
    zoomX_ = event->x;
    zoomFrame_ = pixel_to_frame(timeline, event->x);
    zoomY_ = event->y;
    zoomValue_ = ValueAtY(timeline, event->y);
    zoomYTop_ = timeline->yTop;
    zoomBottomValue_ = ValueAtY(timeline, GetHeight() - 2);
    InfiniteMouseMovesKW(1);
  } else {
    rubberBand_ = std::make_unique<TLRubberBand>();
    rubberBand_->Init(timeline);
    rubberBand_->firstClickActivates = drag.activating;
    rubberBand_->Begin(event->x, event->y, qualifiers);
  }
  drag.activating = 0;
  SetDragging(1);
  if (KWItem* item = GetItem()) PostGadgetEventKW(event, item, 8);
  RedrawTimeline(timeline);
  return 1;
}

int32_t TLTimelineGadget::OnMouseMove(KWCustomEvent* event) {
  if (event == nullptr || timeline_ == nullptr) return 1;
  AdjustMouseCoords(event);
  Timeline* timeline = timeline_;
  // Without a button held the move only updates the pointer shape. During a drag the shape set at
  // the press stays, unless the drag handler changes it.
  if (!IsDragging()) {
    ChangeCursor(*event);
    return 1;
  }
  if (customFunction_ != 0) {
    CallCustomFunc(event);
  } else if (panning_) {
    // The content follows the pointer, so the scroll goes against dx. Adding dy / yScale to yTop
    // keeps the same value under the pointer: at yScale 2, a move of 10 pixels down raises yTop by
    // 5, and the row 10 pixels lower now shows the value that was under the pointer before.
    TLScrollBy(timeline, -event->dx);
    if (timeline->yScale != 0) timeline->yTop += event->dy / timeline->yScale;
    timeline->accumulator += event->dy;
    if (timeline->rowHeight > 0) {
      // The row list scrolls by whole rows only, so the remainder is carried to the next move.
      // With rows 16 pixels high, 40 accumulated pixels give 2 rows and leave 8. The cast
      // truncates towards zero, so -40 gives -2 and leaves -8, and both directions behave alike.
      const auto rows = static_cast<int32_t>(timeline->accumulator / timeline->rowHeight);
      timeline->accumulator -= static_cast<double>(rows) * timeline->rowHeight;
      if (rows != 0 && !timeline->IsGraphView() && timeline->rowsGadget != nullptr)
        timeline->rowsGadget->Scroll(0, -rows);
    }
    UpdateGraphSlider(timeline);
    RedrawTimeline(timeline);
  } else if (zooming_) {
    const double step = timeline->rulerStep;
    const double ppf = timeline->pixelsPerFrame;
    if (step != 0 && ppf != 0) {
      // The distance between two ruler steps grows by the pixels moved, so the speed of the zoom
      // depends on the current ruler. At 4 pixels per frame and a step of 10 frames, dx = 5 gives
      // (40 + 5) / 10 = 4.5 pixels per frame.
      const double wanted = (ppf * step + event->dx) / step;
      TLSetZoom(timeline, wanted, wanted > ppf ? 1 : 0);
      // The new scale has moved the pressed frame away from its pixel, and scrolling by the
      // difference brings it back. If the frame now lies at pixel 230 and the press was at 200,
      // the view scrolls by 30. This must follow TLSetZoom, since frame_to_pixel uses the new
      // scale.
      TLScrollBy(timeline,
                 static_cast<int32_t>(std::lround(frame_to_pixel(timeline, zoomFrame_) - zoomX_)));
    }
    if (event->dy != 0) {
      ZoomYAxis(timeline, -event->dy > 0 ? 1.0 : -1.0);
      // This is ValueAtY solved for yTop, so the pressed value stays on its row. A value of 10
      // pressed at row 50 with a new scale of 2 needs yTop = 10 + 25 = 35, and ValueAtY then gives
      // 35 - 25 = 10 again.
      if (timeline->yScale != 0) timeline->yTop = zoomValue_ + zoomY_ / timeline->yScale;
    }
    RedrawTimeline(timeline);
  } else if (rubberBand_) {
    // With the saved status at 0, a non-zero edit status at release counts as a change, so a band
    // that was dragged gets its undo list notification even if the status is the same as at the
    // press.
    savedEditStatus_ = 0;
    rubberBand_->Track(event->x, event->y, event->modifiers);
    RedrawTimeline(timeline);
  } else if (audioDrag_) {
    if (ZPAudio* audio = AudioZP(); audio != nullptr && timeline->pixelsPerFrame != 0) {
      // The offset is relative: each move adds its own dx, converted to frames. At 4 pixels per
      // frame, 10 pixels shift the sound by 2.5 frames.
      audio->OffsetBuffer(KWTimeValue{event->dx / timeline->pixelsPerFrame, savedRate_});
      audio->ScrubAtCurrent(1);
    }
    RedrawTimeline(timeline);
  }
  if (KWItem* item = GetItem()) PostGadgetEventKW(event, item, 16);
  return 1;
}

// The drag flag goes off first, so later moves are treated as hovering. The drag handler gets the
// release while customFunction_ still names its mode. Only then are the gesture members cleared,
// followed by the feedback text, so that the redraw at the end no longer shows it.
int32_t TLTimelineGadget::OnMouseUp(KWCustomEvent* event) {
  if (event == nullptr || timeline_ == nullptr) return 1;
  AdjustMouseCoords(event);
  Timeline* timeline = timeline_;
  SetDragging(0);
  if (ZPAudio* audio = AudioZP()) audio->EndScrubbing();
  scrubbing_ = 0;
  if (customFunction_ != 0) {
    CallCustomFunc(event);
    ChangeCursor(*event);
  } else if (rubberBand_) {
    rubberBand_->End();
    rubberBand_.reset();
  } else if (panning_) {
    if (KWItem* item = GetItem()) SetItemCursorKW(item, kKWCursorArrow2);
  }
  panning_ = zooming_ = audioDrag_ = 0;
  customFunction_ = 0;
  // This is called after any gesture, not just a zoom, so a release cannot leave the pointer
  // unbounded.
  InfiniteMouseMovesKW(0);
  timeline->feedbackText[0] = '\0';
  ClearFeedback();
  if (KWItem* item = GetItem()) PostGadgetEventKW(event, item, 32);
  RedrawTimeline(timeline);
  TimelineInputContext* context = timeline->GetInputContext();
  const uint32_t status = context != nullptr ? context->GetEditStatus() : 0;
  if (status != savedEditStatus_) ProcessNotes(kNotifyUndoList);
  // A right-button drag (moved) is no context click: the platform sends no contextual-menu
  // event after a release that moved, so nothing more is needed here.
  return 1;
}

// Ticks let a gesture go on while the pointer rests. They follow the scrub qualifier, scroll the
// view when the pointer is held near an edge, and then repeat the move so that the gesture catches
// up with the scrolled view. The pending expression edit gets its tick last.
int32_t TLTimelineGadget::OnTick(KWCustomEvent* event) {
  if (event == nullptr || timeline_ == nullptr) return 1;
  AdjustMouseCoords(event);
  Timeline* timeline = timeline_;
  TLDragState& drag = TLGetDragState();
  if (timeline->timeCursorDrag) {
    const int32_t scrub = (event->modifiers & kQualPan) ? 1 : 0;
    if (ZPAudio* audio = AudioZP()) {
      if (scrub)
        audio->ScrubAtCurrent(1);
      else
        audio->EndScrubbing();
    }
    // The qualifier can change without the pointer moving. The redraw is made only when the state
    // flips, not at each tick.
    if (scrub != scrubbing_) {
      scrubbing_ = scrub;
      RedrawTimeline(timeline);
    }
  }
  int32_t scrolled = 0;
  int32_t shift = 0;
  if (IsDragging() && !panning_ && !zooming_ && timeline->lastHitCode != kTLHitLeftOfTime) {
    const int32_t right = timeline->timeAreaLeft + timeline->timeAreaWidth;
    // With the right edge at 500, a pointer at 495 gives d = 10 and scrolls by 10, at 520 it gives
    // 35 and is limited to 30, and from 575 on nothing happens. Scrolling right also needs frames
    // left to show, and scrolling left below needs the first visible frame to be past 0.
    int32_t d = event->x - right + kEdgeInside;
    if (d > 0 && d < kEdgeZone && EndFrame(timeline) < timeline->endFrame - 1) {
      shift = std::min(d, kEdgeStep);
    } else {
      d = timeline->timeAreaLeft - event->x + kEdgeInside;
      if (d > 0 && d < kEdgeZone && StartFrame(timeline) > 0) shift = -std::min(d, kEdgeStep);
    }
    if (shift != 0) {
      const int32_t before = timeline->scroll;
      TLScrollBy(timeline, shift);
      // The scroll may stop at a limit, so the distance is measured again from the real scroll
      // position. What follows must use the distance actually moved, or the band would drift away
      // from the content.
      shift = timeline->scroll - before;
    }
    if (shift != 0) {
      UpdateGraphSlider(timeline);
      if (rubberBand_) {
        // The start corner belongs to the content and moves with it, while the opposite corner
        // stays under the pointer. Changing both by the same amount keeps startX + width constant:
        // after a shift of 10, a band from 100 with width 50 runs from 90 with width 60.
        rubberBand_->startX -= shift;
        rubberBand_->width += shift;
      }
      drag.autoScrollTotal += shift;
      scrolled = 1;
    } else {
      drag.autoScrollTotal = 0;
    }
  }
  int32_t dy = 0;
  if (IsDragging() && timeline->lastHitCode == kTLHitNothing) {
    if (!timeline->IsGraphView()) {
      ZPFoldEntryListGad* rows = timeline->rowsGadget;
      const int32_t r = rows != nullptr ? rows->GetMouseScrollDelta(event->y) : 0;
      if (r != 0) {
        const int32_t top = rows->TopEntry();
        rows->Scroll(0, r);
        // The list may move by fewer rows than asked, or by none at its ends, so the rows are
        // counted from the top entry. Two rows of 16 pixels give m = 32, and the band's start
        // moves up by 32 while its height grows by 32.
        const int32_t moved = rows->TopEntry() - top;
        const int32_t m = moved * timeline->rowHeight;
        if (m != 0) {
          if (rubberBand_) {
            rubberBand_->startY -= m;
            rubberBand_->height += m;
          }
          dy = m;
          scrolled = 1;
        }
      }
    } else if (timeline->draggedNode == nullptr && !timeline->IsAutoYScale()) {
      int32_t s = 0;
      const int32_t bottom = GetHeight() - 4;
      if (timeline->topMargin - event->y > 0)
        s = timeline->topMargin - event->y;
      else if (event->y > bottom)
        s = -(event->y - bottom);
      // The pull is the distance beyond the edge, positive above and negative below, limited to 15
      // pixels a tick. A pointer 40 pixels below the limit gives -15.
      s = std::clamp(s, -kVerticalStep, kVerticalStep);
      if (s != 0) {
        dy = s;
        // Raising yTop moves the curves down by s pixels. The band's start therefore moves down by
        // s and its height shrinks by s, which leaves the corner at the pointer where it is.
        if (timeline->yScale != 0) timeline->yTop += s / timeline->yScale;
        if (rubberBand_) {
          rubberBand_->startY += s;
          rubberBand_->height -= s;
        }
        scrolled = 1;
      }
    }
  }
  if (scrolled) {
    // The move handler takes the margins off again.
    KWCustomEvent move = *event;
    // The move is made from a copy because OnMouseMove changes the coordinates of the event it
    // gets. It carries the distance scrolled in this tick as dx and dy.
    move.code = kKWCustomDrag;
    move.x = event->x + drag.autoScrollTotal + timeline->leftMargin;
    move.y = event->y + dy + timeline->topMargin;
    move.dx = shift;
    move.dy = dy;
    OnMouseMove(&move);
  }
  TickPendingEdit();
  return 1;
}

int32_t TLTimelineGadget::GetTickCount() const { return TLEditTicks(); }

void TLTimelineGadget::TickPendingEdit() {
  // The shared clock advances only while a row waits for its editor, because TLAdvanceEditTicks is
  // called inside this test.
  if (TLActionHandler* handler = HandlerOf(this);
      handler != nullptr && handler->GetRowToEdit() != nullptr)
    handler->OnTick(TLAdvanceEditTicks());
}

void TLTimelineGadget::ChangeCursor(KWCustomEvent& event) {
  KWItem* item = GetItem();
  if (item == nullptr || timeline_ == nullptr) return;
  ZPFoldEntry* entry = nullptr;
  const int32_t code = TLHitTest(timeline_, &event, &entry);
  uint32_t cursor = kKWCursorArrow2;
  switch (code) {
    case kTLHitKey:
    case kTLHitFolderKey:
      if (timeline_->IsGraphView()) {
        const ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
        const bool locked = channel != nullptr && channel->IsValueLocked();
        const bool alt = (event.modifiers & kQualPan) != 0;
        // The qualifier inverts what the lock decides. An unlocked key shows the vertical shape,
        // or the horizontal one with the qualifier held; a value-locked key shows the horizontal
        // shape, or the vertical one with the qualifier.
        cursor = locked != alt ? kKWCursorSizeHor : kKWCursorSizeVer;
      } else {
        cursor = kKWCursorSizeHor;
      }
      break;
    case kTLHitTimeCursor:
    case kTLHitTrimIn:
    case kTLHitTrimOut:
    case kTLHitSlide:
    case kTLHitSlip:
      cursor = kKWCursorSizeHor;
      break;
    case kTLHitInTangent:
    case kTLHitOutTangent:
      cursor = kKWCursorSizeAll;
      break;
    case kTLHitValueLine:
      cursor = kKWCursorSizeVer;
      break;
    case kTLHitCurve:
      cursor = kKWCursorPointing2;
      break;
    case kTLHitMarker:
      cursor = kKWCursorMarker;
      break;
    case kTLHitNewMarker:
      cursor = kKWCursorAddMarker;
      break;
    case kTLHitLeftOfTime:
      // While the value axis fits itself, the pointer shape is left as it was instead of being set
      // to the arrow.
      if (timeline_->IsAutoYScale()) return;
      cursor = kKWCursorSizeVer;
      break;
    default:
      break;
  }
  SetItemCursorKW(item, cursor);
}

int32_t TLTimelineGadget::OnContextualMenu(KWCustomEvent* event) {
  if (event == nullptr || timeline_ == nullptr) return 1;
  AdjustMouseCoords(event);
  const int32_t code = timeline_->lastHitCode;
  if (code == kTLHitMarker && !timeline_->IsGraphView()) {
    // The release let go of the marker the press hit: the menu's commands act on the marker
    // under the pointer, found again here. The new-marker spot is no marker: no qualifiers.
    ZPFoldEntry* entry = nullptr;
    ZPMarker* marker = nullptr;
    if (TLBarHitTest(timeline_, event->x, event->y, 0, &entry, nullptr, &marker) ==
            kTLHitMarker &&
        marker != nullptr)
      timeline_->markerHit.Set(entry, MarkerFolderOf(entry), marker);
  }
  ShowTimelineContextMenu(this);
  // The marker found for the menu is forgotten once the menu has closed, whether or not a command
  // was chosen, so a later command cannot act on it. The timeline is tested again because
  // ForgetTimeline may have nulled it meanwhile.
  if (code == kTLHitMarker && timeline_ != nullptr) timeline_->markerHit.Clear();
  return 1;
}

// The menu is built for the code of the last press, shown, and its answer handed to
// TimelineContextMenuCallback. Codes other than a key, an expression or a marker get no menu. The
// item ids just count up, and the command passed with an item is what identifies the choice.
void ShowTimelineContextMenu(TLTimelineGadget* gadget) {
  Timeline* timeline = gadget != nullptr ? gadget->GetTimeline() : nullptr;
  if (timeline == nullptr) return;
  const int32_t code = timeline->lastHitCode;
  if (code != kTLHitKey && code != kTLHitExpression && code != kTLHitMarker) return;
  if (InitPopupMenuKW(nullptr) == nullptr) return;
  int32_t ids = 1;
  auto item = [&ids](uint32_t text, uint32_t command) {
    AddMenuItemKW(ids++, GetStringKW(static_cast<int32_t>(text)), command);
  };
  if (code == kTLHitKey || code == kTLHitExpression) {
    item(kStrCut, kMenuCut);
    item(kStrCopy, kMenuCopy);
    item(kStrPaste, kMenuPaste);
    if (code == kTLHitKey) item(kStrDuplicate, kMenuDuplicate);
    item(kStrDelete, kMenuDelete);
    AddMenuSeparatorKW();
  }
  if (code == kTLHitKey) {
    ZPIPolPresets presets;
    int32_t count = 0;
    int32_t special = 0;
    uint32_t titleId = 0;
    presets.GetProperties(&count, &special, &titleId);
    InitMenuKW(ids++, GetStringKW(static_cast<int32_t>(titleId)), nullptr);
    // Presets count from 1; the last is the preference default, which no key holds.
    for (int32_t i = 1; i < count; ++i) {
      double value = 0;
      const char* name = nullptr;
      uint32_t nameId = 0;
      int32_t flag = 0;
      presets.GetPreset(i, &value, &name, &nameId, &flag);
      AddMenuItemKW(ids++, name != nullptr ? name : GetStringKW(static_cast<int32_t>(nameId)),
                    kTLMenuInterpolationPreset + static_cast<uint32_t>(i));
    }
    EndMenuKW();
    AddMenuItemKW(ids++, "Reset Tangents", kTLMenuResetTangents);
    AddMenuItemKW(ids++, "Edit Value...", kTLMenuEditValue);
  }
  if (code == kTLHitExpression) item(kStrEditExpression, kTLMenuEditExpression);
  if (code == kTLHitKey || code == kTLHitExpression) item(kStrKeyframeMath, kTLMenuKeyframeMath);
  if (code == kTLHitKey) {
    AddMenuSeparatorKW();
    AddMenuItemKW(ids++, "Ease In", kTLMenuEaseIn);
    AddMenuItemKW(ids++, "Ease Out", kTLMenuEaseOut);
    AddMenuItemKW(ids++, "Ease Both", kTLMenuEaseBoth);
  }
  if (code == kTLHitMarker) {
    item(kStrMarkerEdit, kTLMenuMarkerDialog);
    AddMenuSeparatorKW();
    item(kStrMarkerRemove, kTLMenuRemoveMarker);
    item(kStrMarkerRemoveAll, kTLMenuRemoveAllMarkers);
    AddMenuSeparatorKW();
    item(kStrMarkerLockAll, kTLMenuLockMarkers);
    item(kStrMarkerUnlockAll, kTLMenuUnlockMarkers);
  }
  std::unique_ptr<KWMenu> menu = EndPopupMenuKW();
  const uint32_t chosen = menu ? DisplayContextualMenuKW(menu.get(), -1, -1) : 0;
  // The menu is freed before the command runs, since a command may open a dialog of its own.
  menu.reset();
  if (chosen != 0) {
    // A preset's index is recovered by subtraction: 10103 becomes kTLMenuInterpolation with data
    // 3. The range ends below 11100, so kTLMenuEditExpression, which is 13056, is not mistaken for
    // a preset.
    if (chosen >= kTLMenuInterpolationPreset && chosen < kTLMenuInterpolationPreset + 1000)
      TimelineContextMenuCallback(gadget, kTLMenuInterpolation,
                                  chosen - kTLMenuInterpolationPreset);
    else
      TimelineContextMenuCallback(gadget, chosen, 0);
  }
  ProcessNotes(0);
}

namespace {


void SetSelectedInterpolation(Timeline* timeline, int32_t preset) {
  ZPIPolPresets presets;
  double value = 0;
  if (!presets.GetPreset(preset, &value, nullptr, nullptr, nullptr)) return;
  TLSetSelectedKeysInterpolation(timeline, static_cast<uint16_t>(value));
}

// AskNumeric works on a channel, so the key's value is lent to the channel's value for the time of
// the dialog. Cancelling restores the channel's own value and records no undo step. When several
// keys are selected, only the first one found is edited.
void EditFirstKeyValue(Timeline* timeline) {
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  TimelineSelectionNode* cursor = nullptr;
  while (TLNextSelectedKey(timeline, &channel, &key, &cursor))
    if (key != nullptr) break;
  if (key == nullptr || channel == nullptr || channel->value == nullptr) return;
  const double before = *channel->value;
  *channel->value = key->value;
  if (!AskNumeric(nullptr, channel, nullptr, nullptr, nullptr)) {
    *channel->value = before;
    return;
  }
  const double typed = *channel->value;
  *channel->value = key->value;
  // The undo item is made while the key still holds its old value, and the typed one is stored
  // afterwards.
  new ZPChannelUndoItem(ZPChannelBase::FromHeader(channel), kStrChangeKeys, 0);
  key->value = typed;
  timeline->HandleChannelChange(channel, 1);
}

void EaseSelectedKeys(Timeline* timeline, uint32_t command) {
  TLValidateSelection(timeline);
  // The channels are saved for undo before the loop, because the loop already writes tangent
  // values into the keys.
  TLSnapshotKeyChannels(timeline, kStrEase);
  const bool out = command == kTLMenuEaseOut || command == kTLMenuEaseBoth;
  const bool in = command == kTLMenuEaseIn || command == kTLMenuEaseBoth;
  for (MinNode* n = timeline->selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr;
       n = n->ln_Succ) {
    auto* node = static_cast<TimelineSelectionNode*>(n);
    if (node->IsHidden() || node->kind != TimelineSelectionNode::kKey) continue;
    ChannelData* key = node->key;
    ChannelHeader* channel = node->keyChannel;
    if (key == nullptr || channel == nullptr) continue;
    // Both weights start from the key's present ones, so easing one side hands the other back
    // unchanged. The same holds for a first or last key, which has no neighbour on one side.
    float inWeight = key->tanMul1;
    float outWeight = key->tanMul2;
    if (out) {
      if (const ChannelData* next = key->NextKey()) {
        // Two thirds of the gap, flat: stored tangents are three times the handle offset. The
        // gap in 64 bits: keys at the two ends of the frame range are 2^32 - 1 frames apart.
        key->CalcInverseOutTangent(2.0 * static_cast<double>(int64_t{next->frame} - key->frame),
                                   0.0, &outWeight, &key->tanY2Add);
      }
    }
    if (in) {
      if (const ChannelData* prev = key->PrevKey()) {
        // In-tangents are measured backwards from the key, so the length is positive too.
        key->CalcInverseInTangent(2.0 * static_cast<double>(int64_t{key->frame} - prev->frame),
                                  0.0, &inWeight, &key->tanY1Add);
      }
    }
    TLSetKeyEase(timeline, channel, key->frame, inWeight, outWeight);
  }
  TLClearGraphKeyList(timeline);
}

// Whether `marker` is one of the list's.
bool Holds(const ZPMarkerList& markers, const ZPMarker* marker) {
  for (auto it = markers.GetBegin(); it != markers.GetEnd(); ++it)
    if (it->get() == marker) return true;
  return false;
}

// The marker the menu was opened on, when it is still one of its folder's; empty otherwise.
KWCShdPtr<ZPMarker> HitMarker(const Timeline::MarkerHit& hit) {
  ZPChannelFolder* folder = hit.GetFolder();
  const ZPMarkerList* markers = folder != nullptr ? folder->GetMarkerList() : nullptr;
  KWCShdPtr<ZPMarker> marker = hit.GetMarker();
  if (markers == nullptr || !marker || !Holds(*markers, marker.get())) return {};
  return marker;
}

// A command may come without a marker to act on: the menu's hit test found none under the
// pointer, or the command came from elsewhere than the menu. The user then gets nothing, and
// no empty undo step is recorded.
void MarkerCommand(Timeline* timeline, uint32_t command) {
  Timeline::MarkerHit& hit = timeline->markerHit;
  ZPChannelFolder* folder = hit.GetFolder();
  ZPMarkerList* markers = folder != nullptr ? folder->GetMarkerList() : nullptr;
  if (markers == nullptr) return;
  const KWCShdPtr<ZPMarker> marker = HitMarker(hit);
  // Removing one marker needs that marker. The other three commands act on the folder's whole list
  // and go on without one.
  if (command == kTLMenuRemoveMarker && !marker) return;
  static constexpr uint32_t kUndo[] = {kStrUndoRemoveMarker, kStrUndoRemoveAllMarkers,
                                       kStrUndoLockMarkers, kStrUndoUnlockMarkers};
  // The index relies on the four commands having consecutive values in the order of kUndo:
  // kTLMenuLockMarkers is 10011, which gives 10011 - 10009 = 2. A command added between them needs
  // an entry here too. The item is made before the list changes.
  new ZPMarkerListUndoItem(*folder, kUndo[command - kTLMenuRemoveMarker], 0);
  switch (command) {
    case kTLMenuRemoveMarker:
      markers->RemoveMarker(marker);
      break;
    case kTLMenuRemoveAllMarkers:
      markers->RemoveAllMarkers();
      break;
    case kTLMenuLockMarkers:
      markers->LockMarkers(1);
      break;
    default:
      markers->LockMarkers(0);
      break;
  }
  markers->Changed();
}

}  // namespace

void TimelineContextMenuCallback(TLTimelineGadget* gadget, uint32_t command, uintptr_t data) {
  Timeline* timeline = gadget != nullptr ? gadget->GetTimeline() : nullptr;
  if (timeline == nullptr) return;
  ZPViewManager* views = ViewManagerZP();
  switch (command) {
    case kTLMenuInterpolation:
      SetSelectedInterpolation(timeline, static_cast<int32_t>(data));
      break;
    case kTLMenuResetTangents:
      TLResetTangents(timeline);
      break;
    case kTLMenuEditValue:
      EditFirstKeyValue(timeline);
      break;
    case kTLMenuEaseIn:
    case kTLMenuEaseOut:
    case kTLMenuEaseBoth:
      EaseSelectedKeys(timeline, command);
      break;
    case kTLMenuKeyframeMath:
      timeline->DisplayMathOpsRequestor();
      break;
    case kTLMenuMarkerDialog: {
      ZPChannelFolder* folder = timeline->markerHit.GetFolder();
      // HitMarker gives an empty pointer for a marker that has since gone, and then no dialog
      // opens.
      const KWCShdPtr<ZPMarker> marker = HitMarker(timeline->markerHit);
      KWCApplication* app = KWCApplication::GetApplication();
      if (folder != nullptr && marker && app != nullptr) {
        ZPMarkerDialog dialog(*app, *folder, marker);
        dialog.DoModal(0);
      }
      break;
    }
    case kTLMenuRemoveMarker:
    case kTLMenuRemoveAllMarkers:
    case kTLMenuLockMarkers:
    case kTLMenuUnlockMarkers:
      MarkerCommand(timeline, command);
      break;
    case kTLMenuEditExpression: {
      TLTimelinePalette* palette = views != nullptr ? views->GetTimelinePalette() : nullptr;
      auto* handler = dynamic_cast<TLActionHandler*>(palette);
      if (handler == nullptr) handler = HandlerOf(gadget);
      // Without a palette that can edit in place, the command is handed to the view manager like
      // any command unknown here.
      if (handler == nullptr) {
        if (views != nullptr) views->ActionFunc(command, reinterpret_cast<void*>(data));
        break;
      }
      handler->SetListener(gadget);
      ChannelHeader* channel = nullptr;
      ZPFoldEntry* entry = nullptr;
      // Only the first selected channel is edited, and only when its row is a channel entry.
      // PrepareEditor must come before DoAction, as it supplies the text, the placement and the
      // row.
      if (TLNextSelectedChannel(timeline, &channel, &entry) && entry != nullptr &&
          entry->IsChannelEntry()) {
        gadget->PrepareEditor(entry);
        handler->DoAction(TLActionHandler::kCmdEditExpression);
      }
      break;
    }
    default:
      if (views != nullptr) views->ActionFunc(command, reinterpret_cast<void*>(data));
      break;
  }
  RedrawTimeline(timeline);
}

// A channel without an expression leaves the script empty, so the editor then starts with no text.
void TLTimelineGadget::PrepareEditor(ZPFoldEntry* entry) {
  TLActionHandler* handler = HandlerOf(this);
  if (handler == nullptr) {
    if (ZPViewManager* views = ViewManagerZP())
      handler = dynamic_cast<TLActionHandler*>(views->GetTimelinePalette());
  }
  if (handler == nullptr || entry == nullptr) return;
  KWCString script;
  const ChannelHeader* channel = entry->GetChannel();
  if (channel != nullptr)
    if (const ZPExpression* expression = channel->GetExpression()) expression->GetScript(script);
  handler->SetEditText(script.Get());
  const int32_t y = handler->EditorTop(entry) - 3;
  const int32_t height = TextHeightKW() + 3;
  handler->SetEditPlacement(this, 2, y, 0, height, 1);
  handler->SetListener(this);
  // Setting the row is what arms the edit: from here on TickPendingEdit passes ticks to the
  // handler. The text, placement and listener are already in place by then.
  handler->SetRowToEdit(entry);
}

void TLTimelineGadget::CellValueChanged(const char* /*data*/, const char* text) {
  TLActionHandler* handler = HandlerOf(this);
  if (handler == nullptr) return;
  ZPFoldEntry* row = handler->GetRowToEdit();
  // The edited channel, not its row: a rebuild may have freed the row while the channel
  // stays, and a channel that went is no longer kept.
  ChannelHeader* channel = row != nullptr ? row->GetChannel() : handler->GetEditedChannel();
  if (row == nullptr) handler->SetEditedRow(nullptr);
  ZPExpression* expression = channel != nullptr ? channel->GetExpression() : nullptr;
  if (expression == nullptr) return;
  new ZPChannelUndoItem(ZPChannelBase::FromHeader(channel), kStrEditExpression, 0);
  // A null text counts as empty. Only spaces at the end are cut: "a + b  " becomes "a + b", and a
  // text of nothing but spaces becomes an empty script.
  std::string trimmed = text != nullptr ? text : "";
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  expression->SetScript(KWCString(trimmed.c_str()));
  // Clearing the row stops the pending edit's ticks. The operator is told of the change after the
  // new script is in place, and the notification follows last.
  handler->SetRowToEdit(nullptr);
  if (ZPOperator* op = channel->GetOperator()) op->ChannelChanged(channel, 1);
  ProcessNotes(kNotifyValuesChanged);
}

void TLTimelineGadget::CellValueCanceled(const char* /*data*/, const char* /*text*/) {
  if (TLActionHandler* handler = HandlerOf(this)) {
    handler->SetEditedRow(nullptr);
    handler->SetRowToEdit(nullptr);
  }
}

