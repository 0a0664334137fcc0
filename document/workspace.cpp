#include "document/workspace.h"

#include <algorithm>

#include "channels/script_engine.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/script_manager.h"

ZPWorkspace::ZPWorkspace(ZPFoldEntryList* tree, ZPChannelListBuilder* builder)
    : tree_(tree), builder_(builder) {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  if (ZPScriptEngine* engine = manager ? manager->GetScriptEngine() : nullptr)
    rootListHook_.AttachObserver(&engine->GetRootListObserver());
}

void ZPWorkspace::SetRootListValid(bool valid) {
  rootListHook_.SetValid(valid);
  rootListHook_.FireNotifications();
}

ZPWorkspace::~ZPWorkspace() {
  // No expression may read the operators while they go.
  SetRootListValid(false);
  while (!List_Empty(&roots_))
    ZPOperatorReference::FromLink(roots_.lh_Head.ln_Succ)->FreeBranch(nullptr);
  // Operators used by nothing, or only by each other, are left: unhook their edges first so
  // that no deletion walks into an operator already freed.
  for (MinNode* n = operators_.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    while (!List_Empty(&op->GetInputs()))
      ZPOperatorReference::FromLink(op->GetInputs().lh_Head.ln_Succ)->RemoveAndDelete();
  }
  while (!List_Empty(&operators_))
    static_cast<ZPOperatorLink*>(operators_.lh_Head.ln_Succ)->op->DeleteThis();
}

void ZPWorkspace::AddOperator(ZPOperator* op) {
  if (!op) return;
  Remove(op->GetWorkspaceLink());
  op->GetWorkspaceLink()->op = op;
  AddTail(&operators_, op->GetWorkspaceLink());
}

void ZPWorkspace::ValidateUniqueNamesOnNextRebuild(int32_t mode) {
  validateMode_ = validateNames_ ? std::max(validateMode_, mode) : mode;
  validateNames_ = 1;
}
