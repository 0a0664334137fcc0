#pragma once

// Makes and recycles the routes of the workspace. The application object owns it.
class ZPRouteManager {
 public:
  ZPRouteManager() = default;
  ZPRouteManager(const ZPRouteManager&) = delete;
  ZPRouteManager& operator=(const ZPRouteManager&) = delete;
  virtual ~ZPRouteManager() = default;
};
