// The tracker palette's window: its gadgets, the state they show, and what they do.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/notification_manager.h"
#include "core/services.h"
#include "channels/channel.h"
#include "platform/kw/clock.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/node_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "palettes/custom_gadgets.h"
#include "render/process_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"

namespace {

// The ids of the gadgets in both layouts, the window's and the screen strip's. Their order
// matters: HandleGadget and UpdateUI turn the distance from kGadPosition into a bit number, and
// UpdateUI enables whole runs of ids in loops (kGadOneBack to kGadApply, kGadRelative to
// kGadAutoPan, kGadSelectAll to kGadSaveFile). A new id put inside one of these runs is enabled
// and disabled with the run.
enum Gadget : uint32_t {
  kGadNoTracking = 1,
  kGadPosition = 2,
  kGadScale = 3,
  kGadRotation = 4,
  kGadHeadline = 5,
  kGadOneBack = 6,
  kGadBackward = 7,
  kGadForward = 8,
  kGadOneForward = 9,
  kGadStopBackward = 10,
  kGadStopForward = 11,
  kGadRefMode = 12,
  kGadSetReference = 13,
  kGadTolerance = 14,
  kGadApply = 15,
  kGadOptions = 16,
  kGadLock = 17,
  kGadOption = 18,
  kGadTracks = 19,
  kGadTitleTracking = 21,
  kGadTitleAnalysis = 22,
  kGadRelative = 29,
  kGadAbsolute = 30,
  kGadRetry = 31,
  kGadShowPaths = 32,
  kGadShowBoxes = 33,
  kGadShowCross = 34,
  kGadHideObjects = 35,
  kGadClear = 36,
  kGadReset = 37,
  kGadShowMatch = 38,
  kGadAutoPan = 40,
  kGadMagnifyModeTitle = 43,
  kGadMagnifyMode = 44,
  kGadMagnifyLevelTitle = 45,
  kGadMagnifyLevel = 46,
  kGadSelectAll = 47,
  kGadSelectNone = 48,
  kGadLoadFile = 49,
  kGadSaveFile = 50,
  kGadScreenHeadline = 58,
  // The window's labels of its popups and slider, and the tolerance in percent.
  kGadTracksLabel = 60,
  kGadApplyLabel = 61,
  kGadLockLabel = 62,
  kGadRefModeLabel = 63,
  kGadToleranceLabel = 64,
  kGadTolerancePercent = 65,
};

// Ids of the headline strings, then of the undo entries, then the notification bit that
// ClearTracking sends. The strings are looked up through Text, so an id without a translation
// still gives usable words.
constexpr uint32_t kStrHeadline = 5673;
constexpr uint32_t kStrNothingToTrack = 5674;
constexpr uint32_t kUndoClear = 5774;
constexpr uint32_t kUndoReanchor = 5780;
constexpr uint32_t kUndoTolerance = 5779;
constexpr uint32_t kNotifyObjectsChanged = 0x40000;

// The tolerance slider's value as its readout shows it.
std::string PercentText(int32_t value) { return std::to_string(value) + "%"; }

// Shows `value` on the readout beside the tolerance slider (current palette).
void ShowPercent(int32_t value) {
  // FindItemKW and UpdateGadgetKW work on the current palette, so the caller must have pushed the
  // palette's window first. A layout without the readout is left alone.
  if (KWItem* readout = FindItemKW(kGadTolerancePercent)) {
    readout->label = PercentText(value);
    UpdateGadgetKW(kGadTolerancePercent);
  }
}

// Looks up a string by id and takes the fallback when the lookup gives null or an empty string, so
// callers can rely on some text. For popup names the fallback also fixes the expected number and
// order of the choices.
std::string Text(uint32_t id, const char* fallback) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text && *text ? text : fallback;
}

// The headline's text: its "%d", "%c" and "%s" take the count, the plural mark and the name.
// The text comes from a locale file and is never used as a printf format.
std::string Headline(uint32_t count, const std::string& name) {
  // With the fallback text, 3 objects and the name "Ball" give "3 objects to track: Ball"; a count
  // of 1 puts nothing in place of "%c".
  std::string text = Text(kStrHeadline, "%d object%c to track: %s");
  auto put = [&](const char* token, const std::string& value) {
    // Replaces the first occurrence of the token and skips a token that the translation leaves
    // out. The 2 is the length of a token such as "%d".
    if (const size_t at = text.find(token); at != std::string::npos) text.replace(at, 2, value);
  };
  put("%d", kw::FormatUnsigned(count));
  put("%c", count > 1 ? "s" : "");
  // The name goes in last, so a "%d" or "%c" that happens to be part of an object's name is not
  // replaced.
  put("%s", name);
  return text;
}

void Abort() {
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
}

// Sends the bits with no particular sender and processes the notifications before returning, so
// the caller need not wait for a later round. Without host services or a manager nothing is sent.
void SendAndProcessBits(uint32_t bits) {
  if (!GetHostServicesZP()) return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, bits);
    notes->ProcessNotifications();
  }
}

// The match-image viewer's own state, kept in its item's custom data.
struct MatchViewerState {
  // True from an accepted press until its release. While it is set, UpdateUI leaves the viewer's
  // value alone and previousInfinite holds a mouse mode that still has to be restored.
  bool scrubbing = false;
  // Set by a release over the viewer; cleared by the next press, or by the drawing code once the
  // time has run past the last image.
  bool playing = false;
  int64_t playStart = 0;  // GetTimeKW() when playing began
  // What InfiniteMouseMovesKW returned when scrubbing switched it on; it is handed back on
  // release, or on disposal in the middle of a scrub.
  int32_t previousInfinite = 0;
  // Where the pointer was pressed (inside the item).
  int32_t pressX = 0;
  int32_t pressY = 0;
};

// The cast is unchecked: it is meant for the match viewer's item, whose customData
// MatchViewerCustomFunc fills on creation and sets to null on disposal. Null therefore means that
// there is no state yet or no longer.
MatchViewerState* ViewerState(KWItem* item) {
  return item ? static_cast<MatchViewerState*>(item->customData) : nullptr;
}

// Reads back the palette pointer that AddMatchViewer stores through kKWTagUser. The custom
// function is handed just an event, so this is its way to the palette and the current tracker's
// images.
ZPTrackerPalette* OwnerOf(const KWItem* item) {
  return item ? reinterpret_cast<ZPTrackerPalette*>(item->user) : nullptr;
}

// The image of `images` whose frame lies within 0.01 of `frame`, or null.
const KWNativeBitmap* ImageAt(const KWCList* images, double frame) {
  // Frames are doubles that may come from arithmetic, hence the tolerance instead of an exact
  // comparison. The first match in list order wins, and the bitmap stays owned by its list node.
  if (!images) return nullptr;
  for (KWCMinNode* n = images->GetHead(); n; n = n->GetNext()) {
    const auto* image = static_cast<const ZPTrackerMatchImage*>(n);
    if (std::abs(image->frame - frame) <= 0.01) return image->bitmap.get();
  }
  return nullptr;
}

int32_t CountImages(const KWCList* images) {
  int32_t count = 0;
  if (images)
    for (KWCMinNode* n = images->GetHead(); n; n = n->GetNext()) ++count;
  return count;
}

// Finds an image by its 0-based place in the list, whatever its frame number is; playing uses
// this, while scrubbing goes by frame. A negative index or one past the end gives null, which
// draws an empty viewer.
const KWNativeBitmap* ImageNumber(const KWCList* images, int32_t index) {
  if (!images) return nullptr;
  for (KWCMinNode* n = images->GetHead(); n; n = n->GetNext(), --index)
    if (index == 0) return static_cast<const ZPTrackerMatchImage*>(n)->bitmap.get();
  return nullptr;
}

