#pragma once

// The few managers the preference pages reach through core/services.h: the notification and
// process managers, and the processor count the application detected.

#include <string>

#include "core/services.h"
#include "tests/support/stub_host_services.h"

class PrefsTestServices final : public StubHostServices {
 public:
  ZPNotificationManager* GetNotificationManager() override { return notifications; }
  ZPProcessManager* GetProcessManager() override { return process; }
  ZPPreferenceManager* GetPreferenceManager() override { return preferences; }
  int32_t GetProcessorCount() override { return processors; }

  ZPNotificationManager* notifications = nullptr;
  ZPProcessManager* process = nullptr;
  ZPPreferenceManager* preferences = nullptr;
  int32_t processors = 1;
};
