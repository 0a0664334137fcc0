#pragma once

class ZPOperator;

// The chain of operator references from the workspace root to one operator instance. Copies
// are independent; the operator is not owned.
class ZPRouteDesc {
 public:
  explicit ZPRouteDesc(ZPOperator* op = nullptr) : operator_(op) {}
  ZPRouteDesc(const ZPRouteDesc&) = default;
  ZPRouteDesc& operator=(const ZPRouteDesc&) = default;
  virtual ~ZPRouteDesc() = default;

  // The operator at the end of the route, or null.
  ZPOperator* GetOperator() const { return operator_; }

  // The frame the route's user is at (the time manager keeps it while time runs).
  double GetCurrentFrame() const { return currentFrame_; }
  void SetCurrentFrame(double frame) { currentFrame_ = frame; }

 private:
  ZPOperator* operator_;
  double currentFrame_ = 0.0;
};
