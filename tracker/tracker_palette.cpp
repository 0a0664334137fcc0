/*
 * Keeps the palette attached to one tracker context at a time and manages the trackers in it:
 * making them for the requested track kinds, deleting them, handing them out by iterator or
 * cookie, and writing their channels to undo. A context arrives through Set_Context or, in
 * Notification, from the primary tool of the current view. The methods share context_,
 * analysedTracker_, iterator_ and pathTracker_, so code that frees a tracker or lets go of a
 * context must clear the pointers to it as well. SendAndProcess has the notifications processed
 * before it returns, and that may replace context_. Code that goes on with the context afterwards
 * therefore tests it again.
 */
#include "tracker/tracker_palette.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/route_desc.h"
#include "platform/kw/number_text.h"
#include "platform/kw/rect.h"
#include "platform/kw/strings.h"
#include "render/process_manager.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracking_control.h"
#include "viewer/overlay.h"
#include "viewer/overlay_manager.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrTrackerName = 5672;
// Format string for a tracker's name; TrackerName puts the number in.
constexpr uint32_t kStrTrackerNumber = 5654;

// Notification bits the palette sends and reacts to.
constexpr uint32_t kNotifyTimeBits = 0x30000;
constexpr uint32_t kNotifyObjectsChanged = 0x40000;
constexpr uint32_t kNotifyChannelValues = 0x80000;
// Also one of the bits in kNotifyStructureToolState (0x2500000 = 0x2000000 | 0x400000 | 0x100000),
// so a structure change sent from here matches that mask in Notification too.
constexpr uint32_t kNotifyStructure = 0x100000;
constexpr uint32_t kNotifyOverlaysOrTool = 0x600000;
constexpr uint32_t kNotifyStructureToolState = 0x2500000;

// Pairs the word for each flag in the data base with its bit; the null entry ends the table.
const ZPDataBaseWord kFlagsWords[] = {
    {"TrackerShowBoxes", ZPTrackerPalette::kFlagShowBoxes},
    {"TrackerShowPaths", ZPTrackerPalette::kFlagShowPaths},
    {"TrackerShowCross", ZPTrackerPalette::kFlagShowCross},
    {"TrackerShowMatch", ZPTrackerPalette::kFlagShowMatch},
    {"TrackerHideObjects", ZPTrackerPalette::kFlagHideObjects},
    {"AutoPan", ZPTrackerPalette::kFlagAutoPan},
    {nullptr, 0},
};

// The constructor passes 1, "Normal", as the default.
const ZPDataBaseWord kMagnifyModeWords[] = {
    {"None", 0}, {"Normal", 1}, {"Contrast", 2}, {"Edge", 3}, {nullptr, 0},
};

// The class of a set of track kinds: 0 none, 1 position only, 2 pairs (scale or rotation).
int32_t KindClass(uint32_t kinds) {
  // Scale and rotation are tested first because they need a pair even when position is tracked as
  // well: position with scale gives 2, position alone 1. Create_Trackers also uses the result as
  // the number of trackers to make per object.
  if (kinds & (ZPTrackerContext::kTrackScale | ZPTrackerContext::kTrackRotation)) return 2;
  return (kinds & ZPTrackerContext::kTrackPosition) ? 1 : 0;
}

// Unchecked downcast: valid only for nodes of a context's trackers list, which holds ZPTrackerNode
// objects. The objects list holds another type.
ZPTrackerNode* AsNode(::KWCMinNode* n) { return static_cast<ZPTrackerNode*>(n); }

// Null without host services, so callers test the result before using it.
ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }

// String 5654 with the number in place of its "%d"; the text comes from a locale file, so it
// is never used as a printf format.
std::string TrackerName(int32_t number) {
  const char* text = GetStringKW(static_cast<int32_t>(kStrTrackerNumber));
  std::string name = text && *text ? text : "Tracker %d";
  const std::string digits = kw::FormatInt(number);
  // Only the first "%d" is replaced. A text without one gets the number at its end, so "Track" and
  // 3 give "Track 3" and the names stay distinct.
  if (const size_t at = name.find("%d"); at != std::string::npos)
    name.replace(at, 2, digits);
  else
    name += " " + digits;
  return name;
}

}  // namespace

