#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_base.h"
#include "palettes/channel_palette.h"
#include "viewer/packet_picker_tool.h"
#include "viewer/point_picker_tool.h"

struct KWGBuffer;

// The column and page layout of an auto-layout parameter palette, kept apart from the gadgets
// so that it can be computed (and checked) without a window: the palette walks its items, turns
// each into a descriptor, and builds the gadgets where the placements say.

// The platform metrics the layout depends on.
struct ZPAutoLayoutMetrics {
  int32_t gadgetWidth = 100;   // W: a standard gadget of size 6
  int32_t gadgetHeight = 20;   // H
  int32_t spacing = 4;         // S: the palette's vertical gadget spacing
  int32_t metricA = 2;         // environment gadget metric 1
  int32_t metricB = 2;         // environment gadget metric 12
  int32_t metricC = 3;         // environment gadget metric 15
  // In screen mode the rows of a column follow the height of the palette container.
  bool screenMode = false;
  int32_t containerHeight = 0;
  // The palette shares its place with a partner palette of the same operator: less width.
  bool hasPartner = false;
};

// What the layout needs to know of one item.
struct ZPAutoLayoutItemDesc {
  bool custom = false;          // a plug-in's own gadget, measured in pixels
  bool forceNewColumn = false;
  int32_t gadgetCount = 1;      // gadgets the item adds, its label included
  // Custom items only.
  int32_t width = 0;
  int32_t height = 0;
  bool fitToColumn = false;
};

// Where one item's first gadget goes: the page and column (indices into the result), the group
// placement (0 first gadget of a column, 2 to the right of the previous, 512 below) with its
// reference, and the gadget's x and y offsets. Custom items also get their measured size.
struct ZPAutoLayoutPlacement {
  int32_t page = 0;
  int32_t column = 0;
  uint16_t place = 0;
  int16_t reference = -1;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct ZPAutoLayoutColumn {
  int32_t width = 0;
  int32_t gap = 0;  // 0 for the very first column, the column gap for every later one
};

struct ZPAutoLayoutResult {
  int32_t rows = 0;
  int32_t gap = 0;
  int32_t pageBudget = 0;
  int32_t columnHeight = 0;
  std::vector<ZPAutoLayoutColumn> columns;
  std::vector<std::vector<int32_t>> pages;  // column indices, left to right
  std::vector<ZPAutoLayoutPlacement> placements;  // one per item, in item order
  int32_t currentPage = 0;  // the page shown after the build
};

// Rows per column: 7, or in screen mode as many standard gadgets as the container holds.
int32_t AutoLayoutRowsZP(const ZPAutoLayoutMetrics& metrics);

// Measures a custom item in the current column. Answers true when it does not fit below what
// the column already holds (rowsUsed then becomes rows); otherwise sets the item's width and
// height and widens the column to hold it.
bool ComputeCustomSizeZP(const ZPAutoLayoutItemDesc& item, int32_t& width, int32_t& height,
                         int32_t& rowsUsed, int32_t& columnWidth, int32_t gadgetHeight,
                         int32_t columnHeight, int32_t rows, int32_t spacing);

// Lays the items out column by column and page by page. `currentPage` is the page the palette
// showed before; a build that opens new pages shows the newest.
ZPAutoLayoutResult ComputeAutoLayoutZP(const std::vector<ZPAutoLayoutItemDesc>& items,
                                       const ZPAutoLayoutMetrics& metrics, int32_t currentPage);

// The sample of a G-buffer layer under (x, y), read as the packet kind stores it: 4 a float
// (raised to -65535 when below), 5 and 10 a byte, 6 and 12 16 bits, 8 and 9 32 bits unsigned.
// False, leaving `sample` alone, outside the layer, for a kind not listed, or for a layer whose
// elements are narrower than the kind's samples.
bool ReadGBufferSampleZP(const KWGBuffer& layer, uint32_t kind, double x, double y,
                         double& sample);

// The name of packet kind `kind` in `names`, a comma-separated list that starts with kind 4;
// the kind's number when the list has no entry for it.
std::string GBufferPacketNameZP(const char* names, uint32_t kind);

// The text of a layer item's button: the root channel name of the operator whose unique id is
// `value` (truncated), or string 5643 when the value is 0 or names no operator (deleted).
std::string LayerItemButtonTextZP(double value);

// ---- The palette ---------------------------------------------------------------------------


class KWCGadget;
class ZPChannel2DPoint;
class ZPChannelFolder;
class ZPTool;

// A parameter palette that lays itself out: an operator plug-in marks channels of its operator
// with layout items (a slider, a cycle, a 2-D point with a picker, a gadget of its own) and the
// palette builds the gadgets column by column in the order of the channel tree, breaking into
// columns by a row budget and into pages by a width budget. Every item is a gadget-channel link,
// so values flow both ways. The items are kept by the palette and marked on their channels by
// attachments keyed by the palette's class; they survive the window being closed and built
// again, and go with the palette.
//
// Main thread only.
class ZPAutoLayoutPalette : public ZPChannelPalette {
 public:
  enum GadgetType : int32_t {
    kFloatField = 0,
    kIntField = 1,
    kSlider = 2,
    kButton = 3,
    kCheck = 4,
    kCycle = 5,
    kColor = 6,
    kColorWithTool = 7,
    kLabel = 8,
    kGBufferSlider = 9,
  };

