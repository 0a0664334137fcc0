#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZPFoldEntryListManager;
class ZPOperator;
class ZPRouteDesc;
struct ZPRouteDeleter;

// The modal operator picker: the user chooses one operator of the current workspace.
//
// The picker lists the operators reachable from the workspace's root (each through its first
// route, in the order of the root list and then of the inputs) and hands the choice to the
// installed chooser, the dialog of the user interface. Without a chooser (no user interface)
// nothing is chosen. Main thread only.

class ZPOperatorChooser {
 public:
  virtual ~ZPOperatorChooser() = default;
  // The index of the chosen name, or -1 when the user cancelled.
  virtual int32_t Choose(const std::string& title, const std::vector<std::string>& names) = 0;
};

// Installs `chooser` (not owned; null: none) and answers the previous one.
ZPOperatorChooser* SetOperatorChooserZP(ZPOperatorChooser* chooser);

// 1 when the user chose an operator: `*route` is then a new route to it that the caller
// frees (ZPRouteDesc::DeleteThis); 0 with `*route` null otherwise.
int32_t OperatorPickerZP(ZPRouteDesc** route, const char* title);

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
                                   std::vector<std::unique_ptr<ZPRouteDesc, ZPRouteDeleter>>& result);

// The two script commands that make a new footage operator (unique id `operatorId`) read
// `path`: "SetCurrentOperator <id>", then "Filename <quoted path> 2 0" in footage mode, else
// "... 0 0". The path goes through the script writer's quoting, so a quote or a line end in a
// file name stays inside its token.
std::vector<std::string> OperatorPickerImportCommandsZP(uint32_t operatorId, const char* path,
                                                        bool footageMode);
