#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/palette.h"

class KWCApplication;
class KWCString;
class ZPChannel;

// The numeric entry of one to three channels for operators and plug-ins: a field per present
// channel (a choice of its value names for an enumerated one), OK, Cancel and, when asked for,
// Reset. Typed values are clamped to the channel's limits when a field is left; nothing
// reaches the channels before OK or Reset. With undo recording, everything the dialog does
// between its build and its closing joins one undo entry. The caller runs DoModal and reads
// the modal result: 1 after OK or Reset, 0 after Cancel. Main thread only.
class ZPAskChannelValueDlg : public KWCPalette {
 public:
  // A disabled channel counts as absent. `showReset` and `recordUndo` count only as 1 exactly;
  // an empty title shows the standard prompt.
  ZPAskChannelValueDlg(KWCApplication* app, KWCString& title, int showReset, int recordUndo,
                       ZPChannel& channel1, ZPChannel* channel2, ZPChannel* channel3);
  ZPAskChannelValueDlg(const ZPAskChannelValueDlg&) = delete;
  ZPAskChannelValueDlg& operator=(const ZPAskChannelValueDlg&) = delete;
  ~ZPAskChannelValueDlg() override;

  const char* GetName() const override { return title_.c_str(); }
  int32_t DoModal(int32_t placement = 0) override;
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnKey(KWPaletteEvent* event) override;
  int32_t OnAskClose(KWPaletteEvent* event) override;

  virtual int OnReset(unsigned long state, unsigned long flags);
  virtual int OnChannel1(unsigned long state, unsigned long flags);
  virtual int OnChannel2(unsigned long state, unsigned long flags);
  virtual int OnChannel3(unsigned long state, unsigned long flags);
  virtual int OnOk(unsigned long state, unsigned long flags);
  virtual int OnCancel(unsigned long state, unsigned long flags);

  // Gadget ids: the buttons, and the field of channel i (0 .. 2) at kFirstField + i.
  static constexpr uint32_t kOkGadget = 1;
  static constexpr uint32_t kCancelGadget = 2;
  static constexpr uint32_t kResetGadget = 3;
  static constexpr uint32_t kFirstField = 200;

  // What the dialog holds, for its callers' checks.
  ZPChannel* GetChannel(int32_t index) const;
  // The field's gadget id of channel `index`, 0 when it has none.
  uint32_t GetFieldId(int32_t index) const;
  int32_t GetHandlerCount() const { return handlerCount_; }
  bool ShowsReset() const { return showReset_; }

 private:
  using Handler = int (ZPAskChannelValueDlg::*)(unsigned long state, unsigned long flags);
  struct HandlerEntry {
    uint16_t id = 0;
    Handler handler = nullptr;
  };
  static constexpr int32_t kMaxHandlers = 6;
  static constexpr int32_t kButtonHandlers = 3;

  void AddHandler(uint32_t id, Handler handler);
  // The channel value the field of `index` stands for, clamped to the channel's limits.
  double AdjustValueForChannel(const KWItem& field, const ZPChannel& channel) const;
  // What the field of `index` shows for a channel value.
  void ShowValue(int32_t index, double value);
  int OnChannel(int32_t index, unsigned long flags);
  void Finish(int32_t result);
  KWItem* Field(int32_t index) const;

  std::string title_;
  std::array<ZPChannel*, 3> channels_{};
  std::array<uint32_t, 3> fields_{};
  std::array<HandlerEntry, kMaxHandlers> handlers_{};
  int32_t handlerCount_ = 0;
  bool showReset_ = false;
  bool recordUndo_ = false;
  // The undo sequence the build opened and a closing button has not yet ended.
  bool sequenceOpen_ = false;
};