// One image fitted into the viewer less 2 pixels on each side, proportions kept and centred,
// the rest of the inside erased, in a raised border; without an image only the inside is
// erased.
void DrawMatchViewer(KWItem* item, const KWNativeBitmap* image) {
  KWCDrawInfo info(item);
  if (!info.IsValid()) return;
  const int32_t w = info.GetWidth();
  const int32_t h = info.GetHeight();
  // The fill leaves out the outermost pixel on each side, which the border covers at the end.
  info.FillRect(1, 1, w - 2, h - 2, KWPen(kKWPenWindowBackground));
  const int32_t roomW = w - 4;
  const int32_t roomH = h - 4;
  if (image && image->width > 0 && image->height > 0 && roomW > 0 && roomH > 0) {
    // The side that fills its room decides the scale; the other is rounded and kept inside.
    int32_t dw = roomW;
    int32_t dh = roomH;
    // Compares the proportions by cross multiplication, in 64 bits so that large images cannot
    // overflow. In a 68 by 68 gadget the room is 64 by 64; a 100 by 50 image gives 6400 >= 3200,
    // so the width fills the room and the height becomes (50 * 64 * 2 + 100) / 200 = 32. The lower
    // limit of 1 keeps a very flat or narrow image from vanishing.
    if (int64_t{image->width} * roomH >= int64_t{image->height} * roomW)
      dh = std::clamp(static_cast<int32_t>((int64_t{image->height} * roomW * 2 + image->width) /
                                           (int64_t{image->width} * 2)),
                      1, roomH);
    else
      dw = std::clamp(static_cast<int32_t>((int64_t{image->width} * roomH * 2 + image->height) /
                                           (int64_t{image->height} * 2)),
                      1, roomW);
    // The image is centred in the whole gadget, not in the room: 64 by 32 in a 68 by 68 gadget
    // lands at x = 2 and y = 18.
    StretchBitmapKW(&info, image, 0, 0, image->width, image->height, (w - dw) / 2, (h - dh) / 2,
                    dw, dh);
  }
  DrawShineBorderKW(&info, 0, 0, w, h);
}

// Chooses the image for this moment: while playing, by the time since playStart; otherwise, by the
// frame in the item's value. The list is fetched afresh at each draw, since the current tracker
// may have changed in between.
void DrawMatchViewerNow(KWItem* item) {
  MatchViewerState* state = ViewerState(item);
  ZPTrackerPalette* owner = OwnerOf(item);
  if (!state || !owner) return;
  const KWCList* images = owner->CurrentMatchImages();
  if (state->playing) {
    // A clock that has stepped back counts as no time passed, so the index cannot become negative.
    const int64_t elapsed = std::max<int64_t>(GetTimeKW() - state->playStart, 0);
    // The image follows from the elapsed milliseconds and not from a count of redraws, so late or
    // missing ticks skip images instead of slowing the playback. At a rate of 10 a second, for
    // example, 250 ms would select image 2.
    const int64_t index = elapsed * ZPTrackerPalette::kMatchImagesPerSecond / 1000;
    // The index is compared in 64 bits before it is narrowed. With no list, or an empty one, the
    // count is 0 and playing ends at the first draw.
    if (index < CountImages(images)) {
      DrawMatchViewer(item, ImageNumber(images, static_cast<int32_t>(index)));
      return;
    }
    // Playing ends here, while drawing. TickMatchViewer reads the flag after its redraw and so
    // learns that the run is over, and this same draw already shows the image for the item's
    // value.
    state->playing = false;
  }
  DrawMatchViewer(item, ImageAt(images, item->value));
}

// The analysis buttons' images, as the frame controls draw theirs.
constexpr uint32_t kIconOneBack = 11000;
constexpr uint32_t kIconBackward = 11001;
constexpr uint32_t kIconForward = 11002;
constexpr uint32_t kIconOneForward = 11003;
constexpr uint32_t kIconStop = 11004;

// Each shows its image; its label string becomes the tooltip that names it.
void TransportButton(uint32_t id, int32_t place, int32_t reference, uint32_t icon) {
  // The icon decides the tooltip, so both stop buttons share one text and an icon that is not
  // among the four tested below gets that text too.
  uint32_t tip = 6196;  // the stops
  if (icon == kIconOneBack) tip = 6192;
  if (icon == kIconBackward) tip = 6193;
  if (icon == kIconForward) tip = 6194;
  if (icon == kIconOneForward) tip = 6195;
  const TagItem tags[] = {{kKWTagIcon, icon}, {TAG_DONE, 0}};
  AddGadgetKW(id, place, reference, kKWItemButton, 1, tip, tags);
}

}  // namespace

// Runs the match viewer as a small state machine: creation allocates its state, press, drag and
// release scrub through the images and start playing, and disposal frees the state. Press, drag,
// release and the draw events end in one redraw at the bottom; the other cases return before it.
// The result is 1 except when the state cannot be allocated.
int32_t ZPTrackerPalette::MatchViewerCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item) return 1;
  MatchViewerState* state = ViewerState(item);
  // Creation is handled before the null test on the state, because the state does not exist until
  // this point.
  if (event->code == kKWCustomCreate) {
    item->customData = new (std::nothrow) MatchViewerState;
    return item->customData ? 1 : 0;
  }
  if (!state) return 1;
  switch (event->code) {
    // Either event frees the state. If both arrive, the second finds a null customData and returns
    // above, so nothing is deleted twice.
    case kKWCustomDispose:
    case kKWCustomRemoved:
      // The gadget can go away in the middle of a scrub, and its release would then never arrive;
      // the mouse mode has to be restored here or the pointer would stay unbounded.
      if (state->scrubbing) InfiniteMouseMovesKW(state->previousInfinite);
      delete state;
      item->customData = nullptr;
      return 1;
    case kKWCustomPress:
      // A press on a disabled viewer sets no scrubbing flag, so the drag and release that follow
      // it change nothing either.
      if (item->IsDisabled()) return 1;
      // Scrubbing runs on unbounded moves, so that the whole list is reachable whatever the
      // gadget's size.
      state->playing = false;
      state->scrubbing = true;
      state->previousInfinite = InfiniteMouseMovesKW(1);
      state->pressX = event->x;
      state->pressY = event->y;
      break;
    case kKWCustomDrag:
      if (state->scrubbing) {
        const KWCList* images = OwnerOf(item) ? OwnerOf(item)->CurrentMatchImages() : nullptr;
        if (images && images->GetHead()) {
          const double first = static_cast<const ZPTrackerMatchImage*>(images->GetHead())->frame;
          const double last = static_cast<const ZPTrackerMatchImage*>(images->GetTail())->frame;
          // One pixel of horizontal movement is one frame, held between the first and last image:
          // at frame 18 of images 10 to 20, a move of 5 stops at 20. std::clamp needs first <=
          // last, so the list has to be in ascending frame order. An empty list leaves the value
          // as it was.
          item->value = std::clamp(item->value + event->dx, first, last);
        }
      }
      break;
    case kKWCustomRelease: {
      // A release without an accepted press must not restore a mouse mode that was never saved.
      if (!state->scrubbing) return 1;
      state->scrubbing = false;
      InfiniteMouseMovesKW(state->previousInfinite);
      // After the unbounded moves the pointer is put back where the press happened, so it does not
      // reappear at some unrelated spot.
      SetItemPointerKW(item, state->pressX, state->pressY);
      // Released over the viewer: the images are played once.
      if (event->x >= 0 && event->y >= 0 && event->x < item->width && event->y < item->height) {
        state->playing = true;
        state->playStart = GetTimeKW();
      }
      break;
    }
    // A disabled viewer shows its border and an empty inside, so no image of an earlier tracker
    // remains visible.
    case kKWCustomDrawDisabled:
      DrawMatchViewer(item, nullptr);
      return 1;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomSetState:
      break;
    default:
      return 1;
  }
  DrawMatchViewerNow(item);
  return 1;
}

