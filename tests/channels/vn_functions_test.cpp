#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "channels/bezier_path.h"
#include "channels/channel_engine.h"
#include "channels/channel_graph_node.h"
#include "channels/expression.h"
#include "channels/vn_functions.h"
#include "core/error_log.h"
#include "platform/kw/random.h"
#include "render/static_format.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

// A tree operator with a frame rate that records the change notices it gets and still runs
// the base handling, which fires the changed channel's graph node.
class RateOperator : public TreeOperator {
 public:
  RateOperator(uint32_t id, const char* name, double rate) : TreeOperator(id, name), rate_(rate) {}
  void GetStaticFormat(ZPStaticFormat* format) override {
    if (rate_ > 0) format->frameRate = rate_;
  }
  void ChannelChanged(ChannelHeader* channel, int32_t final) override {
    changed.push_back(channel);
    ZPOperator::ChannelChanged(channel, final);
  }
  std::vector<ChannelHeader*> changed;

 private:
  double rate_;
};

// Two operators: "Comp" (rate 25) uses "Layer" (rate 30, or unset).
class VNFunctionsTest : public WorkspaceTreeTest {
 protected:
  void SetUp() override {
    WorkspaceTreeTest::SetUp();
    if (HasFatalFailure()) return;
    workspace_->SetRootListValid(true);
    comp = new RateOperator(1, "Comp", 25.0);
    layer = new RateOperator(2, "Layer", 30.0);
    Root(comp);
    Feed(layer, comp, 0);
    a = comp->Channel(nullptr, "A");
    b = comp->Channel(nullptr, "B");
    c = layer->Channel(nullptr, "C");
  }

  void Rebuild() { WorkspaceTreeTest::Rebuild(); }

  // A shape folder with a "Control Points" folder of weighted points, and a reader channel.
  struct Shape {
    ZPChannelFolder* folder;
    std::vector<ZPChannelDouble*> xs, ys;
    ZPChannelDouble* reader;
  };
  Shape MakeShape(RateOperator* op, const char* name,
                  const std::vector<std::array<double, 3>>& points) {
    Shape shape;
    shape.folder = op->Folder(nullptr, name);
    ZPChannelFolder* cps = op->Folder(shape.folder, "Control Points");
    for (size_t i = 0; i < points.size(); ++i) {
      const std::string pointName = "Point " + std::to_string(i + 1);
      ZPChannelFolder* point = op->Folder(cps, pointName.c_str());
      ZPChannelDouble* x = op->Channel(point, "X");
      ZPChannelDouble* y = op->Channel(point, "Y");
      ZPChannelDouble* w = op->Channel(point, "Weight");
      x->SetValue(points[i][0], nullptr, 1, 0, static_cast<const char*>(nullptr));
      y->SetValue(points[i][1], nullptr, 1, 0, static_cast<const char*>(nullptr));
      w->SetValue(points[i][2], nullptr, 1, 0, static_cast<const char*>(nullptr));
      shape.xs.push_back(x);
      shape.ys.push_back(y);
    }
    shape.reader = op->Channel(shape.folder, "Reader");
    return shape;
  }

  static void Express(ChannelHeader* channel, const std::string& text) {
    const KWCString script(text.c_str());
    ASSERT_EQ(channel->CreateExpression(&script), 1);
  }
  static void SetText(ChannelHeader* channel, const std::string& text) {
    channel->GetExpression()->SetScript(KWCString(text.c_str()));
  }
  static double Eval(ChannelHeader* channel, double frame) {
    return GetChannelValue(channel, frame, 1);
  }
  ZPErrorLog& Log() { return workspace_->GetExpressionErrorLog(); }
  std::string LastLogged() {
    const int32_t n = Log().LogCount();
    return n ? std::string(Log().GetLog(n - 1).Get()) : std::string();
  }
  std::string Quoted(ChannelHeader* channel) { return "'" + PathOf(channel, 0) + "'"; }

  RateOperator* comp = nullptr;
  RateOperator* layer = nullptr;
  ZPChannelDouble* a = nullptr;
  ZPChannelDouble* b = nullptr;
  ZPChannelDouble* c = nullptr;
};

