#include "viewer/input_context.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "timeline/input_context_ext.h"
#include "document/route_manager.h"
#include "document/undo_context.h"
#include "render/process_manager.h"
#include "viewer/view_manager.h"

namespace {

// The undo step of an insertion.
constexpr const char* kAddOperatorUndoName = "Add Operator";

bool IsMergeKind(const ZPClassID& id) {
  return id == ZPInputContext::kMergeLightClass || id == ZPInputContext::kMergeCollectClass;
}

// One creation: a context on the undo context with `inputs` selected, the descriptor's
// create operation, and the record of what it made. Null when the kind made nothing.
// The route to a freshly placed operator; made at once, since later placements change which
// chain is the first one.
void KeepFirstRoute(ZPOperator* op, ZPRouteDesc*& route) {
  if (route) return;
  ZPRouteManager* routes = RouteManagerZP();
  if (routes) route = routes->CreateEasyRoute(op);
}

ZPOperator* CreateOne(ZPOperatorDesc* desc, ZPAddDeleteOpUndoContext* undo,
                      const std::vector<ZPOperator*>& inputs) {
  ZPCreationContext context(undo);
  for (ZPOperator* input : inputs) context.AddSelectedOperator(input);
  ZPOperator* op = desc->CreateOperator(&context);
  if (op && undo) undo->WhenCreated(op);
  return op;
}

}  // namespace

ZPInputContext::~ZPInputContext() {
  ZPViewManager* views = ViewManagerZP();
  if (views && views->GetCurrentInputContext() == this) views->SetCurrentInputContext(nullptr);
}

void ZPInputContext::Activate(KWCPalette* palette, KWItem* item) {
  Hilite(palette, item, 1);
  palette_ = palette;
  item_ = item;
}

void ZPInputContext::Deactivate() { Hilite(palette_, item_, 0); }

// The focus frame belongs to the contexts of lists and editors; a view's context has none.
void ZPInputContext::Hilite(KWCPalette* /*palette*/, KWItem* /*item*/, int32_t /*active*/) {}

void ZPInputContext::getOperators(KWSTLList<ZPOperator*>&) {}

void ZPInputContext::getOperatorReferences(KWSTLList<ZPOperatorReference*>&) {}

ZPRouteDesc* ZPInputContext::AddOperator(ZPOperatorDesc* desc, int32_t keepRoute) {
  if (!desc) return nullptr;
  KWSTLList<ZPOperatorReference*> references;
  getOperatorReferences(references);
  KWSTLList<ZPOperator*> operators;
  getOperators(operators);

  if (ZPProcessManager* processes = ProcessManagerZP())
    processes->Abort();
  ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
  ZPNotificationManager* notifier = NotificationManagerZP();
  if (notifier) notifier->SuspendProcessNotification();

  ZPRouteDesc* route = nullptr;
  const int32_t made = IsMergeKind(desc->ClassID())
                           ? AddMerged(desc, undo, references, operators)
                           : AddEach(desc, undo, references, operators, route);
  if (!keepRoute) {
    ZPRouteDesc::DeleteThis(route);
    route = nullptr;
  }

  if (notifier) {
    notifier->ResumeProcessNotification();
    notifier->ProcessNotifications();
  }
  if (!undo) return route;
  // Nothing made leaves nothing to undo: no empty step in the undo list.
  if (made == 0) {
    undo->Abort();
    return route;
  }
  undo->Complete(kAddOperatorUndoName);
  if (notifier) notifier->ProcessNotifications();
  return route;
}

int32_t ZPInputContext::AddEach(ZPOperatorDesc* desc, ZPAddDeleteOpUndoContext* undo,
                                const KWSTLList<ZPOperatorReference*>& references,
                                const KWSTLList<ZPOperator*>& operators,
                                ZPRouteDesc*& route) {
  int32_t made = 0;
  if (references.empty() && operators.empty()) {
    ZPOperator* op = CreateOne(desc, undo, {});
    if (!op) return 0;
    op->AddReference(nullptr, 0, nullptr);
    op->DamageDependents();
    KeepFirstRoute(op, route);
    return 1;
  }
  for (ZPOperatorReference* reference : references) {
    ZPOperator* op = CreateOne(desc, undo, {reference->GetOperator()});
    if (!op) continue;
    RechildReferenceZP(reference, op);
    op->DamageDependents();
    KeepFirstRoute(op, route);
    ++made;
  }
  for (ZPOperator* selected : operators) {
    ZPOperator* op = CreateOne(desc, undo, {selected});
    if (!op) continue;
    selected->MoveOutputRefsToOperator(op);
    op->DamageDependents();
    KeepFirstRoute(op, route);
    ++made;
  }
  return made;
}

int32_t ZPInputContext::AddMerged(ZPOperatorDesc* desc, ZPAddDeleteOpUndoContext* undo,
                                  const KWSTLList<ZPOperatorReference*>& references,
                                  const KWSTLList<ZPOperator*>& operators) {
  std::vector<ZPOperator*> inputs;
  for (ZPOperatorReference* reference : references) inputs.push_back(reference->GetOperator());
  for (ZPOperator* selected : operators) inputs.push_back(selected);
  ZPOperator* op = CreateOne(desc, undo, inputs);
  if (!op) return 0;

  // Only the outputs of the selection's top operators move: an operator that feeds another
  // selected one keeps feeding it.
  const auto feedsAnother = [](ZPOperator* candidate, const std::vector<ZPOperator*>& others) {
    for (ZPOperator* other : others) {
      if (other != candidate && candidate->IsParentOf(candidate, other)) return true;
    }
    return false;
  };
  const std::vector<ZPOperator*> selected(operators.begin(), operators.end());
  std::vector<ZPOperator*> moved;
  for (ZPOperator* o : selected) {
    if (feedsAnother(o, selected)) continue;
    o->MoveOutputRefsToOperator(op);
    moved.push_back(o);
  }
  const std::vector<ZPOperatorReference*> chosen(references.begin(), references.end());
  std::vector<ZPOperator*> sources;
  for (ZPOperatorReference* reference : chosen) sources.push_back(reference->GetOperator());
  for (size_t i = 0; i < chosen.size(); ++i) {
    // The uses of a moved operator are gone already, selected references among them.
    if (std::find(moved.begin(), moved.end(), sources[i]) != moved.end()) continue;
    if (!feedsAnother(sources[i], sources)) RechildReferenceZP(chosen[i], op);
  }
  if (references.empty() && operators.empty()) op->AddReference(nullptr, 0, nullptr);
  op->DamageDependents();
  return 1;
}

void ZPInputContext::ExecuteExtension(ZPInputContextExtDesc* desc) {
  if (!desc)
    return;
  KWSTLList<ZPOperator*> operators;
  getOperators(operators);
  if (operators.empty()) {
    KWSTLList<ZPOperatorReference*> references;
    getOperatorReferences(references);
    for (ZPOperatorReference* reference : references)
      if (ZPOperator* source = reference ? reference->GetOperator() : nullptr)
        operators.push_back(source);
  }
  for (ZPOperator* op : operators) {
    std::unique_ptr<ZPInputContextExt> extension(desc->CreateExtension());
    if (extension)
      extension->Apply(op);
  }
}
