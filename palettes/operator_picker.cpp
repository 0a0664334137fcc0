/*
 * Lets the user pick operators from the unfolded workspace tree and turns the picked rows into
 * routes. Building the dialog marks the unusable rows; Run then hands the dialog to an installed
 * sink, shows it modally, or cancels it. A successful OK, double click, "None" or import, and a
 * Cancel, go through Finish, which records the flag that Run gives back, while result_ carries the
 * routes. The free functions at the end build a dialog, run it and move the routes out before it
 * is destroyed.
 */
#include "palettes/operator_picker.h"

#include <algorithm>
#include <cstdarg>

#include "channels/channel_header.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/undo_context.h"
#include "document/unique_names.h"
#include "document/workspace.h"
#include "platform/kw/node_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/timecode.h"
#include "platform/kw/user_message.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/file_request.h"
#include "render/process_manager.h"
#include "timeline/fold_entry_list_gad.h"

namespace {

// A row without a reference and a reference without an operator both come out as null, so the
// callers need only one test.
ZPOperator* OperatorOf(const ZPFoldEntry* entry) {
  ZPOperatorReference* reference = entry->GetOperatorReference();
  return reference ? reference->GetOperator() : nullptr;
}

}  // namespace

// Takes two passes: the first finds the target's row and gathers the rows that define a scope, the
// second writes the disabled flag. The flag is written both ways, on and off, so a repeated call
// leaves no stale marks.
bool MarkOperatorPickerRowsZP(ZPFoldEntryListManager& manager, ZPOperator* target,
                              bool channelWanted) {
  std::vector<ZPFoldEntry*> scopes;
  bool targetInScope = false;
  bool targetFound = false;
  ZPFoldEntry* targetParent = nullptr;
  for (ZPFoldEntry* e = manager.GetNextEntry(nullptr, 0, 0); e; e = manager.GetNextEntry(e, 0, 0)) {
    if (e->DefinesScope()) scopes.push_back(e);
    // Only the first row of the target counts. When that row lies outside a scope, the walk still
    // goes on to gather the remaining scopes.
    if (target == nullptr || targetFound || OperatorOf(e) != target) continue;
    targetFound = true;
    targetParent = manager.GetEntryParent(e);
    // The climb starts at the parent, so a target that defines a scope itself does not count as
    // lying inside its own scope.
    for (ZPFoldEntry* p = targetParent; p; p = manager.GetEntryParent(p)) {
      if (p->DefinesScope()) {
        targetInScope = true;
        break;
      }
    }
    // Inside a scope the comparison of parents below decides, so the gathered scopes are not
    // needed and the walk can stop early.
    if (targetInScope) {
      scopes.clear();
      break;
    }
  }

  for (ZPFoldEntry* e = manager.GetNextEntry(nullptr, 0, 0); e; e = manager.GetNextEntry(e, 0, 0)) {
    ZPOperator* op = OperatorOf(e);
    bool disabled = op == nullptr;
    // Each test runs only while the row is still enabled, so op is not null from here on. A row
    // whose channel differs from the operator's root channel is a channel row.
    if (!disabled && !channelWanted) disabled = e->GetChannel() != op->RootChannel();
    // Feeding the target from itself, or from an operator that already depends on it, would close
    // a loop.
    if (!disabled && target) disabled = op == target || op->IsParentOf(target, op);
    if (!disabled && targetInScope) disabled = manager.GetEntryParent(e) != targetParent;
    if (!disabled && !targetInScope) {
      // With a null target all scopes were gathered, so the rows inside them are disabled then as
      // well.
      for (ZPFoldEntry* scope : scopes) disabled = disabled || manager.IsEntryParentOf(scope, e);
    }
    if (ZPFoldEntryListManager::FoldEntryUI* ui = manager.GetFoldEntryUI(e))
      ui->Set(ZPFoldEntryListManager::kDisabled, disabled);
  }
  return !targetInScope;
}

