/*
 * Checks how the operator manager saves the connections of a graph to a text file and rebuilds
 * them from it, then its lookup by persistent ids, its traverse flags and its clipboards. The
 * usual path is to build a graph, capture it, remove the connections and restore the file, with a
 * snapshot taken before and after. Operators outlive the removal, since the file names them by id
 * and restoring only makes references between existing operators. Other tests feed in edited or
 * damaged files to show what is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/operator_clipboard.h"
#include "document/operator_manager.h"
#include "tests/document/operator_fixture.h"
#include "tests/support/file_text.h"

namespace {

using Ids = std::array<uint32_t, 3>;

// Lists the edges by their three persistent ids, in list order, so edges can be compared after the
// reference objects themselves were deleted and made anew.
std::vector<Ids> IdsOf(const List& list) {
  std::vector<Ids> ids;
  for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    Ids edge{};
    ZPOperatorReference::FromLink(n)->GetPersistentIDs(&edge[0], &edge[1], &edge[2]);
    ids.push_back(edge);
  }
  return ids;
}

// The whole graph as persistent ids: the root list, and every operator's inputs and
// references, each in list order.
struct Snapshot {
  std::vector<Ids> roots;
  std::map<uint32_t, std::vector<Ids>> inputs;
  std::map<uint32_t, std::vector<Ids>> references;
  // Vectors compare element by element, so an edge that came back at another place in its list
  // makes two snapshots differ.
  bool operator==(const Snapshot&) const = default;
};

class OperatorManagerTest : public OperatorGraphTest {
 protected:
  void SetUp() override {
    OperatorGraphTest::SetUp();
    // The manager belongs to the host that the base class has just made, so this cannot run
    // earlier.
    manager_ = app_->GetOperatorManager();
  }

  Snapshot Take() {
    Snapshot snapshot;
    snapshot.roots = IdsOf(workspace_->GetRootList());
    // Walks the operators the test made, whether or not they are still connected; each must
    // therefore still be alive.
    for (GraphOperator* op : made_) {
      snapshot.inputs[op->GetUniqueID()] = IdsOf(op->GetInputs());
      snapshot.references[op->GetUniqueID()] = IdsOf(op->GetReferences());
    }
    return snapshot;
  }
  // Collects the reference objects themselves, which tells a kept edge from one that was deleted
  // and made again with equal ids.
  std::set<ZPOperatorReference*> AllReferences() {
    std::set<ZPOperatorReference*> all;
    for (GraphOperator* op : made_) {
      List& references = op->GetReferences();
      for (MinNode* n = references.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
        all.insert(ZPOperatorReference::FromLink(n));
    }
    return all;
  }
  GraphOperator* Add(uint32_t id) {
    made_.push_back(Make(id));
    return made_.back();
  }

  // A shared operator S feeding a two-input and a three-input operator, inputs connected
  // out of point order, roots inserted at the head and in the middle, and an operator used
  // both as an input and at the top.
  void BuildGraph() {
    GraphOperator* s = Add(1);
    GraphOperator* x = Add(2);
    GraphOperator* y = Add(3);
    GraphOperator* z = Add(4);
    GraphOperator* p2 = Add(10);
    GraphOperator* p3 = Add(11);
    GraphOperator* w = Add(12);
    // p3 is connected at points 3, 1, 2 in that order, so a restore that sorted its inputs by
    // point would be noticed.
    Feed(y, p3, 3);
    Feed(s, p3, 1);
    Feed(z, p3, 2);
    Feed(s, p2, 2);
    Feed(x, p2, 1);
    ZPOperatorReference* p2Root = p2->AddReference(nullptr, 0, nullptr);
    p3->AddReference(nullptr, 0, nullptr);
    w->AddReference(nullptr, 0, nullptr);
    // The link of p2's root use is passed as the place to insert at, which puts y in the middle of
    // the root list instead of at the default place.
    y->AddReference(nullptr, 0, p2Root->GetInputLink());
  }

  ZPOperatorManager* manager_ = nullptr;
  std::vector<GraphOperator*> made_;
};

TEST_F(OperatorManagerTest, RestoreGivesBackEveryListInItsOrder) {
  BuildGraph();
  const Snapshot before = Take();
  ASSERT_EQ(before.roots.size(), 4u);
  ASSERT_EQ(before.references.at(1).size(), 2u);

  const std::string capture = manager_->CaptureAllConnections();
  ASSERT_FALSE(capture.empty());
  EXPECT_NE(capture.find("capc"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(capture.c_str(), &info), 0);
  // Only the owner may read and write the capture.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // One line per edge: the shared operator has two.
  const std::string text = ReadAll(capture);
  // Five inputs and four root uses make nine lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);

  manager_->RemoveAllConnections();
  EXPECT_TRUE(List_Empty(&workspace_->GetRootList()));
  EXPECT_TRUE(AllReferences().empty());

  EXPECT_EQ(manager_->RestoreAllConnections(capture), 1);
  EXPECT_EQ(Take(), before);

  // Undo and redo alternate captures: a second round trip changes nothing either.
  const std::string again = manager_->CaptureAllConnections();
  // The second capture is taken from the restored graph, so this round also shows that restoring
  // leaves a state that can be captured again.
  manager_->RemoveAllConnections();
  manager_->RestoreAllConnections(again);
  EXPECT_EQ(Take(), before);
  std::filesystem::remove(capture);
  std::filesystem::remove(again);
}

// Edges that already exist are recognised and kept: the snapshot is equal, and the reference
// objects are the very same ones, not equal replacements.
TEST_F(OperatorManagerTest, RestoringOverTheIntactGraphAddsNothing) {
  BuildGraph();
  const Snapshot before = Take();
  const std::set<ZPOperatorReference*> references = AllReferences();
  const std::string capture = manager_->CaptureAllConnections();

  EXPECT_EQ(manager_->RestoreAllConnections(capture), 1);
  EXPECT_EQ(Take(), before);
  EXPECT_EQ(AllReferences(), references);
  std::filesystem::remove(capture);
}

TEST_F(OperatorManagerTest, PersistentIdsFindEveryEdge) {
  BuildGraph();
  for (ZPOperatorReference* reference : AllReferences()) {
    Ids ids{};
    reference->GetPersistentIDs(&ids[0], &ids[1], &ids[2]);
    EXPECT_EQ(manager_->GetRefFromPersistentIDs(ids[0], ids[1], ids[2]), reference)
        << ids[0] << " " << ids[1] << " " << ids[2];
  }
  // S does feed operator 10, but not with 9 as the third number, so all three have to match.
  EXPECT_EQ(manager_->GetRefFromPersistentIDs(1, 10, 9), nullptr);
  EXPECT_EQ(manager_->GetRefFromPersistentIDs(1, 0, 0), nullptr);  // S is no root
  EXPECT_EQ(manager_->GetRefFromPersistentIDs(999, 0, 0), nullptr);
}

TEST_F(OperatorManagerTest, AnEditedCaptureCannotMakeACycle) {
  GraphOperator* a = Add(1);
  GraphOperator* b = Add(2);
  Feed(a, b, 1);
  b->AddReference(nullptr, 0, nullptr);
  const std::string capture = manager_->CaptureAllConnections();
  {
    std::ofstream out(capture, std::ios::binary | std::ios::app);
    // Appended to the valid capture, so the edge from A to B is read first and this line is the
    // one that would close the cycle.
    out << " 2 1 1 0\r\n";  // B as an input of A, while A feeds B
  }
  manager_->RemoveAllConnections();
  ZPErrorLog& log = workspace_->GetScriptLoadingErrorLog();
  // The log may already hold entries, so only the growth by one is checked.
  const int32_t logged = log.LogCount();

  // A refused line does not make the whole restore fail: the answer is still 1, and the refusal
  // goes to the log as a warning.
  EXPECT_EQ(manager_->RestoreAllConnections(capture), 1);
  EXPECT_TRUE(InputsOf(a).empty());
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{a});
  // The one reference is B's root use; the refused edge left none behind.
  EXPECT_EQ(b->GetReferenceCount(), 1);
  EXPECT_EQ(log.LogCount(), logged + 1);
  EXPECT_TRUE(log.AnyWarning());
  std::filesystem::remove(capture);
}

TEST_F(OperatorManagerTest, DamagedCapturesRestoreWhatTheyCan) {
  GraphOperator* a = Add(1);
  GraphOperator* b = Add(2);
  const std::string path = folder_ + "/damaged.txt";
  {
    std::ofstream out(path, std::ios::binary);
    // Mixes line endings, an empty line and a last line without an ending. The first line holds no
    // numbers and the second names an unknown operator, so neither adds an edge.
    out << "garbage\r\n 999 0 0 0\r\n 1 777 5 3\r\n 2\n\n 1 2 4 0\r\n 2 2 1";
  }
  EXPECT_EQ(manager_->RestoreAllConnections(path), 1);
  // Unknown parent: a root use at point 0; missing numbers read as 0, so B's root use goes
  // before A's (position 3); a self-edge is refused.
  EXPECT_EQ(Roots(), (std::vector<ZPOperator*>{b, a}));
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{a});
  EXPECT_EQ(b->points.begin()->second, 4u);
  // One use at the root and one as the input of B at point 4.
  EXPECT_EQ(a->GetReferenceCount(), 2);
  EXPECT_EQ(b->GetReferenceCount(), 1);

  // A file that cannot be opened answers 0, unlike a damaged one, which answers 1.
  EXPECT_EQ(manager_->RestoreAllConnections(folder_ + "/missing.txt"), 0);
  EXPECT_EQ(manager_->RestoreAllConnections(""), 0);
}

TEST_F(OperatorManagerTest, NoWorkspaceNoCapture) {
  app_->DeleteCurrentWorkspace();
  EXPECT_EQ(manager_->CaptureAllConnections(), "");
  const std::string path = folder_ + "/capture.txt";
  // The unnamed stream is closed at the end of this statement, so the file is complete before it
  // is restored.
  std::ofstream(path) << " 1 0 0 0\r\n";
  EXPECT_EQ(manager_->RestoreAllConnections(path), 0);
}

// Clearing starts at the root list and goes down through the inputs, so it reaches S, X and Z,
// which have no root use. The loose operator is connected to nothing and keeps its flag.
TEST_F(OperatorManagerTest, ClearsTheTraverseFlagOfReachableOperatorsOnly) {
  BuildGraph();
  GraphOperator* loose = Add(50);
  for (GraphOperator* op : made_) op->SetTraverseFlag(1);
  ZPOperatorManager::ClearTraverseFlag(&workspace_->GetRootList());
  for (GraphOperator* op : made_)
    EXPECT_EQ(op->GetTraverseFlag(), op == loose ? 1 : 0) << op->GetUniqueID();
}

TEST_F(OperatorManagerTest, EmptyingTheClipboardsDeletesTheirScripts) {
  const std::string path = folder_ + "/clip.txt";
  std::ofstream(path) << "x";
  auto clipboard = std::make_unique<ZPOperatorClipBoard>();
  clipboard->SetFileSpec(path);
  // The manager takes the clipboard over here, and emptying it later removes the script file along
  // with it.
  manager_->AddClipBoard(std::move(clipboard));
  ASSERT_EQ(manager_->GetClipBoardCount(), 1u);

  manager_->EmptyAllClipBoards();
  EXPECT_EQ(manager_->GetClipBoardCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
