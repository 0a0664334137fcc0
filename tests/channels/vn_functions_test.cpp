/*
 * Runs small scripts that call the VN functions for time, channel values, random numbers and path
 * points, and checks their results and error messages. The fixture builds a tree of two operators
 * with a few plain channels, and MakeShape adds folders of control points. Each test creates its
 * channels first, calls Rebuild, then attaches scripts with Express and runs them with Eval at a
 * chosen frame. Script errors are looked up in the workspace's expression error log. Expected path
 * points come from the same curve built directly, without channels or scripts.
 */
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
#include "core/services.h"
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
    // A rate of zero or less leaves the format's frameRate as the caller passed it in, which is
    // how an operator without its own rate is made.
    if (rate_ > 0) format->frameRate = rate_;
  }
  void ChannelChanged(ChannelHeader* channel, int32_t final) override {
    // Recorded before the base handling runs, so a notice set off by that handling lands after the
    // one that caused it.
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
    // A failed ASSERT in the base SetUp leaves just that function, so this one has to stop by
    // itself before it touches the workspace.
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
    // Element i of both lists belongs to row i of the points passed to MakeShape. The weight
    // channels are set once and not kept.
    std::vector<ZPChannelDouble*> xs, ys;
    ZPChannelDouble* reader;
  };
  // Builds name / Control Points / Point 1, Point 2 and so on, each point with X, Y and Weight
  // taken from a row in that order. The folder and channel names are what the path functions look
  // up, so renaming one here makes the lookup fail. Callers run it before Rebuild.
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
      // The cast gives the last argument a definite type for overload resolution; a bare nullptr
      // would fit any pointer parameter.
      x->SetValue(points[i][0], nullptr, 1, 0, static_cast<const char*>(nullptr));
      y->SetValue(points[i][1], nullptr, 1, 0, static_cast<const char*>(nullptr));
      w->SetValue(points[i][2], nullptr, 1, 0, static_cast<const char*>(nullptr));
      shape.xs.push_back(x);
      shape.ys.push_back(y);
    }
    // The reader sits directly in the shape's folder, beside Control Points, so the relative path
    // '..' from it means this shape.
    shape.reader = op->Channel(shape.folder, "Reader");
    return shape;
  }

  // An ASSERT needs a function returning void and ends just this helper: after a failure the
  // calling test still goes on.
  static void Express(ChannelHeader* channel, const std::string& text) {
    const KWCString script(text.c_str());
    ASSERT_EQ(channel->CreateExpression(&script), 1);
  }
  // Replaces the script of an expression that already exists, so the channel must have gone
  // through Express first.
  static void SetText(ChannelHeader* channel, const std::string& text) {
    channel->GetExpression()->SetScript(KWCString(text.c_str()));
  }
  static double Eval(ChannelHeader* channel, double frame) {
    return GetChannelValue(channel, frame, 1);
  }
  ZPErrorLog& Log() { return workspace_->GetExpressionErrorLog(); }
  // An empty log gives an empty text, so a search for a message fails normally instead of asking
  // for entry -1.
  std::string LastLogged() {
    const int32_t n = Log().LogCount();
    return n ? std::string(Log().GetLog(n - 1).Get()) : std::string();
  }
  // Makes a script string literal from the channel's full path, ready to be pasted in as a
  // function argument.
  std::string Quoted(ChannelHeader* channel) { return "'" + PathOf(channel, 0) + "'"; }

  RateOperator* comp = nullptr;
  RateOperator* layer = nullptr;
  ZPChannelDouble* a = nullptr;
  ZPChannelDouble* b = nullptr;
  ZPChannelDouble* c = nullptr;
};