// The headline: its text (or its value in brackets without one) centred, 8 pixels right of
// and 1 below the middle, over the window background.
int32_t ZPTrackerPalette::HeadlineCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item) return 1;
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled: {
      KWCDrawInfo info(item);
      if (!info.IsValid()) return 1;
      info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), KWPen(kKWPenWindowBackground));
      const std::string text =
          !item->text.empty() ? item->text : "(" + std::to_string(item->intValue) + ")";
      // Centred a little right of the middle, but never past the right edge: a long name is
      // shown whole from the left rather than cut.
      const int32_t width = info.TextWidth(text.c_str());
      // In a gadget 159 wide, a text of 100 starts at 29 + 8 = 37. A text of 150 would start at
      // 12, but the right edge limits it to 9. A text of 200 gives negative numbers and starts at
      // 0.
      const int32_t x =
          std::max(0, std::min((info.GetWidth() - width) / 2 + 8, info.GetWidth() - width));
      const int32_t y = (info.GetHeight() - info.CharHeight()) / 2 + 1;
      info.DrawText(x, y, text.c_str(), KWPen(kKWPenDarkText));
      return 1;
    }
    default:
      return 1;
  }
}

// A section title: the text centred between two rules at mid-height, each a line in the text
// colour over one in the highlight colour, ending 5 pixels from the text.
int32_t ZPTrackerPalette::SectionTitleCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item) return 1;
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled: {
      KWCDrawInfo info(item);
      if (!info.IsValid()) return 1;
      const int32_t w = info.GetWidth();
      const int32_t h = info.GetHeight();
      info.FillRect(0, 0, w, h, KWPen(kKWPenWindowBackground));
      const char* text = item->label.c_str();
      const int32_t textWidth = info.TextWidth(text);
      // With a width of 150 and a text of 60, the text starts at 45, the left rule runs from 0 to
      // 40 and the right one from 110 to 149.
      const int32_t left = (w - textWidth) / 2;
      const int32_t mid = h / 2;
      for (const auto& [dy, colour] : {std::pair{0, KWPen(kKWPenDarkText)},
                                       std::pair{1, KWPen(kKWPenHilight)}}) {
        // A text that leaves no room for a rule loses that rule instead of being crossed by it: at
        // width 150, a text of 142 starts at 4, and neither side's test passes.
        if (left - 5 >= 0) info.DrawLine(0, mid + dy, left - 5, mid + dy, colour);
        if (left + textWidth + 5 < w)
          info.DrawLine(left + textWidth + 5, mid + dy, w - 1, mid + dy, colour);
      }
      info.DrawText(left, (h - info.CharHeight()) / 2, text, KWPen(kKWPenDarkText));
      return 1;
    }
    default:
      return 1;
  }
}

// Returns a pointer into the current tracker, not a copy, and null without a context or current
// tracker. It is good for as long as that tracker lives, so callers ask again at each use instead
// of keeping it.
const KWCList* ZPTrackerPalette::CurrentMatchImages() const {
  ZPTracker* current = context_ ? context_->currentTracker : nullptr;
  return current ? &current->matchImages : nullptr;
}

// Called on each periodic event to advance the playback. Redrawing the gadget does the work, since
// DrawMatchViewerNow picks the image by the clock and clears the playing flag at the end. Returns
// whether the viewer is still playing after this step.
bool ZPTrackerPalette::TickMatchViewer() {
  KWPalette* window = GetPalette();
  KWItem* item = window ? window->FindItem(kMatchViewerGadget) : nullptr;
  MatchViewerState* state = ViewerState(item);
  // Idle ticks end here, so a viewer that is not playing costs no redraw.
  if (!state || !state->playing || item->customFunc != &MatchViewerCustomFunc) return false;
  PushCurrentPaletteKW(window);
  UpdateGadgetKW(kMatchViewerGadget);
  PopCurrentPaletteKW();
  return state->playing;
}

// Builds one of two layouts: the strip when the view manager is in screen mode, otherwise the
// window with its two groups. Gadgets are placed relative to ones already added, so a gadget has
// to come after the one it refers to.
void ZPTrackerPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  Make_Options_Menu();
  ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
  if (views && views->GetScreenMode()) {
    BuildUI_ScreenMode();
    return;
  }
  // The returned state is dropped; the call is made for its side effect of filling headline_,
  // which the headline gadget below is created with.
  ComputeUIState();  // the headline's text
  const int32_t lineHeight = GetStyleMetricKW(kKWMetricCharHeight) + 2;
  // The tag carries a bare pointer into the string, so the string has to outlive the AddGadgetKW
  // call. That is why the name lists are kept in named locals and are not built inside the call.
  auto names = [](const std::string& text) {
    return std::array<TagItem, 2>{
        TagItem{kKWTagItemNames, reinterpret_cast<uintptr_t>(text.c_str())}, {TAG_DONE, 0}};
  };
  // The popups' and the slider's names stand on labels of their own to the left: the
  // standard gadgets show no label.
  auto label = [&](uint32_t id, int32_t place, int32_t reference, uint32_t textId) {
    AddGadgetKW(id, place, reference, kKWItemLabel, 2, textId, nullptr);
  };
  const TagItem titleTags[] = {
      {kKWTagWidth, 150},
      {kKWTagHeight, static_cast<uintptr_t>(lineHeight)},
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&SectionTitleCustomFunc)},
      {TAG_DONE, 0}};

  InitGroupKW();
  const TagItem headlineTags[] = {
      {kKWTagWidth, 159},
      {kKWTagHeight, static_cast<uintptr_t>(lineHeight)},
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&HeadlineCustomFunc)},
      {TAG_DONE, 0}};
  // The label alone would not show, because HeadlineCustomFunc draws the item's text; without the
  // assignment below it would draw the bracketed number.
  if (KWItem* headline = AddGadgetLabelKW(kGadHeadline, kKWPlaceLeftAlign, 0, kKWItemCustom, 4,
                                          headline_, headlineTags))
    headline->text = headline_;
  const TagItem menuTags[] = {{kKWTagWidth, 16}, {kKWTagHeight, 16}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kGadOptions, kKWPlaceRightOf, kGadHeadline, kKWItemButton, 1, "...", menuTags);
  AddGadgetKW(kGadTitleTracking, kKWPlaceBelow, kGadHeadline, kKWItemCustom, 4, 5692, titleTags);
  label(kGadTracksLabel, kKWPlaceBelow, kGadTitleTracking, 5680);
  const std::string tracks = AvailableTrackNames();
  const auto trackTags = names(tracks);
  AddGadgetKW(kGadTracks, kKWPlaceRightOf, kGadTracksLabel, kKWItemCycle, 4, 0, trackTags.data());
  AddGadgetKW(kGadNoTracking, kKWPlaceBelow, kGadTracksLabel, kKWItemCheck, 3, 5681, nullptr);
  AddGadgetKW(kGadPosition, kKWPlaceRightOf, kGadNoTracking, kKWItemCheck, 3, 5682, nullptr);
  AddGadgetKW(kGadScale, kKWPlaceBelow, kGadNoTracking, kKWItemCheck, 3, 5683, nullptr);
  AddGadgetKW(kGadRotation, kKWPlaceRightOf, kGadScale, kKWItemCheck, 3, 5684, nullptr);
  label(kGadApplyLabel, kKWPlaceBelow, kGadScale, 5685);
  const std::string applyNames = Text(5686, "Relative,Absolute");
  const auto applyTags = names(applyNames);
  AddGadgetKW(kGadApply, kKWPlaceRightOf, kGadApplyLabel, kKWItemCycle, 4, 0, applyTags.data());
  label(kGadLockLabel, kKWPlaceBelow, kGadApplyLabel, 5689);
  const std::string lockNames = Text(5690, "None,Y locked,X locked");
  const auto lockTags = names(lockNames);
  AddGadgetKW(kGadLock, kKWPlaceRightOf, kGadLockLabel, kKWItemCycle, 4, 0, lockTags.data());
  AddGadgetKW(kGadOption, kKWPlaceBelow, kGadLockLabel, kKWItemCheck, 5, 5691, nullptr);
  EndGroupKW(1, kKWPlaceLeftAlign, 0, nullptr, nullptr);

  InitGroupKW();
  AddGadgetKW(kGadTitleAnalysis, kKWPlaceLeftAlign, 0, kKWItemCustom, 4, 5693, titleTags);
  TransportButton(kGadOneBack, kKWPlaceBelow, kGadTitleAnalysis, kIconOneBack);
  TransportButton(kGadBackward, kKWPlaceRightOf, kGadOneBack, kIconBackward);
  // Each stop button is paired with the running button it is aligned to. Both are built, and
  // UpdateUI shows one of the two.
  TransportButton(kGadStopBackward, kKWPlaceLeftAlign, kGadBackward, kIconStop);
  TransportButton(kGadForward, kKWPlaceRightOf, kGadBackward, kIconForward);
  TransportButton(kGadStopForward, kKWPlaceLeftAlign, kGadForward, kIconStop);
  TransportButton(kGadOneForward, kKWPlaceRightOf, kGadForward, kIconOneForward);
  label(kGadRefModeLabel, kKWPlaceBelow, kGadOneBack, 5694);
  const std::string refNames = Text(5695, "Fixed,Adaptive");
  const auto refTags = names(refNames);
  AddGadgetKW(kGadRefMode, kKWPlaceRightOf, kGadRefModeLabel, kKWItemCycle, 4, 0, refTags.data());
  AddGadgetKW(kGadSetReference, kKWPlaceBelow, kGadRefModeLabel, kKWItemButton, 4, 5696, nullptr);
  AddToleranceSlider(kKWPlaceBelow, kGadSetReference, true);
  // In the window the viewer is built only while its flag is set, so switching it needs a rebuild,
  // which ToggleShowMatch does. It hangs below the tolerance label, which exists because the
  // slider was added with labelled set.
  if (GetFlags() & kFlagShowMatch) AddMatchViewer(kKWPlaceBelow, kGadToleranceLabel);
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, nullptr);
  // A fresh layout starts with the stop buttons hidden; UpdateUI brings one up when an analysis is
  // under way.
  ShowGadgetKW(kGadStopBackward, 0);
  ShowGadgetKW(kGadStopForward, 0);
  if (context_) context_->UpdateAvailable();
}

