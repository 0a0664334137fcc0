#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/class_id.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "tests/support/test_operator.h"
#include "viewer/input_context.h"

// An operator kind made through its descriptor: the operator takes the creation context's id
// and connects the selected operators as its inputs at points 1, 2, ... (the first is the main
// input), as the simple operators of plug-ins do.
class KindOperator : public TestOperatorBase {
 public:
  KindOperator(ZPCreationContext& context, ZPOperatorDesc* desc)
      : TestOperatorBase(context.GetUniqueID(), desc), newCreation(context.IsNewCreation()) {
    for (uint32_t i = 0; i < context.NumSelectedOperators(); ++i)
      context.GetSelectedOperator(i)->AddReference(this, i + 1, nullptr);
  }

  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    auto found = points_.find(reference);
    return found == points_.end() ? 0 : found->second;
  }
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    points_[reference] = point;
  }
  void DisconnectReference(ZPOperatorReference* reference) override { points_.erase(reference); }
  uint32_t GetMainConnectionPoint() override { return 1; }

  int32_t newCreation;

 private:
  std::map<ZPOperatorReference*, uint32_t> points_;
};

// The descriptor of a test kind, registered with the descriptor manager by the tests. With
// `makes` false its create operation fails (null).
class CreationKindDesc : public ZPOperatorDesc {
 public:
  explicit CreationKindDesc(const char* name, bool makes = true)
      : id_(name, "CreationTestKind"), makes_(makes) {}
  CreationKindDesc(ZPClassID id, bool makes) : id_(id), makes_(makes) {}

  ZPClassID ClassID() const override { return id_; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    ++creations;
    if (!makes_ || !context) return nullptr;
    return new KindOperator(*context, this);
  }
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Kind"); }

  int32_t creations = 0;

 private:
  ZPClassID id_;
  bool makes_;
};

// An input context whose selection the test sets.
class SelectionContext : public ZPInputContext {
 public:
  void getOperators(KWSTLList<ZPOperator*>& out) override {
    out.insert(out.end(), operators.begin(), operators.end());
  }
  void getOperatorReferences(KWSTLList<ZPOperatorReference*>& out) override {
    out.insert(out.end(), references.begin(), references.end());
  }

  std::vector<ZPOperator*> operators;
  std::vector<ZPOperatorReference*> references;
};
