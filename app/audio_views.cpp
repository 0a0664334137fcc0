/*
 * Answers the soundtrack's questions about the viewer by asking the view manager, the view's
 * player, the time manager and the timeline anew at each call, with no state kept here.
 */
#include "app/audio_views.h"

#include "core/services.h"
#include "document/route_desc.h"
#include "timeline/timeline_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_player.h"

ZPOperator* ZPAppAudioViews::ViewOperator(ZPView* view) {
  return view ? view->GetDisplayOperator(nullptr) : nullptr;
}

int32_t ZPAppAudioViews::IsCurrentView(ZPView* view) {
  ZPViewManager* views = ViewManagerZP();
  return views && view && views->GetCurrentView() == view ? 1 : 0;
}

KWTimeValue ZPAppAudioViews::LocalTimeToGlobal(ZPView* /*view*/, const KWTimeValue& local) {
  ZPTimeManager* time = TimeManagerZP();
  return time ? time->ConvertLocalTimeToGlobal(local) : local;
}

// Both outputs are written only on success, so test the returned view before reading them.
ZPView* ZPAppAudioViews::CurrentPlayback(KWTimeValue* local, int32_t* plays) {
  ZPViewManager* views = ViewManagerZP();
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  if (!view || !view->GetDisplayOperator(nullptr)) return nullptr;
  ZPViewPlayer* player = view->GetPlayer();
  if (!player) return nullptr;
  // The route's rate wins over the player's; the latter serves only a view without a route.
  const double rate = view->GetRoute() ? view->GetRoute()->GetFrameRate() : player->GetFrameRate();
  if (local) *local = {player->GetPlayFrame(), rate};
  if (plays) *plays = player->IsPlaying();
  return view;
}

void ZPAppAudioViews::RedrawTimeline() { ::RedrawTimeline(TimelineZP()); }