  class Group;
  class Page;

  // One channel shown on the palette: a path link for the channel's own operator.
  class LayoutItem : public Param {
   public:
    LayoutItem(ZPChannelBase& channel, bool showLabel);
    ~LayoutItem() override;

    KWItem* GetGadget() const override { return gadget_; }
    void SetForceNewColumn() { forceNewColumn_ = true; }
    bool ForceNewColumn() const { return forceNewColumn_; }
    void SetForceLabelFullWidth() { labelFullWidth_ = true; }
    bool ShowsLabel() const { return showLabel_; }
    // The tool shown beside the item (not owned: the tool manager keeps it).
    void AssociateTool(ZPTool* tool) { tool_ = tool; }
    ZPTool* GetTool() const { return tool_; }
    // Deletes the associated tool through the tool manager and forgets it.
    void RemoveTool();
    ZPChannelBase* GetChannel() const { return channel_; }
    using Param::GetChannel;
    // The channel went (its attachment told the palette), or came back by its path.
    void SetChannel(ZPChannelBase* channel) { channel_ = channel; }

    // Rows used and the next item's y offset after this item.
    virtual void ComputeRowAndOffset(int32_t& rows, int32_t& offset);
    // Adds the item's gadgets to `column`; answers how many were added, the label included.
    virtual int32_t AddGadget(Group& column, uint16_t& place, int16_t& reference, int32_t& x,
                              int32_t& y);
    // What the layout needs to know of the item.
    virtual ZPAutoLayoutItemDesc Describe() const;
    // The gadgets are gone (the window closed): forget them.
    virtual void ForgetGadgets() { gadget_ = nullptr; }

   protected:
    // Adds the label when the item shows one; the next gadget then goes to its right.
    int32_t AddLabel(Group& column, uint16_t& place, int16_t& reference, int32_t& x,
                     int32_t& y);
    KWItem* gadget_ = nullptr;

   private:
    ZPChannelBase* channel_;
    bool showLabel_;
    bool labelFullWidth_ = false;
    bool forceNewColumn_ = false;
    ZPTool* tool_ = nullptr;
  };

  class CommonItem : public LayoutItem {
   public:
    CommonItem(ZPChannelBase& channel, GadgetType type, bool showLabel);
    void SetNonLinear(bool nonLinear) { nonLinear_ = nonLinear; }
    // The slider's range in channel units.
    void SetSliderMinMax(double minimum, double maximum);
    GadgetType GetType() const { return type_; }
    double GetSliderMin() const { return sliderMin_; }
    double GetSliderMax() const { return sliderMax_; }
    // The packet kind of a G-buffer slider's picker.
    void SetPacketKind(uint32_t kind) { packetKind_ = kind; }
    uint32_t GetPacketKind() const { return packetKind_; }

