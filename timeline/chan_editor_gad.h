#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/kw/rect.h"
#include "platform/kwclass/hook.h"
#include "platform/ui/gadget.h"
#include "viewer/input_context.h"

class KWCPalette;
struct KWCustomEvent;
class ZPAxis;
class ZPChanEditorGadInCt;
class ZPChannel;
struct ChannelData;
struct ChannelInfo;
struct KWNativeBitmap;

// A plot of the curves of keyframed channels over frames, in which the user selects, drags
// and adds keys and drags tangent handles. The horizontal axis shows frames, the vertical one
// the channels' show values. Channels are kept in drawing order: the front record is drawn
// first, the back record on top and hit-tested first. Main thread only.
class ZPChanEditorGad : public KWCGadget {
 public:
  // Orders keys by frame.
  struct chanDataLess {
    bool operator()(const ChannelData* a, const ChannelData* b) const;
  };
  using Selection = std::set<ChannelData*, chanDataLess>;

  // One shown channel: its curve and unselected keys in `colour`.
  struct _channel {
    ZPChannel* channel = nullptr;
    uint32_t colour = 0;
    Selection selection;
  };

  ZPChanEditorGad(KWCPalette* palette, uint32_t id);
  ~ZPChanEditorGad() override;

  // A null context is ignored; otherwise the gadget's context is replaced by `context`, which
  // the caller keeps.
  void SetInputContext(ZPChanEditorGadInCt* context);
  ZPChanEditorGadInCt* GetInputContext() const { return inputContext_; }
  ZPAxis& XAxis() { return *xAxis_; }
  void SetBackgroundColor(uint32_t colour) { backgroundColour_ = colour; }
  void SetTangentColor(uint32_t colour) { tangentColour_ = colour; }
  ZPAxis& YAxis() { return *yAxis_; }

  // Lays out the plot for an item of `width` × `height` and draws the background, axes,
  // curves, handles and marquee into the gadget's off-screen bitmap, which OnRedraw shows at
  // (1, 1); null when the item is too small.
  const KWNativeBitmap* Render(int32_t width, int32_t height);
  int32_t OnRedraw(int32_t drawFrame, int32_t disabled) override;
  // The item follows the pointer without a button, so that the cursor shows what a press
  // there would grab.
  int32_t OnSetup(KWCustomEvent* event) override;
  int32_t OnCreate(KWCustomEvent* /*event*/) override { return 1; }
  int32_t OnDestroy(KWCustomEvent* /*event*/) override { return 1; }
  // The item goes: a current input context must not keep it for its focus frame.
  int32_t OnCleanUp(KWCustomEvent* event) override;
  // A press selects, adds or grabs what lies under the pointer, or starts a marquee, a zoom
  // (0x200) or a pan (0x800) on empty space; drags and the release carry it on. Each step that
  // did something reaches the owner as a gadget event, its kind in GetCurrentEvent.
  int32_t OnMouseDown(KWCustomEvent* event) override;
  int32_t OnMouseMove(KWCustomEvent* event) override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
  // The wheel zooms both axes about the pointer: up in, down out (never past the ranges).
  int32_t OnMouseWheel(KWCustomEvent* event) override;
  const KWRectT<long>& GetPlot() const { return plot_; }
  // The marquee in bitmap pixels; width and height are signed while the user drags and both
  // 0 when there is none.
  struct Marquee {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  const Marquee& GetMarquee() const { return marquee_; }

  // ---- Channels ----
  // A null channel is ignored; the new record goes to the front (drawn below the others).
  // The same channel may be shown twice.
  void AddChannel(ZPChannel* channel, uint32_t colour);
  // The first record of the channel; the active record is forgotten when it goes.
  void RemoveChannel(ZPChannel* channel);
  // The channel's first record moves to the back (drawn on top); the active record stays.
  void MakeChannelActive(ZPChannel* channel);
  void ChangeChannelColor(ZPChannel* channel, uint32_t colour);
  ZPChannel* get_first_channel() const;
  const std::list<_channel>& GetRecords() const { return records_; }

  // ---- Selection ----
  void SelectNone();
  void SelectAll();
  // Clears the selection, then selects every key of the channel's record.
  void SelectChannel(ZPChannel* channel);
  // The selected keys record by record in drawing order, by frame within a record. False at
  // the end; GetFirstSelected drops keys the channels no longer hold first.
  bool GetFirstSelected(ZPChannel*& channel, ChannelData*& key);
  bool GetNextSelected(ZPChannel*& channel, ChannelData*& key);
  int32_t GetCurrentEvent() const { return eventCode_; }
  // What the owner learns from GetCurrentEvent.
  enum eventCode : int32_t {
    kEventNone = 0,
    kEventKeyDragStart = 1,
    kEventKeyDrag = 2,
    kEventKeyDragEnd = 3,
    kEventTangentDragStart = 4,
    kEventTangentDrag = 5,
    kEventTangentDragEnd = 6,
    kEventMarqueeStart = 7,
    kEventMarquee = 8,
    kEventMarqueeEnd = 9,
    kEventZoomStart = 10,
    kEventZoom = 11,
    kEventZoomEnd = 12,
    kEventPanStart = 13,
    kEventPan = 14,
    kEventPanEnd = 15,
    kEventKeyAdded = 16,
  };
  // Deletes every selected key by its frame (linked sibling channels lose theirs too) as one
  // undo step, and clears the selections.
  void DeleteSelectedKeypoints();

