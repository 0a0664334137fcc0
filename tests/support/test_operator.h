#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/operator.h"
#include "document/operator_reference.h"
#include "platform/kw/node_list.h"
#include "render/cache_manager.h"

// The least operator kind for tests: it answers the slots every kind must supply, holds the
// root folder a test hands it, and finds inputs by the connection point it reports.
class TestOperatorBase : public ZPOperator {
 public:
  void GetStaticFormat(ZPStaticFormat*) override {}
  bool ConfirmCacheID(ZPCacheID*, ZPViewOptions*) override { return false; }
  int32_t GetNumConnections() override { return 1; }
  void GetConnectionInfo(int32_t, ZPConnectionInfo*) override {}
  uint32_t GetMainConnectionPoint() override { return 0; }
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override {
    List& inputs = GetInputs();
    for (MinNode* n = inputs.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
      if (GetConnectionPoint(reference) == point) return reference;
    }
    return nullptr;
  }
  ZPChannelFolder* GetRootChannel() const override { return root_; }
  void BuildChannelHierarchy(ZPChannelListBuilder*, EntryNode*, ZPOperatorReference*) override {}
  void GetOutputMetricsSub(ZPOutputMetrics*, const ZPResultDesc*) override {}
  void GetResultSub(ZPProcessControl*, const ZPResultDesc*) override {}
  void ConnectReference(ZPOperatorReference*, uint32_t) override {}
  void DisconnectReference(ZPOperatorReference*) override {}

  using ZPOperator::ShowChannelFlags;

 protected:
  using ZPOperator::ZPOperator;

  void SetRootChannel(ZPChannelFolder* root) { root_ = root; }

 private:
  ZPChannelFolder* root_ = nullptr;
};

// An operator with two inputs, told apart by the connection points its references are made
// with; it renders nothing. For graphs built only to be walked.
class ConnectedTestOperator : public TestOperatorBase {
 public:
  explicit ConnectedTestOperator(uint32_t id, std::unique_ptr<ZPCacheManager> cache = nullptr)
      : TestOperatorBase(id, nullptr, std::move(cache)) {}
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    for (const auto& [known, point] : points_)
      if (known == reference)
        return point;
    return 0;
  }
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    points_.emplace_back(reference, point);
  }
  void DisconnectReference(ZPOperatorReference* reference) override {
    std::erase_if(points_, [reference](const auto& entry) { return entry.first == reference; });
  }
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override {
    for (const auto& [known, knownPoint] : points_)
      if (knownPoint == point)
        return known;
    return nullptr;
  }
  uint32_t GetMainConnectionPoint() override { return 1; }
  int32_t GetNumConnections() override { return 2; }

 private:
  std::vector<std::pair<ZPOperatorReference*, uint32_t>> points_;
};
