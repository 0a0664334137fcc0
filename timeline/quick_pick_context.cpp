/*
 * Links a set of remembered channels to a clicked one by giving each an expression that reads the
 * clicked channel's value. The constructor stores the selected entries as paths, and
 * CompleteQuickPick turns each path back into a channel at the time of the click. WireChannels
 * then builds the target's path, wraps it in a script and puts that on the source. A successful
 * pick ends by sending one notification and showing the original list again, while a failed one
 * keeps its state so that another target can be tried.
 */
#include "timeline/quick_pick_context.h"

#include <string>
#include <string_view>

#include "channels/channel.h"
#include "channels/channel_undo_item.h"
#include "channels/expression.h"
#include "channels/script_string.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

namespace {

// The objects of the workspace changed: the lists and views show the new links.
constexpr uint32_t kNotifyObjectsChanged = 0x40000;

// Gives null for a null header and for a channel of another class, so callers need just one test.
ZPChannel* KeyframedChannel(ChannelHeader* header) {
  return header ? dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(header)) : nullptr;
}

}  // namespace

ZPFoldEntryListGad::QuickPickContext::QuickPickContext(ZPFoldEntryListManager& manager,
                                                       ZPFoldEntry* first, bool relative)
    : firstChannel_(first ? first->GetChannel() : nullptr), relative_(relative) {
  // The route is copied because the list may show another root by the time the pick completes.
  // Without a root, rootRoute_ stays null.
  if (ZPRouteDesc* root = manager.GetRoot() ? manager.GetRoot()->GetRouteDesc() : nullptr)
    rootRoute_.reset(root->Copy());
  const ZPFoldEntryList* tree = manager.GetList();
  // `first` is taken without asking whether it is selected; the entries after it come from the
  // selection. The order matters, as CompleteQuickPick hands out targets in the same order.
  for (ZPFoldEntry* entry = first; entry != nullptr && tree != nullptr;
       entry = manager.GetNextSelectedEntry(entry, 0, 1)) {
    auto path = std::make_unique<KWCString>();
    tree->GetAbsolutePathName(entry, *path, 1);
    sources_.push_back(std::move(path));
  }
}

// In a destructor the virtual call runs this class's CancelQuickPick, not an override.
ZPFoldEntryListGad::QuickPickContext::~QuickPickContext() {
  CancelQuickPick();
}

// The string must come from new, as the unique_ptr deletes it.
void ZPFoldEntryListGad::QuickPickContext::AddSourceChannel(KWCString* path) {
  if (path != nullptr) sources_.emplace_back(path);
}

bool ZPFoldEntryListGad::QuickPickContext::ValidateSelection(ZPFoldEntryListManager& /*manager*/,
                                                             ZPFoldEntry* entry) {
  return entry != nullptr && entry->IsChannelEntry() && KeyframedChannel(entry->GetChannel());
}

bool ZPFoldEntryListGad::QuickPickContext::CompleteQuickPick(ZPFoldEntryListManager& manager,
                                                             ZPFoldEntry* target,
                                                             int32_t sameTarget) {
  const ZPFoldEntryList* tree = manager.GetList();
  ZPUndoManager* undo = UndoManagerZP();
  // The sequence is opened before anything is checked, so the function must not return until
  // EndUndoSequence has run. That is why failures are noted in `unresolved` and returned
  // afterwards.
  if (undo != nullptr) undo->StartUndoSequence();
  ZPChannel* lastSource = nullptr;
  bool unresolved = false;
  if (tree != nullptr && ValidateSelection(manager, target)) {
    for (const std::unique_ptr<KWCString>& path : sources_) {
      ZPChannel* source = KeyframedChannel(tree->GetChannelFromPath(*path, nullptr));
      if (source == nullptr) {
        unresolved = true;
        break;
      }
      lastSource = source;
      // ValidateSelection has accepted this target, either before the loop or when it was
      // advanced, so the dereference holds. The result is ignored: a source that is its own target
      // is passed over and the loop goes on.
      WireChannels(manager, *source, *ZPChannelBase::FromHeader(target->GetChannel()), 5238);
      if (!sameTarget) {
        // With sources A, B and C and a target X followed by Y and then a folder, A is linked to X
        // and B to Y. C stays unlinked, and the pick still counts as complete.
        target = manager.GetNextEntrySameLevel(target);
        if (!ValidateSelection(manager, target)) break;
      }
    }
  } else {
    // A target that cannot take links counts as a source that did not resolve: the pick
    // stays pending.
    unresolved = true;
  }
  if (undo != nullptr) undo->EndUndoSequence(5238u);
  // sources_ is untouched on failure and on success alike; CancelQuickPick or the destructor
  // empties it.
  if (unresolved) return false;
  // The operator is told once, after the loop, and just for the last source that resolved.
  if (lastSource != nullptr) {
    if (ZPOperator* op = lastSource->GetOperator())
      op->ChannelChanged(static_cast<ChannelHeader*>(lastSource), 1);
  }
  if (GetHostServicesZP() != nullptr) {
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->SendNotification(nullptr, kNotifyObjectsChanged);
  }
  RestoreOriginalListState(manager);
  return true;
}

