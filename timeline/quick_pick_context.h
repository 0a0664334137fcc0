#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/route_desc.h"
#include "platform/kwclass/kw_string.h"
#include "timeline/fold_entry_list_gad.h"

class ChannelHeader;
class ZPChannelBase;
class ZPFoldEntry;
class ZPFoldEntryList;
class ZPFoldEntryListManager;

// A pending pick-whip link of a workspace list: the channels selected when it started, to be
// linked by expression to the channel the user clicks next, by absolute or relative paths. The
// sources are kept as absolute paths, since the tree may be rebuilt while the user browses.
// The gadget owns at most one. Main thread only.
class ZPFoldEntryListGad::QuickPickContext {
 public:
  // Starts from `first` (the first selected entry; may be null) and every selected entry after
  // it in `manager`'s view, remembering the view's root and `first`'s channel.
  QuickPickContext(ZPFoldEntryListManager& manager, ZPFoldEntry* first, bool relative);
  // Every context deletes the paths it holds: copies are refused.
  QuickPickContext(const QuickPickContext&) = delete;
  QuickPickContext& operator=(const QuickPickContext&) = delete;
  virtual ~QuickPickContext();

  // Appends a source path; the context takes the string (null is ignored).
  void AddSourceChannel(KWCString* path);
  virtual bool SourceValid() const { return !sources_.empty(); }
  // Whether `entry` can be a link target: a channel row showing a keyframed channel.
  virtual bool ValidateSelection(ZPFoldEntryListManager& manager, ZPFoldEntry* entry);
  // Links the sources to `target` (and, unless `sameTarget`, to the visible siblings below it
  // one by one) in one undo sequence. False when the target is no keyframed channel or a
  // source path no longer resolves; the links made before that stay.
  virtual bool CompleteQuickPick(ZPFoldEntryListManager& manager, ZPFoldEntry* target,
                                 int32_t sameTarget);
  // Forgets the sources, the root and the first channel.
  virtual void CancelQuickPick();
  virtual bool WireChannels(const ZPFoldEntryListManager& manager, ZPChannelBase& source,
                            ZPChannelBase& target, uint32_t nameId);

  // Gives `source` an expression reading `target`'s value at the current frame, recorded for
  // undo under string `nameId`; an existing expression keeps its object. False for a channel
  // linked to itself.
  static bool WireChannels(const ZPFoldEntryListManager& manager, ZPChannelBase& source,
                           ZPChannelBase& target, uint32_t nameId, bool relative);
  // The path the expression of `source` uses to reach `target`: absolute, or relative
  // ("../" once per component of the source's path past the common leading folders).
  static void GetPathToTarget(const ZPFoldEntryListManager& manager, ZPChannelBase& source,
                              ZPChannelBase& target, bool relative, KWCString& path);
  static void GenerateChannelValueScript(KWCString& script, const KWCString& path);

  // Asks the timeline palette to show again the root and channel of the start.
  void RestoreOriginalListState(ZPFoldEntryListManager& manager);
  // The tree is about to change (its changing hook): the first channel is forgotten when its
  // operator goes. The root is kept as its route, which outlives rows and operators.
  void TreeChanging(const ZPFoldEntryList& tree);
  bool UseRelativePaths() const { return relative_; }
  bool IsRelative() const { return relative_; }
  // The route of the view's root at the start (null: the whole list); it answers no operator
  // once that operator is gone.
  ZPRouteDesc* GetRootRoute() const { return rootRoute_.get(); }
  ChannelHeader* GetFirstChannel() const { return firstChannel_; }
  size_t GetSourceCount() const { return sources_.size(); }
  const KWCString& GetSource(size_t i) const { return *sources_[i]; }

 private:
  std::vector<std::unique_ptr<KWCString>> sources_;
  ZPRoutePtr rootRoute_;
  ChannelHeader* firstChannel_ = nullptr;
  bool relative_;
};
