/*
 * Decides during a render whether it must stop, and stops its sections when it must. A run begins
 * with ResetController, then StartTimer and any time limits, because the reset clears both; after
 * that the render polls CheckAbort. Aborting empties the section list, while failures are merely
 * counted and leave the render running.
 */
#include "render/process_control.h"

#include <algorithm>
#include <new>

#include "core/services.h"
#include "platform/kw/clock.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/gui_pump.h"

namespace {

void AdvanceProgress() { AdvanceRenderProgressZP(); }

}  // namespace

ZPProcessControl::ZPProcessControl(bool interactive) : interactive_(interactive) {}

ZPProcessControl::~ZPProcessControl() {
  for (ZPProcessSection* section : sections_)
    section->control_ = nullptr;
}

void ZPProcessControl::ResetController() {
  aborted_ = false;
  failures_ = 0;
  failureReason_.clear();
  minimumRunTime_ = 0;
  maximumRunTime_ = 0;
  runStart_ = 0;
  pumpStart_ = 0;
}

void ZPProcessControl::StartTimer() {
  runStart_ = GetTimeKW();
  pumpStart_ = runStart_;
}

int32_t ZPProcessControl::CheckAbort() {
  // The request is not cleared here or by ResetController, so every later check on this control
  // aborts again.
  if (needToAbort_) {
    Abort();
    return 1;
  }
  const int64_t now = GetTimeKW();
  // This limit also holds for a control that is not interactive.
  if (maximumRunTime_ > 0 && RunTime(now) > maximumRunTime_ && AnyMsgsWaitingKW()) {
    Abort();
    return 1;
  }
  if (!interactive_)
    return 0;
  // With a minimum of 100, a check at 100 ms still returns here and one at 101 ms goes on.
  if (minimumRunTime_ > 0 && RunTime(now) <= minimumRunTime_)
    return 0;
  AdvanceProgress();
  if (now - pumpStart_ > kPumpInterval) {
    if (!AdvanceGUIKW(1)) {
      Abort();
      mustQuit_ = true;
    }
    // The clock is read again because pumping takes time itself; the interval counts from the
    // pump's end.
    pumpStart_ = GetTimeKW();
  }
  // User actions handled by the pump may have called Abort on this control.
  return aborted_ ? 1 : 0;
}

void ZPProcessControl::Abort() {
  aborted_ = true;
  while (!sections_.empty()) {
    ZPProcessSection* section = sections_.back();
    // Unlisted before its cleanup runs, so a nested Abort or removal cannot reach the same section
    // twice.
    sections_.pop_back();
    section->AbortByControl();
  }
}

void ZPProcessControl::ReportFailure(const std::string& reason) {
  if (failures_++ == 0)
    failureReason_ = reason;
}

ZPProcessSection* ZPProcessControl::AddSection(ZPProcessSection::CleanupFn callback,
                                               void* userData) {
  auto* section = new (std::nothrow) ZPProcessSection(this, callback, userData);
  if (section)
    sections_.push_back(section);
  return section;
}

ZPProcessSection* ZPProcessControl::AddSection(ZPProcessSection* section) {
  KW_ASSERT_MSG(section != nullptr, "AddSection: no section");
  section->SectionSetup(this);
  sections_.push_back(section);
  return section;
}

void ZPProcessControl::RemoveSection(ZPProcessSection* section) {
  KW_ASSERT_MSG(section != nullptr, "RemoveSection: no section");
  section->SectionCleanup(nullptr);
  RemoveSectionFromList(section);
}

void ZPProcessControl::RemoveSectionFromList(ZPProcessSection* section) {
  KW_ASSERT_MSG(section != nullptr, "RemoveSectionFromList: no section");
  auto found = std::find(sections_.begin(), sections_.end(), section);
  if (found != sections_.end())
    sections_.erase(found);
}