ZPTrackerPalette::ZPTrackerPalette()
    : ZPComponentPalette(nullptr, kStrTrackerName, kNotifyPriorityTreeList) {
  options_ |= 0x2 | 0x100;
  // Each colour pointer starts at the palette's own white, so GetBoxColor has something to read
  // when there is no application data base and the constructor returns early.
  for (int32_t i = 0; i < kBoxColors; ++i) {
    ownBoxColors_[i] = KWLONGCOLOR(0xFFFFFF);
    boxColors_[i] = &ownBoxColors_[i];
  }
  if (ZPFoldEntryList* tree = GetHostServicesZP() ? RootListZP() : nullptr)
    tree->GetChangingHook().AttachObserver(&treeObserver_);
  ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase();
  if (!dataBase) return;
  const ZPClassID id = ClassID();
  const uint32_t owner = SuperClassID();
  magnifyLevel_ = dataBase->FindOrAddEntry<long>(owner, &id, ClassName(), "MagnifyLevel", 4);
  flags_ = dataBase->FindOrAddEntry<unsigned long>(owner, &id, ClassName(), "Flags",
                                                   kDefaultFlags, kZPEntryFlagNames, kFlagsWords);
  magnifyMode_ = dataBase->FindOrAddEntry<unsigned long>(owner, &id, ClassName(), "MagnifyMode",
                                                         1, kZPEntryEnumName, kMagnifyModeWords);
  loadDirectory_ =
      dataBase->FindOrAddEntry<char[kDirectorySize]>(owner, &id, ClassName(), "LoadDirectory", "");
  saveDirectory_ =
      dataBase->FindOrAddEntry<char[kDirectorySize]>(owner, &id, ClassName(), "SaveDirectory", "");
  // Keys count from 1 ("BoxColor1" for slot 0), like the tracker numbers that GetBoxColor takes.
  // From here on the slot points to the data base entry instead of the palette's own colour.
  for (int32_t i = 0; i < kBoxColors; ++i) {
    const std::string key = "BoxColor" + kw::FormatInt(i + 1);
    boxColors_[i] = dataBase->FindOrAddEntry<KWLONGCOLOR>(owner, &id, ClassName(), key.c_str(),
                                                          KWLONGCOLOR(0xFFFFFF));
  }
}

ZPTrackerPalette::~ZPTrackerPalette() {
  DeleteOptionsMenu();
  // A queued or rendering request may still report; it must find no palette.
  KWCShdPtr<TrackerInstruction> pending = std::move(pending_);
  // The request has already been moved out of pending_, so code reached from the cancel below
  // finds no pending request in the palette. ForgetPalette comes before the cancel for the same
  // reason: a report made while cancelling must not reach an object being destroyed.
  if (pending) {
    pending->ForgetPalette();
    if (ZPProcessManager* manager = ZPProcessManager::GetManager())
      if (pending->IsBeingProcessed()) manager->CancelAsyncInstruction(pending);
  }
}

ZPClassID ZPTrackerPalette::ClassID() const {
  // The constructor files the palette's settings under this id, so stored values are found again
  // only while it stays the same.
  static const ZPClassID id(0x28434C1B, 0x0DEC231D);
  return id;
}

const char* ZPTrackerPalette::GetName() const {
  const char* name = KWCPalette::GetName();
  return name && *name ? name : "Tracker";
}

uint32_t ZPTrackerPalette::GetBoxColor(int32_t number) const {
  // Numbers start at 1 and wrap around the available colours. The remainder of a negative value is
  // negative in C++, hence the second addition and modulo: number 0 gives -1, then kBoxColors - 1,
  // the last slot, rather than an index before the array.
  const int32_t slot = ((number - 1) % kBoxColors + kBoxColors) % kBoxColors;
  return static_cast<uint32_t>(*boxColors_[slot]);
}

// Sends and then processes the queue at once, so handlers run inside this call. A caller must
// expect context_ to be different or null afterwards and should keep no tracker pointer across it
// without checking.
void ZPTrackerPalette::SendAndProcess(uint32_t bits) {
  ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr;
  if (!notes) return;
  notes->SendNotification(nullptr, bits);
  notes->ProcessNotifications();
}

int32_t ZPTrackerPalette::Is_Analyzing() {
  return context_ && (context_->Flags() & ZPTrackerContext::kAnalysing) ? 1 : 0;
}



// ---- Contexts ----

void ZPTrackerPalette::Set_Context(ZPTrackerContext* context, double frame) {
  // While the attached context has track kinds set, another context is refused. A null one still
  // gets through, so the palette can always be detached this way.
  if (context && context_ && context_->TrackFlags() != 0) return;
  if (context == context_) return;
  context_ = context;
  frame_ = ZPTracker::SnapFrame(frame);
  if (!context) return;
  ZPToolManager* tools = ZPToolManager::GetManager();
  context->primaryTool = tools ? tools->GetPrimaryTool() : nullptr;
  context->UpdateAvailable();
}

// For a context that is going away: drops each pointer into it without touching its trackers, view
// or overlay. LeaveContext is the counterpart for a context that lives on. A context other than
// the attached one is ignored.
void ZPTrackerPalette::DetachDestroyedContext(ZPTrackerContext* context) {
  if (context != context_) return;
  // Its trackers are gone with it: nothing here may point into them any more.
  analysedTracker_ = nullptr;
  iterator_ = nullptr;
  pathTracker_ = nullptr;
  // The instruction is reset while context_ is still set, before the pointer is cleared.
  ResetInstruction();
  context_ = nullptr;
  frame_ = 0.0;
}