// Adds the slider and its percent readout, with or without a label to its left. Without the label,
// kGadTolerance itself sits at the given place, so later gadgets must refer to the slider and not
// to the missing label. The slider counts whole percent, while the tracker's tolerance is a
// fraction: HandleGadget divides by 100 and ComputeUIState multiplies.
void ZPTrackerPalette::AddToleranceSlider(int32_t place, int32_t reference, bool labelled) {
  const TagItem sliderTags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 100}, {TAG_DONE, 0}};
  int32_t at = reference;
  if (labelled) {
    AddGadgetKW(kGadToleranceLabel, place, reference, kKWItemLabel, 2, 5698, nullptr);
    AddGadgetKW(kGadTolerance, kKWPlaceRightOf, kGadToleranceLabel, kKWItemSlider, 3, 5698,
                sliderTags);
  } else {
    AddGadgetKW(kGadTolerance, place, at, kKWItemSlider, 3, 5698, sliderTags);
  }
  // The value in percent beside the slider.
  AddGadgetLabelKW(kGadTolerancePercent, kKWPlaceRightOf, kGadTolerance, kKWItemLabel, 1,
                   PercentText(0).c_str(), nullptr);
}

void ZPTrackerPalette::AddMatchViewer(int32_t place, int32_t reference) {
  const TagItem viewerTags[] = {
      {kKWTagWidth, 68},
      {kKWTagHeight, 68},
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&MatchViewerCustomFunc)},
      {kKWTagUser, reinterpret_cast<uintptr_t>(this)},
      {TAG_DONE, 0}};
  // Starting at the palette's frame lets the first draw show the right image before any UpdateUI
  // has run.
  if (KWItem* viewer = AddGadgetKW(kMatchViewerGadget, place, reference, kKWItemCustom, 1, 0,
                                   viewerTags))
    viewer->value = frame_;
}

