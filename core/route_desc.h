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

 private:
  ZPOperator* operator_;
};
