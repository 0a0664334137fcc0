#pragma once

#include <memory>

class ZPHostApp;

// How the program `vandrel` starts, shared with the tests that start it the same way.
struct ZPStartup {
  // The program's own switch "--headless": no user interface.
  bool headless = false;
  // The started application; null when start-up failed (the expression engine or the
  // preferences could not be started).
  std::unique_ptr<ZPHostApp> app;
};

// The environment from the command line (argv[0] is the program), the application object
// with its user interface unless "--headless" is among the arguments, and its start-up:
// plug-ins, menus, the viewer panes and the command line's workspace or footage.
// "--screen-mode" starts it in screen mode: the main window fills the first screen and the
// palettes lie in containers at the bottom of each monitor. The other arguments reach the command-line parser one whole name each. The caller runs the event
// loop (ZPHostApp::Loop) or, headless, calls CleanUp when done.
ZPStartup StartVandrelZP(int argc, const char* const* argv);
