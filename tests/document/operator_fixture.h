#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "render/cache_manager.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

// A cache that records, in one shared log, the id of its operator at every flush.
class RecordingCache : public ZPCacheManager {
 public:
  RecordingCache(uint32_t id, std::vector<uint32_t>* log) : id_(id), log_(log) {}
  void FlushAll() override { log_->push_back(id_); }
  void FlushSelective(ZPCacheSelector, void*) override { log_->push_back(id_); }

 private:
  uint32_t id_;
  std::vector<uint32_t>* log_;
};

// An operator kind whose main input is point 1; inputs at `passivePoint` do not affect its
// output. It records its own deletion and the commands it executes.
class GraphOperator : public TestOperatorBase {
 public:
  GraphOperator(uint32_t id, std::vector<uint32_t>* flushes, std::vector<uint32_t>* deleted)
      : TestOperatorBase(id, nullptr, std::make_unique<RecordingCache>(id, flushes)), deleted_(deleted) {
    if (Host && Host->GetOperatorManager()) Host->GetOperatorManager()->AddOperator(this);
  }
  ~GraphOperator() override {
    if (deleted_) deleted_->push_back(GetUniqueID());
  }

  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    auto found = points.find(reference);
    return found == points.end() ? 0 : found->second;
  }
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    points[reference] = point;
  }
  void DisconnectReference(ZPOperatorReference* reference) override { points.erase(reference); }
  uint32_t GetMainConnectionPoint() override { return 1; }
  int32_t InputAffectsOutput(uint32_t point) override { return point != passivePoint ? 1 : 0; }
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override;
  using ZPOperator::ExecuteCommand;

  std::map<ZPOperatorReference*, uint32_t> points;
  uint32_t passivePoint = 0xFFFFFFFFu;
  std::vector<std::string> commands;
  int32_t nullReaders = 0;

 private:
  std::vector<uint32_t>* deleted_;
};

// A host with a workspace; operators are made on the heap and belong to the workspace.
class OperatorGraphTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    workspace_ = app_->CreateNewCurrentWorkspace();
    ASSERT_NE(workspace_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    HostAppTest::TearDown();
  }

  GraphOperator* Make(uint32_t id) { return new GraphOperator(id, &flushes_, &deleted_); }
  // `input` feeds `parent` at `point`.
  static ZPOperatorReference* Feed(GraphOperator* input, GraphOperator* parent, uint32_t point) {
    return input->AddReference(parent, point, nullptr);
  }
  bool WasDeleted(uint32_t id) const {
    for (uint32_t d : deleted_)
      if (d == id) return true;
    return false;
  }
  // The operators of the root list, in order.
  std::vector<ZPOperator*> Roots() {
    std::vector<ZPOperator*> roots;
    List& list = workspace_->GetRootList();
    for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      roots.push_back(ZPOperatorReference::FromLink(n)->GetOperator());
    return roots;
  }
  std::vector<ZPOperator*> InputsOf(ZPOperator* op) {
    std::vector<ZPOperator*> inputs;
    for (MinNode* n = op->GetInputs().lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      inputs.push_back(ZPOperatorReference::FromLink(n)->GetOperator());
    return inputs;
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPWorkspace* workspace_ = nullptr;
  std::vector<uint32_t> flushes_;
  std::vector<uint32_t> deleted_;
};
