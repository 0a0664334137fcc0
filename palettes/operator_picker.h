#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "document/fold_entry_list_manager.h"
#include "document/route_desc.h"
#include "platform/ui/palette.h"

class ZPFoldEntryListManager;
class ZPOperator;
class ZPRouteDesc;
struct ZPRouteDeleter;

class ChannelHeader;
class ZPAddDeleteOpUndoContext;
class ZPFoldEntryListGad;

// The modal operator picker: the workspace tree, fully unfolded, in which the user picks an
// operator (or several, or a channel row when one is wanted) to feed `target`. Rows that would
// make the target depend on itself, and rows on the wrong side of a scope, are disabled. The
// dialog can also import a footage file as a new operator, or answer "none". Main thread only.
class ZPOperatorPickerDlg : public ZPClassInfo, public KWCDialog {
 public:
  // Gadget ids.
  static constexpr uint32_t kTree = 1;
  static constexpr uint32_t kVScroll = 2;
  static constexpr uint32_t kHScroll = 3;
  static constexpr uint32_t kOk = 4;
  static constexpr uint32_t kCancel = 5;
  static constexpr uint32_t kNone = 6;
  static constexpr uint32_t kImport = 7;

  // A null title shows string 5640.
  ZPOperatorPickerDlg(ZPOperator* target, const char* title, bool allowImport, bool allowNone,
                      bool channelWanted, ZPAddDeleteOpUndoContext* undo, bool footageMode);
  ~ZPOperatorPickerDlg() override;

  ZPClassID ClassID() const override { return {0x4A6D1E15u, 0x0D472924u}; }
  uint32_t SuperClassID() const override { return 1; }
  const char* ClassName() const override { return "ZPOperatorPickerDlg"; }
  const char* GetName() const override { return title_.c_str(); }

  void BuildUI(int32_t x, int32_t y) override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnAction(KWPaletteEvent* event) override;
  // OK closes only when the selection gave a non-empty result.
  int32_t OnOk() override;
  int32_t OnCancel() override;
  uint32_t GetDefaultGadget() const override { return kOk; }

  // What a user can do, for the dialog's sink as for the window: select operator rows (the
  // operator's row, or its root channel row), double-click the selection, "None", import.
  bool SelectOperator(ZPOperator* op, bool add);
  int32_t DoubleClick();
  int32_t PressNone();
  // Asks for a file and imports it; stays open when nothing is chosen or made.
  int32_t PressImport();
  // Imports `path` as a new footage operator, makes it the only result and closes; false
  // (the dialog stays open, nothing made) when the footage class or the operator is missing.
  bool ImportFile(const char* path);

  // Runs the dialog: through the installed sink, modally where a window can show, else it is
  // cancelled. Answers the result flag.
  int32_t Run();

  bool IsClosed() const { return closed_; }
  int32_t GetResultFlag() const { return resultFlag_; }
  bool IsImportAllowed() const { return allowImport_; }
  bool IsNoneAllowed() const { return allowNone_; }
  ZPFoldEntryListManager* GetManager() const { return manager_.get(); }
  std::vector<ZPRoutePtr>& GetResult() { return result_; }

 private:
  bool TakeSelection();
  void Finish(int32_t result);

  ZPOperator* target_;
  std::string title_;
  bool allowImport_;
  bool allowNone_;
  bool channelWanted_;
  bool footageMode_;
  ZPAddDeleteOpUndoContext* undo_;
  int32_t resultFlag_ = 1;
  bool closed_ = false;
  std::unique_ptr<ZPFoldEntryListManager> manager_;
  std::unique_ptr<ZPFoldEntryListGad> tree_;
  std::vector<ZPRoutePtr> result_;
};

// Answers the picker where no window shows (scripted runs, tests): it selects rows and presses
// buttons on the open dialog; a dialog it leaves open counts as cancelled.
class ZPOperatorPickerSink {
 public:
  virtual ~ZPOperatorPickerSink() = default;
  virtual void Answer(ZPOperatorPickerDlg& dialog) = 0;
};

// Installs `sink` (not owned; null: none) and answers the previous one.
ZPOperatorPickerSink* SetOperatorPickerSinkZP(ZPOperatorPickerSink* sink);

// Runs the picker for one operator. `*route` becomes the first picked route (the caller's) or
// null, and `*channel` (when given) that operator's root channel or null. Answers 1 after OK,
// a double click, "None" or an import (a null route then means "none"), 0 after Cancel.
int32_t OperatorPickerZP(ZPRouteDesc** route, ChannelHeader** channel, ZPOperator* target,
                         const char* title, int32_t allowImport, int32_t allowNone,
                         ZPAddDeleteOpUndoContext* undo, int32_t footageMode);
// The same with the title as a string id (0: the standard title).
int32_t OperatorPickerZP(ZPRouteDesc** route, ChannelHeader** channel, ZPOperator* target,
                         uint32_t titleId, int32_t allowImport, int32_t allowNone,
                         ZPAddDeleteOpUndoContext* undo, int32_t footageMode);
// Every picked route in selection order (the caller's); empty after Cancel.
std::vector<ZPRoutePtr> MultiOperatorPickerZP(ZPOperator* target, const char* title,
                                              int32_t allowImport, int32_t allowNone,
                                              ZPAddDeleteOpUndoContext* undo);
std::vector<ZPRoutePtr> MultiOperatorPickerZP(ZPOperator* target, uint32_t titleId,
                                              int32_t allowImport, int32_t allowNone,
                                              ZPAddDeleteOpUndoContext* undo);

// Marks which rows of the picker's tree may be picked (the others get the manager's disabled
// flag), visiting the rows in display order. A row is disabled when it has no operator, when it
// is a channel row and no channel is wanted, when its operator is `target` or uses it as an
// input, or when it lies on the wrong side of a scope: a target inside a scoped container
// allows only rows under its own parent; a target outside one allows no row inside one.
// Answers false when the target lies inside a scope, where an imported operator would have no
// place.
bool MarkOperatorPickerRowsZP(ZPFoldEntryListManager& manager, ZPOperator* target,
                              bool channelWanted);

// Turns the selected rows (in display order) into routes, each through the operator references
// of the row and its visible parents. A row whose operator is `target` or uses it as an input
// is refused with user message 5641: `result` is then emptied, the routes built so far freed,
// and the answer is false. Rows without an operator are passed over. The caller closes the
// picker only on success with a non-empty result.
bool TakeOperatorPickerSelectionZP(ZPFoldEntryListManager& manager, ZPOperator* target,
                                   std::vector<ZPRoutePtr>& result);

// The two script commands that make a new footage operator (unique id `operatorId`) read
// `path`: "SetCurrentOperator <id>", then "Filename <quoted path> 2 0" in footage mode, else
// "... 0 0". The path goes through the script writer's quoting, so a quote or a line end in a
// file name stays inside its token.
std::vector<std::string> OperatorPickerImportCommandsZP(uint32_t operatorId, const char* path,
                                                        bool footageMode);