TEST_F(VNFunctionsTest, TimesFollowTheOperatorsRates) {
  Rebuild();
  // The factor 1000 packs two readings into one number: at frame 10 local time is 10 * 30 = 300
  // and global time 10 * 25 = 250, so the result is 300250.
  Express(c, "VN.GetLocalTime() * 1000 + VN.GetGlobalTime()");
  // Layer runs at 30, the route's top operator Comp at 25.
  EXPECT_DOUBLE_EQ(Eval(c, 10.0), 300.0 * 1000 + 250.0);
  // A belongs to Comp itself, so its local time uses 25: 10 * 25 = 250, plus frame 10 / 1000 =
  // 0.01.
  Express(a, "VN.GetLocalTime() + VN.GetCurrentFrame() / 1000");
  EXPECT_DOUBLE_EQ(Eval(a, 10.0), 250.0 + 0.01);
}

TEST_F(VNFunctionsTest, ChannelValueReadsOtherChannelsAtTheirFrame) {
  b->SetValue(4.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  Rebuild();
  // B holds a constant 4, so the read at the current frame and the read at frame 3 give 4 each, 8
  // together.
  Express(a, "VN.GetChannelValue(" + Quoted(b) + ") + VN.GetChannelValue(" + Quoted(b) + ", 3)");
  EXPECT_EQ(Eval(a, 0.0), 8.0);
  EXPECT_EQ(Log().LogCount(), 0);
}

TEST_F(VNFunctionsTest, ChannelValueArgumentsAndErrors) {
  Rebuild();
  // A wrong argument count ends the script without a message.
  for (const char* text : {"VN.GetChannelValue(); 5", "VN.GetChannelValue('x', 1, 2); 5"}) {
    // The trailing "; 5" would be the result if the script went on after the bad call; 0 shows
    // that it stopped there.
    Express(a, text);
    EXPECT_EQ(Eval(a, 0.0), 0.0) << text;
    // The whole log can be checked for emptiness because this loop runs before the calls below
    // that do log.
    EXPECT_EQ(Log().LogCount(), 0) << text << ": " << LastLogged();
  }
  Express(a, "VN.GetChannelValue('Comp/Nothing')");
  // Evaluating is what runs the script and logs the message; the value itself is of no interest.
  Eval(a, 0.0);
  EXPECT_NE(LastLogged().find("Comp/Nothing was not found"), std::string::npos) << LastLogged();
  Express(a, "VN.GetChannelValue(" + Quoted(a) + ")");
  Eval(a, 0.0);
  EXPECT_NE(LastLogged().find("A reads its own channel"), std::string::npos) << LastLogged();
}

TEST_F(VNFunctionsTest, ReadsRecordDependencies) {
  // B is keyed; A reads it.
  b->SetValue(2.0, 0.0, b->GetOperator(), 1, 0, static_cast<const char*>(nullptr));
  Rebuild();
  Express(a, "VN.GetChannelValue(" + Quoted(b) + ") * 10");
  // This evaluation performs the read that ties A to B: 2 * 10 = 20. The refresh checked below
  // relies on it having run.
  EXPECT_EQ(Eval(a, 0.0), 20.0);
  // Drops the notices from the set-up, so that finding A in the list later proves the key edit
  // caused it.
  comp->changed.clear();

  // A new value of B's key, as an edit makes it, refreshes A and tells A's operator.
  b->SetValue(3.0, 0.0, b->GetOperator(), 1, 0, static_cast<const char*>(nullptr));
  ASSERT_NE(b->GetKeyframe(0), nullptr);
  // No Eval of A comes between the edit and this check, so the 30 (3 * 10) must come from the
  // refresh that B's change set off.
  EXPECT_EQ(a->CurrentValue(), 30.0);
  EXPECT_NE(std::find(comp->changed.begin(), comp->changed.end(), a), comp->changed.end());

  // B reading A would close a circle.
  Express(b, "VN.GetChannelValue(" + Quoted(a) + ")");
  Eval(b, 0.0);
  EXPECT_NE(LastLogged().find("Reading A would make"), std::string::npos) << LastLogged();

  // Once A no longer reads B, B may read A.
  SetText(a, "7");
  // B's script is the one that was refused above; changing A's script is enough for the same read
  // to succeed.
  EXPECT_EQ(Eval(b, 0.0), 7.0);
}

TEST_F(VNFunctionsTest, RandomIsFixedPerExpressionAndFrame) {
  Rebuild();
  Express(a, "VN.Random()");
  Express(b, "VN.Random()");
  const double at0 = Eval(a, 0.0);
  // Frame 0.5 gives the value of frame 1 and not that of frame 0, so a half frame rounds up.
  const double atHalf = Eval(a, 0.5);
  EXPECT_EQ(atHalf, Eval(a, 1.0));
  EXPECT_NE(at0, atHalf);
  // Both channels hold the same script text, so the difference must come from the channel the
  // script belongs to.
  EXPECT_NE(Eval(a, 7.0), Eval(b, 7.0));
  EXPECT_GE(at0, 0.0);
  EXPECT_LE(at0, 1.0);
  // Frames below zero share the value of frame 0.
  EXPECT_EQ(Eval(a, -3.0), at0);

  // The literal loop over the source name's signed bytes.
  int32_t seed = 0;
  // The explicit signed char keeps the sum the same on platforms where plain char is unsigned: a
  // byte 0xE9 adds -23, not 233.
  for (const char* p = a->GetDependencyNode()->GetSourceName(); *p; ++p)
    seed += static_cast<signed char>(*p);
  // A negative sum wraps when converted to unsigned, so -23 seeds with 4294967273.
  KWRandom15 random(static_cast<uint32_t>(seed));
  // Frame n uses draw n + 1 of the sequence. For frame 100000 the first 100000 draws are thrown
  // away and the next one, divided by 32767, is the value.
  for (int i = 0; i < 100000; ++i) random.Next();
  EXPECT_EQ(Eval(a, 100000.0), random.Next() / 32767.0);
}

// Builds the reference curve straight from the rows of x, y and weight. Since it returns a value
// it cannot use ASSERT: a failed Evaluate is reported, and the point is returned as it stands.
MLPathPoint Expected(const std::vector<std::array<double, 3>>& points, bool closed, double u) {
  MLPathBuilder builder(3, closed ? 1 : 0);
  for (const auto& p : points) builder.AddPoint(p[0], p[1], p[2]);
  MLBezierPath path;
  builder.BuildPath(path, 1.0);
  MLPathPoint out;
  EXPECT_TRUE(path.Evaluate(u, out));
  return out;
}

// Rows are x, y and weight. The weights differ from point to point, so the weight channels take
// part in the expected curve.
const std::vector<std::array<double, 3>> kSquare = {
    {0, 0, 1}, {10, 0, 2}, {10, 10, 0.5}, {0, 10, 1}};

TEST_F(VNFunctionsTest, PathFunctionsSampleTheControlPoints) {
  Shape shape = MakeShape(comp, "Shape", kSquare);
  Rebuild();
  const std::string path = Quoted(shape.folder);
  for (bool closed : {true, false}) {
    // The closed case leaves the third argument out and so relies on its default; the open case
    // passes false.
    const std::string flag = closed ? "" : ", false";
    Express(a, "VN.GetXPathFrom(" + path + ", 0.3" + flag + ")");
    Express(b, "VN.GetYPathFrom(" + path + ", 0.3" + flag + ")");
    const MLPathPoint expected = Expected(kSquare, closed, 0.3);
    EXPECT_NEAR(Eval(a, 2.0), expected.x, 1e-9) << closed;
    EXPECT_NEAR(Eval(b, 2.0), expected.y, 1e-9) << closed;
  }
  // Position defaults to 0, the closed flag to true.
  Express(a, "VN.GetXPathFrom(" + path + ")");
  EXPECT_NEAR(Eval(a, 1.0), Expected(kSquare, true, 0.0).x, 1e-9);
  EXPECT_EQ(Log().LogCount(), 0) << LastLogged();
}

TEST_F(VNFunctionsTest, PairBuildsThePathOnce) {
  Shape shape = MakeShape(comp, "Shape", kSquare);
  Rebuild();
  // Both functions get exactly the same path and position and run at one frame, which is the case
  // where one built path can serve the two.
  const std::string call = "(" + Quoted(shape.folder) + ", 0.4)";
  Express(a, "VN.GetXPathFrom" + call + " + 1000 * VN.GetYPathFrom" + call);
  // Expected runs the path builder after this count is taken, so the single step asserted below
  // also relies on direct builder use not being counted.
  const uint64_t before = PathBuildCount();
  const MLPathPoint expected = Expected(kSquare, true, 0.4);
  // Scaling y by 1000 keeps the two coordinates apart in one number; the tolerance is widened from
  // 1e-9 to 1e-6 to match.
  EXPECT_NEAR(Eval(a, 5.0), expected.x + 1000 * expected.y, 1e-6);
  EXPECT_EQ(PathBuildCount(), before + 1);

  // Outside 0..1 the answer is 0 and no point is read; the path itself must still resolve.
  Express(a, "VN.GetXPathFrom(" + Quoted(shape.folder) + ", 1.5) + 3");
  const uint64_t outside = PathBuildCount();
  // The call itself gives 0, so the sum is 3. The unchanged build count then shows that the range
  // check comes before any building.
  EXPECT_EQ(Eval(a, 6.0), 3.0);
  EXPECT_EQ(PathBuildCount(), outside);
  // The position is out of range here too, yet the missing path is still reported, so the path is
  // resolved before the position is judged.
  Express(a, "VN.GetXPathFrom('Comp/Nowhere', 1.5)");
  Eval(a, 6.0);
  EXPECT_NE(LastLogged().find("Comp/Nowhere was not found"), std::string::npos) << LastLogged();
}

TEST_F(VNFunctionsTest, PathErrors) {
  Shape shape = MakeShape(comp, "Shape", kSquare);
  Rebuild();
  // A channel without a "Control Points" folder below it.
  Express(a, "VN.GetXPathFrom(" + Quoted(b) + ", 0.5)");
  Eval(a, 0.0);
  EXPECT_NE(LastLogged().find(PathOf(b, 0) + " was not found"), std::string::npos)
      << LastLogged();
  // Too long for the folder lookup: not found, without reading past any buffer.
  const std::string longPath(2000, 'p');
  // The length of 2000 characters is there to exceed the lookup's limit; the script ends with 0
  // and the usual message.
  Express(a, "VN.GetXPathFrom('" + longPath + "', 0.5)");
  EXPECT_EQ(Eval(a, 0.0), 0.0);
  EXPECT_NE(LastLogged().find("was not found"), std::string::npos) << LastLogged();
  // A control point reading the path it belongs to would close a circle.
  Express(shape.xs[1], "VN.GetXPathFrom(" + Quoted(shape.folder) + ", 0.5)");
  Eval(shape.xs[1], 0.0);
  // The message names the folder that was read, Shape, and not the control point channel doing the
  // reading.
  EXPECT_NE(LastLogged().find("Reading Shape would make"), std::string::npos) << LastLogged();
  // Wrong argument counts end the script silently.
  for (const char* text : {"VN.GetYPathFrom(); 5", "VN.GetYPathFrom('a', 1, 2, 3); 5"}) {
    Express(a, text);
    EXPECT_EQ(Eval(a, 0.0), 0.0) << text;
    // The log already holds the messages from above, so silence is checked on A's own node, which
    // must show no error although earlier scripts on A logged some.
    EXPECT_EQ(a->GetDependencyNode()->GetLoggedErrorID(), 0u) << text;
  }
}

TEST_F(VNFunctionsTest, MovedControlPointRefreshesTheReader) {
  Shape shape = MakeShape(comp, "Shape", kSquare);
  Rebuild();
  Express(a, "VN.GetXPathFrom(" + Quoted(shape.folder) + ", 0.25)");
  // CurrentValue takes no frame, so the reader is evaluated at the frame TimelineFrameZP returns
  // to make the later comparisons refer to one frame.
  const double frame = TimelineFrameZP();
  EXPECT_NEAR(Eval(a, frame), Expected(kSquare, true, 0.25).x, 1e-9);

  // Mirrors the channel edit below in the reference data: the second point's x goes from 10 to 30.
  std::vector<std::array<double, 3>> moved = kSquare;
  moved[1][0] = 30.0;
  shape.xs[1]->SetValue(30.0, comp, 1, 0, static_cast<const char*>(nullptr));
  const double expected = Expected(moved, true, 0.25).x;
  // Checked before Eval on purpose, since evaluating first could hide a refresh that never
  // happened.
  EXPECT_NEAR(a->CurrentValue(), expected, 1e-9);
  EXPECT_NEAR(Eval(a, frame), expected, 1e-9);
}

TEST_F(VNFunctionsTest, RelativePathsStartAtTheReadingChannel) {
  const std::vector<std::array<double, 3>> other = {{100, 0, 1}, {200, 50, 1}, {150, 90, 1}};
  Shape first = MakeShape(comp, "First", kSquare);
  Shape second = MakeShape(comp, "Second", other);
  Rebuild();
  // Both readers get the same script text. Resolving '..' from anywhere but the reading channel,
  // or sharing a result by text alone, would give the second reader the first shape's point.
  Express(first.reader, "VN.GetXPathFrom('..', 0.5)");
  Express(second.reader, "VN.GetXPathFrom('..', 0.5)");
  EXPECT_NEAR(Eval(first.reader, 3.0), Expected(kSquare, true, 0.5).x, 1e-9);
  EXPECT_NEAR(Eval(second.reader, 3.0), Expected(other, true, 0.5).x, 1e-9);
}

TEST_F(VNFunctionsTest, TangentPointsMakePolarKnots) {
  ZPChannelFolder* shape = comp->Folder(nullptr, "Curve");
  ZPChannelFolder* cps = comp->Folder(shape, "Control Points");
  // Each row follows the order of the names below: x, y, then angle and distance of the first
  // tangent, then of the second. These points have no Weight channel.
  const double values[2][6] = {{0, 0, 0.0, 3.0, 0.5, 6.0}, {9, 3, M_PI, 6.0, 0.0, 3.0}};
  const char* names[6] = {"X", "Y", "Tan1 Angle", "Tan1 Distance", "Tan2 Angle",
                          "Tan2 Distance"};
  for (int p = 0; p < 2; ++p) {
    ZPChannelFolder* point = comp->Folder(cps, p == 0 ? "Point 1" : "Point 2");
    for (int i = 0; i < 6; ++i)
      comp->Channel(point, names[i])
          ->SetValue(values[p][i], nullptr, 1, 0, static_cast<const char*>(nullptr));
  }
  Rebuild();
  MLBezierPath path;
  // The knot takes distance before angle, the reverse of the row order, hence the swapped indexes:
  // the second row passes 6, pi, 3, 0.
  for (const auto& v : values)
    path.AddKnot(std::make_unique<MLBezierKnot>(v[0], v[1], v[3], v[2], v[5], v[4], 1.0 / 3.0, 1));
  MLPathPoint expected;
  ASSERT_TRUE(path.Evaluate(0.7, expected));
  // Passing false samples the curve open, from the first knot to the second, like the reference
  // path.
  Express(a, "VN.GetYPathFrom(" + Quoted(shape) + ", 0.7, false)");
  EXPECT_NEAR(Eval(a, 0.0), expected.y, 1e-9);
}

}  // namespace