    int32_t AddGadget(Group& column, uint16_t& place, int16_t& reference, int32_t& x,
                      int32_t& y) override;
    ZPAutoLayoutItemDesc Describe() const override;
    bool UpdateChannelFromGadget(double time, ZPOperator* op, int32_t final,
                                 int32_t recordUndo) override;
    void UpdateGadgetFromChannel(double time, ZPOperator* op) override;

   private:
    GadgetType type_;
    double sliderMin_ = 0.0;
    double sliderMax_ = 1.0;
    bool sliderRangeSet_ = false;
    bool nonLinear_ = false;
    uint32_t packetKind_ = 4;
  };

  // A channel holding an operator's unique id: a button naming the operator, which picks
  // another through the operator picker.
  class LayerItem : public LayoutItem {
   public:
    LayerItem(ZPChannel& channel, bool showLabel);
    int32_t AddGadget(Group& column, uint16_t& place, int16_t& reference, int32_t& x,
                      int32_t& y) override;
    ZPAutoLayoutItemDesc Describe() const override;
    bool UpdateChannelFromGadget(double time, ZPOperator* op, int32_t final,
                                 int32_t recordUndo) override;
    void UpdateGadgetFromChannel(double time, ZPOperator* op) override;
  };

  // A 2-D point: X and Y fields and a point picker tool.
  class PointItem : public LayoutItem {
   public:
    PointItem(ZPChannel2DPoint& channel, bool showLabel);
    int32_t AddGadget(Group& column, uint16_t& place, int16_t& reference, int32_t& x,
                      int32_t& y) override;
    ZPAutoLayoutItemDesc Describe() const override;
    bool UpdateChannelFromGadget(double time, ZPOperator* op, int32_t final,
                                 int32_t recordUndo) override;
    void UpdateGadgetFromChannel(double time, ZPOperator* op) override;
    // The Y field commits the point as the X field does.
    bool IsForGadget(const KWItem* item) const override {
      return item && (item == GetGadget() || item == yGadget_);
    }
    KWItem* GetSecondGadget() const override { return yGadget_; }
    void ForgetGadgets() override {
      LayoutItem::ForgetGadgets();
      yGadget_ = nullptr;
    }

   private:
    KWItem* yGadget_ = nullptr;
  };

  // The plug-in's own gadget, measured in pixels. It is not linked: the plug-in's gadget
  // edits its channel itself.
  class CustomItem : public LayoutItem {
   public:
    CustomItem(ZPChannel& channel, bool showLabel, bool fitToColumn);
    // The gadget (not owned) and its size.
    void SetCustomGadget(KWCGadget* gadget, int32_t width, int32_t height);
    void Refresh();
    void ComputeRowAndOffset(int32_t& rows, int32_t& offset) override;
    int32_t AddGadget(Group& column, uint16_t& place, int16_t& reference, int32_t& x,
                      int32_t& y) override;
    ZPAutoLayoutItemDesc Describe() const override;

   private:
    KWCGadget* custom_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool fitToColumn_;
  };

  // Ties an item to its channel, under the palette's class: neither cloned nor saved. Losing
  // it (the channel changed) marks the palette, which attaches its remaining items again.
  class LayoutAttachment : public ZPChannelBase::Attachment {
   public:
    LayoutAttachment(LayoutItem* item, uint32_t operatorId, uint32_t paletteId);
    ~LayoutAttachment() override;
    Attachment* Clone() const override { return nullptr; }
    int32_t WriteScript(ZPChunkWriter&) const override { return 1; }
    int32_t ReadScript(ZPChunkReader&) override { return 1; }
    int32_t NeedToSave() const override { return 0; }
    LayoutItem* GetItem() const { return item_; }
    uint32_t GetPaletteID() const { return paletteId_; }
    uint32_t GetOperatorID() const { return operatorId_; }
    // Taken off by the palette itself: nothing to tell it.
    void Quiet() { quiet_ = true; }

