// Editing the operator graph from the workspace tree: copy, duplicate, paste, delete and
// moving an operator onto another. The base acts on the operator's root channel only; kinds
// with inner channels of their own override these for them.

#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_clipboard.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/undo_context.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "render/process_manager.h"

namespace {

constexpr int32_t kStrMoveRefused = 5926;
constexpr int32_t kStrMoveUndo = 5945;

ChannelHeader* Header(const ChannelHeader* channel) { return const_cast<ChannelHeader*>(channel); }

ZPOperatorReference* MainInputOf(ZPOperator* op) {
  if (!op || op->GetMainConnectionPoint() == 0) return nullptr;
  return op->GetMainInput();
}

template <typename Visit>
void ForEachLink(List& list, Visit visit) {
  MinNode* n = list.lh_Head.ln_Succ;
  while (n && n->ln_Succ) {
    MinNode* next = n->ln_Succ;
    visit(ZPOperatorReference::FromLink(n));
    n = next;
  }
}

// M feeds T along a path that does not pass through the moved reference (that edge goes
// away with the move).
bool FeedsAvoiding(ZPOperator* m, ZPOperator* t, ZPOperatorReference* moved) {
  std::unordered_set<ZPOperator*> visited{t};
  std::vector<ZPOperator*> pending{t};
  while (!pending.empty()) {
    ZPOperator* op = pending.back();
    pending.pop_back();
    bool found = false;
    ForEachLink(op->GetInputs(), [&](ZPOperatorReference* input) {
      if (found || input == moved) return;
      ZPOperator* source = input->GetOperator();
      if (source == m) {
        found = true;
        return;
      }
      if (source && visited.insert(source).second) pending.push_back(source);
    });
    if (found) return true;
  }
  return false;
}

// P feeds M along a path whose last edge is not M's main input (bridging M out cuts the
// paths that end in its main input).
bool FeedsPastMainInput(ZPOperator* p, ZPOperator* m) {
  ZPOperatorReference* mainInput = MainInputOf(m);
  std::unordered_set<ZPOperator*> visited{p};
  std::vector<ZPOperator*> pending{p};
  while (!pending.empty()) {
    ZPOperator* op = pending.back();
    pending.pop_back();
    bool found = false;
    ForEachLink(op->GetReferences(), [&](ZPOperatorReference* use) {
      if (found || use == mainInput) return;
      ZPOperator* consumer = use->GetParent();
      if (!consumer) return;
      if (consumer == m) {
        found = true;
        return;
      }
      if (visited.insert(consumer).second) pending.push_back(consumer);
    });
    if (found) return true;
  }
  return false;
}

void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  KWFileSpec spec{path};
  DeleteFileKW(&spec);
}

}  // namespace

void ZPOperator::SetUniqueID(uint32_t id) {
  ZPOperatorManager::UnindexOperator(this);
  uniqueID_ = id;
  ZPOperatorManager::IndexOperator(this);
  SetInstance(id);
}

int32_t ZPOperator::Copy(ZPOperatorClipBoard* clipboard, const ZPChannelFolder* folder) {
  return Copy(clipboard, Header(folder));
}

int32_t ZPOperator::Copy(ZPOperatorClipBoard* clipboard, ChannelHeader* channel) {
  if (!channel || channel != RootChannel()) return 0;
  if (clipboard) clipboard->AddOperator(this);
  return 1;
}

int32_t ZPOperator::DuplicateStart(ZPOperatorClipBoard* clipboard, ZPChannelFolder* folder) {
  return DuplicateStart(clipboard, Header(folder));
}

int32_t ZPOperator::DuplicateStart(ZPOperatorClipBoard* clipboard, ChannelHeader* channel) {
  return Copy(clipboard, channel);
}

void ZPOperator::Paste(ZPChannelFolder* folder, ZPUndoContext* undo) { Paste(Header(folder), undo); }

