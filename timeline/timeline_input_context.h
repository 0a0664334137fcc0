#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kwclass/kw_string.h"
#include "viewer/input_context.h"

class ChannelHeader;
class Timeline;
class ZPFoldEntry;
class ZPFoldEntryListInputContext;
struct ChannelData;

// The edit commands on the timeline's keys: copy, cut, paste and duplicate the selected keys
// of the selected rows through a clipboard of its own, delete them, select all or none, and
// the edit status the Edit menu enables its items from. The timeline's context owns one.
//
// Main thread only.
class KeypointInputContext : public ZPInputContext {
 public:
  // What one copied channel left in the clipboard.
  struct ClipRecord {
    // In the first record only: the smallest frame of every copied key (kNoFrame when none),
    // which a paste puts at the current frame.
    double earliestFrame = kNoFrame;
    // Whole copies of the channel's selected keys, unlinked, ascending.
    std::vector<std::unique_ptr<ChannelData>> keys;
    // The channel's expression text, empty when it had none (then keys were copied).
    KWCString expression;
    // The channel's value when it was copied.
    double value = 0;
  };
  static constexpr double kNoFrame = 1e8;

  // `timeline` is not owned and outlives the context; null makes a context that does nothing.
  explicit KeypointInputContext(Timeline* timeline);
  ~KeypointInputContext() override;

  void Cut() override;
  void Copy() override;
  void Paste() override;
  void Duplicate() override;
  void Delete() override;
  void DeleteAll() override;
  void SelectAll() override;
  void SelectNone() override;
  uint32_t GetEditStatus() override;
  void Backup(const char* /*undoName*/, uint32_t /*commandBit*/) override {}
  void getOperators(KWSTLList<ZPOperator*>& /*operators*/) override {}
  void getOperatorReferences(KWSTLList<ZPOperatorReference*>& /*references*/) override {}

  // Copy's work: the clipboard emptied, then one record per selected row whose channel has a
  // value. 1 when the clipboard stayed empty, else 0.
  int32_t CopySelectedKeys();
  const std::vector<std::unique_ptr<ClipRecord>>& GetClipboard() const { return clipboard_; }

 private:
  // Channels whose link the paste took off while it overwrote, relinked at its end.
  using LinkedGroup = std::vector<ChannelHeader*>;

  void PasteIntoChannel(ZPFoldEntry* row, ChannelHeader* channel, const ClipRecord& record,
                        double offset, double& rangeMin, double& rangeMax,
                        std::vector<LinkedGroup>& groups);
  void Redraw();

  Timeline* timeline_;
  std::vector<std::unique_ptr<ClipRecord>> clipboard_;
};

// The timeline palette's input context: current while the timeline has the focus, when the
// timeline's next and previous keyframe and marker answer for its selected rows. It sends the
// edit commands to a keypoint context for the keys and to a list context for the rows, and
// draws the focus frame around the rows and the time area. The timeline owns it.
//
// Main thread only.
class TimelineInputContext : public ZPInputContext {
 public:
  explicit TimelineInputContext(Timeline& timeline);
  ~TimelineInputContext() override;

  Timeline& GetTimeline() const { return *timeline_; }
  // The two contexts it sends commands to; null when they could not be made.
  KeypointInputContext* GetKeypointContext() const { return keys_.get(); }
  ZPFoldEntryListInputContext* GetListContext() const { return rows_.get(); }

  void Cut() override;
  // Keys when the first selected row is a channel row (the rows' own selection is dropped),
  // rows otherwise (the key selection is dropped).
  void Copy() override;
  void Paste() override;
  void Duplicate() override;
  void Delete() override;
  void DeleteAll() override;
  void SelectAll() override;
  void SelectNone() override;
  uint32_t GetEditStatus() override;
  void Backup(const char* /*undoName*/, uint32_t /*commandBit*/) override {}
  void Hilite(KWCPalette* palette, KWItem* item, int32_t active) override;
  void getOperators(KWSTLList<ZPOperator*>& /*operators*/) override {}
  void getOperatorReferences(KWSTLList<ZPOperatorReference*>& references) override;

 private:
  bool FirstSelectedIsChannelRow() const;

  Timeline* timeline_;
  std::unique_ptr<KeypointInputContext> keys_;
  std::unique_ptr<ZPFoldEntryListInputContext> rows_;
};

// The focus frame around the timeline's rows and time area: one pixel wide, from the rows
// gadget's top-left corner (the time area's without a rows item) to the time area's
// bottom-right corner, in the hilite pen when `on`, else in the window background. Nothing
// without the rows gadget or the time area's item.
void DrawTimelineFocusFrame(Timeline* timeline, int32_t on);
