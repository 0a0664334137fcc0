// The view priorities of the operators' caches: what the viewer shows is purged last.

#include <unordered_set>
#include <vector>

#include "core/services.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "platform/kw/node_list.h"
#include "render/cache_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Sets (or raises) the priority of one operator's cache.
void SetPriority(ZPOperator* op, int32_t priority, bool force) {
  ZPCacheManager* cache = op->GetCacheManager();
  if (cache && (force || cache->GetFlushPriority() < priority))
    cache->SetFlushPriority(priority);
}

// Pushes the operators of a reference list onto the walk's stack.
void PushOperators(List* references, std::vector<ZPOperator*>& stack) {
  if (!references)
    return;
  for (MinNode* node = references->lh_Head.ln_Succ; node && node->ln_Succ; node = node->ln_Succ)
    if (ZPOperatorReference* reference = ZPOperatorReference::FromLink(node))
      if (ZPOperator* op = reference->GetOperator())
        stack.push_back(op);
}

}  // namespace

// Each operator is set once per walk: with shared inputs (a diamond under every level) a walk
// along every path would take time exponential in the depth, and setting one operator twice
// to the same value changes nothing. A walk never stops where a priority did not rise: a
// shown operator already at 3 must still pass 2 on to its inputs when it feeds the current
// view. Depth-first through an explicit stack, so a long chain cannot exhaust the call stack.
void ZPViewManager::RecursiveSetViewPriority(List* references, int32_t priority, int32_t force) {
  std::vector<ZPOperator*> stack;
  std::unordered_set<const ZPOperator*> visited;
  PushOperators(references, stack);
  while (!stack.empty()) {
    ZPOperator* op = stack.back();
    stack.pop_back();
    if (!visited.insert(op).second)
      continue;
    SetPriority(op, priority, force != 0);
    PushOperators(&op->GetInputs(), stack);
  }
}

void ZPViewManager::UpdateViewPriorities() {
  if (ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr)
    RecursiveSetViewPriority(&workspace->GetRootList(), 0, 1);
  for (int32_t index = 0; index < kViewerPaneIndexes; ++index) {
    ZPViewPane* pane = ViewerPaneAt(index);
    ZPView* view = pane ? pane->GetView() : nullptr;
    ZPOperator* op = view ? view->GetDisplayOperator(nullptr) : nullptr;
    if (!op)
      continue;
    const bool current = view == currentView_;
    SetPriority(op, current ? 4 : 3, false);
    RecursiveSetViewPriority(&op->GetInputs(), current ? 2 : 1, 0);
  }
}
