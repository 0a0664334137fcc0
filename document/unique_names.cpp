/*
 * Collects the entries that count as top level, walks the tree downwards from them and gives each
 * clashing, not yet marked channel name a new number. The top-level set has to be complete before
 * the walk, because it is both the walk's starting list and the comparison set for entries in
 * branch folders. Renames act on the channel, so they show in later comparisons of the same run,
 * and they are gathered into one flag that leads to a single notification at the end.
 */
#include "document/unique_names.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "platform/kwclass/kw_string.h"

namespace {

using EntryList = std::vector<ZPFoldEntry*>;

// A missing entry, channel or name reads as the empty string, so callers can pass the result
// straight to strcmp.
const char* NameOf(const ZPFoldEntry* entry) {
  const ChannelHeader* channel = entry ? entry->GetChannel() : nullptr;
  const char* name = channel ? channel->GetName() : nullptr;
  return name ? name : "";
}

bool InBranchFolder(const ZPFoldEntry* entry) {
  const ZPFoldEntry* parent = entry->GetParent();
  return parent && parent->IsBranchEntry();
}

bool IsTopLevelNamedOperator(const ZPOperator* op) {
  const ZPOperatorDesc* desc = op ? op->GetOperatorDesc() : nullptr;
  return desc && desc->ClassID() == kTopLevelNamedOperatorClass;
}

ZPOperator* OperatorOf(const ZPFoldEntry* entry) {
  ChannelHeader* channel = entry->GetChannel();
  return channel ? channel->GetOperator() : nullptr;
}

// A null parent stands for the top level of the tree, so entries without a parent still get their
// siblings.
EntryList ChildrenOf(const ZPFoldEntry* parent, const ZPFoldEntryList& tree) {
  EntryList children;
  ZPFoldEntry* first = parent ? parent->GetFirstChild() : tree.GetTopLevelRoot();
  for (ZPFoldEntry* e = first; e; e = e->GetNext()) children.push_back(e);
  return children;
}

void AddOnce(EntryList& list, ZPFoldEntry* entry) {
  if (!entry) return;
  for (ZPFoldEntry* e : list) {
    if (e == entry) return;
  }
  list.push_back(entry);
}

class NameValidator {
 public:
  NameValidator(ZPWorkspace& workspace, ZPFoldEntryList& tree) : workspace_(workspace), tree_(tree) {}

  void Run(int32_t mode) {
    BuildTopLevelSet();
    Walk(topLevel_, mode);
    if (renamed_ && GetHostServicesZP()) NotificationManagerZP()->SendNotification(nullptr, kNotifyGeneralState);
  }

 private:
  void BuildTopLevelSet() {
    List& roots = workspace_.GetRootList();
    for (MinNode* n = roots.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = ZPOperatorReference::FromLink(n)->GetOperator();
      ChannelHeader* root = op ? op->RootChannel() : nullptr;
      ZPFoldEntry* entry = root ? tree_.FindEntry(root, 2, nullptr, nullptr) : nullptr;
      if (!entry) continue;
      if (!InBranchFolder(entry)) {
        AddOnce(topLevel_, entry);
        continue;
      }
      // An operator in a branch brings in the whole branch, so the operators chained behind the
      // root are compared across branches too.
      for (ZPFoldEntry* child : ChildrenOf(entry->GetParent(), tree_)) AddOnce(topLevel_, child);
    }
    List& operators = workspace_.GetOperatorList();
    for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      if (!IsTopLevelNamedOperator(op) || !op->RootChannel()) continue;
      AddOnce(topLevel_, tree_.FindEntry(op->RootChannel(), 0, nullptr, nullptr));
    }
  }

  // Depth-first over the lists of siblings; an explicit stack keeps deep trees off the call
  // stack.
  void Walk(const EntryList& start, int32_t mode) {
    std::vector<EntryList> pending{start};
    while (!pending.empty()) {
      EntryList list = std::move(pending.back());
      pending.pop_back();
      // Has to run before the loop below, which marks names valid and would leave no invalid one
      // to find.
      if (mode == 1) InvalidateAfterInvalid(list);
      std::vector<EntryList> below;
      for (ZPFoldEntry* entry : list) {
        Validate(entry);
        if (entry->GetFirstChild()) below.push_back(ChildrenOf(entry, tree_));
      }
      // Children lists are visited in list order.
      for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
    }
  }

