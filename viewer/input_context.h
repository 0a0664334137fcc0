#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kwclass/stl.h"

struct KWItem;
struct KWKeySection;
class KWCPalette;
class ZPAddDeleteOpUndoContext;
class ZPInputContextExtDesc;
class ZPOperator;
class ZPOperatorDesc;
class ZPOperatorReference;
class ZPRouteDesc;

// The focused panel that receives edit commands and the insertion of new operators from the
// operator menus. Views, lists and editors own their contexts and make them current in the
// view manager; the context offers its key section (not owned) to the key dispatch and tells
// which operators and references are selected in it.
//
// Main thread only.
class ZPInputContext {
 public:
  // Operator kinds that take every selected operator as inputs of one new operator; every
  // other kind is inserted once per selected item.
  static constexpr ZPClassID kMergeLightClass{0x6ED73E76u, 0x32505A4Du};
  static constexpr ZPClassID kMergeCollectClass{0x60BB2A87u, 0x2B2B31D4u};

  explicit ZPInputContext(KWKeySection* section = nullptr) : section_(section) {}
  ZPInputContext(const ZPInputContext&) = delete;
  ZPInputContext& operator=(const ZPInputContext&) = delete;
  // The view manager forgets the context when it is the current one.
  virtual ~ZPInputContext();

  KWKeySection* GetKeySection() const { return section_; }
  void SetKeySection(KWKeySection* section) { section_ = section; }

  virtual int32_t CanAddOperator() { return 0; }
  // Edit-status bits: which edit commands the context offers now (0x1 Cut, 0x2 Copy, 0x4
  // Paste, 0x8 Delete, 0x10 SelectAll, 0x20 SelectNone alone, 0x40 DeleteAll, 0x80
  // Duplicate); none by default.
  virtual uint32_t GetEditStatus() { return 0; }
  // The edit commands on what the context holds; a context without them does nothing.
  virtual void Cut() {}
  virtual void Copy() {}
  virtual void Paste() {}
  virtual void Duplicate() {}
  virtual void Delete() {}
  virtual void DeleteAll() {}
  virtual void SelectAll() {}
  virtual void SelectNone() {}
  // Records the undo step of the edit command `commandBit` (0x1 Cut, 0x8 Delete, 0x40
  // DeleteAll) about to run, named `undoName`.
  virtual void Backup(const char* /*undoName*/, uint32_t /*commandBit*/) {}
  // Runs a plug-in's extension on every selected operator, else on the source operator of
  // every selected reference; a null descriptor does nothing.
  void ExecuteExtension(ZPInputContextExtDesc* desc);
  // Becoming and ceasing to be the current context: the focus frame is drawn on (removed
  // from) the item of the palette the context came with.
  virtual void Activate(KWCPalette* palette, KWItem* item);
  virtual void Deactivate();
  // Draws (active non-zero) or removes the focus frame on the item, or marks the palette
  // when there is no item. On a view pane's gadget only the current pane wears the active
  // frame: any other pane shows the inactive one, whatever `active` says.
  virtual void Hilite(KWCPalette* palette, KWItem* item, int32_t active);
  // 1 while the view manager holds this context as the current one; 0 otherwise and without
  // a view manager.
  int32_t IsActive() const;
  // Draws the frame again as it stands now: redraws paint over it, so the panes, the view
  // manager and the gadgets' redraw handlers call this after drawing.
  void RefreshHilite();
  // What the context was activated with (null before).
  KWCPalette* GetHilitePalette() const { return palette_; }
  KWItem* GetHiliteItem() const { return item_; }
  // `item` is going (its pane was deleted): no frame is drawn on it or removed from it later.
  void ForgetHiliteItem(const KWItem* item) {
    if (item && item_ == item) item_ = nullptr;
  }
  // Inserts operators of the kind `desc`: with nothing selected one new top-level operator;
  // otherwise one above each selected reference's operator (taking its place at that
  // connection) and one above each selected operator (taking over all its uses); a merge
  // kind makes one operator over the whole selection. All of it is one undo step ("Add
  // Operator"); a kind that makes no operator records nothing. Answers the route of the first
  // operator made when `keepRoute` is non-zero (the caller owns it), else null.
  virtual ZPRouteDesc* AddOperator(ZPOperatorDesc* desc, int32_t keepRoute);
  // The selection; a context without one adds nothing.
  virtual void getOperators(KWSTLList<ZPOperator*>& operators);
  virtual void getOperatorReferences(KWSTLList<ZPOperatorReference*>& references);

 private:
  // Not merge kinds: one operator per selected item, or one top-level operator. Both answer
  // how many operators were made.
  int32_t AddEach(ZPOperatorDesc* desc, ZPAddDeleteOpUndoContext* undo,
                  const KWSTLList<ZPOperatorReference*>& references,
                  const KWSTLList<ZPOperator*>& operators, ZPRouteDesc*& route);
  // Merge kinds: one operator over the whole selection.
  int32_t AddMerged(ZPOperatorDesc* desc, ZPAddDeleteOpUndoContext* undo,
                    const KWSTLList<ZPOperatorReference*>& references,
                    const KWSTLList<ZPOperator*>& operators);

  KWKeySection* section_;
  KWCPalette* palette_ = nullptr;
  KWItem* item_ = nullptr;
};
