#pragma once

#include <cstdint>

#include "document/script_manager.h"

// Watches the version of a workspace script while it loads into the current workspace. Name
// validation is off for the length of the load (names are made unique once, afterwards);
// files older than version 3 never had unique names, so they, and every import, have their
// names validated on the workspace's next rebuild. A script newer than 3.5 is refused with a
// fatal entry (message 5916) in the workspace's script log, which stops the load.
//
// One checker for the workspace loader and the operator set-up files. Made on the stack
// around one load; main thread only.
class VersionChecker : public ZPVersionChecker {
 public:
  explicit VersionChecker(bool import);
  VersionChecker(const VersionChecker&) = delete;
  VersionChecker& operator=(const VersionChecker&) = delete;
  ~VersionChecker() override;

  void CheckVersion(int32_t major, int32_t minor) override;
  // Whether a script of this version is newer than this program reads (above 3.5).
  static bool IsNewer(int32_t major, int32_t minor) {
    return major > 3 || (major == 3 && minor > 5);
  }

  // Still set while no version of 3 or more was reported.
  bool IsOldFile() const { return oldFile_; }
  // Set once the checker refused the script's version.
  bool RefusedVersion() const { return refused_; }

 private:
  bool import_;
  bool oldFile_ = true;
  bool refused_ = false;
};