bool TakeOperatorPickerSelectionZP(ZPFoldEntryListManager& manager, ZPOperator* target,
                                   std::vector<ZPRoutePtr>& result) {
  result.clear();
  ZPHostServices* services = GetHostServicesZP();
  ZPRouteManager* routes = services ? services->GetRouteManager() : nullptr;
  for (ZPFoldEntry* e = manager.GetNextEntry(nullptr, 0, 0); e; e = manager.GetNextEntry(e, 0, 0)) {
    ZPFoldEntryListManager::FoldEntryUI* ui = manager.GetFoldEntryUI(e);
    if (!ui || !ui->Has(ZPFoldEntryListManager::kSelected)) continue;
    ZPOperator* op = OperatorOf(e);
    if (op == nullptr) continue;
    // Tested again although such rows are disabled, because SelectOperator sets the selected flag
    // without looking at the disabled one.
    if (target && (op == target || op->IsParentOf(target, op))) {
      UserMessageKW(5641);
      result.clear();
      return false;
    }
    // Without a route manager the route stays null, and the whole selection is given up rather
    // than answered in part.
    ZPRoutePtr route(routes ? routes->CreateRoute() : nullptr);
    if (!route) {
      result.clear();
      return false;
    }
    // A channel row shares its operator row's reference: each reference goes in once.
    ZPOperatorReference* last = nullptr;
    // Climbs from the picked row to the top and puts each reference at the head, so the finished
    // route reads from the top down. For row C inside B inside A the route grows as C, then B C,
    // then A B C.
    for (ZPFoldEntry* p = e; p; p = manager.GetEntryParent(p)) {
      ZPOperatorReference* reference = p->GetOperatorReference();
      if (reference == nullptr || reference == last) continue;
      route->AddHeadReference(reference);
      last = reference;
    }
    route->Finish();
    result.push_back(std::move(route));
  }
  return true;
}

// The order matters: the second command names no operator and relies on the first having made the
// new one current. Id 12 gives "SetCurrentOperator 12" first. A null path is quoted as an empty
// one.
std::vector<std::string> OperatorPickerImportCommandsZP(uint32_t operatorId, const char* path,
                                                        bool footageMode) {
  return {"SetCurrentOperator " + kw::FormatUnsigned(operatorId),
          "Filename " + QuoteScriptStringZP(path ? path : "") + (footageMode ? " 2 0" : " 0 0")};
}

// ---- The dialog ----------------------------------------------------------------------------

namespace {

constexpr int32_t kStrTitle = 5640;
constexpr int32_t kStrImport = 5642;
constexpr int32_t kStrNone = 5643;
constexpr int32_t kStrImportTitle = 5906;
constexpr int32_t kStrOk = 5002;
constexpr int32_t kStrCancel = 5003;
constexpr int32_t kTreeWidth = 320;
constexpr int32_t kTreeHeight = 300;
// Import request: the footage set of recent folders, import mode, the user's time units.
constexpr int32_t kImportLruSet = 1;
constexpr uint32_t kRecentCount = 10;

// One sink serves all picker dialogs. While it is null, Run goes on to the window or to a cancel.
ZPOperatorPickerSink* gSink = nullptr;

// Only a null title brings in the standard text; an empty one is kept as given.
std::string TitleText(const char* title) {
  if (title)
    return title;
  const char* text = GetStringKW(kStrTitle);
  return text ? text : "";
}

// An id of 0 and an id without a text both become null here, which the other overload turns into
// the standard title.
std::string TitleText(uint32_t titleId) {
  const char* text = titleId ? GetStringKW(static_cast<int32_t>(titleId)) : nullptr;
  return TitleText(text);
}

// The picker runs with a window where one can show, or where a test drives the modal loop.
bool CanShowDialog() {
  // Setting a hook answers the one before it, so the hook is taken out and put straight back just
  // to learn whether there is one.
  const KWModalHook hook = SetModalHookKW(nullptr);
  SetModalHookKW(hook);
  return hook != nullptr || UserInterfaceExistsKW();
}

}  // namespace

ZPOperatorPickerSink* SetOperatorPickerSinkZP(ZPOperatorPickerSink* sink) {
  ZPOperatorPickerSink* previous = gSink;
  gSink = sink;
  return previous;
}

