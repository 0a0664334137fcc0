#include "document/route_manager.h"

#include <new>

#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"

namespace {

// A cycle in the graph would never reach a root; no real chain is this deep.
constexpr int kMaxEasyChain = 4096;

}  // namespace

ZPRouteDesc* ZPRouteManager::CreateRoute() { return new (std::nothrow) ZPRouteDesc(); }

ZPRouteDesc* ZPRouteManager::CreateEasyRoute(ZPOperator* op) {
  ZPRouteDesc* route = CreateRoute();
  if (!route)
    return nullptr;
  for (int depth = 0; op && depth < kMaxEasyChain; ++depth) {
    List& references = op->GetReferences();
    if (List_Empty(&references))
      break;
    ZPOperatorReference* first = ZPOperatorReference::FromLink(references.lh_Head.ln_Succ);
    route->AddHeadReference(first);
    op = first->GetParent();
  }
  route->Finish();
  return route;
}
