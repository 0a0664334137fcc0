#pragma once

#include <cstdint>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/spline_shape.h"
#include "platform/kwclass/hook.h"

class ZPChunkReader;
class ZPChunkWriter;
struct ZPTokenCommand;

// A spline shape as an operator parameter: a channel folder whose children are the shape's
// vertex folders (after its "Transform" folder), and the shape itself. Its highlight bits
// mirror the shape's selection so lists and views can show which shape is being edited.
//
// Main thread only.
class ZPChannelPolygon : public ZPChannelFolder, public RZDynamicPolygon {
 public:
  static constexpr uint32_t kDeletePointLabel = 5964;
  static constexpr uint32_t kInsertPointLabel = 5965;

  // The undo of one inserted or deleted vertex: the channel item's revival and removal also
  // link the vertex into the shape's list or take it out.
  class PointUndoItem : public ZPChannelInstUndoItem {
   public:
    PointUndoItem(const ZPChannelBase& vertex, Action action, uint32_t textId)
        : ZPChannelInstUndoItem(vertex, action, textId) {}

   protected:
    void ReactivateChannel(ZPChannelBase* channel, uint32_t index) override;
    void DestroyChannel(ZPChannelBase* channel, uint32_t index) override;
  };

  ZPChannelPolygon(ZPChannelFolder* parent, const char* name, uint32_t uniqueId);
  ZPChannelPolygon(ZPChannelFolder* parent, uint32_t nameStringId, uint32_t uniqueId);
  // A copy of the folder and the shape with the source's unique id.
  ZPChannelPolygon(ZPChannelFolder* parent, const char* name, const ZPChannelPolygon& source);
  ZPChannelPolygon(ZPChannelFolder* parent, uint32_t nameStringId, const ZPChannelPolygon& source);
  ~ZPChannelPolygon() override;

  using ZPChannelFolder::CloneSub;
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;

  RZDynamicVertex* GetVertex(int32_t i) const { return GetDynamicVertex(i); }
  // Appends at or past the vertex count, else inserts before vertex i.
  void InsertVertex(int32_t i, RZDynamicVertex* vertex) { LinkVertex(i, vertex); }
  using RZDynamicPolygon::InsertVertex;
  // The vertex index of the child at `childIndex`; the vertex count past the children or for
  // a child that is not a vertex.
  int32_t IndexToPtNum(int32_t childIndex) const;

  int32_t SaveScript(ZPChunkWriter* writer, const ZPTokenCommand* command,
                     uint32_t token) override;
  int32_t ExecuteCommand(ZPChunkReader* reader) override;
  const char* SetInsertPointUndo(int32_t index) override;
  const char* SetDeletePointUndo(int32_t index) override;
  void SelectionChangedCallback(KWCHook* hook);

 protected:
  // A shape in a space of its own (kOwnSpace) is placed by its operator; without one, or
  // when the operator places none, the space is the identity.
  void UpdateSpace(double time) override;

 private:
  void Construct();

  KWCObserver<ZPChannelPolygon> observer_{this, &ZPChannelPolygon::SelectionChangedCallback};
};