// Lets go of a context that continues to exist with its trackers. Analysis is stopped first, while
// context_ and the tracker pointers are still in place, and the view is read before context_ is
// cleared because the overlay has to be removed from it.
void ZPTrackerPalette::LeaveContext() {
  Stop_Analyzing();
  ZPView* view = context_ ? context_->GetView() : nullptr;
  ZPViewManager* views = Views();
  if (overlay_) {
    // Erased from the view it was drawn over, unless that view went and took it along.
    if (view && views && views->ViewExists(view)) {
      // Clearing must come before the delete, and the manager's update after it, so that the view
      // is redrawn without the boxes.
      overlay_->Clear();
      delete overlay_;
      view->GetOverlayManager().Update();
    }
    overlay_ = nullptr;
  }
  analysedTracker_ = nullptr;
  iterator_ = nullptr;
  pathTracker_ = nullptr;
  context_ = nullptr;
}

// Runs while the folder tree is about to change. The context is detached if its root folder, the
// folder of one of its trackers or its source operator is among the entries going, since each of
// these would leave it pointing at something deleted.
void ZPTrackerPalette::TreeChanging(KWCHook* /*hook*/) {
  const ZPFoldEntryList* tree = GetHostServicesZP() ? RootListZP() : nullptr;
  if (!tree || !context_) return;
  bool goes = tree->IsGoing(static_cast<ChannelHeader*>(context_->GetRootFolder()));
  for (::KWCMinNode* n = context_->trackers.GetHead(); n && !goes; n = n->GetNext())
    if (ZPChannelFolder* folder = AsNode(n)->tracker->GetFolder())
      goes = tree->IsGoing(static_cast<ChannelHeader*>(folder));
  double offset = 0.0;
  if (!goes) goes = tree->IsGoing(context_->GetSourceOperator(&offset));
  if (goes) DetachDestroyedContext(context_);
}

void ZPTrackerPalette::Update_State() {
  if (context_) context_->UpdateAvailable();
}

void ZPTrackerPalette::Set_Frame(double frame) {
  // The incoming frame is compared unsnapped, but the stored one is snapped. The controls are
  // refreshed below even if the frame is the same, as long as there is a current tracker.
  if (frame != frame_) frame_ = ZPTracker::SnapFrame(frame);
  if (context_ && context_->currentTracker) UpdateTrackerUI();
}

void ZPTrackerPalette::Set_Available_Tracks(uint32_t kinds, int32_t count, int32_t objectOption,
                                            void* list) {
  if (context_) {
    if (list) {
      // The old names are freed before the new ones are copied in. A null list leaves the existing
      // names alone, which is how Notification resets only the kinds and counts.
      while (MinNode* n = RemHead(&context_->availableTracks))
        delete static_cast<ZPAvailableTrack*>(n);
      List* names = static_cast<List*>(list);
      // Exec-style list: the closing node has no successor, so the walk stops at ln_Succ being
      // null, before treating that node as an entry. An empty list gives no pass at all.
      for (MinNode* n = names->lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
        auto* entry = static_cast<ZPAvailableTrack*>(n);
        // New entries are made from text and route, so the nodes of the passed list are not moved
        // and remain the caller's.
        AddTail(&context_->availableTracks,
                new ZPAvailableTrack(entry->text, entry->route));
      }
    }
    // Once track kinds are set, what is on offer is frozen; changing it then would no longer match
    // the trackers already made. A negative count is stored as 0, since the field is unsigned.
    if (context_->TrackFlags() == 0) {
      context_->availableKinds = kinds;
      context_->availableCount = static_cast<uint32_t>(std::max(count, 0));
      context_->objectOptionSupport = static_cast<uint32_t>(objectOption);
    }
  }
  UpdateTrackerUI();
}

// Enumerates the trackers: a null *object starts at the first, otherwise the cookie tells where to
// go on. The cookie is the node's index plus 1, so index 0 becomes 1 and a null cookie never
// stands for a tracker. At the end both outputs are null and the result is 0. Delete_Tracker takes
// the same cookie.
int32_t ZPTrackerPalette::GetNextTrackerInfo(ZPTrackerObject** object, void** cookie) {
  if (!object || !cookie) return 0;
  ::KWCMinNode* n = nullptr;
  if (context_) {
    n = context_->trackers.GetHead();
    if (*object) {
      // Looked up by index rather than by a stored pointer, so a cookie whose tracker was deleted
      // in the meantime finds nothing and ends the enumeration.
      const intptr_t after = reinterpret_cast<intptr_t>(*cookie) - 1;
      while (n && AsNode(n)->index != after) n = n->GetNext();
      if (n) n = n->GetNext();
    }
  }
  if (!n) {
    *object = nullptr;
    *cookie = nullptr;
    return 0;
  }
  *object = AsNode(n)->tracker->object;
  *cookie = reinterpret_cast<void*>(static_cast<intptr_t>(AsNode(n)->index) + 1);
  return 1;
}

