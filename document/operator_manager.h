#pragma once

// Operator unique ids and the clipboards of operators. The application object owns it.
class ZPOperatorManager {
 public:
  ZPOperatorManager() = default;
  ZPOperatorManager(const ZPOperatorManager&) = delete;
  ZPOperatorManager& operator=(const ZPOperatorManager&) = delete;
  virtual ~ZPOperatorManager() = default;
};