  // Undo texts of key edits and of a key added on a curve.
  static constexpr uint32_t kEditKeysUndoText = 5970;
  static constexpr uint32_t kAddKeyUndoText = 5971;

  // Draws (x1, y1)–(x2, y2) clipped to the plot [left, right] × [top, bottom] (edges
  // included) with DrawNativeSmoothLineZP; nothing when the segment misses the plot or the
  // plot is empty.
  static void draw_line(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                        uint32_t colour, int32_t left, int32_t top, int32_t right,
                        int32_t bottom);

 protected:
  // Called per changed channel, `final` at the end of an edit; an owner's subclass tells the
  // operator.
  virtual void on_channel_changed(ZPChannel* channel, bool final);
  void send_channel_notification(ZPChannel* channel, bool final) {
    on_channel_changed(channel, final);
  }
  // on_channel_changed for every other channel of the channel's folder that is linked to it.
  void send_linked_channel_notification(ZPChannel* channel, bool final);
  // A key at `frame` on the channel's curve, keeping its shape, as its own undo step; null
  // for a channel without animation.
  virtual ChannelData* add_keypoint(ZPChannel* channel, int32_t frame);
  virtual uint32_t get_keypoint_label_color();
  virtual int32_t can_only_marquee_select_active_channel() { return 0; }
  // The dragged key's "(frame, value)" label in the axes' display scales with the channel's
  // decimals (a whole frame number when frames are scaled up); answers the key's show value.
  virtual double BuildKeypointLabel(std::string* label, const ChannelInfo& info);

  // Fills the whole bitmap with the background colour.
  virtual void paint_background(KWNativeBitmap* bitmap, const KWRectT<long>& plot);

  // ---- Coordinates: frames along x, show values ((value + display offset) × display scale)
  // along y; x pixels count from the bitmap's left, y pixels from the plot's top.
  double x_value_to_pixel(double frame) const;
  double pixel_to_x_value(double pixel) const;
  double y_value_to_pixel(double showValue) const;
  double pixel_to_y_value(double pixel) const;
  static double value_to_show_value(double value, const ChannelInfo& info);
  static double show_value_to_value(double showValue, const ChannelInfo& info);
  double y_value_to_pixel(double value, const ChannelInfo& info) const;
  double pixel_to_y_value(double pixel, const ChannelInfo& info) const;

  // A line clipped to the plot less its last column and row.
  void draw_line(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                 uint32_t colour) const;
  // The record's curve in its colour: flat before the first key and after the last, one
  // segment per pixel column between keys. Only the plot's columns are evaluated, so a
  // segment zoomed far in costs no more than the plot is wide.
  void draw_channel(KWNativeBitmap* bitmap, const _channel& record) const;

  // The handle line from the key and the diamond at its end, in the tangent colour.
  void draw_tangent(KWNativeBitmap* bitmap, const ChannelData& key, const ChannelInfo& info,
                    int32_t which) const;
  // The shown handles of the record's keys, then each key's 5 × 5 marker: the highlight
  // colour when selected, else the record's colour.
  void draw_channel_tangents(KWNativeBitmap* bitmap, const _channel& record) const;

  // ---- Handles and hit test ----
  // Whether the handle on `which` side of `key` is shown: Bezier and Hermite keys with a
  // neighbour on that side, when the key or that neighbour is selected.
  bool tangent_shown(const _channel& record, const ChannelData& key, int32_t which) const;
  // The pixel position of the handle on `which` side (0 in, 1 out) of `key`.
  void calc_tangent_point(const ChannelData& key, const ChannelInfo& info, int32_t which,
                          double* x, double* y) const;
  // Whether (x, y) lies within 6 pixels of the shown handle's line; sets the grab offset.
  bool over_tangent(const _channel& record, const ChannelData& key, int32_t x, int32_t y,
                    int32_t which);
  // What lies under (x, y), the back record first: 0 nothing, 1 a keyed curve, 2 a key, 3 and
  // 4 a key's in and out handle lines, 5 the line of a channel without keys or animation.
  // Sets the active record and the hit key.
  virtual int32_t get_hit_code(int32_t x, int32_t y);
  // The pointer's shape for what lies under the event's position (the bitmap sits at (1, 1)),
  // stored into the event's item: a curve offers a new key, a key moves (sideways with the
  // 0x800 modifier), a handle line turns.
  virtual void change_cursor(KWCustomEvent* event);
  // The height the handles' reach is bounded by: the item's, else the plot's with its band.
  int32_t item_height() const;

  // One undo item per record with selected keys, in list order, joined into one step.
  void add_channels_to_undo();
  // Where a label of `width` × `height` goes for a key at pixel x `kx` whose label top is
  // `ky`: centred on the key, inside the plot. False for a key off any finite position.
  bool place_keypoint_label(double kx, double ky, int32_t width, int32_t height, int32_t* x,
                            int32_t* y) const;
  // Makes the event's reply a gadget event with `reason` for the gadget's item.
  void setup_return_event(KWCustomEvent* event, uint32_t reason);

