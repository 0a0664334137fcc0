#pragma once

#include <memory>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

// An operator with a root folder, known to the application's operator manager.
class RootedOperator : public TestOperatorBase {
 public:
  explicit RootedOperator(uint32_t id) : TestOperatorBase(id), root(nullptr, "root", 1) {
    root.SetOperator(this);
    SetRootChannel(&root);
    if (Host) Host->GetOperatorManager()->AddOperator(this);
  }

  void ChannelChanged(ChannelHeader* channel, int32_t final) override {
    changes.push_back({channel, final});
  }

  struct Change {
    ChannelHeader* channel;
    int32_t final;
  };
  std::vector<Change> changes;
  ZPChannelFolder root;
};

// A headless application (undo manager, operator manager, string tables) for each test.
class ChannelHostTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
  }
  void TearDown() override {
    app_.reset();
    HostAppTest::TearDown();
  }

  std::unique_ptr<ZPHostApp> app_;
};