int32_t ZPTrackerPalette::GetEnableState(ChannelHeader* folder) {
  // The tag tells what channelThing points to; the cast below is valid only after this test.
  if (!folder || folder->channelThingTag != ZPTracker::kChannelThingTag) return 0;
  auto* tracker = static_cast<ZPTracker*>(folder->channelThing);
  return tracker ? tracker->active : 0;
}

void ZPTrackerPalette::SetEnableState(ChannelHeader* folder, int32_t state) {
  if (!folder || folder->channelThingTag != ZPTracker::kChannelThingTag) return;
  auto* tracker = static_cast<ZPTracker*>(folder->channelThing);
  if (!tracker) return;
  tracker->active = state;
  // A tracker that is off must not stay selected, or the loops over selected trackers would still
  // take it in. Turning it on again does not select it.
  if (!state) tracker->selection = 0;
  // Rebuilt and shown: a box turned off must leave the view now, not at the next redraw.
  Refresh_Overlay(context_ ? context_->GetView() : nullptr);
}

// Start with a null iterator. It is null again after the last tracker, so a caller must stop at
// the first null result: one more call would begin from the front. The node held by the iterator
// must not be freed between calls.
ZPTracker* ZPTrackerPalette::Next_Tracker(ZPTrackerNode** iterator) {
  if (!iterator || !context_) return nullptr;
  ::KWCMinNode* n = *iterator ? (*iterator)->GetNext() : context_->trackers.GetHead();
  *iterator = n ? AsNode(n) : nullptr;
  return n ? AsNode(n)->tracker.get() : nullptr;
}

ZPTracker* ZPTrackerPalette::Next_Selected_Tracker(ZPTrackerNode** iterator) {
  while (ZPTracker* tracker = Next_Tracker(iterator))
    if (tracker->selection) return tracker;
  return nullptr;
}

// ---- The tracker set ----

void ZPTrackerPalette::FreeTrackerNode(ZPTrackerNode* node) {
  // Clears the partner link and the palette's and context's pointers to this tracker before
  // deleting it. Needs context_ to be set and the node to be in its list. The target object is
  // left alone, since a partner may share it.
  ZPTracker* tracker = node->tracker.get();
  if (tracker) {
    if (tracker->partner) tracker->partner->partner = nullptr;
    tracker->partner = nullptr;
    if (analysedTracker_ == tracker) analysedTracker_ = nullptr;
    if (pathTracker_ == tracker) pathTracker_ = nullptr;
    if (context_ && context_->currentTracker == tracker) context_->currentTracker = nullptr;
  }
  if (iterator_ == node) iterator_ = nullptr;
  context_->trackers.Remove(node);
  delete node;
}

// Makes index and number follow list order again: the first node gets index 0 and number 1, the
// second 1 and 2. Cookies handed out earlier may then name other trackers.
void ZPTrackerPalette::Renumber(ZPTrackerContext* context) {
  int32_t n = 0;
  for (::KWCMinNode* node = context->trackers.GetHead(); node; node = node->GetNext()) {
    ZPTracker* tracker = AsNode(node)->tracker.get();
    AsNode(node)->index = n++;
    tracker->number = n;
    // Names are cut to 31 characters, including those with a long localised text.
    tracker->name = TrackerName(n).substr(0, 31);
  }
}

// Deletes the tracker named by a cookie from GetNextTrackerInfo; an unknown cookie does nothing.
// The remaining nodes keep their index, so other cookies stay valid.
void ZPTrackerPalette::Delete_Tracker(void* cookie) {
  if (!context_) return;
  const intptr_t index = reinterpret_cast<intptr_t>(cookie) - 1;
  ZPTrackerNode* node = nullptr;
  for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext())
    if (AsNode(n)->index == index) node = AsNode(n);
  if (!node) return;
  // Read before the node is freed, because the tracker goes with it.
  ZPTrackerObject* object = node->tracker ? node->tracker->object : nullptr;
  FreeTrackerNode(node);
  if (object) {
    // The two trackers of a pair share one object, so it may be deleted only when no remaining
    // tracker refers to it.
    bool used = false;
    for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext())
      used = used || AsNode(n)->tracker->object == object;
    if (!used) delete object;  // unlinks itself from the target-object list
  }
  if (context_->trackers.IsEmpty()) {
    // With no kinds set, Set_Context may attach another context again and Set_Available_Tracks may
    // change what is on offer.
    context_->trackFlags = 0;
    context_->currentTracker = nullptr;
    analysedTracker_ = nullptr;
  }
  SendAndProcess(kNotifyStructure);
  // A notification may have detached the context.
  if (context_) {
    context_->UpdateAvailable();
    UpdateOverlay(context_->GetView());
  }
}