// Builds the same controls as the window, and more, as seven titled groups. Gadgets with a
// counterpart in the window share its id, so UpdateUI and HandleGadget serve both layouts; the
// exceptions are the headline, which is a plain label here, and the apply choice, which is two
// radio buttons instead of a popup.
void ZPTrackerPalette::BuildUI_ScreenMode() {
  ComputeUIState();  // the headline's text
  // Sections side by side in the view manager's strip: each a titled column.
  int32_t sections = 0;
  // Adds a group's title and hands back its id as the reference for the first gadget beneath it.
  auto title = [&](uint32_t id, uint32_t textId) {
    AddGadgetKW(id, kKWPlaceLeftAlign, 0, kKWItemLabel, 4, textId, nullptr);
    return static_cast<int32_t>(id);
  };
  // Closes the open group. The groups are numbered 100 to 106 in the order they end; the first is
  // left-aligned and the others go to the right.
  auto end = [&]() {
    EndGroupKW(100 + sections, sections == 0 ? kKWPlaceLeftAlign : kKWPlaceRightOf,
               sections == 0 ? 0 : -1, nullptr, nullptr);
    ++sections;
  };
  // As in BuildUI, the tags point into the caller's string, which must stay alive until the gadget
  // has been added.
  auto names = [](const std::string& text) {
    return std::array<TagItem, 2>{
        TagItem{kKWTagItemNames, reinterpret_cast<uintptr_t>(text.c_str())}, {TAG_DONE, 0}};
  };

  InitGroupKW();
  int32_t above = title(51, 5675);
  AddGadgetLabelKW(kGadScreenHeadline, kKWPlaceBelow, above, kKWItemLabel, 4, headline_, nullptr);
  const std::string tracks = AvailableTrackNames();
  const auto trackTags = names(tracks);
  AddGadgetKW(kGadTracks, kKWPlaceBelow, kGadScreenHeadline, kKWItemCycle, 3, 0, trackTags.data());
  AddGadgetKW(kGadNoTracking, kKWPlaceBelow, kGadTracks, kKWItemCheck, 3, 5681, nullptr);
  AddGadgetKW(kGadPosition, kKWPlaceRightOf, kGadNoTracking, kKWItemCheck, 3, 5682, nullptr);
  AddGadgetKW(kGadScale, kKWPlaceBelow, kGadNoTracking, kKWItemCheck, 3, 5683, nullptr);
  AddGadgetKW(kGadRotation, kKWPlaceRightOf, kGadScale, kKWItemCheck, 3, 5684, nullptr);
  end();

  InitGroupKW();
  above = title(52, 5676);
  AddGadgetKW(kGadRelative, kKWPlaceBelow, above, kKWItemRadio, 3, 5687, nullptr);
  AddGadgetKW(kGadAbsolute, kKWPlaceRightOf, kGadRelative, kKWItemRadio, 3, 5688, nullptr);
  const std::string lockNames = Text(5690, "None,Y locked,X locked");
  const auto lockTags = names(lockNames);
  AddGadgetKW(kGadLock, kKWPlaceBelow, kGadRelative, kKWItemCycle, 3, 0, lockTags.data());
  AddGadgetKW(kGadOption, kKWPlaceBelow, kGadLock, kKWItemCheck, 3, 5691, nullptr);
  end();

  InitGroupKW();
  above = title(56, 5692);
  TransportButton(kGadOneBack, kKWPlaceBelow, above, kIconOneBack);
  TransportButton(kGadBackward, kKWPlaceRightOf, kGadOneBack, kIconBackward);
  TransportButton(kGadStopBackward, kKWPlaceLeftAlign, kGadBackward, kIconStop);
  TransportButton(kGadForward, kKWPlaceRightOf, kGadBackward, kIconForward);
  TransportButton(kGadStopForward, kKWPlaceLeftAlign, kGadForward, kIconStop);
  TransportButton(kGadOneForward, kKWPlaceRightOf, kGadForward, kIconOneForward);
  const std::string refNames = Text(5695, "Fixed,Adaptive");
  const auto refTags = names(refNames);
  AddGadgetKW(kGadRefMode, kKWPlaceBelow, kGadOneBack, kKWItemCycle, 3, 5694, refTags.data());
  AddGadgetKW(kGadSetReference, kKWPlaceRightOf, kGadRefMode, kKWItemButton, 3, 5696, nullptr);
  AddToleranceSlider(kKWPlaceBelow, kGadRefMode, false);
  AddGadgetKW(kGadRetry, kKWPlaceBelow, kGadTolerance, kKWItemCheck, 4, 5697, nullptr);
  end();

  InitGroupKW();
  above = title(53, 5677);
  AddGadgetKW(kGadShowPaths, kKWPlaceBelow, above, kKWItemCheck, 3, 5699, nullptr);
  AddGadgetKW(kGadShowBoxes, kKWPlaceBelow, kGadShowPaths, kKWItemCheck, 3, 5700, nullptr);
  AddGadgetKW(kGadShowCross, kKWPlaceBelow, kGadShowBoxes, kKWItemCheck, 3, 5701, nullptr);
  AddGadgetKW(kGadHideObjects, kKWPlaceBelow, kGadShowCross, kKWItemCheck, 3, 5702, nullptr);
  AddGadgetKW(kGadAutoPan, kKWPlaceBelow, kGadHideObjects, kKWItemCheck, 3, 5703, nullptr);
  const TagItem swatchTags[] = {
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ColorCustomFuncNew)}, {TAG_DONE, 0}};
  // The swatch reports its release, after its picker has run: the trackers take the colour.
  if (KWItem* swatch =
          AddGadgetKW(kSwatchGadget, kKWPlaceRightOf, kGadShowPaths, kKWItemCustom, 1, 0, swatchTags))
    swatch->flags |= kKWItemReportRelease;
  end();

  InitGroupKW();
  above = title(54, 5678);
  AddGadgetKW(kGadMagnifyModeTitle, kKWPlaceBelow, above, kKWItemLabel, 2, 5704, nullptr);
  const std::string modeNames = Text(5705, "None,Normal,Contrast,Edge");
  const auto modeTags = names(modeNames);
  AddGadgetKW(kGadMagnifyMode, kKWPlaceRightOf, kGadMagnifyModeTitle, kKWItemCycle, 2, 0,
              modeTags.data());
  AddGadgetKW(kGadMagnifyLevelTitle, kKWPlaceBelow, kGadMagnifyModeTitle, kKWItemLabel, 2, 5706,
              nullptr);
  // Choice 1 is 2x, so a choice is always one less than its magnification. UpdateUI subtracts 1
  // and HandleGadget adds it back; a translation has to keep these seven entries in order.
  const std::string levelNames = Text(5707, "2x,3x,4x,5x,6x,7x,8x");
  const auto levelTags = names(levelNames);
  AddGadgetKW(kGadMagnifyLevel, kKWPlaceRightOf, kGadMagnifyLevelTitle, kKWItemCycle, 2, 0,
              levelTags.data());
  end();

  InitGroupKW();
  above = title(55, 5679);
  AddGadgetKW(kGadClear, kKWPlaceBelow, above, kKWItemButton, 3, 5709, nullptr);
  AddGadgetKW(kGadReset, kKWPlaceRightOf, kGadClear, kKWItemButton, 3, 5710, nullptr);
  AddGadgetKW(kGadSelectAll, kKWPlaceBelow, kGadClear, kKWItemButton, 3, 5711, nullptr);
  AddGadgetKW(kGadSelectNone, kKWPlaceRightOf, kGadSelectAll, kKWItemButton, 3, 5712, nullptr);
  AddGadgetKW(kGadLoadFile, kKWPlaceBelow, kGadSelectAll, kKWItemButton, 3, 5713, nullptr);
  AddGadgetKW(kGadSaveFile, kKWPlaceRightOf, kGadLoadFile, kKWItemButton, 3, 5714, nullptr);
  end();

  InitGroupKW();
  above = title(57, 5708);
  AddGadgetKW(kGadShowMatch, kKWPlaceBelow, above, kKWItemCheck, 3, 5715, nullptr);
  AddMatchViewer(kKWPlaceBelow, kGadShowMatch);
  end();

  // Here the viewer always exists and is shown or hidden by the flag, so ToggleShowMatch can
  // switch it without a rebuild.
  ShowGadgetKW(kMatchViewerGadget, (GetFlags() & kFlagShowMatch) != 0);

  ShowGadgetKW(kGadStopBackward, 0);
  ShowGadgetKW(kGadStopForward, 0);
  if (context_) context_->UpdateAvailable();
}

// Joins the names of the available tracks, in list order, into the comma-separated form that a
// popup takes. UpdateUI asks for it again each time, since the tracks can change while the palette
// is open.
std::string ZPTrackerPalette::AvailableTrackNames() const {
  std::string names;
  if (!context_) return names;
  const List& list = context_->availableTracks;
  // The list ends at the address of its tail node, not at null; the null test also covers a list
  // whose head has no successor.
  for (const MinNode* n = list.lh_Head.ln_Succ; n && n != &list.lh_Tail; n = n->ln_Succ) {
    const char* name = static_cast<const Node*>(n)->ln_Name;
    if (!names.empty()) names += ',';
    // A comma inside a name would split it into two popup entries and shift the choices after it,
    // so it becomes a space: "Left,right" is listed as "Left right". A null name adds no
    // characters.
    for (const char* c = name ? name : ""; *c; ++c) names += *c == ',' ? ' ' : *c;
  }
  return names;
}

