#pragma once

// An operator of the running application holding a folder of plain numeric channels at
// 30 frames a second, for the benchmarks that time the timeline and key editing.

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "document/operator_manager.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"

class BenchChannelsOperator : public TestOperatorBase {
 public:
  BenchChannelsOperator(uint32_t id, const std::string& folder,
                        const std::vector<std::string>& channels)
      : TestOperatorBase(id), root_(nullptr, folder.c_str(), 0u) {
    root_.SetHeaderSelectable(1, 1);
    for (const std::string& name : channels)
      channels_.push_back(std::make_unique<ZPChannelDouble>(&root_, name.c_str(), 0.0, 1, 0u));
    root_.SetOperators(this);
    SetRootChannel(&root_);
    if (Host) Host->GetOperatorManager()->AddOperator(this);
  }
  // "c0", "c1", ... as many as asked.
  static std::vector<std::string> Numbered(int count) {
    std::vector<std::string> names;
    for (int c = 0; c < count; ++c) names.push_back("c" + std::to_string(c));
    return names;
  }
  ~BenchChannelsOperator() override { channels_.clear(); }

  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    builder->AddFoldEntries(&root_, entry, reference, 0);
  }
  // The time manager's rate: rows map to the timeline one to one.
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  int32_t GetNumConnections() override { return 0; }

  std::vector<std::unique_ptr<ZPChannelDouble>>& Channels() { return channels_; }

 private:
  ZPChannelFolder root_;
  std::vector<std::unique_ptr<ZPChannelDouble>> channels_;
};
