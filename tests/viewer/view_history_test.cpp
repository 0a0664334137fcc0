// The view history (what the viewer panes showed, for Back and Forward) and the per-pane
// memory of view options.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "render/output_metrics.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/view_manager.h"
#include "viewer/view_options.h"
#include "viewer/view_pane.h"

namespace {

// The first half of the ID is fixed and the second is the given word, which is how one type serves
// as two operator classes, Kind(1) and Kind(2).
class Kind : public ZPOperatorDesc {
 public:
  explicit Kind(uint32_t word) : word_(word) {}
  ZPClassID ClassID() const override { return {0x48697374u, word_}; }

 private:
  uint32_t word_;
};

// Option words a view hands out and takes back.
class WordOptions : public ZPViewOptions {
 public:
  explicit WordOptions(ZPView* view) : ZPViewOptions(view, 0) {}
  // Returns the position after the last word written, so the caller can tell the count: for {3, 1}
  // it writes two words and returns words + 2. Null means nothing was stored, either because there
  // are no words or because they exceed the capacity. The check comes before the first write, so a
  // refused store leaves the buffer as it was.
  uint32_t* StoreViewOptions(uint32_t* words, uint32_t capacity) override {
    // Noted before the size check, so that refused stores are seen as well.
    sCapacities.push_back(capacity);
    if (this->words.empty() || this->words.size() > capacity)
      return nullptr;
    for (uint32_t w : this->words)
      *words++ = w;
    return words;
  }
  void RestoreViewOptions(uint32_t* words, uint32_t count) override {
    this->words.assign(words, words + count);
  }
  std::vector<uint32_t> words;
  // What each store was given, over every options object (views go as they are replaced).
  static inline std::vector<uint32_t> sCapacities;
};

// A view with option words; made with the words the manager suggested.
class OptionsView : public PlainView {
 public:
  // The words belong to the caller and are copied. Null words leave madeWith empty whatever the
  // count says. The options start as the same words, so a view that no test touches hands back on
  // replacement what it was made with.
  OptionsView(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op, uint32_t* words,
              uint32_t count)
      : PlainView(pane, route, nullptr, op), options_(this) {
    if (words)
      madeWith.assign(words, words + count);
    options_.words = madeWith;
  }
  ZPViewOptions* GetViewOptions() override { return &options_; }
  WordOptions& Options() { return options_; }
  std::vector<uint32_t> madeWith;

 private:
  WordOptions options_;
};

class ViewedOperator : public TestOperatorBase {
 public:
  ViewedOperator(uint32_t id, ZPOperatorDesc* kind) : TestOperatorBase(id, kind) {}
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = 8;
    metrics->height = 8;
  }
  // Passes the manager's suggestion on untouched, so a test can read it from madeWith after
  // casting the pane's view to OptionsView.
  ZPView* CreateView(ZPViewPane* pane, ZPRouteDesc* route, uint32_t* words,
                     uint32_t count) override {
    return new OptionsView(pane, route, this, words, count);
  }
};

class ViewHistoryTest : public WorkspaceHostTest {
 protected:
  // An ASSERT that fails in the base SetUp leaves just that function, so the failure has to be
  // asked for here before app_ is used.
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    views_ = app_->GetViewManager();
    // Starts from an empty history, so the tests can compare Entries() with absolute counts.
    views_->FreeHistory();
  }
  ViewedOperator* Root(ZPOperatorDesc* kind = nullptr) {
    auto* op = new ViewedOperator(nextID_++, kind ? kind : &kindA_);
    op->AddReference(nullptr, 0, nullptr);
    return op;
  }
  ZPRoutePtr RouteOf(ZPOperator* op) {
    return ZPRoutePtr(app_->GetRouteManager()->CreateEasyRoute(op));
  }
  std::vector<ZPViewPane*> Panes(int32_t count) {
    std::vector<ZPViewPane*> panes;
    for (int32_t index = 0; index < count; ++index)
      panes.push_back(views_->AddPane(std::make_unique<ZPViewPane>(
          nullptr, index, kPaneOwnedByViewManager | kPaneInset, nullptr)));
    return panes;
  }
  static ZPOperator* Shown(ZPViewPane* pane) {
    return pane->GetView() ? pane->GetView()->GetOwnerOperator() : nullptr;
  }
  ZPOperator* Current() {
    ZPRouteDesc* route = views_->GetCurrentOperator();
    return route ? route->GetOperator() : nullptr;
  }
  size_t Entries() const { return views_->GetHistory().entries.size(); }
  // Reads and clears in one go, so a result covers what was sent since the previous call. Calling
  // it and dropping the result starts a new count, as the Back test does.
  uint32_t TakeSent() {
    ZPNotificationManager& notifications = app_->GetNotificationManager();
    const uint32_t sent = notifications.GetPendingNotifications(nullptr);
    notifications.ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    return sent;
  }

  Kind kindA_{1};
  Kind kindB_{2};
  ZPViewManager* views_ = nullptr;
  uint32_t nextID_ = 1;
};

