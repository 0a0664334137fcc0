#include "palettes/operator_picker.h"

#include "channels/channel_header.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "platform/kw/node_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/user_message.h"

namespace {

ZPOperatorChooser* gChooser = nullptr;

// Every operator reachable from `list` once, depth first in list order, with the reference
// through which it was first reached.
void Collect(List& list, std::vector<ZPOperatorReference*>& found,
             std::vector<const ZPOperator*>& seen) {
  for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
    ZPOperator* op = reference ? reference->GetOperator() : nullptr;
    if (op == nullptr)
      continue;
    bool known = false;
    for (const ZPOperator* s : seen)
      known = known || s == op;
    if (known)
      continue;
    seen.push_back(op);
    found.push_back(reference);
    Collect(op->GetInputs(), found, seen);
  }
}

std::string NameOf(ZPOperator* op) {
  ChannelHeader* root = op->RootChannel();
  const char* name = root ? root->GetName() : nullptr;
  return name && *name ? std::string(name) : "Operator " + std::to_string(op->GetUniqueID());
}

}  // namespace

ZPOperatorChooser* SetOperatorChooserZP(ZPOperatorChooser* chooser) {
  ZPOperatorChooser* previous = gChooser;
  gChooser = chooser;
  return previous;
}

int32_t OperatorPickerZP(ZPRouteDesc** route, const char* title) {
  if (route == nullptr)
    return 0;
  *route = nullptr;
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  if (gChooser == nullptr || workspace == nullptr)
    return 0;
  std::vector<ZPOperatorReference*> references;
  std::vector<const ZPOperator*> seen;
  Collect(workspace->GetRootList(), references, seen);
  if (references.empty())
    return 0;
  std::vector<std::string> names;
  for (ZPOperatorReference* reference : references)
    names.push_back(NameOf(reference->GetOperator()));
  const int32_t chosen = gChooser->Choose(title ? title : "", names);
  if (chosen < 0 || chosen >= static_cast<int32_t>(references.size()))
    return 0;
  *route = new ZPRouteDesc(references[static_cast<size_t>(chosen)]->GetOperator());
  return 1;
}

namespace {

ZPOperator* OperatorOf(const ZPFoldEntry* entry) {
  ZPOperatorReference* reference = entry->GetOperatorReference();
  return reference ? reference->GetOperator() : nullptr;
}

}  // namespace

bool MarkOperatorPickerRowsZP(ZPFoldEntryListManager& manager, ZPOperator* target,
                              bool channelWanted) {
  std::vector<ZPFoldEntry*> scopes;
  bool targetInScope = false;
  bool targetFound = false;
  ZPFoldEntry* targetParent = nullptr;
  for (ZPFoldEntry* e = manager.GetNextEntry(nullptr, 0, 0); e; e = manager.GetNextEntry(e, 0, 0)) {
    if (e->DefinesScope()) scopes.push_back(e);
    if (target == nullptr || targetFound || OperatorOf(e) != target) continue;
    targetFound = true;
    targetParent = manager.GetEntryParent(e);
    for (ZPFoldEntry* p = targetParent; p; p = manager.GetEntryParent(p)) {
      if (p->DefinesScope()) {
        targetInScope = true;
        break;
      }
    }
    if (targetInScope) {
      scopes.clear();
      break;
    }
  }

  for (ZPFoldEntry* e = manager.GetNextEntry(nullptr, 0, 0); e; e = manager.GetNextEntry(e, 0, 0)) {
    ZPOperator* op = OperatorOf(e);
    bool disabled = op == nullptr;
    if (!disabled && !channelWanted) disabled = e->GetChannel() != op->RootChannel();
    if (!disabled && target) disabled = op == target || op->IsParentOf(target, op);
    if (!disabled && targetInScope) disabled = manager.GetEntryParent(e) != targetParent;
    if (!disabled && !targetInScope) {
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
    if (target && (op == target || op->IsParentOf(target, op))) {
      UserMessageKW(5641);
      result.clear();
      return false;
    }
    ZPRoutePtr route(routes ? routes->CreateRoute() : nullptr);
    if (!route) {
      result.clear();
      return false;
    }
    // A channel row shares its operator row's reference: each reference goes in once.
    ZPOperatorReference* last = nullptr;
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

std::vector<std::string> OperatorPickerImportCommandsZP(uint32_t operatorId, const char* path,
                                                        bool footageMode) {
  return {"SetCurrentOperator " + kw::FormatUnsigned(operatorId),
          "Filename " + QuoteScriptStringZP(path ? path : "") + (footageMode ? " 2 0" : " 0 0")};
}