  // ---- Interaction ----
  // Both axes zoom by 1.1 or 0.9 with the pointer's motion, about the press's anchor.
  void zoom(KWCustomEvent* event);
  // Selects or deselects the keys inside the marquee against the selection the marquee found;
  // keys it has left return to their former state.
  void select_keypoints_in_marque(bool toggle);
  // The selected keys' values follow a vertical drag of `dy` pixels.
  void change_selected_keypoints(int32_t dy);
  // The selected keys follow a horizontal drag of `dx` pixels, hopping over keys they land
  // on, within the x axis's range; linked sibling channels' keys follow.
  void move_selected_keypoints(int32_t dx);
  // Moves `key` to the whole frame nearest `target`, never onto another key's frame, within
  // [lo, hi]; when other keys take every whole frame of [lo, hi] the key stays.
  void move_key(ZPChannel* channel, ChannelData* key, double target, double lo, double hi);
  // The hit handle follows the pointer at (x, y), within 0.1 frame of its key and never past
  // the neighbouring key; the other side follows when the tangents are joined.
  void change_hit_tangent(int32_t x, int32_t y);
  // Holds the selected keys' and their neighbours' tangents while keys move, and lets them go
  // again at the release.
  void enable_selected_auto_tangents();
  void disable_selected_auto_tangents();
  // Re-sorts a selection whose keys' frames changed.
  static void restore_keypoint_order(_channel& record);

  // The lowest and highest show value of the shown keys (the flat value of a channel without
  // keys); false when there is none.
  bool value_extent(double* low, double* high) const;
  // Frames the values when one lies off the plot at the first drawing, or when the keys'
  // values changed such that one does (a key moved or added there, from the plot or
  // elsewhere). Not while a press is under way, so the plot holds still under a drag, and not
  // after the user's own zoom or pan, which leaves the values as they were. True when the y
  // axis changed.
  bool keep_values_in_view();

  // Drops from every selection the keys their channel no longer holds (deleted, or the
  // channel's keys replaced), and re-sorts keys whose frames changed in place.
  void validate_selection();
  _channel* FindRecord(ZPChannel* channel);

  KWRectT<long> plot_{};
  std::unique_ptr<ZPAxis> xAxis_;
  std::unique_ptr<ZPAxis> yAxis_;
  Marquee marquee_;
  int32_t hitCode_ = 0;
  int32_t eventCode_ = 0;
  std::list<_channel> records_;
  _channel* active_ = nullptr;
  ChannelData* hitKey_ = nullptr;
  double grabX_ = 0;
  double grabY_ = 0;
  uint32_t backgroundColour_;
  uint32_t tangentColour_ = 0x00FF00;
  bool tangentsJoined_ = false;
  double dragFrame_ = 0;
  double zoomAnchorX_ = 0;
  double zoomAnchorY_ = 0;
  // The keys the current marquee selected or deselected, by identity.
  std::set<ChannelData*> marqueeSet_;
  // The value extent keep_values_in_view saw last; unknown before the first drawing.
  bool extentKnown_ = false;
  double extentLow_ = 0;
  double extentHigh_ = 0;
  // Set when a press with 0x400 took the pressed key out of the selection: the drag that
  // follows has no key to follow and moves nothing.
  bool dragInert_ = false;

 private:
  ZPChanEditorGadInCt* inputContext_ = nullptr;
  bool ownsInputContext_ = false;
  KWNativeBitmap* bitmap_ = nullptr;
  // The keys GetFirstSelected found, walked by GetNextSelected.
  std::vector<std::pair<ZPChannel*, ChannelData*>> cursor_;
  // The pixel rows of one segment's columns, kept between redraws so that a redraw allocates
  // nothing (main thread).
  mutable std::vector<double> columnScratch_;
  size_t cursorAt_ = 0;
  // The workspace tree's changing hook: the curves of channels that go leave the editor, a
  // curve whose keys alone go loses its selected keys, and either lets go of every key the
  // editor holds.
  void TreeChanging(KWCHook* hook);
  KWCObserver<ZPChanEditorGad> treeObserver_{this, &ZPChanEditorGad::TreeChanging};
};

// The edit commands of a curve editor: Delete removes the selected keys; Select All and Select
// None select the keys of every shown channel or none. The other edit commands stay off.
class ZPChanEditorGadInCt : public ZPInputContext {
 public:
  // Delete, select all and select none.
  static constexpr uint32_t kEditStatus = 0x38;

  explicit ZPChanEditorGadInCt(ZPChanEditorGad* gadget) : gadget_(gadget) {}

  void Delete() override;
  void SelectAll() override;
  void SelectNone() override;
  uint32_t GetEditStatus() override { return kEditStatus; }
  int32_t CanAddOperator() override { return 0; }
  ZPChanEditorGad* GetGadget() const { return gadget_; }

 private:
  ZPChanEditorGad* gadget_;
};