// With the entries written in order, the steps run: [a], then [a, b] at b, Back to a, Forward to
// b, Back to a, and showing c gives [a, c] at c. At either end, Back or Forward stays on the end
// entry.
TEST_F(ViewHistoryTest, BackAndForwardStepThroughTheShownOperators) {
  std::vector<ZPViewPane*> panes = Panes(2);
  ViewedOperator* a = Root();
  ViewedOperator* b = Root();
  ViewedOperator* c = Root();
  ZPRoutePtr ra = RouteOf(a), rb = RouteOf(b), rc = RouteOf(c);

  views_->ShowOperator(ra.get(), 0x1, false);
  EXPECT_EQ(Entries(), 1u);
  // One entry: nowhere to go either way.
  EXPECT_EQ(views_->BackHistoryEnabled(), 0);
  EXPECT_EQ(views_->ForwardHistoryEnabled(), 0);
  views_->ShowOperator(rb.get(), 0x1, false);
  ASSERT_EQ(Shown(panes[0]), b);
  EXPECT_EQ(views_->BackHistoryEnabled(), 1);
  EXPECT_EQ(views_->ForwardHistoryEnabled(), 0);

  TakeSent();
  views_->Back();
  EXPECT_EQ(Shown(panes[0]), a);
  EXPECT_EQ(Current(), a);
  EXPECT_TRUE(TakeSent() & kNotifyGeneralState);
  EXPECT_EQ(views_->BackHistoryEnabled(), 0);
  EXPECT_EQ(views_->ForwardHistoryEnabled(), 1);
  // Restoring records nothing.
  EXPECT_EQ(Entries(), 2u);

  // Back at the first entry restores it again and still tells the listeners.
  views_->Back();
  EXPECT_EQ(Shown(panes[0]), a);
  EXPECT_TRUE(TakeSent() & kNotifyGeneralState);

  views_->Forward();
  EXPECT_EQ(Shown(panes[0]), b);
  EXPECT_EQ(Current(), b);
  views_->Forward();
  EXPECT_EQ(Shown(panes[0]), b);

  // A new operator after Back discards the entry Back left behind.
  views_->Back();
  views_->ShowOperator(rc.get(), 0x1, false);
  // Still two: b's entry went and c's was added, so the size alone would not show the change and
  // the last entry is checked too.
  ASSERT_EQ(Entries(), 2u);
  EXPECT_EQ(views_->GetHistory().entries.back()->currentOperator->GetOperator(), c);
  EXPECT_EQ(views_->ForwardHistoryEnabled(), 0);
  views_->Back();
  EXPECT_EQ(Shown(panes[0]), a);

  // Empties the list but leaves the pane alone: a is still shown afterwards.
  views_->FreeHistory();
  EXPECT_EQ(Entries(), 0u);
  EXPECT_EQ(views_->BackHistoryEnabled(), 0);
  views_->Back();  // nothing to do
  EXPECT_EQ(Shown(panes[0]), a);
}