// Without a workspace list manager_ and tree_ stay null: BuildUI then makes only the buttons, and
// TakeSelection and SelectOperator answer false.
ZPOperatorPickerDlg::ZPOperatorPickerDlg(ZPOperator* target, const char* title,
                                         bool allowImport, bool allowNone, bool channelWanted,
                                         ZPAddDeleteOpUndoContext* undo, bool footageMode)
    : KWCDialog(KWCApplication::GetApplication(), 0),
      target_(target),
      title_(TitleText(title)),
      allowImport_(allowImport),
      allowNone_(allowNone),
      channelWanted_(channelWanted),
      footageMode_(footageMode),
      undo_(undo) {
  ZPFoldEntryList* tree = RootListZP();
  if (!tree)
    return;
  manager_ = std::make_unique<ZPFoldEntryListManager>(*tree, *this);
  // Detail level and unfolding are settled before the rows are marked, so the marks go onto the
  // tree as the user will see it.
  manager_->SetDetailLevel(static_cast<ZPFoldEntryListManager::HierarchyDetail>(2));
  manager_->UnfoldAll();
  // A target inside a scope leaves an imported operator no place.
  if (!MarkOperatorPickerRowsZP(*manager_, target_, channelWanted_))
    allowImport_ = false;
  tree_ = std::make_unique<ZPFoldEntryListGad>(this, kTree, *manager_);
  // Several rows can be selected even when one operator is asked for; OperatorPickerZP then takes
  // the first route.
  tree_->EnableMultiSelect(1);
}

ZPOperatorPickerDlg::~ZPOperatorPickerDlg() {
  // The gadget goes before the manager it draws.
  tree_.reset();
  manager_.reset();
}

void ZPOperatorPickerDlg::BuildUI(int32_t, int32_t) {
  InitGroupKW();
  if (tree_) {
    const TagItem tags[] = {{kKWTagWidth, kTreeWidth}, {kKWTagHeight, kTreeHeight}, {TAG_DONE, 0}};
    tree_->BuildUI(0, 0, 6, "", tags);
    const int32_t bar = GetStyleMetricKW(kKWMetricScrollerWidth);
    const TagItem vTags[] = {{kKWTagWidth, static_cast<uintptr_t>(bar)},
                             {kKWTagHeight, kTreeHeight},
                             {TAG_DONE, 0}};
    KWItem* vertical =
        AddGadgetKW(kVScroll, kKWPlaceRightOf, kTree, kKWItemScroller, 6, 0, vTags);
    const TagItem hTags[] = {{kKWTagWidth, kTreeWidth},
                             {kKWTagHeight, static_cast<uintptr_t>(bar)},
                             {TAG_DONE, 0}};
    KWItem* horizontal =
        AddGadgetKW(kHScroll, kKWPlaceBelow, kTree, kKWItemScroller, 6, 0, hTags);
    tree_->SetSliders(horizontal, vertical);
  }
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  InitGroupKW();
  // Holds the id of the last button placed, 0 for none, so that OK starts the row when neither
  // import nor "None" is offered.
  int32_t previous = 0;
  if (allowImport_) {
    AddGadgetKW(kImport, 0, 0, kKWItemButton, 3, kStrImport, nullptr);
    previous = kImport;
  }
  if (allowNone_) {
    AddGadgetKW(kNone, previous ? kKWPlaceRightOf : 0, previous, kKWItemButton, 3, kStrNone,
                nullptr);
    previous = kNone;
  }
  AddGadgetKW(kOk, previous ? kKWPlaceRightOf : 0, previous, kKWItemButton, 2, kStrOk, nullptr);
  AddGadgetKW(kCancel, kKWPlaceRightOf, kOk, kKWItemButton, 2, kStrCancel, nullptr);
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, nullptr);
}

// closed_ tells Run that the dialog was answered; a window shut in another way leaves it false and
// counts as a cancel.
void ZPOperatorPickerDlg::Finish(int32_t result) {
  closed_ = true;
  resultFlag_ = result;
  Close(result);
}

bool ZPOperatorPickerDlg::TakeSelection() {
  return manager_ && TakeOperatorPickerSelectionZP(*manager_, target_, result_);
}