// Gathers what the gadgets should show from the context and its current tracker, without touching
// a gadget. It is not free of side effects: it stores the headline in headline_ for BuildUI and
// UpdateUI, and may create and delete an object to learn its name.
ZPTrackerPalette::UIState ZPTrackerPalette::ComputeUIState() {
  UIState s;
  const bool running = Is_Analyzing() != 0;
  // The stop button already gives way one step before the end: with end 20 and step 1 it is shown
  // at frame 18 but not at 19 or 20. The sign of the step then decides which of the two stops it
  // is.
  const bool stopShown = running && frame_ != endFrame_ && frame_ != endFrame_ - step_;
  s.stopBackward = stopShown && step_ < 0.0;
  s.stopForward = stopShown && step_ > 0.0;
  int32_t count = 0;
  if (context_)
    for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext()) ++count;
  s.hasTrackers = count > 0;
  if (context_) {
    s.noTrackingEnabled = context_->availableKinds != 0;
    s.noTrackingChecked = s.noTrackingEnabled && count == 0;
    // Bits 1, 2 and 4 stand for position, scale and rotation, in the order of their gadget ids.
    // What is available and what is tracked are separate masks, so a kind can be checked and
    // disabled at once.
    for (int32_t i = 0; i < 3; ++i) {
      const uint32_t bit = 1u << i;
      s.kindEnabled[i] = (context_->availableKinds & bit) != 0;
      s.kindChecked[i] = (context_->trackFlags & bit) != 0;
    }
    // The context's flag keeps the popup open while trackers exist.
    s.tracksEnabled = (context_->flags & ZPTrackerContext::kTracksPopupAlwaysEnabled) ||
                      (!List_Empty(&context_->availableTracks) && count == 0);
    s.tracksChoice = context_->ChosenAvailableTrack();
    if (context_->availableKinds == 0 || context_->availableCount < 1) {
      s.headline = Text(kStrNothingToTrack, "Nothing to track");
      RememberHeadline(s.headline);
    } else if (count == 0) {
      std::string name;
      // With no trackers yet, an object is made just to ask it for its name and is deleted right
      // after. When none can be made, the name stays empty and the headline still gives the count.
      if (ZPTrackerObject* object = context_->CreateNextObject(nullptr)) {
        char text[ZPTrackerObject::kNameSize] = {};
        object->GetName(text);
        // Forces a terminator at the end of the buffer, so a name that fills it cannot be read
        // past its end.
        text[sizeof text - 1] = 0;
        name = text;
        delete object;
      }
      s.headline = Headline(context_->availableCount, name);
      RememberHeadline(s.headline);
    } else if (ZPTracker* current = context_->currentTracker; current && current->object) {
      // What the current tracker moves, named in full: the user must know which point it is.
      char text[ZPTrackerObject::kNameSize] = {};
      current->object->GetName(text);
      text[sizeof text - 1] = 0;
      s.headline = text;
      RememberHeadline(s.headline);
    } else {
      // Trackers exist but none with an object is current, as after deselecting all; the last
      // headline stays on show.
      s.headline = headline_;
    }
  } else {
    s.headline = Text(kStrNothingToTrack, "Nothing to track");
    RememberHeadline(s.headline);
  }
  ZPTracker* current = context_ ? context_->currentTracker : nullptr;
  s.optionEnabled = context_ && context_->objectOptionSupport != 0 && current && current->object;
  s.trackerEnabled = current != nullptr;
  if (current) {
    // The axis locks concern position, so they are offered only when the position bit is among the
    // tracked kinds.
    s.lockEnabled = (context_->trackFlags & 0x1) != 0;
    s.refMode = current->GetRefType(frame_) == ZPTracker::kRefAdaptive ? 2 : 1;
    s.apply = current->absoluteApply ? 2 : 1;
    // The values follow the popup's order: none, Y locked, X locked. If both axes were fixed, X
    // would be the one shown.
    s.lock = current->fixedX ? 3 : current->fixedY ? 2 : 1;
    // Adding a half before the cast rounds to the nearest percent: 0.756 gives 76.1 and so 76.
    s.tolerance = static_cast<int32_t>(current->GetTolerance(frame_) * 100.0 + 0.5);
    s.option = current->object ? current->object->GetOption() : 0;
  }
  return s;
}

// Copies the text into the fixed array and cuts what does not fit. std::string::copy writes no
// terminator, so it is added afterwards, and one byte is kept free for it.
void ZPTrackerPalette::RememberHeadline(const std::string& text) {
  const size_t length = std::min(text.size(), sizeof headline_ - 1);
  text.copy(headline_, length);
  headline_[length] = 0;
}

// Brings the gadgets of whichever layout is open into line with the palette's state and does
// nothing without a window. The state is computed before any gadget is set, so headline_ is up to
// date when it is copied into the headline gadgets.
void ZPTrackerPalette::UpdateUI() {
  KWPalette* window = GetPalette();
  if (!window) return;
  // The periodic event drives the magnifier and the viewer's playback through EventHandler, so it
  // is requested here if it is not already at one tick.
  if (window->periodicTicks != 1) SetPeriodicEvent(1);
  const UIState s = ComputeUIState();
  // The gadget calls that follow act on the current palette. The push must be matched by the pop
  // near the end, so no early return may be added in between.
  PushCurrentPaletteKW(window);
  ShowGadgetKW(kGadBackward, !s.stopBackward);
  ShowGadgetKW(kGadStopBackward, s.stopBackward);
  ShowGadgetKW(kGadForward, !s.stopForward);
  ShowGadgetKW(kGadStopForward, s.stopForward);
  EnableGadgetKW(kGadNoTracking, s.noTrackingEnabled);
  SetGadgetStateKW(kGadNoTracking, s.noTrackingChecked);
  for (int32_t i = 0; i < 3; ++i) {
    EnableGadgetKW(kGadPosition + i, s.kindEnabled[i]);
    SetGadgetStateKW(kGadPosition + i, s.kindChecked[i]);
  }
  EnableGadgetKW(kGadTracks, s.tracksEnabled);
  const std::string tracks = AvailableTrackNames();
  // The names are replaced before the choice is set, because the choice counts entries of the new
  // list. A choice of 0 or less leaves the popup as it is.
  ModifyItemKW(kGadTracks, kKWTagItemNames, reinterpret_cast<uintptr_t>(tracks.c_str()));
  if (s.tracksChoice > 0) SetGadgetStateKW(kGadTracks, s.tracksChoice);
  SetGadgetTextKW(kGadHeadline, headline_);
  UpdateGadgetKW(kGadHeadline);
  EnableGadgetKW(kGadOption, s.optionEnabled);
  // The two stop buttons lie inside this run of ids but are skipped: being shown or hidden is all
  // the control they need.
  for (uint32_t id = kGadOneBack; id <= kGadApply; ++id)
    if (id != kGadStopBackward && id != kGadStopForward) EnableGadgetKW(id, s.trackerEnabled);
  EnableGadgetKW(kGadLock, s.trackerEnabled && s.lockEnabled);
  // Popups show their 1-based choice.
  SetGadgetStateKW(kGadRefMode, s.refMode);
  SetGadgetStateKW(kGadApply, s.apply);
  SetGadgetStateKW(kGadLock, s.lock);
  SetGadgetValueKW(kGadTolerance, s.tolerance);
  ShowPercent(s.tolerance);
  if (KWItem* viewer = FindItemKW(kMatchViewerGadget)) {
    // The viewer shows the palette frame's image, unless the user scrubs or plays it.
    const auto* state = static_cast<const MatchViewerState*>(viewer->customData);
    // Setting the value during a scrub would throw away the frame the user has dragged to.
    if (!state || (!state->scrubbing && !state->playing)) viewer->value = frame_;
    EnableGadgetKW(kMatchViewerGadget, s.trackerEnabled);
    UpdateGadgetKW(kMatchViewerGadget);
  }
  SetGadgetStateKW(kGadOption, s.option);
  // The screen layout's own gadgets (absent from the window: ignored there).
  SetGadgetTextKW(kGadScreenHeadline, headline_);
  for (uint32_t id = kGadRelative; id <= kGadAutoPan; ++id) EnableGadgetKW(id, s.trackerEnabled);
  SetGadgetStateKW(kGadRelative, s.trackerEnabled && s.apply == 1);
  SetGadgetStateKW(kGadAbsolute, s.trackerEnabled && s.apply == 2);
  const uint32_t flags = GetFlags();
  // Mirrors the palette's flags in their check boxes, so a flag changed elsewhere, as from the
  // menu, also appears here.
  for (auto [id, bit] : {std::pair{kGadRetry, kFlagRetryFromPrevious},
                         {kGadShowPaths, kFlagShowPaths},
                         {kGadShowBoxes, kFlagShowBoxes},
                         {kGadShowCross, kFlagShowCross},
                         {kGadHideObjects, kFlagHideObjects},
                         {kGadShowMatch, kFlagShowMatch},
                         {kGadAutoPan, kFlagAutoPan}})
    SetGadgetStateKW(id, (flags & bit) != 0);
  ZPTracker* current = context_ ? context_->currentTracker : nullptr;
  // Shows the current tracker's box colour, which goes by the tracker's number, or 0 when no
  // tracker is current.
  SetColorGadgetState(kSwatchGadget, current ? GetBoxColor(current->number) : 0u);
  const bool hasBitmap = current && context_->view && context_->view->GetDisplayBitmap();
  EnableGadgetKW(kGadMagnifyMode, hasBitmap);
  EnableGadgetKW(kGadMagnifyLevel, hasBitmap);
  // Modes count from 0 and popup choices from 1, so mode 0 is choice 1. The magnification below
  // goes the other way: 2x is choice 1.
  SetGadgetStateKW(kGadMagnifyMode, static_cast<int32_t>(GetMagnifyMode()) + 1);
  SetGadgetStateKW(kGadMagnifyLevel, GetMagnifyLevel() - 1);
  for (uint32_t id = kGadSelectAll; id <= kGadSaveFile; ++id) EnableGadgetKW(id, s.hasTrackers);
  PopCurrentPaletteKW();
  Set_Menu();
}

