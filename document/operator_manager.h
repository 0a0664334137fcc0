#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZPOperator;

// Operator unique ids, the clipboards of operators and captures of the connection graph. The
// application object owns it.
//
// Main thread only.
class ZPOperatorManager {
 public:
  ZPOperatorManager() = default;
  ZPOperatorManager(const ZPOperatorManager&) = delete;
  ZPOperatorManager& operator=(const ZPOperatorManager&) = delete;
  // Releases the operators' shared key-section binding.
  virtual ~ZPOperatorManager();

  // Writes every connection of the workspace into a new private "capc" script in the
  // application's temporary folder and answers its path; empty on failure. The graph has no
  // connections yet, so the capture is an empty script.
  std::string CaptureAllConnections();
  // Disconnects every operator before a capture is restored.
  void RemoveAllConnections();
  // Restores the connections of a capture; 1 on success, 0 for an empty path or a missing
  // file. The graph changed: posts the connections notification.
  int32_t RestoreAllConnections(const std::string& capture);

  // The operators of the workspace, found by unique id. Adding one twice keeps one entry;
  // an operator leaves by itself when it is deleted.
  void AddOperator(ZPOperator* op);
  void RemoveOperator(ZPOperator* op);
  // Null when no operator has the id.
  ZPOperator* FindOperatorByIDWithoutOffset(uint32_t id) const;
  // The id read from a script or a saved list, shifted by the current id offset (non-zero
  // while pasted operators take fresh ids).
  ZPOperator* FindOperatorByID(uint32_t id) const;
  uint32_t GetIDOffset() const { return idOffset_; }
  void SetIDOffset(uint32_t offset) { idOffset_ = offset; }

 private:
  std::vector<ZPOperator*> operators_;
  uint32_t idOffset_ = 0;
};