void ZPTrackerPalette::Delete_All_Trackers() {
  if (!context_ || context_->trackers.IsEmpty()) return;
  // Kept to notice whether processing the notification below replaced the context; if so, the rest
  // must not run on the new one.
  ZPTrackerContext* context = context_;
  // Objects hidden for tracking get their initial visibility back while they still exist; after
  // the deletes below nothing would remember it.
  if (context->Flags() & ZPTrackerContext::kObjectsHidden) {
    for (::KWCMinNode* n = context->trackers.GetHead(); n; n = n->GetNext())
      if (ZPTrackerObject* object = AsNode(n)->tracker->object)
        object->SetHidden(object->InitiallyHidden());
    SendAndProcess(kNotifyObjectsChanged);
    if (context != context_) return;
    context->flags &= ~ZPTrackerContext::kObjectsHidden;
  }
  while (::KWCMinNode* n = context->trackers.GetHead()) FreeTrackerNode(AsNode(n));
  while (::KWCMinNode* n = context->objects.RemHead()) delete static_cast<ZPTrackerObject*>(n);
  context->trackFlags = 0;
  context->currentTracker = nullptr;
  analysedTracker_ = nullptr;
  SendAndProcess(kNotifyStructure);
  if (context_) {
    context_->UpdateAvailable();
    UpdateOverlay(context_->GetView());
  }
}