void ZPFoldEntryListGad::QuickPickContext::CancelQuickPick() {
  sources_.clear();
  rootRoute_.reset();
  firstChannel_ = nullptr;
}

// firstChannel_ is a bare pointer that RestoreOriginalListState passes on, so this has to run
// before the channel is destroyed. The sources need no such care, being paths.
void ZPFoldEntryListGad::QuickPickContext::TreeChanging(const ZPFoldEntryList& tree) {
  if (tree.IsGoing(firstChannel_)) firstChannel_ = nullptr;
}

bool ZPFoldEntryListGad::QuickPickContext::WireChannels(const ZPFoldEntryListManager& manager,
                                                        ZPChannelBase& source,
                                                        ZPChannelBase& target, uint32_t nameId) {
  return WireChannels(manager, source, target, nameId, relative_);
}

bool ZPFoldEntryListGad::QuickPickContext::WireChannels(const ZPFoldEntryListManager& manager,
                                                        ZPChannelBase& source,
                                                        ZPChannelBase& target, uint32_t nameId,
                                                        bool relative) {
  // An expression that reads its own channel would depend on itself.
  if (&source == &target) return false;
  KWCString path;
  GetPathToTarget(manager, source, target, relative, path);
  KWCString script;
  GenerateChannelValueScript(script, path);
  // Recorded before the script changes, so that undo gets the state from before the link.
  ZPChannelUndoItem::Record(&source, nameId, 0);
  if (ZPExpression* expression = source.GetExpression()) {
    expression->SetScript(script);
  } else {
    source.ChannelHeader::CreateExpression(&script);
  }
  return true;
}

// Computes the relative form from the two absolute paths by counting climbs and dropping shared
// folders. Without a tree, the path comes back empty.
void ZPFoldEntryListGad::QuickPickContext::GetPathToTarget(const ZPFoldEntryListManager& manager,
                                                           ZPChannelBase& source,
                                                           ZPChannelBase& target, bool relative,
                                                           KWCString& path) {
  // The expression's dependency edge hangs on the target's graph node.
  target.CreateGraphNode();
  path.Reset();
  const ZPFoldEntryList* tree = manager.GetList();
  if (tree == nullptr) return;
  KWCString targetPath;
  tree->GetAbsolutePathName(&target, targetPath, 1, nullptr);
  if (!relative) {
    path = targetPath;
    return;
  }
  KWCString sourcePath;
  tree->GetAbsolutePathName(&source, sourcePath, 1, nullptr);
  const std::string_view from = sourcePath.View();
  const std::string_view to = targetPath.View();
  // Names in paths escape their own slashes and backslashes: only the other slashes divide.
  const auto nextDivider = [](std::string_view text, size_t start) {
    for (size_t i = start; i < text.size(); ++i) {
      // The character after a backslash is stepped over, so an escaped slash stays part of its
      // name.
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '/') {
        return i;
      }
    }
    return std::string_view::npos;
  };
  // One more than the number of dividers is the number of names in the source's path, its own name
  // included.
  size_t ups = 1;
  for (size_t i = nextDivider(from, 0); i != std::string_view::npos; i = nextDivider(from, i + 1))
    ++ups;
  // Drop the leading folders both paths share: each is one climb less.
  size_t common = 0;
  // From Layer/Transform/X to Layer/Opacity, ups starts at 3 and sharing Layer makes it 2, giving
  // ../../Opacity. A last name has no divider after it and is never dropped, so ups stays at least
  // 1: A/X reaches A/Y by ../Y.
  for (;;) {
    const size_t fromEnd = nextDivider(from, common);
    const size_t toEnd = nextDivider(to, common);
    if (fromEnd == std::string_view::npos || toEnd == std::string_view::npos ||
        from.substr(common, fromEnd - common) != to.substr(common, toEnd - common))
      break;
    common = fromEnd + 1;
    --ups;
  }
  std::string out;
  for (size_t i = 0; i < ups; ++i) out += "../";
  out += to.substr(common);
  path = KWCString(std::string_view(out));
}

void ZPFoldEntryListGad::QuickPickContext::GenerateChannelValueScript(KWCString& script,
                                                                      const KWCString& path) {
  // Quoting makes the path one string literal whatever characters its names hold. The frame is
  // asked for inside the script, so the value read follows the current time.
  const std::string text =
      "VN.GetChannelValue( " + QuoteJavaScriptString(path.View()) + ", VN.GetCurrentFrame() );";
  script = KWCString(std::string_view(text));
}

void ZPFoldEntryListGad::QuickPickContext::RestoreOriginalListState(
    ZPFoldEntryListManager& /*manager*/) {
  // The host services are checked before the view manager is asked for; without either, or without
  // a palette, the list is left as it is.
  ZPViewManager* views = GetHostServicesZP() != nullptr ? ViewManagerZP() : nullptr;
  TLTimelinePalette* palette = views != nullptr ? views->GetTimelinePalette() : nullptr;
  if (palette == nullptr) return;
  palette->ShowOperatorChannels(rootRoute_.get(), firstChannel_, 0);
}
