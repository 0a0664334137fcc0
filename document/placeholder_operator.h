#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "document/operator.h"
#include "document/operator_desc.h"

class ZPChannelFolder;
class ZPCreationContext;

// Stands in for an operator whose kind is not installed when a script is read. It keeps the
// operator's place in the graph (its id, name, uses and inputs) and remembers the missing
// kind, so that a save writes the missing kind back into "NewOperator" and the operator
// comes back as the real kind once its plug-in is installed.
//
// The missing kind's own lines (its channels, keys, expressions, schematic data, its own
// command words and sections) cannot be read here; the interpreter hands them over as text
// instead, and a save writes them back unchanged where the kind's own data goes, so that
// opening and saving a workspace on a machine without the plug-in loses nothing of it.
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

  // One line of the missing kind's, as the script held it: its command word in plain
  // letters, and everything after the word up to the end of the line on which its last
  // argument ended (a quoted text that runs over several lines is whole, line ends and all).
  // The host never interprets it.
  struct KeptLine {
    std::string word;
    std::string rest;
  };
  // Appends a line; lines are written back in the order they were kept.
  void KeepLine(std::string word, std::string rest);
  const std::vector<KeptLine>& GetKeptLines() const { return kept_; }
  // The kept lines, each as its word (letter-shifted when the writer scrambles), the rest
  // exactly as kept, and a line end.
  int32_t Save(ZPChunkWriter* writer) override;

 private:
  std::unique_ptr<ZPChannelFolder> root_;
  std::map<ZPOperatorReference*, uint32_t> points_;
  ZPClassID missing_;
  std::vector<KeptLine> kept_;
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