// Brings the tracker set from its present class to that of the requested kinds. From 0 trackers
// are made for each object, from 1 to 2 each gets a partner, from 2 to 1 the partners go, and to 0
// everything is deleted. Within the same class only the kinds change: going from scale to rotation
// keeps both trackers of a pair. Returns 0 only if there is no context.
int32_t ZPTrackerPalette::Create_Trackers(uint32_t kinds) {
  ZPTrackerContext* context = context_;
  if (!context) return 0;
  const int32_t oldClass = KindClass(context->TrackFlags());
  // First trackers for this context: its view is brought to the front and the boxes are turned on
  // so that they can be seen. Activating a view may change context_, hence the local pointer used
  // from here on.
  if (oldClass == 0) {
    ZPViewManager* views = Views();
    if (views && context->GetView() && views->GetCurrentView() != context->GetView() &&
        views->ViewExists(context->GetView()))
      views->ActivateView(context->GetView(), 1, 0, false, false);
    SetFlags(GetFlags() | kFlagShowBoxes);
  }
  const int32_t newClass = KindClass(kinds);
  if (newClass == oldClass) {
    context->trackFlags = kinds;
    // The new kinds may involve values of the object that were not hidden under the old ones.
    if (context->Flags() & ZPTrackerContext::kObjectsHidden) HideSelectedObjects(context);
    return 1;
  }
  // The current tracker may be among those freed below; SelectFirstTracker chooses one again at
  // the end.
  context->currentTracker = nullptr;
  if (newClass == 0) {
    Delete_All_Trackers();
    return 1;
  }
  // Targets are made once and kept while the context has them. Each call gets the previous object
  // to find the next, and the initial visibility is noted before tracking can hide anything.
  if (context->objects.IsEmpty()) {
    ZPTrackerObject* previous = nullptr;
    while (ZPTrackerObject* object = context->CreateNextObject(previous)) {
      object->SetInitiallyHidden(object->IsHidden());
      context->objects.AddTail(object);
      previous = object;
    }
  }
  if (newClass < oldClass) {
    // The second tracker of each pair goes.
    ::KWCMinNode* n = context->trackers.GetHead();
    // Relies on partners being neighbours: from A1 A2 B1 B2 the walk starts at A2 and steps two at
    // a time, freeing A2 and B2. The successor is fetched before the free.
    n = n ? n->GetNext() : nullptr;
    while (n) {
      ::KWCMinNode* next = n->GetNext();
      FreeTrackerNode(AsNode(n));
      n = next ? next->GetNext() : nullptr;
    }
  }

  KWRectT<long> source{};
  GetSourceSize(frame_, &source);
  // Start positions keep ten pixels from the border. For a source at 0 with width 1920, left is 10
  // and right is 10 + 1900 - 1 = 1909, ten short of the last pixel, 1919.
  const double left = static_cast<double>(source.left) + 10.0;
  const double top = static_cast<double>(source.top) + 10.0;
  const double right = left + static_cast<double>(source.width - 20) - 1.0;
  const double bottom = top + static_cast<double>(source.height - 20) - 1.0;
  // std::clamp requires its lower bound not to exceed the upper. A source 20 pixels wide gives
  // right = 9 below left = 10, so narrow or empty sources use left directly.
  const auto clampX = [&](double x) { return right < left ? left : std::clamp(x, left, right); };
  const auto clampY = [&](double y) { return bottom < top ? top : std::clamp(y, top, bottom); };
  const bool keepMatch = (GetFlags() & kFlagShowMatch) != 0;

  if (oldClass != 0 && newClass > oldClass) {
    int32_t count = 0;
    for (::KWCMinNode* n = context->trackers.GetHead(); n; n = n->GetNext()) ++count;
    for (::KWCMinNode* n = context->trackers.GetHead(); n; n = n->GetNext()) {
      ZPTracker* existing = AsNode(n)->tracker.get();
      // The partner starts one box width to the right, or to the left if that leaves the allowed
      // range. With right = 1909, a box at 1900 and a width of 50, 1950 is too far, so it goes to
      // 1850. The rows below do the same with the height.
      double x = existing->GetRefX(frame_) + existing->GetRefWidth(frame_);
      if (x < left || x > right) x = clampX(existing->GetRefX(frame_) - existing->GetRefWidth(frame_));
      double y = existing->GetRefY(frame_) + existing->GetRefHeight(frame_);
      if (y < top || y > bottom) y = clampY(existing->GetRefY(frame_) - existing->GetRefHeight(frame_));
      auto node = std::make_unique<ZPTrackerNode>();
      node->tracker =
          std::make_unique<ZPTracker>(++count, frame_, existing->object, x, y, nullptr);
      ZPTracker* added = node->tracker.get();
      std::copy(std::begin(existing->objectTransform), std::end(existing->objectTransform),
                std::begin(added->objectTransform));
      added->keepMatchImages = keepMatch ? 1 : 0;
      // Places the new folder directly after the existing tracker's, so the tree shows the pair
      // together as the list does.
      if (ZPChannelFolder* parent = existing->GetFolder()->GetParent())
        parent->InsertChannel(*added->GetFolder(), ChannelHeader::InsertAfterReference,
                              existing->GetFolder());
      added->partner = existing;
      existing->partner = added;
      ZPTrackerNode* raw = node.release();
      // Inserted behind its partner, which keeps pairs adjacent for the removal above. Moving n to
      // the new node makes the loop go on with the next existing tracker instead of giving the new
      // one a partner too.
      context->trackers.Insert(raw, n);
      n = raw;
    }
  } else if (oldClass == 0) {
    ZPChannelFolder* root = context->GetRootFolder();
    ZPView* view = context->GetView();
    int32_t count = 0;
    for (::KWCMinNode* o = context->objects.GetHead(); o; o = o->GetNext()) {
      auto* object = static_cast<ZPTrackerObject*>(o);
      ZPTracker* first = nullptr;
      // newClass is 1 or 2 here, so this makes one tracker or a pair for the object.
      for (int32_t k = 0; k < newClass; ++k) {
        double transform[5] = {0.0, 0.0, 1.0, 1.0, 0.0};
        object->GetTransform(frame_, &transform[0], &transform[1], &transform[2], &transform[3],
                             &transform[4]);
        double x = transform[0];
        double y = transform[1];
        if (view) context->ObjectToTracker(object, frame_, &x, &y);
        x = clampX(x);
        y = clampY(y);
        auto node = std::make_unique<ZPTrackerNode>();
        // Index counts from 0 and number from 1: the first tracker gets index 0, then ++count
        // gives it number 1.
        node->index = count;
        node->tracker = std::make_unique<ZPTracker>(++count, frame_, object, x, y, root);
        ZPTracker* tracker = node->tracker.get();
        // Must precede the offset below, which uses the box's width and height after fitting.
        FitBoxToView(tracker);
        // The second tracker of a pair is moved by one box size in both directions, so that the
        // two boxes do not lie on top of each other.
        if (k == 1) {
          const double px = tracker->GetRefWidth(frame_) + x;
          const double py = tracker->GetRefHeight(frame_) + y;
          tracker->refX->SetValue(px, frame_, nullptr, 1, 0, static_cast<const char*>(nullptr));
          tracker->refY->SetValue(py, frame_, nullptr, 1, 0, static_cast<const char*>(nullptr));
        }
        // A relative application moves the object from its own values, which need not be
        // tracker coordinates.
        if (!context->MapsObjects()) {
          transform[0] = x;
          transform[1] = y;
        }
        std::copy(std::begin(transform), std::end(transform), std::begin(tracker->objectTransform));
        tracker->keepMatchImages = keepMatch ? 1 : 0;
        if (k == 0) {
          first = tracker;
        } else {
          first->partner = tracker;
          tracker->partner = first;
        }
        // From here the list holds the node; release() keeps the unique_ptr from deleting it as
        // well.
        context->trackers.AddTail(node.release());
      }
    }
  }

  // Activating the context's view above may have attached another context (or none).
  Renumber(context);
  context->SelectFirstTracker();
  if ((GetFlags() & kFlagHideObjects) && !(context->Flags() & ZPTrackerContext::kObjectsHidden)) {
    // The objects being tracked, as the check box hides them later: not every target offered.
    for (::KWCMinNode* n = context->trackers.GetHead(); n; n = n->GetNext())
      if (ZPTrackerObject* object = AsNode(n)->tracker->object;
          object && AsNode(n)->tracker->selection)
        object->SetHidden(1);
    context->flags |= ZPTrackerContext::kObjectsHidden;
    SendAndProcess(kNotifyObjectsChanged);
  }
  SendAndProcess(kNotifyStructure);
  if (context_ != context) return 1;
  // Until this line TrackFlags() still gives the old kinds, so handlers run by the notifications
  // above see those. If they changed the context, the return before it leaves the kinds unset.
  context->trackFlags = kinds;
  // Hidden above before the kinds were set: a pair's scale and rotation rows come back.
  if ((context->Flags() & ZPTrackerContext::kObjectsHidden) &&
      (kinds & (ZPTrackerContext::kTrackScale | ZPTrackerContext::kTrackRotation)))
    HideSelectedObjects(context);
  return 1;
}