void ZPOperator::Paste(ChannelHeader* channel, ZPUndoContext* undo) {
  ZPOperatorManager* operators = OperatorManagerZP();
  if (!operators || !channel || channel != RootChannel()) return;
  BusyKW();
  ZPOperator* target = this;
  for (size_t i = 0; i < operators->GetClipBoardCount(); ++i) {
    ZPOperatorReference* below = nullptr;
    operators->GetClipBoard(i)->Paste(target, nullptr, undo, &below);
    // Without a place below the last branch, the rest come in as branches of their own.
    if (!below) target = nullptr;
  }
  NotBusyKW();
}

void ZPOperator::DuplicateEnd(ZPChannelFolder* folder, ZPUndoContext* undo) {
  DuplicateEnd(Header(folder), undo);
}

void ZPOperator::DuplicateEnd(ChannelHeader* channel, ZPUndoContext* undo) { Paste(channel, undo); }

void ZPOperator::Delete(ZPOperatorReference* reference, const ZPChannelFolder* folder,
                        ZPUndoContext* undo) {
  Delete(reference, Header(folder), undo);
}

void ZPOperator::Delete(ZPOperatorReference* reference, ChannelHeader* channel,
                        ZPUndoContext* undo) {
  if (!reference || !channel || channel != RootChannel() || reference->GetOperator() != this)
    return;
  ZPOperatorReference* mainInput = MainInputOf(this);
  ZPOperator* input = mainInput ? mainInput->GetOperator() : nullptr;
  const uint32_t point = mainInput ? GetConnectionPoint(mainInput) : 0;
  reference->Skip2();
  reference->Reconnect(nullptr, 0, nullptr);
  // The input is used in two places for a moment, so freeing this operator removes only
  // the edge into it, and the deletion is recorded with the input in place.
  if (input) input->AddReference(this, point, nullptr);
  reference->FreeBranch(undo);
}

void ZPOperator::ChannelOrderChanged(ZPOperatorReference* from, const ZPChannelFolder* fromFolder,
                                     ZPOperatorReference* to, const ZPChannelFolder* toFolder) {
  ChannelOrderChanged(from, Header(fromFolder), to, Header(toFolder));
}

void ZPOperator::ChannelOrderChanged(ZPOperatorReference* moved, ChannelHeader* movedChannel,
                                     ZPOperatorReference* target, ChannelHeader* targetChannel) {
  if (!moved || !target) return;
  ZPOperator* m = moved->GetOperator();
  ZPOperator* t = target->GetOperator();
  if (!m || !t || !movedChannel || movedChannel != m->RootChannel() || !targetChannel ||
      targetChannel != t->RootChannel())
    return;
  if (ZPProcessManager* renders = ProcessManagerZP()) renders->Pause();
  ZPOperatorReference* mainInput = MainInputOf(m);
  if (!mainInput) return;
  ZPOperator* consumer = target->GetParent();
  if (t == m || FeedsAvoiding(m, t, moved) || (consumer && FeedsPastMainInput(consumer, m))) {
    UserMessageKW(kStrMoveRefused);
    return;
  }
  ZPOperatorManager* operators = OperatorManagerZP();
  const std::string before = operators ? operators->CaptureAllConnections() : std::string();
  const uint32_t mainPoint = m->GetConnectionPoint(mainInput);

  moved->Skip2();
  // Bridging may have given the target a new consumer (when it was the moved operator's
  // main input): it is read afterwards.
  consumer = target->GetParent();
  const uint32_t targetPoint = consumer ? consumer->GetConnectionPoint(target) : 0;
  if (consumer) consumer->RemoveReference(target);
  moved->Reconnect(consumer, targetPoint, nullptr);
  target->Reconnect(m, mainPoint, nullptr);
  t->Damage();

  const std::string after = operators ? operators->CaptureAllConnections() : std::string();
  if (!before.empty() && !after.empty()) {
    // The undo manager owns the item, and the item the two captures.
    new (std::nothrow) ZPScriptUndoItem(GetStringKW(kStrMoveUndo), before, after, std::string(), std::string(),
                         1, 1);
  } else {
    RemoveFile(before);
    RemoveFile(after);
  }
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->ProcessNotifications();
}
