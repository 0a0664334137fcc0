#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"

struct List;
class ZPOperator;
class ZPOperatorClipBoard;
class ZPOperatorDesc;
class ZPOperatorReference;

// The operator kind that stands in for a kind whose plug-in is missing when a script is read.
inline constexpr ZPClassID kPlaceholderOperatorClass{0x8baf2fc7u, 0xcb3af9c5u};

// Operator unique ids, operator descriptors by class, operators by id, the clipboards of
// copied operators and captures of the connection graph for undo. The application object
// owns it.
//
// Main thread only. The id counter and the offset are plain fields.
class ZPOperatorManager {
 public:
  ZPOperatorManager();
  ZPOperatorManager(const ZPOperatorManager&) = delete;
  ZPOperatorManager& operator=(const ZPOperatorManager&) = delete;
  // Destroys the clipboards and releases the operators' shared key-section binding.
  ~ZPOperatorManager();

  // The id the next creation context takes; 1 at first. It only grows, except when a paste
  // renumbers the operators it made.
  uint32_t GetNextUniqueID() const { return nextUniqueID_; }
  void SetNextUniqueID(uint32_t id) { nextUniqueID_ = id; }
  // Answers the next id and moves the counter on.
  uint32_t TakeNextUniqueID() { return nextUniqueID_++; }

  // Added to every id looked up by FindOperatorByID: non-zero only while a clipboard or an
  // imported script is read, so that its operators take fresh ids. Unsigned wrap-around is
  // the defined way an offset moves an id.
  uint32_t GetUniqueIDOffset() const { return idOffset_; }
  void SetUniqueIDOffset(uint32_t offset) { idOffset_ = offset; }
  uint32_t GetIDOffset() const { return idOffset_; }
  void SetIDOffset(uint32_t offset) { idOffset_ = offset; }

  // The registered operator descriptor (super-class 2) of class `id`; null for a class
  // without one and for a descriptor of another kind.
  static ZPOperatorDesc* FindOperatorDesc(const ZPClassID& id);
  // Makes the operator of a "NewOperator" line: its id is `scriptID` plus the offset, and the
  // counter moves past it. Null when an operator with that id exists or the descriptor makes
  // none.
  ZPOperator* CreateScriptOperator(ZPOperatorDesc* desc, uint32_t scriptID);

  // Operators made outside a workspace (tests, headless tools) are found by id once added
  // here; adding one twice keeps one entry, and an operator leaves by itself when deleted.
  void AddOperator(ZPOperator* op);
  void RemoveOperator(ZPOperator* op);
  // The operator with the id: the first of the current workspace's operator list, else one
  // added above; null when none has it.
  ZPOperator* FindOperatorByIDWithoutOffset(uint32_t id) const;
  // Every live operator by id, kept by the operator itself (construction, id change,
  // destruction), so id lookups while loading do not walk the operator list per line.
  static void IndexOperator(ZPOperator* op);
  static void UnindexOperator(ZPOperator* op);
  ZPOperator* FindOperatorByID(uint32_t id) const;
  // The edge of ZPOperatorReference::GetPersistentIDs: among the uses of the operator
  // `operatorID` (plus the offset), the first whose parent has the id `parentID` and answers
  // `point` for it; for parent 0 and point 0 the first root reference. Null when none.
  ZPOperatorReference* GetRefFromPersistentIDs(uint32_t operatorID, uint32_t parentID,
                                               uint32_t point) const;

  // Writes every edge of the current workspace into a new private "capc" script in the
  // application's temporary folder and answers its path, which the caller owns (the file
  // too). Each line is one edge: the operator's id, the parent's id and connection point (0
  // and 0 for a root reference), then the edge's position in its parent's inputs (or in the
  // root list). Lines follow every operator's references in order, so a restore rebuilds
  // the root list, every inputs list and every references list as they were. Empty without
  // a workspace, or when the file cannot be made or written (no partial capture is left).
  std::string CaptureAllConnections();
  // Makes the edges of a capture. Lines with an unknown operator are skipped, an unknown
  // parent makes a root reference, missing numbers read as 0, and an edge that would close
  // a cycle is refused and logged in the workspace's script-loading log. Existing edges stay
  // as they are, so a restore over an intact graph changes nothing. Posts the connections
  // notification. 0 without a workspace or when the file does not exist, else 1.
  int32_t RestoreAllConnections(const std::string& capture);
  // Deletes every reference of every operator of the current workspace, root references
  // included: operators stay, unconnected, until a capture is restored.
  void RemoveAllConnections();
  // Clears the traverse flag of every operator reachable from `references` through inputs.
  static void ClearTraverseFlag(List* references);
  // ClearCurrentObjects on every operator of the current workspace.
  void ClearAllCurrentObjects();

  // The finished copies a paste inserts, in order; owned.
  void AddClipBoard(std::unique_ptr<ZPOperatorClipBoard> clipboard);
  size_t GetClipBoardCount() const { return clipboards_.size(); }
  ZPOperatorClipBoard* GetClipBoard(size_t index) const;
  // Destroys every clipboard, then empties every operator's own clipboard.
  void EmptyAllClipBoards();

 private:
  std::vector<ZPOperator*> operators_;
  std::vector<std::unique_ptr<ZPOperatorClipBoard>> clipboards_;
  uint32_t nextUniqueID_ = 1;
  uint32_t idOffset_ = 0;
};