// Hides the objects of the selected trackers only and sends one notification after the loop rather
// than one per object. It does not set kObjectsHidden; that is up to the caller.
void ZPTrackerPalette::HideSelectedObjects(ZPTrackerContext* context) {
  for (::KWCMinNode* n = context->trackers.GetHead(); n; n = n->GetNext())
    if (ZPTrackerObject* object = AsNode(n)->tracker->object;
        object && AsNode(n)->tracker->selection)
      object->SetHidden(1);
  SendAndProcess(kNotifyObjectsChanged);
}

void ZPTrackerPalette::ToggleHideObjects() {
  // The option changes even without a context; Create_Trackers reads it when the next trackers are
  // made.
  SetFlags(GetFlags() ^ kFlagHideObjects);
  if (!context_) return;
  context_->flags ^= ZPTrackerContext::kObjectsHidden;
  const bool hide = (context_->Flags() & ZPTrackerContext::kObjectsHidden) != 0;
  // Hiding takes the selected trackers' objects; showing gives back every object hidden, also
  // those of trackers no longer selected (a click in the view deselects them), which would
  // otherwise stay hidden with the option off and nothing left to show them again.
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* tracker = hide ? Next_Selected_Tracker(&it) : Next_Tracker(&it))
    if (ZPTrackerObject* object = tracker->object)
      object->SetHidden(hide ? 1 : object->InitiallyHidden());
  SendAndProcess(kNotifyObjectsChanged);
}

// ---- Undo records ----

void ZPTrackerPalette::Backup_Channel(uint32_t textId, ZPChannel* channel, int32_t first) {
  // The last argument is the reverse of first: 0 opens a new undo entry, 1 joins the one already
  // open.
  if (channel) Add_Channel_to_Undo(channel, textId, first ? 0 : 1);
}

void ZPTrackerPalette::Backup_Tracker(uint32_t textId, ZPTracker* tracker, int32_t first) {
  if (!tracker) return;
  // One entry per backup: the tolerance opens it when asked, everything else joins.
  Backup_Channel(textId, tracker->tolerance.get(), first);
  Backup_Channel(textId, tracker->refX.get(), 0);
  for (ZPChannel* channel :
       {static_cast<ZPChannel*>(tracker->refY.get()), static_cast<ZPChannel*>(tracker->refW.get()),
        static_cast<ZPChannel*>(tracker->refH.get()), static_cast<ZPChannel*>(tracker->refDX.get()),
        static_cast<ZPChannel*>(tracker->refDY.get()), static_cast<ZPChannel*>(tracker->snapX.get()),
        static_cast<ZPChannel*>(tracker->snapY.get()),
        static_cast<ZPChannel*>(tracker->refType.get()),
        static_cast<ZPChannel*>(tracker->trackX.get()),
        static_cast<ZPChannel*>(tracker->trackY.get()),
        static_cast<ZPChannel*>(tracker->trackW.get()),
        static_cast<ZPChannel*>(tracker->trackH.get()),
        static_cast<ZPChannel*>(tracker->shiftX.get()),
        static_cast<ZPChannel*>(tracker->shiftY.get()),
        static_cast<ZPChannel*>(tracker->confidence.get())})
    Backup_Channel(textId, channel, 0);
}