  // For marks valid, invalid, valid the third is cleared and the first is kept; entries without a
  // channel are passed over.
  static void InvalidateAfterInvalid(const EntryList& list) {
    bool seenInvalid = false;
    for (ZPFoldEntry* entry : list) {
      ChannelHeader* channel = entry->GetChannel();
      if (!channel) continue;
      if (!channel->IsNameValid()) {
        seenInvalid = true;
        continue;
      }
      if (seenInvalid) channel->SetNameValid(0);
    }
  }

  EntryList ComparisonSet(ZPFoldEntry* entry) const {
    if (InBranchFolder(entry) || IsTopLevelNamedOperator(OperatorOf(entry))) return topLevel_;
    return ChildrenOf(entry->GetParent(), tree_);
  }

  bool IsUnique(ZPFoldEntry* entry, const EntryList& set, const char* name) const {
    ChannelHeader* own = entry->GetChannel();
    for (ZPFoldEntry* other : set) {
      // Compared by channel and not by entry, since an operator used in several places has several
      // entries for one channel and must not clash with itself.
      if (other->GetChannel() == own || !other->GetChannel()) continue;
      if (std::strcmp(NameOf(other), name) == 0) return false;
    }
    ZPOperator* op = OperatorOf(entry);
    if (!op || op->GetReferenceCount() <= 1 || own != op->RootChannel()) return true;
    // The other places the operator is shown must not clash either; they all show the same
    // channel, so checking beside its first entry covers them.
    ZPFoldEntry* first = tree_.FindEntry(own, 0, nullptr, nullptr);
    if (!first) return true;
    for (ZPFoldEntry* sibling : ChildrenOf(first->GetParent(), tree_)) {
      if (sibling->GetChannel() == own || !sibling->GetChannel()) continue;
      if (std::strcmp(NameOf(sibling), name) == 0) return false;
    }
    return true;
  }

  // An int64_t needs at most 20 characters, so the number fits the buffer; to_chars writes no
  // terminating zero, hence the explicit end.
  static std::string Candidate(const std::string& base, int64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    return base + "(" + std::string(digits, result.ptr) + ")";
  }

  // With two unmarked siblings named "Blur", the first clashes with the second and becomes
  // "Blur(2)"; the second then finds "Blur" free and keeps it. A marked name is left alone here,
  // so beside one the unmarked entry gives way.
  void Validate(ZPFoldEntry* entry) {
    ChannelHeader* channel = entry->GetChannel();
    if (!channel || channel->IsNameValid()) return;
    const EntryList set = ComparisonSet(entry);
    const std::string name = NameOf(entry);
    if (!IsUnique(entry, set, name.c_str())) {
      KWCString baseText;
      int32_t number = -1;
      ChannelHeader::DecomposeName(name.c_str(), '(', ')', baseText, number);
      const std::string base(baseText.View());
      // The set is finite, so one of the next set-size + 1 numbers is always free.
      int64_t next = number > 0 ? number : 1;
      // Counting in 64 bits lets a name numbered 2147483647 go on to 2147483648 without overflow.
      // A name without a positive number starts at 2, as the counter is raised before each try.
      std::string candidate;
      do {
        candidate = Candidate(base, ++next);
      } while (!IsUnique(entry, set, candidate.c_str()));
      channel->SetName(candidate.c_str());
      renamed_ = true;
    }
    channel->SetNameValid(1);
  }

  ZPWorkspace& workspace_;
  ZPFoldEntryList& tree_;
  EntryList topLevel_;
  bool renamed_ = false;
};

}  // namespace

void ValidateUniqueNamesZP(ZPWorkspace& workspace, int32_t mode) {
  if (!workspace.IsNamesValidationEnabled()) return;
  ZPFoldEntryList* tree = workspace.GetTree();
  if (!tree) return;
  NameValidator(workspace, *tree).Run(mode);
}
