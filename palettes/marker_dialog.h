#pragma once

#include <array>
#include <cstdint>

#include "channels/marker.h"
#include "channels/marker_list.h"
#include "platform/kwclass/base.h"
#include "platform/ui/palette.h"
#include "platform/ui/time_field.h"

class KWCApplication;
class ZPChannelFolder;
struct KWCustomEvent;
struct KWItem;

// The editor of a channel folder's time markers: comment, time, colour and lock of one marker
// at a time, with previous and next to step through the folder's markers. It edits private
// copies; OK writes them back into the folder's markers as one undo step, Cancel applies
// nothing. The caller runs DoModal and destroys the dialog. Main thread only.
class ZPMarkerDialog : public KWCDialog {
 public:
  // Gadget ids.
  static constexpr uint32_t kCommentGadget = 1000;
  static constexpr uint32_t kPreviousGadget = 1001;
  static constexpr uint32_t kNextGadget = 1002;
  static constexpr uint32_t kTimeLabelGadget = 1003;
  static constexpr uint32_t kTimeGadget = 1004;
  static constexpr uint32_t kLockGadget = 1005;
  static constexpr uint32_t kScrollGadget = 1006;
  static constexpr uint32_t kColorGadget = 1007;

  // The marker colours of the strip, left to right.
  static constexpr std::array<uint32_t, 11> kColors = {
      0xCC6699, 0xFF6666, 0xFFCC66, 0xFFFF66, 0x99FF66, 0x66FF99,
      0x33CC66, 0x339999, 0x99CCCC, 0x3333CC, 0x6666CC};

  // Throws KWAssertFail when `marker` is not one of the folder's markers (a caller's error).
  ZPMarkerDialog(KWCApplication& app, ZPChannelFolder& folder, const KWCShdPtr<ZPMarker>& marker);
  ZPMarkerDialog(const ZPMarkerDialog&) = delete;
  ZPMarkerDialog& operator=(const ZPMarkerDialog&) = delete;
  ~ZPMarkerDialog() override;

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnOk() override;

  // What the dialog holds.
  const ZPMarkerList& GetMarkers() const { return markers_; }
  const KWCShdPtr<ZPMarker>& GetCurrentMarker() const { return current_; }
  // The colour strip's geometry: a cell's side, and where the arrow stands.
  int32_t GetCellSize() const { return cell_; }
  int32_t GetArrowX() const { return arrowX_; }
  int32_t GetArrowY() const { return arrowY_; }
  // The index of the colour cell under x of the strip (what a click there picks).
  int32_t ColorIndexAt(int32_t x) const;

  static int32_t ColorsCustomFunc(KWCustomEvent* event);

 private:
  ZPMarkerList::Markers::const_iterator GetCurrentMarkerIt() const;
  int32_t GetCurrentColorIndex() const;
  void DrawColorGadget();
  void SelectCurrentColor(int32_t x);
  int32_t ColorGadgetEvent(KWCustomEvent* event);
  // The editor's text becomes the current marker's comment.
  void TakeComment();
  void FollowEditor();
  void Refresh() override;

  ZPChannelFolder& folder_;
  ZPMarkerList markers_;
  KWCShdPtr<ZPMarker> current_;
  int32_t arrowX_ = 0;
  int32_t arrowY_ = 0;
  KWItem* strip_ = nullptr;
  int32_t cell_ = 0;
  KWTimeFieldRecord timeRecord_;
  // A drag of the strip's arrow is on.
  bool dragging_ = false;
};