// The 1 it returns says only that the event was handled. A refused or empty selection leaves the
// dialog open for another try.
int32_t ZPOperatorPickerDlg::OnOk() {
  if (TakeSelection() && !result_.empty())
    Finish(1);
  return 1;
}

int32_t ZPOperatorPickerDlg::OnCancel() {
  result_.clear();
  Finish(0);
  return 1;
}

int32_t ZPOperatorPickerDlg::DoubleClick() {
  // As OK: an empty selection (or one on a disabled row) keeps the dialog open, so that a
  // double click never answers "picked" without an operator.
  return OnOk();
}

int32_t ZPOperatorPickerDlg::PressNone() {
  result_.clear();
  Finish(1);
  return 1;
}

// Selects the first row that shows the operator with its root channel and stops there, so an
// operator with several such rows is selected once. Without `add` the old selection is dropped
// before the search, and stays dropped when no row matches.
bool ZPOperatorPickerDlg::SelectOperator(ZPOperator* op, bool add) {
  if (!manager_ || !op)
    return false;
  if (!add)
    manager_->DeselectAll(false);
  for (ZPFoldEntry* e = manager_->GetNextEntry(nullptr, 0, 0); e;
       e = manager_->GetNextEntry(e, 0, 0)) {
    ZPOperatorReference* reference = e->GetOperatorReference();
    if (!reference || reference->GetOperator() != op || e->GetChannel() != op->RootChannel())
      continue;
    if (ZPFoldEntryListManager::FoldEntryUI* ui = manager_->GetFoldEntryUI(e))
      ui->Set(ZPFoldEntryListManager::kSelected, true);
    return true;
  }
  return false;
}

// The operator is created first, because the script commands address it by its unique id. Each
// command is handed over as the argument of "%s", so a percent sign in a file name is not read as
// a format.
bool ZPOperatorPickerDlg::ImportFile(const char* path) {
  if (!path || !*path)
    return false;
  ZPOperatorDesc* desc = ZPOperatorManager::FindOperatorDesc(kTopLevelNamedOperatorClass);
  if (!desc)
    return false;
  ZPCreationContext context;
  ZPOperator* op = desc->CreateOperator(&context);
  if (!op)
    return false;
  // The path goes into the script as one quoted token: a quote or a line end in a file name
  // stays part of the name.
  if (ZPScriptManager* scripts = ScriptManagerZP())
    for (const std::string& command :
         OperatorPickerImportCommandsZP(op->GetUniqueID(), path, footageMode_))
      scripts->ExecuteCommand("%s", command.c_str());
  // The climb through parent rows is not used here: the route consists of this one new reference.
  ZPOperatorReference* root = op->AddReference(nullptr, 0, nullptr);
  ZPRouteManager* routes = GetHostServicesZP() ? GetHostServicesZP()->GetRouteManager() : nullptr;
  ZPRoutePtr route(routes ? routes->CreateRoute() : nullptr);
  result_.clear();
  if (route && root) {
    route->AddTailReference(root);
    route->Finish();
    result_.push_back(std::move(route));
  }
  // Reports the new operator to the caller's undo context; without a context nothing is recorded
  // here.
  if (undo_)
    undo_->WhenCreated(op);
  Finish(1);
  return true;
}

// Running processes are aborted before the file request opens. A cancelled request and a failed
// import both leave the picker open, and 1 is returned in each case.
int32_t ZPOperatorPickerDlg::PressImport() {
  if (ZPProcessManager* processes = ProcessManagerZP())
    processes->Abort();
  ZPSingleSource request(kImportLruSet, false, kRecentCount);
  const char* title = GetStringKW(kStrImportTitle);
  if (!request.RequestSources(ZPFileRequest::kModeImport, 1, title ? title : "",
                              kTimeUnitsTimecode))
    return 1;
  const std::string file = request.GetFileSpec();
  ImportFile(file.c_str());
  return 1;
}

