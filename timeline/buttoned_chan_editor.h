#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gadget.h"
#include "timeline/chan_editor_gad.h"

class KWCDrawInfo;
class ZPOperator;

// A curve editor with a list beside it: one entry per curve, whose on/off icon shows or hides
// the curve and whose current entry is the topmost curve, drawn in its own active colour. The
// owner palette builds it with two gadget ids (the plot's and the list's, one above), adds
// channels with two colours and a label, and forwards list events to ClickList and plot presses
// to ClickCurve. Main thread only.
class ZPButtonedChanEditor : public ZPChanEditorGad {
 public:
  class CurveListGadget;

  // A list entry: its text, and its selection state, which is the curve's shown state.
  class CurveEntry {
   public:
    CurveEntry(CurveListGadget* list, std::string text, int32_t id)
        : list_(list), text_(std::move(text)), id_(id) {}
    virtual ~CurveEntry() = default;

    virtual bool Selectable() const { return true; }
    // Stores the state; deselecting the list's current entry leaves the list without one.
    virtual void SetSelected(bool selected);
    virtual bool Disabled() const { return false; }
    bool IsSelected() const { return selected_; }
    const std::string& GetText() const { return text_; }
    int32_t GetEntryId() const { return id_; }

    // Where the icon and the text sit in the row.
    static constexpr int32_t kIconOffset = 5;
    static constexpr int32_t kIconSpan = 17;
    static constexpr int32_t kTextOffset = 22;

   private:
    CurveListGadget* list_;
    std::string text_;
    int32_t id_;
    bool selected_ = true;
  };

  // The list control: rows of the list kind, each drawn with its on/off icon and its text. A
  // press on a row makes it the current entry; a press on its icon (or on the text of a hidden
  // entry) switches it. With 0x400 only the current entry stays on, with 0x200 every entry is
  // on.
  class CurveListGadget : public KWCGadget {
   public:
    CurveListGadget(KWCPalette* palette, uint32_t id, int32_t width, int32_t height,
                    int32_t sizeClass);
    ~CurveListGadget() override;

    KWItem* BuildUI(int32_t place, int32_t reference, int32_t sizeClass, const char* label,
                    const TagItem* tags) override;
    int32_t OnSetup(KWCustomEvent* event) override;
    int32_t OnMouseDown(KWCustomEvent* event) override;
    int32_t OnRedraw(int32_t full, int32_t disabled) override;

    CurveEntry* AddEntry(const std::string& text);
    int32_t GetEntryCount() const { return static_cast<int32_t>(entries_.size()); }
    CurveEntry* GetEntry(int32_t id) const;
    // The current entry's id; the number of entries when there is none.
    int32_t GetCurEntryId() const { return current_; }
    CurveEntry* GetCurEntry() const { return GetEntry(current_); }
    void SetCurEntryId(int32_t id) { current_ = id; }
    int32_t GetRowHeight() const { return rowHeight_; }
    int32_t GetWidthArg() const { return width_; }
    int32_t GetHeightArg() const { return height_; }
    // Draws entry `entry` with its top-left corner at (x, y).
    void DrawEntry(KWCDrawInfo& info, const CurveEntry& entry, int32_t x, int32_t y) const;

   private:
    void MeasureRows();

    std::vector<std::unique_ptr<CurveEntry>> entries_;
    int32_t current_ = 0;
    int32_t rowHeight_ = 0;
    int32_t spacing_ = 0;
    int32_t width_;
    int32_t height_;
    int32_t sizeClass_;
  };

  // The plot under `id` and the list under `id + 1`: the list `listWidth` wide (size class
  // `sizeClass`), the plot `curveWidth` wide, both `height` high.
  ZPButtonedChanEditor(KWCPalette* palette, uint32_t id, int32_t listWidth, int32_t curveWidth,
                       int32_t height, int32_t sizeClass);
  ~ZPButtonedChanEditor() override;

  using ZPChanEditorGad::Initialize;
  // Adds the list with the placement given, then the plot right of it; updates.
  virtual void Initialize(uint32_t place, int32_t reference);
  // A null channel is ignored. The entry shows `GetStringKW(nameId)`, or the channel's name for
  // 0; the curve is shown in its normal colour.
  void AddChannel(ZPChannel* channel, uint32_t activeColour, uint32_t normalColour,
                  uint32_t nameId);
  // The same with the entry's text given: an owner naming the channels of several folders
  // ("Position X", "Anchor Point X").
  void AddChannel(ZPChannel* channel, uint32_t activeColour, uint32_t normalColour,
                  const std::string& text);
  // The channel's curve becomes the topmost, drawn in its active colour (shown first when
  // hidden, below the others); the previous topmost returns to its normal colour.
  void MakeChannelActive(ZPChannel* channel);
  // The owner's answer to a list event: acts on presses (0x08) only.
  void ClickList(uint32_t reason);
  // The owner's answer to a press in the plot: the curve of the last selected key becomes the
  // topmost.
  void ClickCurve();
  // Every entry shows its curve's state; the topmost curve's entry is the current one.
  void SetListStates();
  ZPChannel* GetTopmostCurve() const { return topmost_ ? topmost_->channel : nullptr; }
  // Each axis as wide as it can show at 0.1 pixel a unit, or its whole range.
  void ResetZoom();
  // The operator hears of the channel of every selected key, once per key.
  void ChangeSelectedChannels(ZPOperator* op, int32_t flag);
  CurveListGadget& GetList() { return *list_; }

 protected:
  virtual void ActiveChannelChangeVN(ZPChannel* /*channel*/) {}
  virtual void AddChannelVN(ZPChannel* /*channel*/) {}

 private:
  struct Curve {
    ZPChannel* channel = nullptr;
    bool shown = true;
    uint32_t normalColour = 0;
    uint32_t activeColour = 0;
    CurveEntry* entry = nullptr;
  };
  Curve* FindCurve(ZPChannel* channel);

  std::list<Curve> curves_;
  Curve* topmost_ = nullptr;
  std::unique_ptr<CurveListGadget> list_;
  int32_t curveWidth_;
  int32_t curveHeight_;
};
