/*
 * Gives tests of the channel tree a workspace and operators whose folders and channels become rows
 * in it. WorkspaceTreeTest makes the host and workspace; a test then makes TreeOperators, links
 * them with Root and Feed, and calls Rebuild, which has each reached operator add its rows through
 * BuildChannelHierarchy. Adding a channel or a link does not call Rebuild, so a test does that
 * before it looks up entries or paths in tree_. The attachment classes let tests hang state on
 * entries and count its deletion.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

// An operator with a selectable root folder named like the operator. Its hierarchy is the
// root folder at level 0, its channels below at `childLevel`, then the operators it uses, each
// under the root entry, as a composite shows its layers.
class TreeOperator : public TestOperatorBase {
 public:
  TreeOperator(uint32_t id, const char* name) : TestOperatorBase(id), root(nullptr, name, 0) {
    root.SetHeaderSelectable(1, 1);
    root.SetOperator(this);
    SetRootChannel(&root);
    // Without a host the operator is still built, but registered with no manager.
    if (Host) Host->GetOperatorManager()->AddOperator(this);
  }

  // A null parent means the root folder. The operator keeps ownership, so the returned pointer is
  // valid only as long as the operator lives.
  ZPChannelFolder* Folder(ZPChannelFolder* parent, const char* name) {
    auto folder = std::make_unique<ZPChannelFolder>(parent ? parent : &root, name, 0u);
    folder->SetOperator(this);
    ZPChannelFolder* raw = folder.get();
    owned_.push_back(std::move(folder));
    return raw;
  }
  ZPChannelDouble* Channel(ZPChannelFolder* parent, const char* name) {
    auto channel = std::make_unique<ZPChannelDouble>(parent ? parent : &root, name, 0.0, 1, 0u);
    channel->SetOperator(this);
    ZPChannelDouble* raw = channel.get();
    owned_.push_back(std::move(channel));
    return raw;
  }

  // Adds its own row first, because the channel rows and the rows of its inputs need it as parent.
  // Each input is passed the reference it was reached by, so an operator feeding two parents gets
  // a row under both. The recursion ends at operators without inputs, so the links must not form a
  // cycle.
  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    ++builds;
    EntryNode* own = builder->AddFoldEntry(&root, entry, reference, 0, 0);
    // Without a row of its own the operator's channels and its whole input subtree stay out of the
    // tree.
    if (!own) return;
    for (ChannelHeader* child = root.FirstChild(); child; child = child->NextSibling())
      builder->AddFoldEntries(child, own, reference, childLevel);
    List& inputs = GetInputs();
    for (MinNode* n = inputs.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperatorReference* input = ZPOperatorReference::FromLink(n);
      input->GetOperator()->BuildChannelHierarchy(builder, own, input);
    }
  }
  ZPOperatorReference* GetNextOperator() override { return next; }
  bool DefinesScopeFor(ZPOperatorReference&) override { return scope; }

  ZPChannelFolder root;
  int32_t childLevel = 0;
  ZPOperatorReference* next = nullptr;
  bool scope = false;
  int32_t builds = 0;

 private:
  // Destroyed before the root folder, children first.
  struct Reverse {
    std::vector<std::unique_ptr<ZPChannelBase>> items;
    // Pops from the back because a parent must exist before Folder or Channel can make its child:
    // with "f" made before "fk", "fk" is destroyed first. A vector's own destructor promises no
    // such order.
    ~Reverse() {
      while (!items.empty()) items.pop_back();
    }
    void push_back(std::unique_ptr<ZPChannelBase> item) { items.push_back(std::move(item)); }
  } owned_;
};

// Counts its own deletion.
class CountedAttachment : public ZPFoldEntry::Attachment {
 public:
  // The counter is written in the destructor, so it must outlive the attachment, even one that is
  // deleted with the workspace.
  explicit CountedAttachment(int32_t* deleted) : deleted_(deleted) {}
  ~CountedAttachment() override { ++*deleted_; }

 private:
  int32_t* deleted_;
};

// A test's own attachment owner identity.
class AttachmentOwner : public ZPClassInfo {
 public:
  ZPClassID ClassID() const override { return ZPClassID(0x7e57u, 0x0001u); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "TestAttachmentOwner"; }
};

// A host with its root section registered and a workspace; operators belong to the workspace.
class WorkspaceTreeTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, WithUserInterface(), 1,
                                       0);
    app_->InitializeRootListBuilder();
    workspace_ = app_->CreateNewCurrentWorkspace();
    // On failure this leaves only this SetUp, with tree_ still null; a derived SetUp carries on
    // unless it checks for the failure.
    ASSERT_NE(workspace_, nullptr);
    tree_ = app_->GetRootList();
  }
  void TearDown() override {
    // The host goes while the base fixture is still set up. workspace_ and tree_ dangle from here
    // until another SetUp assigns them again, as happens when a test runs TearDown and SetUp in
    // its body.
    app_.reset();
    HostAppTest::TearDown();
  }

  // Picture tests show their palettes in windows: the host is made with a user interface.
  virtual int32_t WithUserInterface() const { return 0; }

  TreeOperator* Make(uint32_t id, const char* name) { return new TreeOperator(id, name); }
  static ZPOperatorReference* Root(TreeOperator* op) {
    return op->AddReference(nullptr, 0, nullptr);
  }
  static ZPOperatorReference* Feed(TreeOperator* input, TreeOperator* parent, uint32_t point) {
    return input->AddReference(parent, point, nullptr);
  }
  void Rebuild() {
    // Drops what earlier changes have posted, as the call below rebuilds directly. A connection
    // change left pending would also make PathOf return just the channel's name, "y" instead of
    // its full path.
    app_->GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    workspace_->UpdateRootList();
  }
  // Returns a single entry, although a channel of a shared operator has one under each use. Use
  // FindEntry with a reference or a route to pick a particular one.
  ZPFoldEntry* EntryOf(ChannelHeader* channel) {
    return tree_->FindEntry(channel, 0, nullptr, nullptr);
  }
  std::vector<std::string> ChildNames(ZPFoldEntry* entry) {
    std::vector<std::string> names;
    for (ZPFoldEntry* c = entry->GetFirstChild(); c; c = c->GetNext())
      names.push_back(tree_->GetEntryName(c));
    return names;
  }
  // For channel y in folder F of operator A, includeBranch 1 gives "Branch 'A'/A/F/y" and 0 gives
  // "A/F/y".
  std::string PathOf(ChannelHeader* channel, int32_t includeBranch) {
    KWCString path;
    tree_->GetAbsolutePathName(channel, path, includeBranch, nullptr);
    return std::string(path.View());
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPWorkspace* workspace_ = nullptr;
  ZPFoldEntryList* tree_ = nullptr;
};
