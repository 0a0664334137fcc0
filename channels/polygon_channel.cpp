/*
 * Joins a channel folder and a dynamic polygon in one object, so a point can be reached by its
 * child position or by its vertex index. The constructors funnel into Construct(), which sets the
 * folder flags, creates the transform folder and attaches the selection observer. Point undo items
 * receive child indices and pass them through IndexToPtNum() before touching the vertex list.
 * SaveScript() and ExecuteCommand() must keep the same field order: id, name, command word, vertex
 * list.
 */
#include "channels/polygon_channel.h"

#include <new>

#include "core/services.h"
#include "core/notification_manager.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/token_command.h"
#include "document/operator.h"
#include "platform/kw/strings.h"

namespace {

constexpr uint32_t kStructureChanged = 0x100000;
constexpr uint32_t kSelectionChanged = 0x2000000;

void Notify(uint32_t mask) {
  if (ZPNotificationManager* notifier = NotificationManagerZP())
    notifier->SendNotification(nullptr, mask);
}

}  // namespace

// The folder base is listed first in the class, so it is already built when the polygon base
// receives `this`.
ZPChannelPolygon::ZPChannelPolygon(ZPChannelFolder* parent, const char* name, uint32_t uniqueId)
    : ZPChannelFolder(parent, name, uniqueId), RZDynamicPolygon(this) {
  Construct();
}

ZPChannelPolygon::ZPChannelPolygon(ZPChannelFolder* parent, uint32_t nameStringId,
                                   uint32_t uniqueId)
    : ZPChannelFolder(parent, nameStringId, uniqueId), RZDynamicPolygon(this) {
  Construct();
}

ZPChannelPolygon::ZPChannelPolygon(ZPChannelFolder* parent, const char* name,
                                   const ZPChannelPolygon& source)
    : ZPChannelFolder(parent, name, source), RZDynamicPolygon(this, source) {
  Construct();
  // The copy takes over its parent's operator first; the structure notification and
  // ChannelChanged() below go out only when the copy has an operator.
  if (parent && parent->GetOperator()) SetOperators(parent->GetOperator());
  if (ZPOperator* op = GetOperator()) {
    Notify(kStructureChanged);
    op->ChannelChanged(this, 1);
  }
}

ZPChannelPolygon::ZPChannelPolygon(ZPChannelFolder* parent, uint32_t nameStringId,
                                   const ZPChannelPolygon& source)
    : ZPChannelPolygon(parent, GetStringKW(static_cast<int32_t>(nameStringId)), source) {}

// The observer holds a pointer to this object, so it must leave the hook before the object goes.
ZPChannelPolygon::~ZPChannelPolygon() { observer_.DetachFromAll(); }

void ZPChannelPolygon::Construct() {
  SetName(GetName());
  SetExcludeFromSave(0);
  SetHeaderSelectable(1, 1);
  SetDraggable(1);
  SetRenamable(1, 1);
  SetCanBecomeCurrent(1);
  SetUndo(1);
  // Every polygon channel carries its transform, so it is saved and restored with the
  // operator's channels and the edit tools' transform setters act.
  CreateTransformFolder();
  // Called by hand once, so the highlight bits match the selection before the hook first fires;
  // the callback ignores its argument, so null will do.
  SelectionChangedCallback(nullptr);
  GetSelectionHook().AttachObserver(&observer_);
}

ZPChannelBase* ZPChannelPolygon::CloneSub(ZPChannelFolder* parent, const char* name) const {
  return new (std::nothrow) ZPChannelPolygon(parent, name, *this);
}

// With children Transform, v0, v1, v2, child 2 gives vertex 1, while child 0 (not a vertex), child
// 9 and child -1 all give the count, 3. Passed to InsertVertex(), that count means append.
int32_t ZPChannelPolygon::IndexToPtNum(int32_t childIndex) const {
  const int32_t count = GetVertexCount();
  if (childIndex < 0) return count;
  int32_t k = 0;
  for (const ZPChannelBase& child : GetChannels()) {
    if (k++ != childIndex) continue;
    const auto* vertex = dynamic_cast<const RZVertex*>(&child);
    if (!vertex) return count;
    const int32_t index = vertices_.FindIndex(vertex);
    return index < 0 ? count : index;
  }
  return count;
}

