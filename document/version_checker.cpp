/*
 * Brackets a script load: construction switches the workspace's name validation off, CheckVersion
 * adjusts the state once the version is known, and destruction switches validation back on and may
 * queue a pass for the next rebuild.
 */
#include "document/version_checker.h"

#include "channels/channel_header.h"
#include "core/error_log.h"
#include "core/services.h"
#include "document/workspace.h"
#include "platform/kw/strings.h"

namespace {

constexpr int32_t kStrNewerWorkspace = 5916;

ZPWorkspace* CurrentWorkspace() { return GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr; }

}  // namespace

VersionChecker::VersionChecker(bool import) : import_(import) {
  if (ZPWorkspace* workspace = CurrentWorkspace())
    workspace->SetNamesValidationEnable(0);
  // Must follow the workspace call, which clears the channels' flag too.
  ChannelHeader::SetNamesValidationEnable(true);
}

VersionChecker::~VersionChecker() {
  ZPWorkspace* workspace = CurrentWorkspace();
  if (workspace)
    workspace->SetNamesValidationEnable(1);
  ChannelHeader::SetNamesValidationEnable(true);
  // The pending validation only takes while validation is enabled: after the line above.
  if (workspace && (import_ || oldFile_))
    workspace->ValidateUniqueNamesOnNextRebuild(1);
}

// Version 2.9 returns at once and stays an old file, 3.5 is accepted, and 3.6 or 4.0 is refused.
void VersionChecker::CheckVersion(int32_t major, int32_t minor) {
  if (major < 3)
    return;
  oldFile_ = false;
  ChannelHeader::SetNamesValidationEnable(false);
  if (!IsNewer(major, minor))
    return;
  refused_ = true;
  ZPWorkspace* workspace = CurrentWorkspace();
  const char* text = GetStringKW(kStrNewerWorkspace);
  if (workspace)
    workspace->GetScriptLoadingErrorLog().LogError(text ? text : "", ZPErrorLog::kFatalError, 0);
}
