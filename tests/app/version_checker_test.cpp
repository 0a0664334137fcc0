/*
 * Checks how a version checker, while it lives, switches name validation and judges a file's
 * version, and what it leaves behind once destroyed. The checker is handed no workspace, so the
 * fixture first makes one current in a fresh application. Each test closes the checker's scope
 * before reading the lasting state, because the destructor restores the validation flags.
 */
#include "document/version_checker.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/host_app.h"
#include "channels/channel_header.h"
#include "document/workspace.h"
#include "tests/support/host_app_fixture.h"

namespace {

class VersionCheckerTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    workspace_ = app_->CreateNewCurrentWorkspace();
    ASSERT_NE(workspace_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    // This flag is static and outlives the application, so it is set back on for whichever test
    // runs next.
    ChannelHeader::SetNamesValidationEnable(true);
    HostAppTest::TearDown();
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPWorkspace* workspace_ = nullptr;
};

TEST_F(VersionCheckerTest, VersionTable) {
  struct Case {
    int32_t major;
    int32_t minor;
    bool oldFile;
    bool refused;
    bool pendingAfter;
  };
  // 3.5 is the highest version accepted here and 3.6 the lowest refused; only 2.0 counts as old
  // and leaves a validation pending.
  for (const Case& c : {Case{2, 0, true, false, true}, Case{3, 0, false, false, false},
                        Case{3, 5, false, false, false}, Case{3, 6, false, true, false},
                        Case{4, 0, false, true, false}}) {
    workspace_->GetScriptLoadingErrorLog().ResetLog();
    // Uses up the validation the 2.0 case leaves pending, which would otherwise fail the 3.0 case.
    workspace_->UpdateRootList();
    {
      VersionChecker checker(false);
      EXPECT_EQ(workspace_->IsNamesValidationEnabled(), 0);
      EXPECT_TRUE(ChannelHeader::IsNamesValidationEnable());
      checker.CheckVersion(c.major, c.minor);
      EXPECT_EQ(checker.IsOldFile(), c.oldFile) << c.major << "." << c.minor;
      EXPECT_EQ(checker.RefusedVersion(), c.refused) << c.major << "." << c.minor;
      EXPECT_EQ(ChannelHeader::IsNamesValidationEnable(), c.major < 3);
      EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().AnyFatalError(), c.refused ? 1 : 0);
    }
    EXPECT_EQ(workspace_->IsNamesValidationEnabled(), 1);
    EXPECT_TRUE(ChannelHeader::IsNamesValidationEnable());
    EXPECT_EQ(workspace_->IsUniqueNameValidationPending(), c.pendingAfter ? 1 : 0)
        << c.major << "." << c.minor;
  }
}

TEST_F(VersionCheckerTest, ImportsAlwaysValidateOnTheNextRebuild) {
  {
    VersionChecker checker(true);
    checker.CheckVersion(3, 5);
  }
  EXPECT_EQ(workspace_->IsUniqueNameValidationPending(), 1);
  // Version 3.5 leaves nothing pending in the table above, so the constructor's true alone causes
  // this one.
  const int32_t before = workspace_->GetUniqueNameValidationCount();
  workspace_->UpdateRootList();
  EXPECT_EQ(workspace_->GetUniqueNameValidationCount(), before + 1);
}

}  // namespace