void ZPTrackerPalette::UpdateTrackerUI() { UpdateUI(); }

namespace {

// The value a gadget event carries; a popup's is its 1-based choice, as the palette's values
// count.
int32_t EventValue(KWPaletteEvent* event) {
  KWItem* item = event->item;
  PushCurrentPaletteKW(event->palette);
  int32_t value = 0;
  switch (item->kind) {
    case kKWItemSlider:
    case kKWItemInteger:
      value = static_cast<int32_t>(GetGadgetValueKW(item->id));
      break;
    default:
      value = GetGadgetStateKW(item->id);
      break;
  }
  PopCurrentPaletteKW();
  return value;
}

}  // namespace

// Takes the window's events and passes those it does not handle itself to the base class. A gadget
// or menu event first ends a running analysis and then goes to HandleGadget, which learns through
// wasRunning that there was one. Ending it first keeps the handlers from changing trackers in the
// middle of an analysis.
int32_t ZPTrackerPalette::EventHandler(KWPaletteEvent* event) {
  if (!event) return 0;
  switch (event->type) {
    case kKWPalAskClose:
      // The analysis is stopped before the base class deals with the closing, so it does not go on
      // behind a closing window.
      Stop_Analyzing();
      return ZPComponentPalette::EventHandler(event);
    case kKWPalPeriodic:
      TickMagnifier();
      TickMatchViewer();
      return 1;
    case kKWPalCleanUp:
      // The menu button goes with the window; BuildUI makes the menu again.
      DeleteOptionsMenu();
      return ZPComponentPalette::EventHandler(event);
    case kKWPalMenu: {
      // Has to be read before Stop_Analyzing, after which the answer would be lost.
      const bool wasRunning = Is_Analyzing() != 0;
      Stop_Analyzing();
      Abort();
      // A menu command goes the way of the options button, with the command number as the value;
      // that case passes it on to HandleMenuItem.
      return HandleGadget(kGadOptions, static_cast<int32_t>(event->command), 0, wasRunning);
    }
    case kKWPalGadget:
      break;
    default:
      return ZPComponentPalette::EventHandler(event);
  }
  if (!event->item) return 0;
  const uint32_t id = event->item->id;
  const int32_t value = EventValue(event);
  PushCurrentPaletteKW(event->palette);
  // "None" and the kinds exclude each other at once, before the trackers follow.
  if (value != 0 && id == kGadNoTracking)
    for (uint32_t other : {kGadPosition, kGadScale, kGadRotation}) SetGadgetStateKW(other, 0);
  else if (value != 0 && id >= kGadPosition && id <= kGadRotation)
    SetGadgetStateKW(kGadNoTracking, 0);
  if (id == kGadTolerance) ShowPercent(value);
  PopCurrentPaletteKW();
  // Read before the stop below. It lets a click on a transport button during an analysis merely
  // stop it instead of starting another.
  const bool wasRunning = Is_Analyzing() != 0;
  // A tolerance drag in progress keeps the analysis it will start at its end.
  const bool dragging = id == kGadTolerance && (event->reason & kKWReasonDrag) &&
                        !(event->reason & kKWReasonRelease);
  if (!dragging) {
    Stop_Analyzing();
    Abort();
  }
  return HandleGadget(id, value, event->reason, wasRunning);
}