int32_t ZPChannelPolygon::SaveScript(ZPChunkWriter* writer, const ZPTokenCommand* command,
                                     uint32_t token) {
  if (!writer || !writer->StartChunk(command, token)) return 0;
  if (!writer->WriteLong(static_cast<int32_t>(GetID())) || !writer->WriteString(GetName()))
    return 0;
  // The vertex list follows on the same line after its own command word, which the reader
  // skips.
  const char* word = "";
  // The table ends at a row with a null word. The scan does not stop at a match, so the last row
  // with this token supplies the word.
  for (const ZPTokenCommand* row = command; row && row->word; ++row)
    if (row->token == token) word = row->word;
  if (!writer->WriteString(word) || !WriteVertexList(writer)) return 0;
  return writer->EndChunk();
}

int32_t ZPChannelPolygon::ExecuteCommand(ZPChunkReader* reader) {
  if (!reader) return 0;
  int32_t id = 0;
  std::string name;
  // Both fields are read before either is applied, so a chunk that ends early leaves the id and
  // name as they were.
  if (!reader->NextLong(&id) || !reader->NextString(name)) return 0;
  SetUniqueID(static_cast<uint32_t>(id));
  SetName(name.c_str());
  std::string word;
  reader->NextString(word);
  return RZDynamicPolygon::ExecuteCommand(reader);
}

const char* ZPChannelPolygon::SetInsertPointUndo(int32_t index) {
  RZDynamicVertex* vertex = GetVertex(index);
  if (!vertex || !UndoManagerZP()) return nullptr;
  // Undoing an insertion removes the point, hence kDelete; the deletion below uses kRevive. Both
  // look the vertex up by index, so it must be in the list at the time of the call: after
  // inserting, before deleting.
  new (std::nothrow) PointUndoItem(*vertex, ZPChannelInstUndoItem::kDelete, kInsertPointLabel);
  return GetStringKW(kInsertPointLabel);
}

const char* ZPChannelPolygon::SetDeletePointUndo(int32_t index) {
  RZDynamicVertex* vertex = GetVertex(index);
  if (!vertex || !UndoManagerZP()) return nullptr;
  new (std::nothrow) PointUndoItem(*vertex, ZPChannelInstUndoItem::kRevive, kDeletePointLabel);
  return GetStringKW(kDeletePointLabel);
}

void ZPChannelPolygon::UpdateSpace(double time) {
  MLMatrix33 space;
  ZPOperator* op = GetOperator();
  if (!(shapeFlags_ & kOwnSpace) || !op || !op->GetShapeSpace(GetParent(), time, &space))
    space.Identity();
  space_ = space;
}

void ZPChannelPolygon::SelectionChangedCallback(KWCHook*) {
  // Both bits are cleared first, so at most one ends up set: 1 for the current selection, 2 for a
  // channel that is merely selected.
  SetHilightObject1(0);
  SetHilightObject2(0);
  if (IsCurrentSelected())
    SetHilightObject1(1);
  else if (IsSelected())
    SetHilightObject2(1);
  Notify(kSelectionChanged);
}

void ZPChannelPolygon::PointUndoItem::ReactivateChannel(ZPChannelBase* channel, uint32_t index) {
  auto* vertex = dynamic_cast<RZDynamicVertex*>(channel);
  auto* polygon = dynamic_cast<ZPChannelPolygon*>(channel ? channel->GetParent() : nullptr);
  if (!vertex || !polygon) return;
  // The point goes in front of the child after it. For children Transform, v0, X, v1 with X
  // revived at index 2, child 3 is v1, vertex 1, so X lands between v0 and v1. With no child after
  // it, the count comes back and X is appended.
  polygon->InsertVertex(polygon->IndexToPtNum(static_cast<int32_t>(index) + 1), vertex);
  polygon->FolderChanged();
}

void ZPChannelPolygon::PointUndoItem::DestroyChannel(ZPChannelBase* channel, uint32_t index) {
  auto* polygon = dynamic_cast<ZPChannelPolygon*>(channel ? channel->GetParent() : nullptr);
  if (!polygon) {
    ZPChannelInstUndoItem::DestroyChannel(channel, index);
    return;
  }
  // No + 1 here, since the child at `index` is itself the point to remove.
  polygon->DeleteVertex(polygon->IndexToPtNum(static_cast<int32_t>(index)), 0);
}
