#pragma once

class ZPOperator;
class ZPRouteDesc;

// The stateless factory of routes. The application object owns one; callers own the routes it
// makes and release them with DeleteThis.
class ZPRouteManager {
 public:
  ZPRouteManager() = default;
  ZPRouteManager(const ZPRouteManager&) = delete;
  ZPRouteManager& operator=(const ZPRouteManager&) = delete;
  virtual ~ZPRouteManager() = default;

  // A new empty route; null when memory runs out.
  ZPRouteDesc* CreateRoute();
  // The route of `op`'s first instance: the first output reference at every level up to a
  // root reference. An operator used nowhere gives a route with the empty identity. Null when
  // memory runs out.
  ZPRouteDesc* CreateEasyRoute(ZPOperator* op);
};
