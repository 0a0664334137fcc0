#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The interface's window background, 0x00RRGGBB, when no user interface runs.
inline constexpr uint32_t kKWHeadlessWindowColor = 0x404040;

// The environment record of the platform library: where the application and the user's
// settings live, the command line, the processors, and the switches the event loop honours.
// Filled once by InitEnvKW on the main thread; the atomics may be read from any thread.
struct KWEnv {
  // The application folder: holds Locale/, Data/, Plugins/ and Presets/.
  std::string appFolder;
  // The user's settings folder: $XDG_CONFIG_HOME/vandrel (or ~/.config/vandrel).
  std::string userFolder;
  // Arguments after the program name.
  std::vector<std::string> commandLine;
  // Processors of the machine, and how many of them renders may use (1..processors).
  int32_t processors = 1;
  std::atomic<int32_t> processorsInUse{1};
  // While 0 no tick reaches the application.
  std::atomic<int32_t> tickSwitch{1};
  // Set while a modal dialog or a modal loop runs.
  std::atomic<int32_t> modalState{0};
  // Screen mode: the application is a set of full-screen monitors with its palettes laid out
  // in containers on them (the program's "--screen-mode" switch).
  int32_t screenMode = 0;
  // The transient window open now (a toolbar group's pop-up), or null; undo and redo wait
  // until it closes.
  std::atomic<void*> transientWindow{nullptr};
  // Set while mouse input arrives from another process (an automation client) rather than
  // from the window system.
  std::atomic<int32_t> remoteInput{0};
  // Colour of window backgrounds, 0x00RRGGBB: the user interface sets it from its palette when
  // it starts; display borders and empty views are painted with it.
  std::atomic<uint32_t> windowColor{kKWHeadlessWindowColor};
  // A short text handed between the platform and the code it loads: the plug-in loader puts
  // each module's file path here before loading it. Main thread only.
  std::string scratchText;
};

// The process's environment record; InitEnvKW fills it, earlier calls see the defaults of a
// run without arguments.
KWEnv& GetEnvKW();

// Fills the record from the command line and the process: the application folder is
// $VANDREL_APP_DIR when set, else the folder holding the platform library when it has a
// Locale/ folder, else the folder of the executable. The user folder is created (0700) when
// missing. Safe to call again (tests).
void InitEnvKW(int argc, const char* const* argv);

// Number of processors available to this process (at least 1).
int32_t GetProcessorsKW();

// The error mode of the original platform has no effect here; answers the previous mode.
uint32_t SetErrorModeKW(uint32_t mode);

// Busy cursor nesting; harmless without a user interface.
void BusyKW();
void NotBusyKW();
int32_t BusyDepthKW();
// Called with 1 when the first BusyKW raises the depth from 0 and with 0 when the last
// NotBusyKW brings it back, on the calling thread (the user interface shows the wait cursor
// through it). Answers the previous hook.
using KWBusyHook = void (*)(int32_t busy);
KWBusyHook SetBusyHookKW(KWBusyHook hook);

// Diagnostic text, printf-style, to standard error.
void HdcMessageRun(const char* format, ...);
