#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "palettes/view_palette.h"
#include "platform/kwclass/stl.h"

class ChannelHeader;
class ZPChannel;
class Timeline;
class TLTimelineGadget;
class ZPFoldEntryListGad;
class ZPRouteDesc;

// The timeline palette: the workspace's channels against time. A receiver of the list
// palettes' priority; the view manager owns it. It docks in the timeline container, or floats.
class TLTimelinePalette : public ZPComponentPalette {
 public:
  TLTimelinePalette();
  ~TLTimelinePalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPTimelinePalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdTimeline; }
  ZPViewPalettePlacement GetScreenPlacement() const override { return {kPaletteTimeline, 0, 0, 0, 0}; }
  ZPViewPalettePlacement GetWindowPlacement() const override { return {kPaletteFloating, 2563, 0, 0, 0}; }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }

  // The timeline's row list with the timeline gadget right of it, following its rows (made
  // the first time; nothing while there is no timeline).
  void BuildUI(int32_t x, int32_t y) override;
  // Time changes move the cursor; other changes redraw the time bars.
  void Notification(uint32_t mask) override;
  ZPFoldEntryListGad* GetListGadget() const { return list_.get(); }
  TLTimelineGadget* GetTimelineGadget() const { return gadget_.get(); }
  // Ends an edit in a cell without taking its text; every host command calls it first.
  virtual void CancelCellEditing();

  // Shows the route's operator (and `channel`, may be null) in the timeline's list; nothing
  // until the list exists.
  virtual void ShowOperatorChannels(ZPRouteDesc* route, ChannelHeader* channel, int32_t flag);

  bool IsShown() const { return IsVisible(); }

 private:
  Timeline* timeline_ = nullptr;
  std::unique_ptr<ZPFoldEntryListGad> list_;
  std::unique_ptr<TLTimelineGadget> gadget_;
};

// Refreshes the timeline's gadget (which draws the soundtrack). A null timeline is ignored.
// (Defined with the gadget.)
void RedrawTimeline(Timeline* timeline);
// Shows the route's operator in the timeline with `channels` unfolded and selected (a
// channel without a row selects the operator's row). Nothing without a timeline or channels,
// while the "Context" setting is off, while the timeline's input context is current (the
// user is working there), while tree or connection changes are pending, or when every row
// found is selected already.
void DisplayChannelsZP(ZPRouteDesc* route, const std::vector<ChannelHeader*>& channels);
void DisplayChannelsZP(ZPRouteDesc* route, const KWSTLList<const ZPChannel*>& channels);
void DisplayChannelsZP(ZPRouteDesc* route, const ZPChannel* channel);