TEST_F(VNFunctionsTest, TimesFollowTheOperatorsRates) {
  Rebuild();
  Express(c, "VN.GetLocalTime() * 1000 + VN.GetGlobalTime()");
  // Layer runs at 30, the route's top operator Comp at 25.
  EXPECT_DOUBLE_EQ(Eval(c, 10.0), 300.0 * 1000 + 250.0);
  Express(a, "VN.GetLocalTime() + VN.GetCurrentFrame() / 1000");
  EXPECT_DOUBLE_EQ(Eval(a, 10.0), 250.0 + 0.01);
}

TEST_F(VNFunctionsTest, ChannelValueReadsOtherChannelsAtTheirFrame) {
  b->SetValue(4.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  Rebuild();
  Express(a, "VN.GetChannelValue(" + Quoted(b) + ") + VN.GetChannelValue(" + Quoted(b) + ", 3)");
  EXPECT_EQ(Eval(a, 0.0), 8.0);
  EXPECT_EQ(Log().LogCount(), 0);
}

TEST_F(VNFunctionsTest, ChannelValueArgumentsAndErrors) {
  Rebuild();
  // A wrong argument count ends the script without a message.
  for (const char* text : {"VN.GetChannelValue(); 5", "VN.GetChannelValue('x', 1, 2); 5"}) {
    Express(a, text);
    EXPECT_EQ(Eval(a, 0.0), 0.0) << text;
    EXPECT_EQ(Log().LogCount(), 0) << text << ": " << LastLogged();
  }
  Express(a, "VN.GetChannelValue('Comp/Nothing')");
  Eval(a, 0.0);
  EXPECT_NE(LastLogged().find("Comp/Nothing was not found"), std::string::npos) << LastLogged();
  Express(a, "VN.GetChannelValue(" + Quoted(a) + ")");
  Eval(a, 0.0);
  EXPECT_NE(LastLogged().find("A reads its own channel"), std::string::npos) << LastLogged();
}

TEST_F(VNFunctionsTest, ReadsRecordDependencies) {
  Rebuild();
  Express(b, "2");
  Express(a, "VN.GetChannelValue(" + Quoted(b) + ") * 10");
  EXPECT_EQ(Eval(a, 0.0), 20.0);
  comp->changed.clear();

  // A change of B refreshes A and tells A's operator.
  SetText(b, "3");
  comp->ChannelChanged(b, 1);
  EXPECT_EQ(a->CurrentValue(), 30.0);
  EXPECT_NE(std::find(comp->changed.begin(), comp->changed.end(), a), comp->changed.end());

  // B reading A would close a circle.
  SetText(b, "VN.GetChannelValue(" + Quoted(a) + ")");
  Eval(b, 0.0);
  EXPECT_NE(LastLogged().find("Reading A would make"), std::string::npos) << LastLogged();

  // Once A no longer reads B, B may read A.
  SetText(a, "7");
  EXPECT_EQ(Eval(b, 0.0), 7.0);
}

TEST_F(VNFunctionsTest, RandomIsFixedPerExpressionAndFrame) {
  Rebuild();
  Express(a, "VN.Random()");
  Express(b, "VN.Random()");
  const double at0 = Eval(a, 0.0);
  const double atHalf = Eval(a, 0.5);
  EXPECT_EQ(atHalf, Eval(a, 1.0));
  EXPECT_NE(at0, atHalf);
  EXPECT_NE(Eval(a, 7.0), Eval(b, 7.0));
  EXPECT_GE(at0, 0.0);
  EXPECT_LE(at0, 1.0);
  EXPECT_EQ(Eval(a, -3.0), at0);

  // The literal loop over the source name's signed bytes.
  int32_t seed = 0;
  for (const char* p = a->GetDependencyNode()->GetSourceName(); *p; ++p)
    seed += static_cast<signed char>(*p);
  KWRandom15 random(static_cast<uint32_t>(seed));
  for (int i = 0; i < 100000; ++i) random.Next();
  EXPECT_EQ(Eval(a, 100000.0), random.Next() / 32767.0);
}

}  // namespace