// Answers 1 for the dialog's own gadgets and 0 for others. "None" and import test their permission
// again, so an id that arrives without its button does nothing.
int32_t ZPOperatorPickerDlg::OnGadget(KWPaletteEvent* event, uint32_t id) {
  switch (id) {
    case kTree:
      if (event && (event->modifiers & kKWQualDoubleClick))
        return DoubleClick();
      return 1;
    case kVScroll:
      if (tree_ && event && event->item)
        tree_->SetTopEntry(event->item->intValue, true);
      return 1;
    case kHScroll:
      if (tree_ && event && event->item)
        tree_->SetXOffset(event->item->intValue, true);
      return 1;
    case kOk:
      return OnOk();
    case kCancel:
      return OnCancel();
    case kNone:
      return allowNone_ ? PressNone() : 1;
    case kImport:
      return allowImport_ ? PressImport() : 1;
    default:
      return 0;
  }
}

// Sends the dialog commands to the same handlers as the buttons, so both ways obey the same rules.
int32_t ZPOperatorPickerDlg::OnAction(KWPaletteEvent* event) {
  if (!event)
    return 0;
  if (event->command == kKWDialogOk)
    return OnOk();
  if (event->command == kKWDialogCancel)
    return OnCancel();
  return 0;
}

// The sink comes before the window, so a run with a sink does not enter DoModal. resultFlag_
// starts at 1, so each path without an answer has to bring it to 0; otherwise an ignored dialog
// would read as OK.
int32_t ZPOperatorPickerDlg::Run() {
  if (gSink) {
    gSink->Answer(*this);
    if (!closed_)
      OnCancel();
    return resultFlag_;
  }
  if (!CanShowDialog()) {
    OnCancel();
    return 0;
  }
  DoModal();
  if (!closed_) {
    // The window was closed some other way (its close button): a cancel.
    result_.clear();
    resultFlag_ = 0;
  }
  return resultFlag_;
}

int32_t OperatorPickerZP(ZPRouteDesc** route, ChannelHeader** channel, ZPOperator* target,
                         const char* title, int32_t allowImport, int32_t allowNone,
                         ZPAddDeleteOpUndoContext* undo, int32_t footageMode) {
  // Both outputs are cleared before the dialog runs, so they are defined after a cancel too. A
  // non-null `channel` also makes the channel rows pickable.
  if (route)
    *route = nullptr;
  if (channel)
    *channel = nullptr;
  ZPOperatorPickerDlg dialog(target, title, allowImport != 0, allowNone != 0, channel != nullptr,
                             undo, footageMode != 0);
  const int32_t answer = dialog.Run();
  std::vector<ZPRoutePtr>& result = dialog.GetResult();
  if (answer && !result.empty()) {
    // Read before the release below, which leaves the first entry null. Further routes stay in the
    // dialog and are freed with it.
    ZPOperator* op = result.front()->GetOperator();
    if (channel)
      *channel = op ? op->RootChannel() : nullptr;
    if (route)
      *route = result.front().release();
  }
  return answer;
}

int32_t OperatorPickerZP(ZPRouteDesc** route, ChannelHeader** channel, ZPOperator* target,
                         uint32_t titleId, int32_t allowImport, int32_t allowNone,
                         ZPAddDeleteOpUndoContext* undo, int32_t footageMode) {
  const std::string title = TitleText(titleId);
  return OperatorPickerZP(route, channel, target, title.c_str(), allowImport, allowNone, undo,
                          footageMode);
}

std::vector<ZPRoutePtr> MultiOperatorPickerZP(ZPOperator* target, const char* title,
                                              int32_t allowImport, int32_t allowNone,
                                              ZPAddDeleteOpUndoContext* undo) {
  ZPOperatorPickerDlg dialog(target, title, allowImport != 0, allowNone != 0, false, undo, false);
  if (!dialog.Run())
    return {};
  // GetResult answers a reference to the dialog's member, so the move is spelled out; it takes the
  // routes out before the dialog is destroyed.
  return std::move(dialog.GetResult());
}

std::vector<ZPRoutePtr> MultiOperatorPickerZP(ZPOperator* target, uint32_t titleId,
                                              int32_t allowImport, int32_t allowNone,
                                              ZPAddDeleteOpUndoContext* undo) {
  const std::string title = TitleText(titleId);
  return MultiOperatorPickerZP(target, title.c_str(), allowImport, allowNone, undo);
}
