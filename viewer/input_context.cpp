#include "viewer/input_context.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/undo_context.h"
#include "document/script_command_line.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/env.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/process_manager.h"
#include "timeline/input_context_ext.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// The undo step of an insertion.
constexpr const char* kAddOperatorUndoName = "Add Operator";
// The name the merged light kind gives its first light.
constexpr int32_t kStrFirstLightName = 6093;
// Window colours below this are dark: the current pane's frame is white on them.
constexpr uint32_t kDarkWindowColorLimit = 0x808080;

bool IsMergeKind(const ZPClassID& id) {
  return id == ZPInputContext::kMergeLightClass || id == ZPInputContext::kMergeCollectClass;
}

// The route to a freshly placed operator; made at once, since later placements change which
// chain is the first one.
void KeepFirstRoute(ZPOperator* op, ZPRouteDesc*& route) {
  if (route) return;
  ZPRouteManager* routes = RouteManagerZP();
  if (routes) route = routes->CreateEasyRoute(op);
}

// One creation: a context on the undo context with `inputs` selected and the descriptor's
// create operation; null when the kind made nothing. `record`: the undo context learns of the
// operator now (else the caller tells it once the operator is set up).
ZPOperator* CreateOne(ZPOperatorDesc* desc, ZPAddDeleteOpUndoContext* undo,
                      const std::vector<ZPOperator*>& inputs, bool record = true) {
  ZPCreationContext context(undo);
  for (ZPOperator* input : inputs) context.AddSelectedOperator(input);
  ZPOperator* op = desc->CreateOperator(&context);
  if (op && undo && record) undo->WhenCreated(op);
  return op;
}

using CommandLine = ZPScriptCommandLine;

void Run(ZPScriptManager* scripts, const CommandLine& line) {
  scripts->ExecuteCommand("%s", line.Get().c_str());
}

// The merged light kind starts with one named light placed in front of its inputs; the kind's
// own commands set it up.
void SetUpFirstLight(ZPOperator* light) {
  ZPScriptManager* scripts = ScriptManagerZP();
  if (!scripts) return;
  const char* name = GetStringKW(kStrFirstLightName);
  Run(scripts, CommandLine("Reset"));
  Run(scripts, CommandLine("SetCurrentOperator").Int(light->GetUniqueID()));
  Run(scripts, CommandLine("NewLight").Int(0));
  Run(scripts, CommandLine("SetName").Quoted(name ? name : ""));
  Run(scripts, CommandLine("ResetChannel").Word("~1/~1").Word("180.0").Word("on"));
  Run(scripts, CommandLine("ResetChannel").Word("~1/~2").Word("120.0").Word("on"));
  Run(scripts, CommandLine("ResetChannel").Word("~1/~3").Word("-250.0").Word("on"));
  Run(scripts, CommandLine("SetCurrentObject").Int(2));
}

// The pane whose gadget `item` is, or null for any other item.
ZPViewPane* PaneOfItem(const KWItem* item) {
  if (item->eventFunc != &ZPViewPane::GadgetEvent) return nullptr;
  return static_cast<ZPViewPane*>(item->eventUser);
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

void ZPInputContext::Hilite(KWCPalette* palette, KWItem* item, int32_t active) {
  if (!item) {
    if (palette) HilitePaletteKW(palette->GetPalette(), active);
    return;
  }
  ZPViewPane* pane = PaneOfItem(item);
  if (pane) {
    // Only the current pane wears the active frame, whichever context asks; a pane that
    // lost the focus to another panel shows none.
    const ZPViewManager* views = ViewManagerZP();
    const bool current = views && views->PaneExists(pane) && views->GetCurrentPane() == pane;
    active = active && current ? 1 : 0;
  }
  KWCDrawInfo* info = DrawBeginKW(item);
  if (!info) return;
  uint32_t pen = KWPen(kKWPenWindowBackground);
  if (active && !pane) {
    pen = KWPen(kKWPenHilight);
  } else if (active) {
    // The dark-text pen vanishes on a dark scheme.
    pen = GetEnvKW().windowColor.load() < kDarkWindowColorLimit ? 0xFFFFFFu
                                                               : KWPen(kKWPenDarkText);
  }
  const int32_t width = item->width;
  const int32_t height = item->height;
  info->FrameRect(0, 0, width, height, pen);
  if (pane) info->FrameRect(1, 1, width - 2, height - 2, pen);
  DrawEndKW(info);
}

int32_t ZPInputContext::IsActive() const {
  const ZPViewManager* views = ViewManagerZP();
  return views && views->GetCurrentInputContext() == this ? 1 : 0;
}

void ZPInputContext::RefreshHilite() { Hilite(palette_, item_, IsActive()); }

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
  if (notifier) {
    notifier->ResumeProcessNotification();
    notifier->ProcessNotifications();
  }

  if (route) {
    const ZPViewManager* views = ViewManagerZP();
    if (WSListPalette* list = views ? views->GetWorkspaceListPalette() : nullptr)
      list->RevealOperator(route);
  }
  if (!keepRoute) {
    ZPRouteDesc::DeleteThis(route);
    route = nullptr;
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
  ZPOperator* op = CreateOne(desc, undo, inputs, false);
  if (!op) return 0;
  const ZPOperatorDesc* made = op->GetOperatorDesc();
  if (made && made->ClassID() == kMergeLightClass) SetUpFirstLight(op);
  if (undo) undo->WhenCreated(op);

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