void ZPTrackerPalette::Backup_Selected_Trackers(uint32_t textId) {
  // Processing is aborted before the channels are recorded.
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
  int32_t first = 1;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
    int32_t opened = 0;
    // The whole selection becomes one undo entry. For the first tracker its object may open the
    // entry; if Backup returns 0, the tracker's tolerance channel opens it instead. Later trackers
    // pass first = 0 and join.
    if (tracker->object) opened = tracker->object->Backup(textId, first);
    Backup_Tracker(textId, tracker, first && !opened ? 1 : 0);
    first = 0;
  }
}

// Same scheme as Backup_Selected_Trackers, but deselected trackers are recorded as well.
void ZPTrackerPalette::Backup_All_Trackers(uint32_t textId) {
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
  int32_t first = 1;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* tracker = Next_Tracker(&it)) {
    int32_t opened = 0;
    if (tracker->object) opened = tracker->object->Backup(textId, first);
    Backup_Tracker(textId, tracker, first && !opened ? 1 : 0);
    first = 0;
  }
}

void ZPTrackerPalette::Channel_Changed(int32_t flag) {
  SendAndProcess(flag ? kNotifyObjectsChanged : kNotifyChannelValues);
}

void ZPTrackerPalette::Update_TimelineList() { SendAndProcess(kNotifyStructure); }

// ---- Notifications ----

void ZPTrackerPalette::Notification(uint32_t bits) {
  // The order of the blocks matters: the first may leave or replace context_, and the ones after
  // it work with whatever is attached then.
  ZPRouteDesc* route = GetRoute();
  if (bits & kNotifyOverlaysOrTool) {
    ZPViewManager* views = Views();
    ZPView* view = views ? views->GetCurrentView() : nullptr;
    // Trackers of something the current view no longer shows stay with it, undrawn and not
    // analysed, until it is shown and its picker chosen again.
    if (context_ && !context_->trackers.IsEmpty() && !context_->ShownIn(view)) LeaveContext();
    // A context is looked for only if the attached one has no trackers, so existing trackers are
    // not dropped because another tool was chosen. Without a view or a tool context, context_
    // becomes null.
    if (!context_ || context_->trackers.IsEmpty()) {
      ZPToolManager* tools = ZPToolManager::GetManager();
      ZPTool* tool = view && tools ? tools->GetPrimaryTool() : nullptr;
      ZPTrackerContext* found = tool ? tool->GetTrackerContext() : nullptr;
      context_ = found;
      if (found) {
        found->view = view;
        found->primaryTool = tool;
      }
    }
    if (route && route->GetOperator() && context_) {
      frame_ = ZPTracker::SnapFrame(route->GetCurrentFrame());
      context_->UpdateAvailable();
    } else {
      // Nothing to track: kinds and count go to zero, unless track kinds are set, and the controls
      // are refreshed.
      Set_Available_Tracks(0, 0, 0, nullptr);
    }
  }
  if (bits & kNotifyToolChanged) {
    ZPToolManager* tools = ZPToolManager::GetManager();
    ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr;
    // The attached context's picker chosen again: after the user selected none of its
    // trackers, the first is selected as when they were made, and with it the controls.
    if (tool && tool != toolSeen_ && context_ && tool->GetTrackerContext() == context_ &&
        !context_->trackers.IsEmpty() && !context_->HasSelectedTracker()) {
      context_->SelectFirstTracker();
      UpdateTrackerUI();
      if (context_->view) Refresh_Overlay(context_->view);
    }
    // Remembered whatever happened above, so the first tracker is selected again only on a real
    // change of tool and not at each notification while the same tool stays current.
    toolSeen_ = tool;
  }
  if ((bits & kNotifyTimeBits) && route) {
    const double t = route->GetCurrentFrame();
    if (context_)
      for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext())
        if (ZPChannelFolder* folder = AsNode(n)->tracker->GetFolder()) UpdateChannels(folder, t);
    // The trackers' channels follow the new time in either case, but during analysis frame_ is not
    // moved by the timeline.
    if (!Is_Analyzing()) Set_Frame(t);
  }
  if (bits & kNotifyStructureToolState) {
    if (route && route->GetOperator() && context_) context_->UpdateAvailable();
    if (route && context_ && context_->TrackFlags() != 0) {
      KWRectT<long> source{};
      GetSourceSize(route->GetCurrentFrame(), &source);
      // The source has no picture any more, so the trackers have nothing to refer to. Analysis is
      // stopped before they are deleted, as it may be working on one of them.
      if (source.width < 1 || source.height < 1) {
        Stop_Analyzing();
        Delete_All_Trackers();
      }
    }
  }
  // Passed on last, and tested again, because the blocks above may have detached the context.
  if (context_) context_->Notify(bits);
}