// Carries out one gadget's action. The cases change trackers or flags and note in overlay and ui
// what needs refreshing, which is done once at the end. Returns 1 for a known id and 0 for an
// unknown one, which refreshes nothing.
int32_t ZPTrackerPalette::HandleGadget(uint32_t id, int32_t value, uint32_t reason,
                                       bool wasRunning) {
  // The frame is taken once, so the keys set on several trackers by one action all land on the
  // same frame.
  const double f = frame_;
  bool overlay = false;
  bool ui = false;
  auto eachSelected = [&](auto&& act) {
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* tracker = Next_Selected_Tracker(&it)) act(tracker);
  };
  auto flagToggle = [&](uint32_t bit) { SetFlags(GetFlags() ^ bit); };
  switch (id) {
    case kGadNoTracking:
      Delete_All_Trackers();
      ui = true;
      overlay = true;
      break;
    case kGadPosition:
    case kGadScale:
    case kGadRotation: {
      if (!context_) break;
      const uint32_t bit = 1u << (id - kGadPosition);
      // The last remaining kind cannot be switched off here: with trackFlags 1, a click on
      // position changes no tracker, and UpdateUI checks the box again. With trackFlags 3,
      // unchecking position goes on and leaves 2.
      if (context_->trackFlags == bit) {
        ui = true;
        break;
      }
      // The remembered tracker is forgotten before Create_Trackers changes the set of trackers.
      analysedTracker_ = nullptr;
      Create_Trackers(value ? context_->trackFlags | bit : context_->trackFlags & ~bit);
      overlay = ui = true;
      break;
    }
    case kGadOneBack:
      // If an analysis was running, EventHandler has already stopped it, and that is all this
      // click does.
      if (!wasRunning) TrackOneFrameBackward();
      break;
    case kGadBackward:
      if (!wasRunning) TrackBackward();
      ui = true;
      break;
    case kGadForward:
      if (!wasRunning) TrackForward();
      ui = true;
      break;
    case kGadOneForward:
      if (!wasRunning) TrackOneFrameForward();
      break;
    case kGadStopBackward:
    // The stopping has already happened in EventHandler; what is left is to bring the running
    // buttons back.
    case kGadStopForward:
      ui = true;
      break;
    case kGadRefMode:
      eachSelected([&](ZPTracker* t) {
        t->refType->SetValue(value, f, nullptr, 1, 0, static_cast<const char*>(nullptr));
        double x = t->GetRefX(f), y = t->GetRefY(f);
        double tx = 0.0, ty = 0.0;
        // The position tracked at this frame is preferred as the reference; where there is none,
        // the reference position already in force is kept.
        if (t->TrackedPosition(f, &tx, &ty)) x = tx, y = ty;
        // The current size and offset are written back as keys of the same frame, so the whole
        // reference is pinned where the mode changes and not just its position.
        for (auto [channel, v] : {std::pair<ZPChannel*, double>{t->refX.get(), x},
                                  {t->refY.get(), y},
                                  {t->refW.get(), t->GetRefWidth(f)},
                                  {t->refH.get(), t->GetRefHeight(f)},
                                  {t->refDX.get(), t->GetRefDX(f)},
                                  {t->refDY.get(), t->GetRefDY(f)}})
          channel->SetValue(v, f, nullptr, 1, 0, static_cast<const char*>(nullptr));
      });
      break;
    case kGadSetReference:
      // The backup has to come before the reference is moved, or undo would restore the new state.
      Backup_Selected_Trackers(kUndoReanchor);
      eachSelected([&](ZPTracker* t) { t->ReanchorReference(f); });
      overlay = true;
      break;
    case kGadTolerance: {
      // A slider drag is one undo entry and one analysis, at its end.
      const bool ends = !(reason & kKWReasonDrag) || (reason & kKWReasonRelease);
      // Over a drag the flag goes like this: the first step makes the backup and sets it, further
      // steps skip the backup, and the release clears it and analyses again. A plain click counts
      // as an end at once, so it gets its own backup and analysis.
      if (!dragBackedUp_) Backup_Selected_Trackers(kUndoTolerance);
      dragBackedUp_ = !ends;
      eachSelected([&](ZPTracker* t) {
        t->tolerance->SetValue(value / 100.0, f, nullptr, 1, 0, static_cast<const char*>(nullptr));
      });
      if (ends) RetrackAfterTolerance();
      break;
    }
    case kGadApply:
      eachSelected([&](ZPTracker* t) {
        t->absoluteApply = value == 2;
        Reapply_Track(t, -1.0, -1.0, 1);
      });
      break;
    case kGadRelative:
    case kGadAbsolute:
      eachSelected([&](ZPTracker* t) {
        t->absoluteApply = id == kGadAbsolute;
        Reapply_Track(t, -1.0, -1.0, 1);
      });
      break;
    case kGadLock:
      eachSelected([&](ZPTracker* t) {
        // Choice 3 fixes X, choice 2 fixes Y and choice 1 clears both, as ComputeUIState reads
        // them back. The track is then applied again so that the lock shows in the result.
        t->fixedX = value == 3;
        t->fixedY = value == 2;
        Reapply_Track(t, -1.0, -1.0, 1);
      });
      break;
    case kGadOption:
      eachSelected([&](ZPTracker* t) {
        if (t->object) t->object->SetOption(value);
      });
      SendAndProcessBits(0);
      break;
    case kGadTracks:
      if (context_) context_->SelectAvailableTrack(value);
      break;
    case kGadRetry:
      flagToggle(kFlagRetryFromPrevious);
      ui = true;
      break;
    case kGadShowPaths:
    case kGadShowCross:
      flagToggle(id == kGadShowPaths ? kFlagShowPaths : kFlagShowCross);
      overlay = ui = true;
      break;
    case kGadShowBoxes:
      flagToggle(kFlagShowBoxes);
      overlay = true;
      break;
    case kGadHideObjects:
      ToggleHideObjects();
      ui = true;
      break;
    case kGadClear:
    case kGadReset:
      ClearTracking(id == kGadReset);
      overlay = ui = true;
      break;
    case kGadShowMatch:
      ToggleShowMatch();
      ui = true;
      break;
    case kGadOptions:
      HandleMenuItem(value);
      Set_Menu();
      break;
    case kGadAutoPan:
      flagToggle(kFlagAutoPan);
      ui = true;
      break;
    case kGadMagnifyMode:
      // Turns the 1-based choice into a mode counted from 0; the limit keeps a state of 0 from
      // wrapping round in the unsigned cast.
      SetMagnifyMode(static_cast<uint32_t>(std::max(value - 1, 0)));
      break;
    case kGadMagnifyLevel:
      // Choice 1 becomes 2x and choice 7 becomes 8x; a value outside the list is held to that
      // range.
      SetMagnifyLevel(std::clamp(value + 1, 2, 8));
      break;
    case kGadSelectAll:
    case kGadSelectNone:
      if (!context_) break;
      SelectAllTrackers(id == kGadSelectAll);
      overlay = ui = true;
      break;
    case kSwatchGadget:
      TakeSwatchColor();
      overlay = ui = true;
      break;
    case kGadLoadFile: {
      const int32_t format = FormatCommand(false);
      overlay = format != 0;
      // Any result other than 0 redraws the overlay, but the gadgets are brought up to date for a
      // result of 1 alone.
      ui = format == 1;
      break;
    }
    case kGadSaveFile:
      FormatCommand(true);
      break;
    default:
      return 0;
  }
  // The overlay is redrawn after the action is complete, so it shows the final state of the
  // trackers.
  if (overlay && context_) Refresh_Overlay(context_->view);
  if (ui) UpdateUI();
  return 1;
}

// Flips the flag, passes it on to the selected trackers and then makes the viewer appear or
// vanish. Trackers that stop keeping match images free those they have. The trackers are dealt
// with first, so this part also happens when no window is open.
void ZPTrackerPalette::ToggleShowMatch() {
  SetFlags(GetFlags() ^ kFlagShowMatch);
  const bool on = (GetFlags() & kFlagShowMatch) != 0;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* t = Next_Selected_Tracker(&it)) {
    t->keepMatchImages = on;
    if (!on) t->FreeMatchImages();
  }
  KWPalette* window = GetPalette();
  if (!window) return;
  ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
  if (views && views->GetScreenMode()) {
    PushCurrentPaletteKW(window);
    ShowGadgetKW(kMatchViewerGadget, on);
    PopCurrentPaletteKW();
    return;
  }
  // The window takes its size from its gadgets: it is built again with or without the viewer.
  Hide(0);
  // The old window pointer is not used after Hide; GetPalette is asked again, and Show is called
  // only if the window is really gone.
  if (!GetPalette()) Show(1);
  // Without a user interface Show opens nothing: the window's records are built again as
  // they were opened.
  ZPHostServices* host = GetHostServicesZP();
  if (!GetPalette() && (!host || host->GetUserInterface() == 0)) DoFloater();
}

// Sets the selection of all trackers at once and keeps the current tracker in step: deselecting
// leaves none current, while selecting keeps the present one or, without one, takes the first in
// the list.
void ZPTrackerPalette::SelectAllTrackers(bool all) {
  if (!context_) return;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* t = Next_Tracker(&it)) t->selection = all;
  if (!all)
    context_->currentTracker = nullptr;
  else if (!context_->currentTracker && context_->trackers.GetHead())
    context_->currentTracker =
        static_cast<ZPTrackerNode*>(context_->trackers.GetHead())->tracker.get();
}

// Clears the tracking data of the selected trackers, or resets them fully when reset is true,
// after making one undo backup for all of them. The notification is sent once, after the last
// tracker.
void ZPTrackerPalette::ClearTracking(bool reset) {
  Backup_Selected_Trackers(kUndoClear);
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* t = Next_Selected_Tracker(&it)) {
    // The range of the old keys is read before they are erased, since afterwards nothing would
    // tell which frames the track had covered. Keys from 10 to 40 lead to a Reapply_Track over 10
    // to 40; a tracker without keys gets -1 and is not applied again.
    const ZPChannel::KeyframeList keys = t->shiftX->GetKeyframes();
    const double first = keys.IsEmpty() ? -1.0 : keys.GetHead()->frame;
    const double last = keys.IsEmpty() ? -1.0 : keys.GetTail()->frame;
    if (reset) {
      t->Reset();
    } else {
      // Clearing empties the measured shifts and their confidence but leaves the reference and
      // tolerance channels alone, so the same analysis can be run again.
      for (ZPChannel* c : {static_cast<ZPChannel*>(t->shiftX.get()),
                           static_cast<ZPChannel*>(t->shiftY.get()),
                           static_cast<ZPChannel*>(t->confidence.get())})
        c->ResetToDefault(false, false);
      // The marker for the first shift key goes back to -1, as the keys it could refer to have
      // just been removed.
      t->firstShiftKeyFrame = -1.0;
      t->FreeMatchImages();
    }
    if (first >= 0.0) Reapply_Track(t, first, last, 0);
  }
  SendAndProcessBits(kNotifyObjectsChanged);
}
