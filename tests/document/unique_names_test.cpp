/*
 * Checks how top-level operator names are kept distinct while a tree grows: operators are made,
 * put under the root or fed into others, and after Rebuild their names are read back. What matters
 * is who arrives first, since the earlier operator keeps its name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/unique_names.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

class UniqueNamesTest : public WorkspaceTreeTest {
 protected:
  std::vector<std::string> RootNames(const std::vector<TreeOperator*>& ops) {
    std::vector<std::string> names;
    for (TreeOperator* op : ops) names.emplace_back(op->root.GetName());
    return names;
  }
};

// Each operator comes in and is validated in turn: the newcomer gives way.
TEST_F(UniqueNamesTest, ClashingTopLevelNames) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> expected;
  };
  // In the second case the first clash already turns the second "Blur" into "Blur(2)", so the
  // third, arriving with that name, becomes "Blur(3)". A number in brackets is replaced, but
  // eleven digits count as plain name text and get "(2)" appended.
  const Case cases[] = {
      {{"Blur", "Blur"}, {"Blur", "Blur(2)"}},
      {{"Blur", "Blur", "Blur(2)"}, {"Blur", "Blur(2)", "Blur(3)"}},
      {{"Blur(0)", "Blur(0)"}, {"Blur(0)", "Blur(2)"}},
      {{"blur", "Blur"}, {"blur", "Blur"}},
      {{"Blur(99999999999)", "Blur(99999999999)"}, {"Blur(99999999999)", "Blur(99999999999)(2)"}},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    std::vector<TreeOperator*> ops;
    for (const char* name : c.names) {
      ops.push_back(Make(id++, name));
      Root(ops.back());
      Rebuild();
    }
    EXPECT_EQ(RootNames(ops), c.expected);
    // Frees this case's branches, so that its names cannot clash with the next case's.
    for (TreeOperator* op : ops) {
      List& refs = op->GetReferences();
      ZPOperatorReference::FromLink(refs.lh_Head.ln_Succ)->FreeBranch(nullptr);
    }
    Rebuild();
  }
}

TEST_F(UniqueNamesTest, SharedOperatorKeepsOneName) {
  TreeOperator* a = Make(1, "A");
  TreeOperator* b = Make(2, "B");
  TreeOperator* shared = Make(3, "Blur");
  TreeOperator* other = Make(4, "Blur");
  Root(a);
  Root(b);
  Feed(shared, a, 1);
  Feed(shared, b, 1);
  Rebuild();
  // Two references lead to the same operator, which must not count as a clash with itself.
  EXPECT_STREQ(shared->root.GetName(), "Blur");
  Feed(other, b, 2);
  Rebuild();
  EXPECT_STREQ(shared->root.GetName(), "Blur");
  EXPECT_STREQ(other->root.GetName(), "Blur(2)");
}

TEST_F(UniqueNamesTest, NothingRunsWhileValidationIsOff) {
  workspace_->SetNamesValidationEnable(0);
  TreeOperator* a = Make(1, "Blur");
  TreeOperator* b = Make(2, "Blur");
  Root(a);
  Root(b);
  Rebuild();
  // Asked for directly as well, since Rebuild alone might not show that the switch is obeyed.
  ValidateUniqueNamesZP(*workspace_, 0);
  EXPECT_STREQ(b->root.GetName(), "Blur");
}

}  // namespace
