#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document/chunk_reader.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "tests/document/operator_fixture.h"
#include "tests/document/writer_capture.h"

namespace {

// Reads one route from `text`; the route is owned by the answer. `answered` tells whether the
// read wrote its output, which it must do on failure too.
struct ReadResult {
  int32_t result;
  ZPRoutePtr route;
  bool answered;
};

ReadResult ReadRoute(const std::string& text) {
  ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
  ZPRouteDesc sentinel;
  ZPRouteDesc* route = &sentinel;
  const int32_t result = reader.NextRouteDesc(&route);
  if (route == &sentinel)
    return {result, nullptr, false};
  return {result, ZPRoutePtr(route), true};
}

class RouteScriptTest : public OperatorGraphTest {
 protected:
  // top is the workspace's root; it uses a (point 1) and b (point 2), both of which use the
  // shared operator (points 3 and 4); the shared operator is also a root of its own.
  void SetUp() override {
    OperatorGraphTest::SetUp();
    top = Make(11);
    a = Make(12);
    b = Make(13);
    shared = Make(14);
    stray = Make(15);
    top->AddReference(nullptr, 0, nullptr);
    Feed(a, top, 1);
    Feed(b, top, 2);
    Feed(shared, a, 3);
    Feed(shared, b, 4);
    Feed(stray, b, 5);
    shared->AddReference(nullptr, 0, nullptr);
  }

  ZPRoutePtr Through(std::vector<ZPOperatorReference*> chain) {
    ZPRoutePtr route(app_->GetRouteManager()->CreateRoute());
    for (ZPOperatorReference* reference : chain)
      route->AddTailReference(reference);
    route->Finish();
    return route;
  }
  static ZPOperatorReference* Use(ZPOperator* op, int32_t n) {
    return ZPOperatorReference::FromLink(List_Entry(&op->GetReferences(), n));
  }

  GraphOperator* top = nullptr;
  GraphOperator* a = nullptr;
  GraphOperator* b = nullptr;
  GraphOperator* shared = nullptr;
  GraphOperator* stray = nullptr;
};

TEST_F(RouteScriptTest, EveryInstanceReadsBackEqual) {
  ZPOperatorReference* topRoot = Use(top, 0);
  std::vector<ZPRoutePtr> routes;
  routes.push_back(Through({topRoot}));
  routes.push_back(Through({topRoot, Use(a, 0)}));
  routes.push_back(Through({topRoot, Use(b, 0), Use(stray, 0)}));
  routes.push_back(Through({topRoot, Use(a, 0), Use(shared, 0)}));
  routes.push_back(Through({topRoot, Use(b, 0), Use(shared, 1)}));
  routes.push_back(Through({Use(shared, 2)}));
  EXPECT_EQ(routes[3]->GetInstanceIndex(), 0u);
  EXPECT_EQ(routes[4]->GetInstanceIndex(), 1u);
  EXPECT_EQ(routes[5]->GetInstanceIndex(), 2u);

  for (const ZPRoutePtr& route : routes) {
    WriterCapture capture;
    ASSERT_NE(capture.writer.WriteRouteDesc(route.get()), 0);
    const ReadResult read = ReadRoute(capture.Text());
    EXPECT_EQ(read.result, 1) << capture.Text();
    EXPECT_EQ(route->IsEqual(read.route.get()), 1) << capture.Text();
  }

  WriterCapture capture;
  capture.writer.WriteRouteDesc(routes[4].get());
  EXPECT_EQ(capture.Text(), " 3 11 0 13 2 14 4");
}

TEST_F(RouteScriptTest, NullAndBrokenRoutes) {
  WriterCapture capture;
  capture.writer.WriteRouteDesc(nullptr);
  EXPECT_EQ(capture.Text(), " 0");

  struct Case {
    const char* text;
    int32_t result;
  };
  const Case cases[] = {
      {"0", 1},                  // no route
      {"-2 11 0 12 1", 0},       // a negative count
      {"2 11 0 15 1", 0},        // 15 is not an input of 11
      {"2 11 0 12 2", 0},        // 12 is an input of 11 at point 1, not 2
      {"1 99 0", 0},             // no operator has id 99
      {"2 11 0 12", 0},          // a missing number
      {"3 11 0 12 1 14", 0},
      {"", 0},                   // no count
  };
  for (const Case& c : cases) {
    const ReadResult read = ReadRoute(c.text);
    EXPECT_EQ(read.result, c.result) << c.text;
    EXPECT_TRUE(read.answered) << c.text;
    EXPECT_EQ(read.route, nullptr) << c.text;
  }

  const ReadResult good = ReadRoute("2 11 0 12 1");
  EXPECT_EQ(good.result, 1);
  ASSERT_NE(good.route, nullptr);
  EXPECT_EQ(good.route->GetOperator(), a);
}

}  // namespace