// Both sizes are 2, for different reasons: [a, b] before the deletion and [b, b] after it, once
// a's entry has gone and the repeated b has been added. Showing the same operator twice therefore
// makes two entries, and the loop is what proves that a's is gone.
TEST_F(ViewHistoryTest, EntriesOfADeletedOperatorArePruned) {
  std::vector<ZPViewPane*> panes = Panes(1);
  // Outside the workspace tree, so that it can go on its own.
  auto* a = new ViewedOperator(nextID_++, &kindA_);
  app_->GetOperatorManager()->AddOperator(a);
  ViewedOperator* b = Root();
  ZPRouteDesc ra(a);
  ZPRoutePtr rb = RouteOf(b);
  views_->ShowOperator(&ra, 0x1, false);
  views_->ShowOperator(rb.get(), 0x1, false);
  ASSERT_EQ(Entries(), 2u);
  a->DeleteThis();
  views_->ShowOperator(rb.get(), 0x1, false);
  // The entry of a (current operator and only pane) is gone; b's two entries stay.
  ASSERT_EQ(Entries(), 2u);
  for (const auto& entry : views_->GetHistory().entries)
    EXPECT_EQ(entry->currentOperator->GetOperator(), b);
  EXPECT_EQ(Shown(panes[0]), b);
}

TEST_F(ViewHistoryTest, AnEntryPrunedAsItIsMadeLeavesAValidCurrentEntry) {
  std::vector<ZPViewPane*> panes = Panes(1);
  ViewedOperator* a = Root();
  ViewedOperator* b = Root();
  ZPRoutePtr ra = RouteOf(a), rb = RouteOf(b);
  views_->ShowOperator(ra.get(), 0x1, false);
  views_->ShowOperator(rb.get(), 0x1, false);
  views_->ShowOperatorInPane(nullptr, panes[0], 0, 1, false);
  ASSERT_EQ(panes[0]->GetView(), nullptr);

  // Every pane is empty: the new entry is pruned at once; the nearest earlier one is current.
  views_->SetCurrentOperator(ra.get(), nullptr);
  // The size is as before, with b's entry current: nothing ahead, one behind, and so Back lands on
  // a.
  ASSERT_EQ(Entries(), 2u);
  EXPECT_EQ(views_->ForwardHistoryEnabled(), 0);
  EXPECT_EQ(views_->BackHistoryEnabled(), 1);
  views_->Back();
  EXPECT_EQ(Shown(panes[0]), a);

  // With nothing earlier to keep, the history is empty and Back does nothing.
  views_->FreeHistory();
  views_->ShowOperatorInPane(nullptr, panes[0], 0, 1, false);
  views_->SetCurrentOperator(rb.get(), nullptr);
  EXPECT_EQ(Entries(), 0u);
  views_->Back();
  views_->Forward();
  EXPECT_EQ(panes[0]->GetView(), nullptr);
  // A later entry is appended normally.
  views_->ShowOperator(ra.get(), 0x1, false);
  EXPECT_EQ(Entries(), 1u);
}

