/*
 * Registers three kinds of script operator with a live host and gives tests helpers to link
 * operators and copy them to a clipboard. SetUp adds one descriptor per kind; Make creates an
 * operator through a descriptor, Root and Feed attach it by references, and Copy returns a
 * finished clipboard whose file Text reads back. InputsOf, ConsumersOf and UseOf follow the same
 * references from either end. The descriptor pointers are null until SetUp has run, so Make needs
 * it first.
 */
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/descriptor_manager.h"
#include "document/creation_context.h"
#include "document/operator_clipboard.h"
#include "document/operator_manager.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/support/host_app_fixture.h"

// A source: no main connection point, so a copy of it cannot take an input.
class SourceKindOperator : public ScriptKindOperator {
 public:
  using ScriptKindOperator::ScriptKindOperator;
  uint32_t GetMainConnectionPoint() override { return 0; }
};

// A consumer that scopes its inputs.
class ScopeKindOperator : public ScriptKindOperator {
 public:
  using ScriptKindOperator::ScriptKindOperator;
  bool DefinesScopeFor(ZPOperatorReference&) override { return true; }
};

// Both instantiations share the second ID word, so kLow alone keeps their class IDs apart:
// 0x5c0de002 for the source, 0x5c0de003 for the scope.
template <typename Op, uint32_t kLow>
class KindDesc : public ZPOperatorDesc {
 public:
  static constexpr ZPClassID kID{kLow, 0x7e57c1a5u};
  ZPClassID ClassID() const override { return kID; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    return context ? new Op(*context, this) : nullptr;
  }
  // The caller's buffer must hold at least five bytes: four letters and the terminator.
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Kind"); }
};
using SourceKindDesc = KindDesc<SourceKindOperator, 0x5c0de002u>;
using ScopeKindDesc = KindDesc<ScopeKindOperator, 0x5c0de003u>;

// A host with a workspace and the three kinds registered; command words are written plain.
class ClipboardTestBase : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check app_
    // could be used before it is set.
    if (HasFatalFailure()) return;
    ZPDescriptorManager* descriptors = app_->GetDescriptorManager();
    // The manager takes ownership; the raw pointer is kept only so that Make can create operators
    // through it.
    effect_ = static_cast<ZPOperatorDesc*>(descriptors->AddDescriptor(std::make_unique<ScriptKindDesc>()));
    source_ = static_cast<ZPOperatorDesc*>(descriptors->AddDescriptor(std::make_unique<SourceKindDesc>()));
    scope_ = static_cast<ZPOperatorDesc*>(descriptors->AddDescriptor(std::make_unique<ScopeKindDesc>()));
    operators_ = app_->GetOperatorManager();
  }

  ZPOperator* Make(uint32_t id, ZPOperatorDesc* desc = nullptr) {
    ZPCreationContext context(0, nullptr);
    context.SetUniqueID(id);
    return (desc ? desc : effect_)->CreateOperator(&context);
  }
  static ZPOperatorReference* Feed(ZPOperator* input, ZPOperator* parent, uint32_t point) {
    return input->AddReference(parent, point, nullptr);
  }
  static ZPOperatorReference* Root(ZPOperator* op) { return op->AddReference(nullptr, 0, nullptr); }
  ZPOperator* Op(uint32_t id) { return operators_->FindOperatorByIDWithoutOffset(id); }
  static std::vector<ZPOperator*> InputsOf(ZPOperator* op) {
    std::vector<ZPOperator*> inputs;
    // The list ends in a sentinel, the one node with no successor. In an empty list the head's
    // successor is that sentinel, so the body never runs.
    for (MinNode* n = op->GetInputs().lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      inputs.push_back(ZPOperatorReference::FromLink(n)->GetOperator());
    return inputs;
  }
  static std::vector<ZPOperator*> ConsumersOf(ZPOperator* op) {
    std::vector<ZPOperator*> consumers;
    for (MinNode* n = op->GetReferences().lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      consumers.push_back(ZPOperatorReference::FromLink(n)->GetParent());
    return consumers;
  }
  // Returns the first match, so when op feeds the same parent at several points the later
  // references are not reached; null when there is none.
  static ZPOperatorReference* UseOf(ZPOperator* op, ZPOperator* parent) {
    for (MinNode* n = op->GetReferences().lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
      if (reference->GetParent() == parent) return reference;
    }
    return nullptr;
  }
  int32_t OperatorCount() { return List_Entries(&workspace_->GetOperatorList()); }
  // A finished clipboard of `ops` (the first is the top) with their outside inputs.
  ZPOperatorClipBoard* Copy(std::vector<ZPOperator*> ops) {
    auto* clipboard = new ZPOperatorClipBoard();
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value;
    // after a failure the remaining steps still run and the caller still gets a clipboard, which
    // it must free.
    EXPECT_EQ(clipboard->StartCopy(), 1);
    for (ZPOperator* op : ops) EXPECT_EQ(op->Copy(clipboard, op->RootChannel()), 1);
    EXPECT_EQ(clipboard->CaptureSecondaryConnections(), 1);
    EXPECT_EQ(clipboard->EndCopy(), 1);
    return clipboard;
  }
  static std::string Text(const ZPOperatorClipBoard* clipboard) {
    std::ifstream in(clipboard->GetFileSpec(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Moves on by one character after a match, so overlapping ones count too: "aa" occurs twice in
  // "aaa".
  static int32_t Count(const std::string& text, const std::string& what) {
    int32_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Compares texts, not IDs, so two IDs with equal text cannot be told apart. An ID without text
  // gives false.
  bool MessageShown(int32_t id) {
    const char* text = GetStringKW(id);
    for (const auto& entry : GetRecordingSinkKW()->Entries()) {
      if (text && entry.text == text) return true;
    }
    return false;
  }

  ZPOperatorManager* operators_ = nullptr;
  ZPOperatorDesc* effect_ = nullptr;
  ZPOperatorDesc* source_ = nullptr;
  ZPOperatorDesc* scope_ = nullptr;
};
