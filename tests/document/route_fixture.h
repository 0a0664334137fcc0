/*
 * Builds small operator graphs for route tests. RouteOperator answers from maps and fields that a
 * test fills in, and logs the times it is asked about. Make creates operators, Root and Feed add
 * the references that link them, and Built or Easy then produces a route over that graph.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "app/host_app.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "render/static_format.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

// An operator with a frame rate and count, connection points and per-input time offsets, known
// to the operator manager so that routes find it by id.
class RouteOperator : public TestOperatorBase {
 public:
  RouteOperator(uint32_t id, double rate, int32_t count)
      : TestOperatorBase(id), rate(rate), count(count) {
    // Registration goes through Host, so an operator can only be made once the application exists.
    Host->GetOperatorManager()->AddOperator(this);
  }

  void GetStaticFormat(ZPStaticFormat* format) override {
    format->frameRate = rate;
    format->frameCount = count;
  }
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    auto found = points.find(reference);
    return found == points.end() ? 0 : found->second;
  }
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    points[reference] = point;
  }
  void DisconnectReference(ZPOperatorReference* reference) override { points.erase(reference); }
  void GetDescendantFrameOffset(ZPOperatorReference* reference, const KWTimeValue& time,
                                KWTimeValue* offset) override {
    // The time is logged before the lookup, so a query without a stored offset is recorded too. In
    // that case the caller's offset value is left untouched.
    asked.push_back(time);
    auto found = offsets.find(reference);
    if (found != offsets.end())
      *offset = found->second;
  }
  double GetNextKeyframe(double time) override { return time + keyStep; }
  double GetPrevKeyframe(double time) override { return time - keyStep; }

  double rate;
  int32_t count;
  double keyStep = 0.0;
  std::map<ZPOperatorReference*, uint32_t> points;
  // Each offset carries its own rate: {1.0, 2.0} is one frame at two per second, or half a second.
  std::map<ZPOperatorReference*, KWTimeValue> offsets;
  std::vector<KWTimeValue> asked;
};

// A host with a workspace; operators belong to the workspace.
class RouteTest : public WorkspaceHostTest {
 protected:
  RouteOperator* Make(uint32_t id, double rate = 30.0, int32_t count = 100) {
    return new RouteOperator(id, rate, count);
  }
  // A null parent marks a root use, where a chain begins.
  static ZPOperatorReference* Root(RouteOperator* op) { return op->AddReference(nullptr, 0, nullptr); }
  static ZPOperatorReference* Feed(RouteOperator* input, RouteOperator* parent, uint32_t point) {
    return input->AddReference(parent, point, nullptr);
  }
  // Roots A (id 1) and B (id 2), both fed by `shared` (id 3): A through input 1, B through
  // input 2.
  struct SharedInput {
    RouteOperator* a;
    RouteOperator* b;
    RouteOperator* shared;
    ZPOperatorReference* rootA;
    ZPOperatorReference* rootB;
    ZPOperatorReference* viaA;
    ZPOperatorReference* viaB;
  };
  SharedInput MakeSharedInput() {
    RouteOperator* a = Make(1);
    RouteOperator* b = Make(2);
    RouteOperator* shared = Make(3);
    ZPOperatorReference* rootA = Root(a);
    ZPOperatorReference* rootB = Root(b);
    // The order of these two calls decides the instance numbers of the shared operator: through A
    // it is instance 0, through B instance 1.
    ZPOperatorReference* viaA = Feed(shared, a, 1);
    ZPOperatorReference* viaB = Feed(shared, b, 2);
    return {a, b, shared, rootA, rootB, viaA, viaB};
  }
  ZPRoutePtr Easy(ZPOperator* op) { return ZPRoutePtr(app_->GetRouteManager()->CreateEasyRoute(op)); }
  // A route finished from `chain`, root first.
  ZPRoutePtr Built(std::vector<ZPOperatorReference*> chain) {
    ZPRoutePtr route(app_->GetRouteManager()->CreateRoute());
    for (ZPOperatorReference* reference : chain)
      route->AddTailReference(reference);
    // Finish turns the collected chain into an operator id and instance index; {rootB, viaB} from
    // MakeSharedInput becomes id 3, instance 1.
    route->Finish();
    return route;
  }

};
