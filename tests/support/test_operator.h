#pragma once

#include <cstdint>

#include "document/operator.h"
#include "document/operator_reference.h"
#include "platform/kw/node_list.h"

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