   private:
    LayoutItem* item_;
    uint32_t operatorId_;
    uint32_t paletteId_;
    bool quiet_ = false;
  };

  // One column: the gadgets added between its start and its end, placed as one group.
  class Group {
   public:
    Group(ZPAutoLayoutPalette* palette, uint32_t gap);
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Adds a standard gadget of `kind`; null when the platform refused it.
    KWItem* Add(int32_t kind, uint16_t place, int16_t reference, int32_t sizeClass,
                const char* text, const TagItem* tags);
    // Adds a gadget object (taken over) built through its own BuildUI.
    KWItem* Add(std::unique_ptr<KWCGadget> gadget, uint16_t place, int16_t reference,
                int32_t sizeClass, const char* text, const TagItem* tags);
    // Ends the group: placed at `place` relative to the previous group (reference -1) or to
    // the page's origin (reference 0).
    void EndGroup(uint16_t place, int16_t reference);
    // Counts a gadget someone else built into the group (a plug-in's own).
    void Record(uint32_t id) { items_.push_back(id); }
    void MakeGroupVisible(bool shown);
    // The last gadget of the group with `id`, or null.
    KWItem* GetGadget(uint32_t id) const;
    size_t GetNbGadgets() const { return items_.size(); }
    ZPAutoLayoutPalette* GetPalette() const { return palette_; }
    uint32_t GetGroupID() const { return groupId_; }

   private:
    ZPAutoLayoutPalette* palette_;
    uint32_t gap_;
    uint32_t groupId_;
    std::vector<uint32_t> items_;
    std::vector<std::unique_ptr<KWCGadget>> gadgets_;
  };

  // One page: columns side by side.
  class Page {
   public:
    explicit Page(Group* first);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    void AddGroup(Group* column);
    void ShowPage(bool shown);
    KWItem* GetGadget(uint32_t id) const;
    size_t GetNbColumns() const { return columns_.size(); }

   private:
    std::vector<std::unique_ptr<Group>> columns_;
  };

  class PointPickerTool : public ZPPointPickerTool {
   public:
    PointPickerTool(ZPViewPalette* palette, ZPChannel2DPoint& point);
    void GetPoint(double frame, double* x, double* y) override;
    void ApplyPick(double frame, double x, double y, uint32_t modifiers,
                   int32_t fromTracker) override;
    void DeleteKeyPoint(double frame) override;
    // Records the point for undo before an interaction moves it, so that the whole drag is
    // one undo step; answers 1.
    int32_t Backup(uint32_t textId, int32_t first) override;
    int32_t DrawCrossHairs() override { return 1; }
    ZPOperator* GetHintOp() override;

   private:
    ZPChannel2DPoint& point_;
    // Set by Backup until the interaction's final pick: its edits are recorded already.
    bool recorded_ = false;
  };

  class GBufferPickerTool : public ZPPacketPickerTool {
   public:
    GBufferPickerTool(ZPViewPalette* palette, uint32_t packetKind, ZPChannel& channel);
    void GetWanted(ZPView* view, ZPOperator** op, uint32_t* packet,
                   ZPViewOptions** options) override;
    void SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x, double y,
                  uint32_t modifiers) override;
    void GetFailed(ZPOperator* op) override;
    uint32_t GetPacketKind() const { return packetKind_; }

   private:
    uint32_t packetKind_;
    ZPChannel& channel_;
  };

  // Attaches the links that lost their attachment again.
  class ItemVisitor : public ParamListVisitor {
   public:
    explicit ItemVisitor(ZPAutoLayoutPalette& palette) : palette_(palette) {}
    void Visit(Param& param) override;

   private:
    ZPAutoLayoutPalette& palette_;
  };

