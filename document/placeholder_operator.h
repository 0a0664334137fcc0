#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/class_id.h"
#include "document/operator.h"
#include "document/operator_desc.h"

class ZPChannelFolder;
class ZPCreationContext;

// Stands in for an operator whose kind is not installed when a script is read. It keeps the
// operator's place in the graph (its id, name, uses and inputs) and remembers the missing
// kind, so that a save writes the missing kind back into "NewOperator" and the operator
// comes back as the real kind, with that kind's defaults, once its plug-in is installed. The
// missing kind's channels and own commands cannot be read and are not kept.
//
// Main thread only.
class ZPPlaceholderOperator : public ZPOperator {
 public:
  ZPPlaceholderOperator(ZPCreationContext& context, ZPOperatorDesc* desc);
  ~ZPPlaceholderOperator() override;

  // The kind this operator stands in for; (0, 0) until the interpreter sets it.
  const ZPClassID& GetMissingClass() const { return missing_; }
  void SetMissingClass(const ZPClassID& id) { missing_ = id; }

  void GetStaticFormat(ZPStaticFormat*) override {}
  bool ConfirmCacheID(ZPCacheID*, ZPViewOptions*) override { return false; }
  // Any number of inputs, each at the point its consumer line names.
  int32_t GetNumConnections() override;
  void GetConnectionInfo(int32_t, ZPConnectionInfo*) override {}
  uint32_t GetMainConnectionPoint() override { return 1; }
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override;
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override;
  ZPChannelFolder* GetRootChannel() const override { return root_.get(); }
  void BuildChannelHierarchy(ZPChannelListBuilder*, EntryNode*, ZPOperatorReference*) override {}
  // Renders nothing: a placeholder has no result.
  void GetOutputMetricsSub(ZPOutputMetrics*, const ZPResultDesc*) override {}
  void GetResultSub(ZPProcessControl*, const ZPResultDesc*) override {}
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override;
  void DisconnectReference(ZPOperatorReference* reference) override;

 private:
  std::unique_ptr<ZPChannelFolder> root_;
  std::map<ZPOperatorReference*, uint32_t> points_;
  ZPClassID missing_;
};

// The placeholder kind {0x8baf2fc7, 0xcb3af9c5}; hidden from the operator menus and bins.
class ZPPlaceholderOperatorDesc : public ZPOperatorDesc {
 public:
  ZPPlaceholderOperatorDesc();

  ZPClassID ClassID() const override;
  ZPOperator* CreateOperator(ZPCreationContext* context) override;
  void GetNameText(char* buffer) const override;
};

// Registers the placeholder kind with the descriptor manager unless a descriptor of that
// class is registered already (a plug-in's wins). 1 when one is registered afterwards.
int32_t RegisterPlaceholderOperatorDescZP();

// The class id a "NewOperator" line names for `op`: the missing kind of a placeholder, else
// the kind of its descriptor; (0, 0) for null or an operator without descriptor.
ZPClassID GetScriptClassIDZP(const ZPOperator* op);