// a1 and a2 are different operators of the same class, so words that go from one's view to the
// other's must be kept by class. The path is: a1's view stores them when b replaces it, b's view
// gets none as its class differs, and a2's view is made with {3, 1}.
TEST_F(ViewHistoryTest, OptionsAreRememberedPerPaneAndClass) {
  std::vector<ZPViewPane*> panes = Panes(2);
  ViewedOperator* a1 = Root(&kindA_);
  ViewedOperator* b = Root(&kindB_);
  ViewedOperator* a2 = Root(&kindA_);
  ZPRoutePtr ra1 = RouteOf(a1), rb = RouteOf(b), ra2 = RouteOf(a2);
  views_->ShowOperator(ra1.get(), 0x1, false);
  auto* first = dynamic_cast<OptionsView*>(panes[0]->GetView());
  ASSERT_NE(first, nullptr);
  first->Options().words = {3, 1};

  views_->ShowOperator(rb.get(), 0x1, false);
  auto* other = dynamic_cast<OptionsView*>(panes[0]->GetView());
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->madeWith.empty());

  views_->ShowOperator(ra2.get(), 0x1, false);
  auto* again = dynamic_cast<OptionsView*>(panes[0]->GetView());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->madeWith, (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(again->Options().words, (std::vector<uint32_t>{3, 1}));

  // Another pane index keeps its own memory.
  uint32_t* words = nullptr;
  // Set to values the call must overwrite, so the zeros below prove that it wrote them.
  uint32_t count = 9;
  int32_t owned = 9;
  views_->GetSuggestedViewOptions(panes[1], ra2.get(), &words, &count, &owned);
  EXPECT_EQ(words, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(owned, 0);
}

TEST_F(ViewHistoryTest, OptionsUpToTheBufferAreRememberedAndLongerOnesAreNot) {
  std::vector<ZPViewPane*> panes = Panes(1);
  ViewedOperator* a1 = Root(&kindA_);
  ViewedOperator* b = Root(&kindB_);
  ViewedOperator* a2 = Root(&kindA_);
  ZPRoutePtr ra1 = RouteOf(a1), rb = RouteOf(b), ra2 = RouteOf(a2);
  // The buffer holds 4096 words: a view with exactly that many is remembered, one with more
  // is told the size and stores nothing.
  for (uint32_t size : {20000u, 4097u, 4096u}) {
    // The refused sizes come first: while nothing has been remembered for this class, a2's view
    // must come out empty, and a leftover from a 4096-word round cannot blur that.
    SCOPED_TRACE(size);
    views_->ShowOperator(ra1.get(), 0x1, false);
    auto* first = dynamic_cast<OptionsView*>(panes[0]->GetView());
    ASSERT_NE(first, nullptr);
    first->Options().words.assign(size, 0x5A5A5A5Au);
    // Showing a1 may have stored the options of the view left from the previous round. Clearing
    // here makes front() the store of a1's view, made when b replaces it.
    WordOptions::sCapacities.clear();
    views_->ShowOperator(rb.get(), 0x1, false);
    ASSERT_FALSE(WordOptions::sCapacities.empty());
    EXPECT_EQ(WordOptions::sCapacities.front(), 4096u);
    views_->ShowOperator(ra2.get(), 0x1, false);
    auto* again = dynamic_cast<OptionsView*>(panes[0]->GetView());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->madeWith.size(), size <= 4096 ? size : 0u);
  }
}

TEST_F(ViewHistoryTest, PendingOptionsAreUsedOnce) {
  std::vector<ZPViewPane*> panes = Panes(1);
  ViewedOperator* a = Root(&kindA_);
  ViewedOperator* b = Root(&kindB_);
  ZPRoutePtr ra = RouteOf(a), rb = RouteOf(b);
  std::unique_ptr<uint32_t[]> words(new uint32_t[2]{7, 8});
  // The array moves to the manager. The call names no class, so the next view made in the pane
  // takes the words, here a's.
  views_->BackupViewOptions(panes[0], kPendingViewOptions, std::move(words), 2);

  views_->ShowOperator(ra.get(), 0x1, false);
  auto* view = dynamic_cast<OptionsView*>(panes[0]->GetView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->madeWith, (std::vector<uint32_t>{7, 8}));
  // Leaves this view nothing to store when b replaces it, so the empty result for b is about the
  // pending words having been used up.
  view->Options().words.clear();

  views_->ShowOperator(rb.get(), 0x1, false);
  view = dynamic_cast<OptionsView*>(panes[0]->GetView());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->madeWith.empty());
}

TEST_F(ViewHistoryTest, RefusedOptionsAreFreed) {
  std::vector<ZPViewPane*> panes = Panes(1);
  ZPViewPane outside(nullptr, 16, kPaneOwnedByViewManager, nullptr);
  // Each refused array is freed by the manager (ASan reports a leak otherwise).
  views_->BackupViewOptions(nullptr, kPendingViewOptions, std::unique_ptr<uint32_t[]>(new uint32_t[4]), 4);
  views_->BackupViewOptions(&outside, kPendingViewOptions, std::unique_ptr<uint32_t[]>(new uint32_t[4]), 4);
  views_->BackupViewOptions(panes[0], kPendingViewOptions, nullptr, 4);
  ViewedOperator* a = Root();
  ZPRoutePtr ra = RouteOf(a);
  uint32_t* words = nullptr;
  uint32_t count = 0;
  int32_t owned = 0;
  // Asks for the pane whose null array was refused: no pending words may turn up, nor any
  // remembered ones, as no view has been shown.
  views_->GetSuggestedViewOptions(panes[0], ra.get(), &words, &count, &owned);
  EXPECT_EQ(words, nullptr);
  views_->GetSuggestedViewOptions(&outside, ra.get(), &words, &count, &owned);
  EXPECT_EQ(words, nullptr);
}

}  // namespace
