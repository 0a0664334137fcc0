// Evaluations that a render thread issues record the edges of the expression graph (what each
// expression reads) on the script-engine thread, while the main thread drops edges, fires the
// read channels' nodes, deletes reading channels with their nodes and rebuilds the workspace
// tree, freeing the entries a ".." path starts from. Meant for the ThreadSanitizer build
// (scripts/test-sanitizers runs the "concurrency" label); part of the default run too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_graph_node.h"
#include "channels/expression.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

// An operator whose "Shape" folder can leave the tree: a rebuild without it frees the entries
// of the shape, its point folders and its reader, and the next one makes them anew.
class ShapeOperator : public TreeOperator {
 public:
  using TreeOperator::TreeOperator;

  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    EntryNode* own = builder->AddFoldEntry(&root, entry, reference, 0, 0);
    if (!own) return;
    for (ChannelHeader* child = root.FirstChild(); child; child = child->NextSibling()) {
      if (child == shape && !showShape) continue;
      builder->AddFoldEntries(child, own, reference, childLevel);
    }
  }

  ChannelHeader* shape = nullptr;
  // Main thread only: read by the rebuild.
  bool showShape = true;
};

class ExpressionGraphRenderTest : public WorkspaceTreeTest {
 protected:
  static void Express(ChannelHeader* channel, const std::string& text) {
    const KWCString script(text.c_str());
    ASSERT_EQ(channel->CreateExpression(&script), 1);
  }
  static void SetKeylessValue(ZPChannelDouble* channel, double value) {
    channel->SetValue(value, nullptr, 1, 0, static_cast<const char*>(nullptr));
  }
};

TEST_F(ExpressionGraphRenderTest, RenderEvaluationsRecordEdgesWhileTheMainThreadEditsTheGraph) {
  auto* op = new ShapeOperator(1, "Comp");
  Root(op);
  ZPChannelDouble* b = op->Channel(nullptr, "B");
  SetKeylessValue(b, 4.0);
  ZPChannelFolder* shape = op->Folder(nullptr, "Shape");
  op->shape = shape;
  ZPChannelFolder* points = op->Folder(shape, "Control Points");
  const double square[3][3] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}};
  std::vector<ZPChannelDouble*> xs;
  for (int i = 0; i < 3; ++i) {
    ZPChannelFolder* point = op->Folder(points, ("Point " + std::to_string(i + 1)).c_str());
    xs.push_back(op->Channel(point, "X"));
    SetKeylessValue(xs.back(), square[i][0]);
    SetKeylessValue(op->Channel(point, "Y"), square[i][1]);
    SetKeylessValue(op->Channel(point, "Weight"), square[i][2]);
  }
  ZPChannelDouble* reader = op->Channel(shape, "Reader");
  Rebuild();
  const std::string pathOfB = "'" + PathOf(b, 0) + "'";
  Express(reader, "VN.GetChannelValue(" + pathOfB + ") + VN.GetXPathFrom('..', 0.5)");
  const double expected = GetChannelValue(reader, 0.0, 1);
  ASSERT_GT(expected, 4.0);
  ZPChannelGraphNode* readerNode = reader->GetDependencyNode();
  ASSERT_NE(readerNode, nullptr);
  ASSERT_NE(b->GetDependencyNode(), nullptr);
  ASSERT_TRUE(readerNode->DependsOn(b->GetDependencyNode()));
  ASSERT_NE(xs[0]->GetDependencyNode(), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int32_t> evaluated{0};
  std::vector<std::string> failures;
  std::thread render([&] {
    // The shape is out of the tree every other rebuild: its path then names nothing and the
    // script ends with 0.
    for (int32_t frame = 0; !stop.load() || frame < 20; ++frame) {
      const double value = GetChannelValue(reader, static_cast<double>(frame), 1);
      if (value != expected && value != 0.0) {
        failures.push_back("value " + std::to_string(value) + " at " + std::to_string(frame));
        break;
      }
      evaluated.fetch_add(1);
    }
  });

  for (int32_t round = 0; round < 300; ++round) {
    // Edit: the edges go, and the next evaluation on either thread records them again.
    readerNode->RemoveAllDependencies();
    // Fire: the read channels' nodes refresh their readers (evaluated for the main thread).
    op->ChannelChanged(b, 1);
    op->ChannelChanged(xs[round % 3], 1);
    // Delete: a reader of B outside the tree, made and deleted with its node, and a node
    // dropped with the expression of another.
    {
      auto other = std::make_unique<ZPChannelDouble>(nullptr, "Other", 0.0, 1, 0u);
      other->SetOperator(op);
      Express(other.get(), "VN.GetChannelValue(" + pathOfB + ") * 2");
      EXPECT_EQ(GetChannelValue(other.get(), 0.0, 1), 8.0);
      if (round % 2) other->RemoveExpression();
    }
    op->showShape = round % 2 != 0;
    Rebuild();
  }
  stop = true;
  render.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GE(evaluated.load(), 20);

  op->showShape = true;
  Rebuild();
  EXPECT_EQ(GetChannelValue(reader, 0.0, 1), expected);
  // Only the reader is left reading B: the deleted readers took their edges along.
  EXPECT_EQ(b->GetDependencyNode()->GetDependentCount(), 1u);
  EXPECT_TRUE(readerNode->DependsOn(xs[2]->GetDependencyNode()));
  // And a change of B still reaches it.
  reader->ChannelHeader::value[0] = -1.0;
  op->ChannelChanged(b, 1);
  EXPECT_EQ(*reader->ChannelHeader::value, expected);
}

}  // namespace