  ZPAutoLayoutPalette(ZPRouteDesc* route, uint32_t nameId);
  ~ZPAutoLayoutPalette() override;

  void BuildUI(int32_t x, int32_t y) override;
  int32_t OnSetup(KWPaletteEvent* event) override;
  int32_t OnCleanUp(KWPaletteEvent* event) override;
  void DestroyUI() override;
  void Notification(uint32_t mask) override;

  // Factories: each makes the item and marks its channel. The slider, cycle, G-buffer and
  // layer items need a scalar channel (ZPChannel): another class is a caller's error.
  CommonItem* NewSlider(ZPChannelBase& channel, bool showLabel);
  CommonItem* NewCycle(ZPChannelBase& channel, bool showLabel);
  CommonItem* NewGBuffer(ZPChannelBase& channel, uint32_t packetKind, bool showLabel);
  LayoutItem* NewLabel(ZPChannelBase& channel);
  LayerItem* NewLayer(ZPChannelBase& channel, bool showLabel);
  PointItem* NewPoint(ZPChannel2DPoint& channel, bool showLabel);
  // Takes over an item made by the caller (a custom item, or a common item of another type).
  template <class Item>
  Item* AddItem(std::unique_ptr<Item> item) {
    Item* raw = item.get();
    Adopt(std::move(item));
    return raw;
  }
  // Removes the channel's item (link, tool, attachment); nothing when it has none.
  void DeleteItem(ZPChannelBase& channel);
  // The item marking `channel` for this palette, or null.
  LayoutItem* FindItem(const ZPChannelBase& channel) const;
  size_t GetNbItems() const { return items_.size(); }
  void UpdateCustomUIGadgets();

  double GetCurrentFrame() const;
  int32_t GetNbPages() const { return static_cast<int32_t>(pages_.size()); }
  int32_t GetCurrentPageNb() const { return currentPage_; }
  const Page& GetCurrentPage() const { return *pages_.at(static_cast<size_t>(currentPage_)); }
  void ActivatePage(int32_t page);
  // The layout of the last build.
  const ZPAutoLayoutResult& GetLayout() const { return layout_; }
  // The id the next gadget gets.
  uint32_t TakeGadgetID() { return nextGadgetId_++; }

  void MarkForAttachmentUpdate() { markedForUpdate_ = true; }
  // `item`'s channel went with its attachment: the item keeps its path and is attached again
  // at the next update when the path leads to a channel.
  void ItemLostChannel(LayoutItem* item);

 protected:
  bool IsMarkedForAttachmentUpdate() const { return markedForUpdate_; }
  void UpdateAttachments();
  // Takes this palette's attachments off `folder` and the channels below it.
  void DeleteAttachments(ZPChannelFolder* folder);
  virtual ZPChannelBase* GetTopChannel() const;

 private:
  // The key of this palette's attachments: the class and id, taken once while the object is
  // whole (the destructor may no longer ask the derived class).
  class Key : public ZPClassInfo {
   public:
    ZPClassID ClassID() const override { return id; }
    uint32_t SuperClassID() const override { return 0; }
    const char* ClassName() const override { return "ZPAutoLayoutPalette"; }
    ZPClassID id;
    uint32_t paletteId = 0;
    bool set = false;
  };
  const Key& GetKey() const;

  void Adopt(std::unique_ptr<LayoutItem> item);
  void Attach(LayoutItem& item);
  // The items below `channel` in the order of the tree, a folder before its children.
  void CollectItems(ZPChannelBase* channel, std::vector<LayoutItem*>& items) const;
  ZPAutoLayoutMetrics Metrics() const;

  std::vector<std::unique_ptr<Page>> pages_;
  int32_t currentPage_ = 0;
  bool markedForUpdate_ = false;
  bool ownBlock_ = false;
  std::vector<std::unique_ptr<LayoutItem>> items_;
  ZPAutoLayoutResult layout_;
  uint32_t nextGadgetId_ = 1;
  uint32_t nextGroupId_ = 1;
  mutable Key key_;
};
